// The little JSON that the tool writes: quoted strings, and objects built member by member.
#ifndef TESSALUME_TOOL_JSON_HPP
#define TESSALUME_TOOL_JSON_HPP

#include <cstdint>
#include <string>

namespace Tool
{
    // `text` as a JSON string with its quotes. Valid UTF-8 is kept; a byte that is not
    // (a file name in another encoding) is written as the code point of the same value.
    std::string JsonString(const std::string& text);

    // Whether `text` is valid UTF-8 throughout (no overlong forms, no surrogates).
    bool IsUTF8(const std::string& text);

    // The bytes in base64 (RFC 4648, with padding).
    std::string Base64(const std::string& bytes);

    // "{", members separated by commas, "}"; values are given as JSON already.
    class JsonObject
    {
    public:
        JsonObject& Add(const std::string& name, const std::string& json);
        JsonObject& AddString(const std::string& name, const std::string& text) { return Add(name, JsonString(text)); }
        JsonObject& AddNumber(const std::string& name, std::uint64_t value) { return Add(name, std::to_string(value)); }
        JsonObject& AddBool(const std::string& name, bool value) { return Add(name, value ? "true" : "false"); }
        // A file name, which on Linux is bytes: escaped as any string, and when it is not UTF-8,
        // its bytes also in base64 as NAME + "Bytes", so that the file can be found again.
        JsonObject& AddFileName(const std::string& name, const std::string& path);
        std::string Text() const { return text + "}"; }

    private:
        std::string text = "{";
    };
}

#endif
