/*
 * Exercises an XList from both ends, its deletion of the items it holds, and the string lookups of
 * XStringList. Counted items write their id into a vector when they are deleted, and Forward and
 * Backward turn a walk of the list into ids, so a test compares plain vectors. The vector is
 * declared before the list because the list's destructor can still delete items that write to it.
 */
#include "core/xlist.h"
#include "core/xstringlist.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_helpers.h"

namespace {

// Records its deletion, so a test can see each item deleted exactly once.
class Counted : public XListItem {
public:
    Counted(int id, std::vector<int>* deleted) : id_(id), deleted_(deleted) {}
    ~Counted() override { deleted_->push_back(id_); }
    int id() const { return id_; }

private:
    int id_;
    std::vector<int>* deleted_;
};

std::vector<int> Forward(const XList& list) {
    std::vector<int> ids;
    for (XListItem* i = list.First(); i != nullptr; i = list.Next(i)) {
        // The cast holds because the walked lists contain nothing but Counted. The nested test,
        // whose outer list also holds an XList, doesn't use this walk.
        ids.push_back(static_cast<Counted*>(i)->id());
    }
    return ids;
}

std::vector<int> Backward(const XList& list) {
    std::vector<int> ids;
    for (XListItem* i = list.Last(); i != nullptr; i = list.Previous(i)) {
        ids.push_back(static_cast<Counted*>(i)->id());
    }
    return ids;
}

}  // namespace

TEST(XListTest, KeepsOrderBothWays) {
    std::vector<int> deleted;
    XList list;
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Last(), nullptr);
    EXPECT_EQ(list.Count(), 0);

    auto* first = new Counted(1, &deleted);
    EXPECT_EQ(list.Append(first), first);
    EXPECT_EQ(list.Next(first), nullptr);
    // A lone item is first and last at once, so it has no neighbour on either side.
    EXPECT_EQ(list.Previous(first), nullptr);
    list.Append(new Counted(2, &deleted));
    list.Append(new Counted(3, &deleted));

    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Backward(list), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(list.Previous(list.First()), nullptr);
    EXPECT_EQ(list.Next(list.Last()), nullptr);
}

TEST(XListTest, DeleteAllDeletesEachItemOnceFirstToLast) {
    std::vector<int> deleted;
    {
        XList list;
        for (int id = 1; id <= 3; ++id) list.Append(new Counted(id, &deleted));
        list.DeleteAll();
        EXPECT_EQ(deleted, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(list.First(), nullptr);
        EXPECT_EQ(list.Last(), nullptr);

        // Still usable; the destructor deletes what was added since.
        list.Append(new Counted(4, &deleted));
        EXPECT_EQ(Forward(list), (std::vector<int>{4}));
    }
    // Only 4 is added at the end of the scope. A pointer left behind by DeleteAll would show here
    // as a repeated id.
    EXPECT_EQ(deleted, (std::vector<int>{1, 2, 3, 4}));
}

TEST(XListTest, NestedListsDeleteTheirItems) {
    std::vector<int> deleted;
    {
        XList outer;
        outer.Append(new Counted(1, &deleted));
        auto* inner = new XList;
        inner->Append(new Counted(2, &deleted));
        inner->Append(new Counted(3, &deleted));
        outer.Append(inner);
        outer.Append(new Counted(4, &deleted));
        EXPECT_EQ(outer.Count(), 3);
        // The inner list is itself an item and counts as one, so the outer count is 3 although
        // four Counted exist.
        EXPECT_EQ(outer.Next(outer.First()), inner);
    }
    // The inner list deletes its items when its own turn comes, which puts 2 and 3 between 1 and
    // 4.
    EXPECT_EQ(deleted, (std::vector<int>{1, 2, 3, 4}));
}

TEST(XStringListTest, HoldsCopiesInOrder) {
    XStringList list;
    EXPECT_EQ(list.FirstItem(), nullptr);
    EXPECT_EQ(list.FirstString(), nullptr);
    EXPECT_EQ(list.LastString(), nullptr);

    XString source("b");
    XStringListItem* a = list.AddText("a");
    XStringListItem* b = list.AddString(source);
    // A null text still adds an item, which reads as "".
    XStringListItem* empty = list.AddText(nullptr);
    // Changed after the add: the item must go on reading "b".
    source.Assign("changed");
    EXPECT_EQ(list.LastItem(), empty);
    EXPECT_EQ(list.Count(), 3);

    std::vector<std::string> texts;
    for (XStringListItem* i = list.FirstItem(); i != nullptr; i = list.NextItem(i)) {
        texts.push_back(Text(*i));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", ""}));

    EXPECT_EQ(list.FirstString(), a);
    EXPECT_EQ(Text(*list.NextString(a)), "b");
    EXPECT_EQ(list.NextString(empty), nullptr);
    EXPECT_EQ(Text(*list.PreviousString(empty)), "b");
    EXPECT_EQ(list.PreviousString(a), nullptr);
    EXPECT_EQ(list.PreviousItem(b), a);
    EXPECT_EQ(list.LastString(), empty);
}
