// tessalume: HEIC photos to JPEG or PNG files from the command line.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Arguments.hpp"
#include "Commands.hpp"

namespace Tool
{
    // The text carries no trailing newline: file "a.heic" with message "bad" gives "tessalume:
    // a.heic: bad".
    std::string ErrorLine(const std::string& file, const std::string& message)
    {
        return "tessalume: " + file + ": " + message;
    }
}

int main(int argc, char** argv)
{
    // Skips argv[0], the program name, so the parser sees just the user's words.
    const std::vector<std::string> words(argv + 1, argv + argc);
    Tool::Arguments arguments;
    try
    {
        // Parsing has its own try block so that a usage error exits with 2 and a help hint, while
        // a std::exception from running the command exits with 1.
        arguments = Tool::ParseArguments(words);
    }
    catch (const Tool::UsageError& error)
    {
        std::fprintf(stderr, "tessalume: %s\nTry 'tessalume --help'.\n", error.what());
        return 2;
    }
    try
    {
        switch (arguments.command)
        {
        case Tool::Command::Help:
            std::fputs(Tool::UsageText(arguments.helpFor), stdout);
            return 0;
        case Tool::Command::Version:
            std::printf("tessalume %s\n", TESSALUME_VERSION);
            return 0;
        case Tool::Command::Info:
            return Tool::RunInfo(arguments);
        case Tool::Command::Convert:
        // Shares the call with Convert; arguments.command still tells the two apart.
        case Tool::Command::Thumbnail:
            return Tool::RunConversions(arguments);
        }
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "tessalume: %s\n", error.what());
        return 1;
    }
    // Reached only when command matches no case, since each case returns.
    return 0;
}
