/*
 * Turns the reports that the exports send through their callbacks into data that a test can check
 * afterwards. RegisterRecordingCallbacks installs the recording functions and then clears the
 * process-wide record; a test calls an export, the recording functions append to the record, and
 * the Expect checks read it. The record accumulates until Reset, so a report left by an earlier
 * call makes a later check fail.
 */
#include "BindingTestSupport.hpp"

#include "support/HEICWriter.hpp"

namespace TessalinkTest
{
    namespace
    {
        // The callback receives no code, so the code is a template argument: each instantiation is
        // a function of its own, and its address stands for one code.
        template <int Code>
        void OnGeneral(const char* message)
        {
            // A std::string cannot be built from a null pointer, so a null message is stored as a
            // visible text.
            Recorded().general.push_back({Code, message ? message : "<null>"});
        }

        template <int Code>
        void OnArgument(const char* message, const char* parameterName)
        {
            // Both texts start as nullopt, so a null pointer stays distinct from an empty text;
            // the checks below rely on that difference.
            ArgumentReport report{Code, std::nullopt, std::nullopt};
            if (message)
                report.message = message;
            if (parameterName)
                report.parameterName = parameterName;
            Recorded().arguments.push_back(report);
        }

        void* OnString(const char* text)
        {
            Recorded().strings.emplace_back(text);
            // The handle is the address of the stored string. It stays valid until Reset replaces
            // the record.
            return &Recorded().strings.back();
        }

        void* OnWideString(const std::uint16_t*)
        {
            ++Recorded().wideStrings;
            return nullptr;
        }
    }

    Record& Recorded()
    {
        static Record record;
        return record;
    }

    void RegisterRecordingCallbacks()
    {
        // The position in this list must equal the template argument, because the checks compare
        // the recorded code with it.
        SWIGRegisterExceptionCallbacks_HEIC(OnGeneral<0>, OnGeneral<1>, OnGeneral<2>, OnGeneral<3>, OnGeneral<4>,
                                            OnGeneral<5>, OnGeneral<6>, OnGeneral<7>, OnGeneral<8>, OnGeneral<9>,
                                            OnGeneral<10>);
        SWIGRegisterExceptionArgumentCallbacks_HEIC(OnArgument<0>, OnArgument<1>, OnArgument<2>);
        SWIGRegisterStringCallback_HEIC(OnString);
        SWIGRegisterWStringCallback_HEIC(OnWideString);
        Recorded().Reset();
    }

    const std::string& StringOf(void* handle)
    {
        return *static_cast<const std::string*>(handle);
    }

    void BindingTest::ExpectOnlyNullArgument(const std::string& message)
    {
        const Record& record = Recorded();
        EXPECT_TRUE(record.general.empty());
        // ASSERT leaves this function on a mismatch, which protects the indexing below; the
        // calling test still goes on.
        ASSERT_EQ(record.arguments.size(), 1u);
        EXPECT_EQ(record.arguments[0].code, 1);
        EXPECT_EQ(record.arguments[0].message, message);
        EXPECT_EQ(record.arguments[0].parameterName, std::nullopt);
    }

    void BindingTest::ExpectOnlyOutOfRange(const std::string& parameterName)
    {
        const Record& record = Recorded();
        EXPECT_TRUE(record.general.empty());
        ASSERT_EQ(record.arguments.size(), 1u);
        EXPECT_EQ(record.arguments[0].code, 2);
        EXPECT_EQ(record.arguments[0].message, std::nullopt);
        EXPECT_EQ(record.arguments[0].parameterName, parameterName);
    }

    void BindingTest::ExpectOnlyInvalidArgument(const std::string& message)
    {
        const Record& record = Recorded();
        EXPECT_TRUE(record.general.empty());
        ASSERT_EQ(record.arguments.size(), 1u);
        EXPECT_EQ(record.arguments[0].code, 0);
        EXPECT_EQ(record.arguments[0].message, message);
        // An empty parameter name is expected here, not a null one: nullopt would not compare
        // equal.
        EXPECT_EQ(record.arguments[0].parameterName, std::string());
    }

    void BindingTest::ExpectNoReport()
    {
        EXPECT_TRUE(Recorded().general.empty());
        EXPECT_TRUE(Recorded().arguments.empty());
    }

    std::vector<std::uint16_t> UTF16(const std::u16string& text)
    {
        std::vector<std::uint16_t> units(text.begin(), text.end());
        units.push_back(0);
        return units;
    }

    void* NewPath(const std::string& ascii)
    {
        // Widens byte by byte, which gives correct UTF-16 for ASCII text and nothing beyond it.
        std::vector<std::uint16_t> units(ascii.begin(), ascii.end());
        units.push_back(0);
        return CSharp_new_Path__SWIG_1(units.data());
    }

    unsigned int WriteSmallHEIC(const std::string& path)
    {
        TessalumeTest::HEICWriter writer;
        writer.primaryItemID = writer.AddHEVCItem(TessalumeTest::EncodeTestPattern(64, 64));
        writer.Write(path);
        return writer.primaryItemID;
    }
}
