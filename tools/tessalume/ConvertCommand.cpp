// convert and thumbnail: each file converted inside a Task of its own, several at once.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Tessalume/Converter.hpp>
#include <Tessalume/Error.hpp>
#include <Tessalume/File.hpp>
#include <Tessalume/Path.hpp>
#include <Tessalume/Task.hpp>

#include "Commands.hpp"
#include "ConverterSettings.hpp"
#include "FileIdentity.hpp"
#include "Interrupt.hpp"
#include "Jobs.hpp"
#include "MemoryBudget.hpp"
#include "PictureConversion.hpp"
#include "PictureOutputs.hpp"
#include "ProgressBar.hpp"
#include "Report.hpp"

namespace Tool
{
    namespace
    {
        // Every frame of the file's main picture track as OUTPUT-F.ext, from the file as it was
        // opened for the estimate where it was; false, with nothing written, for a file that has
        // no picture track (it is converted as without --frames).
        bool ConvertFrames(const HEIC::Converter& converter, const std::string& input, const HEIC::File* opened, const std::string& output,
                           const Arguments& arguments)
        {
            try
            {
                const auto outputFor = [&output](std::uint64_t frame, std::uint64_t count) { return HEIC::Converter::FramePath(output, frame, count); };
                if (opened != nullptr)
                    converter.ConvertFrames(*opened, outputFor, *arguments.format, arguments.quality);
                else
                    converter.ConvertFrames(input, outputFor, *arguments.format, arguments.quality);
                return true;
            }
            catch (const HEIC::Error& error)
            {
                if (error.Code() == HEIC::ErrorCode::NoSuchItem)
                    return false;
                throw;
            }
        }

        // `input` opened and parsed for its estimate and its conversion; none where it cannot
        // be, and then converting it by name fails with the words and steps it always has.
        std::optional<HEIC::PreparedConversion> Prepare(const HEIC::Converter& converter, const std::string& input,
                                                        HEIC::Converter::OutputFormat format, bool thumbnail)
        {
            try
            {
                return converter.Prepare(HEIC::Path(input), format, thumbnail);
            }
            catch (const std::exception&)
            {
                return std::nullopt;
            }
        }

        // The share of the available memory that files converted at once, and any one of them,
        // may take by default.
        constexpr std::uint64_t memoryShareNumerator = 3, memoryShareDenominator = 4;
        constexpr double memoryShare = static_cast<double>(memoryShareNumerator) / memoryShareDenominator;

        // The machine's cores, or fewer when the process may run on fewer (taskset, cgroups).
        unsigned int UsableCores()
        {
            unsigned int cores = std::max(1u, std::thread::hardware_concurrency());
            cpu_set_t allowed;
            CPU_ZERO(&allowed);
            if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
                cores = std::min(cores, static_cast<unsigned int>(std::max(1, CPU_COUNT(&allowed))));
            return cores;
        }

        std::string SizeText(std::uint64_t bytes)
        {
            char text[32];
            if (bytes >= 1000000)
                std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
            else if (bytes >= 1000)
                std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1e3);
            else
                std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
            return text;
        }

        // An output of no bytes is no finished conversion (outputs appear only whole), so
        // --skip-existing converts it again.
        bool Done(const std::string& path)
        {
            struct stat status{};
            return ::lstat(path.c_str(), &status) == 0 && (!S_ISREG(status.st_mode) || status.st_size > 0);
        }

        // The output directory, made when missing, must take new files: said once, up front,
        // instead of once for every file.
        std::string PrepareDirectory(const std::string& directory)
        {
            std::error_code error;
            std::filesystem::create_directories(directory, error);
            if (error || !std::filesystem::is_directory(directory))
                return "cannot create the output directory" + (error ? ": " + error.message() : std::string());
            if (::access(directory.c_str(), W_OK | X_OK) != 0)
                return std::string("cannot write into the output directory: ") + std::strerror(errno);
            return {};
        }

        // The lines and report entries of the pictures beyond the primary image (--all,
        // --with-aux), each on its own; returns how many failed.
        std::size_t ReportPictures(const PictureConversions& conversions, const Job& job, const Arguments& arguments, ProgressBar& progress,
                                   Report& report, double seconds)
        {
            std::size_t failed = 0;
            for (const PictureConversion& conversion : conversions.pictures)
            {
                const std::string& output = conversion.picture.output;
                if (arguments.verbosity <= 1)
                    for (const HEIC::Warning& warning : conversion.warnings)
                        progress.PrintLine(job.input + ": " + warning.text);
                if (!conversion.refusal.empty())
                {
                    progress.PrintLine(ErrorLine(job.input, conversion.refusal));
                    report.Add(job.input, output, "failed", conversion.refusal, seconds);
                    ++failed;
                }
                else if (conversion.skipped)
                {
                    if (arguments.verbosity > 0)
                        progress.PrintLine(ErrorLine(job.input, "skipped: output " + output + " exists"));
                    report.Add(job.input, output, "skipped", "output " + output + " exists", seconds);
                }
                else if (conversion.failure)
                {
                    const LibraryFailure& failure = *conversion.failure;
                    // Named by its output: the input's other pictures may have been written.
                    progress.PrintLine(ErrorLine(job.input, output + ": " + FailureLine(job.input, output, failure, arguments.strict, arguments.verbosity > 0)));
                    report.Add(job.input, output, "failed", ExplainFailure(job.input, output, failure, arguments.verbosity > 0), seconds,
                               failure.code ? HEIC::ErrorCodeName(*failure.code) : "");
                    ++failed;
                }
                else
                {
                    report.Add(job.input, output, "ok", "", seconds);
                    if (arguments.verbosity > 0)
                        progress.PrintLine(job.input + ": -> " + output);
                }
            }
            return failed;
        }

        // The batch's inputs as files, which no picture beyond the primary one may overwrite;
        // none are looked up without --all or --with-aux.
        std::set<std::string> InputKeys(const std::vector<Job>& jobs, const Arguments& arguments)
        {
            std::set<std::string> keys;
            if (arguments.allImages || arguments.withAuxiliary)
                for (const Job& job : jobs)
                    keys.insert(IdentifyFile(job.input).Key());
            return keys;
        }

        std::string Plural(std::size_t count, const char* one, const char* many)
        {
            return std::to_string(count) + " " + (count == 1 ? one : many);
        }

        // The signal thread outlives a run: it reaches the bar only while a run is under way.
        std::atomic<bool> stopping{false};
        std::mutex signalMutex;
        ProgressBar* signalled = nullptr;

        void CatchSignals(ProgressBar& progress)
        {
            {
                std::lock_guard<std::mutex> lock(signalMutex);
                signalled = &progress;
            }
            Interrupt::Catch([](int) {
                stopping = true;
                std::lock_guard<std::mutex> lock(signalMutex);
                if (signalled)
                    signalled->PrintLine("tessalume: interrupted: finishing the files under way");
            });
        }

        void ReleaseSignals()
        {
            std::lock_guard<std::mutex> lock(signalMutex);
            signalled = nullptr;
        }

        // The jobs of the batch, its output directory made and its report opened; an exit
        // status where the batch cannot start.
        std::optional<int> StartBatch(const Arguments& arguments, std::vector<Job>& jobs, std::unique_ptr<Report>& report)
        {
            try
            {
                jobs = MakeJobs(arguments);
            }
            catch (const std::exception& error)
            {
                std::fprintf(stderr, "tessalume: %s\n", error.what());
                return 1;
            }
            if (jobs.empty())
            {
                std::fprintf(stderr, "tessalume: no input to convert\n");
                return arguments.recursive ? 0 : 2;
            }
            if (!arguments.outputDirectory.empty())
            {
                const std::string problem = PrepareDirectory(arguments.outputDirectory);
                if (!problem.empty())
                {
                    std::fprintf(stderr, "%s\n", ErrorLine(arguments.outputDirectory, problem).c_str());
                    return 1;
                }
            }
            try
            {
                report = std::make_unique<Report>(arguments.report);
            }
            catch (const std::exception& error)
            {
                std::fprintf(stderr, "%s\n", ErrorLine(arguments.report, error.what()).c_str());
                return 1;
            }
            return std::nullopt;
        }

        // What every file of a batch shares: its jobs, the bar, the counts, the cores and the
        // memory they are shared out by, and the converters' limits.
        struct Batch
        {
            Batch(const Arguments& arguments, std::vector<Job>& jobs, Report& report, bool interactive)
                : arguments(arguments), jobs(jobs), report(report), thumbnail(arguments.command == Command::Thumbnail),
                  interactive(interactive), progress(interactive, jobs.size()), cores(UsableCores()),
                  workers(static_cast<unsigned int>(std::min<std::size_t>(arguments.jobs != 0 ? arguments.jobs : cores, jobs.size()))),
                  // The cores are shared out: files at once, and the tiles of each file on the rest.
                  // By default the files share the cores as they go: each decodes on its own thread and
                  // on as many more as it can take from the share, into which the cores that no file
                  // uses go, and each worker's once no file is left for it; so a file left alone gets
                  // all of them. A PNG's writer keeps the split, since its bands use the same count.
                  sharing(arguments.threads == 0 && arguments.jobs == 0 && *arguments.format == HEIC::Converter::OutputFormat::JPEG),
                  share(sharing ? cores - std::min(cores, workers) : 0),
                  decodingThreads(arguments.threads != 0 ? arguments.threads : sharing ? cores : std::max(1u, cores / std::max(1u, workers))),
                  available(MemoryBudget::Available()),
                  // Unless -j says how many, files wait for memory as well as for a core.
                  memory(arguments.jobs == 0 ? available : 0), budget(memory / memoryShareDenominator * memoryShareNumerator),
                  inputKeys(InputKeys(jobs, arguments))
            {
                // --max-pixels and --max-memory lower the library's limits; the others stay.
                if (arguments.maxPixels != 0)
                    limits.maxImageArea = arguments.maxPixels;
                // By default no one file may be estimated to need more than that share either: it
                // would fail part-way, or take the machine down with it.
                limits.maxConversionMemory = MemoryBudget::ConversionBound(available, memoryShare, arguments.maxMemory, arguments.strict);
            }

            const Arguments& arguments;
            std::vector<Job>& jobs;
            Report& report;
            const bool thumbnail;
            const bool interactive;
            ProgressBar progress;
            std::atomic<std::size_t> next{0};
            std::atomic<std::size_t> converted{0}, skipped{0}, ignored{0}, failures{0};
            const unsigned int cores;
            const unsigned int workers;
            const bool sharing;
            HEIC::ThreadShare share;
            const unsigned int decodingThreads;
            const std::uint64_t available;
            const std::uint64_t memory;
            MemoryBudget budget;
            HEIC::LimitSettings limits;
            const std::set<std::string> inputKeys;
        };

        // One file of the batch, from its job to its report entries.
        class FileRun
        {
        public:
            FileRun(Batch& batch, std::size_t index)
                : batch(batch), arguments(batch.arguments), job(batch.jobs[index]), index(index), started(std::chrono::steady_clock::now())
            {
            }

            void Run()
            {
                if (PassedOver())
                    return;
                SetUp();
                // The file is opened and parsed once, for the library's estimate under this
                // converter's settings (which --max-memory bounds) and for the conversion. Its tile
                // streams are read only when it converts, so a worker waiting for memory holds no
                // more than the file's boxes.
                prepared = Prepare(converter, job.input, *arguments.format, batch.thumbnail);
                // --frames converts a sequence frame by frame, and a file without one as it would
                // be converted otherwise.
                if (arguments.frames && (PlanFrames(), PassedOverFrames()))
                    return;
                pictures = prepared ? PreparePictures(converter, *prepared, job.output, arguments, batch.inputKeys) : PictureConversions();
                std::uint64_t peak = prepared ? std::max(prepared->GetEstimatedMemory(), pictures.peakMemory) : 0;
                if (frames)
                    peak = std::max(peak, frames->memory);
                const MemoryShare share(batch.memory != 0 ? &batch.budget : nullptr, batch.memory != 0 ? peak : 0);
                if (stopping)
                    return;
                Convert();
                Finish();
            }

        private:
            double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); }

            // The line may say it otherwise than the report's message (StateFailure).
            void Fail(const std::string& message, const std::string& line, const std::string& code)
            {
                batch.progress.PrintLine(ErrorLine(job.input, line));
                batch.report.Add(job.input, job.output, "failed", message, Seconds(), code);
                ++batch.failures;
                batch.progress.Finish(index);
            }

            // Skipped: its output is done; ignored: no input at all.
            void PassOver(const char* status, std::atomic<std::size_t>& count, const std::string& message, bool say)
            {
                if (say)
                    batch.progress.PrintLine(ErrorLine(job.input, status + (": " + message)));
                batch.report.Add(job.input, job.output, status, message, Seconds());
                ++count;
                batch.progress.Finish(index);
            }

            // True where the file is not converted: ignored, failed by its plan, stopped or done.
            bool PassedOver()
            {
                if (job.plan == Job::Plan::Ignore)
                    return PassOver("ignored", batch.ignored, job.message, true), true;
                if (job.plan == Job::Plan::Fail)
                    return Fail(job.message, job.message, {}), true;
                if (stopping)
                    return true;
                // With --frames the outputs are known once the file is read (PassedOverFrames).
                if (arguments.skipExisting && !arguments.frames && Done(job.output))
                    return PassOver("skipped", batch.skipped, "output " + job.output + " exists", arguments.verbosity > 0), true;
                return false;
            }

            // The frames' names: NAME-F, or beside --all, whose images are NAME-N, NAME-frame-F.
            std::string FramesOutput() const { return arguments.allImages ? SuffixedName(job.output, "frame") : job.output; }

            // The file's main picture track, its frames and their estimate, from the file that
            // Prepare opened (or, for a file of tracks alone, which Prepare refuses, opened here).
            void PlanFrames()
            {
                try
                {
                    std::optional<HEIC::File> own;
                    if (!prepared)
                    {
                        HEIC::FileOptions options;
                        options.wideMode = converter.GetWideMode();
                        options.limits = batch.limits;
                        own.emplace(HEIC::Path(job.input), options);
                    }
                    frames = converter.EstimateFrames(prepared ? prepared->GetFile() : *own, *arguments.format);
                }
                catch (const HEIC::Error& error)
                {
                    track = error.Code() != HEIC::ErrorCode::NoSuchItem;  // else ConvertFrames says what is wrong
                    return;
                }
                catch (const std::exception&)
                {
                    return;  // converting it by name says what is wrong
                }
                track = true;
                if (!arguments.skipExisting)
                    return;
                framesDone = true;
                const std::string output = FramesOutput();
                for (std::uint64_t frame = 1; frame <= frames->frames && framesDone; ++frame)
                    framesDone = Done(HEIC::Converter::FramePath(output, frame, frames->frames).GetString());
            }

            // --skip-existing: a file without a track whose output is done, or whose frames are
            // done and that has nothing else to write.
            bool PassedOverFrames()
            {
                if (!arguments.skipExisting)
                    return false;
                if (!track && Done(job.output))
                    return PassOver("skipped", batch.skipped, "output " + job.output + " exists", arguments.verbosity > 0), true;
                if (framesDone && !arguments.allImages && !arguments.withAuxiliary)
                    return PassOver("skipped", batch.skipped, FramesSkipped(), arguments.verbosity > 0), true;
                return false;
            }

            std::string FramesSkipped() const
            {
                const std::string output = FramesOutput();
                return "outputs " + HEIC::Converter::FramePath(output, 1, frames->frames).GetString() + " to " +
                       HEIC::Converter::FramePath(output, frames->frames, frames->frames).GetString() + " exist";
            }

            void SetUp()
            {
                // -r mirrors the tree: the output's own directory may be new.
                if (!arguments.outputDirectory.empty())
                {
                    std::error_code ignored;
                    std::filesystem::create_directories(std::filesystem::path(job.output).parent_path(), ignored);
                }
                converter.SetDecodingThreads(batch.decodingThreads);
                if (batch.sharing)
                    converter.SetThreadShare(batch.share);
                ApplySettings(converter, arguments);
                converter.SetLimits(batch.limits);
            }

            // The file's own picture (or frames), then its pictures beyond it, inside a Task.
            void Convert()
            {
                // After a signal, the conversion stops at its next step; the last report comes
                // once the output is written, and that one is let through.
                ProgressBar& progress = batch.progress;
                const std::size_t at = index;
                converter.SetProgressCallback([&progress, at](double value, const std::string& text) {
                    if (stopping && value < 1.0)
                        throw HEIC::Error(HEIC::ErrorCode::Cancelled, "Interrupted");
                    progress.Update(at, value, text);
                });
                // And between tiles and bands of rows, so that a long file stops within a second.
                converter.SetStopCheck([] {
                    if (stopping)
                        throw HEIC::Error(HEIC::ErrorCode::Cancelled, "Interrupted");
                });
                HEIC::Task task([this] { ConvertInTask(); });
                // The library's log lines with -vv; its warnings (an EXIF block trimmed or left out)
                // always.
                const bool allLines = arguments.verbosity > 1;
                const Job& file = job;
                task.SetLogMessageCallback([&progress, &file, allLines](const std::string& line) {
                    if (allLines)
                        progress.PrintLine(file.input + ": " + line);
                });
                try
                {
                    task.Run();
                    task.WaitUntilFinished();
                }
                catch (const std::exception& error)
                {
                    failure = ReadFailure(error);
                }
                if (!allLines)
                    for (const HEIC::Warning& warning : result.warnings)
                        progress.PrintLine(job.input + ": " + warning.text);
            }

            void ConvertInTask()
            {
                try
                {
                    if (arguments.frames && track)
                        framesWritten = framesDone || ConvertFrames(converter, job.input, prepared ? &prepared->GetFile() : nullptr, FramesOutput(), arguments);
                    if (framesWritten || pictures.replacePrimary)
                    {
                    }
                    else if (prepared)
                        converter.Convert(*prepared, job.output, arguments.quality, arguments.keepEXIF, result);
                    else if (batch.thumbnail)
                        converter.ExtractThumbnail(job.input, job.output, *arguments.format, arguments.quality, result);
                    else
                        converter.Convert(job.input, job.output, *arguments.format, arguments.quality, arguments.keepEXIF, result);
                }
                catch (const std::exception& error)
                {
                    const auto* coded = dynamic_cast<const HEIC::Error*>(&error);
                    interrupted = coded != nullptr && coded->Code() == HEIC::ErrorCode::Cancelled;
                    if (!interrupted)
                        failure = ReadFailure(error);
                }
                if (interrupted)
                    return;
                try
                {
                    ConvertPictures(converter, arguments, pictures);
                }
                catch (const std::exception&)
                {
                    interrupted = true;  // the stop, which alone goes through
                }
            }

            // The lines and report entries of what the file came to.
            void Finish()
            {
                const std::size_t pictureFailures = ReportPictures(pictures, job, arguments, batch.progress, batch.report, Seconds());
                batch.failures += pictureFailures;
                if (interrupted)
                {
                    batch.report.Add(job.input, job.output, "failed", "Interrupted", Seconds(), HEIC::ErrorCodeName(HEIC::ErrorCode::Cancelled));
                    return;
                }
                // The library's message for a missing thumbnail says little to a person.
                if (batch.thumbnail && failure.code == HEIC::ErrorCode::NoSuchItem)
                    failure.message += " (the file has no thumbnail)";
                if (!failure.message.empty())
                    return Fail(ExplainFailure(job.input, job.output, failure, arguments.verbosity > 0),
                                FailureLine(job.input, job.output, failure, arguments.strict, arguments.verbosity > 0),
                                failure.code ? HEIC::ErrorCodeName(*failure.code) : "");
                if (framesDone)
                {
                    // The frames were there; the file's other pictures are reported above.
                    PassOver("skipped", batch.skipped, FramesSkipped(), arguments.verbosity > 0);
                    return;
                }
                if (pictures.replacePrimary && !framesWritten)
                {
                    batch.converted += pictureFailures == 0 ? 1 : 0;
                    return batch.progress.Finish(index);
                }
                ++batch.converted;
                batch.report.Add(job.input, job.output, "ok", "", Seconds());
                if (arguments.verbosity > 0)
                {
                    char time[32];
                    std::snprintf(time, sizeof time, "%.2f s", Seconds());
                    batch.progress.PrintLine(job.input + ": " + SizeText(job.size) + " -> " + job.output + " in " + time);
                }
                batch.progress.Finish(index);
            }

            Batch& batch;
            const Arguments& arguments;
            const Job& job;
            const std::size_t index;
            const std::chrono::steady_clock::time_point started;
            HEIC::Converter converter;
            std::optional<HEIC::PreparedConversion> prepared;
            PictureConversions pictures;
            LibraryFailure failure;
            HEIC::ConversionResult result;
            bool interrupted = false;
            // --frames: whether the file has a picture track, its estimate where it could be
            // made, whether each of its frames' outputs is done, and whether they were written.
            bool track = false;
            std::optional<HEIC::Converter::FramesEstimate> frames;
            bool framesDone = false;
            bool framesWritten = false;
        };

        void RunWorkers(Batch& batch)
        {
            std::vector<std::thread> threads;
            for (unsigned int i = 0; i < batch.workers; ++i)
                threads.emplace_back([&batch] {
                    for (std::size_t index; !stopping && (index = batch.next++) < batch.jobs.size();)
                        FileRun(batch, index).Run();
                    batch.share.Give(1);
                });
            for (std::thread& thread : threads)
                thread.join();
        }

        // The batch's last line, and its exit status.
        int Conclude(const Batch& batch)
        {
            const Arguments& arguments = batch.arguments;
            const int signal = Interrupt::Received();
            const std::string into = arguments.outputDirectory.empty() ? std::string() : " into " + arguments.outputDirectory;
            std::string counts;
            if (batch.skipped != 0)
                counts += ", " + std::to_string(batch.skipped.load()) + " skipped";
            if (batch.ignored != 0)
                counts += ", " + std::to_string(batch.ignored.load()) + " ignored";
            if (batch.failures != 0)
                counts += ", " + std::to_string(batch.failures.load()) + " failed";
            // On a terminal the bar is gone: say what it came to; and always when interrupted.
            if (signal != 0)
                std::fprintf(stderr, "tessalume: interrupted by %s: %zu of %s converted%s%s\n", signal == SIGINT ? "SIGINT" : "SIGTERM",
                             batch.converted.load(), Plural(batch.jobs.size(), "file", "files").c_str(), into.c_str(), counts.c_str());
            else if (batch.interactive)
                std::fprintf(stderr, "tessalume: %zu of %s converted%s%s\n", batch.converted.load(), Plural(batch.jobs.size(), "file", "files").c_str(),
                             into.c_str(), counts.c_str());
            std::fflush(stderr);
            if (signal != 0)
                return Interrupt::ExitStatus(signal);
            return batch.failures != 0 ? 1 : 0;
        }
    }

    int RunConversions(const Arguments& arguments)
    {
        if (IsStreamConversion(arguments))
            return RunStreamConversion(arguments);
        for (const std::string& warning : arguments.warnings)
            std::fprintf(stderr, "tessalume: warning: %s\n", warning.c_str());

        std::vector<Job> jobs;
        std::unique_ptr<Report> report;
        if (const std::optional<int> status = StartBatch(arguments, jobs, report))
            return *status;
        Batch batch(arguments, jobs, *report, isatty(STDERR_FILENO) == 1);
        CatchSignals(batch.progress);
        RunWorkers(batch);
        ReleaseSignals();
        batch.progress.Close();
        return Conclude(batch);
    }
}
