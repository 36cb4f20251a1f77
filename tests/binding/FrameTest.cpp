// The frame shared by every wrapper: registration, string results, wide strings, and failures
// of the library reported through the general callbacks.
#include <sys/resource.h>

#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <Tessalume/File.hpp>

#include "BindingTestSupport.hpp"

using namespace TessalinkTest;

namespace
{
    // A second set of callbacks that only counts, to see which set a report reaches.
    int replacementArgumentReports = 0;
    int replacementGeneralReports = 0;
    void CountArgument(const char*, const char*) { ++replacementArgumentReports; }
    void CountGeneral(const char*) { ++replacementGeneralReports; }
    // The value is a marker that nothing dereferences; getting it back from a string getter shows
    // that the wrapper hands on the callback's result without looking at it.
    void* FixedString(const char*) { return reinterpret_cast<void*>(0x5EED); }

    // Puts the counters at zero and then replaces the recording callbacks. All eleven general
    // slots get the same function, so the count tells that a general report arrived but not of
    // which kind.
    void RegisterCounters()
    {
        replacementArgumentReports = replacementGeneralReports = 0;
        SWIGRegisterExceptionCallbacks_HEIC(CountGeneral, CountGeneral, CountGeneral, CountGeneral, CountGeneral,
                                            CountGeneral, CountGeneral, CountGeneral, CountGeneral, CountGeneral,
                                            CountGeneral);
        SWIGRegisterExceptionArgumentCallbacks_HEIC(CountArgument, CountArgument, CountArgument);
        SWIGRegisterStringCallback_HEIC(FixedString);
        SWIGRegisterWStringCallback_HEIC(nullptr);
    }

    // Passes null in each slot, which takes away the callbacks registered before. A test that
    // calls this relies on TearDown to put the recording ones back.
    void RegisterNothing()
    {
        SWIGRegisterExceptionCallbacks_HEIC(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
        SWIGRegisterExceptionArgumentCallbacks_HEIC(nullptr, nullptr, nullptr);
        SWIGRegisterStringCallback_HEIC(nullptr);
        SWIGRegisterWStringCallback_HEIC(nullptr);
    }

    const char* const MissingFile = "/nonexistent-tessalink-test-dir/none.heic";

    // What the library itself says about a file that cannot be opened.
    std::string FailureOfOpening(const std::string& path)
    {
        // Opens the file through the library directly, so the expected message comes from the
        // library at run time and is not a copy kept in the test.
        try
        {
            HEIC::File file{HEIC::Path(path)};
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        // Reached only when the file could be opened; the text then shows up in the failed
        // comparison instead of an empty string.
        return "<no failure>";
    }

    // Exits with 0 when a reservation that cannot be satisfied is reported as out of memory
    // and leaves the vector as it was.
    [[noreturn]] void ReserveBeyondTheAddressSpace()
    {
        // Registered before the limit is set, so that what the recording needs at registration is
        // not subject to it.
        RegisterRecordingCallbacks();
        rlimit limit{};
        // The cast comes first because 2 << 30 is 2147483648, one more than a 32-bit int can hold.
        // The limit is 2 GiB, and the hard limit is lowered with the soft one.
        limit.rlim_cur = limit.rlim_max = rlim_t(2) << 30;
        setrlimit(RLIMIT_AS, &limit);
        void* vector = CSharp_new_Vector_UnsignedInt__SWIG_0();
        // UINT_MAX elements of four bytes are just under 16 GiB, about eight times the limit, so
        // the allocation has to fail.
        CSharp_Vector_UnsignedInt_reserve(vector, UINT_MAX);
        // The size is tested before element 0 is read. A capacity of 0 is that of the new vector,
        // so it shows that the failed call left no storage behind.
        const bool reported = Recorded().general.size() == 1 && Recorded().general[0].code == 8
            && Recorded().arguments.empty() && CSharp_Vector_UnsignedInt_capacity(vector) == 0;
        // The exit code is the only thing the parent process looks at. _Exit skips static
        // destructors and exit handlers, which would otherwise still run under the limit.
        std::_Exit(reported ? 0 : 1);
    }

    class Frame : public BindingTest
    {
    protected:
        // Registration takes no object and so outlives a test. The tests here replace or remove
        // the callbacks, and without this step later tests would find nothing recorded.
        void TearDown() override { RegisterRecordingCallbacks(); }
    };
}

TEST_F(Frame, RegisteringAgainReplacesTheCallbacks)
{
    RegisterCounters();
    EXPECT_EQ(CSharp_new_File(nullptr), nullptr);
    EXPECT_EQ(CSharp_new_Vector_UnsignedInt__SWIG_2(-1), nullptr);
    void* missing = NewPath(MissingFile);
    EXPECT_EQ(CSharp_new_File(missing), nullptr);
    CSharp_delete_Path(missing);
    void* path = NewPath("a");
    EXPECT_EQ(CSharp_Path_GetString(path), reinterpret_cast<void*>(0x5EED));  // the callback's result, unchanged
    CSharp_delete_Path(path);

    // The null path and the capacity of -1 are the two argument reports; the file that cannot be
    // opened is the one general report.
    EXPECT_EQ(replacementArgumentReports, 2);
    EXPECT_EQ(replacementGeneralReports, 1);
    EXPECT_TRUE(Recorded().arguments.empty());  // the first set hears nothing
    EXPECT_TRUE(Recorded().general.empty());
    EXPECT_TRUE(Recorded().strings.empty());
}

TEST_F(Frame, EmptyStringResultStillGoesThroughTheStringCallback)
{
    void* path = CSharp_new_Path__SWIG_0();
    // The default path yields an empty string from each getter. The wrapper must not shortcut that
    // to null, so the number of recorded strings has to grow by one per call.
    for (auto getter : {CSharp_Path_GetString, CSharp_Path_GetFilename, CSharp_Path_GetFilenameWithoutExtension,
                        CSharp_Path_GetExtension})
    {
        const std::size_t before = Recorded().strings.size();
        void* handle = getter(path);
        // An assertion rather than an expectation, because the next line calls back(), which is
        // undefined on an empty container.
        ASSERT_EQ(Recorded().strings.size(), before + 1);
        EXPECT_EQ(handle, &Recorded().strings.back());
        EXPECT_EQ(StringOf(handle), "");
    }
    CSharp_delete_Path(path);

    // The export gets a pointer without a length, so the end of the string must be marked in the
    // units themselves. The vector is named to keep the buffer alive during the call.
    const std::vector<std::uint16_t> empty = UTF16(u"");
    void* fromEmpty = CSharp_new_Path__SWIG_1(empty.data());
    ASSERT_NE(fromEmpty, nullptr);
    EXPECT_EQ(StringOf(CSharp_Path_GetString(fromEmpty)), "");
    CSharp_delete_Path(fromEmpty);
    ExpectNoReport();
    EXPECT_EQ(Recorded().wideStrings, 0);
}

TEST_F(Frame, UnregisteredCallbacksAreSkipped)
{
    // With nothing registered no report can be observed, so each call below is judged by its null
    // result and by the process surviving it.
    RegisterNothing();
    EXPECT_EQ(CSharp_new_File(nullptr), nullptr);                         // null argument
    EXPECT_EQ(CSharp_new_Vector_UnsignedChar__SWIG_2(-1), nullptr);       // out of range
    void* vector = CSharp_new_Vector_UnsignedChar__SWIG_0();
    EXPECT_EQ(CSharp_Vector_UnsignedChar_GetRange(vector, 1, 0), nullptr); // invalid range
    CSharp_delete_Vector_UnsignedChar(vector);
    void* missing = NewPath(MissingFile);
    EXPECT_EQ(CSharp_new_File(missing), nullptr);                         // failure of the library
    CSharp_delete_Path(missing);
    void* path = NewPath("a");
    EXPECT_EQ(CSharp_Path_GetString(path), nullptr);                      // no string callback
    CSharp_delete_Path(path);
}

TEST_F(Frame, WideStringsAreDecodedAsUTF16)
{
    struct Case
    {
        std::u16string input;
        std::string utf8;
    };
    // An unpaired surrogate becomes U+FFFD, EF BF BD in UTF-8, and decoding resumes at the next
    // unit. In the last row the first D83D is followed by another high surrogate and is replaced,
    // then D83D DE00 pair up as U+1F600, F0 9F 98 80. Some literals are split because a hex escape
    // would otherwise swallow a following letter such as c or d.
    const Case cases[] = {
        {u"C:\\photos\\IMG_0001.HEIC", "C:\\photos\\IMG_0001.HEIC"},
        {u"/tmp/Ünïcødé/photo.heic", "/tmp/\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9/photo.heic"},
        {u"\u65E5\u672C", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {u"\U0001F600.heic", "\xF0\x9F\x98\x80.heic"},                      // a surrogate pair
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},                                // the last code point
        {std::u16string(1, char16_t(0xD83D)), "\xEF\xBF\xBD"},              // high surrogate at the end
        {std::u16string({char16_t(0xD83D), u'x'}), "\xEF\xBF\xBD" "x"},      // high surrogate, no partner
        {std::u16string({u'x', char16_t(0xDE00)}), "x\xEF\xBF\xBD"},         // lone low surrogate
        {std::u16string({char16_t(0xDE00), char16_t(0xD83D)}), "\xEF\xBF\xBD\xEF\xBF\xBD"},  // pair reversed
        {std::u16string({char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}), "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.utf8);
        const std::vector<std::uint16_t> units = UTF16(c.input);
        void* path = CSharp_new_Path__SWIG_1(units.data());
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(StringOf(CSharp_Path_GetString(path)), c.utf8);
        CSharp_delete_Path(path);
    }
    ExpectNoReport();

    // Null is not the same as an empty string: the empty one makes a valid path, while null is
    // refused as an argument.
    EXPECT_EQ(CSharp_new_Path__SWIG_1(nullptr), nullptr);
    ExpectOnlyNullArgument("null wstring");
    EXPECT_EQ(Recorded().wideStrings, 0);
}

TEST_F(Frame, FailureOfTheLibraryReachesTheGeneralCallbackWithItsMessage)
{
    void* path = NewPath(MissingFile);
    EXPECT_EQ(CSharp_new_File(path), nullptr);
    CSharp_delete_Path(path);
    EXPECT_TRUE(Recorded().arguments.empty());  // not an argument error
    ASSERT_EQ(Recorded().general.size(), 1u);
    EXPECT_EQ(Recorded().general[0].code, 0);   // ApplicationException
    // Both sides open the same path, one through the export and one directly, so the message must
    // pass through the wrapper unchanged.
    EXPECT_EQ(Recorded().general[0].message, FailureOfOpening(MissingFile));
}

TEST_F(Frame, ExhaustedMemoryIsReportedAsOutOfMemory)
{
#ifdef TESSALINK_TEST_SANITIZED_ALLOCATOR
    GTEST_SKIP() << "a sanitizer's allocator does not fail under an address-space limit";
#else
    // In a child process: limit the address space, then ask for 16 GiB of storage.
    EXPECT_EXIT(ReserveBeyondTheAddressSpace(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST_F(Frame, DeleteOfEveryClassIgnoresNull)
{
    // The list's type is deduced, which works only while all these functions share one signature;
    // a deleter with another one would not compile here.
    for (auto deleter : {CSharp_delete_ImageSize, CSharp_delete_Path, CSharp_delete_BitmapImage,
                         CSharp_delete_Converter, CSharp_delete_File, CSharp_delete_HEVCDecoder,
                         CSharp_delete_JPEGEncoder, CSharp_delete_PNGEncoder, CSharp_delete_Task,
                         CSharp_delete_YUV420PDecoder, CSharp_delete_Vector_UnsignedInt,
                         CSharp_delete_Vector_UnsignedChar, CSharp_delete_Vector_Path, CSharp_delete_Map_Path_Path})
        deleter(nullptr);
    ExpectNoReport();
}
