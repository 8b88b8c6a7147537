/*
 * Defines the rows of the three category sets and finds them by key. The trees exist only in the
 * texts: a row names its parent by key and holds no pointer to it, so going up a tree means
 * passing a row's parentKey() to FindRow until that key is empty. FindRow hands out references
 * into the tables, or to one shared empty node, so a caller tests isEmpty() and not for null.
 * RootKey works on the key's text alone and never consults the tables. The photo-identifier words
 * at the end are separate constants that none of this code uses.
 */
#include "framework/datatree.h"

// Stores the four texts unchecked: nothing verifies that the parent key fits the key, that the
// parent exists or that the state is one of its two words. A new row has to keep these rules
// itself.
DataTreeNode::DataTreeNode(const QString& key, const QString& label, const QString& parentKey,
                           const QString& defaultState)
    : key_(key), label_(label), parentKey_(parentKey), defaultState_(defaultState) {}

// Compares by content and not by address, so a copy of a row equals the row. The key takes part,
// so rows that share a label, such as "1.1" and "current.1.1", stay different. QString treats a
// null and an empty text as equal here.
bool DataTreeNode::operator==(const DataTreeNode& other) const {
    return key_ == other.key_ && label_ == other.label_ && parentKey_ == other.parentKey_ &&
           defaultState_ == other.defaultState_;
}

namespace datatree {

// A macro and not a function because QStringLiteral accepts only a string literal; it stores the
// text as UTF-16 at compile time. A root row passes "" as its parent.
#define AUGURONS_TREE_ROW(key, label, parent, state)                                 \
    DataTreeNode(QStringLiteral(key), QStringLiteral(label), QStringLiteral(parent), \
                 QStringLiteral(state))

// The count comes from the header and must change with the rows: one row too many does not
// compile, while a count set too high fills the tail with empty nodes. The same holds for the two
// tables below.
const DataTreeNode kAuguronRows[kAuguronRowCount] = {
    AUGURONS_TREE_ROW("augr", "Augurons", "", "true"),
    AUGURONS_TREE_ROW("augr.1", "Demographics", "augr", "true"),
    AUGURONS_TREE_ROW("augr.2", "Class", "augr", "true"),
    AUGURONS_TREE_ROW("augr.3", "Grades", "augr", "true"),
    AUGURONS_TREE_ROW("augr.4", "Attendance", "augr", "true"),
    AUGURONS_TREE_ROW("augr.5", "Medical", "augr", "true"),
    AUGURONS_TREE_ROW("augr.6", "Conduct", "augr", "true"),
};

// The rows stand in numeric order, which is not text order: sorted as text, "10" would come before
// "2". Each parent comes before its children, as "2", "2.1", "2.1.1" show.
const DataTreeNode kProductRows[kProductRowCount] = {
    AUGURONS_TREE_ROW("1", "Student Demographics", "", "true"),
    AUGURONS_TREE_ROW("1.1", "Student Personal", "1", "true"),
    AUGURONS_TREE_ROW("2", "Student School Info", "", "true"),
    AUGURONS_TREE_ROW("2.1", "Student Lockers", "2", "true"),
    AUGURONS_TREE_ROW("2.1.1", "Student Locker Combo", "2.1", "true"),
    AUGURONS_TREE_ROW("2.2", "Student Bus", "2", "true"),
    AUGURONS_TREE_ROW("2.3", "Student Parking", "2", "true"),
    AUGURONS_TREE_ROW("3", "Student Contacts", "", "true"),
    AUGURONS_TREE_ROW("4", "Student Classes", "", "true"),
    AUGURONS_TREE_ROW("5", "Student Grades", "", "true"),
    AUGURONS_TREE_ROW("6", "Student Attendance", "", "true"),
    AUGURONS_TREE_ROW("7", "Student Medical", "", "true"),
    AUGURONS_TREE_ROW("7.1", "Student Medical History", "7", "true"),
    AUGURONS_TREE_ROW("8", "Student Conduct", "", "true"),
    AUGURONS_TREE_ROW("9", "Student Notes", "", "true"),
    AUGURONS_TREE_ROW("10", "Student Fees", "", "true"),
    AUGURONS_TREE_ROW("11", "Student Lunch", "", "true"),
    AUGURONS_TREE_ROW("12", "Student Inactive", "", "true"),
    AUGURONS_TREE_ROW("13", "Student Photos", "", "true"),
    AUGURONS_TREE_ROW("14", "Staff Demographics", "", "true"),
    AUGURONS_TREE_ROW("14.1", "Staff Personal", "14", "true"),
    AUGURONS_TREE_ROW("15", "School Info", "", "true"),
    AUGURONS_TREE_ROW("15.1", "Staff Parking", "15", "true"),
    AUGURONS_TREE_ROW("16", "Staff Contacts", "", "true"),
    AUGURONS_TREE_ROW("17", "Staff Medical", "", "true"),
    AUGURONS_TREE_ROW("17.1", "Staff Medical History", "17", "true"),
    AUGURONS_TREE_ROW("18", "Staff Notes", "", "true"),
    AUGURONS_TREE_ROW("19", "Staff Inactive", "", "true"),
    AUGURONS_TREE_ROW("20", "Staff Photos", "", "true"),
};

// Under "current" and "other" the numbers after the first dot are those of the product set's
// student categories; under "staff" the staff categories are numbered 1 to 7. Fees and lunch
// exist only in the product set, and "other" has no classes, grades, attendance or conduct.
const DataTreeNode kTeacherRows[kTeacherRowCount] = {
    AUGURONS_TREE_ROW("current", "Students Current", "", "true"),
    AUGURONS_TREE_ROW("current.1", "Student Demographics", "current", "true"),
    AUGURONS_TREE_ROW("current.1.1", "Student Personal", "current.1", "true"),
    AUGURONS_TREE_ROW("current.2", "Student School Info", "current", "true"),
    AUGURONS_TREE_ROW("current.2.1", "Student Lockers", "current.2", "true"),
    AUGURONS_TREE_ROW("current.2.1.1", "Student Locker Combo", "current.2.1", "true"),
    AUGURONS_TREE_ROW("current.2.2", "Student Bus", "current.2", "true"),
    AUGURONS_TREE_ROW("current.2.3", "Student Parking", "current.2", "true"),
    AUGURONS_TREE_ROW("current.3", "Student Contacts", "current", "true"),
    AUGURONS_TREE_ROW("current.4", "Student Classes", "current", "true"),
    AUGURONS_TREE_ROW("current.5", "Student Grades", "current", "true"),
    AUGURONS_TREE_ROW("current.6", "Student Attendance", "current", "true"),
    AUGURONS_TREE_ROW("current.7", "Student Medical", "current", "true"),
    AUGURONS_TREE_ROW("current.7.1", "Student Medical History", "current.7", "false"),
    AUGURONS_TREE_ROW("current.8", "Student Conduct", "current", "true"),
    AUGURONS_TREE_ROW("current.9", "Student Notes", "current", "true"),
    AUGURONS_TREE_ROW("current.12", "Student Inactive", "current", "true"),
    AUGURONS_TREE_ROW("current.13", "Student Photos", "current", "true"),
    AUGURONS_TREE_ROW("other", "Students Other", "", "true"),
    AUGURONS_TREE_ROW("other.1", "Student Demographics", "other", "true"),
    AUGURONS_TREE_ROW("other.1.1", "Student Personal", "other.1", "false"),
    AUGURONS_TREE_ROW("other.2", "School Info", "other", "true"),
    AUGURONS_TREE_ROW("other.2.1", "Student Lockers", "other.2", "false"),
    AUGURONS_TREE_ROW("other.2.2", "Student Bus", "other.2", "false"),
    AUGURONS_TREE_ROW("other.2.3", "Student Parking", "other.2", "false"),
    AUGURONS_TREE_ROW("other.3", "Student Contacts", "other", "true"),
    AUGURONS_TREE_ROW("other.7", "Student Medical", "other", "false"),
    AUGURONS_TREE_ROW("other.9", "Student Notes", "other", "false"),
    AUGURONS_TREE_ROW("other.12", "Student Inactive", "other", "true"),
    AUGURONS_TREE_ROW("other.13", "Student Photos", "other", "true"),
    AUGURONS_TREE_ROW("staff", "Staff", "", "true"),
    AUGURONS_TREE_ROW("staff.1", "Staff Demographics", "staff", "true"),
    AUGURONS_TREE_ROW("staff.1.1", "Staff Personal", "staff.1", "false"),
    AUGURONS_TREE_ROW("staff.2", "School Info", "staff", "true"),
    AUGURONS_TREE_ROW("staff.3", "Staff Contacts", "staff", "true"),
    AUGURONS_TREE_ROW("staff.4", "Staff Medical", "staff", "false"),
    AUGURONS_TREE_ROW("staff.5", "Staff Notes", "staff", "false"),
    AUGURONS_TREE_ROW("staff.6", "Staff Inactive", "staff", "true"),
    AUGURONS_TREE_ROW("staff.7", "Staff Photos", "staff", "true"),
};

#undef AUGURONS_TREE_ROW

// Compares whole keys, so "7.1" finds the product row and never "current.7.1". An empty key
// matches no row and gives the empty node.
const DataTreeNode& FindRow(const QString& key) {
    // 75 rows, asked a handful of times per build: a plain walk is enough.
    for (const DataTreeNode& row : kAuguronRows)
        if (row.key() == key) return row;
    // Product keys start with a digit and those of the other two sets with a word, so the order in
    // which the sets are searched cannot change the result.
    for (const DataTreeNode& row : kProductRows)
        if (row.key() == key) return row;
    // "current.7.1" is found here, after the 36 rows of the first two sets have failed to match.
    for (const DataTreeNode& row : kTeacherRows)
        if (row.key() == key) return row;
    // Created at the first miss and shared by all later ones. It is never deleted, so a reference
    // to it outlives the destruction of static objects at exit.
    static const DataTreeNode* const empty = new DataTreeNode();
    return *empty;
}

// The key need not be in the catalogue: "99.1" gives "99".
QString RootKey(const QString& key) {
    const int dot = key.indexOf(QLatin1Char('.'));
    // For "14.1" the dot is at index 2, so the first two characters, "14", are the root. "10" has
    // no dot and comes back whole, which a test for a leading "1" would confuse with the tree of
    // "1".
    return dot < 0 ? key : key.left(dot);
}

}  // namespace datatree

namespace PhotoIdentTypes {

// These definitions are visible to other files only because the header declares them extern; a
// const at namespace scope is otherwise local to its file.
const QString kNone = QStringLiteral("None");
const QString kPhotoId = QStringLiteral("Photo ID");
const QString kSsn = QStringLiteral("SSN");
const QString kStateId = QStringLiteral("State ID");
const QString kStudentNumber = QStringLiteral("Student Number");
const QString kStaffNumber = QStringLiteral("Staff Number");

// Comparing QStrings is case-sensitive, so the text counts and not the constant's spelling:
// kStdSsn holds "StdSSN".
const QString kStdKey = QStringLiteral("StdKey");
const QString kStdNum = QStringLiteral("StdNum");
const QString kStdPhotoId = QStringLiteral("StdPhotoID");
const QString kStdSsn = QStringLiteral("StdSSN");
const QString kStdStateId = QStringLiteral("StdStateID");

// The same five endings as the student names above, in the same order, with "Staff" in place of
// "Std".
const QString kStaffKey = QStringLiteral("StaffKey");
const QString kStaffNum = QStringLiteral("StaffNum");
const QString kStaffPhotoId = QStringLiteral("StaffPhotoID");
const QString kStaffSsn = QStringLiteral("StaffSSN");
const QString kStaffStateId = QStringLiteral("StaffStateID");

}  // namespace PhotoIdentTypes
