// Person lines through the whole import: extracts written into a temporary data folder, read by
// ImportUpdateSchools, and the school's tables read back through their record classes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/xcurrency.h"
#include "core/xfilespec.h"
#include "framework/schoolimportentry.h"
#include "framework/sismessagewriter.h"
#include "import/kvuniversalimport.h"
#include "platform/path.h"
#include "recorddb/school/kvldbdatabase.h"
#include "recorddb/school/kvldbschooldatabase.h"
#include "tests/import/import_test_support.h"

namespace {

// A null text reads as an empty string here, so the comparisons below treat a field that was not
// set and one that was set to nothing alike.
std::string S(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// One school, "school0", whose files the tests write; the import is run once per test and its
// database opened afterwards.
class PersonImport : public ImportFolderTest {
protected:
    // The base class comes first because the importer is built on its list, local folder and log.
    // The importer keeps a pointer to the list, so a school added after it was built is still seen
    // by the run.
    void SetUp() override {
        ImportFolderTest::SetUp();
        import_ = std::make_unique<KVUniversalImport>(&list_, local_.get(), nullptr, &log_, false);
        entry_ = &AddSchool();
    }
    // The database and the importer hold pointers to objects of the base class, so both are
    // released before the base class takes those down.
    void TearDown() override {
        db_.reset();
        import_.reset();
        ImportFolderTest::TearDown();
    }

    // Lines joined with CR LF.
    void Write(const QString& name, const QStringList& lines) const {
        QByteArray bytes;
        for (const QString& line : lines) bytes += line.toLatin1() + "\r\n";
        WriteFile("school0/" + name, bytes);
    }
    // Runs the import and opens the school's database; every table stays open for writing.
    void Run() {
        // Run writes nothing itself, so the files must be there before it is called, and the
        // accessors below need it to have finished. ASSERT_EQ works here because the method
        // returns void; on failure it ends Run before db_ is set.
        import_->CountPendingWork();
        QStringList results;
        ASSERT_EQ(import_->ImportUpdateSchools(&results), 0)
            << log_.lines.join("\n").toStdString() << errText_.toStdString();
        // The database is opened only after the import has finished, so the tests read what was
        // written to the school's folder and not the importer's own objects.
        XFileSpec folder;
        local_->GetSchoolFolder(folder, "S0");
        db_ = std::make_unique<KVLDBSchoolDatabase>(folder, 200000000, local_.get());
    }
    // The result is null when no student has the key, which several tests rely on to show that
    // none was made up. Each call reads the record anew and hands it to the caller.
    std::unique_ptr<KVDBStudent> Student(const char* key) {
        return Open(db_->STUD())->FindByAdminKey(key);
    }
    std::unique_ptr<KVDBStaff> Staff(const char* key) {
        return Open(db_->STAF())->FindByAdminKey(key);
    }
    // Links between records are stored as unsigned 32-bit record numbers, so the signed record
    // number is converted before it is compared with an owner, field or linked index. All bits
    // set, written ~0u or 0xFFFFFFFFu, stands for no link.
    static std::uint32_t Number(const XDBRecord& record) {
        return static_cast<std::uint32_t>(record.GetRecordNumber());
    }
    // Every record of a table, in record order.
    template <class Record, class Table>
    std::vector<std::unique_ptr<Record>> All(Table* table) {
        // Opening the table here lets a caller pass one that was not opened before.
        Open(table);
        std::vector<std::unique_ptr<Record>> records;
        for (std::uint32_t i = 0; i < table->GetRecordCount(); ++i) {
            std::unique_ptr<XDBRecord> record = table->ReadRecord(static_cast<std::int32_t>(i));
            // The cast is not checked at run time, so Record has to be the class that the table
            // really returns. Ownership moves from the base pointer to the typed one.
            records.emplace_back(static_cast<Record*>(record.release()));
        }
        return records;
    }
    // The lines at levels 3 and 4 the person store methods wrote.
    QStringList Warnings() const {
        // A log line starts with its level and a space. Only lines that mention one of the three
        // names below count, so an empty result says nothing about messages from other store
        // methods, such as those for contacts or repeated lines.
        QStringList found;
        for (const QString& line : log_.lines)
            if ((line.startsWith("3 ") || line.startsWith("4 ")) &&
                (line.contains("StoreMainPersonField") || line.contains("StoreNoteFields") ||
                 line.contains("CustomFieldTag")))
                found.append(line);
        return found;
    }

    SchoolImportEntry* entry_ = nullptr;
    // Built in SetUp and released in TearDown.
    std::unique_ptr<KVUniversalImport> import_;
    // Null until Run has opened the database.
    std::unique_ptr<KVLDBSchoolDatabase> db_;
};

// ---- names ----

TEST_F(PersonImport, NamesFromColumnsAndFullNames) {
    const struct {
        const char* key;
        const char* header;
        const char* line;
        const char* last;
        const char* first;
        const char* middle;
        const char* goesBy;
        const char* salutation;
    } cases[] = {
        // A full name is split free form; an empty first-name column after it keeps the part.
        {"1001", "StdFullName\tStdFirstName", "Smith, John A\t", "Smith", "John", "A", "John", ""},
        // Capitals are cased word by word, mixed case is kept; the first name is also the name
        // the student goes by, unless one is given.
        {"1002", "StdLastName\tStdFirstName\tStdMiddleName", "O'BRIEN\tMARY-KATE\tMcKay", "O'Brien",
         "Mary-Kate", "McKay", "Mary-Kate", ""},
        {"1003", "StdLastName\tStdFirstName\tStdGoesByName", "LEE\tROBERT\tBOB", "Lee", "Robert",
         "", "Bob", ""},
        {"1004", "StdFullName", "Dr. Alan Grant", "Grant", "Alan", "", "Alan", "Dr."},
        // Without a full name, an empty part column empties the part.
        {"1005", "StdLastName\tStdFirstName", "Wu\t", "Wu", "", "", "", ""},
    };
    // Each case has its own header, so it is written as a separate table closed by an asterisk,
    // and the columns of one case have no effect on the next.
    QStringList lines;
    for (const auto& c : cases) {
        lines << QString("StdKey\t") + c.header << QString(c.key) + "\t" + c.line << "*";
    }
    Write("students.kxe", lines);
    Run();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        std::unique_ptr<KVDBStudent> student = Student(c.key);
        // A missing student ends the test here, since the checks below read through the pointer.
        ASSERT_TRUE(student);
        EXPECT_EQ(S(student->GetLastName()), c.last);
        EXPECT_EQ(S(student->GetFirstName()), c.first);
        EXPECT_EQ(S(student->GetMiddleName()), c.middle);
        EXPECT_EQ(S(student->GetGoesByName()), c.goesBy);
        EXPECT_EQ(S(student->GetSalutation()), c.salutation);
        // The student has a line with his own key, which is what makes a record explicit, in
        // contrast to one created by a reference.
        EXPECT_TRUE(student->IsDefinedExplicit());
        // None of the headers has a StdNum column, so the ID number falls back to the key.
        EXPECT_EQ(S(student->GetIDNumber()), c.key);
    }
}

TEST_F(PersonImport, PlaceholderLastNameGivesWayToTheFirstRealName) {
    // 2001 is first named by a counselor-like reference from a staff custom column of type
    // student; its placeholder last name yields to a full name, a real one does not.
    Write("a.kxe", {"#custombasicfield Advisee \"Advisee\" STUDENT", "TchKey\tTchAdvisee",
                    "T1\t2001", "*", "StdKey\tStdFullName", "2001\tDoe, Jane", "*",
                    "StdKey\tStdFullName", "2001\tRoe, Jim", "*"});
    Run();
    std::unique_ptr<KVDBStudent> student = Student("2001");
    ASSERT_TRUE(student);
    // The first full name replaces the placeholder and the second one, on a later line, changes
    // nothing: neither the last name nor the first name moves on to the later values.
    EXPECT_EQ(S(student->GetLastName()), "Doe");
    EXPECT_EQ(S(student->GetFirstName()), "Jane");
    EXPECT_EQ(S(student->GetIDNumber()), "2001");
}

TEST_F(PersonImport, AStudentNamedOnlyByReferenceKeepsItsPlaceholder) {
    // The directive gives a key, a title and a type. The key with the owner's prefix in front is
    // the column name, so Sibling is written as StdSibling on student lines.
    Write("a.kxe", {"#custombasicfield Sibling \"Sibling\" STUDENT",
                    "StdKey\tStdLastName\tStdSibling", "1001\tAdams\t1099", "*"});
    Run();
    std::unique_ptr<KVDBStudent> sibling = Student("1099");
    ASSERT_TRUE(sibling);
    // A record created by a reference gets a tilde and its key as last name, and is not explicit
    // as long as no line of its own follows.
    EXPECT_EQ(S(sibling->GetLastName()), "~1099");
    EXPECT_FALSE(sibling->IsDefinedExplicit());
    std::unique_ptr<KVDBStudent> student = Student("1001");
    std::unique_ptr<XDBCustomFieldDef> definition = Open(db_->CDEF())->FindByImportKey("Sibling");
    ASSERT_TRUE(definition);
    std::unique_ptr<XDBCustomField> value =
        Open(db_->STUD_CUST())->FindByOwnerFieldDef(Number(*student), Number(*definition));
    ASSERT_TRUE(value);
    // The value keeps the key as text and also the record number of the student it names; 5 is the
    // value type of a link to a student.
    EXPECT_EQ(S(value->GetValue()), "1099");
    EXPECT_EQ(value->GetValueType(), 5u);
    EXPECT_EQ(value->GetLinkedIdx(), Number(*sibling));
}

// Lines of one student update one record, also with another student's line between them.
TEST_F(PersonImport, LinesOfOneStudentUpdateOneRecord) {
    // The last line of 1001 has both columns present but empty, and another student's line stands
    // before it, so the record has to be found again and not just carried over from the line
    // before.
    Write("a.kxe", {"StdKey\tStdLastName\tStdGradeLevel", "1001\tAdams\t09", "1001\tAdams\t10",
                    "1002\tBaker\t11", "1001\t\t", "*"});
    Run();
    EXPECT_EQ(Open(db_->STUD())->GetRecordCount(), 2u);
    std::unique_ptr<KVDBStudent> student = Student("1001");
    // An empty value in a name or grade level column clears what earlier lines stored: 09 became
    // 10 and then nothing. The yes/no columns tested further down behave differently and keep the
    // stored value.
    EXPECT_EQ(S(student->GetLastName()), "");
    EXPECT_EQ(S(student->GetGradeLevel()), "");
    // The empty line of the other student did not reach this record.
    EXPECT_EQ(S(Student("1002")->GetGradeLevel()), "11");
}

// A record that a later line of the same table writes again with other values keeps the later
// line's values, and both lines are named; a line repeated as it was, or another table's line,
// loses nothing and is not.
TEST_F(PersonImport, RecordsALaterLineOfOneTableOverwritesAreNamed) {
    Write("a.kxe", {"StdKey\tStdLastName",
                    "1001\tAdams",
                    "1002\tBaker",
                    "1002\tBaker",
                    "1001\tAdamson",
                    "*",
                    "StdKey\tStdSecRef",
                    "1001\tS1",
                    "1001\tS2",
                    "*",
                    "StdKey\tStdLastName",
                    "1001\tAdams",
                    "*",
                    "NoteStdRef\tNoteKey\tNoteContent",
                    "1001\t2015-02-04\tCall home",
                    "1001\t2015-02-04\tFight",
                    "*",
                    "ConStdRef\tConRelationship\tConPickup",
                    "1001\tParent\tY",
                    "1001\tParent\tN",
                    "*",
                    "MedHistStdRef\tMedHistDate\tMedHistNote",
                    "1001\t20150204\tFlu shot",
                    "1001\t20150204\tMMR",
                    "*",
                    "TchKey\tTchLastName",
                    "T1\tOkafor",
                    "T1\tOkafor-Lee",
                    "*"});
    Run();
    // Only messages with this wording are collected, so other log output of the run does not
    // disturb the comparison.
    QStringList named;
    for (const QString& line : log_.lines)
        if (line.contains("repeats line")) named << line;
    // Both lists are joined into one text so that a failure shows the messages in full. Each
    // message names the key column of its own kind, and the owner as well where the record hangs
    // off a person.
    EXPECT_EQ(named.join("\n").toStdString(),
              QStringList(
                  {"4 KVUniversalImport::StoreStudentFields: a.kxe, 5:  StdKey 1001 repeats line 2 "
                   "of this table: line 5 is kept.",
                   "4 KVUniversalImport::StoreNoteFields: a.kxe, 16:  NoteKey 2015-02-04 of "
                   "NoteStdRef 1001 repeats line 15 of this table: line 16 is kept.",
                   "4 KVUniversalImport::StoreContactFields: a.kxe, 20:  Contact Parent of "
                   "ConStdRef 1001 repeats line 19 of this table: line 20 is kept.",
                   "4 KVUniversalImport::StoreMedHistFields: a.kxe, 24:  MedHistDate 20150204 of "
                   "MedHistStdRef 1001 repeats line 23 of this table: line 24 is kept.",
                   "4 KVUniversalImport::StoreStaffFields: a.kxe, 28:  TchKey T1 repeats line 27 "
                   "of this table: line 28 is kept."})
                  .join("\n")
                  .toStdString());
    EXPECT_EQ(S(Student("1001")->GetLastName()), "Adams");
    // Both note lines have the same owner and key, so there is one note, with the content of the
    // later line.
    auto notes = All<KVDBNote>(db_->STUD_NOTE());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(S(notes[0]->GetContent()), "Fight");
}

// ---- shared student and staff columns ----

TEST_F(PersonImport, ActiveAndLeaveDate) {
    // Each row is one student with a header of his own. The dates lie far in the past or in 2099,
    // so the expected flags do not change with the day on which the test runs.
    const struct {
        const char* key;
        const char* header;
        const char* line;
        bool active;
    } cases[] = {
        // A yes or no stands whatever the line's dates say, before them or after them.
        {"1", "StdActive\tStdLeaveDate", "Y\t20000101", true},
        {"2", "StdActive\tStdLeaveDate", "N\t", false},
        {"3", "StdActive\tStdLeaveDate", "Y\t20991231", true},
        {"4", "StdLeaveDate\tStdActive", "20000101\tY", true},
        {"21", "StdLeaveDate\tStdActive", "\tN", false},
        {"22", "StdActive\tStdLeaveDate", "N\t20991231", false},
        {"23", "StdLeaveDate\tStdActive", "20991231\tN", false},
        {"24", "StdActive\tStdLeaveDate\tStdEnterDate", "N\t20100101\t20120101", false},
        // Without one the dates decide, in either order: entered again after leaving is active.
        {"25", "StdActive\tStdLeaveDate", "\t20000101", false},
        {"26", "StdLeaveDate\tStdEnterDate", "20100101\t20120101", true},
        {"27", "StdEnterDate\tStdLeaveDate", "20120101\t20100101", true},
        {"28", "StdLeaveDate\tStdEnterDate", "20120101\t20100101", false},
        {"29", "StdEnterDate\tStdLeaveDate", "20100101\t20120101", false},
        // An empty word says nothing: a new student is active, a stored flag stays.
        {"5", "StdActive", "", true},
        {"6", "StdActive", "no", false},
        // A word that is neither yes nor no says nothing either, and is named.
        {"7", "StdActive", "maybe", true},
        {"8", "StdActive\tStdActive", "N\t", false},
        // The words of a student who has left.
        {"9", "StdActive", "I", false},
        {"10", "StdActive", "Inactive", false},
        {"11", "StdActive", "W", false},
    };
    // The expected messages are built next to the lines they refer to, so rows can be added
    // without counting line numbers by hand.
    QStringList lines;
    QStringList named;
    for (const auto& c : cases) {
        // Three entries are added for each row, so directly afterwards the list's size minus one
        // is the number of the data line: 2 for the first row, 5 for the second.
        lines << QString("StdKey\t") + c.header << QString(c.key) + "\t" + c.line << "*";
        const QString word = QString(c.line);
        // This tests the first letter of the whole data line. It works because the rows with I,
        // Inactive and W have a single column, so the line is the word itself.
        if (word.startsWith('I') || word.startsWith('W'))
            named << "4 KVUniversalImport::StoreMainPersonField: a.kxe, " +
                         QString::number(lines.size() - 1) + ":  StdActive " + word +
                         " is read as not active.";
        if (word == "maybe")
            named << "4 KVUniversalImport::StoreMainPersonField: a.kxe, " +
                         QString::number(lines.size() - 1) + ":  StdActive " + word +
                         " is neither yes nor no: the value known before stands.";
    }
    // Named once a header.
    lines << "StdKey\tStdActive"
          << "12\tW"
          << "13\tW"
          << "*";
    // The block above added a header, two data lines and an asterisk, so size minus two is the
    // line of student 12. Student 13 has the same word under the same header and gets no message.
    named << "4 KVUniversalImport::StoreMainPersonField: a.kxe, " +
                 QString::number(lines.size() - 2) + ":  StdActive W is read as not active.";
    Write("a.kxe", lines);
    Run();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Student(c.key)->IsActive(), c.active);
    }
    // The word still takes effect on the line that was not named.
    EXPECT_FALSE(Student("13")->IsActive());
    // The messages are compared in order, and the log has them in the order of the file's lines,
    // which is how the expected list was built.
    EXPECT_EQ(Warnings(), named);
}

TEST_F(PersonImport, DemographicsOfStudentsAndStaff) {
    // One table for students and one for staff send columns of the same meaning under their own
    // prefixes. The values differ in case and form, so the checks show which ones are rewritten
    // before they are stored.
    Write("a.kxe",
          {"StdKey\tStdNum\tStdSex\tStdBirthdate\tStdTrack\tStdParkSpot\tStdParkPermit\tStdSSN\t"
           "StdPhotoID\tStdStateID\tStdEnterDate\tStdBusIn\tStdBusOut\tStdIsESE\tStdIsESL\t"
           "StdLanguage\tStdNameSuffix",
           "1001\tA-1001\tf\t20010203\tB\tP7\tX99\t123-45-6789\tPH1\tST1\t20140825\t4\t7\tn\t\t"
           "SPANISH\tiii",
           "*", "TchKey\tTchSex\tTchBirthdate\tTchPosition\tTchDepartment\tTchNameSuffix",
           "T1\tMale\tnonsense\tTeacher\tScience\tJR", "*"});
    Run();
    std::unique_ptr<KVDBStudent> student = Student("1001");
    // A StdNum column takes the place of the key as ID number; the staff member below has no such
    // column and gets the key.
    EXPECT_EQ(S(student->GetIDNumber()), "A-1001");
    // The letter f is stored as 2, and the word Male of the staff line as 1, so the word may be a
    // letter or spelled out and in either case.
    EXPECT_EQ(student->GetSex(), 2u);
    EXPECT_EQ(student->GetBirthDate().Format("YYYYMMDD").CStr(), std::string("20010203"));
    EXPECT_EQ(S(student->GetTrack()), "B");
    EXPECT_EQ(S(student->GetParkingSpot()), "P7");
    EXPECT_EQ(S(student->GetParkingPermit()), "X99");
    EXPECT_EQ(S(student->GetSSN()), "123-45-6789");
    EXPECT_EQ(S(student->GetPhotoID()), "PH1");
    EXPECT_EQ(S(student->GetStateID()), "ST1");
    EXPECT_EQ(student->GetEnterDate().Format("YYYYMMDD").CStr(), std::string("20140825"));
    EXPECT_EQ(S(student->GetBusIn()), "4");
    EXPECT_EQ(S(student->GetBusOut()), "7");
    // The word is stored in its full form, so n is read back as No.
    EXPECT_EQ(S(student->GetIsESE()), "No");
    EXPECT_EQ(S(student->GetIsESL()), "") << "an empty word says nothing";
    // Text in capitals is cased, so SPANISH becomes Spanish and the suffix JR below becomes Jr,
    // while the lower-case suffix iii stays as it was sent.
    EXPECT_EQ(S(student->GetLanguage()), "Spanish");
    EXPECT_EQ(S(student->GetNameSuffix()), "iii");
    std::unique_ptr<KVDBStaff> staff = Staff("T1");
    EXPECT_EQ(staff->GetSex(), 1u);
    // A date that cannot be read leaves the field without a date, and the rest of the line is
    // still stored.
    EXPECT_TRUE(staff->GetBirthDate().IsNone());
    EXPECT_EQ(S(staff->GetPosition()), "Teacher");
    EXPECT_EQ(S(staff->GetDepartment()), "Science");
    EXPECT_EQ(S(staff->GetNameSuffix()), "Jr");
    EXPECT_EQ(S(staff->GetIDNumber()), "T1");
}

// ---- columns written twice ----

// A column a header names twice (a spreadsheet edit) gives the line one value: a copy left empty
// never blanks what the other gives, and the repeat is named. Columns that group with the kind
// column before them (an address type, a communication kind) are another address's or kind's
// when a new kind column stands between them.
TEST_F(PersonImport, AColumnWrittenTwiceGivesOneValue) {
    // Both StdCity columns stand before the first address type, so they are two copies of one
    // value: 1001 fills the first copy and 1002 the second. The StdAddress1 columns each follow a
    // type column of their own and belong to different addresses.
    Write("a.kxe", {"StdKey\tStdCity\tStdLastName\tStdCity\tStdAddressTypeRef\tStdAddress1\t"
                    "StdAddressTypeRef\tStdAddress1",
                    "1001\tRiverbend\tFischer\t\tHome\t15 Mill Lane\tMail\t",
                    "1002\t\tMbeki\tHudson\tHome\t\tMail\tPO Box 7", "*",
                    "ConStdRef\tConKey\tConComKind\tConComValue\tConComKind\tConComValue\t"
                    "ConLivesWith\tConFullName\tConFullName",
                    "1001\tMOTHER\tCell\t715 555 0141\tHome\t\tY\t\tFischer, Anna", "*"});
    Run();
    KVDBAddressTable* addresses = Open(db_->STUD_ADDR());
    // A type column creates its address even when the line gives it nothing else, so the empty
    // Mail address of 1001 is expected to exist. The city belongs to Home and must not show up
    // under Mail.
    const struct {
        const char* student;
        const char* type;
        const char* city;
        const char* street;
    } expected[] = {{"1001", "Home", "Riverbend", "15 Mill Lane"},
                    {"1001", "Mail", "", ""},
                    {"1002", "Home", "Hudson", ""},
                    {"1002", "Mail", "", "PO Box 7"}};
    for (const auto& e : expected) {
        SCOPED_TRACE(std::string(e.student) + " " + e.type);
        // The student's record is read again for each row because the address is found by owner
        // number and type, not by the student's key.
        std::unique_ptr<KVDBAddress> address =
            addresses->FindByOwnerType(Number(*Student(e.student)), e.type);
        ASSERT_TRUE(address);
        EXPECT_EQ(S(address->GetCity()), e.city);
        EXPECT_EQ(S(address->GetAddr1()), e.street);
    }
    const std::uint32_t owner = Number(*Student("1001"));
    // The contact was sent as MOTHER and is found under Mother. Its full name came from the second
    // of two columns, the first being empty, so the name checks below show that the empty copy did
    // not clear it.
    std::unique_ptr<KVDBContact> mother =
        Open(db_->STUD_CONT())->FindByOwnerAdminKey(owner, "Mother");
    ASSERT_TRUE(mother);
    EXPECT_EQ(S(mother->GetFirstName()), "Anna");
    EXPECT_EQ(S(mother->GetLastName()), "Fischer");
    XDBCustomFieldDefTable* definitions = Open(db_->CDEF());
    XDBCustomFieldTable* values = Open(db_->STUD_CONT_CUST());
    std::unique_ptr<XDBCustomFieldDef> home = definitions->FindByImportKey("Home");
    ASSERT_TRUE(home);
    // Naming a communication kind is enough to create its definition, but its empty value column
    // stores no value for the contact.
    EXPECT_FALSE(values->FindByOwnerFieldDef(Number(*mother), Number(*home)));
    QStringList named;
    for (const QString& line : log_.lines)
        if (line.contains("The header names")) named.append(line);
    EXPECT_EQ(named, QStringList({"4 KVUniversalImport::ProcessHeaderLine: a.kxe, 1:  The header "
                                  "names StdCity in columns 2 and 4: an empty value in one of "
                                  "them leaves the other's.",
                                  "4 KVUniversalImport::ProcessHeaderLine: a.kxe, 5:  The header "
                                  "names ConFullName in columns 8 and 9: an empty value in one of "
                                  "them leaves the other's."}));
}

// The same values in columns of another order store the same record: a ZIP+4 column before the
// ZIP column, and with one pair of each in the header, a communication value before its kind and
// a locker's combination before its number.
TEST_F(PersonImport, NoStoredValueDependsOnTheOrderOfTheColumns) {
    // The two lists run in parallel: each value stands at the index of its column, so both must be
    // changed together.
    const QStringList columns = {"StdZip",       "StdZip4",        "StdComKind", "StdComValue",
                                 "StdLockerNum", "StdLockerCombo", "StdCity"};
    const QStringList values = {"54001", "1203",     "Cell",     "715 555 0141",
                                "C-12",  "04-18-32", "Riverbend"};
    // Reversing both lists keeps each value with its column while it puts the ZIP+4 before the
    // ZIP, the value before its kind and the combination before the locker number.
    QStringList reversedColumns = columns;
    QStringList reversedValues = values;
    std::reverse(reversedColumns.begin(), reversedColumns.end());
    std::reverse(reversedValues.begin(), reversedValues.end());
    // Each line twice: read again, it stores the same values.
    Write("a.kxe",
          {"StdKey\t" + columns.join('\t'), "1001\t" + values.join('\t'),
           "1001\t" + values.join('\t'), "*", "StdKey\t" + reversedColumns.join('\t'),
           "1002\t" + reversedValues.join('\t'), "1002\t" + reversedValues.join('\t'), "*"});
    Run();
    KVDBAddressTable* addresses = Open(db_->STUD_ADDR());
    XDBCustomFieldTable* communication = Open(db_->STUD_CUST());
    std::unique_ptr<XDBCustomFieldDef> cell = Open(db_->CDEF())->FindByImportKey("Cell");
    ASSERT_TRUE(cell);
    const auto lockers = All<KVDBLocker>(db_->STUD_LOCK());
    // Four data lines give two lockers, one for each student: the repeated line finds the stored
    // locker and does not add another.
    ASSERT_EQ(lockers.size(), 2u);
    for (const auto& locker : lockers) {
        EXPECT_EQ(S(locker->GetLockerNum()), "C-12");
        EXPECT_EQ(S(locker->GetCombo()), "04-18-32");
    }
    for (const char* key : {"1001", "1002"}) {
        SCOPED_TRACE(key);
        const std::uint32_t owner = Number(*Student(key));
        // No address type column is sent, so the columns without a slot name go to the Home
        // address.
        std::unique_ptr<KVDBAddress> home = addresses->FindByOwnerType(owner, "Home");
        ASSERT_TRUE(home);
        // The two columns are joined with a hyphen, 54001 and 1203 giving 54001-1203, in both
        // orders. Reading the line a second time must not append the last four digits again.
        EXPECT_EQ(S(home->GetZip()), "54001-1203");
        EXPECT_EQ(S(home->GetCity()), "Riverbend");
        std::unique_ptr<XDBCustomField> phone =
            communication->FindByOwnerFieldDef(owner, Number(*cell));
        ASSERT_TRUE(phone);
        // The value is formatted as a phone number in both orders, so the kind is also applied
        // when it is read after its value.
        EXPECT_EQ(S(phone->GetValue()), "(715) 555-0141");
    }
}

// ---- addresses ----

TEST_F(PersonImport, AddressesBySlotAndType) {
    // One line fills four addresses. The plain columns go to Home, the Mail and Work columns to
    // the addresses of those names, and the last StdAddress1 to Summer because a type column
    // stands before it.
    const QStringList line = {
        "StdKey\tStdAddress1\tStdCity\tStdStateProv\tStdCountry\tStdZip\tStdZip4\t"
        "StdMailAddress1\tStdMailStateProv\tStdMailZip\tStdWorkCity\tStdAddressTypeRef\t"
        "StdAddress1",
        "1001\t12 ELM STREET\tST. LOUIS\tMO\tUNITED STATES\t63101\t6789\tPO BOX 5\tMISSOURI\t"
        "63102\tclayton\tSummer\t4 Lake Road",
        "*"};
    // Importing the same line twice keeps the postal code as it was.
    Write("a.kxe", line + line);
    Run();
    std::unique_ptr<KVDBStudent> student = Student("1001");
    KVDBAddressTable* addresses = Open(db_->STUD_ADDR());
    // The table is imported twice, so the count of four also shows that the second pass updated
    // the addresses and added none.
    EXPECT_EQ(addresses->GetRecordCount(), 4u);
    std::unique_ptr<KVDBAddress> home = addresses->FindByOwnerType(Number(*student), "Home");
    ASSERT_TRUE(home);
    // The second StdAddress1 column belongs to Summer and has not replaced this street. The street
    // was sent in capitals and is stored cased word by word.
    EXPECT_EQ(S(home->GetAddr1()), "12 Elm Street");
    EXPECT_EQ(S(home->GetCity()), "St. Louis");
    // The two-letter state stays in capitals, while the spelled-out MISSOURI of the mail address
    // is cased.
    EXPECT_EQ(S(home->GetState()), "MO");
    EXPECT_EQ(S(home->GetCountry()), "United States");
    EXPECT_EQ(S(home->GetZip()), "63101-6789");
    // The last four digits are also kept in a field of their own, next to the joined postal code.
    EXPECT_EQ(S(home->GetZip4()), "6789");
    EXPECT_TRUE(home->IsImportedNow());
    std::unique_ptr<KVDBAddress> mail = addresses->FindByOwnerType(Number(*student), "Mail");
    ASSERT_TRUE(mail);
    // The casing treats PO like any other word in capitals and gives Po. A street that is sent in
    // mixed case keeps its own capitals, as the PO Box of the test above shows.
    EXPECT_EQ(S(mail->GetAddr1()), "Po Box 5");
    EXPECT_EQ(S(mail->GetState()), "Missouri");
    EXPECT_EQ(S(mail->GetZip()), "63102");
    std::unique_ptr<KVDBAddress> work = addresses->FindByOwnerType(Number(*student), "Work");
    ASSERT_TRUE(work);
    EXPECT_EQ(S(work->GetCity()), "Clayton");
    std::unique_ptr<KVDBAddress> summer = addresses->FindByOwnerType(Number(*student), "Summer");
    ASSERT_TRUE(summer);
    EXPECT_EQ(S(summer->GetAddr1()), "4 Lake Road");
}

// ---- lockers, plates, alerts, one-column notes ----

TEST_F(PersonImport, LockersPlatesAndAlerts) {
    // Student 1002 has a line with all of these columns empty, which must create no records at
    // all; the counts below would show any that it left.
    Write("a.kxe",
          {"StdKey\tStdLockerNum\tStdLockerCombo\tStdLicPlate\tStdLicPlateN\tStdMedAlert\t"
           "StdLegalAlert\tStdNote",
           "1001\tA-101\t10-20-30\tABC 123\t\tAsthma\tNo contact with father\tLikes chess",
           "1002\t\t\t\t\t\t\t", "*", "StdKey\tStdMedAlertLifeThreatening", "1002\tY", "1003\tN",
           "*", "TchKey\tTchLicPlate\tStaffMedAlert\tStaffNote", "T1\tT-1\tDiabetic\tCoach", "*"});
    Run();
    std::unique_ptr<KVDBStudent> s1 = Student("1001");
    std::unique_ptr<KVDBStudent> s2 = Student("1002");
    std::unique_ptr<KVDBStudent> s3 = Student("1003");
    auto lockers = All<KVDBLocker>(db_->STUD_LOCK());
    // The one locker belongs to 1001, with number and combination of the same line joined in a
    // single record.
    ASSERT_EQ(lockers.size(), 1u);
    EXPECT_EQ(lockers[0]->GetOwnerIdx(), Number(*s1));
    EXPECT_EQ(S(lockers[0]->GetLockerNum()), "A-101");
    EXPECT_EQ(S(lockers[0]->GetCombo()), "10-20-30");
    auto plates = All<XDBOwnedString>(db_->STUD_LICP());
    // The header has two plate columns and the second is empty, so one plate is stored. Each
    // filled column would be a record of its own.
    ASSERT_EQ(plates.size(), 1u);
    EXPECT_EQ(S(plates[0]->GetValue()), "ABC 123");

    XDBCustomFieldTable* conditions = Open(db_->STUD_MEDC());
    // A medical alert column names no condition type, so its record is stored with ~0u as the
    // field definition and has to be looked up with it.
    std::unique_ptr<XDBCustomField> alert = conditions->FindByOwnerFieldDef(Number(*s1), ~0u);
    ASSERT_TRUE(alert);
    EXPECT_EQ(S(alert->GetValue()), "Asthma");
    // The value type of a condition holds its severity: 1 is an alert and 2, below, is life
    // threatening.
    EXPECT_EQ(alert->GetValueType(), 1u);
    std::unique_ptr<XDBCustomField> life = conditions->FindByOwnerFieldDef(Number(*s2), ~0u);
    ASSERT_TRUE(life);
    // A yes in the life-threatening column has no text of its own, so a fixed text is stored as
    // the value.
    EXPECT_EQ(S(life->GetValue()), "Life threatening condition");
    EXPECT_EQ(life->GetValueType(), 2u);
    // A no creates no condition for a student who has none.
    EXPECT_FALSE(conditions->FindByOwnerFieldDef(Number(*s3), ~0u));

    KVDBNoteTable* notes = Open(db_->STUD_NOTE());
    // The legal alert is stored as a note with a fixed key, so it is found without knowing its
    // text and there can be one for each student. Its title is fixed as well and its severity is
    // 2.
    std::unique_ptr<KVDBNote> legal =
        notes->FindByOwnerAdminKey(Number(*s1), "KESTRAVANE_LEGAL_ALERT_ADMINKEY");
    ASSERT_TRUE(legal);
    EXPECT_EQ(S(legal->GetTitle()), "Legal Alert");
    EXPECT_EQ(S(legal->GetContent()), "No contact with father");
    EXPECT_EQ(legal->GetSeverity(), 2u);
    // The one-column note has a fixed key too, different from that of the legal alert, so one
    // student can hold both. The staff check below uses the same key.
    std::unique_ptr<KVDBNote> note =
        notes->FindByOwnerAdminKey(Number(*s1), "EGLETQBEDJ_MEZMZATC_DMLA_UNL");
    ASSERT_TRUE(note);
    EXPECT_EQ(S(note->GetTitle()), "Note");
    EXPECT_EQ(S(note->GetContent()), "Likes chess");
    // Empty alert and note columns create nothing.
    EXPECT_EQ(notes->GetRecordCount(), 2u);

    std::unique_ptr<KVDBStaff> staff = Staff("T1");
    auto staffPlates = All<XDBOwnedString>(db_->STAF_LICP());
    ASSERT_EQ(staffPlates.size(), 1u);
    EXPECT_EQ(staffPlates[0]->GetOwnerIdx(), Number(*staff));
    // Staff alerts, plates and notes follow the same rules as those of students but are kept in
    // the staff tables, so they are found by the staff record's number.
    EXPECT_TRUE(Open(db_->STAF_MEDC())->FindByOwnerFieldDef(Number(*staff), ~0u));
    EXPECT_TRUE(Open(db_->STAF_NOTE())
                    ->FindByOwnerAdminKey(Number(*staff), "EGLETQBEDJ_MEZMZATC_DMLA_UNL"));
    EXPECT_EQ(Warnings(), QStringList());
}

// ---- homerooms ----

TEST_F(PersonImport, HomeroomsFromTheirParts) {
    // The key of a homeroom section is built from name, room and teacher joined by hyphens, an
    // empty part leaving its place open. Blue without a room and with T7 gives Blue--T7; a room
    // R12 without name and teacher gives HomeRoom-R12- with the default name.
    Write("a.kxe", {"StdKey\tStdHRName\tStdHRTeacherRef\tStdHRRoomNum\tStdHRPeriodRef",
                    // Makes "Blue--T7" and links T7 to it; the second student reuses it.
                    "1001\tBlue\tT7\t\t", "1002\tBlue\tT7\t\t",
                    // Another teacher: another section of the same name.
                    "1003\tBlue\tT8\t\t",
                    // A room without name: "HomeRoom", its meeting has no period.
                    "1004\t\t\tR12\tBEFORE", "*"});
    Run();
    KVDBSectionTable* sections = Open(db_->SECT());
    std::unique_ptr<KVDBSection> blue7 = sections->FindByAdminKey("Blue--T7");
    std::unique_ptr<KVDBSection> blue8 = sections->FindByAdminKey("Blue--T8");
    std::unique_ptr<KVDBSection> room = sections->FindByAdminKey("HomeRoom-R12-");
    ASSERT_TRUE(blue7);
    ASSERT_TRUE(blue8);
    ASSERT_TRUE(room);
    // Four students give three sections, because the first two have the same parts and so the same
    // key.
    EXPECT_EQ(sections->GetRecordCount(), 3u);
    EXPECT_EQ(S(blue7->GetName()), "Blue");
    EXPECT_EQ(S(room->GetName()), "HomeRoom");
    // The student's homeroom is stored as the record number of the section, which is equal for the
    // two students who share it.
    EXPECT_EQ(Student("1001")->GetHomeRoomSecIdx(), Number(*blue7));
    EXPECT_EQ(Student("1002")->GetHomeRoomSecIdx(), Number(*blue7));
    EXPECT_EQ(Student("1003")->GetHomeRoomSecIdx(), Number(*blue8));
    EXPECT_EQ(Student("1004")->GetHomeRoomSecIdx(), Number(*room));
    KVDBPersonSectionTable* staffLinks = Open(db_->STAF_SECT());
    // The teachers were named only by the homeroom columns and still have staff records, each
    // linked to his section. Two lines name T7 and give one link, hence the count of two.
    EXPECT_TRUE(staffLinks->FindByOwnerRecord(Number(*Staff("T7")), Number(*blue7)));
    EXPECT_TRUE(staffLinks->FindByOwnerRecord(Number(*Staff("T8")), Number(*blue8)));
    EXPECT_EQ(staffLinks->GetRecordCount(), 2u);
    KVDBPersonSectionTable* studentLinks = Open(db_->STUD_SECT());
    // Being in a homeroom also makes the student a member of the section, one link for each of the
    // four.
    EXPECT_EQ(studentLinks->GetRecordCount(), 4u);
    EXPECT_TRUE(studentLinks->FindByOwnerRecord(Number(*Student("1002")), Number(*blue7)));
    auto meetings = All<KVDBMeeting>(db_->IMP_MEET());
    // Only the section with a room has a meeting, which carries the room. Period and term stay
    // unset at ~0u, even though the line sends a period reference.
    ASSERT_EQ(meetings.size(), 1u);
    EXPECT_EQ(meetings[0]->GetOwnerIdx(), Number(*room));
    EXPECT_EQ(meetings[0]->GetPeriodIdx(), ~0u);
    EXPECT_EQ(meetings[0]->GetTermIdx(), ~0u);
    EXPECT_EQ(meetings[0]->GetRoomIdx(), room->GetRoomIdx());
}

TEST_F(PersonImport, SectionColumnsLinkTheStudent) {
    // The first line names three sections and the second shares one of them, so three sections are
    // expected, and none of them has a line of its own.
    Write("a.kxe", {"StdKey\tStdSecRef\tStdSecRefN\tStdHRSecRef", "1001\tM101\tE201\tHR9",
                    "1002\t\tE201\t", "*"});
    Run();
    KVDBSectionTable* sections = Open(db_->SECT());
    EXPECT_EQ(sections->GetRecordCount(), 3u);
    std::unique_ptr<KVDBSection> hr = sections->FindByAdminKey("HR9");
    ASSERT_TRUE(hr);
    EXPECT_EQ(Student("1001")->GetHomeRoomSecIdx(), Number(*hr));
    // An empty homeroom column leaves the index unset.
    EXPECT_EQ(Student("1002")->GetHomeRoomSecIdx(), ~0u);
    // Three links for the first student and one for the second: the homeroom column links the
    // student to its section as the plain section columns do.
    EXPECT_EQ(Open(db_->STUD_SECT())->GetRecordCount(), 4u);
}

// ---- contacts ----

TEST_F(PersonImport, ContactFlags) {
    // The single yesNo word fills four columns of the line, so one expected value, flags, serves
    // for all four. Pickup is listed apart because its default is the opposite: a contact is
    // authorized as long as nothing is known, as rows A and D show.
    const struct {
        const char* key;
        const char* pickup;
        const char* yesNo;
        bool pickupKnown;
        bool authorized;
        bool flags;
        bool flagsKnown;  // lives with, custody, emergency
    } cases[] = {
        // Empty words, and words neither yes nor no, say nothing: a new contact keeps its
        // defaults, unknown.
        {"A", "", "", false, true, false, false},
        {"B", "Y", "1", true, true, true, true},
        {"C", "no", "N", true, false, false, true},
        {"D", "maybe", "x", false, true, false, false},
        {"E", "0", "false", true, false, false, true},
    };
    QStringList lines = {
        "ConStdRef\tConKey\tConPickup\tConLivesWith\tConHasCustody\tConIsEmergency\t"
        "ConDontContact"};
    for (const auto& c : cases)
        lines << QString("1001\t%1\t%2\t%3\t%3\t%3\t%3").arg(c.key, c.pickup, c.yesNo);
    // A later table with empty words leaves what B and C said.
    lines << "*"
          << "ConStdRef\tConKey\tConPickup\tConLivesWith\tConHasCustody\tConIsEmergency\t"
             "ConDontContact"
          << "1001\tB\t\t\t\t\t"
          << "1001\tC\t\t\t\t\t"
          << "*";
    Write("a.kxe", lines);
    Run();
    const std::uint32_t owner = Number(*Student("1001"));
    KVDBContactTable* contacts = Open(db_->STUD_CONT());
    // The tables after the first one sent empty words for B and C, so these checks read the state
    // after the second pass.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        std::unique_ptr<KVDBContact> contact = contacts->FindByOwnerAdminKey(owner, c.key);
        ASSERT_TRUE(contact);
        // Known and authorized have to be read together: for A, authorized is true with known
        // false, which is the default, while for C the word no gives known true and authorized
        // false.
        EXPECT_EQ(contact->GetPickupKnown(), c.pickupKnown);
        EXPECT_EQ(contact->GetPickupAuthorized(), c.authorized);
        EXPECT_EQ(contact->GetLivesWith(), c.flags);
        EXPECT_EQ(contact->GetHasCustody(), c.flags);
        EXPECT_EQ(contact->GetIsEmergency(), c.flags);
        // The don't-contact flag is checked by its value alone, while the three below also have a
        // flag that tells a real no from silence.
        EXPECT_EQ(contact->GetDontCall(), c.flags);
        EXPECT_EQ(contact->GetLivesWithKnown(), c.flagsKnown);
        EXPECT_EQ(contact->GetHasCustodyKnown(), c.flagsKnown);
        EXPECT_EQ(contact->GetIsEmergencyKnown(), c.flagsKnown);
    }
}

// The other yes/no words of a person: an empty one leaves what an earlier line said.
TEST_F(PersonImport, EmptyPersonFlagsLeaveTheStoredValue) {
    // The two headers are the same, so the difference lies in the words alone: the second line has
    // a column for each flag but nothing in it.
    Write("a.kxe", {"StdKey\tStdIsESE\tStdIsESL\tStdMedAlertLifeThreatening", "1001\tY\tN\tY", "*",
                    "StdKey\tStdIsESE\tStdIsESL\tStdMedAlertLifeThreatening", "1001\t\t\t", "*"});
    Run();
    std::unique_ptr<KVDBStudent> student = Student("1001");
    EXPECT_EQ(S(student->GetIsESE()), "Yes");
    EXPECT_EQ(S(student->GetIsESL()), "No");
    std::unique_ptr<XDBCustomField> alert =
        Open(db_->STUD_MEDC())->FindByOwnerFieldDef(Number(*student), ~0u);
    ASSERT_TRUE(alert);
    // Still 2, the life-threatening severity: the empty word neither removed the condition nor
    // lowered it.
    EXPECT_EQ(alert->GetValueType(), 2u);
}

// A yes/no column reads -1 (the true of database exports) as yes. Any other word that is neither
// yes nor no says nothing, as an empty one: the value an earlier line (or night) gave stands, or a
// new record's default; the first such word under a header is named.
TEST_F(PersonImport, WordsNeitherYesNorNoLeaveTheStoredValue) {
    const char* students = "StdKey\tStdActive\tStdIsESE\tStdIsESL\tStdMedAlertLifeThreatening";
    const char* contacts =
        "ConStdRef\tConKey\tConPickup\tConLivesWith\tConHasCustody\tConIsEmergency\t"
        "ConDontContact";
    Write("a.kxe", {students, "1001\tN\tY\tN\tY", "1002\tN\tN\tN\tN", "*", contacts,
                    "1001\tA\tY\tY\tY\tY\tY", "1001\tB\tN\tN\tN\tN\tN", "*", students,
                    "1001\tX\t?\tmaybe\tX", "1002\t-1\t-1\t-1\t-1", "*", contacts,
                    "1001\tA\tX\tX\tX\tX\tX", "1001\tB\t-1\t-1\t-1\t-1\t-1", "*"});
    Run();
    std::unique_ptr<KVDBStudent> kept = Student("1001");
    std::unique_ptr<KVDBStudent> yes = Student("1002");
    // N was stored first and the later X did not change it. A new student would be active by
    // default, so this also shows that the word does not reset the flag.
    EXPECT_FALSE(kept->IsActive());
    EXPECT_EQ(S(kept->GetIsESE()), "Yes");
    EXPECT_EQ(S(kept->GetIsESL()), "No");
    EXPECT_TRUE(yes->IsActive());
    EXPECT_EQ(S(yes->GetIsESE()), "Yes");
    EXPECT_EQ(S(yes->GetIsESL()), "Yes");
    XDBCustomFieldTable* alerts = Open(db_->STUD_MEDC());
    EXPECT_EQ(alerts->FindByOwnerFieldDef(Number(*kept), ~0u)->GetValueType(), 2u);
    // This student had a no first, and the later -1 creates the condition.
    EXPECT_EQ(alerts->FindByOwnerFieldDef(Number(*yes), ~0u)->GetValueType(), 2u);
    const std::uint32_t owner = Number(*kept);
    KVDBContactTable* table = Open(db_->STUD_CONT());
    // Both contacts end with the same flags for different reasons: A keeps its yes through the
    // unreadable words, and B changes from no to yes through -1.
    for (const char* key : {"A", "B"}) {
        SCOPED_TRACE(key);
        std::unique_ptr<KVDBContact> contact = table->FindByOwnerAdminKey(owner, key);
        ASSERT_TRUE(contact);
        EXPECT_TRUE(contact->GetPickupKnown());
        EXPECT_TRUE(contact->GetPickupAuthorized());
        EXPECT_TRUE(contact->GetLivesWith());
        EXPECT_TRUE(contact->GetHasCustody());
        EXPECT_TRUE(contact->GetIsEmergency());
        EXPECT_TRUE(contact->GetDontCall());
    }
    QStringList named;
    for (const QString& line : log_.lines)
        if (line.contains("neither yes nor no")) named.append(line);
    EXPECT_EQ(named,
              QStringList({"4 KVUniversalImport::StoreMainPersonField: a.kxe, 10:  StdActive X is "
                           "neither yes nor no: the value known before stands.",
                           "4 KVUniversalImport::StoreContactFields: a.kxe, 14:  ConPickup X is "
                           "neither yes nor no: the value known before stands."}));
}

TEST_F(PersonImport, ContactsOfStudentsAndStaffWithNamesAndAddresses) {
    // No student or staff line is in the file, so both owners exist only through the contacts'
    // references. The student contacts have no ConKey column and the staff contact has one, which
    // decides how they are found below.
    Write("a.kxe",
          {"ConStdRef\tConRelationship\tConFullName\tConAddress1\tConZip\tConCallOrder\t"
           "ConComKind\tConComValue",
           "1001\tMOTHER\tCarter, Helen\t9 OAK AVE\t55311\t1\tCell\t(612) 555-0101",
           "1001\tFATHER\tCarter, James\t\t\tx\tEmail\tJAMES@EXAMPLE.COM", "*",
           "ConTchRef\tConKey\tConLastName\tConFirstName", "T1\tSPOUSE\tOKAFOR\tDAVID", "*"});
    Run();
    std::unique_ptr<KVDBStudent> student = Student("1001");
    ASSERT_TRUE(student);
    // The owner was created by the reference and has the placeholder last name, a tilde followed
    // by the key.
    EXPECT_EQ(S(student->GetLastName()), "~1001");
    KVDBContactTable* contacts = Open(db_->STUD_CONT());
    // Without ConKey the key is the relationship, cased, then two hyphens and the full name as it
    // was sent.
    std::unique_ptr<KVDBContact> mother =
        contacts->FindByOwnerAdminKey(Number(*student), "Mother--Carter, Helen");
    ASSERT_TRUE(mother);
    EXPECT_TRUE(mother->IsDefinedExplicit());
    EXPECT_EQ(S(mother->GetRelationship()), "Mother");
    EXPECT_EQ(S(mother->GetLastName()), "Carter");
    EXPECT_EQ(S(mother->GetFirstName()), "Helen");
    std::unique_ptr<KVDBContact> father =
        contacts->FindByOwnerAdminKey(Number(*student), "Father--Carter, James");
    ASSERT_TRUE(father);
    std::unique_ptr<KVDBAddress> address =
        Open(db_->STUD_CONT_ADDR())->FindByOwnerType(Number(*mother), "Home");
    // The address columns of a contact line go to the contact's own address table, under the Home
    // type since no type was sent.
    ASSERT_TRUE(address);
    EXPECT_EQ(S(address->GetAddr1()), "9 Oak Ave");
    EXPECT_EQ(S(address->GetZip()), "55311");
    std::unique_ptr<XDBCustomFieldDef> cell = Open(db_->CDEF())->FindByImportKey("Cell");
    ASSERT_TRUE(cell);
    // Field type 1 marks a definition that was created by a communication kind.
    EXPECT_EQ(cell->GetFieldType(), 1u);
    std::unique_ptr<XDBCustomField> phone =
        Open(db_->STUD_CONT_CUST())->FindByOwnerFieldDef(Number(*mother), Number(*cell));
    ASSERT_TRUE(phone);
    // The number was sent in the form in which phone numbers are stored, so it comes back
    // unchanged, with value type 1.
    EXPECT_EQ(S(phone->GetValue()), "(612) 555-0101");
    EXPECT_EQ(phone->GetValueType(), 1u);
    std::unique_ptr<XDBCustomFieldDef> email = Open(db_->CDEF())->FindByImportKey("Email");
    std::unique_ptr<XDBCustomField> mail =
        Open(db_->STUD_CONT_CUST())->FindByOwnerFieldDef(Number(*father), Number(*email));
    ASSERT_TRUE(mail);
    // An e-mail address is put in lower case and has value type 2. The import tells it from a
    // phone number without a type column.
    EXPECT_EQ(S(mail->GetValue()), "james@example.com");
    EXPECT_EQ(mail->GetValueType(), 2u);

    std::unique_ptr<KVDBStaff> staff = Staff("T1");
    ASSERT_TRUE(staff);
    // This contact was sent with a ConKey, so the key alone finds it, and its name has no part in
    // the key.
    std::unique_ptr<KVDBContact> spouse =
        Open(db_->STAF_CONT())->FindByOwnerAdminKey(Number(*staff), "Spouse");
    ASSERT_TRUE(spouse);
    EXPECT_EQ(S(spouse->GetLastName()), "Okafor");
    EXPECT_EQ(S(spouse->GetFirstName()), "David");
}

// Without ConKey, two contacts of one student are told apart by relationship and name.
TEST_F(PersonImport, ContactsWithoutKeysAreKeyedByRelationshipAndName) {
    // The keys list what each header can build from: relationship and full name, relationship with
    // last and first name, or the first name alone when nothing else is sent. The parts are joined
    // with two hyphens, as in Parent--Fischer--Anna.
    const struct {
        const char* header;
        const char* lines[2];
        const char* keys[2];
    } cases[] = {
        {"ConRelationship\tConFullName\tConPickup\tConHasCustody",
         {"PARENT\tFischer, Anna\tY\tY", "PARENT\tFischer, Jonas\tN\tN"},
         {"Parent--Fischer, Anna", "Parent--Fischer, Jonas"}},
        {"ConRelationship\tConLastName\tConFirstName\tConPickup\tConHasCustody",
         {"Parent\tFischer\tAnna\tY\tY", "Parent\tFischer\tJonas\tN\tN"},
         {"Parent--Fischer--Anna", "Parent--Fischer--Jonas"}},
        {"ConFirstName\tConPickup\tConHasCustody",
         {"Anna\tY\tY", "Jonas\tN\tN"},
         {"Anna", "Jonas"}},
        // ConKey tells them apart where it is sent.
        {"ConKey\tConRelationship\tConFullName\tConPickup\tConHasCustody",
         {"M\tParent\tFischer, Anna\tY\tY", "F\tParent\tFischer, Jonas\tN\tN"},
         {"M", "F"}},
    };
    QStringList lines;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        lines << QString("ConStdRef\t") + cases[i].header;
        // Both lines of a case go to the same student, 1001 plus the index of the case, so only
        // the contact key can keep them apart.
        for (const char* line : cases[i].lines) lines << QString::number(1001 + i) + "\t" + line;
        lines << "*";
    }
    Write("a.kxe", lines);
    Run();
    KVDBContactTable* contacts = Open(db_->STUD_CONT());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].header);
        const std::uint32_t owner = Number(*Student(std::to_string(1001 + i).c_str()));
        std::unique_ptr<KVDBContact> anna = contacts->FindByOwnerAdminKey(owner, cases[i].keys[0]);
        std::unique_ptr<KVDBContact> jonas = contacts->FindByOwnerAdminKey(owner, cases[i].keys[1]);
        ASSERT_TRUE(anna);
        ASSERT_TRUE(jonas);
        EXPECT_EQ(S(anna->GetFirstName()), "Anna");
        // The two lines of a case differ in their flags, so if they were merged into one contact,
        // one of them would have the other's pickup right or custody.
        EXPECT_TRUE(anna->MayPickUp());
        EXPECT_TRUE(anna->GetHasCustody());
        EXPECT_EQ(S(jonas->GetFirstName()), "Jonas");
        EXPECT_FALSE(jonas->MayPickUp());
        EXPECT_FALSE(jonas->GetHasCustody());
    }
    // Two contacts for each case and no more: no line was merged and none was stored twice.
    EXPECT_EQ(contacts->GetRecordCount(), 2 * std::size(cases));
}

// ---- communication values ----

TEST_F(PersonImport, CommunicationKindsAndValues) {
    // The line holds three kinds. The first has a phone number to be formatted, the second a
    // number that NOFORMAT leaves alone, and the third no value.
    Write("a.kxe", {"StdKey\tStdComKind\tStdComValue\tStdComKind\tStdComValue\tStdComValType\t"
                    "StdComKind\tStdComValue",
                    // A value without a kind before it is not stored; an empty value keeps its kind
                    // pending for the next value column.
                    "1001\tCell\t555 1234\tHOME PHONE\t612.555.0100\tNOFORMAT\tpager\t", "*"});
    Run();
    const std::uint32_t owner = Number(*Student("1001"));
    XDBCustomFieldDefTable* definitions = Open(db_->CDEF());
    XDBCustomFieldTable* values = Open(db_->STUD_CUST());
    // Type 1 is a phone number, so 555 1234 is stored as 555-1234. With NOFORMAT the text stays as
    // it was sent and the type is 0. The kind is found under its cased name, Home Phone for HOME
    // PHONE.
    const struct {
        const char* kind;
        const char* value;
        std::uint32_t type;
    } cases[] = {{"Cell", "555-1234", 1}, {"Home Phone", "612.555.0100", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::unique_ptr<XDBCustomFieldDef> definition = definitions->FindByImportKey(c.kind);
        ASSERT_TRUE(definition);
        EXPECT_EQ(S(definition->GetTitle()), c.kind);
        EXPECT_EQ(definition->GetFieldType(), 1u);
        EXPECT_EQ(definition->GetOrdinal(), 0u);
        std::unique_ptr<XDBCustomField> value =
            values->FindByOwnerFieldDef(owner, Number(*definition));
        ASSERT_TRUE(value);
        EXPECT_EQ(S(value->GetValue()), c.value);
        EXPECT_EQ(value->GetValueType(), c.type);
    }
    std::unique_ptr<XDBCustomFieldDef> pager = definitions->FindByImportKey("Pager");
    // The kind was defined by its column, but its empty value stored nothing, so the student has
    // two values and not three.
    ASSERT_TRUE(pager);
    EXPECT_FALSE(values->FindByOwnerFieldDef(owner, Number(*pager)));
    EXPECT_EQ(values->GetRecordCount(), 2u);
}

// Every link type in a value column of every custom-field kind of every owner, each in a header
// of its own: the value names the record of its key (created when missing), whatever tables the
// header's key opens; values cleaned as communication values name none.
TEST_F(PersonImport, CustomValuesOfEveryLinkTypeNameTheirRecordsForEveryOwner) {
    // The position matters: the entry at index t has the value type t + 5, and the loops and
    // checks below calculate with that.
    const char* const types[] = {"STUDENT", "STAFF", "SECTION", "INCIDENT"};  // 5 to 8
    // The values are used as indexes into valueTables further down, so the two lists must keep the
    // same order.
    enum Owner { kStudent, kStaff, kStudentContact, kStaffContact, kSection, kIncident, kOutcome };
    // An outcome is the one owner with two key columns, its own and its incident's. The conduct
    // owners also name their kind column without Com, which is why that part is listed for each
    // row.
    const struct {
        Owner owner;
        const char* key;      // the key columns of the header
        const char* prefix;   // of the owner's column names
        const char* comKind;  // the communication kind column, after the prefix
    } owners[] = {{kStudent, "StdKey", "Std", "ComKind"},
                  {kStaff, "TchKey", "Tch", "ComKind"},
                  {kStudentContact, "ConStdRef", "Con", "ComKind"},
                  {kStaffContact, "ConTchRef", "Con", "ComKind"},
                  {kSection, "SecKey", "Sec", "ComKind"},
                  {kIncident, "CndInKey", "CndIn", "Kind"},
                  {kOutcome, "CndOutKey\tCndOutInRef", "CndOut", "Kind"}};
    // The directives of persons and their columns' names; communication and hidden values are
    // cleaned, and so are the basic values of sections.
    const struct {
        // A cleaned value is treated as text, so it links to no record even though its column has
        // a link type. Only the basic kind differs between sections and the other owners.
        const char* directive;
        const char* name;
        bool cleaned;
        bool cleanedForSections;
    } personKinds[] = {
        {"#custombasicfield", "Ba", false, true}, {"#customidfield", "Id", false, true},
        {"#customcomfield", "Co", true, true},    {"#customschoolfield", "Sc", false, false},
        {"#custommedfield", "Me", false, false},  {"#customhiddenfield", "Hi", true, true}};
    // Holds what the check needs for one table of the file. Its index in the vector is also the
    // number in its keys and in its target, so the order of the entries must not change after the
    // file has been written.
    struct Case {
        Owner owner;
        std::string definition;  // ImportKey of the definition
        int type;
        bool linked;
    };
    std::vector<Case> cases;
    QStringList directives;
    QStringList tables;
    // Adds one table to the file together with its expectation. For the case numbered 12 the owner
    // is P12, or O12 with the incident I12 for an outcome.
    const auto add = [&](const auto& o, const std::string& column, const std::string& value,
                         const std::string& definition, int type, bool linked) {
        // Taken before the case is added, so it is the index that the case is about to get. The
        // callers build their target names from the same size before they call.
        const std::string n = std::to_string(cases.size());
        // The owner's keys: the outcome's incident is keyed like the incident owners.
        const std::string keys = o.owner == kOutcome ? "O" + n + "\tI" + n : "P" + n;
        tables << QString::fromStdString(std::string(o.key) + "\t" + column)
               << QString::fromStdString(keys + "\t" + value) << "*";
        cases.push_back({o.owner, definition, type, linked});
    };
    for (int t = 0; t < 4; ++t) {
        // Each link type gets one column definition per directive, named by the short name and the
        // type number: Ba5 is a basic column that links to students. The directives are written
        // ahead of the tables that use their columns.
        const std::string type = types[t];
        const std::string digit = std::to_string(t + 5);
        for (const auto& kind : personKinds)
            directives << QString::fromStdString(std::string(kind.directive) + " " + kind.name +
                                                 digit + " \"Link\" " + type);
        directives << QString::fromStdString("#customcndinfield In" + digit + " \"Link\" " + type)
                   << QString::fromStdString("#customcndoutfield Ou" + digit + " \"Link\" " + type);
    }
    // Five owners with seven columns for each of four types give 140 cases, and the two conduct
    // owners with two columns for each type give 16, so 156 tables are written.
    for (const auto& o : owners) {
        const bool conduct = o.owner == kIncident || o.owner == kOutcome;
        for (int t = 0; t < 4; ++t) {
            const int type = t + 5;
            const std::string digit = std::to_string(type);
            // Incidents and outcomes have a directive of their own and none of the person kinds,
            // so they have one custom column for each type.
            if (conduct) {
                const std::string name = (o.owner == kIncident ? "In" : "Ou") + digit;
                const std::string target = "T" + std::to_string(cases.size());
                add(o, o.prefix + name, target, name, type, true);
            } else {
                for (const auto& kind : personKinds) {
                    const std::string name = kind.name + digit;
                    const std::string target = "T" + std::to_string(cases.size());
                    const bool cleaned =
                        o.owner == kSection ? kind.cleanedForSections : kind.cleaned;
                    add(o, o.prefix + name, target, name, type, !cleaned);
                }
            }
            // A communication value names a person or a section, never an incident.
            const std::string kindName = "Kind" + std::to_string(cases.size());
            const std::string columns = std::string(o.prefix) + o.comKind + "\t" + o.prefix +
                                        (conduct ? "Value\t" : "ComValue\t") + o.prefix +
                                        (conduct ? "ValType" : "ComValType");
            // The case is expected to link for students, staff and sections, and not for type 8,
            // the incident.
            add(o, columns, kindName + "\tT" + std::to_string(cases.size()) + "\t" + types[t],
                kindName, type, type != 8);
        }
    }
    Write("a.kxe", directives + tables);
    Run();
    // Checked before the records, so that a column name that was not recognized shows up as a
    // message and not as a missing value.
    EXPECT_EQ(Warnings(), QStringList());

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.definition);
        // Incidents and outcomes keep their definitions in separate tables, while persons,
        // contacts and sections share one.
        XDBCustomFieldDefTable* definitions = Open(c.owner == kIncident  ? db_->CIDF()
                                                   : c.owner == kOutcome ? db_->CODF()
                                                                         : db_->CDEF());
        XDBCustomFieldTable* const valueTables[] = {
            db_->STUD_CUST(), db_->STAF_CUST(), db_->STUD_CONT_CUST(), db_->STAF_CONT_CUST(),
            db_->SECT_CUST(), db_->CDIN_CUST(), db_->CDOU_CUST()};
        std::unique_ptr<XDBCustomFieldDef> definition =
            definitions->FindByImportKey(c.definition.c_str());
        ASSERT_TRUE(definition);
        std::unique_ptr<XDBCustomField> value;
        // The owner's key is not needed: within one value table each definition is used by a
        // single case, so at most one record matches.
        for (auto& record : All<XDBCustomField>(valueTables[c.owner]))
            if (record->GetFieldDefIdx() == Number(*definition)) value = std::move(record);
        ASSERT_TRUE(value);
        const std::string target = "T" + std::to_string(i);
        // The text is stored the same way whether or not the value links; a target such as T12
        // passes through the cleaning unchanged.
        EXPECT_EQ(S(value->GetValue()), target);
        if (!c.linked) {
            // No link may be stored here, and the value type is left unchecked for these cases.
            EXPECT_EQ(value->GetLinkedIdx(), 0xFFFFFFFFu);
            continue;
        }
        std::uint32_t expected = 0xFFFFFFFFu;
        // The target has no line of its own, so it exists only if the value created it. Number 5
        // is looked up among students, 6 among staff, 7 among sections and 8 among incidents.
        if (c.type == 5) expected = Number(*Student(target.c_str()));
        if (c.type == 6) expected = Number(*Staff(target.c_str()));
        if (c.type == 7) expected = Number(*Open(db_->SECT())->FindByAdminKey(target.c_str()));
        if (c.type == 8) expected = Number(*Open(db_->CDIN())->FindByAdminKey(target.c_str()));
        EXPECT_EQ(value->GetLinkedIdx(), expected);
        EXPECT_EQ(value->GetValueType(), static_cast<std::uint32_t>(c.type));
    }
}

// A communication value whose type names a record is that record's key, as the school wrote it:
// never cleaned as a phone number first, so it names the record of that key.
TEST_F(PersonImport, LinkTypedCommunicationValuesAreKeysNotPhoneNumbers) {
    // The records that are named have lines of their own ahead of the values, and two of the
    // student keys have as many digits as a phone number, seven and ten.
    Write("a.kxe", {"StdKey\tStdLastName", "5551234\tSeven", "2015000123\tTen", "S1\tOne", "*",
                    "TchKey\tTchLastName", "EXT9\tNine", "*", "SecKey\tSecName", "X1\tSec One", "*",
                    "StdKey\tStdComKind\tStdComValue\tStdComValType",
                    "S1\tFriend\t5551234\tSTUDENT", "S1\tPal\t2015000123\tSTUDENT",
                    "S1\tTutor\tEXT9\tSTAFF", "S1\tClass\tX1\tSECTION", "*"});
    Run();
    const std::uint32_t owner = Number(*Student("S1"));
    XDBCustomFieldDefTable* definitions = Open(db_->CDEF());
    XDBCustomFieldTable* values = Open(db_->STUD_CUST());
    const struct {
        const char* kind;
        const char* key;
        std::uint32_t type;
        std::uint32_t linked;
    } cases[] = {
        {"Friend", "5551234", 5, Number(*Student("5551234"))},
        {"Pal", "2015000123", 5, Number(*Student("2015000123"))},
        {"Tutor", "EXT9", 6, Number(*Staff("EXT9"))},
        {"Class", "X1", 7, Number(*Open(db_->SECT())->FindByAdminKey("X1"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::unique_ptr<XDBCustomFieldDef> definition = definitions->FindByImportKey(c.kind);
        ASSERT_TRUE(definition);
        std::unique_ptr<XDBCustomField> value =
            values->FindByOwnerFieldDef(owner, Number(*definition));
        ASSERT_TRUE(value);
        EXPECT_EQ(S(value->GetValue()), c.key);
        EXPECT_EQ(value->GetValueType(), c.type);
        EXPECT_EQ(value->GetLinkedIdx(), c.linked);
    }
    // These are the forms the two numeric keys would take as phone numbers. A student under either
    // of them would mean that the value was cleaned before its record was looked up.
    EXPECT_FALSE(Student("555-1234"));
    EXPECT_FALSE(Student("(201) 500-0123"));
    // The three students and one staff member of the first tables are still the only ones.
    EXPECT_EQ(db_->STUD()->GetRecordCount(), 3u);
    EXPECT_EQ(Open(db_->STAF())->GetRecordCount(), 1u);
}

// A communication kind decides what its value and the value's type are, wherever the three
// columns stand on the line: in every order the value is the kind's, of the type given.
TEST_F(PersonImport, CommunicationKindsTakeTheirValuesAndTypesInAnyColumnOrder) {
    // All six orders of three columns. The short name Kind stands for StdComKind, and the other
    // two get the Std prefix when the header is built.
    const char* const orders[][3] = {
        {"Kind", "ComValue", "ComValType"}, {"Kind", "ComValType", "ComValue"},
        {"ComValue", "Kind", "ComValType"}, {"ComValue", "ComValType", "Kind"},
        {"ComValType", "Kind", "ComValue"}, {"ComValType", "ComValue", "Kind"},
    };
    // The student who is referred to has a line of his own first. His key looks like a phone
    // number, so an order in which the type came too late would store 555-1234.
    QStringList lines{"StdKey\tStdLastName", "5551234\tSeven", "*"};
    for (std::size_t i = 0; i < std::size(orders); ++i) {
        QStringList columns{"StdKey"};
        QStringList values{"S" + QString::number(i)};
        // Column and value are added in the same step, so they stay paired in each order. Row i
        // belongs to the student with the key S and i.
        for (const char* column : orders[i]) {
            const QString name(column);
            columns << (name == "Kind" ? QString("StdComKind") : "Std" + name);
            values << (name == "Kind" ? "Friend" : name == "ComValue" ? "5551234" : "STUDENT");
        }
        lines << columns.join('\t') << values.join('\t') << "*";
    }
    Write("a.kxe", lines);
    Run();
    // All six lines use the same kind, so there is one definition and the values differ by owner.
    std::unique_ptr<XDBCustomFieldDef> definition = Open(db_->CDEF())->FindByImportKey("Friend");
    ASSERT_TRUE(definition);
    XDBCustomFieldTable* values = Open(db_->STUD_CUST());
    for (std::size_t i = 0; i < std::size(orders); ++i) {
        SCOPED_TRACE(std::string(orders[i][0]) + " " + orders[i][1] + " " + orders[i][2]);
        const std::string key = "S" + std::to_string(i);
        auto owner = Student(key.c_str());
        ASSERT_TRUE(owner);
        std::unique_ptr<XDBCustomField> value =
            values->FindByOwnerFieldDef(Number(*owner), Number(*definition));
        ASSERT_TRUE(value);
        EXPECT_EQ(S(value->GetValue()), "5551234");
        // 5 is the link to a student; with the kind or the type ignored in some order, the value
        // would have another type or no record number.
        EXPECT_EQ(value->GetValueType(), 5u);
        EXPECT_EQ(value->GetLinkedIdx(), Number(*Student("5551234")));
    }
}

// A currency value is an amount only as an extract writes amounts; any other text is said to be
// none and stored as no value. A currency value may be negative.
TEST_F(PersonImport, CurrencyCustomValuesAreTheTextsAmountOrNone) {
    // The first three texts are amounts and the rest are not: thousands separators, decimal
    // commas, parentheses and letters are all refused. The check below tells the two groups apart
    // by index, so a new valid text has to go in among the first ones.
    const char* const texts[] = {"12.5", "$1234",    "-3.25",   "1,234", "$1,234",  "1,000,000",
                                 "2,50", "1.234,56", "(12.50)", "ZZ214", "1,234.56"};
    const char* const amounts[] = {"12.5", "1234", "-3.25"};  // of the first three
    QStringList lines{"#custombasicfield Bal \"Balance\" CURRENCY", "StdKey\tStdBal"};
    // Each text is stored twice, for student B and its index through a custom column and for
    // student C and its index through a communication value.
    for (std::size_t i = 0; i < std::size(texts); ++i)
        lines << "B" + QString::number(i) + "\t" + texts[i];
    lines << "*"
          << "StdKey\tStdComKind\tStdComValue\tStdComValType";
    for (std::size_t i = 0; i < std::size(texts); ++i)
        lines << "C" + QString::number(i) + "\tOwed\t" + texts[i] + "\tCURRENCY";
    Write("a.kxe", lines);
    Run();
    XDBCustomFieldDefTable* definitions = Open(db_->CDEF());
    XDBCustomFieldTable* values = Open(db_->STUD_CUST());
    std::unique_ptr<XDBCustomFieldDef> balance = definitions->FindByImportKey("Bal");
    std::unique_ptr<XDBCustomFieldDef> owed = definitions->FindByImportKey("Owed");
    ASSERT_TRUE(balance);
    ASSERT_TRUE(owed);
    QStringList refused;
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        SCOPED_TRACE(texts[i]);
        for (const char* prefix : {"B", "C"}) {
            const std::string key = prefix + std::to_string(i);
            // The prefix selects the definition that goes with the student: Bal for the custom
            // column and Owed for the communication kind.
            std::unique_ptr<XDBCustomField> value = values->FindByOwnerFieldDef(
                Number(*Student(key.c_str())), Number(*(*prefix == 'B' ? balance : owed)));
            if (i < std::size(amounts)) {
                XCurrency amount;
                ASSERT_TRUE(amount.Parse(amounts[i]));
                // The sign is applied to the parsed amount before it is formatted, so -3.25 is
                // expected back as a negative amount.
                if (amounts[i][0] == '-') amount.SetAmount(-amount.Amount());
                ASSERT_TRUE(value) << key;
                // Compared with FormatLocal's own result, because the stored text is the amount in
                // local form and not the text of the extract: 12.5 need not come back as 12.5.
                EXPECT_EQ(S(value->GetValue()), S(amount.FormatLocal().CStr())) << key;
                EXPECT_EQ(value->GetValueType(), 10u) << key;
            } else {
                EXPECT_FALSE(value) << key;
                const int line = (*prefix == 'B' ? 3 : 5 + static_cast<int>(std::size(texts))) +
                                 static_cast<int>(i);
                refused << "7 KVUniversalImport::ReadCurrency: a.kxe, " + QString::number(line) +
                               ":  Currency value could not be translated: " + texts[i];
            }
        }
    }
    // The loop collects the messages in turn for B and C, while the log has all of B before C, so
    // both lists are sorted before they are compared.
    refused.sort();
    QStringList found;
    for (const QString& line : log_.lines)
        if (line.contains("Currency value")) found << line;
    found.sort();
    EXPECT_EQ(found, refused);
}

// An empty reference to the record a line hangs off names none: the line is refused with a
// line that names the column, and no record of the empty key is made up for it.
TEST_F(PersonImport, EmptyOwnerReferencesAreRefusedAloud) {
    // Each row leaves one owner column empty and fills the others, so the line would be stored if
    // the reference were there. For notes on an outcome two rows are needed, since both the
    // outcome and its incident must be named.
    const struct {
        const char* header;
        const char* line;
        const char* column;
    } cases[] = {
        // A person line without its own key names no person either.
        {"StdKey\tStdLastName\tStdActive", "\tNobody\tN", "StdKey"},
        {"TchKey\tTchLastName", "\tNobody", "TchKey"},
        {"ConStdRef\tConKey\tConLastName", "\tC1\tParent", "ConStdRef"},
        {"ConTchRef\tConKey\tConLastName", "\tC2\tSpouse", "ConTchRef"},
        {"NoteStdRef\tNoteKey\tNoteContent", "\tN1\thello", "NoteStdRef"},
        {"NoteStaffRef\tNoteKey\tNoteContent", "\tN2\thello", "NoteStaffRef"},
        {"NoteCndInRef\tNoteKey\tNoteContent", "\tN3\thello", "NoteCndInRef"},
        {"NoteCndOutRef\tNoteCndOutInRef\tNoteKey\tNoteContent", "O1\t\tN4\thello",
         "NoteCndOutInRef"},
        {"NoteCndOutRef\tNoteCndOutInRef\tNoteKey\tNoteContent", "\tI1\tN5\thello",
         "NoteCndOutRef"},
        {"MedConditStdRef\tMedConditTypeRef\tMedConditNote", "\tASTHMA\tMild", "MedConditStdRef"},
        {"MedConditStaffRef\tMedConditTypeRef\tMedConditNote", "\tASTHMA\tMild",
         "MedConditStaffRef"},
        {"MedHistStdRef\tMedHistKey\tMedHistNote", "\tH1\tPassed", "MedHistStdRef"},
        {"MedHistStaffRef\tMedHistKey\tMedHistNote", "\tH2\tPassed", "MedHistStaffRef"},
        {"CndOutKey\tCndOutInRef\tCndOutCode", "O2\t\tDET", "CndOutInRef"},
        {"GrdStdRef\tGrdSecRef\tGrdValue", "\tENG1\t90", "GrdStdRef"},
        {"FeeStdRef\tFeeKey\tFeeCredit", "\tF1\t5", "FeeStdRef"},
        {"AttStdRef\tAttDate\tAttSecRef\tAttCode", "\t20150504\tENG1\tA", "AttStdRef"},
    };
    // These six lines create the incident I1 and the outcome O1, so in the rows that refer to them
    // the empty column is the one thing wrong.
    QStringList lines{"CndInKey\tCndInCode",    "I1\tFight", "*",
                      "CndOutKey\tCndOutInRef", "O1\tI1",    "*"};
    QStringList expected;
    for (const auto& c : cases) {
        lines << c.header << c.line << "*";
        expected << QString("4 KVUniversalImport::StoreDataLine: a.kxe, ") +
                        QString::number(lines.size() - 1) + ":  " + c.column +
                        " is empty: the line names no record to store it on and is not stored.";
    }
    Write("a.kxe", lines);
    Run();
    QStringList found;
    // All messages of level 3 and 4 are collected except those of ImportSchool, so a second
    // complaint about the same line would fail the test as well.
    for (const QString& line : log_.lines)
        if ((line.startsWith("4 ") || line.startsWith("3 ")) && !line.contains("ImportSchool"))
            found << line;
    EXPECT_EQ(found.join("\n").toStdString(), expected.join("\n").toStdString());
    // An empty key could have been looked up or created like any other, so its absence is checked
    // by name and then by the counts.
    EXPECT_FALSE(Student(""));
    EXPECT_FALSE(Staff(""));
    EXPECT_EQ(Open(db_->STUD())->GetRecordCount(), 0u);
    EXPECT_EQ(Open(db_->STAF())->GetRecordCount(), 0u);
    EXPECT_FALSE(Open(db_->CDIN())->FindByAdminKey(""));
    // One incident and one outcome remain, those of the first lines; the line of O2 was refused
    // because its incident was empty.
    EXPECT_EQ(db_->CDIN()->GetRecordCount(), 1u);
    EXPECT_EQ(Open(db_->CDOU())->GetRecordCount(), 1u);
    // The tables are of different classes, and the braced list needs a single type, so each is
    // cast to the common base.
    for (XDBTable* table :
         {static_cast<XDBTable*>(db_->STUD_CONT()), static_cast<XDBTable*>(db_->STAF_CONT()),
          static_cast<XDBTable*>(db_->STUD_NOTE()), static_cast<XDBTable*>(db_->STAF_NOTE()),
          static_cast<XDBTable*>(db_->CDIN_NOTE()), static_cast<XDBTable*>(db_->CDOU_NOTE()),
          static_cast<XDBTable*>(db_->STUD_MEDC()), static_cast<XDBTable*>(db_->STUD_MEDH()),
          static_cast<XDBTable*>(db_->STUD_FEES())})
        EXPECT_EQ(Open(table)->GetRecordCount(), 0u) << table->GetName();
}

// ---- medical records ----

TEST_F(PersonImport, MedicalConditionsAndTheirTypes) {
    // The second line of 1002 has no condition type. It names nothing to store a condition under,
    // and the count at the end shows that it is left out.
    Write("a.kxe",
          {"MedConditTypeKey\tMedConditTypeName\tMedConditTypeSeverity\tMedConditTypeNote",
           "ASTHMA\tAsthma\tALERT\tInhaler", "PEANUT\tPeanut allergy\tLIFE\tEpiPen", "*",
           "MedConditStdRef\tMedConditTypeRef\tMedConditSeverity\tMedConditNote",
           "1001\tASTHMA\tLIFE\tMild", "1002\tPEANUT\tLIFE\tSevere", "1002\t\tLIFE\tnone", "*",
           // Two type columns: each opens its own condition.
           "MedConditStdRef\tMedConditTypeRef\tMedConditSeverity\tMedConditTypeRef\t"
           "MedConditSeverity\tMedConditNote",
           "1003\tASTHMA\tLIFE\tPEANUT\tLIFE\tBoth", "*"});
    Run();
    XDBCustomFieldDefTable* types = Open(db_->MECT());
    std::unique_ptr<XDBCustomFieldDef> asthma = types->FindByImportKey("ASTHMA");
    std::unique_ptr<XDBCustomFieldDef> peanut = types->FindByImportKey("PEANUT");
    ASSERT_TRUE(asthma);
    ASSERT_TRUE(peanut);
    EXPECT_EQ(S(asthma->GetTitle()), "Asthma");
    // The severity of a type is kept as its value type, ALERT as 1 and LIFE as 2. It belongs to
    // the type and can differ from that of a person's condition.
    EXPECT_EQ(asthma->GetValueType(), 1u);
    EXPECT_EQ(S(asthma->GetNote()), "Inhaler");
    EXPECT_EQ(peanut->GetValueType(), 2u);
    // The condition lines refer to types that were already defined and add none of their own.
    EXPECT_EQ(types->GetRecordCount(), 2u);

    XDBCustomFieldTable* conditions = Open(db_->STUD_MEDC());
    // Student 1001 has severity 2 for a type whose own severity is 1, so the word on the condition
    // line counts. For 1003 the note column follows the second type column, so the note goes to
    // that condition and the first one stays without.
    const struct {
        const char* student;
        // Borrowed from the pointers above, which outlive the loop.
        const XDBCustomFieldDef* type;
        const char* note;
        std::uint32_t severity;
    } cases[] = {
        {"1001", asthma.get(), "Mild", 2},
        {"1002", peanut.get(), "Severe", 2},
        {"1003", asthma.get(), "", 2},
        {"1003", peanut.get(), "Both", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.student) + " " + c.note);
        std::unique_ptr<XDBCustomField> condition =
            conditions->FindByOwnerFieldDef(Number(*Student(c.student)), Number(*c.type));
        ASSERT_TRUE(condition);
        EXPECT_EQ(S(condition->GetValue()), c.note);
        EXPECT_EQ(condition->GetValueType(), c.severity);
        EXPECT_TRUE(condition->IsDefinedExplicit());
    }
    // One condition each for 1001 and 1002 and two for 1003.
    EXPECT_EQ(conditions->GetRecordCount(), 4u);
}

// A person holds one condition of each type: a second line of the type adds to it, keeping the
// most severe severity and both notes in line order, and is named.
TEST_F(PersonImport, TwoLinesOfOneConditionTypeMergeIntoOneCondition) {
    // The first two rows swap the lines: the severity is the same, but the notes keep the order of
    // the lines. In the third the same note is not repeated, and in the fourth an empty note adds
    // no separator.
    const struct {
        const char* first;   // severity and note
        const char* second;  // severity and note
        std::uint32_t severity;
        const char* note;
    } cases[] = {
        {"LIFE\tPeanuts", "ALERT\tBee stings", 2, "Peanuts; Bee stings"},
        {"ALERT\tBee stings", "LIFE\tPeanuts", 2, "Bee stings; Peanuts"},
        {"LIFE\tPeanuts", "LIFE\tPeanuts", 2, "Peanuts"},
        {"NORMAL\t", "ALERT\tHives", 1, "Hives"},
    };
    QStringList lines = {"MedConditStdRef\tMedConditTypeRef\tMedConditSeverity\tMedConditNote"};
    QStringList named;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const QString student = QString::number(1001 + i);
        // Both lines of a case are added before its message is built, so the list's size is the
        // number of the second line: 3 for the first case, 5 for the second. That line is the one
        // named.
        lines << student + "\tALLERGY\t" + cases[i].first
              << student + "\tALLERGY\t" + cases[i].second;
        named << "4 KVUniversalImport::StoreMedConditFields: a.kxe, " +
                     QString::number(lines.size()) +
                     ":  Medical condition on more than one line for " + student +
                     ", type ALLERGY: the lines are merged into one condition, the most severe "
                     "kept.";
    }
    lines << "*";
    Write("a.kxe", lines);
    Run();
    QStringList found;
    for (const QString& line : log_.lines)
        if (line.startsWith("4 KVUniversalImport::StoreMedConditFields")) found << line;
    EXPECT_EQ(found.join("\n").toStdString(), named.join("\n").toStdString());
    XDBCustomFieldTable* conditions = Open(db_->STUD_MEDC());
    // The type has no line of its own and was created by the first condition that referred to it.
    std::unique_ptr<XDBCustomFieldDef> allergy = Open(db_->MECT())->FindByImportKey("ALLERGY");
    ASSERT_TRUE(allergy);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].note);
        std::unique_ptr<XDBCustomField> condition = conditions->FindByOwnerFieldDef(
            Number(*Student(std::to_string(1001 + i).c_str())), Number(*allergy));
        ASSERT_TRUE(condition);
        EXPECT_EQ(S(condition->GetValue()), cases[i].note);
        EXPECT_EQ(condition->GetValueType(), cases[i].severity);
    }
    // One condition for each student, although each had two lines.
    EXPECT_EQ(conditions->GetRecordCount(), std::size(cases));
}

TEST_F(PersonImport, MedicalHistoryAndItsTypes) {
    // The history lines use one type that was defined above and one, VISION, that was not, so the
    // test covers both looking up a type and creating it. The second line also has a date that
    // cannot be read.
    Write(
        "a.kxe",
        {"MedHistTypeKey\tMedHistTypeName\tMedHistTypeCategory\tMedHistTypeNote\t"
         "MedHistTypeCategoryNote",
         "HEAR\tHearing screening\tEXAM\tAnnual\tScreenings", "FLU\tFlu shot\t\t\t", "*",
         "MedHistStdRef\tMedHistKey\tMedHistDate\tMedHistTime\tMedHistTypeRef\tMedHistNote",
         "1001\tH1\t20150105\t09:30:00 AM\tHEAR\tPassed", "1001\tH2\tsoon\t\tVISION\tGlasses", "*",
         // Without a key column the date and time key the entry.
         "MedHistStaffRef\tMedHistDateTime\tMedHistNote", "T1\t20150301 10:00:00 AM\tCheck", "*"});
    Run();
    XDBLookupRecTable* types = Open(db_->MEHT());
    std::unique_ptr<XDBLookupRec> hear = types->FindByKey("HEAR");
    std::unique_ptr<XDBLookupRec> flu = types->FindByKey("FLU");
    std::unique_ptr<XDBLookupRec> vision = types->FindByKey("VISION");
    ASSERT_TRUE(hear && flu && vision);
    EXPECT_EQ(S(hear->GetName()), "Hearing screening");
    // The category word EXAM is stored as 1. An empty word, and a type created by a reference,
    // give 0.
    EXPECT_EQ(hear->GetCategory(), 1u);
    EXPECT_EQ(S(hear->GetNote1()), "Annual");
    EXPECT_EQ(S(hear->GetNote2()), "Screenings");
    EXPECT_EQ(flu->GetCategory(), 0u);
    EXPECT_EQ(vision->GetCategory(), 0u);

    const std::uint32_t student = Number(*Student("1001"));
    KVDBHistoryTable* entries = Open(db_->STUD_MEDH());
    auto all = All<KVDBHistory>(entries);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->GetOwnerIdx(), student);
    EXPECT_EQ(S(all[0]->GetAdminKey()), "H1");
    EXPECT_EQ(all[0]->GetDate().Format("YYYYMMDD").CStr(), std::string("20150105"));
    // The time is kept in milliseconds since midnight: 9 hours and 30 minutes are 570 minutes, or
    // 34,200,000 milliseconds.
    EXPECT_EQ(all[0]->GetTime().Milliseconds(), (9 * 60 + 30) * 60 * 1000);
    EXPECT_EQ(all[0]->GetHistTypeIdx(), Number(*hear));
    EXPECT_EQ(S(all[0]->GetDesc()), "Passed");
    // The entry is stored without a date and not dropped, as its key H2 is enough to identify it.
    EXPECT_TRUE(all[1]->GetDate().IsNone());
    EXPECT_EQ(all[1]->GetHistTypeIdx(), Number(*vision));

    auto staffEntries = All<KVDBHistory>(db_->STAF_MEDH());
    ASSERT_EQ(staffEntries.size(), 1u);
    // The single date-time column fills the date here. The line has no key and no type column, so
    // the entry is read by its position and its type index is unset.
    EXPECT_EQ(staffEntries[0]->GetDate().Format("YYYYMMDD").CStr(), std::string("20150301"));
    EXPECT_EQ(staffEntries[0]->GetHistTypeIdx(), ~0u);
    EXPECT_EQ(S(staffEntries[0]->GetDesc()), "Check");
}

// ---- notes ----

TEST_F(PersonImport, NotesOfStudentsAndStaff) {
    // The keys and severity words are sent in mixed case. N1 and N2 appear under both students, so
    // a note has to be found by its owner as well as by its key.
    Write("a.kxe", {"NoteStdRef\tNoteKey\tNoteDate\tNoteTime\tNoteAuthorStaffRef\tNoteSeverity\t"
                    "NoteTitle\tNoteContent",
                    "1001\tn1\t20150504\t08:15:00 AM\tT8\tNORMAL\tBus\tRides bus 4",
                    "1001\tN2\t20150505\t\t\talert\tCustody\tCourt order",
                    "1002\tN1\t\t\t\turgent\tX\tY", "1002\tN2\t\t\t\tsoon\tX\tY", "*",
                    "NoteStaffRef\tNoteKey\tNoteDateTime\tNoteSeverity\tNoteContent",
                    "T8\tK1\t20150506 01:00:00 PM\t\tTraining", "*"});
    Run();
    KVDBNoteTable* notes = Open(db_->STUD_NOTE());
    const std::uint32_t s1 = Number(*Student("1001"));
    // The line sent n1. The key is stored in capitals, as the check of GetAdminKey below shows.
    std::unique_ptr<KVDBNote> n1 = notes->FindByOwnerAdminKey(s1, "N1");
    ASSERT_TRUE(n1);
    EXPECT_EQ(S(n1->GetAdminKey()), "N1");
    EXPECT_TRUE(n1->IsDefinedExplicit());
    EXPECT_EQ(n1->GetDate().Format("YYYYMMDD").CStr(), std::string("20150504"));
    // The author was named only by this column when the line was read, and is the same staff
    // record that owns the note of the second table.
    EXPECT_EQ(n1->GetAuthorStaffIdx(), Number(*Staff("T8")));
    // NORMAL is stored as 1, and alert in any case as 2. An empty severity, as in the staff note
    // below, gives 1 as well.
    EXPECT_EQ(n1->GetSeverity(), 1u);
    EXPECT_EQ(S(n1->GetTitle()), "Bus");
    EXPECT_EQ(S(n1->GetContent()), "Rides bus 4");
    std::unique_ptr<KVDBNote> n2 = notes->FindByOwnerAdminKey(s1, "N2");
    ASSERT_TRUE(n2);
    EXPECT_EQ(n2->GetSeverity(), 2u);
    // An empty author column leaves the link unset.
    EXPECT_EQ(n2->GetAuthorStaffIdx(), ~0u);
    // A severity that is not known is raised to an alert and not lowered to normal.
    EXPECT_EQ(notes->FindByOwnerAdminKey(Number(*Student("1002")), "N1")->GetSeverity(), 2u);
    // The unknown severity is reported once for the header.
    ASSERT_EQ(Warnings().size(), 1);
    // The header's second unknown word, soon on the next line, gives no message, so the one
    // warning names urgent.
    EXPECT_TRUE(Warnings()[0].endsWith(" Unrecognized NoteSeverity: urgent, assuming ALERT."))
        << Warnings()[0].toStdString();
    std::unique_ptr<KVDBNote> staffNote =
        Open(db_->STAF_NOTE())->FindByOwnerAdminKey(Number(*Staff("T8")), "K1");
    ASSERT_TRUE(staffNote);
    // The combined column gives both parts: 01:00:00 PM is 13 hours after midnight, or 46,800,000
    // milliseconds.
    EXPECT_EQ(staffNote->GetTime().Milliseconds(), 13 * 3600 * 1000);
    EXPECT_EQ(staffNote->GetSeverity(), 1u);
}

// ---- keys a spreadsheet stripped of their leading zeros ----

// The student file's keys lost their leading zeros, the other files kept them: the keys of one
// number name one student, whichever file is read first. A student line's key is the student's,
// whatever form references made him under before it: a stray zero in a later reference renames no
// student. A reference no student has stays a student of its own. Each key read as another is
// named once per table, and so is each that belongs to no student.
class StrippedKeys : public PersonImport, public ::testing::WithParamInterface<bool> {};

TEST_P(StrippedKeys, NameOneStudentWhicheverFileIsReadFirst) {
    // The parameter changes only the name of the student file, so that it sorts before or after
    // m-records.kxe. The test relies on files being read in the order of their names.
    const QString studentFile = GetParam() ? "a-students.kxe" : "z-students.kxe";
    Write(studentFile, {"StdKey\tStdFullName", "20451\tFischer, Lena", "20452\tMbeki, Thabo", "*"});
    Write("m-records.kxe", {"ConStdRef\tConKey\tConFullName", "020451\tMOTHER\tFischer, Anna",
                            "020459\tFATHER\tNobody, Ned", "*", "NoteStdRef\tNoteKey\tNoteTitle",
                            "020452\tN1\tCheck-in", "020451\tN2\tBuddy", "020452\tN3\tAgain", "*"});
    Run();
    QStringList students;
    // Key, ID number, last name and the explicit flag are put into one text for each student, so
    // the comparison covers the whole table at once, including any student too many. Record order
    // depends on the file order, hence the sort.
    for (const auto& student : All<KVDBStudent>(db_->STUD()))
        students.append(
            QString("%1 %2 %3 %4")
                .arg(student->GetAdminKey(), student->GetIDNumber(), student->GetLastName())
                .arg(student->IsDefinedExplicit()));
    students.sort();
    // The student line's key is the student's, whichever file is read first.
    const QString lenaKey = "20451";
    const QString thaboKey = "20452";
    // The two students of the student file keep its form of the key in both fields and are
    // explicit. The third exists through the reference alone, with its zero, the placeholder name
    // and a flag of 0.
    QStringList keys(
        {lenaKey + " 20451 Fischer 1", thaboKey + " 20452 Mbeki 1", "020459 020459 ~020459 0"});
    keys.sort();
    EXPECT_EQ(students, keys);
    ASSERT_TRUE(Student(lenaKey.toLatin1().constData()));
    ASSERT_TRUE(Student(thaboKey.toLatin1().constData()));
    const std::uint32_t lena = Number(*Student(lenaKey.toLatin1().constData()));
    const std::uint32_t thabo = Number(*Student(thaboKey.toLatin1().constData()));
    // The contact and the notes were sent under keys with a leading zero and are found under the
    // students' own records, so no reference went to a second student.
    EXPECT_TRUE(Open(db_->STUD_CONT())->FindByOwnerAdminKey(lena, "Mother"));
    KVDBNoteTable* notes = Open(db_->STUD_NOTE());
    EXPECT_TRUE(notes->FindByOwnerAdminKey(thabo, "N1"));
    EXPECT_TRUE(notes->FindByOwnerAdminKey(lena, "N2"));
    EXPECT_TRUE(notes->FindByOwnerAdminKey(thabo, "N3"));
    QStringList named;
    for (const QString& line : log_.lines)
        if (line.contains("student line has") || line.contains("is read as student"))
            named.append(line);
    named.sort();
    const QString at = "4 KVUniversalImport::GetStudent: ";
    // The references are read as the students of the student lines, before them or after.
    QStringList expected({at + "m-records.kxe, 3:  No student line has the key 020459: "
                               "the lines of this table that name it belong to no "
                               "student."});
    for (const char* line : {"2:  No student line has the key 020451",
                             "6:  No student line "
                             "has the key 020452",
                             "7:  No student line has the key 020451"})
        expected.append(at + "m-records.kxe, " + line + ": read as student " +
                        QString(line).right(5) + ", whose key is the same number.");
    expected.sort();
    // The same messages are expected for both file orders, so a reference read before the student
    // file must not be judged until the student lines are known.
    EXPECT_EQ(named, expected);
}

// Runs the test once for each value of the parameter and names the runs by the file order, so a
// failure shows which order broke.
INSTANTIATE_TEST_SUITE_P(Orders, StrippedKeys, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "StudentsFirst" : "StudentsLast");
                         });

}  // namespace
