// The gain-map reader: the tmap payload, the maker's headroom, the XMP that announces a map,
// and the map that a phone's photo carries.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tessalume/Error.hpp"
#include "Tessalume/File.hpp"
#include "hdr/GainMap.hpp"
#include "hdr/GainMapMetadata.hpp"
#include "hdr/MakerHeadroom.hpp"
#include "metadata/XMPGainMap.hpp"
#include "support/PlannedComposition.hpp"
#include "support/TestFiles.hpp"

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // Feeds the gain-map readers hand-built bytes and XMP text with known values, and one real
    // photo when the corpus is there. Integers are appended high byte first to make a binary
    // payload, which is parsed, compared and written out again, or damaged in one place to see
    // which error comes back. XMP packets are edited as bytes and searched by namespace and name.
    // The corpus test follows the whole path, from finding an item's map to composing its samples.
    void Put(Bytes& out, std::uint64_t value, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }

    // A version-0 payload: one channel, or three with `multichannel`.
    Bytes Payload(bool multichannel, std::uint32_t denominator = 1000)
    {
        // The head takes 22 bytes: 1 of version, 2 each of minimum and writer version, 1 of flags
        // and two fractions of 8. A channel takes 40, so one channel makes 62 bytes and three make
        // 142. The tests below cut and patch at fixed offsets, which move if this order changes.
        Bytes out;
        Put(out, 0, 1);
        Put(out, 0, 2);
        Put(out, 0, 2);
        // 0x40 marks the base colour space and is set in both forms; 0xC0 adds 0x80 for three
        // channels.
        Put(out, multichannel ? 0xC0 : 0x40, 1);
        Put(out, 0, 4), Put(out, denominator, 4);       // base headroom 0
        Put(out, 2300, 4), Put(out, denominator, 4);    // alternate headroom 2.3
        for (int c = 0; c < (multichannel ? 3 : 1); ++c)
        {
            // The numerator is a signed 32-bit number: -500 is stored as 0xFFFFFE0C and reads as
            // -0.5 over 1000.
            Put(out, static_cast<std::uint32_t>(-500), 4), Put(out, denominator, 4);  // min -0.5
            Put(out, 2300 + 100 * c, 4), Put(out, denominator, 4);
            Put(out, 1000, 4), Put(out, denominator, 4);  // gamma 1
            Put(out, 15, 4), Put(out, denominator, 4);
            Put(out, 16, 4), Put(out, denominator, 4);
        }
        return out;
    }

    TEST(ToneMapPayload, ReadsOneAndThreeChannelsAndWritesThemBack)
    {
        for (bool multichannel : {false, true})
        {
            const Bytes payload = Payload(multichannel);
            const HEIC::HDR::GainMapMetadata metadata = HEIC::HDR::ParseToneMapPayload(payload.data(), payload.size());
            EXPECT_EQ(metadata.multichannel, multichannel);
            EXPECT_TRUE(metadata.useBaseColourSpace);
            EXPECT_DOUBLE_EQ(metadata.alternateHeadroom.Value(), 2.3);
            EXPECT_DOUBLE_EQ(metadata.channels[0].gainMapMin.Value(), -0.5);
            // With one channel the parser has to fill the other two from it, so channel 2 reads
            // 2.3. With three it has its own 2300 + 200, which is 2.5.
            EXPECT_DOUBLE_EQ(metadata.channels[2].gainMapMax.Value(), multichannel ? 2.5 : 2.3);
            EXPECT_DOUBLE_EQ(metadata.channels[1].alternateOffset.Value(), 0.016);
            EXPECT_FALSE(metadata.BaseIsHDR());
            // The JPEG segment holds the same fields without the version byte.
            EXPECT_EQ(HEIC::HDR::SerializeMetadata(metadata), Bytes(payload.begin() + 1, payload.end()));
            EXPECT_EQ(HEIC::HDR::SerializeVersions(metadata), Bytes(4, 0));
        }
    }

    TEST(ToneMapPayload, RefusesWhatCannotBeRead)
    {
        struct Case
        {
            const char* what;
            Bytes payload;
            HEIC::ErrorCode code;
            const char* message;
        };
        Bytes version = Payload(false);
        version[0] = 1;
        Bytes minimum = Payload(false);
        // The low byte of the two-byte minimum version, while the version byte before it stays 0,
        // so the second version check is the one that has to refuse.
        minimum[2] = 1;
        const Bytes whole = Payload(true);
        Bytes gamma = Payload(false);
        // 22 bytes of head and 8 each for minimum and maximum make 38. The denominator behind it
        // stays 1000, so the gamma itself is what gets reported.
        std::fill(gamma.begin() + 38, gamma.begin() + 42, 0);  // the first channel's gamma numerator
        // A version the reader does not know is Unsupported, while lengths and values that cannot
        // hold are CorruptData. The cut payload shows that the flags set the length needed: 62
        // bytes would do for one channel, but three are announced and need 142.
        const std::vector<Case> cases = {
            {"another version", version, HEIC::ErrorCode::Unsupported, "Gain map metadata of version 1 is not supported"},
            {"a newer reader needed", minimum, HEIC::ErrorCode::Unsupported, "Gain map metadata that needs a reader of version 1 is not supported"},
            {"empty", Bytes(), HEIC::ErrorCode::CorruptData, "Gain map metadata of 0 bytes is shorter than its channels need"},
            {"three channels cut to one", Bytes(whole.begin(), whole.begin() + 62), HEIC::ErrorCode::CorruptData,
             "Gain map metadata of 62 bytes is shorter than its channels need"},
            {"a denominator of 0", Payload(false, 0), HEIC::ErrorCode::CorruptData, "Gain map metadata has a denominator of 0"},
            {"a gamma of 0", gamma, HEIC::ErrorCode::CorruptData, "Gain map metadata has a gamma of 0"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            try
            {
                HEIC::HDR::ParseToneMapPayload(c.payload.data(), c.payload.size());
                // Reached when the parser accepts the payload. It does not leave the loop, so the
                // remaining cases still run.
                ADD_FAILURE() << "read";
            }
            catch (const HEIC::Error& error)
            {
                EXPECT_EQ(error.Code(), c.code);
                EXPECT_STREQ(error.what(), c.message);
            }
        }
    }

    TEST(MakerHeadroom, FollowsThePublishedFormula)
    {
        struct Case
        {
            double tag33;
            std::optional<double> tag48;
            double stops;
        };
        // The rows cover both sides of a change in slope. With tag33 at 0.5, a tag48 of 0.005
        // costs 0.1 stop, or 20 per unit, yet one of 0.5 still leaves 1.5505. With tag33 at 1.0,
        // the steep part costs 0.7 stop over 0.01, or 70 per unit. A missing tag48 gives the same
        // 1.8 stops as 0.
        const Case cases[] = {
            {0.5, 0.0, 1.8},  {0.5, 0.005, 1.7},   {0.5, 0.5, 1.5505}, {0.5, std::nullopt, 1.8},
            {1.0, 0.0, 3.0},  {1.0, 0.01, 2.3},    {1.0, 1.0, 2.0},    {1.0, 100.0, 0.0},  // never below 1
        };
        // The function returns a linear factor and the table holds stops, hence the log2: 1.8
        // stops is a factor of about 3.48.
        for (const Case& c : cases)
            EXPECT_NEAR(std::log2(HEIC::HDR::HeadroomFromMakerNote(c.tag33, c.tag48)), c.stops, 1e-9) << c.tag33 << " " << c.tag48.value_or(-1);
    }

    Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

    TEST(GainMapXMP, TheSDROutputsPacketAnnouncesNoMap)
    {
        // The gain-map namespace is bound to the prefix g here, so a match on a fixed prefix would
        // miss its properties. They come as an attribute, an element with text and an empty
        // element, next to tiff properties that have to survive.
        const std::string packet =
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
            "<rdf:Description rdf:about=\"\" xmlns:Container=\"http://ns.google.com/photos/1.0/container/\""
            " xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\" xmlns:g=\"http://ns.adobe.com/hdr-gain-map/1.0/\""
            " xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" g:Version=\"1.0\" tiff:Make=\"x\">"
            "<Container:Directory><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Semantic=\"Primary\"/></rdf:li></rdf:Seq></Container:Directory>"
            "<g:GainMapMax>2</g:GainMapMax><tiff:Model>y</tiff:Model><g:Empty/>"
            "</rdf:Description></rdf:RDF></x:xmpmeta>";
        const Bytes stripped = HEIC::XMP::WithoutGainMapProperties(Text(packet));
        const std::string kept(stripped.begin(), stripped.end());
        // Compared byte for byte: the namespace declarations stay although g, Container and Item
        // are no longer used in the packet.
        EXPECT_EQ(kept,
                  "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                  "<rdf:Description rdf:about=\"\" xmlns:Container=\"http://ns.google.com/photos/1.0/container/\""
                  " xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\" xmlns:g=\"http://ns.adobe.com/hdr-gain-map/1.0/\""
                  " xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Make=\"x\">"
                  "<tiff:Model>y</tiff:Model>"
                  "</rdf:Description></rdf:RDF></x:xmpmeta>");
        // One call finds element text and attribute values alike; an absent name gives an empty
        // optional and not an empty string.
        EXPECT_EQ(HEIC::XMP::FindProperty(Text(packet), HEIC::XMP::HDRGainMapNamespace, "GainMapMax"), std::optional<std::string>("2"));
        EXPECT_EQ(HEIC::XMP::FindProperty(Text(packet), HEIC::XMP::HDRGainMapNamespace, "Version"), std::optional<std::string>("1.0"));
        EXPECT_FALSE(HEIC::XMP::FindProperty(Text(packet), HEIC::XMP::HDRGainMapNamespace, "Gamma"));
        // Not well-formed, or nothing to take out: as it was.
        for (const std::string& same : {std::string("<a><b></a>"), std::string("<a/>"), std::string()})
            EXPECT_EQ(HEIC::XMP::WithoutGainMapProperties(Text(same)), Text(same));
    }

    TEST(GainMapXMP, ThePrimaryDescriptionGoesIntoTheCarriedPacket)
    {
        const std::string description = HEIC::XMP::PrimaryGainMapDescription(1234);
        const Bytes own = HEIC::XMP::PacketOf(description);
        EXPECT_EQ(HEIC::XMP::FindProperty(own, HEIC::XMP::HDRGainMapNamespace, "Version"), std::optional<std::string>("1.0"));
        EXPECT_EQ(HEIC::XMP::FindProperty(own, HEIC::XMP::ContainerItemNamespace, "Length"), std::optional<std::string>("1234"));
        const std::string carried = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                    "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Make=\"x\"/>"
                                    "</rdf:RDF></x:xmpmeta>";
        // The joined packet has to hold both sides: Make from the carried description and Semantic
        // from the added one.
        const std::optional<Bytes> joined = HEIC::XMP::WithDescription(Text(carried), description);
        ASSERT_TRUE(joined);
        EXPECT_EQ(HEIC::XMP::FindProperty(*joined, "http://ns.adobe.com/tiff/1.0/", "Make"), std::optional<std::string>("x"));
        EXPECT_EQ(HEIC::XMP::FindProperty(*joined, HEIC::XMP::ContainerItemNamespace, "Semantic"), std::optional<std::string>("Primary"));
        // Without an rdf:RDF element there is no place to insert, and the second text is not
        // well-formed; both give an empty optional.
        EXPECT_FALSE(HEIC::XMP::WithDescription(Text("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"), description));
        EXPECT_FALSE(HEIC::XMP::WithDescription(Text("<x:xmpmeta"), description));
    }

    TEST(GainMapCorpus, ThePhonesTmapAndItsMap)
    {
        const std::string path = TessalumeTest::CorpusFile("samsung_gainmap_aux_YCbCr.heic");
        if (path.empty())
            GTEST_SKIP() << "no corpus";
        const HEIC::File file(path);
        const HEIC::HDR::GainMapLookup lookup = HEIC::HDR::FindGainMap(file, file.GetPrimaryItemID());
        ASSERT_TRUE(lookup.map) << lookup.problem;
        const HEIC::HDR::GainMap& map = *lookup.map;
        EXPECT_EQ(map.kind, HEIC::HDR::GainMapKind::ToneMap);
        EXPECT_EQ(map.toneMap, 38u);
        EXPECT_EQ(map.map, 37u);
        EXPECT_EQ(map.urn, "urn:com:samsung:photo:2024:aux:hdrgainmap");
        EXPECT_EQ(map.size, (HEIC::ImageSize{1000, 462}));
        EXPECT_FALSE(map.metadata.multichannel);
        EXPECT_NEAR(map.metadata.alternateHeadroom.Value(), 2.3, 1e-3);
        EXPECT_NEAR(map.metadata.channels[0].gainMapMax.Value(), 2.3, 1e-3);
        // The thumbnail has none.
        const HEIC::HDR::GainMapLookup thumbnail = HEIC::HDR::FindGainMap(file, file.GetPrimaryThumbnailID());
        EXPECT_FALSE(thumbnail.map);
        // The empty text tells an item without a map from one whose map cannot be used, which
        // would have its reason here.
        EXPECT_EQ(thumbnail.problem, "");

        const HEIC::HDR::GainMapImage image = TessalumeTest::ComposeGainMapOf(file, file.GetPrimaryItemID(), map, true, HEIC::LimitSettings(), 2);
        EXPECT_EQ(image.size, (HEIC::ImageSize{1000, 462}));
        EXPECT_EQ(image.channels, 1u);
        // One channel without row padding: 1000 * 462 is 462000 samples.
        ASSERT_EQ(image.data.size(), 1000u * 462u);
    }
}
