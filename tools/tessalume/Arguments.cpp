#include "Arguments.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace Tool
{
    const char* const usageText =
        "Usage:\n"
        "  tessalume convert [options] INPUT OUTPUT\n"
        "  tessalume convert [options] INPUT... -o DIR\n"
        "  tessalume thumbnail [options] INPUT OUTPUT\n"
        "  tessalume thumbnail [options] INPUT... -o DIR\n"
        "  tessalume info INPUT...\n"
        "  tessalume --help | --version\n"
        "\n"
        "convert writes the primary image of each HEIC file, thumbnail its thumbnail, as JPEG\n"
        "or PNG, turned upright. info describes each file's items.\n"
        "\n"
        "Options:\n"
        "  -o, --output-dir DIR  write every output into DIR, named after its input\n"
        "                        (created when missing)\n"
        "  -f, --format FORMAT   jpeg or png; by default the extension of OUTPUT\n"
        "                        (.jpg, .jpeg or .png), or jpeg with -o\n"
        "  -q, --quality N       JPEG quality from 0 to 100 (default 90)\n"
        "      --keep-exif       JPEG only: keep the stored orientation and carry the\n"
        "                        file's EXIF block, whose orientation tag then applies\n"
        "  -j, --jobs N          convert up to N files at once (default: one per core)\n"
        "  -t, --threads N       decode the tiles of each file on N threads (default:\n"
        "                        the cores left to each file of those converted at once)\n"
        "  -v, --verbose         print the library's log lines on stderr, and beside\n"
        "                        a failure's message what caused it\n"
        "  -h, --help            print this help\n"
        "      --version         print the version\n"
        "\n"
        "Exit status: 0 when every file was converted, 1 when one failed, 2 on bad usage.\n";

    namespace
    {
        std::string Lower(std::string text)
        {
            std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return text;
        }

        unsigned long ParseNumber(const std::string& option, const std::string& text, unsigned long low, unsigned long high)
        {
            if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
                throw UsageError(option + " needs a number, not '" + text + "'");
            errno = 0;
            const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
            if (errno != 0 || value < low || value > high)
                throw UsageError(option + " must be from " + std::to_string(low) + " to " + std::to_string(high));
            return value;
        }

        HEIC::Converter::OutputFormat ParseFormat(const std::string& text)
        {
            const std::string name = Lower(text);
            if (name == "jpeg" || name == "jpg")
                return HEIC::Converter::OutputFormat::JPEG;
            if (name == "png")
                return HEIC::Converter::OutputFormat::PNG;
            throw UsageError("unknown format '" + text + "' (use jpeg or png)");
        }
    }

    std::optional<HEIC::Converter::OutputFormat> FormatOfName(const std::string& name)
    {
        const std::size_t slash = name.find_last_of('/');
        const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
        const std::size_t dot = file.find_last_of('.');
        if (dot == std::string::npos)
            return std::nullopt;
        const std::string extension = Lower(file.substr(dot + 1));
        if (extension == "jpg" || extension == "jpeg")
            return HEIC::Converter::OutputFormat::JPEG;
        if (extension == "png")
            return HEIC::Converter::OutputFormat::PNG;
        return std::nullopt;
    }

    Arguments ParseArguments(const std::vector<std::string>& words)
    {
        Arguments arguments;
        if (words.empty())
            throw UsageError("no command given");
        const std::string& command = words.front();
        if (command == "-h" || command == "--help" || command == "help")
            return arguments;
        if (command == "--version")
        {
            arguments.command = Command::Version;
            return arguments;
        }
        if (command == "convert")
            arguments.command = Command::Convert;
        else if (command == "thumbnail")
            arguments.command = Command::Thumbnail;
        else if (command == "info")
            arguments.command = Command::Info;
        else
            throw UsageError("unknown command '" + command + "'");

        const bool converts = arguments.command != Command::Info;
        std::vector<std::string> operands;
        bool optionsEnded = false;
        for (std::size_t i = 1; i < words.size(); ++i)
        {
            std::string word = words[i];
            if (optionsEnded || word.size() < 2 || word[0] != '-')
            {
                operands.push_back(word);
                continue;
            }
            if (word == "--")
            {
                optionsEnded = true;
                continue;
            }
            // --name=value and -xVALUE are the same as --name value and -x value.
            std::optional<std::string> attached;
            if (word.compare(0, 2, "--") == 0)
            {
                const std::size_t equals = word.find('=');
                if (equals != std::string::npos)
                {
                    attached = word.substr(equals + 1);
                    word = word.substr(0, equals);
                }
            }
            else if (word.size() > 2)
            {
                attached = word.substr(2);
                word = word.substr(0, 2);
            }
            const auto value = [&]() -> std::string {
                if (attached)
                    return *attached;
                if (i + 1 >= words.size())
                    throw UsageError(word + " needs a value");
                return words[++i];
            };
            const auto flag = [&] {
                if (attached)
                    throw UsageError(word + " takes no value");
            };
            if (word == "-h" || word == "--help")
            {
                flag();
                arguments.command = Command::Help;
                return arguments;
            }
            if (!converts)
                throw UsageError("unknown option '" + words[i] + "' for info");
            if (word == "-o" || word == "--output-dir")
                arguments.outputDirectory = value();
            else if (word == "-f" || word == "--format")
                arguments.format = ParseFormat(value());
            else if (word == "-q" || word == "--quality")
                arguments.quality = static_cast<unsigned int>(ParseNumber(word, value(), 0, 100));
            else if (word == "-j" || word == "--jobs")
                arguments.jobs = static_cast<unsigned int>(ParseNumber(word, value(), 1, 1024));
            else if (word == "-t" || word == "--threads")
                arguments.threads = static_cast<unsigned int>(ParseNumber(word, value(), 1, 1024));
            else if (word == "-v" || word == "--verbose")
            {
                flag();
                arguments.verbose = true;
            }
            else if (word == "--keep-exif" && arguments.command == Command::Convert)
            {
                flag();
                arguments.keepEXIF = true;
            }
            else
                throw UsageError("unknown option '" + words[i] + "'");
        }

        if (!converts)
        {
            if (operands.empty())
                throw UsageError("info needs at least one INPUT");
            arguments.inputs = operands;
            return arguments;
        }
        if (arguments.outputDirectory.empty())
        {
            if (operands.size() != 2)
                throw UsageError(operands.size() < 2 ? "needs an INPUT and an OUTPUT (or INPUT... -o DIR)"
                                                     : "several inputs need an output directory: -o DIR");
            arguments.inputs = {operands[0]};
            arguments.output = operands[1];
            if (!arguments.format)
                arguments.format = FormatOfName(arguments.output);
            if (!arguments.format)
                throw UsageError("cannot tell the format from '" + arguments.output + "': name it .jpg or .png, or use -f");
        }
        else
        {
            if (operands.empty())
                throw UsageError("needs at least one INPUT");
            arguments.inputs = operands;
            if (!arguments.format)
                arguments.format = HEIC::Converter::OutputFormat::JPEG;
        }
        if (*arguments.format == HEIC::Converter::OutputFormat::PNG && arguments.keepEXIF)
            throw UsageError("--keep-exif applies to JPEG output only");
        return arguments;
    }
}
