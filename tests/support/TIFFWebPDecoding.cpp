/*
 * Decodes TIFF and WebP files held in memory through libtiff and libwebp, and compares pixel
 * buffers by PSNR. libtiff reaches the bytes through the callbacks here, which share one Reading
 * as their handle; its error handler leaves the message there for DecodeTIFF to throw. DecodeTIFF
 * reads the main directory's tags and pixels before it moves to the EXIF directory. DecodeWebP
 * decodes the picture first and then opens the same bytes again as a mux to copy the metadata
 * chunks.
 */
#include "support/TIFFWebPDecoding.hpp"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include <tiffio.h>
#include <webp/decode.h>
#include <webp/mux.h>

namespace TessalumeTest
{
    namespace
    {
        // State behind one open TIFF: the caller's bytes, which are borrowed, the read position
        // and the latest error text. It must outlive the TIFF handle, which keeps a pointer to it.
        struct Reading
        {
            const std::vector<std::uint8_t>* bytes = nullptr;
            std::uint64_t position = 0;
            std::string error;
        };

        tmsize_t Read(thandle_t handle, void* data, tmsize_t size)
        {
            Reading& reading = *static_cast<Reading*>(handle);
            // A seek may leave the position past the end. The comparison makes that zero bytes
            // left, where a plain subtraction would wrap to a huge count. At position 90 of 100, a
            // request for 20 bytes returns 10.
            const std::uint64_t left = reading.position < reading.bytes->size() ? reading.bytes->size() - reading.position : 0;
            const std::uint64_t count = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(size));
            std::memcpy(data, reading.bytes->data() + reading.position, count);
            reading.position += count;
            return static_cast<tmsize_t>(count);
        }
        tmsize_t Write(thandle_t, void*, tmsize_t) { return 0; }
        toff_t Seek(thandle_t handle, toff_t offset, int whence)
        {
            Reading& reading = *static_cast<Reading*>(handle);
            const std::uint64_t base = whence == SEEK_CUR ? reading.position : whence == SEEK_END ? reading.bytes->size() : 0;
            // The offset type is unsigned, so a backward seek arrives as a wrapped value, and the
            // addition wraps back to the intended position.
            reading.position = base + offset;
            return reading.position;
        }
        int Close(thandle_t) { return 0; }
        toff_t Size(thandle_t handle) { return static_cast<Reading*>(handle)->bytes->size(); }
        // Zero reports that mapping is not available, so libtiff goes through Read and Seek.
        int Map(thandle_t, void**, toff_t*) { return 0; }
        void Unmap(thandle_t, void*, toff_t) {}
        // Keeps the latest message, cut to 511 characters, in place of any before it. Returning 1
        // marks it as handled, so libtiff does not pass it on to its global handler.
        int OnError(TIFF*, void* user, const char*, const char* format, va_list arguments)
        {
            char text[512];
            std::vsnprintf(text, sizeof text, format, arguments);
            static_cast<Reading*>(user)->error = text;
            return 1;
        }
        int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

        // The string belongs to libtiff, so it is copied. An absent tag gives an empty string.
        std::string Text(TIFF* tiff, ttag_t tag)
        {
            const char* text = nullptr;
            return TIFFGetField(tiff, tag, &text) == 1 && text != nullptr ? std::string(text) : std::string();
        }

        // Must run last: TIFFReadEXIFDirectory makes the EXIF directory current, after which the
        // main image's tags and rows can no longer be read through this handle. The GPS offset is
        // a tag of the main directory and is therefore fetched first.
        void ReadEXIFDirectories(TIFF* tiff, DecodedTIFF& decoded)
        {
            toff_t gps = 0, exif = 0;
            decoded.hasGPSDirectory = TIFFGetField(tiff, TIFFTAG_GPSIFD, &gps) == 1 && gps != 0;
            if (TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exif) == 1 && exif != 0 && TIFFReadEXIFDirectory(tiff, exif))
                decoded.dateTimeOriginal = Text(tiff, EXIFTAG_DATETIMEORIGINAL);
        }
    }

    DecodedTIFF DecodeTIFF(const std::vector<std::uint8_t>& file)
    {
        Reading reading;
        reading.bytes = &file;
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &reading);
        TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &reading);
        // In the mode, "r" opens for reading and "m" turns memory mapping off.
        const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFClientOpenExt("test", "rm", &reading, Read, Write, Seek, Close, Size, Map, Unmap, options),
                                                          TIFFClose);
        // libtiff takes what it needs from the options while opening, so they are freed before the
        // check and do not leak when it throws.
        TIFFOpenOptionsFree(options);
        if (!tiff)
            throw std::runtime_error("libtiff: " + reading.error);
        TIFF* t = tiff.get();
        DecodedTIFF decoded;
        std::uint32_t width = 0, height = 0;
        std::uint16_t samples = 0, bits = 0, photometric = 0, compression = 0, orientation = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
        // The defaulted getter supplies the TIFF standard's value for an absent tag, such as 1
        // sample per pixel. The plain getter leaves the variable at its initial 0.
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
        TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
        decoded.width = width;
        decoded.height = height;
        decoded.samplesPerPixel = samples;
        decoded.bitsPerSample = bits;
        decoded.photometric = photometric;
        decoded.compression = compression;
        decoded.orientation = orientation;
        decoded.bigTIFF = TIFFIsBigTIFF(t) != 0;
        decoded.bigEndian = TIFFIsBigEndian(t) != 0;
        std::uint16_t extraCount = 0;
        const std::uint16_t* extra = nullptr;
        // The array and the two blobs below are libtiff's memory and go away with the handle,
        // hence the copies.
        if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) == 1)
            decoded.extraSamples.assign(extra, extra + extraCount);
        std::uint32_t length = 0;
        const std::uint8_t* data = nullptr;
        if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &length, &data) == 1)
            decoded.iccProfile.assign(data, data + length);
        if (TIFFGetField(t, TIFFTAG_XMLPACKET, &length, &data) == 1)
            decoded.xmp.assign(data, data + length);
        decoded.make = Text(t, TIFFTAG_MAKE);
        decoded.model = Text(t, TIFFTAG_MODEL);
        decoded.dateTime = Text(t, TIFFTAG_DATETIME);

        // The size of a decoded row in bytes: 10 pixels of three 16-bit samples take 60, so row 2
        // starts at byte 120. Rows are read in ascending order, which compressed strips need to
        // decode without starting over.
        const tmsize_t rowBytes = TIFFScanlineSize(t);
        decoded.pixels.resize(static_cast<std::size_t>(rowBytes) * height);
        for (std::uint32_t y = 0; y < height; ++y)
            if (TIFFReadScanline(t, decoded.pixels.data() + static_cast<std::size_t>(rowBytes) * y, y, 0) != 1)
                throw std::runtime_error("libtiff: " + reading.error);
        ReadEXIFDirectories(t, decoded);
        return decoded;
    }

    DecodedWebP DecodeWebP(const std::vector<std::uint8_t>& file)
    {
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK)
            throw std::runtime_error("libwebp: not a WebP file");
        DecodedWebP decoded;
        decoded.hasAlpha = features.has_alpha != 0;
        // Format 2 is lossless; 1 is lossy, and 0 is undefined or mixed.
        decoded.lossless = features.format == 2;
        int width = 0, height = 0;
        std::uint8_t* rgba = WebPDecodeRGBA(file.data(), file.size(), &width, &height);
        if (rgba == nullptr)
            throw std::runtime_error("libwebp: the picture does not decode");
        decoded.width = static_cast<std::uint64_t>(width);
        decoded.height = static_cast<std::uint64_t>(height);
        // libwebp allocates this buffer and leaves it to the caller, so it is copied and then
        // released with WebPFree.
        decoded.rgba.assign(rgba, rgba + static_cast<std::size_t>(width) * height * 4);
        WebPFree(rgba);
        for (std::size_t i = 0; i < decoded.rgba.size(); i += 4)
            decoded.rgb.insert(decoded.rgb.end(), decoded.rgba.begin() + i, decoded.rgba.begin() + i + 3);

        const WebPData data = {file.data(), file.size()};
        // The 0 asks the mux not to copy the data. It refers to the caller's bytes, which outlive
        // it here.
        const std::unique_ptr<WebPMux, void (*)(WebPMux*)> mux(WebPMuxCreate(&data, 0), WebPMuxDelete);
        if (!mux)
            throw std::runtime_error("libwebpmux: the file does not parse");
        for (const char* name : {"ICCP", "EXIF", "XMP "})
        {
            WebPData chunk;
            // Only chunks that are found get an entry in the map, so a test can tell an absent
            // chunk from an empty one.
            if (WebPMuxGetChunk(mux.get(), name, &chunk) == WEBP_MUX_OK)
                decoded.chunks[name].assign(chunk.bytes, chunk.bytes + chunk.size);
        }
        return decoded;
    }

    // Takes the mean squared difference over all bytes against a peak of 255. Buffers that differ
    // by 1 in every byte have a mean of 1 and give about 48.1 dB.
    double PSNR(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
    {
        if (a.size() != b.size() || a.empty())
            throw std::invalid_argument("PSNR of buffers of different sizes");
        double squares = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
        {
            const double difference = double(a[i]) - double(b[i]);
            squares += difference * difference;
        }
        // Equal buffers would otherwise divide by zero below.
        if (squares == 0)
            return std::numeric_limits<double>::infinity();
        return 10 * std::log10(255.0 * 255.0 / (squares / a.size()));
    }
}
