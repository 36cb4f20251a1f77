// The box parser as the container code uses it: the Boxmoor headers, the typed look-up of
// a direct child box, and the records that are parsed only when asked for.
#ifndef TESSALUME_CONTAINER_BOXPARSER_HPP
#define TESSALUME_CONTAINER_BOXPARSER_HPP

#include <memory>
#include <stdexcept>
#include <string>

#include <ISOBMFF/ISOBMFF.hpp>

#include "Tessalume/Error.hpp"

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

        // Parses a record of an item's data (a grid's, an overlay's) with Boxmoor, whose
        // failures are plain std::runtime_errors: here they become the file's damage, in the
        // parser's words.
        template <typename Parse>
        auto ParseRecord(Parse parse) -> decltype(parse())
        {
            try
            {
                return parse();
            }
            catch (const std::runtime_error& error)
            {
                throw Error(ErrorCode::CorruptData, error.what());
            }
        }
    }
}

#endif
