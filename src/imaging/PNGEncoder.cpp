// The public PNG encoder: the encoding of EncoderAccess on a copy of the caller's pixels.
#include "Tessalume/PNGEncoder.hpp"

#include "foundation/PIMPL.hpp"
#include "imaging/EncoderAccess.hpp"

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
        EncoderAccess::EncodePNG(data.data(), data.size(), size, out);
    }
}

TESSALUME_DEFINE_HANDLE(PNGEncoder)
