// The command line of the tessalume tool, read into one description of what to do.
#ifndef TESSALUME_TOOL_ARGUMENTS_HPP
#define TESSALUME_TOOL_ARGUMENTS_HPP

#include <cstdint>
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
        Command helpFor = Command::Help;  // with Help: the command whose help is asked for
        std::vector<std::string> inputs;
        std::string output;           // the one output file, when no directory is given
        std::string outputDirectory;  // -o DIR
        std::optional<HEIC::Converter::OutputFormat> format;
        bool formatGiven = false;     // -f, not the output's extension
        unsigned int quality = 90;
        bool qualityGiven = false;
        int compression = 6;       // -z: PNG deflate level, 0 to 9 (not with --strict); TIFF's, 1 to 9
        bool compressionGiven = false;
        HEIC::TIFFCompression tiffCompression = HEIC::TIFFCompression::Deflate;
        bool tiffCompressionGiven = false;
        bool lossless = false;     // --lossless: WebP's exact pixels
        bool keepEXIF = false;
        bool strip = false;        // no EXIF and no XMP in the outputs
        bool hdr = false;          // --hdr: a PQ or HLG photo's PNG keeps its HDR signal
        bool allImages = false;    // --all: every top-level image, as NAME-N.ext
        bool withAuxiliary = false;  // --with-aux: the auxiliary images of each converted image too
        unsigned int maxSide = 0;        // convert --max-side: the longer side at most; 0: kept
        unsigned int thumbnailSize = 0;  // thumbnail --size: the longer side exactly; 0: as stored
        HEIC::SRGBConversion srgb;       // --srgb, --intent, --no-icc
        bool intentGiven = false;
        bool sdr = false;          // --sdr: a JPEG without the image's gain map (no Ultra HDR)
        unsigned int jobs = 0;     // 0: as many as there are cores, and as memory allows
        unsigned int threads = 0;  // decoding threads per file; 0: the cores shared out
        std::uint64_t maxPixels = 0;  // --max-pixels: the image area limit; 0: the library's
        std::uint64_t maxMemory = 0;  // --max-memory: bytes one conversion may be estimated at; 0: none
        int verbosity = 0;         // -v: a line per file; -vv: the library's log lines too
        bool strict = false;       // the library's documented behaviour, nothing wider
        bool recursive = false;    // -r: directories walked, the tree mirrored under -o DIR
        bool skipExisting = false;
        bool frames = false;       // --frames: every frame of an image sequence, NAME-F.ext
        std::string filesFrom;     // --files-from FILE ("-": standard input)
        std::string report;        // --report FILE ("-": standard output)
        bool json = false;         // info --json
        // Options that contradict each other without making the command impossible.
        std::vector<std::string> warnings;
    };

    // A command line that cannot be carried out as written.
    class UsageError : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    // Throws UsageError.
    Arguments ParseArguments(const std::vector<std::string>& words);

    // The format that an output name's extension asks for (.jpg, .jpeg, .png, any case: the
    // table of formats, encoding/Formats.hpp).
    std::optional<HEIC::Converter::OutputFormat> FormatOfName(const std::string& name);

    // The help text of one command, or of the tool (Command::Help).
    const char* UsageText(Command command);
}

#endif
