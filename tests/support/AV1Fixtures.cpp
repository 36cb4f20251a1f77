/*
 * Builds AVIF test files in memory by encoding synthetic patterns and wiring the results into a
 * HEICWriter as items, properties and references. MakeAV1ImageFile drives the work: it adds the
 * primary image first, single or grid, because the alpha, thumbnail and Exif items that follow
 * refer to its ID. Coded pictures go through AddAV1Item, which attaches their properties, and grid
 * tiles and alpha are then marked hidden. The box helpers return bytes and touch no writer, so a
 * caller must add and associate the result itself.
 */
#include "support/AV1Fixtures.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "support/WideFixtures.hpp"

namespace TessalumeTest
{
    namespace
    {
        // pixi holds one depth for each channel, so a monochrome format gets a single entry and
        // the others three: 10-bit 4:2:0 gives {10, 10, 10}.
        Bytes PIXIFor(PixelFormat format)
        {
            const auto depth = static_cast<std::uint8_t>(BitDepth(format));
            return ChromaFormatIDC(format) == 0 ? PIXIBox({depth}) : PIXIBox({depth, depth, depth});
        }

        // The part of `picture` at (x, y) of width x height, samples past its edge repeating it.
        RawPicture Crop(const RawPicture& picture, unsigned x, unsigned y, unsigned width, unsigned height)
        {
            RawPicture tile;
            tile.format = picture.format;
            tile.width = width;
            tile.height = height;
            const unsigned bytes = BytesPerSample(picture.format);
            for (std::size_t i = 0; i < picture.planes.size(); ++i)
            {
                unsigned sourceWidth = 0, sourceHeight = 0, tileWidth = 0, tileHeight = 0;
                PlaneSize(picture.format, picture.width, picture.height, i, sourceWidth, sourceHeight);
                PlaneSize(picture.format, width, height, i, tileWidth, tileHeight);
                // A plane smaller than the picture is taken as halved in that direction, so the
                // origin is halved too: x = 32 in a 64-wide 4:2:0 picture starts at chroma column
                // 16. An odd origin rounds down.
                const unsigned shiftX = (sourceWidth < picture.width) ? 1 : 0;
                const unsigned shiftY = (sourceHeight < picture.height) ? 1 : 0;
                Bytes plane(std::size_t(tileWidth) * tileHeight * bytes);
                for (unsigned row = 0; row < tileHeight; ++row)
                    for (unsigned column = 0; column < tileWidth; ++column)
                    {
                        // Clamping to the last column and row is what repeats the edge: with a
                        // 64-wide plane, x = 48 and column 20 ask for 68 and get 63. The plane
                        // must have at least one sample each way, as the subtraction is unsigned.
                        const unsigned sx = std::min((x >> shiftX) + column, sourceWidth - 1);
                        const unsigned sy = std::min((y >> shiftY) + row, sourceHeight - 1);
                        std::memcpy(plane.data() + (std::size_t(row) * tileWidth + column) * bytes,
                                    picture.planes[i].data() + (std::size_t(sy) * sourceWidth + sx) * bytes, bytes);
                    }
                tile.planes.push_back(std::move(plane));
            }
            return tile;
        }

        // Hides the item after AddAV1Item has set it up, for pictures that serve another item
        // rather than stand as images themselves.
        std::uint32_t AddHiddenAV1Item(HEICWriter& writer, const EncodedAV1& picture)
        {
            const std::uint32_t id = AddAV1Item(writer, picture);
            writer.Item(id).hidden = true;
            return id;
        }
    }

    // Writes the four fixed bytes of the configuration record, then the optional OBUs. The fields
    // come from the encoded picture, so they agree with the stream as long as its profile and
    // format do.
    Bytes AV1CBox(const EncodedAV1& picture, bool configOBUs)
    {
        const unsigned depth = BitDepth(picture.format);
        const unsigned chroma = ChromaFormatIDC(picture.format);
        // AV1 signals monochrome with both subsampling flags set, so 0 counts here as 4:2:0 does.
        // 4:2:2 sets the horizontal flag alone and 4:4:4 neither.
        const bool subsamplingX = chroma == 1 || chroma == 2 || chroma == 0;
        const bool subsamplingY = chroma == 1 || chroma == 0;
        Bytes body;
        body.push_back(0x81);  // marker and version 1
        // The profile fills the top three bits and the level index the low five: profile 1 gives
        // 0x3F.
        body.push_back(static_cast<std::uint8_t>(picture.profile << 5 | 31));  // level: unconstrained
        // From bit 6 down: high bit depth, twelve bit, monochrome, then horizontal and vertical
        // subsampling. Ten-bit 4:2:0 gives 0x40 | 0x08 | 0x04 = 0x4C. Twelve bit needs both depth
        // flags.
        body.push_back(static_cast<std::uint8_t>((depth > 8 ? 0x40 : 0) | (depth == 12 ? 0x20 : 0) | (chroma == 0 ? 0x10 : 0) |
                                                 (subsamplingX ? 0x08 : 0) | (subsamplingY ? 0x04 : 0)));
        // Zero here says that no initial presentation delay is given.
        body.push_back(0);
        if (configOBUs)
            body.insert(body.end(), picture.sequenceHeader.begin(), picture.sequenceHeader.end());
        return MakeBox("av1C", body);
    }

    Bytes A1OPBox(std::uint8_t operatingPoint) { return MakeBox("a1op", Bytes{operatingPoint}); }

    // The layer ID is stored big-endian, as box fields are: 0x0102 becomes the bytes 01 02.
    Bytes LSELBox(std::uint16_t layerID)
    {
        return MakeBox("lsel", Bytes{static_cast<std::uint8_t>(layerID >> 8), static_cast<std::uint8_t>(layerID)});
    }

    std::uint32_t AddAV1Item(HEICWriter& writer, const EncodedAV1& picture, std::uint32_t id)
    {
        id = writer.AddItem("av01", picture.itemData, Storage::MediaData, id);
        // Marked essential because a reader that cannot interpret the configuration must not try
        // to decode the item. ispe and pixi keep the writer's default.
        writer.Associate(id, writer.AddProperty(AV1CBox(picture)), true);
        writer.Associate(id, writer.AddProperty(ISPEBox(picture.width, picture.height)));
        writer.Associate(id, writer.AddProperty(PIXIFor(picture.format)));
        return id;
    }

    // Relies on the default 32 x 32 tiles, which fill the 64 x 64 output exactly; a change to
    // either size would make the grid trim its edge tiles or fall short.
    AV1ImageOptions AV1GridWithEveryReference()
    {
        AV1ImageOptions options;
        options.width = 64;
        options.height = 64;
        options.columns = 2;
        options.rows = 2;
        options.alpha = true;
        options.thumbnail = true;
        options.exif = true;
        return options;
    }

    // Adds items in a fixed order: image, tiles, alpha, thumbnail, Exif. IDs that are left to the
    // writer depend on that order, so tests that expect certain IDs would notice a change.
    AV1ImageFile MakeAV1ImageFile(const AV1ImageOptions& options)
    {
        AV1ImageFile file;
        HEICWriter& writer = file.writer;
        writer.majorBrand = "avif";
        writer.compatibleBrands = {"mif1", "miaf", "avif"};
        // Both counts must be set; with just one of them the options describe a single image.
        const bool grid = options.columns != 0 && options.rows != 0;
        // The pattern covers whole tiles and may exceed the output: three 32-wide columns for a
        // width of 80 give a pattern 96 wide, of which the grid shows the first 80.
        const unsigned patternWidth = grid ? options.columns * options.tileWidth : options.width;
        const unsigned patternHeight = grid ? options.rows * options.tileHeight : options.height;
        file.pattern = MakeTestPattern(patternWidth, patternHeight, options.format, options.seed);
        if (grid)
        {
            // The grid claims ID 1 before its tiles exist, while its dimg reference has to wait
            // until their IDs are known.
            file.imageID = writer.AddItem("grid", GridRecord(options.rows, options.columns, options.width, options.height),
                                          Storage::ItemDataBox, 1);
            writer.Associate(file.imageID, writer.AddProperty(ISPEBox(options.width, options.height)));
            for (unsigned row = 0; row < options.rows; ++row)
                for (unsigned column = 0; column < options.columns; ++column)
                {
                    const EncodedAV1 tile = EncodeAV1(
                        Crop(file.pattern, column * options.tileWidth, row * options.tileHeight, options.tileWidth, options.tileHeight),
                        options.encode);
                    if (file.tileIDs.empty())
                        file.picture = tile;
                    file.tileIDs.push_back(AddHiddenAV1Item(writer, tile));
                }
            // The order of the IDs in dimg decides where each tile is placed, so the loops above
            // must run row by row.
            writer.AddReference("dimg", file.imageID, file.tileIDs);
        }
        else
        {
            file.picture = EncodeAV1(file.pattern, options.encode);
            file.imageID = AddAV1Item(writer, file.picture, 1);
        }
        // Each box is added once and its index kept, so that the image and its alpha can share the
        // same properties.
        std::vector<std::uint16_t> transforms;
        for (const Bytes& box : options.transforms)
            transforms.push_back(writer.AddProperty(box));
        // Readers apply transforms in the order of association, so the caller's order has to be
        // kept.
        for (const std::uint16_t index : transforms)
            writer.Associate(file.imageID, index, true);
        writer.primaryItemID = file.imageID;

        // Alpha takes the output size, not the pattern size, so over a grid it matches the picture
        // that is shown.
        if (options.alpha)
        {
            // A pattern of its own, so that alpha varies across the picture.
            file.alphaID = AddHiddenAV1Item(writer, EncodeAV1TestPattern(options.width, options.height, options.alphaFormat,
                                                                          options.seed + 100, options.encode));
            writer.Associate(file.alphaID, writer.AddProperty(AUXCBox(AlphaURNMPEGB)), true);
            // The same transforms in the same order keep alpha aligned with the image once both
            // are rotated or cropped.
            for (const std::uint16_t index : transforms)
                writer.Associate(file.alphaID, index, true);
            // The reference runs from the auxiliary item to the image it belongs to; the thumbnail
            // and Exif references below point the same way.
            writer.AddReference("auxl", file.alphaID, {file.imageID});
        }
        if (options.thumbnail)
        {
            file.thumbnailID = AddAV1Item(writer, EncodeAV1TestPattern(options.thumbnailWidth, options.thumbnailHeight, options.format,
                                                                       options.seed, options.encode));
            writer.AddReference("thmb", file.thumbnailID, {file.imageID});
        }
        if (options.exif)
        {
            file.exifID = writer.AddItem("Exif", ExifItemData());
            writer.Item(file.exifID).hidden = true;
            writer.AddReference("cdsc", file.exifID, {file.imageID});
        }
        return file;
    }
}
