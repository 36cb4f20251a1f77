// The payloads of the derived image items: the image grid and the image overlay records.
#include <stdexcept>
#include <string>

#include "ISOBMFF/BinaryStream.hpp"
#include "ISOBMFF/ImageGrid.hpp"
#include "ISOBMFF/ImageOverlay.hpp"

namespace ISOBMFF
{
    namespace
    {
        // The stream's failure, as the record's own: what the caller learns is which record.
        template <typename Read>
        void ReadRecord(const char* what, Read read)
        {
            try
            {
                read();
            }
            catch (const std::runtime_error& error)
            {
                // Adds the record's name in front of the stream's message. Only runtime_error is
                // caught, so other exceptions, such as a failed allocation, pass through
                // unchanged.
                throw std::runtime_error(std::string("Malformed ") + what + ": " + error.what());
            }
        }

        std::uint32_t ReadField(BinaryStream& stream, bool wide)
        {
            // Both widths are unsigned, so a 16-bit value widens with its value unchanged.
            return wide ? stream.ReadBigEndianUInt32() : stream.ReadBigEndianUInt16();
        }

        std::int32_t ReadSignedField(BinaryStream& stream, bool wide)
        {
            if (wide)
                return static_cast<std::int32_t>(stream.ReadBigEndianUInt32());
            // The step through int16_t keeps the sign: 0xFFF6 becomes -10, where widening the
            // unsigned value directly would give 65526.
            return static_cast<std::int16_t>(stream.ReadBigEndianUInt16());
        }
    }

    // Reads the fields in their stored order: four single bytes, then width and height. That takes
    // 8 bytes with 16-bit sizes and 12 with 32-bit ones; bytes after them are ignored, and a
    // shorter record throws.
    ImageGrid ImageGrid::Parse(const std::vector<std::uint8_t>& data)
    {
        ImageGrid grid;
        ReadRecord("image grid", [&] {
            BinaryStream stream(data);
            grid.version = stream.ReadUInt8();
            // Refused before any further field is read, since the layout below is that of version
            // 0.
            if (grid.version != 0)
                throw std::runtime_error("version " + std::to_string(grid.version) + " is not supported");
            grid.flags = stream.ReadUInt8();
            // Rows and columns are stored less one, so a byte of 2 means 3 and the range is 1 to
            // 256; neither can be 0.
            grid.rows = stream.ReadUInt8() + 1u;
            grid.columns = stream.ReadUInt8() + 1u;
            const bool wide = (grid.flags & 1) != 0;
            grid.outputWidth = ReadField(stream, wide);
            grid.outputHeight = ReadField(stream, wide);
        });
        return grid;
    }

    std::uint8_t ImageGrid::GetVersion() const { return version; }
    std::uint8_t ImageGrid::GetFlags() const { return flags; }
    unsigned ImageGrid::GetRows() const { return rows; }
    unsigned ImageGrid::GetColumns() const { return columns; }
    std::uint32_t ImageGrid::GetOutputWidth() const { return outputWidth; }
    std::uint32_t ImageGrid::GetOutputHeight() const { return outputHeight; }

    // The record does not hold its own layer count, so the caller supplies it. A count that is too
    // small goes unnoticed and leaves the remaining offsets unread; one that is too large throws.
    ImageOverlay ImageOverlay::Parse(const std::vector<std::uint8_t>& data, std::size_t layerCount)
    {
        ImageOverlay overlay;
        ReadRecord("image overlay", [&] {
            BinaryStream stream(data);
            overlay.version = stream.ReadUInt8();
            if (overlay.version != 0)
                throw std::runtime_error("version " + std::to_string(overlay.version) + " is not supported");
            overlay.flags = stream.ReadUInt8();
            const bool wide = (overlay.flags & 1) != 0;
            // The four fill values are 16 bits each whatever the flag says; `wide` affects only
            // the output size and the offsets.
            for (std::uint16_t& channel : overlay.fillColour)
                channel = stream.ReadBigEndianUInt16();
            overlay.outputWidth = ReadField(stream, wide);
            overlay.outputHeight = ReadField(stream, wide);
            // Checked before anything is allocated for them: each layer takes 4 or 8 bytes.
            const std::size_t layerSize = wide ? 8 : 4;
            // Compares by division so that a huge layerCount cannot overflow the test. With 10
            // bytes left and 4-byte layers, 10 / 4 is 2, so 3 layers are refused.
            if (layerCount > stream.GetBytesAvailable() / layerSize)
                throw std::runtime_error(std::to_string(layerCount) + " layers need " +
                                         std::to_string(layerCount * layerSize) + " bytes of offsets, but only " +
                                         std::to_string(stream.GetBytesAvailable()) + " remain");
            overlay.offsets.resize(layerCount);
            for (Offset& offset : overlay.offsets)
            {
                // Each layer stores its horizontal offset before its vertical one. Both are
                // signed, so a layer may start left of or above the canvas.
                offset.horizontal = ReadSignedField(stream, wide);
                offset.vertical = ReadSignedField(stream, wide);
            }
        });
        return overlay;
    }

    std::uint8_t ImageOverlay::GetVersion() const { return version; }
    std::uint8_t ImageOverlay::GetFlags() const { return flags; }
    std::array<std::uint16_t, 4> ImageOverlay::GetFillColour() const { return fillColour; }
    std::uint32_t ImageOverlay::GetOutputWidth() const { return outputWidth; }
    std::uint32_t ImageOverlay::GetOutputHeight() const { return outputHeight; }
    // The reference is valid only as long as this overlay; the list has one entry per layer, in
    // stored order.
    const std::vector<ImageOverlay::Offset>& ImageOverlay::GetOffsets() const { return offsets; }
}
