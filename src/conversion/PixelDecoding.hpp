// An image item made into memory pixels for Converter::Decode: planned as a conversion is,
// with the wide stage making the pixels whatever the image, and handed over unencoded.
#ifndef TESSALUME_CONVERSION_PIXELDECODING_HPP
#define TESSALUME_CONVERSION_PIXELDECODING_HPP

#include "Tessalume/DecodedImage.hpp"
#include "Tessalume/File.hpp"
#include "conversion/ConversionPlan.hpp"

namespace HEIC
{
    // `request` picks the item and carries the converter's settings (its pixelsOnly set).
    // Fails as a conversion of the item would before its pixels are made: "Bad item ID" for
    // an item the file does not hold, the file's refusal, the limits.
    DecodedImage DecodeItem(const File& file, const ConversionRequest& request, const DecodeOptions& options);
    // What DecodeItem gives, without its pixels: the size, channels and depth, from the plan.
    DecodedImage DescribeDecoding(const File& file, const ConversionRequest& request, const DecodeOptions& options);
}

#endif
