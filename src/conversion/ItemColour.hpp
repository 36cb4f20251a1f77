// What an item's colour information says of its samples, read by the plan and by the wide
// stage alike.
#ifndef TESSALUME_CONVERSION_ITEMCOLOUR_HPP
#define TESSALUME_CONVERSION_ITEMCOLOUR_HPP

#include <optional>

#include "Tessalume/File.hpp"
#include "foundation/PictureView.hpp"

namespace HEIC
{
    // The range and matrix that the item's nclx colour information gives its samples, before
    // anything its streams say; none without one.
    std::optional<ColourSignal> ItemColourSignal(const File& file, unsigned int item);
}

#endif
