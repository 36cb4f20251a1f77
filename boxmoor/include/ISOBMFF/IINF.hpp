#ifndef ISOBMFF_IINF_HPP
#define ISOBMFF_IINF_HPP

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ISOBMFF/FullBox.hpp"
#include "ISOBMFF/INFE.hpp"

namespace ISOBMFF
{
    // Item information box: version 0 counts its entries in 16 bits, version 1 in 32 bits.
    // The count is not relied on: every infe child is an entry, whether the count says more or
    // fewer (writers get it wrong, and other readers accept such files).
    class BOXMOOR_EXPORT IINF : public FullBox
    {
    public:
        ~IINF() override;
        // The infe entries, in file order (other child boxes are left out).
        std::vector<std::shared_ptr<INFE>> GetEntries() const;
        std::shared_ptr<INFE> GetItemInfo(std::uint32_t itemID) const;  // first entry with that ID, or null

    private:
        friend class BoxReader;

        std::vector<std::shared_ptr<INFE>> entries;
        // Position in entries of the first entry of each item ID: lookups per tile of a grid
        // of thousands would otherwise scan the whole list each time.
        std::unordered_map<std::uint32_t, std::size_t> firstEntry;
    };
}

#endif
