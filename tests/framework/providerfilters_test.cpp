/*
 * Checks which kinds of data a provider lets through, given its product key and a list of excluded
 * record keys. The main test runs a table of products and exclusions: Answers asks a filter
 * everything and returns a map by name, and that map is held against a baseline flipped only where
 * the row says so. The remaining tests cover the lookups by record, the names drawn from a
 * catalogue, and copies that must outlive their source.
 */
#include <gtest/gtest.h>

#include <QMap>
#include <QSet>
#include <QStringList>

#include "framework/providerfilters.h"

namespace {

// Every answer of a filter, by name. The student tests that take the bool argument are asked
// for both trees.
QMap<QString, bool> Answers(const ProviderFilters& f) {
    QMap<QString, bool> a;
    const struct {
        const char* name;
        bool (ProviderFilters::*test)(bool) const;
    } perTree[] = {
        {"demographics", &ProviderFilters::includeStudentDemographics},
        {"schoolInfo", &ProviderFilters::includeStudentSchoolInfo},
        {"lockers", &ProviderFilters::includeStudentLockers},
        {"parking", &ProviderFilters::includeStudentParking},
        {"contacts", &ProviderFilters::includeStudentContacts},
        {"medical", &ProviderFilters::includeStudentMedical},
        {"notes", &ProviderFilters::includeStudentNotes},
        {"classes", &ProviderFilters::includeStudentClasses},
    };
    // The table holds pointers to member functions, so each is called through f. One row gives two
    // answers, for example lockers(current) and lockers(other), and these exact spellings are what
    // the case table must use.
    for (const auto& t : perTree) {
        a[QString(t.name) + "(current)"] = (f.*t.test)(true);
        a[QString(t.name) + "(other)"] = (f.*t.test)(false);
    }
    a["studentPhotos"] = f.includeStudentPhotos();
    a["staffContacts"] = f.includeStaffContacts();
    a["staffMedical"] = f.includeStaffMedical();
    a["staffNotes"] = f.includeStaffNotes();
    a["staffPhotos"] = f.includeStaffPhotos();
    a["photos"] = f.includePhotos();
    a["studentFiltered"] = f.isStudentFiltered();
    a["staffFiltered"] = f.isStaffFiltered();
    return a;
}

// These two run against the include tests: an exclusion can turn them from false to true, so their
// baseline is false even for a known product.
bool IsFilteredTest(const QString& name) {
    return name == "studentFiltered" || name == "staffFiltered";
}

// Each row names the answers that differ from the baseline: for a known product every include
// test true and both filtered tests false; for any other key everything false.
struct Case {
    const char* product;
    QStringList exclusions;
    QStringList differing;
};

// Product keys match exactly, so a capital or a trailing blank makes the product unknown and
// everything stays false. The two known products use different record keys: plain ones such as 3
// for the first, prefixed ones such as current.3 for the second, and a key in the other style
// changes nothing. A combined answer falls only when all its parts are excluded: photos needs both
// 13 and 20, and studentPhotos of the second product needs both current.13 and other.13. Photo
// exclusions leave both filtered tests false.
const Case kCases[] = {
    {"", {}, {}},
    {"", {"3", "13"}, {}},
    {"Kestravane", {}, {}},
    {"kestravane ", {"3"}, {}},
    {"kestravane", {}, {}},
    {"kestravane", {"13"}, {"studentPhotos"}},
    {"kestravane", {"7.1"}, {"studentFiltered"}},
    // A parent's exclusion does not reach its children: lockers stay.
    {"kestravane", {"2"}, {"schoolInfo(current)", "schoolInfo(other)", "studentFiltered"}},
    {"kestravane", {"20"}, {"staffPhotos"}},
    {"kestravane", {"13", "20"}, {"studentPhotos", "staffPhotos", "photos"}},
    {"kestravane", {"16"}, {"staffContacts", "staffFiltered"}},
    {"kestravane", {"19"}, {"staffFiltered"}},
    {"kestravane", {"no.such.key"}, {}},
    {"kestravane", {"current.3", "staff.4"}, {}},
    {"orvalin", {}, {"classes(other)"}},
    {"orvalin", {"staff.7"}, {"classes(other)"}},
    {"orvalin", {"other.3"}, {"contacts(other)", "classes(other)", "studentFiltered"}},
    {"orvalin", {"current.13"}, {"classes(other)"}},
    {"orvalin", {"current.13", "other.13"}, {"studentPhotos", "classes(other)"}},
    {"orvalin", {"current.4"}, {"classes(current)", "classes(other)", "studentFiltered"}},
    {"orvalin", {"staff.4"}, {"staffMedical", "staffFiltered", "classes(other)"}},
    {"orvalin", {"staff"}, {"staffFiltered", "classes(other)"}},
    {"orvalin", {"other"}, {"studentFiltered", "classes(other)"}},
    {"orvalin", {"3", "16", "13"}, {"classes(other)"}},
};

TEST(ProviderFilters, AnswersByProductAndExclusions) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(QString("product \"%1\", excluded %2")
                         .arg(c.product, c.exclusions.join(','))
                         .toStdString());
        const ProviderFilters filters(c.product, c.exclusions);
        // Compared as exactly as the filter should do it; a new product in the case table must be
        // added here too, or its rows are judged against the all-false baseline.
        const bool known = QString(c.product) == "kestravane" || QString(c.product) == "orvalin";
        const QMap<QString, bool> answers = Answers(filters);
        // A misspelt name in a row would match no answer and go unnoticed in the loop below, so it
        // stops the test here.
        for (const QString& name : c.differing)
            ASSERT_TRUE(answers.contains(name)) << name.toStdString();
        for (auto it = answers.begin(); it != answers.end(); ++it) {
            const bool baseline = known && !IsFilteredTest(it.key());
            // For the first product with 13 excluded, studentPhotos has baseline true and is
            // expected false; with 7.1 excluded, studentFiltered has baseline false and is
            // expected true.
            const bool expected = c.differing.contains(it.key()) ? !baseline : baseline;
            EXPECT_EQ(it.value(), expected) << it.key().toStdString();
        }
        // A copy answers alike.
        const ProviderFilters copy(filters);
        EXPECT_EQ(Answers(copy), answers);
        EXPECT_EQ(copy.productKey(), filters.productKey());
    }
}

TEST(ProviderFilters, TheBuildersFilterExcludesNothingAndNamesNothing) {
    // A null product and no exclusions: the include tests by record still say yes, even for an
    // empty node or one with a made-up key, since only a listed key shuts a record out.
    const ProviderFilters filters(nullptr);
    EXPECT_TRUE(filters.productKey().isEmpty());
    EXPECT_TRUE(filters.isIncluded(datatree::FindRow("3")));
    EXPECT_TRUE(filters.isIncluded(DataTreeNode()));
    EXPECT_TRUE(filters.isIncluded(DataTreeNode("anything", "", "", "")));
    EXPECT_TRUE(filters.filterNames().isEmpty());
    EXPECT_TRUE(filters.toString().isEmpty());
    EXPECT_EQ(filters.findRecord("3"), DataTreeNode());
}

TEST(ProviderFilters, InclusionComparesWholeKeysCaseSensitively) {
    const ProviderFilters filters("kestravane", {"2", "Current.3"});
    EXPECT_FALSE(filters.isIncluded(datatree::FindRow("2")));
    // Excluding 2 does not shut out 2.1: the keys are compared whole, not by prefix.
    EXPECT_TRUE(filters.isIncluded(datatree::FindRow("2.1")));
    EXPECT_TRUE(filters.isIncluded(datatree::FindRow("current.3")));
    EXPECT_TRUE(filters.isIncluded(DataTreeNode()));
    EXPECT_FALSE(filters.isIncluded(DataTreeNode("Current.3", "", "", "")));
}

TEST(ProviderFilters, NamesComeFromTheCatalogue) {
    const QList<DataTreeNode> catalogue = {
        DataTreeNode("3", "Student Contacts", "", "true"),
        DataTreeNode("7", "Student Medical", "", "true"),
        DataTreeNode("3", "Second Record", "", "true"),
        DataTreeNode("9", "", "", "true"),
    };
    // The order of the exclusions, not of the catalogue, sets the order of the names: 7 comes
    // before 3 in both results. The key 9 has a record with an empty label and so appears among
    // the keys but not among the names.
    const ProviderFilters filters("kestravane", {"7", "unknown", "3", "9"}, catalogue);
    EXPECT_EQ(filters.toString(), "7,unknown,3,9");
    // Keys without a record, and records without a label, give no name; the first record wins.
    EXPECT_EQ(filters.filterNames(), "Student Medical,Student Contacts");
    EXPECT_EQ(filters.findRecord("3").label(), "Student Contacts");
    // The trailing blank makes this another key; a failed lookup gives a default node, not an
    // error.
    EXPECT_EQ(filters.findRecord("7 "), DataTreeNode());

    const ProviderFilters noCatalogue("kestravane", {"7", "3"});
    EXPECT_TRUE(noCatalogue.filterNames().isEmpty());
    EXPECT_EQ(noCatalogue.toString(), "7,3");
}

TEST(ProviderFilters, CopiesAreIndependent) {
    // The original is destroyed at the end of the inner block, so the checks after it pass only if
    // the assigned copy holds the product, the exclusions and the catalogue itself.
    ProviderFilters copy("");
    {
        const ProviderFilters original(
            "orvalin", {"staff.4"}, {DataTreeNode("staff.4", "Staff Medical", "staff", "false")});
        copy = original;
    }
    EXPECT_EQ(copy.productKey(), "orvalin");
    EXPECT_FALSE(copy.includeStaffMedical());
    EXPECT_EQ(copy.filterNames(), "Staff Medical");
}

}  // namespace
