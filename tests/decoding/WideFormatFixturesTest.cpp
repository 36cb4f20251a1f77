// The fixtures of the wider formats are what they claim: each coded picture decodes through
// libavcodec to the sample format, depth and chroma layout asked for, and a lossless one gives
// back the very samples it was made from.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "decoding/LibAVCodec.hpp"
#include "support/HEVCEncoder.hpp"

// The FFmpeg headers are plain C and declare no linkage themselves; without this block
// av_get_pix_fmt_name would be looked up under a C++ name and fail to link.
extern "C"
{
#include <libavutil/pixdesc.h>
}

using TessalumeTest::Bytes;
using TessalumeTest::PixelFormat;
namespace LibAVCodec = HEIC::LibAVCodec;

namespace
{
    // Decodes one Annex B picture; returns the frame (null on failure).
    LibAVCodec::Frame Decode(const Bytes& stream)
    {
        // The result may be null. The context can still be allocated from it, and the combined
        // check below tests it before the codec is opened.
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
        LibAVCodec::Context context(avcodec_alloc_context3(codec));
        LibAVCodec::Frame frame(av_frame_alloc());
        LibAVCodec::Packet packet(av_packet_alloc());
        if (!codec || !context || !frame || !packet || avcodec_open2(context.get(), codec, nullptr) < 0)
            return nullptr;
        // libavcodec's readers may run past the end of the data, so the buffer needs this many
        // extra zero bytes.
        std::vector<std::uint8_t> padded(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::memcpy(padded.data(), stream.data(), stream.size());
        packet->data = padded.data();
        // The size leaves the padding out. The packet only points into the vector, which keeps
        // ownership and must stay alive while the packet is sent.
        packet->size = static_cast<int>(stream.size());
        // The second, null packet starts draining. Without it the decoder may hold the only
        // picture back, waiting for more input, and the receive below would fail.
        if (avcodec_send_packet(context.get(), packet.get()) < 0 || avcodec_send_packet(context.get(), nullptr) < 0)
            return nullptr;
        if (avcodec_receive_frame(context.get(), frame.get()) < 0)
            return nullptr;
        return frame;
    }
}

TEST(WideFormatFixtures, EveryFormatDecodesLosslesslyToItsOwnLayout)
{
    struct Case
    {
        PixelFormat format;
        AVPixelFormat decoded;
    };
    const Case cases[] = {
        {PixelFormat::Gray, AV_PIX_FMT_GRAY8},
        {PixelFormat::Gray10LE, AV_PIX_FMT_GRAY10LE},
        {PixelFormat::Gray12LE, AV_PIX_FMT_GRAY12LE},
        {PixelFormat::YUV420P10LE, AV_PIX_FMT_YUV420P10LE},
        {PixelFormat::YUV420P12LE, AV_PIX_FMT_YUV420P12LE},
        {PixelFormat::YUV422P, AV_PIX_FMT_YUV422P},
        {PixelFormat::YUV422P10LE, AV_PIX_FMT_YUV422P10LE},
        {PixelFormat::YUV444P, AV_PIX_FMT_YUV444P},
        {PixelFormat::YUV444P10LE, AV_PIX_FMT_YUV444P10LE},
    };
    TessalumeTest::EncodeOptions lossless;
    lossless.lossless = true;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(av_get_pix_fmt_name(c.decoded));
        const TessalumeTest::RawPicture picture = TessalumeTest::MakeTestPattern(36, 20, c.format, 3);
        const TessalumeTest::EncodedPicture coded = TessalumeTest::EncodeHEVC(picture, lossless);
        const LibAVCodec::Frame frame = Decode(coded.annexB);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->format, c.decoded);
        EXPECT_EQ(frame->width, 36);
        EXPECT_EQ(frame->height, 20);
        for (std::size_t plane = 0; plane < picture.planes.size(); ++plane)
        {
            unsigned width = 0, height = 0;
            TessalumeTest::PlaneSize(c.format, 36, 20, plane, width, height);
            // Bytes of samples in a row, without padding: 36 for 8-bit luma, 72 for 10-bit luma,
            // and 36 for 10-bit 4:2:0 chroma, which is 18 samples wide.
            const std::size_t rowBytes = std::size_t(width) * TessalumeTest::BytesPerSample(c.format);
            // Rows are compared one at a time because the strides differ: the frame steps by
            // linesize, which may include padding, while the source rows lie back to back.
            for (unsigned row = 0; row < height; ++row)
                ASSERT_EQ(std::memcmp(frame->data[plane] + std::size_t(row) * frame->linesize[plane],
                                      picture.planes[plane].data() + row * rowBytes, rowBytes),
                          0)
                    << "plane " << plane << " row " << row;
        }
    }
}
