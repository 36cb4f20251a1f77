// The box parser as the container code uses it: the Boxmoor headers and the typed look-up of
// a direct child box.
#ifndef TESSALUME_CONTAINER_BOXPARSER_HPP
#define TESSALUME_CONTAINER_BOXPARSER_HPP

#include <memory>
#include <string>

#include <ISOBMFF/ISOBMFF.hpp>

namespace HEIC
{
    namespace Container
    {
        // The direct child of that type when it is of class T; null when it is missing or
        // of another class.
        template <typename T>
        std::shared_ptr<T> FindBox(const ISOBMFF::Container& container, const std::string& type)
        {
            return std::dynamic_pointer_cast<T>(container.GetBox(type));
        }
    }
}

#endif
