// A validated HEIC file and the queries on its items.
#ifndef TESSALUME_FILE_HPP
#define TESSALUME_FILE_HPP

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AuxiliaryImage.hpp"
#include "Error.hpp"
#include "ImageStructure.hpp"
#include "Object.hpp"
#include "Options.hpp"
#include "Path.hpp"
#include "Tracks.hpp"
#include "Types.hpp"

namespace ISOBMFF
{
    class File;
    class Box;
    class INFE;
    class HVCC;
    class AV1C;
    class ISPE;
    class IROT;
    class COLR;
    class CLAP;
    class IMIR;
    class PIXI;
    class AUXC;
}

namespace HEIC
{
    class TESSALUME_EXPORT File : public Ovrin::PIMPL::Object<File>
    {
    public:
        // Parses and validates the file; throws HEIC::Error (Error.hpp) when it is not a usable
        // HEIC file, with the code that says why.
        explicit File(const Path& path);
        // The same under the given rules: options.wideMode widens what opens and what the
        // queries below accept; the default options give exactly the constructor above.
        File(const Path& path, const FileOptions& options);
        // A file held in memory (an upload, say), read with the bounds of a file of that size:
        // the File keeps the bytes, GetPath() is empty, and it fails as a file of those bytes
        // would (no bytes: NotHEIF, "FTYP box is missing").
        File(std::vector<std::uint8_t> bytes, const FileOptions& options);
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
        // The av1C of an AV1-coded (av01) item, or null.
        std::shared_ptr<ISOBMFF::AV1C> GetItemAV1Configuration(unsigned int itemID) const;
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
        // In the wide mode the grid's tiles are those of its "dimg" reference, every one of
        // them (a tile that cannot be given fails rather than moving the others up), and each
        // item's NAL units are framed by its hvcC's length size; an iovl item has no tiles of
        // its own (its layers do).
        void GetItemHEVCTiles(unsigned int itemID, std::vector<Tile>& out) const;
        // The bytes that GetItemHEVCTiles would hold for the item (its streams with their
        // parameter sets), from the sizes the file declares, without reading any; beyond the
        // tile-stream limits (FileOptions::limits) it fails as GetItemHEVCTiles does.
        std::uint64_t GetItemHEVCTilesSize(unsigned int itemID) const;
        // The same for any codec that the library frames: replaces `out` with the item's coded
        // tiles (HEVC ones as GetItemHEVCTiles gives them; under the wide mode AV1 ones, each a
        // temporal unit of its av1C's configuration OBUs and its own) and returns the item
        // type of their codec ("hvc1", "av01"), empty when there are none. Under the strict
        // rules it reads and refuses as GetItemHEVCTiles does, which stays for HEVC callers.
        std::string GetItemCodedTiles(unsigned int itemID, std::vector<Tile>& out) const;

        // ---- The wider image model. These answer under either rules; what the strict rules
        // ---- convert does not depend on them.
        const FileOptions& GetOptions() const;
        // The to-IDs of the item's first reference of that type ("dimg", "auxl", ...), or empty.
        std::vector<unsigned int> GetReferencedItemIDs(unsigned int itemID, const std::string& referenceType) const;
        // Every reference box from the item, in file order; empty for an item without any.
        std::vector<ItemReferenceList> GetItemReferences(unsigned int itemID) const;
        // Every reference box that names the item, each once, in file order: its type and the
        // one item it is from (a thumbnail's "thmb", an alpha plane's "auxl", an Exif "cdsc").
        std::vector<ItemReferenceList> GetItemReferencesTo(unsigned int itemID) const;
        std::shared_ptr<ISOBMFF::CLAP> GetItemCleanAperture(unsigned int itemID) const;  // first, or null
        std::shared_ptr<ISOBMFF::IMIR> GetItemMirror(unsigned int itemID) const;
        std::shared_ptr<ISOBMFF::PIXI> GetItemPixelInformation(unsigned int itemID) const;
        std::shared_ptr<ISOBMFF::AUXC> GetItemAuxiliaryType(unsigned int itemID) const;
        // The item's clap, irot and imir properties, in association order.
        std::vector<std::shared_ptr<ISOBMFF::Box>> GetItemTransformProperties(unsigned int itemID) const;
        // Those transforms resolved step by step from the item's reconstructed size (ispe; for
        // a grid or overlay in the wide mode, its record's output size), each clean aperture
        // as a rectangle of the image as it is at its step. The strict rules apply irot only.
        // Throws HEIC::Error for a clean aperture that leaves nothing of the image, and,
        // in the wide mode, for a grid or overlay record that cannot be read.
        // Reads the item's data for a grid or overlay in the wide mode.
        std::vector<ImageTransform> GetItemTransforms(unsigned int itemID) const;
        // The size once every transform is applied (under the strict rules: turned by irot);
        // throws as GetItemTransforms does.
        ImageSize GetItemUprightSize(unsigned int itemID) const;
        // The item's alpha plane: the first HEVC- or AV1-coded (hvc1, av01 or grid) item with
        // an "auxl" reference to it and an auxC naming alpha; 0 if none.
        unsigned int GetItemAlphaID(unsigned int itemID) const;
        // The grid record with the tiles of the "dimg" reference. Reads the item's data;
        // throws HEIC::Error (CorruptData) for a malformed record.
        GridLayout GetItemGridLayout(unsigned int itemID) const;
        // The overlay record with the layers of the "dimg" reference. Reads the item's data;
        // throws HEIC::Error for a malformed record (CorruptData) or more layers than the
        // options' limits.maxOverlayLayers (LimitExceeded).
        OverlayLayout GetItemOverlayLayout(unsigned int itemID) const;
        // The sample format and NAL length size of an hvc1 item's hvcC, or of a grid's first
        // tile; the defaults (8-bit 4:2:0, 4 bytes) without an hvcC. An av01 item's (or grid
        // tile's) format comes from its av1C, with the NAL length size left at 4.
        CodedFormat GetItemCodedFormat(unsigned int itemID) const;
        // The item's colour code points: its nclx (a grid's first coded tile's without one of
        // its own), else its hvcC's video signal description (a grid's first tile's), else
        // none. A description that cannot be read counts as none.
        VideoSignal GetItemVideoSignal(unsigned int itemID) const;
        // PQ for transfer 16, HLG for 18, SDR for every other code (or none).
        DynamicRange GetItemDynamicRange(unsigned int itemID) const;
        // The item's HDR gain map: a tmap item that derives it with a map, or a maker's
        // auxiliary map with its headroom (from the map's XMP or the maker note of the item's
        // EXIF block). Reads those items' data, no pixels; a map that cannot be used is not
        // an error but its `problem`.
        GainMapDescription GetItemGainMap(unsigned int itemID) const;
        // Why the item cannot be converted under this File's rules, in a sentence for people
        // ("10-bit pictures need the wider mode", "AV1-coded image: not supported"); empty
        // when it can. May read item data.
        std::string GetConversionRefusal(unsigned int itemID) const;

        // ---- Every picture of the file.
        // The images that the file shows, in the order of their entries: every coded or
        // derived image item that is not hidden and is no thumbnail, grid tile
        // or auxiliary image (an overlay's layers are listed). The primary image is one of them
        // whatever its flags or other references say.
        std::vector<unsigned int> GetTopLevelImageIDs() const;
        // The auxiliary images of the image (items with an "auxl" reference to it, each once,
        // in the order of the references), with their kind, their auxC URN and, for a depth
        // map, its depth representation where its stream stores one. An item that names
        // itself, or whose first "auxl" reference names another image first, is not listed.
        // Reads a depth map's data to find its representation.
        std::vector<AuxiliaryImage> GetAuxiliaryImages(unsigned int itemID) const;
        // The image an auxiliary item belongs to: the first item its first "auxl" reference
        // names, if that is in the file and is not the item itself; 0 otherwise.
        unsigned int GetAuxiliaryImageOwner(unsigned int itemID) const;

        // ---- Image sequences: the tracks of the movie box (Tracks.hpp). These answer under
        // ---- either rules; the wide mode also opens a file whose only pictures are tracks
        // ---- (then GetPrimaryItemID is 0 and the file has no items).
        // Every track in file order, each with what it holds and, where its sample tables
        // cannot be resolved, why; empty without a movie box. Throws HEIC::Error (CorruptData)
        // when the movie box cannot be read.
        std::vector<TrackInfo> GetTracks() const;
        // The main picture track: the first "pict" track (else "vide") with a visual sample
        // entry that is no thumbnail ("thmb") or auxiliary ("auxl") of another; 0 if none.
        // Throws as GetTracks does.
        unsigned int GetMainPictureTrackID() const;
        // The track's samples in decoding order. Throws HEIC::Error: NoSuchItem for a track
        // that is not there; CorruptData for missing tables, tables that disagree (stsz, stsc,
        // stco), a sample past the end of the file or empty, frames of different sizes;
        // LimitExceeded beyond the options' limits.maxTrackFrames or maxTrackDecodedArea.
        std::vector<TrackSample> GetTrackSamples(unsigned int trackID) const;
        // Replaces `out` with a sample's bytes as stored (for HEVC: length-prefixed NAL units).
        // Fails with CorruptData for a sample that does not lie inside the file.
        void GetTrackSampleData(const TrackSample& sample, std::vector<std::uint8_t>& out) const;

    private:
        friend class Ovrin::PIMPL::Object<File>;
        friend class FileInternals;  // the library's own sources, which reach the parsed state
        class IMPL;
    };
}

#endif
