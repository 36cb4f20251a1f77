// What the wide stage and the gain map's composition read of the file, gathered by the plan
// before anything is decoded: for the item they compose and every item that its composition
// may read (a grid's layout, an overlay's layers, alpha images, a gain map), each item's type,
// codec, size, layout, transforms, coded format, colour signal, alpha image and coded tile
// streams. The run then reads nothing else from the File. A query that fails is kept as its
// failure and thrown where the composition asks for the value, so that a damaged item fails
// at the stage, with the message and after the lines, that reading it there gives.
#ifndef TESSALUME_CONVERSION_PLANNEDITEMS_HPP
#define TESSALUME_CONVERSION_PLANNEDITEMS_HPP

#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Tessalume/File.hpp"
#include "Tessalume/ImageStructure.hpp"
#include "Tessalume/Types.hpp"
#include "container/Codec.hpp"
#include "foundation/PictureView.hpp"

namespace HEIC
{
    // A value read from the file, or the failure that reading it gave.
    template <typename T>
    class Gathered
    {
    public:
        template <typename Read>
        static Gathered Of(const Read& read)
        {
            Gathered gathered;
            try
            {
                gathered.value = read();
            }
            catch (...)
            {
                gathered.failure = std::current_exception();
            }
            return gathered;
        }

        // The value, or the failure thrown again.
        const T& Get() const
        {
            if (failure)
                std::rethrow_exception(failure);
            if (!value)
                throw std::logic_error("An item's value was asked for that the plan did not gather");
            return *value;
        }

    private:
        std::optional<T> value;
        std::exception_ptr failure;
    };

    struct PlannedItem
    {
        // The item model's entry: whether the file has the item, whether it is a grid, and
        // the codec of its own pictures.
        struct Entry
        {
            bool found = false;
            bool grid = false;
            Codec codec = Codec::None;
        };

        Gathered<std::string> type;
        Gathered<Entry> entry;
        Gathered<ImageSize> dimensions;
        Gathered<GridLayout> grid;        // a grid's only
        Gathered<OverlayLayout> overlay;  // an overlay's only
        Gathered<std::vector<ImageTransform>> transforms;
        Gathered<CodedFormat> codedFormat;
        Gathered<std::optional<ColourSignal>> signal;  // of its nclx, ItemColourSignal's
        Gathered<unsigned int> alphaID;
    };

    // An item's coded tiles, framed for their decoder (Container::ReadCodedTiles).
    struct CodedStreams
    {
        TileCoding coding;
        std::vector<Tile> tiles;
    };

    class PlannedItems
    {
    public:
        // The item described, and every item that composing it reads: a grid's or coded
        // item's alpha image, an overlay's layers and theirs. No stream is read.
        PlannedItems(const File& file, ItemID item);
        PlannedItems(const PlannedItems&) = delete;
        PlannedItems& operator=(const PlannedItems&) = delete;

        // Reads the coded streams of the described items that composing `item` decodes: its
        // own (none for an overlay), each layer's, each layer's alpha image's, and with
        // `withAlpha` the item's alpha image's. Each is kept until it has been taken as often
        // as the composition reads it.
        void ReadStreams(const File& file, ItemID item, bool withAlpha);

        // Adds a gain map's item, described, with its streams (never its alpha).
        void AddComposed(const File& file, ItemID item);

        // The item's description; an item not gathered is a fault of the plan.
        const PlannedItem& Item(ItemID item) const;

        // The item's streams, or the failure that reading them gave. With `keep` they stay for
        // another composition (one that may be made again); without, the plan lets them go
        // once they have been taken as often as it counted, and the caller holds the last.
        std::shared_ptr<const CodedStreams> TakeStreams(ItemID item, bool keep);

        // Lets go of the streams taken with `keep`: the composition that read them is done.
        void ReleaseKept();

    private:
        struct Streams
        {
            std::shared_ptr<const CodedStreams> streams;
            std::exception_ptr failure;
            std::size_t readsLeft = 0;
            bool kept = false;
        };

        void Add(const File& file, ItemID item);
        void CountRead(const File& file, ItemID item);

        std::map<ItemID, PlannedItem> items;
        std::map<ItemID, Streams> streams;
        std::mutex taking;
    };
}

#endif
