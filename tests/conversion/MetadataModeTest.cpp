// What each metadata mode puts into the JPEG and PNG files, read back with the independent
// readers (and with exiftool where it is installed).
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Tessalume/Converter.hpp"
#include "Tessalume/Limits.hpp"
#include "support/EXIFReader.hpp"
#include "support/EXIFWriter.hpp"
#include "support/ImageDecoding.hpp"
#include "support/TestFiles.hpp"

#include "ConversionHelpers.hpp"
#include "Fixtures.hpp"
#include "ScratchDirectory.hpp"

using namespace TessalumeTest;
using HEIC::Converter;
using HEIC::MetadataMode;
using HEIC::Path;
using ::testing::HasSubstr;

namespace
{
    constexpr Converter::OutputFormat JPEG = Converter::OutputFormat::JPEG;
    constexpr Converter::OutputFormat PNG = Converter::OutputFormat::PNG;
    // This lies years in the past, so a file that is merely written during the test cannot have it
    // by chance. The checks that the time was not carried over depend on that.
    constexpr std::time_t takenTime = 1500000000;  // the input's modification time
    // Later tests search this packet for exact pieces: the orientation attribute, the closing
    // rdf:RDF tag and the trailer. A change to its wording or spacing has to be made there too, or
    // the search finds nothing and the replacement throws.
    const std::string xmpPacket = "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                  "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreatorTool=\"Fixture Camera\" "
                                  "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Orientation=\"6\"/></rdf:RDF></x:xmpmeta>"
                                  "<?xpacket end=\"w\"?>";
    // The same packet for upright pixels.
    const std::string uprightXMPPacket = [] {
        std::string packet = xmpPacket;
        // The text replaced is 20 characters long and so is the new one, so the packet keeps its
        // length. The lambda reads xmpPacket while globals are being initialised, which works
        // because xmpPacket is defined earlier in the same file.
        packet.replace(packet.find("tiff:Orientation=\"6\""), 20, "tiff:Orientation=\"1\"");
        return packet;
    }();

    // A 64x48 photo stored turned (irot 3: a quarter clockwise), with an ICC profile, its
    // EXIF block and its XMP packet, both referring to it.
    struct Photo
    {
        ImageFixture fixture;
        // The default applies when the braces give the fixture alone, as they do in the tests. The
        // profile is kept beside the fixture so that a test can compare the output with the very
        // bytes that went in.
        Bytes iccProfile = MakeICCProfile(548);
    };

    // Builds the photo from a raw Exif item, so that a test can pass a damaged one. An empty
    // packet means that no XMP item is added at all.
    Photo MakePhoto(const Bytes& exifItem, const std::string& xmp)
    {
        Photo photo{SingleImage(64, 48)};
        // The stored pixels stay 64 wide and 48 high; turned upright they are 48 by 64. The tests
        // read the output's width to tell which of the two was written.
        photo.fixture.Rotate(3);
        photo.fixture.writer.Associate(photo.fixture.primaryID, photo.fixture.writer.AddProperty(ColrICCBox(photo.iccProfile)));
        AddExif(photo.fixture, exifItem);
        if (!xmp.empty())
        {
            Bytes packet(xmp.begin(), xmp.end());
            // The tests expect the packet in the output without this byte, since they compare it
            // with strings that do not have it.
            packet.push_back(0);  // as some writers end it
            const std::uint32_t id = photo.fixture.writer.AddItem("mime", packet);
            // A mime item can hold any kind of data; the content type is what marks this one as
            // XMP.
            photo.fixture.writer.Item(id).contentType = "application/rdf+xml";
            // The cdsc reference runs from the metadata to the image it describes. It ties the
            // packet to the primary image and not to some other image in the file.
            photo.fixture.writer.AddReference("cdsc", id, {photo.fixture.primaryID});
        }
        return photo;
    }

    // The usual way to get a photo: a well-formed Exif item made from the fields, and the standard
    // packet. With xmp false it passes an empty string, which the other overload takes as no XMP
    // item.
    Photo MakePhoto(const EXIFSpec& exif, bool xmp = true) { return MakePhoto(EXIFItemData(exif), xmp ? xmpPacket : std::string()); }

    // What one output file holds besides its pixels.
    struct Carried
    {
        std::uint64_t width = 0, height = 0;
        Bytes exif;  // "Exif\0\0" and the TIFF structure, or the eXIf chunk
        std::vector<Bytes> app1;  // a JPEG's APP1 payloads but the XMP packet's, EXIF or not
        std::string xmp;
        Bytes iccProfile;
        std::time_t modificationTime = 0;
        std::vector<std::string> log;
        // Empty after a conversion that succeeded. When it is set, the output was not read and the
        // fields above, apart from the log, hold their defaults, so a test checks this first.
        std::string error;
    };

    // The buffer holds 1 MiB, and length goes in as that capacity and comes out as the number of
    // bytes written. A profile that inflates to more than that makes uncompress fail and the
    // helper throw.
    Bytes Inflate(const Bytes& compressed)
    {
        Bytes out(1 << 20);
        uLongf length = out.size();
        if (uncompress(out.data(), &length, compressed.data(), compressed.size()) != Z_OK)
            throw std::runtime_error("iCCP does not inflate");
        out.resize(length);
        return out;
    }

    // Collects from the finished file what the tests compare. The JPEG branch sorts the segments
    // and returns early; what follows it handles PNG chunks. Fields for which the file has nothing
    // stay empty.
    Carried Read(const std::string& path, Converter::OutputFormat format)
    {
        Carried carried;
        const Bytes file = ReadFileBytes(path);
        carried.modificationTime = Path(path).GetModificationTime();
        if (format == JPEG)
        {
            const auto segments = ListJPEGSegments(file);
            const DecodedJPEG image = DecodeJPEG(file);
            carried.width = image.width;
            carried.height = image.height;
            carried.exif = ExtractEXIFBlock(segments);
            carried.iccProfile = ExtractICCProfile(segments);
            // The identifier is 28 characters and a closing zero, 29 bytes in all. The length is
            // given because a string made from the literal alone would stop before the zero.
            static const std::string xmpIdentifier("http://ns.adobe.com/xap/1.0/\0", 29);
            for (const JPEGSegment& segment : segments)
            {
                if (segment.marker != JPEGMarker::APP1)
                    continue;
                // The size is tested first, because the comparison builds a string from the first
                // 29 bytes and would run past the end of a shorter payload.
                if (segment.payload.size() >= 29 && std::string(segment.payload.begin(), segment.payload.begin() + 29) == xmpIdentifier)
                    carried.xmp.assign(segment.payload.begin() + 29, segment.payload.end());
                else
                    carried.app1.push_back(segment.payload);
            }
            return carried;
        }
        const DecodedPNG image = DecodePNG(file);
        carried.width = image.width;
        carried.height = image.height;
        for (const PNGChunk& chunk : ListPNGChunks(file))
        {
            // A wrong checksum in any chunk fails the test, whether or not the chunk carries
            // metadata.
            EXPECT_TRUE(chunk.crcValid) << chunk.type;
            if (chunk.type == "eXIf")
                carried.exif = chunk.data;
            if (chunk.type == "iCCP")
            {
                // An iCCP chunk is a name, a zero, one byte for the compression method and then
                // the deflated profile. The zero found here ends the name, so the compressed data
                // starts two bytes after it.
                const auto end = std::find(chunk.data.begin(), chunk.data.end(), 0);
                EXPECT_EQ(std::string(chunk.data.begin(), end), "ICC profile");
                carried.iccProfile = Inflate(Bytes(end + 2, chunk.data.end()));
            }
            if (chunk.type == "iTXt")
            {
                // keyword, zero, compression flag and method, language, zero, translation, zero, text
                static const std::string keyword("XML:com.adobe.xmp\0\0\0\0\0", 22);
                // The keyword has 17 characters and five zeros follow it: its terminator, the
                // compression flag, the method, and the ends of the empty language and the empty
                // translated keyword. That makes 22 bytes, after which the text follows
                // uncompressed.
                EXPECT_EQ(std::string(chunk.data.begin(), chunk.data.begin() + 22), keyword);
                carried.xmp.assign(chunk.data.begin() + 22, chunk.data.end());
            }
        }
        return carried;
    }

    // Runs one conversion from start to end: writes the fixture, converts it under the given mode
    // and reads the result back. A failed conversion does not throw here but comes back in the
    // error field. The files keep fixed names in the scratch directory, so a test can open the
    // output again afterwards.
    Carried Convert(const ImageFixture& fixture, ScratchDirectory& scratch, MetadataMode mode, Converter::OutputFormat format, bool keepEXIF = false,
                    bool thumbnail = false, int pngLevel = Converter::DocumentedPNG)
    {
        const std::string input = scratch / "photo.heic";
        const std::string output = scratch / (format == JPEG ? "photo.jpg" : "photo.png");
        fixture.writer.Write(input);
        // This has to come after the write, which sets the file's time to the present.
        Path(input).SetModificationTime(takenTime);
        const Outcome outcome = RunConversionInTask([&](const Converter& converter) {
            // The converter handed in is const, so the settings go on a copy of it.
            Converter configured(converter);
            configured.SetMetadataMode(mode);
            configured.SetPNGCompressionLevel(pngLevel);
            if (thumbnail)
                configured.ExtractThumbnail(Path(input), Path(output), format, 90);
            else
                configured.Convert(Path(input), Path(output), format, 90, keepEXIF);
        });
        Carried carried;
        // After a failure there may be no output to decode, so the reading is skipped and the
        // error is returned with the log.
        if (outcome.error.empty())
            carried = Read(output, format);
        carried.log = outcome.log;
        carried.error = outcome.error;
        return carried;
    }

    const char* Name(Converter::OutputFormat format) { return format == JPEG ? "JPEG" : "PNG"; }

    // exiftool's values (-n: numbers as stored), or nothing when it is not installed.
    std::map<std::string, std::string> Exiftool(const std::string& path,
                                                const std::string& tags = "-IFD0:Orientation -IFD1:Orientation -XMP-tiff:Orientation -Model "
                                                                          "-DateTimeOriginal -GPSLatitude -GPSLongitude -XMP:CreatorTool")
    {
        std::map<std::string, std::string> values;
        // The path stands in single quotes for the shell, so it must not contain one itself.
        // Messages on the error stream are dropped, and a missing program simply gives no lines
        // and an empty map.
        const std::string command = "exiftool -n -S " + tags + " '" + path + "' 2>/dev/null";
        // The deleter closes the pipe on every way out, and unique_ptr does not call it when popen
        // returned null.
        const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        if (!pipe)
            return values;
        char line[512];
        while (std::fgets(line, sizeof line, pipe.get()))
        {
            std::string text(line);
            // Cuts the line end. For a line of nothing but line ends the search gives npos, which
            // plus one is zero, so the whole text is erased.
            text.erase(text.find_last_not_of("\r\n") + 1);
            const std::size_t colon = text.find(": ");
            // Values of the same tag name are joined with commas in the order printed, so
            // orientations of 1 in IFD0, IFD1 and the XMP become "1,1,1". In C++17 the right side
            // of += is evaluated first, so count still sees a new tag as absent and no comma is
            // put before its first value.
            if (colon != std::string::npos)
                values[text.substr(0, colon)] += (values.count(text.substr(0, colon)) ? "," : "") + text.substr(colon + 2);
        }
        return values;
    }

    // The shell returns a status other than zero when the program is not found, so the checks that
    // need it can be passed over on such a machine.
    bool HaveExiftool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }
}

TEST(MetadataMode, IsDocumentedByDefaultAndCopiesCarryIt)
{
    Converter converter;
    EXPECT_EQ(converter.GetMetadataMode(), MetadataMode::Documented);
    converter.SetMetadataMode(MetadataMode::Strip);
    EXPECT_EQ(Converter(converter).GetMetadataMode(), MetadataMode::Strip);
    Converter assigned;
    // The object is declared on its own line first so that this runs the copy assignment; a
    // declaration with an initialiser would run the copy constructor again.
    assigned = converter;
    EXPECT_EQ(assigned.GetMetadataMode(), MetadataMode::Strip);
}

TEST(MetadataMode, CarryKeepsEXIFUprightXMPAndICCInJPEGAndPNG)
{
    for (const bool big : {true, false})
        for (const Converter::OutputFormat format : {JPEG, PNG})
        {
            const std::string what = std::string(Name(format)) + (big ? ", big-endian" : ", little-endian");
            ScratchDirectory scratch;
            EXIFSpec spec;
            spec.bigEndian = big;
            // The thumbnail gives the block an IFD1 with an orientation of its own. At 800 and 200
            // bytes the thumbnail and the maker note stay far below the size of a JPEG segment, so
            // nothing may be trimmed here.
            spec.thumbnailSize = 800;
            spec.makerNoteSize = 200;
            const Photo photo = MakePhoto(spec);
            const Carried carried = Convert(photo.fixture, scratch, MetadataMode::Carry, format);
            ASSERT_EQ(carried.error, "") << what;
            EXPECT_EQ(carried.width, 48u) << what;  // upright
            EXPECT_EQ(carried.height, 64u) << what;
            const EXIFFacts facts = ReadEXIFFacts(carried.exif);
            // The block keeps the byte order it came in; the orientation is changed in place of
            // being rewritten in another order.
            EXPECT_EQ(facts.bigEndian, big) << what;
            EXPECT_EQ(facts.orientation, 1) << what;
            // The embedded thumbnail's orientation must be 1 as well, or a viewer that shows the
            // thumbnail would follow a different turn from the one for the photo.
            EXPECT_EQ(facts.thumbnailOrientation, 1) << what;
            EXPECT_EQ(facts.model, spec.model) << what;
            EXPECT_EQ(facts.dateTimeOriginal, spec.dateTimeOriginal) << what;
            // The coordinates are optional values, and dereferencing an empty one is undefined, so
            // the test stops here if either is missing.
            ASSERT_TRUE(facts.latitude && facts.longitude) << what;
            EXPECT_NEAR(*facts.latitude, FixtureLatitude, 1e-9) << what;
            EXPECT_NEAR(*facts.longitude, FixtureLongitude, 1e-9) << what;
            EXPECT_EQ(facts.thumbnail.size(), spec.thumbnailSize) << what;
            EXPECT_EQ(carried.xmp, uprightXMPPacket) << what;
            EXPECT_EQ(carried.iccProfile, photo.iccProfile) << what;
            EXPECT_EQ(carried.modificationTime, takenTime) << what;
            if (format == PNG)
            {
                // Index 1 is the chunk straight after IHDR. PNG wants the profile before the image
                // data, and a reader that goes through the file in order then has it before the
                // first pixel.
                EXPECT_EQ(PNGChunkTypes(ReadFileBytes(scratch / "photo.png")).at(1), "iCCP") << what;
            }

            // From here on exiftool gives a second opinion. Without it the checks above still
            // stand and the loop goes on to the next combination.
            if (!HaveExiftool())
                continue;
            const auto values = Exiftool(scratch / (format == JPEG ? "photo.jpg" : "photo.png"));
            EXPECT_EQ(values.count("Orientation") ? values.at("Orientation") : "", "1,1,1") << what;  // IFD0, IFD1, XMP
            EXPECT_EQ(values.count("Model") ? values.at("Model") : "", spec.model) << what;
            EXPECT_EQ(values.count("DateTimeOriginal") ? values.at("DateTimeOriginal") : "", spec.dateTimeOriginal) << what;
            // at() throws for a missing tag, so both coordinates are confirmed before they are
            // turned into numbers.
            ASSERT_TRUE(values.count("GPSLatitude") && values.count("GPSLongitude")) << what;
            EXPECT_NEAR(std::stod(values.at("GPSLatitude")), FixtureLatitude, 1e-6) << what;
            EXPECT_NEAR(std::stod(values.at("GPSLongitude")), FixtureLongitude, 1e-6) << what;
            EXPECT_EQ(values.count("CreatorTool") ? values.at("CreatorTool") : "", "Fixture Camera") << what;
        }
}

TEST(MetadataMode, TheParallelPNGWriterCarriesTheSameChunks)
{
    ScratchDirectory scratch;
    EXIFSpec spec;
    spec.bigEndian = false;
    const Photo photo = MakePhoto(spec);
    // The last argument is the PNG level. A level of 6 takes the writer that deflates in bands,
    // while the other tests here use the documented setting.
    const Carried carried = Convert(photo.fixture, scratch, MetadataMode::Carry, PNG, false, false, 6);
    ASSERT_EQ(carried.error, "");
    EXPECT_EQ(carried.width, 48u);
    // The expected block is built anew from the same fields with orientation 1 and compared as a
    // whole, so a change to any other byte of the structure would fail the test.
    EXPECT_EQ(carried.exif, EXIFTIFF([&] {
                  EXIFSpec upright = spec;
                  upright.orientation = 1;
                  return upright;
              }()));
    EXPECT_EQ(carried.xmp, uprightXMPPacket);
    EXPECT_EQ(carried.iccProfile, photo.iccProfile);
    EXPECT_EQ(carried.modificationTime, takenTime);
}

TEST(MetadataMode, CarryTrimsABlockTooLargeForAJPEGSegmentAndWarns)
{
    struct Case
    {
        const char* what;
        std::size_t makerNote;
        std::size_t thumbnail;
        // Says whether the maker note should survive in the JPEG. The thumbnail is expected to go
        // in both cases, as it is the first thing given up.
        bool makerNoteKept;
    };
    // A JPEG segment states its length in 16 bits, so it holds less than 64 KB. In the first case
    // the 70000 bytes of thumbnail are too many, and the 20000 left without it fit. In the second
    // the maker note's 80000 bytes are too many by themselves, so dropping the thumbnail is not
    // enough.
    const Case cases[] = {
        {"thumbnail", 20000, 70000, true},
        {"thumbnail and maker note", 80000, 5000, false},
    };
    for (const Case& c : cases)
        for (const Converter::OutputFormat format : {JPEG, PNG})
        {
            const std::string what = std::string(c.what) + ", " + Name(format);
            ScratchDirectory scratch;
            EXIFSpec spec;
            spec.makerNoteSize = c.makerNote;
            spec.thumbnailSize = c.thumbnail;
            const Photo photo = MakePhoto(spec);
            const Carried carried = Convert(photo.fixture, scratch, MetadataMode::Carry, format);
            ASSERT_EQ(carried.error, "") << what;
            const EXIFFacts facts = ReadEXIFFacts(carried.exif);
            EXPECT_EQ(facts.orientation, 1) << what;
            // The camera model, the orientation and the position must survive the trimming in both
            // cases, since they take little room.
            EXPECT_EQ(facts.model, spec.model) << what;
            EXPECT_TRUE(facts.latitude.has_value()) << what;
            if (format == PNG)
            {
                // eXIf has room for all of it.
                EXPECT_EQ(carried.exif.size(), EXIFTIFF(spec).size()) << what;
                EXPECT_EQ(facts.thumbnail.size(), c.thumbnail) << what;
                EXPECT_EQ(facts.makerNote.size(), c.makerNote) << what;
                continue;
            }
            EXPECT_LE(carried.exif.size(), HEIC::Limits::MaxEXIFSize) << what;
            // The thumbnail goes together with the directory that describes it, so no IFD1 is left
            // pointing at data that is gone.
            EXPECT_FALSE(facts.hasIFD1) << what;
            EXPECT_EQ(facts.makerNote.size(), c.makerNoteKept ? c.makerNote : 0u) << what;
            // The size in the message is that of the whole block before trimming. The size after
            // it is left out of the match, so the test does not depend on how much exactly is cut.
            EXPECT_THAT(carried.log, ::testing::Contains(HasSubstr("Warning: EXIF data of " + std::to_string(EXIFBlock(spec).size()) + " bytes is trimmed to")))
                << what;
        }
}

TEST(MetadataMode, CarryTakesTheEXIFOfTheConvertedImage)
{
    ScratchDirectory scratch;
    EXIFSpec other;
    other.model = "Other Camera";
    EXIFSpec own;
    own.model = "Own Camera";
    Photo photo = MakePhoto(own, false);
    // A second image whose Exif item comes later in item order, as spatial photos have it.
    const std::uint32_t second = photo.fixture.writer.AddHEVCItem(EncodeTestPattern(16, 16));
    const std::uint32_t exif = photo.fixture.writer.AddItem("Exif", EXIFItemData(other));
    // The reference names the second image, not the primary one. Both Exif items have the same
    // type, so a converter that picks by type and position rather than by this reference could
    // report the other camera.
    photo.fixture.writer.AddReference("cdsc", exif, {second});
    for (const Converter::OutputFormat format : {JPEG, PNG})
    {
        const Carried carried = Convert(photo.fixture, scratch, MetadataMode::Carry, format);
        ASSERT_EQ(carried.error, "");
        EXPECT_EQ(ReadEXIFFacts(carried.exif).model, "Own Camera") << Name(format);
        // The photo was made without a packet, so none may turn up in the output.
        EXPECT_TRUE(carried.xmp.empty());
    }
    // keepEXIF in the documented mode takes the same item.
    const Carried kept = Convert(photo.fixture, scratch, MetadataMode::Documented, JPEG, true);
    EXPECT_EQ(ReadEXIFFacts(kept.exif).model, "Own Camera");
}

TEST(MetadataMode, StripKeepsOnlyTheICCProfile)
{
    for (const Converter::OutputFormat format : {JPEG, PNG})
    {
        ScratchDirectory scratch;
        const Photo photo = MakePhoto(EXIFSpec());
        const Carried carried = Convert(photo.fixture, scratch, MetadataMode::Strip, format);
        ASSERT_EQ(carried.error, "") << Name(format);
        // The pixels are still turned upright. With the EXIF gone, nothing else in the output
        // could tell a viewer to turn them.
        EXPECT_EQ(carried.width, 48u) << Name(format);
        EXPECT_TRUE(carried.exif.empty()) << Name(format);
        EXPECT_TRUE(carried.xmp.empty()) << Name(format);
        EXPECT_EQ(carried.iccProfile, photo.iccProfile) << Name(format);
        // The file's time is not part of the stripped metadata: it is carried over under Strip as
        // it is under Carry.
        EXPECT_EQ(carried.modificationTime, takenTime) << Name(format);
    }
}

TEST(MetadataMode, KeepEXIFKeepsItsMeaningInEveryMode)
{
    EXIFSpec spec;
    // Orientation 6 asks for a quarter turn clockwise, the same turn that the fixture's irot 3
    // describes. The stored pixels together with the unedited block therefore still show the photo
    // upright.
    spec.orientation = 6;
    for (const MetadataMode mode : {MetadataMode::Documented, MetadataMode::Carry, MetadataMode::Strip})
    {
        const std::string what = "mode " + std::to_string(static_cast<int>(mode));
        ScratchDirectory scratch;
        const Photo photo = MakePhoto(spec);
        const Carried carried = Convert(photo.fixture, scratch, mode, JPEG, true);
        ASSERT_EQ(carried.error, "") << what;
        EXPECT_EQ(carried.width, 64u) << what;  // as stored
        EXPECT_EQ(carried.exif, EXIFBlock(spec)) << what;  // unedited: its orientation applies
        // The XMP goes along under Carry, unedited too.
        EXPECT_EQ(carried.xmp, mode == MetadataMode::Carry ? xmpPacket : std::string()) << what;
        EXPECT_EQ(carried.iccProfile, photo.iccProfile) << what;
        // Both sides are truth values: under Carry and Strip the times must match, and under the
        // documented mode they must differ.
        EXPECT_EQ(carried.modificationTime == takenTime, mode != MetadataMode::Documented) << what;
    }
}

TEST(MetadataMode, TheDocumentedModeWritesWhatItAlwaysDid)
{
    ScratchDirectory scratch;
    const Photo photo = MakePhoto(EXIFSpec());
    const Carried png = Convert(photo.fixture, scratch, MetadataMode::Documented, PNG);
    ASSERT_EQ(png.error, "");
    const std::vector<std::string> types = PNGChunkTypes(ReadFileBytes(scratch / "photo.png"));
    EXPECT_EQ(types.front(), "IHDR");
    // Between the first chunk and the last there may be image data and nothing else, so a profile,
    // EXIF or text chunk fails the test. Writing i + 1 on the left avoids subtracting from an
    // unsigned size.
    for (std::size_t i = 1; i + 1 < types.size(); ++i)
        EXPECT_EQ(types[i], "IDAT");
    EXPECT_NE(png.modificationTime, takenTime);
    const Carried jpeg = Convert(photo.fixture, scratch, MetadataMode::Documented, JPEG);
    EXPECT_TRUE(jpeg.exif.empty());
    EXPECT_TRUE(jpeg.xmp.empty());
    // In this mode the JPEG carries the profile although the PNG above does not; the two formats
    // differ here and the test holds them to it.
    EXPECT_EQ(jpeg.iccProfile, photo.iccProfile);
    EXPECT_NE(jpeg.modificationTime, takenTime);
}

TEST(MetadataMode, AThumbnailCarriesItsICCProfileButNoEXIFOrXMP)
{
    for (const MetadataMode mode : {MetadataMode::Carry, MetadataMode::Strip})
        for (const Converter::OutputFormat format : {JPEG, PNG})
        {
            ScratchDirectory scratch;
            Photo photo = MakePhoto(EXIFSpec());
            // The thumbnail's item must be the last one added when its id is taken from the back
            // of the list below, so nothing may be added to the fixture in between.
            AddThumbnail(photo.fixture, 32, 24);
            // The thumbnail shares the photo's colour: its own colr, the same profile.
            const std::uint32_t thumbnail = photo.fixture.writer.items.back().id;
            photo.fixture.writer.Associate(thumbnail, photo.fixture.writer.AddProperty(ColrICCBox(photo.iccProfile)));
            // The last two arguments are keepEXIF, off, and thumbnail, on.
            const Carried carried = Convert(photo.fixture, scratch, mode, format, false, true);
            ASSERT_EQ(carried.error, "") << Name(format);
            // The photo would come out 48 wide and the thumbnail is 32 wide, so the width shows
            // which image was written.
            EXPECT_EQ(carried.width, 32u) << Name(format);
            EXPECT_TRUE(carried.exif.empty()) << Name(format);
            EXPECT_TRUE(carried.xmp.empty()) << Name(format);
            EXPECT_EQ(carried.iccProfile, photo.iccProfile) << Name(format);
        }
}

TEST(MetadataMode, AMalformedEXIFBlockIsLeftOutWithAWarningAndTheConversionGoesOn)
{
    EXIFSpec spec;
    Bytes item = EXIFItemData(spec);
    // IFD0 (at TIFF offset 8, item offset 18) claims far more entries than the block holds.
    item[18] = 0x0F;
    // Together the two bytes read 0x0FFF in big-endian order, which is 4095 entries. At 12 bytes
    // each they would need 49140 bytes.
    item[19] = 0xFF;
    // This photo is neither turned nor given a packet or a profile, so the damaged EXIF item is
    // the one thing the mode has to deal with.
    Photo photo{SingleImage(64, 48)};
    AddExif(photo.fixture, item);
    for (const Converter::OutputFormat format : {JPEG, PNG})
    {
        ScratchDirectory scratch;
        const Carried carried = Convert(photo.fixture, scratch, MetadataMode::Carry, format);
        // The damage must not reach the caller as a failure: the image is written and the log
        // holds the warning.
        ASSERT_EQ(carried.error, "") << Name(format);
        EXPECT_TRUE(carried.exif.empty()) << Name(format);
        EXPECT_THAT(carried.log, ::testing::Contains("Warning: EXIF data is malformed where its orientation lies and is left out")) << Name(format);
    }
}

TEST(MetadataMode, CorpusPhotosKeepTheirOwnCameraData)
{
    const std::string input = CorpusFile("spatial_photo.heic");
    // The photo is not built by the test, so a machine without it skips the test and does not fail
    // it.
    if (input.empty())
        GTEST_SKIP() << "spatial_photo.heic is not in the corpus";
    for (const Converter::OutputFormat format : {JPEG, PNG})
    {
        ScratchDirectory scratch;
        const std::string output = scratch / (format == JPEG ? "spatial.jpg" : "spatial.png");
        Converter converter;
        converter.SetMetadataMode(MetadataMode::Carry);
        // The converter is called directly and not through the helper, which would write a fixture
        // and set its time. An exception here fails the test.
        converter.Convert(Path(input), Path(output), format, 90, false);
        const Carried carried = Read(output, format);
        const EXIFFacts facts = ReadEXIFFacts(carried.exif);
        EXPECT_EQ(facts.model, "Apple Vision Pro") << Name(format);
        // The photo holds more than one image, and the lens name tells whose EXIF block was taken.
        EXPECT_THAT(facts.lensModel, HasSubstr("Left Main Camera")) << Name(format);
        EXPECT_TRUE(facts.latitude.has_value()) << Name(format);
        EXPECT_THAT(carried.xmp, HasSubstr("SpatialCapture")) << Name(format);
        EXPECT_FALSE(carried.iccProfile.empty()) << Name(format);
        // The expected time is the corpus file's own, read at this point, as the test does not set
        // one.
        EXPECT_EQ(carried.modificationTime, Path(input).GetModificationTime()) << Name(format);
    }
}

// A phone's portrait photo (a grid turned by irot 3) with a 190 KB EXIF block, as some phones
// write, converted on several threads: the JPEG is encoded as the tiles land, with the block
// trimmed before.
TEST(MetadataMode, APhonePhotoWithAHugeEXIFBlockOnSeveralThreads)
{
    PhoneLayoutOptions options;
    // The sides are no multiples of the 64-pixel tiles: 200 needs four tiles across and 136 needs
    // three down, so the tiles at the right and the bottom are cut. Upright, the photo is 136 by
    // 200.
    options.width = 200;
    options.height = 136;
    options.tileWidth = 64;
    options.tileHeight = 64;
    options.rotation = 3;
    options.thumbnail = false;
    PhoneLayout phone = MakePhoneLayout(options);
    EXIFSpec spec;
    spec.bigEndian = false;
    // The thumbnail takes 153600 bytes and the maker note 40960. Without the thumbnail the rest
    // fits into one JPEG segment, so the maker note has to stay.
    spec.thumbnailSize = 150 * 1024;
    spec.makerNoteSize = 40 * 1024;
    // The layout comes with an Exif item of its own; its data is replaced before the file is
    // written, and its id and references stay as they are.
    phone.writer.Item(phone.exifID).data = EXIFItemData(spec);
    ScratchDirectory scratch;
    phone.writer.Write(scratch / "phone.heic");
    for (const Converter::OutputFormat format : {JPEG, PNG})
    {
        const std::string output = scratch / (format == JPEG ? "phone.jpg" : "phone.png");
        const Outcome outcome = RunConversionInTask([&](const Converter& converter) {
            Converter configured(converter);
            configured.SetMetadataMode(MetadataMode::Carry);
            // The thread count is why this test sets up its own conversion: the helper used
            // elsewhere has no parameter for it and takes an ImageFixture, not this layout.
            configured.SetDecodingThreads(4);
            configured.Convert(Path(scratch / "phone.heic"), Path(output), format, 90, false);
        });
        ASSERT_EQ(outcome.error, "") << Name(format);
        const Carried carried = Read(output, format);
        EXPECT_EQ(carried.width, 136u) << Name(format);
        EXPECT_EQ(carried.height, 200u) << Name(format);
        const EXIFFacts facts = ReadEXIFFacts(carried.exif);
        EXPECT_EQ(facts.orientation, 1) << Name(format);
        EXPECT_EQ(facts.dateTimeOriginal, spec.dateTimeOriginal) << Name(format);
        EXPECT_TRUE(facts.latitude.has_value()) << Name(format);
        // The PNG keeps IFD1, as its chunk has room for the whole block, and the JPEG loses it to
        // the trimming.
        EXPECT_EQ(facts.hasIFD1, format == PNG) << Name(format);
        EXPECT_EQ(facts.makerNote.size(), spec.makerNoteSize) << Name(format);  // fits once the thumbnail is gone
        EXPECT_EQ(carried.iccProfile, phone.iccProfile) << Name(format);
    }
}

TEST(MetadataMode, AnEXIFOrXMPItemThatCannotBeReadIsLeftOutWithAWarning)
{
    // Both items say their data lies in idat, which the file does not have.
    Photo photo = MakePhoto(EXIFSpec());
    // The items are taken by reference so that the change reaches the fixture. The image item and
    // its properties are left alone, so the pixels and the profile can still be read.
    for (ItemSpec& item : photo.fixture.writer.items)
        if (item.type == "Exif" || item.type == "mime")
            item.constructionMethod = 1;
    ScratchDirectory scratch;
    // Under Carry the metadata is an extra: two unreadable items cost two warnings, and the
    // picture and its profile are written all the same.
    const Carried carried = Convert(photo.fixture, scratch, MetadataMode::Carry, JPEG);
    ASSERT_EQ(carried.error, "");
    EXPECT_TRUE(carried.exif.empty());
    EXPECT_TRUE(carried.xmp.empty());
    EXPECT_EQ(carried.iccProfile, photo.iccProfile);
    EXPECT_THAT(carried.log, ::testing::Contains("Warning: EXIF data cannot be read and is left out: META.IDAT box is missing"));
    EXPECT_THAT(carried.log, ::testing::Contains("Warning: XMP data cannot be read and is left out: META.IDAT box is missing"));
    // keepEXIF asks for the block itself: its failure stays the conversion's, as documented.
    EXPECT_EQ(Convert(photo.fixture, scratch, MetadataMode::Carry, JPEG, true).error, "META.IDAT box is missing");
}

namespace
{
    // The fixture's item with four bytes of its TIFF structure replaced, at `at` from the
    // structure's start (the item holds the offset field and "Exif\0\0" before it).
    Bytes ItemWith(const EXIFSpec& spec, std::size_t at, const std::string& bytes)
    {
        Bytes item = EXIFItemData(spec);
        // The ten bytes skipped are the four of the offset field and the six of "Exif" with its
        // two zeros. An offset of 4 from the structure's start is thus byte 14 of the item. The
        // replacement must end inside the item, as the copy overwrites and does not extend it.
        std::copy(bytes.begin(), bytes.end(), item.begin() + 10 + static_cast<std::ptrdiff_t>(at));
        return item;
    }

    // No offset field, then the text.
    Bytes TextItem(const std::string& text)
    {
        // The vector starts as zeros and the text is copied behind the first four, which stand
        // where other items have the offset field. Those four are cut off again when keepEXIF
        // writes the block.
        Bytes item(4 + text.size(), 0);
        std::copy(text.begin(), text.end(), item.begin() + 4);
        return item;
    }
}

// A viewer that reads an orientation behind a broken header turns the upright pixels again, so
// under Carry such a block is left out; a payload that is no TIFF structure is no EXIF at all.
// keepEXIF's pixels are as stored, so there the block still goes as the file holds it.
TEST(MetadataMode, CarryLeavesOutAnEXIFBlockWhoseOrientationCannotBeRead)
{
    EXIFSpec big;
    // Orientation 6 is set so that the block would matter: a viewer that read it in spite of the
    // damage would turn the upright pixels once more.
    big.orientation = 6;
    EXIFSpec little = big;
    little.bigEndian = false;
    // The three messages tell apart a header that is wrong, a payload that does not look like TIFF
    // at all, and a good header whose directory cannot be reached.
    const std::string noHeader = "Warning: EXIF data has no valid TIFF header and is left out";
    const std::string noTIFF = "Warning: EXIF data holds no TIFF structure and is left out";
    const std::string malformed = "Warning: EXIF data is malformed where its orientation lies and is left out";
    // A TIFF header is MM or II, then 42 in that byte order, then the offset of IFD0. The first
    // three cases have the 42 swapped, a 43, and a 42 in the wrong order for II. The next two
    // break the offset: 0x7F000000 lies far past the end, and 2 lies inside the eight-byte header.
    // The strings are given their length of 4 because they contain zeros.
    const struct
    {
        const char* what;
        Bytes item;
        std::string warning;
    } cases[] = {
        {"MM*\\0", ItemWith(big, 0, std::string("MM*\0", 4)), noHeader},
        {"MM\\0+", ItemWith(big, 0, std::string("MM\0+", 4)), noHeader},
        {"II\\0*", ItemWith(little, 0, std::string("II\0*", 4)), noHeader},
        {"IFD0 past the end", ItemWith(big, 4, std::string("\x7F\0\0\0", 4)), malformed},
        {"IFD0 in the header", ItemWith(little, 4, std::string("\x02\0\0\0", 4)), malformed},
        {"text", TextItem("no TIFF here, only words"), noTIFF},
        {"three bytes", Bytes{0, 0, 6}, noTIFF},
    };
    for (const auto& c : cases)
    {
        const Photo photo = MakePhoto(c.item, xmpPacket);
        for (const Converter::OutputFormat format : {JPEG, PNG})
        {
            const std::string what = std::string(c.what) + ", " + Name(format);
            ScratchDirectory scratch;
            const Carried carried = Convert(photo.fixture, scratch, MetadataMode::Carry, format);
            ASSERT_EQ(carried.error, "") << what;
            EXPECT_EQ(carried.width, 48u) << what;  // upright
            EXPECT_TRUE(carried.exif.empty()) << what;
            // The EXIF reader could pass over a block it does not recognise, so the raw APP1
            // payloads are checked as well. For a PNG this list is always empty.
            EXPECT_TRUE(carried.app1.empty()) << what;
            EXPECT_EQ(carried.xmp, uprightXMPPacket) << what;  // the rest goes on
            EXPECT_THAT(carried.log, ::testing::Contains(c.warning)) << what;
            if (!HaveExiftool())
                continue;
            // The EXIF orientation is asked for along with the XMP's. If a block had slipped
            // through, its value would be joined to the other and the result would not be a lone
            // "1".
            const auto values = Exiftool(scratch / (format == JPEG ? "photo.jpg" : "photo.png"), "-EXIF:Orientation -XMP-tiff:Orientation");
            EXPECT_EQ(values.count("Orientation") ? values.at("Orientation") : "", "1") << what;  // the XMP's only
        }
        ScratchDirectory scratch;
        const Carried kept = Convert(photo.fixture, scratch, MetadataMode::Documented, JPEG, true);
        ASSERT_EQ(kept.error, "") << c.what;
        EXPECT_EQ(kept.width, 64u) << c.what;  // as stored
        // The item less its offset field, as documented, or the whole of a shorter one.
        const Bytes stored = c.item.size() < 4 ? c.item : Bytes(c.item.begin() + 4, c.item.end());
        // Comparing the whole list also shows that there is exactly one APP1 segment besides the
        // XMP, and that it holds these bytes unchanged. The three-byte item has no full offset
        // field to remove, so it is expected as it is.
        EXPECT_EQ(kept.app1, std::vector<Bytes>{stored}) << c.what;
    }
}

// Every valid way to write the XMP's orientation is set to 1 for upright pixels; a packet that
// is not well-formed could hold one that nobody can find, so it is left out.
TEST(MetadataMode, CarrySetsTheXMPOrientationInEveryFormAndLeavesOutMalformedXML)
{
    // Makes a variant of the standard packet by replacing the first match. The text to replace
    // must occur in the packet: otherwise find returns npos and replace throws.
    const auto with = [](const std::string& from, const std::string& to) {
        std::string packet = xmpPacket;
        packet.replace(packet.find(from), from.size(), to);
        return packet;
    };
    // The end of the Description tag, from the tiff namespace up to the closing slash. Most cases
    // swap this piece, for the input and again for the expected result, so the rest of the packet
    // must come through untouched.
    const std::string attribute = "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Orientation=\"6\"/>";
    // Here the tag is closed with a plain bracket, so the orientation can stand inside as an
    // element and an end tag has to follow.
    const std::string element = "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"><tiff:Orientation>6</tiff:Orientation></rdf:Description>";
    const struct
    {
        const char* what;
        std::string packet;
        std::string upright;  // empty: left out
    } cases[] = {
        {"spaces around =", with(attribute, "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Orientation =\n '6'/>"),
         with(attribute, "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Orientation =\n '1'/>")},
        {"another prefix", with(attribute, "xmlns:t=\"http://ns.adobe.com/tiff/1.0/\" t:Orientation=\"6\"/>"),
         with(attribute, "xmlns:t=\"http://ns.adobe.com/tiff/1.0/\" t:Orientation=\"1\"/>")},
        // Six bytes become one: the padding before the trailer grows by five.
        {"a character reference", with(attribute, "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Orientation=\"&#x36;\"/>"),
         [] {
             std::string packet = uprightXMPPacket;
             return packet.insert(packet.find("<?xpacket end"), 5, ' ');
         }()},
        {"an element", with(attribute, element), with(attribute, "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"><tiff:Orientation>1</tiff:Orientation></rdf:Description>")},
        {"a qualified value", with(attribute, "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"><tiff:Orientation rdf:parseType=\"Resource\"><rdf:value>8</rdf:value>"
                                              "</tiff:Orientation></rdf:Description>"),
         with(attribute, "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"><tiff:Orientation rdf:parseType=\"Resource\"><rdf:value>1</rdf:value>"
                         "</tiff:Orientation></rdf:Description>")},
        {"exif's", with(attribute, "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" exif:Orientation=\"3\"/>"),
         with(attribute, "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" exif:Orientation=\"1\"/>")},
        {"not well-formed", with("</rdf:RDF>", "</rdf:rdf>"), ""},
    };
    for (const auto& c : cases)
    {
        const Photo photo = MakePhoto(EXIFItemData(EXIFSpec()), c.packet);
        const std::string& upright = c.upright;
        for (const Converter::OutputFormat format : {JPEG, PNG})
        {
            const std::string what = std::string(c.what) + ", " + Name(format);
            ScratchDirectory scratch;
            const Carried carried = Convert(photo.fixture, scratch, MetadataMode::Carry, format);
            ASSERT_EQ(carried.error, "") << what;
            EXPECT_EQ(carried.xmp, upright) << what;
            // The EXIF block goes on with its orientation set to 1 even in the case where the
            // packet is left out; the two are handled apart.
            EXPECT_EQ(ReadEXIFFacts(carried.exif).orientation, 1) << what;
            if (upright.empty())
            {
                // The match ends with the reason, so whatever detail the log adds after it does
                // not matter.
                EXPECT_THAT(carried.log, ::testing::Contains(HasSubstr("Warning: XMP data is not well-formed XML and is left out: mismatched tag"))) << what;
            }
            if (!HaveExiftool() || upright.empty())
                continue;
            // Both namespaces are asked for because one case writes the orientation under exif and
            // the others under tiff. A packet holds one of them, so a single "1" is expected.
            const auto values = Exiftool(scratch / (format == JPEG ? "photo.jpg" : "photo.png"), "-XMP-tiff:Orientation -XMP-exif:Orientation");
            EXPECT_EQ(values.count("Orientation") ? values.at("Orientation") : "", "1") << what;
        }
        // With the stored pixels the packet goes as stored, whatever it holds.
        ScratchDirectory scratch;
        // Here keepEXIF is on under Carry, so the pixels are not turned and the packet's
        // orientation must not be touched. Even the packet that is not well-formed is expected
        // back character for character.
        const Carried kept = Convert(photo.fixture, scratch, MetadataMode::Carry, JPEG, true);
        ASSERT_EQ(kept.error, "") << c.what;
        EXPECT_EQ(kept.xmp, c.packet) << c.what;
    }
}
