// A file that lives in memory for the whole fuzzing process. The library reads inputs by path,
// so each input is written to one anonymous memory file and handed over as /proc/self/fd/N:
// no disk traffic, nothing to clean up, and every process has its own.
#ifndef TESSALUME_FUZZ_SCRATCHFILE_HPP
#define TESSALUME_FUZZ_SCRATCHFILE_HPP

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

class ScratchFile
{
public:
    ScratchFile() : descriptor(memfd_create("tessalume-fuzz-input", MFD_CLOEXEC))
    {
        if (descriptor < 0)
            std::abort();
        path = "/proc/self/fd/" + std::to_string(descriptor);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile() { close(descriptor); }

    // Replaces the file's contents and answers its path.
    const std::string& Write(const std::uint8_t* data, std::size_t size)
    {
        if (ftruncate(descriptor, 0) != 0)
            std::abort();
        std::size_t written = 0;
        while (written < size)
        {
            ssize_t n = pwrite(descriptor, data + written, size - written, static_cast<off_t>(written));
            if (n <= 0)
                std::abort();
            written += static_cast<std::size_t>(n);
        }
        return path;
    }

    const std::string& GetPath() const { return path; }

private:
    int descriptor;
    std::string path;
};

#endif
