/*
 * Encodes a short HEVC sequence through libavcodec and lays it out as an ISO base media file in
 * memory. EncodeSequence feeds generated pictures to the encoder and has TakePacket sort each
 * packet into parameter sets, samples and sync flags. Build then nests the boxes from the inside
 * out: Movie calls SampleTable, which calls the helpers for sizes, chunk offsets and entries. The
 * chunk offsets depend on the movie box's own length, so Build makes that box twice, first to
 * measure it and then with the real offsets. The sample tables and the media data follow the same
 * sample order, with nothing between samples.
 */
#include "support/SequenceWriter.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "support/HEICWriter.hpp"
#include "support/LibAVObjects.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace TessalumeTest
{
    namespace
    {
        using LibAV::Context;
        using LibAV::Frame;
        using LibAV::Packet;

        void Check(int code, const char* what) { LibAV::Check(code, "test sequence", what); }

        // Box fields are big-endian, so the high byte goes first. Only the low 16 bits of the
        // value are written, and a larger one loses the rest without an error.
        void Put16(Bytes& out, std::uint32_t value)
        {
            out.push_back(static_cast<std::uint8_t>(value >> 8));
            out.push_back(static_cast<std::uint8_t>(value));
        }
        void Put32(Bytes& out, std::uint32_t value)
        {
            Put16(out, value >> 16);
            Put16(out, value & 0xFFFF);
        }
        void Put64(Bytes& out, std::uint64_t value)
        {
            Put32(out, static_cast<std::uint32_t>(value >> 32));
            Put32(out, static_cast<std::uint32_t>(value));
        }
        void PutZeros(Bytes& out, std::size_t count) { out.insert(out.end(), count, 0); }

        // Opens a single-threaded x265 encoder whose frame types are fixed in advance. With no
        // B-frames, decoding order equals display order, so the track needs no composition offsets
        // and a sample's index is its frame's index. The options live in the codec's private data
        // and must be set before avcodec_open2, which reads them.
        Context OpenEncoder(unsigned width, unsigned height, unsigned keyInterval)
        {
            const AVCodec* codec = avcodec_find_encoder_by_name("libx265");
            if (!codec)
                throw std::runtime_error("test sequence: libavcodec has no libx265 encoder");
            Context context(avcodec_alloc_context3(codec));
            context->width = static_cast<int>(width);
            context->height = static_cast<int>(height);
            context->pix_fmt = AV_PIX_FMT_YUV420P;
            context->time_base = AVRational{1, 30};
            context->framerate = AVRational{30, 1};
            context->max_b_frames = 0;
            context->thread_count = 1;
            context->color_range = AVCOL_RANGE_JPEG;
            // The key frame interval is both the maximum and the minimum, and scene cuts are off,
            // so key frames fall exactly on its multiples: an interval of 3 puts them at frames 0,
            // 3 and 6. For 0 the interval is 10000, which leaves one key frame in sequences up to
            // that length. Closed GOPs make the key frames IDR frames.
            const std::string keys = keyInterval == 0 ? "10000" : std::to_string(keyInterval);
            const std::string params = "log-level=none:pools=none:frame-threads=1:bframes=0:info=0:qp=30:open-gop=0:keyint=" + keys +
                                       ":min-keyint=" + keys + ":scenecut=0";
            Check(av_opt_set(context->priv_data, "preset", "ultrafast", 0), "preset");
            Check(av_opt_set(context->priv_data, "x265-params", params.c_str(), 0), "x265-params");
            Check(avcodec_open2(context.get(), codec, nullptr), "avcodec_open2");
            return context;
        }

        // One packet's units into the sequence: parameter sets to the configuration, the rest
        // to a sample.
        void TakePacket(const AVPacket& packet, EncodedSequence& sequence)
        {
            Bytes sample;
            for (Bytes& unit : SplitAnnexB(Bytes(packet.data, packet.data + packet.size)))
            {
                const unsigned type = NALUnitType(unit);
                if (type == 32 || type == 33 || type == 34)
                {
                    // Types 32, 33 and 34 are VPS, SPS and PPS. The first of each kind is kept for
                    // the configuration box; a repeat ahead of a later key frame is dropped, and
                    // neither enters the sample.
                    std::vector<Bytes>& sets = type == 32 ? sequence.parameters.vps : type == 33 ? sequence.parameters.sps : sequence.parameters.pps;
                    if (sets.empty())
                        sets.push_back(unit);
                    continue;
                }
                // The sample is appended only after this loop, so the list stays empty for the
                // whole first packet, and its picture units are collected here as well as in the
                // sample.
                if (sequence.samples.empty())
                    sequence.parameters.pictureUnits.push_back(unit);
                // Samples in the file carry a four-byte length before each unit in place of the
                // Annex B start code.
                Put32(sample, static_cast<std::uint32_t>(unit.size()));
                sample.insert(sample.end(), unit.begin(), unit.end());
            }
            sequence.samples.push_back(sample);
            sequence.sync.push_back((packet.flags & AV_PKT_FLAG_KEY) != 0);
        }
    }

    // Sends one picture at a time and drains the encoder after each, then flushes it. One frame
    // buffer and one packet are reused throughout. Throws when a libavcodec call fails, when no
    // SPS was found, or when the number of samples differs from the number of frames.
    EncodedSequence EncodeSequence(unsigned width, unsigned height, unsigned frames, unsigned keyInterval)
    {
        LibAV::Silence();
        Context context = OpenEncoder(width, height, keyInterval);
        Frame frame(av_frame_alloc());
        Packet packet(av_packet_alloc());
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = static_cast<int>(width);
        frame->height = static_cast<int>(height);
        Check(av_frame_get_buffer(frame.get(), 0), "av_frame_get_buffer");
        EncodedSequence sequence;
        sequence.width = width;
        sequence.height = height;
        // Takes packets until the encoder has none ready. EAGAIN means that it wants more input
        // and EOF that the flush is complete; both end the loop normally, and any other code is an
        // error.
        const auto drain = [&] {
            int code;
            while ((code = avcodec_receive_packet(context.get(), packet.get())) == 0)
            {
                TakePacket(*packet, sequence);
                av_packet_unref(packet.get());
            }
            if (code != AVERROR(EAGAIN) && code != AVERROR_EOF)
                Check(code, "avcodec_receive_packet");
        };
        for (unsigned index = 0; index < frames; ++index)
        {
            // The encoder may still hold a reference to the buffer of the frame sent before. This
            // call gives the frame a buffer of its own in that case, so that the new picture does
            // not overwrite one still in use.
            Check(av_frame_make_writable(frame.get()), "av_frame_make_writable");
            const YUV420Picture picture = MakeTestPattern(width, height, 1 + index);
            const Bytes* planes[3] = {&picture.y, &picture.cb, &picture.cr};
            for (int plane = 0; plane < 3; ++plane)
            {
                // Chroma planes round up for odd sizes: a width of 63 gives 32 chroma samples a
                // row.
                const unsigned planeWidth = plane == 0 ? width : (width + 1) / 2;
                const unsigned planeHeight = plane == 0 ? height : (height + 1) / 2;
                // Rows are copied one at a time because libavcodec's line size may include
                // padding, while the picture's rows are packed.
                for (unsigned row = 0; row < planeHeight; ++row)
                    std::memcpy(frame->data[plane] + row * frame->linesize[plane], planes[plane]->data() + row * planeWidth, planeWidth);
            }
            frame->pts = index;
            Check(avcodec_send_frame(context.get(), frame.get()), "avcodec_send_frame");
            drain();
        }
        // A null frame starts the flush: the encoder hands out what it still holds, and accepts no
        // more pictures.
        Check(avcodec_send_frame(context.get(), nullptr), "avcodec_send_frame (flush)");
        drain();
        // The encoder may keep the parameter sets in its extradata rather than the first packet.
        if (sequence.parameters.sps.empty() && context->extradata_size > 0)
            for (Bytes& unit : SplitAnnexB(Bytes(context->extradata, context->extradata + context->extradata_size)))
            {
                const unsigned type = NALUnitType(unit);
                std::vector<Bytes>& sets = type == 32 ? sequence.parameters.vps : type == 33 ? sequence.parameters.sps : sequence.parameters.pps;
                // The choice above falls through to the PPS list for any other unit type, so the
                // type has to be tested here before anything is stored.
                if ((type == 32 || type == 33 || type == 34) && sets.empty())
                    sets.push_back(unit);
            }
        if (sequence.parameters.sps.empty() || sequence.samples.size() != frames)
            throw std::runtime_error("test sequence: the encoder gave " + std::to_string(sequence.samples.size()) + " of " + std::to_string(frames) + " frames, " + std::to_string(sequence.parameters.sps.size()) + " SPS, extradata " + std::to_string(context->extradata_size) + ", first sample " + std::to_string(sequence.samples.empty() ? 0 : sequence.samples[0].size()));
        sequence.parameters.sequence = ParseSPS(sequence.parameters.sps.front());
        sequence.parameters.width = width;
        sequence.parameters.height = height;
        return sequence;
    }

    namespace
    {
        // Writes the fixed fields of a visual sample entry in their standard order, reserved ones
        // as zeros, with the configuration box as its child. The resolutions are 16.16 fixed
        // point, so 0x00480000 is 72.0.
        Bytes VisualSampleEntry(const std::string& type, std::uint16_t width, std::uint16_t height, const Bytes& children)
        {
            Bytes body;
            PutZeros(body, 6);
            Put16(body, 1);  // data reference index
            PutZeros(body, 16);
            Put16(body, width);
            Put16(body, height);
            Put32(body, 0x00480000);  // 72 dpi
            Put32(body, 0x00480000);
            Put32(body, 0);
            Put16(body, 1);  // frame count
            PutZeros(body, 32);  // compressor name
            Put16(body, 0x0018);
            Put16(body, 0xFFFF);
            body.insert(body.end(), children.begin(), children.end());
            return MakeBox(type, body);
        }

        // Builds a full box holding an entry count and then each entry's values as consecutive
        // 32-bit fields. The count is of entries and not values: two stsc entries of three values
        // give a count of 2 and 24 bytes.
        Bytes Table(const std::string& type, const std::vector<std::vector<std::uint32_t>>& entries)
        {
            Bytes body;
            Put32(body, static_cast<std::uint32_t>(entries.size()));
            for (const auto& entry : entries)
                for (const std::uint32_t value : entry)
                    Put32(body, value);
            return MakeFullBox(type, 0, 0, body);
        }

        // Writes the sample sizes as stz2 or stsz. A declared count replaces only the count field,
        // so the size entries that follow still number as many as the real samples.
        Bytes SampleSizes(const SequenceLayout& layout)
        {
            const std::vector<Bytes>& samples = layout.frames.samples;
            const std::uint32_t count = layout.declaredSampleCount.value_or(static_cast<std::uint32_t>(samples.size()));
            Bytes body;
            if (layout.stz2)
            {
                // The compact form has three reserved bytes, then the width of an entry in bits.
                // With 16 bits an entry can hold at most 65535, and the constant size is not
                // consulted in this form.
                PutZeros(body, 3);
                body.push_back(16);
                Put32(body, count);
                for (const Bytes& sample : samples)
                    Put16(body, static_cast<std::uint32_t>(sample.size()));
                return MakeFullBox("stz2", 0, 0, body);
            }
            // A size of zero here tells a reader that one entry per sample follows; any other
            // value applies to all samples, and no entries are written.
            Put32(body, layout.constantSampleSize.value_or(0));
            Put32(body, count);
            if (!layout.constantSampleSize)
                for (const Bytes& sample : samples)
                    Put32(body, static_cast<std::uint32_t>(sample.size()));
            return MakeFullBox("stsz", 0, 0, body);
        }

        // Walks the samples as they lie in the media data and notes the position at which each
        // chunk begins. With data at 736, sizes 100, 40 and 40 and two samples a chunk, the
        // offsets are 736 and 876. The samples per chunk must not be zero.
        Bytes ChunkOffsets(const SequenceLayout& layout, std::uint64_t dataStart)
        {
            std::vector<std::uint64_t> offsets;
            std::uint64_t offset = dataStart;
            for (std::size_t index = 0; index < layout.frames.samples.size(); ++index)
            {
                // A negative shift wraps when cast to unsigned, and the addition wraps back, so -1
                // moves the offset down by one byte.
                if (index % layout.samplesPerChunk == 0)
                    offsets.push_back(offset + static_cast<std::uint64_t>(layout.chunkOffsetShift));
                offset += layout.frames.samples[index].size();
            }
            // Extra chunks repeat the last offset, so there must be at least one sample for them
            // to copy from. The stsc table is not told of them.
            for (std::uint32_t extra = 0; extra < layout.extraChunks.value_or(0); ++extra)
                offsets.push_back(offsets.back());
            Bytes body;
            Put32(body, static_cast<std::uint32_t>(offsets.size()));
            for (const std::uint64_t chunk : offsets)
                layout.co64 ? Put64(body, chunk) : Put32(body, static_cast<std::uint32_t>(chunk));
            return MakeFullBox(layout.co64 ? "co64" : "stco", 0, 0, body);
        }

        // Assembles the stbl box. The count used for stts and stsc is that of the real samples, so
        // a false declared count makes the size table disagree with the others.
        Bytes SampleTable(const SequenceLayout& layout, std::uint64_t dataStart)
        {
            const EncodedSequence& frames = layout.frames;
            const auto count = static_cast<std::uint32_t>(frames.samples.size());
            const bool av1 = !frames.av1Configuration.empty();
            const std::string coding = av1 ? "av01" : "hvc1";
            // An av1C box present in the sequence selects AV1, and the HEVC parameters are then
            // not touched. Without a configuration the sample entry keeps its coding name but has
            // no child box.
            const Bytes configuration = layout.withoutHVCC ? Bytes() : av1 ? frames.av1Configuration : HVCCBox(frames.parameters);
            Bytes entries = VisualSampleEntry(coding, static_cast<std::uint16_t>(frames.width), static_cast<std::uint16_t>(frames.height), configuration);
            std::uint32_t entryCount = 1;
            if (layout.secondEntrySize)
            {
                entries = Concat({entries, VisualSampleEntry(coding, layout.secondEntrySize->first, layout.secondEntrySize->second, configuration)});
                entryCount = 2;
            }
            Bytes stsdBody;
            Put32(stsdBody, entryCount);
            stsdBody.insert(stsdBody.end(), entries.begin(), entries.end());
            // Each stsc entry gives a first chunk, counted from 1, its samples per chunk and its
            // sample entry, and holds until the next entry's first chunk. Five samples at two a
            // chunk give {1, 2, 1} and {3, 1, 1}; with a second sample entry they give {1, 2, 1},
            // {2, 2, 2} and {3, 1, 2}.
            std::vector<std::vector<std::uint32_t>> chunks = {{1, layout.samplesPerChunk, 1}};
            const std::uint32_t fullChunks = count / layout.samplesPerChunk, rest = count % layout.samplesPerChunk;
            if (layout.secondEntrySize && fullChunks > 1)
                chunks.push_back({2, layout.samplesPerChunk, 2});
            if (rest != 0 && fullChunks > 0)
                chunks.push_back({fullChunks + 1, rest, layout.secondEntrySize && fullChunks > 1 ? 2u : 1u});
            else if (rest != 0)
                chunks = {{1, rest, 1}};
            // Sample numbers in stss count from 1: key frames at indices 0 and 3 are written as 1
            // and 4.
            std::vector<std::vector<std::uint32_t>> sync;
            for (std::size_t index = 0; index < frames.sync.size(); ++index)
                if (frames.sync[index])
                    sync.push_back({static_cast<std::uint32_t>(index + 1)});
            std::vector<Bytes> boxes = {MakeFullBox("stsd", 0, 0, stsdBody), Table("stts", {{count, layout.sampleDelta}})};
            if (!layout.withoutSTSS)
                boxes.push_back(Table("stss", sync));
            boxes.push_back(Table("stsc", chunks));
            boxes.push_back(SampleSizes(layout));
            boxes.push_back(ChunkOffsets(layout, dataStart));
            return MakeBox("stbl", Concat(boxes));
        }

        Bytes TrackHeader(std::uint32_t flags, std::uint32_t duration, unsigned width, unsigned height)
        {
            Bytes body;
            PutZeros(body, 8);
            Put32(body, 1);  // track ID
            PutZeros(body, 4);
            Put32(body, duration);
            PutZeros(body, 8 + 2 + 2 + 2 + 2);
            // The identity matrix: the first entries are 16.16 fixed point, where 0x10000 is 1.0,
            // and the last is 2.30, where 0x40000000 is 1.0.
            for (const std::uint32_t value : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u})
                Put32(body, value);
            Put32(body, width << 16);
            Put32(body, height << 16);
            return MakeFullBox("tkhd", 0, flags, body);
        }

        // Builds the whole moov box around one track. Movie and media share one timescale, so the
        // same duration serves mvhd, tkhd, mdhd and the edit list: 6 samples of delta 1 at
        // timescale 30 last 6 units, or 0.2 seconds.
        Bytes Movie(const SequenceLayout& layout, std::uint64_t dataStart)
        {
            const auto duration = static_cast<std::uint32_t>(layout.frames.samples.size() * layout.sampleDelta);
            Bytes mvhd;
            PutZeros(mvhd, 8);
            Put32(mvhd, layout.timescale);
            Put32(mvhd, duration);
            Put32(mvhd, 0x10000);
            Put16(mvhd, 0x100);
            PutZeros(mvhd, 10);
            for (const std::uint32_t value : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u})
                Put32(mvhd, value);
            PutZeros(mvhd, 24);
            Put32(mvhd, 2);  // next track ID
            Bytes mdhd;
            PutZeros(mdhd, 8);
            Put32(mdhd, layout.timescale);
            Put32(mdhd, duration);
            // Three letters of five bits each, as offsets from 0x60: 21, 14 and 4 pack to 0x55C4.
            Put16(mdhd, 0x55C4);  // "und"
            Put16(mdhd, 0);
            Bytes hdlr;
            PutZeros(hdlr, 4);
            hdlr.insert(hdlr.end(), layout.handler.begin(), layout.handler.end());
            PutZeros(hdlr, 12);
            hdlr.push_back(0);
            Bytes vmhd;
            PutZeros(vmhd, 8);
            Bytes dref;
            Put32(dref, 1);
            // Flag 1 on the url box says that the media data is in this same file, so it needs no
            // location.
            const Bytes dinf = MakeBox("dinf", MakeFullBox("dref", 0, 0, Concat({dref, MakeFullBox("url ", 0, 1, {})})));
            const Bytes minf = MakeBox("minf", Concat({MakeFullBox("vmhd", 0, 1, vmhd), dinf, SampleTable(layout, dataStart)}));
            const Bytes mdia = MakeBox("mdia", Concat({MakeFullBox("mdhd", 0, 0, mdhd), MakeFullBox("hdlr", 0, 0, hdlr), minf}));
            std::vector<Bytes> trak = {TrackHeader(3, duration, layout.frames.width, layout.frames.height)};
            if (layout.editStart)
            {
                // One edit: its duration, the media time where it starts, and a rate of 1.0. The
                // start counts in timescale units and not frames, so with a delta of 1 a start of
                // 2 passes over two frames.
                Bytes elst;
                Put32(elst, 1);
                Put32(elst, duration);
                Put32(elst, static_cast<std::uint32_t>(*layout.editStart));
                Put32(elst, 0x10000);
                trak.push_back(MakeBox("edts", MakeFullBox("elst", 0, 0, elst)));
            }
            trak.push_back(mdia);
            return MakeBox("moov", Concat({MakeFullBox("mvhd", 0, 0, mvhd), MakeBox("trak", Concat(trak))}));
        }
    }

    Bytes SequenceLayout::Build() const
    {
        Bytes ftypBody(majorBrand.begin(), majorBrand.end());
        Put32(ftypBody, 0);
        for (const char* brand : {"msf1", "iso8", "hevc"})
            ftypBody.insert(ftypBody.end(), brand, brand + 4);
        const Bytes ftyp = MakeBox("ftyp", ftypBody);
        // The movie box's size does not depend on the offsets it holds.
        const std::uint64_t movieSize = Movie(*this, 0).size();
        // The 8 bytes are the size and type that head the mdat box. With an ftyp of 28 bytes and a
        // movie of 700, the first sample is at 736.
        const std::uint64_t dataStart = ftyp.size() + movieSize + 8;
        Bytes data;
        for (const Bytes& sample : frames.samples)
            data.insert(data.end(), sample.begin(), sample.end());
        return Concat({ftyp, Movie(*this, dataStart), MakeBox("mdat", data)});
    }

    // Builds the file twice, once to learn the length of its ftyp box and once with moved offsets,
    // then appends all but that box, since the file in front begins with its own.
    Bytes SequenceLayout::BuildAfter(const Bytes& before) const
    {
        const Bytes alone = Build();
        // The first four bytes of the file are the ftyp box's size, big-endian.
        const std::size_t ftyp = std::size_t(alone.at(0)) << 24 | std::size_t(alone.at(1)) << 16 | std::size_t(alone.at(2)) << 8 | alone.at(3);
        SequenceLayout moved = *this;
        // The track gains what stands before it and loses its ftyp: after 1000 bytes, with an ftyp
        // of 28, offsets grow by 972 and a chunk at 736 lands at 1708. Adding to the shift keeps
        // one that the test had already set.
        moved.chunkOffsetShift += static_cast<std::int64_t>(before.size()) - static_cast<std::int64_t>(ftyp);
        const Bytes track = moved.Build();
        Bytes file = before;
        file.insert(file.end(), track.begin() + static_cast<std::ptrdiff_t>(ftyp), track.end());
        return file;
    }
}
