// A fresh directory for one test, removed with everything in it when the test ends.
#ifndef TESSALUME_TESTS_CONVERSION_SCRATCHDIRECTORY_HPP
#define TESSALUME_TESTS_CONVERSION_SCRATCHDIRECTORY_HPP

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace TessalumeTest
{
    // Has mkdtemp create a uniquely named directory and keeps its name as a string, from which
    // operator/ builds the paths a test hands on; the destructor deletes the tree by that name.
    // The free functions after the class work on any path: reading and writing throw
    // std::runtime_error on failure, so a test stops at the file concerned and not at a later
    // comparison.
    class ScratchDirectory
    {
    public:
        ScratchDirectory()
        {
            const char* base = std::getenv("TMPDIR");
            // An unset and an empty TMPDIR both fall back to /tmp. mkdtemp replaces the six
            // trailing X characters in place, so the pattern has to be a writable string and holds
            // the real name afterwards.
            std::string pattern = std::string(base && *base ? base : "/tmp") + "/tessalume-test-XXXXXX";
            if (mkdtemp(pattern.data()) == nullptr)
                throw std::runtime_error("cannot create a scratch directory");
            path = pattern;
        }
        // A copy would hold the same path, and whichever object was destroyed first would delete
        // the directory under the other.
        ScratchDirectory(const ScratchDirectory&) = delete;
        ScratchDirectory& operator=(const ScratchDirectory&) = delete;
        ~ScratchDirectory()
        {
            // With an error_code, remove_all reports a failed deletion there instead of throwing,
            // which in a destructor would end the process.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }

        std::string operator/(const std::string& name) const { return path + "/" + name; }
        const std::string& Path() const { return path; }

        // Names of the entries directly inside, hidden ones included.
        std::set<std::string> Entries() const
        {
            // The iterator gives entries in no set order and leaves out "." and ".."; the set
            // sorts the names, so they compare directly with an expected set.
            std::set<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(path))
                names.insert(entry.path().filename().string());
            return names;
        }

        // The number of entries directly inside a directory.
        static std::size_t Count(const std::string& directory)
        {
            std::size_t count = 0;
            for (auto it = std::filesystem::directory_iterator(directory); it != std::filesystem::directory_iterator(); ++it)
                ++count;
            return count;
        }

    private:
        std::string path;
    };

    inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path)
    {
        std::ifstream stream(path, std::ios::binary);
        if (!stream)
            throw std::runtime_error("cannot read " + path);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }

    inline void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream stream(path, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!stream)
            throw std::runtime_error("cannot write " + path);
    }

    inline bool Exists(const std::string& path)
    {
        std::error_code ignored;
        // symlink_status does not follow links, so a link whose target is gone still counts as
        // existing. A missing path gives false without throwing.
        return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
    }
}

#endif
