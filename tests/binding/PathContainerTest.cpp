// Vector_Path and Map_Path_Path: elements that are Path objects, borrowed pointers, key order.
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <Tessalume/Path.hpp>

#include "BindingTestSupport.hpp"

using namespace TessalinkTest;

namespace
{
    // Both null tests hand these texts to ExpectOnlyNullArgument. A map's key and value are both
    // Path here, so the key_type or mapped_type in the text is what shows which argument was
    // reported first.
    const char* const PathMessage = "HEIC::Path const & type is null";
    const char* const PathListMessage = "std::vector< HEIC::Path > const & type is null";
    const char* const KeyMessage = "std::map< HEIC::Path,HEIC::Path >::key_type const & type is null";
    const char* const ValueMessage = "std::map< HEIC::Path,HEIC::Path >::mapped_type const & type is null";
    const char* const MapMessage = "std::map< HEIC::Path,HEIC::Path,std::less< HEIC::Path > > const & type is null";

    // The fixture owns the handles that P, Vector and Map give out, so a test can write P("a")
    // inside a call and forget about it. A handle that a test deletes itself must stay out of
    // these lists, or TearDown deletes it a second time.
    class PathContainer : public BindingTest
    {
    protected:
        // Paths can go before the vectors and maps because the containers hold copies, not these
        // objects. Pointers from getitem belong to their container and must not be added to the
        // lists.
        void TearDown() override
        {
            for (void* path : paths)
                CSharp_delete_Path(path);
            for (void* vector : vectors)
                CSharp_delete_Vector_Path(vector);
            for (void* map : maps)
                CSharp_delete_Map_Path_Path(map);
        }

        // The handle stays valid until TearDown: growth of the list moves the stored pointers, not
        // the Path objects they point to.
        void* P(const std::string& text)
        {
            paths.push_back(NewPath(text));
            return paths.back();
        }

        // Works on owned and borrowed Path pointers alike, since it frees neither.
        static std::string Text(void* path)
        {
            return StringOf(CSharp_Path_GetString(path));
        }

        // Add copies the Path, so the temporaries made by P stay in the paths list and are freed
        // separately from the vector.
        void* Vector(const std::vector<std::string>& texts)
        {
            void* vector = CSharp_new_Vector_Path__SWIG_0();
            for (const std::string& text : texts)
                CSharp_Vector_Path_Add(vector, P(text));
            vectors.push_back(vector);
            return vector;
        }

        // Reads through the exported size and getitem instead of casting to std::vector, so the
        // exports are exercised too. The element pointers are borrowed and used at once, before a
        // change to the vector could move the elements.
        std::vector<std::string> Read(void* vector)
        {
            std::vector<std::string> texts;
            for (unsigned int i = 0; i < CSharp_Vector_Path_size(vector); ++i)
                texts.push_back(Text(CSharp_Vector_Path_getitem(vector, static_cast<int>(i))));
            return texts;
        }

        void* Map()
        {
            maps.push_back(CSharp_new_Map_Path_Path__SWIG_0());
            return maps.back();
        }

        // get_next_key returns the current key and then advances, so size() calls visit the whole
        // map: two for {a, b}. One call more would be reported as out of range. The iterator is a
        // separate object and has to be destroyed along with its map handle.
        std::vector<std::string> Keys(void* map)
        {
            std::vector<std::string> keys;
            void* iterator = CSharp_Map_Path_Path_create_iterator_begin(map);
            for (unsigned int i = 0; i < CSharp_Map_Path_Path_size(map); ++i)
                keys.push_back(Text(CSharp_Map_Path_Path_get_next_key(map, iterator)));
            CSharp_Map_Path_Path_destroy_iterator(map, iterator);
            return keys;
        }

        std::vector<void*> paths, vectors, maps;
    };

    // Bytes of address space the process holds now.
    std::size_t AddressSpaceInUse()
    {
        // The first number in statm is the total program size in pages, the same quantity that
        // RLIMIT_AS bounds. If the file cannot be read, pages stays 0.
        std::ifstream statm("/proc/self/statm");
        std::size_t pages = 0;
        statm >> pages;
        return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    }

    // Exits with 0 when an operation that runs out of memory while copying 16 large paths into
    // a vector of 32 short ones is reported as out of memory and leaves every element as it was,
    // readable. The vector has room for all of them, so copying is the only allocation.
    [[noreturn]] void CopyLargePathsIntoOutOfMemory(const std::function<void(void* vector, void* values)>& operation)
    {
        // This runs in the child process of a death test. Starting from an empty record lets the
        // check at the end count reports from the operation alone.
        RegisterRecordingCallbacks();
        std::vector<HEIC::Path> vector;
        // Inserting or appending reaches 32 + 16 = 48 elements, which is below 64, so no
        // reallocation takes place.
        vector.reserve(64);
        std::vector<std::string> before;
        for (int i = 0; i < 32; ++i)
        {
            // The texts p0 to p31 all differ, so an element left in a shifted position is noticed
            // in the comparison.
            before.push_back("p" + std::to_string(i));
            vector.emplace_back(before.back());
        }
        std::vector<HEIC::Path> values;
        for (int i = 0; i < 16; ++i)
            values.emplace_back(std::string(std::size_t(8) << 20, 'x'));  // 128 MiB in all

        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        // Kept so the limit can be put back. Just the soft limit is lowered, because an
        // unprivileged process cannot raise its hard limit again.
        const rlimit original = limit;
        // Measured after the values exist, so their 128 MiB already count as used. The extra 32
        // MiB has room for a few 8 MiB copies but not for 16, so the failure is meant to come
        // midway, when some copies are already made.
        limit.rlim_cur = AddressSpaceInUse() + (std::size_t(32) << 20);
        setrlimit(RLIMIT_AS, &limit);
        // The exports take a plain pointer to the std::vector as their handle, so local objects
        // can be passed directly.
        operation(&vector, &values);
        // The limit is lifted before the checks, which build strings and need memory themselves.
        setrlimit(RLIMIT_AS, &original);

        // A wrong size ends the loop before it starts, so getitem is not asked for a missing
        // element and adds no report of its own.
        bool unchanged = vector.size() == before.size();
        for (std::size_t i = 0; unchanged && i < before.size(); ++i)
            unchanged = StringOf(CSharp_Path_GetString(CSharp_Vector_Path_getitem(&vector, static_cast<int>(i)))) == before[i];
        // Code 8 is the out-of-memory report. It must be the single general report, with nothing
        // in the separate list of argument errors.
        const bool reported = Recorded().general.size() == 1 && Recorded().general[0].code == 8 && Recorded().arguments.empty();
        // The exit status carries the verdict to the parent, which cannot see the child's
        // variables. _Exit skips destructors and exit handlers, so nothing else runs in the forked
        // copy of the test program.
        std::_Exit(unchanged && reported ? 0 : 1);
    }
}

TEST_F(PathContainer, VectorOwnsCopiesOfItsPaths)
{
    void* vector = CSharp_new_Vector_Path__SWIG_0();
    vectors.push_back(vector);
    // Made with NewPath rather than P because the test deletes it before reading the vector, which
    // proves that Add took a copy.
    void* path = NewPath("C:\\photos\\a.heic");
    CSharp_Vector_Path_Add(vector, path);
    CSharp_delete_Path(path);
    EXPECT_EQ(Read(vector), (std::vector<std::string>{"C:\\photos\\a.heic"}));

    // getitemcopy returns an object the caller must delete. Overwriting element 0 afterwards must
    // leave it alone, unlike a pointer from getitem.
    void* copy = CSharp_Vector_Path_getitemcopy(vector, 0);
    CSharp_Vector_Path_setitem(vector, 0, P("b"));
    EXPECT_EQ(Text(copy), "C:\\photos\\a.heic");
    CSharp_delete_Path(copy);
    ExpectNoReport();
}

TEST_F(PathContainer, GetItemPointsIntoTheVector)
{
    // The pointer taken from getitem survives setitem because the element is assigned in place and
    // the vector does not grow.
    void* vector = Vector({"a", "b"});
    void* element = CSharp_Vector_Path_getitem(vector, 1);
    EXPECT_EQ(CSharp_Vector_Path_getitem(vector, 1), element);
    CSharp_Vector_Path_setitem(vector, 1, P("c"));
    EXPECT_EQ(Text(element), "c");  // the same element, now changed
    ExpectNoReport();
}

// With two elements, index 2 is the first invalid one. The callbacks are registered again between
// calls so that each check sees the report of one call.
TEST_F(PathContainer, ElementAccessAtTheSizeIsOutOfRange)
{
    void* vector = Vector({"a", "b"});
    EXPECT_EQ(CSharp_Vector_Path_getitem(vector, 2), nullptr);
    ExpectOnlyOutOfRange("index");
    RegisterRecordingCallbacks();
    EXPECT_EQ(CSharp_Vector_Path_getitemcopy(vector, 2), nullptr);
    ExpectOnlyOutOfRange("index");
    RegisterRecordingCallbacks();
    EXPECT_EQ(CSharp_Vector_Path_getitemcopy(vector, -1), nullptr);
    ExpectOnlyOutOfRange("index");
}

TEST_F(PathContainer, VectorOperationsOnPaths)
{
    // From {b, d} the inserts give {a, b, d}, then {a, b, c, d}. The last index, 4, equals the
    // size at that moment, which is allowed and appends.
    void* vector = Vector({"b", "d"});
    CSharp_Vector_Path_Insert(vector, 0, P("a"));
    CSharp_Vector_Path_Insert(vector, 2, P("c"));
    CSharp_Vector_Path_Insert(vector, 4, P("e"));
    EXPECT_EQ(Read(vector), (std::vector<std::string>{"a", "b", "c", "d", "e"}));

    // The arguments are a start index and a count, not an end index. The result is a new vector
    // for the caller to free, and it keeps b, c, d while the source is reversed and cut below.
    void* range = CSharp_Vector_Path_GetRange(vector, 1, 3);
    vectors.push_back(range);
    EXPECT_EQ(Read(range), (std::vector<std::string>{"b", "c", "d"}));

    CSharp_Vector_Path_Reverse__SWIG_1(vector, 1, 3);
    EXPECT_EQ(Read(vector), (std::vector<std::string>{"a", "d", "c", "b", "e"}));
    CSharp_Vector_Path_Reverse__SWIG_0(vector);
    EXPECT_EQ(Read(vector), (std::vector<std::string>{"e", "b", "c", "d", "a"}));
    // Removing three elements from index 1 turns {e, b, c, d, a} into {e, a}; removing index 0
    // then leaves {a}.
    CSharp_Vector_Path_RemoveRange(vector, 1, 3);
    CSharp_Vector_Path_RemoveAt(vector, 0);
    EXPECT_EQ(Read(vector), (std::vector<std::string>{"a"}));

    // AddRange gives {a, b, c, d} and InsertRange at 1 gives {a, b, c, d, b, c, d}. SetRange
    // overwrites the first two and leaves the size at 7.
    CSharp_Vector_Path_AddRange(vector, range);
    CSharp_Vector_Path_InsertRange(vector, 1, range);
    CSharp_Vector_Path_SetRange(vector, 0, Vector({"x", "y"}));
    EXPECT_EQ(Read(vector), (std::vector<std::string>{"x", "y", "c", "d", "b", "c", "d"}));

    void* repeated = CSharp_Vector_Path_Repeat(P("r"), 2);
    vectors.push_back(repeated);
    EXPECT_EQ(Read(repeated), (std::vector<std::string>{"r", "r"}));

    void* copy = CSharp_new_Vector_Path__SWIG_1(vector);
    vectors.push_back(copy);
    CSharp_Vector_Path_Clear(vector);
    EXPECT_EQ(CSharp_Vector_Path_size(vector), 0u);
    EXPECT_EQ(CSharp_Vector_Path_size(copy), 7u);

    void* roomy = CSharp_new_Vector_Path__SWIG_2(4);
    vectors.push_back(roomy);
    // reserve promises at least the requested room, so the test must not ask for an exact
    // capacity.
    EXPECT_GE(CSharp_Vector_Path_capacity(roomy), 4u);
    CSharp_Vector_Path_reserve(roomy, 9);
    EXPECT_GE(CSharp_Vector_Path_capacity(roomy), 9u);
    ExpectNoReport();
}

// Several calls are wrong in two ways, such as a null value with index 5 in a vector of one
// element. The null report has to win, and the vector has to stay {a}.
TEST_F(PathContainer, VectorChecksNullValueBeforeIndex)
{
    void* vector = Vector({"a"});
    const std::vector<std::pair<std::function<void()>, const char*>> calls = {
        {[&] { CSharp_Vector_Path_Add(vector, nullptr); }, PathMessage},
        {[&] { CSharp_Vector_Path_setitem(vector, 5, nullptr); }, PathMessage},
        {[&] { CSharp_Vector_Path_Insert(vector, 5, nullptr); }, PathMessage},
        {[&] { EXPECT_EQ(CSharp_Vector_Path_Repeat(nullptr, -1), nullptr); }, PathMessage},
        {[&] { EXPECT_EQ(CSharp_new_Vector_Path__SWIG_1(nullptr), nullptr); }, PathListMessage},
        {[&] { CSharp_Vector_Path_AddRange(vector, nullptr); }, PathListMessage},
        {[&] { CSharp_Vector_Path_InsertRange(vector, 5, nullptr); }, PathListMessage},
        {[&] { CSharp_Vector_Path_SetRange(vector, 5, nullptr); }, PathListMessage},
    };
    for (std::size_t i = 0; i < calls.size(); ++i)
    {
        SCOPED_TRACE(i);
        RegisterRecordingCallbacks();
        calls[i].first();
        ExpectOnlyNullArgument(calls[i].second);
        EXPECT_EQ(Read(vector), (std::vector<std::string>{"a"}));
    }

    // With a valid value the index or count is reported instead. Index 1 equals the size, which
    // setitem refuses although Insert would accept it.
    RegisterRecordingCallbacks();
    CSharp_Vector_Path_setitem(vector, 1, P("b"));
    ExpectOnlyOutOfRange("index");
    RegisterRecordingCallbacks();
    EXPECT_EQ(CSharp_Vector_Path_Repeat(P("b"), -1), nullptr);
    ExpectOnlyOutOfRange("count");
    RegisterRecordingCallbacks();
    EXPECT_EQ(CSharp_new_Vector_Path__SWIG_2(-1), nullptr);
    ExpectOnlyOutOfRange("capacity");
    RegisterRecordingCallbacks();
    // Here 1 + INT_MAX does not fit in an int, so a plain sum of index and count could not be
    // relied on to reject this range.
    EXPECT_EQ(CSharp_Vector_Path_GetRange(vector, 1, INT_MAX), nullptr);
    ExpectOnlyInvalidArgument("invalid range");
}

// EXPECT_EXIT runs its statement in a child process, so the lowered address-space limit and the
// exit do not touch the other tests.
TEST_F(PathContainer, VectorIsUnchangedWhenCopyingRunsOutOfMemory)
{
#ifdef TESSALINK_TEST_SANITIZED_ALLOCATOR
    GTEST_SKIP() << "a sanitizer's allocator does not fail under an address-space limit";
#else
    // Into the middle, where the elements after the position are moved out of the way before
    // the copies are made; over the elements themselves; at the end.
    EXPECT_EXIT(CopyLargePathsIntoOutOfMemory([](void* vector, void* values) { CSharp_Vector_Path_InsertRange(vector, 1, values); }),
                ::testing::ExitedWithCode(0), "");
    // Assigning over elements 0 to 15 is the case where early copies could already have replaced
    // old values when a later one fails.
    EXPECT_EXIT(CopyLargePathsIntoOutOfMemory([](void* vector, void* values) { CSharp_Vector_Path_SetRange(vector, 0, values); }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(CopyLargePathsIntoOutOfMemory([](void* vector, void* values) { CSharp_Vector_Path_AddRange(vector, values); }),
                ::testing::ExitedWithCode(0), "");
#endif
}

TEST_F(PathContainer, MapIteratesInByteWiseKeyOrder)
{
    void* map = Map();
    // Keys are added out of order. By byte value 'A' (0x41) sorts before 'a' (0x61) and 'b'
    // (0x62), whereas an order that ignores case would treat the first two as equal.
    for (const char* key : {"C:\\b", "C:\\A", "C:\\a"})
        CSharp_Map_Path_Path_Add(map, P(key), P(std::string(key) + ".jpg"));
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"C:\\A", "C:\\a", "C:\\b"}));
    EXPECT_EQ(Text(CSharp_Map_Path_Path_getitem(map, P("C:\\a"))), "C:\\a.jpg");
    ExpectNoReport();
}

TEST_F(PathContainer, MapKeysDifferingOnlyInCaseAreDistinct)
{
    void* map = Map();
    CSharp_Map_Path_Path_Add(map, P("/x/Photo.heic"), P("1"));
    CSharp_Map_Path_Path_Add(map, P("/x/photo.heic"), P("2"));
    EXPECT_EQ(CSharp_Map_Path_Path_size(map), 2u);
    ExpectNoReport();

    // Adding an existing key is reported and changes nothing: the value stays "2" and "3" is
    // dropped. Replacing a value is the job of setitem.
    CSharp_Map_Path_Path_Add(map, P("/x/photo.heic"), P("3"));
    ExpectOnlyOutOfRange("key already exists");
    EXPECT_EQ(CSharp_Map_Path_Path_size(map), 2u);
    EXPECT_EQ(Text(CSharp_Map_Path_Path_getitem(map, P("/x/photo.heic"))), "2");
}

TEST_F(PathContainer, MapSetItemAddsOrReplaces)
{
    void* map = Map();
    CSharp_Map_Path_Path_setitem(map, P("k"), P("v1"));
    void* value = CSharp_Map_Path_Path_getitem(map, P("k"));
    // The key exists, so its value is assigned in place and the pointer taken before stays valid.
    CSharp_Map_Path_Path_setitem(map, P("k"), P("v2"));
    EXPECT_EQ(CSharp_Map_Path_Path_size(map), 1u);
    EXPECT_EQ(Text(value), "v2");  // getitem pointed at the stored value itself
    ExpectNoReport();
}

TEST_F(PathContainer, MapLookupsAndRemoval)
{
    void* map = Map();
    EXPECT_EQ(CSharp_Map_Path_Path_empty(map), 1u);
    CSharp_Map_Path_Path_Add(map, P("a"), P("1"));
    CSharp_Map_Path_Path_Add(map, P("b"), P("2"));
    EXPECT_EQ(CSharp_Map_Path_Path_empty(map), 0u);
    EXPECT_EQ(CSharp_Map_Path_Path_ContainsKey(map, P("a")), 1u);
    EXPECT_EQ(CSharp_Map_Path_Path_ContainsKey(map, P("A")), 0u);

    // Copied before the removals, so it shows that the two maps share no entries: it still lists a
    // and b once the first map has lost a.
    void* copy = CSharp_new_Map_Path_Path__SWIG_1(map);
    maps.push_back(copy);
    EXPECT_EQ(CSharp_Map_Path_Path_Remove(map, P("a")), 1u);
    // Removing a missing key is an ordinary result, 0 without a report, while getitem on a missing
    // key below is reported as an error.
    EXPECT_EQ(CSharp_Map_Path_Path_Remove(map, P("a")), 0u);
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"b"}));
    EXPECT_EQ(Keys(copy), (std::vector<std::string>{"a", "b"}));
    CSharp_Map_Path_Path_Clear(map);
    EXPECT_EQ(CSharp_Map_Path_Path_size(map), 0u);
    ExpectNoReport();

    EXPECT_EQ(CSharp_Map_Path_Path_getitem(copy, P("zz")), nullptr);
    ExpectOnlyOutOfRange("key not found");
}

TEST_F(PathContainer, MapChecksKeyThenValue)
{
    void* map = Map();
    CSharp_Map_Path_Path_Add(map, P("a"), P("1"));
    const std::vector<std::pair<std::function<void()>, const char*>> calls = {
        {[&] { CSharp_Map_Path_Path_Add(map, nullptr, nullptr); }, KeyMessage},
        {[&] { CSharp_Map_Path_Path_Add(map, P("a"), nullptr); }, ValueMessage},  // before "key already exists"
        {[&] { CSharp_Map_Path_Path_setitem(map, nullptr, nullptr); }, KeyMessage},
        {[&] { CSharp_Map_Path_Path_setitem(map, P("a"), nullptr); }, ValueMessage},
        {[&] { EXPECT_EQ(CSharp_Map_Path_Path_getitem(map, nullptr), nullptr); }, KeyMessage},
        {[&] { EXPECT_EQ(CSharp_Map_Path_Path_ContainsKey(map, nullptr), 0u); }, KeyMessage},
        {[&] { EXPECT_EQ(CSharp_Map_Path_Path_Remove(map, nullptr), 0u); }, KeyMessage},
        {[&] { EXPECT_EQ(CSharp_new_Map_Path_Path__SWIG_1(nullptr), nullptr); }, MapMessage},
    };
    // Reading the map back after each refused call shows that neither the key set nor the stored
    // value was touched.
    for (std::size_t i = 0; i < calls.size(); ++i)
    {
        SCOPED_TRACE(i);
        RegisterRecordingCallbacks();
        calls[i].first();
        ExpectOnlyNullArgument(calls[i].second);
        EXPECT_EQ(Keys(map), (std::vector<std::string>{"a"}));
        EXPECT_EQ(Text(CSharp_Map_Path_Path_getitem(map, P("a"))), "1");
    }
}

TEST_F(PathContainer, MapIteratorPastTheEndIsReportedNotRead)
{
    void* map = Map();
    CSharp_Map_Path_Path_Add(map, P("a"), P("1"));
    // With one entry, the first step returns "a" and moves to the end. The second must be caught
    // there, because dereferencing an end iterator is undefined behaviour.
    void* iterator = CSharp_Map_Path_Path_create_iterator_begin(map);
    EXPECT_EQ(Text(CSharp_Map_Path_Path_get_next_key(map, iterator)), "a");
    ExpectNoReport();
    EXPECT_EQ(CSharp_Map_Path_Path_get_next_key(map, iterator), nullptr);
    ExpectOnlyOutOfRange("iterator");
    CSharp_Map_Path_Path_destroy_iterator(map, iterator);
}

TEST_F(PathContainer, DeleteIgnoresNull)
{
    CSharp_delete_Vector_Path(nullptr);
    CSharp_delete_Map_Path_Path(nullptr);
    ExpectNoReport();
}
