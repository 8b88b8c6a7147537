// The top database: INFO.TBL, the school table, the existence and key rules, school folders and
// the creation of school databases; and the school database with its 79 tables.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/xexception.h"
#include "platform/path.h"
#include "recorddb/engine/coding.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdbtransform.h"
#include "recorddb/school/kvdbdatabase.h"
#include "recorddb/school/kvdbinfofile.h"
#include "recorddb/school/kvdbschool.h"
#include "recorddb/school/kvdbschooldatabase.h"
#include "school_test_util.h"

namespace {

using schooltest::ErrorOf;
using schooltest::ReadFileBytes;

// A top database whose school databases are the plain 79-table kind.
class TopDatabase : public KVDBDatabase {
public:
    TopDatabase(const XFileSpec& folder, XDBTransform* transform = nullptr)
        : KVDBDatabase(folder, 200000000, transform) {}
    // Looking up the folder checks the ID and creates the folder, so opening a school may leave an
    // empty folder behind but no table files. The new database keeps this object as its owner and
    // must not outlive it.
    std::unique_ptr<KVDBSchoolDatabase> OpenSchoolDatabase(const char* schoolId) override {
        XFileSpec folder;
        GetSchoolFolder(folder, schoolId);
        return std::make_unique<KVDBSchoolDatabase>(folder, 100000000, this);
    }
    using XDBDatabase::SetBigEndian;
};

// Adds the bytes of the key to every byte; blocks are whole words.
class AddKeyTransform : public XDBTransform {
public:
    // A null key becomes the empty one, which turns the shift off.
    void SetKey(const char* key) override { key_ = key != nullptr ? key : ""; }
    // Rounds up to a multiple of four: 5 bytes need a block of 8, while 8 stay 8.
    std::uint32_t Size(std::uint32_t n) override { return (n + 3) & ~3u; }
    // Encoding adds and decoding subtracts. The bytes wrap at 256, so decoding with the same key
    // restores each value exactly.
    void Encode(unsigned char* bytes, std::uint32_t n) override { Shift(bytes, n, 1); }
    void Decode(unsigned char* bytes, std::uint32_t n) override { Shift(bytes, n, -1); }
    const char* KeyText() const override { return key_.c_str(); }

private:
    // Repeats the key along the block, starting from its first byte on each call. The test for an
    // empty key ends the loop before key_.size() could become a division by zero.
    void Shift(unsigned char* bytes, std::uint32_t n, int sign) const {
        for (std::uint32_t i = 0; i < n && !key_.empty(); ++i)
            bytes[i] = static_cast<unsigned char>(bytes[i] + sign * key_[i % key_.size()]);
    }
    std::string key_;
};

// Writes each byte as two lower-case digits with a blank between bytes. The loop variable is
// unsigned so that bytes above 0x7F give a digit index from 0 to 15.
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// Replaces the whole file; without Truncate a shorter version would keep the tail of the longer
// one. The ASSERT leaves only this helper when it fails, and the calling test goes on.
void WriteFileBytes(const XFileSpec& spec, const std::string& bytes) {
    QFile file(platform::ToOsPathString(spec.Path()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << spec.Path();
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Four bytes with the highest first, as INFO.TBL stores its numbers: BeWord(3) is 00 00 00 03.
std::string BeWord(std::uint32_t value) {
    unsigned char b[4];
    xdb::EncodeFixed32BE(b, value);
    return std::string(reinterpret_cast<const char*>(b), 4);
}

// Gives each test an empty temporary folder, which QTemporaryDir removes afterwards, and the same
// folder as a file spec. The helpers put a top database there and add schools to it.
class KVDBTopDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The backslash at the end makes the spec name a folder; SetName and the school IDs are
        // then added behind it.
        folder_ = XFileSpec((platform::FromOsPath(dir_.path()) + "\\").c_str(), kXFileCodeUnknown,
                            kXFileCodeUnknown);
    }
    // Works on a copy, so folder_ itself stays a plain folder. A name that ends in a backslash
    // gives a subfolder.
    XFileSpec FileOf(const char* name) const {
        XFileSpec spec(folder_);
        spec.SetName(name);
        return spec;
    }
    // The argument starts with a slash, because it is appended directly to the folder path.
    bool OsExists(const QString& relative) const { return QFile::exists(dir_.path() + relative); }
    // Create writes INFO.TBL and the files of the school table. The transform, if there is one,
    // must outlive the database.
    std::unique_ptr<TopDatabase> NewTop(XDBTransform* transform = nullptr) {
        auto top = std::make_unique<TopDatabase>(folder_, transform);
        top->Create();
        return top;
    }
    // Stores a school record with this ID (and name), leaving SCHL as it was.
    static void AddSchool(KVDBDatabase* top, const char* id, const char* name,
                          std::uint32_t ordinal) {
        XDBTableState state;
        // Remembers how the table was open before switching it to writing, so that the last call
        // can put it back.
        top->SCHL()->SaveAndOpenWrite(&state);
        // An existing school is changed in place, which lets a test rename a school that
        // CreateSchoolDatabase has already registered.
        auto school = top->SCHL()->FindOrCreateById(id);
        school->SetName(name);
        school->SetCustomFieldDefOrdinal(ordinal);
        top->SCHL()->StoreRecord(school.get());
        top->SCHL()->RestoreOpenState(state);
    }

    QTemporaryDir dir_;
    XFileSpec folder_;
};

// ---- INFO.TBL ----

const char kNewInfoFile[] =
    "00 00 00 03 08 40 00 01 00 00 00 01 00 00 00 00 01 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00";

TEST_F(KVDBTopDatabaseTest, NewTopDatabaseWritesTheThirtyByteInfoFile) {
    NewTop();
    // The 30 bytes are the format number 3, the version word, a text length of 1 with its NUL, a
    // key check length of 1 with its NUL, and three reserved words: 4 + 4 + 5 + 5 + 12. The two
    // lengths therefore stand at offsets 8 and 13, which the damage test relies on.
    EXPECT_EQ(Hex(ReadFileBytes(FileOf("INFO.TBL"))), kNewInfoFile);
}

TEST(KVDBInfoFileTest, EncodesAndDecodesEveryField) {
    KVDBInfoFile info;
    info.version = XVersion("2.3.4.5");
    info.text = "note";
    info.keyCheck = "key";
    info.reserved[0] = 7;
    info.reserved[2] = 0xA0B0C0D0u;
    const std::string bytes = info.Encode(nullptr);
    // Lengths include the NUL: "note" counts 5 and "key" counts 4. The explicit sizes given to
    // std::string keep that NUL in the expected bytes.
    EXPECT_EQ(bytes, BeWord(3) + BeWord(XVersion("2.3.4.5").Word()) + BeWord(5) +
                         std::string("note", 5) + BeWord(4) + std::string("key", 4) + BeWord(7) +
                         BeWord(0) + BeWord(0xA0B0C0D0u));

    KVDBInfoFile read;
    read.Decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, "x");
    EXPECT_EQ(read.version.Word(), info.version.Word());
    EXPECT_STREQ(read.text.CStr(), "note");
    EXPECT_STREQ(read.keyCheck.CStr(), "key");
    EXPECT_EQ(read.reserved[0], 7u);
    EXPECT_EQ(read.reserved[1], 0u);
    EXPECT_EQ(read.reserved[2], 0xA0B0C0D0u);
}

TEST(KVDBInfoFileTest, TransformEncodesThePaddedKeyCheckBlock) {
    AddKeyTransform transform;
    // A key of the single byte 1 raises each encoded byte by one, which makes the expected block
    // easy to read.
    transform.SetKey("\x01");
    KVDBInfoFile info;
    info.keyCheck = "abcd";  // 5 bytes with the NUL, 8 in the block
    const std::string bytes = info.Encode(&transform);
    // The empty text still takes 4 + 1 bytes, so the key check starts at 13. Its length word holds
    // the block size 8, not the 5 bytes of the string; the NUL and the three zero padding bytes
    // become 01.
    EXPECT_EQ(bytes.substr(13, 12), BeWord(8) + std::string("bcde\x01\x01\x01\x01", 8));
    KVDBInfoFile read;
    read.Decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &transform,
                "x");
    EXPECT_STREQ(read.keyCheck.CStr(), "abcd");
}

TEST_F(KVDBTopDatabaseTest, ReadReportsAMissingFileAndSkipsAnotherFormat) {
    KVDBInfoFile info;
    // Both fields get values that no file in this test holds, so an accidental overwrite would
    // show.
    info.version = XVersion("9.9.9.9");
    info.keyCheck = "kept";
    EXPECT_FALSE(info.Read(nullptr, folder_));
    EXPECT_FALSE(QFile::exists(dir_.path() + "/INFO.TBL"));  // reading never creates it

    // Format 4 instead of 3, followed by a different version. The data ends after the text, so
    // reading on as format 3 would run out of bytes.
    WriteFileBytes(FileOf("INFO.TBL"),
                   BeWord(4) + BeWord(0x08400001) + BeWord(1) + std::string(1, '\0'));
    // True says only that the file is there. With another format number the fields keep what they
    // had.
    EXPECT_TRUE(info.Read(nullptr, folder_));
    EXPECT_EQ(info.version.Word(), XVersion("9.9.9.9").Word());
    EXPECT_STREQ(info.keyCheck.CStr(), "kept");
}

// Every damaged form of the new file throws, names the file and changes nothing.
TEST_F(KVDBTopDatabaseTest, DamagedInfoFileThrowsAndChangesNothing) {
    NewTop();
    const std::string good = ReadFileBytes(FileOf("INFO.TBL"));
    ASSERT_EQ(good.size(), 30u);
    std::vector<std::pair<std::string, std::string>> cases;
    // Cuts the file to each length from 0 to 29. There is no optional tail: even one missing byte
    // is damage.
    for (std::size_t n = 0; n < good.size(); ++n)
        cases.emplace_back("cut to " + std::to_string(n), good.substr(0, n));
    // Overwrites one length word. After the key length at 13 only 30 - 17 = 13 bytes are left, so
    // 14 is the smallest length that does not fit. The huge values catch a bounds check that works
    // with signed numbers or lets offset plus length wrap around.
    const struct {
        const char* name;
        std::size_t offset;
        std::uint32_t value;
    } words[] = {
        {"text length past the end", 8, 30},    {"text length 2^31", 8, 0x80000000u},
        {"text length 2^32-1", 8, 0xFFFFFFFFu}, {"key length past the end", 13, 14},
        {"key length 2^32-1", 13, 0xFFFFFFFFu},
    };
    for (const auto& w : words) {
        std::string bytes = good;
        // Replaces four bytes by four, so the file keeps its 30 bytes and only the length is
        // wrong.
        bytes.replace(w.offset, 4, BeWord(w.value));
        cases.emplace_back(w.name, bytes);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        WriteFileBytes(FileOf("INFO.TBL"), c.second);
        KVDBInfoFile info;
        // Known values to compare with after the failure. Even when the cut comes long after the
        // version, as with 29 bytes, nothing may have been taken over.
        info.version = XVersion("3.0.0.0");
        info.keyCheck = "before";
        const std::string error = ErrorOf([&] { info.Read(nullptr, folder_); });
        EXPECT_NE(error.find("INFO.TBL"), std::string::npos) << error;
        EXPECT_EQ(info.version.Word(), XVersion("3.0.0.0").Word());
        EXPECT_STREQ(info.keyCheck.CStr(), "before");
    }
}

// ---- existence and keys ----

TEST_F(KVDBTopDatabaseTest, ExistsNeedsTheFolderAndTheSchoolTableOrTheMarkerEntry) {
    // Either sign is enough: SCHL.TBL, or an entry named KF-1 in any case, file or folder. The
    // name has to match as a whole, so KF-10 does not count, and neither does another table.
    const struct {
        const char* name;
        const char* file;    // created in the folder, or null
        const char* folder;  // created in the folder, or null
        bool exists;
    } cases[] = {
        {"empty folder", nullptr, nullptr, false},  {"school table", "SCHL.TBL", nullptr, true},
        {"marker file", "KF-1", nullptr, true},     {"marker in lower case", "kf-1", nullptr, true},
        {"marker folder", nullptr, "KF-1", true},   {"other number", "KF-2", nullptr, false},
        {"longer number", "KF-10", nullptr, false}, {"other table", "GRUP.TBL", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per row, so that a file made for one row cannot answer for the next.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        if (c.file != nullptr) {
            // Opening for writing creates an empty file; the existence rule looks at the name and
            // not at the content.
            QFile file(dir.path() + "/" + c.file);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        if (c.folder != nullptr) {
            ASSERT_TRUE(QDir(dir.path()).mkdir(c.folder));
        }
        const XFileSpec folder((platform::FromOsPath(dir.path()) + "\\").c_str(), kXFileCodeUnknown,
                               kXFileCodeUnknown);
        TopDatabase top(folder);
        EXPECT_EQ(top.Exists(), c.exists);
    }
    // This folder was not created, which must give false and not an error.
    TopDatabase missing(FileOf("missing\\"));
    EXPECT_FALSE(missing.Exists());
}

TEST_F(KVDBTopDatabaseTest, VerifyKeyWithoutTransformIsAlwaysTrue) {
    auto top = NewTop();
    // Without a transform nothing is encoded, so there is no key that could be wrong.
    EXPECT_TRUE(top->VerifyKey());
    EXPECT_TRUE(top->VerifyKey("anything"));
}

TEST_F(KVDBTopDatabaseTest, VerifyKeyComparesTheKeyCheckReadThroughTheTransform) {
    AddKeyTransform transform;
    // The key has to be set before the database is created, because Create writes the key check
    // through the transform.
    transform.SetKey("secret");
    auto top = NewTop(&transform);
    EXPECT_TRUE(top->VerifyKey("secret"));
    EXPECT_FALSE(top->VerifyKey("Secret"));
    EXPECT_FALSE(top->VerifyKey(""));
    // Asked again after two refusals: a wrong key that was tried must not stay behind and spoil
    // the next check.
    EXPECT_TRUE(top->VerifyKey("secret"));

    // Reading a damaged file throws, but VerifyKey turns that into a plain false.
    WriteFileBytes(FileOf("INFO.TBL"), ReadFileBytes(FileOf("INFO.TBL")).substr(0, 20));
    EXPECT_FALSE(top->VerifyKey("secret"));  // damaged
    QFile::remove(dir_.path() + "/INFO.TBL");
    EXPECT_FALSE(top->VerifyKey("secret"));  // missing
    // Checking a key must not bring the removed file back.
    EXPECT_FALSE(QFile::exists(dir_.path() + "/INFO.TBL"));
}

// ---- the school table ----

TEST_F(KVDBTopDatabaseTest, SchoolTableIsFirstAndNewSchoolsStartWithOrdinalOne) {
    auto top = NewTop();
    ASSERT_GE(top->GetTableCount(), 1);
    EXPECT_EQ(top->GetTable(0), top->SCHL());
    EXPECT_STREQ(top->SCHL()->GetName(), "SCHL");
    // The same word that a new INFO.TBL carries at offset 4.
    EXPECT_EQ(top->GetVersion().Word(), 0x08400001u);

    top->SCHL()->OpenWrite();
    auto school = top->SCHL()->FindOrCreateById("North");
    EXPECT_EQ(school->GetRecordNumber(), -1);
    EXPECT_EQ(school->GetFixedSize(), 48u);
    EXPECT_STREQ(school->GetID(), "North");
    EXPECT_STREQ(school->GetName(), "North");
    // A school made by this finder starts with 1, while CreateSchoolDatabase registers with 0.
    EXPECT_EQ(school->GetCustomFieldDefOrdinal(), 1u);
    for (std::uint32_t bits : {school->GetImportedStudFields(), school->GetImportedStaffFields(),
                               school->GetImportedSectionFields(), school->GetImportedCndInFields(),
                               school->GetImportedCndOutFields(), school->GetImportedMedFields(),
                               school->GetImportedNoteFields()})
        EXPECT_EQ(bits, 0u);
    EXPECT_TRUE(school->GetLastRebuildDate().IsNone());
    // -1 milliseconds is the unset time, as opposed to 0 for midnight.
    EXPECT_EQ(school->GetLastRebuildTime().Milliseconds(), -1);
    top->SCHL()->StoreRecord(school.get());

    top->SCHL()->Close();
    // FindById searches the ID index, so the table is opened again through it.
    top->SCHL()->OpenRead(top->SCHL()->GetIdIndex());
    // School IDs are compared with their case, unlike the admin keys of calendars and incidents.
    EXPECT_EQ(top->SCHL()->FindById("north"), nullptr);
    auto found = top->SCHL()->FindById("North");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetRecordNumber(), 0);
    EXPECT_EQ(found->GetCustomFieldDefOrdinal(), 1u);
    // Another spelling is another school, so a new record comes back although "North" is stored.
    EXPECT_EQ(top->SCHL()->FindOrCreateById("NORTH")->GetRecordNumber(), -1);
}

TEST_F(KVDBTopDatabaseTest, SchoolTableFilesAndIndexes) {
    NewTop();
    for (const char* name : {"SCHL.TBL", "SCHL.UL", "SCHL.FL", "SCHL.XML", "SCHL_SCID.IDX",
                             "SCHL_NAME.IDX", "INFO.TBL"})
        EXPECT_NE(ReadFileBytes(FileOf(name)), "<missing>") << name;
    EXPECT_EQ(ReadFileBytes(FileOf("SCHL.XML")), schooltest::Golden("SCHL.XML"));
}

// ---- school folders ----

TEST_F(KVDBTopDatabaseTest, SchoolFolderIsCreatedUnderTheTopFolder) {
    TopDatabase top(folder_);
    EXPECT_FALSE(top.SchoolDatabaseExists("West"));
    EXPECT_FALSE(OsExists("/West"));  // asking creates nothing
    XFileSpec spec;
    // Fills the spec it is given and returns a reference to it, creating the folder on the way.
    XFileSpec& result = top.GetSchoolFolder(spec, "West");
    EXPECT_EQ(&result, &spec);
    EXPECT_EQ(std::string(spec.Path()), std::string(folder_.Path()) + "West\\");
    EXPECT_TRUE(spec.IsFolder());
    EXPECT_TRUE(QFileInfo(dir_.path() + "/West").isDir());
    EXPECT_TRUE(top.SchoolDatabaseExists("West"));

    // The empty ID names the top folder itself.
    top.GetSchoolFolder(spec, "");
    // Nothing is appended for the empty ID, so the path stays that of the top folder.
    EXPECT_STREQ(spec.Path(), folder_.Path());
    EXPECT_TRUE(top.SchoolDatabaseExists(""));
}

TEST_F(KVDBTopDatabaseTest, SchoolIdsThatLeaveTheTopFolderAreRefused) {
    // The top folder lies one level down, so that a folder made by an ID such as "../x" would land
    // in the temporary folder, where the listing below sees it.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("top"));
    TopDatabase top(FileOf("top\\"));
    // Refused are "..", also inside a name as in x..y, both slashes, the colon and control
    // characters including 0x7F.
    const char* const ids[] = {"..",  "../x",  "a/b",  "a\\b", "\\abs", "x..y",       "C:",
                               "a:b", "tab\t", "nl\n", "\x01", "\x7f",  "..\\..\\etc"};
    for (const char* id : ids) {
        // Shown in hex because some of the IDs hold control characters.
        SCOPED_TRACE(Hex(id));
        XFileSpec spec;
        // The four calls that take an ID must each refuse it, and do so before they create
        // anything.
        EXPECT_FALSE(ErrorOf([&] { top.GetSchoolFolder(spec, id); }).empty());
        EXPECT_FALSE(ErrorOf([&] { top.SchoolDatabaseExists(id); }).empty());
        EXPECT_FALSE(ErrorOf([&] { top.OpenSchoolDatabase(id); }).empty());
        EXPECT_FALSE(ErrorOf([&] { top.CreateSchoolDatabase(id); }).empty());
    }
    // Nothing appeared beside or inside the top folder.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"top"});
    EXPECT_TRUE(
        QDir(dir_.path() + "/top").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    // Single dots, blanks, hyphens and underscores are allowed, and so is the empty ID of the top
    // folder.
    for (const char* id : {"", "School 1", "a.b", "x-y_z"})
        EXPECT_NO_THROW(KVDBDatabase::CheckSchoolId(id)) << id;
}

// ---- creating school databases ----

TEST_F(KVDBTopDatabaseTest, CreateSchoolDatabaseRegistersTheSchoolWithOrdinalZero) {
    auto top = NewTop();
    // Does both halves of the work: it creates the school's folder with its tables and enters the
    // school in SCHL.
    top->CreateSchoolDatabase("East");
    EXPECT_TRUE(QFile::exists(dir_.path() + "/East/STUD.TBL"));
    top->SCHL()->OpenRead(top->SCHL()->GetIdIndex());
    auto school = top->SCHL()->FindById("East");
    ASSERT_TRUE(school);
    EXPECT_STREQ(school->GetName(), "East");
    // Set to 0 explicitly; a record that only came from FindOrCreateById would hold 1.
    EXPECT_EQ(school->GetCustomFieldDefOrdinal(), 0u);
}

TEST_F(KVDBTopDatabaseTest, CreateSchoolDatabaseAgainKeepsTheRecordAndEmptiesTheTables) {
    auto top = NewTop();
    top->CreateSchoolDatabase("East");
    // Gives the registered school another name and ordinal 12, so the test can tell what the
    // second creation keeps from what it resets.
    AddSchool(top.get(), "East", "East High", 12);
    {
        // The scope closes this school database before its files are created anew.
        auto school = top->OpenSchoolDatabase("East");
        school->STUD()->OpenWrite();
        KVDBStudent student(school.get());
        school->STUD()->StoreRecord(&student);
        school->STUD()->Close();
        EXPECT_EQ(school->STUD()->CountRecords(), 1u);
    }
    top->CreateSchoolDatabase("East");

    // The school is found by its ID and updated, not entered a second time.
    EXPECT_EQ(top->SCHL()->CountRecords(), 1u);
    top->SCHL()->OpenRead(top->SCHL()->GetIdIndex());
    auto school = top->SCHL()->FindById("East");
    ASSERT_TRUE(school);
    EXPECT_EQ(school->GetRecordNumber(), 0);
    EXPECT_STREQ(school->GetName(), "East High");
    // The name survives, but the ordinal goes from 12 back to 0, in step with the emptied tables.
    EXPECT_EQ(school->GetCustomFieldDefOrdinal(), 0u);
    EXPECT_EQ(top->OpenSchoolDatabase("East")->STUD()->CountRecords(), 0u);
}

TEST_F(KVDBTopDatabaseTest, CreateSchoolDatabaseRestoresTheOpenStateOfTheSchoolTable) {
    auto top = NewTop();
    KVDBSchoolTable* schl = top->SCHL();
    // Covers the ways the table can be open. Registration needs it open for writing, so each row
    // checks that the mode, and for reading the index, comes back afterwards.
    const struct {
        const char* name;
        int mode;
        XDBIndex* index;
    } cases[] = {
        {"closed", kXDBClosed, nullptr},
        {"read without index", kXDBOpenRead, nullptr},
        {"read through SCID", kXDBOpenRead, schl->GetIdIndex()},
        {"read through NAME", kXDBOpenRead, schl->GetNameIndex()},
        {"write", kXDBOpenWrite, nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts every row from the closed state, which is also all that the first row needs.
        schl->Close();
        if (c.mode == kXDBOpenRead) schl->OpenRead(c.index);
        if (c.mode == kXDBOpenWrite) schl->OpenWrite();
        // Each row registers a new ID, S0 to S4, so the final count of 5 shows that all of them
        // were stored whatever the mode was.
        top->CreateSchoolDatabase(("S" + std::to_string(n++)).c_str());
        EXPECT_EQ(schl->GetOpenMode(), c.mode);
        if (c.mode == kXDBOpenRead) {
            EXPECT_EQ(schl->GetCurrentIndex(), c.index);
        }
    }
    schl->Close();
    EXPECT_EQ(schl->CountRecords(), 5u);
}

TEST_F(KVDBTopDatabaseTest, FailedRegistrationRestoresTheOpenStateOfTheSchoolTable) {
    auto top = NewTop();
    AddSchool(top.get(), "North", "North", 1);
    KVDBSchoolTable* schl = top->SCHL();
    // Opened before the damage and through the ID index, so the bad NAME file does not matter yet.
    schl->OpenRead(schl->GetIdIndex());
    // The NAME index is loaded only for writing: its damage surfaces inside the registration.
    WriteFileBytes(FileOf("SCHL_NAME.IDX"), std::string("\x09\0\0\0", 4));
    EXPECT_FALSE(ErrorOf([&] { top->CreateSchoolDatabase("South"); }).empty());
    // The exception leaves after the table was switched to writing, so the old state has to be
    // restored on the error path too.
    EXPECT_EQ(schl->GetOpenMode(), kXDBOpenRead);
    EXPECT_EQ(schl->GetCurrentIndex(), schl->GetIdIndex());
    // The table is usable again, not just marked as open.
    EXPECT_TRUE(schl->FindById("North"));
}

// ---- the school database ----

const char* const kSchoolStems[] = {
    "ATTC",           "ATTR",      "BELL",      "BELT",      "BINS",
    "CDAT",           "CALE",      "CLAS",      "CDIN",      "CDIN_CUST",
    "CDIN_NOTE",      "CDIN_TYPE", "CDIN_TYLK", "CDOU",      "CDOU_CUST",
    "CDOU_NOTE",      "CDOU_REAS", "CDOU_STAT", "CDOU_TYPE", "CDIN_PERP",
    "CDIN_VICT",      "CDIN_WITN", "CON_TYPE",  "CORS",      "CIDF",
    "CODF",           "CDEF",      "GDEF",      "FEAC",      "GSCR",
    "LUNC",           "MECT",      "MEHT",      "PERD",      "ROOM",
    "ROTD",           "SECT",      "STAF",      "STUD",      "TERM",
    "TIMF",           "TUMP",      "TUMB",      "IMAGES",    "SECT_CUST",
    "SECT_NOTE",      "SECT_SCHE", "STAF_ADDR", "STAF_CONT", "STAF_CONT_ADDR",
    "STAF_CONT_CUST", "STAF_CUST", "STAF_MEDC", "STAF_MEDH", "STAF_NOTE",
    "STAF_PHOT",      "STAF_LICP", "STAF_SECT", "STUD_ADDR", "STUD_AGGR",
    "STUD_ADTM",      "STUD_ATFR", "STUD_BSCR", "STUD_CONT", "STUD_CONT_ADDR",
    "STUD_CONT_CUST", "STUD_CUST", "STUD_DSCH", "STUD_FEES", "STUD_LOCK",
    "STUD_MEDC",      "STUD_MEDH", "STUD_NOTE", "STUD_PHOT", "STUD_LICP",
    "STUD_SECT",      "STUD_TSCH", "AUGR",      "AUGR_TYPE",
};
// Stops the build when a stem is added or lost, before the loop below could read past the array or
// skip a table.
static_assert(sizeof kSchoolStems / sizeof kSchoolStems[0] == 79, "79 school tables");

TEST_F(KVDBTopDatabaseTest, SchoolDatabaseHasItsSeventyNineTablesInOrder) {
    TopDatabase top(folder_);
    auto school = top.OpenSchoolDatabase("A");
    // An ASSERT, because the loop uses the table number as an index into kSchoolStems.
    ASSERT_EQ(school->GetTableCount(), KVDBSchoolDatabase::kSchoolTableCount);
    for (int i = 0; i < school->GetTableCount(); ++i)
        EXPECT_STREQ(school->GetTable(i)->GetName(), kSchoolStems[i]) << i;
    EXPECT_EQ(school->GetOwner(), &top);
    // Table numbers count from 0, so STUD is the 39th table and AUGR_TYPE the last of the 79. The
    // named getters must agree with these positions.
    EXPECT_EQ(school->STUD(), school->GetTable(38));
    EXPECT_EQ(school->AUGR_TYPE(), school->GetTable(78));
    // The budget that OpenSchoolDatabase above passes in, not the 200000000 of the top database.
    EXPECT_EQ(school->GetMemoryBudget(), 100000000u);
    // Construction writes nothing.
    EXPECT_TRUE(school->Exists());
    // The folder exists because opening looked it up, but it is empty until Create is called.
    EXPECT_TRUE(
        QDir(dir_.path() + "/A").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(KVDBTopDatabaseTest, CreatedSchoolTablesHaveEveryFileAndNoRecord) {
    TopDatabase top(folder_);
    auto school = top.OpenSchoolDatabase("A");
    school->Create();
    for (int i = 0; i < school->GetTableCount(); ++i) {
        XDBTable* table = school->GetTable(i);
        SCOPED_TRACE(table->GetName());
        EXPECT_TRUE(table->DataFileExists());
        EXPECT_TRUE(table->GetSchemaFilePath().Exists());
        for (int k = 0; k < table->GetIndexCount(); ++k)
            EXPECT_TRUE(table->GetIndex(k)->GetFileName().Exists())
                << table->GetIndex(k)->GetKeyCode();
        // Only tables with records of variable length keep the .UL and .FL files; the others must
        // not have them. The cast tells the two kinds apart.
        const bool variable = dynamic_cast<XDBVariableRecTable*>(table) != nullptr;
        EXPECT_EQ(table->GetFilePath(".UL").Exists(), variable);
        EXPECT_EQ(table->GetFilePath(".FL").Exists(), variable);
        EXPECT_EQ(table->CountRecords(), 0u);
    }
    // INFO.TBL belongs to the top folder; a school has none of its own.
    EXPECT_FALSE(QFile::exists(dir_.path() + "/A/INFO.TBL"));
}

TEST_F(KVDBTopDatabaseTest, SchoolDatabaseExistsWithItsFolderOnly) {
    TopDatabase top(folder_);
    KVDBSchoolDatabase missing(FileOf("gone\\"), 1000, &top);
    EXPECT_FALSE(missing.Exists());
    // Lies in the top folder, beside the missing school folder and not in it.
    QFile stray(dir_.path() + "/STUD.TBL");  // table files elsewhere do not count
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    EXPECT_FALSE(missing.Exists());
    // Here the folder is present, and that is enough for a school; a top database would also ask
    // for SCHL.TBL or the marker entry.
    EXPECT_TRUE(KVDBSchoolDatabase(folder_, 1000, &top).Exists());
    // A school database cannot do without its owner, so the constructor throws when it gets null.
    EXPECT_FALSE(ErrorOf([&] { KVDBSchoolDatabase orphan(folder_, 1000, nullptr); }).empty());
}

TEST_F(KVDBTopDatabaseTest, SchoolDatabaseTakesTheOwnersByteOrderAndKey) {
    AddKeyTransform transform;
    transform.SetKey("k");
    auto top = NewTop(&transform);
    EXPECT_FALSE(top->OpenSchoolDatabase("B")->IsBigEndian());
    top->SetBigEndian(true);
    // Opened a second time because the byte order is taken over when the school database is made;
    // the one above was made before the change.
    auto school = top->OpenSchoolDatabase("B");
    EXPECT_TRUE(school->IsBigEndian());
    // The school folder holds no INFO.TBL, so the answer depends on the key of the owner.
    EXPECT_TRUE(school->VerifyKey());
    EXPECT_TRUE(school->VerifyKey("k"));
    EXPECT_FALSE(school->VerifyKey("j"));
}

TEST(KVDBSchoolDatabaseTest, LinkedValueTypesAreFiveToNine) {
    // 4 and 10 stand just outside the range on either side, and all ones stands for a type that
    // was not set.
    const struct {
        std::uint32_t type;
        bool linked;
    } cases[] = {{0, false}, {4, false}, {5, true},   {6, true},           {7, true},
                 {8, true},  {9, true},  {10, false}, {0xFFFFFFFFu, false}};
    for (const auto& c : cases)
        EXPECT_EQ(KVDBSchoolDatabase::IsLinkedValueType(c.type), c.linked) << c.type;
}

}  // namespace
