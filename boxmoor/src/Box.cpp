// The generic box and the containers: plain accessors over what the parser stored.
#include "ISOBMFF/Box.hpp"
#include "ISOBMFF/Container.hpp"
#include "ISOBMFF/ContainerBox.hpp"
#include "ISOBMFF/File.hpp"
#include "ISOBMFF/FullBox.hpp"

namespace ISOBMFF
{
    Box::Box() = default;
    Box::~Box() = default;
    std::string Box::GetName() const { return name; }
    std::uint64_t Box::GetOffset() const { return offset; }
    std::uint64_t Box::GetSize() const { return size; }
    // Tells whether a buffer was attached, not whether it holds bytes: an empty body still counts
    // as a payload.
    bool Box::HasPayload() const { return buffer != nullptr; }

    std::vector<std::uint8_t> Box::GetPayload() const
    {
        if (!buffer)
            return {};
        // The buffer may be shared with other boxes, so the payload is the window of payloadSize
        // bytes from payloadBegin, not the whole buffer.
        const auto begin = buffer->begin() + static_cast<std::ptrdiff_t>(payloadBegin);
        return std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(payloadSize));
    }

    FullBox::~FullBox() = default;
    std::uint8_t FullBox::GetVersion() const { return version; }
    std::uint32_t FullBox::GetFlags() const { return flags; }

    Container::~Container() = default;

    // Looks at direct children only and returns the first of several with the same type, or null
    // if there is none. The returned pointer shares ownership, so the box stays valid on its own.
    std::shared_ptr<Box> Container::GetBox(const std::string& type) const
    {
        for (const auto& child : GetChildBoxes())
            if (child->GetName() == type)
                return child;
        return nullptr;
    }

    ContainerBox::~ContainerBox() = default;
    // The list is a copy, but its entries are the same box objects the container holds.
    std::vector<std::shared_ptr<Box>> ContainerBox::GetChildBoxes() const { return children; }

    File::~File() = default;
    std::vector<std::shared_ptr<Box>> File::GetChildBoxes() const { return children; }
}
