// The command line of the tessalume tool, read into one description of what to do.
#ifndef TESSALUME_TOOL_ARGUMENTS_HPP
#define TESSALUME_TOOL_ARGUMENTS_HPP

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <Tessalume/Converter.hpp>

namespace Tool
{
    enum class Command
    {
        Help,
        Version,
        Convert,
        Thumbnail,
        Info
    };

    struct Arguments
    {
        Command command = Command::Help;
        std::vector<std::string> inputs;
        std::string output;           // the one output file, when no directory is given
        std::string outputDirectory;  // -o DIR
        std::optional<HEIC::Converter::OutputFormat> format;
        unsigned int quality = 90;
        bool keepEXIF = false;
        unsigned int jobs = 0;     // 0: as many as there are cores
        unsigned int threads = 0;  // decoding threads per file; 0: the cores shared out
        bool verbose = false;
    };

    // A command line that cannot be carried out as written.
    class UsageError : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    // Throws UsageError.
    Arguments ParseArguments(const std::vector<std::string>& words);

    // The format that an output name's extension asks for (.jpg, .jpeg, .png, any case).
    std::optional<HEIC::Converter::OutputFormat> FormatOfName(const std::string& name);

    extern const char* const usageText;
}

#endif
