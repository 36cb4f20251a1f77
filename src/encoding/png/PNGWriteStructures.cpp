#include "encoding/png/PNGWriteStructures.hpp"

#include <algorithm>
#include <cstring>

#include <csetjmp>
#include <stdexcept>

#include "Tessalume/Error.hpp"

namespace HEIC
{
    namespace
    {
        // Rows are asked for in bands of about this many bytes: at libpng's slowest level a
        // band takes a few tens of milliseconds.
        constexpr std::uint64_t RowBytesPerBand = 256 * 1024;

        [[noreturn]] void JumpBackOnError(png_structp png, png_const_charp)
        {
            png_longjmp(png, 1);
        }

        void DiscardWarning(png_structp, png_const_charp)
        {
        }
    }

    PNGWriteStructures::PNGWriteStructures()
    {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, JumpBackOnError, DiscardWarning);
        if (png == nullptr)
        {
            throw Error(ErrorCode::Internal, "Could not allocate PNG write struct");
        }
        info = png_create_info_struct(png);
        if (info == nullptr)
        {
            Release();
            throw Error(ErrorCode::Internal, "Could not allocate PNG info struct");
        }
    }

    PNGWriteStructures::~PNGWriteStructures()
    {
        Release();
    }

    void PNGWriteStructures::Release()
    {
        if (png == nullptr)
        {
            return;
        }
        if (info != nullptr)
        {
            png_free_data(png, info, PNG_FREE_ALL, -1);
        }
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        png = nullptr;
        info = nullptr;
    }

    void PNGWriteStructures::Append(png_structp png, png_bytep data, png_size_t length)
    {
        auto* collected = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
        if (collected == nullptr || data == nullptr || length == 0)
        {
            return;
        }
        bool failed = false;
        try
        {
            collected->insert(collected->end(), data, data + length);
        }
        catch (...)
        {
            // No exception may pass through libpng's C frames: keep it, leave libpng by its
            // error path, and let the encoder rethrow it.
            static_cast<PNGWriteStructures*>(png_get_error_ptr(png))->pendingException = std::current_exception();
            failed = true;
        }
        if (failed)
        {
            png_error(png, "Could not grow the PNG data");
        }
    }

    bool PNGWriteStructures::Write(const PlaneView& pixels, std::uint64_t width, std::uint64_t height, std::vector<std::uint8_t>& collected,
                                   PixelLayout layout)
    {
        // The file holds 16-bit samples big-endian; the rows hold them in the machine's order.
        const std::uint16_t probe = 1;
        const bool littleEndian = *reinterpret_cast<const std::uint8_t*>(&probe) == 1;
        if (setjmp(png_jmpbuf(png)) != 0)
        {
            return false;
        }
        if (width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX)
        {
            // Would be cut short in libpng's 32-bit fields; refuse it as libpng refuses sizes
            // above its own limit.
            png_error(png, "Image size too large");
        }
        png_set_write_fn(png, &collected, Append, nullptr);
        // Depth and colour type are worked out here, after setjmp, so that no local lives across it.
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), IsSixteenBit(layout) ? 16 : 8,
                     HasAlpha(layout) ? PNG_COLOR_TYPE_RGB_ALPHA : IsGrey(layout) ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if ((iccProfile != nullptr && !iccProfile->empty()) || (exif != nullptr && !exif->empty()) || (xmpPacket != nullptr && !xmpPacket->empty()))
        {
            // A profile that libpng's checks refuse is then dropped with a warning, not an error.
            png_set_benign_errors(png, 1);
        }
        if (codingPoints != nullptr && codingPoints->size() == 4)
        {
            // libpng of this age has no call for cICP: an unknown chunk before PLTE and IDAT.
            png_unknown_chunk chunk{};
            std::memcpy(chunk.name, "cICP", 5);
            chunk.data = const_cast<png_bytep>(codingPoints->data());
            chunk.size = codingPoints->size();
            chunk.location = PNG_HAVE_IHDR;
            png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, reinterpret_cast<png_const_bytep>("cICP"), 1);
            png_set_unknown_chunks(png, info, &chunk, 1);
        }
        if (iccProfile != nullptr && !iccProfile->empty() && iccProfile->size() <= PNG_UINT_31_MAX)
        {
            png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, iccProfile->data(), static_cast<png_uint_32>(iccProfile->size()));
        }
#ifdef PNG_eXIf_SUPPORTED
        if (exif != nullptr && !exif->empty() && exif->size() <= PNG_UINT_31_MAX)
        {
            png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif->size()), const_cast<png_bytep>(exif->data()));
        }
#endif
        if (xmpPacket != nullptr && !xmpPacket->empty())
        {
            png_text text{};
            text.compression = PNG_ITXT_COMPRESSION_NONE;
            text.key = const_cast<png_charp>("XML:com.adobe.xmp");
            text.text = reinterpret_cast<png_charp>(const_cast<std::uint8_t*>(xmpPacket->data()));
            text.text_length = 0;
            text.itxt_length = xmpPacket->size() - 1;
            text.lang = const_cast<png_charp>("");
            text.lang_key = const_cast<png_charp>("");
            png_set_text(png, info, &text, 1);
        }
        if (texts != nullptr)
            for (const auto& entry : *texts)
            {
                png_text text{};
                text.compression = PNG_TEXT_COMPRESSION_NONE;
                text.key = const_cast<png_charp>(entry.first.c_str());
                text.text = const_cast<png_charp>(entry.second.c_str());
                text.text_length = entry.second.size();
                png_set_text(png, info, &text, 1);
            }
        png_write_info(png, info);
        if (IsSixteenBit(layout) && littleEndian)
            png_set_swap(png);
        if (!WriteRows(pixels, width * BytesPerPixel(layout), height))
            return false;
        png_write_end(png, nullptr);
        return true;
    }

    bool PNGWriteStructures::WriteRows(const PlaneView& pixels, std::uint64_t rowBytes, std::uint64_t height)
    {
        const std::uint64_t bandRows = std::max<std::uint64_t>(1, RowBytesPerBand / std::max<std::uint64_t>(1, rowBytes));
        for (std::uint64_t y = 0; y < height; ++y)
        {
            if (rowsReady != nullptr && y % bandRows == 0 && !(*rowsReady)(std::min(height, y + bandRows)))
                return false;
            png_write_row(png, pixels.Row(y));
        }
        return true;
    }
}
