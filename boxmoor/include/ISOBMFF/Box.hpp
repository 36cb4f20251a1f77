#ifndef ISOBMFF_BOX_HPP
#define ISOBMFF_BOX_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ISOBMFF/Export.hpp"

namespace ISOBMFF
{
    class BoxReader;

    // One box of the file. Boxes that the parser does not interpret are objects of this class
    // itself; the others are objects of a class of their own, told apart by dynamic_cast.
    class BOXMOOR_EXPORT Box
    {
    public:
        Box();
        virtual ~Box();

        std::string GetName() const;       // four-character type, e.g. "ftyp"
        std::uint64_t GetOffset() const;   // offset of the box header in the file
        std::uint64_t GetSize() const;     // size of the whole box, header included
        // The body after the header (after version and flags for a full box). Boxes inside meta
        // and interpreted boxes always have it; for the others see Parser::Options. Empty for
        // payloads that were skipped rather than loaded.
        virtual std::vector<std::uint8_t> GetPayload() const;
        // Whether GetPayload gives the body (false: the body was skipped, not loaded).
        bool HasPayload() const;

    private:
        friend class BoxReader;

        std::string name;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        // The payload is a slice of a buffer shared with the other boxes read along with it
        // (for boxes inside meta: the meta body), so parsing copies nothing.
        std::shared_ptr<const std::vector<std::uint8_t>> buffer;
        std::size_t payloadBegin = 0;
        std::size_t payloadSize = 0;
    };
}

#endif
