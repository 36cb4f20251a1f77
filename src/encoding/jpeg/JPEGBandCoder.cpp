/*
 * Cuts the picture into bands that helpers and the coding thread claim in order, and serves their
 * coefficients to the entropy coder. A band goes from Open to Claimed, then to Ready or Failed:
 * Produce transforms it unlocked and publishes the result under the mutex. Rows moves `consumed`
 * forward, which frees slots and wakes helpers waiting in Work. Start comes before the coder's
 * requests and Finish after them; without helpers, Rows produces each band itself.
 */
#include "encoding/jpeg/JPEGBandCoder.hpp"

#include <algorithm>

#include "encoding/jpeg/JPEGCompression.hpp"

namespace HEIC
{
    namespace
    {
        constexpr JDIMENSION BlockSide = DCTSIZE;
        constexpr std::size_t MaxBandsAhead = 4;
    }

    JPEGBandCoder::JPEGBandCoder(const PictureView& planes, const Settings& settings) : planes(planes), settings(settings)
    {
        this->settings.threads = std::max(1u, settings.threads);
        // Rounded down to whole iMCU rows of 16, and at least one: 100 becomes 96, and 10 becomes
        // 16. No iMCU row may straddle two bands, as Rows serves a request from a single slot.
        this->settings.bandRows = std::max<std::uint64_t>(2 * BlockSide, settings.bandRows / (2 * BlockSide) * (2 * BlockSide));
        // Rounded up, so a shorter last band counts: 1000 rows in bands of 64 make 16 bands, the
        // last of 40 rows.
        bands.resize(static_cast<std::size_t>((planes.size.height + this->settings.bandRows - 1) / this->settings.bandRows));
        // The bands are transformed several times faster than they are entropy-coded, so a
        // few ahead keep the coder busy; each slot holds 3 bytes a pixel, and each helper's
        // compressor as much again.
        window = std::min<std::size_t>(std::max(2u, this->settings.threads), MaxBandsAhead);
        slots.resize(window);
    }

    JPEGBandCoder::~JPEGBandCoder()
    {
        // The mutex and condition variable are declared after the helpers and so destroyed before
        // them; joining here keeps a running helper from touching them.
        StopHelpers();
    }

    void JPEGBandCoder::Start()
    {
        // With the coder taking on the band it waits for, one helper fewer than the window
        // keeps it full; more only contend for its slots (measured slower).
        const std::size_t count = std::min<std::size_t>({settings.threads - 1, window - 1, bands.size()});
        // Ends at the first thread that cannot be started; the coder makes up for missing helpers
        // in Rows.
        for (std::size_t i = 0; i < count && helpers.Start([this] { Work(); }); ++i)
        {
        }
    }

    void JPEGBandCoder::StopHelpers()
    {
        {
            // Set under the lock, or a helper that has just tested its condition could go to sleep
            // after the notification and never be joined.
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        helpers.JoinAll();
    }

    void JPEGBandCoder::Finish()
    {
        StopHelpers();
        // Read without the lock, which is fine only because the helpers have been joined.
        if (failure)
            std::rethrow_exception(failure);
    }

    void JPEGBandCoder::Work()
    {
        for (;;)
        {
            std::size_t index = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Claims stay below consumed + window, so a slot is never refilled while the coder
                // may still read it. With a window of 4 and band 2 being coded, bands up to 5 may
                // be claimed.
                changed.wait(lock, [&] { return stopping || failed || nextBand >= bands.size() || nextBand < consumed + window; });
                if (stopping || failed || nextBand >= bands.size())
                    return;
                index = nextBand++;
                bands[index].state = State::Claimed;
            }
            Produce(index);
        }
    }

    bool JPEGBandCoder::Transform(std::size_t index, Slot& into) const
    {
        const std::uint64_t first = index * settings.bandRows;
        const std::uint64_t rows = std::min(settings.bandRows, planes.size.height - first);
        // The callback gets a row count from the top of the picture, not from the top of the band.
        if (settings.rowsReady != nullptr && !(*settings.rowsReady)(first + rows))
            return false;
        JPEGCompression band;
        band.UseRawPlanes();
        band.KeepCoefficients();
        std::vector<JBLOCKROW> kept[Components];
        JDIMENSION blocksPerRow[Components] = {};
        // The band's compressor is never finished, as only its coefficients are wanted, not its
        // file.
        if (!(band.Create(planes.size.width, rows, JCS_YCbCr) && band.Start(settings.quality, {}, {}) && band.WriteRawPlanes(planes.Band(first, rows)) &&
              band.KeptRows(kept, blocksPerRow)))
            return false;
        for (int component = 0; component < Components; ++component)
        {
            const std::size_t rowCoefficients = static_cast<std::size_t>(blocksPerRow[component]) * DCTSIZE2;
            std::vector<JCOEF>& coefficients = into.coefficients[component];
            coefficients.resize(kept[component].size() * rowCoefficients);
            into.rows[component].resize(kept[component].size());
            for (std::size_t row = 0; row < kept[component].size(); ++row)
            {
                JCOEF* to = coefficients.data() + row * rowCoefficients;
                // Copied because the kept rows belong to `band`, whose memory goes when this
                // function returns.
                std::copy_n(kept[component][row][0], rowCoefficients, to);
                into.rows[component][row] = reinterpret_cast<JBLOCKROW>(to);
            }
        }
        return true;
    }

    void JPEGBandCoder::Produce(std::size_t index)
    {
        bool ready = false;
        std::exception_ptr thrown;
        try
        {
            // Runs without the lock: the claim gives this thread sole use of the slot until the
            // state is published.
            ready = Transform(index, slots[index % window]);
        }
        catch (...)
        {
            // Held for Finish, since an exception must escape neither a helper thread nor the
            // noexcept Rows.
            thrown = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            Band& band = bands[index];
            band.state = ready ? State::Ready : State::Failed;
            if (!ready)
                failed = true;
            if (thrown && !failure)
                failure = thrown;
            const std::size_t before = transformed;
            // Bands may finish out of order, so only an unbroken run from the top counts: with 0
            // and 2 ready it stops at 1, and once 1 is ready it moves on to 3.
            while (transformed < bands.size() && (transformed < consumed || bands[transformed].state == State::Ready))
                ++transformed;
            // The planes' rows of a transformed band are read no more.
            if (settings.rowsDone != nullptr && transformed > before)
                (*settings.rowsDone)(std::min<std::uint64_t>(planes.size.height, transformed * settings.bandRows));
        }
        changed.notify_all();
    }

    JBLOCKARRAY JPEGBandCoder::Rows(int component, JDIMENSION first, JDIMENSION count) noexcept
    {
        // 4:2:0: a block row of luma is 8 rows of the image, one of chroma 16.
        const std::uint64_t rowsPerBlockRow = component == 0 ? BlockSide : 2 * BlockSide;
        const std::size_t index = static_cast<std::size_t>(first * rowsPerBlockRow / settings.bandRows);
        // With 64-row bands, luma block row 10 is in band 1, which starts at block row 8, so it is
        // row 2 there; chroma block row 5 is row 1 of the same band.
        const JDIMENSION bandFirst = static_cast<JDIMENSION>(index * settings.bandRows / rowsPerBlockRow);
        if (index >= bands.size())
            return nullptr;
        std::unique_lock<std::mutex> lock(mutex);
        // Moving on gives up the slots of earlier bands, so requests must go from the top down and
        // pointers into those bands must no longer be used.
        if (index > consumed)
        {
            consumed = index;
            changed.notify_all();
        }
        for (;;)
        {
            Band& band = bands[index];
            if (band.state == State::Ready)
                break;
            // Tested after Ready, so a finished band is still served when another one has failed.
            if (band.state == State::Failed || failed)
                return nullptr;
            if (band.state == State::Open)
            {
                // Nobody has taken it on: bands are claimed in order, so it is the next.
                nextBand = index + 1;
                band.state = State::Claimed;
                // Produce takes the same mutex, which is not recursive; the loop then reads the
                // state it published.
                lock.unlock();
                Produce(index);
                lock.lock();
                continue;
            }
            changed.wait(lock);
        }
        std::vector<JBLOCKROW>& rows = slots[index % window].rows[component];
        // A request that runs past the end of its band is refused, because the next band's rows
        // are in another slot.
        if (first - bandFirst + count > rows.size())
            return nullptr;
        return rows.data() + (first - bandFirst);
    }
}
