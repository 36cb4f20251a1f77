#include "Tessalume/JPEGEncoder.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "Tessalume/Task.hpp"
#include "foundation/PIMPL.hpp"
#include "imaging/EncoderAccess.hpp"
#include "imaging/JPEGCompression.hpp"
#include "imaging/PixelBuffer.hpp"

namespace HEIC
{
    namespace
    {
        constexpr unsigned int MaxQuality = 100;

        // The settings of an encoder, for EncoderAccess: reached through a pointer to the
        // handle's member, which a class derived from the handle may form.
        struct StateAccess : JPEGEncoder
        {
            static const auto& Of(const JPEGEncoder& encoder) { return *(encoder.*(&StateAccess::impl)); }
        };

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
        EncoderAccess::EncodeJPEG(*this, data.data(), data.size(), size, colorSpace, out);
    }

    namespace
    {
        // The encoding, with the rows handed to libjpeg by `write`; raw: 4:2:0 planes.
        template <typename Write>
        void EncodeRows(const JPEGEncoder& encoder, std::size_t byteCount, const ImageSize& size, JPEGEncoder::ColorSpace colorSpace,
                        bool raw, std::vector<std::uint8_t>& out, Write write, const EncoderAccess::Overlap* overlap = nullptr)
        {
            const auto log = [overlap](std::string line) {
                if (overlap != nullptr)
                    overlap->lines->push_back(std::move(line));
                else
                    Task::Log(line);
            };
            out.clear();
            if (!PixelBuffer::Matches(size, byteCount))
            {
                throw std::runtime_error("Invalid image dimensions or data size");
            }
            const auto& settings = StateAccess::Of(encoder);

            // YCbCr input is handed over as it is: libjpeg then converts no colours of its own.
            JPEGCompression compression;
            if (!compression.Create(size.width, size.height, colorSpace == JPEGEncoder::ColorSpace::YCbCr ? JCS_YCbCr : JCS_RGB))
            {
                ThrowConversionFailed();
            }
            log("Creating a " + std::to_string(size.width) + "x" + std::to_string(size.height) + " JPEG file");
            if (raw)
            {
                compression.UseRawPlanes();
            }
            if (overlap != nullptr)
            {
                compression.WaitForRows(&overlap->rowsReady);
            }
            if (!compression.Start(settings.quality, settings.iccProfile, settings.exifData) || !write(compression))
            {
                ThrowConversionFailed();
            }
            log("Wrote " + std::to_string(compression.ScanlineCalls()) + " JPEG scanlines");
            if (!compression.Finish())
            {
                ThrowConversionFailed();
            }
            compression.Destroy();

            if (compression.Data() == nullptr || compression.Size() == 0)
            {
                ThrowConversionFailed();
            }
            log("JPEG data is " + std::to_string(compression.Size()) + " bytes");
            out.assign(compression.Data(), compression.Data() + compression.Size());
        }
    }

    void EncoderAccess::EncodeJPEG(const JPEGEncoder& encoder, const std::uint8_t* pixels, std::size_t byteCount, const ImageSize& size,
                                   JPEGEncoder::ColorSpace colorSpace, std::vector<std::uint8_t>& out, const Overlap* overlap)
    {
        // libjpeg only reads the rows it is given.
        EncodeRows(
            encoder, byteCount, size, colorSpace, false, out,
            [pixels](JPEGCompression& compression) { return compression.WriteScanlines(const_cast<std::uint8_t*>(pixels)); }, overlap);
    }

    void EncoderAccess::EncodeJPEGPlanes(const JPEGEncoder& encoder, const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr,
                                         const ImageSize& size, std::vector<std::uint8_t>& out, const Overlap* overlap)
    {
        std::uint64_t byteCount = 0;
        if (size.width == 0 || size.height == 0 || !PixelBuffer::ByteCount(size, byteCount))
        {
            throw std::runtime_error("Invalid image dimensions or data size");
        }
        EncodeRows(encoder, static_cast<std::size_t>(byteCount), size, JPEGEncoder::ColorSpace::YCbCr, true, out,
                   [=](JPEGCompression& compression) { return compression.WriteRawPlanes(luma, cb, cr); }, overlap);
    }
}

TESSALUME_DEFINE_HANDLE(JPEGEncoder)
