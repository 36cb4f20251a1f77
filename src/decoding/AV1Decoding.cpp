/*
 * Binds AV1 to the shared libavcodec helpers: a setup names the libdav1d decoder and its options,
 * and those helpers do the decoding and hand over the picture. Still tiles go through a fixed
 * table of decoders, one per operating point, while tracks get a sequence decoder of their own
 * from the same setup.
 */
#include "decoding/AV1Decoding.hpp"

#include <array>
#include <string>

#include "decoding/LibAVCodecDecoding.hpp"
#include "decoding/LibAVCodecSequenceDecoding.hpp"

namespace HEIC
{
    namespace
    {
        // The operating point's highest spatial layer is the picture; one picture a packet,
        // without the frame threads' delay.
        LibAVCodec::DecoderSetup Setup(unsigned operatingPoint)
        {
            LibAVCodec::DecoderSetup setup;
            setup.name = "AV1";
            setup.codec = avcodec_find_decoder_by_name("libdav1d");
            setup.options = {{"oppoint", std::to_string(operatingPoint)}, {"alllayers", "0"}, {"max_frame_delay", "1"}};
            return setup;
        }

        class AV1TileDecoder : public TileDecoder
        {
        public:
            explicit AV1TileDecoder(unsigned operatingPoint = 0) : operatingPoint(operatingPoint) {}

            bool Decode(const Tile& coded, Tile& out, const LogSink& log, const std::function<void(const PictureView&)>* use,
                        ColourSignal* streamSignal) const override
            {
                // Emptied before decoding, so an exception from DecodeFrame leaves no earlier
                // tile's size or bytes in out. For the same reason coded must not be the same
                // object as out.
                out.first = ImageSize();
                out.second.clear();
                const LibAVCodec::Decoded decoded = DecodeFrame(coded, log);
                return LibAVCodec::HandOver(*decoded.frame, decoded.size, coded, out, use, streamSignal);
            }

            void DecodePicture(const Tile& coded, const LogSink& log, const std::function<void(const DecodedPicture&)>& use) const override
            {
                const LibAVCodec::Decoded decoded = DecodeFrame(coded, log);
                LibAVCodec::UsePicture(*decoded.frame, coded, use);
            }

            unsigned operatingPoint;

        private:
            LibAVCodec::Decoded DecodeFrame(const Tile& coded, const LogSink& log) const
            {
                // The setup is built anew for each tile, so the decoder itself holds nothing but
                // its operating point.
                return LibAVCodec::DecodeFrame(coded, log, Setup(operatingPoint));
            }
        };

        std::array<AV1TileDecoder, AV1Decoding::OperatingPointCount> MakeDecoders()
        {
            // The constructor's default argument lets the array be built first; the loop then
            // gives each entry its own index as operating point.
            std::array<AV1TileDecoder, AV1Decoding::OperatingPointCount> decoders;
            for (unsigned point = 0; point < decoders.size(); ++point)
                decoders[point].operatingPoint = point;
            return decoders;
        }
    }

    const TileDecoder* AV1Decoding::Decoder(unsigned operatingPoint)
    {
        // Built once, on the first call, even when several threads arrive together; callers borrow
        // the pointers and must not delete them.
        static const std::array<AV1TileDecoder, OperatingPointCount> decoders = MakeDecoders();
        // Point 31 gives the last entry, 32 gives null.
        return operatingPoint < decoders.size() ? &decoders[operatingPoint] : nullptr;
    }

    std::unique_ptr<SequenceDecoder> AV1Decoding::MakeSequenceDecoder(const ImageSize& declared)
    {
        return LibAVCodec::MakeSequenceDecoder(Setup(0), declared);
    }
}
