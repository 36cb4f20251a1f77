// The JSON that the tool writes for reports and info: strings escaped, UTF-8 kept, other
// bytes of a file name written as their code points, objects joined in order.
#include <string>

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
