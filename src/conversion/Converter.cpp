// One HEIC image item to one JPEG or PNG file, and the batches built on it.
#include "Tessalume/Converter.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <ISOBMFF/ISOBMFF.hpp>

#include "Tessalume/JPEGEncoder.hpp"
#include "Tessalume/Limits.hpp"
#include "Tessalume/Task.hpp"
#include "conversion/EXIFData.hpp"
#include "conversion/OutputFile.hpp"
#include "conversion/TilePipeline.hpp"
#include "foundation/LogSink.hpp"
#include "foundation/PIMPL.hpp"
#include "foundation/Release.hpp"
#include "imaging/TilePlacement.hpp"
#include "imaging/Turn.hpp"
#include "imaging/Canvas.hpp"
#include "imaging/EncoderAccess.hpp"
#include "imaging/PixelScaling.hpp"

namespace HEIC
{
    namespace
    {
        unsigned int PrimaryItem(const File& file) { return file.GetPrimaryItemID(); }
        unsigned int PrimaryThumbnail(const File& file) { return file.GetPrimaryThumbnailID(); }
    }

    class Converter::IMPL
    {
    public:
        IMPL() = default;
        // A copy never carries the progress callback over; the number of decoding threads is
        // a setting like any other and is carried.
        IMPL(const IMPL& other) : decodingThreads(other.decodingThreads.load()), thumbnailFallback(other.thumbnailFallback.load()) {}

        void ReportProgress(std::uint64_t step, std::uint64_t total, const std::string& text)
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (progressCallback && total != 0)
                progressCallback(static_cast<double>(step) / static_cast<double>(total), text);
        }

        // `fallbackSide`: where the getter finds no item, the primary image scaled down to
        // this longest side is converted instead; 0 for none.
        void ConvertItem(const Path& input, const Path& output, OutputFormat format, unsigned int quality, bool keepEXIF,
                         const ItemIDGetter& getter, std::uint64_t index, std::uint64_t count, std::uint64_t fallbackSide = 0);

        void ConvertMap(const std::map<Path, Path>& files, OutputFormat format, unsigned int quality, bool keepEXIF, const ItemIDGetter& getter,
                        std::uint64_t fallbackSide = 0)
        {
            if (files.empty())
                throw std::runtime_error("No HEIC files provided");
            std::uint64_t index = 0;
            for (const auto& entry : files)
                ConvertItem(entry.first, entry.second, format, quality, keepEXIF, getter, index++, files.size(), fallbackSide);
        }

        void ConvertList(const std::vector<Path>& inputs, const Path& outputDirectory, OutputFormat format, unsigned int quality, bool keepEXIF,
                         const ItemIDGetter& getter, std::uint64_t fallbackSide = 0)
        {
            const std::string directory = outputDirectory;
            std::map<Path, Path> files;
            for (const Path& input : inputs)
                files[input] = Path(MakeOutputPath(input.GetString(), directory, format));
            ConvertMap(files, format, quality, keepEXIF, getter, fallbackSide);
        }

        std::function<void(double, const std::string&)> progressCallback;
        std::mutex mutex;
        std::atomic<unsigned int> decodingThreads{1};
        std::atomic<unsigned int> thumbnailFallback{0};
    };

    namespace
    {
        // The turn that rotating by an irot angle gives, when the pixels can be placed turned
        // straight away. Anything else (an angle that fails later, a rotation that cannot be
        // read yet) is left to the rotation after placing, which then decides as before.
        // `settled`: the rotation could be read, so none other will follow placing.
        bool TurnWhilePlacing(const File& file, unsigned int item, Turn& turn, bool& settled)
        {
            std::shared_ptr<ISOBMFF::IROT> rotation;
            settled = false;
            try
            {
                rotation = file.GetItemRotation(item);
            }
            catch (const std::exception&)
            {
                return false;
            }
            settled = true;
            return rotation && UprightTurn(rotation->GetAngle(), turn) && turn != Turn::None;
        }
    }

    namespace
    {
        // The item's nclx colour information says what its samples mean, before anything the
        // streams say. A matrix code beyond the 8 bits of the VUI's has no meaning here and is
        // taken as unspecified.
        std::optional<ColourSignal> ItemSignal(const File& file, unsigned int item)
        {
            const std::shared_ptr<ISOBMFF::COLR> nclx = file.GetItemNCLXColorInformation(item);
            if (!nclx)
                return std::nullopt;
            ColourSignal signal;
            signal.range = nclx->GetFullRangeFlag() ? SampleRange::Full : SampleRange::Limited;
            const std::uint16_t matrix = nclx->GetMatrixCoefficients();
            signal.matrix = matrix > 255 ? 2 : static_cast<std::uint8_t>(matrix);
            return signal;
        }
    }

    void Converter::IMPL::ConvertItem(const Path& input, const Path& output, OutputFormat format, unsigned int quality, bool keepEXIF,
                                      const ItemIDGetter& getter, std::uint64_t index, std::uint64_t count, std::uint64_t fallbackSide)
    {
        const std::string name = input.GetFilename();
        const auto report = [&](std::uint64_t step, const char* fragment) { ReportProgress(6 * index + step, 6 * count, name + fragment); };

        report(0, " - Reading HEIC file");
        const File file(input);

        if (!getter)
            throw std::runtime_error("Item ID getter not provided");
        unsigned int item = getter(file);
        // Scaled down only when the file lacks the item asked for.
        std::uint64_t longestSide = 0;
        if (item == 0 && fallbackSide != 0)
        {
            item = file.GetPrimaryItemID();
            longestSide = fallbackSide;
            if (item != 0)
                Task::Log(name + " - no thumbnail stored: making one from the primary image");
        }
        if (item == 0)
            throw std::runtime_error("Bad item ID");
        const std::string type = file.GetItemType(item);
        Task::Log(name + " - extracting item ID " + std::to_string(item) + " of type `" + type + "`");

        const ImageSize size = file.GetItemDimensions(item);
        // Refused before anything is allocated: a few bytes can declare a canvas of gigabytes.
        // Both sides come from 32-bit fields, so the product cannot overflow.
        if (size.width * size.height > Limits::MaxImageArea)
            throw std::runtime_error("Image size " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                                     " exceeds the limit of " + std::to_string(Limits::MaxImageArea) + " pixels");
        const std::shared_ptr<ISOBMFF::COLR> colorInformation = file.GetItemColorInformations(item);
        // Unless the EXIF data may keep the stored orientation (known only once it is read,
        // after placing), the tiles go onto the canvas already turned upright, so that no
        // second canvas is needed; the canvas then has the turned size.
        Turn turn = Turn::None;
        bool rotationSettled = false;
        const bool turnWhilePlacing = !(format == OutputFormat::JPEG && keepEXIF) && TurnWhilePlacing(file, item, turn, rotationSettled);
        auto canvas = std::make_unique<Canvas>(size, turn);
        std::vector<std::uint8_t> iccProfile;
        if (colorInformation)
            iccProfile = colorInformation->GetICCProfile();
        Task::Log("Image size is " + std::to_string(size.width) + "x" + std::to_string(size.height) + " pixels");

        std::vector<Tile> hevcTiles;
        file.GetItemHEVCTiles(item, hevcTiles);
        if (hevcTiles.empty())
            throw std::runtime_error("No HEVC data");
        // A grid may name one small tile thousands of times: together the tiles may not hold
        // more pixels than the largest canvas.
        std::uint64_t tileArea = 0;
        for (const Tile& tile : hevcTiles)
        {
            tileArea += tile.first.width * tile.first.height;
            if (tileArea > Limits::MaxImageArea)
                throw std::runtime_error("Image tiles exceed the limit of " + std::to_string(Limits::MaxImageArea) + " pixels");
        }
        if (type == "grid")
            Task::Log("Grid is composed of " + std::to_string(hevcTiles.size()) + " tiles of " + std::to_string(hevcTiles.front().first.width) + "x" +
                      std::to_string(hevcTiles.front().first.height) + " pixels");

        const bool toYCbCr = format == OutputFormat::JPEG && colorInformation && !iccProfile.empty();
        const JPEGEncoder::ColorSpace colorSpace = toYCbCr ? JPEGEncoder::ColorSpace::YCbCr : JPEGEncoder::ColorSpace::RGB;

        // YCbCr bound for JPEG stays in 4:2:0 planes when the turn keeps its 2x2 blocks whole:
        // half the memory, no chroma upsampled only for libjpeg to downsample it again, and
        // the same file. The first canvas was never touched and costs nothing.
        const ImageSize tileSize = hevcTiles.front().first;
        bool uniformTiles = true;
        for (const Tile& tile : hevcTiles)
            uniformTiles = uniformTiles && tile.first == tileSize;
        if (toYCbCr && longestSide == 0 && rotationSettled && size.width != 0 && size.height != 0 && uniformTiles &&
            Canvas::TakesPlanes(size, turn, tileSize))
            canvas = std::make_unique<Canvas>(size, turn, Canvas::Layout::Planes420);

        // Each tile is decoded, converted and placed in one go; the stages' log lines and
        // failures come out below in the order of stage after stage over the whole list.
        report(1, " - Decoding HEVC data");
        TilePipeline::Settings settings;
        settings.target = toYCbCr ? PixelTarget::YCbCr : PixelTarget::RGB;
        settings.unturned = size;
        settings.threads = std::max(1u, decodingThreads.load());
        settings.turn = turn;
        settings.signal = ItemSignal(file, item);
        TilePipeline tiles(hevcTiles, *canvas, settings);

        // The JPEG file is encoded into memory exactly as below: the same settings, lines and
        // failure, only kept until their turn comes.
        std::vector<std::uint8_t> encoded;
        // A thumbnail made from the primary image is encoded from its scaled-down pixels.
        std::vector<std::uint8_t> scaled;
        ImageSize scaledSize;
        const auto encodeJPEG = [&](const JPEGSettings& encoder, const LogSink& log, const EncoderAccess::RowsReady* rowsReady) {
            if (!scaled.empty())
                EncoderAccess::EncodeJPEG(encoder, scaled.data(), scaled.size(), scaledSize, colorSpace, encoded, log, rowsReady);
            else if (canvas->GetLayout() == Canvas::Layout::Planes420)
                EncoderAccess::EncodeJPEGPlanes(encoder, canvas->Plane(0), canvas->Plane(1), canvas->Plane(2), canvas->Size(), encoded, log, rowsReady);
            else
                EncoderAccess::EncodeJPEG(encoder, canvas->Data(), canvas->ByteCount(), canvas->Size(), colorSpace, encoded, log, rowsReady);
        };
        // With threads to decode on, a JPEG whose EXIF data and rotation are settled already is
        // encoded on this thread from the top rows down as the tiles land, overlapping the
        // decoding of the rest.
        const bool overlapEncoding = format == OutputFormat::JPEG && !keepEXIF && longestSide == 0 && rotationSettled && settings.threads > 1;
        std::vector<std::string> encodingLines;
        std::exception_ptr encodingFailure;
        if (overlapEncoding)
        {
            JPEGSettings encoder;
            encoder.quality = std::min(quality, JPEGSettings::MaxQuality);
            encoder.iccProfile = iccProfile;
            tiles.RunOverlapped([&](const TilePipeline::RowsReady& rowsReady) {
                try
                {
                    encodeJPEG(encoder, LogSink(encodingLines), &rowsReady);
                }
                catch (...)
                {
                    encodingFailure = std::current_exception();
                }
            });
        }
        else
            tiles.Run();
        tiles.FinishDecoding();
        Release(hevcTiles);

        report(2, toYCbCr ? " - Converting pixels to YCbCr" : " - Converting pixels to RGB");
        tiles.FinishConversion();

        report(3, " - Writing bitmap image");
        tiles.FinishPlacement();

        std::vector<std::uint8_t> exifData;
        bool upright = !(format == OutputFormat::JPEG && keepEXIF);
        if (!upright)
        {
            exifData = CollectEXIFData(file);
            if (exifData.size() > Limits::MaxEXIFSize)
            {
                // One APP1 segment cannot hold it. Without it the stored orientation would be
                // lost, so the picture is turned upright instead.
                Task::Log("EXIF data of " + std::to_string(exifData.size()) + " bytes is too large for a JPEG segment and is left out");
                Release(exifData);
                upright = true;
            }
        }
        if (upright && turnWhilePlacing)
            Task::Log(RotatingLine(turn));
        else if (upright)
        {
            const std::shared_ptr<ISOBMFF::IROT> rotation = file.GetItemRotation(item);
            if (rotation)
            {
                const int angle = rotation->GetAngle();
                Turn by = Turn::None;
                if (!UprightTurn(angle, by))
                    throw std::runtime_error(InvalidRotationMessage(angle));
                // As BitmapImage's rotations log and turn.
                if (by != Turn::None)
                {
                    Task::Log(RotatingLine(by));
                    canvas->Rotate(by);
                }
            }
        }

        if (longestSide != 0)
        {
            const ImageSize fitted = PixelScaling::FitWithin(canvas->Size(), longestSide);
            if (fitted != canvas->Size())
            {
                Task::Log("Scaling image to " + std::to_string(fitted.width) + "x" + std::to_string(fitted.height) + " pixels");
                scaled = PixelScaling::Scale(canvas->Data(), canvas->Size(), fitted);
                scaledSize = fitted;
                canvas.reset();
            }
        }

        if (format == OutputFormat::JPEG && overlapEncoding)
        {
            report(4, " - Converting bitmap image to JPEG");
            LogSink::Replay(encodingLines);
            if (encodingFailure)
                std::rethrow_exception(encodingFailure);
        }
        else if (format == OutputFormat::JPEG)
        {
            JPEGSettings encoder;
            encoder.quality = std::min(quality, JPEGSettings::MaxQuality);
            encoder.exifData = std::move(exifData);
            encoder.iccProfile = std::move(iccProfile);
            report(4, " - Converting bitmap image to JPEG");
            encodeJPEG(encoder, LogSink(), nullptr);
        }
        else if (format == OutputFormat::PNG)
        {
            report(4, " - Converting bitmap image to PNG");
            if (!scaled.empty())
                EncoderAccess::EncodePNG(scaled.data(), scaled.size(), scaledSize, encoded);
            else
                EncoderAccess::EncodePNG(canvas->Data(), canvas->ByteCount(), canvas->Size(), encoded);
        }

        canvas.reset();

        report(5, " - Writing destination file");
        WriteOutputFile(output.GetString(), std::move(encoded));
        output.SetCreationTime(input.GetCreationTime());
        report(6, " - Conversion successfull");
    }

    Converter::Converter() : Object() {}

    void Converter::SetProgressCallback(std::function<void(double, const std::string&)> callback)
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        impl->progressCallback = std::move(callback);
    }

    void Converter::SetDecodingThreads(unsigned int count)
    {
        impl->decodingThreads = std::max(1u, count);
    }

    unsigned int Converter::GetDecodingThreads() const
    {
        return impl->decodingThreads;
    }

    void Converter::SetThumbnailFallback(unsigned int longestSide)
    {
        impl->thumbnailFallback = longestSide;
    }

    unsigned int Converter::GetThumbnailFallback() const
    {
        return impl->thumbnailFallback;
    }

    void Converter::Convert(const Path& input, const Path& output, OutputFormat format, unsigned int quality, bool keepEXIF) const
    {
        impl->ConvertItem(input, output, format, quality, keepEXIF, PrimaryItem, 0, 1);
    }

    void Converter::Convert(const std::map<Path, Path>& files, OutputFormat format, unsigned int quality, bool keepEXIF) const
    {
        impl->ConvertMap(files, format, quality, keepEXIF, PrimaryItem);
    }

    void Converter::Convert(const std::vector<Path>& inputs, const Path& outputDirectory, OutputFormat format, unsigned int quality, bool keepEXIF) const
    {
        impl->ConvertList(inputs, outputDirectory, format, quality, keepEXIF, PrimaryItem);
    }

    void Converter::ExtractThumbnail(const Path& input, const Path& output, OutputFormat format, unsigned int quality) const
    {
        impl->ConvertItem(input, output, format, quality, false, PrimaryThumbnail, 0, 1, impl->thumbnailFallback);
    }

    void Converter::ExtractThumbnail(const std::map<Path, Path>& files, OutputFormat format, unsigned int quality) const
    {
        impl->ConvertMap(files, format, quality, false, PrimaryThumbnail, impl->thumbnailFallback);
    }

    void Converter::ExtractThumbnail(const std::vector<Path>& inputs, const Path& outputDirectory, OutputFormat format, unsigned int quality) const
    {
        impl->ConvertList(inputs, outputDirectory, format, quality, false, PrimaryThumbnail, impl->thumbnailFallback);
    }
}

TESSALUME_DEFINE_HANDLE(Converter)
