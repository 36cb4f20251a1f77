#include "foundation/PathText.hpp"

namespace HEIC
{
    namespace PathText
    {
        std::string DirectoryOf(const std::string& path)
        {
            const std::size_t slash = path.find_last_of('/');
            if (slash == std::string::npos)
                return ".";
            return slash == 0 ? "/" : path.substr(0, slash);
        }

        std::string NameOf(const std::string& path)
        {
            const std::size_t slash = path.find_last_of('/');
            return slash == std::string::npos ? path : path.substr(slash + 1);
        }

        std::string WithoutExtension(const std::string& name)
        {
            const std::size_t dot = name.find_last_of('.');
            return dot == std::string::npos ? name : name.substr(0, dot);
        }

        std::string ExtensionOf(const std::string& name)
        {
            const std::size_t dot = name.find_last_of('.');
            return dot == std::string::npos ? std::string() : name.substr(dot + 1);
        }
    }
}
