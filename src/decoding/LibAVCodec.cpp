// The error text of a libavcodec result.
#include "decoding/LibAVCodec.hpp"

namespace HEIC
{
    namespace LibAVCodec
    {
        std::string ErrorMessage(const char* prefix, int result)
        {
            char text[1024] = {};
            // av_strerror returns a negative value for a code it has no description of, so its
            // text is used only after a zero.
            const char* description = av_strerror(result, text, sizeof text) == 0 ? text : "Unknown error";
            return std::string(prefix) + ": " + description + " (" + std::to_string(result) + ")";
        }
    }
}
