// Shared fixtures of the container tests: small coded pictures (encoded once per program)
// and a helper that writes a HEICWriter to a temporary file and opens it.
#ifndef TESSALUME_TEST_CONTAINERFIXTURES_HPP
#define TESSALUME_TEST_CONTAINERFIXTURES_HPP

#include <memory>
#include <string>

#include <ISOBMFF/ISOBMFF.hpp>

#include "Tessalume/File.hpp"
#include "support/HEICWriter.hpp"
#include "support/TestFiles.hpp"

namespace ContainerTest
{
    using TessalumeTest::Bytes;

    // A 16x16 picture; the first call encodes it (thread-safe static).
    inline const TessalumeTest::EncodedPicture& SmallPicture()
    {
        static const TessalumeTest::EncodedPicture picture = TessalumeTest::EncodeTestPattern(16, 16);
        return picture;
    }

    // One hvc1 item (ID 1, primary) with hvcC and ispe: the smallest file that opens.
    inline TessalumeTest::HEICWriter SingleImageWriter()
    {
        TessalumeTest::HEICWriter writer;
        writer.primaryItemID = writer.AddHEVCItem(SmallPicture());
        return writer;
    }

    // Writes files into one temporary directory and opens them.
    class Files
    {
    public:
        std::string Write(const TessalumeTest::HEICWriter& writer, const std::string& name = "test.heic")
        {
            const std::string path = directory.File(name);
            writer.Write(path);
            return path;
        }
        std::string Write(const Bytes& bytes, const std::string& name = "test.heic")
        {
            const std::string path = directory.File(name);
            TessalumeTest::WriteFile(path, bytes);
            return path;
        }
        HEIC::File Open(const TessalumeTest::HEICWriter& writer, const std::string& name = "test.heic")
        {
            return HEIC::File(HEIC::Path(Write(writer, name)));
        }
        const TessalumeTest::TemporaryDirectory& Directory() const { return directory; }

    private:
        TessalumeTest::TemporaryDirectory directory;
    };

    // The message of the std::runtime_error that `action` throws, or "" when it throws none.
    template <typename Action>
    std::string ErrorOf(Action&& action)
    {
        try
        {
            action();
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return std::string();
    }

    inline Bytes Slice(const Bytes& bytes, std::size_t start, std::size_t length)
    {
        return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                     bytes.begin() + static_cast<std::ptrdiff_t>(start + length));
    }
}

#endif
