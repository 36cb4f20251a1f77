/*
 * Turns the samples of one track into encoded images, handed to a sink one at a time. PlanTrack
 * gathers and checks what both entry points need: EstimateTrackFrames reports from that plan, and
 * ConvertTrackFrames goes on to decode by it. Samples go into one decoder in table order, and a
 * callback converts, encodes and passes on the pictures that come out. The callback and the
 * feeding loop share the number written, which ends the work once the planned count is reached.
 */
#include "conversion/TrackConversion.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include <ISOBMFF/ISOBMFF.hpp>

#include "Tessalume/Error.hpp"
#include "Tessalume/Limits.hpp"
#include "container/TrackStreams.hpp"
#include "conversion/ConversionMemory.hpp"
#include "decoding/PictureConversion.hpp"
#include "decoding/SequenceDecoder.hpp"
#include "encoding/Encoders.hpp"
#include "foundation/ImageArea.hpp"

namespace HEIC
{
    namespace
    {
        // Empty where the track carries no nclx colour information; the conversion then goes by
        // the signal of each decoded picture's own stream.
        std::optional<ColourSignal> SignalOf(const Container::TrackCoding& coding)
        {
            if (!coding.nclx)
                return std::nullopt;
            ColourSignal signal;
            signal.range = coding.nclx->GetFullRangeFlag() ? SampleRange::Full : SampleRange::Limited;
            const std::uint16_t matrix = coding.nclx->GetMatrixCoefficients();
            // The matrix code is read as 16 bits but kept in 8. A bare cast would wrap, 256
            // becoming 0 and 257 becoming 1, and so select some other matrix; anything above 255
            // becomes 2 instead.
            signal.matrix = matrix > 255 ? 2 : static_cast<std::uint8_t>(matrix);
            return signal;
        }

        bool IsDeep(const Container::TrackCoding& coding)
        {
            // An AV1 configuration is asked first and gives the depth itself. The HEVC one gives
            // the luma depth less 8, so a 10-bit track holds 2 there and counts as deep. With
            // neither configuration the track counts as 8-bit.
            if (coding.av1Configuration)
                return coding.av1Configuration->GetBitDepth() > 8;
            return coding.hevcConfiguration && coding.hevcConfiguration->GetBitDepthLumaMinus8() > 0;
        }

        // Samples deeper than 8 bits keep 16 bits where the encoder takes them (PNG).
        PixelLayout FramePixels(const Container::TrackCoding& coding, const Encoder& encoder)
        {
            if (IsDeep(coding) && encoder.Takes(ImageLayout::Interleaved(ColourModel::RGB, PixelLayout::RGB16)))
                return PixelLayout::RGB16;
            return PixelLayout::RGB8;
        }

        // The frames that show: those from the edit list's start on, at most `maxFrames`.
        std::uint64_t ShownFrames(const std::vector<TrackSample>& samples, std::int64_t editStart, std::uint64_t maxFrames)
        {
            // Counted by composition time over the whole table, since samples stand in decoding
            // order and those before the start need not come first. With 10 samples, 3 of them
            // before the start, 7 show; a `maxFrames` of 5 makes that 5, and 0 leaves it at 7.
            const auto shown = static_cast<std::uint64_t>(std::count_if(samples.begin(), samples.end(), [editStart](const TrackSample& sample) {
                return sample.compositionTime >= editStart;
            }));
            return maxFrames != 0 ? std::min(shown, maxFrames) : shown;
        }

        TrackInfo FindInfo(const File& file, unsigned int trackID)
        {
            for (const TrackInfo& track : file.GetTracks())
                if (track.trackID == trackID)
                    return track;
            throw Error(ErrorCode::NoSuchItem, "No track " + std::to_string(trackID));
        }

        // The track, its samples, coding and encoder, each checked, before anything is decoded.
        struct TrackPlan
        {
            unsigned int trackID = 0;
            TrackInfo info;
            std::vector<TrackSample> samples;
            Container::TrackCoding coding;
            std::uint64_t count = 0;  // the frames written
            std::shared_ptr<const Encoder> encoder;
            PixelLayout pixels = PixelLayout::RGB8;
        };

        TrackPlan PlanTrack(const File& file, const TrackConversionRequest& request)
        {
            TrackPlan plan;
            // A request for track 0 takes the file's main picture track; if that is 0 as well,
            // there is none to convert.
            plan.trackID = request.trackID != 0 ? request.trackID : file.GetMainPictureTrackID();
            const unsigned int trackID = plan.trackID;
            if (trackID == 0)
                throw Error(ErrorCode::NoSuchItem, "No picture track");
            plan.info = FindInfo(file, trackID);
            plan.samples = file.GetTrackSamples(trackID);
            plan.coding = Container::CodingOfTrack(file, trackID);
            const ImageSize size = plan.coding.size;
            if (size.width == 0 || size.height == 0)
                throw Error(ErrorCode::CorruptData, "Track " + std::to_string(trackID) + " has frames of no pixels");
            CheckImageArea(size, file.GetOptions().limits.maxImageArea);
            plan.count = ShownFrames(plan.samples, plan.info.editStart, request.maxFrames);
            // Refused here because a count of 0 would let the conversion end at once, successfully
            // and with nothing written.
            if (plan.count == 0)
                throw Error(ErrorCode::CorruptData, "Track " + std::to_string(trackID) + " shows no frames");
            plan.encoder = MakeEncoder(request.format, request.encoding);
            if (!plan.encoder)
                throw Error(ErrorCode::InvalidArgument, "Unknown output format");
            plan.pixels = FramePixels(plan.coding, *plan.encoder);
            return plan;
        }

        // Samples are read one by one as they are decoded, so the largest one, not their sum,
        // enters the estimate. Deep samples count 2 bytes each, others 1.
        std::uint64_t EstimateOf(const TrackPlan& plan)
        {
            std::uint64_t largest = 0;
            for (const TrackSample& sample : plan.samples)
                largest = std::max<std::uint64_t>(largest, sample.size);
            return EstimateTrackConversionMemory(plan.coding.size, IsDeep(plan.coding) ? 2 : 1, static_cast<unsigned>(BytesPerPixel(plan.pixels)),
                                                 largest);
        }
    }

    TrackFrames EstimateTrackFrames(const File& file, const TrackConversionRequest& request)
    {
        const TrackPlan plan = PlanTrack(file, request);
        return TrackFrames{plan.trackID, plan.count, EstimateOf(plan)};
    }

    void ConvertTrackFrames(const File& file, const TrackConversionRequest& request, const FrameSink& sink)
    {
        const TrackPlan plan = PlanTrack(file, request);
        const unsigned int trackID = plan.trackID;
        const TrackInfo& info = plan.info;
        const std::vector<TrackSample>& samples = plan.samples;
        const Container::TrackCoding& coding = plan.coding;
        const std::uint64_t count = plan.count;
        const std::uint64_t limit = file.GetOptions().limits.maxConversionMemory;
        // Compared before the decoder and the frame buffer are made. A limit equal to
        // Limits::MaxConversionMemory skips the comparison, whatever the estimate.
        if (limit != Limits::MaxConversionMemory && EstimateOf(plan) > limit)
            throw Error(ErrorCode::LimitExceeded, "Estimated memory of " + std::to_string(EstimateOf(plan)) + " bytes exceeds the limit of " +
                                                      std::to_string(limit) + " bytes");
        const std::unique_ptr<SequenceDecoder> decoder = SequenceDecoders::For(coding.codec, coding.size);
        if (!decoder)
            throw Error(ErrorCode::Unsupported, "Track " + std::to_string(trackID) + " cannot be decoded");

        const Encoder* encoder = plan.encoder.get();
        const PixelLayout pixels = plan.pixels;
        const std::optional<ColourSignal> signal = SignalOf(coding);
        const std::size_t stride = static_cast<std::size_t>(coding.size.width * BytesPerPixel(pixels));
        // One buffer serves every frame, its rows packed without padding: 1920 pixels of RGB8 take
        // 5760 bytes a row, of RGB16 11520.
        std::vector<std::uint8_t> frame(stride * coding.size.height);
        std::uint64_t written = 0;
        const SequenceDecoder::Use use = [&](const DecodedPicture& picture, std::int64_t presentationTime) {
            // A single call of the decoder may hand over several pictures, so the count is tested
            // here as well as in the loop; pictures beyond it are dropped.
            if (presentationTime < info.editStart || written == count)
                return;  // before the edit's start: decoded as a reference only
            // Made anew for each picture, since the format and the stream's signal come with the
            // picture. The track's own signal, where it has one, wins over the stream's.
            const PictureConverter converter(picture.view.format, signal ? *signal : picture.streamSignal, pixels);
            converter.Convert(picture.view, nullptr, 0, coding.size.height, frame.data(), static_cast<std::ptrdiff_t>(stride));
            EncoderInput input;
            input.image = ImageView::Interleaved(ImageLayout::Interleaved(ColourModel::RGB, pixels), coding.size, frame.data());
            // Fresh for each frame: the sink receives it by non-const reference and may move the
            // bytes away.
            std::vector<std::uint8_t> encoded;
            encoder->Encode(input, encoded);
            ++written;
            sink(written, count, encoded);
        };
        // Stops as soon as the last wanted frame is written, leaving later samples unread.
        for (std::size_t index = 0; index < samples.size() && written < count; ++index)
        {
            if (request.stopCheck)
                request.stopCheck();
            decoder->Send(Container::ReadTrackFrame(file, coding, samples[index], index == 0), samples[index].compositionTime, use);
        }
        // Pictures the decoder still holds back for reordering come out here. It is skipped when
        // the count was reached in the loop.
        if (written < count)
            decoder->Finish(use);
        // The count came from the sample table, so a stream that yields fewer pictures is found
        // out only now, after the sink has had those that did come.
        if (written < count)
            throw Error(ErrorCode::CorruptData, "Track " + std::to_string(trackID) + " gave " + std::to_string(written) + " of its " +
                                                    std::to_string(count) + " frames");
    }
}
