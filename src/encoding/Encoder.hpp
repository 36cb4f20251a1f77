// What every writer of an output format offers the conversion: which pixels it takes, whether
// it can encode while they are still being placed, its progress text, and the encoding of a
// whole image into memory. Each keeps the settings of its format and the metadata blocks it
// writes; the format's class (Format.hpp) makes it.
#ifndef TESSALUME_ENCODING_ENCODER_HPP
#define TESSALUME_ENCODING_ENCODER_HPP

#include <cstdint>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "Tessalume/Limits.hpp"
#include "foundation/LogSink.hpp"
#include "imaging/Image.hpp"

namespace HEIC
{
    // Blocks that a file carries besides the pixels; empty means none. Each encoder writes
    // those that its format has a place for.
    struct MetadataBlocks
    {
        std::vector<std::uint8_t> iccProfile;
        std::vector<std::uint8_t> exifData;  // starting with "Exif\0\0"
        std::vector<std::uint8_t> xmpPacket;
        // Coding-independent code points (primaries, transfer, matrix, full range), 4 bytes.
        std::vector<std::uint8_t> codingPoints;
        // Texts under a keyword (PNG's tEXt chunks: a depth map's representation); Latin-1.
        std::vector<std::pair<std::string, std::string>> texts;
    };

    // Waits until the top `rows` rows of the image are placed; false: they never will be, and
    // the encoding gives up as a failure.
    using RowsReady = std::function<bool(std::uint64_t rows)>;
    // Told that the top `rows` rows will not be read again, so that their memory may go.
    using RowsDone = std::function<void(std::uint64_t rows)>;

    // Writes `count` rows of the image from row `first` on at `out`, packed: 8-bit RGB for coded
    // planes, else in the image's interleaved layout (samples in the machine's order); safe to
    // call from several threads at once.
    using RowSource = std::function<void(std::uint64_t first, std::uint64_t count, std::uint8_t* out)>;

    // Built by naming its fields: only `image` is always set.
    struct EncoderInput
    {
        ImageView image;
        LogSink log;
        // Set when the encoding overlaps the placing: rows are read only once it said so.
        const RowsReady* rowsReady = nullptr;
        // Set when the pixels are not needed after the encoding; an encoder may call it.
        const RowsDone* rowsDone = nullptr;
        // Set for RGB kept as coded planes, or for interleaved pixels held in another form
        // (where the encoder ReadsRowSource): the only way to the rows.
        const RowSource* rows = nullptr;
    };

    class Encoder
    {
    public:
        virtual ~Encoder() = default;

        // Whether it takes pixels kept so.
        virtual bool Takes(const ImageLayout& layout) const = 0;
        // Whether it reads the rows once each, from the top down, waiting for them when given
        // RowsReady: then it can run while the tiles are still being placed.
        virtual bool ReadsRowsInOrder() const = 0;
        // Whether it can read pixels of this interleaved layout from a RowSource alone, so that
        // they may be held in another form and made as it reads them.
        virtual bool ReadsRowSource(const ImageLayout& layout) const
        {
            (void)layout;
            return false;
        }
        // The text of its progress step, as " - Converting bitmap image to JPEG".
        virtual const char* ProgressText() const = 0;
        // Replaces `out` by the complete file of the image, which is of a layout it takes.
        virtual void Encode(const EncoderInput& input, std::vector<std::uint8_t>& out) const = 0;
    };
}

#endif
