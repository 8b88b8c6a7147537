/*
 * Checks that a sorted vector of XString copies keeps its order, its duplicates and its lookups
 * consistent. Texts() flattens the vector into std::string values, so one comparison covers order
 * and content at once, while pointer comparisons tell equal copies apart.
 */
#include "core/xorderedstringvector.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_helpers.h"

namespace {

std::vector<std::string> Texts(const XOrderedStringVector& v) {
    std::vector<std::string> texts;
    for (int i = 0; i < v.Count(); ++i) texts.push_back(Text(*static_cast<XString*>(v.GetAt(i))));
    return texts;
}

}  // namespace

TEST(XOrderedStringVectorTest, KeepsSortedCopiesWithDuplicates) {
    XOrderedStringVector v(2);
    const XString b("b");
    XString* firstB = v.AddCopy(b);
    // The first "b" is already in at index 0 and has to move to index 1, while the pointer
    // returned for it must stay valid.
    v.AddCopy(XString("a"));
    XString* secondB = v.AddCopy(b);

    EXPECT_EQ(Texts(v), (std::vector<std::string>{"a", "b", "b"}));
    EXPECT_NE(firstB, &b);
    EXPECT_NE(firstB, secondB);
    EXPECT_EQ(v.GetAt(1), firstB);  // the later duplicate goes after the earlier
    EXPECT_EQ(v.GetAt(2), secondB);

    EXPECT_TRUE(v.Contains(XString("b")));
    EXPECT_TRUE(v.Contains(XString("a")));
    EXPECT_FALSE(v.Contains(XString("c")));
    EXPECT_FALSE(v.Contains(XString("")));
}

TEST(XOrderedStringVectorTest, OrdersBySignedCharacters) {
    XOrderedStringVector v(1);
    v.AddCopy(XString("e"));
    v.AddCopy(XString("\xE9"));
    v.AddCopy(XString("E"));
    v.AddCopy(XString(""));
    // 0xE9 is a negative char: it sorts before every ASCII character, the terminator included.
    EXPECT_EQ(Texts(v), (std::vector<std::string>{"\xE9", "", "E", "e"}));
    EXPECT_TRUE(v.Contains(XString("\xE9")));
}
