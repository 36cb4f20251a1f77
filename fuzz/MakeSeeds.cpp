// Writes the fuzzers' seed inputs: small HEIC files of every layout the library reads (made by
// the test-side writer, with real HEVC data) into DIR/heif, and inputs for the imaging target
// into DIR/imaging, and EXIF blocks and XMP packets for the metadata editors into DIR/exif.
// Usage: fuzz_make_seeds DIR
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/AuxiliaryFixtures.hpp"
#include "support/AV1Fixtures.hpp"
#include "support/EXIFWriter.hpp"
#include "support/GainMapFixtures.hpp"
#include "support/HDRFixtures.hpp"
#include "support/HEICWriter.hpp"
#include "support/HEVCEncoder.hpp"
#include "support/AV1Sequence.hpp"
#include "support/SequenceWriter.hpp"
#include "support/WideFixtures.hpp"

using namespace TessalumeTest;

namespace
{
    void Save(const std::filesystem::path& path, const Bytes& bytes)
    {
        std::ofstream stream(path, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!stream)
            throw std::runtime_error("cannot write " + path.string());
    }

    PhoneLayoutOptions SmallPhone()
    {
        PhoneLayoutOptions options;
        options.width = 200;
        options.height = 136;
        options.tileWidth = 64;
        options.tileHeight = 64;
        options.thumbnailWidth = 48;
        options.thumbnailHeight = 32;
        options.rotation = 3;
        return options;
    }

    void WriteHEIFSeeds(const std::filesystem::path& directory)
    {
        std::filesystem::create_directories(directory);

        {  // image sequences alone: P-frames, then an edit list and one sample a chunk
            SequenceLayout layout;
            layout.frames = EncodeSequence(32, 32, 5, 3);
            Save(directory / "sequence.heic", layout.Build());
            layout.editStart = 2;
            layout.samplesPerChunk = 1;
            layout.co64 = true;
            Save(directory / "sequence-edited.heic", layout.Build());
        }
        {  // an AVIF sequence of three AV1 frames, 10-bit 4:4:4
            SequenceLayout layout;
            layout.frames = EncodeAV1Sequence(32, 32, 3, PixelFormat::YUV444P10LE);
            layout.majorBrand = "avis";
            Save(directory / "sequence-av1.avif", layout.Build());
        }
        {  // one hvc1 item, nclx colour
            HEICWriter writer;
            writer.primaryItemID = writer.AddHEVCItem(EncodeTestPattern(64, 48));
            writer.Associate(writer.primaryItemID, writer.AddProperty(ColrNCLXBox()));
            Save(directory / "single.heic", writer.Build());
        }
        {  // phone layout: grid in idat, tiles sharing properties, thumbnail, Exif, ICC on the tiles
            Save(directory / "phone.heic", MakePhoneLayout(SmallPhone()).writer.Build());
        }
        {  // the grid carries its own colr, quarter turn, distinct tiles that do not fill evenly
            PhoneLayoutOptions options = SmallPhone();
            options.gridColr = true;
            options.rotation = 1;
            options.reuseOneTile = false;
            options.width = 100;
            options.height = 70;
            Save(directory / "phone-grid-colr.heic", MakePhoneLayout(options).writer.Build());
        }
        {  // other box versions and field sizes; data split over extents with a base offset
            PhoneLayout phone = MakePhoneLayout(SmallPhone());
            phone.writer.versions.iinf = 1;
            phone.writer.versions.infe = 3;
            phone.writer.versions.iloc = 2;
            phone.writer.versions.ilocOffsetSize = 8;
            phone.writer.versions.ilocLengthSize = 8;
            phone.writer.versions.ilocBaseOffsetSize = 8;
            phone.writer.versions.ilocIndexSize = 4;
            phone.writer.versions.ipma = 1;
            phone.writer.versions.ipmaLargeIndices = true;
            phone.writer.versions.iref = 1;
            phone.writer.versions.pitm = 1;
            phone.writer.mdatLargeSize = true;
            ItemSpec& tile = phone.writer.Item(phone.tileIDs.front());
            tile.extentSizes = {4, tile.data.size() - 4};
            tile.useBaseOffset = true;
            Save(directory / "versions.heic", phone.writer.Build());
        }
        {  // an hvc1 item in idat over three extents; mdat of size 0 (to the end)
            HEICWriter writer;
            std::uint32_t id = writer.AddHEVCItem(EncodeTestPattern(32, 32, PixelFormat::YUV420P, 3));
            ItemSpec& item = writer.Item(id);
            item.storage = Storage::ItemDataBox;
            item.extentSizes = {2, 3, item.data.size() - 5};
            writer.primaryItemID = id;
            writer.AddItem("Exif", ExifItemData(false));
            writer.AddReference("cdsc", writer.items.back().id, {id});
            writer.Associate(id, writer.AddProperty(IROTBox(2)));
            writer.Associate(id, writer.AddProperty(ColrICCBox(MakeICCProfile(300), "rICC")));
            writer.mdatSizeZero = true;
            Save(directory / "idat-extents.heic", writer.Build());
        }
        {  // brands and missing boxes, for the validation paths
            PhoneLayout phone = MakePhoneLayout(SmallPhone());
            phone.writer.majorBrand = "mif1";
            phone.writer.compatibleBrands = {"miaf", "MiHE", "heic"};
            phone.writer.omittedBoxes.insert("idat");
            Save(directory / "no-idat.heic", phone.writer.Build());
            phone = MakePhoneLayout(SmallPhone());
            phone.writer.omittedBoxes.insert("iref");
            Save(directory / "no-iref.heic", phone.writer.Build());
        }
        {  // formats the decoder refuses: 10-bit, monochrome, 4:4:4; an odd size
            HEICWriter writer;
            writer.primaryItemID = writer.AddHEVCItem(EncodeTestPattern(32, 32, PixelFormat::YUV420P10LE));
            writer.AddHEVCItem(EncodeTestPattern(32, 32, PixelFormat::Gray));
            writer.AddHEVCItem(EncodeTestPattern(32, 32, PixelFormat::YUV444P));
            writer.AddHEVCItem(EncodeTestPattern(30, 22));
            writer.AddReference("thmb", 4, {1});
            Save(directory / "formats.heic", writer.Build());
        }
        {  // the wide mode's kinds: 12-bit monochrome with clap and both mirrors, no iref, heix,
           // 2-byte NAL lengths
            ImageFileOptions options;
            options.width = 40;
            options.height = 30;
            options.format = PixelFormat::Gray12LE;
            options.transforms = {CLAPBox(37, 1, 27, 1, -1, 2, 1, 1), IMIRBox(0), IROTBox(1), IMIRBox(1)};
            options.iref = false;
            options.majorBrand = "heix";
            options.compatibleBrands = {"mif1", "heix"};
            options.lengthSize = 2;
            Save(directory / "wide-mono-clap.heic", MakeImageFile(options).writer.Build());
        }
        {  // 10-bit 4:2:2 with an alpha image of the other URN
            ImageFileOptions options;
            options.width = 16;
            options.height = 16;
            options.format = PixelFormat::YUV422P10LE;
            options.alpha = true;
            options.alphaURN = AlphaURNMPEGB;
            options.majorBrand = "mif1";
            options.compatibleBrands = {"mif1", "miaf", "heix"};
            options.encode.qp = 51;
            ImageFile file = MakeImageFile(options);
            Save(directory / "wide-alpha-422.heic", file.writer.Build());
        }
        {  // an overlay of two layers, one with alpha, 32-bit fields; and an AV1 item
            OverlayOptions options;
            options.wideFields = true;
            options.layers = {OverlayLayerSpec{32, 32, 1, {-4, 8}, true}, OverlayLayerSpec{16, 16, 2, {60, 40}, false}};
            Save(directory / "wide-overlay.heic", MakeOverlayFile(options).writer.Build());
            Save(directory / "av1.heic", MakeAV1File(32, 32).writer.Build());
        }
        {  // HDR: PQ in the nclx, HLG in the stream's VUI alone, PQ in an AV1 sequence header alone
            HDRFileOptions options;
            options.width = 32;
            Save(directory / "hdr-pq.heic", MakeHDRFile(options).image.writer.Build());
            options.transfer = 18;
            options.nclx = false;
            Save(directory / "hdr-hlg-vui.heic", MakeHDRFile(options).image.writer.Build());
            options.av1 = true;  // PQ in an AV1 sequence header alone
            options.transfer = 16;
            Save(directory / "hdr-pq-av1.avif", MakeHDRFile(options).image.writer.Build());
        }
        {  // gain maps: a maker's rotated photo with its maker note, a tmap over a grid of map tiles
            GainMapFileOptions options;
            options.width = 64, options.height = 64, options.mapWidth = 32, options.mapHeight = 32;
            options.pictureRotation = 1;
            Save(directory / "gainmap-maker.heic", MakeGainMapFile(options).writer.Build());
            options.pictureRotation.reset();
            options.mapGrid = true;
            options.headroom = GainMapHeadroom::ToneMap;
            Save(directory / "gainmap-tmap.heic", MakeGainMapFile(options).writer.Build());
        }
        {  // two images, the first turned, with a depth map whose stream states its representation, and a gain map
            PictureSpec photo;
            photo.width = photo.height = 32;
            photo.rotation = 1;
            AuxiliarySpec depth = DepthMap(16, 16, PixelFormat::Gray10LE);
            depth.sei = DepthSEISpec{1, 0.5, 4.25, -1.0, 64.0, 0};
            AuxiliarySpec gainMap = DepthMap(16, 16, PixelFormat::YUV420P);
            gainMap.urn = GainMapURN;
            photo.auxiliaries = {depth, gainMap};
            PictureSpec second;
            second.width = second.height = 16;
            Save(directory / "pictures-depth.heic", MakePictureFile({photo, second}).writer.Build());
        }
        {  // AV1 that decodes: 10-bit with alpha, a thumbnail and an a1op; a grid of 4:4:4 tiles
            AV1ImageOptions options;
            options.width = 40;
            options.height = 24;
            options.format = PixelFormat::YUV420P10LE;
            options.alpha = true;
            options.thumbnail = true;
            options.transforms = {IROTBox(1)};
            AV1ImageFile file = MakeAV1ImageFile(options);
            file.writer.Associate(file.imageID, file.writer.AddProperty(A1OPBox(0)), true);
            Save(directory / "av1-alpha.avif", file.writer.Build());
            AV1ImageOptions grid;
            grid.format = PixelFormat::YUV444P;
            grid.columns = 2;
            grid.rows = 1;
            grid.tileWidth = grid.tileHeight = 16;
            grid.width = 30;
            grid.height = 16;
            Save(directory / "av1-grid.avif", MakeAV1ImageFile(grid).writer.Build());
        }
    }

    void WriteImagingSeeds(const std::filesystem::path& directory)
    {
        std::filesystem::create_directories(directory);
        // The first byte picks the operation (YUV, bitmap, JPEG, PNG); the rest is sizes and
        // pixels. Each seed leads one operation through its main path.
        for (std::uint8_t operation = 0; operation < 4; ++operation)
        {
            Bytes bytes(600);
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<std::uint8_t>(i * 37 + operation * 11);
            bytes.back() = operation;  // FuzzedDataProvider takes integers from the end
            Save(directory / ("operation-" + std::to_string(operation)), bytes);
        }
    }

    void WriteEXIFSeeds(const std::filesystem::path& directory)
    {
        std::filesystem::create_directories(directory);
        // Both byte orders; with a maker note and a thumbnail in either place, small enough
        // that the fuzzer's own limit below the size makes the editor rebuild them.
        for (const bool big : {true, false})
            for (int layout = 0; layout < 3; ++layout)
            {
                EXIFSpec spec;
                spec.bigEndian = big;
                spec.makerNoteSize = layout == 0 ? 0 : 200;
                spec.thumbnailSize = layout == 0 ? 0 : 300;
                spec.thumbnailFirst = layout == 2;
                Save(directory / ((big ? "big-" : "little-") + std::to_string(layout)), EXIFBlock(spec));
            }
        // The same target edits XMP packets: one in each form an orientation takes.
        const std::string head = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                                 "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                                 "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"";
        const std::string tail = "</rdf:RDF></x:xmpmeta>\n                <?xpacket end=\"w\"?>";
        const std::string bodies[] = {
            " tiff:Orientation = '6'/>",
            " exif:Orientation=\"&#54;\"/>",
            "><tiff:Orientation>8</tiff:Orientation></rdf:Description>",
            "><tiff:Orientation rdf:parseType=\"Resource\"><rdf:value>3</rdf:value></tiff:Orientation></rdf:Description>",
            "><exif:Orientation><rdf:Description rdf:value=\"&#x35;\"/></exif:Orientation></rdf:Description>",
        };
        for (std::size_t i = 0; i < sizeof bodies / sizeof bodies[0]; ++i)
        {
            const std::string packet = head + bodies[i] + tail;
            Save(directory / ("xmp-" + std::to_string(i)), std::vector<std::uint8_t>(packet.begin(), packet.end()));
        }
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    try
    {
        WriteHEIFSeeds(std::filesystem::path(argv[1]) / "heif");
        WriteImagingSeeds(std::filesystem::path(argv[1]) / "imaging");
        WriteEXIFSeeds(std::filesystem::path(argv[1]) / "exif");
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "fuzz_make_seeds: %s\n", error.what());
        return 1;
    }
    return 0;
}
