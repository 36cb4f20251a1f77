// Vector_UnsignedInt and Vector_UnsignedChar: every operation and its argument checks.
#include <climits>
#include <functional>
#include <vector>

#include "BindingTestSupport.hpp"

using namespace TessalinkTest;

namespace
{
// Gives the exports of one vector type short common names by pasting Name into each, so that the
// typed tests can be written once. T is also turned into text for ValuesMessage and must be
// spelled as the wrapper's message spells it: uint8_t in place of unsigned char would compile but
// expect another message.
#define NUMBER_VECTOR_API(Struct, Name, T)                                             \
    struct Struct                                                                      \
    {                                                                                  \
        using Element = T;                                                             \
        static constexpr const char* ValuesMessage = "std::vector< " #T " > const & type is null"; \
        static constexpr auto New0 = CSharp_new_##Name##__SWIG_0;                      \
        static constexpr auto New1 = CSharp_new_##Name##__SWIG_1;                      \
        static constexpr auto New2 = CSharp_new_##Name##__SWIG_2;                      \
        static constexpr auto Clear = CSharp_##Name##_Clear;                           \
        static constexpr auto Add = CSharp_##Name##_Add;                               \
        static constexpr auto Size = CSharp_##Name##_size;                             \
        static constexpr auto Capacity = CSharp_##Name##_capacity;                     \
        static constexpr auto Reserve = CSharp_##Name##_reserve;                       \
        static constexpr auto GetItemCopy = CSharp_##Name##_getitemcopy;               \
        static constexpr auto GetItem = CSharp_##Name##_getitem;                       \
        static constexpr auto SetItem = CSharp_##Name##_setitem;                       \
        static constexpr auto AddRange = CSharp_##Name##_AddRange;                     \
        static constexpr auto GetRange = CSharp_##Name##_GetRange;                     \
        static constexpr auto Insert = CSharp_##Name##_Insert;                         \
        static constexpr auto InsertRange = CSharp_##Name##_InsertRange;               \
        static constexpr auto RemoveAt = CSharp_##Name##_RemoveAt;                     \
        static constexpr auto RemoveRange = CSharp_##Name##_RemoveRange;               \
        static constexpr auto Repeat = CSharp_##Name##_Repeat;                         \
        static constexpr auto Reverse = CSharp_##Name##_Reverse__SWIG_0;               \
        static constexpr auto ReverseRange = CSharp_##Name##_Reverse__SWIG_1;          \
        static constexpr auto SetRange = CSharp_##Name##_SetRange;                     \
        static constexpr auto Contains = CSharp_##Name##_Contains;                     \
        static constexpr auto IndexOf = CSharp_##Name##_IndexOf;                       \
        static constexpr auto LastIndexOf = CSharp_##Name##_LastIndexOf;               \
        static constexpr auto Remove = CSharp_##Name##_Remove;                         \
        static constexpr auto Delete = CSharp_delete_##Name;                           \
    };

    NUMBER_VECTOR_API(UnsignedIntVector, Vector_UnsignedInt, unsigned int)
    NUMBER_VECTOR_API(UnsignedCharVector, Vector_UnsignedChar, unsigned char)

    template <typename Api>
    class NumberVector : public BindingTest
    {
    protected:
        using T = typename Api::Element;

        // A new vector with these elements, made through the exports.
        void* Make(const std::vector<T>& elements)
        {
            // Built by New0 and Add alone, so each test that uses Make depends on those two
            // working. The result is registered for deletion, and the test must not delete it
            // itself.
            void* vector = Api::New0();
            for (T element : elements)
                Api::Add(vector, element);
            owned.push_back(vector);
            return vector;
        }

        // Registers a vector that an export returned. Null is passed through without being stored,
        // so the result of a call that may fail can be wrapped first and checked afterwards.
        void* Own(void* vector)
        {
            if (vector)
                owned.push_back(vector);
            return vector;
        }

        // The elements as read back through getitem.
        std::vector<T> Read(void* vector)
        {
            std::vector<T> elements;
            // Read once before the loop; the index is cast because getitem takes a signed one.
            const unsigned int size = Api::Size(vector);
            for (unsigned int i = 0; i < size; ++i)
                elements.push_back(Api::GetItem(vector, static_cast<int>(i)));
            return elements;
        }

        void TearDown() override
        {
            // Each stored handle is deleted once, so a handle must not be registered twice, for
            // example by giving the result of Make to Own.
            for (void* vector : owned)
                Api::Delete(vector);
        }

        std::vector<void*> owned;
    };

    using NumberVectorApis = ::testing::Types<UnsignedIntVector, UnsignedCharVector>;
    // Runs each typed test below for both element types, so the values used have to fit into an
    // unsigned char.
    TYPED_TEST_SUITE(NumberVector, NumberVectorApis);

    // What a call with an index and a count should do to a vector of three elements.
    struct RangeCase
    {
        int index;
        int count;
        const char* outOfRange;      // parameter named through code 2, or null
        bool invalidRange;           // "invalid range" through code 0
    };

    // The expected order of checks is a negative index, then a negative count, then a range beyond
    // the three elements. For {8, -1} the count is named although 8 is past the end as well. {3,
    // 1} ends at 4 and is an invalid range. For {1, INT_MAX} a sum in 32-bit int would wrap to a
    // negative number and look smaller than 3.
    const RangeCase RangeCases[] = {
        {0, 0, nullptr, false},
        {0, 3, nullptr, false},
        {1, 2, nullptr, false},
        {3, 0, nullptr, false},           // empty range at the very end
        {2, 1, nullptr, false},
        {-1, -1, "index", false},         // the index is tested first
        {-1, 0, "index", false},
        {INT_MIN, 1, "index", false},
        {0, -1, "count", false},
        {8, -1, "count", false},          // size + 5: the count is tested before the range
        {4, 0, nullptr, true},
        {1, 3, nullptr, true},
        {3, 1, nullptr, true},
        {1, INT_MAX, nullptr, true},      // the sum does not overflow into a valid range
        {INT_MAX, INT_MAX, nullptr, true},
    };

    // The two kinds of failure are separate columns, and a row succeeds only when neither is set.
    bool Succeeds(const RangeCase& c) { return !c.outOfRange && !c.invalidRange; }
}

TYPED_TEST(NumberVector, ConstructorsAndCapacity)
{
    using Api = TypeParam;
    void* empty = this->Own(Api::New0());
    EXPECT_EQ(Api::Size(empty), 0u);

    void* source = this->Make({1, 2, 3});
    void* copy = this->Own(Api::New1(source));
    // Changing the source after the copy was made shows that the copy has storage of its own.
    Api::SetItem(source, 0, 9);
    EXPECT_EQ(this->Read(copy), (std::vector<typename Api::Element>{1, 2, 3}));

    void* zero = this->Own(Api::New2(0));
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(Api::Size(zero), 0u);
    // The argument is a capacity and not a size: the vector stays empty, and the allocation may be
    // larger than asked for, hence the comparison with at least 10.
    void* roomy = this->Own(Api::New2(10));
    EXPECT_EQ(Api::Size(roomy), 0u);
    EXPECT_GE(Api::Capacity(roomy), 10u);
    // Checked before the failing call below, which leaves a report of its own.
    this->ExpectNoReport();

    EXPECT_EQ(Api::New2(-1), nullptr);
    this->ExpectOnlyOutOfRange("capacity");
}

TYPED_TEST(NumberVector, ReserveNeverShrinksAndClearKeepsCapacity)
{
    using Api = TypeParam;
    void* vector = this->Make({1, 2});
    Api::Reserve(vector, 50);
    EXPECT_GE(Api::Capacity(vector), 50u);
    // Taken from the vector because the reserve may have given more than 50; the later comparisons
    // need the exact value.
    const unsigned int capacity = Api::Capacity(vector);
    // Asking for less than the present capacity must do nothing, not give storage back.
    Api::Reserve(vector, 1);
    EXPECT_EQ(Api::Capacity(vector), capacity);
    Api::Clear(vector);
    EXPECT_EQ(Api::Size(vector), 0u);
    EXPECT_EQ(Api::Capacity(vector), capacity);
    this->ExpectNoReport();
}

TYPED_TEST(NumberVector, ElementAccessChecksTheIndex)
{
    using Api = TypeParam;
    void* vector = this->Make({4, 5, 6});
    EXPECT_EQ(Api::GetItem(vector, 2), 6);
    EXPECT_EQ(Api::GetItemCopy(vector, 0), 4);
    Api::SetItem(vector, 1, 7);
    EXPECT_EQ(this->Read(vector), (std::vector<typename Api::Element>{4, 7, 6}));
    this->ExpectNoReport();

    // The failing getters must return 0, a value that is not among the elements 4, 7 and 6 and so
    // cannot be a real element read by mistake.
    const std::vector<std::function<void(int)>> accesses = {
        [&](int index) { EXPECT_EQ(Api::GetItem(vector, index), 0); },
        [&](int index) { EXPECT_EQ(Api::GetItemCopy(vector, index), 0); },
        [&](int index) { Api::SetItem(vector, index, 1); },
        [&](int index) { Api::RemoveAt(vector, index); },
    };
    for (std::size_t access = 0; access < accesses.size(); ++access)
        for (int index : {-1, 3, 4, INT_MIN, INT_MAX})
        {
            SCOPED_TRACE(testing::Message() << "access " << access << " index " << index);
            RegisterRecordingCallbacks();
            accesses[access](index);
            this->ExpectOnlyOutOfRange("index");
            EXPECT_EQ(this->Read(vector), (std::vector<typename Api::Element>{4, 7, 6}));
        }

    // Runs after the refused calls and shows that the vector is still usable.
    Api::RemoveAt(vector, 1);
    EXPECT_EQ(this->Read(vector), (std::vector<typename Api::Element>{4, 6}));
}

TYPED_TEST(NumberVector, RangeOperationsCheckIndexThenCountThenRange)
{
    using Api = TypeParam;
    using T = typename Api::Element;
    const std::vector<T> original = {1, 2, 3};
    for (const RangeCase& c : RangeCases)
    {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " count " << c.count);
        // Checks the report for one row and, when the row must fail, that the vector is untouched.
        // The contents after a success depend on the operation, so each caller compares those
        // itself.
        auto expectOutcome = [&](void* vector) {
            if (c.outOfRange)
                this->ExpectOnlyOutOfRange(c.outOfRange);
            else if (c.invalidRange)
                this->ExpectOnlyInvalidArgument("invalid range");
            else
                this->ExpectNoReport();
            if (!Succeeds(c))
                EXPECT_EQ(this->Read(vector), original);
        };

        // Shared by GetRange and RemoveRange. That is sound because GetRange must not change its
        // source; if it did, the comparison after the removal would show it.
        void* vector = this->Make(original);
        // Registered again before each operation, so that the outcome is judged by the report of
        // that operation alone.
        RegisterRecordingCallbacks();
        void* range = this->Own(Api::GetRange(vector, c.index, c.count));
        expectOutcome(vector);
        if (Succeeds(c))
        {
            // An assertion, because Read on the next line would otherwise be given a null handle.
            ASSERT_NE(range, nullptr);
            // For index 1 and count 2 the range is {2, 3}. The row {3, 0} gives a vector without
            // elements and not null.
            EXPECT_EQ(this->Read(range), std::vector<T>(original.begin() + c.index, original.begin() + c.index + c.count));
        }
        else
            EXPECT_EQ(range, nullptr);

        RegisterRecordingCallbacks();
        Api::RemoveRange(vector, c.index, c.count);
        expectOutcome(vector);
        if (Succeeds(c))
        {
            // The expected contents come from the same step on a std::vector: removing two
            // elements at index 1 leaves {1}.
            std::vector<T> expected = original;
            expected.erase(expected.begin() + c.index, expected.begin() + c.index + c.count);
            EXPECT_EQ(this->Read(vector), expected);
        }

        // A fresh vector is needed, since the removal may have shortened the other one and the
        // rows are written for three elements.
        vector = this->Make(original);
        RegisterRecordingCallbacks();
        Api::ReverseRange(vector, c.index, c.count);
        expectOutcome(vector);
        if (Succeeds(c))
        {
            // Only the part inside the range is turned round: index 1 and count 2 make {1, 3, 2}.
            std::vector<T> expected = original;
            std::reverse(expected.begin() + c.index, expected.begin() + c.index + c.count);
            EXPECT_EQ(this->Read(vector), expected);
        }
    }
}

TYPED_TEST(NumberVector, RemoveRangeOfEverythingEmptiesTheVector)
{
    using Api = TypeParam;
    void* vector = this->Make({1, 2, 3, 4});
    Api::RemoveRange(vector, 0, 4);
    EXPECT_EQ(Api::Size(vector), 0u);
    this->ExpectNoReport();
}

TYPED_TEST(NumberVector, InsertAcceptsEveryPositionUpToTheSize)
{
    using Api = TypeParam;
    using T = typename Api::Element;
    void* vector = this->Make({1, 2});
    Api::Insert(vector, 0, 0);
    Api::Insert(vector, 3, 3);  // index = size appends
    EXPECT_EQ(this->Read(vector), (std::vector<T>{0, 1, 2, 3}));
    this->ExpectNoReport();

    // The vector now has four elements, so 4 would still append and 5 is the first position that
    // is refused.
    for (int index : {5, -1, INT_MAX})
    {
        RegisterRecordingCallbacks();
        Api::Insert(vector, index, 9);
        this->ExpectOnlyOutOfRange("index");
    }
    EXPECT_EQ(this->Read(vector), (std::vector<T>{0, 1, 2, 3}));
}

TYPED_TEST(NumberVector, InsertRangeAndAddRangeCopyTheValues)
{
    using Api = TypeParam;
    using T = typename Api::Element;
    void* vector = this->Make({1, 4});
    void* values = this->Make({2, 3});
    // The insertion makes {1, 2, 3, 4} and AddRange extends it to six elements, so the position 6
    // that follows equals the size and appends as well.
    Api::InsertRange(vector, 1, values);
    Api::AddRange(vector, values);
    Api::InsertRange(vector, 6, values);
    EXPECT_EQ(this->Read(vector), (std::vector<T>{1, 2, 3, 4, 2, 3, 2, 3}));
    EXPECT_EQ(this->Read(values), (std::vector<T>{2, 3}));
    this->ExpectNoReport();

    // With eight elements the last valid position is 8, so 9 is one too far.
    Api::InsertRange(vector, 9, values);
    this->ExpectOnlyOutOfRange("index");
    EXPECT_EQ(Api::Size(vector), 8u);

    // A vector given as its own source is copied once, as it was before the call.
    void* self = this->Make({1, 2});
    Api::AddRange(self, self);
    // The vector is {1, 2, 1, 2} by now, and all four elements go in after the first one: 1, then
    // 1 2 1 2, then the remaining 2 1 2. std::vector's own insert does not allow a source range
    // inside the same vector, so this case needs care in the wrapper.
    Api::InsertRange(self, 1, self);
    EXPECT_EQ(this->Read(self), (std::vector<T>{1, 1, 2, 1, 2, 2, 1, 2}));
}

TYPED_TEST(NumberVector, SetRangeOverwritesWithinTheVector)
{
    using Api = TypeParam;
    using T = typename Api::Element;
    void* vector = this->Make({1, 2, 3});
    void* empty = this->Make({});
    void* one = this->Make({9});
    void* two = this->Make({7, 8});

    Api::SetRange(vector, 3, empty);  // at the end with nothing: succeeds, changes nothing
    EXPECT_EQ(this->Read(vector), (std::vector<T>{1, 2, 3}));
    // Two values from index 1 end exactly at the size of 3, the largest write that fits.
    Api::SetRange(vector, 1, two);
    EXPECT_EQ(this->Read(vector), (std::vector<T>{1, 7, 8}));
    // Source and target are the same vector here, which must leave the elements as they are.
    Api::SetRange(vector, 0, vector);
    EXPECT_EQ(this->Read(vector), (std::vector<T>{1, 7, 8}));
    this->ExpectNoReport();

    // A write that runs over the end is reported as "index", not as the invalid range of the
    // operations with a count. {2, two} would end at 4, although index 2 itself exists. A negative
    // index is refused even when there is nothing to copy.
    const std::vector<std::pair<int, void*>> failing = {{3, one}, {2, two}, {-1, empty}, {INT_MAX, one}};
    for (const auto& [index, values] : failing)
    {
        RegisterRecordingCallbacks();
        Api::SetRange(vector, index, values);
        this->ExpectOnlyOutOfRange("index");
        // Nothing may be written before the check: for {2, two} the first value would still have
        // fitted and would show up here.
        EXPECT_EQ(this->Read(vector), (std::vector<T>{1, 7, 8}));
    }
}

TYPED_TEST(NumberVector, RepeatChecksTheCount)
{
    using Api = TypeParam;
    using T = typename Api::Element;
    EXPECT_EQ(this->Read(this->Own(Api::Repeat(5, 3))), (std::vector<T>{5, 5, 5}));
    // A count of zero is valid and gives an empty vector; only a negative count is refused.
    EXPECT_EQ(Api::Size(this->Own(Api::Repeat(5, 0))), 0u);
    this->ExpectNoReport();
    EXPECT_EQ(Api::Repeat(5, -1), nullptr);
    this->ExpectOnlyOutOfRange("count");
}

TYPED_TEST(NumberVector, ReverseAll)
{
    using Api = TypeParam;
    using T = typename Api::Element;
    void* vector = this->Make({1, 2, 3, 4});
    Api::Reverse(vector);
    EXPECT_EQ(this->Read(vector), (std::vector<T>{4, 3, 2, 1}));
    void* empty = this->Make({});
    Api::Reverse(empty);
    EXPECT_EQ(Api::Size(empty), 0u);
}

TYPED_TEST(NumberVector, SearchAndRemoveByValue)
{
    using Api = TypeParam;
    using T = typename Api::Element;
    // The value 1 stands at 1 and 3, so the searches from the front and from the back must differ,
    // while 3 occurs once and both must find it at 0.
    void* vector = this->Make({3, 1, 2, 1});
    EXPECT_EQ(Api::IndexOf(vector, 1), 1);
    EXPECT_EQ(Api::LastIndexOf(vector, 1), 3);
    EXPECT_EQ(Api::IndexOf(vector, 3), 0);
    EXPECT_EQ(Api::LastIndexOf(vector, 3), 0);
    EXPECT_EQ(Api::IndexOf(vector, 7), -1);
    EXPECT_EQ(Api::LastIndexOf(vector, 7), -1);
    EXPECT_EQ(Api::Contains(vector, 2), 1u);
    EXPECT_EQ(Api::Contains(vector, 7), 0u);

    EXPECT_EQ(Api::Remove(vector, 1), 1u);  // only the first of the two
    EXPECT_EQ(this->Read(vector), (std::vector<T>{3, 2, 1}));
    // Removing a value that is not there is an ordinary result of 0 and brings no report.
    EXPECT_EQ(Api::Remove(vector, 7), 0u);
    EXPECT_EQ(this->Read(vector), (std::vector<T>{3, 2, 1}));
    this->ExpectNoReport();
}

TYPED_TEST(NumberVector, NullValuesAreReportedBeforeAnyOtherCheck)
{
    using Api = TypeParam;
    void* vector = this->Make({1, 2});
    // InsertRange and SetRange also get the index -1, which alone would be reported as out of
    // range. Expecting the null message instead proves that the values are checked first.
    const std::vector<std::function<void()>> calls = {
        [&] { EXPECT_EQ(Api::New1(nullptr), nullptr); },
        [&] { Api::AddRange(vector, nullptr); },
        [&] { Api::InsertRange(vector, -1, nullptr); },
        [&] { Api::SetRange(vector, -1, nullptr); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i)
    {
        SCOPED_TRACE(i);
        RegisterRecordingCallbacks();
        calls[i]();
        this->ExpectOnlyNullArgument(Api::ValuesMessage);
        EXPECT_EQ(this->Read(vector), (std::vector<typename Api::Element>{1, 2}));
    }
}

TYPED_TEST(NumberVector, DeleteIgnoresNull)
{
    TypeParam::Delete(nullptr);
    this->ExpectNoReport();
}
