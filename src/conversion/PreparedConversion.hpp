// The private state of HEIC::PreparedConversion: what Converter::Prepare opened and decided,
// kept for the conversion that follows.
#ifndef TESSALUME_CONVERSION_PREPAREDCONVERSION_HPP
#define TESSALUME_CONVERSION_PREPAREDCONVERSION_HPP

#include <cstdint>
#include <memory>

#include "Tessalume/Converter.hpp"
#include "conversion/ConversionPlan.hpp"

namespace HEIC
{
    class PreparedConversion::IMPL
    {
    public:
        IMPL() = default;
        IMPL(const Path& input, const ConversionRequest& request, std::shared_ptr<const File> file, std::uint64_t estimate)
            : input(input), request(request), file(std::move(file)), estimate(estimate)
        {
        }

        Path input;
        // The settings at Prepare, with the estimate's quality and keepEXIF: a conversion sets
        // its own.
        ConversionRequest request;
        std::shared_ptr<const File> file;  // null: nothing prepared
        std::uint64_t estimate = 0;
    };
}

#endif
