#include "conversion/ConversionRun.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "Tessalume/Error.hpp"
#include "Tessalume/Task.hpp"
#include "Tessalume/ThreadShare.hpp"
#include "conversion/CodedRows.hpp"
#include "conversion/StopRequest.hpp"
#include "conversion/TilePipeline.hpp"
#include "conversion/WideComposition.hpp"
#include "foundation/LogSink.hpp"
#include "foundation/Release.hpp"
#include "foundation/WarningLog.hpp"
#include "encoding/Encoders.hpp"
#include "hdr/UltraHDR.hpp"
#include "imaging/Canvas.hpp"
#include "imaging/PixelScaling.hpp"
#include "imaging/Resampling.hpp"

namespace HEIC
{
    namespace
    {
        // The threads of a step after the composition (scaling, colour, the gain map's
        // rendering): the planned ones, or under a share the calling one and those the share
        // can spare now, given back when the step ends, so that conversions beside each other
        // do not each take every core.
        class StepThreads
        {
        public:
            explicit StepThreads(const ConversionPlan& plan) : share(plan.threadShare)
            {
                if (share)
                {
                    taken = share->Take(plan.threads > 1 ? plan.threads - 1 : 0);
                    count = 1 + taken;
                }
                else
                    count = std::max(1u, plan.threads);
            }
            StepThreads(const StepThreads&) = delete;
            StepThreads& operator=(const StepThreads&) = delete;
            ~StepThreads()
            {
                if (taken != 0)
                    share->Give(taken);
            }
            unsigned int Count() const { return count; }

        private:
            std::optional<ThreadShare> share;
            unsigned int taken = 0;
            unsigned int count = 1;
        };

        // The encoding that runs while the tiles are placed: its lines and failure are kept
        // until the encoding step comes.
        struct Overlapped
        {
            std::vector<std::string> lines;
            std::exception_ptr failure;
        };

        // Decoding, conversion and placement, each tile in one go, on the planned threads.
        // The stages' lines and failures come out stage after stage over the whole list.
        // `regions`: for RGB kept as coded planes, where each tile landed and how it is read.
        void Place(ConversionPlan& plan, Canvas& canvas, Overlapped& overlapped,
                   std::vector<std::uint8_t>& encoded, std::vector<TilePipeline::Region>& regions, StopRequest& stop, const ReportStep& report)
        {
            report(1, " - Decoding HEVC data");
            TilePipeline::Settings settings;
            settings.target = plan.colour.Target();
            settings.unturned = plan.size;
            settings.threads = plan.threads;
            settings.signal = plan.colour.signal;
            settings.stop = &stop;
            settings.decoder = TileDecoders::For(plan.source.codec);
            settings.share = plan.threadShare;
            if (plan.rotation.when == ConversionPlan::Rotation::When::WhilePlacing)
                settings.turn = plan.rotation.turn;
            TilePipeline tiles(plan.codedTiles, canvas, settings);
            // Once encoded, rows of the canvas are needed no more.
            const RowsDone rowsDone = [&canvas](std::uint64_t rows) { canvas.DropRows(rows); };
            if (plan.encoding.overlapsDecoding)
                tiles.RunOverlapped([&](const RowsReady& placed) {
                    const RowsReady rowsReady = stop.Rows(&placed);
                    try
                    {
                        EncoderInput input;
                        input.image = canvas.View();
                        input.log = LogSink(overlapped.lines);
                        input.rowsReady = &rowsReady;
                        input.rowsDone = &rowsDone;
                        plan.encoding.encoder->Encode(input, encoded);
                    }
                    catch (...)
                    {
                        overlapped.failure = std::current_exception();
                    }
                });
            else
                tiles.Run();
            tiles.FinishDecoding();
            Release(plan.codedTiles);

            report(2, plan.colour.model == ColourModel::YCbCr ? " - Converting pixels to YCbCr" : " - Converting pixels to RGB");
            tiles.FinishConversion();

            report(3, " - Writing bitmap image");
            tiles.FinishPlacement();
            if (canvas.Layout().planar && canvas.Layout().model == ColourModel::RGB)
                regions = tiles.PlacedRegions();
        }

        void ApplyMetadata(const ConversionPlan& plan)
        {
            if (plan.metadata.exifFailure)
                std::rethrow_exception(plan.metadata.exifFailure);
            if (plan.metadata.exifLeftOut != 0)
                WarningLog::Log({Warning::Code::EXIFLeftOut,
                                 "EXIF data of " + std::to_string(plan.metadata.exifLeftOut) + " bytes is too large for a JPEG segment and is left out"});
            for (const Warning& warning : plan.metadata.warnings)
                WarningLog::Log(warning);
        }

        // As BitmapImage's rotations log and turn.
        void TurnUpright(const ConversionPlan& plan, Canvas& canvas)
        {
            if (plan.rotation.failure)
                std::rethrow_exception(plan.rotation.failure);
            if (plan.rotation.turn == Turn::None)
                return;
            Task::Log(RotatingLine(plan.rotation.turn));
            if (plan.rotation.when == ConversionPlan::Rotation::When::AfterPlacing)
                canvas.Rotate(plan.rotation.turn);
        }

        // The thumbnail fallback's one scaling step, for the strict pipeline's canvas and the
        // wide stage's 8-bit RGB alike: the pixels scaled down to the plan's longer side, or
        // none when there is no such side or the picture fits already (`scaledSize` is then
        // its own).
        std::vector<std::uint8_t> ScaleToSide(const ConversionPlan& plan, const std::uint8_t* pixels, const ImageSize& size, ImageSize& scaledSize)
        {
            scaledSize = size;
            if (plan.scaleToSide == 0)
                return {};
            scaledSize = PixelScaling::FitWithin(size, plan.scaleToSide);
            if (scaledSize == size)
                return {};
            Task::Log("Scaling image to " + std::to_string(scaledSize.width) + "x" + std::to_string(scaledSize.height) + " pixels");
            return PixelScaling::Scale(pixels, size, scaledSize);
        }
    }

    namespace
    {
        // The encoders ask for rows band after band when given the question (the JPEG writer
        // every 16 rows, the parallel PNG writer every band), so a stop check asked there ends
        // a long encoding part-way, with the stop and not the encoder's failure.
        void Encode(const Encoder& encoder, EncoderInput input, StopRequest& stop, bool stoppable, std::vector<std::uint8_t>& encoded)
        {
            const RowsReady rowsReady = stop.Rows(nullptr);
            if (stoppable && input.rowsReady == nullptr)
                input.rowsReady = &rowsReady;
            try
            {
                encoder.Encode(input, encoded);
            }
            catch (...)
            {
                stop.RethrowIfStopped();
                throw;
            }
        }
    }

    namespace
    {
        // Scaled down to the planned longer side (exactly it for a sized thumbnail, which
        // the plan checked against the declared size: a clean aperture may cut it smaller).
        void Resize(const ConversionPlan& plan, WideComposition::Image& image)
        {
            if (plan.wide.resizeSide == 0)
                return;
            const ImageSize size = PixelScaling::FitWithin(image.size, plan.wide.resizeSide);
            if (plan.wide.exactSide && std::max(size.width, size.height) != plan.wide.resizeSide)
                throw Error(ErrorCode::InvalidArgument, "Thumbnail size " + std::to_string(plan.wide.resizeSide) + " exceeds the image's size " +
                                                            std::to_string(image.size.width) + "x" + std::to_string(image.size.height));
            if (size == image.size)
                return;
            Task::Log("Scaling image to " + std::to_string(size.width) + "x" + std::to_string(size.height) + " pixels");
            Resampling::Settings settings;
            settings.linearLight = plan.wide.linearResize;
            const StepThreads threads(plan);
            settings.threads = threads.Count();
            image.data = Resampling::Resample(image.data.data(), image.pixels, image.size, size, settings);
            image.size = size;
        }

        // The smaller picture is converted, so the colour step comes after the scaling.
        void ConvertColours(const ConversionPlan& plan, WideComposition::Image& image)
        {
            // Made for the planned pixels; a decode may have narrowed them since.
            if (const auto transform = plan.wide.colourTransform ? plan.wide.colourTransform->For(image.pixels) : nullptr)
                transform->Apply(image.data.data(), image.size, StepThreads(plan).Count());
        }
    }

    namespace
    {
        // The wide mode's own stage: the item composed whole, then scaled and encoded as the
        // canvas would be.
        // Grey samples widened to RGB of their depth, each sample three times.
        void Widen(const std::uint8_t* from, std::uint64_t samples, std::size_t sampleBytes, std::uint8_t* out)
        {
            if (sampleBytes == 1)
                for (std::uint64_t i = 0; i < samples; ++i, out += 3)
                    out[0] = out[1] = out[2] = from[i];
            else
                for (std::uint64_t i = 0; i < samples; ++i, out += 6, from += 2)
                {
                    std::memcpy(out, from, 2);
                    std::memcpy(out + 2, from, 2);
                    std::memcpy(out + 4, from, 2);
                }
        }

        // Rows of the planned RGB from a grey canvas of its depth: an overlay's fill where no
        // layer lies, the canvas's samples widened where one does.
        RowSource Widened(const WideComposition::Image& grey)
        {
            return [&grey](std::uint64_t first, std::uint64_t count, std::uint8_t* out) {
                const std::size_t sample = IsSixteenBit(grey.pixels) ? 2 : 1;
                const std::uint64_t width = grey.size.width;
                const std::uint8_t* samples = grey.data.data();
                if (!grey.fill)
                {
                    Widen(samples + static_cast<std::size_t>(first * width) * sample, count * width, sample, out);
                    return;
                }
                std::uint8_t fill[6];
                for (unsigned c = 0; c < 3; ++c)
                {
                    const std::uint16_t value = (*grey.fill)[c];
                    if (sample == 2)
                        std::memcpy(fill + 2 * c, &value, 2);
                    else
                        fill[c] = static_cast<std::uint8_t>((value * 255u + 32767u) / 65535u);
                }
                const std::size_t pixelBytes = 3 * sample;
                for (std::uint64_t y = first; y < first + count; ++y, out += width * pixelBytes)
                {
                    for (std::uint64_t x = 0; x < width; ++x)
                        std::memcpy(out + x * pixelBytes, fill, pixelBytes);
                    for (const OrientedPlacement::Rect& part : grey.covered)
                        if (y >= part.y && y < part.y + part.height)
                            Widen(samples + static_cast<std::size_t>(y * width + part.x) * sample, part.width, sample, out + part.x * pixelBytes);
                }
            };
        }

        std::vector<std::uint8_t> RunWide(const ConversionPlan& plan, StopRequest& stop, const ReportStep& report)
        {
            WideComposition::Image image = RunWidePixels(plan, report, true, &stop);
            // A grey canvas is widened to the planned pixels as the encoder reads its rows.
            const bool widened = IsGrey(image.pixels) && !IsGrey(plan.wide.pixels);
            const RowSource widenedRows = Widened(image);

            const ImageLayout layout = ImageLayout::Interleaved(ColourModel::RGB, widened ? plan.wide.pixels : image.pixels);
            std::vector<std::uint8_t> scaled;
            ImageSize scaledSize = image.size;
            if (image.pixels == PixelLayout::RGB8)
                scaled = ScaleToSide(plan, image.data.data(), image.size, scaledSize);
            if (!scaled.empty())
                Release(image.data);

            std::vector<std::uint8_t> encoded;
            const Encoder* encoder = plan.encoding.encoder.get();
            if (encoder == nullptr)
                return encoded;
            report(4, encoder->ProgressText());
            const std::uint8_t* pixels = scaled.empty() ? image.data.data() : scaled.data();
            if (stop.Requested())
                stop.RethrowIfStopped();
            EncoderInput input;
            input.image = ImageView::Interleaved(layout, scaledSize, widened ? nullptr : pixels);
            input.rows = widened ? &widenedRows : nullptr;
            Encode(*encoder, input, stop, static_cast<bool>(plan.stopCheck), encoded);
            return encoded;
        }
    }

    WideComposition::Image RunWidePixels(const ConversionPlan& plan, const ReportStep& report, bool greyHeld, StopRequest* stop)
    {
        report(1, " - Decoding HEVC data");
        WideComposition::Settings settings;
        settings.pixels = plan.wide.pixels;
        settings.withAlpha = HasAlpha(plan.wide.pixels);
        settings.applyTransforms = plan.wide.applyTransforms;
        settings.transforms = plan.wide.transforms;
        settings.limits = plan.limits;
        settings.threads = plan.threads;
        settings.share = plan.threadShare;
        settings.toneMapper = plan.hdr.toneMapper.get();
        settings.greyCanvas = greyHeld && plan.wide.greyCanvas;
        settings.colourRefusal = plan.wide.colourRefusal;
        settings.stop = stop;
        WideComposition::Image image = WideComposition::Compose(*plan.wide.items, plan.item, settings, LogSink());
        const auto stopHere = [stop] {
            if (stop != nullptr && stop->Requested())
                stop->RethrowIfStopped();
        };
        stopHere();
        RenderGainMap(*plan.wide.items, plan.item, plan.hdr, plan.wide.applyTransforms, plan.limits, StepThreads(plan).Count(), image);
        stopHere();
        report(2, " - Converting pixels to RGB");
        report(3, " - Writing bitmap image");
        ApplyMetadata(plan);
        Resize(plan, image);
        stopHere();
        ConvertColours(plan, image);
        return image;
    }

    namespace
    {
        // The gain map's JPEG, or why it cannot be made.
        struct GainMapJPEG
        {
            std::vector<std::uint8_t> bytes;
            std::string problem;
        };

        // Made on a thread of its own beside the picture, from copies of what it needs, so
        // that the map's decoding and encoding add no time before the picture's.
        GainMapJPEG MakeGainMapJPEG(const ConversionPlan::GainMapOutput& output, ItemID item, const LimitSettings& limits, unsigned int threads,
                                    unsigned int quality)
        {
            GainMapJPEG jpeg;
            try
            {
                const HDR::GainMapImage image = HDR::ComposeGainMap(*output.items, item, output.map, output.upright, limits, threads);
                jpeg.bytes = HDR::EncodeGainMapJPEG(image, output.map.metadata, quality);
            }
            catch (const std::bad_alloc&)
            {
                throw;
            }
            catch (const std::exception& error)
            {
                jpeg.bytes.clear();
                jpeg.problem = error.what();
            }
            return jpeg;
        }

        // The picture's encoder made again with the map's directory in its XMP at a stand-in
        // length; returns the XMP packet that it replaces.
        std::vector<std::uint8_t> AnnounceGainMap(ConversionPlan& plan)
        {
            MetadataBlocks& metadata = plan.encoding.metadata;
            std::vector<std::uint8_t> carried = metadata.xmpPacket;
            bool replaced = false;
            metadata.xmpPacket = HDR::PrimaryXMP(carried, 0, plan.gainMap.maxXMPPacket, replaced);
            plan.encoding.encoder = MakeEncoder(plan.gainMap.format, plan.encoding.request, metadata);
            return carried;
        }

        // The picture with the XMP that the map's length gives, or with the carried XMP alone
        // where the map could not be made; the same bytes as an encoder given that XMP writes.
        // Its warnings come after the picture's, as the map is finished after it.
        std::vector<std::uint8_t> StateGainMap(const ConversionPlan& plan, const std::vector<std::uint8_t>& picture, const std::vector<std::uint8_t>& carried,
                                               const GainMapJPEG& map)
        {
            const std::vector<std::uint8_t> standIn = plan.encoding.metadata.xmpPacket;
            if (map.bytes.empty())
            {
                WarningLog::Log({Warning::Code::GainMapLeftOut, "Warning: the gain map cannot be read and is left out: " + map.problem});
                return HDR::WithXMPPacket(picture, standIn, carried);
            }
            bool replaced = false;
            const std::vector<std::uint8_t> packet = HDR::PrimaryXMP(carried, map.bytes.size(), plan.gainMap.maxXMPPacket, replaced);
            if (replaced)
                WarningLog::Log({Warning::Code::XMPLeftOut, "Warning: XMP data has no place for the gain map's directory and is left out"});
            return HDR::WithXMPPacket(picture, standIn, packet);
        }

        // The picture's file, by the strict pipeline or the wide stage.
        std::vector<std::uint8_t> RunPicture(ConversionPlan& plan, const ReportStep& report)
        {
            StopRequest stop(plan.stopCheck);
            if (plan.wide.active)
                return RunWide(plan, stop, report);
            std::vector<std::uint8_t> encoded;
            Overlapped overlapped;
            const bool turnWhilePlacing = plan.rotation.when == ConversionPlan::Rotation::When::WhilePlacing;
            auto canvas = std::make_unique<Canvas>(plan.size, turnWhilePlacing ? plan.rotation.turn : Turn::None, plan.canvas, Canvas::Storage::AsPlaced);
            std::vector<TilePipeline::Region> regions;
            Place(plan, *canvas, overlapped, encoded, regions, stop, report);
            ApplyMetadata(plan);
            TurnUpright(plan, *canvas);
            ImageSize scaledSize;
            const std::vector<std::uint8_t> scaled = plan.scaleToSide == 0 ? std::vector<std::uint8_t>()
                                                                           : ScaleToSide(plan, canvas->View().pixels.data, canvas->Size(), scaledSize);
            if (!scaled.empty())
                canvas.reset();

            const Encoder* encoder = plan.encoding.encoder.get();
            if (encoder == nullptr)
                return encoded;
            report(4, encoder->ProgressText());
            if (plan.encoding.overlapsDecoding)
            {
                LogSink::Replay(overlapped.lines);
                if (overlapped.failure)
                {
                    stop.RethrowIfStopped();
                    std::rethrow_exception(overlapped.failure);
                }
                return encoded;
            }
            const ImageView image = scaled.empty() ? canvas->View() : ImageView::Interleaved(plan.canvas, scaledSize, scaled.data());
            // Once encoded, rows of the canvas are needed no more.
            const RowsDone rowsDone = [&canvas](std::uint64_t rows) { canvas->DropRows(rows); };
            const CodedRows codedRows(image.planes, regions);
            const RowSource rows = [&codedRows](std::uint64_t first, std::uint64_t count, std::uint8_t* out) { codedRows.Write(first, count, out); };
            const bool coded = image.layout.planar && image.layout.model == ColourModel::RGB;
            EncoderInput input;
            input.image = image;
            input.rowsDone = scaled.empty() ? &rowsDone : nullptr;
            input.rows = coded ? &rows : nullptr;
            Encode(*encoder, input, stop, static_cast<bool>(plan.stopCheck), encoded);
            return encoded;
        }
    }

    std::vector<std::uint8_t> RunConversion(ConversionPlan& plan, const ReportStep& report)
    {
        if (!plan.gainMap.active)
            return RunPicture(plan, report);
        const std::vector<std::uint8_t> carried = AnnounceGainMap(plan);
        // Beside the picture on a thread of its own, with a share of the decoding threads that
        // leaves the picture's encoder its core; on one thread, after the picture. The future
        // waits for the map on every way out, a stopped picture too.
        const bool beside = plan.threads > 1;
        // Under a share, the map is made on its own thread alone: the share's threads go to the tiles.
        const unsigned int mapThreads = plan.threadShare ? 1u : std::max(1u, plan.threads / 4);
        std::future<GainMapJPEG> making = std::async(beside ? std::launch::async : std::launch::deferred, MakeGainMapJPEG, plan.gainMap, plan.item,
                                                     plan.limits, mapThreads, plan.encoding.request.quality);
        std::vector<std::uint8_t> picture = RunPicture(plan, report);
        const GainMapJPEG map = making.get();
        if (picture.empty())
            return picture;
        picture = StateGainMap(plan, picture, carried, map);
        if (map.bytes.empty())
            return picture;
        const HDR::GainMap& gainMap = plan.gainMap.map;
        Task::Log("Adding gain map item " + std::to_string(gainMap.map) + " as a JPEG of " + std::to_string(map.bytes.size()) + " bytes");
        return HDR::JoinUltraHDR(picture, map.bytes, gainMap.metadata);
    }
}
