// Changes to a HEIF file's description (the test-side writer's HEICWriter, as HEICReader read
// it), each of one kind of field, made so that the file around the change stays well formed:
// the writer lays the boxes out again, with sizes, counts and offsets that agree, and the
// readers meet the changed field itself. Each answers false when the file has nothing of its
// kind to change (and then changes nothing).
#ifndef TESSALUME_FUZZ_MODELMUTATIONS_HPP
#define TESSALUME_FUZZ_MODELMUTATIONS_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "support/HEICWriter.hpp"

#include "MutationRandom.hpp"

namespace ModelMutations
{
    using TessalumeTest::Bytes;
    using TessalumeTest::HEICWriter;

    using Mutation = bool (*)(HEICWriter& writer, MutationRandom& random);

    bool MutateImageSizes(HEICWriter& writer, MutationRandom& random);    // ispe
    bool MutateTransforms(HEICWriter& writer, MutationRandom& random);    // irot, imir, clap
    bool MutatePropertyFields(HEICWriter& writer, MutationRandom& random);  // pixi, hvcC, auxC, colr
    bool MutateAssociations(HEICWriter& writer, MutationRandom& random);  // ipma
    bool MutateReferences(HEICWriter& writer, MutationRandom& random);    // iref
    bool MutateItems(HEICWriter& writer, MutationRandom& random);         // iinf, pitm
    bool MutateDerivedRecords(HEICWriter& writer, MutationRandom& random);  // grid and overlay records
    bool MutateLocations(HEICWriter& writer, MutationRandom& random);     // iloc, extents, mdat, idat
    bool MutateLayout(HEICWriter& writer, MutationRandom& random);        // versions, brands, box order

    // Raises box versions and field sizes where the changed values no longer fit the old ones
    // (32-bit item IDs, 15-bit property indices, extents of a resized item), so that the
    // writer can build every description the mutations make.
    void FitFields(HEICWriter& writer);

    // Shared helpers of the mutations.
    std::vector<std::size_t> PropertiesOfType(const HEICWriter& writer, const std::string& type);
    std::vector<std::size_t> ItemsOfType(const HEICWriter& writer, const std::vector<std::string>& types);
    // An item ID: mostly an existing item's, sometimes 0 or one that no item has.
    std::uint32_t AnyItemID(const HEICWriter& writer, MutationRandom& random);
    std::uint32_t NewItemID(const HEICWriter& writer);
    std::uint32_t GetU32(const Bytes& bytes, std::size_t at);
    void PutU32(Bytes& bytes, std::size_t at, std::uint32_t value);
}

#endif
