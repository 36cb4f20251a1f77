// What a conversion tells besides failing: warnings of metadata trimmed or left out, each
// with its code and the very line that the conversion logged for it ("Warning: ...").
#ifndef TESSALUME_WARNING_HPP
#define TESSALUME_WARNING_HPP

#include <string>
#include <vector>

namespace HEIC
{
    struct Warning
    {
        // The values are stable, as ErrorCode's.
        enum class Code : int
        {
            // The EXIF block was trimmed to fit the output: its thumbnail and bulky entries
            // taken out.
            EXIFTrimmed = 1,
            // The EXIF block was left out: too large for a JPEG segment or the output, not
            // readable, malformed where its orientation lies (a broken TIFF header among
            // them), or without a TIFF structure.
            EXIFLeftOut = 2,
            // The XMP packet was left out: not readable, too large for the output, not
            // well-formed XML, or with an orientation that could not be set upright.
            XMPLeftOut = 3,
            // The conversion to sRGB was asked but not made: Little CMS cannot read the image's
            // ICC profile, or its nclx colour information names primaries or a transfer that
            // has no model here (PQ, HLG). The pixels stay as they are, the profile is carried.
            SRGBConversionSkipped = 4,
            // The image's HDR gain map was left out, and the SDR picture written alone: the map
            // or its metadata could not be read or used.
            GainMapLeftOut = 5
        };

        Code code = Code::EXIFLeftOut;
        std::string text;  // the log line, word for word
    };

    // What one conversion reports: its warnings in the order in which they were logged. A
    // conversion that fails keeps those logged before its failure.
    struct ConversionResult
    {
        std::vector<Warning> warnings;
    };
}

#endif
