// The one place where an output format finds its encoder.
#ifndef TESSALUME_CONVERSION_ENCODERS_HPP
#define TESSALUME_CONVERSION_ENCODERS_HPP

#include <memory>

#include "Tessalume/Converter.hpp"
#include "encoding/Encoder.hpp"

namespace HEIC
{
    // Null for a format that has no encoder: then nothing is encoded.
    std::shared_ptr<const Encoder> MakeEncoder(Converter::OutputFormat format, const EncoderSettings& settings);
}

#endif
