#include "conversion/TrackConversion.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include <ISOBMFF/ISOBMFF.hpp>

#include "Tessalume/Error.hpp"
#include "container/TrackStreams.hpp"
#include "decoding/PictureConversion.hpp"
#include "decoding/SequenceDecoder.hpp"
#include "encoding/Encoders.hpp"

namespace HEIC
{
    namespace
    {
        std::optional<ColourSignal> SignalOf(const Container::TrackCoding& coding)
        {
            if (!coding.nclx)
                return std::nullopt;
            ColourSignal signal;
            signal.range = coding.nclx->GetFullRangeFlag() ? SampleRange::Full : SampleRange::Limited;
            const std::uint16_t matrix = coding.nclx->GetMatrixCoefficients();
            signal.matrix = matrix > 255 ? 2 : static_cast<std::uint8_t>(matrix);
            return signal;
        }

        // Samples deeper than 8 bits keep 16 bits where the encoder takes them (PNG).
        PixelLayout FramePixels(const Container::TrackCoding& coding, const Encoder& encoder)
        {
            const bool deep = coding.hevcConfiguration && coding.hevcConfiguration->GetBitDepthLumaMinus8() > 0;
            if (deep && encoder.Takes(ImageLayout::Interleaved(ColourModel::RGB, PixelLayout::RGB16)))
                return PixelLayout::RGB16;
            return PixelLayout::RGB8;
        }

        // The frames that show: those from the edit list's start on, at most `maxFrames`.
        std::uint64_t ShownFrames(const std::vector<TrackSample>& samples, std::int64_t editStart, std::uint64_t maxFrames)
        {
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
    }

    void ConvertTrackFrames(const File& file, const TrackConversionRequest& request, const FrameSink& sink)
    {
        const unsigned int trackID = request.trackID != 0 ? request.trackID : file.GetMainPictureTrackID();
        if (trackID == 0)
            throw Error(ErrorCode::NoSuchItem, "No picture track");
        const TrackInfo info = FindInfo(file, trackID);
        const std::vector<TrackSample> samples = file.GetTrackSamples(trackID);
        const Container::TrackCoding coding = Container::CodingOfTrack(file, trackID);
        if (coding.size.width == 0 || coding.size.height == 0)
            throw Error(ErrorCode::CorruptData, "Track " + std::to_string(trackID) + " has frames of no pixels");
        const std::uint64_t maxArea = file.GetOptions().limits.maxImageArea;
        if (coding.size.height > maxArea / coding.size.width)
            throw Error(ErrorCode::LimitExceeded, "Image size " + std::to_string(coding.size.width) + "x" + std::to_string(coding.size.height) +
                                                      " exceeds the limit of " + std::to_string(maxArea) + " pixels");
        const std::uint64_t count = ShownFrames(samples, info.editStart, request.maxFrames);
        if (count == 0)
            throw Error(ErrorCode::CorruptData, "Track " + std::to_string(trackID) + " shows no frames");
        const std::shared_ptr<const Encoder> encoder = MakeEncoder(request.format, request.encoding);
        if (!encoder)
            throw Error(ErrorCode::InvalidArgument, "Unknown output format");
        const std::unique_ptr<SequenceDecoder> decoder = SequenceDecoders::For(coding.codec, coding.size);
        if (!decoder)
            throw Error(ErrorCode::Unsupported, "Track " + std::to_string(trackID) + " cannot be decoded");

        const PixelLayout pixels = FramePixels(coding, *encoder);
        const std::optional<ColourSignal> signal = SignalOf(coding);
        const std::size_t stride = static_cast<std::size_t>(coding.size.width * BytesPerPixel(pixels));
        std::vector<std::uint8_t> frame(stride * coding.size.height);
        std::uint64_t written = 0;
        const SequenceDecoder::Use use = [&](const DecodedPicture& picture, std::int64_t presentationTime) {
            if (presentationTime < info.editStart || written == count)
                return;  // before the edit's start: decoded as a reference only
            const PictureConverter converter(picture.view.format, signal ? *signal : picture.streamSignal, pixels);
            converter.Convert(picture.view, nullptr, 0, coding.size.height, frame.data(), static_cast<std::ptrdiff_t>(stride));
            EncoderInput input;
            input.image = ImageView::Interleaved(ImageLayout::Interleaved(ColourModel::RGB, pixels), coding.size, frame.data());
            std::vector<std::uint8_t> encoded;
            encoder->Encode(input, encoded);
            ++written;
            sink(written, count, encoded);
        };
        for (std::size_t index = 0; index < samples.size() && written < count; ++index)
        {
            if (request.stopCheck)
                request.stopCheck();
            decoder->Send(Container::ReadTrackFrame(file, coding, samples[index], index == 0), samples[index].compositionTime, use);
        }
        if (written < count)
            decoder->Finish(use);
        if (written < count)
            throw Error(ErrorCode::CorruptData, "Track " + std::to_string(trackID) + " gave " + std::to_string(written) + " of its " +
                                                    std::to_string(count) + " frames");
    }
}
