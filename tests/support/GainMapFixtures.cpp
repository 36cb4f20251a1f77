/*
 * Assembles HEIC fixtures that hold a picture, its gain map and the metadata giving the headroom,
 * and returns the writer together with the item IDs and samples a test compares against. The
 * picture's items are added first, then the map's, then EXIF and, by the chosen headroom source,
 * XMP or a tmap item; later steps refer to the IDs that earlier ones returned. Both images are
 * coded losslessly, whole or as four tiles under a grid item. The helpers above the main function
 * serialize the metadata payloads as big-endian bytes, with real numbers as rounded fractions.
 */
#include "support/GainMapFixtures.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "support/EXIFWriter.hpp"

namespace TessalumeTest
{
    const char* const AppleGainMapURN = "urn:com:apple:photo:2020:aux:hdrgainmap";
    const char* const SamsungGainMapURN = "urn:com:samsung:photo:2024:aux:hdrgainmap";

    namespace
    {
        // Appends the low `length` bytes of the value, highest first, so 0x21 with length 2 gives
        // 00 21.
        void Put(Bytes& out, std::uint64_t value, int length)
        {
            for (int i = length - 1; i >= 0; --i)
                out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }

        // The numerator is rounded, so 1/64 over 10000 is stored as 156/10000, or 0.0156. The
        // casts keep a negative value's two's complement bits; value * denominator must fit in a
        // signed 32-bit integer.
        void PutFraction(Bytes& out, double value, std::uint32_t denominator)
        {
            Put(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(value * denominator))), 4);
            Put(out, denominator, 4);
        }

        // A map of smooth gains with a bright disc, so that scaling and turning show.
        RawPicture MapPattern(const GainMapFileOptions& options)
        {
            // This supplies the format and the plane sizes; the samples are replaced below, in the
            // first plane one by one and in the others by a fill.
            RawPicture map = MakeTestPattern(options.mapWidth, options.mapHeight, options.mapFormat, options.seed + 11);
            for (unsigned y = 0; y < options.mapHeight; ++y)
                for (unsigned x = 0; x < options.mapWidth; ++x)
                {
                    // The disc lies off the centre, so a turned or mirrored map differs from the
                    // original. For 64x48 its centre is (19.2, 19.2) and its radius 48 / 4 = 12.
                    // The arithmetic is in double, so differences left of or above the centre do
                    // not wrap.
                    const double dx = x - options.mapWidth * 0.3, dy = y - options.mapHeight * 0.4;
                    const bool disc = dx * dx + dy * dy < options.mapHeight * options.mapHeight / 16.0;
                    // Outside the disc a ramp rises from 0 at the left to 196 at x = 63 of 64, so
                    // the disc's 250 stands out everywhere.
                    map.planes[0][y * options.mapWidth + x] = static_cast<std::uint8_t>(disc ? 250 : (x * 200) / options.mapWidth);
                }
            // 128 is neutral chroma, so a YUV420P map is still grey; a Gray map has no planes to
            // fill here.
            for (std::size_t plane = 1; plane < map.planes.size(); ++plane)
                std::fill(map.planes[plane].begin(), map.planes[plane].end(), 128);
            return map;
        }

        // Copies a rectangle that must lie inside the picture. x and y should be even, since
        // chroma positions are halved and rounded down.
        RawPicture Crop(const RawPicture& picture, unsigned x, unsigned y, unsigned width, unsigned height)
        {
            RawPicture part;
            part.format = picture.format;
            part.width = width;
            part.height = height;
            for (std::size_t plane = 0; plane < picture.planes.size(); ++plane)
            {
                // Planes after the first are taken as 4:2:0 chroma, half size both ways with odd
                // sizes rounded up: a 5-sample row has 3 chroma samples.
                const unsigned shift = plane == 0 ? 0 : 1;
                const unsigned fullWidth = plane == 0 ? picture.width : (picture.width + 1) / 2;
                const unsigned w = plane == 0 ? width : (width + 1) / 2, h = plane == 0 ? height : (height + 1) / 2;
                Bytes bytes;
                for (unsigned row = 0; row < h; ++row)
                    for (unsigned column = 0; column < w; ++column)
                        bytes.push_back(picture.planes[plane][((y >> shift) + row) * fullWidth + (x >> shift) + column]);
                part.planes.push_back(std::move(bytes));
            }
            return part;
        }

        // Returns the ID that stands for the whole map: the coded item itself, or the grid over
        // its tiles. Tile IDs are kept in `file` row by row, an order the cell lookup below relies
        // on.
        std::uint32_t AddMap(HEICWriter& writer, const GainMapFileOptions& options, const RawPicture& map, GainMapFile& file)
        {
            EncodeOptions lossless;
            lossless.lossless = true;
            if (!options.mapGrid)
                return writer.AddHEVCItem(EncodeHEVC(map, lossless));
            // The four tiles cover the map exactly when both sides are even: 64x48 gives tiles of
            // 32x24.
            const unsigned tileWidth = options.mapWidth / 2, tileHeight = options.mapHeight / 2;
            for (unsigned row = 0; row < 2; ++row)
                for (unsigned column = 0; column < 2; ++column)
                {
                    const std::uint32_t tile = writer.AddHEVCItem(EncodeHEVC(Crop(map, column * tileWidth, row * tileHeight, tileWidth, tileHeight), lossless));
                    writer.Item(tile).hidden = true;
                    file.mapTileIDs.push_back(tile);
                }
            const unsigned side = std::max(2u, options.mapGridSide);
            std::vector<std::uint32_t> cells;
            // The four tiles repeat in both directions. With side 3 the cells name tiles 0 1 0, 2
            // 3 2, 0 1 0, while the grid's output size stays that of the map.
            for (unsigned row = 0; row < side; ++row)
                for (unsigned column = 0; column < side; ++column)
                    cells.push_back(file.mapTileIDs[(row % 2) * 2 + column % 2]);
            const std::uint32_t grid = writer.AddItem("grid", GridRecord(side, side, options.mapWidth, options.mapHeight), Storage::ItemDataBox);
            writer.Associate(grid, writer.AddProperty(ISPEBox(options.mapWidth, options.mapHeight)));
            // A grid takes its cells from the order of its dimg references, row by row, so `cells`
            // must keep that order.
            writer.AddReference("dimg", grid, cells);
            return grid;
        }

        // std::to_string writes six decimals, so a headroom of 4 appears as 4.000000 and finer
        // digits are lost.
        std::string MapXMP(double headroom)
        {
            return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                   "<rdf:Description rdf:about=\"\" xmlns:HDRGainMap=\"http://ns.apple.com/HDRGainMap/1.0/\">"
                   "<HDRGainMap:HDRGainMapVersion>131072</HDRGainMap:HDRGainMapVersion>"
                   "<HDRGainMap:HDRGainMapHeadroom>" +
                   std::to_string(headroom) + "</HDRGainMap:HDRGainMapHeadroom></rdf:Description></rdf:RDF></x:xmpmeta>";
        }
    }

    Bytes ToneMapPayload(const ToneMapValues& values)
    {
        Bytes out;
        Put(out, values.version, 1);
        Put(out, 0, 2);
        Put(out, 0, 2);
        // The number of channels is not written; bit 0x80 marks three of them. 0x40 is set in
        // either case.
        Put(out, (values.channels.size() == 3 ? 0x80 : 0) | 0x40, 1);
        PutFraction(out, values.baseHeadroom, values.denominator);
        PutFraction(out, values.alternateHeadroom, values.denominator);
        // Each channel adds five fractions of 8 bytes, so a payload is 6 + 16 + 40 = 62 bytes with
        // one channel and 142 with three.
        for (const ToneMapChannel& channel : values.channels)
        {
            PutFraction(out, channel.gainMapMin, values.denominator);
            PutFraction(out, channel.gainMapMax, values.denominator);
            PutFraction(out, channel.gamma, values.denominator);
            PutFraction(out, channel.baseOffset, values.denominator);
            PutFraction(out, channel.alternateOffset, values.denominator);
        }
        return out;
    }

    Bytes HeadroomMakerNote(double tag33, std::optional<double> tag48)
    {
        // A 14-byte head whose "MM" announces big-endian data, matching Put. The note keeps this
        // order whatever the byte order of the EXIF block around it.
        Bytes note = {'A', 'p', 'p', 'l', 'e', ' ', 'i', 'O', 'S', 0, 0, 1, 'M', 'M'};
        const unsigned count = tag48 ? 2 : 1;
        Put(note, count, 2);
        // The size is 16 here, after head and count. With two tags the values start at 16 + 24 + 4
        // = 44, with one tag at 32.
        const std::size_t values = note.size() + 12 * count + 4;  // offsets from the note's start
        // One entry: tag 0x21 (33), type 10 (signed rational), count 1, then the value's offset.
        // The commas run the calls from left to right.
        Put(note, 0x21, 2), Put(note, 10, 2), Put(note, 1, 4), Put(note, values, 4);
        if (tag48)
            Put(note, 0x30, 2), Put(note, 10, 2), Put(note, 1, 4), Put(note, values + 8, 4);
        Put(note, 0, 4);
        const auto rational = [&note](double value) {
            Put(note, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(value * 100000))), 4);
            Put(note, 100000, 4);
        };
        // The values must follow in the order of the offsets above: tag 33 first, tag 48 eight
        // bytes later.
        rational(tag33);
        if (tag48)
            rational(*tag48);
        return note;
    }

    GainMapFile MakeGainMapFile(const GainMapFileOptions& options)
    {
        GainMapFile file;
        // A reference, so the items added below end up in the returned file.
        HEICWriter& writer = file.writer;
        EncodeOptions lossless;
        lossless.lossless = true;
        file.picture = MakeTestPattern(options.width, options.height, PixelFormat::YUV420P, options.seed);
        if (options.pictureGrid)
        {
            const unsigned tileWidth = options.width / 2, tileHeight = options.height / 2;
            for (unsigned row = 0; row < 2; ++row)
                for (unsigned column = 0; column < 2; ++column)
                {
                    // Added before the grid, because the grid's references need the tile IDs;
                    // without a grid the picture becomes a single item.
                    const std::uint32_t tile = writer.AddHEVCItem(EncodeHEVC(Crop(file.picture, column * tileWidth, row * tileHeight, tileWidth, tileHeight), lossless));
                    writer.Item(tile).hidden = true;
                    file.pictureTileIDs.push_back(tile);
                }
            file.pictureID = writer.AddItem("grid", GridRecord(2, 2, options.width, options.height), Storage::ItemDataBox);
            writer.Associate(file.pictureID, writer.AddProperty(ISPEBox(options.width, options.height)));
            writer.AddReference("dimg", file.pictureID, file.pictureTileIDs);
        }
        else
            file.pictureID = writer.AddHEVCItem(EncodeHEVC(file.picture, lossless));
        writer.primaryItemID = file.pictureID;
        // Only the picture is turned. The map gets no rotation of its own unless mapTransforms
        // supplies one.
        if (options.pictureRotation)
            writer.Associate(file.pictureID, writer.AddProperty(IROTBox(*options.pictureRotation)), true);

        file.map = MapPattern(options);
        file.mapID = AddMap(writer, options, file.map, file);
        writer.Item(file.mapID).hidden = true;
        writer.Associate(file.mapID, writer.AddProperty(AUXCBox(options.urn)), true);
        for (const Bytes& transform : options.mapTransforms)
            writer.Associate(file.mapID, writer.AddProperty(transform), true);
        // The reference runs from the auxiliary item to its master, from map to picture.
        writer.AddReference("auxl", file.mapID, {file.pictureID});

        EXIFSpec exif;
        // Removes the default Orientation of 6, which would otherwise state a turn that the
        // picture's irot does not.
        exif.orientation = std::nullopt;
        if (options.headroom == GainMapHeadroom::MakerNote)
        {
            exif.makerNote = HeadroomMakerNote(options.tag33, options.tag48);
            const double t48 = options.tag48.value_or(0.0);
            // The expected stops are piecewise linear in tag 48, with a missing tag taken as 0.
            // The defaults, tag 33 = 1 and tag 48 = 0.5, give 2.303 - 0.1515 = 2.1515 stops, a
            // headroom of about 4.44.
            const double stops = options.tag33 < 1 ? (t48 <= 0.01 ? -20 * t48 + 1.8 : -0.101 * t48 + 1.601)
                                                   : (t48 <= 0.01 ? -70 * t48 + 3.0 : -0.303 * t48 + 2.303);
            // Negative stops are clamped, so the headroom is at least 1. It comes from the
            // unrounded options while the note stores steps of 1/100000, so comparisons need a
            // small tolerance.
            file.headroom = std::exp2(std::max(stops, 0.0));
        }
        // Every fixture gets an EXIF item; it carries a maker note only when that is the headroom
        // source.
        const std::uint32_t exifID = writer.AddItem("Exif", EXIFItemData(exif));
        writer.Item(exifID).hidden = true;
        writer.AddReference("cdsc", exifID, {file.pictureID});

        if (options.headroom == GainMapHeadroom::MapXMP)
        {
            const std::string xmp = MapXMP(options.xmpHeadroom);
            const std::uint32_t xmpID = writer.AddItem("mime", Bytes(xmp.begin(), xmp.end()));
            writer.Item(xmpID).contentType = "application/rdf+xml";
            writer.Item(xmpID).hidden = true;
            // This metadata describes the map, unlike the EXIF item, which describes the picture.
            writer.AddReference("cdsc", xmpID, {file.mapID});
            file.headroom = options.xmpHeadroom;
        }
        if (options.headroom == GainMapHeadroom::ToneMap)
        {
            file.toneMapID = writer.AddItem("tmap", ToneMapPayload(options.toneMap), Storage::ItemDataBox);
            writer.Associate(file.toneMapID, writer.AddProperty(ISPEBox(options.width, options.height)));
            // The order matters: the base picture comes first, then the gain map. IDs in
            // toneMapInputs replace both and must be chosen to match the order in which items are
            // added here.
            writer.AddReference("dimg", file.toneMapID, options.toneMapInputs.empty() ? std::vector<std::uint32_t>{file.pictureID, file.mapID} : options.toneMapInputs);
            writer.compatibleBrands.push_back("tmap");
        }
        return file;
    }
}
