#include "Jobs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>

#include <sys/stat.h>

#include "FileKind.hpp"
#include "conversion/OutputNaming.hpp"

namespace Tool
{
    namespace
    {
        namespace fs = std::filesystem;

        // An input and the directory below -o DIR that mirrors where it was found.
        struct Input
        {
            std::string path;
            std::string subdirectory;
            bool walked = false;  // found by -r, not named
        };

        std::vector<std::string> ReadList(const std::string& name)
        {
            std::ifstream file;
            if (name != "-")
            {
                file.open(name);
                if (!file)
                    throw std::runtime_error(name + ": cannot read the list of inputs: " + std::strerror(errno));
            }
            std::istream& in = name == "-" ? std::cin : file;
            std::vector<std::string> paths;
            for (std::string line; std::getline(in, line);)
            {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (!line.empty())
                    paths.push_back(line);
            }
            return paths;
        }

        // The regular files below `root`, in name order, with the directory of each relative to it.
        void Walk(const std::string& root, std::vector<Input>& inputs)
        {
            std::vector<Input> found;
            std::error_code error;
            for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end; !error && it != end;
                 it.increment(error))
            {
                std::error_code statusError;
                if (!it->is_regular_file(statusError))
                    continue;
                const fs::path relative = it->path().lexically_relative(root).parent_path();
                found.push_back({it->path().string(), relative.string(), true});
            }
            std::sort(found.begin(), found.end(), [](const Input& a, const Input& b) { return a.path < b.path; });
            inputs.insert(inputs.end(), found.begin(), found.end());
        }

        std::string MirroredDirectory(const std::string& path)
        {
            fs::path mirrored;
            for (const fs::path& part : fs::path(path).lexically_normal().parent_path().relative_path())
                if (part != ".." && part != ".")
                    mirrored /= part;
            return mirrored.string();
        }

        std::string Join(const std::string& directory, const std::string& subdirectory)
        {
            if (subdirectory.empty())
                return directory;
            return (fs::path(directory) / subdirectory).string();
        }
    }

    bool SameFile(const std::string& a, const std::string& b)
    {
        struct stat first{}, second{};
        return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }

    std::vector<Job> MakeJobs(const Arguments& arguments)
    {
        std::vector<Input> inputs;
        for (const std::string& operand : arguments.inputs)
        {
            std::error_code error;
            if (arguments.recursive && fs::is_directory(operand, error))
                Walk(operand, inputs);
            else
                inputs.push_back({operand, {}, false});
        }
        // With -r, a listed file keeps its place in the tree: its directory, as listed, is
        // mirrored below -o DIR (a leading slash and any ".." dropped), so that files of one
        // name in different directories do not meet.
        if (!arguments.filesFrom.empty())
            for (const std::string& path : ReadList(arguments.filesFrom))
                inputs.push_back({path, arguments.recursive ? MirroredDirectory(path) : std::string(), false});

        const bool thumbnail = arguments.command == Command::Thumbnail;
        // A file named on its own is given to the library whatever it holds, so that it fails
        // with the library's message; in a batch, files that are plainly something else are
        // passed over.
        const bool batch = inputs.size() > 1 || arguments.recursive || !arguments.filesFrom.empty();
        std::vector<Job> jobs;
        std::map<std::string, std::string> writers;  // output -> input
        std::set<std::string> seen;
        for (const Input& input : inputs)
        {
            if (!seen.insert(input.path).second)
                continue;
            const FileKind kind = KindOfFile(input.path);
            if (input.walked && !kind.heif)
                continue;  // -r takes the HEIF files of a tree and nothing else
            Job job;
            job.input = input.path;
            job.size = kind.size;
            std::error_code error;
            if (batch && !input.walked && fs::is_directory(input.path, error))
            {
                job.plan = Job::Plan::Skip;
                job.message = "is a directory (-r converts what it holds)";
                jobs.push_back(job);
                continue;
            }
            if (batch && kind.regular && !kind.heif && !kind.other.empty())
            {
                job.plan = Job::Plan::Skip;
                job.message = "is " + kind.other + ", not a HEIF file";
                jobs.push_back(job);
                continue;
            }
            if (arguments.outputDirectory.empty())
                job.output = arguments.output;
            else
                job.output = HEIC::MakeOutputPath(input.path, Join(arguments.outputDirectory, input.subdirectory), *arguments.format,
                                                  thumbnail ? ".thumb" : "");
            const auto writer = writers.emplace(job.output, job.input);
            if (!writer.second)
            {
                job.plan = Job::Plan::Fail;
                job.message = "output " + job.output + " would also be written from " + writer.first->second;
            }
            else if (SameFile(job.input, job.output))
            {
                job.plan = Job::Plan::Fail;
                job.message = "output " + job.output + " is the input itself, which would be lost";
            }
            jobs.push_back(job);
        }
        return jobs;
    }
}
