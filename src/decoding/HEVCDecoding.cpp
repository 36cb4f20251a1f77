// HEVC tile streams to planar pictures, through libavcodec. The tiles of an image share
// nothing: a decoder serves the thread's next tile only flushed, and only when that tile's
// stream begins with the same parameter sets.
#include "decoding/HEVCDecoding.hpp"

#include "decoding/LibAVCodecDecoding.hpp"

namespace HEIC
{
    namespace
    {
        // The bytes of an Annex B stream before its first unit that is not a parameter set
        // (the video, sequence and picture parameter sets are types 32 to 34); all of them
        // when it has no other unit.
        std::size_t ParameterSetBytes(const std::vector<unsigned char>& stream)
        {
            for (std::size_t at = 0; at + 3 < stream.size(); ++at)
            {
                if (stream[at] != 0 || stream[at + 1] != 0 || stream[at + 2] != 1)
                    continue;
                const unsigned type = (stream[at + 3] >> 1) & 0x3f;
                if (type < 32 || type > 34)
                    return at > 0 && stream[at - 1] == 0 ? at - 1 : at;
            }
            return stream.size();
        }

        // The one HEVC decoder of libavcodec.
        LibAVCodec::Decoded DecodeFrame(const Tile& in, const LogSink& log)
        {
            LibAVCodec::DecoderSetup setup;
            setup.name = "H265";
            setup.codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
            setup.setupByteCount = ParameterSetBytes;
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
