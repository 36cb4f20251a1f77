// Fuzz target: whole conversions of fuzzed bytes (see FuzzedConversions.hpp), under the strict
// rules or in the wide mode (one bit of the input picks), on the calling thread or on decoding
// threads, in each metadata mode.
#include <cstddef>
#include <cstdint>

#include "FuzzedConversions.hpp"
#include "ScratchFile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ScratchFile input;
    const HEIC::Path path(input.Write(data, size));

    FuzzedConversionSettings settings;
    // The lowest bit of the last byte picks the rules: the strict ones or the wide mode.
    settings.wideMode = size > 0 && (data[size - 1] & 1) != 0;
    // One conversion in three decodes its tiles on several threads.
    settings.decodingThreads = size % 3 == 2 ? 3 : 1;
    // The metadata modes in turn: the documented files, and the EXIF editing and XMP of Carry.
    const HEIC::MetadataMode modes[] = {HEIC::MetadataMode::Documented, HEIC::MetadataMode::Carry, HEIC::MetadataMode::Strip};
    settings.metadataMode = modes[size / 2 % 3];
    settings.keepEXIF = size % 2 == 1;
    const HEIC::HDRMode hdrModes[] = {HEIC::HDRMode::Documented, HEIC::HDRMode::ToneMap, HEIC::HDRMode::HDR};
    settings.hdrMode = hdrModes[size / 5 % 3];
    // Every other JPEG with the gain map after its picture, where the file holds one.
    settings.ultraHDR = size / 15 % 2 == 0;
    settings.quality = static_cast<unsigned int>(size * 37 % 101);
    // One in four with the pixel steps.
    settings.pixelSteps = size / 6 % 4 == 1;
    RunFuzzedConversions(path, settings);
    return 0;
}
