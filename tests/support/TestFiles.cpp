/*
 * Gives tests a place to write and plain whole-file access. A TemporaryDirectory gets a unique
 * name from mkdtemp, builds its paths on it and deletes the tree on destruction, so a path from
 * File() is good only while the object lives. Failed reads and writes throw, while the existence
 * and corpus lookups answer with false or an empty string.
 */
#include "support/TestFiles.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

namespace TessalumeTest
{
    TemporaryDirectory::TemporaryDirectory()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tessalume-test-XXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated
        // copy of the pattern rather than the string itself.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()))
            throw std::runtime_error("cannot create a temporary directory from " + pattern);
        path = buffer.data();
    }

    TemporaryDirectory::~TemporaryDirectory()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    std::string TemporaryDirectory::File(const std::string& name) const { return path + "/" + name; }

    std::vector<std::uint8_t> ReadFile(const std::string& path)
    {
        std::ifstream stream(path, std::ios::binary);
        if (!stream)
            throw std::runtime_error("cannot open " + path + " for reading");
        stream.seekg(0, std::ios::end);
        const std::streamoff size = stream.tellg();
        stream.seekg(0, std::ios::beg);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        if (size > 0 && !stream.read(reinterpret_cast<char*>(bytes.data()), size))
            throw std::runtime_error("cannot read " + path);
        return bytes;
    }

    void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream stream(path, std::ios::binary | std::ios::trunc);
        if (!stream)
            throw std::runtime_error("cannot open " + path + " for writing");
        stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes what is still buffered, so a late failure such as a full disk shows in
        // the stream state tested next.
        stream.close();
        if (!stream)
            throw std::runtime_error("cannot write " + path);
    }

    bool FileExists(const std::string& path)
    {
        std::error_code error;
        return std::filesystem::is_regular_file(path, error);
    }

    std::string CorpusDirectory()
    {
#ifdef TESSALUME_CORPUS_DIR
        std::error_code error;
        if (std::filesystem::is_directory(TESSALUME_CORPUS_DIR, error))
            return TESSALUME_CORPUS_DIR;
#endif
        return std::string();
    }

    std::string CorpusFile(const std::string& name)
    {
        const std::string directory = CorpusDirectory();
        if (directory.empty())
            return std::string();
        const std::string path = directory + "/" + name;
        return FileExists(path) ? path : std::string();
    }
}
