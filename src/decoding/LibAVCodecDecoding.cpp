/*
 * Decodes the stream of one tile into one frame through libavcodec and passes the picture on.
 * DecodeFrame takes the thread's kept decoder when its key matches, or opens a new one, sends the
 * tile as a single packet and returns a Decoded that owns context and frame. The caller then gives
 * that frame to UsePicture, which lends its planes to a callback, or to HandOver, which lends or
 * copies them. Destroying the Decoded may give the decoder back to the thread, which drops the
 * picture, so the picture has to be used before that.
 */
#include "decoding/LibAVCodecDecoding.hpp"

#include <algorithm>
#include <climits>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <string>

#include "Tessalume/Limits.hpp"
#include "decoding/PixelFormats.hpp"

namespace HEIC
{
    namespace LibAVCodec
    {
        namespace
        {
            // These two results end the decoding at once. After any other send error DecodePicture
            // still asks for a picture, and reports the error only if none comes.
            bool IsSendError(int result) { return result == AVERROR_EOF || result == AVERROR(EINVAL); }

            // Sends `packet` (null: the end-of-stream packet), again at once while the decoder
            // answers "try again", up to a bound.
            int Send(AVCodecContext* context, const AVPacket* packet)
            {
                int result = avcodec_send_packet(context, packet);
                // The first send counts as attempt one, so the limit is on the sends in total. The
                // result may still be "try again" when the loop ends.
                for (unsigned attempt = 1; result == AVERROR(EAGAIN) && attempt < Limits::MaxHEVCSendAttempts; ++attempt)
                    result = avcodec_send_packet(context, packet);
                return result;
            }

            // Twelve bits a pixel of the declared size, without overflow for any size.
            bool IsTwelveBitsAPixel(std::uint64_t byteCount, const ImageSize& size)
            {
                const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
                // The width is tested first so that the division cannot be by zero; an empty size
                // goes on with area 0.
                if (size.width != 0 && size.height > max / size.width)
                    return false;
                const std::uint64_t area = size.width * size.height;
                if (area > max / 12)
                    return false;
                // Comparing bits avoids fractions: 4x2 pixels need 96 bits, which 12 bytes match.
                // An odd area such as 3x3 needs 108 bits, which no whole number of bytes gives, so
                // it is refused.
                return byteCount * 8 == area * 12;
            }

            // Planar 4:2:0 of the declared size with even sides: its planes are laid out exactly
            // as the copy would lay them out, so they can be used where they are.
            bool UsableInPlace(const AVFrame& frame, const Tile& in, int size)
            {
                const auto format = static_cast<AVPixelFormat>(frame.format);
                // Line sizes have to be positive because libavutil lets a negative one describe an
                // image stored bottom-up.
                return (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) && frame.width > 0 && frame.height > 0 &&
                       frame.width % 2 == 0 && frame.height % 2 == 0 && frame.linesize[0] > 0 && frame.linesize[1] > 0 && frame.linesize[2] > 0 && static_cast<std::uint64_t>(frame.width) == in.first.width &&
                       static_cast<std::uint64_t>(frame.height) == in.first.height && IsTwelveBitsAPixel(static_cast<std::uint64_t>(size), in.first);
            }
        }

        // The count of exceptions already in flight is the baseline for the destructor, so an
        // object made while another exception unwinds is judged only by failures that come later.
        Decoded::Decoded() : failuresAtStart(std::uncaught_exceptions()) {}

        Decoded::Decoded(Decoded&& other) noexcept
            : key(std::move(other.key)), context(std::move(other.context)), frame(std::move(other.frame)), size(other.size),
              keep(other.keep), failuresAtStart(other.failuresAtStart)
        {
            // Only one of the two objects may give the decoder back, so the emptied one does
            // nothing when it is destroyed.
            other.keep = false;
        }

        Decoded::~Decoded()
        {
            // A count above the baseline means that an exception is destroying this object, for
            // instance one thrown by the callback that used the picture. The decoder is then
            // closed with the members instead of being kept.
            if (!keep || std::uncaught_exceptions() > failuresAtStart)
                return;
            KeptDecoder decoder;
            decoder.key = std::move(key);
            decoder.context = std::move(context);
            decoder.frame = std::move(frame);
            KeptDecoders::Keep(std::move(decoder));
        }

        void SilenceLibrary()
        {
            // The log level is one setting for the whole process, so whichever thread decodes
            // first sets it for all.
            static std::once_flag once;
            std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
        }

        void Fail(const char* prefix, int result, ErrorCode code) { throw Error(code, ErrorMessage(prefix, result)); }

        std::int64_t MaxPixels(const ImageSize& declared)
        {
            // The declared area is multiplied by the factor, raised to the minimum area and at
            // last capped at MaxImageArea. The minimum leaves a small tile room for a coded
            // picture larger than declared, and the cap bounds the picture a stream can ask for.
            return static_cast<std::int64_t>(std::min<std::uint64_t>(
                Limits::MaxImageArea, std::max<std::uint64_t>(Limits::MinDecodedPictureArea,
                                                              std::min(declared.width * declared.height, Limits::MaxImageArea) *
                                                                  Limits::DecodedPictureAreaFactor)));
        }

        void DecodePicture(AVCodecContext* context, const AVPacket* packet, AVFrame* frame)
        {
            const int sent = Send(context, packet);
            if (IsSendError(sent))
                Fail("Error sending an AV packet", sent);

            int received = avcodec_receive_frame(context, frame);
            if (received == AVERROR(EAGAIN))
            {
                // A decoder may hold its picture back until it knows that no packet follows, so
                // the end-of-stream packet is sent and the receive repeated. After that the
                // context takes no new packet until it is flushed, which KeptDecoders::Keep does.
                const int drained = Send(context, nullptr);
                if (IsSendError(drained))
                    Fail("Error sending an AV packet", drained);
                received = avcodec_receive_frame(context, frame);
            }
            // A picture counts as success even when the send reported one of the errors that were
            // let through above.
            if (received == 0)
                return;
            // No picture: data that the decoder refused says why better than the empty end.
            if (sent < 0 && sent != AVERROR(EAGAIN))
                Fail("Error sending an AV packet", sent);
            Fail("Error receiving an AV frame", received);
        }

        Packet PacketOf(const Tile& in)
        {
            Packet packet(av_packet_alloc());
            if (!packet)
                throw std::bad_alloc();
            // The packet's size field is an int, so larger data is refused before the cast below
            // could change its value.
            if (in.second.size() > static_cast<std::size_t>(INT_MAX))
                Fail("Error sending an AV packet", AVERROR(EINVAL));
            // The packet only borrows the tile's bytes: it has no buffer reference, so freeing it
            // leaves them alone, and the tile must outlive it.
            packet->data = const_cast<std::uint8_t*>(in.second.data());
            packet->size = static_cast<int>(in.second.size());
            return packet;
        }

        void Open(AVCodecContext* context, const DecoderSetup& setup)
        {
            Dictionary options;
            for (const auto& [key, value] : setup.options)
            {
                // av_dict_set may replace the pointer, so ownership leaves the smart pointer for
                // the call and returns straight after it, before a failure can throw.
                AVDictionary* entries = options.release();
                const int set = av_dict_set(&entries, key, value.c_str(), 0);
                options.reset(entries);
                if (set < 0)
                    throw std::bad_alloc();
            }
            // avcodec_open2 frees the dictionary it is given and leaves one with the options it
            // did not find in its place. That one is taken back before a failure throws, so it is
            // freed on both paths.
            AVDictionary* unused = options.release();
            const int opened = avcodec_open2(context, setup.codec, unused == nullptr ? nullptr : &unused);
            options.reset(unused);
            if (opened != 0)
                Fail(("Cannot open the " + std::string(setup.name) + " codec").c_str(), opened, ErrorCode::Internal);
        }

        namespace
        {
            // The key of the decoder that a stream of that setup is decoded by; none (no
            // codec) where the setup keeps no decoder or the tile is too large to keep one for.
            DecoderKey KeyFor(const DecoderSetup& setup, const Tile& in)
            {
                DecoderKey key;
                const std::uint64_t most = Limits::MaxKeptDecoderArea;
                // Each side is checked before the product is taken, since a huge side could make
                // the product wrap round to a small area.
                if (setup.setupByteCount == nullptr || in.first.width > most || in.first.height > most || in.first.width * in.first.height > most)
                    return key;
                key.codec = setup.codec;
                for (const auto& [name, value] : setup.options)
                    key.options.emplace_back(name, value);
                // The count is held to the stream's length, so the range copied below stays inside
                // it whatever the setup's function returns.
                const std::size_t count = std::min(setup.setupByteCount(in.second), in.second.size());
                key.setupBytes.assign(in.second.begin(), in.second.begin() + static_cast<std::ptrdiff_t>(count));
                return key;
            }

            // A fresh context of that decoder on the calling thread alone.
            Context OpenContext(const DecoderSetup& setup)
            {
                Context context(avcodec_alloc_context3(setup.codec));
                if (!context)
                    throw Error(ErrorCode::Internal, "Cannot allocate a codec context");
                // Decode on the calling thread only: the library starts no threads of its own.
                context->thread_count = 1;
                Open(context.get(), setup);
                return context;
            }
        }

        Decoded DecodeFrame(const Tile& in, const LogSink& log, const DecoderSetup& setup)
        {
            SilenceLibrary();

            const std::string name = setup.name;
            log.Log("Initializing the " + name + " codec - Packet size is " + std::to_string(in.second.size()) + " bytes");

            if (setup.codec == nullptr)
                throw Error(ErrorCode::Internal, "Cannot find the " + name + " codec");

            Decoded decoded;
            decoded.key = KeyFor(setup, in);
            if (decoded.key.codec != nullptr)
            {
                // Take empties the thread's slot, so a failure further down closes this decoder
                // and cannot leave it for the next tile.
                KeptDecoder kept = KeptDecoders::Take(decoded.key);
                decoded.context = std::move(kept.context);
                decoded.frame = std::move(kept.frame);
            }
            if (!decoded.context)
                decoded.context = OpenContext(setup);
            Context& context = decoded.context;
            // This is set for every tile, because a kept context still has the limit of the tile
            // before.
            context->max_pixels = MaxPixels(in.first);

            if (!decoded.frame)
                decoded.frame.reset(av_frame_alloc());
            if (!decoded.frame)
                throw Error(ErrorCode::Internal, "Cannot allocate an AV frame");

            const Packet packet = PacketOf(in);
            DecodePicture(context.get(), packet.get(), decoded.frame.get());

            const AVFrame& frame = *decoded.frame;
            // Alignment 1 gives the size with packed rows, the same size that the copy in HandOver
            // has to reach. Errors come back negative and fail the check below.
            decoded.size = av_image_get_buffer_size(static_cast<AVPixelFormat>(frame.format), frame.width, frame.height, 1);
            if (decoded.size < 1)
                throw Error(ErrorCode::CorruptData, "Invalid image buffer size (" + std::to_string(decoded.size) + ")");

            log.Log("Decoded size is " + std::to_string(decoded.size) + " bytes");
            // The decoder may be kept only from here on, once the picture has been decoded and
            // measured. A key without a codec marks a tile whose decoder is not to be kept.
            decoded.keep = decoded.key.codec != nullptr;
            return decoded;
        }

        ColourSignal StreamSignal(const AVFrame& frame)
        {
            ColourSignal signal;
            // Only an explicit JPEG range counts as full; an unspecified one is read as limited.
            signal.range = frame.color_range == AVCOL_RANGE_JPEG ? SampleRange::Full : SampleRange::Limited;
            // libavutil numbers its colour spaces as the HEVC matrix codes do, so the cast needs
            // no table: BT.709 is 1 in both.
            signal.matrix = static_cast<std::uint8_t>(frame.colorspace);
            return signal;
        }

        void UsePicture(const AVFrame& frame, const Tile& in, const std::function<void(const DecodedPicture&)>& use)
        {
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
            // The planes still belong to the frame, so the callback must copy whatever it needs
            // after it returns.
            use(picture);
        }

        bool HandOver(const AVFrame& decoded, int size, const Tile& in, Tile& out, const std::function<void(const PictureView&)>* use,
                      ColourSignal* streamSignal)
        {
            // The output is emptied before anything can throw, so a failed copy leaves no samples
            // of an earlier tile in it.
            out.first = ImageSize();
            out.second.clear();
            const AVFrame* frame = &decoded;
            if (streamSignal != nullptr)
                *streamSignal = StreamSignal(*frame);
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
            // Alignment 1 drops the padding of the decoder's rows. An error comes back negative,
            // so the comparison with `size` catches it too.
            const int copied = av_image_copy_to_buffer(picture.data(), size, frame->data, frame->linesize, format,
                                                       frame->width, frame->height, 1);
            if (copied != size)
                throw Error(ErrorCode::Internal, "Cannot copy image data");
            // 8-bit 4:2:0 of another size than declared is damaged; any other format is one
            // that this path does not take.
            if (!IsTwelveBitsAPixel(static_cast<std::uint64_t>(copied), in.first))
                throw Error(format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P ? ErrorCode::CorruptData : ErrorCode::Unsupported,
                            "Invalid data size");

            // The output is filled only after every check has passed. This path also serves a
            // caller that gave `use` when the planes could not be lent, and false tells it to read
            // `out`.
            out.first = in.first;
            out.second = std::move(picture);
            return false;
        }
    }
}
