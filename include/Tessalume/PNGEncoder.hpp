// RGB pixels to a complete PNG file in memory, through libpng.
#ifndef TESSALUME_PNGENCODER_HPP
#define TESSALUME_PNGENCODER_HPP

#include <cstdint>
#include <vector>

#include "Object.hpp"
#include "Types.hpp"

namespace HEIC
{
    // Takes pixels and their size in one const call and writes the finished file to the caller's
    // vector, with no settings to prepare first.
    class TESSALUME_EXPORT PNGEncoder : public Ovrin::PIMPL::Object<PNGEncoder>
    {
    public:
        PNGEncoder();
        PNGEncoder(const PNGEncoder& other);
        PNGEncoder(PNGEncoder&& other) noexcept;
        PNGEncoder& operator=(const PNGEncoder& other);
        PNGEncoder& operator=(PNGEncoder&& other) noexcept;
        ~PNGEncoder() override;

        // Pass data with std::move when the buffer is no longer needed, or the whole picture is
        // copied.
        void Encode(std::vector<std::uint8_t> data, ImageSize size, std::vector<std::uint8_t>& out) const;

    private:
        friend class Ovrin::PIMPL::Object<PNGEncoder>;
        class IMPL;
    };
}

#endif
