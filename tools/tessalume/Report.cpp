/*
 * Writes one JSON object per line to a file or to standard output, or drops everything when no
 * path was given. The constructor settles which through the descriptor, and Add then formats a
 * line and writes it out. Threads may share one report, since the mutex keeps their lines from
 * mixing.
 */
#include "Report.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include "Json.hpp"

namespace Tool
{
    Report::Report(const std::string& path)
    {
        if (path.empty())
            return;
        if (path == "-")
        {
            descriptor = STDOUT_FILENO;
            return;
        }
        // Opened without truncating, so earlier lines stay, and with O_APPEND each write lands at
        // the file's current end.
        descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (descriptor < 0)
            throw std::runtime_error("cannot open the report: " + std::string(std::strerror(errno)));
        owned = true;
    }

    Report::~Report()
    {
        // Standard output is borrowed, so it stays open.
        if (owned)
            ::close(descriptor);
    }

    void Report::Add(const std::string& input, const std::string& output, const char* status, const std::string& message, double seconds,
                     const std::string& code)
    {
        if (descriptor < 0)
            return;
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.3f", seconds);
        const std::string line = JsonObject()
                                     .AddFileName("input", input)
                                     .AddFileName("output", output)
                                     .AddString("status", status)
                                     .AddString("message", message)
                                     .AddString("code", code)
                                     .Add("seconds", duration)
                                     .Text() +
                                 "\n";
        std::lock_guard<std::mutex> lock(mutex);
        std::size_t written = 0;
        // A write may take part of the line or be interrupted by a signal; the loop goes on from
        // the first byte not yet written.
        while (written < line.size())
        {
            const ssize_t count = ::write(descriptor, line.data() + written, line.size() - written);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            written += static_cast<std::size_t>(count);
        }
    }
}
