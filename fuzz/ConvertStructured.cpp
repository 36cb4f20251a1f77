// Fuzz target: whole conversions (see FuzzedConversions.hpp) of files that the structure-aware
// mutator makes (see StructureMutator.hpp): real and writer-made files with one field changed
// at a time (a size, a count, a reference, a property association, a record, an extent, an
// Exif entry, the XMP text) and built again around it, so that the conversions meet hostile
// fields inside files that are otherwise sound. Each input is converted under the strict rules
// and in the wide mode; metadata mode, decoding threads and quality follow from its size.
#include <cstddef>
#include <cstdint>

#include "FuzzedConversions.hpp"
#include "ScratchFile.hpp"
#include "StructureMutator.hpp"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed)
{
    return MutateStructure(data, size, maxSize, seed, LLVMFuzzerMutate);
}

extern "C" std::size_t LLVMFuzzerCustomCrossOver(const std::uint8_t* first, std::size_t firstSize, const std::uint8_t* second,
                                                 std::size_t secondSize, std::uint8_t* out, std::size_t maxOutSize, unsigned int seed)
{
    return CrossOverStructures(first, firstSize, second, secondSize, out, maxOutSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ScratchFile input;
    const HEIC::Path path(input.Write(data, size));

    FuzzedConversionSettings settings;
    settings.decodingThreads = size % 3 == 2 ? 3 : 1;
    const HEIC::MetadataMode modes[] = {HEIC::MetadataMode::Documented, HEIC::MetadataMode::Carry, HEIC::MetadataMode::Strip};
    settings.metadataMode = modes[size / 2 % 3];
    settings.keepEXIF = size % 2 == 1;
    const HEIC::HDRMode hdrModes[] = {HEIC::HDRMode::Documented, HEIC::HDRMode::ToneMap, HEIC::HDRMode::HDR};
    settings.hdrMode = hdrModes[size / 5 % 3];
    settings.ultraHDR = size / 15 % 2 == 0;
    settings.quality = static_cast<unsigned int>(size * 37 % 101);
    for (const bool wide : {false, true})
    {
        settings.wideMode = wide;
        RunFuzzedConversions(path, settings);
    }
    return 0;
}
