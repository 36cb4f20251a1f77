// The public JPEG encoder: its three settings, and LibJPEGEncoder's encoding of the caller's
// interleaved pixels.
#include "Tessalume/JPEGEncoder.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "Tessalume/Error.hpp"
#include "encoding/jpeg/LibJPEGEncoder.hpp"
#include "foundation/PIMPL.hpp"
#include "imaging/PixelBuffer.hpp"

namespace HEIC
{
    class JPEGEncoder::IMPL
    {
    public:
        JPEGFormat::Settings settings;
        MetadataBlocks metadata;
    };

    // No quality is set here, so a new encoder starts at the MaxQuality default of
    // JPEGFormat::Settings.
    JPEGEncoder::JPEGEncoder() = default;

    unsigned int JPEGEncoder::GetQuality() const
    {
        return impl->settings.quality;
    }

    void JPEGEncoder::SetQuality(unsigned int quality)
    {
        // A quality above MaxQuality is lowered to it instead of being rejected, which keeps the
        // upper bound that Settings promises. There is no lower clamp, so 0 is stored as given.
        impl->settings.quality = std::min(quality, JPEGFormat::MaxQuality);
    }

    std::vector<std::uint8_t> JPEGEncoder::GetEXIFData() const
    {
        return impl->metadata.exifData;
    }

    void JPEGEncoder::SetEXIFData(std::vector<std::uint8_t> data)
    {
        impl->metadata.exifData = std::move(data);
    }

    std::vector<std::uint8_t> JPEGEncoder::GetICCProfile() const
    {
        return impl->metadata.iccProfile;
    }

    void JPEGEncoder::SetICCProfile(std::vector<std::uint8_t> data)
    {
        // The size is not checked when the profile is set: one above settings.maxICCProfileSize
        // makes the later Encode throw.
        impl->metadata.iccProfile = std::move(data);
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
        // Clearing first means that a call rejected below leaves no earlier file in the caller's
        // vector.
        out.clear();
        // The view made below receives a bare pointer without a length, so this is where the
        // dimensions are tied to the bytes really present.
        if (!PixelBuffer::Matches(size, data.size()))
            throw Error(ErrorCode::InvalidArgument, "Invalid image dimensions or data size");
        // Any value but YCbCr is RGB.
        const ColourModel model = colorSpace == ColorSpace::YCbCr ? ColourModel::YCbCr : ColourModel::RGB;
        EncoderInput input;
        // The view borrows the bytes of `data`, a by-value parameter that lives until this
        // function returns, after the encoding has ended.
        input.image = ImageView::Interleaved(ImageLayout::Interleaved(model), size, data.data());
        LibJPEGEncoder(impl->settings, impl->metadata).Encode(input, out);
    }
}

TESSALUME_DEFINE_HANDLE(JPEGEncoder)
