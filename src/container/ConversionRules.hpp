// Whether an item can be converted under a File's rules: File::GetConversionRefusal's words,
// with the code that a conversion refused for them fails with.
#ifndef TESSALUME_CONTAINER_CONVERSIONRULES_HPP
#define TESSALUME_CONTAINER_CONVERSIONRULES_HPP

#include <string>

#include "Tessalume/Error.hpp"
#include "Tessalume/File.hpp"

namespace HEIC
{
    struct ConversionRefusal
    {
        ErrorCode code = ErrorCode::Unsupported;
        std::string reason;  // empty: the item can be converted
    };

    ConversionRefusal JudgeConversion(const File& file, unsigned int itemID);
}

#endif
