#ifndef ISOBMFF_TRACKHEADERS_HPP
#define ISOBMFF_TRACKHEADERS_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "ISOBMFF/FullBox.hpp"

namespace ISOBMFF
{
    // mvhd and mdhd: a time scale and a duration in it, which follow the creation and
    // modification times alike in both.
    class BOXMOOR_EXPORT TimedHeader : public FullBox
    {
    public:
        ~TimedHeader() override;
        std::uint32_t GetTimescale() const;
        std::uint64_t GetDuration() const;

    private:
        friend class BoxReader;

        std::uint32_t timescale = 0;
        std::uint64_t duration = 0;
    };

    // mvhd: the movie's time scale and duration (in that scale).
    class BOXMOOR_EXPORT MVHD : public TimedHeader
    {
    public:
        ~MVHD() override;
    };

    // tkhd: the track's ID, duration (in the movie's time scale) and presentation size.
    class BOXMOOR_EXPORT TKHD : public FullBox
    {
    public:
        ~TKHD() override;
        std::uint32_t GetTrackID() const;
        std::uint64_t GetDuration() const;
        // 16.16 fixed point, as stored; GetWidth and GetHeight give the whole pixels.
        std::uint32_t GetFixedWidth() const;
        std::uint32_t GetFixedHeight() const;
        std::uint32_t GetWidth() const;
        std::uint32_t GetHeight() const;
        bool IsEnabled() const;  // flag 1

    private:
        friend class BoxReader;

        std::uint32_t trackID = 0;
        std::uint64_t duration = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    // mdhd: the media's time scale and duration, in which the sample tables count.
    class BOXMOOR_EXPORT MDHD : public TimedHeader
    {
    public:
        ~MDHD() override;
    };

    // hdlr: what a track (or meta) holds: "pict", "vide", "auxv", "soun", ...
    class BOXMOOR_EXPORT HDLR : public FullBox
    {
    public:
        ~HDLR() override;
        std::string GetHandlerType() const;
        std::string GetName() const;  // up to its NUL; may be empty

    private:
        friend class BoxReader;

        std::string handlerType;
        std::string name;
    };

    // elst: the edit list that maps the track's media onto the movie's time line.
    class BOXMOOR_EXPORT ELST : public FullBox
    {
    public:
        struct Entry
        {
            std::uint64_t segmentDuration = 0;  // in the movie's time scale
            std::int64_t mediaTime = 0;         // in the media's; -1: an empty edit
            std::int16_t rateInteger = 1;
            std::int16_t rateFraction = 0;
        };
        ~ELST() override;
        const std::vector<Entry>& GetEntries() const;

    private:
        friend class BoxReader;

        std::vector<Entry> entries;
    };

    // One reference of tref: this track refers to others ("thmb", "auxl", "cdsc", ...).
    class BOXMOOR_EXPORT TrackReference : public Box
    {
    public:
        ~TrackReference() override;
        // GetName() is the reference type.
        const std::vector<std::uint32_t>& GetTrackIDs() const;

    private:
        friend class BoxReader;

        std::vector<std::uint32_t> trackIDs;
    };
}

#endif
