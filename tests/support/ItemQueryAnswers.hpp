// What File's item queries answer for every item of a file, as lines of text that the bindings'
// tests build again from their own answers and compare: the references from and to each item
// and its coded tiles (codec, sizes, byte counts and an FNV-1a hash of each tile's bytes).
//
//     NAME ITEM from TYPE ID,ID,...
//     NAME ITEM to TYPE ID
//     NAME ITEM tiles CODEC COUNT WxH:BYTES:HASH ...    (CODEC "-" when there are none)
//     NAME ITEM tiles error CODE                        (the HEIC::Error's code)
//
// The file is opened under the wide rules, which frame AV1 tiles too.
#ifndef TESSALUME_TEST_ITEMQUERYANSWERS_HPP
#define TESSALUME_TEST_ITEMQUERYANSWERS_HPP

#include <string>

namespace TessalumeTest
{
    // The lines for the file at `path`, each beginning with `name` and ending with '\n'.
    std::string ItemQueryAnswers(const std::string& path, const std::string& name);
    // Appends them to the file at `answers`.
    void AppendItemQueryAnswers(const std::string& answers, const std::string& path, const std::string& name);
}

#endif
