// The failures of Tessalume as C# exceptions: one type per kind of failure that a caller
// decides on, each with the library's code, message and nested cause.
using System;

namespace Tessalume
{
    /// <summary>What kind of failure the library reported: the values of HEIC::ErrorCode.</summary>
    public enum ErrorCode
    {
        /// <summary>Not a failure of the library itself (a failure of the standard library, say).</summary>
        None = 0,
        /// <summary>The input file does not exist, or a directory on its path does not.</summary>
        FileNotFound = 1,
        /// <summary>The input file exists but may not be read.</summary>
        PermissionDenied = 2,
        /// <summary>The input could not be read: not a regular file, a failed or short read.</summary>
        ReadFailed = 3,
        /// <summary>The input is not a HEIF file at all.</summary>
        NotHEIF = 4,
        /// <summary>A HEIF file whose image is not converted under the current settings.</summary>
        Unsupported = 5,
        /// <summary>A HEIF file that is damaged or inconsistent.</summary>
        CorruptData = 6,
        /// <summary>A bound (LimitSettings or a fixed limit) refused the file.</summary>
        LimitExceeded = 7,
        /// <summary>The item asked for is not in the file (no thumbnail, no primary image).</summary>
        NoSuchItem = 8,
        /// <summary>The output could not be created, written or replaced.</summary>
        WriteFailed = 9,
        /// <summary>The output could not be written for want of space or quota.</summary>
        NoSpace = 10,
        /// <summary>The caller stopped the conversion (a callback threw, say).</summary>
        Cancelled = 11,
        /// <summary>The call cannot be made as it is (an empty path, an empty buffer...).</summary>
        InvalidArgument = 12,
        /// <summary>A codec library failed where no input explains it.</summary>
        Internal = 13
    }

    /// <summary>
    /// A failure of Tessalume. <see cref="Exception.Message"/> is the library's message,
    /// <see cref="Code"/> its kind and <see cref="Cause"/> the reason beneath it (the parser's,
    /// the system's). When a callback of the caller threw, that exception is the
    /// <see cref="Exception.InnerException"/>. Derives from ApplicationException, which the
    /// binding threw before, so that earlier handlers still catch it.
    /// </summary>
    public class TessalumeException : ApplicationException
    {
        /// <summary>A failure with its code, message, cause (or null) and inner exception (or null).</summary>
        public TessalumeException(ErrorCode code, string message, string cause, Exception innerException)
            : base(message, innerException)
        {
            Code = code;
            Cause = string.IsNullOrEmpty(cause) ? null : cause;
        }

        /// <summary>What kind of failure this is: decide by it, never by the message's text.</summary>
        public ErrorCode Code { get; private set; }

        /// <summary>The nested causes, outermost first ("what: deeper"), or null.</summary>
        public string Cause { get; private set; }

        /// <summary>The exception of the type that belongs to the library's code.</summary>
        internal static TessalumeException FromLibrary(string message, int code, string cause, Exception inner)
        {
            ErrorCode kind = Enum.IsDefined(typeof(ErrorCode), code) ? (ErrorCode)code : ErrorCode.None;
            switch (kind)
            {
                case ErrorCode.FileNotFound:
                    return new InputNotFoundException(message, cause, inner);
                case ErrorCode.PermissionDenied:
                case ErrorCode.ReadFailed:
                case ErrorCode.WriteFailed:
                case ErrorCode.NoSpace:
                    return new TessalumeIOException(kind, message, cause, inner);
                case ErrorCode.NotHEIF:
                    return new NotHEIFException(message, cause, inner);
                case ErrorCode.Unsupported:
                    return new UnsupportedImageException(message, cause, inner);
                case ErrorCode.CorruptData:
                    return new CorruptDataException(message, cause, inner);
                case ErrorCode.LimitExceeded:
                    return new LimitExceededException(message, cause, inner);
                case ErrorCode.Cancelled:
                    return new ConversionCancelledException(message, cause, inner);
                default:
                    return new TessalumeException(kind, message, cause, inner);
            }
        }
    }

    /// <summary>The input file or a directory on its path does not exist (FileNotFound).</summary>
    public class InputNotFoundException : TessalumeException
    {
        /// <summary>The failure with its message, cause and inner exception.</summary>
        public InputNotFoundException(string message, string cause, Exception innerException)
            : base(ErrorCode.FileNotFound, message, cause, innerException) { }
    }

    /// <summary>Reading the input or writing the output failed (PermissionDenied, ReadFailed, WriteFailed, NoSpace).</summary>
    public class TessalumeIOException : TessalumeException
    {
        /// <summary>The failure with its code, message, cause and inner exception.</summary>
        public TessalumeIOException(ErrorCode code, string message, string cause, Exception innerException)
            : base(code, message, cause, innerException) { }
    }

    /// <summary>The input is not a HEIF file (NotHEIF).</summary>
    public class NotHEIFException : TessalumeException
    {
        /// <summary>The failure with its message, cause and inner exception.</summary>
        public NotHEIFException(string message, string cause, Exception innerException)
            : base(ErrorCode.NotHEIF, message, cause, innerException) { }
    }

    /// <summary>A HEIF file whose image is not converted under the settings (Unsupported).</summary>
    public class UnsupportedImageException : TessalumeException
    {
        /// <summary>The failure with its message, cause and inner exception.</summary>
        public UnsupportedImageException(string message, string cause, Exception innerException)
            : base(ErrorCode.Unsupported, message, cause, innerException) { }
    }

    /// <summary>A damaged or inconsistent HEIF file (CorruptData).</summary>
    public class CorruptDataException : TessalumeException
    {
        /// <summary>The failure with its message, cause and inner exception.</summary>
        public CorruptDataException(string message, string cause, Exception innerException)
            : base(ErrorCode.CorruptData, message, cause, innerException) { }
    }

    /// <summary>A bound refused the file before its memory was taken (LimitExceeded).</summary>
    public class LimitExceededException : TessalumeException
    {
        /// <summary>The failure with its message, cause and inner exception.</summary>
        public LimitExceededException(string message, string cause, Exception innerException)
            : base(ErrorCode.LimitExceeded, message, cause, innerException) { }
    }

    /// <summary>The conversion was stopped (Cancelled); a callback's exception is the inner one.</summary>
    public class ConversionCancelledException : TessalumeException
    {
        /// <summary>The failure with its message, cause and inner exception.</summary>
        public ConversionCancelledException(string message, string cause, Exception innerException)
            : base(ErrorCode.Cancelled, message, cause, innerException) { }
    }
}
