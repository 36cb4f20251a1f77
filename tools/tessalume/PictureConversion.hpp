// --all and --with-aux for one input: the images and auxiliary images beyond (or instead of)
// the primary image, each prepared from the input's opened file, converted, and reported on
// its own, so that one that fails leaves the others written.
#ifndef TESSALUME_TOOL_PICTURECONVERSION_HPP
#define TESSALUME_TOOL_PICTURECONVERSION_HPP

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <Tessalume/Converter.hpp>

#include "Commands.hpp"
#include "PictureOutputs.hpp"

namespace Tool
{
    struct PictureConversion
    {
        PictureOutput picture;
        std::optional<HEIC::PreparedConversion> prepared;
        std::optional<LibraryFailure> failure;  // of its preparing or its conversion
        std::string refusal;                    // the tool's own: it would overwrite an input
        bool skipped = false;                   // --skip-existing, its output done
        std::vector<HEIC::Warning> warnings;
    };

    struct PictureConversions
    {
        // With --all, the pictures replace the primary image's own conversion.
        bool replacePrimary = false;
        std::vector<PictureConversion> pictures;
        std::uint64_t peakMemory = 0;  // the largest of their estimates
    };

    // What to convert of `prepared`'s file besides, or instead of, its primary image under
    // `output`; none without --all and --with-aux. `inputs`: the keys of the batch's inputs
    // (FileIdentity), which no output may overwrite.
    PictureConversions PreparePictures(const HEIC::Converter& converter, const HEIC::PreparedConversion& prepared, const std::string& output,
                                       const Arguments& arguments, const std::set<std::string>& inputs);

    // Converts each that was prepared and is neither skipped nor refused; on the calling
    // thread, one after another.
    void ConvertPictures(const HEIC::Converter& converter, const Arguments& arguments, PictureConversions& conversions);
}

#endif
