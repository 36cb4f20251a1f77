// A size of no pixels, which a file can declare wherever it declares a size (an ispe, a grid's
// output, an overlay's canvas). Nothing of such a size can be decoded, placed or encoded, so it
// is refused where it is read, before any pixel is touched, in one wording.
#ifndef TESSALUME_FOUNDATION_EMPTYSIZE_HPP
#define TESSALUME_FOUNDATION_EMPTYSIZE_HPP

#include <string>

#include "Tessalume/Types.hpp"

namespace HEIC
{
    inline bool IsEmpty(const ImageSize& size) { return size.width == 0 || size.height == 0; }

    // As "Alpha image 2 has an empty size (5x0)": `what` names the item, `part` what of it is
    // empty ("size", "output size", "canvas").
    inline std::string EmptySizeMessage(const std::string& what, const char* part, const ImageSize& size)
    {
        return what + " has an empty " + part + " (" + std::to_string(size.width) + "x" + std::to_string(size.height) + ")";
    }
}

#endif
