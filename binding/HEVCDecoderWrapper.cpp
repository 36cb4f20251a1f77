// HEVCDecoder: tile streams to planar YUV 4:2:0.
#include <vector>

#include <Tessalume/HEVCDecoder.hpp>

#include "Frame.hpp"
#include "Messages.hpp"

using namespace Tessalink;
using HEIC::HEVCDecoder;
using HEIC::Tile;

// Exports the decoder to the managed side as an untyped pointer: it is made here, passed back as
// self to either Decode, and released by CSharp_delete_HEVCDecoder, which the caller has to call
// because nothing here keeps the pointer.
TESSALINK_EXPORT void* CSharp_new_HEVCDecoder()
{
    return Guard([]() -> void* { return new HEVCDecoder(); });
}

TESSALINK_EXPORT void CSharp_HEVCDecoder_Decode__SWIG_0(void* self, void* in, void* out)
{
    Guard([&] {
        // The input is tested first and || stops there, so when both lists are null only the
        // input's message is used. Both tests must come before ObjectAt turns the pointers into
        // references.
        if (IsMissing(in, Messages::TileListConstReference) || IsMissing(out, Messages::TileListReference))
            return;
        ObjectAt<HEVCDecoder>(self).Decode(ObjectAt<const std::vector<Tile>>(in), ObjectAt<std::vector<Tile>>(out));
    });
}

// The single-tile overload, told apart from the list one by its suffix. It needs its own pair of
// messages because the pointers stand for a Tile, not a vector of them.
TESSALINK_EXPORT void CSharp_HEVCDecoder_Decode__SWIG_1(void* self, void* in, void* out)
{
    Guard([&] {
        if (IsMissing(in, Messages::TileConstReference) || IsMissing(out, Messages::TileReference))
            return;
        ObjectAt<HEVCDecoder>(self).Decode(ObjectAt<const Tile>(in), ObjectAt<Tile>(out));
    });
}

TESSALINK_EXPORT void CSharp_delete_HEVCDecoder(void* self)
{
    // The cast back to HEVCDecoder is what lets delete run the right destructor, and deleting null
    // does nothing.
    delete static_cast<HEVCDecoder*>(self);
}
