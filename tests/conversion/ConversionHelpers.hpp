// Running conversions in tests: the reports, log lines and failure of one run.
#ifndef TESSALUME_TESTS_CONVERSION_CONVERSIONHELPERS_HPP
#define TESSALUME_TESTS_CONVERSION_CONVERSIONHELPERS_HPP

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Tessalume/Converter.hpp"
#include "Tessalume/Error.hpp"
#include "Tessalume/Task.hpp"

namespace TessalumeTest
{
    using Report = std::pair<double, std::string>;

    struct Outcome
    {
        std::vector<Report> reports;
        std::vector<std::string> log;
        std::string error;  // the failure's message; empty on success
        std::optional<HEIC::ErrorCode> code;  // the failure's code, where it is an HEIC::Error
    };

    // Runs the conversion on the calling thread with a progress callback; logs are dropped.
    inline Outcome RunConversion(const std::function<void(const HEIC::Converter&)>& conversion)
    {
        Outcome outcome;
        HEIC::Converter converter;
        converter.SetProgressCallback([&outcome](double value, const std::string& text) { outcome.reports.emplace_back(value, text); });
        try
        {
            conversion(converter);
        }
        catch (const std::runtime_error& error)
        {
            outcome.error = error.what();
            if (const auto* coded = dynamic_cast<const HEIC::Error*>(&error))
                outcome.code = coded->Code();
        }
        return outcome;
    }

    // The same inside a Task, whose log lines are collected.
    inline Outcome RunConversionInTask(const std::function<void(const HEIC::Converter&)>& conversion)
    {
        Outcome outcome;
        HEIC::Converter converter;
        converter.SetProgressCallback([&outcome](double value, const std::string& text) { outcome.reports.emplace_back(value, text); });
        HEIC::Task task([&] {
            try
            {
                conversion(converter);
            }
            catch (const std::runtime_error& error)
            {
                outcome.error = error.what();
            }
        });
        task.SetLogMessageCallback([&outcome](const std::string& line) { outcome.log.push_back(line); });
        task.Run();
        task.WaitUntilFinished();
        return outcome;
    }

    // The seven reports of one successful file, as its name and the pixel path make them.
    inline std::vector<Report> ExpectedReports(const std::string& name, bool ycbcr, bool jpeg, std::size_t index = 0, std::size_t count = 1)
    {
        const char* fragments[] = {" - Reading HEIC file",
                                   " - Decoding HEVC data",
                                   ycbcr ? " - Converting pixels to YCbCr" : " - Converting pixels to RGB",
                                   " - Writing bitmap image",
                                   jpeg ? " - Converting bitmap image to JPEG" : " - Converting bitmap image to PNG",
                                   " - Writing destination file",
                                   " - Conversion successfull"};
        std::vector<Report> reports;
        for (std::size_t k = 0; k < 7; ++k)
            reports.emplace_back(static_cast<double>(6 * index + k) / static_cast<double>(6 * count), name + fragments[k]);
        return reports;
    }
}

#endif
