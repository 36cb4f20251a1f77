/*
 * Lets libtiff write into a growing byte vector as if it were a file. Open registers the static
 * procedures with this object as their handle, and they share its bytes and one position, which
 * Read, Write and Seek move. Failures inside the callbacks are recorded in flags and a message, to
 * be asked for after the libtiff call has returned. The object must stay at one address while the
 * handle is open, since libtiff keeps a pointer to it.
 */
#include "encoding/tiff/TIFFMemoryFile.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace HEIC
{
    TIFFMemoryFile::TIFFMemoryFile(std::vector<std::uint8_t> prefix) : bytes(std::move(prefix)) {}

    TIFFMemoryFile::~TIFFMemoryFile()
    {
        // A handle left open after a failure: released without writing its directory.
        if (tiff != nullptr)
            TIFFCleanup(tiff);
    }

    bool TIFFMemoryFile::Open(bool bigTIFF, bool bigEndian)
    {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options == nullptr)
            return false;
        TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, this);
        TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, this);
        // "w" creates the file, "8" asks for BigTIFF, and "b" or "l" fixes the byte order, which
        // must match a prefix's: a big-endian classic file opens with "wb".
        const char* mode = bigTIFF ? (bigEndian ? "w8b" : "w8l") : (bigEndian ? "wb" : "wl");
        tiff = TIFFClientOpenExt("memory", mode, this, Read, Write, Seek, CloseProc, Size, Map, Unmap, options);
        TIFFOpenOptionsFree(options);
        return tiff != nullptr && !failed;
    }

    bool TIFFMemoryFile::Close()
    {
        if (tiff == nullptr)
            return false;
        // TIFFClose writes the directory (and reports a failure through the handler only).
        TIFFClose(tiff);
        // Cleared so that the destructor does not release the handle a second time.
        tiff = nullptr;
        return !failed;
    }

    tmsize_t TIFFMemoryFile::Read(thandle_t handle, void* data, tmsize_t size)
    {
        TIFFMemoryFile& file = *static_cast<TIFFMemoryFile*>(handle);
        // Seek may have left the position past the end; stopping here keeps the subtraction below
        // from wrapping.
        if (size <= 0 || file.position >= file.bytes.size())
            return 0;
        const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), file.bytes.size() - file.position);
        std::memcpy(data, file.bytes.data() + file.position, count);
        file.position += count;
        return static_cast<tmsize_t>(count);
    }

    tmsize_t TIFFMemoryFile::Write(thandle_t handle, void* data, tmsize_t size)
    {
        TIFFMemoryFile& file = *static_cast<TIFFMemoryFile*>(handle);
        if (size <= 0)
            return 0;
        const std::uint64_t count = static_cast<std::uint64_t>(size);
        // Tested by subtraction, as position + count could itself overflow.
        if (file.position > std::numeric_limits<std::size_t>::max() - count)
            return 0;
        // The exception is caught here because it must not travel through libtiff's C code; the
        // flag lets the encoder throw it again later.
        try
        {
            // Grows only by what passes the end: 8 bytes at position 96 of 100 make 104, while the
            // header written at 0 replaces a prefix's bytes in place.
            if (file.position + count > file.bytes.size())
                file.bytes.resize(file.position + count);
        }
        catch (const std::bad_alloc&)
        {
            // A short write, which libtiff reports as its error.
            file.outOfMemory = true;
            return 0;
        }
        std::memcpy(file.bytes.data() + file.position, data, count);
        file.position += count;
        return size;
    }

    toff_t TIFFMemoryFile::Seek(thandle_t handle, toff_t offset, int whence)
    {
        TIFFMemoryFile& file = *static_cast<TIFFMemoryFile*>(handle);
        // SEEK_SET keeps this zero base. The offset is unsigned, so a seek goes forward from its
        // base or is refused as an overflow.
        std::uint64_t base = 0;
        if (whence == SEEK_CUR)
            base = file.position;
        else if (whence == SEEK_END)
            base = file.bytes.size();
        if (offset > std::numeric_limits<std::uint64_t>::max() - base)
            return static_cast<toff_t>(-1);
        // Past the end is allowed: the next write fills the gap with zeros.
        file.position = base + offset;
        return file.position;
    }

    // Nothing to close: the bytes stay with the object for Bytes() to hand out.
    int TIFFMemoryFile::CloseProc(thandle_t)
    {
        return 0;
    }

    toff_t TIFFMemoryFile::Size(thandle_t handle)
    {
        return static_cast<TIFFMemoryFile*>(handle)->bytes.size();
    }

    int TIFFMemoryFile::Map(thandle_t, void**, toff_t*)
    {
        return 0;  // no mapping: libtiff reads through Read
    }

    void TIFFMemoryFile::Unmap(thandle_t, void*, toff_t)
    {
    }

    int TIFFMemoryFile::OnError(TIFF*, void* user, const char* module, const char* format, va_list arguments)
    {
        TIFFMemoryFile& file = *static_cast<TIFFMemoryFile*>(user);
        // Only the first message is kept, as later errors often just follow from it. The failed
        // flag is never cleared, so Close reports an earlier error too.
        if (!file.failed)
        {
            char text[512];
            // Longer messages are cut to 511 characters and the closing NUL.
            std::vsnprintf(text, sizeof(text), format, arguments);
            file.error = (module != nullptr && *module != '\0' ? std::string(module) + ": " : std::string()) + text;
        }
        file.failed = true;
        return 1;  // handled: nothing reaches libtiff's global handler
    }

    int TIFFMemoryFile::OnWarning(TIFF*, void*, const char*, const char*, va_list)
    {
        // Marks the warning as handled without setting failed, so a file with warnings still
        // succeeds.
        return 1;
    }
}
