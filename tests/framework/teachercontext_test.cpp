/*
 * Checks how a TeacherContext keeps its keys: student keys come back sorted, without duplicates,
 * and match only as a whole, while changing a fetched teacher key leaves the stored one alone.
 * Tests that set keys build their own context, so nothing carries over through the shared
 * instance.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/teachercontext.h"

namespace {

using Keys = std::vector<std::string>;

TEST(TeacherContext, StudentKeysStaySortedAndUnique) {
    struct Case {
        const char* name;
        Keys added;
        Keys expected;
    };
    const Case cases[] = {
        {"duplicates and prefixes", {"B", "A", "B", "AB"}, {"A", "AB", "B"}},
        // Bytes compare unsigned: Latin-1 letters above 0x7F sort after ASCII.
        {"high bytes last", {"\xE9t\xE9", "z", "Z"}, {"Z", "z", "\xE9t\xE9"}},
        {"case is significant", {"abc", "ABC", "abc"}, {"ABC", "abc"}},
        {"empty key first", {"k", "", ""}, {"", "k"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keys accumulate in a context, so reusing one would carry "AB" from the first case into
        // the next list.
        TeacherContext context;
        for (const std::string& key : c.added) context.AddStudentKey(key.c_str());
        EXPECT_EQ(context.StudentKeys(), c.expected);
        for (const std::string& key : c.added) EXPECT_TRUE(context.HasStudentKey(key.c_str()));
    }
}

TEST(TeacherContext, HasStudentKeyNeedsTheWholeKey) {
    TeacherContext context;
    EXPECT_FALSE(context.HasStudentKey("A"));
    context.AddStudentKey("AB");
    // Near misses of "AB": a prefix, then a longer key, then another case.
    EXPECT_FALSE(context.HasStudentKey("A"));
    EXPECT_FALSE(context.HasStudentKey("ABC"));
    EXPECT_FALSE(context.HasStudentKey("ab"));
    EXPECT_TRUE(context.HasStudentKey("AB"));
}

TEST(TeacherContext, TeacherKeyIsACopy) {
    TeacherContext context;
    EXPECT_EQ(context.GetTeacherKey().Length(), 0);
    context.SetTeacherKey("T1");
    XString key = context.GetTeacherKey();
    key.Append("x");
    EXPECT_TRUE(context.GetTeacherKey().Equals("T1"));
    // Null clears the key, returning its length to the initial 0.
    context.SetTeacherKey(nullptr);
    EXPECT_EQ(context.GetTeacherKey().Length(), 0);
}

TEST(TeacherContext, OneInstancePerProcess) {
    // Compares addresses, so two separate but equal objects would fail.
    EXPECT_EQ(&TeacherContext::instance(), &TeacherContext::instance());
}

}  // namespace
