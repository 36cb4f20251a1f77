// The class wrappers on real objects: results, ownership of what they return, borrowed
// pointers, and the whole road from a HEIC file to encoded bytes through the exports alone.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <future>
#include <ctime>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <Tessalume.hpp>

#include "BindingTestSupport.hpp"

using namespace TessalinkTest;

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // Gives each test its own temporary directory holding a freshly written small HEIC file,
    // together with the ID of its primary item to compare results against.
    class ClassWrappers : public BindingTest
    {
    protected:
        void SetUp() override
        {
            // This override hides the base version, so it has to be called by hand: it registers
            // the callbacks and clears what the previous test recorded.
            BindingTest::SetUp();
            fixture = directory.File("small.heic");
            primaryID = WriteSmallHEIC(fixture);
        }

        static bool StartsWith(const Bytes& bytes, const Bytes& prefix)
        {
            // The size is compared first because std::equal reads prefix.size() bytes from the
            // start of bytes, which would run past the end of a shorter buffer.
            return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
        }

        static const Bytes& JPEGStart() { static const Bytes start{0xFF, 0xD8, 0xFF}; return start; }
        static const Bytes& PNGStart() { static const Bytes start{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; return start; }

        TessalumeTest::TemporaryDirectory directory;
        std::string fixture;
        unsigned int primaryID = 0;
    };
}

// The two fields get different values, so a setter or getter that reached the wrong field would
// show up.
TEST_F(ClassWrappers, ImageSizeStartsAtZeroAndKeepsItsFields)
{
    void* size = CSharp_new_ImageSize();
    EXPECT_EQ(CSharp_ImageSize_width_get(size), 0u);
    EXPECT_EQ(CSharp_ImageSize_height_get(size), 0u);
    // This value needs more than 32 bits: cut down to 32 it would read back as 0.
    CSharp_ImageSize_width_set(size, 1ull << 40);
    CSharp_ImageSize_height_set(size, 7);
    EXPECT_EQ(CSharp_ImageSize_width_get(size), 1ull << 40);
    EXPECT_EQ(CSharp_ImageSize_height_get(size), 7u);
    CSharp_delete_ImageSize(size);
    ExpectNoReport();
}

TEST_F(ClassWrappers, PathPartsAfterEitherSeparator)
{
    // Mixes both separators and puts a second dot in the name. The filename starts after the last
    // separator, here a backslash, and the extension after the last dot, so "IMG.0001.HEIC" splits
    // into "IMG.0001" and "HEIC", without the dot.
    void* path = NewPath("C:\\photos/2024\\IMG.0001.HEIC");
    EXPECT_EQ(StringOf(CSharp_Path_GetFilename(path)), "IMG.0001.HEIC");
    EXPECT_EQ(StringOf(CSharp_Path_GetFilenameWithoutExtension(path)), "IMG.0001");
    EXPECT_EQ(StringOf(CSharp_Path_GetExtension(path)), "HEIC");
    CSharp_delete_Path(path);
    ExpectNoReport();
}

TEST_F(ClassWrappers, PathTimesAreNewValues)
{
    // No test step creates this file. Its creation time reads 0, but still arrives as a new object
    // that the caller has to delete.
    void* missing = NewPath(directory.File("none.heic"));
    auto* creation = static_cast<std::time_t*>(CSharp_Path_GetCreationTime(missing));
    ASSERT_NE(creation, nullptr);
    EXPECT_EQ(*creation, 0);
    delete creation;

    void* existing = NewPath(fixture);
    // A fixed moment in the past cannot be mistaken for the time at which SetUp wrote the fixture.
    std::time_t when = 1500000000;
    CSharp_Path_SetModificationTime(existing, &when);
    auto* modification = static_cast<std::time_t*>(CSharp_Path_GetModificationTime(existing));
    ASSERT_NE(modification, nullptr);
    EXPECT_EQ(*modification, when);
    delete modification;

    // The record has not been cleared since SetUp, so the check that follows also shows that the
    // earlier calls, the one on the missing file included, reported nothing.
    CSharp_Path_SetModificationTime(existing, nullptr);
    ExpectOnlyNullArgument("Attempt to dereference null time_t");
    // Asks the file system itself rather than the wrapper, so an error shared by the getter and
    // the setter could not hide a change.
    struct stat status{};
    ASSERT_EQ(stat(fixture.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, when);  // left alone

    CSharp_delete_Path(missing);
    CSharp_delete_Path(existing);
}

// Contrasts two kinds of result: GetDimensions returns a new object that the caller deletes, while
// GetData returns a pointer into the image, which must not be deleted and ends with the image.
TEST_F(ClassWrappers, BitmapImageDataIsBorrowed)
{
    // Unequal sides make the swap by the rotation below visible.
    HEIC::ImageSize size{4, 2};
    void* bitmap = CSharp_new_BitmapImage__SWIG_1(&size);
    size.width = 99;  // the image took a copy
    auto* dimensions = static_cast<HEIC::ImageSize*>(CSharp_BitmapImage_GetDimensions(bitmap));
    EXPECT_EQ(*dimensions, (HEIC::ImageSize{4, 2}));
    CSharp_delete_ImageSize(dimensions);

    void* data = CSharp_BitmapImage_GetData(bitmap);
    // The same address twice, and the same one that the library's own GetData refers to, shows
    // that no copy is made.
    EXPECT_EQ(CSharp_BitmapImage_GetData(bitmap), data);
    EXPECT_EQ(data, &static_cast<HEIC::BitmapImage*>(bitmap)->GetData());
    // Three bytes for each pixel: 4 * 2 * 3 = 24.
    EXPECT_EQ(CSharp_Vector_UnsignedChar_size(data), 24u);

    CSharp_BitmapImage_Rotate90DegreesCW(bitmap);
    dimensions = static_cast<HEIC::ImageSize*>(CSharp_BitmapImage_GetDimensions(bitmap));
    // A quarter turn swaps the sides, from 4 x 2 to 2 x 4. The dimensions fetched before were a
    // copy, so they have to be fetched again.
    EXPECT_EQ(*dimensions, (HEIC::ImageSize{2, 4}));
    CSharp_delete_ImageSize(dimensions);
    CSharp_delete_BitmapImage(bitmap);

    void* empty = CSharp_new_BitmapImage__SWIG_0();
    EXPECT_EQ(CSharp_Vector_UnsignedChar_size(CSharp_BitmapImage_GetData(empty)), 0u);
    CSharp_delete_BitmapImage(empty);
    ExpectNoReport();
}

TEST_F(ClassWrappers, FileQueriesMatchTheLibrary)
{
    // The same file opened through the library directly is the reference for the results that the
    // fixture does not fix by itself.
    const HEIC::File direct{HEIC::Path(fixture)};
    void* path = NewPath(fixture);
    void* file = CSharp_new_File(path);
    // Deleting the path at once shows that the File does not depend on it: GetPath below still
    // returns the full name.
    CSharp_delete_Path(path);
    ASSERT_NE(file, nullptr);

    EXPECT_EQ(StringOf(CSharp_File_GetPath(file)), fixture);
    EXPECT_EQ(CSharp_File_GetPrimaryItemID(file), primaryID);
    // The fixture has one image item and no thumbnail, and 0 is the answer for that.
    EXPECT_EQ(CSharp_File_GetPrimaryThumbnailID(file), 0u);

    // The list is a new vector owned by the caller, hence the matching delete export once it has
    // been compared.
    auto* ids = static_cast<std::vector<unsigned int>*>(CSharp_File_GetAllItemIDs(file));
    EXPECT_EQ(*ids, direct.GetAllItemIDs());
    CSharp_delete_Vector_UnsignedInt(ids);
    auto* linked = static_cast<std::vector<unsigned int>*>(CSharp_File_GetLinkedItemIDs(file, primaryID));
    EXPECT_EQ(*linked, direct.GetLinkedItemIDs(primaryID));
    CSharp_delete_Vector_UnsignedInt(linked);

    EXPECT_EQ(StringOf(CSharp_File_GetItemType(file, primaryID)), "hvc1");
    // The fixture's single item is the primary one, so 777 stands for an unknown ID. The expected
    // text is whatever the library gives, so the test fixes agreement and not a particular value.
    EXPECT_EQ(StringOf(CSharp_File_GetItemType(file, 777)), direct.GetItemType(777));

    auto* dimensions = static_cast<HEIC::ImageSize*>(CSharp_File_GetItemDimensions(file, primaryID));
    EXPECT_EQ(*dimensions, (HEIC::ImageSize{64, 64}));
    CSharp_delete_ImageSize(dimensions);

    // Shared pointers come back as new shared-pointer objects, empty ones included.
    auto* iso = static_cast<std::shared_ptr<ISOBMFF::File>*>(CSharp_File_GetISOFile(file));
    // Dereferences the outer pointer once: the comparison is about the shared pointer inside the
    // new object, not about the object itself.
    EXPECT_NE(*iso, nullptr);
    auto* info = static_cast<std::shared_ptr<ISOBMFF::INFE>*>(CSharp_File_GetItemInfo(file, primaryID));
    EXPECT_NE(*info, nullptr);
    auto* hvcc = static_cast<std::shared_ptr<ISOBMFF::HVCC>*>(CSharp_File_GetItemHEVCConfiguration(file, primaryID));
    EXPECT_NE(*hvcc, nullptr);
    auto* ispe = static_cast<std::shared_ptr<ISOBMFF::ISPE>*>(CSharp_File_GetItemSpacialExtents(file, primaryID));
    EXPECT_NE(*ispe, nullptr);
    auto* rotation = static_cast<std::shared_ptr<ISOBMFF::IROT>*>(CSharp_File_GetItemRotation(file, primaryID));
    // Two levels matter here. The outer object must exist even when the item has no such property,
    // and the shared pointer in it must be empty; the ASSERT comes first because the next line
    // dereferences the outer one.
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(*rotation, nullptr);
    auto* colour = static_cast<std::shared_ptr<ISOBMFF::COLR>*>(CSharp_File_GetItemColorInformations(file, primaryID));
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(*colour, nullptr);
    auto* properties = static_cast<std::vector<std::shared_ptr<ISOBMFF::Box>>*>(CSharp_File_GetItemProperties(file, primaryID));
    EXPECT_EQ(properties->size(), direct.GetItemProperties(primaryID).size());

    // Starts with bytes in it, so that equality with the library's result shows the old content
    // being replaced and not extended.
    Bytes data{1, 2, 3};
    CSharp_File_GetItemData(file, primaryID, &data);
    Bytes expected;
    direct.GetItemData(primaryID, expected);
    EXPECT_EQ(data, expected);

    CSharp_delete_File(file);
    // The parsed file outlives the File that handed it out.
    EXPECT_NE(iso->get(), nullptr);
    // These are the heap-allocated shared pointers themselves. Deleting one gives up one reference
    // to the parsed data, which may still be held by others.
    delete iso;
    delete info;
    delete hvcc;
    delete ispe;
    delete rotation;
    delete colour;
    delete properties;
    ExpectNoReport();
}

// Runs the pipeline in order, each stage feeding the next: coded tiles, decoded YUV tiles, RGB
// pixels, the bitmap, then the encoders. Where an export has several overloads, their results are
// compared with one another.
TEST_F(ClassWrappers, FromTilesToEncodedFilesThroughTheExports)
{
    void* path = NewPath(fixture);
    void* file = CSharp_new_File(path);
    CSharp_delete_Path(path);
    std::vector<HEIC::Tile> coded, decoded, pixels;
    CSharp_File_GetItemHEVCTiles(file, primaryID, &coded);
    // The fixture is a single hvc1 item, so it yields one tile. The ASSERT protects the uses of
    // coded[0] below.
    ASSERT_EQ(coded.size(), 1u);

    void* hevc = CSharp_new_HEVCDecoder();
    CSharp_HEVCDecoder_Decode__SWIG_0(hevc, &coded, &decoded);
    ASSERT_EQ(decoded.size(), 1u);
    // YUV 4:2:0 has one luma byte per pixel and two chroma planes of a quarter of the size: 4096 +
    // 1024 + 1024 = 6144 bytes for 64 x 64.
    EXPECT_EQ(decoded[0].second.size(), 64u * 64 * 3 / 2);
    HEIC::Tile single;
    CSharp_HEVCDecoder_Decode__SWIG_1(hevc, &coded[0], &single);
    EXPECT_EQ(single.second, decoded[0].second);

    void* yuv = CSharp_new_YUV420PDecoder();
    CSharp_YUV420PDecoder_DecodeToRGB__SWIG_0(yuv, &decoded, &pixels);
    ASSERT_EQ(pixels.size(), 1u);
    // RGB takes three full bytes per pixel, so the 6144 bytes become 12288.
    EXPECT_EQ(pixels[0].second.size(), 64u * 64 * 3);
    HEIC::Tile one;
    CSharp_YUV420PDecoder_DecodeToYCbCr__SWIG_1(yuv, &decoded[0], &one);
    Bytes buffer;
    // This overload takes the tile's two halves separately, so it must produce the same bytes as
    // the call with the whole tile.
    CSharp_YUV420PDecoder_DecodeToYCbCr__SWIG_2(yuv, &decoded[0].second, &decoded[0].first, &buffer);
    EXPECT_EQ(buffer, one.second);

    HEIC::ImageSize size{64, 64};
    void* bitmap = CSharp_new_BitmapImage__SWIG_1(&size);
    CSharp_BitmapImage_WriteTiles(bitmap, &pixels);
    // Borrowed from the bitmap, so the bitmap must stay alive until the last encoder call that
    // reads the canvas.
    auto* canvas = static_cast<Bytes*>(CSharp_BitmapImage_GetData(bitmap));
    // The one tile covers the whole 64 x 64 canvas, which is why the two buffers can be compared
    // directly.
    EXPECT_EQ(*canvas, pixels[0].second);

    void* png = CSharp_new_PNGEncoder();
    Bytes encoded;
    CSharp_PNGEncoder_Encode(png, canvas, &size, &encoded);
    EXPECT_TRUE(StartsWith(encoded, PNGStart()));

    void* jpeg = CSharp_new_JPEGEncoder();
    // A quality above the range is clamped and not refused: 150 becomes 100, and no report is
    // made.
    CSharp_JPEGEncoder_SetQuality(jpeg, 150);
    EXPECT_EQ(CSharp_JPEGEncoder_GetQuality(jpeg), 100u);
    // The output buffer still holds the PNG from above. That it now starts as a JPEG shows that
    // the encoder replaces the content instead of appending.
    CSharp_JPEGEncoder_EncodeRGB(jpeg, canvas, &size, &encoded);
    EXPECT_TRUE(StartsWith(encoded, JPEGStart()));
    // Here 1 selects the YCbCr layout, matching the data in one.
    CSharp_JPEGEncoder_Encode(jpeg, &one.second, &size, 1, &encoded);
    EXPECT_TRUE(StartsWith(encoded, JPEGStart()));
    CSharp_JPEGEncoder_EncodeYCbCr(jpeg, &one.second, &size, &encoded);
    EXPECT_TRUE(StartsWith(encoded, JPEGStart()));
    ExpectNoReport();
    // A colour space of neither layout encodes nothing, where the library would take it for RGB.
    for (int colorSpace : {-1, 2, INT_MAX})
    {
        // Clears the record on each round, because the check below demands exactly one report.
        RegisterRecordingCallbacks();
        // A marker byte in the output shows that a refused call does not even empty the buffer.
        Bytes untouched{9};
        CSharp_JPEGEncoder_Encode(jpeg, &one.second, &size, colorSpace, &untouched);
        ExpectOnlyOutOfRange("colorSpace");
        EXPECT_EQ(untouched, Bytes{9});
    }

    CSharp_delete_File(file);
    CSharp_delete_HEVCDecoder(hevc);
    CSharp_delete_YUV420PDecoder(yuv);
    CSharp_delete_BitmapImage(bitmap);
    CSharp_delete_PNGEncoder(png);
    CSharp_delete_JPEGEncoder(jpeg);
}

TEST_F(ClassWrappers, ByValueArgumentsAreCopiedAndResultsAreNewCopies)
{
    void* jpeg = CSharp_new_JPEGEncoder();
    Bytes exif{'E', 'x', 'i', 'f'};
    CSharp_JPEGEncoder_SetEXIFData(jpeg, &exif);
    // Changing the caller's buffer after the call must not reach the encoder, which has taken its
    // own copy.
    exif.push_back('!');
    auto* stored = static_cast<Bytes*>(CSharp_JPEGEncoder_GetEXIFData(jpeg));
    EXPECT_EQ(*stored, (Bytes{'E', 'x', 'i', 'f'}));
    // Emptying the returned vector tests the other direction: a second read still finds all four
    // bytes.
    stored->clear();
    auto* again = static_cast<Bytes*>(CSharp_JPEGEncoder_GetEXIFData(jpeg));
    EXPECT_EQ(again->size(), 4u);
    CSharp_delete_Vector_UnsignedChar(stored);
    CSharp_delete_Vector_UnsignedChar(again);

    Bytes profile(200, 7);
    CSharp_JPEGEncoder_SetICCProfile(jpeg, &profile);
    auto* icc = static_cast<Bytes*>(CSharp_JPEGEncoder_GetICCProfile(jpeg));
    EXPECT_EQ(*icc, profile);
    CSharp_delete_Vector_UnsignedChar(icc);

    // The input buffer may also be the output: the encoder works on its copy.
    Bytes pixels(8 * 8 * 3, 0x40);
    HEIC::ImageSize size{8, 8};
    CSharp_JPEGEncoder_EncodeRGB(jpeg, &pixels, &size, &pixels);
    // The input was 192 bytes of 0x40, which does not match the JPEG start, so a match means that
    // the shared buffer now holds the output.
    EXPECT_TRUE(StartsWith(pixels, JPEGStart()));
    CSharp_delete_JPEGEncoder(jpeg);
    ExpectNoReport();
}

// A failure raised inside the library arrives through the general callback with code 0, whereas
// arguments that the wrapper itself refuses go to the argument callbacks.
TEST_F(ClassWrappers, EncoderFailureIsReportedAsApplicationException)
{
    void* png = CSharp_new_PNGEncoder();
    Bytes pixels(5, 0);  // far too short for 8 x 8
    HEIC::ImageSize size{8, 8};
    Bytes out;
    CSharp_PNGEncoder_Encode(png, &pixels, &size, &out);
    // Deleted before the checks, since a failed ASSERT returns from the test and would skip it.
    CSharp_delete_PNGEncoder(png);
    EXPECT_TRUE(Recorded().arguments.empty());
    ASSERT_EQ(Recorded().general.size(), 1u);
    EXPECT_EQ(Recorded().general[0].code, 0);
    EXPECT_FALSE(Recorded().general[0].message.empty());
}

TEST_F(ClassWrappers, TheLastFailuresCodeIsKeptForTheCaller)
{
    // The code is the calling thread's: one that never failed reads 0, whatever earlier tests
    // left on this one.
    EXPECT_EQ(std::async(std::launch::async, [] { return CSharp_GetLastErrorCode(); }).get(), 0);
    void* converter = CSharp_new_Converter();
    struct Case
    {
        const char* what;
        std::string input;
        int code;
    };
    const std::string notHEIF = directory.File("text.heic");
    TessalumeTest::WriteFile(notHEIF, Bytes{'t', 'e', 'x', 't'});
    const Case cases[] = {
        {"a missing input", directory.File("none.heic"), static_cast<int>(HEIC::ErrorCode::FileNotFound)},
        {"a text named .heic", notHEIF, static_cast<int>(HEIC::ErrorCode::NotHEIF)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Clears the recorded reports alone. The error code is kept by the binding, not by the
        // record, and stays until another failure replaces it.
        Recorded().Reset();
        HEIC::Path input(c.input), output(directory.File("out.jpg"));
        CSharp_Converter_Convert__SWIG_0(converter, &input, &output, 0, 90, 0);
        ASSERT_EQ(Recorded().general.size(), 1u);
        EXPECT_EQ(Recorded().general[0].code, 0);  // ApplicationException, as before
        // Both cases give the same message, so the code checked next is what tells a missing file
        // from one that is not HEIF.
        EXPECT_EQ(Recorded().general[0].message, "File is not a valid HEIC file");
        EXPECT_EQ(CSharp_GetLastErrorCode(), c.code);
    }
    // The encoders' refusals have theirs too.
    Recorded().Reset();
    void* png = CSharp_new_PNGEncoder();
    Bytes pixels(5, 0);
    HEIC::ImageSize size{8, 8};
    Bytes out;
    CSharp_PNGEncoder_Encode(png, &pixels, &size, &out);
    // Five bytes cannot fill 8 x 8 pixels, so the encoder refuses its argument; this code replaces
    // the one that the last conversion left.
    EXPECT_EQ(CSharp_GetLastErrorCode(), static_cast<int>(HEIC::ErrorCode::InvalidArgument));
    CSharp_delete_PNGEncoder(png);
    CSharp_delete_Converter(converter);
}

// The cause beneath the library's message, as the tool shows it with -v; each failure
// replaces the last one's, and a failure without causes leaves it empty.
TEST_F(ClassWrappers, TheLastFailuresCauseIsKeptForTheCaller)
{
    const std::string notHEIF = directory.File("cause.heic");
    TessalumeTest::WriteFile(notHEIF, Bytes{'t', 'e', 'x', 't'});
    void* converter = CSharp_new_Converter();
    HEIC::Path missing(directory.File("none.heic")), text(notHEIF), output(directory.File("out.jpg"));
    CSharp_Converter_Convert__SWIG_0(converter, &missing, &output, 0, 90, 0);
    // Copied into a string of its own, to be compared with the cause of the next failure.
    const std::string missingCause = StringOf(CSharp_GetLastErrorCause());
    // This is the system's own text for a file that does not exist, so the cause carries the
    // underlying error and not just the library's general message.
    EXPECT_NE(missingCause.find("No such file or directory"), std::string::npos) << missingCause;
    CSharp_Converter_Convert__SWIG_0(converter, &text, &output, 0, 90, 0);
    const std::string textCause = StringOf(CSharp_GetLastErrorCause());
    EXPECT_FALSE(textCause.empty());
    EXPECT_NE(textCause, missingCause);

    void* png = CSharp_new_PNGEncoder();
    Bytes pixels(5, 0), out;
    HEIC::ImageSize size{8, 8};
    CSharp_PNGEncoder_Encode(png, &pixels, &size, &out);
    // The encoder's refusal has no cause beneath it, so the text from the failed conversion before
    // must be gone.
    EXPECT_EQ(StringOf(CSharp_GetLastErrorCause()), "");
    CSharp_delete_PNGEncoder(png);
    CSharp_delete_Converter(converter);
}

// A managed proxy that was disposed passes a null object: every kind of wrapper reports it
// through the invalid-operation callback (5) and returns the neutral result.
TEST_F(ClassWrappers, ANullObjectIsReportedAsDisposed)
{
    // The input is not created on purpose. A wrapper that went on to convert would report some
    // other failure than the disposed object.
    HEIC::Path input(directory.File("in.heic")), output(directory.File("out.jpg"));
    struct Case
    {
        const char* what;
        // The call checks its own neutral result, 0 or a null pointer, since the return types
        // differ and the loop below sees no result.
        std::function<void()> call;
    };
    const Case cases[] = {
        {"Converter_Convert", [&] { CSharp_Converter_Convert__SWIG_0(nullptr, &input, &output, 0, 90, 0); }},
        {"Converter_GetDecodingThreads", [&] { EXPECT_EQ(CSharp_Converter_GetDecodingThreads(nullptr), 0u); }},
        {"File_GetPrimaryItemID", [&] { EXPECT_EQ(CSharp_File_GetPrimaryItemID(nullptr), 0u); }},
        {"Path_GetString", [&] { EXPECT_EQ(CSharp_Path_GetString(nullptr), nullptr); }},
        {"ImageSize_width_get", [&] { EXPECT_EQ(CSharp_ImageSize_width_get(nullptr), 0u); }},
        {"LimitSettings_maxImageArea_get", [&] { EXPECT_EQ(CSharp_LimitSettings_maxImageArea_get(nullptr), 0u); }},
        {"FileOptions_limits_get", [&] { EXPECT_EQ(CSharp_FileOptions_limits_get(nullptr), nullptr); }},
        {"Tile_GetData", [&] { EXPECT_EQ(CSharp_Tile_GetData(nullptr), nullptr); }},
        {"TileList_size", [&] { EXPECT_EQ(CSharp_TileList_size(nullptr), 0u); }},
        {"Vector_UnsignedInt_size", [&] { EXPECT_EQ(CSharp_Vector_UnsignedInt_size(nullptr), 0u); }},
        {"Vector_Path_size", [&] { EXPECT_EQ(CSharp_Vector_Path_size(nullptr), 0u); }},
        {"Map_Path_Path_size", [&] { EXPECT_EQ(CSharp_Map_Path_Path_size(nullptr), 0u); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Recorded().Reset();
        c.call();
        EXPECT_TRUE(Recorded().arguments.empty());
        ASSERT_EQ(Recorded().general.size(), 1u);
        EXPECT_EQ(Recorded().general[0].code, 5);
        EXPECT_EQ(Recorded().general[0].message, "The Tessalume object has been disposed");
    }
}

TEST_F(ClassWrappers, ConverterWritesEveryFormOfInput)
{
    void* converter = CSharp_new_Converter();
    std::vector<std::pair<double, std::string>> reports;
    // The callback writes to reports by reference, so reports has to outlive the conversions that
    // use it.
    std::function<void(double, const std::string&)> progress = [&](double value, const std::string& text) {
        reports.emplace_back(value, text);
    };
    CSharp_Converter_SetProgressCallback(converter, &progress);

    HEIC::Path input(fixture), output(directory.File("single.jpg"));
    CSharp_Converter_Convert__SWIG_0(converter, &input, &output, 0, 90, 2);
    EXPECT_TRUE(TessalumeTest::FileExists(output.GetString()));
    ASSERT_FALSE(reports.empty());
    // The first report is exactly 0 and the last exactly 1. Both values are exact in a double, so
    // plain equality will do.
    EXPECT_EQ(reports.front().first, 0.0);
    EXPECT_EQ(reports.back().first, 1.0);

    std::map<HEIC::Path, HEIC::Path> files{{input, HEIC::Path(directory.File("mapped.png"))}};
    // Format 1 is PNG, as the signature check below confirms; format 0 is used for the .jpg
    // outputs.
    CSharp_Converter_Convert__SWIG_1(converter, &files, 1, 90, 0);
    EXPECT_TRUE(StartsWith(TessalumeTest::ReadFile(directory.File("mapped.png")), PNGStart()));

    std::vector<HEIC::Path> inputs{input};
    HEIC::Path outputDirectory(directory.File("out"));
    ASSERT_EQ(mkdir(outputDirectory.GetString().c_str(), 0755), 0);
    CSharp_Converter_Convert__SWIG_2(converter, &inputs, &outputDirectory, 0, 90, 0);
    // The form that takes a directory builds the name itself: small.heic in format 0 becomes
    // small.jpg.
    EXPECT_TRUE(TessalumeTest::FileExists(directory.File("out/small.jpg")));
    ExpectNoReport();

    // A file without thumbnail: the library's failure, reported, nothing written.
    HEIC::Path thumbnail(directory.File("thumbnail.jpg"));
    CSharp_Converter_ExtractThumbnail__SWIG_0(converter, &input, &thumbnail, 0, 90);
    // The record was empty just before this call, so the single report belongs to the thumbnail
    // extraction.
    EXPECT_EQ(Recorded().general.size(), 1u);
    EXPECT_FALSE(TessalumeTest::FileExists(thumbnail.GetString()));

    RegisterRecordingCallbacks();
    // Taken before the refused call, so that even one further progress report would be noticed.
    const std::size_t reportCount = reports.size();
    CSharp_Converter_Convert__SWIG_0(converter, &input, nullptr, 0, 90, 0);
    ExpectOnlyNullArgument("HEIC::Path const & type is null");
    EXPECT_EQ(reports.size(), reportCount);  // converted nothing
    CSharp_delete_Converter(converter);
}

// The format is checked before any work begins: no progress is reported and no output file
// appears, whichever overload is called.
TEST_F(ClassWrappers, AnUnknownFormatIsOutOfRangeAndConvertsNothing)
{
    void* converter = CSharp_new_Converter();
    std::size_t reports = 0;
    std::function<void(double, const std::string&)> progress = [&](double, const std::string&) { ++reports; };
    CSharp_Converter_SetProgressCallback(converter, &progress);
    HEIC::Path input(fixture), output(directory.File("out.img"));
    std::map<HEIC::Path, HEIC::Path> files{{input, output}};
    std::vector<HEIC::Path> inputs{input};
    HEIC::Path outputDirectory(directory.File("formats"));
    ASSERT_EQ(mkdir(outputDirectory.GetString().c_str(), 0755), 0);
    // Wraps seven exports in one signature, so that the loop can try each with every bad format.
    // EstimateMemory is the one that returns a value, so it checks its neutral 0 itself.
    const std::function<void(int)> calls[] = {
        [&](int format) { CSharp_Converter_Convert__SWIG_0(converter, &input, &output, format, 90, 0); },
        [&](int format) { CSharp_Converter_Convert__SWIG_1(converter, &files, format, 90, 0); },
        [&](int format) { CSharp_Converter_Convert__SWIG_2(converter, &inputs, &outputDirectory, format, 90, 0); },
        [&](int format) { CSharp_Converter_ExtractThumbnail__SWIG_0(converter, &input, &output, format, 90); },
        [&](int format) { CSharp_Converter_ExtractThumbnail__SWIG_1(converter, &files, format, 90); },
        [&](int format) { CSharp_Converter_ExtractThumbnail__SWIG_2(converter, &inputs, &outputDirectory, format, 90); },
        [&](int format) { EXPECT_EQ(CSharp_Converter_EstimateMemory(converter, &input, format, 0), 0u); },
    };
    // Covers a negative value, two small ones and a large one: 4 formats times 7 calls make 28
    // refusals, each with exactly one report.
    for (int format : {-1, 4, 5, 1000})
        for (std::size_t call = 0; call < std::size(calls); ++call)
        {
            SCOPED_TRACE("format " + std::to_string(format) + ", call " + std::to_string(call));
            RegisterRecordingCallbacks();
            calls[call](format);
            ExpectOnlyOutOfRange("format");
        }
    EXPECT_EQ(reports, 0u);
    EXPECT_FALSE(TessalumeTest::FileExists(output.GetString()));
    // The name that the directory forms would derive from small.heic for a JPEG.
    EXPECT_FALSE(TessalumeTest::FileExists(directory.File("formats/small.jpg")));
    RegisterRecordingCallbacks();
    // The counterpart to the refusals: the same export with a valid format must give a real
    // estimate, so the zeros above come from the format and not from the input.
    EXPECT_GT(CSharp_Converter_EstimateMemory(converter, &input, 1, 0), 0u);  // a known format is estimated
    ExpectNoReport();
    CSharp_delete_Converter(converter);
}

namespace
{
    // The receiver and the progress function are plain function pointers without a context
    // argument, so their state lives at namespace scope. It outlasts a test and has to be reset by
    // hand before use.
    Bytes received;
    int receivedCalls = 0;
    void Receive(const std::uint8_t* data, unsigned long long size)
    {
        // Copies the bytes during the call, so the test does not depend on the buffer afterwards.
        received.assign(data, data + size);
        ++receivedCalls;
    }
    int progressCalls = 0;
    // Returns 0 to go on and 1 to stop: the first report lets the conversion continue, the second
    // ends it.
    int StopAtTheSecondReport(double, const char*) { return ++progressCalls >= 2 ? 1 : 0; }
}

// The exports behind the managed overloads: bytes in and out, and progress that stops.
TEST_F(ClassWrappers, BytesConvertAndProgressStops)
{
    const std::string sample = std::string(TESSALUME_SOURCE_DIR) + "/samples/sample.heic";
    if (!TessalumeTest::FileExists(sample))
        GTEST_SKIP() << "no " << sample;
    const Bytes photo = TessalumeTest::ReadFile(sample);
    void* converter = CSharp_new_Converter();

    received.clear();
    receivedCalls = 0;
    CSharp_Converter_ConvertBytes(converter, photo.data(), photo.size(), 0, 90, 0, 0, Receive, nullptr);
    ExpectNoReport();
    // The encoded image arrives whole in one call, not in pieces.
    EXPECT_EQ(receivedCalls, 1);
    ASSERT_GT(received.size(), 3u);
    EXPECT_EQ(received[0], 0xFF);
    EXPECT_EQ(received[1], 0xD8);

    struct Case
    {
        const char* what;
        const std::uint8_t* data;
        unsigned long long size;
        int code;
        bool opens;  // as a File: its boxes are all there, its item data is not
    };
    // Pairs a null pointer with a size of 10 and a valid pointer with a size of 0, so that neither
    // check can stand in for the other. Half the photo still opens as a File but fails as
    // CorruptData when converted.
    const Case failures[] = {
        {"null bytes", nullptr, 10, static_cast<int>(HEIC::ErrorCode::NotHEIF), false},
        {"no bytes", photo.data(), 0, static_cast<int>(HEIC::ErrorCode::NotHEIF), false},
        {"half the photo", photo.data(), photo.size() / 2, static_cast<int>(HEIC::ErrorCode::CorruptData), true},
    };
    for (const Case& c : failures)
    {
        SCOPED_TRACE(c.what);
        Recorded().Reset();
        receivedCalls = 0;
        CSharp_Converter_ConvertBytes(converter, c.data, c.size, 0, 90, 0, 0, Receive, nullptr);
        ASSERT_EQ(Recorded().general.size(), 1u);
        EXPECT_EQ(CSharp_GetLastErrorCode(), c.code);
        EXPECT_EQ(receivedCalls, 0);
        // The conversion's report has been checked; clearing it lets the count below speak for the
        // File export alone.
        Recorded().Reset();
        void* file = CSharp_new_File_FromBytes(c.data, c.size, nullptr);
        EXPECT_EQ(file != nullptr, c.opens);
        // An input that opens leaves no report, and one that does not gives exactly one along with
        // the null result.
        EXPECT_EQ(Recorded().general.size(), c.opens ? 0u : 1u);
        CSharp_delete_File(file);
    }

    Recorded().Reset();
    CSharp_Converter_ConvertBytes(converter, photo.data(), photo.size(), 0, 90, 0, 0, nullptr, nullptr);
    // A missing receiver is refused as an argument, through a different callback than the failed
    // conversions above.
    ASSERT_EQ(Recorded().arguments.size(), 1u);  // no receiver: nothing converted

    progressCalls = 0;
    receivedCalls = 0;
    Recorded().Reset();
    CSharp_Converter_SetProgressFunction(converter, StopAtTheSecondReport);
    CSharp_Converter_ConvertBytes(converter, photo.data(), photo.size(), 0, 90, 0, 0, Receive, nullptr);
    ASSERT_EQ(Recorded().general.size(), 1u);
    EXPECT_EQ(Recorded().general[0].message, "Conversion cancelled");
    EXPECT_EQ(CSharp_GetLastErrorCode(), static_cast<int>(HEIC::ErrorCode::Cancelled));
    // Exactly two calls: the conversion stops at the request and makes no further report.
    EXPECT_EQ(progressCalls, 2);
    // A cancelled conversion hands over nothing, not even a partial result.
    EXPECT_EQ(receivedCalls, 0);
    CSharp_Converter_SetProgressFunction(converter, nullptr);
    CSharp_delete_Converter(converter);
}

TEST_F(ClassWrappers, KeepEXIFIsTrueForAnyNonZeroValue)
{
    const std::string sample = std::string(TESSALUME_SOURCE_DIR) + "/samples/sample.heic";
    if (!TessalumeTest::FileExists(sample))
        GTEST_SKIP() << "no " << sample;
    // Kept EXIF data travels in an APP1 segment that starts with "Exif\0\0".
    auto carriesEXIF = [](const Bytes& jpeg) {
        static const Bytes marker{'E', 'x', 'i', 'f', 0, 0};
        // Searches the whole file for the marker instead of walking the segments, which is enough
        // to tell whether the data was kept.
        return std::search(jpeg.begin(), jpeg.end(), marker.begin(), marker.end()) != jpeg.end();
    };
    void* converter = CSharp_new_Converter();
    HEIC::Path input(sample);
    // The values beyond 0 and 1 catch a flag that is narrowed on the way: 2 has its lowest bit
    // clear, and 0x80000000 has all but its highest bit clear, so cutting it to a byte would give
    // 0.
    for (unsigned int keepEXIF : {0u, 1u, 2u, 0x80000000u})
    {
        SCOPED_TRACE(keepEXIF);
        // Each value writes to a file of its own, so a result left by an earlier round cannot
        // satisfy the check.
        HEIC::Path output(directory.File("exif-" + std::to_string(keepEXIF) + ".jpg"));
        CSharp_Converter_Convert__SWIG_0(converter, &input, &output, 0, 80, keepEXIF);
        EXPECT_EQ(carriesEXIF(TessalumeTest::ReadFile(output.GetString())), keepEXIF != 0);

        // The map form reads its flag the same way.
        HEIC::Path mapped(directory.File("exif-map-" + std::to_string(keepEXIF) + ".jpg"));
        std::map<HEIC::Path, HEIC::Path> files{{input, mapped}};
        CSharp_Converter_Convert__SWIG_1(converter, &files, 0, 80, keepEXIF);
        EXPECT_EQ(carriesEXIF(TessalumeTest::ReadFile(mapped.GetString())), keepEXIF != 0);
    }
    CSharp_delete_Converter(converter);
    ExpectNoReport();
}

TEST_F(ClassWrappers, TaskAlreadyRunningIsReportedAsAFailure)
{
    // Holds the first run open until the second has been tried. Otherwise a quick task could
    // finish in between, and the second Run would find nothing running.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // A std::function needs a callable that can be copied; a shared_future can be, a plain future
    // cannot.
    std::function<void()> function = [released] { released.wait(); };
    void* task = CSharp_new_Task(&function);
    CSharp_Task_Run(task);
    // This second Run is the one that must fail, while the first still waits on the promise.
    CSharp_Task_Run(task);
    // Must come before WaitUntilFinished, which would otherwise wait for a function that is itself
    // waiting.
    release.set_value();
    CSharp_Task_WaitUntilFinished(task);
    CSharp_delete_Task(task);
    EXPECT_TRUE(Recorded().arguments.empty());
    ASSERT_EQ(Recorded().general.size(), 1u);
    EXPECT_EQ(Recorded().general[0].code, 0);
    EXPECT_EQ(Recorded().general[0].message, "Task is already running");
}

TEST_F(ClassWrappers, TaskLogsReachItsCallbackOnItsThread)
{
    std::vector<std::string> messages;
    std::function<void(const std::string&)> callback = [&](const std::string& message) { messages.push_back(message); };
    // The log call names no task: the message finds its callback through the thread it is made on.
    std::function<void()> function = [] { CSharp_Task_Log("from the task"); };
    void* task = CSharp_new_Task(&function);
    function = nullptr;  // the task holds its own copy
    CSharp_Task_SetLogMessageCallback(task, &callback);
    CSharp_Task_Run(task);
    // The callback appends to messages on the task's thread, so the test reads the vector only
    // after this wait.
    CSharp_Task_WaitUntilFinished(task);
    // Made on the test's own thread, where no task runs. The message must not reach the callback,
    // which is why the list below holds one entry, and it is not an error either.
    CSharp_Task_Log("not on a task's thread");
    CSharp_delete_Task(task);
    EXPECT_EQ(messages, std::vector<std::string>{"from the task"});
    ExpectNoReport();
}
