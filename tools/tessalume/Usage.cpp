// The help texts: one for the tool, one for each command.
#include "Arguments.hpp"

namespace Tool
{
    namespace
    {
        // Shown for any command that UsageText does not single out. The adjacent literals join
        // into one constant at compile time, so each line must bring its own line break; without
        // one, two lines of help would run together. The exit statuses are a contract with
        // scripts: 130 and 143 follow the shell's custom of 128 plus the signal's number, SIGINT
        // being 2 and SIGTERM 15.
        const char* const toolText =
            "Usage:\n"
            "  tessalume convert [options] INPUT OUTPUT\n"
            "  tessalume convert [options] INPUT... -o DIR\n"
            "  tessalume thumbnail [options] INPUT OUTPUT\n"
            "  tessalume thumbnail [options] INPUT... -o DIR\n"
            "  tessalume info [--json] INPUT...\n"
            "  tessalume --help | COMMAND --help | --version\n"
            "\n"
            "convert writes the primary image of each HEIF file, thumbnail its thumbnail, as JPEG\n"
            "or PNG, turned upright. info describes each file's items. Options may come before\n"
            "or after the command; 'tessalume COMMAND --help' lists a command's options.\n"
            "An INPUT of - is standard input (a pipe such as /dev/stdin is read likewise), an\n"
            "OUTPUT of - is standard output, with -f: tessalume convert -f jpeg - - <in >out\n"
            "\n"
            "Exit status: 0 when every file was converted (or skipped), 1 when one failed, 2 on\n"
            "bad usage, 130 or 143 when interrupted by SIGINT or SIGTERM.\n";

        // The options that convert and thumbnail share, set into the middle of both texts, so a
        // change here shows in both. Nothing ties the text to the code, and the two must be kept
        // in step by hand: the report's fields are those of Report::Add, the three quarters of
        // --max-memory is memoryShare in the stream conversion, and 536870912 pixels is 2 to the
        // power of 29, or 512 times 1024 times 1024. Continuation lines start with 24 spaces to
        // stay under the descriptions. The last line is --help, so the options of one command
        // alone follow after it.
        const char* const conversionOptions =
            "  -o, --output-dir DIR  write every output into DIR, named after its input\n"
            "                        (created when missing)\n"
            "  -f, --format FORMAT   jpeg, png, tiff or webp; by default the extension of\n"
            "                        OUTPUT (.jpg, .jpeg, .png, .tif, .tiff or .webp, any\n"
            "                        case), or jpeg with -o\n"
            "  -q, --quality N       JPEG and lossy WebP quality from 0 to 100 (default 90)\n"
            "  -z, --compression N   PNG compression from 0 (none) to 9 (smallest, slowest;\n"
            "                        default 6), deflated on the decoding threads; not with\n"
            "                        --strict, which keeps libpng's file; TIFF's deflate\n"
            "                        level from 1 to 9 (default 6)\n"
            "      --tiff-compression deflate, lzw or none: how TIFF strips are compressed\n"
            "                        (default deflate)\n"
            "      --lossless        WebP without loss: the exact pixels (-q unused)\n"
            "  -r, --recursive       walk the directories among the inputs, take their HEIF\n"
            "                        files and mirror the tree under -o DIR\n"
            "      --skip-existing   leave an output that exists, unless empty; its input is skipped\n"
            "      --files-from FILE read more inputs from FILE, one a line (- for stdin)\n"
            "      --report FILE     append one JSON line per input to FILE (- for stdout):\n"
            "                        input, output, status (ok, failed, skipped, ignored),\n"
            "                        message, code, seconds\n"
            "  -j, --jobs N          convert up to N files at once (default: one per core,\n"
            "                        fewer when their images would not fit in memory)\n"
            "  -t, --threads N       decode the tiles of each file on N threads (default:\n"
            "                        the cores left to each file of those converted at once)\n"
            "      --max-pixels N    refuse images larger than N pixels (default and most:\n"
            "                        536870912)\n"
            "      --max-memory SIZE refuse a file whose conversion is estimated to need more\n"
            "                        than SIZE bytes (K, M, G, T: 512M, 1.5G, 2GiB; default: three\n"
            "                        quarters of the available memory, none with --strict)\n"
            "      --srgb            convert the pixels from the image's ICC profile (or nclx\n"
            "                        colour) to sRGB, and write the sRGB profile in its place\n"
            "      --intent INTENT   with --srgb: perceptual (default) or relative\n"
            "      --no-icc          with --srgb: write no ICC profile\n"
            "      --strict          the library's documented behaviour, nothing wider\n"
            "  -v, --verbose         a line per file (size, output, time), and beside a\n"
            "                        failure's message what caused it; -vv adds the\n"
            "                        library's log lines\n"
            "  -h, --help            print this help\n";

        // Built at run time because conversionOptions is a pointer: the compiler joins
        // neighbouring literals only with each other, so the shared options have to be added
        // through std::string. The options listed after them belong to convert alone; --keep-exif,
        // for one, becomes an argument of Converter::Convert that the call to ExtractThumbnail
        // does not take.
        std::string MakeConvertText()
        {
            // The std::string around the first literal is needed, since two character pointers
            // cannot be added; from there each + appends to a string. That literal ends with the
            // Options heading, so the shared options must come straight after it. The names
            // promised for --all and --with-aux are made by ListPictureOutputs: out.jpg gives
            // out-1.jpg and out-2.jpg, and a depth map of the first becomes out-1-depth.jpg. For
            // --frames the padding follows the count, so twelve frames run from 01 to 12.
            return std::string("Usage:\n"
                               "  tessalume convert [options] INPUT OUTPUT\n"
                               "  tessalume convert [options] INPUT... -o DIR\n"
                               "\n"
                               "Writes the primary image of each HEIF file as JPEG, PNG, TIFF or WebP, turned\n"
                               "upright.\n"
                               "Inputs of a batch that are no HEIF files (by their content) are skipped with\n"
                               "a note. IMG_0001.HEIC gives DIR/IMG_0001.jpg.\n"                               "\n"
                               "INPUT - reads standard input; OUTPUT - writes standard output (needs -f).\n"
                               "\n"
                               "Options:\n") +
                   conversionOptions +
                   "      --keep-exif       JPEG only: keep the stored orientation and carry the\n"
                   "                        file's EXIF block, whose orientation tag then applies\n"
                   "      --strip           write no EXIF and no XMP (the ICC profile stays); by\n"
                   "                        default both are carried, the EXIF orientation set to\n"
                   "                        upright, and the output keeps the input's time\n"
                   "      --hdr             PNG only: a PQ or HLG photo keeps its HDR signal in\n"
                   "                        16 bits with a cICP chunk, and a photo with a gain map\n"
                   "                        is written at its full headroom in PQ; by default PQ\n"
                   "                        and HLG photos are tone-mapped to SDR (sRGB)\n"
                   "      --all             every image the file shows, not only the primary one,\n"
                   "                        as NAME-1.jpg, NAME-2.jpg, ... in the file's order\n"
                   "      --with-aux        the auxiliary images of each image too: NAME-depth.png,\n"
                   "                        NAME-alpha.png, NAME-gainmap.png, others by their type\n"
                   "                        (grey where they are, 16 bits in a PNG where deeper)\n"
                   "      --frames          every frame of an image sequence (a burst, an animation)\n"
                   "                        as NAME-F.ext, F from 1 zero-padded to the count's\n"
                   "                        width; a file without one as without --frames. A file\n"
                   "                        whose only picture is a sequence gives its first frame\n"
                   "                        by default. Beside --all as NAME-frame-F.ext. Not with\n"
                   "                        --strict\n"
                   "      --max-side N      scale down so that the longer side is at most N pixels\n"
                   "                        (1 to 65535), never up\n"
                   "      --sdr             JPEG: the SDR picture alone; by default a photo with an\n"
                   "                        HDR gain map gives an Ultra HDR JPEG, the map after it\n";
        }

        // Same construction as the text for convert: heading, shared options, then what thumbnail
        // alone accepts. An option that both commands take belongs in conversionOptions, or the
        // two help texts would drift apart.
        std::string MakeThumbnailText()
        {
            return std::string("Usage:\n"
                               "  tessalume thumbnail [options] INPUT OUTPUT\n"
                               "  tessalume thumbnail [options] INPUT... -o DIR\n"
                               "\n"
                               "Writes the thumbnail of each HEIF file as JPEG, PNG, TIFF or WebP, turned\n"
                               "upright; a file that stores none gets one scaled down from its primary image (longer side\n"
                               "320; not with --strict). IMG_0001.HEIC gives DIR/IMG_0001.thumb.jpg.\n"                               "\n"
                               "INPUT - reads standard input; OUTPUT - writes standard output (needs -f).\n"
                               "\n"
                               "Options:\n") +
                   conversionOptions +
                   "      --size N          a thumbnail whose longer side is exactly N pixels (1 to\n"
                   "                        65535): the stored one scaled when it is that large, else\n"
                   "                        made from the primary image; an image smaller fails\n";
        }

        // A plain constant, as nothing from the shared options goes into it. Its --strict,
        // --verbose and --help lines stand on their own: rewording them in conversionOptions does
        // not reach this text, and --verbose promises less here, with no line per file.
        const char* const infoText =
            "Usage:\n"
            "  tessalume info [options] INPUT...\n"
            "\n"
            "Describes each file: brands, primary image, thumbnail, EXIF, items and their\n"
            "references, and the tracks of an image sequence (handler, codec, size, samples,\n"
            "duration, frame rate). What cannot be read is marked as such, and the rest\n"
            "still shown.\n"
            "\n"
            "Options:\n"
            "      --json            one JSON object per file, a line each\n"
            "      --strict          the library's documented behaviour, nothing wider\n"
            "  -v, --verbose         beside a failure's message, what caused it\n"
            "  -h, --help            print this help\n";
    }

    // Picks the help text for a command. The pointer returned refers to storage that lasts until
    // the program ends, so the caller needs no copy and must not free it.
    const char* UsageText(Command command)
    {
        // Static, because a pointer from c_str lives only as long as its string: with an ordinary
        // local the caller would receive a dangling one. Both texts are built on the first call,
        // whichever command is asked for, and then reused; the language makes this initialisation
        // run once even when several threads call at the same time.
        static const std::string convertText = MakeConvertText();
        static const std::string thumbnailText = MakeThumbnailText();
        switch (command)
        {
        case Command::Convert: return convertText.c_str();
        case Command::Thumbnail: return thumbnailText.c_str();
        case Command::Info: return infoText;
        // Covers every command without a case of its own, so a command added later shows the
        // tool's text until it gets one, and the usual compiler warning about unhandled
        // enumerators stays silent.
        default: return toolText;
        }
    }
}
