// Interleaved pixels to a complete JPEG file in memory, through libjpeg.
#ifndef TESSALUME_JPEGENCODER_HPP
#define TESSALUME_JPEGENCODER_HPP

#include <cstdint>
#include <vector>

#include "Object.hpp"
#include "Types.hpp"

namespace HEIC
{
    // Keeps a quality, an EXIF block and an ICC profile between calls, so they are set before
    // encoding; the const encode methods then take pixels with their size and write the file to
    // the caller's vector.
    class TESSALUME_EXPORT JPEGEncoder : public Ovrin::PIMPL::Object<JPEGEncoder>
    {
    public:
        // Layout of the input pixels; any value other than YCbCr is encoded as RGB.
        enum class ColorSpace : int
        {
            RGB = 0,
            YCbCr = 1
        };

        JPEGEncoder();
        JPEGEncoder(const JPEGEncoder& other);
        JPEGEncoder(JPEGEncoder&& other) noexcept;
        JPEGEncoder& operator=(const JPEGEncoder& other);
        JPEGEncoder& operator=(JPEGEncoder&& other) noexcept;
        ~JPEGEncoder() override;

        unsigned int GetQuality() const;
        void SetQuality(unsigned int quality);  // stored as min(quality, 100)
        // Returned by value: editing the result changes nothing in the encoder until it is handed
        // back through SetEXIFData.
        std::vector<std::uint8_t> GetEXIFData() const;
        void SetEXIFData(std::vector<std::uint8_t> data);
        std::vector<std::uint8_t> GetICCProfile() const;
        void SetICCProfile(std::vector<std::uint8_t> data);

        // The pixels are taken by value, so a caller finished with a large buffer can move it in
        // and avoid a copy.
        void EncodeRGB(std::vector<std::uint8_t> data, ImageSize size, std::vector<std::uint8_t>& out) const;
        void EncodeYCbCr(std::vector<std::uint8_t> data, ImageSize size, std::vector<std::uint8_t>& out) const;
        void Encode(std::vector<std::uint8_t> data, ImageSize size, ColorSpace colorSpace, std::vector<std::uint8_t>& out) const;

    private:
        friend class Ovrin::PIMPL::Object<JPEGEncoder>;
        class IMPL;
    };
}

#endif
