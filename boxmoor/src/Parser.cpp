/*
 * Turns a path, a block of memory or a caller's ByteSource into a File tree that the Parser holds.
 * Each Parse overload drops the earlier result and passes a source to ReadAll, which runs
 * BoxReader::ReadFile and rethrows a BoxError as a std::runtime_error. Options are looked up
 * during Parse, so they must be added before it.
 */
#include "ISOBMFF/Parser.hpp"

#include <stdexcept>

#include "BoxReader.hpp"
#include "ISOBMFF/ByteSource.hpp"

namespace ISOBMFF
{
    Parser::Parser() = default;
    Parser::~Parser() = default;

    // Options gather as bits and there is no way here to clear one: it holds for later Parse calls
    // too.
    void Parser::AddOption(Options option) { options |= static_cast<std::uint64_t>(option); }

    bool Parser::HasOption(Options option) const
    {
        return (options & static_cast<std::uint64_t>(option)) != 0;
    }

    namespace
    {
        std::shared_ptr<File> ReadAll(const ByteSource& source, bool skipMediaData)
        {
            try
            {
                return BoxReader::ReadFile(source, skipMediaData);
            }
            catch (const BoxError& error)
            {
                // Callers see a plain std::runtime_error, never the parser's own kinds; a
                // failed read passes as it is, with the system's error code.
                throw std::runtime_error(error.what());
            }
        }
    }

    void Parser::Parse(const std::string& path)
    {
        // Dropped before the source is opened, so that GetFile gives null after a failed parse and
        // not the previous file.
        file.reset();
        const FileSource source(path);
        file = ReadAll(source, HasOption(Options::SkipMediaData));
    }

    void Parser::Parse(const std::uint8_t* data, std::size_t size)
    {
        file.reset();
        const MemorySource source(data, size);
        file = ReadAll(source, HasOption(Options::SkipMediaData));
    }

    void Parser::Parse(const ByteSource& source)
    {
        file.reset();
        file = ReadAll(source, HasOption(Options::SkipMediaData));
    }

    std::shared_ptr<File> Parser::GetFile() const { return file; }
}
