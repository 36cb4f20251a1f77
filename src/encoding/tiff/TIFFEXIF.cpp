/*
 * Works out what a TIFF file can take from an EXIF block: texts for its first directory and, for a
 * classic file, the offsets of the Exif and GPS directories together with the bytes they lie in.
 * Place parses the block once and returns an empty result as soon as a needed part cannot be read,
 * so a damaged block costs its metadata and not the picture.
 */
#include "encoding/tiff/TIFFEXIF.hpp"

#include "metadata/EXIFEditor.hpp"
#include "metadata/TIFFStructure.hpp"

namespace HEIC
{
    namespace
    {
        // IFD0's words that describe the photo, and that a TIFF's first directory has a
        // place for.
        constexpr std::uint16_t CarriedTexts[] = {
            270,    // ImageDescription
            271,    // Make
            272,    // Model
            305,    // Software
            306,    // DateTime
            315,    // Artist
            33432,  // Copyright
        };
        constexpr std::uint16_t ASCII = 2;

        // The offset of a sub-directory that an IFD0 entry names, when it can be read; else 0.
        std::uint64_t SubDirectory(const EXIF::TIFFStructure& structure, const EXIF::Directory& ifd0, std::uint16_t tag)
        {
            const EXIF::Entry* entry = ifd0.Find(tag);
            if (entry == nullptr || entry->count != 1 || (entry->type != EXIF::Type::Long && entry->type != EXIF::Type::IFD))
                return 0;
            const std::uint64_t offset = entry->valueField;
            EXIF::Directory directory;
            // An offset inside the header cannot name a directory, and refusing it also keeps 0
            // free to mean none. The trial read drops directories that the structure cannot read.
            if (offset < EXIF::TIFFStructure::HeaderSize || structure.ReadDirectory(offset, directory) != EXIF::DirectoryState::Read)
                return 0;
            return offset;
        }

        std::string Text(const std::vector<std::uint8_t>& tiff, const EXIF::TIFFStructure& structure, const EXIF::Entry& entry)
        {
            // ValueInside has to pass before the pointer is formed, because the entry's count
            // comes from the block itself.
            if (entry.type != ASCII || entry.count == 0 || !structure.ValueInside(entry))
                return std::string();
            const char* begin = reinterpret_cast<const char*>(tiff.data() + structure.ValueOffset(entry));
            std::string text(begin, begin + entry.count);
            // Cuts at the first NUL: four bytes "Ab\0\0" give "Ab". Without a NUL, find returns
            // npos and the whole value is kept.
            return text.substr(0, text.find('\0'));
        }
    }

    TIFFEXIF TIFFEXIF::Place(const std::vector<std::uint8_t>& block, bool bigTIFF)
    {
        TIFFEXIF placed;
        std::vector<std::uint8_t> tiff = EXIF::TIFFPart(block);
        if (tiff.empty() || !EXIF::TIFFStructure::HasHeader(tiff.data(), tiff.size()))
            return placed;
        const EXIF::TIFFStructure structure(tiff.data(), tiff.size());
        EXIF::Directory ifd0;
        if (structure.ReadDirectory(structure.FirstDirectoryOffset(), ifd0) != EXIF::DirectoryState::Read)
            return placed;
        for (std::uint16_t tag : CarriedTexts)
            if (const EXIF::Entry* entry = ifd0.Find(tag))
            {
                std::string text = Text(tiff, structure, *entry);
                if (!text.empty())
                    placed.texts.emplace_back(tag, std::move(text));
            }
        // Returning here leaves both offsets at 0 and the prefix empty, so a BigTIFF starts with
        // no foreign bytes.
        if (bigTIFF)
            return placed;
        placed.exifDirectory = SubDirectory(structure, ifd0, EXIF::Tag::ExifIFD);
        placed.gpsDirectory = SubDirectory(structure, ifd0, EXIF::Tag::GPSIFD);
        // The block is worth its space only when a directory in it will be pointed to.
        if (placed.exifDirectory != 0 || placed.gpsDirectory != 0)
        {
            placed.bigEndian = structure.IsBigEndian();
            // The move comes last, since structure reads from the bytes that tiff gives up here.
            placed.prefix = std::move(tiff);
        }
        return placed;
    }
}
