/*
 * Checks a growable array of untyped pointers through its public calls: growth in whole steps,
 * sorted adding, searching, editing by index, resizing, copying and iterating. The vector holds
 * the pointers it is given, so results are compared by address and items with equal keys stay
 * distinguishable. A comparison callback passed at construction makes Add keep sorted order and
 * makes Find match by key instead of by pointer.
 */
#include "core/xvector.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Keyed {
    int key;
    int id;
};

// The sign gives the order: negative when the probe sorts first, zero when the keys match. The id
// takes no part, so distinct items can compare equal. Plain subtraction relies on small keys like
// those used here; a difference outside int range would overflow.
int CompareKeys(const void* probe, const void* element) {
    return static_cast<const Keyed*>(probe)->key - static_cast<const Keyed*>(element)->key;
}

// Comparing two of these lists compares addresses, so an item with an equal key in the wrong place
// still fails the test.
std::vector<const Keyed*> Items(const XVector& v) {
    std::vector<const Keyed*> items;
    for (int i = 0; i < v.Count(); ++i) items.push_back(static_cast<const Keyed*>(v.GetAt(i)));
    return items;
}

}  // namespace

TEST(XVectorTest, CapacityMovesByWholeGrowSteps) {
    struct Case {
        int growStep;
        int appends;
        int removals;  // from the front
        int expectedCapacity;
    };
    // With step 4, five appends need two steps, so 8 slots. One removal leaves four items and
    // gives a whole step back, so 4; removing all five frees the array.
    const Case cases[] = {
        {0, 3, 0, 3},  // a step of 0 is taken as 1
        {1, 3, 1, 2}, {4, 5, 0, 8}, {4, 5, 1, 4}, {4, 5, 2, 4},
        {4, 5, 5, 0}, {3, 3, 0, 3}, {3, 4, 0, 6},
    };
    int dummy[8] = {};
    for (const Case& c : cases) {
        XVector v(c.growStep);
        for (int i = 0; i < c.appends; ++i) v.Append(&dummy[i]);
        for (int i = 0; i < c.removals; ++i) v.RemoveAt(0);
        EXPECT_EQ(v.Capacity(), c.expectedCapacity)
            << "step " << c.growStep << ", +" << c.appends << " -" << c.removals;
        ASSERT_EQ(v.Count(), c.appends - c.removals);
        for (int i = 0; i < v.Count(); ++i) EXPECT_EQ(v.GetAt(i), &dummy[c.removals + i]);
        int count = -1;
        EXPECT_EQ(v.GetItems(&count) == nullptr, c.expectedCapacity == 0);
        EXPECT_EQ(count, v.Count());
    }
}

TEST(XVectorTest, SortedAddGoesAfterEveryItemNotGreater) {
    struct Case {
        int key;
        int expectedIndex;
    };
    // The base keys are 1, 3, 3, 5. A new 3 lands at index 3, behind both equal keys, and a 4
    // lands there too; 0 goes to the front and 9 to the end, at 4.
    const Case cases[] = {{3, 3}, {4, 3}, {0, 0}, {9, 4}, {1, 1}, {5, 4}, {2, 1}};
    for (const Case& c : cases) {
        Keyed base[] = {{1, 0}, {3, 1}, {3, 2}, {5, 3}};
        XVector v(2, CompareKeys);
        for (Keyed& k : base) v.Add(&k);
        Keyed added{c.key, 99};
        EXPECT_EQ(v.Add(&added), &added);
        ASSERT_EQ(v.Count(), 5);
        EXPECT_EQ(v.GetAt(c.expectedIndex), &added) << "key " << c.key;
    }
}

TEST(XVectorTest, SortedAddIsAStableSort) {
    const int keys[] = {5, 1, 3, 3, 0, 9, 3, 1, 5, 5, 2, 8, 3, 0, 9, 4};
    std::vector<Keyed> items;
    // The id records the input position. All items are stored before any address is taken, because
    // a later push_back could move them and leave dangling pointers in the XVector.
    for (int i = 0; i < static_cast<int>(std::size(keys)); ++i) items.push_back({keys[i], i});

    for (int growStep : {1, 3, 16}) {
        XVector v(growStep, CompareKeys);
        for (Keyed& k : items) v.Add(&k);
        std::vector<const Keyed*> expected;
        for (const Keyed& k : items) expected.push_back(&k);
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Keyed* a, const Keyed* b) { return a->key < b->key; });
        EXPECT_EQ(Items(v), expected) << "step " << growStep;
    }
}

TEST(XVectorTest, BinarySearchReportsTheLastProbe) {
    XVector empty(1, CompareKeys);
    Keyed probe{2, 0};
    int index = -1;
    EXPECT_EQ(empty.BinarySearch(&probe, &index), nullptr);
    EXPECT_EQ(index, 0);

    Keyed one{1, 0}, three{3, 1};
    XVector v(1, CompareKeys);
    v.Add(&one);
    v.Add(&three);
    struct Case {
        int key;
        const Keyed* expected;
        int expectedIndex;
    };
    // On a miss the index is the last slot compared, not the insertion point: 2 and 4 both report
    // 1, although 4 belongs at 2. A caller that wants to insert must still work out the side.
    const Case cases[] = {
        {2, nullptr, 1}, {0, nullptr, 0}, {4, nullptr, 1}, {1, &one, 0}, {3, &three, 1},
    };
    for (const Case& c : cases) {
        Keyed k{c.key, 99};
        index = -1;
        EXPECT_EQ(v.BinarySearch(&k, &index), c.expected) << "key " << c.key;
        EXPECT_EQ(index, c.expectedIndex) << "key " << c.key;
        EXPECT_EQ(v.BinarySearch(&k, nullptr), c.expected);
    }
}

TEST(XVectorTest, FindAndAddUnique) {
    Keyed a{1, 0}, equalToA{1, 1}, b{2, 2};

    // Without a callback only the same pointer counts.
    XVector plain(2);
    int index = 77;
    EXPECT_FALSE(plain.Find(&a, &index));
    EXPECT_EQ(index, 77);  // an empty vector leaves the index alone
    plain.Append(&a);
    plain.Append(&b);
    EXPECT_TRUE(plain.Find(&b, &index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(plain.Find(&equalToA, &index));
    // A miss in a vector with items sets the index to the count, here 2, unlike the empty case
    // above.
    EXPECT_EQ(index, 2);
    EXPECT_EQ(plain.AddUnique(&a), &a);
    EXPECT_EQ(plain.Count(), 2);
    EXPECT_EQ(plain.AddUnique(&equalToA), &equalToA);
    EXPECT_EQ(plain.Count(), 3);

    // With one, an equal key counts; the item given is returned, not the one held.
    XVector sorted(2, CompareKeys);
    sorted.Add(&b);
    sorted.Add(&a);
    EXPECT_TRUE(sorted.Find(&equalToA, &index));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(sorted.AddUnique(&equalToA), &equalToA);
    EXPECT_EQ(sorted.Count(), 2);
    EXPECT_EQ(sorted.GetAt(0), &a);
}

TEST(XVectorTest, InsertRemove) {
    Keyed a{0, 0}, b{0, 1}, c{0, 2}, d{0, 3}, e{0, 4};
    XVector v(2);
    v.Append(&a);
    v.Append(&b);
    v.Append(&c);
    EXPECT_EQ(v.InsertAt(&d, 1), &d);
    // An index beyond the end appends instead of leaving a gap.
    v.InsertAt(&e, 99);
    EXPECT_EQ(Items(v), (std::vector<const Keyed*>{&a, &d, &b, &c, &e}));
    v.RemoveAt(0);
    v.Remove(&b);
    v.Remove(&b);  // absent: nothing
    EXPECT_EQ(Items(v), (std::vector<const Keyed*>{&d, &c, &e}));
    v.RemoveAt(2);
    EXPECT_EQ(Items(v), (std::vector<const Keyed*>{&d, &c}));
    // Frees the array but keeps the step, so the next append allocates 2 slots again.
    v.RemoveAll();
    EXPECT_EQ(v.Count(), 0);
    EXPECT_EQ(v.Capacity(), 0);
    EXPECT_EQ(v.GetItems(nullptr), nullptr);
    EXPECT_EQ(v.GrowStep(), 2);
    v.Append(&a);
    EXPECT_EQ(v.Capacity(), 2);
}

TEST(XVectorTest, SetSize) {
    Keyed a{0, 0}, b{0, 1}, c{0, 2};
    for (bool zeroAll : {false, true}) {
        XVector v(2);
        v.Append(&a);
        v.Append(&b);
        v.Append(&c);  // capacity 4
        // The new size also becomes the capacity and the grow step, so a seventh item takes the
        // capacity from 6 to 12. New slots are null either way; zeroAll clears the old ones too.
        v.SetSize(6, zeroAll);
        EXPECT_EQ(v.Count(), 6);
        EXPECT_EQ(v.Capacity(), 6);
        EXPECT_EQ(v.GrowStep(), 6);
        EXPECT_EQ(v.GetAt(0), zeroAll ? nullptr : &a);
        EXPECT_EQ(v.GetAt(2), zeroAll ? nullptr : &c);
        EXPECT_EQ(v.GetAt(4), nullptr);
        EXPECT_EQ(v.GetAt(5), nullptr);
        v.Append(&a);
        EXPECT_EQ(v.Capacity(), 12);
        EXPECT_EQ(v.GetAt(6), &a);
    }

    XVector v(3);
    v.Append(&a);
    v.SetSize(0, false);
    EXPECT_EQ(v.Count(), 0);
    EXPECT_EQ(v.GetItems(nullptr), nullptr);
    // The step stays at least 1, so the vector still grows.
    v.Append(&b);
    v.Append(&c);
    EXPECT_EQ(v.Capacity(), 2);
    EXPECT_EQ(Items(v), (std::vector<const Keyed*>{&b, &c}));
}

TEST(XVectorTest, CopiesShareItemsNotArrays) {
    Keyed a{2, 0}, b{1, 1}, c{0, 2};
    XVector original(3, CompareKeys);
    original.Add(&a);
    original.Add(&b);

    XVector copy(original);
    EXPECT_EQ(Items(copy), Items(original));
    EXPECT_EQ(copy.Capacity(), 3);
    EXPECT_NE(copy.GetItems(nullptr), original.GetItems(nullptr));
    copy.Add(&c);  // still sorted: the callback is copied
    EXPECT_EQ(Items(copy), (std::vector<const Keyed*>{&c, &b, &a}));
    EXPECT_EQ(original.Count(), 2);

    XVector assigned(1);
    assigned = copy;
    copy.RemoveAt(0);
    EXPECT_EQ(Items(assigned), (std::vector<const Keyed*>{&c, &b, &a}));
    // Self-assignment must keep the items; releasing the old array before copying from it would
    // lose them.
    assigned = assigned;
    EXPECT_EQ(assigned.Count(), 3);

    XVector emptyCopy{XVector(5)};
    EXPECT_EQ(emptyCopy.GetItems(nullptr), nullptr);
    EXPECT_EQ(emptyCopy.GrowStep(), 5);
}

TEST(XVectorIteratorTest, GivesEachItemThenNull) {
    Keyed a{0, 0}, b{0, 1};
    XVector v(1);
    EXPECT_EQ(XVectorIterator(v).Next(), nullptr);
    v.Append(&a);
    v.Append(&b);
    // Next keeps returning null once past the end. A null item, such as SetSize creates, would
    // look the same to the caller.
    XVectorIterator it(v);
    EXPECT_EQ(it.Next(), &a);
    EXPECT_EQ(it.Next(), &b);
    EXPECT_EQ(it.Next(), nullptr);
    EXPECT_EQ(it.Next(), nullptr);
}
