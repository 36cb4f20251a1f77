// Owner of one libtiff handle that writes a file into memory, through libtiff's client
// procedures. libtiff reports errors through a handler and a failed call; this keeps the
// first message for the encoder's error, and never lets libtiff print anything.
//
// The bytes may start with a prefix that libtiff then writes after: libtiff writes its header
// over the prefix's first bytes and appends everything else at the end of the file. The EXIF
// block's own TIFF structure goes there, so that the offsets inside it stay true.
#ifndef TESSALUME_ENCODING_TIFF_TIFFMEMORYFILE_HPP
#define TESSALUME_ENCODING_TIFF_TIFFMEMORYFILE_HPP

#include <cstdint>
#include <string>
#include <vector>

#include <tiffio.h>

namespace HEIC
{
    class TIFFMemoryFile
    {
    public:
        explicit TIFFMemoryFile(std::vector<std::uint8_t> prefix = {});
        ~TIFFMemoryFile();
        TIFFMemoryFile(const TIFFMemoryFile&) = delete;
        TIFFMemoryFile& operator=(const TIFFMemoryFile&) = delete;

        // Opens for writing, classic or BigTIFF, in either byte order; false on failure.
        bool Open(bool bigTIFF, bool bigEndian);
        TIFF* Handle() const { return tiff; }
        // Writes the last directory and releases the handle; false when that or any call
        // before it failed.
        bool Close();

        // The first error libtiff reported, or "" for none.
        const std::string& ErrorText() const { return error; }
        // Whether a write ran out of memory (then std::bad_alloc is the failure).
        bool OutOfMemory() const { return outOfMemory; }
        std::vector<std::uint8_t>& Bytes() { return bytes; }

    private:
        static tmsize_t Read(thandle_t handle, void* data, tmsize_t size);
        static tmsize_t Write(thandle_t handle, void* data, tmsize_t size);
        static toff_t Seek(thandle_t handle, toff_t offset, int whence);
        static int CloseProc(thandle_t handle);
        static toff_t Size(thandle_t handle);
        static int Map(thandle_t handle, void** base, toff_t* size);
        static void Unmap(thandle_t handle, void* base, toff_t size);
        static int OnError(TIFF* tiff, void* user, const char* module, const char* format, va_list arguments);
        static int OnWarning(TIFF* tiff, void* user, const char* module, const char* format, va_list arguments);

        std::vector<std::uint8_t> bytes;
        std::uint64_t position = 0;
        TIFF* tiff = nullptr;
        std::string error;
        bool failed = false;
        bool outOfMemory = false;
    };
}

#endif
