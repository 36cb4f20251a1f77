#ifndef ISOBMFF_STRINGS_HPP
#define ISOBMFF_STRINGS_HPP

#include <string>

#include "ISOBMFF/Export.hpp"

namespace ISOBMFF
{
    // Path conversions, each the inverse of the other. Narrow text is UTF-8; bytes that are not
    // valid UTF-8 survive the round trip.
    BOXMOOR_EXPORT std::wstring StringToWideString(const std::string& s);
    BOXMOOR_EXPORT std::string WideStringToString(const std::wstring& s);
}

#endif
