/*
 * Changes HEIF files for a fuzzer at the level of items, properties and references, and falls back
 * to plain byte work when that fails. MutateStructure reads the input into an HEICWriter, lets
 * ApplyOne draw weighted changes from the Mutations table, and passes the result through Build and
 * Store into the caller's buffer. CrossOverStructures leaves by the same two steps, but its change
 * is an item copied by AdoptItem and linked by TieIn, with Splice as the fallback. The byte
 * mutator reaches MutateItemData through a file-wide pointer, which has to be set before ApplyOne
 * runs.
 */
#include "StructureMutator.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>

#include "support/HEICReader.hpp"

#include "BoxFieldMutations.hpp"
#include "MetadataMutations.hpp"
#include "ModelMutations.hpp"

using TessalumeTest::Bytes;
using TessalumeTest::HEICWriter;
using TessalumeTest::ItemSpec;

namespace
{
    using ModelMutations::Mutation;

    // Item data handed to the byte mutator is limited to this, so that one change stays cheap.
    constexpr std::size_t MaxMutatedItemData = 64 * 1024;

    // The Mutation signature has no room for a byte mutator, so MutateStructure leaves it here for
    // MutateItemData, which declines while it is null.
    ByteMutator currentByteMutator = nullptr;

    // One item's data through the byte mutator: pictures, records and metadata changed
    // inside an intact file.
    bool MutateItemData(HEICWriter& writer, MutationRandom& random)
    {
        if (writer.items.empty() || !currentByteMutator)
            return false;
        ItemSpec& item = writer.items[random.Below(writer.items.size())];
        if (item.data.size() > MaxMutatedItemData)
            return false;
        Bytes buffer = item.data;
        // Room to grow by a quarter and 64 bytes, so that even empty data can gain some: 1000
        // bytes get 1314, while 60000 would get 75064 and are held to 65536.
        const std::size_t capacity = std::min(MaxMutatedItemData, buffer.size() + buffer.size() / 4 + 64);
        buffer.resize(capacity);
        const std::size_t size = currentByteMutator(buffer.data(), item.data.size(), capacity);
        buffer.resize(std::min(size, capacity));
        item.data = buffer;
        // The extent sizes belonged to the old data and need not add up to the new length.
        item.extentSizes.clear();
        return true;
    }

    // A change and its share of the draw: the weights in the table add up to 28, so a weight of 3
    // means 3 picks in 28.
    struct WeightedMutation
    {
        Mutation mutate;
        unsigned weight;
    };

    const std::vector<WeightedMutation>& Mutations()
    {
        static const std::vector<WeightedMutation> mutations = {
            {ModelMutations::MutateImageSizes, 3},     {ModelMutations::MutateTransforms, 2},
            {ModelMutations::MutatePropertyFields, 2}, {ModelMutations::MutateAssociations, 3},
            {ModelMutations::MutateReferences, 3},     {ModelMutations::MutateItems, 2},
            {ModelMutations::MutateDerivedRecords, 3}, {ModelMutations::MutateLocations, 2},
            {ModelMutations::MutateLayout, 1},         {MetadataMutations::MutateEXIF, 2},
            {MetadataMutations::MutateXMP, 2},         {MutateItemData, 3},
        };
        return mutations;
    }

    // Makes one change, drawing again when the chosen mutation answers false because it found
    // nothing to work on. After eight such draws it gives up silently.
    void ApplyOne(HEICWriter& writer, MutationRandom& random)
    {
        unsigned total = 0;
        for (const WeightedMutation& mutation : Mutations())
            total += mutation.weight;
        for (int attempt = 0; attempt < 8; ++attempt)
        {
            std::size_t pick = random.Below(total);
            for (const WeightedMutation& mutation : Mutations())
            {
                // Walks the table, taking off weights until the pick falls inside one: a pick of 6
                // becomes 3, then 1, which is below the third weight of 2, so MutatePropertyFields
                // runs.
                if (pick < mutation.weight)
                {
                    if (mutation.mutate(writer, random))
                        return;
                    break;
                }
                pick -= mutation.weight;
            }
        }
    }

    std::optional<Bytes> Build(HEICWriter& writer)
    {
        // Runs before the build and may alter the caller's writer, so the writer is not the same
        // description afterwards.
        ModelMutations::FitFields(writer);
        try
        {
            return writer.Build();
        }
        catch (const std::logic_error&)
        {
            return std::nullopt;  // a combination the writer cannot express
        }
    }

    // Answers 0, with `out` untouched, for a result that is empty or too large; the callers take 0
    // as a failed attempt.
    std::size_t Store(const Bytes& bytes, std::uint8_t* out, std::size_t maxSize)
    {
        if (bytes.empty() || bytes.size() > maxSize)
            return 0;
        std::memcpy(out, bytes.data(), bytes.size());
        return bytes.size();
    }

    // Adds `item` of `source` to `writer` under a new ID, with copies of its properties.
    std::uint32_t AdoptItem(HEICWriter& writer, const HEICWriter& source, const ItemSpec& item)
    {
        ItemSpec copy = item;
        copy.id = ModelMutations::NewItemID(writer);
        writer.items.push_back(copy);
        // Maps the source's property indices to the writer's, so a property listed twice for the
        // item is added once and shared.
        std::map<std::uint16_t, std::uint16_t> adopted;
        for (const auto& entry : source.associations)
            if (entry.itemID == item.id)
                for (const auto& [index, essential] : entry.properties)
                {
                    // Indices count from 1, so index 3 means properties[2]. Zero names no
                    // property, and an index from a damaged donor can point past the list.
                    if (index == 0 || index > source.properties.size())
                        continue;
                    if (!adopted.count(index))
                        adopted[index] = writer.AddProperty(source.properties[index - 1u]);
                    writer.Associate(copy.id, adopted[index], essential);
                }
        return copy.id;
    }

    void TieIn(HEICWriter& writer, std::uint32_t id, MutationRandom& random)
    {
        // Several of the outcomes below are references, which need the iref box to be written.
        writer.omittedBoxes.erase("iref");
        std::vector<std::size_t> derived = ModelMutations::ItemsOfType(writer, {"grid", "iovl"});
        switch (random.Below(5))
        {
        case 0: writer.primaryItemID = id; break;
        case 1: writer.AddReference("auxl", id, {writer.primaryItemID}); break;
        case 2: writer.AddReference("thmb", id, {writer.primaryItemID}); break;
        case 3:
            if (!derived.empty())
            {
                // Swaps one input of a grid or overlay for the new item, leaving the number of
                // inputs as it was. Without a dimg list to change, the item becomes the primary
                // image instead.
                const std::uint32_t from = writer.items[random.Pick(derived)].id;
                for (auto& reference : writer.references)
                    if (reference.fromItemID == from && reference.type == "dimg" && !reference.toItemIDs.empty())
                    {
                        reference.toItemIDs[random.Below(reference.toItemIDs.size())] = id;
                        return;
                    }
            }
            writer.primaryItemID = id;
            break;
        default: writer.AddReference("cdsc", id, {writer.primaryItemID});
        }
    }

    std::size_t Splice(const std::uint8_t* first, std::size_t firstSize, const std::uint8_t* second, std::size_t secondSize,
                       std::uint8_t* out, std::size_t maxOutSize, MutationRandom& random)
    {
        const std::size_t head = std::min(random.Below(firstSize + 1), maxOutSize);
        const std::size_t from = random.Below(secondSize + 1);
        // The head is limited first and the tail gets what room is left: a head of 40 with 30
        // bytes of tail gives 70, or 60 when that is the limit.
        const std::size_t tail = std::min(secondSize - from, maxOutSize - head);
        std::memmove(out, first, head);
        std::memmove(out + head, second + from, tail);
        return head + tail;
    }
}

std::size_t MutateStructure(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed, ByteMutator byteMutator)
{
    MutationRandom random(seed);
    if (random.OneIn(5))
        return byteMutator(data, size, maxSize);
    // A copy, because `data` is also the output buffer and the result is compared with the input
    // later.
    const Bytes original(data, data + size);
    const std::optional<HEICWriter> read = TessalumeTest::ReadHEICWriter(original);
    if (!read)
        return byteMutator(data, size, maxSize);
    currentByteMutator = byteMutator;
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        // Each attempt starts from the description as read, so changes that could not be built do
        // not pile up.
        HEICWriter writer = *read;
        const std::size_t changes = 1 + random.Below(3);
        for (std::size_t i = 0; i < changes; ++i)
            ApplyOne(writer, random);
        std::optional<Bytes> built = Build(writer);
        if (!built)
            continue;
        // Done on the finished bytes, since a new build would make the sizes and counts agree
        // again.
        if (random.OneIn(8))
            BoxFieldMutations::MutateBuiltFile(*built, random);
        if (*built != original)
            if (const std::size_t stored = Store(*built, data, maxSize))
                return stored;
    }
    // Store writes only on success, so `data` still holds the original input here.
    return byteMutator(data, size, maxSize);
}

std::size_t CrossOverStructures(const std::uint8_t* first, std::size_t firstSize, const std::uint8_t* second,
                                std::size_t secondSize, std::uint8_t* out, std::size_t maxOutSize, unsigned seed)
{
    MutationRandom random(seed);
    std::optional<HEICWriter> writer = TessalumeTest::ReadHEICWriter(Bytes(first, first + firstSize));
    const std::optional<HEICWriter> donor = TessalumeTest::ReadHEICWriter(Bytes(second, second + secondSize));
    if (writer && donor && !donor->items.empty())
    {
        const ItemSpec& item = donor->items[random.Below(donor->items.size())];
        const std::uint32_t id = AdoptItem(*writer, *donor, item);
        // The item's alpha plane comes along.
        for (const auto& reference : donor->references)
            if (reference.type == "auxl" && std::count(reference.toItemIDs.begin(), reference.toItemIDs.end(), item.id))
                for (const ItemSpec& alpha : donor->items)
                    if (alpha.id == reference.fromItemID)
                    {
                        // Only the auxl reference is checked, not the kind of auxiliary image, so
                        // a depth map is brought along too. The copy refers to the item's new ID,
                        // not the donor's.
                        writer->AddReference("auxl", AdoptItem(*writer, *donor, alpha), {id});
                        break;
                    }
        TieIn(*writer, id, random);
        if (std::optional<Bytes> built = Build(*writer))
            if (const std::size_t stored = Store(*built, out, maxOutSize))
                return stored;
    }
    // Also reached when both files were read but the combined one could not be built or did not
    // fit.
    return Splice(first, firstSize, second, secondSize, out, maxOutSize, random);
}
