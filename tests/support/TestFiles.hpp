// Files for tests: a temporary directory that cleans up after itself, whole-file reads and
// writes, and the path of a shared corpus file.
#ifndef TESSALUME_TEST_TESTFILES_HPP
#define TESSALUME_TEST_TESTFILES_HPP

#include <cstdint>
#include <string>
#include <vector>

namespace TessalumeTest
{
    // Creates a fresh directory under $TMPDIR (or /tmp) and removes it, with everything in it,
    // when it goes out of scope. Not copyable.
    class TemporaryDirectory
    {
    public:
        TemporaryDirectory();
        ~TemporaryDirectory();
        TemporaryDirectory(const TemporaryDirectory&) = delete;
        TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

        const std::string& GetPath() const { return path; }
        // GetPath() + "/" + name; nothing is created.
        std::string File(const std::string& name) const;

    private:
        std::string path;
    };

    // Throw std::runtime_error when the file cannot be read or written.
    std::vector<std::uint8_t> ReadFile(const std::string& path);
    void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
    bool FileExists(const std::string& path);

    // The path of `name` in the shared corpus (TESSALUME_CORPUS_DIR), or the empty string when
    // that file is not there. Tests skip with GTEST_SKIP() on an empty result.
    std::string CorpusFile(const std::string& name);
    // The corpus directory, or the empty string when it is absent.
    std::string CorpusDirectory();
}

#endif
