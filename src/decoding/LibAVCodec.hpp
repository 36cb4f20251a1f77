// Owners of libavcodec objects, and the error text of a library result.
#ifndef TESSALUME_DECODING_LIBAVCODEC_HPP
#define TESSALUME_DECODING_LIBAVCODEC_HPP

#include <memory>
#include <string>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

namespace HEIC
{
    namespace LibAVCodec
    {
        struct ContextRelease
        {
            void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }  // closes it too
        };
        struct FrameRelease
        {
            void operator()(AVFrame* frame) const { av_frame_free(&frame); }  // with its picture
        };
        struct PacketRelease
        {
            void operator()(AVPacket* packet) const { av_packet_free(&packet); }
        };

        struct DictionaryRelease
        {
            void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
        };

        using Context = std::unique_ptr<AVCodecContext, ContextRelease>;
        using Dictionary = std::unique_ptr<AVDictionary, DictionaryRelease>;
        using Frame = std::unique_ptr<AVFrame, FrameRelease>;
        using Packet = std::unique_ptr<AVPacket, PacketRelease>;

        // "prefix: text (result)", with the library's text for the result, or "Unknown error"
        // when it has none.
        std::string ErrorMessage(const char* prefix, int result);
    }
}

#endif
