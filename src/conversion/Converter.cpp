// One HEIC image item to one JPEG or PNG file, and the batches built on it.
#include "Tessalume/Converter.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include <ISOBMFF/ISOBMFF.hpp>

#include "Tessalume/Error.hpp"
#include "conversion/ConversionPlan.hpp"
#include "conversion/ConversionRun.hpp"
#include "conversion/OutputFile.hpp"
#include "conversion/PixelDecoding.hpp"
#include "conversion/PreparedConversion.hpp"
#include "conversion/TrackConversion.hpp"
#include "foundation/LogSink.hpp"
#include "foundation/PIMPL.hpp"
#include "foundation/Platform.hpp"
#include "foundation/WarningLog.hpp"

namespace HEIC
{
    namespace
    {
        // Request picks one of these two as the getter. An item's ID is known only once its file
        // is open, so a request carries a function to ask the file with, not a number.
        unsigned int PrimaryItem(const File& file) { return file.GetPrimaryItemID(); }
        unsigned int PrimaryThumbnail(const File& file) { return file.GetPrimaryThumbnailID(); }
    }

    // The settings and the work behind Converter. The setters store into the fields below, and
    // Request gathers them into a ConversionRequest; the work then follows that request, so a
    // setter called later does not alter it. Conversions of files, prepared files and batches meet
    // in ConvertRequest, those of bytes in ConvertRequestBytes, and both turn to FirstFrame for a
    // file that holds just a track. Simple settings are atomics; the limits, stop check, thread
    // share and sRGB settings share limitsMutex, and the progress callback has a mutex of its own.
    class Converter::IMPL
    {
    public:
        // Has to be spelled out, since declaring the copy constructor below suppresses the
        // implicit default constructor.
        IMPL() = default;
        // A copy never carries the progress callback over; the number of decoding threads is
        // a setting like any other and is carried.
        IMPL(const IMPL& other)
            : decodingThreads(other.decodingThreads.load()), thumbnailFallback(other.thumbnailFallback.load()),
              pngCompressionLevel(other.pngCompressionLevel.load()), tiffCompression(other.tiffCompression.load()),
              tiffCompressionLevel(other.tiffCompressionLevel.load()), webpLossless(other.webpLossless.load()), metadataMode(other.metadataMode.load()),
              wideMode(other.wideMode.load()), hdrMode(other.hdrMode.load()), sdrPrimaries(other.sdrPrimaries.load()), maxSide(other.maxSide.load()),
              thumbnailSize(other.thumbnailSize.load()), ultraHDR(other.ultraHDR.load()), limits(other.CurrentLimits())
        {
            // Taken here and not earlier, because CurrentLimits in the initializer list locks the
            // same mutex, which is not recursive. The stop check is left out, so a copy starts
            // without one.
            std::lock_guard<std::mutex> lock(other.limitsMutex);
            threadShare = other.threadShare;
            srgb = other.srgb;
        }

        // Returns a copy made under the lock. The caller must not hold limitsMutex already, or the
        // thread would lock it twice.
        LimitSettings CurrentLimits() const
        {
            std::lock_guard<std::mutex> lock(limitsMutex);
            return limits;
        }

        // What a conversion converts: the primary image (Convert) or the thumbnail
        // (ExtractThumbnail, which carries no EXIF and may fall back to the primary image).
        enum class Target
        {
            PrimaryImage,
            Thumbnail
        };

        // What a conversion of `input` asks for under the settings as they are now.
        ConversionRequest Request(const Path& input, OutputFormat format, unsigned int quality, bool keepEXIF, Target target) const;
        // What Decode asks for: the item's pixels from the wide stage, under these settings.
        ConversionRequest DecodeRequest(const File& file, unsigned int itemID) const;
        // The same for the image item `itemID`.
        ConversionRequest ImageRequest(const Path& input, unsigned int itemID, OutputFormat format, unsigned int quality, bool keepEXIF) const
        {
            // Starting from the primary image's request brings in the current settings, with the
            // thumbnail ones at zero and the maximum side in force.
            ConversionRequest request = Request(input, format, quality, keepEXIF, Target::PrimaryImage);
            // The ID is captured by value because the request, and this function with it, outlives
            // the call.
            request.getter = [itemID](const File&) { return itemID; };
            request.byItemID = true;
            return request;
        }

        // Passes step / total to the callback, so step 3 of 12 arrives as 0.25. The mutex makes
        // conversions on several threads deliver one at a time, and a total of zero is dropped
        // rather than divided by.
        void ReportProgress(std::uint64_t step, std::uint64_t total, const std::string& text)
        {
            // A conversion that the callback runs on this same converter reports nothing: the
            // lock is held while the callback runs.
            if (delivering == this)
                return;
            // The test above has to come first: a thread that is inside the callback already holds
            // this mutex, and locking it again would be undefined behaviour.
            std::lock_guard<std::mutex> lock(mutex);
            if (progressCallback && total != 0)
            {
                // Marks this converter as delivering for as long as the callback runs. The
                // destructor puts the marker back even when the callback throws. The previous
                // value is kept rather than null, because a callback of one converter may run a
                // conversion on another: when the inner delivery ends, the outer converter is
                // marked again.
                struct Delivering
                {
                    const IMPL* previous;
                    explicit Delivering(const IMPL* converter) : previous(delivering) { delivering = converter; }
                    ~Delivering() { delivering = previous; }
                } scope(this);
                progressCallback(static_cast<double>(step) / static_cast<double>(total), text);
            }
        }

        // The converter whose progress callback runs on this thread, if any.
        static thread_local const IMPL* delivering;

        // Converts one file under the settings of this moment. The index and count place it within
        // a batch for the progress fraction; a single conversion passes 0 and 1.
        void ConvertItem(const Path& input, const Path& output, OutputFormat format, unsigned int quality, bool keepEXIF, Target target,
                         std::uint64_t index, std::uint64_t count, ConversionResult* result = nullptr)
        {
            ConvertRequest(input, output, Request(input, format, quality, keepEXIF, target), nullptr, index, count, result);
        }

        // The conversion of `input` as `request` asks, of the file opened already where
        // `opened` is given.
        void ConvertRequest(const Path& input, const Path& output, const ConversionRequest& request, std::shared_ptr<const File> opened,
                            std::uint64_t index, std::uint64_t count, ConversionResult* result);

        // Converts a file that Prepare or PrepareImage has opened, without opening it again.
        // Format, limits and the other settings are those of the time of preparing; quality, EXIF
        // and the stop check are those of now.
        void ConvertPrepared(const PreparedConversion::IMPL& prepared, const Path& output, unsigned int quality, bool keepEXIF,
                             ConversionResult* result)
        {
            // Cleared before the check below can throw, so that a reused result does not show the
            // warnings of an earlier conversion.
            if (result != nullptr)
                result->warnings.clear();
            if (!prepared.file)
                throw Error(ErrorCode::InvalidArgument, "No HEIC file prepared");
            // A copy, since the prepared conversion is const and can be converted again with
            // another quality.
            ConversionRequest request = prepared.request;
            request.quality = quality;
            // A thumbnail carries no EXIF, whatever the caller asks for.
            request.keepEXIF = keepEXIF && !request.thumbnail;
            {
                // The stop check may have been replaced since the file was prepared, so the
                // current one is fetched. The lock ends with this block, before the conversion
                // runs: the progress callback may call setters that take the same mutex.
                std::lock_guard<std::mutex> lock(limitsMutex);
                request.stopCheck = stopCheck;
            }
            ConvertRequest(prepared.input, output, request, prepared.file, 0, 1, result);
        }
        // There is no input path here, so the request gets an empty one, which serves just for the
        // name in the progress texts.
        void ConvertBytes(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output, OutputFormat format, unsigned int quality,
                          bool keepEXIF, Target target, ConversionResult* result)
        {
            ConvertRequestBytes(input, output, Request(Path(), format, quality, keepEXIF, target), result);
        }
        void ConvertRequestBytes(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output, const ConversionRequest& request,
                                 ConversionResult* result);

        // Converts the files one after another in the order of their input paths. The first
        // failure throws out of the loop: the files already written stay, and the rest are not
        // tried. Settings are read anew for each file, so a change made during the batch applies
        // from the next file on.
        void ConvertMap(const std::map<Path, Path>& files, OutputFormat format, unsigned int quality, bool keepEXIF, Target target)
        {
            if (files.empty())
                throw Error(ErrorCode::InvalidArgument, "No HEIC files provided");
            std::uint64_t index = 0;
            // The index turns the steps of one file into a fraction of the whole batch. With four
            // files, step 3 of the third one is 6 * 2 + 3 = 15 of 24, or 0.625.
            for (const auto& entry : files)
                ConvertItem(entry.first, entry.second, format, quality, keepEXIF, target, index++, files.size());
        }

        // Names an output in the directory for each input and leaves the rest to ConvertMap, which
        // also rejects an empty list.
        void ConvertList(const std::vector<Path>& inputs, const Path& outputDirectory, OutputFormat format, unsigned int quality, bool keepEXIF,
                         Target target)
        {
            const std::string directory = outputDirectory;
            // Keyed by input, so a path listed twice is converted once, and the batch runs in path
            // order rather than in the order of the list.
            std::map<Path, Path> files;
            for (const Path& input : inputs)
                files[input] = Path(MakeOutputPath(input.GetString(), directory, format));
            ConvertMap(files, format, quality, keepEXIF, target);
        }

        // Narrows a conversion's request to what a track conversion takes. ConvertFrames passes 0
        // as maxFrames, while FirstFrame and EstimateOpened pass 1. Conversion and estimate both
        // build their request here, so the two describe the same work.
        static TrackConversionRequest TrackRequest(const ConversionRequest& request, unsigned int trackID, std::uint64_t maxFrames)
        {
            TrackConversionRequest track;
            track.trackID = trackID;
            track.format = request.format;
            track.encoding = EncodingRequestOf(request);
            track.maxFrames = maxFrames;
            track.stopCheck = request.stopCheck;
            return track;
        }

        // The frames of the track as `request` asks, each handed to `sink` as it is encoded.
        void ConvertTrack(const File& file, const ConversionRequest& request, unsigned int trackID, std::uint64_t maxFrames, const FrameSink& sink)
        {
            ConvertTrackFrames(file, TrackRequest(request, trackID, maxFrames), sink);
        }

        // Each frame written to its path, with the input's times as a conversion gives them.
        FrameReceiver FrameWriter(const Path& input, const FramePathGetter& outputFor) const
        {
            // Read once, so that all frames of a sequence are treated alike even if the setting
            // changes while they are written.
            const MetadataMode mode = metadataMode.load();
            // The path getter is captured by reference and must outlive the returned receiver. The
            // public ConvertFrames overloads keep to this by using the receiver within the very
            // call that was given the getter. The input path is captured by value.
            return [input, &outputFor, mode](std::uint64_t frame, std::uint64_t count, const std::vector<std::uint8_t>& encoded) {
                const Path output = outputFor(frame, count);
                // Written before the times are set, since the file has to exist and writing it
                // would change its modification time again.
                WriteOutputFile(output.GetString(), encoded);
                output.SetCreationTime(input.GetCreationTime());
                if (mode != MetadataMode::Documented)
                    Platform::CopyModificationTime(input.GetString(), output.GetString());
            };
        }

        // `opened`, where given, is `input` opened already, under this converter's file options.
        void ConvertFrames(const Path& input, const File* opened, const FrameReceiver& receive, OutputFormat format, unsigned int quality,
                           unsigned int trackID)
        {
            // Frames are converted without EXIF, hence the false. The request is built even when
            // the file is open already, as it also supplies the encoding settings and the name for
            // progress.
            const ConversionRequest request = Request(input, format, quality, false, Target::PrimaryImage);
            // Tests this converter's setting before anything is opened, also when the caller hands
            // in an open file.
            if (!request.fileOptions.wideMode)
                throw Error(ErrorCode::Unsupported, "Image sequences need the wide mode");
            ReportProgress(0, 1, request.name + " - Reading HEIC file");
            // Declared outside the branch so that a file opened here lives until the last frame is
            // done; the pointer then refers to it. A file passed in remains the caller's.
            std::optional<File> own;
            if (opened == nullptr)
                opened = &own.emplace(input, request.fileOptions);
            const File& file = *opened;
            // The receiver runs before the report, so a frame counts as done only once it has been
            // handed over or written. An exception from the receiver skips its report.
            ConvertTrack(file, request, trackID, 0, [&](std::uint64_t frame, std::uint64_t count, std::vector<std::uint8_t>& encoded) {
                receive(frame, count, encoded);
                ReportProgress(frame, count, request.name + " - Frame " + std::to_string(frame) + " of " + std::to_string(count));
            });
        }

        // A file without image items whose pictures are a track's: its first frame, in the wide mode.
        static bool IsSequenceOnly(const File& file, const ConversionRequest& request)
        {
            // A "meta" box sends the file down the image path even if it has a track as well, and
            // a thumbnail request never turns to a track. Track ID 0 means that no picture track
            // was found.
            return request.fileOptions.wideMode && !request.thumbnail && !file.GetISOFile()->GetBox("meta") && file.GetMainPictureTrackID() != 0;
        }

        // What converting the opened `file` as `request` asks would take at its peak.
        static std::uint64_t EstimateOpened(const File& file, const ConversionRequest& request)
        {
            // The same branch as in ConvertRequest and ConvertRequestBytes, so that the estimate
            // measures the path the conversion will take. Change one and the others must follow.
            // One frame is estimated because FirstFrame converts one.
            if (IsSequenceOnly(file, request))
                return EstimateTrackFrames(file, TrackRequest(request, 0, 1)).memory;
            // Qualified because Converter's own EstimateMemory would otherwise be found first and
            // hide the free function.
            return HEIC::EstimateMemory(file, request);
        }

        // Runs the track conversion with a maximum of one frame and moves its bytes out of the
        // sink. The result stays empty if the sink is not called.
        std::vector<std::uint8_t> FirstFrame(const File& file, const ConversionRequest& request)
        {
            std::vector<std::uint8_t> first;
            ConvertTrack(file, request, 0, 1, [&first](std::uint64_t, std::uint64_t, std::vector<std::uint8_t>& encoded) { first = std::move(encoded); });
            return first;
        }

        // Read and replaced under the mutex below; empty means that no progress is reported.
        std::function<void(double, const std::string&)> progressCallback;
        // Held while the callback runs, which is why replacing the callback from another thread
        // waits for a delivery to end.
        std::mutex mutex;
        // At least 1, as SetDecodingThreads raises a zero.
        std::atomic<unsigned int> decodingThreads{1};
        std::atomic<unsigned int> thumbnailFallback{0};
        // DocumentedPNG or a level from 0 to 9, as the setter keeps it.
        std::atomic<int> pngCompressionLevel{DocumentedPNG};
        std::atomic<TIFFCompression> tiffCompression{TIFFCompression::Deflate};
        // Either -1 or a level from 1 to 9; the setter maps other values into this range.
        std::atomic<int> tiffCompressionLevel{-1};
        std::atomic<bool> webpLossless{false};
        std::atomic<MetadataMode> metadataMode{MetadataMode::Documented};
        std::atomic<bool> wideMode{false};
        std::atomic<HDRMode> hdrMode{HDRMode::Documented};
        std::atomic<SDRPrimaries> sdrPrimaries{SDRPrimaries::SRGB};
        // Applies to images and not to thumbnails, which have thumbnailSize instead. Request sets
        // whichever does not apply to zero.
        std::atomic<unsigned int> maxSide{0};
        std::atomic<unsigned int> thumbnailSize{0};
        std::atomic<bool> ultraHDR{false};
        // Not the progress callback's mutex: a callback may change the limits. Guards the
        // stop check too.
        mutable std::mutex limitsMutex;
        LimitSettings limits;
        // Copied into each request, so a conversion keeps the check it began with.
        std::function<void()> stopCheck;
        // Empty until SetThreadShare is called, which leaves the request without a share.
        std::optional<ThreadShare> threadShare;
        SRGBConversion srgb;  // under limitsMutex
    };

    // Takes a snapshot of the settings for one conversion. It opens no file, so what depends on
    // the file's content is left to the getter.
    ConversionRequest Converter::IMPL::Request(const Path& input, OutputFormat format, unsigned int quality, bool keepEXIF,
                                               Target target) const
    {
        ConversionRequest request;
        request.name = input.GetFilename();
        request.format = format;
        request.quality = quality;
        request.keepEXIF = keepEXIF;
        request.thumbnail = target == Target::Thumbnail;
        // Stored as a function and called later with the opened file.
        request.getter = request.thumbnail ? PrimaryThumbnail : PrimaryItem;
        // The fallback belongs to thumbnails; an image request carries zero whatever the setting
        // is.
        request.fallbackSide = request.thumbnail ? thumbnailFallback.load() : 0;
        request.threads = decodingThreads.load();
        request.pngCompressionLevel = pngCompressionLevel.load();
        request.tiffCompression = tiffCompression.load();
        request.tiffCompressionLevel = tiffCompressionLevel.load();
        request.webpLossless = webpLossless.load();
        request.metadataMode = metadataMode.load();
        request.fileOptions.wideMode = wideMode.load();
        request.hdrMode = hdrMode.load();
        request.sdrPrimaries = sdrPrimaries.load();
        request.ultraHDR = ultraHDR.load();
        // Has to stay ahead of the lock below: CurrentLimits takes the same mutex itself, and the
        // thread would otherwise lock it twice.
        request.fileOptions.limits = CurrentLimits();
        // Covers the settings that are not atomics; the two sides below are atomics and merely
        // happen to be read under it.
        std::lock_guard<std::mutex> lock(limitsMutex);
        request.stopCheck = stopCheck;
        request.threadShare = threadShare;
        request.maxSide = request.thumbnail ? 0 : maxSide.load();
        request.thumbnailSide = request.thumbnail ? thumbnailSize.load() : 0;
        request.srgb = srgb;
        return request;
    }

    // Opens, plans, encodes, writes, then sets the file times. The destination is not touched
    // until the whole picture is encoded in memory, so a failure in reading or decoding leaves an
    // existing file there as it was.
    void Converter::IMPL::ConvertRequest(const Path& input, const Path& output, const ConversionRequest& request, std::shared_ptr<const File> opened,
                                         std::uint64_t index, std::uint64_t count, ConversionResult* result)
    {
        if (result != nullptr)
            result->warnings.clear();
        // Lives until the function returns, so the opening of the file and the writing of the
        // output fall within its span as well. Without a result it is given null.
        const WarningLog::Collector warnings(result != nullptr ? &result->warnings : nullptr);
        // Each file counts for six steps. For the second of three files, step 5 is 6 * 1 + 5 = 11
        // of 18. Steps 0, 5 and 6 are reported here, and RunConversion gets the same function for
        // its own.
        const auto report = [&](std::uint64_t step, const char* fragment) { ReportProgress(6 * index + step, 6 * count, request.name + fragment); };

        report(0, " - Reading HEIC file");
        // A prepared file is used as it is; otherwise the input is opened under the request's own
        // options, which hold the wide mode and the limits.
        const std::shared_ptr<const File> file = opened ? std::move(opened) : std::make_shared<const File>(input, request.fileOptions);
        std::vector<std::uint8_t> encoded;
        // Such a file has no image item to plan for. Its first frame is encoded without the report
        // function, so progress goes from step 0 to step 5.
        if (IsSequenceOnly(*file, request))
            encoded = FirstFrame(*file, request);
        else
        {
            ConversionPlan plan = PlanConversion(*file, request, LogSink());
            encoded = RunConversion(plan, report);
        }

        report(5, " - Writing destination file");
        WriteOutputFile(output.GetString(), std::move(encoded));
        // The times come after the write, as they are set on the finished file.
        output.SetCreationTime(input.GetCreationTime());
        // A folder of converted photos sorts by when they were taken, as the originals did.
        if (request.metadataMode != MetadataMode::Documented)
            Platform::CopyModificationTime(input.GetString(), output.GetString());
        report(6, " - Conversion successfull");
    }

    // As ConvertItem, from bytes to bytes: no file is read or written, so no file times either.
    void Converter::IMPL::ConvertRequestBytes(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output,
                                              const ConversionRequest& request, ConversionResult* result)
    {
        // Done before anything can throw, so a failed conversion leaves no warnings of an earlier
        // one behind.
        if (result != nullptr)
            result->warnings.clear();
        const WarningLog::Collector warnings(result != nullptr ? &result->warnings : nullptr);
        // Bytes are converted singly and never in a batch, so the six steps are the whole.
        const auto report = [&](std::uint64_t step, const char* fragment) { ReportProgress(step, 6, request.name + fragment); };

        report(0, " - Reading HEIC file");
        const auto file = std::make_shared<const File>(input, request.fileOptions);
        // The same choice as in ConvertRequest. The output is assigned once the encoding has
        // succeeded, so an exception leaves the caller's vector as it was.
        if (IsSequenceOnly(*file, request))
            output = FirstFrame(*file, request);
        else
        {
            ConversionPlan plan = PlanConversion(*file, request, LogSink());
            output = RunConversion(plan, report);
        }
        report(6, " - Conversion successfull");
    }

    // Each thread has its own marker, null while no callback runs on it. A delivery on one thread
    // therefore does not silence conversions on another.
    thread_local const Converter::IMPL* Converter::IMPL::delivering = nullptr;

    Converter::Converter() : Object() {}

    // Waits for a delivery running on another thread. Called from within the callback itself it
    // would wait for its own thread, so it throws instead.
    void Converter::SetProgressCallback(std::function<void(double, const std::string&)> callback)
    {
        // As a task's log message callback: the callback cannot be replaced while it runs.
        if (IMPL::delivering == impl.get())
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
        {
            std::lock_guard<std::mutex> lock(impl->mutex);
            // The swap leaves the old callback in the parameter. Destroying it may run destructors
            // of whatever it captured, and these could call this converter again, which must not
            // happen under the lock.
            std::swap(impl->progressCallback, callback);
        }
        // The old callback is destroyed here, outside the lock.
    }

    // Applies to conversions started afterwards, those of prepared files included. A running
    // conversion keeps its copy, and a running batch picks up the new check with its next file.
    void Converter::SetStopCheck(std::function<void()> check)
    {
        {
            std::lock_guard<std::mutex> lock(impl->limitsMutex);
            std::swap(impl->stopCheck, check);
        }
        // The old check is destroyed here, outside the lock.
    }

    void Converter::SetThreadShare(const ThreadShare& share)
    {
        std::lock_guard<std::mutex> lock(impl->limitsMutex);
        impl->threadShare = share;
    }

    void Converter::SetDecodingThreads(unsigned int count)
    {
        // Zero becomes 1.
        impl->decodingThreads = std::max(1u, count);
    }

    unsigned int Converter::GetDecodingThreads() const
    {
        return impl->decodingThreads;
    }

    void Converter::SetThumbnailFallback(unsigned int longestSide)
    {
        impl->thumbnailFallback = longestSide;
    }

    unsigned int Converter::GetThumbnailFallback() const
    {
        return impl->thumbnailFallback;
    }

    void Converter::SetMaxSide(unsigned int longestSide)
    {
        impl->maxSide = longestSide;
    }

    unsigned int Converter::GetMaxSide() const
    {
        return impl->maxSide;
    }

    void Converter::SetThumbnailSize(unsigned int longestSide)
    {
        impl->thumbnailSize = longestSide;
    }

    unsigned int Converter::GetThumbnailSize() const
    {
        return impl->thumbnailSize;
    }

    void Converter::SetSRGBConversion(const SRGBConversion& conversion)
    {
        std::lock_guard<std::mutex> lock(impl->limitsMutex);
        impl->srgb = conversion;
    }

    SRGBConversion Converter::GetSRGBConversion() const
    {
        std::lock_guard<std::mutex> lock(impl->limitsMutex);
        return impl->srgb;
    }

    void Converter::SetPNGCompressionLevel(int level)
    {
        // Any negative level selects DocumentedPNG, and levels above 9 become 9. Zero is kept as a
        // level of its own.
        impl->pngCompressionLevel = level < 0 ? DocumentedPNG : std::min(level, 9);
    }

    // After a negative level this returns DocumentedPNG, not the number that was passed in.
    int Converter::GetPNGCompressionLevel() const
    {
        return impl->pngCompressionLevel;
    }

    void Converter::SetTIFFCompression(TIFFCompression compression, int level)
    {
        impl->tiffCompression = compression;
        // Any negative level is stored as -1. The others are brought into 1 to 9, so 0 becomes 1
        // and 12 becomes 9.
        impl->tiffCompressionLevel = level < 0 ? -1 : std::clamp(level, 1, 9);
    }

    TIFFCompression Converter::GetTIFFCompression() const
    {
        return impl->tiffCompression;
    }

    int Converter::GetTIFFCompressionLevel() const
    {
        return impl->tiffCompressionLevel;
    }

    void Converter::SetWebPLossless(bool lossless)
    {
        impl->webpLossless = lossless;
    }

    bool Converter::GetWebPLossless() const
    {
        return impl->webpLossless;
    }

    void Converter::SetMetadataMode(MetadataMode mode)
    {
        impl->metadataMode = mode;
    }

    MetadataMode Converter::GetMetadataMode() const
    {
        return impl->metadataMode;
    }

    void Converter::SetWideMode(bool enabled)
    {
        impl->wideMode = enabled;
    }

    bool Converter::GetWideMode() const
    {
        return impl->wideMode;
    }

    void Converter::SetHDRMode(HDRMode mode)
    {
        impl->hdrMode = mode;
    }

    HDRMode Converter::GetHDRMode() const
    {
        return impl->hdrMode;
    }

    void Converter::SetSDRPrimaries(SDRPrimaries primaries)
    {
        impl->sdrPrimaries = primaries;
    }

    SDRPrimaries Converter::GetSDRPrimaries() const
    {
        return impl->sdrPrimaries;
    }

    void Converter::SetUltraHDR(bool enabled)
    {
        impl->ultraHDR = enabled;
    }

    bool Converter::GetUltraHDR() const
    {
        return impl->ultraHDR;
    }

    void Converter::SetLimits(const LimitSettings& limits)
    {
        std::lock_guard<std::mutex> lock(impl->limitsMutex);
        impl->limits = limits;
    }

    LimitSettings Converter::GetLimits() const
    {
        return impl->CurrentLimits();
    }

    // Opens the file for the estimate and lets it go again. A caller who means to convert it
    // afterwards saves the second opening by using Prepare and keeping what it returns.
    std::uint64_t Converter::EstimateMemory(const Path& input, OutputFormat format, bool thumbnail) const
    {
        return Prepare(input, format, thumbnail).GetEstimatedMemory();
    }

    // Opens the file and estimates its memory now, for a Convert later. The quality of 100 and the
    // absent EXIF count for the estimate; ConvertPrepared puts the caller's choices in their
    // place.
    PreparedConversion Converter::Prepare(const Path& input, OutputFormat format, bool thumbnail) const
    {
        // The estimate's request, as EstimateMemory has always made it.
        const ConversionRequest request =
            impl->Request(input, format, 100, false, thumbnail ? IMPL::Target::Thumbnail : IMPL::Target::PrimaryImage);
        auto file = std::make_shared<const File>(input, request.fileOptions);
        // Has to come before the file is moved into the prepared conversion, which leaves this
        // pointer null.
        const std::uint64_t estimate = IMPL::EstimateOpened(*file, request);
        PreparedConversion prepared;
        *prepared.impl = PreparedConversion::IMPL(input, request, std::move(file), estimate);
        return prepared;
    }

    ConversionRequest Converter::IMPL::DecodeRequest(const File& file, unsigned int itemID) const
    {
        // Built from the current settings, then overridden where decoding differs. The file is
        // open already, so its path supplies just the name.
        ConversionRequest request = Request(Path(file.GetPath()), OutputFormat::PNG, 100, false, Target::PrimaryImage);
        request.getter = [itemID](const File&) { return itemID; };
        request.fallbackSide = 0;
        // The pixels as a wide PNG conversion makes them, upright; no metadata goes with them.
        request.metadataMode = MetadataMode::Documented;
        // Set whatever SetWideMode says, so decoding does not depend on that setting.
        request.fileOptions.wideMode = true;
        request.pixelsOnly = true;
        // Any image by its ID, an auxiliary one as its image shows it, as ConvertImage makes it.
        request.byItemID = true;
        return request;
    }

    DecodedImage Converter::Decode(const File& file, unsigned int itemID, const DecodeOptions& options) const
    {
        return DecodeItem(file, impl->DecodeRequest(file, itemID), options);
    }

    DecodedImage Converter::DescribeDecoding(const File& file, unsigned int itemID, const DecodeOptions& options) const
    {
        // Qualified, since the unqualified name would find this member function and not the free
        // one.
        return HEIC::DescribeDecoding(file, impl->DecodeRequest(file, itemID), options);
    }

    void Converter::ConvertImage(const Path& input, unsigned int itemID, const Path& output, OutputFormat format, unsigned int quality,
                                 bool keepEXIF, ConversionResult* result) const
    {
        // The null pointer stands for no file opened yet, so ConvertRequest opens the input
        // itself.
        impl->ConvertRequest(input, output, impl->ImageRequest(input, itemID, format, quality, keepEXIF), nullptr, 0, 1, result);
    }

    void Converter::ConvertImage(const std::vector<std::uint8_t>& input, unsigned int itemID, std::vector<std::uint8_t>& output,
                                 OutputFormat format, unsigned int quality, bool keepEXIF, ConversionResult* result) const
    {
        impl->ConvertRequestBytes(input, output, impl->ImageRequest(Path(), itemID, format, quality, keepEXIF), result);
    }

    // As Prepare, for an image named by its ID. The quality and EXIF choice given here are
    // replaced when the result is converted.
    PreparedConversion Converter::PrepareImage(const Path& input, unsigned int itemID, OutputFormat format) const
    {
        const ConversionRequest request = impl->ImageRequest(input, itemID, format, 100, false);
        auto file = std::make_shared<const File>(input, request.fileOptions);
        const std::uint64_t estimate = HEIC::EstimateMemory(*file, request);
        PreparedConversion prepared;
        *prepared.impl = PreparedConversion::IMPL(input, request, std::move(file), estimate);
        return prepared;
    }

    // Prepares another image of a file that is open already. Both prepared conversions share
    // ownership of the file, so either can be destroyed first. The format comes from the first
    // one, the other settings from this converter as it is now.
    PreparedConversion Converter::PrepareImage(const PreparedConversion& opened, unsigned int itemID) const
    {
        // Checked first, as the estimate below dereferences the file.
        if (!opened.impl->file)
            throw Error(ErrorCode::InvalidArgument, "No HEIC file prepared");
        ConversionRequest request = impl->ImageRequest(opened.impl->input, itemID, opened.impl->request.format, 100, false);
        // The file was opened under the prepared conversion's rules, which this one keeps.
        request.fileOptions = opened.impl->request.fileOptions;
        const std::uint64_t estimate = HEIC::EstimateMemory(*opened.impl->file, request);
        PreparedConversion prepared;
        *prepared.impl = PreparedConversion::IMPL(opened.impl->input, request, opened.impl->file, estimate);
        return prepared;
    }

    void Converter::Convert(const PreparedConversion& prepared, const Path& output, unsigned int quality, bool keepEXIF) const
    {
        // Null because this overload has no result to collect warnings in.
        impl->ConvertPrepared(*prepared.impl, output, quality, keepEXIF, nullptr);
    }

    void Converter::Convert(const PreparedConversion& prepared, const Path& output, unsigned int quality, bool keepEXIF,
                            ConversionResult& result) const
    {
        impl->ConvertPrepared(*prepared.impl, output, quality, keepEXIF, &result);
    }

    void Converter::Convert(const Path& input, const Path& output, OutputFormat format, unsigned int quality, bool keepEXIF) const
    {
        impl->ConvertItem(input, output, format, quality, keepEXIF, IMPL::Target::PrimaryImage, 0, 1);
    }

    void Converter::Convert(const Path& input, const Path& output, OutputFormat format, unsigned int quality, bool keepEXIF,
                            ConversionResult& result) const
    {
        impl->ConvertItem(input, output, format, quality, keepEXIF, IMPL::Target::PrimaryImage, 0, 1, &result);
    }

    void Converter::Convert(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output, OutputFormat format, unsigned int quality,
                            bool keepEXIF, ConversionResult* result) const
    {
        impl->ConvertBytes(input, output, format, quality, keepEXIF, IMPL::Target::PrimaryImage, result);
    }

    void Converter::ExtractThumbnail(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output, OutputFormat format,
                                     unsigned int quality, ConversionResult* result) const
    {
        // Thumbnails carry no EXIF, so there is no such choice to pass on.
        impl->ConvertBytes(input, output, format, quality, false, IMPL::Target::Thumbnail, result);
    }

    void Converter::Convert(const std::map<Path, Path>& files, OutputFormat format, unsigned int quality, bool keepEXIF) const
    {
        impl->ConvertMap(files, format, quality, keepEXIF, IMPL::Target::PrimaryImage);
    }

    void Converter::Convert(const std::vector<Path>& inputs, const Path& outputDirectory, OutputFormat format, unsigned int quality, bool keepEXIF) const
    {
        impl->ConvertList(inputs, outputDirectory, format, quality, keepEXIF, IMPL::Target::PrimaryImage);
    }

    void Converter::ConvertFrames(const Path& input, const FramePathGetter& outputFor, OutputFormat format, unsigned int quality,
                                  unsigned int trackID) const
    {
        // The receiver made here holds a reference to outputFor, which stays valid because the
        // call finishes before this function returns.
        impl->ConvertFrames(input, nullptr, impl->FrameWriter(input, outputFor), format, quality, trackID);
    }

    void Converter::ConvertFrames(const File& file, const FramePathGetter& outputFor, OutputFormat format, unsigned int quality,
                                  unsigned int trackID) const
    {
        // The path supplies the name for progress and the times for the frames' files; the
        // pictures are read from the file object.
        const Path input(file.GetPath());
        impl->ConvertFrames(input, &file, impl->FrameWriter(input, outputFor), format, quality, trackID);
    }

    // The receiver gets the encoded bytes directly, so no files are written and no times are set.
    void Converter::ConvertFramesToBytes(const Path& input, const FrameReceiver& receive, OutputFormat format, unsigned int quality,
                                         unsigned int trackID) const
    {
        impl->ConvertFrames(input, nullptr, receive, format, quality, trackID);
    }

    Converter::FramesEstimate Converter::EstimateFrames(const File& file, OutputFormat format, unsigned int trackID) const
    {
        const ConversionRequest request = impl->Request(Path(file.GetPath()), format, 100, false, IMPL::Target::PrimaryImage);
        // Filled by hand rather than by TrackRequest: maxFrames and the stop check keep their
        // defaults.
        TrackConversionRequest track;
        track.trackID = trackID;
        track.format = format;
        track.encoding = EncodingRequestOf(request);
        const TrackFrames frames = EstimateTrackFrames(file, track);
        FramesEstimate estimate;
        // Taken from the estimate and not from the parameter, so the caller learns which track was
        // measured.
        estimate.trackID = frames.trackID;
        estimate.frames = frames.frames;
        estimate.memory = frames.memory;
        return estimate;
    }

    // Puts the frame's number between stem and extension, padded with zeros so that names sort in
    // frame order. For clip.jpg, frame 7 of 120 gives clip-007.jpg.
    Path Converter::FramePath(const Path& output, std::uint64_t frame, std::uint64_t count)
    {
        const std::string text = output.GetString();
        const std::string extension = output.GetExtension();
        // The extension comes without its dot, hence the extra 1: clip.jpg has 8 characters, and 8
        // - 3 - 1 = 4 ends the stem. Without an extension the number goes at the end. A trailing
        // dot is the exception: clip. gives 5 - 0 - 1 = 4, and the number goes before the dot. The
        // test for empty text protects the call of back().
        const std::size_t stemEnd = extension.empty() && (text.empty() || text.back() != '.') ? text.size() : text.size() - extension.size() - 1;
        std::string number = std::to_string(frame);
        // The larger of the two numbers sets the width, so the subtraction below cannot wrap
        // around when a frame number exceeds the count: frame 12 of 9 gives width 2 and no
        // padding.
        const std::size_t width = std::to_string(std::max(count, frame)).size();
        number.insert(0, width - number.size(), '0');
        return Path(text.substr(0, stemEnd) + "-" + number + text.substr(stemEnd));
    }

    void Converter::ExtractThumbnail(const Path& input, const Path& output, OutputFormat format, unsigned int quality) const
    {
        impl->ConvertItem(input, output, format, quality, false, IMPL::Target::Thumbnail, 0, 1);
    }

    void Converter::ExtractThumbnail(const Path& input, const Path& output, OutputFormat format, unsigned int quality,
                                     ConversionResult& result) const
    {
        impl->ConvertItem(input, output, format, quality, false, IMPL::Target::Thumbnail, 0, 1, &result);
    }

    void Converter::ExtractThumbnail(const std::map<Path, Path>& files, OutputFormat format, unsigned int quality) const
    {
        // Shares the batch rules of ConvertMap: path order, a stop at the first failure, an error
        // for an empty map.
        impl->ConvertMap(files, format, quality, false, IMPL::Target::Thumbnail);
    }

    void Converter::ExtractThumbnail(const std::vector<Path>& inputs, const Path& outputDirectory, OutputFormat format, unsigned int quality) const
    {
        impl->ConvertList(inputs, outputDirectory, format, quality, false, IMPL::Target::Thumbnail);
    }
}

TESSALUME_DEFINE_HANDLE(Converter)
