// The item model's queries through the exports: references in both directions, coded tiles of
// any codec, and what an item the file does not hold brings.
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <Tessalume.hpp>

#include "BindingTestSupport.hpp"
#include "support/AV1Fixtures.hpp"

using namespace TessalinkTest;

namespace
{
    using Lists = std::vector<std::pair<std::string, std::vector<unsigned int>>>;

    // The AV1 grid with every kind of reference (AV1GridWithEveryReference).
    class ItemQueries : public BindingTest
    {
    protected:
        // Opens the same file twice with the same options, once through the exports and once
        // directly, so that tests can compare the two answers. The reset at the end keeps the
        // record free of anything reported during the setup.
        void SetUp() override
        {
            BindingTest::SetUp();
            made = TessalumeTest::MakeAV1ImageFile(TessalumeTest::AV1GridWithEveryReference());
            path = directory.File("grid.avif");
            made.writer.Write(path);
            HEIC::FileOptions wide;
            wide.wideMode = true;
            void* wrapped = NewPath(path);
            file = CSharp_new_File_WithOptions(wrapped, &wide);
            // The path wrapper is deleted while the file stays open, so the tests also rely on the
            // file not needing it any more.
            CSharp_delete_Path(wrapped);
            reference = std::make_unique<HEIC::File>(HEIC::Path(path), wide);
            Recorded().Reset();
        }

        // The handle is a bare pointer and has to be deleted through its export; the direct file
        // is released by its unique_ptr.
        void TearDown() override { CSharp_delete_File(file); }

        // What an ItemReferences holds, read through the getters' exports.
        static Lists Read(void* references)
        {
            // Takes over the references and deletes them before returning, so the caller must not
            // use or delete the handle afterwards.
            Lists lists;
            for (unsigned int index = 0; index < CSharp_ItemReferences_size(references); ++index)
            {
                void* list = CSharp_ItemReferences_getitem(references, static_cast<int>(index));
                // The ID vector belongs to the caller and is deleted once its contents have been
                // copied into the result. The list handle is not deleted here and is used only
                // while the references are alive.
                auto* ids = static_cast<std::vector<unsigned int>*>(CSharp_ItemReferenceList_GetItemIDs(list));
                lists.emplace_back(StringOf(CSharp_ItemReferenceList_GetReferenceType(list)), *ids);
                CSharp_delete_Vector_UnsignedInt(ids);
            }
            CSharp_delete_ItemReferences(references);
            return lists;
        }

        // Brings the library's own lists into the shape that Read returns, so that one comparison
        // covers types, IDs and their order.
        static Lists Of(const std::vector<HEIC::ItemReferenceList>& references)
        {
            Lists lists;
            for (const HEIC::ItemReferenceList& list : references)
                lists.emplace_back(list.type, list.itemIDs);
            return lists;
        }

        // Members are destroyed in reverse order, so the directory outlives the direct file
        // declared last.
        TessalumeTest::TemporaryDirectory directory;
        TessalumeTest::AV1ImageFile made;
        std::string path;
        void* file = nullptr;
        std::unique_ptr<HEIC::File> reference;
    };
}

TEST_F(ItemQueries, ReferencesBothWaysAsTheFileAnswersThem)
{
    for (const unsigned int item : reference->GetAllItemIDs())
    {
        SCOPED_TRACE(item);
        EXPECT_EQ(Read(CSharp_File_GetItemReferences(file, item)), Of(reference->GetItemReferences(item)));
        EXPECT_EQ(Read(CSharp_File_GetItemReferencesTo(file, item)), Of(reference->GetItemReferencesTo(item)));
    }
    const std::vector<unsigned int> tiles(made.tileIDs.begin(), made.tileIDs.end());
    // The loop above only proves that both routes agree. These fixed lists also pin down the
    // answers, including the order in which the types appear.
    EXPECT_EQ(Read(CSharp_File_GetItemReferences(file, made.imageID)), (Lists{{"dimg", tiles}}));
    EXPECT_EQ(Read(CSharp_File_GetItemReferencesTo(file, made.imageID)),
              (Lists{{"auxl", {made.alphaID}}, {"thmb", {made.thumbnailID}}, {"cdsc", {made.exifID}}}));
    EXPECT_EQ(Read(CSharp_File_GetItemReferencesTo(file, tiles[2])), (Lists{{"dimg", {made.imageID}}}));
    ExpectNoReport();
}

TEST_F(ItemQueries, CodedTilesOfAnyCodecWithTheirCodec)
{
    struct Case
    {
        const char* what;
        unsigned int item;
        std::string codec;
        std::size_t count;
    };
    // An item without coded tiles is not an error: the Exif block gives an empty codec name and no
    // tiles.
    const Case cases[] = {
        {"the grid", made.imageID, "av01", 4},
        {"one tile", made.tileIDs[1], "av01", 1},
        {"the thumbnail", made.thumbnailID, "av01", 1},
        {"the Exif block", made.exifID, "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The output starts with one element on purpose. A query that appended would leave five
        // tiles for the grid instead of 4, and one for the Exif block instead of 0.
        std::vector<HEIC::Tile> tiles(1), expected;
        EXPECT_EQ(StringOf(CSharp_File_GetItemCodedTiles(file, c.item, &tiles)), c.codec);
        EXPECT_EQ(reference->GetItemCodedTiles(c.item, expected), c.codec);
        EXPECT_EQ(tiles.size(), c.count);
        EXPECT_EQ(tiles, expected);
    }
    ExpectNoReport();
}

TEST_F(ItemQueries, AnItemTheFileDoesNotHoldIsTheLibrarysNoSuchItem)
{
    struct Case
    {
        const char* what;
        std::function<void*()> call;
    };
    // Filled with two elements so that the check after the loop can tell whether a failed query
    // touched its output.
    std::vector<HEIC::Tile> tiles(2);
    const Case cases[] = {
        {"references from it", [&] { return CSharp_File_GetItemReferences(file, 99); }},
        {"references to it", [&] { return CSharp_File_GetItemReferencesTo(file, 0); }},
        {"its coded tiles", [&] { return CSharp_File_GetItemCodedTiles(file, 99, &tiles); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Recorded().Reset();
        EXPECT_EQ(c.call(), nullptr);
        ASSERT_EQ(Recorded().general.size(), 1u);
        EXPECT_EQ(Recorded().general[0].code, 0);
        EXPECT_EQ(Recorded().general[0].message, "Bad item ID");
        // The general report carries only code 0 and a text; the library's own error code has to
        // be fetched separately.
        EXPECT_EQ(CSharp_GetLastErrorCode(), static_cast<int>(HEIC::ErrorCode::NoSuchItem));
        EXPECT_TRUE(Recorded().arguments.empty());
    }
    EXPECT_EQ(tiles.size(), 2u);
}

TEST_F(ItemQueries, ArgumentsAreCheckedBeforeTheQuery)
{
    // Both arguments are unusable here. Item 99 alone would bring "Bad item ID", so the null
    // message shows that the list is checked before the library is asked.
    EXPECT_EQ(CSharp_File_GetItemCodedTiles(file, 99, nullptr), nullptr);
    ExpectOnlyNullArgument("std::vector< HEIC::Tile > & type is null");

    // The image has a single reference list, so 0 is the only valid index and 1 is the first one
    // past the end.
    void* references = CSharp_File_GetItemReferences(file, made.imageID);
    for (int index : {1, -1, INT_MAX})
    {
        RegisterRecordingCallbacks();
        EXPECT_EQ(CSharp_ItemReferences_getitem(references, index), nullptr);
        ExpectOnlyOutOfRange("index");
    }
    // Not passed to Read, so this handle has to be deleted here. The null deletes after it must do
    // nothing.
    CSharp_delete_ItemReferences(references);
    CSharp_delete_ItemReferences(nullptr);
    CSharp_delete_ItemReferenceList(nullptr);

    RegisterRecordingCallbacks();
    // A missing object is not treated like a missing argument: it arrives through the general
    // callbacks.
    EXPECT_EQ(CSharp_File_GetItemReferences(nullptr, made.imageID), nullptr);
    ASSERT_EQ(Recorded().general.size(), 1u);
    EXPECT_EQ(Recorded().general[0].code, 5);  // ObjectDisposedException
}
