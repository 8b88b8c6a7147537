// The local database: its own tables, the 87-table school database with its files, search
// indexes and default records, and the import-file and section-bin kinds.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/path.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/school/kvdbschool.h"
#include "recorddb/school/kvldbdatabase.h"
#include "recorddb/school/kvldbschooldatabase.h"
#include "school_test_util.h"

namespace {

// Gives each test its own temporary folder holding a freshly created top database. Tests build
// school databases in folders below it, then check them through the table objects, through the
// files on disk, or both.
class KVLDBDatabaseTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs against a folder that
    // could not be made.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The path must end in a backslash, because school folder names are appended straight to
        // it: the folder plus "North\\" is the full path of a school folder.
        folder_ = XFileSpec((platform::FromOsPath(dir_.path()) + "\\").c_str(), kXFileCodeUnknown,
                            kXFileCodeUnknown);
        top_ = std::make_unique<KVLDBDatabase>(folder_, 200000000, nullptr);
        top_->Create();
    }

    // A created school database, as the import constructs it.
    std::unique_ptr<KVLDBSchoolDatabase> NewSchool(const char* id = "S") {
        // This call comes first because it puts the school's files on disk and adds a record to
        // SCHL. The object returned below is a second one, built on the same folder. It holds a
        // plain pointer to top_ as its owner, so it must not outlive the fixture.
        top_->CreateSchoolDatabase(id);
        XFileSpec folder;
        top_->GetSchoolFolder(folder, id);
        return std::make_unique<KVLDBSchoolDatabase>(folder, 200000000, top_.get());
    }

    // "NAME SIZE" per file of the folder, by name.
    static std::string Listing(const QString& folder) {
        std::string out;
        // Sorting by name gives the text a fixed order that can be compared as one string. Only
        // plain files are taken, so school folders below the top folder do not appear.
        const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo& file : files)
            out += file.fileName().toStdString() + " " + std::to_string(file.size()) + "\n";
        return out;
    }

    // Members are destroyed in reverse order, so top_ goes before dir_ removes the folder that its
    // files are in.
    QTemporaryDir dir_;
    XFileSpec folder_;
    std::unique_ptr<KVLDBDatabase> top_;
};

// The index codes of a table in order.
std::vector<std::string> Codes(const XDBTable* table) {
    std::vector<std::string> codes;
    for (int i = 0; i < table->GetIndexCount(); ++i)
        codes.push_back(table->GetIndex(i)->GetKeyCode());
    return codes;
}

// ---- the top database ----

TEST_F(KVLDBDatabaseTest, TopDatabaseHasSchoolsGroupsAndUsersAllEmpty) {
    // Fatal, because the lines below fetch tables by position up to 2.
    ASSERT_EQ(top_->GetTableCount(), 3);
    EXPECT_EQ(top_->GetTable(0), top_->SCHL());
    EXPECT_EQ(top_->GetTable(1), top_->GRUP());
    EXPECT_EQ(top_->GetTable(2), top_->USER());
    EXPECT_STREQ(top_->GRUP()->GetName(), "GRUP");
    EXPECT_STREQ(top_->USER()->GetName(), "USER");
    EXPECT_EQ(Codes(top_->GRUP()), std::vector<std::string>{"NAME"});
    EXPECT_EQ(Codes(top_->USER()), std::vector<std::string>{"LOGN"});
    // The whole listing is compared, so an extra file fails as surely as a missing one. With no
    // records, the FL, TBL, UL and IDX files of each table are 4 bytes long.
    EXPECT_EQ(Listing(dir_.path()),
              "GRUP.FL 4\nGRUP.TBL 4\nGRUP.UL 4\nGRUP.XML 749\nGRUP_NAME.IDX 4\n"
              "INFO.TBL 30\n"
              "SCHL.FL 4\nSCHL.TBL 4\nSCHL.UL 4\nSCHL.XML 1355\nSCHL_NAME.IDX 4\nSCHL_SCID.IDX 4\n"
              "USER.FL 4\nUSER.TBL 4\nUSER.UL 4\nUSER.XML 829\nUSER_LOGN.IDX 4\n");
    // The accessors return different table classes, so each is cast to the common base to give the
    // braced list a single element type.
    for (XDBTable* table :
         {static_cast<XDBTable*>(top_->SCHL()), static_cast<XDBTable*>(top_->GRUP()),
          static_cast<XDBTable*>(top_->USER())})
        EXPECT_EQ(table->CountRecords(), 0u) << table->GetName();
    EXPECT_TRUE(top_->Exists());
    EXPECT_TRUE(top_->VerifyKey());
}

// A second Create empties SCHL, which drops the record of school "S" but leaves its folder on
// disk.
TEST_F(KVLDBDatabaseTest, EveryRunCreatesTheTopTablesAfresh) {
    top_->CreateSchoolDatabase("S");
    EXPECT_EQ(top_->SCHL()->CountRecords(), 1u);
    top_->Create();
    EXPECT_EQ(top_->SCHL()->CountRecords(), 0u);
    EXPECT_TRUE(QFileInfo(dir_.path() + "/S").isDir());  // school folders are not touched
}

// No CreateSchoolDatabase call comes before the open, yet the folder is there afterwards.
TEST_F(KVLDBDatabaseTest, OpenSchoolDatabaseGivesALocalSchoolDatabaseOnItsFolder) {
    std::unique_ptr<KVDBSchoolDatabase> school = top_->OpenSchoolDatabase("North");
    // The result is typed as the base class, so the cast checks which class was really built.
    ASSERT_NE(dynamic_cast<KVLDBSchoolDatabase*>(school.get()), nullptr);
    EXPECT_EQ(school->GetOwner(), top_.get());
    // Half of the 200000000 that SetUp gives the top database.
    EXPECT_EQ(school->GetMemoryBudget(), 100000000u);
    EXPECT_EQ(std::string(school->GetFolder().Path()), std::string(folder_.Path()) + "North\\");
    EXPECT_TRUE(QFileInfo(dir_.path() + "/North").isDir());
    EXPECT_TRUE(school->Exists());
}

// The controller leaves the ID empty: the school's tables share the local database's folder.
TEST_F(KVLDBDatabaseTest, EmptySchoolIdSharesTheTopFolder) {
    top_->CreateSchoolDatabase("");
    EXPECT_TRUE(QFile::exists(dir_.path() + "/STUD.TBL"));
    EXPECT_EQ(top_->SCHL()->CountRecords(), 1u);
    // The table is opened with the ID index so that FindById can search it, here for an empty ID.
    top_->SCHL()->OpenRead(top_->SCHL()->GetIdIndex());
    auto school = top_->SCHL()->FindById("");
    ASSERT_TRUE(school);
    EXPECT_EQ(school->GetCustomFieldDefOrdinal(), 0u);
    // The school's files now lie beside the top database's own. These checks show that GRUP is
    // still empty and INFO.TBL still has its 30 bytes.
    EXPECT_EQ(top_->GRUP()->CountRecords(), 0u);
    EXPECT_EQ(QFileInfo(dir_.path() + "/INFO.TBL").size(), 30);
    EXPECT_TRUE(top_->Exists());
}

// ---- the school database ----

const char* const kLocalStems[] = {"IFIL",      "IMP_MEET",  "SECT_BINS", "SECT_BINI",
                                   "SECT_MEET", "STUD_APER", "STUD_ASEC", "UFIL"};

TEST_F(KVLDBDatabaseTest, SchoolDatabaseHasEightyTablesInOrder) {
    auto school = NewSchool();
    ASSERT_EQ(school->GetTableCount(), KVLDBSchoolDatabase::kTableCount);
    EXPECT_STREQ(school->GetTable(77)->GetName(), "AUGR");
    EXPECT_STREQ(school->GetTable(78)->GetName(), "AUGR_TYPE");
    // The local kinds follow the two AUGR tables at positions 79 to 86. STUD_ASEC, entry 6 of the
    // list, is therefore table 85, and UFIL, entry 7, is table 86.
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(school->GetTable(79 + i)->GetName(), kLocalStems[i]);
    EXPECT_EQ(school->IFIL(), school->GetTable(79));
    EXPECT_EQ(school->UFIL(), school->GetTable(86));
    EXPECT_EQ(school->STUD_ASEC(), school->GetTable(85));
}

// Names and sizes of every file of a created school database: the data files, schemas, lists
// and one index file per key code.
TEST_F(KVLDBDatabaseTest, CreatedSchoolDatabaseFilesMatchTheGoldenListing) {
    // The returned object is dropped at once, since only the files it leaves behind matter here.
    NewSchool();
    EXPECT_EQ(Listing(dir_.path() + "/S"), schooltest::Golden("school_listing.txt"));
}

TEST_F(KVLDBDatabaseTest, CreatedSchoolDatabaseHoldsOnlyTheDefaultRecords) {
    auto school = NewSchool();
    std::map<std::string, std::uint32_t> counts = {{"CALE", 1}, {"PERD", 1}, {"GDEF", 3}};
    for (int i = 0; i < school->GetTableCount(); ++i) {
        XDBTable* table = school->GetTable(i);
        // Looking up a name that is not in the map yields 0, so every table other than CALE, PERD
        // and GDEF must be empty.
        EXPECT_EQ(table->CountRecords(), counts[table->GetName()]) << table->GetName();
    }

    // Records are read by number here, so no index is passed.
    school->CALE()->OpenRead(nullptr);
    auto calendar = school->CALE()->Read(0);
    ASSERT_TRUE(calendar);
    EXPECT_STREQ(calendar->GetName(), "Default Calendar");
    // A null key and an empty key both pass. The check for null is needed because a std::string
    // cannot be built from a null pointer.
    EXPECT_EQ(std::string(calendar->GetAdminKey() ? calendar->GetAdminKey() : ""), "");

    school->PERD()->OpenRead(nullptr);
    auto period = school->PERD()->Read(0);
    ASSERT_TRUE(period);
    EXPECT_STREQ(period->GetAdminKey(), "AFTER");
    EXPECT_STREQ(period->GetCode(), "");
    EXPECT_STREQ(period->GetName(), "");
    EXPECT_TRUE(period->GetIsAfterPeriod());
    // The highest unsigned value stands for a period that no calendar owns.
    EXPECT_EQ(period->GetOwnerIdx(), 0xFFFFFFFFu);
    EXPECT_TRUE(period->IsDefinedExplicit());

    school->GDEF()->OpenRead(nullptr);
    const struct {
        const char* key;
        std::uint32_t type;
    } grades[] = {{"EAbs", 5}, {"UAbs", 6}, {"Late", 7}};
    for (int i = 0; i < 3; ++i) {
        // ReadRecord returns the general record type, so the result is converted before the field
        // definition's own getters can be used.
        auto def = XDBRecordAs<XDBCustomFieldDef>(school->GDEF()->ReadRecord(i));
        ASSERT_TRUE(def);
        EXPECT_STREQ(def->GetImportKey(), grades[i].key);
        EXPECT_STREQ(def->GetTitle(), grades[i].key);
        EXPECT_EQ(def->GetFieldType(), grades[i].type);
    }
    // The default records are in every index of their tables.
    EXPECT_EQ(school->PERD()->GetOpenMode(), kXDBOpenRead);
    // PERD and the other tables are still open without an index. They are closed so that they can
    // be opened again with one.
    school->CloseAllTables();
    school->GDEF()->OpenRead(school->GDEF()->GetImportKeyIndex());
    // The stored key is "Late", so this also shows that the search ignores letter case. It is the
    // third default, hence record 2.
    auto late = school->GDEF()->FindByImportKey("LATE");
    ASSERT_TRUE(late);
    EXPECT_EQ(late->GetRecordNumber(), 2);
    school->CALE()->OpenRead(school->CALE()->GetKeyIndex());
    // The default calendar has an empty key, and the index must still find it.
    ASSERT_TRUE(school->CALE()->FindByAdminKey(""));
}

// The defaults take the records that are there rather than adding more.
TEST_F(KVLDBDatabaseTest, DefaultsOverwriteExistingFirstRecords) {
    auto school = NewSchool();
    // Record 0 is changed and stored back under its own number, so the table still holds one
    // calendar, now with values that differ from the defaults.
    school->CALE()->OpenWrite();
    auto calendar = school->CALE()->Read(0);
    calendar->SetAdminKey("K");
    calendar->SetName("Other");
    school->CALE()->StoreRecord(calendar.get());
    school->CloseAllTables();

    // Runs on a database that already has its defaults. The counts must stay at 1, 1 and 3, and
    // the calendar's name must be reset.
    school->InitializeNew();
    EXPECT_EQ(school->CALE()->CountRecords(), 1u);
    EXPECT_EQ(school->PERD()->CountRecords(), 1u);
    EXPECT_EQ(school->GDEF()->CountRecords(), 3u);
    school->CALE()->OpenRead(nullptr);
    EXPECT_STREQ(school->CALE()->Read(0)->GetName(), "Default Calendar");
    EXPECT_EQ(school->CALE()->GetOpenMode(), kXDBOpenRead);
    // CALE is open only because this test opened it. GDEF was not touched since, so it shows that
    // InitializeNew closes what it opens.
    EXPECT_EQ(school->GDEF()->GetOpenMode(), kXDBClosed);
}

// The search indexes, in the order the import and the optimiser expect them: each table ends
// with its listed indexes in the listed order.
TEST_F(KVLDBDatabaseTest, SearchIndexesEndEachTableInListOrder) {
    // Pairs of table and key code. Only the order within one table counts, as the pairs are
    // grouped by table below: STAF gets ADMK, FNAM, LNAM although the last two stand at the end of
    // the list.
    const std::pair<const char*, const char*> installs[] = {
        {"ATTC", "ADMK"},      {"ATTR", "ADMK"},      {"BELL", "ADMK"},      {"BELT", "OADM"},
        {"BINS", "ADMK"},      {"BINS", "OADM"},      {"BINS", "SEDT"},      {"CALE", "ADMK"},
        {"CDIN", "ADMK"},      {"CDOU", "OADM"},      {"CDOU", "TIDX"},      {"CDIN_TYPE", "ADMK"},
        {"CDOU_REAS", "ADMK"}, {"CDOU_STAT", "ADMK"}, {"CDOU_TYPE", "ADMK"}, {"CORS", "ADMK"},
        {"FEAC", "ADMK"},      {"PERD", "ADMK"},      {"PERD", "OADM"},      {"ROOM", "ADMK"},
        {"ROTD", "ADMK"},      {"ROTD", "OADM"},      {"SECT", "ADMK"},      {"SECT", "NMRM"},
        {"STUD", "ADMK"},      {"STUD_ASEC", "STTD"}, {"STAF", "ADMK"},      {"TERM", "ADMK"},
        {"TERM", "OADM"},      {"TIMF", "ADMK"},      {"TIMF", "OADM"},      {"TUMB", "ADMK"},
        {"TUMP", "ADMK"},      {"AUGR", "ADMK"},      {"STAF", "FNAM"},      {"STAF", "LNAM"},
    };
    static_assert(sizeof installs / sizeof installs[0] == 36, "36 search indexes");
    std::map<std::string, std::vector<std::string>> listed;
    for (const auto& install : installs) listed[install.first].push_back(install.second);

    XFileSpec folder;
    top_->GetSchoolFolder(folder, "S");
    // Neither database is created or opened. The index lists are there once the objects are
    // constructed, so no files are needed.
    KVLDBSchoolDatabase withIndexes(folder, 1000, top_.get());
    // The same tables without the search indexes give each table's own.
    KVDBSchoolDatabase plain(folder, 1000, top_.get());
    for (int i = 0; i < plain.GetTableCount(); ++i) {
        const std::string stem = plain.GetTable(i)->GetName();
        SCOPED_TRACE(stem);
        std::vector<std::string> expected = Codes(plain.GetTable(i));
        // A table without listed indexes gets an empty list here, so both databases must then show
        // the same codes for it.
        const auto& added = listed[stem];
        expected.insert(expected.end(), added.begin(), added.end());
        EXPECT_EQ(Codes(withIndexes.GetTable(i)), expected);
    }
    EXPECT_EQ(Codes(withIndexes.STUD_APER()), std::vector<std::string>{"STDT"});
    EXPECT_EQ(Codes(withIndexes.STUD_ASEC()), (std::vector<std::string>{"STDT", "STTD"}));
    EXPECT_EQ(Codes(withIndexes.SECT_BINS()), (std::vector<std::string>{"OREC", "RECO"}));
    EXPECT_EQ(Codes(withIndexes.IFIL()), std::vector<std::string>{"FNAM"});
}

// File names are made of the table name, an underscore and the key code. The rows marked false
// check that an index is absent, as with STTD, which STUD_ASEC has and STUD_APER lacks.
TEST_F(KVLDBDatabaseTest, IndexFilesOfTheSharedKeyCodes) {
    NewSchool();
    const struct {
        const char* file;
        bool present;
    } cases[] = {
        {"TUMP_ADMK.IDX", true},      {"TUMP_OADM.IDX", false}, {"CDOU_TARG.IDX", true},
        {"CDOU_TIDX.IDX", true},      {"CDOU_OADM.IDX", true},  {"STUD_APER_STTD.IDX", false},
        {"STUD_ASEC_STTD.IDX", true}, {"STAF_FNAM.IDX", true},  {"STUD_FNAM.IDX", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QFile::exists(dir_.path() + "/S/" + c.file), c.present) << c.file;
}

// Key look-ups through ADMK find a record stored with the key in another letter case.
TEST_F(KVLDBDatabaseTest, AdminKeyLookupsIgnoreLetterCase) {
    auto school = NewSchool();
    KVLDBSchoolDatabase* db = school.get();
    const struct {
        const char* name;
        XDBTable* table;
        // FindOrCreateByAdminKey is called on each table's own class, so a function object wraps
        // the call to let one loop serve all the tables. The lambdas hold a plain pointer to the
        // database, which lives until the test ends.
        std::function<std::unique_ptr<XDBRecord>(const char*)> findOrCreate;
    } cases[] = {
        {"STUD", db->STUD(), [db](const char* k) { return db->STUD()->FindOrCreateByAdminKey(k); }},
        {"STAF", db->STAF(), [db](const char* k) { return db->STAF()->FindOrCreateByAdminKey(k); }},
        {"ATTC", db->ATTC(), [db](const char* k) { return db->ATTC()->FindOrCreateByAdminKey(k); }},
        {"SECT", db->SECT(), [db](const char* k) { return db->SECT()->FindOrCreateByAdminKey(k); }},
        {"CORS", db->CORS(), [db](const char* k) { return db->CORS()->FindOrCreateByAdminKey(k); }},
        {"TERM", db->TERM(), [db](const char* k) { return db->TERM()->FindOrCreateByAdminKey(k); }},
        {"CDIN", db->CDIN(), [db](const char* k) { return db->CDIN()->FindOrCreateByAdminKey(k); }},
        {"FEAC", db->FEAC(), [db](const char* k) { return db->FEAC()->FindOrCreateByAdminKey(k); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.table->OpenWrite();
        auto created = c.findOrCreate("ABC");
        // The number -1 marks a record that was newly made and is not yet stored.
        ASSERT_EQ(created->GetRecordNumber(), -1);
        c.table->StoreRecord(created.get());
        auto found = c.findOrCreate("abc");
        EXPECT_EQ(found->GetRecordNumber(), created->GetRecordNumber());
        // A key that differs by a letter, not just in case, must still miss and give a new record.
        EXPECT_EQ(c.findOrCreate("abd")->GetRecordNumber(), -1);
        c.table->Close();
    }
}

// Owner numbers compare unsigned: the after-school period, owned by no calendar, sorts last.
TEST_F(KVLDBDatabaseTest, OwnerlessRecordsSortLastInOwnerKeyOrder) {
    auto school = NewSchool();
    KVDBPeriodTable* periods = school->PERD();
    periods->OpenWrite();
    // Stored with the higher owner first, so that index order differs from storing order. The
    // default period is already record 0, which makes these records 1 and 2.
    for (std::uint32_t owner : {1u, 0u}) {
        KVDBPeriod period(school.get());
        period.SetOwnerIdx(owner);
        period.SetAdminKey("P");
        periods->StoreRecord(&period);
    }
    // Closing writes the index, and the table is then opened again with that index loaded.
    periods->Close();
    periods->OpenRead(periods->GetOwnerKeyIndex());
    XDBIndex* index = periods->GetOwnerKeyIndex();
    ASSERT_EQ(index->GetCount(), 3u);
    // Word 0 of an entry is its record number. Owners 0, 1 and 0xFFFFFFFF give records 2, 1, 0. In
    // a signed comparison the last owner would be -1 and record 0 would come first.
    EXPECT_EQ(index->GetWord(0, 0), 2u);
    EXPECT_EQ(index->GetWord(1, 0), 1u);
    EXPECT_EQ(index->GetWord(2, 0), 0u);
}

// ---- the local kinds ----

TEST_F(KVLDBDatabaseTest, ImportFilesAreFoundByTheirExactName) {
    auto school = NewSchool();
    // Both tables are of one class, so the same steps must hold for each.
    for (KVLDBImportFileTable* files : {school->IFIL(), school->UFIL()}) {
        SCOPED_TRACE(files->GetName());
        files->OpenWrite();
        auto file = files->FindOrCreateByFileName("Data.kxe");
        EXPECT_EQ(file->GetRecordNumber(), -1);
        EXPECT_STREQ(file->GetFileName(), "Data.kxe");
        // A new record has no date, and its time reads as -1 milliseconds, which keeps it distinct
        // from midnight at 0.
        EXPECT_TRUE(file->GetFileModDate().IsNone());
        EXPECT_EQ(file->GetFileModTime().Milliseconds(), -1);
        file->SetFileModDate(XDate(150000));
        file->SetFileModTime(XTime(3600000));
        files->StoreRecord(file.get());
        // Closing and opening again means that the values checked below come from the stored file.
        files->Close();

        files->OpenRead(files->GetFileNameIndex());
        // Unlike admin keys, file names must match in letter case. FindOrCreateByFileName answers
        // a miss with a new record, FindByFileName with null.
        EXPECT_EQ(files->FindOrCreateByFileName("DATA.KXE")->GetRecordNumber(), -1);
        EXPECT_EQ(files->FindByFileName("data.kxe"), nullptr);
        auto found = files->FindOrCreateByFileName("Data.kxe");
        EXPECT_EQ(found->GetRecordNumber(), 0);
        EXPECT_EQ(found->GetFileModDate().DayNumber(), 150000);
        EXPECT_EQ(found->GetFileModTime().Milliseconds(), 3600000);
        files->Close();
    }
}

TEST_F(KVLDBDatabaseTest, SectionBinLinksAreReadAsTheirKind) {
    auto school = NewSchool();
    KVLDBSecBinTable* links = school->SECT_BINS();
    links->OpenWrite();
    // The owner comes first here and the record second, while FindByRecordOwner below takes them
    // the other way round, as 9 and 4.
    auto link = links->FindOrCreate(4, 9);
    links->StoreRecord(link.get());
    auto read = links->ReadRecord(0);
    // ReadRecord returns a general record, so the cast checks that the table built its own record
    // class.
    ASSERT_NE(dynamic_cast<KVLDBSecBin*>(read.get()), nullptr);
    EXPECT_EQ(links->FindByRecordOwner(9, 4)->GetOwnerIdx(), 4u);
    // With one record stored, 0 is the only valid number. Numbers past the end or below zero give
    // null.
    EXPECT_EQ(links->ReadRecord(1), nullptr);
    EXPECT_EQ(links->ReadRecord(-1), nullptr);
}

}  // namespace
