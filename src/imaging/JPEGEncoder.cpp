// The public JPEG encoder: its three settings, and the encoding of EncoderAccess on a copy of
// the caller's pixels.
#include "Tessalume/JPEGEncoder.hpp"

#include <algorithm>
#include <utility>

#include "foundation/PIMPL.hpp"
#include "imaging/EncoderAccess.hpp"

namespace HEIC
{
    // Holds the settings that persist between calls; pixels and output belong to each encoding
    // call.
    class JPEGEncoder::IMPL
    {
    public:
        JPEGSettings settings;
    };

    JPEGEncoder::JPEGEncoder() = default;

    unsigned int JPEGEncoder::GetQuality() const
    {
        return impl->settings.quality;
    }

    void JPEGEncoder::SetQuality(unsigned int quality)
    {
        // A quality above the maximum is lowered to it silently rather than refused; no lower
        // limit is applied here.
        impl->settings.quality = std::min(quality, JPEGSettings::MaxQuality);
    }

    // Returns a copy, so changing the result does not touch the encoder.
    std::vector<std::uint8_t> JPEGEncoder::GetEXIFData() const
    {
        return impl->settings.exifData;
    }

    void JPEGEncoder::SetEXIFData(std::vector<std::uint8_t> data)
    {
        impl->settings.exifData = std::move(data);
    }

    std::vector<std::uint8_t> JPEGEncoder::GetICCProfile() const
    {
        return impl->settings.iccProfile;
    }

    void JPEGEncoder::SetICCProfile(std::vector<std::uint8_t> data)
    {
        impl->settings.iccProfile = std::move(data);
    }

    void JPEGEncoder::EncodeRGB(std::vector<std::uint8_t> data, ImageSize size, std::vector<std::uint8_t>& out) const
    {
        Encode(std::move(data), size, ColorSpace::RGB, out);
    }

    void JPEGEncoder::EncodeYCbCr(std::vector<std::uint8_t> data, ImageSize size, std::vector<std::uint8_t>& out) const
    {
        Encode(std::move(data), size, ColorSpace::YCbCr, out);
    }

    // Both public encodings end here and differ just in the colour space. The pixels are this
    // call's own vector, alive until the encoding returns. A byte count that does not match the
    // size throws, and `out` has been cleared by then, so its old contents are lost on failure
    // too.
    void JPEGEncoder::Encode(std::vector<std::uint8_t> data, ImageSize size, ColorSpace colorSpace, std::vector<std::uint8_t>& out) const
    {
        EncoderAccess::EncodeJPEG(impl->settings, data.data(), data.size(), size, colorSpace, out);
    }
}

TESSALUME_DEFINE_HANDLE(JPEGEncoder)
