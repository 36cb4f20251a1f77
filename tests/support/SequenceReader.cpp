/*
 * Reads the tracks of an ISO media file straight from its bytes and decodes their HEVC samples
 * with libavcodec. ReadTracks finds each track in the movie box, then collects its handler, its
 * parameter sets and the place of every sample. DecodeTrack feeds those samples to a decoder in
 * stored order and copies out the frames. Sample positions are offsets into the whole file, so
 * DecodeTrack must get the same bytes that ReadTracks parsed. Malformed boxes and refused samples
 * end in std::runtime_error.
 */
#include "support/SequenceReader.hpp"

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "support/LibAVObjects.hpp"

namespace TessalumeTest
{
    namespace
    {
        // Big-endian read; the bounds check turns a truncated box into an exception.
        std::uint32_t Get32(const Bytes& bytes, std::size_t at)
        {
            if (at + 4 > bytes.size())
                throw std::runtime_error("test track reader: read past the end");
            return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
        }
        std::uint16_t Get16(const Bytes& bytes, std::size_t at)
        {
            if (at + 2 > bytes.size())
                throw std::runtime_error("test track reader: read past the end");
            return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
        }

        // Offsets into the whole file, with the end exclusive and the 8-byte box header left out.
        struct Span
        {
            std::size_t begin = 0, end = 0;  // of the body
        };

        // The children of the body [begin, end) by type (the first of each).
        std::map<std::string, Span> Children(const Bytes& file, Span body)
        {
            std::map<std::string, Span> children;
            for (std::size_t at = body.begin; at + 8 <= body.end;)
            {
                const std::uint32_t size = Get32(file, at);
                const std::string type(file.begin() + static_cast<std::ptrdiff_t>(at + 4), file.begin() + static_cast<std::ptrdiff_t>(at + 8));
                // A size below 8 could not cover the box's own header, and zero would keep the
                // loop in place. The special sizes 0 (to the end) and 1 (64-bit size follows) are
                // therefore refused too.
                if (size < 8 || at + size > body.end)
                    throw std::runtime_error("test track reader: box " + type + " does not fit");
                // emplace leaves an existing entry alone, which is what keeps the first box of a
                // type.
                children.emplace(type, Span{at + 8, at + size});
                at += size;
            }
            return children;
        }

        // Makes a missing mandatory box an error that names it, rather than an empty span.
        Span Need(const std::map<std::string, Span>& boxes, const char* type)
        {
            const auto found = boxes.find(type);
            if (found == boxes.end())
                throw std::runtime_error(std::string("test track reader: no ") + type);
            return found->second;
        }

        // Descends trak > mdia > minf > stbl, then combines three sample tables: stsc says how
        // many samples a chunk holds, stco where the chunk starts, and stsz how long each sample
        // is.
        ReadTrack Track(const Bytes& file, Span trak)
        {
            ReadTrack track;
            const Span mdia = Need(Children(file, trak), "mdia");
            const auto mdiaBoxes = Children(file, mdia);
            // The four-character handler type follows 4 bytes of version and flags and 4 more
            // bytes.
            track.handler.assign(file.begin() + static_cast<std::ptrdiff_t>(Need(mdiaBoxes, "hdlr").begin + 8),
                                 file.begin() + static_cast<std::ptrdiff_t>(Need(mdiaBoxes, "hdlr").begin + 12));
            const auto stbl = Children(file, Need(Children(file, Need(mdiaBoxes, "minf")), "stbl"));
            // stsd > hvc1 > hvcC: the entry's 78 bytes of fields, then its boxes.
            const Span stsd = Need(stbl, "stsd");
            // The first entry starts after version, flags and entry count. With an entry size of
            // 200, its body runs from stsd.begin + 16 to stsd.begin + 208.
            const Span entry{stsd.begin + 8 + 8, stsd.begin + 8 + Get32(file, stsd.begin + 8)};
            const Span hvcc = Need(Children(file, Span{entry.begin + 78, entry.end}), "hvcC");
            // The array count sits after 22 bytes of fixed configuration fields.
            std::size_t at = hvcc.begin + 22;
            const unsigned arrays = file.at(at++);
            for (unsigned a = 0; a < arrays; ++a)
            {
                // Each array opens with a type byte and a 16-bit unit count, 3 bytes in all; every
                // unit then has its own 16-bit length.
                const unsigned units = Get16(file, at + 1);
                at += 3;
                for (unsigned u = 0; u < units; ++u)
                {
                    const unsigned length = Get16(file, at);
                    track.parameterSets.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at + 2), file.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
                    at += 2 + length;
                }
            }
            const Span stsz = Need(stbl, "stsz"), stsc = Need(stbl, "stsc"), stco = Need(stbl, "stco");
            const std::uint32_t constant = Get32(file, stsz.begin + 4), count = Get32(file, stsz.begin + 8);
            const std::uint32_t chunks = Get32(file, stco.begin + 4), runs = Get32(file, stsc.begin + 4);
            // Runs on across chunks, because stsz lists sizes for the whole track.
            std::size_t sample = 0;
            for (std::uint32_t chunk = 1; chunk <= chunks; ++chunk)
            {
                std::uint32_t perChunk = 0;
                // Runs are ordered by first chunk and the last one that has begun wins. With runs
                // (1, 3 samples) and (4, 2 samples), chunks 1 to 3 hold 3 samples and chunk 4
                // onwards holds 2.
                for (std::uint32_t run = 0; run < runs; ++run)
                    if (Get32(file, stsc.begin + 8 + run * 12) <= chunk)
                        perChunk = Get32(file, stsc.begin + 8 + run * 12 + 4);
                std::uint64_t offset = Get32(file, stco.begin + 8 + (chunk - 1) * 4);
                for (std::uint32_t k = 0; k < perChunk && sample < count; ++k, ++sample)
                {
                    // A nonzero constant means all samples share that size and no table follows.
                    // Samples lie back to back: a chunk at 1000 with sizes 50 and 30 gives offsets
                    // 1000 and 1050.
                    const std::uint32_t size = constant != 0 ? constant : Get32(file, stsz.begin + 12 + sample * 4);
                    track.samples.push_back({offset, size});
                    offset += size;
                }
            }
            return track;
        }


        // Takes a deep copy, since the decoder's frame is unreferenced and reused straight
        // afterwards.
        DecodedFrame Copy(const AVFrame& frame)
        {
            if (frame.format != AV_PIX_FMT_YUV420P && frame.format != AV_PIX_FMT_YUVJ420P)
                throw std::runtime_error("test track decoder: not 8-bit 4:2:0");
            DecodedFrame copy;
            copy.width = static_cast<unsigned>(frame.width);
            copy.height = static_cast<unsigned>(frame.height);
            copy.fullRange = frame.color_range == AVCOL_RANGE_JPEG;
            copy.matrix = frame.colorspace;
            Bytes* planes[3] = {&copy.y, &copy.cb, &copy.cr};
            for (int plane = 0; plane < 3; ++plane)
            {
                // Chroma rounds up, so a 5-pixel width has 3 chroma samples.
                const unsigned width = plane == 0 ? copy.width : (copy.width + 1) / 2;
                const unsigned height = plane == 0 ? copy.height : (copy.height + 1) / 2;
                // Rows are copied one at a time because linesize may exceed the visible width; the
                // copy is packed without that padding.
                for (unsigned row = 0; row < height; ++row)
                    planes[plane]->insert(planes[plane]->end(), frame.data[plane] + row * frame.linesize[plane],
                                          frame.data[plane] + row * frame.linesize[plane] + width);
            }
            return copy;
        }
    }

    std::vector<ReadTrack> ReadTracks(const Bytes& file)
    {
        std::vector<ReadTrack> tracks;
        for (std::size_t at = 0; at + 8 <= file.size();)
        {
            const std::uint32_t size = Get32(file, at);
            if (size < 8 || at + size > file.size())
                throw std::runtime_error("test track reader: a top-level box does not fit");
            // The movie box is walked by hand because Children would keep only the first trak.
            if (std::memcmp(file.data() + at + 4, "moov", 4) == 0)
                for (std::size_t child = at + 8; child + 8 <= at + size;)
                {
                    const std::uint32_t childSize = Get32(file, child);
                    if (childSize < 8 || child + childSize > at + size)
                        throw std::runtime_error("test track reader: a movie box child does not fit");
                    if (std::memcmp(file.data() + child + 4, "trak", 4) == 0)
                        tracks.push_back(Track(file, Span{child + 8, child + childSize}));
                    child += childSize;
                }
            at += size;
        }
        return tracks;
    }

    // Frames come back in the decoder's output order, which can differ from sample order when
    // pictures are reordered.
    std::vector<DecodedFrame> DecodeTrack(const Bytes& file, const ReadTrack& track)
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
        LibAV::Context context(avcodec_alloc_context3(codec));
        context->thread_count = 1;
        if (avcodec_open2(context.get(), codec, nullptr) < 0)
            throw std::runtime_error("test track decoder: cannot open the decoder");
        LibAV::Frame frame(av_frame_alloc());
        LibAV::Packet packet(av_packet_alloc());
        std::vector<DecodedFrame> frames;
        // One packet may yield no frame or several, so this drains until the decoder has nothing
        // more to give.
        const auto receive = [&] {
            while (avcodec_receive_frame(context.get(), frame.get()) == 0)
            {
                frames.push_back(Copy(*frame));
                av_frame_unref(frame.get());
            }
        };
        for (std::size_t index = 0; index < track.samples.size(); ++index)
        {
            // Start codes in place of the 4-byte lengths; the parameter sets before the first.
            Bytes unit;
            // The decoder was opened without extradata, so it learns the parameter sets from the
            // stream itself, ahead of the first picture.
            if (index == 0)
                for (const Bytes& set : track.parameterSets)
                {
                    unit.insert(unit.end(), {0, 0, 0, 1});
                    unit.insert(unit.end(), set.begin(), set.end());
                }
            const ReadSample& sample = track.samples[index];
            // A sample can hold several NAL units. One with length 10 takes 14 bytes, both in the
            // file and in the rewritten stream.
            for (std::size_t at = sample.offset; at + 4 <= sample.offset + sample.size;)
            {
                const std::uint32_t length = Get32(file, at);
                unit.insert(unit.end(), {0, 0, 0, 1});
                unit.insert(unit.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 4), file.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
                at += 4 + length;
            }
            packet->data = unit.data();
            packet->size = static_cast<int>(unit.size());
            if (avcodec_send_packet(context.get(), packet.get()) < 0)
                throw std::runtime_error("test track decoder: sample " + std::to_string(index + 1) + " refused");
            receive();
        }
        // A null packet starts draining, which releases the frames still held back for reordering.
        avcodec_send_packet(context.get(), nullptr);
        receive();
        return frames;
    }
}
