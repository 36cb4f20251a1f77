/*
 * Picks the encoder for an output format: JPEG goes to libjpeg, while PNG goes to the parallel
 * encoder unless the compression level is DocumentedPNG, which selects the libpng one.
 */
#include "conversion/Encoders.hpp"

#include "encoding/jpeg/LibJPEGEncoder.hpp"
#include "encoding/png/LibPNGEncoder.hpp"
#include "encoding/png/ParallelPNGEncoder.hpp"

namespace HEIC
{
    static_assert(Converter::DocumentedPNG == EncoderSettings::DocumentedPNG, "one value means libpng's documented file");

    std::shared_ptr<const Encoder> MakeEncoder(Converter::OutputFormat format, const EncoderSettings& settings)
    {
        switch (format)
        {
        case Converter::OutputFormat::JPEG: return std::make_shared<LibJPEGEncoder>(settings);
        case Converter::OutputFormat::PNG:
            if (settings.compressionLevel != EncoderSettings::DocumentedPNG)
                return std::make_shared<ParallelPNGEncoder>(settings);
            return std::make_shared<LibPNGEncoder>(settings);
        }
        // A format value outside the cases above falls through to here.
        return nullptr;
    }
}
