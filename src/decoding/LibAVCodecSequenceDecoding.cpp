// A track's access units through one libavcodec context, on the calling thread: inter-coded
// frames are decoded with the pictures they refer to, and the pictures come back in
// presentation order, each with the time its unit was sent with.
#include "decoding/LibAVCodecSequenceDecoding.hpp"

#include <algorithm>
#include <climits>
#include <string>

#include "Tessalume/Error.hpp"
#include "Tessalume/Limits.hpp"
#include "decoding/LibAVCodec.hpp"
#include "decoding/LibAVCodecDecoding.hpp"
#include "decoding/PixelFormats.hpp"

namespace HEIC
{
    namespace
    {
        std::string SizeText(std::uint64_t width, std::uint64_t height) { return std::to_string(width) + "x" + std::to_string(height); }

        // One context, frame and packet serve the whole track, because the context holds the
        // reference pictures that later units need. Units therefore go in by Send in decoding
        // order, and Finish then brings out the pictures still held back. A single Send may hand
        // over no picture, one or several.
        class LibAVCodecSequenceDecoder : public SequenceDecoder
        {
        public:
            LibAVCodecSequenceDecoder(const LibAVCodec::DecoderSetup& setup, const ImageSize& declared) : declared(declared)
            {
                // Comes before the first libavcodec call, so that nothing the library does below
                // can print.
                LibAVCodec::SilenceLibrary();
                const std::string name = setup.name;
                const AVCodec* codec = setup.codec;
                if (codec == nullptr)
                    throw Error(ErrorCode::Internal, "Cannot find the " + name + " codec");
                context.reset(avcodec_alloc_context3(codec));
                frame.reset(av_frame_alloc());
                packet.reset(av_packet_alloc());
                if (!context || !frame || !packet)
                    throw Error(ErrorCode::Internal, "Cannot allocate a codec context");
                // With one thread the decoding runs inside the caller's own calls. This and the
                // pixel bound must be set before Open, since libavcodec sets up its threading
                // while it opens the context.
                context->thread_count = 1;
                // As for still images: parameter sets may declare a huge picture in a few bytes.
                context->max_pixels = LibAVCodec::MaxPixels(declared);
                LibAVCodec::Open(context.get(), setup);
            }

            void Send(const std::vector<unsigned char>& unit, std::int64_t presentationTime, const Use& use) override
            {
                // An empty unit could pass for the end-of-stream packet, which has no data either,
                // and a size above INT_MAX would not fit the packet's int field.
                if (unit.empty() || unit.size() > static_cast<std::size_t>(INT_MAX))
                    LibAVCodec::Fail("Error sending an AV packet", AVERROR(EINVAL));
                // The packet points into the unit, which outlives the call; the decoder copies it.
                packet->data = const_cast<unsigned char*>(unit.data());
                packet->size = static_cast<int>(unit.size());
                packet->pts = presentationTime;
                Feed(packet.get(), use);
            }

            void Finish(const Use& use) override { Feed(nullptr, use); }

        private:
            // Sends the packet (null: the end of the stream), taking the pictures that the
            // decoder holds whenever it has no room, then every picture that it gives.
            void Feed(const AVPacket* unit, const Use& use)
            {
                // A return of EAGAIN means the packet was not taken and must be sent again once
                // pictures have been received. The attempts are bounded, the first send counting
                // as one, so a decoder that never accepts the packet ends in a failure below
                // instead of an endless loop.
                int sent = avcodec_send_packet(context.get(), unit);
                for (unsigned attempt = 1; sent == AVERROR(EAGAIN) && attempt < Limits::MaxHEVCSendAttempts; ++attempt)
                {
                    ReceiveAll(use);
                    sent = avcodec_send_packet(context.get(), unit);
                }
                // AVERROR_EOF says that the decoder has already been told of the end, so a
                // repeated Finish passes without error.
                if (sent < 0 && sent != AVERROR_EOF)
                    LibAVCodec::Fail("Error sending an AV packet", sent);
                ReceiveAll(use);
            }

            void ReceiveAll(const Use& use)
            {
                int received;
                // Zero means a picture is in the frame. EAGAIN ends the loop because more input is
                // needed, and AVERROR_EOF because the decoder is fully drained; any other code is
                // a failure.
                while ((received = avcodec_receive_frame(context.get(), frame.get())) == 0)
                {
                    // Releases the picture's buffers after each turn, also when Hand or the
                    // callback throws. The planes given to the callback are thus valid only during
                    // that call.
                    struct Unref
                    {
                        AVFrame* frame;
                        ~Unref() { av_frame_unref(frame); }
                    } unref{frame.get()};
                    Hand(*frame, use);
                }
                if (received != AVERROR(EAGAIN) && received != AVERROR_EOF)
                    LibAVCodec::Fail("Error receiving an AV frame", received);
            }

            void Hand(const AVFrame& picture, const Use& use)
            {
                // Counts from 1, for the message below: a third picture of 1280x720 after a first
                // of 1920x1080 fails with "Frame 3 is 1280x720 pixels, not 1920x1080 as the
                // first".
                ++pictures;
                if (pictures == 1)
                {
                    firstWidth = picture.width;
                    firstHeight = picture.height;
                }
                else if (picture.width != firstWidth || picture.height != firstHeight)
                    throw Error(ErrorCode::CorruptData, "Frame " + std::to_string(pictures) + " is " + SizeText(picture.width, picture.height) +
                                                            " pixels, not " + SizeText(firstWidth, firstHeight) + " as the first");
                DecodedPicture decoded;
                if (!PixelFormats::FromLibAVCodec(picture.format, decoded.view.format))
                    throw Error(ErrorCode::Unsupported, "Unsupported pixel format " + PixelFormats::Name(picture.format));
                // The declared size shows; a coded picture may be larger (4:2:0 has even sides).
                if (picture.width < 0 || picture.height < 0 || static_cast<std::uint64_t>(picture.width) < declared.width ||
                    static_cast<std::uint64_t>(picture.height) < declared.height)
                    throw Error(ErrorCode::CorruptData, "Invalid data size");
                // Only the view's size shrinks and the planes still start at the top left, so
                // extra columns on the right and rows at the bottom are left out. A 1920x1080
                // picture declared as 1919x1079 loses its last column and row.
                decoded.view.size = declared;
                for (unsigned i = 0; i < decoded.view.format.PlaneCount(); ++i)
                {
                    // A negative line size would mean rows stored bottom up, which is refused here
                    // along with missing planes.
                    if (picture.data[i] == nullptr || picture.linesize[i] <= 0)
                        throw Error(ErrorCode::Internal, "Cannot copy image data");
                    decoded.view.plane[i] = {picture.data[i], picture.linesize[i]};
                }
                // Anything but full range, an unspecified range included, counts as limited.
                decoded.streamSignal.range = picture.color_range == AVCOL_RANGE_JPEG ? SampleRange::Full : SampleRange::Limited;
                // The numeric values of AVColorSpace are the matrix codes of H.273, so the cast
                // needs no table.
                decoded.streamSignal.matrix = static_cast<std::uint8_t>(picture.colorspace);
                // The decoder's own estimate comes first; the packet's time stands in when there
                // is none, and may itself be AV_NOPTS_VALUE.
                const std::int64_t time = picture.best_effort_timestamp != AV_NOPTS_VALUE ? picture.best_effort_timestamp : picture.pts;
                use(decoded, time);
            }

            ImageSize declared;
            LibAVCodec::Context context;
            LibAVCodec::Frame frame;
            LibAVCodec::Packet packet;
            std::uint64_t pictures = 0;
            int firstWidth = 0;
            int firstHeight = 0;
        };
    }

    std::unique_ptr<SequenceDecoder> LibAVCodec::MakeSequenceDecoder(const DecoderSetup& setup, const ImageSize& declared)
    {
        return std::make_unique<LibAVCodecSequenceDecoder>(setup, declared);
    }
}
