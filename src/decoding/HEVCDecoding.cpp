// HEVC tile streams to planar pictures, through libavcodec. A fresh decoder for every tile:
// the tiles of an image share nothing.
#include "decoding/HEVCDecoding.hpp"

#include "decoding/LibAVCodecDecoding.hpp"

namespace HEIC
{
    namespace
    {
        // The one HEVC decoder of libavcodec, opened for each tile alone.
        LibAVCodec::Decoded DecodeFrame(const Tile& in, const LogSink& log)
        {
            LibAVCodec::DecoderSetup setup;
            setup.name = "H265";
            setup.codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
            return LibAVCodec::DecodeFrame(in, log, setup);
        }

        bool DecodeTile(const Tile& in, Tile& out, const LogSink& log, const std::function<void(const PictureView&)>* use = nullptr,
                        ColourSignal* streamSignal = nullptr)
        {
            out.first = ImageSize();
            out.second.clear();
            const LibAVCodec::Decoded decoded = DecodeFrame(in, log);
            return LibAVCodec::HandOver(*decoded.frame, decoded.size, in, out, use, streamSignal);
        }
    }

    void HEVCDecoding::DecodePicture(const Tile& in, const LogSink& log, const std::function<void(const DecodedPicture&)>& use)
    {
        const LibAVCodec::Decoded decoded = DecodeFrame(in, log);
        LibAVCodec::UsePicture(*decoded.frame, in, use);
    }

    void HEVCDecoding::Decode(const Tile& in, Tile& out, const LogSink& log)
    {
        DecodeTile(in, out, log);
    }

    bool HEVCDecoding::Decode(const Tile& in, Tile& out, const LogSink& log, const std::function<void(const PictureView&)>& use)
    {
        return DecodeTile(in, out, log, &use);
    }

    bool HEVCDecoding::Decode(const Tile& in, Tile& out, const LogSink& log, const std::function<void(const PictureView&)>& use,
                              ColourSignal& streamSignal)
    {
        return DecodeTile(in, out, log, &use, &streamSignal);
    }

    namespace
    {
        class HEVCTileDecoder : public TileDecoder
        {
        public:
            bool Decode(const Tile& coded, Tile& out, const LogSink& log, const std::function<void(const PictureView&)>* use,
                        ColourSignal* streamSignal) const override
            {
                return DecodeTile(coded, out, log, use, streamSignal);
            }

            void DecodePicture(const Tile& coded, const LogSink& log, const std::function<void(const DecodedPicture&)>& use) const override
            {
                HEVCDecoding::DecodePicture(coded, log, use);
            }
        };
    }

    const TileDecoder& HEVCDecoding::Decoder()
    {
        static const HEVCTileDecoder decoder;
        return decoder;
    }
}
