// The one place where an output format finds its encoder.
#ifndef TESSALUME_ENCODING_ENCODERS_HPP
#define TESSALUME_ENCODING_ENCODERS_HPP

#include <memory>

#include "encoding/Formats.hpp"

namespace HEIC
{
    // Null for a format that has no encoder: then nothing is encoded.
    std::shared_ptr<const Encoder> MakeEncoder(Converter::OutputFormat format, const EncodingRequest& request,
                                               const MetadataBlocks& metadata = MetadataBlocks());

    // Whether the format's encoder, as the request makes it, takes pixels kept so; false for a
    // format that has none.
    bool FormatTakes(Converter::OutputFormat format, const EncodingRequest& request, const ImageLayout& layout);
    // Whether that encoder reads pixels of the layout from a row source alone.
    bool FormatReadsRowSource(Converter::OutputFormat format, const EncodingRequest& request, const ImageLayout& layout);
}

#endif
