/*
 * Checks the static row tables of the catalogue and the key look-up over them. The first tests
 * walk the tables through one list of sets, so what they demand of a row holds in each table; the
 * later ones go through FindRow with literal keys. Parents are named by key, not by pointer, so
 * the tables hang together only while keys are unique and a parent stands before its children.
 */
#include <gtest/gtest.h>

#include <QMap>
#include <QSet>

#include "framework/datatree.h"

namespace {

using datatree::FindRow;

struct Set {
    const char* name;
    // The pointer has lost the length of its array, so count must travel with it; the loops below
    // trust it as their bound.
    const DataTreeNode* rows;
    int count;
};

const Set kSets[] = {
    {"augurons", datatree::kAuguronRows, datatree::kAuguronRowCount},
    {"product", datatree::kProductRows, datatree::kProductRowCount},
    {"teacher", datatree::kTeacherRows, datatree::kTeacherRowCount},
};

TEST(DataTree, KeysAreUniqueAcrossTheCatalogue) {
    QSet<QString> keys;
    int rows = 0;
    for (const Set& set : kSets) {
        for (int i = 0; i < set.count; ++i) {
            keys.insert(set.rows[i].key());
            ++rows;
        }
    }
    // One term for each set in the order of kSets; the last agrees with 18 + 12 + 9 in the teacher
    // test. A row added to a table has to be added here too.
    EXPECT_EQ(rows, 7 + 29 + 39);
    // QSet drops duplicates, so one key used twice, even in two different sets, leaves fewer keys
    // than rows.
    EXPECT_EQ(keys.size(), rows);
}

// Every child hangs below a row of its own set that comes before it, and its key extends the
// parent's by "." and a number; roots have no parent.
TEST(DataTree, EveryChildExtendsAnEarlierParentOfItsOwnSet) {
    for (const Set& set : kSets) {
        // Made anew for each set: a parent found in another set, or further down in the same one,
        // fails the check.
        QSet<QString> seen;
        for (int i = 0; i < set.count; ++i) {
            const DataTreeNode& row = set.rows[i];
            SCOPED_TRACE(qPrintable(row.key()));
            EXPECT_FALSE(row.label().isEmpty());
            EXPECT_TRUE(row.defaultState() == "true" || row.defaultState() == "false");
            if (row.parentKey().isEmpty()) {
                EXPECT_FALSE(row.key().contains('.'));
            } else {
                EXPECT_TRUE(seen.contains(row.parentKey())) << set.name;
                const QString prefix = row.parentKey() + ".";
                // Fatal, because the number is cut out by the prefix's length. Key "2.1.1" with
                // parent "2.1" has the prefix "2.1." and leaves "1".
                ASSERT_TRUE(row.key().startsWith(prefix));
                bool number = false;
                row.key().mid(prefix.size()).toInt(&number);
                EXPECT_TRUE(number);
            }
            seen.insert(row.key());
        }
    }
}

TEST(DataTree, TeacherTreesHoldTheirRows) {
    QMap<QString, int> perRoot;
    for (const DataTreeNode& row : datatree::kTeacherRows) ++perRoot[datatree::RootKey(row.key())];
    EXPECT_EQ(perRoot.value("current"), 18);
    EXPECT_EQ(perRoot.value("other"), 12);
    EXPECT_EQ(perRoot.value("staff"), 9);
    // value() does not insert a missing key, so the size is still the number of roots met in the
    // loop and a fourth root would be noticed.
    EXPECT_EQ(perRoot.size(), 3);
    for (const DataTreeNode& row : datatree::kProductRows) EXPECT_EQ(row.defaultState(), "true");
}

TEST(DataTree, RowsByKey) {
    struct Case {
        const char* key;
        const char* label;
        const char* parent;
        const char* state;
    };
    const Case cases[] = {
        {"augr.6", "Conduct", "augr", "true"},
        {"2", "Student School Info", "", "true"},
        {"2.1.1", "Student Locker Combo", "2.1", "true"},
        {"15", "School Info", "", "true"},
        {"current.2", "Student School Info", "current", "true"},
        {"current.7.1", "Student Medical History", "current.7", "false"},
        {"other.2", "School Info", "other", "true"},
        {"other.2.1", "Student Lockers", "other.2", "false"},
        {"staff.7", "Staff Photos", "staff", "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const DataTreeNode& row = FindRow(c.key);
        EXPECT_EQ(row, DataTreeNode(c.key, c.label, c.parent, c.state));
    }
    // Three distinct rows share the number 2.
    EXPECT_NE(&FindRow("2"), &FindRow("current.2"));
    // Addresses are compared, not contents: FindRow returns a reference, and each key must lead to
    // its own row.
    EXPECT_NE(&FindRow("current.2"), &FindRow("other.2"));
}

TEST(DataTree, TheEmptyNodeIsNoRow) {
    const DataTreeNode empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.label().isEmpty() && empty.parentKey().isEmpty() &&
                empty.defaultState().isEmpty());
    // A failed look-up is told by comparing with the empty node, so no real row may equal it.
    for (const Set& set : kSets)
        for (int i = 0; i < set.count; ++i) EXPECT_NE(set.rows[i], empty);
    // Look-ups are exact and case-sensitive.
    for (const char* key : {"", "21", "Current.1", "augr.", " 1", "other.4"})
        EXPECT_EQ(FindRow(key), empty) << key;
}

TEST(DataTree, NodesAreCopiedByValue) {
    DataTreeNode copy = FindRow("9");
    const QString label = copy.label();
    // Overwrites the copy only; the second look-up of "9" must still find the table's own label.
    copy = DataTreeNode("x", "y", "", "false");
    EXPECT_EQ(FindRow("9").label(), label);
    EXPECT_EQ(label, "Student Notes");
}

}  // namespace
