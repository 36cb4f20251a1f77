// --report FILE: one JSON line per input, appended as each input ends, so that a batch
// engine can follow a run and a restarted run adds to the lines of the one before.
#ifndef TESSALUME_TOOL_REPORT_HPP
#define TESSALUME_TOOL_REPORT_HPP

#include <mutex>
#include <string>

namespace Tool
{
    class Report
    {
    public:
        // "" writes nothing; "-" standard output. Throws std::runtime_error when the file
        // cannot be opened for appending.
        explicit Report(const std::string& path);
        ~Report();
        Report(const Report&) = delete;
        Report& operator=(const Report&) = delete;

        // status: "ok", "failed", "skipped" (its output exists) or "ignored" (no HEIF file). Each line goes out whole, in one write.
        // code: the library's ErrorCode name of a failure, empty when the tool itself refused
        // or nothing failed.
        void Add(const std::string& input, const std::string& output, const char* status, const std::string& message, double seconds,
                 const std::string& code = {});

    private:
        int descriptor = -1;
        bool owned = false;
        std::mutex mutex;
    };
}

#endif
