// Planar YUV 4:2:0 samples to interleaved 3-byte RGB or YCbCr pixels.
#ifndef TESSALUME_YUV420PDECODER_HPP
#define TESSALUME_YUV420PDECODER_HPP

#include <cstdint>
#include <vector>

#include "Object.hpp"
#include "Types.hpp"

namespace HEIC
{
    // Object needs IMPL to be reachable from outside the class, and IMPL is private, hence the
    // friend declaration below.
    class TESSALUME_EXPORT YUV420PDecoder : public Ovrin::PIMPL::Object<YUV420PDecoder>
    {
    public:
        YUV420PDecoder();
        YUV420PDecoder(const YUV420PDecoder& other);
        YUV420PDecoder(YUV420PDecoder&& other) noexcept;
        YUV420PDecoder& operator=(const YUV420PDecoder& other);
        YUV420PDecoder& operator=(YUV420PDecoder&& other) noexcept;
        ~YUV420PDecoder() override;

        // The samples come by value, so a caller that is done with them can move them in and save
        // a copy. In 4:2:0 a 4 by 2 picture has 8 luma samples and 2 of each chroma plane, 12
        // bytes in, and gives 24 bytes of interleaved pixels.
        void DecodeToRGB(std::vector<std::uint8_t> data, ImageSize size, std::vector<std::uint8_t>& out) const;
        void DecodeToRGB(const Tile& in, Tile& out) const;
        void DecodeToRGB(const std::vector<Tile>& in, std::vector<Tile>& out) const;

        void DecodeToYCbCr(std::vector<std::uint8_t> data, ImageSize size, std::vector<std::uint8_t>& out) const;
        void DecodeToYCbCr(const Tile& in, Tile& out) const;
        void DecodeToYCbCr(const std::vector<Tile>& in, std::vector<Tile>& out) const;

    private:
        friend class Ovrin::PIMPL::Object<YUV420PDecoder>;
        class IMPL;
    };
}

#endif
