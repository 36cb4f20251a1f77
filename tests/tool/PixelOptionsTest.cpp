// The options that change the pixels: --max-side, thumbnail --size, --srgb with --intent and
// --no-icc; their values, the commands that take them, and the usage errors they give.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Arguments.hpp"

using Tool::Arguments;
using Tool::ParseArguments;
using Tool::UsageError;

// The defaults come first, since the parser takes 0 in maxSide and thumbnailSize to mean that the
// option was not given.
TEST(PixelOptions, AreReadIntoTheirSettings)
{
    const Arguments none = ParseArguments({"convert", "a.heic", "a.jpg"});
    EXPECT_EQ(none.maxSide, 0u);
    EXPECT_EQ(none.thumbnailSize, 0u);
    EXPECT_FALSE(none.srgb.enabled);

    // With --srgb alone the intent is perceptual and the profile is written; the other two options
    // only change these settings.
    const Arguments convert = ParseArguments({"convert", "--max-side", "2048", "--srgb", "a.heic", "a.jpg"});
    EXPECT_EQ(convert.maxSide, 2048u);
    EXPECT_TRUE(convert.srgb.enabled);
    EXPECT_EQ(convert.srgb.intent, HEIC::RenderingIntent::Perceptual);
    EXPECT_TRUE(convert.srgb.writeProfile);

    // Covers a value attached with an equals sign beside one in the next word, and an option that
    // stands after the input.
    const Arguments thumbnail = ParseArguments({"thumbnail", "--size=320", "--srgb", "--intent", "relative", "--no-icc", "a.heic", "-o", "out"});
    EXPECT_EQ(thumbnail.thumbnailSize, 320u);
    EXPECT_EQ(thumbnail.srgb.intent, HEIC::RenderingIntent::RelativeColorimetric);
    EXPECT_FALSE(thumbnail.srgb.writeProfile);
    // Both ends of the range are accepted here; the values just outside it, 0 and 65536, are
    // refused in the next test.
    EXPECT_EQ(ParseArguments({"convert", "--max-side", "65535", "a.heic", "a.jpg"}).maxSide, 65535u);
    EXPECT_EQ(ParseArguments({"thumbnail", "--size", "1", "a.heic", "a.jpg"}).thumbnailSize, 1u);
}

TEST(PixelOptions, RefuseBadValuesAndTheWrongCompany)
{
    // A whole command line and the beginning of the message that it must give.
    struct Case
    {
        std::vector<std::string> words;
        // Compared as a prefix, so the explanation that follows in some messages can be reworded
        // without touching this table.
        std::string message;
    };
    // The value -3 is taken as the option's value in spite of its dash, then refused because only
    // digits make a number. The long row of nines does consist of digits, so it gets the message
    // about the range instead.
    const Case cases[] = {
        {{"convert", "--max-side", "0", "a.heic", "a.jpg"}, "--max-side must be from 1 to 65535"},
        {{"convert", "--max-side", "65536", "a.heic", "a.jpg"}, "--max-side must be from 1 to 65535"},
        {{"convert", "--max-side", "-3", "a.heic", "a.jpg"}, "--max-side needs a number, not '-3'"},
        {{"convert", "--max-side", "99999999999999999999", "a.heic", "a.jpg"}, "--max-side must be from 1 to 65535"},
        {{"thumbnail", "--size", "0", "a.heic", "a.jpg"}, "--size must be from 1 to 65535"},
        {{"thumbnail", "--size", "big", "a.heic", "a.jpg"}, "--size needs a number, not 'big'"},
        {{"thumbnail", "--max-side", "100", "a.heic", "a.jpg"}, "unknown option '--max-side' for thumbnail"},
        {{"convert", "--size", "100", "a.heic", "a.jpg"}, "unknown option '--size' for convert"},
        {{"info", "--srgb", "a.heic"}, "unknown option '--srgb' for info"},
        {{"convert", "--srgb", "--intent", "saturation", "a.heic", "a.jpg"}, "--intent is perceptual or relative, not 'saturation'"},
        {{"convert", "--intent", "relative", "a.heic", "a.jpg"}, "--intent applies with --srgb only"},
        {{"convert", "--no-icc", "a.heic", "a.jpg"}, "--no-icc applies with --srgb only"},
        {{"convert", "--strict", "--max-side", "100", "a.heic", "a.jpg"}, "--max-side does not go with --strict"},
        {{"thumbnail", "--size", "100", "--strict", "a.heic", "a.jpg"}, "--size does not go with --strict"},
        {{"convert", "--srgb", "--strict", "a.heic", "a.jpg"}, "--srgb does not go with --strict"},
        {{"convert", "--srgb", "--hdr", "a.heic", "a.png"}, "--srgb and --hdr contradict each other"},
    };
    for (const Case& c : cases)
    {
        // The words are joined only to name the failing case in the test's output.
        std::string line;
        for (const std::string& word : c.words)
            line += word + " ";
        SCOPED_TRACE(line);
        try
        {
            ParseArguments(c.words);
            // Reached only when the call above did not throw, which means that a line to be
            // refused was accepted.
            ADD_FAILURE() << "accepted";
        }
        catch (const UsageError& error)
        {
            EXPECT_THAT(error.what(), ::testing::StartsWith(c.message));
        }
    }
}
