#include "MemoryBudget.hpp"

#include <algorithm>
#include <exception>
#include <fstream>
#include <sstream>

#include <Tessalume/File.hpp>

namespace Tool
{
    namespace
    {
        // Bytes of memory per pixel at a conversion's peak: the canvas (3), the decoded tiles
        // under way and the encoded file, which for PNG is about as large as the canvas.
        constexpr std::uint64_t jpegBytesPerPixel = 5;
        constexpr std::uint64_t pngBytesPerPixel = 7;
        // The tile streams, read whole, are about the file's size; and what any conversion
        // holds besides (decoder contexts, buffers).
        constexpr std::uint64_t fileCopies = 2;
        constexpr std::uint64_t fixedCost = 32ull << 20;

        std::uint64_t ReadNumber(const std::string& path)
        {
            std::ifstream in(path);
            std::string word;
            if (!(in >> word) || word == "max")
                return 0;
            try
            {
                return std::stoull(word);
            }
            catch (const std::exception&)
            {
                return 0;
            }
        }
    }

    void MemoryBudget::Take(std::uint64_t bytes)
    {
        std::unique_lock<std::mutex> lock(mutex);
        freed.wait(lock, [&] { return total == 0 || taken == 0 || taken + bytes <= total; });
        taken += bytes;
    }

    void MemoryBudget::Give(std::uint64_t bytes)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            taken -= std::min(taken, bytes);
        }
        freed.notify_all();
    }

    std::uint64_t MemoryBudget::Available()
    {
        std::uint64_t available = 0;
        std::ifstream meminfo("/proc/meminfo");
        std::string line;
        while (std::getline(meminfo, line))
            if (line.compare(0, 13, "MemAvailable:") == 0)
            {
                std::istringstream fields(line.substr(13));
                std::uint64_t kilobytes = 0;
                if (fields >> kilobytes)
                    available = kilobytes * 1024;
                break;
            }
        // A container's own limit (cgroup v2) may be far below what the machine has.
        const std::uint64_t limit = ReadNumber("/sys/fs/cgroup/memory.max");
        if (limit != 0)
        {
            const std::uint64_t used = ReadNumber("/sys/fs/cgroup/memory.current");
            const std::uint64_t left = limit > used ? limit - used : 0;
            available = available == 0 ? left : std::min(available, left);
        }
        return available;
    }

    std::uint64_t MemoryBudget::EstimatePeak(const std::string& input, HEIC::Converter::OutputFormat format, bool thumbnail)
    {
        try
        {
            const HEIC::File file{HEIC::Path(input)};
            unsigned int item = thumbnail ? file.GetPrimaryThumbnailID() : 0;
            if (item == 0)
                item = file.GetPrimaryItemID();
            const HEIC::ImageSize size = file.GetItemDimensions(item);
            std::ifstream stream(input, std::ios::binary | std::ios::ate);
            const std::uint64_t fileSize = stream ? static_cast<std::uint64_t>(stream.tellg()) : 0;
            const std::uint64_t perPixel = format == HEIC::Converter::OutputFormat::PNG ? pngBytesPerPixel : jpegBytesPerPixel;
            return size.width * size.height * perPixel + fileCopies * fileSize + fixedCost;
        }
        catch (const std::exception&)
        {
            // It fails at once when converted, and costs nothing.
            return 0;
        }
    }
}
