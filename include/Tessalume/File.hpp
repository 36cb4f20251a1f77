// A validated HEIC file and the queries on its items.
#ifndef TESSALUME_FILE_HPP
#define TESSALUME_FILE_HPP

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Object.hpp"
#include "Path.hpp"
#include "Types.hpp"

namespace ISOBMFF
{
    class File;
    class Box;
    class INFE;
    class HVCC;
    class ISPE;
    class IROT;
    class COLR;
}

namespace HEIC
{
    class TESSALUME_EXPORT File : public Ovrin::PIMPL::Object<File>
    {
    public:
        // Parses and validates the file; throws std::runtime_error when it is not a usable HEIC file.
        explicit File(const Path& path);
        File(const File& other);
        File(File&& other) noexcept;
        File& operator=(const File& other);
        File& operator=(File&& other) noexcept;
        ~File() override;

        std::string GetPath() const;
        std::shared_ptr<ISOBMFF::File> GetISOFile() const;

        unsigned int GetPrimaryItemID() const;
        unsigned int GetPrimaryThumbnailID() const;
        std::vector<unsigned int> GetAllItemIDs() const;
        std::shared_ptr<ISOBMFF::INFE> GetItemInfo(unsigned int itemID) const;
        std::string GetItemType(unsigned int itemID) const;
        std::vector<unsigned int> GetLinkedItemIDs(unsigned int itemID) const;
        std::vector<std::shared_ptr<ISOBMFF::Box>> GetItemProperties(unsigned int itemID) const;
        std::shared_ptr<ISOBMFF::HVCC> GetItemHEVCConfiguration(unsigned int itemID) const;
        std::shared_ptr<ISOBMFF::ISPE> GetItemSpacialExtents(unsigned int itemID) const;
        std::shared_ptr<ISOBMFF::IROT> GetItemRotation(unsigned int itemID) const;
        std::shared_ptr<ISOBMFF::COLR> GetItemColorInformations(unsigned int itemID) const;
        // The item's "nclx" colour information (range, matrix and the rest of its code points),
        // wherever it stands among its colour properties, or null; a grid without one of its
        // own takes its first coded tile's.
        std::shared_ptr<ISOBMFF::COLR> GetItemNCLXColorInformation(unsigned int itemID) const;
        ImageSize GetItemDimensions(unsigned int itemID) const;

        // Replaces `out` with the item's bytes, from the file or from idat. Reads keep no
        // position in the open file, so several threads may read items of one File at once.
        void GetItemData(unsigned int itemID, std::vector<std::uint8_t>& out) const;
        // Replaces `out` with the item's tiles: one for an hvc1 item, one per cell for a grid.
        void GetItemHEVCTiles(unsigned int itemID, std::vector<Tile>& out) const;

    private:
        friend class Ovrin::PIMPL::Object<File>;
        class IMPL;
    };
}

#endif
