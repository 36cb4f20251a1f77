// The hvc1 images of the shared corpus of real files, taken out by HEIC::File and decoded.
#include <dirent.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ISOBMFF/HVCC.hpp>
#include <ISOBMFF/ISPE.hpp>

#include "Tessalume/File.hpp"
#include "Tessalume/HEVCDecoder.hpp"
#include "Tessalume/Path.hpp"
#include "Tessalume/YUV420PDecoder.hpp"
#include "decoding/LibAVCodec.hpp"
#include "support/TestFiles.hpp"

namespace
{
    using namespace HEIC::LibAVCodec;

    // Decodes as the plain loop does: the same packet is sent again for as long as the decoder
    // holds its picture back. Returns the picture's planes, or nothing when no picture came.
    // Also tells whether the decoder held the picture back after the first packet.
    std::vector<std::uint8_t> DecodeByResending(const HEIC::Tile& tile, bool& heldBack)
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
        Context context(avcodec_alloc_context3(codec));
        // Must be set before the codec is opened. Frame threading in libavcodec delays pictures by
        // itself, and with one thread a held-back picture comes from the stream.
        context->thread_count = 1;
        if (avcodec_open2(context.get(), codec, nullptr) != 0)
            return {};
        Frame frame(av_frame_alloc());
        Packet packet(av_packet_alloc());
        // The packet borrows the tile's bytes, and its data field is not const, hence the cast.
        // The tile has to stay alive and unchanged for as long as the packet is sent.
        packet->data = const_cast<std::uint8_t*>(tile.second.data());
        packet->size = static_cast<int>(tile.second.size());
        heldBack = false;
        // The bound ends the loop for a stream that never gives a picture.
        for (int round = 0; round < 8; ++round)
        {
            avcodec_send_packet(context.get(), packet.get());
            // Zero means that a picture came, and EAGAIN that the decoder wants more input, which
            // leads to another round with the same packet. Any other result ends the attempt with
            // no planes.
            const int received = avcodec_receive_frame(context.get(), frame.get());
            if (received == 0)
            {
                const auto format = static_cast<AVPixelFormat>(frame->format);
                // An alignment of 1 packs the rows without padding, whatever linesize the frame
                // has, so the bytes can be compared directly with the decoder's picture. A 64x64
                // picture in 8-bit 4:2:0 takes 4096 + 1024 + 1024 = 6144 bytes.
                std::vector<std::uint8_t> planes(
                    static_cast<std::size_t>(av_image_get_buffer_size(format, frame->width, frame->height, 1)));
                av_image_copy_to_buffer(planes.data(), static_cast<int>(planes.size()), frame->data, frame->linesize,
                                        format, frame->width, frame->height, 1);
                return planes;
            }
            if (received != AVERROR(EAGAIN))
                return {};
            heldBack = true;
        }
        return {};
    }

    // Gives bare file names, without the directory. A directory that cannot be opened gives an
    // empty list.
    std::vector<std::string> CorpusImages(const std::string& directory)
    {
        std::vector<std::string> names;
        if (DIR* listing = opendir(directory.c_str()))
        {
            while (const dirent* entry = readdir(listing))
            {
                const std::string name = entry->d_name;
                // The size check comes first because substr would throw for a name shorter than
                // five characters. It also leaves out a file called just ".heic".
                if (name.size() > 5 && (name.substr(name.size() - 5) == ".heic" || name.substr(name.size() - 5) == ".heif"))
                    names.push_back(name);
            }
            closedir(listing);
        }
        // readdir gives no particular order; sorting makes runs visit the files alike.
        std::sort(names.begin(), names.end());
        return names;
    }
}

TEST(CorpusDecodingTest, EveryHVC1ItemDecodesOrIsRefusedForItsFormat)
{
    const std::string directory = TessalumeTest::CorpusDirectory();
    if (directory.empty())
        GTEST_SKIP() << "no corpus";

    std::size_t decoded = 0, refused = 0, filesRead = 0, heldBack = 0;
    for (const std::string& name : CorpusImages(directory))
    {
        SCOPED_TRACE(name);
        std::unique_ptr<HEIC::File> file;
        try
        {
            file = std::make_unique<HEIC::File>(HEIC::Path(directory + "/" + name));
        }
        catch (const std::runtime_error&)
        {
            continue;  // not a file that the library takes (brand); File's own tests cover that
        }
        ++filesRead;
        for (const unsigned int id : file->GetAllItemIDs())
        {
            if (file->GetItemType(id) != "hvc1")
                continue;
            SCOPED_TRACE("item " + std::to_string(id));
            std::vector<HEIC::Tile> tiles;
            file->GetItemHEVCTiles(id, tiles);
            // Asserted and not just expected, because tiles[0] is read below.
            ASSERT_EQ(tiles.size(), 1u);

            const auto configuration = file->GetItemHEVCConfiguration(id);
            const HEIC::ImageSize size = tiles[0].first;
            // Chroma format 1 is 4:2:0, and a depth minus 8 of 0 is 8-bit. With even sides this is
            // the picture that takes exactly width * height * 3 / 2 bytes; anything else has to be
            // refused.
            const bool decodable = configuration->GetChromaFormat() == 1 && configuration->GetBitDepthLumaMinus8() == 0 &&
                                   size.width % 2 == 0 && size.height % 2 == 0;

            HEIC::Tile picture;
            // Stays empty when decoding succeeds, so one comparison below covers both outcomes and
            // prints the message of a failure.
            std::string error;
            try
            {
                HEIC::HEVCDecoder().Decode(tiles[0], picture);
            }
            catch (const std::runtime_error& failure)
            {
                error = failure.what();
            }
            if (decodable)
            {
                // Ends the test here on failure, as the checks that follow need a decoded picture.
                ASSERT_EQ(error, "");
                EXPECT_EQ(picture.first, size);
                // Three bytes for two pixels: 512x512 gives 393216.
                EXPECT_EQ(picture.second.size(), size.width * size.height * 3 / 2);
                HEIC::Tile rgb;
                HEIC::YUV420PDecoder().DecodeToRGB(picture, rgb);
                EXPECT_EQ(rgb.second.size(), size.width * size.height * 3);
                ++decoded;

                // Draining a decoder that holds the picture back gives what sending the same
                // packet again gives.
                bool held = false;
                // An empty result from the resending loop cannot pass, since the picture's size
                // was checked above.
                EXPECT_EQ(DecodeByResending(tiles[0], held), picture.second);
                heldBack += held;
            }
            else
            {
                // The error has to be the one about size: these streams are expected to decode,
                // but not to the byte count that their declared size calls for.
                EXPECT_EQ(error, "Invalid data size");
                ++refused;
            }
        }
    }
    // Without these two checks the test would pass on a corpus where nothing was read or decoded.
    EXPECT_GT(filesRead, 0u);
    EXPECT_GT(decoded, 0u);
    // The counts depend on the corpus, so they are written to the test report and not asserted.
    RecordProperty("decoded", std::to_string(decoded));
    RecordProperty("refused", std::to_string(refused));
    RecordProperty("heldBack", std::to_string(heldBack));
}
