// A service's use of Tessalink.dll, compiled against the assembly as a client program is:
// System.IO, System.Threading.Tasks and Tessalume side by side (aliases settle the names they
// share); photos from a path, a byte[] and a Stream, a batch with bad files in the middle,
// typed exceptions with their codes, and bad input that must never bring the process down.
//
//     mono TessalinkServiceTest.exe <sample.heic> <output directory>
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Threading.Tasks;
using Tessalume;
using Task = System.Threading.Tasks.Task;
using Path = System.IO.Path;
using File = System.IO.File;

static class ServiceTest
{
    static int failures = 0;

    static void Check(bool condition, string what)
    {
        if (!condition)
        {
            ++failures;
            Console.WriteLine("FAILED: " + what);
        }
    }

    static T Throws<T>(Action action, string what) where T : Exception
    {
        try
        {
            action();
        }
        catch (Exception e)
        {
            Check(e is T, what + ": expected " + typeof(T).Name + ", got " + e.GetType().Name + " (" + e.Message + ")");
            return e as T;
        }
        Check(false, what + ": expected " + typeof(T).Name + ", nothing was thrown");
        return null;
    }

    static bool IsJPEG(byte[] bytes)
    {
        return bytes != null && bytes.Length > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
    }

    // A stream that fails part-way, as a broken upload does.
    class FailingStream : MemoryStream
    {
        public FailingStream(byte[] start) : base(start) { }
        public override int Read(byte[] buffer, int offset, int count)
        {
            if (Position >= Length)
                throw new IOException("connection reset");
            return base.Read(buffer, offset, count);
        }
    }

    static void FromPathBytesAndStream(string sample, string output)
    {
        byte[] photo = File.ReadAllBytes(sample);
        int quality = 85;  // an int, as C# code holds one
        using (var converter = new Converter())
        {
            string jpeg = Path.Combine(output, "path.jpg");
            converter.Convert(sample, jpeg, Converter.OutputFormat.JPEG, quality);
            byte[] fromPath = File.ReadAllBytes(jpeg);
            byte[] fromBytes = converter.ConvertToBytes(photo, Converter.OutputFormat.JPEG, quality);
            Check(IsJPEG(fromPath) && IsJPEG(fromBytes), "a JPEG from the path and from the bytes");
            Check(fromPath.SequenceEqual(fromBytes), "the bytes convert to what the file converts to");
            byte[] framed = new byte[photo.Length + 20];
            Array.Copy(photo, 0, framed, 10, photo.Length);
            byte[] fromSpan = converter.ConvertToBytes(new ReadOnlySpan<byte>(framed, 10, photo.Length), Converter.OutputFormat.JPEG, quality);
            Check(fromSpan.SequenceEqual(fromPath), "a slice of a larger buffer converts as the photo");
            using (var file = Tessalume.File.FromBytes(new ReadOnlySpan<byte>(framed, 10, photo.Length)))
                Check(file.GetPrimaryThumbnailID() != 0, "a File from a span answers");

            using (var upload = new MemoryStream(photo))
            using (var response = new MemoryStream())
            {
                converter.ConvertStream(upload, response, Converter.OutputFormat.JPEG, quality);
                Check(response.ToArray().SequenceEqual(fromPath), "a stream converts into a stream");
            }
            using (var upload = new MemoryStream(photo))
            using (MemoryStream converted = converter.ConvertToStream(upload, Converter.OutputFormat.PNG, quality))
                Check(converted.Length > 8 && converted.ReadByte() == 0x89, "ConvertToStream gives a PNG stream at its start");

            using (var file = Tessalume.File.FromBytes(photo))
                Check(file.GetPath() == "" && file.GetItemType(file.GetPrimaryItemID()) == "grid", "a File from bytes answers");
            using (var upload = new MemoryStream(photo))
            using (var file = Tessalume.File.FromStream(upload))
                Check(file.GetPrimaryThumbnailID() != 0, "a File from a stream answers");

            byte[] thumbnail = converter.ExtractThumbnailToBytes(photo, Converter.OutputFormat.JPEG, 80);
            Check(IsJPEG(thumbnail) && thumbnail.Length < fromBytes.Length, "the thumbnail as bytes");

            // What a photographer keeps: Carry, the tool's mode, keeps the EXIF block and the file times.
            converter.SetMetadataMode(MetadataMode.Carry);
            var warnings = new List<ConversionWarning>();
            converter.Warning = warnings.Add;
            string carried = Path.Combine(output, "carried.jpg");
            converter.Convert(sample, carried, Converter.OutputFormat.JPEG, quality);
            byte[] kept = File.ReadAllBytes(carried);
            Check(System.Text.Encoding.ASCII.GetString(kept, 0, Math.Min(kept.Length, 4096)).Contains("Exif\0\0"), "Carry keeps the EXIF block");
            using (var input = new Tessalume.Path(sample))
            using (var result = new Tessalume.Path(carried))
                Check(result.ModificationTime == input.ModificationTime && input.ModificationTime.Year >= 2000,
                      "Carry gives the output the input's modification time, as DateTime: " + result.ModificationTime);
            Check(warnings.Count == 0, "the sample converts without warnings");
        }
    }

    static void LogLines(string sample, string output)
    {
        byte[] photo = File.ReadAllBytes(sample);
        using (var converter = new Converter())
        {
            var lines = new List<string>();
            converter.Log = lines.Add;
            converter.ConvertToBytes(photo);
            Check(lines.Count > 0 && lines.Any(line => line.Contains("1440") && line.Contains("960")), "log lines name the image's size: " + string.Join(" | ", lines));
            int count = lines.Count;
            converter.Convert(sample, Path.Combine(output, "logged.jpg"));
            Check(lines.Count == 2 * count, "a path's conversion logs the same lines");
            Throws<NotHEIFException>(() => converter.ConvertToBytes(new byte[] { 1 }), "a failure on the library's worker comes back typed");
            converter.Log = line => { throw new ArgumentException("log handler"); };
            var e = Throws<ConversionCancelledException>(() => converter.ConvertToBytes(photo), "a log delegate that throws");
            Check(e != null && e.InnerException is ArgumentException, "the log delegate's exception is inside");
        }
    }

    static void BatchGoesOnAfterFailures(string sample, string output)
    {
        string text = Path.Combine(output, "text.heic");
        File.WriteAllText(text, "not a photo");
        string directory = Path.Combine(output, "batch");
        Directory.CreateDirectory(directory);
        string second = Path.Combine(output, "second.heic");
        File.Copy(sample, second, true);
        using (var converter = new Converter())
        {
            List<BatchResult> results = converter.Convert(new[] { sample, text, Path.Combine(output, "missing.heic"), second }, directory);
            Check(results.Count == 4, "a result per input");
            Check(results.Select(r => r.Success).SequenceEqual(new[] { true, false, false, true }), "the failures in the middle do not stop the batch");
            Check(results[1].Code == ErrorCode.NotHEIF && results[1].Message == "File is not a valid HEIC file", "the text file's code and message");
            Check(results[2].Code == ErrorCode.FileNotFound && results[2].Error is InputNotFoundException, "the missing file's code");
            Check(results[0].Output == Path.Combine(directory, "sample.jpg") && File.Exists(results[0].Output), "the first output is written");
            Check(File.Exists(results[3].Output) && !File.Exists(results[1].Output), "the last output is written, the bad one's not");
        }
    }

    static void TypedExceptions(string sample, string output)
    {
        using (var converter = new Converter())
        {
            try
            {
                converter.Convert(Path.Combine(output, "nowhere.heic"), Path.Combine(output, "nowhere.jpg"));
                Check(false, "a missing input fails");
            }
            catch (InputNotFoundException e)
            {
                Check(e.Code == ErrorCode.FileNotFound && e.Cause != null && e.Cause.Contains("No such file"),
                      "the missing input's code and the system's reason: " + e.Cause);
            }
            var limits = converter.GetLimits();
            limits.maxImageArea = 100;
            converter.SetLimits(limits);
            var over = Throws<LimitExceededException>(() => converter.ConvertToBytes(File.ReadAllBytes(sample)), "bytes over the converter's limit");
            Check(over != null && over.Code == ErrorCode.LimitExceeded && over.Message.EndsWith("exceeds the limit of 100 pixels"), "the limit's message");
            var notHEIF = Throws<NotHEIFException>(() => converter.ConvertToBytes(File.ReadAllBytes(Path.Combine(output, "path.jpg"))), "a JPEG is no HEIC");
            Check(notHEIF != null && notHEIF.Cause != null, "with the parser's reason as the cause");
        }
    }

    static void BadInputNeverCrashes(string sample, string output)
    {
        byte[] photo = File.ReadAllBytes(sample);
        var converter = new Converter();
        Throws<ArgumentNullException>(() => converter.ConvertToBytes(null), "a null buffer");
        var empty = Throws<NotHEIFException>(() => converter.ConvertToBytes(new byte[0]), "an empty buffer");
        Check(empty != null && empty.Code == ErrorCode.NotHEIF, "an empty buffer is NotHEIF");
        Throws<ArgumentNullException>(() => Tessalume.File.FromBytes(null), "a File of a null buffer");
        Throws<NotHEIFException>(() => Tessalume.File.FromBytes(new byte[0]), "a File of no bytes");

        var broken = Throws<TessalumeIOException>(() => converter.ConvertToStream(new FailingStream(photo.Take(1000).ToArray())), "a stream that throws");
        Check(broken != null && broken.Code == ErrorCode.ReadFailed && broken.InnerException is IOException, "the stream's failure is inside");
        var cut = Throws<TessalumeException>(() => converter.ConvertToStream(new MemoryStream(photo.Take(photo.Length / 2).ToArray())), "a stream that ends early");
        Check(cut != null && cut.Code == ErrorCode.CorruptData, "a photo cut short is CorruptData, got " + (cut == null ? "nothing" : cut.Code.ToString()));

        string stopped = Path.Combine(output, "stopped.jpg");
        converter.SetProgress((value, text) => { if (value > 0.3) throw new InvalidOperationException("the client went away"); });
        var cancelled = Throws<ConversionCancelledException>(() => converter.Convert(sample, stopped), "a progress delegate that throws");
        Check(cancelled != null && cancelled.InnerException is InvalidOperationException && cancelled.InnerException.Message == "the client went away",
              "the delegate's exception is the inner one");
        Check(!File.Exists(stopped), "nothing is written when the delegate throws");
        converter.SetProgress(null);
        converter.Warning = w => { throw new FormatException("bad handler"); };
        converter.SetMetadataMode(MetadataMode.Carry);
        converter.Convert(sample, stopped);  // no warnings: the handler is never called
        Check(File.Exists(stopped), "a conversion after the failures works");

        converter.Dispose();
        Throws<ObjectDisposedException>(() => converter.ConvertToBytes(photo), "a disposed converter used again");
        Throws<ObjectDisposedException>(() => converter.SetProgress((v, t) => { }), "a disposed converter's progress");
    }

    static void ConcurrentUploads(string sample)
    {
        byte[] photo = File.ReadAllBytes(sample);
        Task<byte[]>[] conversions = Enumerable.Range(0, 3).Select(i => Task.Run(() => {
            using (var converter = new Converter())
                return converter.ConvertToBytes(photo, Converter.OutputFormat.JPEG, 70 + i);
        })).ToArray();
        Task.WaitAll(conversions);
        Check(conversions.All(t => IsJPEG(t.Result)), "uploads convert on the thread pool at once");
        Task<byte[]> failing = Task.Run(() => new Converter().ConvertToBytes(new byte[] { 1, 2, 3 }));
        try
        {
            failing.Wait();
            Check(false, "garbage fails on the thread pool");
        }
        catch (AggregateException e)
        {
            Check(e.InnerException is NotHEIFException, "the typed exception comes out of the task");
        }
    }

    static int Main(string[] arguments)
    {
        string sample = arguments[0];
        string output = arguments[1];
        if (Directory.Exists(output))
            Directory.Delete(output, true);
        Directory.CreateDirectory(output);
        var sections = new Dictionary<string, Action>
        {
            {"path, bytes and stream", () => FromPathBytesAndStream(sample, output)},
            {"batch", () => BatchGoesOnAfterFailures(sample, output)},
            {"log lines", () => LogLines(sample, output)},
            {"typed exceptions", () => TypedExceptions(sample, output)},
            {"bad input", () => BadInputNeverCrashes(sample, output)},
            {"concurrent uploads", () => ConcurrentUploads(sample)},
        };
        foreach (var section in sections)
        {
            try
            {
                section.Value();
            }
            catch (Exception e)
            {
                Check(false, section.Key + ": unexpected " + e.GetType().Name + ": " + e);
            }
        }
        GC.Collect();
        GC.WaitForPendingFinalizers();
        Console.WriteLine(failures == 0 ? "all checks hold" : failures + " checks failed");
        return failures == 0 ? 0 : 1;
    }
}
