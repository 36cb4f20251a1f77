// A libavcodec tile decoder kept on its thread from one tile to the next: opening a context
// for every tile costs more than many tiles' decoding (fresh tables and a fresh picture pool
// each time, whose pages the system must fault in again). A decoder is kept only for a
// stream that begins with the same set-up bytes (its parameter sets) as the last one it
// decoded, so that it holds nothing that a fresh decoder of that stream would not, and it
// is flushed between tiles; a decoder whose tile failed is never kept.
#ifndef TESSALUME_DECODING_KEPTDECODERS_HPP
#define TESSALUME_DECODING_KEPTDECODERS_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "decoding/LibAVCodec.hpp"

namespace HEIC
{
    namespace LibAVCodec
    {
        // Which decoder it is: the codec, its private options and the set-up bytes of the
        // stream that it decoded last.
        struct DecoderKey
        {
            const AVCodec* codec = nullptr;
            std::vector<std::pair<std::string, std::string>> options;
            std::vector<std::uint8_t> setupBytes;

            bool operator==(const DecoderKey& other) const
            {
                return codec == other.codec && options == other.options && setupBytes == other.setupBytes;
            }
        };

        struct KeptDecoder
        {
            DecoderKey key;
            Context context;
            Frame frame;
        };

        namespace KeptDecoders
        {
            // The decoder that this thread keeps under `key`, taken from it; one without a
            // context when it keeps none (or one of another key, which is closed).
            KeptDecoder Take(const DecoderKey& key);

            // Keeps `decoder` for this thread's next tile, flushed and without its picture, in
            // place of any other. Only the decoding of a tile that succeeded gives one back.
            void Keep(KeptDecoder&& decoder);

            // Closes this thread's kept decoder, if any.
            void Release();
        }
    }
}

#endif
