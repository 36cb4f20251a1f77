/*
 * Turns raw bytes into JSON text and base64. SequenceLength is the single judge of UTF-8:
 * JsonString asks it what to copy and what to escape, and IsUTF8 asks it about a whole string, so
 * the two agree on what is valid. JsonObject builds on them, appending members to a string that
 * starts as an opening brace; Text adds the closing brace to a copy, so members can still be added
 * afterwards.
 */
#include "Json.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace Tool
{
    namespace
    {
        // The length of the UTF-8 sequence at `at`, or 0 when it is not a valid one.
        std::size_t SequenceLength(const std::string& text, std::size_t at)
        {
            const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
            const unsigned char lead = byte(at);
            // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A
            // continuation byte such as 0x80 matches no pattern and gives 0.
            std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
            // Checked before the loop below, which would otherwise read past the end of a sequence
            // cut short.
            if (length == 0 || at + length > text.size())
                return 0;
            for (std::size_t i = 1; i < length; ++i)
                if ((byte(at + i) & 0xC0) != 0x80)
                    return 0;
            // Overlong forms and the surrogates' code points are not valid.
            if ((length == 2 && lead < 0xC2) || (length == 3 && lead == 0xE0 && byte(at + 1) < 0xA0) || (length == 3 && lead == 0xED && byte(at + 1) >= 0xA0) ||
                (length == 4 && (lead > 0xF4 || (lead == 0xF0 && byte(at + 1) < 0x90))))
                return 0;
            return length;
        }
    }

    std::string JsonString(const std::string& text)
    {
        std::string json = "\"";
        for (std::size_t i = 0; i < text.size();)
        {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            const std::size_t length = SequenceLength(text, i);
            if (length > 1)
            {
                json.append(text, i, length);
                i += length;
                continue;
            }
            if (c == '"' || c == '\\')
                json += {'\\', static_cast<char>(c)};
            else if (c == '\n')
                json += "\\n";
            else if (c == '\t')
                json += "\\t";
            else if (c == '\r')
                json += "\\r";
            else if (c < 0x20 || length == 0)
            {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                json += escaped;
            }
            else
                json += static_cast<char>(c);
            // An invalid byte also advances by one, so scanning resumes at the very next byte.
            ++i;
        }
        return json + "\"";
    }

    bool IsUTF8(const std::string& text)
    {
        for (std::size_t i = 0; i < text.size();)
        {
            const std::size_t length = SequenceLength(text, i);
            if (length == 0)
                return false;
            i += length;
        }
        return true;
    }

    std::string Base64(const std::string& bytes)
    {
        static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string text;
        text.reserve((bytes.size() + 2) / 3 * 4);
        for (std::size_t i = 0; i < bytes.size(); i += 3)
        {
            const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
            std::uint32_t group = 0;
            // Missing bytes count as zero, and the digits they would fill become '='. The single
            // byte 0x4D gives the group 0x4D0000, digits 19 and 16, and so "TQ==".
            for (std::size_t j = 0; j < 3; ++j)
                group = group << 8 | (j < count ? static_cast<unsigned char>(bytes[i + j]) : 0u);
            for (std::size_t j = 0; j < 4; ++j)
                text += j <= count ? digits[(group >> (18 - 6 * j)) & 0x3F] : '=';
        }
        return text;
    }

    JsonObject& JsonObject::AddFileName(const std::string& name, const std::string& path)
    {
        AddString(name, path);
        if (!IsUTF8(path))
            Add(name + "Bytes", "\"" + Base64(path) + "\"");
        return *this;
    }

    JsonObject& JsonObject::Add(const std::string& name, const std::string& json)
    {
        // A size above 1 means that a member already follows the opening brace.
        if (text.size() > 1)
            text += ",";
        text += JsonString(name) + ":" + json;
        return *this;
    }
}
