// The bytes of a File made from memory: a copy that the File owns, read through the parser's
// MemorySource, so that every read has the bounds of a file's (past the end is a short read).
#ifndef TESSALUME_CONTAINER_BUFFERSOURCE_HPP
#define TESSALUME_CONTAINER_BUFFERSOURCE_HPP

#include <cstdint>
#include <utility>
#include <vector>

#include "container/BoxParser.hpp"

namespace HEIC
{
    class BufferSource final : public ISOBMFF::ByteSource
    {
    public:
        explicit BufferSource(std::vector<std::uint8_t> data) : bytes(std::move(data)), view(bytes.data(), bytes.size()) {}
        BufferSource(const BufferSource&) = delete;
        BufferSource& operator=(const BufferSource&) = delete;

        std::uint64_t GetSize() const override { return view.GetSize(); }
        void ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) const override { view.ReadAt(offset, out, count); }

    private:
        const std::vector<std::uint8_t> bytes;
        const ISOBMFF::MemorySource view;
    };
}

#endif
