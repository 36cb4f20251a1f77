#include "metadata/EXIFEditor.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "metadata/TIFFStructure.hpp"

namespace HEIC
{
    namespace EXIF
    {
        namespace
        {
            const std::uint8_t identifier[] = {'E', 'x', 'i', 'f', 0, 0};
            constexpr std::size_t identifierSize = sizeof identifier;

            bool HasIdentifier(const std::vector<std::uint8_t>& block)
            {
                return block.size() >= identifierSize && std::memcmp(block.data(), identifier, identifierSize) == 0;
            }

            // Rewrites an entry into SHORT 1 = 1 in the structure's byte order; answers whether
            // anything changed.
            bool SetOrientationEntry(const TIFFStructure& tiff, std::uint8_t* entry)
            {
                std::uint8_t upright[12];
                std::memcpy(upright, entry, 2);
                tiff.Write16(upright + 2, Type::Short);
                tiff.Write32(upright + 4, 1);
                std::memset(upright + 8, 0, 4);
                tiff.Write16(upright + 8, 1);
                if (std::memcmp(upright, entry, 12) == 0)
                    return false;
                std::memcpy(entry, upright, 12);
                return true;
            }

            // A piece of the structure that the rebuilt block keeps, at its original place.
            struct Piece
            {
                std::uint64_t start = 0;
                std::uint64_t end = 0;
                int directory = -1;  // index into the kept directories, -1 for a value
            };

            // A run of pieces that overlap (values that share bytes), moved as one.
            struct Region
            {
                std::uint64_t start = 0;
                std::uint64_t end = 0;
                int directory = -1;
                std::uint64_t newStart = 0;
            };

            // What a directory is, by the pointer that led to it.
            enum class Role
            {
                None,
                Image,  // IFD0
                Exif,
                GPS,
                Interop
            };

            Role PointedRole(Role from, std::uint16_t tag)
            {
                if (from == Role::Image && tag == Tag::ExifIFD)
                    return Role::Exif;
                if (from == Role::Image && tag == Tag::GPSIFD)
                    return Role::GPS;
                if (from == Role::Exif && tag == Tag::InteropIFD)
                    return Role::Interop;
                return Role::None;
            }

            struct KeptDirectory
            {
                Role role = Role::None;
                Directory read;
                std::vector<Entry> entries;      // those kept, in stored order
                std::vector<int> pointsTo;       // per kept entry: the directory it points to, or -1
            };

            bool IsPointerTag(std::uint16_t tag) { return tag == Tag::ExifIFD || tag == Tag::GPSIFD || tag == Tag::InteropIFD; }

            // Tags that hold offsets into data the rebuilt block does not keep or cannot move.
            bool IsUnmovableTag(std::uint16_t tag)
            {
                return tag == Tag::StripOffsets || tag == Tag::StripByteCounts || tag == Tag::SubIFDs || tag == Tag::ThumbnailOffset ||
                       tag == Tag::ThumbnailLength;
            }

            // Reads the directory at `offset` into the list: its index, -1 when it is absent
            // (nobody reads it), nothing when it is cut short or was reached before (two
            // pointers to one directory, or a loop).
            std::optional<int> AddDirectory(const TIFFStructure& tiff, std::vector<KeptDirectory>& directories, std::uint64_t offset, Role role)
            {
                KeptDirectory kept;
                kept.role = role;
                const DirectoryState state = tiff.ReadDirectory(offset, kept.read);
                if (state == DirectoryState::Broken)
                    return std::nullopt;
                if (state == DirectoryState::Absent)
                    return -1;
                for (const KeptDirectory& other : directories)
                    if (other.read.offset == offset)
                        return std::nullopt;
                directories.push_back(std::move(kept));
                return static_cast<int>(directories.size() - 1);
            }

            // IFD0 and the Exif, GPS and Interop directories it leads to, each with the entries
            // the rebuilt block keeps: not IFD1, nor what points into data that cannot move,
            // nor (unless kept) the maker note. Nothing when a directory is cut short.
            std::optional<std::vector<KeptDirectory>> KeptDirectories(const TIFFStructure& tiff, bool keepMakerNote)
            {
                std::vector<KeptDirectory> directories;
                const std::optional<int> first = AddDirectory(tiff, directories, tiff.FirstDirectoryOffset(), Role::Image);
                if (!first || *first < 0)
                    return std::nullopt;
                // Directories are added while the list is walked: IFD0 leads to Exif and GPS,
                // Exif to Interop. Only those pointers are followed, so each role comes once.
                for (std::size_t d = 0; d < directories.size(); ++d)
                {
                    const std::vector<Entry> entries = directories[d].read.entries;
                    const Role role = directories[d].role;
                    for (const Entry& entry : entries)
                    {
                        int target = -1;
                        const Role pointed = PointedRole(role, entry.tag);
                        if (pointed != Role::None)
                        {
                            if ((entry.type != Type::Long && entry.type != Type::IFD) || entry.count != 1)
                                continue;  // not a pointer anyone follows: dropped
                            const std::optional<int> added = AddDirectory(tiff, directories, entry.valueField, pointed);
                            if (!added)
                                return std::nullopt;
                            if (*added < 0)
                                continue;  // leads outside the block: dropped
                            target = *added;
                        }
                        else
                        {
                            if (IsPointerTag(entry.tag) || IsUnmovableTag(entry.tag) || entry.type == Type::IFD || !entry.knownType)
                                continue;
                            if (entry.tag == Tag::MakerNote && !keepMakerNote)
                                continue;
                            if (!tiff.ValueInside(entry))
                                continue;  // a value nobody can read
                        }
                        KeptDirectory& directory = directories[d];
                        directory.entries.push_back(entry);
                        directory.pointsTo.push_back(target);
                    }
                }
                return directories;
            }

            // Where the kept data goes: its regions in their original order, each at an even
            // offset with the gaps closed, a directory shrunk to the entries it keeps.
            struct Layout
            {
                std::vector<Region> regions;
                std::vector<std::uint64_t> directoryStart;
                std::uint64_t size = 0;

                // The new place of an offset into a kept value.
                std::uint64_t Moved(std::uint64_t offset) const
                {
                    // The region that holds the offset: the last one starting at or before it.
                    const auto after = std::upper_bound(regions.begin(), regions.end(), offset, [](std::uint64_t value, const Region& r) { return value < r.start; });
                    const Region& region = *(after - 1);
                    return region.newStart + (offset - region.start);
                }
            };

            // The directories and out-of-line values at their original places, values that
            // share bytes merged into one region. Nothing when a directory overlaps other data
            // or anything lies in the header.
            std::optional<std::vector<Region>> OriginalRegions(const std::vector<KeptDirectory>& directories)
            {
                std::vector<Piece> pieces;
                for (std::size_t d = 0; d < directories.size(); ++d)
                {
                    pieces.push_back({directories[d].read.offset, directories[d].read.offset + directories[d].read.Extent(), static_cast<int>(d)});
                    for (const Entry& entry : directories[d].entries)
                        if (!entry.IsInline() && entry.valueSize > 0)
                            pieces.push_back({entry.valueField, entry.valueField + entry.valueSize, -1});
                }
                std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.start < b.start || (a.start == b.start && a.end < b.end); });
                std::vector<Region> regions;
                for (const Piece& piece : pieces)
                {
                    if (piece.start < TIFFStructure::HeaderSize)
                        return std::nullopt;
                    if (!regions.empty() && piece.start < regions.back().end)
                    {
                        if (piece.directory >= 0 || regions.back().directory >= 0)
                            return std::nullopt;
                        regions.back().end = std::max(regions.back().end, piece.end);
                        continue;
                    }
                    regions.push_back({piece.start, piece.end, piece.directory, 0});
                }
                return regions;
            }

            std::optional<Layout> PlaceKeptData(const std::vector<KeptDirectory>& directories)
            {
                std::optional<std::vector<Region>> regions = OriginalRegions(directories);
                if (!regions)
                    return std::nullopt;
                Layout layout;
                layout.regions = std::move(*regions);
                std::uint64_t position = TIFFStructure::HeaderSize;
                for (Region& region : layout.regions)
                {
                    position += position & 1;
                    region.newStart = position;
                    const std::uint64_t length = region.directory >= 0 ? 2 + 12 * std::uint64_t(directories[region.directory].entries.size()) + 4
                                                                       : region.end - region.start;
                    position += length;
                }
                layout.size = position;
                layout.directoryStart.assign(directories.size(), 0);
                for (const Region& region : layout.regions)
                    if (region.directory >= 0)
                        layout.directoryStart[region.directory] = region.newStart;
                return layout;
            }

            // The rebuilt structure: the header, the kept values copied to their new places,
            // and each directory written with its offsets moved and IFD0's orientation upright.
            std::vector<std::uint8_t> WriteRebuilt(const TIFFStructure& tiff, const std::uint8_t* bytes, const std::vector<KeptDirectory>& directories,
                                                   const Layout& layout)
            {
                std::vector<std::uint8_t> out(static_cast<std::size_t>(layout.size), 0);
                std::memcpy(out.data(), bytes, 4);
                tiff.Write32(out.data() + 4, static_cast<std::uint32_t>(layout.directoryStart[0]));
                for (const Region& region : layout.regions)
                    if (region.directory < 0)
                        std::memcpy(out.data() + region.newStart, bytes + region.start, static_cast<std::size_t>(region.end - region.start));
                for (std::size_t d = 0; d < directories.size(); ++d)
                {
                    const KeptDirectory& directory = directories[d];
                    std::uint8_t* at = out.data() + layout.directoryStart[d];
                    tiff.Write16(at, static_cast<std::uint16_t>(directory.entries.size()));
                    at += 2;
                    for (std::size_t e = 0; e < directory.entries.size(); ++e, at += 12)
                    {
                        const Entry& entry = directory.entries[e];
                        std::memcpy(at, bytes + entry.position, 12);
                        if (directory.pointsTo[e] >= 0)
                            tiff.Write32(at + 8, static_cast<std::uint32_t>(layout.directoryStart[directory.pointsTo[e]]));
                        else if (!entry.IsInline() && entry.valueSize > 0)
                            tiff.Write32(at + 8, static_cast<std::uint32_t>(layout.Moved(entry.valueField)));
                        if (d == 0 && entry.tag == Tag::Orientation)
                            SetOrientationEntry(tiff, at);
                    }
                    tiff.Write32(at, 0);  // IFD1 and any other chain are gone
                }
                return out;
            }

            // The TIFF structure rebuilt from IFD0 and its Exif, GPS and Interop directories,
            // without IFD1 (so without its thumbnail) and, unless kept, without the maker note.
            // The kept data stays in its original order with the gaps between it closed, and
            // every offset is moved with it. Nothing when the structure cannot be rebuilt safely
            // (a sub-directory cut short, directories that overlap other data).
            std::optional<std::vector<std::uint8_t>> Rebuild(const TIFFStructure& tiff, const std::uint8_t* bytes, bool keepMakerNote)
            {
                const std::optional<std::vector<KeptDirectory>> directories = KeptDirectories(tiff, keepMakerNote);
                if (!directories)
                    return std::nullopt;
                const std::optional<Layout> layout = PlaceKeptData(*directories);
                if (!layout)
                    return std::nullopt;
                return WriteRebuilt(tiff, bytes, *directories, *layout);
            }

            // The identifier, or the two bytes that begin a TIFF header in either byte order.
            bool LooksLikeEXIF(const std::vector<std::uint8_t>& block)
            {
                const std::size_t skip = HasIdentifier(block) ? identifierSize : 0;
                return skip != 0 || (block.size() >= 2 && ((block[0] == 'I' && block[1] == 'I') || (block[0] == 'M' && block[1] == 'M')));
            }

            std::string ByteCount(std::size_t count) { return std::to_string(count) + " bytes"; }
        }

        std::vector<std::uint8_t> TIFFPart(const std::vector<std::uint8_t>& block)
        {
            const std::size_t skip = HasIdentifier(block) ? identifierSize : 0;
            if (!TIFFStructure::HasHeader(block.data() + skip, block.size() - skip))
                return {};
            return std::vector<std::uint8_t>(block.begin() + static_cast<std::ptrdiff_t>(skip), block.end());
        }

        EditResult MakeUpright(std::vector<std::uint8_t> block, std::size_t sizeLimit)
        {
            EditResult result;
            const std::size_t originalSize = block.size();
            // A bare TIFF structure is given the identifier that readers look for.
            if (!HasIdentifier(block) && TIFFStructure::HasHeader(block.data(), block.size()))
                block.insert(block.begin(), identifier, identifier + identifierSize);
            if (block.empty())
                return result;
            const bool structured = HasIdentifier(block) && TIFFStructure::HasHeader(block.data() + identifierSize, block.size() - identifierSize);
            if (!structured)
            {
                // Lenient readers still find an orientation behind a broken header, which
                // would turn the upright pixels again; anything else is no EXIF at all.
                result.outcome = Outcome::LeftOut;
                result.warning = LooksLikeEXIF(block) ? "Warning: EXIF data has no valid TIFF header and is left out"
                                                      : "Warning: EXIF data holds no TIFF structure and is left out";
                return result;
            }

            std::uint8_t* bytes = block.data() + identifierSize;
            const TIFFStructure tiff(bytes, block.size() - identifierSize);
            if (block.size() > sizeLimit)
            {
                for (const bool keepMakerNote : {true, false})
                {
                    std::optional<std::vector<std::uint8_t>> rebuilt = Rebuild(tiff, bytes, keepMakerNote);
                    if (!rebuilt)
                        break;
                    if (rebuilt->size() + identifierSize > sizeLimit)
                        continue;
                    result.block.assign(identifier, identifier + identifierSize);
                    result.block.insert(result.block.end(), rebuilt->begin(), rebuilt->end());
                    result.outcome = keepMakerNote ? Outcome::TrimmedThumbnail : Outcome::TrimmedMakerNote;
                    result.warning = "Warning: EXIF data of " + ByteCount(originalSize) + " is trimmed to " + ByteCount(result.block.size()) +
                                     (keepMakerNote ? " without its thumbnail" : " without its thumbnail and maker note") + " to fit the output";
                    return result;
                }
                result.outcome = Outcome::LeftOut;
                result.warning = "Warning: EXIF data of " + ByteCount(originalSize) + " cannot be trimmed to fit the output and is left out";
                return result;
            }

            // Fits as it is: only the orientation entries change, in place.
            Directory first;
            const DirectoryState firstState = tiff.ReadDirectory(tiff.FirstDirectoryOffset(), first);
            Directory second;
            const DirectoryState secondState = firstState == DirectoryState::Read ? tiff.ReadDirectory(first.next, second) : DirectoryState::Absent;
            // IFD1 may be IFD0 itself, but may not share part of its bytes: an edit of one
            // would then change the other's structure.
            const bool overlapping = secondState == DirectoryState::Read && second.offset != first.offset &&
                                     second.offset < first.offset + first.Extent() && first.offset < second.offset + second.Extent();
            // Without IFD0 nobody can say how the picture stands.
            if (firstState != DirectoryState::Read || secondState == DirectoryState::Broken || overlapping)
            {
                result.outcome = Outcome::LeftOut;
                result.warning = "Warning: EXIF data is malformed where its orientation lies and is left out";
                return result;
            }
            bool edited = false;
            for (const Directory* directory : {&first, &second})
                for (const Entry& entry : directory->entries)
                    if (entry.tag == Tag::Orientation)
                        edited = SetOrientationEntry(tiff, bytes + entry.position) || edited;
            result.outcome = edited ? Outcome::Edited : Outcome::Unchanged;
            result.block = std::move(block);
            return result;
        }
    }
}
