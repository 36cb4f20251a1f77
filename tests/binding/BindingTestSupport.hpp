// Records what Tessalink hands to the managed side's callbacks, for the binding tests.
#ifndef TESSALINK_TEST_BINDINGTESTSUPPORT_HPP
#define TESSALINK_TEST_BINDINGTESTSUPPORT_HPP

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "Tessalink.h"
#include "support/TestFiles.hpp"

// A sanitizer's allocator does not fail under an address-space limit, so tests that run out of
// memory on purpose skip under one.
#if defined(__has_feature)
#  if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#    define TESSALINK_TEST_SANITIZED_ALLOCATOR 1
#  endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#  define TESSALINK_TEST_SANITIZED_ALLOCATOR 1
#endif

namespace TessalinkTest
{
    struct GeneralReport
    {
        int code;
        std::string message;
    };

    struct ArgumentReport
    {
        int code;
        std::optional<std::string> message;
        std::optional<std::string> parameterName;
    };

    // Everything the callbacks received since the last Reset. Plain function pointers cannot
    // carry state, so the callbacks write into this one process-wide record.
    struct Record
    {
        std::vector<GeneralReport> general;
        std::vector<ArgumentReport> arguments;
        std::deque<std::string> strings;  // deque: handed-out pointers stay valid
        int wideStrings = 0;

        void Reset() { *this = Record(); }
    };

    Record& Recorded();

    // Registers the recording callbacks (all four registration exports) and clears the record.
    void RegisterRecordingCallbacks();

    // The string that the recording string callback received for a handle it returned.
    const std::string& StringOf(void* handle);

    // Registers the callbacks before each test and gives short checks on the record.
    class BindingTest : public ::testing::Test
    {
    protected:
        void SetUp() override { RegisterRecordingCallbacks(); }

        // Exactly one report, through the null-argument callback, with this message.
        static void ExpectOnlyNullArgument(const std::string& message);
        // Exactly one report, through the out-of-range callback, naming this parameter.
        static void ExpectOnlyOutOfRange(const std::string& parameterName);
        // Exactly one report, through the argument callback, with this message.
        static void ExpectOnlyInvalidArgument(const std::string& message);
        // No report at all.
        static void ExpectNoReport();
    };

    // UTF-16 code units of a UTF-16 literal, null-terminated, as the managed side sends them.
    std::vector<std::uint16_t> UTF16(const std::u16string& text);

    // Writes a small HEIC file: one 64x64 hvc1 item, the primary item. Returns its item ID.
    unsigned int WriteSmallHEIC(const std::string& path);

    // New Path from a narrow ASCII text through the wide-string constructor export.
    void* NewPath(const std::string& ascii);
}

#endif
