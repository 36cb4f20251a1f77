/*
 * Turns an output format into its encoder through the format table, and answers questions about
 * pixel layouts by building an encoder for the request and asking it.
 */
#include "encoding/Encoders.hpp"

namespace HEIC
{
    std::shared_ptr<const Encoder> MakeEncoder(Converter::OutputFormat format, const EncodingRequest& request, const MetadataBlocks& metadata)
    {
        return OutputFormats::MakeEncoder(format, request, metadata);
    }

    bool FormatTakes(Converter::OutputFormat format, const EncodingRequest& request, const ImageLayout& layout)
    {
        // The layouts do not depend on the metadata: an encoder without any answers for all.
        const std::shared_ptr<const Encoder> encoder = MakeEncoder(format, request);
        // The null test comes first, so a format without an encoder answers false.
        return encoder != nullptr && encoder->Takes(layout);
    }

    bool FormatReadsRowSource(Converter::OutputFormat format, const EncodingRequest& request, const ImageLayout& layout)
    {
        const std::shared_ptr<const Encoder> encoder = MakeEncoder(format, request);
        // False too for an encoder that keeps the base class's ReadsRowSource.
        return encoder != nullptr && encoder->ReadsRowSource(layout);
    }
}
