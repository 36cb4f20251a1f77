#ifndef ISOBMFF_CONTAINER_HPP
#define ISOBMFF_CONTAINER_HPP

#include <memory>
#include <string>
#include <vector>

#include "ISOBMFF/Box.hpp"

namespace ISOBMFF
{
    // Something that holds boxes.
    class BOXMOOR_EXPORT Container
    {
    public:
        virtual ~Container();
        // All direct children, in file order.
        virtual std::vector<std::shared_ptr<Box>> GetChildBoxes() const = 0;
        // The first direct child (in file order) of that four-character type, or null when
        // there is none.
        std::shared_ptr<Box> GetBox(const std::string& type) const;
    };
}

#endif
