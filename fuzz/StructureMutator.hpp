// The structure-aware mutator of the HEIF targets. It reads the input into the test-side
// writer's description (HEICReader), makes one to three changes of the kinds in ModelMutations
// and MetadataMutations (or runs the byte mutator over one item's data), builds the file again
// with consistent sizes and offsets, and now and then breaks one size, count or version field
// of the result (BoxFieldMutations). Inputs that do not read as HEIF, one mutation in five (so
// that byte-level changes keep happening) and results over the size limit go to the byte
// mutator. Same input and seed, same result.
#ifndef TESSALUME_FUZZ_STRUCTUREMUTATOR_HPP
#define TESSALUME_FUZZ_STRUCTUREMUTATOR_HPP

#include <cstddef>
#include <cstdint>

// libFuzzer's LLVMFuzzerMutate, or a stand-in outside a fuzzer.
using ByteMutator = std::size_t (*)(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// Mutates data[0, size) in place (capacity maxSize); answers the new size.
std::size_t MutateStructure(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed, ByteMutator byteMutator);

// Writes into `out` the first file with an item of the second (its data, its properties and
// its alpha image) added and tied in: as the primary image, an alpha plane, a thumbnail, a
// layer or tile, or a metadata item. Inputs that do not read as HEIF are spliced instead.
std::size_t CrossOverStructures(const std::uint8_t* first, std::size_t firstSize, const std::uint8_t* second,
                                std::size_t secondSize, std::uint8_t* out, std::size_t maxOutSize, unsigned seed);

#endif
