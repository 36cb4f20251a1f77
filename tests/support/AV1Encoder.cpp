/*
 * Encodes one raw picture as AV1 through libavcodec's libaom-av1 encoder, for use as the data of
 * an image item. EncodeAV1 opens the encoder, copies the planes into a frame, sends it and
 * flushes, then has SplitOBUs cut the stream into units. It drops the temporal delimiters, joins
 * the rest and also sets the sequence header and its profile apart. Planes of the wrong size, a
 * missing encoder or a malformed stream end in a std::runtime_error.
 */
#include "support/AV1Encoder.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "support/LibAVObjects.hpp"

namespace TessalumeTest
{
    namespace
    {

        void Check(int code, const char* what) { LibAV::Check(code, "AV1 test encoder", what); }

        LibAV::Context OpenEncoder(const RawPicture& picture, const AV1EncodeOptions& options)
        {
            const AVCodec* codec = avcodec_find_encoder_by_name("libaom-av1");
            if (!codec)
                throw std::runtime_error("AV1 test encoder: libavcodec has no libaom-av1 encoder");
            LibAV::Context context(avcodec_alloc_context3(codec));
            if (!context)
                throw std::runtime_error("AV1 test encoder: cannot allocate a codec context");
            context->width = static_cast<int>(picture.width);
            context->height = static_cast<int>(picture.height);
            context->pix_fmt = static_cast<AVPixelFormat>(LibAVPixelFormat(picture.format));
            context->time_base = AVRational{1, 25};
            context->framerate = AVRational{25, 1};
            // With a key frame each time, no B-frames and, below, no lag, the picture depends on
            // no other frame.
            context->gop_size = 1;
            context->max_b_frames = 0;
            context->thread_count = 1;
            context->color_range = options.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
            context->colorspace = static_cast<AVColorSpace>(options.matrix);
            context->color_primaries = static_cast<AVColorPrimaries>(options.primaries);
            context->color_trc = static_cast<AVColorTransferCharacteristic>(options.transfer);
            // These options belong to the encoder's private data and have to be set before
            // avcodec_open2, which applies them.
            Check(av_opt_set(context->priv_data, "usage", "realtime", 0), "usage");
            Check(av_opt_set_int(context->priv_data, "cpu-used", 8, 0), "cpu-used");
            Check(av_opt_set_int(context->priv_data, "lag-in-frames", 0, 0), "lag-in-frames");
            // Lossless overrides the quantizer; otherwise it is forced into 0 to 63, so 80 becomes
            // 63.
            Check(av_opt_set_int(context->priv_data, "crf", options.lossless ? 0 : std::clamp(options.quantizer, 0, 63), 0), "crf");
            if (options.lossless)
                Check(av_opt_set(context->priv_data, "aom-params", "lossless=1", 0), "aom-params");
            context->bit_rate = 0;
            Check(avcodec_open2(context.get(), codec, nullptr), "avcodec_open2");
            return context;
        }
    }

    // Keeps each unit whole, header and size field included, so joining the results gives the
    // input again. Empty input gives an empty vector.
    std::vector<AV1OBU> SplitOBUs(const Bytes& bytes)
    {
        std::vector<AV1OBU> obus;
        std::size_t position = 0;
        while (position < bytes.size())
        {
            const std::size_t start = position;
            const std::uint8_t header = bytes[position++];
            if ((header & 0x02) == 0)
                throw std::runtime_error("AV1 test encoder: an OBU without its size field");
            // Skips the optional extension byte. If the stream ends here, the check in the size
            // loop catches it.
            if ((header & 0x04) != 0)
                ++position;
            // The size is in LEB128, seven bits per byte, lowest first, with the top bit set while
            // more follow: 0xAC 0x02 gives 44 + (2 << 7) = 300. Eight bytes are the limit, so the
            // shift stops at 49.
            std::uint64_t size = 0;
            for (unsigned i = 0;; ++i)
            {
                if (position >= bytes.size() || i == 8)
                    throw std::runtime_error("AV1 test encoder: an OBU size cut short");
                const std::uint8_t byte = bytes[position++];
                size |= std::uint64_t(byte & 0x7F) << (7 * i);
                if ((byte & 0x80) == 0)
                    break;
            }
            if (size > bytes.size() - position)
                throw std::runtime_error("AV1 test encoder: an OBU runs past the end");
            position += static_cast<std::size_t>(size);
            // The type sits in bits 3 to 6: a header of 0x0A gives 1, a sequence header, and 0x12
            // gives 2, a temporal delimiter.
            obus.push_back(AV1OBU{(header >> 3) & 0x0Fu, Bytes(bytes.begin() + std::ptrdiff_t(start), bytes.begin() + std::ptrdiff_t(position))});
        }
        return obus;
    }

    EncodedAV1 EncodeAV1(const RawPicture& picture, const AV1EncodeOptions& options)
    {
        LibAV::Silence();
        if (picture.width == 0 || picture.height == 0 || picture.planes.size() != PlaneCount(picture.format))
            throw std::runtime_error("AV1 test encoder: an empty picture or the wrong number of planes");

        const auto context = OpenEncoder(picture, options);
        LibAV::Frame frame(av_frame_alloc());
        LibAV::Packet packet(av_packet_alloc());
        if (!frame || !packet)
            throw std::runtime_error("AV1 test encoder: out of memory");
        frame->format = context->pix_fmt;
        frame->width = context->width;
        frame->height = context->height;
        frame->pts = 0;
        // Allocates by the format, width and height, so these have to be set first.
        Check(av_frame_get_buffer(frame.get(), 0), "av_frame_get_buffer");
        for (std::size_t i = 0; i < picture.planes.size(); ++i)
        {
            unsigned w = 0, h = 0;
            PlaneSize(picture.format, picture.width, picture.height, i, w, h);
            const std::size_t rowBytes = std::size_t(w) * BytesPerSample(picture.format);
            // Tested before the copy, which would otherwise read past the end of a short plane.
            if (picture.planes[i].size() != rowBytes * h)
                throw std::runtime_error("AV1 test encoder: plane " + std::to_string(i) + " has the wrong size");
            // Copied row by row, since alignment can make linesize larger than rowBytes.
            for (unsigned row = 0; row < h; ++row)
                std::memcpy(frame->data[i] + std::size_t(row) * frame->linesize[i], picture.planes[i].data() + row * rowBytes, rowBytes);
        }

        Bytes stream;
        // Takes packets until the encoder wants more input (EAGAIN) or is finished after the flush
        // (EOF). Both are normal ends, so they are sorted out before Check.
        const auto drain = [&] {
            for (;;)
            {
                const int code = avcodec_receive_packet(context.get(), packet.get());
                if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                    return;
                Check(code, "avcodec_receive_packet");
                stream.insert(stream.end(), packet->data, packet->data + packet->size);
                av_packet_unref(packet.get());
            }
        };
        Check(avcodec_send_frame(context.get(), frame.get()), "avcodec_send_frame");
        drain();
        // A null frame marks the end of the input and makes the encoder release what it still
        // holds, so a second drain has to follow.
        Check(avcodec_send_frame(context.get(), nullptr), "avcodec_send_frame (flush)");
        drain();

        EncodedAV1 result;
        result.width = picture.width;
        result.height = picture.height;
        result.format = picture.format;
        for (AV1OBU& obu : SplitOBUs(stream))
        {
            if (obu.type == 2)
                continue;  // temporal delimiters are not stored in items
            // The first sequence header is copied, not taken out: it stays in itemData and obus as
            // well.
            if (obu.type == 1 && result.sequenceHeader.empty())
                result.sequenceHeader = obu.bytes;
            result.itemData.insert(result.itemData.end(), obu.bytes.begin(), obu.bytes.end());
            // The move comes last because the lines above still read obu.bytes.
            result.obus.push_back(std::move(obu));
        }
        if (result.sequenceHeader.empty() || result.obus.size() < 2)
            throw std::runtime_error("AV1 test encoder: no sequence header and frame in " + std::to_string(stream.size()) + " bytes");
        // The sequence header's payload begins with seq_profile, after the header and a size byte or more.
        std::size_t payload = 1;
        // Steps over size bytes that announce another. With 0x0A 0x0B 0x20 the loop stops at once,
        // and payload + 1 is the index of 0x20, whose top three bits give profile 1.
        while (result.sequenceHeader[payload] & 0x80)
            ++payload;
        result.profile = result.sequenceHeader[payload + 1] >> 5;
        return result;
    }

    EncodedAV1 EncodeAV1TestPattern(unsigned width, unsigned height, PixelFormat format, std::uint32_t seed, const AV1EncodeOptions& options)
    {
        return EncodeAV1(MakeTestPattern(width, height, format, seed), options);
    }
}
