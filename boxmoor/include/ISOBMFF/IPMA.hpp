#ifndef ISOBMFF_IPMA_HPP
#define ISOBMFF_IPMA_HPP

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ISOBMFF/FullBox.hpp"

namespace ISOBMFF
{
    // Item property association box: version 0 has 16-bit item IDs, version 1 32-bit ones;
    // with flag 1 property indices are 15 bits wide, else 7 bits.
    class BOXMOOR_EXPORT IPMA : public FullBox
    {
    public:
        class BOXMOOR_EXPORT Entry
        {
        public:
            struct Association
            {
                bool essential;
                std::uint16_t propertyIndex;  // 1-based index into ipco; 0 means none
            };
            std::uint32_t GetItemID() const;
            std::vector<Association> GetAssociations() const;  // in stored order

        private:
            friend class ISOBMFF::BoxReader;

            std::uint32_t itemID = 0;
            std::vector<Association> associations;
        };

        ~IPMA() override;
        std::vector<std::shared_ptr<Entry>> GetEntries() const;  // in file order
        std::shared_ptr<Entry> GetEntry(std::uint32_t itemID) const;  // first entry, or null

    private:
        friend class BoxReader;

        std::vector<std::shared_ptr<Entry>> entries;
        // Position in entries of the first entry of each item ID (see IINF).
        std::unordered_map<std::uint32_t, std::size_t> firstEntry;
    };
}

#endif
