/*
 * Turns the words of a command line into one checked set of arguments, or throws a UsageError
 * whose message is meant for the user. The words are first sorted into command, options and
 * operands without regard to the command, because options may stand before it. Once the command is
 * known, each option is held against the table of who takes it and then stored. For conversions a
 * last pass settles inputs, output and format, and refuses or warns about combinations, which can
 * be judged only when all options are in. Requests for help and for the version leave before these
 * checks.
 */
#include "Arguments.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include <Tessalume/Limits.hpp>

#include "encoding/Formats.hpp"
#include "foundation/PathText.hpp"

namespace Tool
{
    namespace
    {
        using Format = HEIC::Converter::OutputFormat;

        // The largest side that --max-side and --size take: JPEG's.
        constexpr unsigned long MaxSide = 65535;

        // Which commands take an option.
        enum Takers : unsigned
        {
            // One bit for each command, so that an option can name several takers and be tested
            // with a single &.
            ForConvert = 1,
            ForThumbnail = 2,
            ForInfo = 4,
            ForConversions = ForConvert | ForThumbnail,
            ForAll = ForConvert | ForThumbnail | ForInfo,
        };

        // The long name is the option's identity, by which Apply and ReadOption know it; a short
        // name is only another way to find the row.
        struct Option
        {
            const char* shortName;  // may be null
            const char* longName;
            bool takesValue;
            unsigned takers;
        };

        // A new option needs a row here and a branch in Apply. With the row alone it would be
        // accepted and do nothing. The exceptions are --help and --version, which ReadOption notes
        // as it meets them.
        const Option options[] = {
            {"-o", "--output-dir", true, ForConversions},
            {"-f", "--format", true, ForConversions},
            {"-q", "--quality", true, ForConversions},
            {"-z", "--compression", true, ForConversions},
            {nullptr, "--tiff-compression", true, ForConversions},
            {nullptr, "--lossless", false, ForConversions},
            {nullptr, "--keep-exif", false, ForConvert},
            {nullptr, "--strip", false, ForConvert},
            {nullptr, "--hdr", false, ForConvert},
            {nullptr, "--all", false, ForConvert},
            {nullptr, "--with-aux", false, ForConvert},
            {nullptr, "--frames", false, ForConvert},
            {nullptr, "--max-side", true, ForConvert},
            {nullptr, "--size", true, ForThumbnail},
            {nullptr, "--srgb", false, ForConversions},
            {nullptr, "--intent", true, ForConversions},
            {nullptr, "--no-icc", false, ForConversions},
            {nullptr, "--sdr", false, ForConvert},
            {"-j", "--jobs", true, ForConversions},
            {"-t", "--threads", true, ForConversions},
            {nullptr, "--max-pixels", true, ForConversions},
            {nullptr, "--max-memory", true, ForConversions},
            {"-r", "--recursive", false, ForConversions},
            {nullptr, "--skip-existing", false, ForConversions},
            {nullptr, "--files-from", true, ForConversions},
            {nullptr, "--report", true, ForConversions},
            {nullptr, "--json", false, ForInfo},
            {nullptr, "--strict", false, ForAll},
            {"-v", "--verbose", false, ForAll},
            {"-h", "--help", false, ForAll},
            {nullptr, "--version", false, ForAll},
        };

        // Names must match in full; abbreviations are not known. A null short name has to be
        // skipped, since a string must not be compared with a null pointer. The result points into
        // the table, which lasts as long as the program, so it can be kept.
        const Option* FindOption(const std::string& word)
        {
            for (const Option& option : options)
                if ((option.shortName && word == option.shortName) || word == option.longName)
                    return &option;
            return nullptr;
        }

        // ParseArguments calls this only after help and version have been dealt with, so the
        // default is not reached from there.
        unsigned TakerOf(Command command)
        {
            switch (command)
            {
            case Command::Convert: return ForConvert;
            case Command::Thumbnail: return ForThumbnail;
            case Command::Info: return ForInfo;
            default: return ForAll;
            }
        }

        const char* NameOf(Command command)
        {
            switch (command)
            {
            case Command::Convert: return "convert";
            case Command::Thumbnail: return "thumbnail";
            case Command::Info: return "info";
            default: return "tessalume";
            }
        }

        // There is no word for the version, which is asked for by its option only.
        std::optional<Command> CommandOf(const std::string& word)
        {
            if (word == "convert")
                return Command::Convert;
            if (word == "thumbnail")
                return Command::Thumbnail;
            if (word == "info")
                return Command::Info;
            if (word == "help")
                return Command::Help;
            return std::nullopt;
        }

        // Takes plain decimal digits, with both bounds included. The digits are tested first
        // because strtoul would also take leading spaces and a sign, and would turn -3 into a huge
        // number. Emptiness is tested apart, as all_of is true for an empty text.
        unsigned long ParseNumber(const std::string& option, const std::string& text, unsigned long low, unsigned long high)
        {
            if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
                throw UsageError(option + " needs a number, not '" + text + "'");
            // strtoul sets errno on overflow but does not clear it on success, so an old error
            // would otherwise refuse a good number.
            errno = 0;
            const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
            if (errno != 0 || value < low || value > high)
                throw UsageError(option + " must be from " + std::to_string(low) + " to " + std::to_string(high));
            return value;
        }

        // A byte count with an optional K, M, G or T, alone or followed by B or iB, in any case,
        // all powers of 1024, and a fraction: 1048576, 512M, 512MB, 1.5G, 2GiB.
        std::uint64_t ParseSize(const std::string& option, const std::string& text)
        {
            // Builds the error and leaves the throwing to its callers.
            const auto refuse = [&] { return UsageError(option + " needs a size (bytes, or with K, M, G or T: 512M, 1.5G, 2GiB), not '" + text + "'"); };
            // The end of the part not yet read: the suffix is taken off from the back, and what
            // remains must be the number. For 1.5G the unit is 2^30, the whole part gives
            // 1073741824 bytes and the fraction 536870912 more, 1610612736 in all.
            std::size_t end = text.size();
            const auto lower = [&](std::size_t at) { return static_cast<char>(std::tolower(static_cast<unsigned char>(text[at]))); };
            bool binary = false;  // "iB", which needs a unit before it
            // Tested before the single B, which would take only the last letter of 2GiB and leave
            // an i where the unit is looked for.
            if (end >= 2 && lower(end - 2) == 'i' && lower(end - 1) == 'b')
            {
                end -= 2;
                binary = true;
            }
            else if (end >= 1 && lower(end - 1) == 'b')
                --end;  // "512B" is bytes
            std::uint64_t unit = 1;
            // The place of the letter in the string gives the power of 1024: k is at 0 and makes
            // 2^10, t is at 3 and makes 2^40.
            const std::size_t power = end >= 1 ? std::string("kmgt").find(lower(end - 1)) : std::string::npos;
            if (power != std::string::npos)
            {
                unit = 1ull << (10 * (power + 1));
                --end;
            }
            else if (binary)
                throw refuse();
            const std::string number = text.substr(0, end);
            const std::size_t point = number.find('.');
            // Without a point, `point` is npos and this takes the whole text.
            const std::string whole = number.substr(0, point);
            const std::string fraction = point == std::string::npos ? std::string() : number.substr(point + 1);
            const auto digits = [](const std::string& part) { return std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); }); };
            // Digits are needed on both sides of a point, so .5G and 1.G are refused. Nine digits
            // at most in the fraction keep the scale and the product below within bounds.
            if (whole.empty() || !digits(whole) || !digits(fraction) || fraction.size() > 9 || (point != std::string::npos && fraction.empty()))
                throw refuse();
            errno = 0;
            const unsigned long long value = std::strtoull(whole.c_str(), nullptr, 10);
            // The limit is divided instead of the value multiplied, so that the product below
            // cannot wrap: 16777215T still passes, 16777216T does not.
            if (errno != 0 || value > UINT64_MAX / unit)
                throw UsageError(option + " must be a size above 0, not '" + text + "'");
            std::uint64_t bytes = value * unit;
            if (!fraction.empty())
            {
                // The scale follows from the number of digits, so leading zeros keep their weight:
                // 05 is 5 / 100.
                std::uint64_t scale = 1;
                for (std::size_t i = 0; i < fraction.size(); ++i)
                    scale *= 10;
                // The fraction's bytes, without overflow: unit is at most 2^40, the fraction below 10^9.
                const unsigned __int128 part = static_cast<unsigned __int128>(std::strtoull(fraction.c_str(), nullptr, 10)) * unit / scale;
                if (part > UINT64_MAX - bytes)
                    throw UsageError(option + " must be a size above 0, not '" + text + "'");
                bytes += static_cast<std::uint64_t>(part);
            }
            // Besides a plain 0 this catches a fraction that comes to less than one byte: 0.5
            // without a unit gives 5 * 1 / 10 = 0.
            if (bytes == 0)
                throw UsageError(option + " must be a size above 0, not '" + text + "'");
            return bytes;
        }

        // The parts of messages that name formats, from the table of formats.
        using Description = HEIC::FormatDescription;
        // These small functions are handed to ListFormats, the first group to pick formats and the
        // last three to write them, so a message follows the table when a format is added or gains
        // a setting.
        bool Every(const Description&) { return true; }
        bool KeepsStoredEXIF(const Description& format) { return format.metadata.storedEXIF; }
        bool ReadsQuality(const Description& format) { return format.readsQuality; }
        bool KeepsHDR(const Description& format) { return format.metadata.codingPoints; }
        bool ReadsCompressionLevel(const Description& format) { return format.readsCompressionLevel; }
        bool ReadsCompressionMethod(const Description& format) { return format.readsCompressionMethod; }
        bool ReadsLossless(const Description& format) { return format.readsLossless; }
        std::string NameOf(const Description& format) { return format.name; }
        std::string TitleOf(const Description& format) { return format.title; }
        std::string DottedExtensionOf(const Description& format) { return std::string(".") + format.extensions[0]; }

        // The error lists the names of all formats.
        Format ParseFormat(const std::string& text)
        {
            if (const Description* format = HEIC::FindFormat(text))
                return format->id;
            throw UsageError("unknown format '" + text + "' (use " + HEIC::ListFormats(Every, NameOf) + ")");
        }

        // Only these exact lower-case words are accepted.
        HEIC::TIFFCompression ParseTIFFCompression(const std::string& text)
        {
            if (text == "deflate")
                return HEIC::TIFFCompression::Deflate;
            if (text == "lzw")
                return HEIC::TIFFCompression::LZW;
            if (text == "none")
                return HEIC::TIFFCompression::None;
            throw UsageError("unknown TIFF compression '" + text + "' (use deflate, lzw or none)");
        }

        // One option as written, with its value, checked against the command once it is known.
        struct Given
        {
            // Points into the table of options and is not null, since ReadOption refuses a word
            // that it does not find there.
            const Option* option;
            std::string written;  // as on the command line, for messages
            std::string value;
        };

        // Stores one option. ParseArguments calls this in the order of the command line, so the
        // last of several values wins, -q 80 -q 90 giving 90, while -v adds up. Values are checked
        // here one by one; how options go together is left to CheckConversion, as the others may
        // not have been read yet.
        void Apply(Arguments& arguments, const Given& given)
        {
            const std::string name = given.option->longName;
            const std::string& value = given.value;
            const std::string& word = given.written;
            if (name == "--output-dir")
                arguments.outputDirectory = value;
            else if (name == "--format")
            {
                arguments.format = ParseFormat(value);
                // Tells a format that the user named from one that CheckConversion fills in later.
                arguments.formatGiven = true;
            }
            else if (name == "--quality")
            {
                arguments.quality = static_cast<unsigned int>(ParseNumber(word, value, 0, 100));
                // The value alone cannot show whether the user gave it or it is the default, and
                // only a given one deserves a warning when the format does not use it. The flags
                // for both compression settings serve the same end.
                arguments.qualityGiven = true;
            }
            else if (name == "--compression")
            {
                arguments.compression = static_cast<int>(ParseNumber(word, value, 0, 9));
                arguments.compressionGiven = true;
            }
            else if (name == "--tiff-compression")
            {
                arguments.tiffCompression = ParseTIFFCompression(value);
                arguments.tiffCompressionGiven = true;
            }
            else if (name == "--lossless")
                arguments.lossless = true;
            else if (name == "--keep-exif")
                arguments.keepEXIF = true;
            else if (name == "--strip")
                arguments.strip = true;
            else if (name == "--all")
                arguments.allImages = true;
            else if (name == "--with-aux")
                arguments.withAuxiliary = true;
            else if (name == "--frames")
                arguments.frames = true;
            else if (name == "--max-side")
                arguments.maxSide = static_cast<unsigned int>(ParseNumber(word, value, 1, MaxSide));
            else if (name == "--size")
                arguments.thumbnailSize = static_cast<unsigned int>(ParseNumber(word, value, 1, MaxSide));
            else if (name == "--srgb")
                arguments.srgb.enabled = true;
            else if (name == "--intent")
            {
                // Both words are checked before the choice below, which would take anything but
                // "relative" for perceptual.
                if (value != "perceptual" && value != "relative")
                    throw UsageError("--intent is perceptual or relative, not '" + value + "'");
                arguments.srgb.intent = value == "relative" ? HEIC::RenderingIntent::RelativeColorimetric : HEIC::RenderingIntent::Perceptual;
                arguments.intentGiven = true;
            }
            else if (name == "--no-icc")
                arguments.srgb.writeProfile = false;
            else if (name == "--sdr")
                arguments.sdr = true;
            else if (name == "--jobs")
                arguments.jobs = static_cast<unsigned int>(ParseNumber(word, value, 1, 1024));
            else if (name == "--threads")
                arguments.threads = static_cast<unsigned int>(ParseNumber(word, value, 1, 1024));
            else if (name == "--max-pixels")
                arguments.maxPixels = ParseNumber(word, value, 1, HEIC::Limits::MaxImageArea);
            else if (name == "--max-memory")
                arguments.maxMemory = ParseSize(word, value);
            else if (name == "--recursive")
                arguments.recursive = true;
            else if (name == "--skip-existing")
                arguments.skipExisting = true;
            else if (name == "--files-from")
            {
                // An empty name, as from --files-from=, has to be refused here, because
                // CheckConversion reads an empty filesFrom as the option not being given.
                if (value.empty())
                    throw UsageError("--files-from needs a file name (or - for standard input)");
                arguments.filesFrom = value;
            }
            else if (name == "--report")
            {
                if (value.empty())
                    throw UsageError("--report needs a file name (or - for standard output)");
                arguments.report = value;
            }
            else if (name == "--json")
                arguments.json = true;
            else if (name == "--strict")
                arguments.strict = true;
            else if (name == "--hdr")
                arguments.hdr = true;
            else if (name == "--verbose")
                ++arguments.verbosity;
        }

        // A command line's words sorted, before the command is known: options may stand before
        // the command as well as after it.
        struct CommandLine
        {
            // Empty until the first word that is no option.
            std::optional<Command> command;
            Command helpFor = Command::Help;  // with the help command: the command named after it
            // In the order written, which Apply relies on for repeated options.
            std::vector<Given> given;
            std::vector<std::string> operands;
            bool help = false, version = false;
        };

        // A word that is no option: the command, the command that help is asked for, or an operand.
        void ReadOperand(const std::string& word, CommandLine& line)
        {
            // The first operand has to be a command. After help, the first word that names another
            // command becomes its topic: "help convert" sets helpFor to Convert. Other words join
            // the operands, which ParseArguments does not look at for help.
            if (!line.command)
            {
                line.command = CommandOf(word);
                if (!line.command)
                    throw UsageError("unknown command '" + word + "'");
            }
            else if (*line.command == Command::Help && line.helpFor == Command::Help && CommandOf(word))
                line.helpFor = *CommandOf(word);
            else
                line.operands.push_back(word);
        }

        // The option at words[at], with its value, which may be the next word (then `at` moves
        // on to it).
        void ReadOption(const std::vector<std::string>& words, std::size_t& at, CommandLine& line)
        {
            // A copy, since the name is cut out of it below.
            std::string word = words[at];
            // Short options that take no value may be written together: -rv is -r -v, -vv is -v
            // twice; one that takes a value takes the rest of the word (-rq80) or the next one.
            if (word.size() > 2 && word[1] != '-')
                if (const Option* first = FindOption(word.substr(0, 2)); first && !first->takesValue)
                {
                    // The first letter is recorded, and the rest is read again as a word of its
                    // own: -rvq80 gives -r, then -vq80 gives -v, then -q80 gives -q with 80.
                    line.given.push_back({first, word.substr(0, 2), {}});
                    // The copy has as many words as the original, so when the last letter takes
                    // its value from the next word, the moved index is right for the caller's list
                    // too. An unknown letter is reported from this copy: -rx complains of -x.
                    std::vector<std::string> rest(words);
                    rest[at] = "-" + word.substr(2);
                    return ReadOption(rest, at, line);
                }
            // --name=value and -xVALUE are the same as --name value and -x value.
            std::optional<std::string> attached;
            if (word.compare(0, 2, "--") == 0)
            {
                // Only the first equals sign divides, so a value may hold more of them:
                // --report=a=b gives a=b.
                const std::size_t equals = word.find('=');
                if (equals != std::string::npos)
                {
                    attached = word.substr(equals + 1);
                    word = word.substr(0, equals);
                }
            }
            else if (word.size() > 2)
            {
                // An equals sign is not special after a short name: -q=80 has the value =80, which
                // is then refused as a number.
                attached = word.substr(2);
                word = word.substr(0, 2);
            }
            const Option* option = FindOption(word);
            if (!option)
                throw UsageError("unknown option '" + words[at] + "'");
            Given one{option, word, {}};
            // An attached value counts even when it is empty, as in --report=. Otherwise the next
            // word is taken whatever it looks like, so a value may begin with a dash, or be a lone
            // one for standard input or output.
            if (option->takesValue)
            {
                if (attached)
                    one.value = *attached;
                else if (at + 1 < words.size())
                    one.value = words[++at];
                else
                    throw UsageError(word + " needs a value");
            }
            else if (attached)
                throw UsageError(word + " takes no value");
            const std::string name = option->longName;
            // Noted while reading, because ParseArguments answers both requests before it asks
            // whether the command takes the options.
            line.help = line.help || name == "--help";
            line.version = line.version || name == "--version";
            line.given.push_back(one);
        }

        CommandLine ReadWords(const std::vector<std::string>& words)
        {
            CommandLine line;
            bool optionsEnded = false;
            for (std::size_t i = 0; i < words.size(); ++i)
            {
                const std::string& word = words[i];
                // A lone dash is too short for an option and counts as an operand, the name for
                // standard input or output. After -- every word is an operand, even one that
                // begins with a dash.
                if (optionsEnded || word.size() < 2 || word[0] != '-')
                    ReadOperand(word, line);
                else if (word == "--")
                    optionsEnded = true;
                else
                    ReadOption(words, i, line);
            }
            return line;
        }

        // The options that change the pixels.
        void CheckPixelSteps(const Arguments& arguments)
        {
            // Names the first of the three that was asked for, so that a single message does for
            // them all. A side of 0 means not given, which is sound because the parser refuses 0
            // as a value.
            const char* asked = arguments.maxSide != 0 ? "--max-side" : arguments.thumbnailSize != 0 ? "--size" : arguments.srgb.enabled ? "--srgb" : nullptr;
            if (asked && arguments.strict)
                throw UsageError(std::string(asked) + " does not go with --strict, which writes what the library always wrote");
            if (arguments.srgb.enabled && arguments.hdr)
                throw UsageError("--srgb and --hdr contradict each other: --srgb tone-maps an HDR photo into sRGB, --hdr keeps its signal");
            // The profile is written by default, so false here can only come from --no-icc. This
            // waits until all options are in, since --srgb may come after the two that depend on
            // it.
            if (!arguments.srgb.enabled && (arguments.intentGiven || !arguments.srgb.writeProfile))
                throw UsageError(std::string(arguments.intentGiven ? "--intent" : "--no-icc") + " applies with --srgb only");
        }

        // Settles the two forms of a conversion, one INPUT with one OUTPUT or any number of inputs
        // with -o DIR, then checks the options against each other and against the format. Both
        // forms leave arguments.format set, on which the second half relies. What cannot be
        // honoured throws; a setting that would merely have no effect adds a warning.
        void CheckConversion(Arguments& arguments, const std::vector<std::string>& operands)
        {
            const bool listed = !arguments.filesFrom.empty();
            if (arguments.outputDirectory.empty())
            {
                if (arguments.recursive || listed)
                    throw UsageError(std::string(arguments.recursive ? "-r" : "--files-from") + " needs an output directory: -o DIR");
                if (operands.size() != 2)
                    throw UsageError(operands.size() < 2 ? "needs an INPUT and an OUTPUT (or INPUT... -o DIR)"
                                                         : "several inputs need an output directory: -o DIR");
                arguments.inputs = {operands[0]};
                arguments.output = operands[1];
                // A dash has no extension to tell the format from, so this gets its own message
                // before the name is examined.
                if (arguments.output == "-" && !arguments.format)
                    throw UsageError("writing standard output (-) needs its format: -f " + HEIC::ListFormats(Every, NameOf));
                if (arguments.output == "-" && arguments.report == "-")
                    throw UsageError("--report - and the output - would both write standard output");
                // The format that the name suggests is kept apart from the one asked for: -f wins,
                // and a disagreement between them gives only a warning.
                const std::optional<Format> named = FormatOfName(arguments.output);
                if (!arguments.format)
                    arguments.format = named;
                if (!arguments.format)
                    throw UsageError("cannot tell the format from '" + arguments.output + "': name it " + HEIC::ListFormats(Every, DottedExtensionOf) +
                                     ", or use -f");
                if (named && *named != *arguments.format)
                {
                    const Description& format = HEIC::DescribeFormat(*arguments.format);
                    arguments.warnings.push_back(std::string("-f ") + format.name + " writes " + format.title + " into " + arguments.output +
                                                 ", whose name says " + HEIC::DescribeFormat(*named).title);
                }
            }
            else
            {
                // With a list from --files-from the command line itself may name no input.
                if (operands.empty() && !listed)
                    throw UsageError("needs at least one INPUT");
                for (const std::string& operand : operands)
                    if (operand == "-")
                        throw UsageError("- (standard input or output) is for one INPUT and one OUTPUT, not with -o DIR");
                arguments.inputs = operands;
                // There is no output name to judge by in this form. formatGiven stays false, which
                // marks this as a default.
                if (!arguments.format)
                    arguments.format = Format::JPEG;
            }
            // Dashes were refused above for the form with a directory, where output also stays
            // empty, so this can match only with one INPUT and one OUTPUT.
            if ((arguments.allImages || arguments.withAuxiliary || arguments.frames) &&
                (arguments.output == "-" || std::find(arguments.inputs.begin(), arguments.inputs.end(), "-") != arguments.inputs.end()))
                throw UsageError(std::string(arguments.allImages ? "--all" : arguments.withAuxiliary ? "--with-aux" : "--frames") +
                                 " writes several files: not from standard input or to standard output");
            if (arguments.frames && arguments.strict)
                throw UsageError("--frames does not go with --strict, which converts the primary image only");
            if (arguments.strip && arguments.strict)
                throw UsageError("--strip does not go with --strict, which writes what the library always wrote");
            CheckPixelSteps(arguments);
            // Either would lose what the other was asked to keep or leave out (the GPS position).
            if (arguments.strip && arguments.keepEXIF)
                throw UsageError("--strip and --keep-exif contradict each other: --strip writes no EXIF, --keep-exif carries the file's EXIF block");
            // The format is set by now on every path that gets here, so it can be dereferenced.
            const Description& format = HEIC::DescribeFormat(*arguments.format);
            if (arguments.hdr && arguments.strict)
                throw UsageError("--hdr does not go with --strict, which reads HDR samples as SDR as the library always did");
            // This and the next check refuse, because the output would lack the very thing that
            // was asked to be kept.
            if (arguments.hdr && !KeepsHDR(format))
                throw UsageError("--hdr applies to " + HEIC::ListFormats(KeepsHDR, TitleOf) + " output only");
            if (!format.metadata.storedEXIF && arguments.keepEXIF)
                throw UsageError("--keep-exif applies to " + HEIC::ListFormats(KeepsStoredEXIF, TitleOf) + " output only");
            // From here on the settings do not matter to the chosen format, so the conversion can
            // go on and the user is only told.
            if (!format.readsQuality && arguments.qualityGiven)
                arguments.warnings.push_back("-q applies to " + HEIC::ListFormats(ReadsQuality, TitleOf) + " only: " + format.title +
                                             " output has no quality setting");
            if (!format.readsCompressionLevel && arguments.compressionGiven)
                arguments.warnings.push_back("-z applies to " + HEIC::ListFormats(ReadsCompressionLevel, TitleOf) + " only: " + format.title +
                                             " output has no compression level");
            else if (arguments.strict && arguments.compressionGiven && format.documentedWriter != nullptr)
                arguments.warnings.push_back(std::string("-z is left unused with --strict, which writes ") + format.documentedWriter);
            if (!format.readsCompressionMethod && arguments.tiffCompressionGiven)
                arguments.warnings.push_back("--tiff-compression applies to " + HEIC::ListFormats(ReadsCompressionMethod, TitleOf) + " only: " +
                                             format.title + " output has no such setting");
            if (!format.readsLossless && arguments.lossless)
                arguments.warnings.push_back("--lossless applies to " + HEIC::ListFormats(ReadsLossless, TitleOf) + " only: " + format.title +
                                             " output has no such setting");
        }
    }

    // Gives nothing both for a name without a point and for an extension that the library does not
    // know; CheckConversion then asks for -f, unless a format was given. The point is looked for
    // first, so a file called just "jpg" is not taken for a JPEG.
    std::optional<HEIC::Converter::OutputFormat> FormatOfName(const std::string& name)
    {
        const std::string file = HEIC::PathText::NameOf(name);
        if (file.find('.') == std::string::npos)
            return std::nullopt;
        if (const HEIC::FormatDescription* format = HEIC::FormatOfExtension(HEIC::PathText::ExtensionOf(file)))
            return format->id;
        return std::nullopt;
    }

    Arguments ParseArguments(const std::vector<std::string>& words)
    {
        if (words.empty())
            throw UsageError("no command given");
        // Throws for an unknown command or option and for a missing value, so those errors come
        // even when help is asked for.
        const CommandLine line = ReadWords(words);
        Arguments arguments;
        // Help goes before everything else, the version included. Options that the command does
        // not take are not reported then, nor are missing operands.
        if (line.help || (line.command && *line.command == Command::Help))
        {
            arguments.command = Command::Help;
            // "convert --help" and "help convert" both end with Convert here. Help itself as the
            // value means that no command was named.
            arguments.helpFor = line.command && *line.command != Command::Help ? *line.command : line.helpFor;
            return arguments;
        }
        if (line.version)
        {
            arguments.command = Command::Version;
            return arguments;
        }
        // Reached when there were only options, such as a lone -v.
        if (!line.command)
            throw UsageError("no command given");
        arguments.command = *line.command;
        for (const Given& one : line.given)
        {
            // Checked before the value is looked at, so that an option foreign to the command is
            // reported as unknown and not for a bad value.
            if ((one.option->takers & TakerOf(arguments.command)) == 0)
                throw UsageError("unknown option '" + one.written + "' for " + NameOf(arguments.command));
            Apply(arguments, one);
        }

        // This command writes no picture, so it skips the checks of a conversion, and its
        // arguments may have no format set.
        if (arguments.command == Command::Info)
        {
            if (line.operands.empty())
                throw UsageError("info needs at least one INPUT");
            arguments.inputs = line.operands;
            return arguments;
        }
        CheckConversion(arguments, line.operands);
        return arguments;
    }
}
