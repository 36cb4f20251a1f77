// Spare decoding threads that the conversions of several converters take turns at.
#ifndef TESSALUME_THREADSHARE_HPP
#define TESSALUME_THREADSHARE_HPP

#include <memory>

#include "Export.hpp"

namespace HEIC
{
    // A conversion whose converter has a share (Converter::SetThreadShare) decodes on its
    // calling thread and on as many more threads as it can take from the share, up to its
    // SetDecodingThreads count: at its start and whenever it begins a tile while threads are
    // spare, so that threads given back by a conversion that has ended, or given by the
    // caller, go to those still running. Each thread is given back when the conversion's
    // tiles run out. Copies of a share are the same share. Safe to use from any thread.
    class TESSALUME_EXPORT ThreadShare
    {
    public:
        explicit ThreadShare(unsigned int spare = 0);

        // Makes `count` more threads spare (a caller's thread that has nothing left to do).
        void Give(unsigned int count);
        // Takes up to `most` spare threads at once, without waiting; answers how many.
        unsigned int Take(unsigned int most);
        unsigned int Spare() const;

    private:
        struct State;
        std::shared_ptr<State> state;
    };
}

#endif
