// The transform and quantization of a JPEG file of YCbCr 4:2:0 planes on several threads.
// Bands of whole iMCU rows are each transformed and quantized by a libjpeg compressor of their
// own, with the file's settings, which keeps their coefficients; the file's one compressor asks
// for them from the top down and only entropy-codes them, so the file is the one that libjpeg
// writes of the planes in one go, byte for byte (every block is transformed on its own, and
// the padding blocks of the right and bottom MCUs are made again by the entropy coder as they
// are when compressing). Only a few bands beyond the one being coded are held at once, as many
// threads transform them, and the thread that codes takes on the band it waits for when no
// other has.
#ifndef TESSALUME_ENCODING_JPEG_JPEGBANDCODER_HPP
#define TESSALUME_ENCODING_JPEG_JPEGBANDCODER_HPP

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "encoding/Encoder.hpp"
#include "encoding/jpeg/CoefficientRows.hpp"
#include "encoding/jpeg/JPEGCompression.hpp"
#include "foundation/FanOut.hpp"
#include "foundation/PictureView.hpp"

namespace HEIC
{
    class JPEGBandCoder : public CoefficientRows
    {
    public:
        struct Settings
        {
            unsigned quality = 90;
            unsigned threads = 1;           // the coding thread counted
            std::uint64_t bandRows = 64;    // a multiple of 16
            const RowsReady* rowsReady = nullptr;  // asked from any thread, before a band is read
            const RowsDone* rowsDone = nullptr;    // told under a lock, so never twice at once
        };

        JPEGBandCoder(const PictureView& planes, const Settings& settings);
        ~JPEGBandCoder();
        JPEGBandCoder(const JPEGBandCoder&) = delete;
        JPEGBandCoder& operator=(const JPEGBandCoder&) = delete;

        // Starts the helper threads (fewer, or none, when the system has no more).
        void Start();
        JBLOCKARRAY Rows(int component, JDIMENSION first, JDIMENSION count) noexcept override;
        // Stops and joins the helpers; rethrows what made a band fail, if anything did.
        void Finish();

    private:
        enum class State
        {
            Open,
            Claimed,
            Ready,
            Failed
        };
        // The coefficients of one band at a time: band i goes to slot i % window, which the
        // band a window before it has left by then. Allocated once, so that each band's own
        // compressor is freed by the thread that made it and its memory serves that thread's
        // next band, instead of lingering in many threads' free lists.
        struct Slot
        {
            std::vector<JCOEF> coefficients[Components];
            std::vector<JBLOCKROW> rows[Components];
        };
        struct Band
        {
            State state = State::Open;
        };

        void Work();
        // Transforms band `index`, which the caller has claimed, and publishes it.
        void Produce(std::size_t index);
        bool Transform(std::size_t index, Slot& into) const;
        void StopHelpers();

        PictureView planes;
        Settings settings;
        std::size_t window;  // bands claimed and not yet coded, at most
        std::vector<Band> bands;
        std::vector<Slot> slots;
        HelperThreads helpers;

        std::mutex mutex;
        std::condition_variable changed;
        std::size_t nextBand = 0;  // the first not claimed
        std::size_t consumed = 0;  // the bands above it are coded and gone
        std::size_t transformed = 0;  // the bands above it are ready (or gone)
        bool failed = false;
        bool stopping = false;
        std::exception_ptr failure;
    };
}

#endif
