// The fuzzers' structure-aware mutator: each kind of change changes what it names and leaves a
// file the writer builds; the mutator is repeatable from its seed, keeps to the size it is
// given, and hands what it cannot read to the byte mutator.
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "support/HEICReader.hpp"
#include "support/WideFixtures.hpp"

#include "MetadataMutations.hpp"
#include "ModelMutations.hpp"
#include "StructureMutator.hpp"

using TessalumeTest::Bytes;
using TessalumeTest::HEICWriter;

namespace
{
    // Runs the structure mutations and the crossover on a small overlay file built once, and
    // judges the results by reading them back. The first test calls the mutations directly on a
    // copy of the writer model; the later ones go through the byte-level entry points, with a
    // buffer, its capacity and a seed. The stub byte mutator counts its calls in a variable shared
    // by the tests, so a test that reads the count has to reset it first.
    std::size_t byteMutatorCalls = 0;

    // Stands in for libFuzzer's mutator: flips the first byte.
    std::size_t FlipFirstByte(std::uint8_t* data, std::size_t size, std::size_t)
    {
        ++byteMutatorCalls;
        if (size > 0)
            data[0] ^= 0xFF;
        return size;
    }

    const HEICWriter& OverlayWithAlpha()
    {
        // Built on first use and shared from then on, so a test has to copy it before it mutates
        // anything.
        static const HEICWriter writer = [] {
            TessalumeTest::OverlayOptions options;
            options.layers = {{16, 16, 1, {0, 0}, true}, {16, 16, 2, {8, 8}, false}};
            options.canvasWidth = 32;
            options.canvasHeight = 24;
            return TessalumeTest::MakeOverlayFile(options).writer;
        }();
        return writer;
    }

    std::vector<std::string> ISPESizes(const HEICWriter& writer)
    {
        std::vector<std::string> sizes;
        // The property bytes include the box header: 4 bytes of size, 4 of type and 4 of version
        // and flags put the width at offset 12 and the height at 16.
        for (std::size_t index : ModelMutations::PropertiesOfType(writer, "ispe"))
            sizes.push_back(std::to_string(ModelMutations::GetU32(writer.properties[index], 12)) + "x" +
                            std::to_string(ModelMutations::GetU32(writer.properties[index], 16)));
        return sizes;
    }

    std::size_t ItemsOfType(const HEICWriter& writer, const std::string& type)
    {
        return ModelMutations::ItemsOfType(writer, {type}).size();
    }

    bool SameReferences(const HEICWriter& a, const HEICWriter& b)
    {
        // Compared first, because the loop indexes b by a's count. Order matters as well: the same
        // references listed in another order are reported as different.
        if (a.references.size() != b.references.size())
            return false;
        for (std::size_t i = 0; i < a.references.size(); ++i)
            if (a.references[i].type != b.references[i].type || a.references[i].fromItemID != b.references[i].fromItemID ||
                a.references[i].toItemIDs != b.references[i].toItemIDs)
                return false;
        return true;
    }
}

TEST(StructureMutator, EachKindOfChangeChangesItsFieldAndBuilds)
{
    struct Case
    {
        const char* name;
        ModelMutations::Mutation mutate;
        // Gets the untouched fixture and the mutated copy. The Exif and XMP checks look at the
        // second alone, because they ask for a state and not for a difference.
        std::function<bool(const HEICWriter& before, const HEICWriter& after)> changed;
    };
    const Case cases[] = {
        {"image sizes", ModelMutations::MutateImageSizes, [](const HEICWriter& a, const HEICWriter& b) { return ISPESizes(a) != ISPESizes(b); }},
        {"transforms", ModelMutations::MutateTransforms, [](const HEICWriter& a, const HEICWriter& b) { return a.properties != b.properties; }},
        {"property fields", ModelMutations::MutatePropertyFields, [](const HEICWriter& a, const HEICWriter& b) { return a.properties != b.properties; }},
        {"references", ModelMutations::MutateReferences, [](const HEICWriter& a, const HEICWriter& b) { return !SameReferences(a, b) || a.items.size() != b.items.size() || a.items[0].data != b.items[0].data; }},
        {"derived records", ModelMutations::MutateDerivedRecords,
         [](const HEICWriter& a, const HEICWriter& b) { return a.Item(1).data != b.Item(1).data || !SameReferences(a, b) || a.items.size() != b.items.size(); }},
        {"Exif", MetadataMutations::MutateEXIF, [](const HEICWriter&, const HEICWriter& b) { return ItemsOfType(b, "Exif") == 1; }},
        {"XMP", MetadataMutations::MutateXMP, [](const HEICWriter&, const HEICWriter& b) {
             const auto xmp = ModelMutations::ItemsOfType(b, {"mime"});
             return xmp.size() == 1 && b.items[xmp[0]].contentType == MetadataMutations::XMPContentType;
         }},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // A change may happen to write the value that was there; the mutator then tries again.
        unsigned changed = 0;
        const unsigned seeds = 20;
        for (unsigned seed = 1; seed <= seeds; ++seed)
        {
            SCOPED_TRACE(seed);
            HEICWriter writer = OverlayWithAlpha();
            MutationRandom random(seed);
            ASSERT_TRUE(test.mutate(writer, random));
            // Judged before FitFields runs, so whatever that call alters is not counted as the
            // mutation's own change.
            changed += test.changed(OverlayWithAlpha(), writer);
            ModelMutations::FitFields(writer);
            EXPECT_NO_THROW(writer.Build());
        }
        // 20 * 3 / 4 is 15, so up to five seeds may leave the value as it was.
        EXPECT_GE(changed, seeds * 3 / 4);
    }
}

TEST(StructureMutator, RepeatableKeepsToItsSizeAndReadsBack)
{
    const Bytes input = OverlayWithAlpha().Build();
    std::size_t readable = 0, changed = 0;
    const unsigned seeds = 200;
    for (unsigned seed = 0; seed < seeds; ++seed)
    {
        SCOPED_TRACE(seed);
        // 4096 spare bytes leave room to grow. Both vectors start out zeroed, so comparing them
        // whole also covers what lies past the returned size.
        std::vector<std::uint8_t> first(input.size() + 4096), second(first.size());
        std::memcpy(first.data(), input.data(), input.size());
        std::memcpy(second.data(), input.data(), input.size());
        const std::size_t size = MutateStructure(first.data(), input.size(), first.size(), seed, FlipFirstByte);
        ASSERT_EQ(MutateStructure(second.data(), input.size(), second.size(), seed, FlipFirstByte), size);
        EXPECT_EQ(first, second);
        ASSERT_LE(size, first.size());
        const Bytes output(first.begin(), first.begin() + std::ptrdiff_t(size));
        changed += output != input;
        readable += TessalumeTest::ReadHEICWriter(output).has_value();

        // No room to grow: whatever comes back still fits.
        std::vector<std::uint8_t> tight(input.begin(), input.end());
        EXPECT_LE(MutateStructure(tight.data(), tight.size(), tight.size(), seed, FlipFirstByte), tight.size());
    }
    // Stricter than the direct calls above: the entry point has to change the file for all 200
    // seeds, and a single unchanged output fails the test.
    EXPECT_EQ(changed, seeds);
    // Byte changes and broken box fields are part of the mix; most changes keep a readable file.
    EXPECT_GT(readable, seeds / 2);
}

TEST(StructureMutator, WhatDoesNotReadAsHEIFGoesToTheByteMutator)
{
    const std::string text = "plain text, no boxes";
    std::vector<std::uint8_t> data(text.begin(), text.end());
    byteMutatorCalls = 0;
    // The buffer is carried from seed to seed: the stub turns 'p' (0x70) into 0x8F and the next
    // call turns it back. Either way the first four bytes, taken as a box size, reach far beyond
    // the 20 bytes there.
    for (unsigned seed = 0; seed < 10; ++seed)
        MutateStructure(data.data(), data.size(), data.size(), seed, FlipFirstByte);
    EXPECT_EQ(byteMutatorCalls, 10u);
}

TEST(StructureMutator, CrossOverAdoptsAnItemWithItsPropertiesAndAlpha)
{
    const Bytes first = OverlayWithAlpha().Build();
    TessalumeTest::ImageFileOptions options;
    options.width = 16;
    options.height = 16;
    // With alpha in the donor, adopting its picture can add two items, the picture and its alpha.
    options.alpha = true;
    const HEICWriter donor = TessalumeTest::MakeImageFile(options).writer;
    const Bytes second = donor.Build();
    bool adoptedAlpha = false;
    for (unsigned seed = 0; seed < 20; ++seed)
    {
        SCOPED_TRACE(seed);
        std::vector<std::uint8_t> out(first.size() + second.size() + 4096);
        const std::size_t size = CrossOverStructures(first.data(), first.size(), second.data(), second.size(), out.data(), out.size(), seed);
        const std::optional<HEICWriter> child = TessalumeTest::ReadHEICWriter(Bytes(out.begin(), out.begin() + std::ptrdiff_t(size)));
        // Fatal, because the lines below look inside the optional.
        ASSERT_TRUE(child.has_value());
        const std::size_t added = child->items.size() - OverlayWithAlpha().items.size();
        EXPECT_GE(added, 1u);
        EXPECT_GT(child->properties.size(), OverlayWithAlpha().properties.size());
        // One added item is accepted too, so two are asked for from at least one of the 20 seeds
        // and not from each.
        adoptedAlpha = adoptedAlpha || added == 2;
    }
    EXPECT_TRUE(adoptedAlpha);
}
