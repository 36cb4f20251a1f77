// The tool's command line: options on either side of the command, per-command options and
// help, verbosity, what needs an output directory, and the warnings of contradictory options.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Arguments.hpp"

using Tool::Arguments;
using Tool::Command;
using Tool::ParseArguments;
using Tool::UsageError;
using Format = HEIC::Converter::OutputFormat;

// Three spellings of one request must parse alike: options before, after and around the command,
// with the value as the next word, attached (-q80) or after an equals sign.
TEST(Arguments, OptionsStandOnEitherSideOfTheCommand)
{
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"-q", "80", "-f", "png", "convert", "a.heic", "-o", "out"},
             {"convert", "-q80", "a.heic", "--format=png", "-o", "out"},
             {"-o", "out", "convert", "--quality", "80", "-f", "png", "a.heic"},
         })
    {
        const Arguments arguments = ParseArguments(words);
        EXPECT_EQ(arguments.command, Command::Convert);
        EXPECT_EQ(arguments.inputs, std::vector<std::string>{"a.heic"});
        EXPECT_EQ(arguments.outputDirectory, "out");
        EXPECT_EQ(arguments.quality, 80u);
        // The format is an optional, so reading it relies on -f having set it, as it does in each
        // row.
        EXPECT_EQ(*arguments.format, Format::PNG);
        // -q with PNG: converted as asked, with a word about it.
        EXPECT_THAT(arguments.warnings, ::testing::ElementsAre("-q applies to JPEG or WebP only: PNG output has no quality setting"));
    }
}

// Asking for help always yields Command::Help; the command it is about goes into helpFor, which is
// Help itself when none was named.
TEST(Arguments, HelpForEachCommand)
{
    struct Case
    {
        std::vector<std::string> words;
        Command helpFor;
    };
    const Case cases[] = {
        {{"--help"}, Command::Help},         {{"help"}, Command::Help},
        {{"convert", "--help"}, Command::Convert}, {{"--help", "thumbnail"}, Command::Thumbnail},
        {{"help", "info"}, Command::Info},     {{"info", "-h", "--json"}, Command::Info},
        // Help for a command, even beside an option that the command does not take.
        {{"info", "-q", "90", "--help"}, Command::Info},
    };
    for (const Case& c : cases)
    {
        // Labels a failure with the first two words; the size check is for the rows that have only
        // one.
        SCOPED_TRACE(c.words.front() + (c.words.size() > 1 ? " " + c.words[1] : ""));
        const Arguments arguments = ParseArguments(c.words);
        EXPECT_EQ(arguments.command, Command::Help);
        EXPECT_EQ(arguments.helpFor, c.helpFor);
    }
    // An option that no command knows is refused even beside -h.
    EXPECT_THROW(ParseArguments({"convert", "--frobnicate", "-h"}), UsageError);
    // The usage text is per command: --keep-exif shows up for convert and not for thumbnail, which
    // refuses it in RefusesWhatCannotBeDone.
    EXPECT_THAT(Tool::UsageText(Command::Convert), ::testing::HasSubstr("--keep-exif"));
    EXPECT_THAT(Tool::UsageText(Command::Thumbnail), ::testing::Not(::testing::HasSubstr("--keep-exif")));
    EXPECT_THAT(Tool::UsageText(Command::Info), ::testing::HasSubstr("--json"));
    EXPECT_THAT(Tool::UsageText(Command::Help), ::testing::StartsWith("Usage:"));
}

TEST(Arguments, VerbosityStrictAndTheBatchOptions)
{
    // The baseline without flags, against which the counts below are measured.
    const Arguments quiet = ParseArguments({"convert", "a.heic", "a.jpg"});
    EXPECT_EQ(quiet.verbosity, 0);
    EXPECT_FALSE(quiet.strict);
    // Each v adds one, whether written alone, doubled or as --verbose, and on either side of the
    // command.
    EXPECT_EQ(ParseArguments({"convert", "-v", "a.heic", "a.jpg"}).verbosity, 1);
    EXPECT_EQ(ParseArguments({"-vv", "convert", "a.heic", "a.jpg"}).verbosity, 2);
    EXPECT_EQ(ParseArguments({"convert", "-v", "--verbose", "a.heic", "a.jpg"}).verbosity, 2);
    EXPECT_TRUE(ParseArguments({"thumbnail", "--strict", "a.heic", "a.jpg"}).strict);
    EXPECT_TRUE(ParseArguments({"info", "--strict", "--json", "a.heic"}).json);

    // The lone "-" after --files-from has to be taken as that option's value, although it starts
    // like an option.
    const Arguments batch = ParseArguments({"convert", "-r", "--skip-existing", "--files-from", "-", "--report", "r.jsonl", "-o", "out"});
    EXPECT_TRUE(batch.recursive);
    EXPECT_TRUE(batch.skipExisting);
    EXPECT_EQ(batch.filesFrom, "-");
    EXPECT_EQ(batch.report, "r.jsonl");
    EXPECT_TRUE(batch.inputs.empty());  // all from the list
    // With neither -f nor an output name to go by, the format is JPEG.
    EXPECT_EQ(*batch.format, Format::JPEG);
}

// Checks only that each line is refused with a UsageError; the wording of some refusals is pinned
// in NamesTheFormatsInItsRefusalsAndWarnings.
TEST(Arguments, RefusesWhatCannotBeDone)
{
    // Among the rows without a note, --files-from= and --report "" give an empty value,
    // --strict=yes gives a value to a plain switch, and -vx has a letter that is no option.
    const std::vector<std::vector<std::string>> cases = {
        {"convert", "-r", "photos", "out.jpg"},              // -r needs -o
        {"convert", "--files-from", "list", "a.heic", "b.jpg"},  // so does --files-from
        {"convert", "--files-from=", "-o", "out"},
        {"convert", "--report", "", "a.heic", "-o", "out"},
        {"info", "-o", "out", "a.heic"},                     // not an option of info
        {"info", "-r", "a.heic"},
        {"thumbnail", "--keep-exif", "a.heic", "-o", "out"},
        {"convert", "--json", "a.heic", "a.jpg"},
        {"convert", "-vx", "a.heic", "a.jpg"},
        {"convert", "--strict=yes", "a.heic", "a.jpg"},
        {"-q", "90"},                                        // no command
    };
    for (const std::vector<std::string>& words : cases)
    {
        // The words joined again, so that a failure shows which command line was accepted.
        std::string line;
        for (const std::string& word : words)
            line += word + " ";
        EXPECT_THROW(ParseArguments(words), UsageError) << line;
    }
}

// The message must name both options whichever came first, so the first two rows differ only in
// order and the third puts one of them before the command.
TEST(Arguments, RefusesOptionsThatContradictEachOtherNamingBoth)
{
    struct Case
    {
        std::vector<std::string> words;
        // Looked for as substrings, so the rest of the sentence is free to change.
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {{"convert", "--strip", "--keep-exif", "a.heic", "a.jpg"}, {"--strip", "--keep-exif"}},
        {{"convert", "--keep-exif", "--strip", "a.heic", "a.jpg"}, {"--strip", "--keep-exif"}},
        {{"--keep-exif", "convert", "a.heic", "-o", "out", "--strip"}, {"--strip", "--keep-exif"}},
        {{"convert", "--strict", "--strip", "a.heic", "a.jpg"}, {"--strip", "--strict"}},
    };
    for (const Case& c : cases)
    {
        // Reads words 1 and 2 unchecked, so each row needs at least three words.
        SCOPED_TRACE(c.words[1] + " " + c.words[2]);
        // Written as try and catch because the message is examined as well as the type.
        // ADD_FAILURE is reached only when nothing was thrown, and it does not stop the remaining
        // rows.
        try
        {
            ParseArguments(c.words);
            ADD_FAILURE() << "accepted";
        }
        catch (const UsageError& error)
        {
            for (const std::string& option : c.named)
                EXPECT_THAT(error.what(), ::testing::HasSubstr(option));
        }
    }
}

// -f wins over the file name, and the mismatch is only a warning. The extension is read without
// regard to case, so a.JPG says JPEG.
TEST(Arguments, WarnsOfAFormatThatContradictsTheOutputName)
{
    const Arguments png = ParseArguments({"convert", "-f", "png", "a.heic", "a.JPG"});
    EXPECT_EQ(*png.format, Format::PNG);
    // ElementsAre asks for exactly this one warning, so an extra one fails the test too.
    EXPECT_THAT(png.warnings, ::testing::ElementsAre("-f png writes PNG into a.JPG, whose name says JPEG"));
    const Arguments jpeg = ParseArguments({"convert", "-f", "jpeg", "a.heic", "a.png"});
    EXPECT_THAT(jpeg.warnings, ::testing::ElementsAre("-f jpeg writes JPEG into a.png, whose name says PNG"));
    // Names that say nothing, or the same, are no contradiction.
    EXPECT_TRUE(ParseArguments({"convert", "-f", "png", "a.heic", "a.out"}).warnings.empty());
    // jpg and jpeg are two names of one format, so there is nothing to warn of.
    EXPECT_TRUE(ParseArguments({"convert", "-f", "jpg", "a.heic", "a.jpeg"}).warnings.empty());
    // Here -q does apply, in contrast to the PNG rows, where it draws a warning.
    EXPECT_TRUE(ParseArguments({"convert", "-q", "70", "a.heic", "a.jpg"}).warnings.empty());
}

// The words about formats come from the table of formats: the same text as ever, for each
// format and each option that does not apply to it.
TEST(Arguments, NamesTheFormatsInItsRefusalsAndWarnings)
{
    struct Case
    {
        std::vector<std::string> words;
        const char* refusal;  // null: accepted
        // Compared only when the line is accepted, so rows with a refusal leave it empty.
        std::vector<std::string> warnings;
    };
    // Neighbouring rows change one thing at a time. With -z 3, a JPEG name warns and a PNG name
    // does not; adding --strict makes PNG warn, while TIFF with --strict stays quiet. Upper-case
    // names such as JPG, PNG and TIF are there to show that case does not matter.
    const Case cases[] = {
        {{"convert", "-f", "gif", "a.heic", "-o", "out"}, "unknown format 'gif' (use jpeg, png, tiff or webp)", {}},
        {{"convert", "a.heic", "a.out"}, "cannot tell the format from 'a.out': name it .jpg, .png, .tif or .webp, or use -f", {}},
        {{"convert", "--keep-exif", "a.heic", "a.png"}, "--keep-exif applies to JPEG output only", {}},
        {{"convert", "--keep-exif", "a.heic", "a.jpeg"}, nullptr, {}},
        {{"convert", "-q", "70", "a.heic", "a.PNG"}, nullptr, {"-q applies to JPEG or WebP only: PNG output has no quality setting"}},
        {{"convert", "-z", "3", "a.heic", "a.jpg"}, nullptr, {"-z applies to PNG or TIFF only: JPEG output has no compression level"}},
        {{"convert", "-z", "3", "a.heic", "a.png"}, nullptr, {}},
        {{"convert", "-z", "3", "--strict", "a.heic", "a.png"}, nullptr, {"-z is left unused with --strict, which writes libpng's documented PNG"}},
        {{"convert", "-f", "JPG", "a.heic", "-o", "out"}, nullptr, {}},
        {{"convert", "-z", "3", "--strict", "a.heic", "a.TIF"}, nullptr, {}},  // TIFF reads its level in either mode
        {{"convert", "-q", "70", "--lossless", "a.heic", "a.webp"}, nullptr, {}},
        {{"convert", "--tiff-compression", "lzw", "a.heic", "a.tiff"}, nullptr, {}},
        {{"thumbnail", "--tiff-compression", "none", "a.heic", "a.Tif"}, nullptr, {}},
        {{"convert", "--tiff-compression", "zip", "a.heic", "a.tif"}, "unknown TIFF compression 'zip' (use deflate, lzw or none)", {}},
        {{"convert", "--tiff-compression", "lzw", "a.heic", "a.png"}, nullptr, {"--tiff-compression applies to TIFF only: PNG output has no such setting"}},
        {{"convert", "--lossless", "a.heic", "a.jpg"}, nullptr, {"--lossless applies to WebP only: JPEG output has no such setting"}},
        {{"convert", "-z", "3", "a.heic", "a.webp"}, nullptr, {"-z applies to PNG or TIFF only: WebP output has no compression level"}},
        {{"convert", "-f", "webp", "a.heic", "a.tif"}, nullptr, {"-f webp writes WebP into a.tif, whose name says TIFF"}},
    };
    for (const Case& c : cases)
    {
        std::string line;
        for (const std::string& word : c.words)
            line += word + " ";
        SCOPED_TRACE(line);
        try
        {
            const Arguments arguments = ParseArguments(c.words);
            // Fails when a line that should have been refused gets this far.
            EXPECT_EQ(c.refusal, nullptr);
            EXPECT_EQ(arguments.warnings, c.warnings);
        }
        catch (const UsageError& error)
        {
            // An unexpected refusal ends the test here and prints its message, so later rows do
            // not run.
            ASSERT_NE(c.refusal, nullptr) << error.what();
            // Compares the characters, not the pointers, and the whole message has to match.
            EXPECT_STREQ(error.what(), c.refusal);
        }
    }
}

// Units are powers of 1024 in either case, and K, KB and KiB mean the same.
TEST(Arguments, MemorySizesAsPeopleWriteThem)
{
    struct Case
    {
        const char* text;
        std::uint64_t bytes;
    };
    // 1.5G is 1.5 * 2^30, written as 3 * 2^29 to stay in whole numbers; 0.5k is 512 bytes.
    const Case cases[] = {
        {"1048576", 1048576},       {"512M", 512ull << 20},     {"512MB", 512ull << 20},      {"512mb", 512ull << 20},
        {"2GiB", 2ull << 30},       {"1.5G", 3ull << 29},        {"1.5GB", 3ull << 29},        {"0.5k", 512},
        {"4096B", 4096},            {"1T", 1ull << 40},          {"2kib", 2048},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseArguments({"convert", "--max-memory", c.text, "a.heic", "a.jpg"}).maxMemory, c.bytes) << c.text;
    // A number needs digits on both sides of its point, and no sign, comma or space. Zero is
    // refused in any spelling. The last two are too large for 64 bits: 20000000000G is about
    // 2.1e19 bytes, while the limit is about 1.8e19.
    for (const char* text : {"", "G", "GB", "1.G", ".5G", "1.5.0G", "12X", "5iB", "1,5G", "0", "0.0G", "-1G", "1 G", "99999999999999999999", "20000000000G"})
        EXPECT_THROW(ParseArguments({"convert", "--max-memory", text, "a.heic", "a.jpg"}), UsageError) << text;
}

// Letters after one dash are read in turn until one takes a value.
TEST(Arguments, ShortOptionsWrittenTogether)
{
    const Arguments rv = ParseArguments({"convert", "-rv", "photos", "-o", "out"});
    EXPECT_TRUE(rv.recursive);
    EXPECT_EQ(rv.verbosity, 1);
    // Repeated letters count within a group, just as they do alone.
    EXPECT_EQ(ParseArguments({"convert", "-vvr", "photos", "-o", "out"}).verbosity, 2);
    // q takes the rest of its word as the value, so -rq80 is -r and -q 80.
    const Arguments quality = ParseArguments({"convert", "-rq80", "photos", "-o", "out"});
    EXPECT_TRUE(quality.recursive);
    EXPECT_EQ(quality.quality, 80u);
    // With nothing left in the word, q takes the next one, so a value option has to be the last
    // letter of its group.
    const Arguments next = ParseArguments({"convert", "-rvq", "70", "photos", "-o", "out"});
    EXPECT_EQ(next.quality, 70u);
    EXPECT_EQ(next.verbosity, 1);
    // One unknown letter refuses the whole group, even after a valid one.
    EXPECT_THROW(ParseArguments({"convert", "-rx", "photos", "-o", "out"}), UsageError);
    // Here q is followed by -o instead of a number.
    EXPECT_THROW(ParseArguments({"convert", "-rq", "-o", "out"}), UsageError);
}

// Each row gives all three settings, so the defaults are checked as well: compression is Deflate
// and lossless is off unless asked for, even where the format has no use for them.
TEST(Arguments, TIFFAndWebPByNameOrExtensionWithTheirSettings)
{
    struct Case
    {
        std::vector<std::string> words;
        Format format;
        HEIC::TIFFCompression compression;
        bool lossless;
    };
    const Case cases[] = {
        {{"convert", "a.heic", "a.tif"}, Format::TIFF, HEIC::TIFFCompression::Deflate, false},
        {{"convert", "a.heic", "a.TIFF"}, Format::TIFF, HEIC::TIFFCompression::Deflate, false},
        {{"convert", "--tiff-compression", "none", "a.heic", "x.Tif"}, Format::TIFF, HEIC::TIFFCompression::None, false},
        {{"convert", "--tiff-compression=lzw", "a.heic", "-f", "tiff", "-o", "out"}, Format::TIFF, HEIC::TIFFCompression::LZW, false},
        {{"convert", "a.heic", "a.WebP"}, Format::WebP, HEIC::TIFFCompression::Deflate, false},
        {{"thumbnail", "--lossless", "-f", "WEBP", "a.heic", "-o", "out"}, Format::WebP, HEIC::TIFFCompression::Deflate, true},
    };
    for (const Case& c : cases)
    {
        // The last word is the label: the output name, or just "out" for the rows with -o.
        SCOPED_TRACE(c.words[c.words.size() - 1]);
        const Arguments arguments = ParseArguments(c.words);
        // ASSERT rather than EXPECT, because the next line dereferences the optional, which is
        // undefined when it is empty.
        ASSERT_TRUE(arguments.format.has_value());
        EXPECT_EQ(*arguments.format, c.format);
        EXPECT_EQ(arguments.tiffCompression, c.compression);
        EXPECT_EQ(arguments.lossless, c.lossless);
    }
}
