// A warning of a conversion (metadata trimmed or left out) with its code and its log line.
namespace Tessalume
{
    /// <summary>What a warning says: the values of HEIC::Warning::Code.</summary>
    public enum WarningCode
    {
        /// <summary>The EXIF block was trimmed to fit the output.</summary>
        EXIFTrimmed = 1,
        /// <summary>The EXIF block was left out.</summary>
        EXIFLeftOut = 2,
        /// <summary>The XMP packet was left out.</summary>
        XMPLeftOut = 3,
        /// <summary>The conversion to sRGB was asked but not made (a profile Little CMS cannot read, or PQ or HLG colour information): the pixels and profile stay as they are.</summary>
        SRGBConversionSkipped = 4,
        /// <summary>The HDR gain map was left out: the SDR picture was written alone.</summary>
        GainMapLeftOut = 5
    }

    /// <summary>One warning of a conversion: its code and the line that the library logged for it.</summary>
    public sealed class ConversionWarning
    {
        internal ConversionWarning(WarningCode code, string text)
        {
            Code = code;
            Text = text;
        }

        /// <summary>What the warning says; decide by it, never by the text.</summary>
        public WarningCode Code { get; private set; }

        /// <summary>The log line, word for word ("Warning: ...").</summary>
        public string Text { get; private set; }
    }

    /// <summary>What one file of a batch came to: its output or its failure, and its warnings.</summary>
    public sealed class BatchResult
    {
        internal BatchResult(string input, string output)
        {
            Input = input;
            Output = output;
            Warnings = new System.Collections.Generic.List<ConversionWarning>();
        }

        /// <summary>The input path as given.</summary>
        public string Input { get; private set; }
        /// <summary>The output path (written when <see cref="Success"/>), or null when none could be named.</summary>
        public string Output { get; private set; }
        /// <summary>True when the output was written.</summary>
        public bool Success { get { return Error == null; } }
        /// <summary>The failure's code; <see cref="ErrorCode.None"/> on success.</summary>
        public ErrorCode Code { get { return Error == null ? ErrorCode.None : Error.Code; } }
        /// <summary>The failure's message; null on success.</summary>
        public string Message { get { return Error == null ? null : Error.Message; } }
        /// <summary>The failure, with its cause; null on success.</summary>
        public TessalumeException Error { get; internal set; }
        /// <summary>The conversion's warnings, also those logged before a failure.</summary>
        public System.Collections.Generic.List<ConversionWarning> Warnings { get; private set; }
    }
}
