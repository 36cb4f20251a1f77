// info: what a user wants to know of a HEIF file, read from its boxes, with whether its images
// can be converted and if not why (the library's judgement, under the rules a conversion would
// follow). Each part is read on its own, so that one that cannot be read (a truncated Exif item,
// a broken property) is marked as such while the rest is still shown.
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include <sys/stat.h>

#include <ISOBMFF/ISOBMFF.hpp>
#include <Tessalume/File.hpp>

#include "Commands.hpp"
#include "ItemExtents.hpp"
#include "PhotoFacts.hpp"
#include "Json.hpp"
#include "container/Codec.hpp"
#include "container/ItemScan.hpp"

namespace Tool
{
    namespace
    {
        // A value read from the file, or why it could not be.
        template <typename T>
        struct Read
        {
            // Empty when the read failed. Code that uses a Read must test this and not error,
            // since an exception's text may itself be empty.
            std::optional<T> value;
            std::string error;
        };

        // Runs read at once and keeps either its result or the exception's text. The lambda's
        // return type decides T: one returning std::size_t gives Read<std::size_t>. Exceptions not
        // derived from std::exception pass through.
        template <typename F>
        auto Try(F read) -> Read<decltype(read())>
        {
            Read<decltype(read())> result;
            try
            {
                result.value = read();
            }
            catch (const std::exception& error)
            {
                result.error = error.what();
            }
            return result;
        }

        struct Colour
        {
            std::string type;  // "prof", "rICC", "nclx", ...; empty: none
            std::size_t profileSize = 0;
            // Filled for type "nclx" only. For other types they stay 0, and both writers leave
            // them out.
            unsigned primaries = 0, transfer = 0, matrix = 0;
            bool fullRange = false;
        };

        struct Tiles
        {
            // Zero when the grid lists no tiles; size is then not set, and both writers omit it.
            std::size_t count = 0;
            HEIC::ImageSize size;  // of the first
        };

        // What ReadImage gathers of one image item, for the text and the JSON writer alike. Where
        // a Read sits inside an optional there are three states: an empty optional means that the
        // part does not apply to this kind of image, a Read without a value that reading it
        // failed, and otherwise the value is there.
        struct Image
        {
            unsigned int id = 0;
            std::string type;
            Read<HEIC::ImageSize> size;        // upright: the transforms applied
            Read<HEIC::ImageSize> storedSize;  // as stored (ispe)
            Read<std::string> refusal;         // why it cannot be converted; empty: it can
            std::optional<HEIC::CodedFormat> format;  // HEVC- and AV1-coded images (hvc1, av01, grid)
            HEIC::Codec codec = HEIC::Codec::None;     // of its pictures, a grid's tiles
            Read<unsigned int> alpha;          // the alpha plane's item; 0: none
            // Counted in quarter turns, which the writers multiply by 90. An angle of 0 is a
            // rotation that is present but turns nothing, and so differs from -1.
            Read<int> rotation;  // -1: none
            Read<Colour> colour;
            std::optional<Read<HEIC::VideoSignal>> signal;  // HEVC-coded images: the transfer and where it is said
            std::optional<Read<Tiles>> tiles;  // grids only
            std::optional<Read<HEIC::OverlayLayout>> overlay;  // iovl items only
            Read<HEIC::GainMapDescription> gainMap;
        };

        struct Reference
        {
            std::string type;
            std::vector<std::uint32_t> to;
        };

        struct Item
        {
            unsigned int id = 0;
            std::string type;
            // 0x0 stands for no known size, and both writers then leave the size out.
            HEIC::ImageSize size;
            std::vector<Reference> references;
        };

        struct Exif
        {
            unsigned int id = 0;
            Read<std::size_t> bytes;
            // Assigned inside the read of bytes, so it keeps its defaults when fetching or parsing
            // the block throws.
            PhotoFacts facts;
        };

        // Everything that is shown of one file. Describe fills it once and WriteText or WriteJson
        // turns it into output, so a new fact needs a field here, a read in Describe and a place
        // in both writers.
        struct Description
        {
            Read<std::pair<std::string, std::vector<std::string>>> brands;
            Read<Image> primary;
            Read<std::vector<unsigned int>> images;  // every top-level image
            Read<std::vector<HEIC::AuxiliaryImage>> auxiliaries;  // of the primary image
            // Two levels: a Read without a value means that the lookup failed, a value holding an
            // empty optional that the file has no thumbnail.
            Read<std::optional<Image>> thumbnail;
            Read<std::vector<Exif>> exif;
            Read<std::vector<Item>> items;
            // Files with a movie box only.
            std::optional<Read<std::vector<HEIC::TrackInfo>>> tracks;
            // Stays 0 unless the tracks could be read. The writers compare it with each track's ID
            // to mark the main one.
            unsigned int mainTrack = 0;
        };

        // The file as the wide mode reads it (so that every file it can open is described),
        // and, under --strict, the strict rules' File that a conversion would use, or why
        // there is none.
        struct Rules
        {
            // Borrowed, like strict below: both File objects belong to RunInfo and must outlive
            // this struct.
            const HEIC::File& described;
            // Null in two cases: without --strict, when strictError is empty and the described
            // file is judged instead, and when opening under the strict rules failed, when
            // strictError says why.
            const HEIC::File* strict = nullptr;
            std::string strictError;
            std::uint64_t fileSize = 0;

            // The library's judgement, then what it finds only as it reads the data: an image
            // whose data the file no longer holds (cut short) cannot be converted either.
            std::string Refusal(unsigned int id) const
            {
                // If the strict rules could not open the file at all, that one reason refuses
                // every image in it.
                if (!strictError.empty())
                    return strictError;
                const HEIC::File& file = strict ? *strict : described;
                const std::string refusal = file.GetConversionRefusal(id);
                if (!refusal.empty())
                    return refusal;
                // Reached only when the library has no objection of its own. With item 7, an end
                // of 5000 and a file size of 4096, the text reads "item 7's data reaches past the
                // end of the file, at byte 5000 of 4096: the file is cut short".
                if (const std::optional<ItemOutsideFile> outside = FindItemOutsideFile(file, id, fileSize))
                    return "item " + std::to_string(outside->item) + "'s data reaches past the end of the file, at byte " + std::to_string(outside->end) +
                           " of " + std::to_string(outside->fileSize) + ": the file is cut short";
                // An empty text means that the image can be converted; ImageText turns it into
                // "yes" and ImageJson into possible = true.
                return {};
            }
        };

        // Takes whatever size stat reports, without asking for a regular file, and gives 0 when
        // stat fails.
        std::uint64_t FileSize(const std::string& path)
        {
            struct stat status{};
            return ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
        }

        // Collects the facts of one image. The reads wrapped in Try fail one by one, while an
        // exception from the plain calls, such as the one for the item type, leaves this function.
        // Describe calls it inside a Try of its own, so the whole image is then marked unreadable
        // and the rest of the file is still described.
        Image ReadImage(const Rules& rules, unsigned int id)
        {
            const HEIC::File& file = rules.described;
            Image image;
            image.id = id;
            image.type = file.GetItemType(id);
            // The size that a conversion under the chosen rules gives.
            image.size = Try([&] { return (rules.strict ? *rules.strict : file).GetItemUprightSize(id); });
            // Taken from the described file even under --strict, unlike the upright size above.
            image.storedSize = Try([&] { return file.GetItemDimensions(id); });
            // Through Try, so that a judgement that throws is shown as unreadable and cannot pass
            // for the empty text that means "yes".
            image.refusal = Try([&] { return rules.Refusal(id); });
            image.codec = HEIC::Container::CodecOfItemType(image.type);
            if (image.type == "grid")
            {
                // A grid item's own type names no codec, since its pictures are in the items that
                // its dimg references point to. The first of them stands for all; a grid without
                // references gets None.
                const std::vector<unsigned int> tiles = file.GetReferencedItemIDs(id, "dimg");
                image.codec = tiles.empty() ? HEIC::Codec::None : HEIC::Container::CodecOfItemType(file.GetItemType(tiles.front()));
            }
            // A grid is asked for its format whatever codec its first tile gave. For other images
            // the codec must be HEVC or AV1, so a JPEG-coded item, say, has no format line.
            if (image.codec == HEIC::Codec::HEVC || image.codec == HEIC::Codec::AV1 || image.type == "grid")
                image.format = file.GetItemCodedFormat(id);
            image.alpha = Try([&] { return file.GetItemAlphaID(id); });
            image.gainMap = Try([&] { return file.GetItemGainMap(id); });
            // -1 keeps "no rotation property" apart from a rotation by angle 0, which is a real
            // value.
            image.rotation = Try([&] {
                const auto rotation = file.GetItemRotation(id);
                return rotation ? rotation->GetAngle() : -1;
            });
            image.colour = Try([&] {
                Colour colour;
                const std::shared_ptr<ISOBMFF::COLR> box = file.GetItemColorInformations(id);
                // A missing colour box is an answer and not a failure: the empty type is returned
                // as a value and shown as "none" or null.
                if (!box)
                    return colour;
                colour.type = box->GetColourType();
                colour.profileSize = box->GetICCProfile().size();
                if (colour.type == "nclx")
                {
                    colour.primaries = box->GetColourPrimaries();
                    colour.transfer = box->GetTransferCharacteristics();
                    colour.matrix = box->GetMatrixCoefficients();
                    colour.fullRange = box->GetFullRangeFlag();
                }
                return colour;
            });
            // Depends on format and so must come after it. Every image that got a format is asked,
            // AV1 images and grids included.
            if (image.format)
                image.signal = Try([&] { return file.GetItemVideoSignal(id); });
            if (image.type == "grid")
                image.tiles = Try([&] {
                    Tiles tiles;
                    const std::vector<unsigned int> ids = HEIC::ItemScan::GridTileIDs(file, id);
                    tiles.count = ids.size();
                    // HEIF requires the tiles of one grid to be of equal size, so the first one's
                    // size serves for all. Without tiles there is no item to ask, hence the test.
                    if (!ids.empty())
                        tiles.size = file.GetItemDimensions(ids.front());
                    return tiles;
                });
            if (image.type == "iovl")
                image.overlay = Try([&] { return file.GetItemOverlayLayout(id); });
            return image;
        }

        // Reads every part that the output shows. Each Try runs its lambda on the spot, so
        // capturing locals by reference is sound, and a part that throws leaves an error in its
        // own field while the next ones are still read.
        Description Describe(const Rules& rules)
        {
            const HEIC::File& file = rules.described;
            Description description;
            description.brands = Try([&] {
                // The cast gives null both when there is no such box and when the box is of
                // another class. Both end in the throw below, which Try turns into the error text
                // of this part.
                const auto ftyp = std::dynamic_pointer_cast<ISOBMFF::FTYP>(file.GetISOFile()->GetBox("ftyp"));
                if (!ftyp)
                    throw std::runtime_error("no ftyp box");
                return std::make_pair(ftyp->GetMajorBrand(), ftyp->GetCompatibleBrands());
            });
            // The lookup of the primary ID is inside the Try as well, so a file without a usable
            // primary item still has its items and tracks listed.
            description.primary = Try([&] { return ReadImage(rules, file.GetPrimaryItemID()); });
            description.images = Try([&] { return file.GetTopLevelImageIDs(); });
            description.auxiliaries = Try([&] { return file.GetAuxiliaryImages(file.GetPrimaryItemID()); });
            description.thumbnail = Try([&] {
                const unsigned int id = file.GetPrimaryThumbnailID();
                // An ID of 0 says that there is no thumbnail. It becomes an empty optional inside
                // a successful Read, so it is not reported as an error.
                return id == 0 ? std::optional<Image>() : std::optional<Image>(ReadImage(rules, id));
            });
            description.exif = Try([&] {
                std::vector<Exif> blocks;
                for (const unsigned int id : HEIC::ItemScan::ItemsOfType(file, "Exif"))
                {
                    Exif exif;
                    exif.id = id;
                    // A Try within the outer one: a block that cannot be fetched or parsed keeps
                    // its ID and its error, and the blocks around it stay. The facts are parsed
                    // before the size is returned, so a parse that throws also leaves bytes
                    // without a value.
                    exif.bytes = Try([&] {
                        std::vector<std::uint8_t> data;
                        file.GetItemData(id, data);
                        exif.facts = ReadPhotoFacts(data);
                        return data.size();
                    });
                    blocks.push_back(exif);
                }
                return blocks;
            });
            description.items = Try([&] {
                std::vector<Item> items;
                for (const unsigned int id : file.GetAllItemIDs())
                {
                    Item item;
                    item.id = id;
                    item.type = file.GetItemType(id);
                    try
                    {
                        item.size = file.GetItemDimensions(id);
                    }
                    catch (const std::exception&)
                    {
                        // Shown without a size; the image's own part says why.
                    }
                    // Outside the inner try, so a failure here, unlike one of the size, makes the
                    // whole item list unreadable.
                    for (const HEIC::ItemReferenceList& reference : file.GetItemReferences(id))
                        item.references.push_back({reference.type, std::vector<std::uint32_t>(reference.itemIDs.begin(), reference.itemIDs.end())});
                    items.push_back(item);
                }
                return items;
            });
            // Without a movie box tracks stays an empty optional, and neither writer mentions
            // tracks. With one, a failed read is shown as an error.
            if (file.GetISOFile()->GetBox("moov"))
            {
                description.tracks = Try([&] { return file.GetTracks(); });
                // The main track is looked up only when the track list itself could be read.
                if (description.tracks->value)
                    description.mainTrack = file.GetMainPictureTrackID();
            }
            return description;
        }

        // ---- text ----

        std::string Unreadable(const std::string& error) { return "cannot be read (" + error + ")"; }

        std::string SizeText(const HEIC::ImageSize& size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

        // "10-bit 4:2:2", "8-bit monochrome"; chroma of another depth as "10-bit 4:2:0, chroma 8-bit".
        std::string FormatText(const HEIC::CodedFormat& format)
        {
            static const char* const layouts[] = {"monochrome", "4:2:0", "4:2:2", "4:4:4"};
            // The codes are 0 for monochrome, 1 for 4:2:0, 2 for 4:2:2 and 3 for 4:4:4. The mask
            // keeps the index inside the four entries whatever the field holds.
            std::string text = std::to_string(format.lumaBitDepth) + "-bit " + layouts[format.chromaFormat & 3];
            if (format.chromaFormat != 0 && format.chromaBitDepth != format.lumaBitDepth)
                text += ", chroma " + std::to_string(format.chromaBitDepth) + "-bit";
            return text;
        }

        // SDR, PQ or HLG, by the transfer code of the nclx or else the stream.
        const char* DynamicRangeName(const HEIC::VideoSignal& signal)
        {
            // 16 and 18 are the transfer codes of PQ and HLG in the standard code table that nclx
            // and the video streams share. Any other code counts as SDR.
            return signal.transfer == 16 ? "PQ" : signal.transfer == 18 ? "HLG" : "SDR";
        }

        const char* SignalSourceName(HEIC::VideoSignal::Source source)
        {
            return source == HEIC::VideoSignal::Source::NCLX ? "nclx" : source == HEIC::VideoSignal::Source::Stream ? "stream" : "none";
        }

        std::string TransferText(const HEIC::VideoSignal& signal)
        {
            // Tested first, because without a source the transfer code was read from nowhere and
            // should not be printed as if it had been. With a source, code 16 from an nclx box
            // reads "PQ (16, from the nclx)".
            if (signal.source == HEIC::VideoSignal::Source::None)
                return "SDR (not given)";
            return std::string(DynamicRangeName(signal)) + " (" + std::to_string(signal.transfer) + ", from the " + SignalSourceName(signal.source) + ")";
        }

        std::string ColourText(const Colour& colour)
        {
            // The order of the tests matters: an empty type is no colour box, then a profile is
            // shown by its size whatever the type, then nclx by its codes. What is left is a box
            // of another type that brought no profile.
            if (colour.type.empty())
                return "none";
            if (colour.profileSize != 0)
                return "ICC profile of " + std::to_string(colour.profileSize) + " bytes (" + colour.type + ")";
            if (colour.type == "nclx")
                return "nclx: primaries " + std::to_string(colour.primaries) + ", transfer " + std::to_string(colour.transfer) + ", matrix " +
                       std::to_string(colour.matrix) + (colour.fullRange ? ", full range" : ", limited range");
            return colour.type + " without a profile";
        }

        // Callers must name T, as in Text<int>(...): a lambda is not a std::function, so T could
        // not be deduced from the second argument.
        template <typename T>
        std::string Text(const Read<T>& read, const std::function<std::string(const T&)>& show)
        {
            return read.value ? show(*read.value) : Unreadable(read.error);
        }

        // Six significant digits without trailing zeros: 2.5 gives "2.5" and a third gives
        // "0.333333". GainMapJson writes its numbers with it too, so a change here changes both
        // outputs.
        std::string Number(double value)
        {
            char text[32];
            std::snprintf(text, sizeof text, "%.6g", value);
            return text;
        }

        // One channel's values, or three in brackets.
        std::string ChannelText(const HEIC::GainMapDescription& map, const std::array<double, 3>& values)
        {
            // Without multichannel only the first of the three values is shown.
            if (!map.multichannel)
                return Number(values[0]);
            return "[" + Number(values[0]) + " " + Number(values[1]) + " " + Number(values[2]) + "]";
        }

        std::string GainMapText(const HEIC::GainMapDescription& map)
        {
            // A mapID of 0 means that there is no usable map. The function is called only after
            // HasGainMap, so problem is then not empty and the brackets have something to say.
            if (map.mapID == 0)
                return "cannot be used (" + map.problem + ")";
            std::string text = "item " + std::to_string(map.mapID) + (map.toneMapID ? " (tmap item " + std::to_string(map.toneMapID) + ")" : std::string()) + ", " +
                               map.kind + ", " + SizeText(map.size) + ", headroom " + Number(map.headroom) + " (" + map.headroomSource + ")";
            return text + ": min " + ChannelText(map, map.gainMapMin) + ", max " + ChannelText(map, map.gainMapMax) + ", gamma " + ChannelText(map, map.gamma) +
                   ", offsets " + ChannelText(map, map.baseOffset) + " and " + ChannelText(map, map.alternateOffset) + ", capacity " + Number(map.baseHeadroom) +
                   " to " + Number(map.alternateHeadroom) + " stops";
        }

        std::string GainMapJson(const HEIC::GainMapDescription& map)
        {
            JsonObject json;
            // The object holds just the problem in this case, so a reader of the JSON must look
            // for it before expecting the other members.
            if (map.mapID == 0)
                return json.AddString("problem", map.problem).Text();
            // Gives a plain number for a single-channel map and an array of three for a
            // multichannel one. Readers of the JSON must be ready for both forms.
            const auto channels = [&](const std::array<double, 3>& values) {
                return map.multichannel ? "[" + Number(values[0]) + "," + Number(values[1]) + "," + Number(values[2]) + "]" : Number(values[0]);
            };
            json.AddNumber("item", map.mapID).Add("toneMapItem", map.toneMapID ? std::to_string(map.toneMapID) : std::string("null"));
            json.AddString("kind", map.kind).AddString("auxiliaryType", map.auxiliaryType).Add("size", JsonObject().AddNumber("width", map.size.width).AddNumber("height", map.size.height).Text());
            json.Add("headroom", Number(map.headroom)).AddString("headroomSource", map.headroomSource);
            json.Add("baseHeadroom", Number(map.baseHeadroom)).Add("alternateHeadroom", Number(map.alternateHeadroom));
            json.Add("gainMapMin", channels(map.gainMapMin)).Add("gainMapMax", channels(map.gainMapMax)).Add("gamma", channels(map.gamma));
            return json.Add("baseOffset", channels(map.baseOffset)).Add("alternateOffset", channels(map.alternateOffset)).Text();
        }

        // Whether the image has a map, usable or not, to describe.
        bool HasGainMap(const Image& image) { return !image.gainMap.value || image.gainMap.value->mapID != 0 || !image.gainMap.value->problem.empty(); }

        // Writes one labelled line for each fact, with the indent in front. Parts that do not
        // apply to the image have no line, while alpha, rotation and colour always have one,
        // "none" included.
        void ImageText(std::ostream& out, const Image& image, const char* indent)
        {
            out << indent << "size: " << Text<HEIC::ImageSize>(image.size, SizeText);
            // Needs both sizes to have been read, and mentions the stored one only if it differs:
            // a photo turned by 90 degrees may read "3024x4032 (stored as 4032x3024)".
            if (image.size.value && image.storedSize.value && !(*image.size.value == *image.storedSize.value))
                out << " (stored as " << SizeText(*image.storedSize.value) << ")";
            out << "\n";
            out << indent << "conversion: " << Text<std::string>(image.refusal, [](const std::string& refusal) {
                return refusal.empty() ? std::string("yes") : "no (" + refusal + ")";
            }) << "\n";
            // HEVC, the format that the tool was made for, goes unnamed.
            if (image.format)
                out << indent << "format: " << (image.codec == HEIC::Codec::AV1 ? "AV1, " : "") << FormatText(*image.format) << "\n";
            out << indent << "alpha: " << Text<unsigned int>(image.alpha, [](const unsigned int& id) {
                return id == 0 ? std::string("none") : "item " + std::to_string(id);
            }) << "\n";
            // An angle of 1 reads "90° anticlockwise". The two escapes are the degree sign in
            // UTF-8, and the space after them also ends the second escape, which would otherwise
            // take the "a" as a further hex digit.
            out << indent << "rotation: " << Text<int>(image.rotation, [](const int& angle) {
                return angle < 0 ? std::string("none") : std::to_string(angle * 90) + "\xC2\xB0 anticlockwise";
            }) << "\n";
            out << indent << "colour: " << Text<Colour>(image.colour, ColourText) << "\n";
            if (image.signal)
                out << indent << "transfer: " << Text<HEIC::VideoSignal>(*image.signal, TransferText) << "\n";
            if (image.tiles)
                out << indent << "tiles: " << Text<Tiles>(*image.tiles, [](const Tiles& tiles) {
                    // Reads "48 of 512x512", or just "0" for a grid without tiles.
                    return std::to_string(tiles.count) + (tiles.count > 0 ? " of " + SizeText(tiles.size) : std::string());
                }) << "\n";
            if (HasGainMap(image))
                out << indent << "gain map: " << Text<HEIC::GainMapDescription>(image.gainMap, GainMapText) << "\n";
            if (image.overlay)
                out << indent << "layers: " << Text<HEIC::OverlayLayout>(*image.overlay, [](const HEIC::OverlayLayout& overlay) {
                    // Builds, for two layers on opaque white, "2 on a fill of RGBA 65535 65535
                    // 65535 65535 (of 65535)".
                    std::string text = std::to_string(overlay.layers.size()) + " on a fill of RGBA";
                    for (const std::uint16_t channel : overlay.fillRGBA)
                        text += " " + std::to_string(channel);
                    return text + " (of 65535)";
                }) << "\n";
        }

        std::string ItemText(const Image& image) { return std::to_string(image.id) + " (" + (image.type.empty() ? "no entry" : image.type) + ")"; }

        // Six decimals of a degree are about 11 cm of latitude. FactsJson also writes the altitude
        // with it.
        std::string Degrees(double value)
        {
            char text[32];
            std::snprintf(text, sizeof text, "%.6f", value);
            return text;
        }

        // What the EXIF block says of the photo, each line only where it says it.
        void FactsText(std::ostream& out, const PhotoFacts& facts)
        {
            if (!facts.taken.empty())
                out << "    taken: " << facts.taken << "\n";
            if (!facts.camera.empty())
                out << "    camera: " << facts.camera << "\n";
            if (!facts.lens.empty())
                out << "    lens: " << facts.lens << "\n";
            if (facts.position)
            {
                // The sign is turned into a letter, so the number is written without it: -33.8568
                // and 151.2153 give "33.856800 S, 151.215300 E". Zero counts as N and E.
                const GPSPosition& where = *facts.position;
                out << "    GPS: " << Degrees(std::abs(where.latitude)) << (where.latitude < 0 ? " S, " : " N, ") << Degrees(std::abs(where.longitude))
                    << (where.longitude < 0 ? " W" : " E");
                // Optional even when there is a position. The sign is kept, so a place below sea
                // level reads as a negative height.
                if (where.altitude)
                {
                    char altitude[32];
                    std::snprintf(altitude, sizeof altitude, "%.1f", *where.altitude);
                    out << ", " << altitude << " m";
                }
                out << "\n";
            }
            if (facts.orientation)
                out << "    orientation: " << *facts.orientation << " (" << OrientationText(*facts.orientation) << ")\n";
        }

        // Unlike FactsText, writes every member, with null for what the block does not say.
        // Latitude and longitude keep their signs here instead of getting a letter.
        std::string FactsJson(const PhotoFacts& facts)
        {
            const auto text = [](const std::string& value) { return value.empty() ? std::string("null") : JsonString(value); };
            JsonObject json;
            json.Add("taken", text(facts.taken)).Add("camera", text(facts.camera)).Add("lens", text(facts.lens));
            if (facts.position)
            {
                JsonObject where;
                where.Add("latitude", Degrees(facts.position->latitude)).Add("longitude", Degrees(facts.position->longitude));
                where.Add("altitude", facts.position->altitude ? Degrees(*facts.position->altitude) : std::string("null"));
                json.Add("gps", where.Text());
            }
            else
                json.Add("gps", "null");
            if (facts.orientation)
                json.Add("orientation", JsonObject().AddNumber("value", *facts.orientation).AddString("text", OrientationText(*facts.orientation)).Text());
            else
                json.Add("orientation", "null");
            return json.Text();
        }

        // The primary image's auxiliary images but its alpha plane, which has a line of its own.
        void AuxiliaryText(std::ostream& out, const Read<std::vector<HEIC::AuxiliaryImage>>& auxiliaries)
        {
            if (!auxiliaries.value)
            {
                out << "    auxiliary: " << Unreadable(auxiliaries.error) << "\n";
                return;
            }
            for (const HEIC::AuxiliaryImage& auxiliary : *auxiliaries.value)
            {
                // Skipped in the text only; the "auxiliary" list of the JSON contains the alpha
                // plane as well.
                if (auxiliary.kind == HEIC::AuxiliaryKind::Alpha)
                    continue;
                out << "    auxiliary: item " << auxiliary.itemID << ", " << HEIC::AuxiliaryKindName(auxiliary.kind) << " ("
                    << (auxiliary.type.empty() ? "no type" : auxiliary.type) << ")";
                if (auxiliary.depth)
                    out << ", " << auxiliary.depth->Describe();
                out << "\n";
            }
        }

        // Always writes the given number of decimals: 1.5 with three digits is "1.500". The fixed
        // format also keeps exponents out of the output.
        std::string Decimal(double value, int digits)
        {
            std::ostringstream text;
            text.setf(std::ios::fixed);
            text.precision(digits);
            text << value;
            return text.str();
        }

        double Seconds(const HEIC::TrackInfo& track)
        {
            // A timescale of 0 gives 0 seconds instead of a division by zero. The cast keeps the
            // fraction: a duration of 1000 at timescale 600 is 1.667 seconds, not 1.
            return track.timescale == 0 ? 0.0 : static_cast<double>(track.duration) / track.timescale;
        }

        // One line a track: its ID, handler, codec and size, samples, duration and frame rate,
        // its references, and why its samples cannot be read where they cannot.
        void TracksText(std::ostream& out, const Description& description)
        {
            // No movie box, so no line at all, not even "none".
            if (!description.tracks)
                return;
            const auto& tracks = *description.tracks;
            if (!tracks.value)
            {
                out << "  tracks: " << Unreadable(tracks.error) << "\n";
                return;
            }
            out << "  tracks: " << tracks.value->size() << "\n";
            for (const HEIC::TrackInfo& track : *tracks.value)
            {
                out << "    " << track.trackID << " " << (track.handler.empty() ? "no handler" : track.handler) << " "
                    << (track.codec.empty() ? "no codec" : track.codec) << " " << SizeText(track.size) << ", " << track.sampleCount
                    << (track.sampleCount == 1 ? " sample, " : " samples, ") << Decimal(Seconds(track), 3) << " s, " << Decimal(track.frameRate, 2)
                    << " frames/s";
                // Given as the stored number beside the timescale and not turned into seconds. A
                // start of 0 goes unmentioned.
                if (track.editStart != 0)
                    out << ", starts at " << track.editStart << " of " << track.timescale;
                for (const HEIC::TrackReferenceList& reference : track.references)
                {
                    out << ", " << reference.type << " ->";
                    for (const unsigned int to : reference.trackIDs)
                        out << " " << to;
                }
                if (track.trackID == description.mainTrack)
                    out << ", main";
                out << "\n";
                // Belongs to this one track: its line above is still printed with what is known,
                // and the other tracks are not affected.
                if (!track.problem.empty())
                    out << "      samples: " << Unreadable(track.problem) << "\n";
            }
        }

        // Writes the readable form, from the brands through the images and metadata to the items
        // and tracks. It reads nothing from the file, so what could not be read appears as "cannot
        // be read" with the reason kept by Describe.
        void WriteText(std::ostream& out, const std::string& path, const Description& description)
        {
            out << path << "\n";
            out << "  brands: ";
            if (description.brands.value)
            {
                out << "major " << description.brands.value->first << ", compatible";
                for (const std::string& brand : description.brands.value->second)
                    out << " " << brand;
            }
            else
                out << Unreadable(description.brands.error);
            out << "\n";

            if (description.primary.value)
            {
                out << "  primary item: " << ItemText(*description.primary.value) << "\n";
                ImageText(out, *description.primary.value, "    ");
            }
            else
                out << "  primary item: " << Unreadable(description.primary.error) << "\n";
            AuxiliaryText(out, description.auxiliaries);
            // A line only for two or more images, since a single one would add little to the
            // primary item's part. The JSON has its "images" member in every case.
            if (description.images.value && description.images.value->size() > 1)
            {
                out << "  images: " << description.images.value->size() << ":";
                for (const unsigned int id : *description.images.value)
                    out << " " << id;
                out << "\n";
            }

            // The first test is for a failed lookup, the second for a file without a thumbnail.
            // Only after both may the value be dereferenced twice, through the Read and the
            // optional in it.
            if (!description.thumbnail.value)
                out << "  thumbnail: " << Unreadable(description.thumbnail.error) << "\n";
            else if (!*description.thumbnail.value)
                out << "  thumbnail: none\n";
            else
            {
                out << "  thumbnail: " << ItemText(**description.thumbnail.value) << "\n";
                ImageText(out, **description.thumbnail.value, "    ");
            }

            // The block that a JPEG would carry is the last one's.
            out << "  EXIF: ";
            if (!description.exif.value)
                out << Unreadable(description.exif.error);
            else if (description.exif.value->empty())
                out << "none";
            else
            {
                // back() needs a list that is not empty, which the branch above makes sure of. If
                // this block failed, its item number is given with the error.
                const Exif& last = description.exif.value->back();
                out << (last.bytes.value ? std::to_string(*last.bytes.value) + " bytes" : "item " + std::to_string(last.id) + " " + Unreadable(last.bytes.error));
            }
            out << "\n";
            // Has to repeat the tests for a value and for an empty list before using back(). For a
            // block that could not be read the facts are still at their defaults.
            if (description.exif.value && !description.exif.value->empty())
                FactsText(out, description.exif.value->back().facts);

            // This way out ends the function early, so it has to write the tracks itself; they
            // come last in both cases.
            if (!description.items.value)
            {
                out << "  items: " << Unreadable(description.items.error) << "\n";
                TracksText(out, description);
                return;
            }
            out << "  items: " << description.items.value->size() << "\n";
            for (const Item& item : *description.items.value)
            {
                out << "    " << item.id << " " << item.type;
                // An item that is not a picture, or whose size could not be read, is left at 0x0
                // and listed without a size.
                if (item.size.width != 0 || item.size.height != 0)
                    out << " " << SizeText(item.size);
                for (const Reference& reference : item.references)
                {
                    out << ", " << reference.type << " ->";
                    for (const std::uint32_t to : reference.to)
                        out << " " << to;
                }
                out << "\n";
            }
            TracksText(out, description);
        }

        // ---- JSON ----

        template <typename T>
        std::string Json(const Read<T>& read, const std::function<std::string(const T&)>& show)
        {
            // A failed part becomes an object with an "error" member in the place where its value
            // would stand, so the member's name is there either way.
            return read.value ? show(*read.value) : JsonObject().AddString("error", read.error).Text();
        }

        std::string SizeJson(const HEIC::ImageSize& size) { return JsonObject().AddNumber("width", size.width).AddNumber("height", size.height).Text(); }

        // The members id, type, size, storedSize, conversion, alpha, rotation and colour are
        // always written, with null where alpha, rotation or colour has nothing to show. The
        // others, from codec to overlay, are left out when they do not apply.
        std::string ImageJson(const Image& image)
        {
            JsonObject object;
            object.AddNumber("id", image.id).AddString("type", image.type);
            object.Add("size", Json<HEIC::ImageSize>(image.size, SizeJson));
            object.Add("storedSize", Json<HEIC::ImageSize>(image.storedSize, SizeJson));
            object.Add("conversion", Json<std::string>(image.refusal, [](const std::string& refusal) {
                JsonObject json;
                json.AddBool("possible", refusal.empty());
                if (!refusal.empty())
                    json.AddString("refusal", refusal);
                return json.Text();
            }));
            // Present for AV1 alone: an HEVC image has a "format" but no "codec" member.
            if (image.format && image.codec == HEIC::Codec::AV1)
                object.AddString("codec", "AV1");
            if (image.format)
                object.Add("format", JsonObject()
                                         .AddNumber("chromaFormat", image.format->chromaFormat)
                                         .AddNumber("lumaBitDepth", image.format->lumaBitDepth)
                                         .AddNumber("chromaBitDepth", image.format->chromaBitDepth)
                                         .Text());
            object.Add("alpha", Json<unsigned int>(image.alpha, [](const unsigned int& id) {
                return id == 0 ? std::string("null") : std::to_string(id);
            }));
            // No rotation gives null, while a rotation by angle 0 gives 0.
            object.Add("rotation", Json<int>(image.rotation, [](const int& angle) { return angle < 0 ? std::string("null") : std::to_string(angle * 90); }));
            object.Add("colour", Json<Colour>(image.colour, [](const Colour& colour) {
                if (colour.type.empty())
                    return std::string("null");
                JsonObject json;
                json.AddString("type", colour.type);
                if (colour.profileSize != 0)
                    json.AddNumber("iccProfileBytes", colour.profileSize);
                if (colour.type == "nclx")
                    json.AddNumber("primaries", colour.primaries)
                        .AddNumber("transfer", colour.transfer)
                        .AddNumber("matrix", colour.matrix)
                        .AddBool("fullRange", colour.fullRange);
                return json.Text();
            }));
            if (image.signal)
                object.Add("transfer", Json<HEIC::VideoSignal>(*image.signal, [](const HEIC::VideoSignal& signal) {
                    // A missing source is not singled out as it is in TransferText: "from" is then
                    // "none", and the code is written as it stands.
                    return JsonObject()
                        .AddString("dynamicRange", DynamicRangeName(signal))
                        .AddNumber("code", signal.transfer)
                        .AddString("from", SignalSourceName(signal.source))
                        .Text();
                }));
            if (image.tiles)
                object.Add("tiles", Json<Tiles>(*image.tiles, [](const Tiles& tiles) {
                    JsonObject json;
                    json.AddNumber("count", tiles.count);
                    if (tiles.count > 0)
                        json.Add("size", SizeJson(tiles.size));
                    return json.Text();
                }));
            if (HasGainMap(image))
                object.Add("gainMap", Json<HEIC::GainMapDescription>(image.gainMap, GainMapJson));
            if (image.overlay)
                object.Add("overlay", Json<HEIC::OverlayLayout>(*image.overlay, [](const HEIC::OverlayLayout& overlay) {
                    std::string fill = "[", layers = "[";
                    // A length above 1 means that something already follows the opening bracket,
                    // so a comma is due. The lists further down are joined in the same way.
                    for (const std::uint16_t channel : overlay.fillRGBA)
                        fill += (fill.size() > 1 ? "," : "") + std::to_string(channel);
                    // The order of the layers is kept, as it carries meaning: in a HEIF overlay
                    // the first is the bottom one and later ones lie over it.
                    for (const HEIC::OverlayLayer& layer : overlay.layers)
                        layers += (layers.size() > 1 ? "," : "") +
                                  JsonObject().AddNumber("id", layer.itemID).Add("x", std::to_string(layer.x)).Add("y", std::to_string(layer.y)).Text();
                    return JsonObject().Add("fillRGBA", fill + "]").Add("layers", layers + "]").Text();
                }));
            return object.Text();
        }

        std::string AuxiliaryJson(const HEIC::AuxiliaryImage& auxiliary)
        {
            JsonObject json;
            json.AddNumber("id", auxiliary.itemID).AddString("kind", HEIC::AuxiliaryKindName(auxiliary.kind)).AddString("type", auxiliary.type);
            // The member is written as null when there is no depth information, so that every
            // entry of the list has it.
            if (!auxiliary.depth)
                return json.Add("depth", "null").Text();
            const HEIC::DepthRepresentation& depth = *auxiliary.depth;
            JsonObject representation;
            representation.AddNumber("type", depth.type);
            // Seventeen significant digits are enough to restore the same double when read back.
            // JSON has no infinity or NaN, so those become null like a missing value; the 0.0 only
            // gives snprintf something to format and is then dropped.
            const auto add = [&](const char* name, const std::optional<double>& value) {
                char number[48];
                std::snprintf(number, sizeof number, "%.17g", value ? *value : 0.0);
                representation.Add(name, value && std::isfinite(*value) ? std::string(number) : std::string("null"));
            };
            add("near", depth.nearest);
            add("far", depth.farthest);
            add("min", depth.minimum);
            add("max", depth.maximum);
            representation.AddString("text", depth.Describe());
            return json.Add("depth", representation.Text()).Text();
        }

        std::string TrackJson(const HEIC::TrackInfo& track, bool main)
        {
            JsonObject json;
            json.AddNumber("id", track.trackID).AddString("handler", track.handler).AddString("codec", track.codec);
            json.Add("size", SizeJson(track.size)).AddNumber("samples", track.sampleCount);
            json.AddNumber("timescale", track.timescale).AddNumber("duration", track.duration);
            // The raw duration and timescale stand beside these derived values, so nothing is lost
            // by rounding to six decimals. A duration of 1000 at timescale 600 gives 1.666667 here
            // and 1.667 in the text.
            json.Add("seconds", Decimal(Seconds(track), 6)).Add("frameRate", Decimal(track.frameRate, 6));
            json.Add("editStart", std::to_string(track.editStart));
            std::string references = "[";
            for (const HEIC::TrackReferenceList& reference : track.references)
            {
                std::string to = "[";
                for (const unsigned int id : reference.trackIDs)
                    to += (to.size() > 1 ? "," : "") + std::to_string(id);
                references += (references.size() > 1 ? "," : "") + JsonObject().AddString("type", reference.type).Add("to", to + "]").Text();
            }
            // Passed in by the caller, because being the main track is a fact of the whole file
            // and not held in the TrackInfo.
            json.Add("references", references + "]").AddBool("main", main);
            json.Add("problem", track.problem.empty() ? std::string("null") : JsonString(track.problem));
            return json.Text();
        }

        // Builds one object for one input and returns it without a line end, which RunInfo adds.
        // Parts are written in the order of the calls, with failures in place through Json.
        std::string WriteJson(const std::string& path, const Description& description)
        {
            JsonObject object;
            object.AddFileName("file", path);
            object.Add("brands", Json<std::pair<std::string, std::vector<std::string>>>(description.brands, [](const auto& brands) {
                std::string compatible = "[";
                for (const std::string& brand : brands.second)
                    compatible += (compatible.size() > 1 ? "," : "") + JsonString(brand);
                return JsonObject().AddString("major", brands.first).Add("compatible", compatible + "]").Text();
            }));
            object.Add("primary", Json<Image>(description.primary, ImageJson));
            object.Add("images", Json<std::vector<unsigned int>>(description.images, [](const std::vector<unsigned int>& ids) {
                std::string list = "[";
                for (const unsigned int id : ids)
                    list += (list.size() > 1 ? "," : "") + std::to_string(id);
                return list + "]";
            }));
            object.Add("auxiliary", Json<std::vector<HEIC::AuxiliaryImage>>(description.auxiliaries, [](const std::vector<HEIC::AuxiliaryImage>& list) {
                std::string text = "[";
                for (const HEIC::AuxiliaryImage& auxiliary : list)
                    text += (text.size() > 1 ? "," : "") + AuxiliaryJson(auxiliary);
                return text + "]";
            }));
            // Keeps the three cases apart: an object for a thumbnail, null for none, and an object
            // with "error" if the lookup failed.
            object.Add("thumbnail", Json<std::optional<Image>>(description.thumbnail, [](const std::optional<Image>& image) {
                return image ? ImageJson(*image) : std::string("null");
            }));
            object.Add("exif", Json<std::vector<Exif>>(description.exif, [](const std::vector<Exif>& blocks) {
                std::string list = "[";
                for (const Exif& exif : blocks)
                {
                    JsonObject json;
                    json.AddNumber("id", exif.id);
                    // Either the size or the error is written, beside the ID, so one bad block
                    // does not hide the others in the list.
                    if (exif.bytes.value)
                        json.AddNumber("bytes", *exif.bytes.value);
                    else
                        json.AddString("error", exif.bytes.error);
                    list += (list.size() > 1 ? "," : "") + json.Text();
                }
                return list + "]";
            }));
            // The facts of the block that a JPEG would carry, the last one.
            if (description.exif.value && !description.exif.value->empty())
                object.Add("photo", FactsJson(description.exif.value->back().facts));
            object.Add("items", Json<std::vector<Item>>(description.items, [](const std::vector<Item>& items) {
                std::string list = "[";
                for (const Item& item : items)
                {
                    JsonObject json;
                    json.AddNumber("id", item.id).AddString("type", item.type);
                    if (item.size.width != 0 || item.size.height != 0)
                        json.Add("size", SizeJson(item.size));
                    // Written even when the item refers to nothing, as an empty list, whereas the
                    // size above is left out when unknown.
                    std::string references = "[";
                    for (const Reference& reference : item.references)
                    {
                        std::string to = "[";
                        for (const std::uint32_t id : reference.to)
                            to += (to.size() > 1 ? "," : "") + std::to_string(id);
                        references += (references.size() > 1 ? "," : "") + JsonObject().AddString("type", reference.type).Add("to", to + "]").Text();
                    }
                    json.Add("references", references + "]");
                    list += (list.size() > 1 ? "," : "") + json.Text();
                }
                return list + "]";
            }));
            // The member is missing for a file without a movie box, which differs from an empty
            // list in a file that has one.
            if (description.tracks)
                object.Add("tracks", Json<std::vector<HEIC::TrackInfo>>(*description.tracks, [&](const std::vector<HEIC::TrackInfo>& tracks) {
                    std::string list = "[";
                    for (const HEIC::TrackInfo& track : tracks)
                        list += (list.size() > 1 ? "," : "") + TrackJson(track, track.trackID == description.mainTrack);
                    return list + "]";
                }));
            return object.Text();
        }
    }

    // Describes the inputs one after another. One that fails is reported and the loop goes on, so
    // the result is 1 if at least one failed and 0 otherwise.
    int RunInfo(const Arguments& arguments)
    {
        int status = 0;
        bool first = true;
        for (const std::string& input : arguments.inputs)
        {
            // The output is built completely before any of it is printed, so an input that fails
            // halfway leaves no partial description on stdout.
            std::string text;
            try
            {
                HEIC::FileOptions wide;
                wide.wideMode = true;
                const HEIC::File file{HEIC::Path(input), wide};
                // Holds a reference to file, so both must stay in this scope until Describe has
                // returned.
                Rules rules{file, nullptr, {}, FileSize(input)};
                std::optional<HEIC::File> strict;
                // The inner try keeps a refusal by the strict rules from counting as a failure of
                // the input: the file is still described in full, and the reason appears at the
                // conversion of each image shown.
                if (arguments.strict)
                    try
                    {
                        strict.emplace(HEIC::Path(input));
                        // Points into the optional, which must therefore not be emptied or
                        // refilled while rules is in use.
                        rules.strict = &*strict;
                    }
                    catch (const std::exception& error)
                    {
                        rules.strictError = error.what();
                    }
                const Description description = Describe(rules);
                if (arguments.json)
                    text = WriteJson(input, description) + "\n";
                else
                {
                    std::ostringstream out;
                    WriteText(out, input, description);
                    // A blank line separates two descriptions. first changes only after a
                    // successful input, so a failed one at the start does not leave a blank line
                    // at the top.
                    text = (first ? "" : "\n") + out.str();
                }
            }
            catch (const std::exception& error)
            {
                const LibraryFailure failure = ReadFailure(error);
                const std::string message = ExplainFailure(input, {}, failure, arguments.verbosity > 0);
                // With --json the failure goes to stdout as well, so that every input has an
                // object there; "code" is empty when the failure has none. The line on stderr
                // follows in both modes.
                if (arguments.json)
                    std::printf("%s\n", JsonObject()
                                            .AddFileName("file", input)
                                            .AddString("error", message)
                                            .AddString("code", failure.code ? HEIC::ErrorCodeName(*failure.code) : "")
                                            .Text()
                                            .c_str());
                // stdout may be buffered while stderr usually is not. Without the flush, the
                // message could appear ahead of earlier inputs' output when both go to one place.
                std::fflush(stdout);
                const std::string line = FailureLine(input, {}, failure, arguments.strict, arguments.verbosity > 0);
                std::fprintf(stderr, "%s\n", ErrorLine(input, line).c_str());
                status = 1;
                continue;
            }
            std::fputs(text.c_str(), stdout);
            first = false;
        }
        return status;
    }
}
