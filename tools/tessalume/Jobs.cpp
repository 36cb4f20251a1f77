#include "Jobs.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>

#include <unistd.h>

#include "FileIdentity.hpp"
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

        // The extensions that HEIF files go by: a file so named is an input whatever it
        // holds, so that a photo that cannot be converted (an unfinished download, a damaged
        // copy) is a failure instead of vanishing from the batch.
        bool NamedAsHEIF(const std::string& path)
        {
            const std::string name = fs::path(path).filename().string();
            const std::size_t dot = name.rfind('.');
            if (dot == std::string::npos)
                return false;
            std::string extension = name.substr(dot + 1);
            std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            for (const char* heif : {"heic", "heif", "hif", "avif", "avci", "heics"})
                if (extension == heif)
                    return true;
            return false;
        }

        // Why a file of a batch is no input, or empty when it is one: a file named or
        // identified as HEIF is; so is a named one that cannot be looked into (missing,
        // unreadable), whose failure says why. A walked one that cannot be read is passed over
        // with a note, as is anything else. Only a file not named as HEIF is opened here, for
        // its first bytes: whether it is an input must be known before outputs are claimed.
        std::string ReasonToIgnore(const Input& input)
        {
            std::error_code error;
            const fs::file_status status = fs::status(input.path, error);
            if (!input.walked && fs::is_directory(status))
                return "is a directory (-r converts what it holds)";
            if (NamedAsHEIF(input.path))
                return {};
            const FileKind kind = KindOfFile(input.path);
            if (kind.heif)
                return {};
            if (!kind.other.empty())
                return "is " + kind.other + ", not a HEIF file";
            if (kind.regular)
                return "is not a HEIF file by its name or its content";
            if (fs::exists(status) && !fs::is_regular_file(status))
                return "is not a regular file";
            if (input.walked && ::access(input.path.c_str(), R_OK) != 0)
                return "cannot be read (" + std::string(std::strerror(errno)) + "), so is not known as a HEIF file";
            return {};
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

        // A job with the files that its input and output names lead to.
        struct Planned
        {
            Job job;
            FileIdentity input, output;
        };

        // Before anything is written, every output is checked against every input of the
        // batch, so that no conversion writes over a file that it or another one reads (p.heic
        // beside p.jpg, a HEIF file with another extension, into their own directory). An ignored
        // file is no input: a JPEG beside its HEIF photo is replaced as any earlier output is.
        // Of two inputs that would write one output, the first claims it.
        void RefuseLosingOutputs(std::vector<Planned>& planned)
        {
            std::map<std::string, std::string> readers;  // an existing input's file -> its name
            for (const Planned& one : planned)
                if (one.job.plan != Job::Plan::Ignore && one.input.exists)
                    readers.emplace(one.input.Key(), one.job.input);
            std::map<std::string, std::string> writers;  // output file -> input
            for (Planned& one : planned)
            {
                Job& job = one.job;
                if (job.plan != Job::Plan::Convert)
                    continue;
                const auto reader = one.output.exists ? readers.find(one.output.Key()) : readers.end();
                if (reader != readers.end())
                {
                    job.plan = Job::Plan::Fail;
                    const bool itself = one.output.Key() == one.input.Key();
                    job.message = "output " + job.output + " is the input " + (itself ? "itself" : reader->second) + ", which would be lost";
                    continue;
                }
                const auto writer = writers.emplace(one.output.Key(), job.input);
                if (!writer.second)
                {
                    job.plan = Job::Plan::Fail;
                    job.message = "output " + job.output + " would also be written from " + writer.first->second;
                }
            }
        }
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
        // with the library's message; in a batch, files that are neither named nor identified
        // as HEIF are passed over with a note.
        const bool batch = inputs.size() > 1 || arguments.recursive || !arguments.filesFrom.empty();
        std::vector<Planned> planned;
        std::set<std::string> seen;
        for (const Input& input : inputs)
        {
            Planned one;
            Job& job = one.job;
            job.input = input.path;
            if (arguments.outputDirectory.empty())
                job.output = arguments.output;
            else
                job.output = HEIC::MakeOutputPath(input.path, Join(arguments.outputDirectory, input.subdirectory), *arguments.format,
                                                  thumbnail ? ".thumb" : "", HEIC::NameSeparators::SlashOnly);
            one.input = IdentifyFile(job.input);
            one.output = IdentifyFile(job.output);
            // One file named twice for one output ("a/x.heic", "./a/x.heic") is one input.
            if (!seen.insert(one.input.Key() + "\n" + one.output.Key()).second)
                continue;
            // The conversion opens the file; listing it only looks at it.
            job.size = SizeOfFile(input.path);
            if (batch)
                job.message = ReasonToIgnore(input);
            if (!job.message.empty())
                job.plan = Job::Plan::Ignore;
            planned.push_back(std::move(one));
        }
        RefuseLosingOutputs(planned);

        std::vector<Job> jobs;
        jobs.reserve(planned.size());
        for (Planned& one : planned)
        {
            if (one.job.plan == Job::Plan::Ignore)
                one.job.output.clear();
            jobs.push_back(std::move(one.job));
        }
        return jobs;
    }
}
