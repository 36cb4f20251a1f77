/*
 * Checks that EXIF blocks are changed to call their picture upright, trimmed to a size limit, or
 * left out with a warning. Blocks are built by EXIFBlock from an EXIFSpec, in many tests altered
 * at byte positions, and passed to MakeUpright; the result is judged by its outcome, its warning
 * and the facts ReadEXIFFacts finds in the returned block. Positions count from the start of the
 * block, but offsets stored inside it count from the TIFF header 6 bytes later, so each must be
 * converted when written or followed.
 */
#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metadata/EXIFEditor.hpp"
#include "support/EXIFReader.hpp"
#include "support/EXIFWriter.hpp"

using HEIC::EXIF::MakeUpright;
using HEIC::EXIF::Outcome;
using TessalumeTest::Bytes;
using TessalumeTest::EXIFSpec;
using TessalumeTest::ReadEXIFFacts;

namespace
{
    // The segment's two-byte length holds at most 65535 and counts its own 2 bytes, which leaves
    // 65533.
    constexpr std::size_t segmentLimit = 65533;  // one JPEG APP1 segment

    // None of these four helpers checks bounds, so `at` must lie inside the block. The bytes 01 12
    // read as 0x0112 big-endian and 0x1201 little-endian.
    std::uint16_t Read16(const Bytes& b, std::size_t at, bool big) { return big ? std::uint16_t(b[at] << 8 | b[at + 1]) : std::uint16_t(b[at + 1] << 8 | b[at]); }
    void Write16(Bytes& b, std::size_t at, std::uint16_t v, bool big)
    {
        b[at + (big ? 0 : 1)] = std::uint8_t(v >> 8);
        b[at + (big ? 1 : 0)] = std::uint8_t(v);
    }
    std::uint32_t Read32(const Bytes& b, std::size_t at, bool big)
    {
        // The top byte is widened before its shift, because 128 or more shifted by 24 does not fit
        // a signed int.
        return big ? std::uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]
                   : std::uint32_t(b[at + 3]) << 24 | b[at + 2] << 16 | b[at + 1] << 8 | b[at];
    }
    void Write32(Bytes& b, std::size_t at, std::uint32_t v, bool big)
    {
        // Byte i counts from the least significant one, so a big-endian 6 lands in the last of the
        // four bytes and a little-endian 6 in the first.
        for (int i = 0; i < 4; ++i)
            b[at + (big ? 3 - i : i)] = std::uint8_t(v >> (8 * i));
    }

    // Block offsets: 6 bytes of "Exif\0\0" come before the TIFF structure.
    std::size_t IFD0(const Bytes& block, bool big) { return 6 + Read32(block, 6 + 4, big); }
    // The block position of the first IFD0 entry with this tag.
    std::size_t EntryOf(const Bytes& block, bool big, std::uint16_t tag, std::size_t directory)
    {
        // A directory is a 2-byte count followed by entries of 12 bytes: tag at 0, type at 2,
        // count at 4, value or offset at 8. The tests below write into entries by these distances.
        const std::size_t count = Read16(block, directory, big);
        for (std::size_t i = 0; i < count; ++i)
            if (Read16(block, directory + 2 + 12 * i, big) == tag)
                return directory + 2 + 12 * i;
        // 0 can stand for "not found" because an entry lies at least 2 bytes past the start of its
        // directory.
        return 0;
    }

    // The facts that both editing and trimming must keep. Orientation, maker note and thumbnail
    // are left to the callers, because they depend on the outcome.
    void ExpectKeptFacts(const TessalumeTest::EXIFFacts& facts, const EXIFSpec& spec, const std::string& what)
    {
        EXPECT_EQ(facts.bigEndian, spec.bigEndian) << what;
        EXPECT_EQ(facts.make, spec.make) << what;
        EXPECT_EQ(facts.model, spec.model) << what;
        EXPECT_EQ(facts.dateTimeOriginal, spec.dateTimeOriginal) << what;
        EXPECT_EQ(facts.lensModel, "Fixture Lens 4.2mm f/1.8") << what;
        // Guards the dereferences below. It leaves only this helper, so the calling test goes on
        // with its own checks.
        ASSERT_TRUE(facts.latitude && facts.longitude) << what;
        EXPECT_NEAR(*facts.latitude, TessalumeTest::FixtureLatitude, 1e-9) << what;
        EXPECT_NEAR(*facts.longitude, TessalumeTest::FixtureLongitude, 1e-9) << what;
    }
}

TEST(EXIFEditor, SetsEveryOrientationToOneInPlaceInBothByteOrders)
{
    struct Case
    {
        const char* what;
        std::optional<std::uint16_t> orientation;
        std::size_t thumbnail;
        std::optional<std::uint16_t> thumbnailOrientation;
        Outcome outcome;
    };
    // Either directory can call for an edit: an upright picture whose thumbnail is turned still
    // counts as Edited. An orientation that is missing is not an edit to make, and the checks
    // below expect it to stay missing.
    const Case cases[] = {
        {"turned, no IFD1", std::uint16_t(6), 0, std::nullopt, Outcome::Edited},
        {"turned, IFD1 turned too", std::uint16_t(8), 2000, std::uint16_t(8), Outcome::Edited},
        {"upright, IFD1 turned", std::uint16_t(1), 2000, std::uint16_t(3), Outcome::Edited},
        {"upright everywhere", std::uint16_t(1), 2000, std::uint16_t(1), Outcome::Unchanged},
        {"no orientation at all", std::nullopt, 2000, std::nullopt, Outcome::Unchanged},
        {"mirrored", std::uint16_t(2), 0, std::nullopt, Outcome::Edited},
    };
    for (const bool big : {true, false})
        for (const Case& c : cases)
        {
            const std::string what = std::string(c.what) + (big ? ", big-endian" : ", little-endian");
            EXIFSpec spec;
            spec.bigEndian = big;
            spec.orientation = c.orientation;
            spec.thumbnailSize = c.thumbnail;
            spec.thumbnailOrientation = c.thumbnailOrientation;
            spec.makerNoteSize = 300;
            const Bytes block = TessalumeTest::EXIFBlock(spec);
            const auto result = MakeUpright(block, segmentLimit);
            EXPECT_EQ(result.outcome, c.outcome) << what;
            EXPECT_TRUE(result.warning.empty()) << what;
            // Fatal, because the loop below indexes both blocks by the same position.
            ASSERT_EQ(result.block.size(), block.size()) << what;
            // Only the orientation values differ.
            std::size_t differing = 0;
            for (std::size_t i = 0; i < block.size(); ++i)
                differing += block[i] != result.block[i];
            // Orientations run from 1 to 8, so only the low byte of each SHORT changes: one in
            // IFD0 and one in IFD1. A third differing byte would mean that something else was
            // touched.
            EXPECT_LE(differing, 2u) << what;
            const auto facts = ReadEXIFFacts(result.block);
            ExpectKeptFacts(facts, spec, what);
            EXPECT_EQ(facts.orientation, c.orientation ? std::optional<std::uint16_t>(1) : std::nullopt) << what;
            EXPECT_EQ(facts.thumbnailOrientation, c.thumbnailOrientation ? std::optional<std::uint16_t>(1) : std::nullopt) << what;
            EXPECT_EQ(facts.makerNote, ReadEXIFFacts(block).makerNote) << what;
            EXPECT_EQ(facts.thumbnail, ReadEXIFFacts(block).thumbnail) << what;
        }
}

TEST(EXIFEditor, RewritesAnOrientationOfAnotherTypeAsOneShort)
{
    for (const bool big : {true, false})
    {
        EXIFSpec spec;
        spec.bigEndian = big;
        Bytes block = TessalumeTest::EXIFBlock(spec);
        // This position is used on the result as well, which works because the edit moves nothing.
        const std::size_t entry = EntryOf(block, big, 0x0112, IFD0(block, big));
        ASSERT_NE(entry, 0u);
        // LONG 6, as some writers store it.
        Write16(block, entry + 2, 4, big);
        Write32(block, entry + 8, 6, big);
        auto result = MakeUpright(block);
        EXPECT_EQ(result.outcome, Outcome::Edited);
        // Type 3 is SHORT. Type and count must change along with the value: a big-endian SHORT
        // sits in the first two bytes of the value field, while the low byte of a LONG sits in the
        // fourth.
        EXPECT_EQ(Read16(result.block, entry + 2, big), 3);
        EXPECT_EQ(Read32(result.block, entry + 4, big), 1u);
        EXPECT_EQ(ReadEXIFFacts(result.block).orientation, 1);
        // Two SHORTs out of line, at an offset that leads nowhere: still one entry to rewrite.
        Write16(block, entry + 2, 3, big);
        Write32(block, entry + 4, 2, big);
        Write32(block, entry + 8, 0xFFFFFFF0, big);
        result = MakeUpright(block);
        EXPECT_EQ(result.outcome, Outcome::Edited);
        EXPECT_EQ(ReadEXIFFacts(result.block).orientation, 1);
    }
}

TEST(EXIFEditor, TrimsABlockTooLargeForOneSegment)
{
    struct Case
    {
        const char* what;
        std::size_t makerNote;
        std::size_t thumbnail;
        bool thumbnailFirst;
        std::size_t padding;
        Outcome outcome;
    };
    // 20000 + 60000 bytes are over the limit but 20000 are not, so losing the thumbnail is enough;
    // a maker note of 70000 is too large by itself and goes too. Padding that no entry points to
    // is dropped on the way and gives the same outcome as a lost thumbnail.
    const Case cases[] = {
        {"thumbnail at the end", 20000, 60000, false, 0, Outcome::TrimmedThumbnail},
        {"thumbnail before IFD0", 20000, 60000, true, 0, Outcome::TrimmedThumbnail},
        {"maker note too", 70000, 3000, false, 0, Outcome::TrimmedMakerNote},
        {"maker note, thumbnail first", 70000, 3000, true, 0, Outcome::TrimmedMakerNote},
        {"unreferenced bytes only", 1000, 0, false, 70000, Outcome::TrimmedThumbnail},
        {"fits exactly after the thumbnail goes", 65000, 100, false, 0, Outcome::TrimmedThumbnail},
    };
    for (const bool big : {true, false})
        for (const Case& c : cases)
        {
            const std::string what = std::string(c.what) + (big ? ", big-endian" : ", little-endian");
            EXIFSpec spec;
            spec.bigEndian = big;
            spec.makerNoteSize = c.makerNote;
            spec.thumbnailSize = c.thumbnail;
            spec.thumbnailFirst = c.thumbnailFirst;
            spec.trailingPadding = c.padding;
            const Bytes block = TessalumeTest::EXIFBlock(spec);
            // Makes sure the case tests trimming at all, since a block that fits needs none.
            ASSERT_GT(block.size(), segmentLimit) << what;
            const auto result = MakeUpright(block, segmentLimit);
            EXPECT_EQ(result.outcome, c.outcome) << what;
            EXPECT_LE(result.block.size(), segmentLimit) << what;
            // Both sizes are taken from the blocks themselves, so a warning that miscounts either
            // one fails.
            EXPECT_NE(result.warning.find("Warning: EXIF data of " + std::to_string(block.size()) + " bytes is trimmed to " +
                                          std::to_string(result.block.size()) + " bytes"),
                      std::string::npos)
                << what << ": " << result.warning;
            TessalumeTest::EXIFFacts facts;
            ASSERT_NO_THROW(facts = ReadEXIFFacts(result.block)) << what;
            ExpectKeptFacts(facts, spec, what);
            EXPECT_EQ(facts.orientation, 1) << what;
            // IFD1 describes the thumbnail, so it must be gone after either kind of trimming.
            EXPECT_FALSE(facts.hasIFD1) << what;
            if (c.outcome == Outcome::TrimmedThumbnail)
                EXPECT_EQ(facts.makerNote, ReadEXIFFacts(block).makerNote) << what;
            else
                EXPECT_TRUE(facts.makerNote.empty()) << what;
        }
}

TEST(EXIFEditor, LeavesOutWhatCannotBeEditedSafelyOrMadeToFit)
{
    // The thumbnail gives the block an IFD1, which the second case below needs.
    const auto withThumbnail = [](bool big) {
        EXIFSpec spec;
        spec.bigEndian = big;
        spec.thumbnailSize = 500;
        return TessalumeTest::EXIFBlock(spec);
    };
    for (const bool big : {true, false})
    {
        const std::string order = big ? ", big-endian" : ", little-endian";
        // IFD0 claims more entries than the block holds.
        Bytes block = withThumbnail(big);
        Write16(block, IFD0(block, big), 4000, big);
        auto result = MakeUpright(block, segmentLimit);
        EXPECT_EQ(result.outcome, Outcome::LeftOut) << "IFD0 cut short" << order;
        EXPECT_TRUE(result.block.empty());
        EXPECT_EQ(result.warning, "Warning: EXIF data is malformed where its orientation lies and is left out");

        // IFD1 begins inside the block but does not fit in it.
        block = withThumbnail(big);
        const std::size_t ifd0 = IFD0(block, big);
        // The offset of the next directory follows the last entry: with 10 entries it would lie 2
        // + 120 = 122 bytes after the start of IFD0.
        const std::size_t nextField = ifd0 + 2 + 12 * Read16(block, ifd0, big);
        // Taking off 6 turns a block position into a TIFF offset, and taking off 8 leaves 8 bytes
        // at the end: room for a count, but not for one entry of 12.
        Write32(block, nextField, static_cast<std::uint32_t>(block.size() - 6 - 8), big);
        result = MakeUpright(block, segmentLimit);
        EXPECT_EQ(result.outcome, Outcome::LeftOut) << "IFD1 cut short" << order;

        // An oversized block whose Exif IFD is cut short cannot be rebuilt.
        EXIFSpec spec;
        spec.bigEndian = big;
        // Puts the block over the limit, so that MakeUpright has to trim it and needs the
        // directories behind the pointers.
        spec.thumbnailSize = 70000;
        block = TessalumeTest::EXIFBlock(spec);
        const std::size_t exifPointer = EntryOf(block, big, 0x8769, IFD0(block, big));
        Write32(block, exifPointer + 8, static_cast<std::uint32_t>(block.size() - 6 - 4), big);
        result = MakeUpright(block, segmentLimit);
        EXPECT_EQ(result.outcome, Outcome::LeftOut) << "Exif IFD cut short" << order;
        EXPECT_EQ(result.warning, "Warning: EXIF data of " + std::to_string(block.size()) + " bytes cannot be trimmed to fit the output and is left out");

        // Two pointers to one directory.
        block = TessalumeTest::EXIFBlock(spec);
        const std::size_t gpsPointer = EntryOf(block, big, 0x8825, IFD0(block, big));
        // `exifPointer` was found in the earlier block but still holds, because the same spec
        // gives the same layout. The GPS entry now leads to the Exif directory too.
        Write32(block, gpsPointer + 8, Read32(block, exifPointer + 8, big), big);
        EXPECT_EQ(MakeUpright(block, segmentLimit).outcome, Outcome::LeftOut) << "shared directory" << order;

        // Too large even without thumbnail and maker note: a huge model name.
        EXIFSpec huge;
        huge.bigEndian = big;
        // The model is one of the facts to keep, and 70000 characters alone pass the limit, so
        // dropping thumbnail and maker note cannot help.
        huge.model = std::string(70000, 'M');
        huge.thumbnailSize = 100;
        huge.makerNoteSize = 100;
        result = MakeUpright(TessalumeTest::EXIFBlock(huge), segmentLimit);
        EXPECT_EQ(result.outcome, Outcome::LeftOut) << "too large" << order;
        EXPECT_NE(result.warning.find("cannot be trimmed"), std::string::npos);
    }
}

TEST(EXIFEditor, CarriesWhatNeedsNoEditUnchanged)
{
    for (const bool big : {true, false})
    {
        EXIFSpec spec;
        spec.bigEndian = big;
        spec.thumbnailSize = 300;
        // IFD1 begins past the end of the block: nobody reads it, IFD0 is still edited.
        Bytes block = TessalumeTest::EXIFBlock(spec);
        const std::size_t ifd0 = IFD0(block, big);
        // The field after the last entry holds IFD1's offset, and 0x00FFFFFF is 16777215, far past
        // the end. An IFD1 that begins inside the block and is cut short leads to LeftOut instead.
        Write32(block, ifd0 + 2 + 12 * Read16(block, ifd0, big), 0x00FFFFFF, big);
        auto result = MakeUpright(block, segmentLimit);
        EXPECT_EQ(result.outcome, Outcome::Edited);
        // The SHORT fills the first two bytes of the value field, so its low byte is the second in
        // big-endian order and the first in little-endian.
        EXPECT_EQ(result.block[EntryOf(result.block, big, 0x0112, ifd0) + 8 + (big ? 1 : 0)], 1);

    }
    // Empty input stays empty: it gets neither an identifier nor a warning.
    const auto nothing = MakeUpright(Bytes{});
    EXPECT_EQ(nothing.outcome, Outcome::Unchanged);
    EXPECT_EQ(nothing.block, Bytes{});
    EXPECT_EQ(nothing.warning, "");
    // A bare TIFF structure gets the identifier that readers look for.
    const Bytes tiff = TessalumeTest::EXIFTIFF();
    const auto result = MakeUpright(tiff);
    ASSERT_EQ(result.block.size(), tiff.size() + 6);
    // Compared by length, because a string comparison would stop at the first zero.
    EXPECT_EQ(std::memcmp(result.block.data(), "Exif\0\0", 6), 0);
    EXPECT_EQ(ReadEXIFFacts(result.block).orientation, 1);
}

// Lenient readers find the stored orientation behind a broken header or offset and would turn
// the upright pixels again; anything else is no EXIF at all. Either is left out, whatever room
// the output has.
TEST(EXIFEditor, LeavesOutABlockWhoseOrientationCannotBeReadOrSet)
{
    const std::string noHeader = "Warning: EXIF data has no valid TIFF header and is left out";
    const std::string noTIFF = "Warning: EXIF data holds no TIFF structure and is left out";
    const std::string malformed = "Warning: EXIF data is malformed where its orientation lies and is left out";
    // Overwrites the byte order mark and the number after it. `magic` must have 4 bytes, and
    // memcpy carries its zeros along. `big` sets the order of the rest of the block, so mark and
    // contents can be made to disagree.
    const auto withHeader = [](bool big, const char* magic) {
        EXIFSpec spec;
        spec.bigEndian = big;
        spec.orientation = 6;
        Bytes block = TessalumeTest::EXIFBlock(spec);
        std::memcpy(block.data() + 6, magic, 4);
        return block;
    };
    // Replaces the offset of IFD0, 4 bytes into the TIFF header. The block's length does not
    // depend on it, so the last case below passes 0 merely to learn that length.
    const auto withFirstOffset = [](bool big, std::uint32_t offset) {
        EXIFSpec spec;
        spec.bigEndian = big;
        spec.orientation = 6;
        Bytes block = TessalumeTest::EXIFBlock(spec);
        Write32(block, 6 + 4, offset, big);
        return block;
    };
    // A valid header begins MM\0* or II*\0. With the identifier or a byte order mark in front, a
    // bad one gives `noHeader`; with neither, the data gives `noTIFF`. Offsets 0 and 4 point into
    // the 8-byte header itself, and an offset equal to the structure's length is the first byte
    // past its end.
    const struct
    {
        const char* what;
        Bytes block;
        std::string warning;
    } cases[] = {
        {"MM*\\0", withHeader(true, "MM*\0"), noHeader},
        {"MM\\0+", withHeader(true, "MM\0+"), noHeader},
        {"II\\0*", withHeader(false, "II\0*"), noHeader},
        {"the byte orders crossed", withHeader(false, "MI*\0"), noHeader},
        {"a bare structure with a broken header", [&] {
             // Without the identifier the block begins with MM, which is still enough to count as
             // a broken header rather than as no TIFF structure.
             Bytes block = withHeader(true, "MM\0+");
             block.erase(block.begin(), block.begin() + 6);
             return block;
         }(), noHeader},
        {"the header cut short", {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, '*', 0, 0}, noHeader},
        {"the identifier alone", {'E', 'x', 'i', 'f', 0, 0}, noHeader},
        {"junk after the identifier", {'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 'X', 'X', 1, 2, 3}, noHeader},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, noTIFF},
        {"three bytes", {0, 0, 6}, noTIFF},
        {"IFD0 past the end, big-endian", withFirstOffset(true, 0x7FFFFFFF), malformed},
        {"IFD0 past the end, little-endian", withFirstOffset(false, 0x7FFFFFFF), malformed},
        {"IFD0 at offset 0", withFirstOffset(true, 0), malformed},
        {"IFD0 in the header", withFirstOffset(false, 4), malformed},
        {"IFD0 just past the end", withFirstOffset(false, std::uint32_t(withFirstOffset(false, 0).size() - 6)), malformed},
    };
    // Each case runs once with the usual limit and once with one byte less than it needs.
    for (const auto& c : cases)
        for (const std::size_t limit : {segmentLimit, c.block.size() - 1})
        {
            const auto result = MakeUpright(c.block, limit);
            EXPECT_EQ(result.outcome, Outcome::LeftOut) << c.what << ", limit " << limit;
            // An unreadable header gives the same warning at both limits. A malformed directory is
            // reported as such only when the block fits; one byte over, the warning is about
            // trimming.
            EXPECT_TRUE(result.block.empty()) << c.what << ", limit " << limit;
            // Trimming is not tried on what cannot be read.
            EXPECT_EQ(result.warning, limit == segmentLimit || c.warning != malformed ? c.warning
                                      : "Warning: EXIF data of " + std::to_string(c.block.size()) + " bytes cannot be trimmed to fit the output and is left out")
                << c.what << ", limit " << limit;
        }
}

TEST(EXIFEditor, TIFFPartDropsTheIdentifier)
{
    const Bytes tiff = TessalumeTest::EXIFTIFF();
    EXPECT_EQ(HEIC::EXIF::TIFFPart(TessalumeTest::EXIFBlock()), tiff);
    EXPECT_EQ(HEIC::EXIF::TIFFPart(tiff), tiff);
    // Two bytes after the identifier are too few for the 8-byte header, so nothing comes back
    // rather than a fragment.
    EXPECT_TRUE(HEIC::EXIF::TIFFPart(Bytes{'E', 'x', 'i', 'f', 0, 0, 'M', 'M'}).empty());
    EXPECT_TRUE(HEIC::EXIF::TIFFPart(Bytes{}).empty());
}

// Damaged copies of real-looking blocks: whatever comes back is either left out or a block
// within the limit; nothing reads outside the input (the sanitizer builds check that).
TEST(EXIFEditor, SurvivesDamagedBlocks)
{
    // The fixed seed repeats the same damage on every run.
    std::mt19937 random(14);
    for (const bool big : {true, false})
        for (const std::size_t thumbnail : {std::size_t(0), std::size_t(70000)})
        {
            EXIFSpec spec;
            spec.bigEndian = big;
            // 70000 puts the block over the limit, so damage meets the trimming as well as the
            // edit in place.
            spec.thumbnailSize = thumbnail;
            spec.makerNoteSize = 400;
            const Bytes original = TessalumeTest::EXIFBlock(spec);
            for (int round = 0; round < 400; ++round)
            {
                // A new copy each round, so damage does not pile up from one round to the next.
                Bytes block = original;
                const int changes = 1 + static_cast<int>(random() % 8);
                for (int i = 0; i < changes; ++i)
                {
                    // Mostly the structure's first kilobyte, where the directories lie.
                    const std::size_t at = 6 + random() % std::min<std::size_t>(block.size() - 6, 1024);
                    block[at] = static_cast<std::uint8_t>(random());
                }
                // Every fifth round also cuts the block to between 6 and size - 1 bytes, which
                // keeps room for the identifier but can leave offsets pointing past the end.
                if (round % 5 == 0)
                    block.resize(6 + random() % (block.size() - 6));
                // Nothing is caught here, so an exception out of MakeUpright fails the test:
                // damage has to come back as an outcome.
                const auto result = MakeUpright(block, segmentLimit);
                if (result.outcome == Outcome::LeftOut)
                    EXPECT_TRUE(result.block.empty());
                else
                    EXPECT_LE(result.block.size(), segmentLimit);
            }
        }
}
