/*
 * Measures a fuzzed file against size bounds, converts the images that fit and checks what each
 * conversion leaves on disk. RunFuzzedConversions opens the file once for the measuring, then sets
 * up one converter and passes each conversion to Run as a lambda. Run treats a std::runtime_error
 * as an orderly failure and lets CheckOutcome inspect the output directory. That directory is
 * shared by all inputs of the process, so it has to be empty again before the next conversion
 * starts. A broken expectation aborts, which the fuzzer reports as a crash.
 */
#include "FuzzedConversions.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <Tessalume/File.hpp>
#include <Tessalume/Options.hpp>

namespace
{
    // Bounds the area and also each side alone, which keeps the product of two accepted sides far
    // below 64 bits.
    constexpr std::uint64_t MaxFuzzedImageArea = 1024 * 1024;
    constexpr std::size_t MaxFuzzedTileCount = 64;
    constexpr std::size_t MaxFuzzedLayerCount = 8;

    // A directory of this process's own, made on construction and removed on destruction. An abort
    // runs no destructors, so after a crash the directory and its files stay.
    class OutputDirectory
    {
    public:
        OutputDirectory()
        {
            // On Linux /dev/shm is held in memory, which spares the disk the many small files;
            // /tmp serves where it is not writable.
            std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
            pattern += "/tessalume-fuzz-XXXXXX";
            // mkdtemp writes the final name over the X characters, so it needs a writable buffer
            // that ends in a null byte.
            std::vector<char> text(pattern.begin(), pattern.end());
            text.push_back('\0');
            if (!mkdtemp(text.data()))
                std::abort();
            path = text.data();
        }
        ~OutputDirectory()
        {
            // rmdir removes only an empty directory, so the files go first.
            Clear();
            rmdir(path.c_str());
        }
        std::vector<std::string> List() const
        {
            std::vector<std::string> names;
            if (DIR* directory = opendir(path.c_str()))
            {
                // Only the two standard entries are skipped. A temporary file whose name starts
                // with a dot is still listed, and so still counts as left behind.
                while (dirent* entry = readdir(directory))
                    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                        names.push_back(entry->d_name);
                closedir(directory);
            }
            return names;
        }
        void Clear() const
        {
            // List has read all names and closed the directory before the first unlink, so nothing
            // is removed during the reading.
            for (const auto& name : List())
                unlink((path + "/" + name).c_str());
        }
        std::string path;
    };

    // The bound for the strict rules: the image and its linked tiles. Exceptions from the queries
    // pass through to RunFuzzedConversions, which then skips the input.
    bool SmallEnough(const HEIC::File& file, unsigned int id)
    {
        HEIC::ImageSize size = file.GetItemDimensions(id);
        // The area alone is not enough: sides of 2^32 and 2^32 wrap to a product of 0. The tests
        // of each side catch that.
        if (size.width * size.height > MaxFuzzedImageArea ||
            size.width > MaxFuzzedImageArea || size.height > MaxFuzzedImageArea)
            return false;
        std::vector<unsigned int> tiles = file.GetLinkedItemIDs(id);
        if (tiles.size() > MaxFuzzedTileCount)
            return false;
        for (auto tile : tiles)
        {
            HEIC::ImageSize tileSize = file.GetItemDimensions(tile);
            if (tileSize.width * tileSize.height > MaxFuzzedImageArea ||
                tileSize.width > MaxFuzzedImageArea || tileSize.height > MaxFuzzedImageArea)
                return false;
        }
        return true;
    }

    // The limits are inclusive: 1024 by 1024 fits exactly, 1025 by 1024 does not. The side tests
    // reject sizes whose product wrapped.
    bool AreaFits(const HEIC::ImageSize& size)
    {
        return size.width * size.height <= MaxFuzzedImageArea && size.width <= MaxFuzzedImageArea &&
               size.height <= MaxFuzzedImageArea;
    }

    // The wide mode draws an image also from a grid's own reference, an overlay's layers and
    // an alpha plane: each is bounded the same way. A query that fails here fails the
    // conversion too, quickly, so the file is converted.
    bool WideSmallEnough(const HEIC::File& file, unsigned int id, unsigned depth = 0)
    {
        // This call stays outside the try block, so a file whose basic queries throw is skipped,
        // while a failure in the queries below still returns true.
        if (!SmallEnough(file, id))
            return false;
        try
        {
            if (!AreaFits(file.GetItemUprightSize(id)))
                return false;
            const std::string type = file.GetItemType(id);
            if (type == "grid")
            {
                const std::vector<unsigned int> tiles = file.GetReferencedItemIDs(id, "dimg");
                if (tiles.size() > MaxFuzzedTileCount)
                    return false;
                for (auto tile : tiles)
                    if (!AreaFits(file.GetItemDimensions(tile)))
                        return false;
            }
            if (type == "iovl")
            {
                const HEIC::OverlayLayout overlay = file.GetItemOverlayLayout(id);
                // An overlay is accepted only at depth 0. One that serves as a layer or as an
                // alpha plane is refused, so overlays cannot multiply each other's layers.
                if (!AreaFits(overlay.canvasSize) || overlay.layers.size() > MaxFuzzedLayerCount || depth > 0)
                    return false;
                for (const HEIC::OverlayLayer& layer : overlay.layers)
                    if (!WideSmallEnough(file, layer.itemID, depth + 1))
                        return false;
            }
            // An ID of 0 stands for no alpha plane. A real one goes through the whole check, its
            // own tiles included.
            const unsigned int alpha = file.GetItemAlphaID(id);
            if (alpha != 0 && !WideSmallEnough(file, alpha, depth + 1))
                return false;
        }
        catch (const std::runtime_error&)
        {
        }
        return true;
    }

    // The length is passed because some signatures contain null bytes, where strlen would stop
    // early. A file shorter than the signature does not match.
    bool StartsWith(const std::string& path, const char* signature, std::size_t length)
    {
        std::FILE* stream = std::fopen(path.c_str(), "rb");
        if (!stream)
            return false;
        std::vector<char> head(length);
        bool matches = std::fread(head.data(), 1, length, stream) == length &&
                       std::memcmp(head.data(), signature, length) == 0;
        std::fclose(stream);
        return matches;
    }

    // Expects the directory to have been empty before the conversion, since any other file in it
    // counts against this one.
    void CheckOutcome(const OutputDirectory& directory, const std::string& name, bool succeeded)
    {
        std::vector<std::string> names = directory.List();
        if (!succeeded)
        {
            if (!names.empty())
            {
                std::fprintf(stderr, "failed conversion left %s behind\n", names.front().c_str());
                std::abort();
            }
            return;
        }
        const auto endsWith = [&name](const char* ending) {
            const std::size_t length = std::strlen(ending);
            return name.size() > length && name.compare(name.size() - length, length, ending) == 0;
        };
        std::string output = directory.path + "/" + name;
        // JPEG is the default, and the endings below replace the result. The TIFF signatures cover
        // both byte orders, each in the classic form (*) and as BigTIFF (+).
        bool valid = StartsWith(output, "\xff\xd8\xff", 3);
        if (endsWith(".png"))
            valid = StartsWith(output, "\x89PNG\r\n\x1a\n", 8);
        else if (endsWith(".tif"))
            valid = StartsWith(output, "II*\0", 4) || StartsWith(output, "MM\0*", 4) || StartsWith(output, "II+\0", 4) || StartsWith(output, "MM\0+", 4);
        else if (endsWith(".webp"))
            valid = StartsWith(output, "RIFF", 4);
        // The count is tested first, so front() is never called on an empty list.
        if (names.size() != 1 || names.front() != name || !valid)
        {
            std::fprintf(stderr, "successful conversion left a wrong directory state\n");
            std::abort();
        }
        // Without this the finished output would make the check of the next conversion fail.
        directory.Clear();
    }

    // Only std::runtime_error counts as a failed conversion; another exception escapes and ends
    // the process. The check runs after the handler, when the conversion's objects have been
    // destroyed and had their chance to clean up.
    template <typename Conversion>
    void Run(const OutputDirectory& directory, const std::string& name, Conversion conversion)
    {
        bool succeeded = false;
        try
        {
            conversion(HEIC::Path(directory.path + "/" + name));
            succeeded = true;
        }
        catch (const std::runtime_error&)
        {
        }
        CheckOutcome(directory, name, succeeded);
    }
}


namespace
{
    // The pixels in memory, as the Python module takes them: its description agrees with them.
    void DecodePrimary(const HEIC::Converter& converter, const HEIC::Path& path, bool wide)
    {
        try
        {
            HEIC::FileOptions options;
            options.wideMode = wide;
            const HEIC::File file(path, options);
            const unsigned int item = file.GetPrimaryItemID();
            const HEIC::DecodedImage described = converter.DescribeDecoding(file, item);
            const HEIC::DecodedImage decoded = converter.Decode(file, item);
            // The buffer must have exactly the described size: 100 by 50 pixels with 3 channels of
            // 16 bits need 100 * 50 * 3 * 16 / 8 = 30000 bytes. Multiplying before dividing keeps
            // the result exact.
            if (decoded.pixels.size() != decoded.size.width * decoded.size.height * decoded.channels * decoded.bitsPerSample / 8 ||
                described.channels != decoded.channels || described.bitsPerSample != decoded.bitsPerSample)
                std::abort();
        }
        catch (const std::runtime_error&)
        {
        }
    }
}

void RunFuzzedConversions(const HEIC::Path& path, const FuzzedConversionSettings& settings)
{
    // Made on the first call and kept for the rest of the process, so that not every input creates
    // a directory.
    static OutputDirectory directory;
    const bool wide = settings.wideMode;
    bool primaryFits = false, thumbnailFits = false;
    unsigned int auxiliary = 0;  // the primary image's first that fits
    try
    {
        HEIC::FileOptions options;
        options.wideMode = wide;
        HEIC::File file(path, options);
        primaryFits = wide ? WideSmallEnough(file, file.GetPrimaryItemID()) : SmallEnough(file, file.GetPrimaryItemID());
        thumbnailFits = wide ? WideSmallEnough(file, file.GetPrimaryThumbnailID()) : SmallEnough(file, file.GetPrimaryThumbnailID());
        const std::vector<HEIC::AuxiliaryImage> auxiliaries = file.GetAuxiliaryImages(file.GetPrimaryItemID());
        // The wide check is used under the strict rules too. Only the first auxiliary image is
        // tried, and when it is too large the ID stays 0 and no conversion runs for it.
        if (!auxiliaries.empty() && WideSmallEnough(file, auxiliaries.front().itemID))
            auxiliary = auxiliaries.front().itemID;
    }
    catch (const std::runtime_error&)
    {
        // One failing query skips the whole input, even when an image measured before it had
        // fitted.
        return;
    }

    HEIC::Converter converter;
    converter.SetWideMode(wide);
    converter.SetDecodingThreads(settings.decodingThreads);
    converter.SetMetadataMode(settings.metadataMode);
    converter.SetHDRMode(settings.hdrMode);
    converter.SetUltraHDR(settings.ultraHDR);
    if (settings.pixelSteps)
    {
        converter.SetMaxSide(17);
        converter.SetSRGBConversion({true, HEIC::RenderingIntent::Perceptual, true});
        // The size may send it to the primary image, which must fit then too.
        if (primaryFits)
            converter.SetThumbnailSize(9);
    }
    converter.SetProgressCallback([](double value, const std::string& text) {
        // The range test is written as a negation so that NaN, which fails every comparison,
        // aborts too.
        if (!(value >= 0.0 && value <= 1.0) || text.empty())
            std::abort();
    });
    const unsigned int quality = settings.quality;
    using Format = HEIC::Converter::OutputFormat;
    if (primaryFits)
    {
        // The ending of each name selects the signature that CheckOutcome looks for, so it must
        // agree with the format passed to Convert.
        Run(directory, "out.jpg", [&](const HEIC::Path& output) {
            converter.Convert(path, output, Format::JPEG, quality, settings.keepEXIF);
        });
        Run(directory, "out.png", [&](const HEIC::Path& output) {
            converter.Convert(path, output, Format::PNG, quality, false);
        });
        // The other formats, one an input: TIFF places the file's EXIF block in its own
        // directories, WebP in its chunk.
        const bool tiff = quality % 2 == 1;
        // The parity of the quality picks the format: 37 writes a TIFF file, 74 a WebP file.
        Run(directory, tiff ? "out.tif" : "out.webp", [&](const HEIC::Path& output) {
            converter.Convert(path, output, tiff ? Format::TIFF : Format::WebP, quality, false);
        });
    }
    if (auxiliary != 0)
        Run(directory, "auxiliary.png", [&](const HEIC::Path& output) {
            converter.ConvertImage(path, auxiliary, output, Format::PNG, quality, false);
        });
    if (thumbnailFits)
        Run(directory, "thumbnail.jpg", [&](const HEIC::Path& output) {
            converter.ExtractThumbnail(path, output, Format::JPEG, quality);
        });
    // Nothing is written to disk here, so this goes without Run and its directory check.
    if (primaryFits)
        DecodePrimary(converter, path, wide);
}
