#ifndef ISOBMFF_PARSER_HPP
#define ISOBMFF_PARSER_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ISOBMFF/ByteSource.hpp"
#include "ISOBMFF/File.hpp"

namespace ISOBMFF
{
    // Reads the box tree of a file. The top-level boxes are read one header at a time; ftyp
    // and meta are read whole (meta in one read, then parsed in memory) and interpreted, and
    // every other top-level box is skipped by its size. Inside meta, pitm, iinf (infe), iloc,
    // iref, iprp, ipco, ipma and the properties hvcC, ispe, irot and colr are interpreted;
    // idat and every other box stay generic Box objects that keep their body. Any truncated or
    // malformed box, or one past the bounds of ISOBMFF/Limits.hpp, makes Parse throw.
    // The movie box (moov) is read whole too, with its tracks: mvhd, trak, tkhd, tref, edts and
    // elst, mdia, mdhd, hdlr, minf, stbl, stsd with its visual sample entries (whose
    // configuration boxes are read as the properties are), stts, ctts, stss, stsc, stsz, stz2,
    // stco and co64. A movie box that cannot be read never makes Parse throw: it stays a MOOV
    // without children whose GetReadFailure says why.
    // Two oddities of real files are accepted at the top level, after the first box, since
    // nothing there is read: fewer than 8 stray bytes after the last box are ignored, and a box
    // other than ftyp and meta that declares more bytes than the file holds (an mdat cut
    // short) ends at the end of the file (its GetSize is what the file holds). A first box that
    // is not whole still makes Parse throw: such a file is not made of boxes.
    class BOXMOOR_EXPORT Parser
    {
    public:
        enum class Options : std::uint64_t
        {
            // The payloads of top-level boxes that the parser does not interpret are not read
            // at all: their GetPayload is empty. Without this option such a box keeps its
            // payload when its body is at most Limits::MaxRetainedPayloadSize bytes. mdat is
            // never loaded, whatever the options; boxes inside meta (idat among them) always
            // keep their body, since meta is read whole.
            SkipMediaData = 1
        };

        Parser();
        ~Parser();

        void AddOption(Options option);
        bool HasOption(Options option) const;
        // Throws std::runtime_error for a file that cannot be read or holds a malformed box.
        // GetFile is null after a failed Parse.
        void Parse(const std::string& path);
        // The same, for a file already in memory (the bytes are not kept).
        void Parse(const std::uint8_t* data, std::size_t size);
        // The same, from a source that the caller keeps (to read item data through it later).
        void Parse(const ByteSource& source);
        std::shared_ptr<File> GetFile() const;

    private:
        std::uint64_t options = 0;
        std::shared_ptr<File> file;
    };
}

#endif
