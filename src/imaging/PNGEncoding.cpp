// PNG files in memory from interleaved RGB pixels, through PNGWriteStructures.
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

#include "Tessalume/Task.hpp"
#include "imaging/EncoderAccess.hpp"
#include "imaging/PixelBuffer.hpp"
#include "imaging/PNGWriteStructures.hpp"

namespace HEIC
{
    namespace
    {
        // Deflated photos keep roughly half their bytes; the vector grows geometrically past
        // this first estimate, which is capped so that a flat image does not reserve far more
        // than it needs.
        constexpr std::uint64_t MaxReservedBytes = 64ull * 1024 * 1024;
        constexpr std::uint64_t MinReservedBytes = 4096;

        std::size_t EstimatedFileSize(std::uint64_t pixelBytes)
        {
            return static_cast<std::size_t>(std::clamp(pixelBytes / 2, MinReservedBytes, MaxReservedBytes));
        }
    }

    void EncoderAccess::EncodePNG(const std::uint8_t* pixels, std::size_t byteCount, const ImageSize& size, std::vector<std::uint8_t>& out)
    {
        out.clear();
        std::vector<std::uint8_t> collected;
        if (!PixelBuffer::Matches(size, byteCount))
        {
            throw std::runtime_error("Invalid image dimensions or data size");
        }

        PNGWriteStructures structures;
        Task::Log("Creating a " + std::to_string(size.width) + "x" + std::to_string(size.height) + " PNG file");
        collected.reserve(EstimatedFileSize(byteCount));
        const bool written = structures.Write(pixels, size.width, size.height, collected);
        structures.Release();
        if (!written)
        {
            if (structures.PendingException())
            {
                std::rethrow_exception(structures.PendingException());
            }
            throw std::runtime_error("Unknown PNG error");
        }
        if (collected.empty())
        {
            throw std::runtime_error("PNG conversion failed");
        }
        Task::Log("PNG data is " + std::to_string(collected.size()) + " bytes");
        out.swap(collected);
    }
}
