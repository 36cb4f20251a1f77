// Wide strings of the managed side (UTF-16 code units) to std::wstring (UTF-32 here).
#ifndef TESSALINK_WIDESTRING_HPP
#define TESSALINK_WIDESTRING_HPP

#include <cstdint>
#include <string>

namespace Tessalink
{
    // Converts a null-terminated UTF-16 string. Surrogate pairs become one code point; a
    // surrogate without its partner becomes U+FFFD, as .NET's own encoders do.
    std::wstring WideStringFromUTF16(const std::uint16_t* units);
}

#endif
