// Owner of one libpng write structure and its info structure.
//
// libpng reports errors through an error function that must not return. Throwing from it
// would unwind through libpng's C frames, so it jumps back (longjmp) into Write, which arms the
// jump buffer and keeps no C++ object with a destructor alive across libpng calls; Write then
// returns false. Warnings are dropped, and nothing is printed. The destructor releases both
// structures on every path.
#ifndef TESSALUME_ENCODING_PNG_PNGWRITESTRUCTURES_HPP
#define TESSALUME_ENCODING_PNG_PNGWRITESTRUCTURES_HPP

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <png.h>

#include "foundation/PictureView.hpp"
#include "foundation/PixelLayout.hpp"

namespace HEIC
{
    class PNGWriteStructures
    {
    public:
        // Throws "Could not allocate PNG write struct" or "Could not allocate PNG info struct".
        PNGWriteStructures();
        ~PNGWriteStructures();
        PNGWriteStructures(const PNGWriteStructures&) = delete;
        PNGWriteStructures& operator=(const PNGWriteStructures&) = delete;

        // Writes a complete file of the given rows (of 8-bit RGB by default: 3 x width bytes
        // each), appending every byte that libpng produces to `collected`. False when libpng
        // raised an error.
        bool Write(const PlaneView& pixels, std::uint64_t width, std::uint64_t height, std::vector<std::uint8_t>& collected,
                   PixelLayout layout = PixelLayout::RGB8);

        // Before Write: chunks that go before the image data when not empty, through libpng's
        // own calls: iCCP (a profile that libpng finds unusable is left out), eXIf (the TIFF
        // structure, without "Exif\0\0") and an iTXt of the XMP packet, which must end with a
        // zero byte (not written). The buffers must stay until Write returns. Without them the
        // file is libpng's documented one. SetCodingPoints adds a cICP chunk of 4 bytes.
        void SetMetadata(const std::vector<std::uint8_t>* iccProfile, const std::vector<std::uint8_t>* exif, const std::vector<std::uint8_t>* xmpPacket)
        {
            this->iccProfile = iccProfile;
            this->exif = exif;
            this->xmpPacket = xmpPacket;
        }
        void SetCodingPoints(const std::vector<std::uint8_t>* codingPoints) { this->codingPoints = codingPoints; }
        // tEXt chunks (keyword, Latin-1 text) written after the XMP packet.
        void SetTexts(const std::vector<std::pair<std::string, std::string>>* texts) { this->texts = texts; }

        // Before Write: asked before each band of rows is handed to libpng; false ends the
        // writing as a failure.
        void SetRowsReady(const std::function<bool(std::uint64_t rows)>* rowsReady) { this->rowsReady = rowsReady; }

        // Releases the info structure's data and both structures.
        void Release();

        // An exception that growing the collecting vector raised inside libpng's call chain;
        // it is held here while control jumps back out of libpng, to be rethrown afterwards.
        std::exception_ptr PendingException() const { return pendingException; }

    private:
        static void Append(png_structp png, png_bytep data, png_size_t length);
        // Within Write, whose jump buffer an error of libpng's goes back to.
        bool WriteRows(const PlaneView& pixels, std::uint64_t rowBytes, std::uint64_t height);

        png_structp png = nullptr;
        png_infop info = nullptr;
        std::exception_ptr pendingException;
        const std::vector<std::uint8_t>* iccProfile = nullptr;
        const std::vector<std::uint8_t>* exif = nullptr;
        const std::vector<std::uint8_t>* xmpPacket = nullptr;
        const std::vector<std::uint8_t>* codingPoints = nullptr;
        const std::function<bool(std::uint64_t)>* rowsReady = nullptr;
        const std::vector<std::pair<std::string, std::string>>* texts = nullptr;
    };
}

#endif
