#include "Tessalume/JPEGEncoder.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "Tessalume/Task.hpp"
#include "foundation/PIMPL.hpp"
#include "imaging/JPEGCompression.hpp"
#include "imaging/PixelBuffer.hpp"

namespace HEIC
{
    namespace
    {
        constexpr unsigned int MaxQuality = 100;

        [[noreturn]] void ThrowConversionFailed()
        {
            throw std::runtime_error("JPEG conversion failed");
        }
    }

    class JPEGEncoder::IMPL
    {
    public:
        IMPL() = default;
        IMPL(const IMPL& other) = default;

        unsigned int quality = MaxQuality;
        std::vector<std::uint8_t> exifData;
        std::vector<std::uint8_t> iccProfile;
    };

    JPEGEncoder::JPEGEncoder() = default;

    unsigned int JPEGEncoder::GetQuality() const
    {
        return impl->quality;
    }

    void JPEGEncoder::SetQuality(unsigned int quality)
    {
        impl->quality = std::min(quality, MaxQuality);
    }

    std::vector<std::uint8_t> JPEGEncoder::GetEXIFData() const
    {
        return impl->exifData;
    }

    void JPEGEncoder::SetEXIFData(std::vector<std::uint8_t> data)
    {
        impl->exifData = std::move(data);
    }

    std::vector<std::uint8_t> JPEGEncoder::GetICCProfile() const
    {
        return impl->iccProfile;
    }

    void JPEGEncoder::SetICCProfile(std::vector<std::uint8_t> data)
    {
        impl->iccProfile = std::move(data);
    }

    void JPEGEncoder::EncodeRGB(std::vector<std::uint8_t> data, ImageSize size, std::vector<std::uint8_t>& out) const
    {
        Encode(std::move(data), size, ColorSpace::RGB, out);
    }

    void JPEGEncoder::EncodeYCbCr(std::vector<std::uint8_t> data, ImageSize size, std::vector<std::uint8_t>& out) const
    {
        Encode(std::move(data), size, ColorSpace::YCbCr, out);
    }

    void JPEGEncoder::Encode(std::vector<std::uint8_t> data, ImageSize size, ColorSpace colorSpace, std::vector<std::uint8_t>& out) const
    {
        out.clear();
        if (!PixelBuffer::Matches(size, data.size()))
        {
            throw std::runtime_error("Invalid image dimensions or data size");
        }

        // YCbCr input is handed over as it is: libjpeg then converts no colours of its own.
        JPEGCompression compression;
        if (!compression.Create(size.width, size.height, colorSpace == ColorSpace::YCbCr ? JCS_YCbCr : JCS_RGB))
        {
            ThrowConversionFailed();
        }
        Task::Log("Creating a " + std::to_string(size.width) + "x" + std::to_string(size.height) + " JPEG file");
        if (!compression.Start(impl->quality, impl->iccProfile, impl->exifData) || !compression.WriteScanlines(data.data()))
        {
            ThrowConversionFailed();
        }
        Task::Log("Wrote " + std::to_string(compression.ScanlineCalls()) + " JPEG scanlines");
        if (!compression.Finish())
        {
            ThrowConversionFailed();
        }
        compression.Destroy();

        if (compression.Data() == nullptr || compression.Size() == 0)
        {
            ThrowConversionFailed();
        }
        Task::Log("JPEG data is " + std::to_string(compression.Size()) + " bytes");
        out.assign(compression.Data(), compression.Data() + compression.Size());
    }
}

TESSALUME_DEFINE_HANDLE(JPEGEncoder)
