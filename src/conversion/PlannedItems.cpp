/*
 * Gathers an item's values and coded streams from the File ahead of composition and hands them out
 * afterwards. The constructor describes the item, its alpha image and any overlay layers;
 * ReadStreams and AddComposed then load streams and count how often each will be taken.
 * TakeStreams counts down and drops what is used up. The mutex guards only TakeStreams and
 * ReleaseKept, so gathering must be finished before threads start taking.
 */
#include "conversion/PlannedItems.hpp"

#include <set>

#include "container/CodedTiles.hpp"
#include "container/ItemModel.hpp"
#include "conversion/ItemColour.hpp"

namespace HEIC
{
    PlannedItems::PlannedItems(const File& file, ItemID item)
    {
        Add(file, item);
        // This reference stays valid while alpha images and layers are added below, because
        // inserting into a std::map does not move its elements.
        const PlannedItem& described = items.at(item);
        const auto addAlpha = [&](ItemID owner) {
            const Gathered<unsigned int> alpha = Gathered<unsigned int>::Of([&] { return file.GetItemAlphaID(owner); });
            try
            {
                if (const unsigned int alphaItem = alpha.Get())
                    Add(file, alphaItem);
            }
            catch (...)
            {
                // The composition fails on the alpha ID where it asks for it.
            }
        };
        try
        {
            if (described.type.Get() != "iovl")
            {
                addAlpha(item);
                return;
            }
            // Only one level is followed: a layer that is itself an overlay is described, but its
            // own layers are not.
            for (const OverlayLayer& layer : described.overlay.Get().layers)
            {
                Add(file, layer.itemID);
                addAlpha(layer.itemID);
            }
        }
        catch (...)
        {
            // As above: kept in the item's own values.
        }
    }

    void PlannedItems::Add(const File& file, ItemID item)
    {
        // An item reached twice, for instance a layer named twice, is described once.
        if (items.count(item) != 0)
            return;
        PlannedItem& planned = items[item];
        planned.type = Gathered<std::string>::Of([&] { return file.GetItemType(item); });
        planned.entry = Gathered<PlannedItem::Entry>::Of([&] {
            PlannedItem::Entry entry;
            // An item that is not found is no failure: the entry keeps its defaults, with found
            // false.
            if (const Container::Item* found = Container::ItemsOf(file).Find(item))
                entry = PlannedItem::Entry{true, found->IsGrid(), found->codec};
            return entry;
        });
        planned.dimensions = Gathered<ImageSize>::Of([&] { return file.GetItemDimensions(item); });
        const auto isType = [&](const char* type) {
            try
            {
                return planned.type.Get() == type;
            }
            catch (...)
            {
                return false;
            }
        };
        // Either the type or the item model's entry can make the item a grid, and a query that
        // failed counts as no. For other items the grid value stays unset, so asking for it throws
        // a logic_error.
        bool grid = isType("grid");
        try
        {
            grid = grid || planned.entry.Get().grid;
        }
        catch (...)
        {
        }
        if (grid)
            planned.grid = Gathered<GridLayout>::Of([&] { return file.GetItemGridLayout(item); });
        if (isType("iovl"))
            planned.overlay = Gathered<OverlayLayout>::Of([&] { return file.GetItemOverlayLayout(item); });
        planned.transforms = Gathered<std::vector<ImageTransform>>::Of([&] { return file.GetItemTransforms(item); });
        planned.codedFormat = Gathered<CodedFormat>::Of([&] { return file.GetItemCodedFormat(item); });
        planned.signal = Gathered<std::optional<ColourSignal>>::Of([&] { return ItemColourSignal(file, item); });
        planned.alphaID = Gathered<unsigned int>::Of([&] { return file.GetItemAlphaID(item); });
    }

    // Each call adds one expected take, but the tiles are read once: two calls leave readsLeft at
    // 2 with a single read. A failure is kept too and not tried again.
    void PlannedItems::CountRead(const File& file, ItemID item)
    {
        Streams& entry = streams[item];
        ++entry.readsLeft;
        if (entry.streams || entry.failure)
            return;
        try
        {
            // Filled through a local pointer and stored only once the read succeeds, so an entry
            // never exposes half-read tiles.
            auto coded = std::make_shared<CodedStreams>();
            coded->coding = Container::ReadCodedTiles(file, item, coded->tiles);
            entry.streams = std::move(coded);
        }
        catch (...)
        {
            entry.failure = std::current_exception();
        }
    }

    void PlannedItems::ReadStreams(const File& file, ItemID item, bool withAlpha)
    {
        // Throws a logic_error when the item has not been described, so the constructor or Add
        // must have run for it first.
        const PlannedItem& described = Item(item);
        const auto alphaOf = [](const PlannedItem& owner) {
            try
            {
                return owner.alphaID.Get();
            }
            catch (...)
            {
                return 0u;
            }
        };
        const auto countAlpha = [&](ItemID owner) {
            const unsigned int alpha = alphaOf(Item(owner));
            if (alpha != 0)
                CountRead(file, alpha);
        };
        const auto isOverlay = [](const PlannedItem& planned) {
            try
            {
                return planned.type.Get() == "iovl";
            }
            catch (...)
            {
                return false;
            }
        };
        if (!isOverlay(described))
        {
            CountRead(file, item);
            if (withAlpha)
                countAlpha(item);
            return;
        }
        try
        {
            // Each layer item is composed once however often it is named.
            std::set<ItemID> layers;
            // Layers 5, 7, 5 count one read each for 5 and 7. Counting 5 twice would keep its
            // streams in memory after the only take.
            for (const OverlayLayer& layer : described.overlay.Get().layers)
                if (layers.insert(layer.itemID).second && !isOverlay(Item(layer.itemID)))
                {
                    CountRead(file, layer.itemID);
                    countAlpha(layer.itemID);
                }
        }
        catch (...)
        {
            // The composition fails on the overlay's layout first.
        }
    }

    // Add has to come first, since ReadStreams looks the item up. For an item already described it
    // does nothing, and the streams get one more expected take.
    void PlannedItems::AddComposed(const File& file, ItemID item)
    {
        Add(file, item);
        ReadStreams(file, item, false);
    }

    const PlannedItem& PlannedItems::Item(ItemID item) const
    {
        const auto found = items.find(item);
        if (found == items.end())
            throw std::logic_error("Item " + std::to_string(item) + " is not among the planned items");
        return found->second;
    }

    std::shared_ptr<const CodedStreams> PlannedItems::TakeStreams(ItemID item, bool keep)
    {
        const std::lock_guard<std::mutex> lock(taking);
        const auto found = streams.find(item);
        // An entry with neither streams nor a failure has already been let go, so a take beyond
        // the counted ones ends here as well.
        if (found == streams.end() || (!found->second.streams && !found->second.failure))
            throw std::logic_error("The streams of item " + std::to_string(item) + " were not planned");
        Streams& entry = found->second;
        if (entry.failure)
            std::rethrow_exception(entry.failure);
        // Copied before the reset below, so the caller's pointer keeps the tiles alive: with
        // readsLeft at 1, this take brings it to 0 and the map drops its own.
        std::shared_ptr<const CodedStreams> taken = entry.streams;
        // A take with keep leaves readsLeft alone; ReleaseKept ends the entry instead.
        if (keep)
            entry.kept = true;
        else if (entry.readsLeft > 0 && --entry.readsLeft == 0)
            entry.streams.reset();
        return taken;
    }

    void PlannedItems::ReleaseKept()
    {
        const std::lock_guard<std::mutex> lock(taking);
        // A kept entry is dropped whatever count remains, so taking it again throws. Entries never
        // taken with keep are untouched.
        for (auto& [item, entry] : streams)
            if (entry.kept)
            {
                entry.streams.reset();
                entry.readsLeft = 0;
                entry.kept = false;
            }
    }
}
