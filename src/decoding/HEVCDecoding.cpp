// HEVC tile streams to planar pictures, through libavcodec. A fresh decoder for every tile:
// the tiles of an image share nothing.
#include "decoding/HEVCDecoding.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>

#include "Tessalume/Error.hpp"
#include "Tessalume/Limits.hpp"
#include "decoding/LibAVCodec.hpp"
#include "decoding/PixelFormats.hpp"

namespace HEIC
{
    namespace
    {
        // The library must never write to stderr. Codecs need no registration any more.
        void SilenceLibrary()
        {
            static std::once_flag once;
            std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
        }

        // libavcodec refuses what it cannot decode: the stream is taken as damaged.
        [[noreturn]] void Fail(const char* prefix, int result, ErrorCode code = ErrorCode::CorruptData)
        {
            throw Error(code, LibAVCodec::ErrorMessage(prefix, result));
        }

        bool IsSendError(int result) { return result == AVERROR_EOF || result == AVERROR(EINVAL); }

        // Sends `packet` (null: the end-of-stream packet), again at once while the decoder
        // answers "try again", up to a bound.
        int Send(AVCodecContext* context, const AVPacket* packet)
        {
            int result = avcodec_send_packet(context, packet);
            for (unsigned attempt = 1; result == AVERROR(EAGAIN) && attempt < Limits::MaxHEVCSendAttempts; ++attempt)
                result = avcodec_send_packet(context, packet);
            return result;
        }

        // Feeds the tile's one access unit and takes its picture. A decoder that holds the
        // picture back after the packet is drained with the end-of-stream packet, which gives
        // the same picture without decoding the access unit twice.
        void DecodePicture(AVCodecContext* context, const AVPacket* packet, AVFrame* frame)
        {
            const int sent = Send(context, packet);
            if (IsSendError(sent))
                Fail("Error sending an AV packet", sent);

            int received = avcodec_receive_frame(context, frame);
            if (received == AVERROR(EAGAIN))
            {
                const int drained = Send(context, nullptr);
                if (IsSendError(drained))
                    Fail("Error sending an AV packet", drained);
                received = avcodec_receive_frame(context, frame);
            }
            if (received == 0)
                return;
            // No picture: data that the decoder refused says why better than the empty end.
            if (sent < 0 && sent != AVERROR(EAGAIN))
                Fail("Error sending an AV packet", sent);
            Fail("Error receiving an AV frame", received);
        }

        // Twelve bits a pixel of the declared size, without overflow for any size.
        bool IsTwelveBitsAPixel(std::uint64_t byteCount, const ImageSize& size)
        {
            const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
            if (size.width != 0 && size.height > max / size.width)
                return false;
            const std::uint64_t area = size.width * size.height;
            if (area > max / 12)
                return false;
            return byteCount * 8 == area * 12;
        }

        // Planar 4:2:0 of the declared size with even sides: its planes are laid out exactly
        // as the copy would lay them out, so they can be used where they are.
        bool UsableInPlace(const AVFrame& frame, const Tile& in, int size)
        {
            const auto format = static_cast<AVPixelFormat>(frame.format);
            return (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) && frame.width > 0 && frame.height > 0 &&
                   frame.width % 2 == 0 && frame.height % 2 == 0 && frame.linesize[0] > 0 && frame.linesize[1] > 0 && frame.linesize[2] > 0 && static_cast<std::uint64_t>(frame.width) == in.first.width &&
                   static_cast<std::uint64_t>(frame.height) == in.first.height && IsTwelveBitsAPixel(static_cast<std::uint64_t>(size), in.first);
        }

        // The decoder with the tile's picture in its frame, and the size of a packed copy.
        struct Decoded
        {
            LibAVCodec::Context context;
            LibAVCodec::Frame frame;
            int size = 0;
        };

        Decoded DecodeFrame(const Tile& in, const LogSink& log)
        {
            SilenceLibrary();

            log.Log("Initializing the H265 codec - Packet size is " + std::to_string(in.second.size()) + " bytes");

            const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
            if (codec == nullptr)
                throw Error(ErrorCode::Internal, "Cannot find the H265 codec");

            Decoded decoded;
            decoded.context.reset(avcodec_alloc_context3(codec));
            LibAVCodec::Context& context = decoded.context;
            if (!context)
                throw Error(ErrorCode::Internal, "Cannot allocate a codec context");
            // Decode on the calling thread only: the library starts no threads of its own.
            context->thread_count = 1;
            // A few bytes of parameter sets can declare a picture of gigabytes; the decoder may
            // allocate for a few times the declared tile's area and no more.
            context->max_pixels = static_cast<std::int64_t>(std::min<std::uint64_t>(
                Limits::MaxImageArea, std::max<std::uint64_t>(Limits::MinDecodedPictureArea,
                                                              std::min(in.first.width * in.first.height, Limits::MaxImageArea) *
                                                                  Limits::DecodedPictureAreaFactor)));

            const int opened = avcodec_open2(context.get(), codec, nullptr);
            if (opened != 0)
                Fail("Cannot open the H265 codec", opened, ErrorCode::Internal);

            decoded.frame.reset(av_frame_alloc());
            if (!decoded.frame)
                throw Error(ErrorCode::Internal, "Cannot allocate an AV frame");

            // The packet points into the tile's bytes and is never changed; the decoder takes
            // its own padded copy of them.
            LibAVCodec::Packet packet(av_packet_alloc());
            if (!packet)
                throw std::bad_alloc();
            if (in.second.size() > static_cast<std::size_t>(INT_MAX))
                Fail("Error sending an AV packet", AVERROR(EINVAL));
            packet->data = const_cast<std::uint8_t*>(in.second.data());
            packet->size = static_cast<int>(in.second.size());

            DecodePicture(context.get(), packet.get(), decoded.frame.get());

            const AVFrame& frame = *decoded.frame;
            decoded.size = av_image_get_buffer_size(static_cast<AVPixelFormat>(frame.format), frame.width, frame.height, 1);
            if (decoded.size < 1)
                throw Error(ErrorCode::CorruptData, "Invalid image buffer size (" + std::to_string(decoded.size) + ")");

            log.Log("Decoded size is " + std::to_string(decoded.size) + " bytes");
            return decoded;
        }

        // H.265 infers limited range when the VUI says nothing; libavcodec then reports an
        // unspecified range.
        ColourSignal StreamSignal(const AVFrame& frame)
        {
            ColourSignal signal;
            signal.range = frame.color_range == AVCOL_RANGE_JPEG ? SampleRange::Full : SampleRange::Limited;
            signal.matrix = static_cast<std::uint8_t>(frame.colorspace);
            return signal;
        }

        bool DecodeTile(const Tile& in, Tile& out, const LogSink& log, const std::function<void(const PictureView&)>* use = nullptr,
                        ColourSignal* streamSignal = nullptr)
        {
            out.first = ImageSize();
            out.second.clear();

            const Decoded decoded = DecodeFrame(in, log);
            const AVFrame* frame = decoded.frame.get();
            if (streamSignal != nullptr)
                *streamSignal = StreamSignal(*frame);
            const int size = decoded.size;
            const auto format = static_cast<AVPixelFormat>(frame->format);

            if (use != nullptr && UsableInPlace(*frame, in, size))
            {
                PictureView picture;
                picture.format = PictureFormat{ChromaFormat::YUV420, 8};
                picture.size = in.first;
                for (int i = 0; i < 3; ++i)
                    picture.plane[i] = {frame->data[i], frame->linesize[i]};
                out.first = in.first;
                (*use)(picture);
                return true;
            }

            std::vector<std::uint8_t> picture(static_cast<std::size_t>(size));
            const int copied = av_image_copy_to_buffer(picture.data(), size, frame->data, frame->linesize, format,
                                                       frame->width, frame->height, 1);
            if (copied != size)
                throw Error(ErrorCode::Internal, "Cannot copy image data");
            // 8-bit 4:2:0 of another size than declared is damaged; any other format is one
            // that this path does not take.
            if (!IsTwelveBitsAPixel(static_cast<std::uint64_t>(copied), in.first))
                throw Error(format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P ? ErrorCode::CorruptData : ErrorCode::Unsupported,
                            "Invalid data size");

            out.first = in.first;
            out.second = std::move(picture);
            return false;
        }
    }

    void HEVCDecoding::DecodePicture(const Tile& in, const LogSink& log, const std::function<void(const DecodedPicture&)>& use)
    {
        const Decoded decoded = DecodeFrame(in, log);
        const AVFrame& frame = *decoded.frame;
        DecodedPicture picture;
        if (!PixelFormats::FromLibAVCodec(frame.format, picture.view.format))
            throw Error(ErrorCode::Unsupported, "Unsupported pixel format " + PixelFormats::Name(frame.format));
        // A coded picture may be larger than the declared one (4:2:0 cannot have odd sides);
        // the declared size is what shows. A smaller one would leave samples unread.
        if (frame.width < 0 || frame.height < 0 || static_cast<std::uint64_t>(frame.width) < in.first.width ||
            static_cast<std::uint64_t>(frame.height) < in.first.height)
            throw Error(ErrorCode::CorruptData, "Invalid data size");
        picture.view.size = in.first;
        for (unsigned i = 0; i < picture.view.format.PlaneCount(); ++i)
        {
            if (frame.data[i] == nullptr || frame.linesize[i] <= 0)
                throw Error(ErrorCode::Internal, "Cannot copy image data");
            picture.view.plane[i] = {frame.data[i], frame.linesize[i]};
        }
        picture.streamSignal = StreamSignal(frame);
        use(picture);
    }

    void HEVCDecoding::Decode(const Tile& in, Tile& out, const LogSink& log)
    {
        DecodeTile(in, out, log);
    }

    bool HEVCDecoding::Decode(const Tile& in, Tile& out, const LogSink& log, const std::function<void(const PictureView&)>& use)
    {
        return DecodeTile(in, out, log, &use);
    }

    bool HEVCDecoding::Decode(const Tile& in, Tile& out, const LogSink& log, const std::function<void(const PictureView&)>& use,
                              ColourSignal& streamSignal)
    {
        return DecodeTile(in, out, log, &use, &streamSignal);
    }

    namespace
    {
        class HEVCTileDecoder : public TileDecoder
        {
        public:
            bool Decode(const Tile& coded, Tile& out, const LogSink& log, const std::function<void(const PictureView&)>* use,
                        ColourSignal* streamSignal) const override
            {
                return DecodeTile(coded, out, log, use, streamSignal);
            }

            void DecodePicture(const Tile& coded, const LogSink& log, const std::function<void(const DecodedPicture&)>& use) const override
            {
                HEVCDecoding::DecodePicture(coded, log, use);
            }
        };
    }

    const TileDecoder& HEVCDecoding::Decoder()
    {
        static const HEVCTileDecoder decoder;
        return decoder;
    }
}
