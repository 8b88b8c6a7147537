#pragma once
// The data tree: the fixed catalogue of data categories by which the data built for the handheld
// product ("kestravane") and its teacher edition ("orvalin") can be filtered. Each category is a
// DataTreeNode. The catalogue holds three sets:
//   - the Auguron set: the alert module "augr" and its six categories "augr.1" to "augr.6";
//   - the product set, numbered keys: students "1" to "13", staff "14" to "20";
//   - the teacher-edition set, three trees: "current" (the teacher's own students), "other"
//     (other students) and "staff".
// A child's key is its parent's key, ".", and a number; keys are unique across the whole
// catalogue, labels are not.
//
// Every row is a process-wide constant built before main runs; no row depends on another.
// Do not read the rows from another file's static initialiser.
#include <QString>

class DataTreeNode {
public:
    // The empty node: four empty texts. It equals no row of the catalogue.
    DataTreeNode() = default;
    // defaultState is "true" or "false".
    DataTreeNode(const QString& key, const QString& label, const QString& parentKey,
                 const QString& defaultState);

    QString key() const { return key_; }
    QString label() const { return label_; }
    // Empty for a root category.
    QString parentKey() const { return parentKey_; }
    QString defaultState() const { return defaultState_; }

    bool isEmpty() const { return key_.isEmpty(); }

    bool operator==(const DataTreeNode& other) const;
    bool operator!=(const DataTreeNode& other) const { return !(*this == other); }

private:
    QString key_;
    QString label_;
    QString parentKey_;
    QString defaultState_;
};

namespace datatree {

inline constexpr int kAuguronRowCount = 7;
inline constexpr int kProductRowCount = 29;
inline constexpr int kTeacherRowCount = 39;

// The rows of each set, in catalogue order.
extern const DataTreeNode kAuguronRows[kAuguronRowCount];
extern const DataTreeNode kProductRows[kProductRowCount];
extern const DataTreeNode kTeacherRows[kTeacherRowCount];

// The row with this key in any of the three sets (exact, case-sensitive); the empty node when
// there is none. The reference stays valid until the process ends.
const DataTreeNode& FindRow(const QString& key);

// The first part of a key, up to its first dot: the root of the row's tree ("2.1.1" gives "2",
// "current.7.1" gives "current").
QString RootKey(const QString& key);

}  // namespace datatree

// The photo-identifier words, kept beside the catalogue: the display words, then the student
// and the staff field names.
namespace PhotoIdentTypes {

extern const QString kNone;
extern const QString kPhotoId;
extern const QString kSsn;
extern const QString kStateId;
extern const QString kStudentNumber;
extern const QString kStaffNumber;

extern const QString kStdKey;
extern const QString kStdNum;
extern const QString kStdPhotoId;
extern const QString kStdSsn;
extern const QString kStdStateId;

extern const QString kStaffKey;
extern const QString kStaffNum;
extern const QString kStaffPhotoId;
extern const QString kStaffSsn;
extern const QString kStaffStateId;

}  // namespace PhotoIdentTypes
