// Every class wrapper with a required pointer argument: a null one is reported once, with the
// message of that parameter, in parameter order, and the call returns its neutral result
// without running the library.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <Tessalume.hpp>

#include "BindingTestSupport.hpp"

using namespace TessalinkTest;

namespace
{
    // Two wordings occur. Messages that name a reference type end in "type is null", while those
    // that start with "Attempt to dereference null" name a type without a reference. Spacing and
    // const are part of the expected text.
    const char* const PathRef = "HEIC::Path const & type is null";
    const char* const PathList = "std::vector< HEIC::Path > const & type is null";
    const char* const PathMap = "std::map< HEIC::Path,HEIC::Path,std::less< HEIC::Path > > const & type is null";
    const char* const OutBytes = "std::vector< uint8_t > & type is null";
    // Differs from OutBytes, so when input and output are both null the message tells which of the
    // two byte vectors was refused.
    const char* const InBytes = "Attempt to dereference null std::vector< uint8_t > const";
    const char* const InTiles = "std::vector< HEIC::Tile > const & type is null";
    const char* const OutTiles = "std::vector< HEIC::Tile > & type is null";
    const char* const InTile = "HEIC::Tile const & type is null";
    const char* const OutTile = "HEIC::Tile & type is null";
    const char* const Options = "HEIC::FileOptions const & type is null";
    // The same settings type has two messages: the setter of the file options gives this one, and
    // the converter's setter gives the reference form below.
    const char* const Limits = "Attempt to dereference null HEIC::LimitSettings";
    const char* const LimitsRef = "HEIC::LimitSettings const & type is null";
    const char* const Size = "Attempt to dereference null HEIC::ImageSize";
    const char* const Time = "Attempt to dereference null time_t";
    const char* const Progress = "Attempt to dereference null std::function< void (double,std::string const &) >";
    const char* const LogCallback = "Attempt to dereference null std::function< void (std::string const &) >";
    const char* const TaskFunction = "Attempt to dereference null std::function< void (void) >";

    // One call with a null argument and the message it must bring. The name is used for the trace
    // alone.
    struct NullCase
    {
        const char* name;
        std::function<bool()> call;  // true when the result is the neutral one
        const char* message;
    };

    // The file on disk is written once for the suite, while the objects below are built anew for
    // each test, so a change made by one test cannot reach the next.
    class NullArguments : public BindingTest
    {
    protected:
        // Valid objects for every other argument; the File is a real one so that a missing
        // check would show as a call of the library, not as a crash.
        static void SetUpTestSuite()
        {
            // Held by pointer so that it is created and destroyed with the suite and not during
            // static initialization and exit.
            directory = new TessalumeTest::TemporaryDirectory();
            fixturePath = directory->File("small.heic");
            WriteSmallHEIC(fixturePath);
        }
        static void TearDownTestSuite()
        {
            delete directory;
            directory = nullptr;
        }

        static TessalumeTest::TemporaryDirectory* directory;
        static std::string fixturePath;

        HEIC::Path path{"in.heic"};
        HEIC::Path outputPath{"/nonexistent-tessalink-dir/out.jpg"};
        // A valid list lets the check get past the first argument, so that the rows with a null
        // directory reach the second.
        std::vector<HEIC::Path> paths{HEIC::Path("in.heic")};
        std::map<HEIC::Path, HEIC::Path> map{{HEIC::Path("in.heic"), HEIC::Path("out.jpg")}};
        // Twelve bytes are what a 2 by 2 image needs at three bytes a pixel. The fill value is
        // compared again at the end, to show that no encoder or decoder wrote into the buffer.
        std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(12, 0x80);
        HEIC::ImageSize size{2, 2};
        std::vector<HEIC::Tile> tiles;
        HEIC::Tile tile;
        std::time_t time = 0;
        HEIC::Converter converter;
        HEIC::FileOptions fileOptions;
        HEIC::HEVCDecoder hevc;
        HEIC::JPEGEncoder jpeg;
        HEIC::PNGEncoder png;
        HEIC::YUV420PDecoder yuv;
        HEIC::BitmapImage bitmap{HEIC::ImageSize{2, 2}};
        HEIC::Task task{[] {}};
    };

    TessalumeTest::TemporaryDirectory* NullArguments::directory = nullptr;
    std::string NullArguments::fixturePath;
}

TEST_F(NullArguments, AreReportedInParameterOrder)
{
    // GetPrimaryItemID runs for real on this file while a row is evaluated, which makes the null
    // output the only thing wrong in the item queries.
    HEIC::File file{HEIC::Path(fixturePath)};
    void* const n = nullptr;
    // Turns a call without a result into one that returns true, so that wrappers returning nothing
    // fit the same table; such a row is judged by its report alone. The call is captured by copy
    // because the parameter is gone when the row runs.
    auto none = [](auto call) { return [call] { call(); return true; }; };

    // Rows of one wrapper fill in valid arguments from the left, which proves the order of the
    // checks. JPEGEncoder_EncodeRGB with three nulls must name the pixels; with the pixels given
    // it must name the size; with both given it must name the output. A new pointer parameter
    // needs a row of its own at its place in that order.
    const std::vector<NullCase> cases = {
        {"new_Path__SWIG_1", [&] { return CSharp_new_Path__SWIG_1(nullptr) == nullptr; }, "null wstring"},
        {"Path_SetCreationTime", none([&] { CSharp_Path_SetCreationTime(&path, n); }), Time},
        {"Path_SetModificationTime", none([&] { CSharp_Path_SetModificationTime(&path, n); }), Time},

        {"new_BitmapImage__SWIG_1", [&] { return CSharp_new_BitmapImage__SWIG_1(n) == nullptr; }, Size},
        {"BitmapImage_WriteTiles", none([&] { CSharp_BitmapImage_WriteTiles(&bitmap, n); }), InTiles},

        {"Converter_SetProgressCallback", none([&] { CSharp_Converter_SetProgressCallback(&converter, n); }), Progress},
        {"Converter_SetLimits", none([&] { CSharp_Converter_SetLimits(&converter, n); }), LimitsRef},
        {"Converter_EstimateMemory", [&] { return CSharp_Converter_EstimateMemory(&converter, n, 0, 0) == 0; }, PathRef},
        {"Converter_Convert__SWIG_0 input", none([&] { CSharp_Converter_Convert__SWIG_0(&converter, n, n, 0, 90, 0); }), PathRef},
        {"Converter_Convert__SWIG_0 output", none([&] { CSharp_Converter_Convert__SWIG_0(&converter, &path, n, 0, 90, 0); }), PathRef},
        {"Converter_Convert__SWIG_1", none([&] { CSharp_Converter_Convert__SWIG_1(&converter, n, 0, 90, 0); }), PathMap},
        {"Converter_Convert__SWIG_2 list", none([&] { CSharp_Converter_Convert__SWIG_2(&converter, n, n, 0, 90, 0); }), PathList},
        {"Converter_Convert__SWIG_2 directory", none([&] { CSharp_Converter_Convert__SWIG_2(&converter, &paths, n, 0, 90, 0); }), PathRef},
        {"Converter_ExtractThumbnail__SWIG_0 input", none([&] { CSharp_Converter_ExtractThumbnail__SWIG_0(&converter, n, n, 1, 90); }), PathRef},
        {"Converter_ExtractThumbnail__SWIG_0 output", none([&] { CSharp_Converter_ExtractThumbnail__SWIG_0(&converter, &path, n, 1, 90); }), PathRef},
        {"Converter_ExtractThumbnail__SWIG_1", none([&] { CSharp_Converter_ExtractThumbnail__SWIG_1(&converter, n, 1, 90); }), PathMap},
        {"Converter_ExtractThumbnail__SWIG_2 list", none([&] { CSharp_Converter_ExtractThumbnail__SWIG_2(&converter, n, n, 1, 90); }), PathList},
        {"Converter_ExtractThumbnail__SWIG_2 directory", none([&] { CSharp_Converter_ExtractThumbnail__SWIG_2(&converter, &paths, n, 1, 90); }), PathRef},

        {"new_File", [&] { return CSharp_new_File(n) == nullptr; }, PathRef},
        {"new_File_WithOptions path", [&] { return CSharp_new_File_WithOptions(n, n) == nullptr; }, PathRef},
        {"new_File_WithOptions options", [&] { return CSharp_new_File_WithOptions(&path, n) == nullptr; }, Options},
        {"FileOptions_limits_set", none([&] { CSharp_FileOptions_limits_set(&fileOptions, n); }), Limits},
        {"File_GetItemData", none([&] { CSharp_File_GetItemData(&file, file.GetPrimaryItemID(), n); }), OutBytes},
        {"File_GetItemHEVCTiles", none([&] { CSharp_File_GetItemHEVCTiles(&file, file.GetPrimaryItemID(), n); }), OutTiles},

        {"HEVCDecoder_Decode__SWIG_0 in", none([&] { CSharp_HEVCDecoder_Decode__SWIG_0(&hevc, n, n); }), InTiles},
        {"HEVCDecoder_Decode__SWIG_0 out", none([&] { CSharp_HEVCDecoder_Decode__SWIG_0(&hevc, &tiles, n); }), OutTiles},
        {"HEVCDecoder_Decode__SWIG_1 in", none([&] { CSharp_HEVCDecoder_Decode__SWIG_1(&hevc, n, n); }), InTile},
        {"HEVCDecoder_Decode__SWIG_1 out", none([&] { CSharp_HEVCDecoder_Decode__SWIG_1(&hevc, &tile, n); }), OutTile},

        {"JPEGEncoder_SetEXIFData", none([&] { CSharp_JPEGEncoder_SetEXIFData(&jpeg, n); }), InBytes},
        {"JPEGEncoder_SetICCProfile", none([&] { CSharp_JPEGEncoder_SetICCProfile(&jpeg, n); }), InBytes},
        {"JPEGEncoder_EncodeRGB pixels and size", none([&] { CSharp_JPEGEncoder_EncodeRGB(&jpeg, n, n, n); }), InBytes},
        {"JPEGEncoder_EncodeRGB size", none([&] { CSharp_JPEGEncoder_EncodeRGB(&jpeg, &bytes, n, n); }), Size},
        {"JPEGEncoder_EncodeRGB out", none([&] { CSharp_JPEGEncoder_EncodeRGB(&jpeg, &bytes, &size, n); }), OutBytes},
        {"JPEGEncoder_EncodeYCbCr pixels", none([&] { CSharp_JPEGEncoder_EncodeYCbCr(&jpeg, n, &size, &bytes); }), InBytes},
        {"JPEGEncoder_EncodeYCbCr size", none([&] { CSharp_JPEGEncoder_EncodeYCbCr(&jpeg, &bytes, n, n); }), Size},
        {"JPEGEncoder_EncodeYCbCr out", none([&] { CSharp_JPEGEncoder_EncodeYCbCr(&jpeg, &bytes, &size, n); }), OutBytes},
        {"JPEGEncoder_Encode pixels", none([&] { CSharp_JPEGEncoder_Encode(&jpeg, n, n, 0, n); }), InBytes},
        {"JPEGEncoder_Encode size", none([&] { CSharp_JPEGEncoder_Encode(&jpeg, &bytes, n, 1, n); }), Size},
        {"JPEGEncoder_Encode out", none([&] { CSharp_JPEGEncoder_Encode(&jpeg, &bytes, &size, 1, n); }), OutBytes},

        {"PNGEncoder_Encode pixels", none([&] { CSharp_PNGEncoder_Encode(&png, n, n, n); }), InBytes},
        {"PNGEncoder_Encode size", none([&] { CSharp_PNGEncoder_Encode(&png, &bytes, n, n); }), Size},
        {"PNGEncoder_Encode out", none([&] { CSharp_PNGEncoder_Encode(&png, &bytes, &size, n); }), OutBytes},

        {"new_Task", [&] { return CSharp_new_Task(n) == nullptr; }, TaskFunction},
        {"Task_Log", none([&] { CSharp_Task_Log(nullptr); }), "null string"},
        {"Task_SetLogMessageCallback", none([&] { CSharp_Task_SetLogMessageCallback(&task, n); }), LogCallback},
    };

    // Kept in a second table because these rows are generated: both conversions have the same
    // three overloads and take the same seven checks.
    std::vector<NullCase> yuvCases;
    using Conversion = void (*)(void*, void*, void*);
    using BufferConversion = void (*)(void*, void*, void*, void*);
    // The overloads differ in their parameters, so they are stored as plain pointers to fit one
    // array. The position decides the type they are cast back to: lists of tiles, then a single
    // tile, then a byte buffer with a size. The compiler cannot check that match, so the order
    // must be kept, and a changed signature has to be changed in the two aliases as well.
    const std::pair<const char*, std::array<void*, 3>> conversions[] = {
        {"DecodeToRGB", {reinterpret_cast<void*>(CSharp_YUV420PDecoder_DecodeToRGB__SWIG_0),
                         reinterpret_cast<void*>(CSharp_YUV420PDecoder_DecodeToRGB__SWIG_1),
                         reinterpret_cast<void*>(CSharp_YUV420PDecoder_DecodeToRGB__SWIG_2)}},
        {"DecodeToYCbCr", {reinterpret_cast<void*>(CSharp_YUV420PDecoder_DecodeToYCbCr__SWIG_0),
                           reinterpret_cast<void*>(CSharp_YUV420PDecoder_DecodeToYCbCr__SWIG_1),
                           reinterpret_cast<void*>(CSharp_YUV420PDecoder_DecodeToYCbCr__SWIG_2)}},
    };
    for (const auto& [name, overloads] : conversions)
    {
        auto lists = reinterpret_cast<Conversion>(overloads[0]);
        auto single = reinterpret_cast<Conversion>(overloads[1]);
        auto buffer = reinterpret_cast<BufferConversion>(overloads[2]);
        // Captured by value because the three function pointers are locals of this loop, while the
        // rows run after it has ended. The fixture's members are reached through the copied this
        // pointer and stay valid.
        yuvCases.push_back({name, none([=] { lists(&yuv, n, n); }), InTiles});
        yuvCases.push_back({name, none([=] { lists(&yuv, &tiles, n); }), OutTiles});
        yuvCases.push_back({name, none([=] { single(&yuv, n, n); }), InTile});
        yuvCases.push_back({name, none([=] { single(&yuv, &tile, n); }), OutTile});
        // The buffer overload has three pointers to check, so it takes three rows: pixels, size
        // and output. All seven rows share the conversion's name, so a failure is told apart by
        // its message.
        yuvCases.push_back({name, none([=] { buffer(&yuv, n, n, n); }), InBytes});
        yuvCases.push_back({name, none([=] { buffer(&yuv, &bytes, n, n); }), Size});
        yuvCases.push_back({name, none([=] { buffer(&yuv, &bytes, &size, n); }), OutBytes});
    }

    // The tables are walked through pointers, so the rows and their functions are not copied.
    for (const std::vector<NullCase>* table : std::vector<const std::vector<NullCase>*>{&cases, &yuvCases})
        for (const NullCase& c : *table)
        {
            SCOPED_TRACE(c.name);
            // Each row needs a record without the report of the row before it, since exactly one
            // report is expected.
            RegisterRecordingCallbacks();
            EXPECT_TRUE(c.call());
            ExpectOnlyNullArgument(c.message);
            // A string result would have gone through the string callback, so an empty list shows
            // that none was produced.
            EXPECT_TRUE(Recorded().strings.empty());
        }

    // Nothing ran: the output objects are as they were.
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(12, 0x80));
    EXPECT_TRUE(tiles.empty());
    // Passing null to the EXIF setter must not have stored anything in the encoder.
    EXPECT_EQ(jpeg.GetEXIFData(), std::vector<std::uint8_t>());
}

TEST_F(NullArguments, ImageSizeSettersIgnoreANullObject)
{
    // Here the object itself is null, not an argument. These two setters drop the value silently,
    // with no report through either set of callbacks.
    CSharp_ImageSize_width_set(nullptr, 5);
    CSharp_ImageSize_height_set(nullptr, 5);
    ExpectNoReport();
}
