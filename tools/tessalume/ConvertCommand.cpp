// convert and thumbnail: each file converted inside a Task of its own, several at once.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <thread>

#include <sched.h>
#include <unistd.h>

#include <Tessalume/Converter.hpp>
#include <Tessalume/Path.hpp>
#include <Tessalume/Task.hpp>

#include "Commands.hpp"
#include "ProgressBar.hpp"

namespace Tool
{
    namespace
    {
        struct Job
        {
            std::string input;
            std::string output;
            std::string error;  // set when the job cannot run at all
        };

        const char* ExtensionOf(HEIC::Converter::OutputFormat format)
        {
            return format == HEIC::Converter::OutputFormat::PNG ? ".png" : ".jpg";
        }

        // The machine's cores, or fewer when the process may run on fewer (taskset, cgroups).
        unsigned int UsableCores()
        {
            unsigned int cores = std::max(1u, std::thread::hardware_concurrency());
            cpu_set_t allowed;
            CPU_ZERO(&allowed);
            if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
                cores = std::min(cores, static_cast<unsigned int>(std::max(1, CPU_COUNT(&allowed))));
            return cores;
        }

        // One job per distinct input; two inputs that would write the same output are refused.
        std::vector<Job> MakeJobs(const Arguments& arguments)
        {
            std::vector<Job> jobs;
            if (arguments.outputDirectory.empty())
            {
                jobs.push_back({arguments.inputs.front(), arguments.output, {}});
                return jobs;
            }
            std::map<std::string, std::string> writers;  // output -> input
            std::vector<std::string> seen;
            for (const std::string& input : arguments.inputs)
            {
                if (std::find(seen.begin(), seen.end(), input) != seen.end())
                    continue;
                seen.push_back(input);
                const std::string name = HEIC::Path(input).GetFilenameWithoutExtension() + ExtensionOf(*arguments.format);
                const std::string output = (HEIC::Path(arguments.outputDirectory) + name).GetString();
                Job job{input, output, {}};
                const auto writer = writers.emplace(output, input);
                if (!writer.second)
                    job.error = "output " + output + " would also be written from " + writer.first->second;
                jobs.push_back(job);
            }
            return jobs;
        }
    }

    int RunConversions(const Arguments& arguments)
    {
        if (!arguments.outputDirectory.empty())
        {
            std::error_code error;
            std::filesystem::create_directories(arguments.outputDirectory, error);
            if (error || !std::filesystem::is_directory(arguments.outputDirectory))
            {
                std::fprintf(stderr, "%s\n", ErrorLine(arguments.outputDirectory, "cannot create the output directory" + (error ? ": " + error.message() : std::string())).c_str());
                return 1;
            }
        }

        const std::vector<Job> jobs = MakeJobs(arguments);
        const bool thumbnail = arguments.command == Command::Thumbnail;
        const bool interactive = isatty(STDERR_FILENO) == 1;
        ProgressBar progress(interactive, jobs.size());
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> converted{0};
        std::atomic<bool> failed{false};

        const unsigned int cores = UsableCores();
        unsigned int workers = arguments.jobs != 0 ? arguments.jobs : cores;
        workers = static_cast<unsigned int>(std::min<std::size_t>(workers, jobs.size()));
        // The cores are shared out: files at once, and the tiles of each file on the rest.
        const unsigned int decodingThreads = arguments.threads != 0 ? arguments.threads : std::max(1u, cores / std::max(1u, workers));

        const auto convert = [&](std::size_t index) {
            const Job& job = jobs[index];
            if (!job.error.empty())
            {
                progress.PrintLine(ErrorLine(job.input, job.error));
                failed = true;
                progress.Finish(index);
                return;
            }
            HEIC::Converter converter;
            converter.SetDecodingThreads(decodingThreads);
            converter.SetProgressCallback([&progress, index](double value, const std::string& text) { progress.Update(index, value, text); });
            std::string failure;
            std::string cause;
            HEIC::Task task([&] {
                try
                {
                    if (thumbnail)
                        converter.ExtractThumbnail(job.input, job.output, *arguments.format, arguments.quality);
                    else
                        converter.Convert(job.input, job.output, *arguments.format, arguments.quality, arguments.keepEXIF);
                }
                catch (const std::exception& error)
                {
                    failure = error.what();
                    cause = UnderlyingCause(error);
                }
            });
            if (arguments.verbose)
                task.SetLogMessageCallback([&progress, &job](const std::string& line) { progress.PrintLine(job.input + ": " + line); });
            try
            {
                task.Run();
                task.WaitUntilFinished();
            }
            catch (const std::exception& error)
            {
                failure = error.what();
                cause = UnderlyingCause(error);
            }
            // The library's message for a missing thumbnail says little to a person.
            if (thumbnail && failure == "Bad item ID")
                failure += " (the file has no thumbnail)";
            if (!failure.empty())
            {
                progress.PrintLine(ErrorLine(job.input, ExplainFailure(job.input, job.output, failure, cause, arguments.verbose)));
                failed = true;
            }
            else
                ++converted;
            progress.Finish(index);
        };

        std::vector<std::thread> threads;
        for (unsigned int i = 0; i < workers; ++i)
            threads.emplace_back([&] {
                for (std::size_t index; (index = next++) < jobs.size();)
                    convert(index);
            });
        for (std::thread& thread : threads)
            thread.join();
        progress.Close();
        // On a terminal the bar is gone: say what it came to.
        if (interactive)
            std::fprintf(stderr, "tessalume: %zu of %zu %s converted%s%s\n", converted.load(), jobs.size(), jobs.size() == 1 ? "file" : "files",
                         arguments.outputDirectory.empty() ? "" : " into ", arguments.outputDirectory.c_str());
        return failed ? 1 : 0;
    }
}
