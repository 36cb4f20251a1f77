// File and Path as a C# caller expects them: a File from bytes or a stream, file times as DateTime.
using System;

namespace Tessalume
{
    public partial class File
    {
        /// <summary>
        /// A photo held in memory under <paramref name="options"/> (null: the default rules); the
        /// File keeps a copy, and GetPath() is empty. No bytes fail as NotHEIFException.
        /// </summary>
        public static File FromBytes(byte[] bytes, FileOptions options = null)
        {
            IntPtr file = NativeAdditions.NewFileFromBytes(StreamBytes.Required(bytes), (ulong)bytes.Length, FileOptions.getCPtr(options));
            NativeAdditions.ThrowPending();
            return new File(file, true);
        }

        /// <summary>The same from a span of bytes, copied once.</summary>
        public static File FromBytes(ReadOnlySpan<byte> bytes, FileOptions options = null)
        {
            return FromBytes(bytes.ToArray(), options);
        }

        /// <summary>The photo that <paramref name="stream"/> holds from its position to its end.</summary>
        public static File FromStream(System.IO.Stream stream, FileOptions options = null)
        {
            return FromBytes(StreamBytes.ReadAll(stream), options);
        }
    }

    public partial class Path
    {
        static readonly DateTime epoch = new DateTime(1970, 1, 1, 0, 0, 0, DateTimeKind.Utc);

        /// <summary>The creation time of the file the path names (UTC); the epoch when it is not there.</summary>
        public DateTime CreationTime
        {
            get { return Read(NativeAdditions.GetCreationTimeSeconds(getCPtr(this))); }
            set { NativeAdditions.SetCreationTimeSeconds(getCPtr(this), Seconds(value)); NativeAdditions.ThrowPending(); }
        }

        /// <summary>The modification time of the file the path names (UTC); the epoch when it is not there.</summary>
        public DateTime ModificationTime
        {
            get { return Read(NativeAdditions.GetModificationTimeSeconds(getCPtr(this))); }
            set { NativeAdditions.SetModificationTimeSeconds(getCPtr(this), Seconds(value)); NativeAdditions.ThrowPending(); }
        }

        static DateTime Read(long seconds)
        {
            NativeAdditions.ThrowPending();
            return epoch.AddSeconds(seconds);
        }

        static long Seconds(DateTime time)
        {
            return (long)Math.Floor((time.ToUniversalTime() - epoch).TotalSeconds);
        }
    }

    internal static class StreamBytes
    {
        internal static byte[] Required(byte[] bytes)
        {
            if (bytes == null)
                throw new ArgumentNullException("bytes");
            return bytes;
        }

        // A stream's bytes from its position to its end; a stream that fails is the input's
        // read failure, with the stream's exception inside.
        internal static byte[] ReadAll(System.IO.Stream stream)
        {
            if (stream == null)
                throw new ArgumentNullException("stream");
            try
            {
                using (var copy = new System.IO.MemoryStream())
                {
                    stream.CopyTo(copy);
                    return copy.ToArray();
                }
            }
            catch (Exception e) when (!(e is OutOfMemoryException))
            {
                throw new TessalumeIOException(ErrorCode.ReadFailed, "Cannot read the input stream", e.Message, e);
            }
        }
    }
}
