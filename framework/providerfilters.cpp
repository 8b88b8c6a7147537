/*
 * Answers each include question by turning it into a row key for the product edition and testing
 * that key against the exclusion list. Control runs from a public test through product(), which
 * picks the key, to isKeyIncluded and isIncluded, where the list is consulted. The two filtered
 * tests work the other way round: they walk the edition's row table and stop at the first excluded
 * row of their group. The catalogue plays no part in these decisions; it supplies the labels for
 * filterNames.
 */
#include "framework/providerfilters.h"

namespace {

// The groups of the filtered tests. Photos are never counted as filtering: they have their own
// include tests.
bool IsProductStudentRow(const QString& key) {
    // Text that is not a number converts to 0, which lies outside the range, so such a key is not
    // in the group.
    const int root = datatree::RootKey(key).toInt();
    // Only the key "13" itself is set apart; a longer key with root 13 would still count as
    // student data.
    return root >= 1 && root <= 13 && key != QLatin1String("13");
}

bool IsProductStaffRow(const QString& key) {
    const int root = datatree::RootKey(key).toInt();
    return root >= 14 && root <= 20 && key != QLatin1String("20");
}

bool IsTeacherStudentRow(const QString& key) {
    const QString root = datatree::RootKey(key);
    return (root == QLatin1String("current") || root == QLatin1String("other")) &&
           key != QLatin1String("current.13") && key != QLatin1String("other.13");
}

bool IsTeacherStaffRow(const QString& key) {
    return datatree::RootKey(key) == QLatin1String("staff") && key != QLatin1String("staff.7");
}

}  // namespace

// With no exclusions isIncluded accepts any node, so the answers then depend on the product key
// alone.
ProviderFilters::ProviderFilters(const char* productKey)
    : productKey_(QString::fromLatin1(productKey)) {}

ProviderFilters::ProviderFilters(const char* productKey, const QStringList& exclusions,
                                 const QList<DataTreeNode>& catalogue)
    : catalogue_(catalogue),
      exclusions_(exclusions),
      productKey_(QString::fromLatin1(productKey)) {}

ProviderFilters::~ProviderFilters() = default;

ProviderFilters::Product ProviderFilters::product() const {
    if (productKey_ == QLatin1String(kProductKestravane)) return Product::Kestravane;
    if (productKey_ == QLatin1String(kProductOrvalin)) return Product::Orvalin;
    return Product::Other;
}

bool ProviderFilters::isIncluded(const DataTreeNode& node) const {
    // Decided without reading the node, so even an empty node passes while nothing is excluded.
    if (exclusions_.isEmpty()) return true;
    return !exclusions_.contains(node.key(), Qt::CaseSensitive);
}

// The key should be that of a row in the data tree, since the answer rests on the node FindRow
// returns.
bool ProviderFilters::isKeyIncluded(const char* key) const {
    return isIncluded(datatree::FindRow(QString::fromLatin1(key)));
}

DataTreeNode ProviderFilters::findRecord(const QString& key) const {
    for (const DataTreeNode& record : catalogue_)
        if (record.key() == key) return record;
    return DataTreeNode();
}

QString ProviderFilters::filterNames() const {
    QStringList labels;
    for (const QString& key : exclusions_) {
        // An empty label stands both for a key without a record and for a record without a label;
        // skipping it keeps stray commas out of the list. A key excluded twice gives its label
        // twice.
        const QString label = findRecord(key).label();
        if (!label.isEmpty()) labels.append(label);
    }
    return labels.join(QLatin1Char(','));
}

QString ProviderFilters::toString() const {
    return exclusions_.join(QLatin1Char(','));
}

// Walks the rows, not the exclusions, so an excluded key without a row in this table changes
// nothing. The count must not exceed the length of the table.
bool ProviderFilters::anyRowExcluded(const DataTreeNode* rows, int count,
                                     bool (*inGroup)(const QString& key)) const {
    for (int i = 0; i < count; ++i)
        if (inGroup(rows[i].key()) && !isIncluded(rows[i])) return true;
    return false;
}

// For example, with "13" alone excluded the Kestravane answer is false, because the group test
// drops that row before its exclusion is looked at.
bool ProviderFilters::isStudentFiltered() const {
    if (exclusions_.isEmpty()) return false;
    switch (product()) {
        case Product::Kestravane:
            return anyRowExcluded(datatree::kProductRows, datatree::kProductRowCount,
                                  IsProductStudentRow);
        case Product::Orvalin:
            return anyRowExcluded(datatree::kTeacherRows, datatree::kTeacherRowCount,
                                  IsTeacherStudentRow);
        case Product::Other:
            break;
    }
    return false;
}

bool ProviderFilters::isStaffFiltered() const {
    if (exclusions_.isEmpty()) return false;
    switch (product()) {
        case Product::Kestravane:
            return anyRowExcluded(datatree::kProductRows, datatree::kProductRowCount,
                                  IsProductStaffRow);
        case Product::Orvalin:
            return anyRowExcluded(datatree::kTeacherRows, datatree::kTeacherRowCount,
                                  IsTeacherStaffRow);
        case Product::Other:
            break;
    }
    return false;
}

// For Orvalin with only "current.2" excluded, the school info test fails for the teacher's own
// students but asks "other.2" for the rest, which is not listed.
bool ProviderFilters::includeStudent(const char* productRow, const char* currentRow,
                                     const char* otherRow, bool currentStudents) const {
    switch (product()) {
        case Product::Kestravane:
            return isKeyIncluded(productRow);
        case Product::Orvalin:
            return isKeyIncluded(currentStudents ? currentRow : otherRow);
        case Product::Other:
            break;
    }
    // The product is settled before the exclusions, so an unknown one gets false even with an
    // empty list, where isIncluded alone would say true.
    return false;
}

bool ProviderFilters::includeStaff(const char* productRow, const char* teacherRow) const {
    switch (product()) {
        case Product::Kestravane:
            return isKeyIncluded(productRow);
        case Product::Orvalin:
            return isKeyIncluded(teacherRow);
        case Product::Other:
            break;
    }
    return false;
}

bool ProviderFilters::includeStudentDemographics(bool currentStudents) const {
    return includeStudent("1", "current.1", "other.1", currentStudents);
}

bool ProviderFilters::includeStudentSchoolInfo(bool currentStudents) const {
    return includeStudent("2", "current.2", "other.2", currentStudents);
}

// Tested apart from school info: excluding "2" does not exclude "2.1", so both must be listed to
// drop both.
bool ProviderFilters::includeStudentLockers(bool currentStudents) const {
    return includeStudent("2.1", "current.2.1", "other.2.1", currentStudents);
}

bool ProviderFilters::includeStudentParking(bool currentStudents) const {
    return includeStudent("2.3", "current.2.3", "other.2.3", currentStudents);
}

bool ProviderFilters::includeStudentContacts(bool currentStudents) const {
    return includeStudent("3", "current.3", "other.3", currentStudents);
}

bool ProviderFilters::includeStudentMedical(bool currentStudents) const {
    return includeStudent("7", "current.7", "other.7", currentStudents);
}

bool ProviderFilters::includeStudentNotes(bool currentStudents) const {
    return includeStudent("9", "current.9", "other.9", currentStudents);
}

bool ProviderFilters::includeStudentClasses(bool currentStudents) const {
    switch (product()) {
        case Product::Kestravane:
            return isKeyIncluded("4");
        case Product::Orvalin:
            // The "other" tree has no classes category.
            return currentStudents && isKeyIncluded("current.4");
        case Product::Other:
            break;
    }
    return false;
}

// In Orvalin one tree's photos are enough: the answer turns false only when "current.13" and
// "other.13" are both excluded.
bool ProviderFilters::includeStudentPhotos() const {
    switch (product()) {
        case Product::Kestravane:
            return isKeyIncluded("13");
        case Product::Orvalin:
            return isKeyIncluded("current.13") || isKeyIncluded("other.13");
        case Product::Other:
            break;
    }
    return false;
}

bool ProviderFilters::includeStaffContacts() const {
    return includeStaff("16", "staff.3");
}

bool ProviderFilters::includeStaffMedical() const {
    return includeStaff("17", "staff.4");
}

bool ProviderFilters::includeStaffNotes() const {
    return includeStaff("18", "staff.5");
}

bool ProviderFilters::includeStaffPhotos() const {
    switch (product()) {
        case Product::Kestravane:
            return isKeyIncluded("20");
        case Product::Orvalin:
            return true;
        case Product::Other:
            break;
    }
    return false;
}

bool ProviderFilters::includePhotos() const {
    switch (product()) {
        case Product::Kestravane:
            // Excluding "13" alone still gives true through "20", so a caller must ask the student
            // or staff test to know which photos to keep.
            return isKeyIncluded("13") || isKeyIncluded("20");
        case Product::Orvalin:
            return true;
        case Product::Other:
            break;
    }
    return false;
}
