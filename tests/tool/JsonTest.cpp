// The JSON that the tool writes for reports and info: strings escaped, UTF-8 kept, other
// bytes of a file name written as their code points and kept in base64, objects joined in order.
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "Json.hpp"

TEST(Json, EscapesStringsAndKeepsUTF8)
{
    struct Case
    {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"IMG_0001.HEIC", "\"IMG_0001.HEIC\""},
        {"say \"cheese\"", "\"say \\\"cheese\\\"\""},
        {"C:\\photos", "\"C:\\\\photos\""},
        {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
        {std::string("\x01\x1F", 2), "\"\\u0001\\u001f\""},
        {"Sch\xC3\xB6n \xE2\x82\xAC \xF0\x9F\x93\xB7", "\"Sch\xC3\xB6n \xE2\x82\xAC \xF0\x9F\x93\xB7\""},  // ö € and a camera
        {"Latin-1 \xE9t\xE9", "\"Latin-1 \\u00e9t\\u00e9\""},                                           // not UTF-8
        {"cut \xE2\x82", "\"cut \\u00e2\\u0082\""},                                                       // a sequence cut short
        {"overlong \xC0\xAF", "\"overlong \\u00c0\\u00af\""},
        {"surrogate \xED\xA0\x80", "\"surrogate \\u00ed\\u00a0\\u0080\""},  // U+D800 is no character
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tool::JsonString(c.text), c.json) << c.text;
}

TEST(Json, ObjectsKeepTheirMembersInOrder)
{
    EXPECT_EQ(Tool::JsonObject().Text(), "{}");
    EXPECT_EQ(Tool::JsonObject().AddString("input", "a.heic").AddNumber("bytes", 12).AddBool("ok", true).Add("list", "[1,2]").Text(),
              "{\"input\":\"a.heic\",\"bytes\":12,\"ok\":true,\"list\":[1,2]}");
}

TEST(Json, Base64AsRFC4648Writes)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\xFF\xFE\x00\x80", 4), "//4AgA=="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tool::Base64(c.first), c.second) << c.first;
}

// A Linux file name is bytes: one that is not UTF-8 is escaped, and its bytes are kept in
// base64 beside it, so that a report names the very file.
TEST(Json, FileNamesThatAreNotUTF8KeepTheirBytes)
{
    struct Case
    {
        std::string name;
        bool utf8;
        std::string json;
    };
    const Case cases[] = {
        {"photos/IMG_0001.HEIC", true, "{\"input\":\"photos/IMG_0001.HEIC\"}"},
        {"", true, "{\"input\":\"\"}"},
        {"Sch\xC3\xB6n.heic", true, "{\"input\":\"Sch\xC3\xB6n.heic\"}"},
        {"caf\xE9.heic", false, "{\"input\":\"caf\\u00e9.heic\",\"inputBytes\":\"Y2Fm6S5oZWlj\"}"},
        {"\xED\xA0\x80", false, "{\"input\":\"\\u00ed\\u00a0\\u0080\",\"inputBytes\":\"7aCA\"}"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Tool::IsUTF8(c.name), c.utf8) << c.name;
        EXPECT_EQ(Tool::JsonObject().AddFileName("input", c.name).Text(), c.json) << c.name;
    }
}
