// The work of a convert or thumbnail run: one job per distinct input, with its output name,
// made before anything is converted, so that names are claimed only by files that will be
// converted and no output can overwrite an input of the batch.
#ifndef TESSALUME_TOOL_JOBS_HPP
#define TESSALUME_TOOL_JOBS_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "Arguments.hpp"

namespace Tool
{
    struct Job
    {
        enum class Plan
        {
            Convert,
            Ignore,  // in a batch, neither named nor identified as HEIF: a note, no output, no failure
            Fail   // cannot be converted as asked: `message` says why
        };
        std::string input;
        std::string output;
        Plan plan = Plan::Convert;
        std::string message;
        std::uint64_t size = 0;  // of the input, as found
    };

    // Throws std::runtime_error when the --files-from list cannot be read.
    std::vector<Job> MakeJobs(const Arguments& arguments);
}

#endif
