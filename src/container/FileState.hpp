// The private state of HEIC::File, shared by the sources that implement its operations.
#ifndef TESSALUME_CONTAINER_FILESTATE_HPP
#define TESSALUME_CONTAINER_FILESTATE_HPP

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tessalume/File.hpp"
#include "container/BoxParser.hpp"

namespace HEIC
{
    namespace Container
    {
        struct ResolvedItems;
    }
}

namespace HEIC
{
    class File::IMPL
    {
    public:
        // Only the handle frame needs this; a File is always built from a path or bytes.
        IMPL() = default;
        // Parses and validates; throws std::runtime_error with the reason.
        explicit IMPL(const Path& path, const FileOptions& options = FileOptions());
        // The same over bytes in memory, which the File keeps; its path is empty.
        IMPL(std::vector<std::uint8_t> bytes, const FileOptions& options);
        // Shares the parsed tree and opens the file again: every File has an open file of its
        // own. Throws std::runtime_error when the file cannot be opened any more. A File made
        // from bytes shares them.
        IMPL(const IMPL& other);

        std::string path;
        FileOptions options;
        // The one open file (or the bytes given): the parser read the boxes through it, and item
        // data is read through it with positioned reads, so any number of threads may read at once.
        std::shared_ptr<const ISOBMFF::ByteSource> source;
        bool fromMemory = false;
        // The file's size when it was opened: extents are checked against it before anything
        // is allocated; a file that shrinks later shows up as a short read.
        std::uint64_t fileSize = 0;
        std::shared_ptr<ISOBMFF::File> root;
        std::shared_ptr<ISOBMFF::FTYP> ftyp;
        std::shared_ptr<ISOBMFF::META> meta;
        std::shared_ptr<ISOBMFF::IINF> iinf;
        std::shared_ptr<ISOBMFF::ILOC> iloc;
        std::shared_ptr<ISOBMFF::ContainerBox> iprp;
        std::shared_ptr<ISOBMFF::IREF> iref;  // optional in the wide mode
        std::shared_ptr<ISOBMFF::Box> idat;  // optional
        std::shared_ptr<ISOBMFF::PITM> pitm;
        std::shared_ptr<ISOBMFF::IPCO> ipco;
        std::shared_ptr<ISOBMFF::IPMA> ipma;
        // Every item, resolved once; shared by copies, as the boxes are.
        std::shared_ptr<Container::ResolvedItems> items;

    private:
        // The item boxes of a file that has none (an image sequence alone), empty: no items.
        void MakeEmptyItemBoxes();

        using SourceOpener = std::function<std::shared_ptr<const ISOBMFF::ByteSource>()>;
        IMPL(std::string path, const SourceOpener& open, const FileOptions& options);
    };

    // The state of a File, for the library's sources outside its member functions.
    class FileInternals
    {
    public:
        static const File::IMPL& Of(const File& file) { return *file.impl; }
    };
}

#endif
