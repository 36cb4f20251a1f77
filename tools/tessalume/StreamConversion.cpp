// convert and thumbnail of one photo that is no regular file: standard input ("-"), a pipe
// (/dev/stdin), or into standard output ("-"). The photo is read whole into memory, within a
// bound, converted there, and its bytes go out in one piece; nothing else goes to stdout.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Tessalume/Converter.hpp>
#include <Tessalume/Error.hpp>
#include <Tessalume/Limits.hpp>

#include "Commands.hpp"
#include "ConverterSettings.hpp"
#include "MemoryBudget.hpp"
#include "Report.hpp"

namespace Tool
{
    namespace
    {
        // No item of a photo may be larger, so no photo read from a stream needs more.
        constexpr std::uint64_t maxStreamInput = HEIC::Limits::MaxItemDataSize;
        // The part of the available memory that a conversion may use by default; the help for
        // --max-memory states it as three quarters, so the two must change together.
        constexpr double memoryShare = 0.75;

        // The whole of `descriptor`, or an empty string and the reason in `problem`.
        bool ReadAll(int descriptor, std::vector<std::uint8_t>& bytes, std::string& problem)
        {
            std::uint8_t block[1 << 16];
            for (;;)
            {
                const ssize_t count = ::read(descriptor, block, sizeof block);
                if (count < 0 && errno == EINTR)
                    continue;
                if (count < 0)
                {
                    problem = std::string("cannot be read: ") + std::strerror(errno);
                    return false;
                }
                if (count == 0)
                    return true;
                // Checked before the block is appended, so the vector never grows past the bound,
                // and a stream of exactly that size still passes.
                if (bytes.size() + static_cast<std::size_t>(count) > maxStreamInput)
                {
                    problem = "holds more than " + std::to_string(maxStreamInput >> 20) + " MiB, more than a photo read from a stream may";
                    return false;
                }
                bytes.insert(bytes.end(), block, block + count);
            }
        }

        bool WriteAll(int descriptor, const std::vector<std::uint8_t>& bytes)
        {
            // A pipe may take fewer bytes than offered, so each round goes on from the first byte
            // not yet written. An empty image writes nothing and counts as success.
            for (std::size_t done = 0; done < bytes.size();)
            {
                const ssize_t count = ::write(descriptor, bytes.data() + done, bytes.size() - done);
                if (count < 0 && errno == EINTR)
                    continue;
                if (count <= 0)
                    return false;
                done += static_cast<std::size_t>(count);
            }
            return true;
        }

        // Standard output, or a file that appears only whole (a temporary file renamed over it).
        std::string WriteOutput(const std::string& output, const std::vector<std::uint8_t>& bytes)
        {
            // A reader that went away (head, a closed pipe) is a failure to say, not a signal.
            if (output == "-")
                ::signal(SIGPIPE, SIG_IGN);
            if (output == "-")
                return WriteAll(STDOUT_FILENO, bytes) ? std::string() : std::string("cannot write standard output: ") + std::strerror(errno);
            // The temporary file lies beside the output, in the same directory, so that the rename
            // can replace the output in one step; mkstemp overwrites the six X's in the string
            // itself with the name it chose.
            std::string temporary = output + ".tessalume-XXXXXX";
            const int descriptor = ::mkstemp(&temporary[0]);
            if (descriptor < 0)
                return "cannot write " + output + ": " + std::strerror(errno);
            // mkstemp creates the file readable by its owner alone, hence the wider mode. The
            // fsync comes before the rename so that the output's name does not come to stand for
            // data not yet on disk.
            const bool written = WriteAll(descriptor, bytes) && ::fchmod(descriptor, 0644) == 0 && ::fsync(descriptor) == 0;
            // Kept now, because the close below may change errno.
            const int error = errno;
            const bool closed = ::close(descriptor) == 0;
            // The tests run in order: after a failed write or close the rename is not tried, and
            // an existing output stays as it was.
            if (!written || !closed || std::rename(temporary.c_str(), output.c_str()) != 0)
            {
                // When the writing succeeded, errno comes from the close or the rename, and it is
                // read before the unlink can change it.
                const int reason = !written ? error : errno;
                ::unlink(temporary.c_str());
                return "cannot write " + output + ": " + std::strerror(reason);
            }
            return {};
        }

        void Configure(HEIC::Converter& converter, const Arguments& arguments)
        {
            ApplySettings(converter, arguments);
            // Zero stands for an option not given, here and for the pixel limit below, and leaves
            // the setting alone.
            if (arguments.threads != 0)
                converter.SetDecodingThreads(arguments.threads);
            HEIC::LimitSettings limits;
            if (arguments.maxPixels != 0)
                limits.maxImageArea = arguments.maxPixels;
            limits.maxConversionMemory = MemoryBudget::ConversionBound(MemoryBudget::Available(), memoryShare, arguments.maxMemory, arguments.strict);
            converter.SetLimits(limits);
        }
    }

    // True for a single input without an output directory where either end is a stream. A path
    // that cannot be examined gives false, as do a regular file and a directory, unless the output
    // is standard output.
    bool IsStreamConversion(const Arguments& arguments)
    {
        if (!arguments.outputDirectory.empty() || arguments.inputs.size() != 1)
            return false;
        struct stat status{};
        const std::string& input = arguments.inputs[0];
        return input == "-" || arguments.output == "-" ||
               (::stat(input.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode));
    }

    // Runs in fixed steps: open the report, read the photo, convert it in memory, write the image.
    // A failure from the reading on is printed, added to the report and ends the run with 1, and
    // the output is not touched before the conversion has succeeded. Expects exactly one input and
    // a format already set.
    int RunStreamConversion(const Arguments& arguments)
    {
        for (const std::string& warning : arguments.warnings)
            std::fprintf(stderr, "tessalume: warning: %s\n", warning.c_str());
        const auto started = std::chrono::steady_clock::now();
        const auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
        const std::string& input = arguments.inputs[0];
        const std::string& output = arguments.output;
        const std::string inputName = input == "-" ? "standard input" : input;
        // Opened first, so that a report that cannot be opened stops the run before any input is
        // consumed. The pointer lets the report outlive the try block, as it can be neither copied
        // nor moved.
        std::unique_ptr<Report> opened;
        try
        {
            opened = std::make_unique<Report>(arguments.report);
        }
        catch (const std::exception& error)
        {
            std::fprintf(stderr, "%s\n", ErrorLine(arguments.report, error.what()).c_str());
            return 1;
        }
        Report& report = *opened;

        std::vector<std::uint8_t> photo;
        std::string problem;
        const int descriptor = input == "-" ? STDIN_FILENO : ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            problem = std::string("cannot be opened: ") + std::strerror(errno);
        else
        {
            // The result needs no look here: a failure leaves its reason in problem, which is
            // tested below.
            ReadAll(descriptor, photo, problem);
            if (descriptor != STDIN_FILENO)
                ::close(descriptor);
        }
        if (!problem.empty())
        {
            std::fprintf(stderr, "%s\n", ErrorLine(inputName, problem).c_str());
            report.Add(input, output, "failed", problem, seconds());
            return 1;
        }

        HEIC::Converter converter;
        Configure(converter, arguments);
        std::vector<std::uint8_t> image;
        HEIC::ConversionResult result;
        LibraryFailure failure;
        try
        {
            if (arguments.command == Command::Thumbnail)
                converter.ExtractThumbnail(photo, image, *arguments.format, arguments.quality, &result);
            else
                converter.Convert(photo, image, *arguments.format, arguments.quality, arguments.keepEXIF, &result);
        }
        catch (const std::exception& error)
        {
            failure = ReadFailure(error);
        }
        // Printed before the failure is looked at, so that warnings held in the result of a
        // conversion that then failed are shown too.
        for (const HEIC::Warning& warning : result.warnings)
            std::fprintf(stderr, "%s: %s\n", inputName.c_str(), warning.text.c_str());
        if (arguments.command == Command::Thumbnail && failure.code == HEIC::ErrorCode::NoSuchItem)
            failure.message += " (the file has no thumbnail)";
        if (!failure.message.empty())
        {
            std::fprintf(stderr, "%s\n",
                         ErrorLine(inputName, FailureLine(inputName, output, failure, arguments.strict, arguments.verbosity > 0)).c_str());
            report.Add(input, output, "failed", failure.message, seconds(), failure.code ? HEIC::ErrorCodeName(*failure.code) : "");
            return 1;
        }
        problem = WriteOutput(output, image);
        if (!problem.empty())
        {
            std::fprintf(stderr, "tessalume: %s\n", problem.c_str());
            report.Add(input, output, "failed", problem, seconds());
            return 1;
        }
        report.Add(input, output, "ok", "", seconds());
        // Goes to stderr because stdout may be carrying the image.
        if (arguments.verbosity > 0)
            std::fprintf(stderr, "%s: %zu bytes -> %s in %.2f s\n", inputName.c_str(), photo.size(),
                         output == "-" ? "standard output" : output.c_str(), seconds());
        return 0;
    }
}
