// Writes the Python tests' HEIC fixtures into the directory given, with the test-side writer,
// and item-queries.txt: what File's item queries answer for some of them
// (support/ItemQueryAnswers.hpp), for the tests to compare with the module's answers.
#include <cstdio>
#include <exception>
#include <string>

#include "conversion/Fixtures.hpp"
#include "support/AV1Fixtures.hpp"
#include "support/ColourProfiles.hpp"
#include "support/EXIFWriter.hpp"
#include "support/HDRFixtures.hpp"
#include "support/HEICWriter.hpp"
#include "support/ItemQueryAnswers.hpp"
#include "support/WideFixtures.hpp"

using namespace TessalumeTest;

namespace
{
    const char* const OrientedXMP =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Orientation=\"6\"/></rdf:RDF></x:xmpmeta>";

    // 64x48 stored, turned a quarter clockwise by irot (EXIF Orientation 6 says the same), with
    // an ICC profile, EXIF, XMP and a thumbnail of 32x24 stored.
    void WriteOriented(const std::string& path)
    {
        ImageFixture fixture = SingleImage(64, 48, 3);
        fixture.writer.Associate(fixture.primaryID, fixture.writer.AddProperty(ColrICCBox(MakeICCProfile(536, 5))));
        fixture.Rotate(3);
        AddExif(fixture, EXIFItemData(EXIFSpec()));
        const std::string xmp = OrientedXMP;
        const std::uint32_t xmpID = fixture.writer.AddItem("mime", Bytes(xmp.begin(), xmp.end()));
        fixture.writer.Item(xmpID).contentType = "application/rdf+xml";
        fixture.writer.AddReference("cdsc", xmpID, {fixture.primaryID});
        AddThumbnail(fixture, 32, 24, std::uint8_t(3));
        fixture.writer.Write(path);
    }

    // 64x48 tagged with a Display P3 profile, which Little CMS can convert from.
    void WriteDisplayP3(const std::string& path)
    {
        ImageFixture fixture = SingleImage(64, 48, 4);
        fixture.writer.Associate(fixture.primaryID, fixture.writer.AddProperty(ColrICCBox(DisplayP3Profile())));
        fixture.writer.Write(path);
    }

    // Three images shown (64x48, 32x32 the primary, 48x16) and a hidden one.
    void WriteCollection(const std::string& path)
    {
        HEICWriter writer;
        const unsigned sizes[][2] = {{64, 48}, {32, 32}, {48, 16}, {16, 16}};
        std::uint32_t ids[4] = {};
        for (unsigned index = 0; index < 4; ++index)
            ids[index] = writer.AddHEVCItem(EncodeHEVC(MakeTestPattern(sizes[index][0], sizes[index][1], index + 1), Lossless()));
        writer.Item(ids[3]).hidden = true;
        writer.primaryItemID = ids[1];
        writer.Write(path);
    }

    void WriteDeepAlpha(const std::string& path)
    {
        ImageFileOptions options;
        options.format = PixelFormat::YUV420P10LE;
        options.alpha = true;
        options.compatibleBrands = {"mif1", "heic", "heix"};
        options.majorBrand = "heix";
        MakeImageFile(options).writer.Write(path);
    }

    // An image whose ispe declares 60000 x 60000 pixels over a small picture.
    void WriteHugeDeclared(const std::string& path)
    {
        HEICWriter writer;
        const EncodedPicture picture = EncodeHEVC(MakeTestPattern(64, 48, 1));
        const std::uint32_t id = writer.AddItem("hvc1", picture.ItemData());
        writer.Associate(id, writer.AddProperty(HVCCBox(picture)), true);
        writer.Associate(id, writer.AddProperty(ISPEBox(60000, 60000)));
        writer.primaryItemID = id;
        writer.Write(path);
    }

    // A phone-like grid of 1024x768 with a 320x240 thumbnail and EXIF.
    void WritePhone(const std::string& path)
    {
        PhoneLayoutOptions options;
        options.width = 1024;
        options.height = 768;
        MakePhoneLayout(options).writer.Write(path);
    }

    void WriteAV1Grid(const std::string& path) { MakeAV1ImageFile(AV1GridWithEveryReference()).writer.Write(path); }

    // 4032x3024 in 48 tiles of one picture: a conversion long enough to be interrupted.
    void WriteLargePhone(const std::string& path)
    {
        MakePhoneLayout(PhoneLayoutOptions()).writer.Write(path);
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string directory = argv[1];
    try
    {
        WriteOriented(directory + "/oriented.heic");
        WriteCollection(directory + "/collection.heic");
        WriteDeepAlpha(directory + "/deep-alpha.heic");
        WriteHugeDeclared(directory + "/huge-declared.heic");
        WritePhone(directory + "/phone.heic");
        WriteDisplayP3(directory + "/display-p3.heic");
        WriteLargePhone(directory + "/phone-12mp.heic");
        MakeHDRFile().image.writer.Write(directory + "/pq.heic");
        WriteAV1Grid(directory + "/av1-grid.avif");
        const std::string answers = directory + "/item-queries.txt";
        std::remove(answers.c_str());
        for (const char* name : {"phone.heic", "oriented.heic", "deep-alpha.heic", "collection.heic", "av1-grid.avif"})
            AppendItemQueryAnswers(answers, directory + "/" + name, name);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
