// The steps that every libavcodec tile decoder shares: one packet in, its one picture out,
// within a bound on what the decoder may allocate, and that picture shown as the wide mode
// takes it. Each codec's decoder (HEVCDecoding, AV1Decoding) says how its context is opened,
// and whether a context may serve the thread's next tile (KeptDecoders).
#ifndef TESSALUME_DECODING_LIBAVCODECDECODING_HPP
#define TESSALUME_DECODING_LIBAVCODECDECODING_HPP

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Tessalume/Error.hpp"
#include "Tessalume/Types.hpp"
#include "decoding/KeptDecoders.hpp"
#include "decoding/LibAVCodec.hpp"
#include "decoding/TileDecoder.hpp"
#include "foundation/LogSink.hpp"

namespace HEIC
{
    namespace LibAVCodec
    {
        // The library must never write to stderr.
        void SilenceLibrary();

        // The decoder with the tile's picture in its frame, and the size of a packed copy.
        // When it goes, a decoder that may be kept goes back to its thread, unless a failure
        // is unwinding.
        struct Decoded
        {
            Decoded();
            Decoded(Decoded&& other) noexcept;
            Decoded& operator=(Decoded&&) = delete;
            ~Decoded();

            DecoderKey key;
            Context context;
            Frame frame;
            int size = 0;
            bool keep = false;

        private:
            int failuresAtStart;  // std::uncaught_exceptions() when it was made
        };

        // The decoder to open for a tile: the name its lines and failures give it, the
        // decoder itself (null when libavcodec has none) and its private options. Where
        // `setupByteCount` is given, it tells how many of a stream's first bytes set the
        // decoder up (its parameter sets), and the decoder is kept for the next tile whose
        // stream begins with the same ones; without it every tile gets a fresh decoder.
        struct DecoderSetup
        {
            const char* name = "";
            const AVCodec* codec = nullptr;
            std::vector<std::pair<const char*, std::string>> options;
            std::size_t (*setupByteCount)(const std::vector<unsigned char>& stream) = nullptr;
        };

        // Opens `context` as that decoder with its options; fails with Internal "Cannot open
        // the NAME codec".
        void Open(AVCodecContext* context, const DecoderSetup& setup);

        // A context of that decoder on the calling thread alone (the thread's kept one where it
        // may serve, else a fresh one), within MaxPixels, that decodes the tile's one packet:
        // "Initializing the NAME codec - Packet size is N bytes" and "Decoded size is N bytes"
        // go to `log`.
        Decoded DecodeFrame(const Tile& in, const LogSink& log, const DecoderSetup& setup);

        // libavcodec refuses what it cannot decode: the stream is taken as damaged.
        [[noreturn]] void Fail(const char* prefix, int result, ErrorCode code = ErrorCode::CorruptData);

        // The decoder may allocate for a few times the declared tile's area and no more: a
        // few bytes of a header can declare a picture of gigabytes.
        std::int64_t MaxPixels(const ImageSize& declared);

        // Feeds the tile's one packet and takes its picture into `frame`. A decoder that holds
        // the picture back after the packet is drained with the end-of-stream packet.
        void DecodePicture(AVCodecContext* context, const AVPacket* packet, AVFrame* frame);

        // A packet over the tile's bytes, which it never changes (the decoder takes its own
        // padded copy).
        Packet PacketOf(const Tile& in);

        // The range and matrix that the stream gives: limited range where it says nothing,
        // as H.265 and AV1 both infer.
        ColourSignal StreamSignal(const AVFrame& frame);

        // The strict pipeline's form of the decoded frame (of `size` bytes packed): a planar
        // 8-bit 4:2:0 picture of the tile's size with even sides goes to `use` where the
        // decoder left it (returns true), else it is copied into `out`, Y then Cb then Cr, and
        // a picture of any other size or format fails with "Invalid data size". `streamSignal`,
        // when given, receives the stream's range and matrix first.
        bool HandOver(const AVFrame& decoded, int size, const Tile& in, Tile& out, const std::function<void(const PictureView&)>* use,
                      ColourSignal* streamSignal);

        // The decoded frame as the wide mode takes it, cut to the tile's declared size,
        // handed to `use`: a format that PixelFormats does not take fails with "Unsupported
        // pixel format " and its name, a picture smaller than declared with "Invalid data size".
        void UsePicture(const AVFrame& frame, const Tile& in, const std::function<void(const DecodedPicture&)>& use);
    }
}

#endif
