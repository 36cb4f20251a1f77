// Owners of the libavcodec objects that the test-side encoders and decoders use, libav's log
// silenced once for the whole process, and a failed call turned into an exception.
#ifndef TESSALUME_TEST_LIBAVOBJECTS_HPP
#define TESSALUME_TEST_LIBAVOBJECTS_HPP

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

namespace TessalumeTest
{
    namespace LibAV
    {
        struct ContextRelease
        {
            void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
        };
        struct FrameRelease
        {
            void operator()(AVFrame* frame) const { av_frame_free(&frame); }
        };
        struct PacketRelease
        {
            void operator()(AVPacket* packet) const { av_packet_free(&packet); }
        };
        using Context = std::unique_ptr<AVCodecContext, ContextRelease>;
        using Frame = std::unique_ptr<AVFrame, FrameRelease>;
        using Packet = std::unique_ptr<AVPacket, PacketRelease>;

        // One write of a global: done once so that concurrent encoders never race on it.
        inline void Silence()
        {
            static std::once_flag once;
            std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
        }

        // Throws "who: what: libav's text" for a negative result.
        inline void Check(int code, const char* who, const char* what)
        {
            if (code < 0)
            {
                char text[AV_ERROR_MAX_STRING_SIZE] = {};
                av_strerror(code, text, sizeof text);
                throw std::runtime_error(std::string(who) + ": " + what + ": " + text);
            }
        }
    }
}

#endif
