// The teacher edition's data filters, run through ImportUpdateSchools on the small school of
// tests/data/teacher-school with the teacher T1: S1 and S2 are in T1's section, S3 is counselled
// by T1 only, S4 and S5 are in T2's section; T2 and T3 are other staff.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/xfilespec.h"
#include "framework/providerfilters.h"
#include "framework/schoolimportentry.h"
#include "framework/sismessagewriter.h"
#include "framework/teachercontext.h"
#include "import/kvuniversalimport.h"
#include "platform/path.h"
#include "recorddb/school/kvldbdatabase.h"
#include "recorddb/school/kvldbschooldatabase.h"
#include "tests/import/import_test_support.h"
#include "tests/recorddb_engine/all_records.h"

// Imports a copy of a small school and checks what a product's filters leave in its database. Each
// run sets the teacher key in the shared TeacherContext, which has to be cleared between tests,
// and then drives an importer with hooks on both sides of the optimiser step. The hooks repeat
// look-ups or store records while the import is under way. Afterwards the database is flattened
// into sorted text entries, and two such views are compared, or single records are read field by
// field. Schools have to be added, and hooks assigned, before the run starts.
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << "{\n  \"" << list.join("\",\n  \"").toStdString() << "\"\n}";
}

namespace {

// An importer whose optimiser step first lets the test look at the teacher context or change
// the school database through the record classes, and which can run the teacher look-ups again.
class TeacherImport : public KVUniversalImport {
public:
    using KVUniversalImport::FindCurrentStudentsForTeacher;
    using KVUniversalImport::FindCurrentTeacherInfo;
    using KVUniversalImport::KVUniversalImport;

    // Called with the entry the importer is working on; an empty function is skipped. The teacher
    // look-ups have already run for that entry, so a hook can inspect their result or repeat them.
    std::function<void(SchoolImportEntry*)> beforeOptimiser;
    std::function<void(SchoolImportEntry*)> afterOptimiser;

protected:
    // The marker is logged before the first hook, so look-ups that a hook repeats are logged after
    // it and not among the importer's own. It reaches the log as "7 test: optimiser runs", the
    // text that TeacherLines and the look-up test search for.
    void RunOptimiser(SchoolImportEntry* entry) override {
        log_slot(7, "optimiser runs", "test");
        if (beforeOptimiser) beforeOptimiser(entry);
        KVUniversalImport::RunOptimiser(entry);
        if (afterOptimiser) afterOptimiser(entry);
    }
};

// Building a std::string from a null pointer is undefined, so a null text reads as empty here; the
// views cannot tell the two apart.
std::string Text(const char* text) {
    return text == nullptr ? std::string() : std::string(text);
}

// Only hidden records get a mark, so a record that is emptied and hidden still shows up, as
// "(hidden)", while one that lost its owner disappears from the view.
std::string Hidden(const XDBRecord& record) {
    return record.IsVisible() ? "" : "(hidden)";
}

// What the test sees of each person: "<key>.<category>" to the sorted items of that category
// the person owns, joined by ",".
using View = std::map<std::string, std::string>;

// Gathers items per owner and category in the order the tables give them and sorts them only in
// Into, so the order of records never shows up as a difference.
class ViewBuilder {
public:
    // Only a reference to the owners is kept, so the vector has to outlive the builder; passing a
    // temporary would leave it dangling.
    explicit ViewBuilder(const std::vector<std::string>& owners) : owners_(owners) {}
    // The owner is a record index into the key list. An index past its end, such as the 0xFFFFFFFF
    // of a detached record, is dropped without a message, which is how "S4.aggregate: Math -> -"
    // comes about.
    void Add(std::uint32_t owner, const char* category, const std::string& item) {
        if (owner < owners_.size()) items_[owners_[owner] + "." + category].push_back(item);
    }
    // The caller names R and the compiler deduces T from the table. Since the type of item depends
    // on R alone, a plain lambda converts to the std::function.
    template <class R, class T>
    void AddEach(T* table, const char* category, std::function<std::string(const R&)> item) {
        for (const auto& record : AllRecords<R>(table))
            Add(record->GetOwnerIdx(), category, item(*record));
    }
    // Joins the sorted items of each key, so "Pager=1" and "Cell=2" become "Cell=2,Pager=1". A
    // lone empty item gives an entry with empty text, whereas a category without items has no
    // entry at all; Changes prints these as "" and "-".
    void Into(View* view) {
        for (auto& [key, items] : items_) {
            std::sort(items.begin(), items.end());
            std::string joined;
            for (const std::string& item : items) joined += (joined.empty() ? "" : ",") + item;
            (*view)[key] = joined;
        }
    }

private:
    const std::vector<std::string>& owners_;
    // A key comes into being with its first item, so no entry here is an empty list.
    std::map<std::string, std::vector<std::string>> items_;
};

// The position in the result serves as the record index, so the persons must come in record order,
// counted from 0, with none left out.
std::vector<std::string> Keys(const std::vector<std::unique_ptr<KVDBStudent>>& persons) {
    std::vector<std::string> keys;
    for (const auto& p : persons) keys.push_back(Text(p->GetAdminKey()));
    return keys;
}

// Reads the tables into text that holds no reference to the database, so a view stays valid after
// the database object is gone and can be compared with a later one.
View SchoolView(KVLDBSchoolDatabase& db) {
    View view;
    // Indexed by the definition's position, which custom field values refer to by number.
    std::vector<std::string> definitions;
    for (const auto& d : AllRecords<XDBCustomFieldDef>(db.CDEF()))
        definitions.push_back(Text(d->GetImportKey()));
    // Gives "Bus=B4" for a value whose definition has the import key Bus; a value that points at
    // no known definition shows "?" in place of the name.
    auto custom = [&](const XDBCustomField& v) {
        const std::uint32_t d = v.GetFieldDefIdx();
        return (d < definitions.size() ? definitions[d] : "?") + "=" + Text(v.GetValue());
    };
    // Shows only the level and the visibility: a student with a hidden condition of level 0 and a
    // visible one of level 1 reads "L0(hidden),L1".
    auto condition = [](const XDBCustomField& c) {
        return "L" + std::to_string(c.GetValueType()) + Hidden(c);
    };
    // The key, title and content are joined with fixed separators, so a note that was emptied but
    // kept its key reads "N1:/(hidden)".
    auto note = [](const KVDBNote& n) {
        return Text(n.GetAdminKey()) + ":" + Text(n.GetTitle()) + "/" + Text(n.GetContent()) +
               Hidden(n);
    };

    const auto students = AllRecords<KVDBStudent>(db.STUD());
    const std::vector<std::string> studentKeys = Keys(students);
    ViewBuilder s(studentKeys);
    // The position n doubles as the owner index, so these single fields land under the same person
    // as the records added by owner below.
    for (std::size_t n = 0; n < students.size(); ++n) {
        const KVDBStudent& p = *students[n];
        s.Add(n, "medseverity", std::to_string(p.GetMedSeverity()));
        s.Add(n, "noteseverity", std::to_string(p.GetNoteSeverity()));
        // Printed as the getter returns it. The 4294567296 expected for S4 is 4294967296 - 400000,
        // the 32-bit pattern of -400000 read as unsigned.
        s.Add(n, "balance", std::to_string(p.GetFeeBalance()));
        // The cast to a signed type turns the index 0xFFFFFFFF into -1, so the expected change
        // reads "-1 -> 0".
        s.Add(n, "lunch", std::to_string(static_cast<std::int32_t>(p.GetLunchIdx())));
    }
    s.AddEach<XDBCustomField>(db.STUD_CUST(), "custom", custom);
    s.AddEach<KVDBContact>(db.STUD_CONT(), "contact",
                           [](const KVDBContact& c) { return Text(c.GetLastName()); });
    s.AddEach<KVDBAddress>(db.STUD_ADDR(), "address",
                           [](const KVDBAddress& a) { return Text(a.GetAddr1()); });
    s.AddEach<XDBCustomField>(db.STUD_MEDC(), "condition", condition);
    s.AddEach<KVDBNote>(db.STUD_NOTE(), "note", note);
    s.AddEach<XDBOwnedString>(db.STUD_LICP(), "plate",
                              [](const XDBOwnedString& p) { return Text(p.GetValue()); });
    s.AddEach<KVDBLocker>(db.STUD_LOCK(), "locker", [](const KVDBLocker& l) {
        return Text(l.GetLockerNum()) + "/" + Text(l.GetCombo());
    });
    // No visibility mark here: the filters detach another student's aggregate from its owner, so
    // the whole entry goes away instead of being marked.
    s.AddEach<KVDBStudentAggr>(db.STUD_AGGR(), "aggregate",
                               [](const KVDBStudentAggr& a) { return Text(a.GetSectionName()); });
    // Shared by the two attendance tables below, which hold the same record type. A cleared date
    // prints as day 0, so a filtered mark reads "0(hidden)".
    auto mark = [](const KVDBStudentAtt& m) {
        return std::to_string(m.GetDate().DayNumber()) + Hidden(m);
    };
    s.AddEach<KVDBStudentAtt>(db.STUD_ADTM(), "dateslot", mark);
    s.AddEach<KVDBStudentAtt>(db.STUD_ATFR(), "daily", mark);
    // std::to_string writes six decimals, and four characters are kept: 64.000000 becomes "64.0"
    // and 0.000000 becomes "0.00".
    s.AddEach<KVDBStudentBinScore>(db.STUD_BSCR(), "score", [](const KVDBStudentBinScore& sc) {
        return std::to_string(KVDBStudentBinScore::DecodeScore(sc.GetScore())).substr(0, 4) +
               Hidden(sc);
    });
    s.AddEach<KVDBHistory>(db.STUD_MEDH(), "history",
                           [](const KVDBHistory& h) { return Text(h.GetDesc()) + Hidden(h); });
    s.AddEach<KVDBFee>(db.STUD_FEES(), "fee",
                       [](const KVDBFee& f) { return Text(f.GetName()) + Hidden(f); });
    // Into assigns entries rather than adding to them. Students and staff share this one view, so
    // their keys have to differ, or the staff entries written last would replace the students'.
    s.Into(&view);

    const auto staff = AllRecords<KVDBStaff>(db.STAF());
    std::vector<std::string> staffKeys;
    for (const auto& p : staff) staffKeys.push_back(Text(p->GetAdminKey()));
    ViewBuilder t(staffKeys);
    for (std::size_t n = 0; n < staff.size(); ++n) {
        const KVDBStaff& p = *staff[n];
        t.Add(n, "parking", Text(p.GetParkingSpot()) + "/" + Text(p.GetParkingPermit()));
        t.Add(n, "medseverity", std::to_string(p.GetMedSeverity()));
        t.Add(n, "noteseverity", std::to_string(p.GetNoteSeverity()));
    }
    t.AddEach<XDBCustomField>(db.STAF_CUST(), "custom", custom);
    // Shows more fields than for students because filtered staff contacts are changed in each of
    // them: "//0/dontcall(hidden)" is an empty name, an empty relationship, call order 0, the
    // do-not-call flag set and the record hidden.
    t.AddEach<KVDBContact>(db.STAF_CONT(), "contact", [](const KVDBContact& c) {
        return Text(c.GetLastName()) + "/" + Text(c.GetRelationship()) + "/" +
               std::to_string(c.GetCallOrder()) + (c.GetDontCall() ? "/dontcall" : "") + Hidden(c);
    });
    t.AddEach<KVDBAddress>(db.STAF_ADDR(), "address",
                           [](const KVDBAddress& a) { return Text(a.GetAddr1()); });
    t.AddEach<XDBOwnedString>(db.STAF_LICP(), "plate",
                              [](const XDBOwnedString& p) { return Text(p.GetValue()); });
    t.AddEach<XDBCustomField>(db.STAF_MEDC(), "condition", condition);
    t.AddEach<KVDBNote>(db.STAF_NOTE(), "note", note);
    t.AddEach<KVDBHistory>(db.STAF_MEDH(), "history",
                           [](const KVDBHistory& h) { return Text(h.GetDesc()) + Hidden(h); });
    t.Into(&view);
    return view;
}

// "<key>: <before> -> <after>" for every entry the two views do not share.
std::vector<std::string> Changes(const View& before, const View& after) {
    // The union of both key sets catches entries that vanished as well as new ones. The set also
    // fixes the order of the result, which callers compare with a list in the same key order.
    std::set<std::string> keys;
    for (const auto& [key, value] : before) keys.insert(key);
    for (const auto& [key, value] : after) keys.insert(key);
    std::vector<std::string> changes;
    for (const std::string& key : keys) {
        const auto b = before.find(key);
        const auto a = after.find(key);
        // "-" stands for a key that is absent on this side, which keeps a removed record ("MN 303
        // -> -") apart from one whose text was emptied ("PL-4 -> ").
        const std::string from = b == before.end() ? "-" : b->second;
        const std::string to = a == after.end() ? "-" : a->second;
        if (from != to) changes.push_back(key + ": " + from + " -> " + to);
    }
    return changes;
}

QString DataFolder() {
    return QString(AUGURONS_TEST_DATA) + "/teacher-school";
}

// One school, a copy of the teacher school, imported with the filters of a product.
class TeacherRun : public ImportFolderTest {
protected:
    // The teacher context is a single instance for the whole process, so a key or student list
    // left by an earlier test would otherwise be visible here.
    void SetUp() override {
        ImportFolderTest::SetUp();
        TeacherContext::instance().ClearForTesting();
    }
    void TearDown() override {
        // The importer was handed pointers to the school list, the local database and the log, so
        // it is destroyed before the base fixture takes its own state down.
        import_.reset();
        ImportFolderTest::TearDown();
        TeacherContext::instance().ClearForTesting();
    }

    // School n: a copy of the teacher school in "school<n>", named "School <n>".
    void AddSchool() {
        // Worked out before the base class adds the school, while the count is still the new
        // school's number: with no schools yet the folder is "school0".
        const QString folder = Os("school" + QString::number(list_.Count()));
        ImportFolderTest::AddSchool();
        for (const QString& name : QDir(DataFolder()).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(DataFolder() + "/" + name, folder + "/" + name));
    }

    // The import as the update driver runs it, with the teacher key and the product's filters.
    int Run(const char* product, const QStringList& exclusions = {},
            const char* teacherKey = "T1") {
        // The key has to be in the context before the import starts, since the teacher look-up
        // reads it while the import runs.
        TeacherContext::instance().SetTeacherKey(teacherKey);
        const ProviderFilters filters(product, exclusions);
        import_ = std::make_unique<TeacherImport>(&list_, local_.get(), &filters, &log_, false);
        // The hooks are copied into the new importer, so a test has to assign them before calling
        // Run; a later assignment has no effect on this run.
        import_->beforeOptimiser = beforeOptimiser_;
        import_->afterOptimiser = afterOptimiser_;
        import_->CountPendingWork();
        // Emptied because the importer appends to the list it is given, and a second run in the
        // same test would otherwise show the lines of both.
        results_.clear();
        return import_->ImportUpdateSchools(&results_);
    }

    // Opens a new database object on the school's folder at each call, owned by the caller, so
    // what is read comes from the stored files and not from the importer's own objects.
    std::unique_ptr<KVLDBSchoolDatabase> School(const char* id = "S0") {
        XFileSpec folder;
        local_->GetSchoolFolder(folder, id);
        return std::make_unique<KVLDBSchoolDatabase>(folder, 200000000, local_.get());
    }
    View SchoolViewNow() { return SchoolView(*School()); }
    // Changes the school's database through the record classes while the importer has every
    // table closed (between its steps); every table is opened for writing.
    void Change(const std::function<void(KVLDBSchoolDatabase&)>& change) {
        std::unique_ptr<KVLDBSchoolDatabase> db = School();
        // The casts give the list one element type. A change that stores into some other table
        // needs that table added here, since only the listed ones are opened.
        for (XDBTable* table :
             {static_cast<XDBTable*>(db->STUD()), static_cast<XDBTable*>(db->STAF()),
              static_cast<XDBTable*>(db->SECT()), static_cast<XDBTable*>(db->STUD_SECT()),
              static_cast<XDBTable*>(db->STAF_SECT()), static_cast<XDBTable*>(db->STUD_AGGR())})
            table->OpenWrite();
        change(*db);
        // Closed again before returning, because the importer carries on with the same files once
        // the hook is done.
        db->CloseAllTables();
    }
    QStringList Out() const { return outText_.split('\n', Qt::SkipEmptyParts); }
    // The lines of the teacher edition's steps, and the optimiser's place among them.
    QStringList TeacherLines() const {
        // Keeps level 7 lines only, and of the importer's own just those of methods whose names
        // begin with Find or Apply. The optimiser marker is let through too, so that order can be
        // checked against it.
        return log_.lines.filter(
            QRegularExpression("^7 (KVUniversalImport::(Find|Apply)|test: optimiser)"));
    }

    QStringList results_;
    std::function<void(SchoolImportEntry*)> beforeOptimiser_;
    std::function<void(SchoolImportEntry*)> afterOptimiser_;
    // A member rather than a local of Run, so that hooks can call the look-ups on the very
    // importer that is running.
    std::unique_ptr<TeacherImport> import_;
};

// ---- the teacher ----

struct LookupCase {
    // Becomes part of the test's name, so it has to be unique within its table and made of
    // letters, digits and underscores only.
    const char* name;
    const char* key;
    int result;
    // The complete result list after the run, including the line that was in it beforehand if that
    // is expected to survive.
    QStringList lines;
};

class TeacherLookup : public TeacherRun, public ::testing::WithParamInterface<LookupCase> {};

// The key is compared exactly; a missing teacher stops the run before the next school.
TEST_P(TeacherLookup, FindsTheTeacherByItsExactKey) {
    const LookupCase& c = GetParam();
    // Two schools are needed to see whether the run goes on: a missing teacher is noticed in
    // School 0, and School 1 must then not be started.
    AddSchool();
    AddSchool();
    // A line from before the run shows what happens to the caller's list: a successful import adds
    // to it, and a failed one leaves it empty. Run would clear the list first, so the importer is
    // built by hand here.
    results_ = QStringList{"stale=\"1\""};
    TeacherContext::instance().SetTeacherKey(c.key);
    const ProviderFilters filters("orvalin");
    import_ = std::make_unique<TeacherImport>(&list_, local_.get(), &filters, &log_, false);
    import_->CountPendingWork();
    EXPECT_EQ(import_->ImportUpdateSchools(&results_), c.result);
    EXPECT_EQ(results_, c.lines);
    const QString missing =
        "3 KVUniversalImport::ImportUpdateSchools: Teacher key was not found in the data, cannot "
        "continue without a teacher.";
    EXPECT_EQ(log_.lines.contains(missing), c.result != 0);
    EXPECT_EQ(Out().contains("inc_progress\tImporting School 1..."), c.result == 0)
        << "the next school is processed only after a teacher was found";
    EXPECT_EQ(log_.lines.contains("7 test: optimiser runs"), c.result == 0);
}

// The near misses differ from T1 by case alone or by one trailing blank, so a look-up that folded
// case or trimmed its key would find a teacher and fail them.
const LookupCase kLookupCases[] = {
    {"Found",
     "T1",
     0,
     // Two schools, each adding its lines.
     {"stale=\"1\"", "teachername=\"Okafor, Grace Ann\"", "teacherid=\"100\"",
      "teachername=\"Okafor, Grace Ann\"", "teacherid=\"100\""}},
    {"EmptyMiddleNameLeavesTheBlank",
     "T3",
     0,
     {"stale=\"1\"", "teachername=\"Brandt, Lukas \"", "teacherid=\"300\"",
      "teachername=\"Brandt, Lukas \"", "teacherid=\"300\""}},
    {"CaseDiffers", "t1", 1, {}},
    {"LongerKey", "T1 ", 1, {}},
    {"EmptyKeyNamesNobody", "", 1, {}},
};

INSTANTIATE_TEST_SUITE_P(Keys, TeacherLookup, ::testing::ValuesIn(kLookupCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TeacherRun, ATeacherWithoutNamesIsNamedByTheIdNumber) {
    AddSchool();
    QStringList lines;
    // Starts at a value the look-up is not expected to return, so the check below also fails if
    // the hook never ran.
    int result = -1;
    beforeOptimiser_ = [&](SchoolImportEntry* entry) {
        // The import has just written the names from the data files, so they are blanked in the
        // database at this point and the look-up is repeated on the changed record.
        Change([](KVLDBSchoolDatabase& db) {
            std::unique_ptr<KVDBStaff> teacher = db.STAF()->FindByAdminKey("T1");
            teacher->SetLastName("");
            teacher->SetFirstName("");
            teacher->SetMiddleName("");
            db.STAF()->StoreRecord(teacher.get());
        });
        // Writes to a list of its own, since results_ already holds the lines of the importer's
        // first look-up, made while the teacher still had names.
        result = import_->FindCurrentTeacherInfo(entry, &lines);
    };
    ASSERT_EQ(Run("orvalin"), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(lines, (QStringList{"teachername=\"100\"", "teacherid=\"100\""}));
}

// ---- the teacher's students ----

TEST_F(TeacherRun, TheTeachersStudentsAreCollectedBeforeTheOptimiser) {
    AddSchool();
    std::vector<std::string> before;
    beforeOptimiser_ = [&](SchoolImportEntry*) {
        // Copied inside the hook, so the check shows that the list is complete before the
        // optimiser starts and not just at the end of the run.
        before = TeacherContext::instance().StudentKeys();
    };
    ASSERT_EQ(Run("orvalin"), 0);
    // S3 is counselled by the teacher and in none of the teacher's sections.
    EXPECT_EQ(before, (std::vector<std::string>{"S1", "S2", "S3"}));
}

TEST_F(TeacherRun, AnotherTeacherHasOtherStudents) {
    AddSchool();
    ASSERT_EQ(Run("orvalin", {}, "T2"), 0);
    EXPECT_EQ(TeacherContext::instance().StudentKeys(), (std::vector<std::string>{"S4", "S5"}));
}

TEST_F(TeacherRun, TheEmptyProductCollectsNobody) {
    AddSchool();
    // The teacher key T1 is still set by Run's default argument, so it is the empty product alone
    // that turns the look-ups and filters off.
    ASSERT_EQ(Run(""), 0);
    EXPECT_TRUE(TeacherContext::instance().StudentKeys().empty());
    EXPECT_TRUE(results_.isEmpty());
    EXPECT_EQ(TeacherLines(), QStringList{"7 test: optimiser runs"});
    EXPECT_FALSE(Out().contains("inc_progress\tApplying filters to School 0..."));
}

struct HiddenLinkCase {
    const char* name;
    bool staffLink;  // the teacher's link to ENG-1, else S2's
    // With the teacher's own link hidden, S1 and S2 both drop out and S3 stays through
    // counselling; with S2's link hidden, only S2 drops out.
    std::vector<std::string> students;
};

class HiddenLink : public TeacherRun, public ::testing::WithParamInterface<HiddenLinkCase> {};

// Only visible links count: a link the import hid (no longer in the data) adds no student.
TEST_P(HiddenLink, AddsNoStudent) {
    const HiddenLinkCase& c = GetParam();
    AddSchool();
    std::vector<std::string> students;
    beforeOptimiser_ = [&](SchoolImportEntry* entry) {
        Change([&](KVLDBSchoolDatabase& db) {
            // The section and the owner are looked up by key because the link table is searched by
            // record numbers, which depend on the order of import.
            const std::uint32_t section = db.SECT()->FindByAdminKey("ENG-1")->GetRecordNumber();
            KVDBPersonSectionTable* links = c.staffLink ? db.STAF_SECT() : db.STUD_SECT();
            const std::uint32_t owner = c.staffLink
                                            ? db.STAF()->FindByAdminKey("T1")->GetRecordNumber()
                                            : db.STUD()->FindByAdminKey("S2")->GetRecordNumber();
            std::unique_ptr<XDBOwnedRecord> link = links->FindByOwnerRecord(owner, section);
            // On failure this leaves only the inner function, so Change still closes the tables it
            // opened.
            ASSERT_TRUE(link);
            link->SetVisible(false);
            links->StoreRecord(link.get());
        });
        // The importer's own look-up has already collected S1 to S3. Without clearing, those keys
        // would still be in the list and hide the effect of the changed link.
        TeacherContext::instance().ClearForTesting();
        TeacherContext::instance().SetTeacherKey("T1");
        import_->FindCurrentStudentsForTeacher(entry);
        students = TeacherContext::instance().StudentKeys();
    };
    ASSERT_EQ(Run("orvalin"), 0);
    EXPECT_EQ(students, c.students);
}

const HiddenLinkCase kHiddenLinkCases[] = {
    {"TeacherToSection", true, {"S3"}},
    {"StudentToSection", false, {"S1", "S3"}},
};

INSTANTIATE_TEST_SUITE_P(Links, HiddenLink, ::testing::ValuesIn(kHiddenLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- steps and lines ----

TEST_F(TeacherRun, LooksUpBeforeTheOptimiserAndFiltersAfterIt) {
    AddSchool();
    ASSERT_EQ(Run("orvalin"), 0);
    // Compares the whole list, so a step that runs twice or in another order fails just as a
    // missing one does.
    EXPECT_EQ(TeacherLines(),
              (QStringList{
                  "7 KVUniversalImport::FindCurrentTeacherInfo: Finding current staff info",
                  "7 KVUniversalImport::FindCurrentStudentsForTeacher: Find current Students for "
                  "School 0",
                  "7 test: optimiser runs",
                  "7 KVUniversalImport::ApplyStudentDataLevelFiltersToSchool: Applying student "
                  "filters to School 0",
                  "7 KVUniversalImport::ApplyStaffDataLevelFiltersToSchool: Applying Staff "
                  "filters to School 0",
              }));
    const QStringList out = Out();
    const int filtersLine = out.indexOf("inc_progress\tApplying filters to School 0...");
    // indexOf returns -1 for a line that is not there, so a missing filter line fails this
    // comparison too.
    EXPECT_GT(filtersLine, out.indexOf("inc_progress\tImporting School 0..."));
}

// ---- the effects ----

// With nothing excluded: other students' attendance, scores, medical history and fees are
// cleared and hidden, their balances and lunch cleared, their lockers' combinations emptied;
// other staff lose their parking, plates, addresses, the contact fields that are no phone or
// e-mail, and their contacts and medical history are hidden. The teacher and the teacher's
// students (S1 to S3) are untouched.
const char* const kNothingExcluded[] = {
    "S4.aggregate: Math -> -",
    "S4.balance: 4294567296 -> 0",
    "S4.daily: 151706 -> 0(hidden)",
    "S4.dateslot: 151700 -> 0(hidden)",
    "S4.fee: LUNCH -> (hidden)",
    "S4.history: Passed -> (hidden)",
    "S4.locker: L-4/44-44-44 -> L-4/",
    "S4.lunch: -1 -> 0",
    "S4.score: 64.0 -> 0.00(hidden)",
    "S5.aggregate: Math -> -",
    "S5.balance: 4294467296 -> 0",
    "S5.daily: 151706 -> 0(hidden)",
    "S5.dateslot: 151701 -> 0(hidden)",
    "S5.fee: LUNCH -> (hidden)",
    "S5.history: Passed -> (hidden)",
    "S5.locker: L-5/55-55-55 -> L-5/",
    "S5.lunch: -1 -> 0",
    "S5.score: 55.0 -> 0.00(hidden)",
    "T2.address: 7 Willow Way -> -",
    "T2.contact: Delgado/Spouse/0 -> //0/dontcall(hidden)",
    "T2.custom: Cell=(612) 555-0200,Pager=(612) 555-0201 -> Cell=(612) 555-0200",
    "T2.history: Passed -> (hidden)",
    "T2.parking: P14/PP-2 -> /",
    "T2.plate: MN 303 -> -",
    "T3.address: 5 Lakeview Drive -> -",
    "T3.contact: Brandt/Spouse/0 -> //0/dontcall(hidden)",
    "T3.custom: Cell=(612) 555-0300,Pager=(612) 555-0301 -> Cell=(612) 555-0300",
    "T3.parking: P15/PP-3 -> /",
    "T3.plate: MN 404 -> -",
};

struct EffectCase {
    const char* name;
    QStringList exclusions;
    // Changes beyond those with nothing excluded; one for a key that also changes then
    // replaces that change.
    std::vector<std::string> more;
};

class Effects : public TeacherRun, public ::testing::WithParamInterface<EffectCase> {
protected:
    // The school as the import leaves it without the teacher edition; the same for every case,
    // so made once.
    View Unfiltered() {
        // Set up by whichever case runs first, using that case's school, so AddSchool must come
        // before the call. The view is left allocated until the process ends and is shared by the
        // later cases.
        static const View* const view = [this] {
            // An EXPECT and not an ASSERT, because a fatal assertion returns without a value and
            // this function has to return a pointer.
            EXPECT_EQ(Run(""), 0);
            return new View(SchoolViewNow());
        }();
        return *view;
    }
};

TEST_P(Effects, ChangeWhatTheFiltersLeaveOut) {
    const EffectCase& c = GetParam();
    AddSchool();
    // Taken before the filtered run, because the first case makes this view by importing into the
    // same school folder that is filtered next.
    const View before = Unfiltered();
    ASSERT_EQ(Run("orvalin", c.exclusions), 0);
    std::map<std::string, std::string> expected;
    auto add = [&](const std::string& change) {
        // The key is the text up to the first colon; later colons, as in "N1:Bus", belong to the
        // value. So "S4.locker: L-4/44-44-44 -> /" takes the place of the default change for
        // S4.locker.
        expected[change.substr(0, change.find(':'))] = change;
    };
    for (const char* change : kNothingExcluded) add(change);
    // Has to follow the default changes, since the last change added for a key wins.
    for (const std::string& change : c.more) add(change);
    std::vector<std::string> want;
    // The map yields its entries in key order, the same order in which Changes lists them, so the
    // two vectors can be compared directly.
    for (const auto& [key, change] : expected) want.push_back(change);
    EXPECT_EQ(Changes(before, SchoolViewNow()), want);
}

// Severity shows which notes go: S5 has only N1, so its note severity falls from 1 to 0, while S4
// keeps N2 and its severity does not change. An excluded student plate leaves an empty entry,
// whereas staff plates vanish altogether. In the staff contact case the Pager goes by default and
// the Cell goes as well, which leaves no custom entry.
const EffectCase kEffectCases[] = {
    {"NothingExcluded", {}, {}},
    {"OtherDemographics",
     {"other.1"},
     {"S4.custom: Bus=B4,Cell=555-0004,Sibling=S6 -> Bus=B4,Cell=555-0004",
      "S5.custom: Bus=B5,Cell=555-0005,Sibling=S5 -> Bus=B5,Cell=555-0005"}},
    {"OtherSchoolInfo",
     {"other.2"},
     {"S4.custom: Bus=B4,Cell=555-0004,Sibling=S6 -> Cell=555-0004,Sibling=S6",
      "S5.custom: Bus=B5,Cell=555-0005,Sibling=S5 -> Cell=555-0005,Sibling=S5"}},
    {"OtherContacts",
     {"other.3"},
     {"S4.address: 4 First Street -> -", "S4.contact: Dunn -> -",
      "S4.custom: Bus=B4,Cell=555-0004,Sibling=S6 -> Bus=B4,Sibling=S6",
      "S5.address: 5 First Street -> -", "S5.contact: Evans -> -",
      "S5.custom: Bus=B5,Cell=555-0005,Sibling=S5 -> Bus=B5,Sibling=S5"}},
    {"OtherMedical",
     {"other.7"},
     {"S4.condition: L0,L1 -> L0(hidden),L1", "S5.condition: L0 -> L0(hidden)"}},
    {"OtherNotes",
     {"other.9"},
     {"S4.note: N1:Bus/Rides bus 4,N2:Custody/Order on file -> N1:/(hidden),N2:Custody/Order "
      "on file",
      "S5.note: N1:Bus/Rides bus 4 -> N1:/(hidden)", "S5.noteseverity: 1 -> 0"}},
    {"OtherLockers",
     {"other.2.1"},
     {"S4.locker: L-4/44-44-44 -> /", "S5.locker: L-5/55-55-55 -> /"}},
    {"OtherParking", {"other.2.3"}, {"S4.plate: PL-4 -> ", "S5.plate: PL-5 -> "}},
    {"CurrentNotes",
     {"current.9"},
     {"S1.note: N1:Bus/Rides bus 4,N2:Custody/Order on file -> N1:/(hidden),N2:Custody/Order "
      "on file",
      "S2.note: N1:Bus/Rides bus 4,N2:Custody/Order on file -> N1:/(hidden),N2:Custody/Order "
      "on file",
      "S3.note: N1:Bus/Rides bus 4,N2:Custody/Order on file -> N1:/(hidden),N2:Custody/Order "
      "on file"}},
    {"StaffContacts",
     {"staff.3"},
     {"T2.custom: Cell=(612) 555-0200,Pager=(612) 555-0201 -> -",
      "T3.custom: Cell=(612) 555-0300,Pager=(612) 555-0301 -> -"}},
    {"StaffMedical",
     {"staff.4"},
     {"T2.condition: L0,L1 -> L0(hidden),L1", "T3.condition: L0 -> L0(hidden)"}},
    {"StaffNotes",
     {"staff.5"},
     {"T2.note: N1:Club/Coaches track,N2:Allergy/Peanuts -> N1:/(hidden),N2:Allergy/Peanuts",
      "T3.note: N1:Club/Coaches chess -> N1:/(hidden)", "T3.noteseverity: 1 -> 0"}},
};

INSTANTIATE_TEST_SUITE_P(Exclusions, Effects, ::testing::ValuesIn(kEffectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The fields of another student's records, one by one, and the medical level of a student left
// with conditions of level 0 only.
TEST_F(TeacherRun, AnotherStudentsRecordsAreClearedFieldByField) {
    AddSchool();
    // Runs after the optimiser and before the filters, so the values stored here are not rebuilt
    // and reach the filters as they are.
    afterOptimiser_ = [&](SchoolImportEntry*) {
        Change([](KVLDBSchoolDatabase& db) {
            // A level the optimiser would not have left: only the filters can clear it.
            std::unique_ptr<KVDBStudent> s5 = db.STUD()->FindByAdminKey("S5");
            // S5 has only conditions of level 0, which the exclusion of other.7 hides, so the
            // filters must bring this 2 down to 0.
            s5->SetMedSeverity(2);
            db.STUD()->StoreRecord(s5.get());
            // S1 is the teacher's student and serves as the control: it gets the same row as S4
            // and has to keep it.
            for (const char* key : {"S1", "S4"}) {
                const std::uint32_t owner = db.STUD()->FindByAdminKey(key)->GetRecordNumber();
                std::unique_ptr<KVDBStudentAggr> aggregate =
                    db.STUD_AGGR()->FindOrCreateByOwnerSection(owner, 0);
                aggregate->SetSectionName("ENGLISH");
                // The key doubles as the name, so S1's row can be recognised below without relying
                // on its owner index.
                aggregate->SetStudentName(key);
                aggregate->SetStaffNames("Okafor");
                aggregate->SetRoom("101");
                aggregate->SetStudentID(key);
                aggregate->SetFirstGrade("A");
                aggregate->SetSecondGrade("B");
                aggregate->SetStartDate(XDate(151600));
                aggregate->SetEndDate(XDate(151700));
                aggregate->SetAttDayCount(10);
                aggregate->SetAttDayCode(3, 5);
                db.STUD_AGGR()->StoreRecord(aggregate.get());
            }
        });
    };
    // Conditions and notes are filtered only when excluded, so both exclusions are needed for the
    // severity and note checks below.
    ASSERT_EQ(Run("orvalin", {"other.7", "other.9"}), 0);
    std::unique_ptr<KVLDBSchoolDatabase> db = School();
    const std::uint32_t s1 = AllRecords<KVDBStudent>(db->STUD())[0]->GetRecordNumber();
    std::uint32_t s4 = 0;
    for (const auto& student : AllRecords<KVDBStudent>(db->STUD()))
        if (Text(student->GetAdminKey()) == "S4") s4 = student->GetRecordNumber();
    for (const auto& student : AllRecords<KVDBStudent>(db->STUD()))
        if (Text(student->GetAdminKey()) == "S5") {
            EXPECT_EQ(student->GetMedSeverity(), 0u);
        }

    int aggregates = 0;
    for (const auto& a : AllRecords<KVDBStudentAggr>(db->STUD_AGGR())) {
        if (Text(a->GetStudentName()) == "S1") {
            EXPECT_EQ(a->GetOwnerIdx(), s1) << "the teacher's student keeps the aggregate";
            EXPECT_EQ(a->GetAttDayCount(), 10u);
            continue;
        }
        // A row that still has an owner may belong to one of the teacher's students, but never to
        // S4.
        if (a->GetOwnerIdx() != 0xFFFFFFFFu) {
            EXPECT_NE(a->GetOwnerIdx(), s4) << "another student's aggregate is detached";
            continue;
        }
        ++aggregates;
        EXPECT_EQ(a->GetSectionIdx(), 0xFFFFFFFFu);
        // A cleared row starts at the end of 3999 and ends on day 0, so its start lies after its
        // end and no date falls between them.
        XDate last;
        last.SetYMD(3999, 12, 31);
        EXPECT_EQ(a->GetStartDate().DayNumber(), last.DayNumber());
        EXPECT_EQ(a->GetEndDate().DayNumber(), 0);
        for (const char* text :
             {a->GetSectionName(), a->GetStudentName(), a->GetStaffNames(), a->GetRoom(),
              a->GetStudentID(), a->GetFirstGrade(), a->GetSecondGrade()})
            EXPECT_EQ(Text(text), "");
        EXPECT_EQ(a->GetAttDayCount(), 0u);
        // Clearing does not leave the attendance text at length zero: two units remain even with a
        // day count of 0.
        EXPECT_EQ(a->GetAttAggregate().GetLength(), 2u);
    }
    // S4's row and the rows the optimiser built for the other students' sections.
    EXPECT_EQ(aggregates, 3);

    for (KVDBStudentAttTable* table : {db->STUD_ADTM(), db->STUD_ATFR()}) {
        for (const auto& m : AllRecords<KVDBStudentAtt>(table)) {
            if (m->GetOwnerIdx() != s4) continue;
            EXPECT_FALSE(m->IsVisible());
            EXPECT_EQ(m->GetAbsent(), 0);
            EXPECT_EQ(m->GetTardy(), 0u);
            EXPECT_EQ(m->GetDuration(), 0u);
            EXPECT_EQ(m->GetDate().DayNumber(), 0);
            EXPECT_EQ(m->GetAttCodeIdx(), 0xFFFFFFFFu);
            EXPECT_EQ(m->GetAttReasonIdx(), 0xFFFFFFFFu);
            EXPECT_EQ(m->GetSectionIdx(), 0xFFFFFFFFu);
            EXPECT_EQ(m->GetTimeFrameIdx(), 0xFFFFFFFFu);
            // The excused state is read as its whole word, so anything else stored in that word
            // must be zero as well.
            EXPECT_EQ(m->GetWord(KVDBStudentAtt::kExcusedPos.word), 0u);
        }
    }
    for (const auto& score : AllRecords<KVDBStudentBinScore>(db->STUD_BSCR()))
        if (score->GetOwnerIdx() == s4) {
            // The raw value is checked because the view decodes it and shows just "0.00".
            EXPECT_EQ(score->GetScore(), 0x80000000u);
        }
    for (const auto& h : AllRecords<KVDBHistory>(db->STUD_MEDH())) {
        if (h->GetOwnerIdx() != s4) continue;
        EXPECT_EQ(h->GetDate().DayNumber(), 0);
        EXPECT_EQ(h->GetTime().Milliseconds(), 0);
        EXPECT_EQ(h->GetHistTypeIdx(), 0xFFFFFFFFu);
        EXPECT_EQ(Text(h->GetAdminKey()), "H4") << "the key stays";
    }
    for (const auto& f : AllRecords<KVDBFee>(db->STUD_FEES())) {
        if (f->GetOwnerIdx() != s4) continue;
        EXPECT_EQ(f->GetCategory(), 0u);
        EXPECT_EQ(f->GetCredit(), 0);
        EXPECT_EQ(f->GetDebit(), 0);
        for (const XDate& d : {f->GetDate(), f->GetDueDate()}) EXPECT_EQ(d.DayNumber(), 0);
        for (const XTime& t : {f->GetTime(), f->GetDueTime()}) EXPECT_EQ(t.Milliseconds(), 0);
        for (std::uint32_t idx :
             {f->GetFeeTypeIdx(), f->GetTargetFeeIdx(), f->GetEnteredByStaffIdx()})
            EXPECT_EQ(idx, 0xFFFFFFFFu);
        for (const char* text :
             {f->GetName(), f->GetMethod(), f->GetMethodNumber(), f->GetReceipt(), f->GetNote()})
            EXPECT_EQ(Text(text), "");
        EXPECT_EQ(Text(f->GetAdminKey()), "F4");
    }
    for (const auto& n : AllRecords<KVDBNote>(db->STUD_NOTE())) {
        // S4's note of severity 2 is the one the filters keep, so it still has its author, date
        // and time and is passed over.
        if (n->GetOwnerIdx() != s4 || n->GetSeverity() == 2) continue;
        EXPECT_EQ(n->GetAuthorStaffIdx(), 0xFFFFFFFFu);
        EXPECT_EQ(n->GetDate().DayNumber(), 0);
        EXPECT_EQ(n->GetTime().Milliseconds(), 0);
    }
}

// ---- conduct ----

TEST_F(TeacherRun, IncidentsOfOthersLoseTheirKeyPeopleAndOutcomes) {
    AddSchool();
    ASSERT_EQ(Run("orvalin"), 0);
    std::unique_ptr<KVLDBSchoolDatabase> db = School();
    std::vector<std::string> students;
    for (const auto& s : AllRecords<KVDBStudent>(db->STUD()))
        students.push_back(Text(s->GetAdminKey()));
    // Turns a record index into a student key, or "-" when it points at no student, so a link that
    // lost only its person would be visible in the text.
    auto name = [&](std::uint32_t n) { return n < students.size() ? students[n] : "-"; };
    std::map<std::uint32_t, std::string> links;
    int detachedLinks = 0;
    const std::pair<const char*, XDBOwnedRecordTable*> roles[] = {
        {"perp", db->CDIN_PERP()}, {"witness", db->CDIN_WITN()}, {"victim", db->CDIN_VICT()}};
    for (const auto& [role, table] : roles) {
        for (const auto& link : AllRecords<XDBOwnedRecord>(table)) {
            // A link counts as detached only when both its incident and its person are gone. One
            // that lost just its incident would not be counted, and the count of 1 below would
            // fail.
            if (link->GetOwnerIdx() == 0xFFFFFFFFu && link->GetRecordIdx() == 0xFFFFFFFFu)
                ++detachedLinks;
            else
                links[link->GetOwnerIdx()] +=
                    std::string(" ") + role + "=" + name(link->GetRecordIdx());
        }
    }
    std::map<std::uint32_t, std::string> outcomes;
    // Detached outcomes all gather under 0xFFFFFFFF, so a single one with an emptied key reads "
    // out=" and a second one would double that text.
    for (const auto& o : AllRecords<KVDBCndOut>(db->CDOU()))
        outcomes[o->GetOwnerIdx()] += " out=" + Text(o->GetAdminKey());
    std::vector<std::string> incidents;
    for (const auto& i : AllRecords<KVDBCndIn>(db->CDIN())) {
        const std::uint32_t n = static_cast<std::uint32_t>(i->GetRecordNumber());
        // The lookups by number create empty strings where an incident has no links or outcomes,
        // so the stripped fourth incident comes out as plain "[]".
        incidents.push_back("[" + Text(i->GetAdminKey()) + "]" + links[n] + outcomes[n]);
    }
    // An incident is kept or stripped as a whole: INC-1 still names S4 as its victim, although S4
    // is not the teacher's student, because S1 took part. The fourth record remains in the table
    // without its key.
    EXPECT_EQ(incidents, (std::vector<std::string>{
                             "[INC-1] perp=S1 victim=S4 out=OUT-1",  // S1 took part
                             "[INC-2] perp=S4 witness=S5",           // T1 referred it
                             "[INC-3] perp=S5",                      // T1 referred it
                             "[]",
                         }));
    EXPECT_EQ(detachedLinks, 1) << "INC-4's perpetrator";
    EXPECT_EQ(outcomes[0xFFFFFFFFu], " out=") << "INC-4's outcome, detached without its key";

    KVDBCndInTable* cdin = db->CDIN();
    cdin->OpenWrite();
    std::unique_ptr<KVDBCndIn> found = cdin->FindByAdminKey("INC-2");
    ASSERT_TRUE(found) << "the key index follows the emptied key";
    // Records count from 0, so the second incident is number 1; emptying the key of the fourth
    // must not move the others.
    EXPECT_EQ(found->GetRecordNumber(), 1);
    // The old key must lead nowhere, even though the record itself is still in the table.
    EXPECT_FALSE(cdin->FindByAdminKey("INC-4"));
    cdin->Close();
}
}  // namespace
