// HEVC tile streams to planar YUV 4:2:0 pictures, through libavcodec.
#ifndef TESSALUME_HEVCDECODER_HPP
#define TESSALUME_HEVCDECODER_HPP

#include <vector>

#include "Object.hpp"
#include "Types.hpp"

namespace HEIC
{
    // Passes coded tiles, singly or as a list, to a decoder whose state lives in the nested IMPL,
    // and returns the pictures through the caller's output argument.
    class TESSALUME_EXPORT HEVCDecoder : public Ovrin::PIMPL::Object<HEVCDecoder>
    {
    public:
        HEVCDecoder();
        HEVCDecoder(const HEVCDecoder& other);
        HEVCDecoder(HEVCDecoder&& other) noexcept;
        HEVCDecoder& operator=(const HEVCDecoder& other);
        HEVCDecoder& operator=(HEVCDecoder&& other) noexcept;
        ~HEVCDecoder() override;

        void Decode(const Tile& in, Tile& out);
        void Decode(const std::vector<Tile>& in, std::vector<Tile>& out);

    private:
        // Object names the private IMPL when it creates or casts the state, which fails to compile
        // without this friendship.
        friend class Ovrin::PIMPL::Object<HEVCDecoder>;
        class IMPL;
    };
}

#endif
