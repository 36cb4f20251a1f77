// What a failed library call threw: the fixed message, its code, and the causes kept beneath
// it (nested exceptions), so tests can check the parser's reason and the system's error code.
#ifndef TESSALUME_TEST_CAUSES_HPP
#define TESSALUME_TEST_CAUSES_HPP

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "Tessalume/Error.hpp"

namespace TessalumeTest
{
    struct Failure
    {
        bool thrown = false;                // a std::runtime_error came out
        std::string message;                // its what()
        std::optional<HEIC::ErrorCode> code;  // its code, where it is an HEIC::Error
        std::vector<std::string> causes;    // what() of each nested cause, outermost first
        int systemError = 0;                // the code of the first std::system_error among them
    };

    inline void CollectCauses(const std::exception& error, Failure& failure)
    {
        try
        {
            std::rethrow_if_nested(error);
        }
        catch (const std::exception& cause)
        {
            failure.causes.push_back(cause.what());
            const auto* system = dynamic_cast<const std::system_error*>(&cause);
            if (system && failure.systemError == 0)
                failure.systemError = system->code().value();
            CollectCauses(cause, failure);
        }
    }

    template <typename Action>
    Failure FailureOf(Action&& action)
    {
        Failure failure;
        try
        {
            action();
        }
        catch (const std::runtime_error& error)
        {
            failure.thrown = true;
            failure.message = error.what();
            if (const auto* coded = dynamic_cast<const HEIC::Error*>(&error))
                failure.code = coded->Code();
            CollectCauses(error, failure);
        }
        return failure;
    }
}

#endif
