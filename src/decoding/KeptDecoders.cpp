#include "decoding/KeptDecoders.hpp"

namespace HEIC
{
    namespace LibAVCodec
    {
        namespace
        {
            // One a thread; closed when the thread ends.
            KeptDecoder& ThisThreads()
            {
                thread_local KeptDecoder kept;
                return kept;
            }
        }

        KeptDecoder KeptDecoders::Take(const DecoderKey& key)
        {
            KeptDecoder& kept = ThisThreads();
            KeptDecoder taken;
            if (kept.context && kept.key == key)
                taken = std::move(kept);
            Release();
            return taken;
        }

        void KeptDecoders::Keep(KeptDecoder&& decoder)
        {
            if (!decoder.context || !decoder.frame)
                return;
            // The picture goes back to the decoder's pool, the decoder to its state before
            // any packet (also after the end-of-stream packet).
            av_frame_unref(decoder.frame.get());
            avcodec_flush_buffers(decoder.context.get());
            ThisThreads() = std::move(decoder);
        }

        void KeptDecoders::Release() { ThisThreads() = KeptDecoder(); }
    }
}
