/*
 * Turns zero-terminated UTF-16 into 32-bit code points: a first pass finds the length, a second
 * joins surrogate pairs and replaces lone halves. The pointer must not be null, as it is read at
 * once.
 */
#include "WideString.hpp"

namespace Tessalink
{
    namespace
    {
        constexpr char32_t ReplacementCharacter = 0xFFFD;

        bool IsHighSurrogate(std::uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
        bool IsLowSurrogate(std::uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
    }

    std::wstring WideStringFromUTF16(const std::uint16_t* units)
    {
        static_assert(sizeof(wchar_t) == 4, "wide strings hold UTF-32 code points on this platform");
        std::size_t length = 0;
        while (units[length] != 0)
            ++length;

        std::wstring text;
        // An upper bound: a pair takes two units but gives one character.
        text.reserve(length);
        for (std::size_t i = 0; i < length; ++i)
        {
            const std::uint16_t unit = units[i];
            char32_t codePoint = unit;
            if (IsHighSurrogate(unit))
            {
                if (i + 1 < length && IsLowSurrogate(units[i + 1]))
                {
                    // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600.
                    codePoint = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                    ++i;
                }
                else
                    codePoint = ReplacementCharacter;
            }
            else if (IsLowSurrogate(unit))
                codePoint = ReplacementCharacter;
            text.push_back(static_cast<wchar_t>(codePoint));
        }
        return text;
    }
}
