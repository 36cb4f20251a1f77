#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metadata/XMPEditor.hpp"

TEST(XMPEditor, SetsTheTIFFOrientationToOneInEitherForm)
{
    struct Case
    {
        const char* what;
        std::string packet;
        std::string upright;
    };
    const Case cases[] = {
        {"attribute", R"(<rdf:Description tiff:Orientation="6" tiff:Make="X"/>)", R"(<rdf:Description tiff:Orientation="1" tiff:Make="X"/>)"},
        {"single quotes", "<d tiff:Orientation='8'/>", "<d tiff:Orientation='1'/>"},
        {"element", "<tiff:Orientation>3</tiff:Orientation>", "<tiff:Orientation>1</tiff:Orientation>"},
        {"two of them", R"(<a tiff:Orientation="5"/><tiff:Orientation>7</tiff:Orientation>)",
         R"(<a tiff:Orientation="1"/><tiff:Orientation>1</tiff:Orientation>)"},
        {"already upright", R"(<d tiff:Orientation="1"/>)", R"(<d tiff:Orientation="1"/>)"},
        // Not one digit from 2 to 8: left as it is.
        {"out of range", R"(<d tiff:Orientation="9"/>)", R"(<d tiff:Orientation="9"/>)"},
        {"two digits", R"(<d tiff:Orientation="66"/>)", R"(<d tiff:Orientation="66"/>)"},
        {"no value", R"(<d tiff:Orientation=")", R"(<d tiff:Orientation=")"},
        {"cut short", "<tiff:Orientation>6", "<tiff:Orientation>6"},
        {"another name", R"(<d tiff:OrientationX="6" exif:Orientation="6"/>)", R"(<d tiff:OrientationX="6" exif:Orientation="6"/>)"},
        {"at the very end", "tiff:Orientation", "tiff:Orientation"},
        {"nothing", "", ""},
    };
    for (const Case& c : cases)
    {
        std::vector<std::uint8_t> packet(c.packet.begin(), c.packet.end());
        const bool edited = HEIC::XMP::MakeUpright(packet);
        EXPECT_EQ(std::string(packet.begin(), packet.end()), c.upright) << c.what;
        EXPECT_EQ(edited, c.packet != c.upright) << c.what;
    }
}
