#pragma once
// The data-category filter of one product edition. It answers whether a category of the data
// tree (datatree.h) goes into the data being built; the import and the table optimiser ask it
// before they keep photos, staff details, student details and class data.
//
// Two product keys are known, compared exactly and case-sensitively: "kestravane" (the handheld
// product; its tests use the product set of the data tree) and "orvalin" (the teacher edition;
// the teacher-edition set, where a bool argument picks the teacher's own students, "current",
// or the "other" students). For any other key, the empty one included, every include test and
// both filtered tests answer false.
//
// The builder builds every filter with an empty product key and nothing excluded. A filter never
// changes after construction; copies are independent.
#include <QList>
#include <QString>
#include <QStringList>

#include "framework/datatree.h"

inline constexpr char kProductKestravane[] = "kestravane";
inline constexpr char kProductOrvalin[] = "orvalin";

class ProviderFilters {
public:
    // Nothing excluded, an empty catalogue. A null productKey gives the empty key; the bytes are
    // read as Latin-1.
    explicit ProviderFilters(const char* productKey);
    // A filter of a product edition that leaves out the categories whose keys are listed. The
    // catalogue holds the records whose labels filterNames reports.
    ProviderFilters(const char* productKey, const QStringList& exclusions,
                    const QList<DataTreeNode>& catalogue = QList<DataTreeNode>());
    ProviderFilters(const ProviderFilters&) = default;
    ProviderFilters& operator=(const ProviderFilters&) = default;
    virtual ~ProviderFilters();

    // True when at least one staff (student) category other than the photos is left out; false
    // when nothing is excluded and for an unknown product.
    virtual bool isStaffFiltered() const;
    virtual bool isStudentFiltered() const;

    // True when nothing is excluded, else when the node's key is not in the exclusion list.
    // A parent's exclusion does not reach its children.
    bool isIncluded(const DataTreeNode& node) const;
    // A copy of the first catalogue record with this key; the empty node when none has it.
    DataTreeNode findRecord(const QString& key) const;
    // The labels of the excluded categories found in the catalogue, in exclusion order, joined
    // by ","; keys without a catalogue record are left out.
    QString filterNames() const;
    // The excluded keys themselves, joined by ",".
    QString toString() const;

    QString productKey() const { return productKey_; }

    // The include tests. currentStudents picks the teacher's own students ("current") or the
    // others ("other") in the teacher edition; the product ignores it.
    bool includeStudentDemographics(bool currentStudents) const;
    bool includeStudentSchoolInfo(bool currentStudents) const;
    bool includeStudentLockers(bool currentStudents) const;
    bool includeStudentParking(bool currentStudents) const;
    bool includeStudentContacts(bool currentStudents) const;
    bool includeStudentMedical(bool currentStudents) const;
    bool includeStudentNotes(bool currentStudents) const;
    // The teacher edition never includes the classes of other students.
    bool includeStudentClasses(bool currentStudents) const;
    // Teacher edition: either tree's photos.
    bool includeStudentPhotos() const;
    bool includeStaffContacts() const;
    bool includeStaffMedical() const;
    bool includeStaffNotes() const;
    // Always true in the teacher edition.
    bool includeStaffPhotos() const;
    // Product: student or staff photos. Always true in the teacher edition.
    bool includePhotos() const;

private:
    enum class Product { Kestravane, Orvalin, Other };
    Product product() const;
    bool isKeyIncluded(const char* key) const;
    // The per-student include test: the product's row, or the "current" or "other" row.
    bool includeStudent(const char* productRow, const char* currentRow, const char* otherRow,
                        bool currentStudents) const;
    bool includeStaff(const char* productRow, const char* teacherRow) const;
    // True when a row of the set that belongs to the group fails the inclusion check.
    bool anyRowExcluded(const DataTreeNode* rows, int count,
                        bool (*inGroup)(const QString& key)) const;

    QList<DataTreeNode> catalogue_;
    QStringList exclusions_;
    QString productKey_;
};
