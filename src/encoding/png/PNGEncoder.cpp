// The public PNG encoder: LibPNGEncoder's encoding of the caller's RGB pixels.
#include "Tessalume/PNGEncoder.hpp"

#include <stdexcept>

#include "Tessalume/Error.hpp"
#include "encoding/png/LibPNGEncoder.hpp"
#include "foundation/PIMPL.hpp"
#include "imaging/PixelBuffer.hpp"

namespace HEIC
{
    class PNGEncoder::IMPL
    {
    public:
        IMPL() = default;
        IMPL(const IMPL&) {}  // keeps no state: a copy is a fresh encoder
    };

    PNGEncoder::PNGEncoder() = default;

    void PNGEncoder::Encode(std::vector<std::uint8_t> data, ImageSize size, std::vector<std::uint8_t>& out) const
    {
        out.clear();
        if (!PixelBuffer::Matches(size, data.size()))
            throw Error(ErrorCode::InvalidArgument, "Invalid image dimensions or data size");
        // Whatever the bytes hold, they are declared RGB.
        EncoderInput input;
        input.image = ImageView::Interleaved(ImageLayout::Interleaved(ColourModel::RGB), size, data.data());
        LibPNGEncoder(MetadataBlocks()).Encode(input, out);
    }
}

TESSALUME_DEFINE_HANDLE(PNGEncoder)
