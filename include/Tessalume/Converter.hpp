// HEIC files to JPEG, PNG, TIFF or WebP files, one by one or in batches, with progress reports.
#ifndef TESSALUME_CONVERTER_HPP
#define TESSALUME_CONVERTER_HPP

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "DecodedImage.hpp"
#include "Error.hpp"
#include "File.hpp"
#include "Object.hpp"
#include "Options.hpp"
#include "Path.hpp"
#include "ThreadShare.hpp"
#include "Warning.hpp"

namespace HEIC
{
    class PreparedConversion;

    class TESSALUME_EXPORT Converter : public Ovrin::PIMPL::Object<Converter>
    {
    public:
        enum class OutputFormat : int
        {
            JPEG = 0,
            PNG = 1,
            TIFF = 2,
            WebP = 3
        };

        // Picks the item to convert from an opened file.
        using ItemIDGetter = std::function<unsigned int(const File&)>;

        Converter();
        Converter(const Converter& other);  // the copy has no progress callback, the same decoding threads
        Converter(Converter&& other) noexcept;
        Converter& operator=(const Converter& other);  // the target loses its progress callback
        Converter& operator=(Converter&& other) noexcept;
        ~Converter() override;

        // Receives (value from 0 to 1, text); called on the converting thread under the converter's lock.
        // Called from inside that callback, SetProgressCallback fails with std::system_error
        // (resource_deadlock_would_occur), since the callback cannot be replaced while it runs;
        // a conversion that the callback starts on this same converter reports no progress.
        void SetProgressCallback(std::function<void(double, const std::string&)> callback);
        // Opt-in, none by default: asked by a conversion before each tile it decodes and before
        // each band of rows it encodes (a JPEG every 16 rows, the parallel writer's PNG every
        // band; not inside libpng's documented PNG writer nor the wide mode's composition),
        // on any of its threads, several at once. An exception that it throws ends the
        // conversion as soon as the threads at work see it: the threads are joined, nothing
        // is written, and the caller gets that exception. So a caller can stop a long
        // conversion within a fraction of a second, where the progress callback is called
        // only between steps. May be changed at any time from any thread; a conversion under
        // way keeps the one it started with. Copies do not carry it.
        void SetStopCheck(std::function<void()> check);

        // How many threads decode and convert the tiles of an image; 0 counts as 1. With 1,
        // the default, a conversion runs on the calling thread alone and starts no thread.
        // With N > 1 it starts up to N threads for the tiles of each image and joins them
        // before it returns: up to N - 1 of them while the calling thread decodes too, or N
        // while it encodes a JPEG from the top as the tiles land (when nothing is done to the
        // pixels once they are placed); files of a batch are still converted one
        // after the other. Nothing else changes: the same log lines in the same order, all
        // logged on the calling thread, each stage's once it is over; progress reported on
        // the calling thread only, in the same order; the same failure (of the first failing
        // tile in tile order, with nothing logged of the tiles after it); the same output
        // bytes. May be changed at any time from any thread; a conversion under way keeps
        // the count it started with. Copies carry it.
        void SetDecodingThreads(unsigned int count);
        unsigned int GetDecodingThreads() const;
        // Opt-in, none by default: the decoding threads beyond the calling one are taken from
        // `share` (ThreadShare.hpp), shared with other converters, at the start and between
        // tiles, up to the count above, and given back as the tiles run out; so threads that
        // one conversion gives back go to those still running. The PNG writer's bands keep
        // the count above. Copies carry it.
        void SetThreadShare(const ThreadShare& share);

        // Opt-in, off by default: ExtractThumbnail of a file that stores no thumbnail makes
        // one from the primary image, turned upright and scaled down so that its longer side
        // is at most `longestSide` pixels (a smaller image keeps its size). 0, the default,
        // keeps the documented failure "Bad item ID". Copies carry it.
        void SetThumbnailFallback(unsigned int longestSide);
        unsigned int GetThumbnailFallback() const;
        // Opt-in, 0 (off) by default: Convert scales the upright image down so that its longer
        // side is at most `longestSide` pixels, never up (a smaller image keeps its size). The
        // pixels are averaged over each output pixel's area in linear light, alpha and 16-bit
        // samples kept; like every change of the pixels it runs in the wide mode's own stage
        // (also when the wide mode is off, which then keeps 8-bit RGB). Copies carry it.
        void SetMaxSide(unsigned int longestSide);
        unsigned int GetMaxSide() const;
        // Opt-in, 0 (off) by default: ExtractThumbnail makes a thumbnail whose upright longer
        // side is exactly `longestSide` pixels, scaled as SetMaxSide scales: from the stored
        // thumbnail when it is at least that large, else from the primary image (with the
        // line "... - thumbnail too small: making one from the primary image" or, with none
        // stored, the fallback's line). It takes the place of SetThumbnailFallback. A primary
        // image smaller than that fails with InvalidArgument "Thumbnail size N exceeds the
        // image's size WxH". Copies carry it.
        void SetThumbnailSize(unsigned int longestSide);
        unsigned int GetThumbnailSize() const;
        // Opt-in, off by default: the pixels converted to sRGB (Options.hpp), in the wide
        // mode's own stage as SetMaxSide says. An ICC profile that Little CMS cannot read
        // gives the warning SRGBConversionSkipped (Warning.hpp); that image's pixels and profile
        // then stay as they are. Copies carry it.
        void SetSRGBConversion(const SRGBConversion& conversion);
        SRGBConversion GetSRGBConversion() const;

        // Opt-in, off by default: PNG files deflated in bands of rows on the decoding threads
        // (SetDecodingThreads), with libdeflate at `level`, 0 (stored) to 9 (smallest; above 9
        // counts as 9); 6 gives files about the size of libpng's default ones, or smaller, in
        // a fraction of the time. The same pixels, log lines and failures; the same bytes for
        // any number of threads, but not libpng's bytes. Any negative level, the default
        // DocumentedPNG, keeps the documented file that libpng writes. Copies carry it.
        static constexpr int DocumentedPNG = -1;
        void SetPNGCompressionLevel(int level);
        int GetPNGCompressionLevel() const;
        // TIFF files: strips deflated (the default), LZW-coded or stored (TIFFCompression);
        // `level` is deflate's, 1 to 9 (above 9 counts as 9, 0 as 1), any negative one zlib's
        // default (6). Copies carry it.
        void SetTIFFCompression(TIFFCompression compression, int level = -1);
        TIFFCompression GetTIFFCompression() const;
        int GetTIFFCompressionLevel() const;
        // WebP files: lossy at the conversion's quality (the default), or with `lossless` the
        // exact pixels, for which the quality is left unused. Copies carry it.
        void SetWebPLossless(bool lossless);
        bool GetWebPLossless() const;
        // What a conversion carries besides the pixels (Options.hpp). Documented, the default,
        // is the behaviour described above. Carry: upright pixels with the image's own EXIF
        // block (the Exif item that refers to it), its Orientation set to 1 and trimmed to fit
        // a JPEG segment, or left out with a "Warning: " line; its XMP packet; the ICC profile,
        // EXIF and XMP in every format's file; the output's modification time set to the
        // input's. Strip: as Carry, without EXIF and XMP. keepEXIF keeps its meaning in every
        // mode; a thumbnail carries its ICC profile but no EXIF or XMP. Copies carry it.
        void SetMetadataMode(MetadataMode mode);
        MetadataMode GetMetadataMode() const;
        // Opt-in, off by default: the wide mode. The File that a conversion opens takes every
        // HEVC-coded still image (FileOptions::wideMode), and the conversion makes pictures of
        // 8 to 12 bits in 4:0:0 to 4:4:4, with their alpha plane, overlays, clean apertures
        // and mirrors, each transform in the order of the item's properties. A JPEG is 8-bit
        // RGB and leaves alpha out; a PNG has 16 bits a sample where the samples are deeper
        // than 8 (scaled to the whole range: round(v * 65535 / (2^n - 1)) for a full-range
        // sample v of n bits), and is RGBA, not premultiplied, where the image has alpha. The
        // off state keeps the documented rules, messages and bytes. Copies carry it.
        void SetWideMode(bool enabled);
        bool GetWideMode() const;
        // Opt-in, Documented by default: what becomes of an image whose samples are HDR, a
        // PQ or HLG transfer in its nclx or its stream (Options.hpp, HDRMode): tone-mapped
        // to SDR with the SDRPrimaries below and their ICC profile, or for a PNG with HDR the
        // HDR signal kept with a cICP chunk. Other images are converted as ever. Copies carry it.
        void SetHDRMode(HDRMode mode);
        HDRMode GetHDRMode() const;
        // The primaries of a tone-mapped picture: sRGB, the default, or Display P3. Copies carry it.
        void SetSDRPrimaries(SDRPrimaries primaries);
        SDRPrimaries GetSDRPrimaries() const;
        // Opt-in, off by default: the JPEG of an image with an HDR gain map (a tmap item, or
        // a maker's auxiliary map with its headroom) is an Ultra HDR JPEG: the SDR JPEG that
        // the other settings make, with the map announced in its XMP, an ISO 21496-1 segment
        // and an MPF index, and the map after it as a second JPEG, turned, mirrored and cut
        // as the picture, with its metadata. The map is read as the wide mode reads images.
        // A map that cannot be used is a warning (Warning::Code::GainMapLeftOut) and the SDR
        // JPEG is written alone. Thumbnails and PNG files stay SDR. Whatever the setting, an
        // SDR file's XMP announces no map: the source's hdrgm properties and GContainer
        // directory are left out of it. Copies carry it.
        void SetUltraHDR(bool enabled);
        bool GetUltraHDR() const;
        // The bounds on what one file may make a conversion read or allocate (Options.hpp):
        // the defaults are the fixed limits of Limits.hpp, with no bound on the estimated
        // memory. A service that converts strangers' files lowers them: each refusal is an
        // HEIC::Error (LimitExceeded) with its message, raised before the memory it guards is taken.
        // The File that a conversion opens gets them (FileOptions::limits). May be changed at
        // any time from any thread, also from the progress callback; a conversion under way
        // keeps those it started with. Copies carry them.
        void SetLimits(const LimitSettings& limits);
        LimitSettings GetLimits() const;
        // The estimated peak memory in bytes of converting `input`'s primary image (or with
        // `thumbnail` its thumbnail, as ExtractThumbnail would) to `format` under this
        // converter's settings, from the sizes the file declares, reading no pixel data: what
        // LimitSettings::maxConversionMemory bounds, and what a caller converting several
        // files at once may share its memory out by. On the high side by design. Throws
        // HEIC::Error as the conversion would where the file cannot be opened or the item
        // picked.
        std::uint64_t EstimateMemory(const Path& input, OutputFormat format, bool thumbnail = false) const;

        // Opens and parses `input` once, for its estimate and then its conversion: a caller
        // that shares memory out by the estimate (EstimateMemory) converts what it estimated
        // without reading the file's boxes again. Reads no pixel data (the tile streams are
        // read when the conversion runs), so a prepared conversion holds the parsed boxes and
        // an open file. Under this converter's settings as they are now, which the prepared
        // conversion keeps; with `thumbnail` it extracts the thumbnail, as ExtractThumbnail
        // would. Throws the HEIC::Error that EstimateMemory would.
        PreparedConversion Prepare(const Path& input, OutputFormat format, bool thumbnail = false) const;
        // Converts a prepared input to `output` as Convert (or ExtractThumbnail, which ignores
        // `keepEXIF`) would have converted it when prepared: the same log lines, progress
        // steps, failures and bytes. It runs under the settings kept at Prepare, but with this
        // converter's progress callback and stop check. A prepared conversion may be converted
        // more than once, from several threads at once. The input changed on disk meanwhile
        // fails as a damaged file would, or converts what the open file still holds.
        void Convert(const PreparedConversion& prepared, const Path& output, unsigned int quality, bool keepEXIF) const;
        void Convert(const PreparedConversion& prepared, const Path& output, unsigned int quality, bool keepEXIF, ConversionResult& result) const;

        // The item's pixels in memory, as the wide stage makes them for a PNG conversion (its
        // tiles, alpha, overlay layers and transforms, whatever the File's rules, and every
        // pixel setting of this converter, such as SetHDRMode), on its decoding threads and
        // under its limits; nothing is encoded or logged beyond the composition's own lines. Fails with "Bad item ID" (NoSuchItem) for an
        // item the file does not hold, with the File's refusal (GetConversionRefusal's words)
        // and with the limits' errors, before the canvas is allocated.
        DecodedImage Decode(const File& file, unsigned int itemID, const DecodeOptions& options = DecodeOptions()) const;
        // What Decode would give, without decoding: the size (the upright size, or with the
        // transforms off the stored one), channels and bits per sample, read from the boxes;
        // `pixels` is empty. Fails as Decode does before it decodes.
        DecodedImage DescribeDecoding(const File& file, unsigned int itemID, const DecodeOptions& options = DecodeOptions()) const;

        // Every failure is an HEIC::Error (Error.hpp) with its code, but for std::bad_alloc and
        // what the progress callback or the stop check throws, which reaches the caller as it
        // was thrown (HEIC::Error with ErrorCode::Cancelled is the one to throw for a stop).
        void Convert(const Path& input, const Path& output, OutputFormat format, unsigned int quality, bool keepEXIF) const;
        // The same, and `result` receives the conversion's warnings (Warning.hpp) as they are
        // logged, also where it then fails; it is cleared first.
        void Convert(const Path& input, const Path& output, OutputFormat format, unsigned int quality, bool keepEXIF, ConversionResult& result) const;
        // A photo held in memory (an upload, say) to the bytes of its image file, touching no
        // file: `input` is read as File(bytes, options) reads it, with the bounds of a file of
        // that size, under this converter's settings; `output` is replaced only when the
        // conversion succeeds. The same log lines and failures as from a path (an empty input:
        // NotHEIF), progress texts without a file name (" - Reading HEIC file"), no file
        // times. `result`, when given, receives the warnings as above.
        void Convert(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output, OutputFormat format, unsigned int quality,
                     bool keepEXIF, ConversionResult* result = nullptr) const;
        void ExtractThumbnail(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output, OutputFormat format,
                              unsigned int quality, ConversionResult* result = nullptr) const;
        void Convert(const std::map<Path, Path>& files, OutputFormat format, unsigned int quality, bool keepEXIF) const;
        void Convert(const std::vector<Path>& inputs, const Path& outputDirectory, OutputFormat format, unsigned int quality, bool keepEXIF) const;

        // Any image of the file by its item ID (File::GetTopLevelImageIDs, GetAuxiliaryImages),
        // converted as Convert converts the primary image: with its own transforms, colour,
        // alpha and metadata (the Exif and XMP items that describe it). An auxiliary image is
        // converted as its image shows it: turned and mirrored as that image is (and cut as it
        // where both have one size), but at its own size; grey where it is monochrome (a PNG
        // of 16 bits where its samples are deeper than 8, each sample as coded and scaled to
        // the output's depth; a JPEG of 8), else RGB; without alpha, ICC profile, EXIF or XMP;
        // a depth map's representation, where stored, as a PNG text chunk "Depth
        // representation" (DepthRepresentation::Describe). It takes the wide mode's stage
        // whatever SetWideMode says. Fails with NoSuchItem "Bad item ID" for an item that is
        // not in the file, and with CorruptData for an auxiliary image that belongs to no image
        // or is larger than its image; otherwise as Convert.
        void ConvertImage(const Path& input, unsigned int itemID, const Path& output, OutputFormat format, unsigned int quality, bool keepEXIF,
                          ConversionResult* result = nullptr) const;
        void ConvertImage(const std::vector<std::uint8_t>& input, unsigned int itemID, std::vector<std::uint8_t>& output, OutputFormat format,
                          unsigned int quality, bool keepEXIF, ConversionResult* result = nullptr) const;
        // Prepare for one image by its item ID; the second form is another image of an input
        // prepared already, to the same format: it shares that opened file, which is not read
        // again.
        PreparedConversion PrepareImage(const Path& input, unsigned int itemID, OutputFormat format) const;
        PreparedConversion PrepareImage(const PreparedConversion& opened, unsigned int itemID) const;

        void ExtractThumbnail(const Path& input, const Path& output, OutputFormat format, unsigned int quality) const;
        void ExtractThumbnail(const Path& input, const Path& output, OutputFormat format, unsigned int quality, ConversionResult& result) const;
        void ExtractThumbnail(const std::map<Path, Path>& files, OutputFormat format, unsigned int quality) const;
        void ExtractThumbnail(const std::vector<Path>& inputs, const Path& outputDirectory, OutputFormat format, unsigned int quality) const;

        // Opt-in, under the wide mode (SetWideMode) only; without it: Unsupported "Image
        // sequences need the wide mode". The frames of an image sequence: every sample of the
        // track (`trackID`; 0 for the file's main picture track, File::GetMainPictureTrackID)
        // decoded in decoding order through one decoder, so that inter-predicted frames find
        // their references, and those shown before the edit list's start decoded but not
        // written. Each shown frame, in presentation order, is encoded at `quality` with this
        // converter's format settings and no metadata, and written to `outputFor(frame, count)`
        // (frame from 1 to count; FramePath gives the tool's names), or handed to `receive`.
        // Fails with HEIC::Error before any frame is written where the file has no such track
        // (NoSuchItem), its tables cannot be used (CorruptData), its codec is not decoded
        // (Unsupported) or the limits refuse it (LimitExceeded: maxTrackFrames,
        // maxTrackDecodedArea, maxImageArea); a frame that cannot be decoded fails when it
        // comes, the frames before it written. Progress: a step a frame.
        // A file whose only pictures are tracks (no image items) is converted by Convert, in
        // the wide mode, as its main picture track's first frame.
        using FramePathGetter = std::function<Path(std::uint64_t frame, std::uint64_t count)>;
        using FrameReceiver = std::function<void(std::uint64_t frame, std::uint64_t count, const std::vector<std::uint8_t>& encoded)>;
        void ConvertFrames(const Path& input, const FramePathGetter& outputFor, OutputFormat format, unsigned int quality,
                           unsigned int trackID = 0) const;
        void ConvertFramesToBytes(const Path& input, const FrameReceiver& receive, OutputFormat format, unsigned int quality,
                                  unsigned int trackID = 0) const;
        // As ConvertFrames, from a file opened already (a prepared conversion's GetFile()), which
        // is not read again; opened under this converter's wide mode and limits.
        void ConvertFrames(const File& file, const FramePathGetter& outputFor, OutputFormat format, unsigned int quality,
                           unsigned int trackID = 0) const;
        // What ConvertFrames of that track of the opened `file` would write, from its tables
        // alone: the track, its count of frames and their conversion's estimated peak memory
        // in bytes, which LimitSettings::maxConversionMemory bounds (ConvertFrames refuses a
        // larger one: LimitExceeded "Estimated memory of N bytes exceeds the limit of M
        // bytes"). Fails as ConvertFrames fails before its first frame (NoSuchItem "No picture
        // track" for a file without one).
        struct FramesEstimate
        {
            unsigned int trackID = 0;
            std::uint64_t frames = 0;
            std::uint64_t memory = 0;
        };
        FramesEstimate EstimateFrames(const File& file, OutputFormat format, unsigned int trackID = 0) const;
        // `output` with "-F" before its extension, F the frame number zero-padded to the
        // digits of `count`: photo.jpg, frame 7 of 120 gives photo-007.jpg.
        static Path FramePath(const Path& output, std::uint64_t frame, std::uint64_t count);

    private:
        friend class Ovrin::PIMPL::Object<Converter>;
        class IMPL;
    };

    // An input opened and parsed for one conversion (Converter::Prepare). Copies share the
    // opened file. One made with the default constructor holds nothing: converting it fails
    // with InvalidArgument "No HEIC file prepared", and its estimate is 0.
    class TESSALUME_EXPORT PreparedConversion : public Ovrin::PIMPL::Object<PreparedConversion>
    {
    public:
        PreparedConversion();
        PreparedConversion(const PreparedConversion& other);
        PreparedConversion(PreparedConversion&& other) noexcept;
        PreparedConversion& operator=(const PreparedConversion& other);
        PreparedConversion& operator=(PreparedConversion&& other) noexcept;
        ~PreparedConversion() override;

        // Converter::EstimateMemory's number for the same input, format and settings.
        std::uint64_t GetEstimatedMemory() const;
        Path GetInput() const;
        // The opened file, for its queries (the images to convert next, say); throws
        // InvalidArgument "No HEIC file prepared" for one that holds nothing.
        const File& GetFile() const;

    private:
        friend class Ovrin::PIMPL::Object<PreparedConversion>;
        friend class Converter;
        class IMPL;
    };
}

#endif
