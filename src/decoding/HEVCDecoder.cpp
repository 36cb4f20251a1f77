// The public HEVC decoder: the decoding of HEVCDecoding, logged at once, one tile or a list.
#include "Tessalume/HEVCDecoder.hpp"

#include "decoding/HEVCDecoding.hpp"
#include "foundation/PIMPL.hpp"

namespace HEIC
{
    // Keeps no state between calls.
    class HEVCDecoder::IMPL
    {
    };

    HEVCDecoder::HEVCDecoder() = default;

    void HEVCDecoder::Decode(const Tile& in, Tile& out)
    {
        if (&in == &out)
        {
            const Tile source = in;
            HEVCDecoding::Decode(source, out, LogSink());
            return;
        }
        HEVCDecoding::Decode(in, out, LogSink());
    }

    void HEVCDecoder::Decode(const std::vector<Tile>& in, std::vector<Tile>& out)
    {
        if (&in == &out)
        {
            const std::vector<Tile> source = in;
            Decode(source, out);
            return;
        }
        out.clear();
        out.reserve(in.size());
        for (const Tile& tile : in)
        {
            out.emplace_back();
            HEVCDecoding::Decode(tile, out.back(), LogSink());
        }
    }
}

TESSALUME_DEFINE_HANDLE(HEVCDecoder)
