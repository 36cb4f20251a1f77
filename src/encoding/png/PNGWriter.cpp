/*
 * Builds a PNG file in memory, filtering and deflating bands of rows on several threads at once
 * and appending them in picture order. Write checks its input, puts the signature and metadata
 * chunks into a local buffer, lets BandWriter add the IDAT chunks, and hands the buffer over once
 * IEND is in place. Inside BandWriter each thread claims a band index, compresses that band
 * without a lock, then commits it under the mutex, where finished bands wait until those before
 * them have been appended. The first exception on a thread stops further bands from being started
 * and is rethrown from Run, so the caller's vector stays empty.
 */
#include "encoding/png/PNGWriter.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include <libdeflate.h>

#include "Tessalume/Error.hpp"
#include "encoding/png/DeflateCompressor.hpp"
#include "encoding/png/DeflateJoin.hpp"
#include "encoding/png/PNGChunks.hpp"
#include "encoding/png/PNGRowFilter.hpp"
#include "foundation/FanOut.hpp"

namespace HEIC
{
    namespace
    {
        // libpng's writer refuses larger sides unless told otherwise; so does this one, so
        // that the pipeline fails where it failed before.
        constexpr std::uint64_t MaxSide = 1000000;

        // The two bytes that open the zlib stream: deflate with a 32 KB window, and the level
        // class (fastest, fast, default, best) that readers may show.
        void ZlibHeader(int level, std::uint8_t header[2])
        {
            const unsigned levelClass = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
            header[0] = 0x78;
            header[1] = static_cast<std::uint8_t>(levelClass << 6);
            // Raises the low bits so that the two bytes, read as one big-endian number, divide by
            // 31, as zlib requires. Level 6 gives 0x78 0x80 = 30848, which leaves 3, so 28 is
            // added and the second byte becomes 0x9C. The outer remainder turns 31 into 0 when the
            // number divides already.
            header[1] = static_cast<std::uint8_t>(header[1] + (31 - (header[0] * 256u + header[1]) % 31) % 31);
        }

        // What Compress works out for one band. Commit needs nothing else to append it, so the
        // picture's rows are not read again under the lock.
        struct Band
        {
            std::vector<std::uint8_t> deflated;  // continuable, except for the last band
            std::uint32_t adler = 1;             // of the filtered bytes
            std::uint64_t filteredBytes = 0;
            std::uint32_t crc = 0;  // of "IDAT", the zlib header in the first band, and `deflated`
            bool done = false;
        };

        // Holds references to the picture, settings and file, which must outlive it. The counters
        // are not reset, so one object serves one Run.
        class BandWriter
        {
        public:
            BandWriter(const PNGWriter::Picture& picture, const PNGWriter::Settings& settings, std::vector<std::uint8_t>& file)
                : picture(picture), settings(settings), file(file)
            {
                sampleBytes = picture.bitDepth / 8;
                pixelBytes = picture.channels * sampleBytes;
                rowBytes = static_cast<std::size_t>(picture.width) * pixelBytes;
                // Each row takes one more byte for its filter type. For 8-bit RGB 4000 wide that
                // is 12001 bytes a row, so 43 rows a band; a row longer than a band still gets a
                // band of its own.
                rowsPerBand = std::max<std::uint64_t>(1, PNGWriter::BandBytes / (rowBytes + 1));
                // Rounds up, so the last band may be short: 3000 rows at 43 a band make 70 bands,
                // the last of 33 rows.
                bands.resize(static_cast<std::size_t>((picture.height + rowsPerBand - 1) / rowsPerBand));
                ZlibHeader(settings.level, zlibHeader);
            }

            // Bytes that the IDAT chunks can take at most.
            std::uint64_t Bound() const
            {
                const std::uint64_t fullBand = libdeflate_deflate_compress_bound(nullptr, static_cast<std::size_t>(rowsPerBand * (rowBytes + 1)));
                // Per band, 12 bytes are the chunk's length, type and CRC, and 5 are room for the
                // stream to exceed libdeflate's bound. The 2 and 4 are the zlib header and the
                // Adler-32, which occur once in the file.
                return bands.size() * (fullBand + 12 + 5) + 2 + 4;
            }

            void Run()
            {
                // More threads than bands would find nothing to do: 16 threads for 3 bands become
                // 3.
                const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, settings.threads), bands.size()));
                FanOut(threads, [this] { Work(); });  // fewer threads write the same file
                // Read without the mutex, which relies on FanOut returning only after every Work
                // call has ended.
                if (failure)
                    std::rethrow_exception(failure);
            }

        private:
            void Work()
            {
                try
                {
                    // Made inside the try block, so a failed allocation reaches Fail like any
                    // other error.
                    Scratch scratch(settings.level, rowBytes, pixelBytes, sampleBytes == 2 || picture.source);
                    for (;;)
                    {
                        // The atomic increment gives each index to one thread only. Every thread
                        // ends by drawing an index past the last band or by seeing a failure; a
                        // band already begun elsewhere is still finished.
                        const std::size_t index = next++;
                        if (index >= bands.size() || failed)
                            return;
                        Band band;
                        Compress(index, scratch, band);
                        Commit(index, std::move(band));
                    }
                }
                catch (...)
                {
                    Fail(std::current_exception());
                }
            }

            // What one thread keeps from band to band.
            struct Scratch
            {
                Scratch(int level, std::size_t rowBytes, unsigned pixelBytes, bool ownRows)
                    : compressor(level), filter(rowBytes, pixelBytes), swapped(ownRows ? 2 * rowBytes : 0)
                {
                }

                DeflateCompressor compressor;
                PNGRowFilter filter;
                std::vector<std::uint8_t> filtered;
                std::vector<std::uint8_t> deflated;
                // Two rows of 16-bit samples in the file's order, or from Picture::source.
                std::vector<std::uint8_t> swapped;

                // Slot 0 starts at byte 0 and slot 1 at rowBytes. Null is returned when no buffer
                // was made, which Row allows because it then returns a pointer into the picture
                // itself.
                std::uint8_t* SwappedRow(unsigned which) { return swapped.empty() ? nullptr : swapped.data() + which * swapped.size() / 2; }
            };

            // Runs without the mutex: it writes only to the thread's scratch and its own band, and
            // reads members that stay fixed during Run.
            void Compress(std::size_t index, Scratch& scratch, Band& band)
            {
                const std::uint64_t first = index * rowsPerBand;
                const std::uint64_t end = std::min(picture.height, first + rowsPerBand);
                // Asking for the rows up to this band's end also covers the row above the band,
                // which lies before them.
                if (settings.rowsReady && !settings.rowsReady(end))
                    throw Error(ErrorCode::Internal, "Unknown PNG error");
                std::vector<std::uint8_t>& filtered = scratch.filtered;
                filtered.resize(static_cast<std::size_t>((end - first) * (rowBytes + 1)));
                std::uint8_t* out = filtered.data();
                // The filters predict from the unfiltered row above, so it is taken from the
                // picture and not from the band before, which another thread may still be working
                // on.
                const std::uint8_t* above = first == 0 ? nullptr : Row(first - 1, scratch.SwappedRow(0));
                for (std::uint64_t y = first; y < end; ++y)
                {
                    // The two slots alternate so that making a row never overwrites the one above
                    // it. The row above the band is in slot 0, the band's first row goes to slot
                    // 1, the second to slot 0 again, and so on.
                    const std::uint8_t* row = Row(y, scratch.SwappedRow((y - first) % 2 == 0 ? 1 : 0));
                    scratch.filter.Filter(row, above, out);
                    out += rowBytes + 1;
                    above = row;
                }
                band.filteredBytes = filtered.size();
                // Each band starts from 1, Adler-32's initial value, as if it stood alone; Commit
                // combines the sums in order.
                band.adler = libdeflate_adler32(1, filtered.data(), filtered.size());
                scratch.compressor.Deflate(filtered.data(), filtered.size(), scratch.deflated);
                // A deflate stream ends with a block marked final, at which a reader would stop.
                // Every band but the last therefore has to be made continuable; the last keeps its
                // ending and so closes the joined stream.
                if (index + 1 < bands.size() && !DeflateJoin::MakeContinuable(scratch.deflated))
                    throw std::logic_error("libdeflate wrote a stream that could not be walked");
                // Kept at its size until its turn comes; the scratch stays for the next band.
                band.deflated.assign(scratch.deflated.begin(), scratch.deflated.end());
                // A chunk's CRC covers its type and data but not its length, and must follow the
                // order of the bytes in the file. Nearly all of it is computed here, outside the
                // lock.
                band.crc = PNGChunks::TypeCRC("IDAT");
                if (index == 0)
                    band.crc = PNGChunks::CRC(band.crc, zlibHeader, 2);
                band.crc = PNGChunks::CRC(band.crc, band.deflated.data(), band.deflated.size());
                band.done = true;
            }

            // Row y in the file's byte order: made by the picture's source into `scratch`
            // (rowBytes), where it lies for 8-bit samples, else swapped into `scratch` when the
            // machine keeps them little-endian.
            const std::uint8_t* Row(std::uint64_t y, std::uint8_t* scratch) const
            {
                if (picture.source)
                {
                    picture.source(y, 1, scratch);
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__
                    // The source's row is already in writable scratch, so it is swapped in place.
                    // A compiler that does not define __BYTE_ORDER__ is treated as little-endian.
                    if (sampleBytes == 2)
                        for (std::size_t i = 0; i < rowBytes; i += 2)
                            std::swap(scratch[i], scratch[i + 1]);
#endif
                    return scratch;
                }
                const std::uint8_t* row = picture.rows + y * picture.stride;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                (void)scratch;
                return row;
#else
                if (sampleBytes == 1)
                    return row;
                // The picture's rows are const, so the swapped samples go to scratch: 0x1234,
                // stored as 34 12, becomes 12 34.
                for (std::size_t i = 0; i < rowBytes; i += 2)
                {
                    scratch[i] = row[i + 1];
                    scratch[i + 1] = row[i];
                }
                return scratch;
#endif
            }

            // Appends the bands that are done, in order, as IDAT chunks.
            void Commit(std::size_t index, Band&& band)
            {
                std::lock_guard<std::mutex> lock(mutex);
                bands[index] = std::move(band);
                // If bands 1 and 2 finish before band 0, they wait here; band 0's commit then
                // appends all three. A band that is not done stops the loop, which keeps the IDAT
                // data in order.
                while (appended < bands.size() && bands[appended].done)
                {
                    Band& ready = bands[appended];
                    const bool firstBand = appended == 0;
                    const bool lastBand = appended + 1 == bands.size();
                    // Combining needs the length of the second part, and the parts must come in
                    // file order, as Adler-32 depends on position.
                    adler = firstBand ? ready.adler : DeflateJoin::Adler32Combine(adler, ready.adler, ready.filteredBytes);
                    std::uint8_t checksum[4] = {static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
                                                static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
                    // The length comes before the data, so the zlib header and final checksum must
                    // be counted now. A picture of one band has both: 2 + deflated size + 4.
                    PNGChunks::AppendChunkStart(file, "IDAT", (firstBand ? 2 : 0) + ready.deflated.size() + (lastBand ? 4 : 0));
                    if (firstBand)
                        file.insert(file.end(), zlibHeader, zlibHeader + 2);
                    file.insert(file.end(), ready.deflated.begin(), ready.deflated.end());
                    std::uint32_t crc = ready.crc;
                    if (lastBand)
                    {
                        file.insert(file.end(), checksum, checksum + 4);
                        // The checksum of the whole picture is known only once the last band is
                        // reached, so Compress could not include it in the CRC.
                        crc = PNGChunks::CRC(crc, checksum, 4);
                    }
                    PNGChunks::AppendBigEndian32(file, crc);
                    // Swapping with an empty vector frees the memory, where clear would keep the
                    // capacity until the end of Run.
                    std::vector<std::uint8_t>().swap(ready.deflated);
                    ++appended;
                }
                // The band after the appended ones still reads the row above it.
                const std::uint64_t done = appended == bands.size() ? picture.height : appended * rowsPerBand - 1;
                // With 43 rows a band and 2 bands appended, done is 85: rows 0 to 84 may go, while
                // band 2, starting at row 86, still needs row 85. With nothing appended the
                // subtraction wraps around, hence the test of appended.
                if (settings.rowsDone && appended > 0 && done > rowsDone)
                {
                    rowsDone = done;
                    // Called with the mutex held, which keeps the calls single and their numbers
                    // rising; a slow callback holds up the other threads' commits.
                    settings.rowsDone(done);
                }
            }

            void Fail(std::exception_ptr error)
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Only the first error is kept; later ones are dropped.
                if (!failure)
                    failure = error;
                failed = true;
            }

            const PNGWriter::Picture& picture;
            const PNGWriter::Settings& settings;
            // While Run is active, appended to only under the mutex.
            std::vector<std::uint8_t>& file;
            std::size_t sampleBytes;
            unsigned pixelBytes;
            std::size_t rowBytes;
            std::uint64_t rowsPerBand;
            std::uint8_t zlibHeader[2];

            std::atomic<std::size_t> next{0};
            // Atomic because Work reads it without the mutex.
            std::atomic<bool> failed{false};
            std::mutex mutex;  // guards the members below
            std::vector<Band> bands;
            std::size_t appended = 0;
            std::uint64_t rowsDone = 0;  // told to settings.rowsDone
            std::uint32_t adler = 1;
            std::exception_ptr failure;
        };

        // The order matters: sides, channels and depth are limited before the stride test
        // multiplies them, and BandWriter's constructor relies on all of them when it divides by
        // the row size.
        void Check(const PNGWriter::Picture& picture, const PNGWriter::Metadata& metadata, const PNGWriter::Settings& settings)
        {
            if (picture.width == 0 || picture.height == 0 || picture.width > MaxSide || picture.height > MaxSide)
                throw Error(ErrorCode::Internal, "Unknown PNG error");
            if ((picture.channels != 1 && picture.channels != 3 && picture.channels != 4) || (picture.bitDepth != 8 && picture.bitDepth != 16))
                throw std::invalid_argument("PNG rows must be grey, RGB or RGBA of 8 or 16 bits");
            for (const auto& text : metadata.texts)
                if (!PNGChunks::ValidKeyword(text.first))
                    throw std::invalid_argument("Invalid PNG text keyword");
            if (!picture.source && (picture.rows == nullptr || picture.stride < picture.width * picture.channels * (picture.bitDepth / 8)))
                throw std::invalid_argument("PNG rows overlap or are missing");
            if (settings.level < 0 || settings.level > 9)
                throw std::invalid_argument("PNG compression level must be 0 to 9");
            if (!metadata.iccProfile.empty() && !PNGChunks::ValidKeyword(metadata.iccProfileName))
                throw std::invalid_argument("Invalid ICC profile name for PNG");
        }
    }

    void PNGWriter::Write(const Picture& picture, const Metadata& metadata, const Settings& settings, std::vector<std::uint8_t>& out)
    {
        // Emptied before anything can throw, so every failure leaves it empty.
        out.clear();
        Check(picture, metadata, settings);
        std::vector<std::uint8_t> iccPayload;
        if (!metadata.iccProfile.empty())
        {
            std::vector<std::uint8_t> deflated;
            DeflateCompressor(9).Zlib(metadata.iccProfile.data(), metadata.iccProfile.size(), deflated);
            iccPayload = PNGChunks::ICCProfilePayload(metadata.iccProfileName, deflated);
        }
        const std::vector<std::uint8_t> xmpPayload = metadata.xmp.empty() ? std::vector<std::uint8_t>() : PNGChunks::XMPPayload(metadata.xmp);

        std::vector<std::uint8_t> file;
        BandWriter writer(picture, settings, file);
        // Reserved at the most the file can take, so that it never moves while it grows; the
        // pages beyond what is written are never touched.
        std::size_t textBytes = 0;
        for (const auto& text : metadata.texts)
            textBytes += 12 + text.first.size() + 1 + text.second.size();
        // In order: signature 8, IHDR 12 + 13, cICP 12 + 4, the payloads of iCCP, eXIf and iTXt
        // with 12 bytes of framing each, the texts, the IDAT chunks, and IEND 12. A new kind of
        // chunk must be added to this sum.
        file.reserve(static_cast<std::size_t>(8 + 25 + 16 + iccPayload.size() + metadata.exif.size() + xmpPayload.size() + 3 * 12 + textBytes +
                                              writer.Bound() + 12));
        PNGChunks::AppendSignature(file);
        // PNG colour types: 6 is RGB with alpha, 0 grey, 2 RGB.
        PNGChunks::AppendChunk(file, "IHDR",
                               PNGChunks::HeaderPayload(static_cast<std::uint32_t>(picture.width), static_cast<std::uint32_t>(picture.height),
                                                        picture.bitDepth, picture.channels == 4 ? 6 : picture.channels == 1 ? 0 : 2));
        // Coding points of any other size are left out without an error.
        if (metadata.codingPoints.size() == 4)
            PNGChunks::AppendChunk(file, "cICP", metadata.codingPoints);
        if (!iccPayload.empty())
            PNGChunks::AppendChunk(file, "iCCP", iccPayload);
        if (!metadata.exif.empty())
            PNGChunks::AppendChunk(file, "eXIf", metadata.exif);
        if (!xmpPayload.empty())
            PNGChunks::AppendChunk(file, "iTXt", xmpPayload);
        for (const auto& text : metadata.texts)
        {
            std::vector<std::uint8_t> payload(text.first.begin(), text.first.end());
            // The zero byte separates the keyword from the text; the text itself has no
            // terminator, since the chunk's length ends it.
            payload.push_back(0);
            payload.insert(payload.end(), text.second.begin(), text.second.end());
            PNGChunks::AppendChunk(file, "tEXt", payload);
        }
        // Appends to the same vector, so the metadata chunks must be complete before this and IEND
        // must come after it.
        writer.Run();
        PNGChunks::AppendChunk(file, "IEND", {});
        out.swap(file);
    }
}
