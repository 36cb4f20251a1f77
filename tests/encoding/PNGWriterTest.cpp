// The pipeline's PNG writer: files that libpng reads back to the same samples, byte for byte
// the same for any number of threads, bands cut at every kind of edge, 8 and 16 bits, RGB and
// RGBA, metadata chunks in their place with valid CRCs, rows waited for, and its refusals.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "Tessalume/PNGEncoder.hpp"
#include "encoding/png/PNGWriter.hpp"
#include "support/ImageDecoding.hpp"

namespace PNGWriter = HEIC::PNGWriter;
using TessalumeTest::DecodePNGAsStored;
using TessalumeTest::ListPNGChunks;
using TessalumeTest::PNGChunkTypes;

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // Rows of samples in the writer's input order (16-bit ones native), with `padding` bytes
    // after each row, smooth with noise so that every filter type wins somewhere.
    struct Rows
    {
        // The stride is the distance in bytes from one row's start to the next, padding included;
        // MakeRows sets it from the other fields. It is at least RowBytes(), and bytes holds
        // stride * height bytes.
        std::uint64_t width = 0;
        std::uint64_t height = 0;
        unsigned channels = 3;
        unsigned bitDepth = 8;
        std::size_t stride = 0;
        Bytes bytes;

        // The picture points into this object's bytes and copies none, so the Rows must outlive
        // the writing and its vector must not be resized meanwhile.
        PNGWriter::Picture Picture() const
        {
            PNGWriter::Picture picture;
            picture.rows = bytes.data();
            picture.stride = stride;
            picture.width = width;
            picture.height = height;
            picture.channels = channels;
            picture.bitDepth = bitDepth;
            return picture;
        }

        // Bytes of samples in a row, without padding or the filter byte: 333 pixels of 3 channels
        // take 999 bytes at 8 bits and 1998 at 16.
        std::size_t RowBytes() const { return static_cast<std::size_t>(width * channels * bitDepth / 8); }

        // The samples as PNG stores them: rows packed, 16-bit big-endian.
        Bytes Stored() const
        {
            Bytes stored;
            for (std::uint64_t y = 0; y < height; ++y)
            {
                const std::uint8_t* row = bytes.data() + y * stride;
                for (std::size_t i = 0; i < RowBytes(); i += bitDepth / 8)
                {
                    if (bitDepth == 8)
                        stored.push_back(row[i]);
                    else
                    {
                        // The sample is read in the machine's order and split by shifts, so the
                        // high byte comes first on any machine. The copy through memcpy is needed
                        // because a row with an odd stride may start at an odd address.
                        std::uint16_t sample;
                        std::memcpy(&sample, row + i, 2);
                        stored.push_back(static_cast<std::uint8_t>(sample >> 8));
                        stored.push_back(static_cast<std::uint8_t>(sample));
                    }
                }
            }
            return stored;
        }
    };

    // Builds the same samples for the same arguments, so a test can make a picture twice or write
    // it with different settings and compare files. A different seed changes the noise but not the
    // smooth part.
    Rows MakeRows(std::uint64_t width, std::uint64_t height, unsigned channels = 3, unsigned bitDepth = 8, std::size_t padding = 0,
                  std::uint32_t seed = 1)
    {
        Rows rows;
        rows.width = width;
        rows.height = height;
        rows.channels = channels;
        rows.bitDepth = bitDepth;
        rows.stride = rows.RowBytes() + padding;
        rows.bytes.assign(rows.stride * height, 0xEE);  // padding stays 0xEE: never read
        std::uint32_t state = seed;
        for (std::uint64_t y = 0; y < height; ++y)
            for (std::uint64_t x = 0; x < width; ++x)
                for (unsigned c = 0; c < channels; ++c)
                {
                    state = state * 1664525u + 1013904223u;
                    const std::uint32_t smooth = static_cast<std::uint32_t>((x * (c + 1) * 7 + y * 5 + (x * y) / 97) % 4096);
                    // The smooth part is below 4096 and fills the upper 12 bits; the noise adds up
                    // to 4095. The mask wraps what runs over: 4095 * 16 + 4095 is 69615, which
                    // becomes 4079. At 8 bits the top byte is kept, here 15, so little of the
                    // noise is left.
                    const std::uint32_t value = (smooth * 16 + (state >> 20)) & 0xFFFF;  // 16 bits
                    std::uint8_t* at = rows.bytes.data() + y * rows.stride + (x * channels + c) * (bitDepth / 8);
                    if (bitDepth == 8)
                        *at = static_cast<std::uint8_t>(value >> 8);
                    else
                    {
                        const auto sample = static_cast<std::uint16_t>(value);
                        std::memcpy(at, &sample, 2);
                    }
                }
        return rows;
    }

    // Writes rows that are already complete, with no callbacks set. One thread is the default, and
    // files made that way serve as the reference that other thread counts and row sources are
    // compared with.
    Bytes Write(const Rows& rows, unsigned threads = 1, int level = PNGWriter::DefaultLevel, const PNGWriter::Metadata& metadata = {})
    {
        PNGWriter::Settings settings;
        settings.threads = threads;
        settings.level = level;
        Bytes file;
        PNGWriter::Write(rows.Picture(), metadata, settings, file);
        return file;
    }

    // The bytes of the image data, the IDAT chunks joined, inflated with zlib.
    std::size_t IDATCount(const Bytes& file)
    {
        const auto types = PNGChunkTypes(file);
        return static_cast<std::size_t>(std::count(types.begin(), types.end(), "IDAT"));
    }

    // The inflated size is not known beforehand, so the buffer starts at four times the input plus
    // 64 KiB and doubles while zlib reports it too small, up to a limit of 2^28 bytes. The length
    // is set anew in each round because uncompress overwrites it. A stream that is damaged throws,
    // which fails the calling test.
    Bytes Inflate(const Bytes& zlibStream)
    {
        Bytes out(zlibStream.size() * 4 + (1 << 16));
        for (;;)
        {
            uLongf length = static_cast<uLongf>(out.size());
            const int result = uncompress(out.data(), &length, zlibStream.data(), static_cast<uLong>(zlibStream.size()));
            if (result == Z_BUF_ERROR && out.size() < (1u << 28))
            {
                out.resize(out.size() * 2);
                continue;
            }
            if (result != Z_OK)
                throw std::runtime_error("zlib stream does not inflate: " + std::to_string(result));
            out.resize(length);
            return out;
        }
    }

    // Compares the decoded file with Stored(), so padding must not reach the file and 16-bit
    // samples must be big-endian in it. The expected colour type is 6 for four channels and 2 for
    // all else, so this helper fits RGB and RGBA rows but not single-channel ones.
    void ExpectRoundTrip(const Rows& rows, const Bytes& file)
    {
        const auto decoded = DecodePNGAsStored(file);
        EXPECT_EQ(decoded.width, rows.width);
        EXPECT_EQ(decoded.height, rows.height);
        EXPECT_EQ(decoded.bitDepth, static_cast<int>(rows.bitDepth));
        EXPECT_EQ(decoded.colorType, rows.channels == 4 ? 6 : 2);
        EXPECT_EQ(decoded.interlace, 0);
        EXPECT_TRUE(decoded.pixels == rows.Stored()) << "samples differ";
        for (const auto& chunk : ListPNGChunks(file))
            EXPECT_TRUE(chunk.crcValid) << chunk.type << " at " << chunk.offset;
    }

    // How many rows the tests expect in a band: as many as fit in BandBytes with the filter byte
    // that PNG puts before each row, and at least one when a row is longer than a band. The
    // expected IDAT and callback counts rest on this, so it must follow the writer's own cutting.
    std::size_t RowsPerBand(const Rows& rows) { return std::max<std::size_t>(1, PNGWriter::BandBytes / (rows.RowBytes() + 1)); }
}

TEST(ParallelPNGWriter, RoundTripsEveryLayoutThroughLibpng)
{
    struct Case
    {
        unsigned channels;
        unsigned bitDepth;
    };
    for (const Case& layout : {Case{3, 8}, Case{4, 8}, Case{3, 16}, Case{4, 16}})
    {
        SCOPED_TRACE(std::to_string(layout.channels) + " channels, " + std::to_string(layout.bitDepth) + " bits");
        // Several bands, an odd width, and rows with padding after them (a canvas's stride).
        const Rows rows = MakeRows(333, 1500, layout.channels, layout.bitDepth, 5);
        const Bytes file = Write(rows, 4);
        ExpectRoundTrip(rows, file);
        // Rounds up, so a last band that is not full still counts: with 10 rows a band, 31 rows
        // would make (31 + 9) / 10 = 4 chunks.
        EXPECT_EQ(IDATCount(file), (rows.height + RowsPerBand(rows) - 1) / RowsPerBand(rows)) << "one IDAT a band";
    }
}

TEST(ParallelPNGWriter, SameBytesForAnyNumberOfThreads)
{
    for (int level : {0, 1, PNGWriter::DefaultLevel, 9})
    {
        SCOPED_TRACE("level " + std::to_string(level));
        const Rows rows = MakeRows(700, 2200, 3, 8, 0, static_cast<std::uint32_t>(level) + 3);
        const Bytes single = Write(rows, 1, level);
        // With few bands the threads would hardly run side by side and the comparison below would
        // prove little, so the picture must be cut into at least six.
        ASSERT_GT(IDATCount(single), 5u);
        ExpectRoundTrip(rows, single);
        // The list holds 0 as well as counts above and below the number of bands one would expect
        // to be busy at once; the file must not depend on any of them.
        for (unsigned threads : {0u, 2u, 3u, 7u, 64u})
            EXPECT_TRUE(Write(rows, threads, level) == single) << threads << " threads";
    }
}

TEST(ParallelPNGWriter, RowsFromASourceMakeTheSameFileAsRowsInPlace)
{
    // Each band asks for its own rows and the one above it, from several threads at once; 16-bit
    // samples come from the source in the machine's order, as rows in place hold them.
    const std::uint64_t width = 500;
    struct Layout
    {
        unsigned channels, bitDepth;
    };
    for (const Layout layout : {Layout{3, 8}, Layout{3, 16}, Layout{1, 16}, Layout{4, 16}})
    {
        // A one-row picture is enough here, as the rows in a band depend on the length of a row
        // and not on the height.
        const std::size_t perBand = RowsPerBand(MakeRows(width, 1, layout.channels, layout.bitDepth));
        // One short band, one exactly full band, and three full bands followed by a band of a
        // single row, whose only neighbour above belongs to the band before it.
        for (std::uint64_t height : {std::uint64_t(1), std::uint64_t(perBand), std::uint64_t(3 * perBand + 1)})
        {
            SCOPED_TRACE(std::to_string(height) + " rows of " + std::to_string(layout.channels) + "x" + std::to_string(layout.bitDepth) + " bits");
            const Rows rows = MakeRows(width, height, layout.channels, layout.bitDepth, 5);
            PNGWriter::Picture picture;
            picture.width = width;
            picture.height = height;
            picture.channels = layout.channels;
            picture.bitDepth = layout.bitDepth;
            // Atomic because the source is called from several threads at once. It is set back to
            // 0 before each writing, so the count belongs to one thread setting.
            std::atomic<std::uint64_t> asked{0};
            // The source fills out with rows packed end to end, counted from the first one asked
            // for, so the padding in rows.bytes is skipped here. The bound check catches a band
            // that asks past the last row.
            picture.source = [&](std::uint64_t first, std::uint64_t count, std::uint8_t* out) {
                ASSERT_LE(first + count, height);
                for (std::uint64_t y = first; y < first + count; ++y)
                    std::memcpy(out + (y - first) * rows.RowBytes(), rows.bytes.data() + y * rows.stride, rows.RowBytes());
                asked += count;
            };
            for (unsigned threads : {1u, 4u})
            {
                PNGWriter::Settings settings;
                settings.threads = threads;
                Bytes file;
                asked = 0;
                PNGWriter::Write(picture, {}, settings, file);
                EXPECT_TRUE(file == Write(rows, 1)) << threads << " threads";
                // Every row once, and the row above each band but the first once more.
                EXPECT_EQ(asked.load(), height + (height - 1) / perBand);
            }
        }
    }
}

TEST(ParallelPNGWriter, BandsCutAtEveryEdge)
{
    // Heights around multiples of a band, a single band, one row per band (rows longer than
    // a band), one-row and one-pixel images, tall and narrow ones.
    const std::uint64_t width = 1000;
    const std::size_t perBand = RowsPerBand(MakeRows(width, 1));
    struct Case
    {
        std::uint64_t width;
        std::uint64_t height;
    };
    // A row 200000 pixels wide takes 600001 bytes with its filter byte, which makes one band a
    // row. Rows of 3 pixels take 10 bytes, so the last height goes at least one row past two
    // bands. The widths of 1 and 2 leave filters with little or nothing to the left of a pixel.
    const Case cases[] = {{width, perBand - 1}, {width, perBand},     {width, perBand + 1}, {width, 2 * perBand},
                          {width, 2 * perBand + 1}, {width, 1},       {1, 1},               {2, 1},
                          {200000, 3},          {1, 300000},          {3, 2 * PNGWriter::BandBytes / 10 + 1}};
    for (const Case& size : cases)
    {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const Rows rows = MakeRows(size.width, size.height);
        const Bytes file = Write(rows, 3);
        ExpectRoundTrip(rows, file);
        EXPECT_TRUE(Write(rows, 1) == file);
    }
}

TEST(ParallelPNGWriter, PixelsMatchPNGEncoder)
{
    const Rows rows = MakeRows(640, 480);
    Bytes encoded;
    // The rows have no padding, so their bytes are the packed 3 * 640 * 480 that PNGEncoder
    // requires. Pixels are compared and not files, as the two writers may filter and split the
    // data differently.
    HEIC::PNGEncoder().Encode(rows.bytes, HEIC::ImageSize{rows.width, rows.height}, encoded);
    EXPECT_EQ(TessalumeTest::DecodePNG(Write(rows, 2)).pixels, TessalumeTest::DecodePNG(encoded).pixels);
}

TEST(ParallelPNGWriter, EveryLevelDecodesToTheSameSamples)
{
    const Rows rows = MakeRows(300, 900, 4, 16);
    // Size of the level 0 file, which holds the data uncompressed. The loop must start at level 0
    // to set it before the other levels are compared with it.
    std::size_t stored = 0;
    for (int level = 0; level <= 9; ++level)
    {
        SCOPED_TRACE("level " + std::to_string(level));
        const Bytes file = Write(rows, 2, level);
        ExpectRoundTrip(rows, file);
        if (level == 0)
            stored = file.size();
        else
            EXPECT_LT(file.size(), stored);
        // The zlib header names the level class: fastest, fast, default or best.
        const auto chunks = ListPNGChunks(file);
        const auto idat = std::find_if(chunks.begin(), chunks.end(), [](const auto& c) { return c.type == "IDAT"; });
        ASSERT_NE(idat, chunks.end());
        // 0x78 stands for deflate with a 32 KiB window. The two header bytes read as a big-endian
        // number must be a multiple of 31: 0x789C is 30876, or 31 * 996. The top two bits of the
        // second byte give the level class, and 0x9C gives 2, as expected at level 6.
        EXPECT_EQ(idat->data[0], 0x78);
        EXPECT_EQ((idat->data[0] * 256 + idat->data[1]) % 31, 0);
        EXPECT_EQ(idat->data[1] >> 6, level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3);
    }
}

TEST(ParallelPNGWriter, MetadataChunksStandBeforeTheImageDataInOrder)
{
    const Rows rows = MakeRows(64, 48);
    PNGWriter::Metadata metadata;
    metadata.iccProfile.resize(3000);
    // The pattern runs through all values from 0 to 250 before it repeats, so a profile that is
    // cut, shifted or reordered does not compare equal.
    for (std::size_t i = 0; i < metadata.iccProfile.size(); ++i)
        metadata.iccProfile[i] = static_cast<std::uint8_t>(i * 7 % 251);
    metadata.iccProfileName = "Display P3";
    metadata.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    metadata.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>";
    const Bytes file = Write(rows, 2, PNGWriter::DefaultLevel, metadata);
    ExpectRoundTrip(rows, file);
    const auto chunks = ListPNGChunks(file);
    // An assertion, because the checks below reach the chunks by index. The picture is small
    // enough for one band, hence the single IDAT.
    ASSERT_EQ(PNGChunkTypes(file), (std::vector<std::string>{"IHDR", "iCCP", "eXIf", "iTXt", "IDAT", "IEND"}));

    // iCCP: name, NUL, method 0, the profile as a zlib stream.
    const Bytes& icc = chunks[1].data;
    const std::string name = "Display P3";
    ASSERT_GT(icc.size(), name.size() + 2);
    EXPECT_EQ(std::string(icc.begin(), icc.begin() + static_cast<std::ptrdiff_t>(name.size())), name);
    EXPECT_EQ(icc[name.size()], 0);
    EXPECT_EQ(icc[name.size() + 1], 0);
    // The name takes 10 bytes and its NUL and the method byte 2 more, so the zlib stream starts at
    // offset 12 and runs to the end of the chunk.
    EXPECT_EQ(Inflate(Bytes(icc.begin() + static_cast<std::ptrdiff_t>(name.size()) + 2, icc.end())), metadata.iccProfile);

    EXPECT_EQ(chunks[2].data, metadata.exif);

    // iTXt: keyword, NUL, uncompressed, method 0, empty language and translated keyword.
    Bytes xmp = {'X', 'M', 'L', ':', 'c', 'o', 'm', '.', 'a', 'd', 'o', 'b', 'e', '.', 'x', 'm', 'p', 0, 0, 0, 0, 0};
    xmp.insert(xmp.end(), metadata.xmp.begin(), metadata.xmp.end());
    EXPECT_EQ(chunks[3].data, xmp);

    // Without metadata only the image: IHDR, IDAT, IEND.
    EXPECT_EQ(PNGChunkTypes(Write(rows)), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // Each chunk alone.
    PNGWriter::Metadata exifOnly;
    exifOnly.exif = metadata.exif;
    EXPECT_EQ(PNGChunkTypes(Write(rows, 1, 1, exifOnly)), (std::vector<std::string>{"IHDR", "eXIf", "IDAT", "IEND"}));
    PNGWriter::Metadata xmpOnly;
    xmpOnly.xmp = metadata.xmp;
    EXPECT_EQ(PNGChunkTypes(Write(rows, 1, 1, xmpOnly)), (std::vector<std::string>{"IHDR", "iTXt", "IDAT", "IEND"}));
}

TEST(ParallelPNGWriter, ImageDataIsOneZlibStreamOfTheFilteredRows)
{
    // The IDAT chunks joined inflate to height rows of a filter type (0 to 4) and the row.
    const Rows rows = MakeRows(900, 1700, 3, 16);
    const Bytes file = Write(rows, 5);
    // The bands are compressed separately but must join into a single stream with one header and
    // one checksum. uncompress verifies that checksum over all the rows, so a wrong combination of
    // the bands' sums or a wrong order makes Inflate throw.
    Bytes stream;
    for (const auto& chunk : ListPNGChunks(file))
        if (chunk.type == "IDAT")
            stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
    const Bytes filtered = Inflate(stream);
    // A row is 900 * 3 * 2 = 5400 bytes and its filter byte, so 1700 rows make 9181700 bytes. The
    // filter types below are read at this spacing.
    ASSERT_EQ(filtered.size(), rows.height * (rows.RowBytes() + 1));
    bool typeSeen[5] = {};
    for (std::uint64_t y = 0; y < rows.height; ++y)
    {
        const std::uint8_t type = filtered[y * (rows.RowBytes() + 1)];
        ASSERT_LE(type, 4) << "row " << y;
        typeSeen[type] = true;
    }
    EXPECT_GE(std::count(std::begin(typeSeen), std::end(typeSeen), true), 2) << "one filter for every row";
}

TEST(ParallelPNGWriter, WaitsForTheRowsOfEachBand)
{
    // A producer fills the rows from the top while the writer runs; every band asks for its
    // rows first, so the file is the one written from the finished rows.
    const Rows finished = MakeRows(500, 3000);
    const Bytes expected = Write(finished, 1);
    Rows rows = finished;
    // The writer starts with blank rows, so a band that read its rows without waiting would put
    // zeros in the file and the comparison would fail.
    std::fill(rows.bytes.begin(), rows.bytes.end(), 0);
    std::mutex lock;
    std::condition_variable placed;
    std::uint64_t ready = 0;
    std::atomic<std::uint64_t> largestAsked{0};
    std::thread producer([&] {
        // 37 rows a step does not line up with the bands on purpose of coverage: bands wait in the
        // middle of steps. The last step is short, rows 2997 to 2999, which is why its end is
        // limited to the height.
        for (std::uint64_t y = 0; y < rows.height; y += 37)
        {
            const std::uint64_t end = std::min(rows.height, y + 37);
            std::memcpy(rows.bytes.data() + y * rows.stride, finished.bytes.data() + y * rows.stride, (end - y) * rows.stride);
            // The rows are copied before the lock is taken, and the count is raised under it. A
            // band that sees the new count under the same lock therefore sees the finished rows
            // too.
            std::lock_guard<std::mutex> guard(lock);
            ready = end;
            placed.notify_all();
        }
    });
    PNGWriter::Settings settings;
    settings.threads = 4;
    settings.rowsReady = [&](std::uint64_t needed) {
        // Keeps the largest count asked for, as several threads may call at once. When another
        // thread changes the value first, the failed exchange loads the new one into asked, and
        // the loop ends once that is large enough.
        std::uint64_t asked = largestAsked.load();
        while (needed > asked && !largestAsked.compare_exchange_weak(asked, needed))
        {
        }
        std::unique_lock<std::mutex> guard(lock);
        // The count needed is taken from the top of the picture, so ready must reach it and not
        // merely grow. The condition is tested before sleeping, so rows placed earlier cause no
        // wait.
        placed.wait(guard, [&] { return ready >= needed; });
        return true;
    };
    Bytes file;
    PNGWriter::Write(rows.Picture(), {}, settings, file);
    producer.join();
    EXPECT_TRUE(file == expected);
    // The last band must wait for the last row, and no band may ask for more than the height,
    // which a producer could never deliver.
    EXPECT_EQ(largestAsked.load(), rows.height);
}

TEST(ParallelPNGWriter, RowsThatWillNotComeFailTheWriting)
{
    const Rows rows = MakeRows(500, 3000);
    for (unsigned threads : {1u, 4u})
    {
        PNGWriter::Settings settings;
        settings.threads = threads;
        // Rows from the 1500th on are refused. The last band needs all 3000, so with either number
        // of threads at least one request fails while earlier ones succeed, and what was already
        // written must be dropped from the file.
        settings.rowsReady = [](std::uint64_t needed) { return needed < 1500; };
        Bytes file = {1, 2, 3};
        try
        {
            PNGWriter::Write(rows.Picture(), {}, settings, file);
            ADD_FAILURE() << "no failure";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "Unknown PNG error");
        }
        EXPECT_TRUE(file.empty());
    }
}

TEST(ParallelPNGWriter, RefusesWhatItCannotWrite)
{
    const Rows rows = MakeRows(4, 4);
    // Turns the outcome into a string: "written", the message of a runtime_error, or "invalid: "
    // and the message of an invalid_argument. The two exception types are not related by
    // inheritance below std::exception, so neither handler takes the other's. The file starts with
    // content to show that a refusal empties it.
    const auto failure = [&](PNGWriter::Picture picture, PNGWriter::Settings settings, PNGWriter::Metadata metadata) {
        Bytes file = {1, 2, 3};
        try
        {
            PNGWriter::Write(picture, metadata, settings, file);
        }
        catch (const std::invalid_argument& error)
        {
            EXPECT_TRUE(file.empty());
            return std::string("invalid: ") + error.what();
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_TRUE(file.empty());
            return std::string(error.what());
        }
        return std::string("written");
    };
    const PNGWriter::Picture good = rows.Picture();
    // Sides libpng refuses fail as the pipeline's PNG files failed before.
    for (auto size : {std::pair<std::uint64_t, std::uint64_t>{0, 0}, {0, 4}, {4, 0}, {1000001, 1}, {1, 1000001}})
    {
        PNGWriter::Picture picture = good;
        picture.width = size.first;
        picture.height = size.second;
        // Wide enough for the longest row tried, so that the stride is not what gets refused and
        // the failure is the one for the sides.
        picture.stride = 1000001 * 3;  // never read
        EXPECT_EQ(failure(picture, {}, {}), "Unknown PNG error") << size.first << "x" << size.second;
    }
    PNGWriter::Picture picture = good;
    picture.channels = 2;
    // Searching backwards from position 0 can match at the start alone, so this asks whether the
    // string begins with "invalid: " and leaves the rest of the message free.
    EXPECT_EQ(failure(picture, {}, {}).rfind("invalid: ", 0), 0u);
    picture = good;
    picture.bitDepth = 12;
    EXPECT_EQ(failure(picture, {}, {}).rfind("invalid: ", 0), 0u);
    picture = good;
    // A row takes 4 * 3 = 12 bytes, so a stride of 11 would make rows overlap.
    picture.stride = rows.RowBytes() - 1;
    EXPECT_EQ(failure(picture, {}, {}).rfind("invalid: ", 0), 0u);
    picture = good;
    picture.rows = nullptr;
    EXPECT_EQ(failure(picture, {}, {}).rfind("invalid: ", 0), 0u);
    // The values just outside 0 to 9. zlib itself takes -1 as its default level, but the writer
    // refuses it.
    for (int level : {-1, 10})
    {
        PNGWriter::Settings settings;
        settings.level = level;
        EXPECT_EQ(failure(good, settings, {}).rfind("invalid: ", 0), 0u) << level;
    }
    // These are empty, begin or end with a space, hold two spaces in a row, exceed the limit of 79
    // characters by one, or contain a NUL. The last is built with its length of 10, since the
    // constructor would otherwise stop at the NUL and leave a valid name.
    for (const std::string& name : std::vector<std::string>{"", " leading", "trailing ", "two  spaces", std::string(80, 'a'), std::string("nul\0inside", 10)})
    {
        PNGWriter::Metadata metadata;
        metadata.iccProfile = {1, 2, 3};
        metadata.iccProfileName = name;
        EXPECT_EQ(failure(good, {}, metadata).rfind("invalid: ", 0), 0u) << name;
    }
    // A name is only looked at when there is a profile; 79 characters are allowed.
    PNGWriter::Metadata metadata;
    metadata.iccProfileName = "";
    EXPECT_EQ(failure(good, {}, metadata), "written");
    metadata.iccProfile = {1, 2, 3};
    metadata.iccProfileName = std::string(79, 'a');
    EXPECT_EQ(failure(good, {}, metadata), "written");
}

TEST(ParallelPNGWriter, RowsToldDoneAreNeverReadAgain)
{
    // The rows are wiped as soon as they are told done: a band that read one afterwards would
    // change the file. The count only grows, and ends at the height.
    for (unsigned threads : {1u, 3u, 8u})
    {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        for (unsigned bitDepth : {8u, 16u})
        {
            const Rows finished = MakeRows(800, 2500, 3, bitDepth);
            const Bytes expected = Write(finished, 1);
            // The finished rows stay untouched as the source of the expected file, while this copy
            // is the one written from and wiped.
            Rows rows = finished;
            std::vector<std::uint64_t> told;
            PNGWriter::Settings settings;
            settings.threads = threads;
            // The count covers all rows from the top, so the part to wipe runs from the last count
            // to this one. The vector is used without a lock, so the test depends on the writer
            // making these calls one at a time. A band's first row is filtered against the row
            // above it, so releasing that row too early would let the 0xA5 bytes change the file.
            settings.rowsDone = [&](std::uint64_t done) {
                const std::uint64_t from = told.empty() ? 0 : told.back();
                told.push_back(done);
                std::memset(rows.bytes.data() + from * rows.stride, 0xA5, static_cast<std::size_t>((done - from) * rows.stride));
            };
            Bytes file;
            PNGWriter::Write(rows.Picture(), {}, settings, file);
            EXPECT_TRUE(file == expected);
            ASSERT_FALSE(told.empty());
            EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
            // Sorted and without equal neighbours together mean that the counts strictly grow, so
            // no call releases zero rows.
            EXPECT_EQ(std::adjacent_find(told.begin(), told.end()), told.end()) << "each count once";
            EXPECT_EQ(told.back(), rows.height);
            // On one thread each band is appended as it is done; on more, a slow band may
            // hold the ones after it back.
            if (threads == 1)
            {
                EXPECT_EQ(told.size(), (rows.height + RowsPerBand(rows) - 1) / RowsPerBand(rows)) << "rows go as the file grows";
            }
        }
    }
}
