// An image item made into memory pixels by the wide stage, for Converter::Decode: the canvas
// that a conversion would encode, handed over instead.
#ifndef TESSALUME_CONVERSION_PIXELDECODING_HPP
#define TESSALUME_CONVERSION_PIXELDECODING_HPP

#include "Tessalume/DecodedImage.hpp"
#include "Tessalume/File.hpp"
#include "Tessalume/Options.hpp"

namespace HEIC
{
    // Fails as a conversion of the item would before its pixels are made: "Bad item ID" for
    // an item the file does not hold, the file's refusal, the limits.
    // What DecodeItem gives, without its pixels: the size, channels and depth, from the boxes.
    DecodedImage DescribeDecoding(const File& file, unsigned int item, const DecodeOptions& options);
    DecodedImage DecodeItem(const File& file, unsigned int item, const DecodeOptions& options, unsigned int threads, const LimitSettings& limits);
}

#endif
