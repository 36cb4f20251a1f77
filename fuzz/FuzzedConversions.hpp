// Whole conversions of a fuzzed file, shared by the conversion targets: the primary image to
// JPEG and to PNG and the thumbnail to JPEG, each only when the image and everything it is
// drawn from (tiles, an overlay's canvas and layers, the alpha plane) stay within small sizes,
// so that every run is fast. After each conversion the output directory must hold exactly the
// finished output on success, and nothing at all (no partial output, no temporary file) on
// failure; anything else aborts.
#ifndef TESSALUME_FUZZ_FUZZEDCONVERSIONS_HPP
#define TESSALUME_FUZZ_FUZZEDCONVERSIONS_HPP

#include <Tessalume/Converter.hpp>
#include <Tessalume/Path.hpp>

struct FuzzedConversionSettings
{
    bool wideMode = false;
    unsigned int decodingThreads = 1;
    HEIC::MetadataMode metadataMode = HEIC::MetadataMode::Documented;
    bool keepEXIF = false;
    unsigned int quality = 90;
    HEIC::HDRMode hdrMode = HEIC::HDRMode::Documented;
    bool ultraHDR = false;  // the gain map after a JPEG's picture
    // The wide stage's pixel steps: scaled down, to sRGB from the file's profile (Little CMS
    // reads the fuzzed ICC bytes), and a thumbnail of a size.
    bool pixelSteps = false;
};

// Opens the file at `input` and runs the conversions that fit the bounds. A file that does
// not open is left to the file target.
void RunFuzzedConversions(const HEIC::Path& input, const FuzzedConversionSettings& settings);

#endif
