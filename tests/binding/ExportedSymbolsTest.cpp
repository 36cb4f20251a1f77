// The dynamic symbol table of libTessalink.so holds exactly the interface's exports.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Tessalink.h"

namespace
{
    // Names of the defined global and weak symbols in the .dynsym section of a 64-bit ELF file.
    std::set<std::string> DefinedDynamicSymbols(const std::string& path)
    {
        // A file that cannot be opened raises nothing here: the stream just yields no bytes, image
        // stays empty, and the size check below reports it as "not an ELF file" along with the
        // path.
        std::ifstream stream(path, std::ios::binary);
        // The whole file is held in memory, so every file offset in the ELF structures serves
        // directly as an index into image. The extra parentheses around the first iterator matter:
        // without them the line would declare a function named image instead of building a vector.
        const std::vector<char> image((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        // Must come before the header is copied, since memcpy reads a full Elf64_Ehdr whatever the
        // size of the file.
        if (image.size() < sizeof(Elf64_Ehdr))
            throw std::runtime_error("not an ELF file: " + path);
        Elf64_Ehdr header;
        // Structures are copied out of the buffer rather than reached through a cast pointer. File
        // offsets carry no alignment promise for a char buffer, and the copy also keeps clear of
        // the aliasing rules.
        std::memcpy(&header, image.data(), sizeof header);
        // e_ident opens the header in both the 32-bit and the 64-bit layout, so magic and class
        // can be tested before any other field is trusted to lie where Elf64_Ehdr puts it. With
        // another class, e_shoff and the fields after it would be read from the wrong places.
        if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
            throw std::runtime_error("not a 64-bit ELF file: " + path);

        // Fetches one section header by its index and returns it as a copy. It serves both the
        // walk over all sections and the jump from a symbol table to its string table, so an index
        // taken from sh_link goes through the same bounds check as the loop's own.
        auto section = [&](std::size_t index) {
            Elf64_Shdr entry;
            // The stride is the entry size that the file declares, not sizeof(Elf64_Shdr). With
            // e_shoff 1000, e_shentsize 64 and index 3, the header starts at 1000 + 3 * 64 = 1192.
            const std::size_t offset = header.e_shoff + index * header.e_shentsize;
            // An entry that ends exactly at the end of the file is accepted: at offset 1192 with a
            // 64-byte entry, an image of 1256 bytes passes and one of 1255 throws.
            if (offset + sizeof entry > image.size())
                throw std::runtime_error("section header out of bounds");
            std::memcpy(&entry, image.data() + offset, sizeof entry);
            return entry;
        };

        // A set gives the sorted order that the comparison in the first test relies on, and folds
        // repeats, so a name defined under several symbol versions counts once.
        std::set<std::string> names;
        // The walk goes on after a match, so the names of several dynamic symbol tables would be
        // merged. With no section headers, or no matching section, the result is an empty set
        // rather than an exception, and the first test then reports every expected name as
        // missing.
        for (std::size_t i = 0; i < header.e_shnum; ++i)
        {
            const Elf64_Shdr symbols = section(i);
            // Only SHT_DYNSYM counts. An SHT_SYMTAB section can also list local and hidden
            // symbols, which the dynamic linker does not offer to others, and it may be stripped;
            // reading it would make the result depend on how the library was built.
            if (symbols.sh_type != SHT_DYNSYM)
                continue;
            // For a symbol table, sh_link holds the section index of the string table with its
            // names. Following it avoids searching for that table by section name.
            const Elf64_Shdr strings = section(symbols.sh_link);
            // Both ranges are checked once, before the loop, so the loop only has to keep its
            // offsets within sh_size of each table and need not compare every entry with the
            // image.
            if (symbols.sh_offset + symbols.sh_size > image.size() || strings.sh_offset + strings.sh_size > image.size())
                throw std::runtime_error("symbol table out of bounds");
            // The condition adds instead of subtracting because sh_size is unsigned: sh_size -
            // sizeof(Elf64_Sym) would wrap for a table smaller than one entry. A partial entry at
            // the end is ignored. With 24-byte entries and sh_size 100, the offsets are 0, 24, 48
            // and 72; at 96 the sum is 120 and the loop stops.
            for (std::size_t offset = 0; offset + sizeof(Elf64_Sym) <= symbols.sh_size; offset += sizeof(Elf64_Sym))
            {
                Elf64_Sym symbol;
                std::memcpy(&symbol, image.data() + symbols.sh_offset + offset, sizeof symbol);
                // st_info packs two values: the binding in the upper four bits and the symbol type
                // in the lower four. For example, 0x12 gives binding 1, STB_GLOBAL, and 0x22 gives
                // binding 2, STB_WEAK.
                const unsigned binding = ELF64_ST_BIND(symbol.st_info);
                // An SHN_UNDEF entry is something the library imports, such as a C library
                // function, not something it offers. The reserved first entry of the table drops
                // out here too. Weak definitions are kept because other modules can bind to them
                // as well; C++ inline functions and template instantiations that leak out of the
                // library usually appear in this form.
                if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK))
                    continue;
                // st_name is a byte offset into the string table, not the number of a string, so
                // its valid values run from 0 to sh_size - 1.
                if (symbol.st_name >= strings.sh_size)
                    throw std::runtime_error("symbol name out of bounds");
                // The name is read up to its terminating zero byte and copied into the set, so
                // nothing points into image after the return. With sh_offset 4096 and st_name 17,
                // reading starts at byte 4113. That may be in the middle of a longer string, since
                // linkers can let one name share the tail of another.
                names.insert(image.data() + strings.sh_offset + symbol.st_name);
            }
        }
        return names;
    }

    // Asks the loader which file holds a function that the library exports, so the tests inspect
    // the copy this process is really running with, not one found at a fixed build path. Both
    // tests start from this path.
    std::string LibraryPath()
    {
        Dl_info info{};
        // dladdr returns zero on failure, and only after success is dli_fname worth reading, hence
        // the order of the two conditions. The cast is needed because dladdr takes a data pointer
        // while a function's address is wanted.
        if (!dladdr(reinterpret_cast<void*>(&SWIGRegisterStringCallback_HEIC), &info) || !info.dli_fname)
            throw std::runtime_error("cannot locate libTessalink");
        // The loader owns the string behind dli_fname; returning std::string gives the caller its
        // own copy. The path is as the loader recorded it, so it may be relative to the working
        // directory.
        return info.dli_fname;
    }

    // The interface's names, then (at the end) the exports that this binding adds: tiles, and
    // Converter's settings, File's wider rules and the last failure's code.
    const std::set<std::string> ExpectedExports = {
        "CSharp_BitmapImage_GetData",
        "CSharp_BitmapImage_GetDimensions",
        "CSharp_BitmapImage_Rotate180DegreesCCW",
        "CSharp_BitmapImage_Rotate180DegreesCW",
        "CSharp_BitmapImage_Rotate270DegreesCCW",
        "CSharp_BitmapImage_Rotate270DegreesCW",
        "CSharp_BitmapImage_Rotate90DegreesCCW",
        "CSharp_BitmapImage_Rotate90DegreesCW",
        "CSharp_BitmapImage_WriteTiles",
        "CSharp_Converter_Convert__SWIG_0",
        "CSharp_Converter_Convert__SWIG_1",
        "CSharp_Converter_Convert__SWIG_2",
        "CSharp_Converter_ExtractThumbnail__SWIG_0",
        "CSharp_Converter_ExtractThumbnail__SWIG_1",
        "CSharp_Converter_ExtractThumbnail__SWIG_2",
        "CSharp_Converter_SetProgressCallback",
        "CSharp_File_GetAllItemIDs",
        "CSharp_File_GetISOFile",
        "CSharp_File_GetItemColorInformations",
        "CSharp_File_GetItemData",
        "CSharp_File_GetItemDimensions",
        "CSharp_File_GetItemHEVCConfiguration",
        "CSharp_File_GetItemHEVCTiles",
        "CSharp_File_GetItemInfo",
        "CSharp_File_GetItemProperties",
        "CSharp_File_GetItemRotation",
        "CSharp_File_GetItemSpacialExtents",
        "CSharp_File_GetItemType",
        "CSharp_File_GetLinkedItemIDs",
        "CSharp_File_GetPath",
        "CSharp_File_GetPrimaryItemID",
        "CSharp_File_GetPrimaryThumbnailID",
        "CSharp_HEVCDecoder_Decode__SWIG_0",
        "CSharp_HEVCDecoder_Decode__SWIG_1",
        "CSharp_ImageSize_height_get",
        "CSharp_ImageSize_height_set",
        "CSharp_ImageSize_width_get",
        "CSharp_ImageSize_width_set",
        "CSharp_JPEGEncoder_Encode",
        "CSharp_JPEGEncoder_EncodeRGB",
        "CSharp_JPEGEncoder_EncodeYCbCr",
        "CSharp_JPEGEncoder_GetEXIFData",
        "CSharp_JPEGEncoder_GetICCProfile",
        "CSharp_JPEGEncoder_GetQuality",
        "CSharp_JPEGEncoder_SetEXIFData",
        "CSharp_JPEGEncoder_SetICCProfile",
        "CSharp_JPEGEncoder_SetQuality",
        "CSharp_Map_Path_Path_Add",
        "CSharp_Map_Path_Path_Clear",
        "CSharp_Map_Path_Path_ContainsKey",
        "CSharp_Map_Path_Path_Remove",
        "CSharp_Map_Path_Path_create_iterator_begin",
        "CSharp_Map_Path_Path_destroy_iterator",
        "CSharp_Map_Path_Path_empty",
        "CSharp_Map_Path_Path_get_next_key",
        "CSharp_Map_Path_Path_getitem",
        "CSharp_Map_Path_Path_setitem",
        "CSharp_Map_Path_Path_size",
        "CSharp_PNGEncoder_Encode",
        "CSharp_Path_GetCreationTime",
        "CSharp_Path_GetExtension",
        "CSharp_Path_GetFilename",
        "CSharp_Path_GetFilenameWithoutExtension",
        "CSharp_Path_GetModificationTime",
        "CSharp_Path_GetString",
        "CSharp_Path_SetCreationTime",
        "CSharp_Path_SetModificationTime",
        "CSharp_Task_Log",
        "CSharp_Task_Run",
        "CSharp_Task_SetLogMessageCallback",
        "CSharp_Task_WaitUntilFinished",
        "CSharp_Vector_Path_Add",
        "CSharp_Vector_Path_AddRange",
        "CSharp_Vector_Path_Clear",
        "CSharp_Vector_Path_GetRange",
        "CSharp_Vector_Path_Insert",
        "CSharp_Vector_Path_InsertRange",
        "CSharp_Vector_Path_RemoveAt",
        "CSharp_Vector_Path_RemoveRange",
        "CSharp_Vector_Path_Repeat",
        "CSharp_Vector_Path_Reverse__SWIG_0",
        "CSharp_Vector_Path_Reverse__SWIG_1",
        "CSharp_Vector_Path_SetRange",
        "CSharp_Vector_Path_capacity",
        "CSharp_Vector_Path_getitem",
        "CSharp_Vector_Path_getitemcopy",
        "CSharp_Vector_Path_reserve",
        "CSharp_Vector_Path_setitem",
        "CSharp_Vector_Path_size",
        "CSharp_Vector_UnsignedChar_Add",
        "CSharp_Vector_UnsignedChar_AddRange",
        "CSharp_Vector_UnsignedChar_Clear",
        "CSharp_Vector_UnsignedChar_Contains",
        "CSharp_Vector_UnsignedChar_GetRange",
        "CSharp_Vector_UnsignedChar_IndexOf",
        "CSharp_Vector_UnsignedChar_Insert",
        "CSharp_Vector_UnsignedChar_InsertRange",
        "CSharp_Vector_UnsignedChar_LastIndexOf",
        "CSharp_Vector_UnsignedChar_Remove",
        "CSharp_Vector_UnsignedChar_RemoveAt",
        "CSharp_Vector_UnsignedChar_RemoveRange",
        "CSharp_Vector_UnsignedChar_Repeat",
        "CSharp_Vector_UnsignedChar_Reverse__SWIG_0",
        "CSharp_Vector_UnsignedChar_Reverse__SWIG_1",
        "CSharp_Vector_UnsignedChar_SetRange",
        "CSharp_Vector_UnsignedChar_capacity",
        "CSharp_Vector_UnsignedChar_getitem",
        "CSharp_Vector_UnsignedChar_getitemcopy",
        "CSharp_Vector_UnsignedChar_reserve",
        "CSharp_Vector_UnsignedChar_setitem",
        "CSharp_Vector_UnsignedChar_size",
        "CSharp_Vector_UnsignedInt_Add",
        "CSharp_Vector_UnsignedInt_AddRange",
        "CSharp_Vector_UnsignedInt_Clear",
        "CSharp_Vector_UnsignedInt_Contains",
        "CSharp_Vector_UnsignedInt_GetRange",
        "CSharp_Vector_UnsignedInt_IndexOf",
        "CSharp_Vector_UnsignedInt_Insert",
        "CSharp_Vector_UnsignedInt_InsertRange",
        "CSharp_Vector_UnsignedInt_LastIndexOf",
        "CSharp_Vector_UnsignedInt_Remove",
        "CSharp_Vector_UnsignedInt_RemoveAt",
        "CSharp_Vector_UnsignedInt_RemoveRange",
        "CSharp_Vector_UnsignedInt_Repeat",
        "CSharp_Vector_UnsignedInt_Reverse__SWIG_0",
        "CSharp_Vector_UnsignedInt_Reverse__SWIG_1",
        "CSharp_Vector_UnsignedInt_SetRange",
        "CSharp_Vector_UnsignedInt_capacity",
        "CSharp_Vector_UnsignedInt_getitem",
        "CSharp_Vector_UnsignedInt_getitemcopy",
        "CSharp_Vector_UnsignedInt_reserve",
        "CSharp_Vector_UnsignedInt_setitem",
        "CSharp_Vector_UnsignedInt_size",
        "CSharp_YUV420PDecoder_DecodeToRGB__SWIG_0",
        "CSharp_YUV420PDecoder_DecodeToRGB__SWIG_1",
        "CSharp_YUV420PDecoder_DecodeToRGB__SWIG_2",
        "CSharp_YUV420PDecoder_DecodeToYCbCr__SWIG_0",
        "CSharp_YUV420PDecoder_DecodeToYCbCr__SWIG_1",
        "CSharp_YUV420PDecoder_DecodeToYCbCr__SWIG_2",
        "CSharp_delete_BitmapImage",
        "CSharp_delete_Converter",
        "CSharp_delete_File",
        "CSharp_delete_HEVCDecoder",
        "CSharp_delete_ImageSize",
        "CSharp_delete_JPEGEncoder",
        "CSharp_delete_Map_Path_Path",
        "CSharp_delete_PNGEncoder",
        "CSharp_delete_Path",
        "CSharp_delete_Task",
        "CSharp_delete_Vector_Path",
        "CSharp_delete_Vector_UnsignedChar",
        "CSharp_delete_Vector_UnsignedInt",
        "CSharp_delete_YUV420PDecoder",
        "CSharp_new_BitmapImage__SWIG_0",
        "CSharp_new_BitmapImage__SWIG_1",
        "CSharp_new_Converter",
        "CSharp_new_File",
        "CSharp_new_HEVCDecoder",
        "CSharp_new_ImageSize",
        "CSharp_new_JPEGEncoder",
        "CSharp_new_Map_Path_Path__SWIG_0",
        "CSharp_new_Map_Path_Path__SWIG_1",
        "CSharp_new_PNGEncoder",
        "CSharp_new_Path__SWIG_0",
        "CSharp_new_Path__SWIG_1",
        "CSharp_new_Task",
        "CSharp_new_Vector_Path__SWIG_0",
        "CSharp_new_Vector_Path__SWIG_1",
        "CSharp_new_Vector_Path__SWIG_2",
        "CSharp_new_Vector_UnsignedChar__SWIG_0",
        "CSharp_new_Vector_UnsignedChar__SWIG_1",
        "CSharp_new_Vector_UnsignedChar__SWIG_2",
        "CSharp_new_Vector_UnsignedInt__SWIG_0",
        "CSharp_new_Vector_UnsignedInt__SWIG_1",
        "CSharp_new_Vector_UnsignedInt__SWIG_2",
        "CSharp_new_YUV420PDecoder",
        "SWIGRegisterExceptionArgumentCallbacks_HEIC",
        "SWIGRegisterExceptionCallbacks_HEIC",
        "SWIGRegisterStringCallback_HEIC",
        "SWIGRegisterWStringCallback_HEIC",
        // Additions: tiles and tile lists.
        "CSharp_new_Tile",
        "CSharp_Tile_GetSize",
        "CSharp_Tile_GetData",
        "CSharp_delete_Tile",
        "CSharp_new_TileList",
        "CSharp_TileList_size",
        "CSharp_TileList_getitem",
        "CSharp_TileList_Add",
        "CSharp_delete_TileList",
        // Additions: Converter's opt-in settings.
        "CSharp_Converter_SetDecodingThreads",
        "CSharp_Converter_GetDecodingThreads",
        "CSharp_Converter_SetThumbnailFallback",
        "CSharp_Converter_GetThumbnailFallback",
        "CSharp_Converter_SetPNGCompressionLevel",
        "CSharp_Converter_GetPNGCompressionLevel",
        "CSharp_Converter_SetMetadataMode",
        "CSharp_Converter_GetMetadataMode",
        "CSharp_Converter_SetWideMode",
        "CSharp_Converter_GetWideMode",
        "CSharp_Converter_SetHDRMode",
        "CSharp_Converter_GetHDRMode",
        "CSharp_Converter_SetSDRPrimaries",
        "CSharp_Converter_GetSDRPrimaries",
        "CSharp_Converter_SetUltraHDR",
        "CSharp_Converter_GetUltraHDR",
        "CSharp_Converter_SetLimits",
        "CSharp_Converter_GetLimits",
        "CSharp_Converter_EstimateMemory",
        // Additions: the output's size, colour and format.
        "CSharp_Converter_SetMaxSide",
        "CSharp_Converter_GetMaxSide",
        "CSharp_Converter_SetThumbnailSize",
        "CSharp_Converter_GetThumbnailSize",
        "CSharp_Converter_SetTIFFCompression",
        "CSharp_Converter_GetTIFFCompression",
        "CSharp_Converter_GetTIFFCompressionLevel",
        "CSharp_Converter_SetWebPLossless",
        "CSharp_Converter_GetWebPLossless",
        "CSharp_Converter_SetSRGBConversion",
        "CSharp_Converter_GetSRGBConversion",
        "CSharp_new_SRGBConversion",
        "CSharp_SRGBConversion_enabled_set",
        "CSharp_SRGBConversion_enabled_get",
        "CSharp_SRGBConversion_intent_set",
        "CSharp_SRGBConversion_intent_get",
        "CSharp_SRGBConversion_writeProfile_set",
        "CSharp_SRGBConversion_writeProfile_get",
        "CSharp_delete_SRGBConversion",
        // Additions: File under options, and its queries of the wider image model.
        "CSharp_new_FileOptions",
        "CSharp_FileOptions_wideMode_set",
        "CSharp_FileOptions_wideMode_get",
        "CSharp_delete_FileOptions",
        "CSharp_FileOptions_limits_set",
        "CSharp_FileOptions_limits_get",
        "CSharp_new_LimitSettings",
        "CSharp_LimitSettings_maxImageArea_set",
        "CSharp_LimitSettings_maxImageArea_get",
        "CSharp_LimitSettings_maxItemDataSize_set",
        "CSharp_LimitSettings_maxItemDataSize_get",
        "CSharp_LimitSettings_tileStreamAllowance_set",
        "CSharp_LimitSettings_tileStreamAllowance_get",
        "CSharp_LimitSettings_tileStreamExpansion_set",
        "CSharp_LimitSettings_tileStreamExpansion_get",
        "CSharp_LimitSettings_maxICCProfileSize_set",
        "CSharp_LimitSettings_maxICCProfileSize_get",
        "CSharp_LimitSettings_maxOverlayLayers_set",
        "CSharp_LimitSettings_maxOverlayLayers_get",
        "CSharp_LimitSettings_maxEXIFSize_set",
        "CSharp_LimitSettings_maxEXIFSize_get",
        "CSharp_LimitSettings_maxConversionMemory_set",
        "CSharp_LimitSettings_maxConversionMemory_get",
        "CSharp_LimitSettings_overlayLayerAreaAllowance_set",
        "CSharp_LimitSettings_overlayLayerAreaAllowance_get",
        "CSharp_LimitSettings_overlayLayerAreaFactor_set",
        "CSharp_LimitSettings_overlayLayerAreaFactor_get",
        "CSharp_delete_LimitSettings",
        "CSharp_new_File_WithOptions",
        "CSharp_File_GetItemUprightSize",
        "CSharp_File_GetItemAlphaID",
        "CSharp_File_GetConversionRefusal",
        "CSharp_File_GetItemDynamicRange",
        "CSharp_File_GetTopLevelImageIDs",
        "CSharp_File_GetAuxiliaryImageOwner",
        "CSharp_Converter_ConvertImage",
        "CSharp_File_GetItemGainMap",
        "CSharp_GainMapDescription_GetMapID",
        "CSharp_GainMapDescription_GetToneMapID",
        "CSharp_GainMapDescription_GetKind",
        "CSharp_GainMapDescription_GetAuxiliaryType",
        "CSharp_GainMapDescription_GetSize",
        "CSharp_GainMapDescription_GetHeadroom",
        "CSharp_GainMapDescription_GetHeadroomSource",
        "CSharp_GainMapDescription_IsMultichannel",
        "CSharp_GainMapDescription_GetBaseHeadroom",
        "CSharp_GainMapDescription_GetAlternateHeadroom",
        "CSharp_GainMapDescription_GetGainMapMin",
        "CSharp_GainMapDescription_GetGainMapMax",
        "CSharp_GainMapDescription_GetGamma",
        "CSharp_GainMapDescription_GetBaseOffset",
        "CSharp_GainMapDescription_GetAlternateOffset",
        "CSharp_GainMapDescription_GetProblem",
        "CSharp_delete_GainMapDescription",
        "CSharp_File_GetAuxiliaryImageIDs",
        "CSharp_File_GetAuxiliaryImage",
        "CSharp_AuxiliaryImage_GetItemID",
        "CSharp_AuxiliaryImage_GetKind",
        "CSharp_AuxiliaryImage_GetKindName",
        "CSharp_AuxiliaryImage_GetAuxiliaryType",
        "CSharp_AuxiliaryImage_HasDepthRepresentation",
        "CSharp_AuxiliaryImage_DescribeDepth",
        "CSharp_delete_AuxiliaryImage",
        "CSharp_File_GetItemAV1Configuration",
        "CSharp_File_GetTrackIDs",
        "CSharp_File_GetTrack",
        "CSharp_File_GetMainPictureTrackID",
        "CSharp_File_GetTrackSamples",
        "CSharp_TrackInfo_GetTrackID",
        "CSharp_TrackInfo_GetHandler",
        "CSharp_TrackInfo_GetCodec",
        "CSharp_TrackInfo_GetSampleCount",
        "CSharp_TrackInfo_GetSize",
        "CSharp_TrackInfo_GetTimescale",
        "CSharp_TrackInfo_GetDuration",
        "CSharp_TrackInfo_GetFrameRate",
        "CSharp_TrackInfo_GetEditStart",
        "CSharp_TrackInfo_GetProblem",
        "CSharp_delete_TrackInfo",
        "CSharp_TrackSampleList_size",
        "CSharp_TrackSampleList_getitem",
        "CSharp_delete_TrackSampleList",
        "CSharp_TrackSample_GetOffset",
        "CSharp_TrackSample_GetSize",
        "CSharp_TrackSample_GetDecodingTime",
        "CSharp_TrackSample_GetCompositionTime",
        "CSharp_TrackSample_IsSync",
        "CSharp_delete_TrackSample",
        "CSharp_File_GetItemReferences",
        "CSharp_File_GetItemReferencesTo",
        "CSharp_File_GetItemCodedTiles",
        "CSharp_ItemReferences_size",
        "CSharp_ItemReferences_getitem",
        "CSharp_delete_ItemReferences",
        "CSharp_ItemReferenceList_GetReferenceType",
        "CSharp_ItemReferenceList_GetItemIDs",
        "CSharp_delete_ItemReferenceList",
        "CSharp_Converter_ConvertFrames",
        "CSharp_Converter_FramePath",
        "CSharp_GetLastErrorCode",
        "CSharp_GetLastErrorCause",
        "CSharp_new_File_FromBytes",
        "CSharp_RunWithLog",
        "CSharp_Converter_ConvertBytes",
        "CSharp_Converter_ConvertWithWarnings",
        "CSharp_Converter_SetProgressFunction",
        "CSharp_Path_GetCreationTimeSeconds",
        "CSharp_Path_GetModificationTimeSeconds",
        "CSharp_Path_SetCreationTimeSeconds",
        "CSharp_Path_SetModificationTimeSeconds",
    };
}

// Compares the file's symbol table with ExpectedExports in both directions, so the test fails for
// a lost export as well as for a new one. Adding or removing an export therefore means changing
// the list as well. An exception from either helper also counts as a failure of this test.
TEST(ExportedSymbols, AreExactlyTheInterfaceNames)
{
    const std::string path = LibraryPath();
    // Guards against examining the wrong module: if the function's address resolved into the test
    // executable, for instance because the code was linked in statically, its symbols would be
    // compared instead. A substring search, not a match at the end, lets a name with a version
    // suffix such as libTessalink.so.1 pass.
    ASSERT_NE(path.find("libTessalink.so"), std::string::npos) << path;
    const std::set<std::string> exported = DefinedDynamicSymbols(path);

    std::vector<std::string> missing, extra;
    // set_difference needs both ranges sorted by the same order, which two std::set<std::string>
    // with the default comparison provide, however ExpectedExports is written down. With expected
    // {A, B, C} and exported {B, C, D}, this call yields missing = {A}, and the next, with the
    // ranges swapped, extra = {D}.
    std::set_difference(ExpectedExports.begin(), ExpectedExports.end(), exported.begin(), exported.end(), std::back_inserter(missing));
    std::set_difference(exported.begin(), exported.end(), ExpectedExports.begin(), ExpectedExports.end(), std::back_inserter(extra));
    // EXPECT rather than ASSERT, so that one run reports both directions; a renamed export shows
    // up as one missing and one unexpected name. The name printed is the first in sorted order,
    // not in the order of the list, and the number in brackets is the total. The test for empty
    // keeps front() from being called on an empty vector.
    EXPECT_TRUE(missing.empty()) << "missing, first: " << (missing.empty() ? "" : missing.front()) << " (" << missing.size() << ")";
    EXPECT_TRUE(extra.empty()) << "unexpected, first: " << (extra.empty() ? "" : extra.front()) << " (" << extra.size() << ")";
}

// Complements the comparison of the file's table by asking the running dynamic linker for each
// name, the way a caller that binds by name at run time would find it.
TEST(ExportedSymbols, ResolveThroughTheDynamicLinker)
{
    // RTLD_NOLOAD yields a handle only if the library is already in the process, and null
    // otherwise, so the test cannot bring in a second copy by accident. The temporary string from
    // LibraryPath lives until the end of this statement, long enough for c_str().
    void* library = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    // Has to stop the test here: on Linux a null handle given to dlsym means RTLD_DEFAULT, a
    // search through the global scope, so the lookups below could succeed without saying anything
    // about this handle.
    ASSERT_NE(library, nullptr);
    // EXPECT keeps the loop going, so each name that fails to resolve is reported in the same run.
    // A lookup through a handle also searches the library's dependencies, so it is the comparison
    // in the first test that ties the names to this library itself.
    for (const std::string& name : ExpectedExports)
        EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
    // A successful dlopen adds a reference even with RTLD_NOLOAD, and this gives it back. A failed
    // EXPECT in the loop does not leave the function, so the release still happens.
    dlclose(library);
}
