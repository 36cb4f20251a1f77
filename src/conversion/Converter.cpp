// One HEIC image item to one JPEG or PNG file, and the batches built on it.
#include "Tessalume/Converter.hpp"

#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include <ISOBMFF/ISOBMFF.hpp>

#include "Tessalume/BitmapImage.hpp"
#include "Tessalume/HEVCDecoder.hpp"
#include "Tessalume/JPEGEncoder.hpp"
#include "Tessalume/Limits.hpp"
#include "Tessalume/PNGEncoder.hpp"
#include "Tessalume/Task.hpp"
#include "Tessalume/YUV420PDecoder.hpp"
#include "conversion/EXIFData.hpp"
#include "conversion/OutputFile.hpp"
#include "foundation/PIMPL.hpp"

namespace HEIC
{
    namespace
    {
        unsigned int PrimaryItem(const File& file) { return file.GetPrimaryItemID(); }
        unsigned int PrimaryThumbnail(const File& file) { return file.GetPrimaryThumbnailID(); }

        // Frees a working buffer as soon as the next stage no longer needs it.
        template <typename T>
        void Release(T& buffer)
        {
            T().swap(buffer);
        }
    }

    class Converter::IMPL
    {
    public:
        IMPL() = default;
        // A copy never carries the progress callback over.
        IMPL(const IMPL&) {}

        void ReportProgress(std::uint64_t step, std::uint64_t total, const std::string& text)
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (progressCallback && total != 0)
                progressCallback(static_cast<double>(step) / static_cast<double>(total), text);
        }

        void ConvertItem(const Path& input, const Path& output, OutputFormat format, unsigned int quality, bool keepEXIF,
                         const ItemIDGetter& getter, std::uint64_t index, std::uint64_t count);

        void ConvertMap(const std::map<Path, Path>& files, OutputFormat format, unsigned int quality, bool keepEXIF, const ItemIDGetter& getter)
        {
            if (files.empty())
                throw std::runtime_error("No HEIC files provided");
            std::uint64_t index = 0;
            for (const auto& entry : files)
                ConvertItem(entry.first, entry.second, format, quality, keepEXIF, getter, index++, files.size());
        }

        void ConvertList(const std::vector<Path>& inputs, const Path& outputDirectory, OutputFormat format, unsigned int quality, bool keepEXIF,
                         const ItemIDGetter& getter)
        {
            const std::string directory = outputDirectory;
            std::map<Path, Path> files;
            for (const Path& input : inputs)
                files[input] = Path(MakeOutputPath(input.GetString(), directory, format));
            ConvertMap(files, format, quality, keepEXIF, getter);
        }

        std::function<void(double, const std::string&)> progressCallback;
        std::mutex mutex;
    };

    void Converter::IMPL::ConvertItem(const Path& input, const Path& output, OutputFormat format, unsigned int quality, bool keepEXIF,
                                      const ItemIDGetter& getter, std::uint64_t index, std::uint64_t count)
    {
        const std::string name = input.GetFilename();
        const auto report = [&](std::uint64_t step, const char* fragment) { ReportProgress(6 * index + step, 6 * count, name + fragment); };

        report(0, " - Reading HEIC file");
        const File file(input);
        HEVCDecoder hevcDecoder;
        YUV420PDecoder yuvDecoder;

        if (!getter)
            throw std::runtime_error("Item ID getter not provided");
        const unsigned int item = getter(file);
        if (item == 0)
            throw std::runtime_error("Bad item ID");
        const std::string type = file.GetItemType(item);
        Task::Log(name + " - extracting item ID " + std::to_string(item) + " of type `" + type + "`");

        const ImageSize size = file.GetItemDimensions(item);
        // Refused before anything is allocated: a few bytes can declare a canvas of gigabytes.
        // Both sides come from 32-bit fields, so the product cannot overflow.
        if (size.width * size.height > Limits::MaxImageArea)
            throw std::runtime_error("Image size " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                                     " exceeds the limit of " + std::to_string(Limits::MaxImageArea) + " pixels");
        const std::shared_ptr<ISOBMFF::COLR> colorInformation = file.GetItemColorInformations(item);
        BitmapImage canvas(size);
        std::vector<std::uint8_t> iccProfile;
        if (colorInformation)
            iccProfile = colorInformation->GetICCProfile();
        Task::Log("Image size is " + std::to_string(size.width) + "x" + std::to_string(size.height) + " pixels");

        std::vector<Tile> hevcTiles;
        file.GetItemHEVCTiles(item, hevcTiles);
        if (hevcTiles.empty())
            throw std::runtime_error("No HEVC data");
        // Tiles are decoded all at once, and a grid may name one small tile thousands of
        // times: together they may not hold more pixels than the largest canvas.
        std::uint64_t tileArea = 0;
        for (const Tile& tile : hevcTiles)
        {
            tileArea += tile.first.width * tile.first.height;
            if (tileArea > Limits::MaxImageArea)
                throw std::runtime_error("Image tiles exceed the limit of " + std::to_string(Limits::MaxImageArea) + " pixels");
        }
        if (type == "grid")
            Task::Log("Grid is composed of " + std::to_string(hevcTiles.size()) + " tiles of " + std::to_string(hevcTiles.front().first.width) + "x" +
                      std::to_string(hevcTiles.front().first.height) + " pixels");

        report(1, " - Decoding HEVC data");
        std::vector<Tile> decodedTiles;
        hevcDecoder.Decode(hevcTiles, decodedTiles);
        Release(hevcTiles);

        const bool toYCbCr = format == OutputFormat::JPEG && colorInformation && !iccProfile.empty();
        const JPEGEncoder::ColorSpace colorSpace = toYCbCr ? JPEGEncoder::ColorSpace::YCbCr : JPEGEncoder::ColorSpace::RGB;
        report(2, toYCbCr ? " - Converting pixels to YCbCr" : " - Converting pixels to RGB");
        // Tile by tile, as the list form does, but each decoded tile is freed once converted, so
        // the decoded and the converted image are never held whole at the same time.
        std::vector<Tile> pixelTiles;
        pixelTiles.reserve(decodedTiles.size());
        for (Tile& decoded : decodedTiles)
        {
            pixelTiles.emplace_back();
            if (toYCbCr)
                yuvDecoder.DecodeToYCbCr(decoded, pixelTiles.back());
            else
                yuvDecoder.DecodeToRGB(decoded, pixelTiles.back());
            Release(decoded.second);
        }
        Release(decodedTiles);

        report(3, " - Writing bitmap image");
        canvas.WriteTiles(pixelTiles);
        Release(pixelTiles);

        std::vector<std::uint8_t> exifData;
        bool upright = !(format == OutputFormat::JPEG && keepEXIF);
        if (!upright)
        {
            exifData = CollectEXIFData(file);
            if (exifData.size() > Limits::MaxEXIFSize)
            {
                // One APP1 segment cannot hold it. Without it the stored orientation would be
                // lost, so the picture is turned upright instead.
                Task::Log("EXIF data of " + std::to_string(exifData.size()) + " bytes is too large for a JPEG segment and is left out");
                Release(exifData);
                upright = true;
            }
        }
        if (upright)
        {
            const std::shared_ptr<ISOBMFF::IROT> rotation = file.GetItemRotation(item);
            if (rotation)
            {
                const int angle = rotation->GetAngle();
                switch (angle)
                {
                case 0: break;
                case 1: canvas.Rotate270DegreesCW(); break;
                case 2: canvas.Rotate180DegreesCW(); break;
                case 3: canvas.Rotate90DegreesCW(); break;
                default:
                    throw std::runtime_error("Invalid image rotation: " + std::to_string(angle) + " (" + std::to_string(angle * 90) + "\xC2\xB0)");
                }
            }
        }

        std::vector<std::uint8_t> encoded;
        if (format == OutputFormat::JPEG)
        {
            JPEGEncoder encoder;
            encoder.SetQuality(quality);
            encoder.SetEXIFData(std::move(exifData));
            encoder.SetICCProfile(std::move(iccProfile));
            report(4, " - Converting bitmap image to JPEG");
            encoder.Encode(canvas.GetData(), canvas.GetDimensions(), colorSpace, encoded);
        }
        else if (format == OutputFormat::PNG)
        {
            PNGEncoder encoder;
            report(4, " - Converting bitmap image to PNG");
            encoder.Encode(canvas.GetData(), canvas.GetDimensions(), encoded);
        }

        report(5, " - Writing destination file");
        WriteOutputFile(output.GetString(), std::move(encoded));
        output.SetCreationTime(input.GetCreationTime());
        report(6, " - Conversion successfull");
    }

    Converter::Converter() : Object() {}

    void Converter::SetProgressCallback(std::function<void(double, const std::string&)> callback)
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        impl->progressCallback = std::move(callback);
    }

    void Converter::Convert(const Path& input, const Path& output, OutputFormat format, unsigned int quality, bool keepEXIF) const
    {
        impl->ConvertItem(input, output, format, quality, keepEXIF, PrimaryItem, 0, 1);
    }

    void Converter::Convert(const std::map<Path, Path>& files, OutputFormat format, unsigned int quality, bool keepEXIF) const
    {
        impl->ConvertMap(files, format, quality, keepEXIF, PrimaryItem);
    }

    void Converter::Convert(const std::vector<Path>& inputs, const Path& outputDirectory, OutputFormat format, unsigned int quality, bool keepEXIF) const
    {
        impl->ConvertList(inputs, outputDirectory, format, quality, keepEXIF, PrimaryItem);
    }

    void Converter::ExtractThumbnail(const Path& input, const Path& output, OutputFormat format, unsigned int quality) const
    {
        impl->ConvertItem(input, output, format, quality, false, PrimaryThumbnail, 0, 1);
    }

    void Converter::ExtractThumbnail(const std::map<Path, Path>& files, OutputFormat format, unsigned int quality) const
    {
        impl->ConvertMap(files, format, quality, false, PrimaryThumbnail);
    }

    void Converter::ExtractThumbnail(const std::vector<Path>& inputs, const Path& outputDirectory, OutputFormat format, unsigned int quality) const
    {
        impl->ConvertList(inputs, outputDirectory, format, quality, false, PrimaryThumbnail);
    }
}

TESSALUME_DEFINE_HANDLE(Converter)
