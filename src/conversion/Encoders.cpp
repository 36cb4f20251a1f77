#include "conversion/Encoders.hpp"

#include "imaging/LibJPEGEncoder.hpp"
#include "imaging/LibPNGEncoder.hpp"

namespace HEIC
{
    std::shared_ptr<const Encoder> MakeEncoder(Converter::OutputFormat format, const EncoderSettings& settings)
    {
        switch (format)
        {
        case Converter::OutputFormat::JPEG: return std::make_shared<LibJPEGEncoder>(settings);
        case Converter::OutputFormat::PNG: return std::make_shared<LibPNGEncoder>(settings);
        }
        return nullptr;
    }
}
