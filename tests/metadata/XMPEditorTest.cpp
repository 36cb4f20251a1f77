/*
 * Tests a scan that reads orientation values from an XMP packet and an edit that sets them to 1.
 * Bare or Packet wraps a short RDF body, and Check passes the result to ScanPacket, then to
 * MakeUpright, then edits the edited packet once more. The outcome is Edited when a value from 2
 * to 8 was replaced, Unchanged when there was nothing to replace, and LeftOut, with an empty
 * packet and a warning, when the XML is rejected. Where a trailer follows the root, spaces before
 * it make up for lost bytes.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metadata/XMPEditor.hpp"
#include "metadata/XMPScan.hpp"

using HEIC::XMP::Outcome;

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // B and S copy byte for byte, so the byte order mark and invalid UTF-8 in the packets pass
    // through unchanged.
    Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }
    std::string S(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

    constexpr std::size_t padding = 20;

    // x:xmpmeta and rdf:RDF with the usual prefixes declared around the body.
    std::string Bare(const std::string& body)
    {
        return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
               "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmlns:q=\"http://example.com/q/\">" +
               body + "</rdf:RDF></x:xmpmeta>";
    }

    // A whole packet as cameras write it: the wrapper (its begin attribute holds a byte order
    // mark) around Bare's, padding before its end.
    std::string Packet(const std::string& body, std::size_t paddingSize = padding)
    {
        return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n" + Bare(body) + "\n" + std::string(paddingSize, ' ') +
               "<?xpacket end=\"w\"?>";
    }

    struct Case
    {
        const char* what;
        std::string body;
        std::vector<std::string> found;  // the orientation values, as read
        std::string upright;             // the body afterwards; ignored when left out
        Outcome outcome;
    };

    // Runs one packet through the scan and the edit. keepsLength is true only for packets with a
    // trailer to pad before, and expected is not looked at when the outcome is LeftOut.
    void Check(const Case& c, const std::string& packet, const std::string& expected, bool keepsLength)
    {
        const Bytes bytes = B(packet);
        const HEIC::XMP::PacketScan scan = HEIC::XMP::ScanPacket(bytes.data(), bytes.size());
        std::vector<std::string> found;
        for (const HEIC::XMP::OrientationValue& value : scan.orientations)
            found.push_back(value.text);
        // Compares the values in document order. References are resolved, but spaces and leading
        // zeros remain, as in "06". A rejected packet has to report no values, even if one came
        // before the error.
        EXPECT_EQ(found, c.found) << c.what;
        // The scan and the edit have to agree: a malformed packet has an error text and ends as
        // LeftOut, a well-formed one has neither.
        EXPECT_EQ(scan.wellFormed, c.outcome != Outcome::LeftOut) << c.what;
        EXPECT_EQ(scan.error.empty(), scan.wellFormed) << c.what;

        const HEIC::XMP::EditResult result = HEIC::XMP::MakeUpright(bytes);
        EXPECT_EQ(result.outcome, c.outcome) << c.what;
        // A warning comes with LeftOut alone; a value such as 9 is passed over in silence.
        EXPECT_EQ(result.warning.empty(), c.outcome != Outcome::LeftOut) << c.what;
        if (c.outcome == Outcome::LeftOut)
        {
            EXPECT_TRUE(result.packet.empty()) << c.what;
            // For these cases expected was built from an empty upright body, so the comparisons
            // below would mean nothing.
            return;
        }
        EXPECT_EQ(S(result.packet), expected) << c.what;
        if (keepsLength)
        {
            EXPECT_EQ(result.packet.size(), bytes.size()) << c.what;
        }
        // Nothing is left for a second edit.
        EXPECT_EQ(HEIC::XMP::MakeUpright(result.packet).outcome, Outcome::Unchanged) << c.what;
    }
}

TEST(XMPEditor, FindsAndSetsEveryFormOfTheOrientation)
{
    // The start tag is left open, so that each case can add its own attributes and close it in its
    // own way.
    const std::string d = "<rdf:Description rdf:about=\"\"";
    // Only the value becomes 1; the quotes, spaces, CDATA markers, datatype and qualifiers around
    // it stay. Names count by namespace, not by prefix: t:Orientation is found once t is bound to
    // the tiff URI, while tiff:Orientation is ignored when tiff is bound elsewhere. In a qualified
    // value rdf:value is edited, and a q:note of 6 beside it is not.
    const Case cases[] = {
        {"attribute", d + R"( tiff:Orientation="6" tiff:Make="X"/>)", {"6"}, d + R"( tiff:Orientation="1" tiff:Make="X"/>)", Outcome::Edited},
        {"single quotes", d + " tiff:Orientation='8'/>", {"8"}, d + " tiff:Orientation='1'/>", Outcome::Edited},
        {"element", d + "><tiff:Orientation>3</tiff:Orientation></rdf:Description>", {"3"},
         d + "><tiff:Orientation>1</tiff:Orientation></rdf:Description>", Outcome::Edited},
        {"two of them", d + R"( tiff:Orientation="5"/>)" + d + "><tiff:Orientation>7</tiff:Orientation></rdf:Description>", {"5", "7"},
         d + R"( tiff:Orientation="1"/>)" + d + "><tiff:Orientation>1</tiff:Orientation></rdf:Description>", Outcome::Edited},
        {"exif's", d + R"( exif:Orientation="6"><exif:Orientation>2</exif:Orientation></rdf:Description>)", {"6", "2"},
         d + R"( exif:Orientation="1"><exif:Orientation>1</exif:Orientation></rdf:Description>)", Outcome::Edited},
        {"spaces around =", d + " tiff:Orientation = \"6\"/>", {"6"}, d + " tiff:Orientation = \"1\"/>", Outcome::Edited},
        {"newlines and tabs around =", d + "\n tiff:Orientation\n=\t'6'\n/>", {"6"}, d + "\n tiff:Orientation\n=\t'1'\n/>", Outcome::Edited},
        {"another prefix", d + R"( xmlns:t="http://ns.adobe.com/tiff/1.0/" t:Orientation="6"/>)", {"6"},
         d + R"( xmlns:t="http://ns.adobe.com/tiff/1.0/" t:Orientation="1"/>)", Outcome::Edited},
        {"another prefix for exif", d + R"( xmlns:e="http://ns.adobe.com/exif/1.0/"><e:Orientation>8</e:Orientation></rdf:Description>)", {"8"},
         d + R"( xmlns:e="http://ns.adobe.com/exif/1.0/"><e:Orientation>1</e:Orientation></rdf:Description>)", Outcome::Edited},
        {"default namespace", d + R"(><Orientation xmlns="http://ns.adobe.com/tiff/1.0/">6</Orientation></rdf:Description>)", {"6"},
         d + R"(><Orientation xmlns="http://ns.adobe.com/tiff/1.0/">1</Orientation></rdf:Description>)", Outcome::Edited},
        {"decimal reference", d + R"( tiff:Orientation="&#54;"/>)", {"6"}, d + R"( tiff:Orientation="1"/>)", Outcome::Edited},
        {"hexadecimal reference", d + "><tiff:Orientation>&#x36;</tiff:Orientation></rdf:Description>", {"6"},
         d + "><tiff:Orientation>1</tiff:Orientation></rdf:Description>", Outcome::Edited},
        {"leading zero", d + R"( tiff:Orientation="06"/>)", {"06"}, d + R"( tiff:Orientation="1"/>)", Outcome::Edited},
        {"space around the text", d + "><tiff:Orientation>\n  6\n</tiff:Orientation></rdf:Description>", {"\n  6\n"},
         d + "><tiff:Orientation>\n  1\n</tiff:Orientation></rdf:Description>", Outcome::Edited},
        {"CDATA", d + "><tiff:Orientation><![CDATA[6]]></tiff:Orientation></rdf:Description>", {"6"},
         d + "><tiff:Orientation><![CDATA[1]]></tiff:Orientation></rdf:Description>", Outcome::Edited},
        {"typed literal", d + "><tiff:Orientation rdf:datatype=\"http://www.w3.org/2001/XMLSchema#integer\">6</tiff:Orientation></rdf:Description>", {"6"},
         d + "><tiff:Orientation rdf:datatype=\"http://www.w3.org/2001/XMLSchema#integer\">1</tiff:Orientation></rdf:Description>", Outcome::Edited},
        // Qualified values: the value is rdf:value's, the qualifier stays.
        {"parseType Resource", d + R"(><tiff:Orientation rdf:parseType="Resource"><rdf:value>6</rdf:value><q:note>6</q:note></tiff:Orientation></rdf:Description>)",
         {"6"}, d + R"(><tiff:Orientation rdf:parseType="Resource"><rdf:value>1</rdf:value><q:note>6</q:note></tiff:Orientation></rdf:Description>)",
         Outcome::Edited},
        {"rdf:value attribute", d + R"(><tiff:Orientation rdf:value="8" q:note="6"/></rdf:Description>)", {"8"},
         d + R"(><tiff:Orientation rdf:value="1" q:note="6"/></rdf:Description>)", Outcome::Edited},
        {"nested description", d + "><tiff:Orientation><rdf:Description><rdf:value>3</rdf:value></rdf:Description></tiff:Orientation></rdf:Description>",
         {"3"}, d + "><tiff:Orientation><rdf:Description><rdf:value>1</rdf:value></rdf:Description></tiff:Orientation></rdf:Description>",
         Outcome::Edited},
        {"description in a structure", d + R"(><q:struct><rdf:Description tiff:Orientation="6"/></q:struct></rdf:Description>)", {"6"},
         d + R"(><q:struct><rdf:Description tiff:Orientation="1"/></q:struct></rdf:Description>)", Outcome::Edited},
        {"already upright", d + R"( tiff:Orientation="1"/>)", {"1"}, d + R"( tiff:Orientation="1"/>)", Outcome::Unchanged},
        // Not an orientation from 2 to 8: left as it is.
        {"out of range", d + R"( tiff:Orientation="9"/>)", {"9"}, d + R"( tiff:Orientation="9"/>)", Outcome::Unchanged},
        {"two digits", d + R"( tiff:Orientation="66"/>)", {"66"}, d + R"( tiff:Orientation="66"/>)", Outcome::Unchanged},
        {"words", d + R"( tiff:Orientation="six"/>)", {"six"}, d + R"( tiff:Orientation="six"/>)", Outcome::Unchanged},
        {"empty element", d + "><tiff:Orientation/></rdf:Description>", {}, d + "><tiff:Orientation/></rdf:Description>", Outcome::Unchanged},
        // Other names, other namespaces, and text that only looks like an orientation.
        {"another name", d + R"( tiff:OrientationX="6" q:Orientation="6"/>)", {}, d + R"( tiff:OrientationX="6" q:Orientation="6"/>)", Outcome::Unchanged},
        {"tiff bound elsewhere", d + R"( xmlns:tiff="http://example.com/" tiff:Orientation="6"/>)", {},
         d + R"( xmlns:tiff="http://example.com/" tiff:Orientation="6"/>)", Outcome::Unchanged},
        {"in a comment", "<!-- tiff:Orientation=\"6\" -->" + d + "/>", {}, "<!-- tiff:Orientation=\"6\" -->" + d + "/>", Outcome::Unchanged},
        {"in another value", d + R"( q:text="tiff:Orientation=&quot;6&quot;"/>)", {}, d + R"( q:text="tiff:Orientation=&quot;6&quot;"/>)",
         Outcome::Unchanged},
        // Not well-formed: left out.
        {"no value", d + R"( tiff:Orientation="/>)", {}, "", Outcome::LeftOut},
        {"cut short", d + "><tiff:Orientation>6", {}, "", Outcome::LeftOut},
        {"unbound prefix", d + R"( t:Orientation="6"/>)", {}, "", Outcome::LeftOut},
        {"mismatched tags", d + "><tiff:Orientation>6</exif:Orientation></rdf:Description>", {}, "", Outcome::LeftOut},
    };
    for (const Case& c : cases)
    {
        // In the wrapper the padding makes up for what a value loses; without it the packet
        // is shorter.
        Check(c, Packet(c.body), Packet(c.upright, padding + c.body.size() - c.upright.size()), true);
        Check(c, Bare(c.body), Bare(c.upright), false);
    }
}

TEST(XMPEditor, LeavesOutWhatItCannotReadOrEdit)
{
    // The packet is refused for the declaration itself, as nothing in it uses the entity.
    // Replacing zero characters at the root's position, as done below, inserts this text between
    // the wrapper and the root.
    const std::string doctype = "<!DOCTYPE x:xmpmeta [<!ENTITY six \"6\">]>";
    const struct
    {
        const char* what;
        std::string packet;
        std::string warning;
    } cases[] = {
        {"a document type", Packet("").replace(Packet("").find("<x:xmpmeta"), 0, doctype),
         "Warning: XMP data is not well-formed XML and is left out: it declares a document type"},
        {"an undefined entity", Packet(R"(<rdf:Description tiff:Orientation="&six;"/>)"),
         "Warning: XMP data is not well-formed XML and is left out: undefined entity at line 2, column 220"},
        {"junk after the packet", Packet("") + "<x/>", "Warning: XMP data is not well-formed XML and is left out: junk after document element at line 3, column 40"},
        {"not UTF-8", Packet("<rdf:Description q:name=\"\xE9\" tiff:Orientation=\"6\"/>"),
         "Warning: XMP data is not well-formed XML and is left out: not well-formed (invalid token) at line 2, column 245"},
        {"only text", "tiff:Orientation=\"6\"", "Warning: XMP data is not well-formed XML and is left out: not well-formed (invalid token) at line 1, column 17"},
    };
    for (const auto& c : cases)
    {
        const HEIC::XMP::EditResult result = HEIC::XMP::MakeUpright(B(c.packet));
        EXPECT_EQ(result.outcome, Outcome::LeftOut) << c.what;
        EXPECT_TRUE(result.packet.empty()) << c.what;
        EXPECT_EQ(result.warning, c.warning) << c.what;
    }
    // Nothing at all is nothing to carry, and no fault.
    const HEIC::XMP::EditResult empty = HEIC::XMP::MakeUpright(Bytes());
    // Empty input is an exception: it has no root element, yet it does not end as LeftOut like
    // other data that is no XML document.
    EXPECT_EQ(empty.outcome, Outcome::Unchanged);
    EXPECT_TRUE(empty.warning.empty());
}

TEST(XMPEditor, ReadsOrientationNumbers)
{
    // Whitespace around the number, a plus sign and leading zeros are accepted; text with no
    // digits or with other characters gives nullopt. 66 is returned although it is no orientation,
    // so the range is not judged here. The twenty nines exceed 64 bits and have to come back as
    // 1000000, a capped value that cannot wrap into the range from 2 to 8.
    const struct
    {
        const char* text;
        std::optional<unsigned int> number;
    } cases[] = {
        {"6", 6u}, {" 6\n", 6u}, {"+6", 6u}, {"006", 6u}, {"1", 1u}, {"66", 66u}, {"99999999999999999999", 1000000u},
        {"", std::nullopt}, {" ", std::nullopt}, {"+", std::nullopt}, {"-6", std::nullopt}, {"6.0", std::nullopt}, {"six", std::nullopt}, {"6 6", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HEIC::XMP::OrientationNumber(c.text), c.number) << '"' << c.text << '"';
}

// Space goes only where it is padding: before an <?xpacket end=...?> that follows the root
// element. Elsewhere the packet is shorter by what the value lost.
TEST(XMPEditor, PadsOnlyBeforeATrailerAfterTheRoot)
{
    // The reference takes five characters and the new value one, which accounts for the four
    // spaces in the first two edited packets.
    const std::string value = R"(<rdf:Description tiff:Orientation="&#54;"/>)";
    const std::string upright = R"(<rdf:Description tiff:Orientation="1"/>)";
    const std::string trailer = "<?xpacket end=\"w\"?>";
    // A trailer counts even with extra spaces, single quotes or r as its value. The word endless
    // merely starts with end, and xpackets is a different target, so neither is padded, nor is a
    // trailer before the root; those packets end up four bytes shorter.
    const struct
    {
        const char* what;
        std::string packet;
        std::string edited;
    } cases[] = {
        {"after the root", Bare(value) + trailer, Bare(upright) + "    " + trailer},
        {"after the root, spaced", Bare(value) + "<?xpacket  end = 'r' ?>", Bare(upright) + "    <?xpacket  end = 'r' ?>"},
        {"before the root", trailer + Bare(value), trailer + Bare(upright)},
        {"another instruction", Bare(value) + "<?xpacket endless?>", Bare(upright) + "<?xpacket endless?>"},
        {"another target", Bare(value) + "<?xpackets end=\"w\"?>", Bare(upright) + "<?xpackets end=\"w\"?>"},
    };
    for (const auto& c : cases)
    {
        const HEIC::XMP::EditResult result = HEIC::XMP::MakeUpright(B(c.packet));
        EXPECT_EQ(result.outcome, Outcome::Edited) << c.what;
        EXPECT_EQ(S(result.packet), c.edited) << c.what;
    }
}
