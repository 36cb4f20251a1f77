// What a C# caller expects of a Converter beside the generated members: int quality, string
// paths, batches with a result per file, photos in byte arrays and streams, progress and
// warnings as delegates. Every failure is a TessalumeException (or an argument exception);
// nothing a delegate throws unwinds through the library.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace Tessalume
{
    public partial class Converter
    {
        // The library holds the function while this converter lives.
        NativeAdditions.ProgressFunction progressFunction;

        /// <summary>
        /// Receives each warning of the conversions that this converter runs through the
        /// overloads below (metadata trimmed or left out), as it is logged; null for none.
        /// </summary>
        public Action<ConversionWarning> Warning { get; set; }

        /// <summary>
        /// Receives each log line of the conversions that this converter runs through the
        /// overloads below (the item, its size, its grid, the warnings), in order; null for
        /// none. With a delegate set, each conversion runs on a worker thread of the library's
        /// while the caller waits, since the library logs only to its tasks.
        /// </summary>
        public Action<string> Log { get; set; }

        /// <summary>
        /// Calls <paramref name="progress"/> with each report of the conversions: a value from 0
        /// to 1 and a text (the file's name and the step), on the converting thread. If it
        /// throws, the conversion stops: nothing is written and the call throws
        /// <see cref="ConversionCancelledException"/> with that exception inside. null removes it.
        /// </summary>
        public void SetProgress(Action<double, string> progress)
        {
            if (progress == null)
            {
                NativeAdditions.SetProgressFunction(getCPtr(this), null);
                GC.KeepAlive(progressFunction);
                progressFunction = null;
            }
            else
            {
                NativeAdditions.ProgressFunction function =
                    (value, text) => NativeAdditions.Callback(() => progress(value, NativeAdditions.Utf8(text))) ? 0 : 1;
                NativeAdditions.SetProgressFunction(getCPtr(this), function);
                progressFunction = function;
            }
            NativeAdditions.ThrowPending();
        }

        /// <summary>Convert with an int quality (0 to 100).</summary>
        public void Convert(Path input, Path output, OutputFormat format, int quality, bool keepEXIF)
        {
            ConvertPaths(input, output, format, quality, keepEXIF, false, null);
        }

        /// <summary>ExtractThumbnail with an int quality (0 to 100).</summary>
        public void ExtractThumbnail(Path input, Path output, OutputFormat format, int quality)
        {
            ConvertPaths(input, output, format, quality, false, true, null);
        }

        /// <summary>Converts the file at <paramref name="input"/> into <paramref name="output"/>.</summary>
        public void Convert(string input, string output, OutputFormat format = OutputFormat.JPEG, int quality = 90, bool keepEXIF = false)
        {
            using (var inputPath = NewPath(input, "input"))
            using (var outputPath = NewPath(output, "output"))
                ConvertPaths(inputPath, outputPath, format, quality, keepEXIF, false, null);
        }

        /// <summary>
        /// Converts each input into <paramref name="outputDirectory"/> (named as the library names
        /// a batch's outputs: the input's name with the format's extension), one after the
        /// other, and goes on after a failure: a result per input, in their order.
        /// </summary>
        public List<BatchResult> Convert(IEnumerable<string> inputs, string outputDirectory, OutputFormat format = OutputFormat.JPEG,
                                         int quality = 90, bool keepEXIF = false)
        {
            if (inputs == null)
                throw new ArgumentNullException("inputs");
            if (outputDirectory == null)
                throw new ArgumentNullException("outputDirectory");
            CheckQuality(quality);
            var results = new List<BatchResult>();
            foreach (string input in inputs)
                results.Add(ConvertOne(input, outputDirectory, format, quality, keepEXIF));
            return results;
        }

        /// <summary>
        /// Converts a photo held in memory (an upload) into the bytes of its JPEG or PNG,
        /// touching no file. No bytes fail as a file of no bytes (NotHEIFException).
        /// </summary>
        public byte[] ConvertToBytes(byte[] input, OutputFormat format = OutputFormat.JPEG, int quality = 90, bool keepEXIF = false)
        {
            return ConvertBytes(input, format, quality, keepEXIF, false, null);
        }

        /// <summary>The same from a span of bytes (a slice of a larger buffer, say), copied once.</summary>
        public byte[] ConvertToBytes(ReadOnlySpan<byte> input, OutputFormat format = OutputFormat.JPEG, int quality = 90, bool keepEXIF = false)
        {
            return ConvertBytes(input.ToArray(), format, quality, keepEXIF, false, null);
        }

        /// <summary>The thumbnail of a photo held in memory, as bytes.</summary>
        public byte[] ExtractThumbnailToBytes(byte[] input, OutputFormat format = OutputFormat.JPEG, int quality = 90)
        {
            return ConvertBytes(input, format, quality, false, true, null);
        }

        /// <summary>
        /// Reads <paramref name="input"/> to its end and writes the converted photo to
        /// <paramref name="output"/>. A stream that fails is a TessalumeIOException
        /// (ReadFailed or WriteFailed) with the stream's exception inside; a stream that ends
        /// early gives a file cut short (CorruptDataException or NotHEIFException).
        /// </summary>
        public void ConvertStream(System.IO.Stream input, System.IO.Stream output, OutputFormat format = OutputFormat.JPEG, int quality = 90,
                                  bool keepEXIF = false)
        {
            if (output == null)
                throw new ArgumentNullException("output");
            byte[] converted = ConvertToBytes(StreamBytes.ReadAll(input), format, quality, keepEXIF);
            try
            {
                output.Write(converted, 0, converted.Length);
                output.Flush();
            }
            catch (Exception e) when (!(e is TessalumeException))
            {
                throw new TessalumeIOException(ErrorCode.WriteFailed, "Cannot write the output stream", e.Message, e);
            }
        }

        /// <summary>Converts a stream into a new MemoryStream, positioned at its start.</summary>
        public System.IO.MemoryStream ConvertToStream(System.IO.Stream input, OutputFormat format = OutputFormat.JPEG, int quality = 90,
                                                      bool keepEXIF = false)
        {
            return new System.IO.MemoryStream(ConvertToBytes(StreamBytes.ReadAll(input), format, quality, keepEXIF), false);
        }

        BatchResult ConvertOne(string input, string outputDirectory, OutputFormat format, int quality, bool keepEXIF)
        {
            if (input == null)
            {
                var missing = new BatchResult(null, null);
                missing.Error = new TessalumeException(ErrorCode.InvalidArgument, "Empty file name", null, null);
                return missing;
            }
            string output;
            using (var inputPath = new Path(input))
                output = System.IO.Path.Combine(outputDirectory, inputPath.GetFilenameWithoutExtension() + (format == OutputFormat.PNG ? ".png" : ".jpg"));
            var result = new BatchResult(input, output);
            try
            {
                using (var inputPath = new Path(input))
                using (var outputPath = new Path(output))
                    ConvertPaths(inputPath, outputPath, format, quality, keepEXIF, false, result.Warnings);
            }
            catch (TessalumeException e)
            {
                result.Error = e;
            }
            return result;
        }

        void ConvertPaths(Path input, Path output, OutputFormat format, int quality, bool keepEXIF, bool thumbnail, List<ConversionWarning> kept)
        {
            CheckQuality(quality);
            NativeAdditions.WarningReceiver warning = WarningReceiver(kept);
            NativeAdditions.Logged(() => {
                NativeAdditions.ConvertWithWarnings(getCPtr(this), Path.getCPtr(input), Path.getCPtr(output), (int)format, (uint)quality,
                                                    keepEXIF ? 1u : 0u, thumbnail ? 1u : 0u, warning);
                NativeAdditions.ThrowPending();
            }, Log);
            GC.KeepAlive(warning);
        }

        byte[] ConvertBytes(byte[] input, OutputFormat format, int quality, bool keepEXIF, bool thumbnail, List<ConversionWarning> kept)
        {
            if (input == null)
                throw new ArgumentNullException("input");
            CheckQuality(quality);
            byte[] converted = null;
            NativeAdditions.BytesReceiver receive = (data, size) => NativeAdditions.Callback(() => {
                converted = new byte[checked((int)size)];
                Marshal.Copy(data, converted, 0, converted.Length);
            });
            NativeAdditions.WarningReceiver warning = WarningReceiver(kept);
            NativeAdditions.Logged(() => {
                NativeAdditions.ConvertBytes(getCPtr(this), input, (ulong)input.Length, (int)format, (uint)quality, keepEXIF ? 1u : 0u,
                                             thumbnail ? 1u : 0u, receive, warning);
                NativeAdditions.ThrowPending();
            }, Log);
            GC.KeepAlive(receive);
            GC.KeepAlive(warning);
            return converted;
        }

        NativeAdditions.WarningReceiver WarningReceiver(List<ConversionWarning> kept)
        {
            Action<ConversionWarning> delegated = Warning;
            if (delegated == null && kept == null)
                return null;
            return (code, text) => NativeAdditions.Callback(() => {
                var each = new ConversionWarning((WarningCode)code, NativeAdditions.Utf8(text));
                if (kept != null)
                    kept.Add(each);
                if (delegated != null)
                    delegated(each);
            });
        }

        static void CheckQuality(int quality)
        {
            if (quality < 0 || quality > 100)
                throw new ArgumentOutOfRangeException("quality", quality, "quality is 0 to 100");
        }

        static Path NewPath(string path, string name)
        {
            if (path == null)
                throw new ArgumentNullException(name);
            return new Path(path);
        }
    }
}
