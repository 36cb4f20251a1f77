// The decoding floor: the tiles of a photo decoded alone (libavcodec only, no conversion, no
// encoder, no file written) on N threads taking tiles from one counter, with one decoder a
// thread flushed between tiles (as the library keeps them: "floor") and with a fresh decoder
// a tile ("fresh"), beside whole conversions of the same file on the same N decoding threads
// to JPEG (quality 90) and PNG (the parallel writer, level 6), and the conversion's wall time
// over the floor. Medians of RUNS (default 5).
//
//     bench_DecodingFloor INPUT.heic [THREADS]     # THREADS: default all cores
//
// Run by hand, not by the test suite; the results are in bench/RESULTS.md.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

extern "C"
{
#include <libavcodec/avcodec.h>
}

#include "Tessalume/Converter.hpp"
#include "Tessalume/File.hpp"

namespace
{
    using Clock = std::chrono::steady_clock;

    AVCodecContext* OpenDecoder()
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        context->thread_count = 1;
        avcodec_open2(context, codec, nullptr);
        return context;
    }

    // Through `kept` when given (flushed after the tile), else a decoder of its own.
    void DecodeOne(const HEIC::Tile& tile, AVCodecContext* kept)
    {
        AVCodecContext* context = kept != nullptr ? kept : OpenDecoder();
        AVPacket* packet = av_packet_alloc();
        packet->data = const_cast<std::uint8_t*>(tile.second.data());
        packet->size = static_cast<int>(tile.second.size());
        AVFrame* frame = av_frame_alloc();
        avcodec_send_packet(context, packet);
        if (avcodec_receive_frame(context, frame) == AVERROR(EAGAIN))
        {
            avcodec_send_packet(context, nullptr);
            avcodec_receive_frame(context, frame);
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        if (kept != nullptr)
            avcodec_flush_buffers(context);
        else
            avcodec_free_context(&context);
    }

    double Floor(const std::vector<HEIC::Tile>& tiles, unsigned int threads, bool keepDecoders)
    {
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            AVCodecContext* kept = keepDecoders ? OpenDecoder() : nullptr;
            for (std::size_t index; (index = next++) < tiles.size();)
                DecodeOne(tiles[index], kept);
            if (kept != nullptr)
                avcodec_free_context(&kept);
        };
        const auto start = Clock::now();
        std::vector<std::thread> helpers;
        for (unsigned int i = 1; i < threads; ++i)
            helpers.emplace_back(work);
        work();
        for (std::thread& helper : helpers)
            helper.join();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    double Conversion(const std::string& input, HEIC::Converter::OutputFormat format, unsigned int threads)
    {
        HEIC::Converter converter;
        converter.SetDecodingThreads(threads);
        converter.SetWideMode(true);
        converter.SetPNGCompressionLevel(6);
        converter.SetMetadataMode(HEIC::MetadataMode::Carry);
        const std::string output = "/tmp/tessalume-floor-" + std::to_string(getpid()) + (format == HEIC::Converter::OutputFormat::JPEG ? ".jpg" : ".png");
        const auto start = Clock::now();
        converter.Convert(HEIC::Path(input), HEIC::Path(output), format, 90, false);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        unlink(output.c_str());
        return seconds;
    }

    template <typename F> double Median(int runs, F measure)
    {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i)
            times.push_back(measure());
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: bench_DecodingFloor INPUT.heic [THREADS]\n");
        return 2;
    }
    const std::string input = argv[1];
    const unsigned int threads = argc > 2 ? static_cast<unsigned int>(std::atoi(argv[2])) : std::max(1u, std::thread::hardware_concurrency());
    const int runs = std::getenv("RUNS") != nullptr ? std::atoi(std::getenv("RUNS")) : 5;
    const HEIC::File file{HEIC::Path(input)};
    std::vector<HEIC::Tile> tiles;
    file.GetItemHEVCTiles(file.GetPrimaryItemID(), tiles);
    av_log_set_level(AV_LOG_QUIET);

    const double floor = Median(runs, [&] { return Floor(tiles, threads, true); });
    const double fresh = Median(runs, [&] { return Floor(tiles, threads, false); });
    const double jpeg = Median(runs, [&] { return Conversion(input, HEIC::Converter::OutputFormat::JPEG, threads); });
    const double png = Median(runs, [&] { return Conversion(input, HEIC::Converter::OutputFormat::PNG, threads); });
    const std::string name = input.substr(input.find_last_of('/') + 1);
    std::printf("%-22s %3u threads %4zu tiles | floor %7.3f s (fresh %7.3f s) | JPEG %7.3f s %5.2fx | PNG %7.3f s %5.2fx\n", name.c_str(), threads,
                tiles.size(), floor, fresh, jpeg, jpeg / floor, png, png / floor);
    return 0;
}
