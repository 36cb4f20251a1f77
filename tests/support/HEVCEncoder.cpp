/*
 * Makes deterministic test pictures and encodes a picture as a single HEVC frame with libavcodec's
 * libx265 encoder. Raw planes are checked against the plane geometry given by the pixel format,
 * copied into one frame and sent through the encoder, and the Annex B bytes that come out are cut
 * into NAL units. Parameter sets are kept apart from the picture's own units, so a HEIF file can
 * store them in hvcC and the rest as item data. The first SPS is then parsed for the profile,
 * level, size and bit depth fields. The plane geometry helpers are shared by pattern generation
 * and encoding, so both must agree on rounding and sample width. Problems met on the way are
 * reported by exceptions.
 */
#include "support/HEVCEncoder.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

#include "support/LibAVObjects.hpp"

namespace TessalumeTest
{
    namespace
    {
        using CodecContextPointer = LibAV::Context;
        using FramePointer = LibAV::Frame;
        using PacketPointer = LibAV::Packet;

        void Check(int code, const char* what) { LibAV::Check(code, "HEVC test encoder", what); }

        // Small deterministic generator (xorshift32), so patterns never depend on the platform.
        struct Random
        {
            std::uint32_t state;
            // The multiplier is odd, so different seeds give different starting states even when
            // they are neighbours such as 1 and 2. One seed in the 32-bit range lands on zero,
            // which has to be replaced because xorshift would then return zero for good.
            explicit Random(std::uint32_t seed) : state(seed * 2654435761u + 0x9E3779B9u)
            {
                if (state == 0)
                    state = 1;
            }
            // A non-zero state never becomes zero under these three shifts, so the constructor's
            // check is enough.
            std::uint32_t Next()
            {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                return state;
            }
            // Result lies in 0 to bound - 1. A bound of 0 gives 0 without advancing the generator,
            // while a bound of 1 also gives 0 but does use up a draw.
            unsigned Below(unsigned bound) { return bound == 0 ? 0 : Next() % bound; }
        };

        struct Shape
        {
            // True: the ellipse that fits the bounding box; false: the whole box.
            bool disc;
            int x0, y0, x1, y1;  // bounding box in luma samples, inclusive-exclusive
            int value[3];        // Y, Cb, Cr
        };

        // Draws 3 to 5 shapes. The order of the random draws is part of the pattern: adding,
        // removing or swapping one changes the picture that a given seed produces. A shape starts
        // inside the picture but may run past its right or bottom edge: with width 64 a shape is 1
        // to 21 wide and starts at 0 to 63, so x1 can reach 84. That needs no clipping, because
        // Inside is asked only about positions that are sampled.
        std::vector<Shape> MakeShapes(unsigned width, unsigned height, std::uint32_t seed)
        {
            Random random(seed);
            std::vector<Shape> shapes;
            const unsigned count = 3 + random.Below(3);
            for (unsigned i = 0; i < count; ++i)
            {
                Shape shape{};
                shape.disc = (random.Next() & 1) != 0;
                const unsigned w = 1 + random.Below(std::max(1u, width / 3));
                const unsigned h = 1 + random.Below(std::max(1u, height / 3));
                shape.x0 = static_cast<int>(random.Below(width));
                shape.y0 = static_cast<int>(random.Below(height));
                shape.x1 = shape.x0 + static_cast<int>(w);
                shape.y1 = shape.y0 + static_cast<int>(h);
                // Range 16 to 239, the same for all three planes.
                for (int& v : shape.value)
                    v = 16 + static_cast<int>(random.Below(224));
                shapes.push_back(shape);
            }
            return shapes;
        }

        bool Inside(const Shape& shape, int x, int y)
        {
            if (x < shape.x0 || x >= shape.x1 || y < shape.y0 || y >= shape.y1)
                return false;
            if (!shape.disc)
                return true;
            // Ellipse test in doubled coordinates to stay in integers.
            const long long rx = shape.x1 - shape.x0, ry = shape.y1 - shape.y0;
            // Twice the distance from the sample's centre to the box's centre, so boxes of even
            // and odd size are both symmetric. In a 4x4 box, x = 0 gives dx = -3 and x = 3 gives
            // dx = 3. Sample (0, 0) gives 144 + 144 = 288, above the limit of 256, so it is
            // outside; (1, 0) gives 16 + 144 = 160 and is inside. The products grow with the
            // fourth power of the size, hence long long.
            const long long dx = 2 * (x - shape.x0) + 1 - rx, dy = 2 * (y - shape.y0) + 1 - ry;
            return dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry;
        }

        // The 8-bit value of plane `plane` at luma position (x, y).
        int PatternValue(std::size_t plane, int x, int y, unsigned width, unsigned height, std::uint32_t seed,
                         const std::vector<Shape>& shapes)
        {
            // Searched from the back, so where shapes overlap the one drawn last is on top.
            for (auto it = shapes.rbegin(); it != shapes.rend(); ++it)
                if (Inside(*it, x, y))
                    return it->value[plane];
            // The background divides by the size, so a zero side is taken as 1.
            const int w = static_cast<int>(std::max(1u, width)), h = static_cast<int>(std::max(1u, height));
            // The ripples below are taken modulo 16 and 8, so the background repeats for seeds 16
            // apart; only the shapes tell such seeds apart.
            const int phase = static_cast<int>(seed % 64);
            switch (plane)
            {
            // A slope in both directions plus a fine ripple for luma, and one slope for each
            // chroma plane, so shifted, swapped or mirrored planes show up as wrong values. At
            // (32, 32) of a 64x64 picture with seed 1: Y = 24 + 60 + 40 + 1 = 125, Cb = 64 + 64 +
            // 1 = 129, Cr = 192 - 64 + 1 = 129.
            case 0: return 24 + (x * 120) / w + (y * 80) / h + ((x + y + phase) % 16);
            case 1: return 64 + (y * 128) / h + ((x * 3 + phase) % 8);
            default: return 192 - (x * 128) / w + ((y + phase) % 8);
            }
        }

        // Fills one plane, rows packed without padding, which is the layout EncodeHEVC demands.
        // The picture's format and size must be set and its plane list sized beforehand.
        void MakePlane(RawPicture& picture, std::size_t index, std::uint32_t seed, const std::vector<Shape>& shapes)
        {
            unsigned planeWidth = 0, planeHeight = 0;
            PlaneSize(picture.format, picture.width, picture.height, index, planeWidth, planeHeight);
            const unsigned stepX = planeWidth == 0 ? 1 : std::max(1u, picture.width / planeWidth);
            const unsigned stepY = planeHeight == 0 ? 1 : std::max(1u, picture.height / planeHeight);
            const bool wide = BytesPerSample(picture.format) == 2;
            Bytes& bytes = picture.planes[index];
            bytes.resize(std::size_t(planeWidth) * planeHeight * (wide ? 2 : 1));
            std::size_t at = 0;
            for (unsigned y = 0; y < planeHeight; ++y)
                for (unsigned x = 0; x < planeWidth; ++x)
                {
                    const int lx = static_cast<int>(x * stepX), ly = static_cast<int>(y * stepY);
                    const int value = std::clamp(PatternValue(index, lx, ly, picture.width, picture.height, seed, shapes), 0, 255);
                    if (wide)
                    {
                        const unsigned extra = BitDepth(picture.format) - 8;
                        // The added low bits change with position, so a deep picture isn't just an
                        // 8-bit one shifted up and a lost low bit can be noticed. In 10 bits,
                        // value 200 at (3, 2) gives 800 + (5 & 3) = 801, stored as 0x21, 0x03.
                        // Shifting right by `extra` gives the 8-bit value back, and 255 still
                        // fits: 1020 + 3 = 1023.
                        const int deep = (value << extra) + ((lx + ly) & ((1 << extra) - 1));
                        bytes[at++] = static_cast<std::uint8_t>(deep & 0xFF);
                        bytes[at++] = static_cast<std::uint8_t>(deep >> 8);
                    }
                    else
                        bytes[at++] = static_cast<std::uint8_t>(value);
                }
        }

        // Whatever is not a VPS, SPS or PPS counts as picture data, so SEI units go into the item
        // data with the slices, in stream order.
        void AppendUnit(EncodedPicture& result, Bytes unit)
        {
            switch (NALUnitType(unit))
            {
            case 32: result.vps.push_back(std::move(unit)); break;
            case 33: result.sps.push_back(std::move(unit)); break;
            case 34: result.pps.push_back(std::move(unit)); break;
            default: result.pictureUnits.push_back(std::move(unit)); break;
            }
        }

        // Reads bits of an RBSP (emulation prevention already removed).
        class BitReader
        {
        public:
            // Keeps a reference, so the bytes must outlive the reader.
            explicit BitReader(const Bytes& bytes) : bytes(bytes) {}
            // Most significant bit first. Counts above 64 are allowed for skipping: the early bits
            // are shifted out of the result, but the position still moves by the full count.
            // Reading past the end throws instead of returning zeros.
            std::uint64_t Bits(unsigned count)
            {
                std::uint64_t value = 0;
                for (unsigned i = 0; i < count; ++i)
                {
                    if (position >= bytes.size() * 8)
                        throw std::runtime_error("HEVC test encoder: SPS too short");
                    value = (value << 1) | ((bytes[position / 8] >> (7 - position % 8)) & 1);
                    ++position;
                }
                return value;
            }
            // Unsigned Exp-Golomb code: the loop also consumes the 1 bit that ends the zeros. Bits
            // 00101 have two zeros, then 01, giving 3 + 1 = 4. With at most 31 zeros the largest
            // result is 2^32 - 2, which still fits the return type.
            std::uint32_t UE()
            {
                unsigned zeros = 0;
                while (Bits(1) == 0)
                    if (++zeros > 31)
                        throw std::runtime_error("HEVC test encoder: bad Exp-Golomb code in SPS");
                return static_cast<std::uint32_t>((1ull << zeros) - 1 + Bits(zeros));
            }

        private:
            const Bytes& bytes;
            std::size_t position = 0;
        };
    }

    // Subsampled sides round up, so an odd picture keeps a chroma sample for its last column or
    // row: 65x65 in 4:2:0 has 33x33 chroma planes. 4:2:2 halves only the width. Gray formats
    // report 0x0 for index 1 and 2.
    void PlaneSize(PixelFormat format, unsigned width, unsigned height, std::size_t index, unsigned& planeWidth,
                   unsigned& planeHeight)
    {
        planeWidth = width;
        planeHeight = height;
        if (index == 0)
            return;
        switch (format)
        {
        case PixelFormat::YUV420P:
        case PixelFormat::YUV420P10LE:
        case PixelFormat::YUV420P12LE:
            planeWidth = (width + 1) / 2;
            planeHeight = (height + 1) / 2;
            break;
        case PixelFormat::YUV422P:
        case PixelFormat::YUV422P10LE:
        case PixelFormat::YUV422P12LE: planeWidth = (width + 1) / 2; break;
        case PixelFormat::YUV444P:
        case PixelFormat::YUV444P10LE:
        case PixelFormat::YUV444P12LE: break;
        case PixelFormat::Gray:
        case PixelFormat::Gray10LE:
        case PixelFormat::Gray12LE: planeWidth = planeHeight = 0; break;
        }
    }

    // A format not listed here counts as 8-bit, and BytesPerSample follows from this result, so a
    // new deep format has to be added or its planes get half the bytes they need.
    unsigned BitDepth(PixelFormat format)
    {
        switch (format)
        {
        case PixelFormat::YUV420P10LE:
        case PixelFormat::Gray10LE:
        case PixelFormat::YUV422P10LE:
        case PixelFormat::YUV444P10LE: return 10;
        case PixelFormat::Gray12LE:
        case PixelFormat::YUV420P12LE:
        case PixelFormat::YUV422P12LE:
        case PixelFormat::YUV444P12LE: return 12;
        default: return 8;
        }
    }

    // The default covers the 4:2:0 formats; a new format of another layout needs its own case.
    unsigned ChromaFormatIDC(PixelFormat format)
    {
        switch (format)
        {
        case PixelFormat::Gray:
        case PixelFormat::Gray10LE:
        case PixelFormat::Gray12LE: return 0;
        case PixelFormat::YUV422P:
        case PixelFormat::YUV422P10LE:
        case PixelFormat::YUV422P12LE: return 2;
        case PixelFormat::YUV444P:
        case PixelFormat::YUV444P10LE:
        case PixelFormat::YUV444P12LE: return 3;
        default: return 1;
        }
    }

    // Has no default case, unlike the helpers above: a format without a mapping ends in the
    // exception rather than being encoded as something else.
    int LibAVPixelFormat(PixelFormat format)
    {
        switch (format)
        {
        case PixelFormat::YUV420P: return AV_PIX_FMT_YUV420P;
        case PixelFormat::YUV420P10LE: return AV_PIX_FMT_YUV420P10LE;
        case PixelFormat::Gray: return AV_PIX_FMT_GRAY8;
        case PixelFormat::YUV422P: return AV_PIX_FMT_YUV422P;
        case PixelFormat::YUV444P: return AV_PIX_FMT_YUV444P;
        case PixelFormat::Gray10LE: return AV_PIX_FMT_GRAY10LE;
        case PixelFormat::Gray12LE: return AV_PIX_FMT_GRAY12LE;
        case PixelFormat::YUV420P12LE: return AV_PIX_FMT_YUV420P12LE;
        case PixelFormat::YUV422P10LE: return AV_PIX_FMT_YUV422P10LE;
        case PixelFormat::YUV422P12LE: return AV_PIX_FMT_YUV422P12LE;
        case PixelFormat::YUV444P10LE: return AV_PIX_FMT_YUV444P10LE;
        case PixelFormat::YUV444P12LE: return AV_PIX_FMT_YUV444P12LE;
        }
        throw std::runtime_error("test encoder: unknown pixel format");
    }

    unsigned BytesPerSample(PixelFormat format) { return BitDepth(format) > 8 ? 2 : 1; }

    // Must match the zero chroma size in PlaneSize: a gray picture has one plane, not three with
    // two of them empty.
    std::size_t PlaneCount(PixelFormat format)
    {
        return format == PixelFormat::Gray || format == PixelFormat::Gray10LE || format == PixelFormat::Gray12LE ? 1 : 3;
    }

    // One list of shapes serves all planes, so a shape's edges fall at the same picture positions
    // in luma and chroma.
    RawPicture MakeTestPattern(unsigned width, unsigned height, PixelFormat format, std::uint32_t seed)
    {
        RawPicture picture;
        picture.format = format;
        picture.width = width;
        picture.height = height;
        picture.planes.resize(PlaneCount(format));
        const std::vector<Shape> shapes = MakeShapes(width, height, seed);
        for (std::size_t i = 0; i < picture.planes.size(); ++i)
            MakePlane(picture, i, seed, shapes);
        return picture;
    }

    YUV420Picture MakeTestPattern(unsigned width, unsigned height, std::uint32_t seed)
    {
        RawPicture raw = MakeTestPattern(width, height, PixelFormat::YUV420P, seed);
        YUV420Picture picture;
        picture.width = width;
        picture.height = height;
        picture.y = std::move(raw.planes[0]);
        picture.cb = std::move(raw.planes[1]);
        picture.cr = std::move(raw.planes[2]);
        return picture;
    }

    // Copies the planes, leaving the caller's picture usable.
    RawPicture ToRawPicture(const YUV420Picture& picture)
    {
        RawPicture raw;
        raw.format = PixelFormat::YUV420P;
        raw.width = picture.width;
        raw.height = picture.height;
        raw.planes = {picture.y, picture.cb, picture.cr};
        return raw;
    }

    // Writes each picture unit as a big-endian length followed by its bytes, in place of Annex B
    // start codes. The parameter sets are left out, since they belong in hvcC. `lengthSize` must
    // equal the one declared there, or a reader will cut the units in the wrong places.
    Bytes EncodedPicture::ItemData(unsigned lengthSize) const
    {
        if (lengthSize != 1 && lengthSize != 2 && lengthSize != 4)
            throw std::logic_error("EncodedPicture: NAL length size " + std::to_string(lengthSize) + " is not 1, 2 or 4");
        Bytes data;
        std::size_t total = 0;
        for (const Bytes& unit : pictureUnits)
            total += lengthSize + unit.size();
        data.reserve(total);
        for (const Bytes& unit : pictureUnits)
        {
            const std::uint64_t n = unit.size();
            // A 1-byte length reaches 255 and a 2-byte one 65535. A unit of 300 bytes is refused
            // with size 1, as 300 >> 8 is 1, and is written as 01 2C with size 2.
            if (lengthSize < 4 && n >> (8 * lengthSize) != 0)
                throw std::logic_error("EncodedPicture: a NAL unit of " + std::to_string(n) + " bytes does not fit a " +
                                       std::to_string(lengthSize) + "-byte length");
            for (unsigned i = lengthSize; i-- > 0;)
                data.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
            data.insert(data.end(), unit.begin(), unit.end());
        }
        return data;
    }

    EncodedPicture EncodeHEVC(const YUV420Picture& picture, const EncodeOptions& options)
    {
        return EncodeHEVC(ToRawPicture(picture), options);
    }

    // Encodes exactly one picture: checks the planes, opens the encoder, copies the samples into a
    // frame, then sends and flushes. The result holds the whole Annex B stream as well as the
    // units sorted from it.
    EncodedPicture EncodeHEVC(const RawPicture& picture, const EncodeOptions& options)
    {
        LibAV::Silence();
        if (picture.width == 0 || picture.height == 0)
            throw std::runtime_error("HEVC test encoder: empty picture");
        if (picture.planes.size() != PlaneCount(picture.format))
            throw std::runtime_error("HEVC test encoder: wrong number of planes");
        for (std::size_t i = 0; i < picture.planes.size(); ++i)
        {
            unsigned w = 0, h = 0;
            PlaneSize(picture.format, picture.width, picture.height, i, w, h);
            // The size must match exactly, as the copy further down reads h rows of rowBytes from
            // each plane with no check of its own.
            if (picture.planes[i].size() != std::size_t(w) * h * BytesPerSample(picture.format))
                throw std::runtime_error("HEVC test encoder: plane " + std::to_string(i) + " has the wrong size");
        }

        // Asked for by name, because the "x265-params" option set below belongs to this encoder;
        // another HEVC encoder would not know it.
        const AVCodec* codec = avcodec_find_encoder_by_name("libx265");
        if (!codec)
            throw std::runtime_error("HEVC test encoder: libavcodec has no libx265 encoder");
        CodecContextPointer context(avcodec_alloc_context3(codec));
        if (!context)
            throw std::runtime_error("HEVC test encoder: cannot allocate a codec context");
        context->width = static_cast<int>(picture.width);
        context->height = static_cast<int>(picture.height);
        context->pix_fmt = static_cast<AVPixelFormat>(LibAVPixelFormat(picture.format));
        context->time_base = AVRational{1, 25};
        context->framerate = AVRational{25, 1};
        context->max_b_frames = 0;
        context->thread_count = 1;
        // These four only label the samples in the coded stream. Nothing here converts the planes,
        // so they must already be in the range and matrix that the options state.
        context->color_range = options.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        context->colorspace = static_cast<AVColorSpace>(options.matrix);
        context->color_primaries = static_cast<AVColorPrimaries>(options.primaries);
        context->color_trc = static_cast<AVColorTransferCharacteristic>(options.transfer);

        // No thread pool, one frame thread and no B-frames: a single picture gains nothing from
        // them, and the output does not hinge on the number of processors.
        std::string params = "log-level=none:pools=none:frame-threads=1:bframes=0";
        // This SEI carries the encoder's version and settings. When it is kept, AppendUnit puts it
        // among the picture units, so it becomes part of the item data.
        if (!options.encoderInfoSEI)
            params += ":info=0";
        // Lossless takes the place of a fixed QP, so options.qp has no effect in that mode.
        // Otherwise QP is brought into 0 to 51; a value of 60 is encoded as 51.
        if (options.lossless)
            params += ":lossless=1";
        else
            params += ":qp=" + std::to_string(std::clamp(options.qp, 0, 51));
        // Both are private options of the encoder, hence priv_data, and must be set before
        // avcodec_open2, which reads them.
        Check(av_opt_set(context->priv_data, "preset", options.preset.c_str(), 0), "preset");
        Check(av_opt_set(context->priv_data, "x265-params", params.c_str(), 0), "x265-params");
        Check(avcodec_open2(context.get(), codec, nullptr), "avcodec_open2");

        FramePointer frame(av_frame_alloc());
        PacketPointer packet(av_packet_alloc());
        if (!frame || !packet)
            throw std::runtime_error("HEVC test encoder: out of memory");
        frame->format = context->pix_fmt;
        frame->width = context->width;
        frame->height = context->height;
        frame->pts = 0;
        // Allocates by the format and size set just above, so those have to come first. Alignment
        // 0 lets libavutil choose the row alignment.
        Check(av_frame_get_buffer(frame.get(), 0), "av_frame_get_buffer");
        for (std::size_t i = 0; i < picture.planes.size(); ++i)
        {
            unsigned w = 0, h = 0;
            PlaneSize(picture.format, picture.width, picture.height, i, w, h);
            const std::size_t rowBytes = std::size_t(w) * BytesPerSample(picture.format);
            // Copied row by row because linesize may be larger than rowBytes: the frame's rows are
            // padded for alignment, the picture's are not.
            for (unsigned row = 0; row < h; ++row)
                std::memcpy(frame->data[i] + std::size_t(row) * frame->linesize[i],
                            picture.planes[i].data() + row * rowBytes, rowBytes);
        }

        EncodedPicture result;
        // The size asked for, not the coded one. HEVC codes whole coding blocks and crops
        // afterwards, so sequence.codedWidth and codedHeight may be larger.
        result.width = picture.width;
        result.height = picture.height;
        // Collects the packets that are ready. EAGAIN means the encoder wants more input and EOF
        // that the flush is complete; both end the loop normally. The bytes are copied before the
        // packet is released, since its buffer doesn't outlast that.
        auto drain = [&] {
            for (;;)
            {
                const int code = avcodec_receive_packet(context.get(), packet.get());
                if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                    return;
                Check(code, "avcodec_receive_packet");
                result.annexB.insert(result.annexB.end(), packet->data, packet->data + packet->size);
                av_packet_unref(packet.get());
            }
        };
        Check(avcodec_send_frame(context.get(), frame.get()), "avcodec_send_frame");
        drain();
        // A null frame marks the end of the input. Encoders may hold a frame back while waiting
        // for more, so the first drain can come up empty and the picture arrive only after this
        // call.
        Check(avcodec_send_frame(context.get(), nullptr), "avcodec_send_frame (flush)");
        drain();

        // The global header flag is not set on the context, so libx265 writes VPS, SPS and PPS
        // into the stream itself, where this split finds them.
        for (Bytes& unit : SplitAnnexB(result.annexB))
            AppendUnit(result, std::move(unit));
        if (result.vps.empty() || result.sps.empty() || result.pps.empty() || result.pictureUnits.empty())
            throw std::runtime_error("HEVC test encoder: no complete picture in " + std::to_string(result.annexB.size()) +
                                     " bytes (VPS " + std::to_string(result.vps.size()) + ", SPS " +
                                     std::to_string(result.sps.size()) + ", PPS " + std::to_string(result.pps.size()) +
                                     ", other " + std::to_string(result.pictureUnits.size()) + ")");
        result.sequence = ParseSPS(result.sps.front());
        return result;
    }

    EncodedPicture EncodeTestPattern(unsigned width, unsigned height, PixelFormat format, std::uint32_t seed,
                                     const EncodeOptions& options)
    {
        return EncodeHEVC(MakeTestPattern(width, height, format, seed), options);
    }

    // Start codes of 3 and 4 bytes are both found by their last three bytes. For 00 00 00 01 40 01
    // 00 00 01 42 the starts are 4 and 9, giving the units 40 01 and 42. Bytes before the first
    // start code are dropped, and a stream without one gives an empty list.
    std::vector<Bytes> SplitAnnexB(const Bytes& stream)
    {
        std::vector<Bytes> units;
        const std::size_t size = stream.size();
        // Positions just after each 00 00 01.
        std::vector<std::size_t> starts;
        // Written as i + 2 < size because size - 2 would wrap around for streams shorter than two
        // bytes.
        for (std::size_t i = 0; i + 2 < size; ++i)
            if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1)
            {
                starts.push_back(i + 3);
                i += 2;
            }
        for (std::size_t k = 0; k < starts.size(); ++k)
        {
            const std::size_t begin = starts[k];
            // Ends before the next 3-byte start code. With a 4-byte one a zero is left over, which
            // the loop below removes; a NAL unit can't end in a zero byte, so no data is lost.
            std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : size;
            while (end > begin && stream[end - 1] == 0)  // the 4-byte form's zero, trailing zeros
                --end;
            // Two start codes in a row would give an empty unit, which is skipped.
            if (end > begin)
                units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(begin),
                                   stream.begin() + static_cast<std::ptrdiff_t>(end));
        }
        return units;
    }

    // The type is the six bits after the top bit of the first byte: 0x40 is 32 (VPS), 0x42 is 33
    // (SPS), 0x44 is 34 (PPS). An empty unit gives 0xFF, which no real type can equal as those
    // stop at 63.
    unsigned NALUnitType(const Bytes& unit) { return unit.empty() ? 0xFF : (unit[0] >> 1) & 0x3F; }

    // Reads fields strictly in stream order, so those of no interest must still be read to reach
    // the later ones. Stops after the bit depths. A unit cut short before that point makes
    // BitReader throw.
    SequenceInfo ParseSPS(const Bytes& spsUnit)
    {
        // Drop the 2-byte NAL header and the emulation prevention bytes.
        Bytes rbsp;
        rbsp.reserve(spsUnit.size());
        unsigned zeros = 0;
        for (std::size_t i = 2; i < spsUnit.size(); ++i)
        {
            const std::uint8_t byte = spsUnit[i];
            // A 3 after two zeros was inserted by the encoder to avoid a false start code: 00 00
            // 03 01 becomes 00 00 01. The zero count restarts, because the removed byte separates
            // the zeros on either side of it.
            if (zeros >= 2 && byte == 3)
            {
                zeros = 0;
                continue;
            }
            zeros = byte == 0 ? zeros + 1 : 0;
            rbsp.push_back(byte);
        }
        BitReader bits(rbsp);
        SequenceInfo info;
        bits.Bits(4);  // sps_video_parameter_set_id
        const unsigned maxSubLayersMinus1 = static_cast<unsigned>(bits.Bits(3));
        bits.Bits(1);  // temporal_id_nesting
        info.profileSpace = static_cast<std::uint8_t>(bits.Bits(2));
        info.tierFlag = bits.Bits(1) != 0;
        info.profileIDC = static_cast<std::uint8_t>(bits.Bits(5));
        info.profileCompatibilityFlags = static_cast<std::uint32_t>(bits.Bits(32));
        info.constraintIndicatorFlags = bits.Bits(48);
        info.levelIDC = static_cast<std::uint8_t>(bits.Bits(8));
        // The flags for all sub-layers come first and their data afterwards, so they have to be
        // remembered between the two loops.
        std::vector<bool> profilePresent(maxSubLayersMinus1), levelPresent(maxSubLayersMinus1);
        for (unsigned i = 0; i < maxSubLayersMinus1; ++i)
        {
            profilePresent[i] = bits.Bits(1) != 0;
            levelPresent[i] = bits.Bits(1) != 0;
        }
        // When there are sub-layers, the flag pairs are padded to eight: with 2 sub-layers, 2
        // pairs are flags and 6 pairs are filler. Without sub-layers there is no filler at all.
        if (maxSubLayersMinus1 > 0)
            for (unsigned i = maxSubLayersMinus1; i < 8; ++i)
                bits.Bits(2);
        for (unsigned i = 0; i < maxSubLayersMinus1; ++i)
        {
            // The same layout as the general profile fields read above: 2 + 1 + 5 + 32 + 48 = 88
            // bits. The level that may follow takes 8.
            if (profilePresent[i])
                bits.Bits(88);
            if (levelPresent[i])
                bits.Bits(8);
        }
        bits.UE();  // sps_seq_parameter_set_id
        info.chromaFormatIDC = static_cast<std::uint8_t>(bits.UE());
        if (info.chromaFormatIDC == 3)
            bits.Bits(1);  // separate_colour_plane_flag
        // Size in luma samples before cropping. The conformance window offsets after it are read
        // only to move past them, so the cropped size is not available from SequenceInfo.
        info.codedWidth = bits.UE();
        info.codedHeight = bits.UE();
        if (bits.Bits(1))  // conformance_window_flag
            for (int i = 0; i < 4; ++i)
                bits.UE();
        // Stored as the difference from 8, so a code of 2 means 10 bits.
        info.bitDepthLuma = static_cast<std::uint8_t>(8 + bits.UE());
        info.bitDepthChroma = static_cast<std::uint8_t>(8 + bits.UE());
        return info;
    }
}
