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

    // "{", members separated by commas, "}"; values are given as JSON already.
    class JsonObject
    {
    public:
        JsonObject& Add(const std::string& name, const std::string& json);
        JsonObject& AddString(const std::string& name, const std::string& text) { return Add(name, JsonString(text)); }
        JsonObject& AddNumber(const std::string& name, std::uint64_t value) { return Add(name, std::to_string(value)); }
        JsonObject& AddBool(const std::string& name, bool value) { return Add(name, value ? "true" : "false"); }
        std::string Text() const { return text + "}"; }

    private:
        std::string text = "{";
    };
}

#endif
