// Header and data lines read by ImportUpdateSchools from small extracts: the columns a header
// makes, the values each data line gives them through their modifiers, and the lines handed to
// the store methods, seen through the importer's store seam.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>
#include <memory>
#include <string>

#include "core/xdate.h"
#include "core/xfilespec.h"
#include "core/xstringlist.h"
#include "framework/schoolimportentry.h"
#include "framework/sismessagewriter.h"
#include "import/kvimportfield.h"
#include "import/kvimportheaderstate.h"
#include "import/kvuniversalimport.h"
#include "platform/path.h"
#include "recorddb/school/kvdbschool.h"
#include "recorddb/school/kvldbdatabase.h"
#include "tests/import/import_test_support.h"

namespace {

// Lists compare as their lines, so that a failure shows the texts.
std::string Lines(const QStringList& list) {
    return list.join("\n").toStdString();
}

#define EXPECT_LINES(actual, expected) EXPECT_EQ(Lines(actual), Lines(expected))

// Records every line handed to a store method as "<method> <header text>#<id>=<value>|...";
// lookup-table lines are stored as well, so that '@' columns find their tables.
class RecordingImport : public KVUniversalImport {
public:
    using KVUniversalImport::KVUniversalImport;
    QStringList stored;
    // Runs with every stored line, as a store method would.
    std::function<void(RecordingImport&)> onStore;

protected:
    void RunStoreMethod(KVStoreMethod method) override {
        QString line = QString::number(static_cast<int>(method));
        QStringList values;
        for (int i = 0; i < Header().Count(); ++i) {
            KVImportField* field = Header().At(i);
            values.append(QString::fromLatin1(field->HeaderText.CStr()) + "#" +
                          QString::number(field->FieldId()) + "=" +
                          QString::fromLatin1(GetFieldValue(field).CStr()));
        }
        stored.append(line + " " + values.join("|"));
        if (onStore) onStore(*this);
        if (method == KVStoreMethod::Lut) KVUniversalImport::RunStoreMethod(method);
    }
};

constexpr int kStudent = static_cast<int>(KVStoreMethod::Student);

class DataLines : public ImportFolderTest {
protected:
    void SetUp() override {
        ImportFolderTest::SetUp();
        import_ = std::make_unique<RecordingImport>(&list_, local_.get(), nullptr, &log_, false);
        entry_ = &AddSchool();
    }
    void TearDown() override {
        import_.reset();
        ImportFolderTest::TearDown();
    }

    void Write(const QString& name, const QByteArray& bytes) const {
        WriteFile("school0/" + name, bytes);
    }
    // Imports the extracts written, with "a.kxe" holding text when there is any (an empty
    // extract fails the school).
    int Import(const QByteArray& text) {
        if (!text.isEmpty()) Write("a.kxe", text);
        import_->CountPendingWork();
        QStringList results;
        return import_->ImportUpdateSchools(&results);
    }
    // The importer's own log lines at levels 3, 4 and 7 about extract lines.
    QStringList Reports() const {
        QStringList reports;
        for (const QString& line : log_.lines) {
            if (!line.startsWith("3 ") && !line.startsWith("4 ") && !line.startsWith("7 "))
                continue;
            const QString rest = line.mid(2);
            if (!rest.startsWith("KVUniversalImport::") && !rest.startsWith("KVUNiversalImport::"))
                continue;
            if (line.contains("PostProcessSchoolRecords") || line.contains("No data found") ||
                line.contains("Had conduct") || line.contains(": Updating School") ||
                line.contains("may have been cut short."))
                continue;
            reports.append(line);
        }
        return reports;
    }
    std::unique_ptr<KVDBSchool> SchoolRecord() {
        KVDBSchoolTable* schl = local_->SCHL();
        schl->OpenRead(schl->GetIdIndex());
        std::unique_ptr<KVDBSchool> record = schl->FindById("S0");
        schl->Close();
        return record;
    }

    SchoolImportEntry* entry_ = nullptr;
    std::unique_ptr<RecordingImport> import_;
};

QString Stored(int method, const QString& columns) {
    return QString::number(method) + " " + columns;
}

// ---- splitting lines ----

TEST_F(DataLines, TabCsvAndFixedWidthLinesSplitIntoTheHeadersColumns) {
    const struct {
        const char* text;
        QStringList stored;
    } cases[] = {
        {"StdKey\tStdLastName\r\n1\tSmith\r\n 2 \t  Jones \r\n",
         {Stored(kStudent, "StdKey#24=1|StdLastName#27=Smith"),
          Stored(kStudent, "StdKey#24=2|StdLastName#27=Jones")}},
        // Quotes keep separators; an apostrophe inside a word opens nothing.
        {"StdKey,StdLastName,StdFirstName\r\n1,\"Smith, Jr\",O'Brien\r\n",
         {Stored(kStudent, "StdKey#24=1|StdLastName#27=Smith, Jr|StdFirstName#28=O'Brien")}},
        {"StdKey:3\tStdLastName:8\tStdFirstName\r\n001Smith   Ann\r\n",
         {Stored(kStudent, "StdKey#24=001|StdLastName#27=Smith|StdFirstName#28=Ann")}},
        // Fewer fields than columns: the rest are empty, their fallback still applies.
        {"StdKey,StdLastName=none,StdFirstName\r\n1,Smith,Ann\r\n2\r\n",
         {Stored(kStudent, "StdKey#24=1|StdLastName#27=Smith|StdFirstName#28=Ann"),
          Stored(kStudent, "StdKey#24=2|StdLastName#27=none|StdFirstName#28=")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        import_->stored.clear();
        log_.lines.clear();
        // Each case is a school's first night: no last night's tables are held against it.
        QFile::remove(Os("school0/Augurons/Augurons.db"));
        ASSERT_EQ(Import(c.text), 0);
        EXPECT_LINES(import_->stored, c.stored);
        EXPECT_LINES(Reports(), QStringList());
    }
}

// Every file's text reaches the columns as the characters it holds, whatever its code page, its
// line ends, the length of its fields and the width of its columns.
TEST_F(DataLines, TextReachesTheColumnsAsTheCharactersItHolds) {
    const QString longExtra(1024, 'N');
    const struct {
        const char* name;
        QByteArray text;
        QStringList stored;
    } cases[] = {
        // Windows-1252 letters that are Mac Roman quotes open nothing: Ç Ò Ô, in a key too.
        {"Windows letters",
         "StdKey\tStdFirstName\tStdLastName\r\n1\tFRAN\xC7OIS\tDUPONT\r\n"
         "A\xC7"
         "B\t\xD2sca\xD4\tL\xC8on\r\n",
         {Stored(kStudent, QString::fromLatin1("StdKey#24=1|StdFirstName#28=FRAN\xC7OIS|"
                                               "StdLastName#27=DUPONT")),
          Stored(kStudent, QString::fromLatin1("StdKey#24=A\xC7"
                                               "B|StdFirstName#28=\xD2sca\xD4|"
                                               "StdLastName#27=L\xC8on"))}},
        // The Windows curly quotes still quote in a Windows file.
        {"Windows quotes",
         "StdKey\tStdLastName\r\n1\t\x93Smith\tJr\x94\r\n",
         {Stored(kStudent, "StdKey#24=1|StdLastName#27=Smith\tJr")}},
        // ÿ (0xFF) is a letter, at the start of a line too.
        {"Windows y diaeresis",
         "StdKey\tStdLastName\r\n\xFFK\tHa\xFF\r\n",
         {Stored(kStudent, QString::fromLatin1("StdKey#24=\xFFK|StdLastName#27=Ha\xFF"))}},
        // A Mac file: its curly quotes quote, its ë (0x91) and ì (0x93) are letters.
        {"Mac quotes and letters",
         "StdKey\tStdLastName\tStdFirstName\r1\t\xD2Smith\tJr\xD3\tCitro\x91n\r"
         "2\t\xC7"
         "A\tB\xC8\tM\x93"
         "a\r",
         {Stored(kStudent, QString::fromLatin1("StdKey#24=1|StdLastName#27=Smith\tJr|"
                                               "StdFirstName#28=Citro\xEBn")),
          Stored(kStudent, QString::fromLatin1("StdKey#24=2|StdLastName#27=A\tB|"
                                               "StdFirstName#28=M\xEC"
                                               "a"))}},
        // A field of a Mac file longer than 1,023 bytes, in an ignored column.
        {"Mac long field",
         "StdKey\tStdLastName\tExtra\rS1\tOne\t" + longExtra.toLatin1() + "\rS2\tTwo\r",
         {Stored(kStudent, "StdKey#24=S1|StdLastName#27=One|Extra#-1=" + longExtra),
          Stored(kStudent, "StdKey#24=S2|StdLastName#27=Two|Extra#-1=")}},
        // The first CR LF straddles byte 1,023: a Windows file, read without conversion.
        {"Windows line end across the first 1,023 bytes",
         "//" + QByteArray(1020, 'c') +
             "\r\nStdKey\tStdLastName\tStdFirstName\r\nS1\tM\xFCller\tZo\xEB\r\n",
         {Stored(kStudent, QString::fromLatin1(
                               "StdKey#24=S1|StdLastName#27=M\xFCller|StdFirstName#28=Zo\xEB"))}},
        // UTF-8: Ñ and Ó hold the bytes 0x91 and 0x93, which quote nothing there.
        {"UTF-8 letters",
         "\xEF\xBB\xBFStdKey\tStdLastName\tStdFirstName\r\n1\tPE\xC3\x91"
         "A\tN\xC3\x93"
         "E\r\n",
         {Stored(kStudent, QString::fromLatin1("StdKey#24=1|StdLastName#27=PE\xD1"
                                               "A|StdFirstName#28=N\xD3"
                                               "E"))}},
        // UTF-8 without a byte-order mark: Ñ, Ó and É hold the bytes 0x91, 0x93 and 0x89,
        // which open no quote, and no field loses its neighbours.
        {"UTF-8 without a mark",
         "StdKey\tStdLastName\tStdFirstName\tStdGradeLevel\r\n1001\tMU\xC3\x91OZ\tJOS\xC3\x89\t05\r"
         "\n"
         "1004\tL\xC3\x93PEZ\tAna\t05\r\n",
         {Stored(kStudent, QString::fromLatin1("StdKey#24=1001|StdLastName#27=MU\xD1OZ|"
                                               "StdFirstName#28=JOS\xC9|StdGradeLevel#57=05")),
          Stored(kStudent, QString::fromLatin1("StdKey#24=1004|StdLastName#27=L\xD3PEZ|"
                                               "StdFirstName#28=Ana|StdGradeLevel#57=05"))}},
        // Fixed-width columns of a UTF-8 file are converted as delimited ones are.
        {"UTF-8 fixed widths",
         "\xEF\xBB\xBFStdKey:4\tStdLastName:10\tStdFirstName:6\r\n"
         "S1  M\xC3\xBCller    Zo\xC3\xAB   \r\n",
         {Stored(kStudent, QString::fromLatin1(
                               "StdKey#24=S1|StdLastName#27=M\xFCller|StdFirstName#28=Zo\xEB"))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        import_->stored.clear();
        log_.lines.clear();
        // Each case is a school's first night: no last night's tables are held against it.
        QFile::remove(Os("school0/Augurons/Augurons.db"));
        ASSERT_EQ(Import(c.text), 0);
        EXPECT_LINES(import_->stored, c.stored);
        EXPECT_LINES(Reports(), QStringList());
    }
}

TEST_F(DataLines, FieldsPastTheHeaderAreReportedOncePerHeader) {
    ASSERT_EQ(Import("StdKey\tStdLastName\r\n1\tSmith\textra\tmore\r\n2\tJones\tagain\r\n*\r\n"
                     "StdKey\tStdLastName\r\n3\tBrown\tlate\r\n"),
              0);
    EXPECT_LINES(Reports(),
                 (QStringList{"4 KVUniversalImport::ProcessDataLine: a.kxe, 2:  Data field present "
                              "past end of header: extra",
                              "4 KVUniversalImport::ProcessDataLine: a.kxe, 6:  Data field present "
                              "past end of header: late"}));
    EXPECT_EQ(import_->stored.size(), 3);
}

TEST_F(DataLines, TheFirstLineAfterAHeaderIsComparedWithItsFormat) {
    const char* position = "4 KVUniversalImport::ProcessDataLine: a.kxe, 2: ";
    const struct {
        const char* text;
        QStringList messages;
    } cases[] = {
        {"StdKey\tStdLastName\r\n1,Smith\r\n",
         {" The header has tab delimited format, but the data appears to be CSV."}},
        {"StdKey\tStdLastName\r\n1 Smith\r\n",
         {" The header has tab delimited format, but the data appears to be fixed format."}},
        {"StdKey,StdLastName\r\n1\tSmith\r\n",
         {" The header has CSV format, but the data appears to be tab delimited."}},
        {"StdKey,StdLastName\r\n1 Smith\r\n",
         {" The header has CSV format, but the data appears to be fixed format."}},
        {"#pragma headerseparator \" \"\r\nStdKey:20 StdLastName:5\r\n1\tSmith\r\n",
         {" The header has fixed format, but the data appears to be tab delimited."}},
        {"#pragma headerseparator \" \"\r\nStdKey:20 StdLastName:5\r\n1,Smith\r\n",
         {" The header has fixed format, but the data appears to be CSV."}},
        // Only the first line after the header, and only when it came in as one field.
        {"StdKey,StdLastName\r\n1,Smith\r\n2\tJones\r\n", {}},
        {"StdKey,StdLastName\r\n1\tSmith,Jr\r\n", {}},
    };
    // One file per case, read in name order in one import.
    QStringList expected;
    int n = 0;
    for (const auto& c : cases) {
        const QString name = QString("f%1.kxe").arg(n++);
        Write(name, c.text);
        const bool pragma = QByteArray(c.text).startsWith("#pragma");
        for (const QString& message : c.messages)
            expected.append(
                QString(position).replace("a.kxe, 2:", name + (pragma ? ", 3:" : ", 2:")) +
                message);
    }
    ASSERT_EQ(Import(""), 0);
    EXPECT_LINES(Reports(), expected);
}

// ---- values through the modifiers ----

TEST_F(DataLines, ModifiersWorkOutEachColumnsValue) {
    // Each case is one table of the extract: its header and one data line.
    const struct {
        const char* table;
        const char* value;
    } cases[] = {
        // '-' applies to the looked-up description; '!' compares the raw code.
        {"StdKey,StdGrade@GRADES-Grade\r\n1,09\r\n", "StdKey#24=1|StdGrade#57=Ninth "},
        {"StdKey,StdGrade@GRADES!09=none\r\n1,09\r\n", "StdKey#24=1|StdGrade#57=none"},
        // A code the table does not hold stays itself.
        {"StdKey,StdGrade@GRADES\r\n1,10\r\n", "StdKey#24=1|StdGrade#57=10"},
        {"StdKey,StdLastName!X!Y=Unknown\r\n1,X\r\n", "StdKey#24=1|StdLastName#27=Unknown"},
        {"StdKey,StdLastName%.{0}9\r\n1,00S.m.ith99\r\n", "StdKey#24=1|StdLastName#27=Smith"},
        // '~': blank when every column it depends on is blank, whatever its own text.
        {"StdKey,StdFirstName,StdLastName~StdFirstName=x\r\n1,,Smith\r\n",
         "StdKey#24=1|StdFirstName#28=|StdLastName#27="},
        {"StdKey,StdFirstName,StdLastName~StdFirstName\r\n1,Ann,Smith\r\n",
         "StdKey#24=1|StdFirstName#28=Ann|StdLastName#27=Smith"},
        // A cycle ends: each side sees the other's basic value.
        {"StdKey,StdFirstName~StdLastName,StdLastName~StdFirstName\r\n1,,\r\n",
         "StdKey#24=1|StdFirstName#28=|StdLastName#27="},
        {"StdKey,StdFirstName~StdLastName,StdLastName~StdFirstName\r\n1,Ann,Smith\r\n",
         "StdKey#24=1|StdFirstName#28=Ann|StdLastName#27=Smith"},
        // '+': a literal goes with its source, and not at all when the source is empty.
        {"StdKey,StdFirstName,StdMiddleName,StdFullName+StdFirstName+\" \"+StdMiddleName\r\n"
         "1,Ann,,Smith\r\n",
         "StdKey#24=1|StdFirstName#28=Ann|StdMiddleName#29=|StdFullName#31=SmithAnn"},
        {"StdKey,StdFirstName,StdMiddleName,StdFullName+StdFirstName+\" \"+StdMiddleName\r\n"
         "1,Ann,B,Smith\r\n",
         "StdKey#24=1|StdFirstName#28=Ann|StdMiddleName#29=B|StdFullName#31=SmithAnn B"},
    };
    QByteArray text("LutKey,LutCode,LutDesc\r\nGRADES,09,NINTH GRADE\r\n");
    QStringList expected;
    for (const auto& c : cases) {
        text += "*\r\n";
        text += c.table;
        expected.append(Stored(kStudent, c.value));
    }
    ASSERT_EQ(Import(text), 0);
    QStringList students;
    for (const QString& line : import_->stored)
        if (line.startsWith(QString::number(kStudent) + " ")) students.append(line);
    EXPECT_LINES(students, expected);
    EXPECT_LINES(Reports(), QStringList());
}

TEST_F(DataLines, IncludeAndExcludeValuesFilterLines) {
    ASSERT_EQ(Import("StdKey,StdGrade?09?10,StdLastName^Gone\r\n1,09,Smith\r\n2,11,Jones\r\n"
                     "3,10,Gone\r\n4,10,Here\r\n"),
              0);
    EXPECT_LINES(import_->stored,
                 (QStringList{Stored(kStudent, "StdKey#24=1|StdGrade#57=09|StdLastName#27=Smith"),
                              Stored(kStudent, "StdKey#24=4|StdGrade#57=10|StdLastName#27=Here")}));
}

TEST_F(DataLines, SchoolKeyColumnsKeepTheLinesOfTheSchoolsOfTheEntry) {
    const struct {
        const char* schoolKey;
        QStringList keys;
    } cases[] = {
        {"101", {"1"}},
        {"101, 102", {"1", "2"}},
        {"", {"4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schoolKey);
        entry_->SchoolKey = c.schoolKey;
        import_->stored.clear();
        ASSERT_EQ(Import("StdKey,SchlKey\r\n1,101\r\n2,102\r\n3,103\r\n4,\r\n"), 0);
        QStringList expected;
        for (const QString& key : c.keys) {
            const QString school = key == "1" ? "101" : key == "2" ? "102" : "";
            expected.append(Stored(kStudent, "StdKey#24=" + key + "|SchlKey#558=" + school));
        }
        EXPECT_LINES(import_->stored, expected);
    }
}

// ---- headers ----

TEST_F(DataLines, HeaderNamesResolveThroughAliasesAndTheVocabulary) {
    ASSERT_EQ(Import("#alias Surname StdLastName\r\n#column StdGrade\r\n#column StdFirstName\r\n"
                     "StdNumber\tSurname\tNoSuchName\r\n1\tSmith\tx\tAnn\t09\r\n"),
              0);
    EXPECT_LINES(import_->stored,
                 QStringList{Stored(kStudent,
                                    "StdNumber#24=1|Surname#27=Smith|NoSuchName#-1=x|"
                                    "StdFirstName#28=Ann|StdGrade#57=09")});
    ASSERT_EQ(import_->Header().Count(), 5);
    EXPECT_TRUE(import_->Header().At(1)->Aliased);
    EXPECT_EQ(import_->CurrentHeader().StoreMethod, KVStoreMethod::Student);
    EXPECT_EQ(import_->CurrentHeader().KeyField, import_->Header().At(0));
}

TEST_F(DataLines, HeadersOfUnknownNamesAreReadAgainAsHeaders) {
    ASSERT_EQ(Import("Foo,Bar\r\nStdKey,StdLastName\r\n1,Smith\r\n"), 0);
    EXPECT_LINES(import_->stored,
                 QStringList{Stored(kStudent, "StdKey#24=1|StdLastName#27=Smith")});
}

// Read as nothing, the table would have each value the school sends reported as removed: the
// night fails.
TEST_F(DataLines, HeadersWithoutAKeyAreReadAndNotStored) {
    ASSERT_EQ(Import("StdLastName,StdFirstName\r\nSmith,Ann\r\n"), 1);
    EXPECT_TRUE(import_->stored.isEmpty());
    EXPECT_LINES(Reports(), QStringList{"3 KVUniversalImport::FindKeyField: a.kxe, 1:  Header does "
                                        "not contain a key field; its table is not read."});
}

TEST_F(DataLines, KeyColumnsChooseTheStoreMethod) {
    ASSERT_EQ(Import("TchKey,TchLastName\r\nT1,Smith\r\n*\r\nRoomKey,RoomName\r\n101,Lab\r\n*\r\n"
                     "CustTblKey,CustTblCode\r\nx,y\r\n"),
              0);
    EXPECT_EQ(
        import_->stored,
        (QStringList{
            Stored(static_cast<int>(KVStoreMethod::Staff), "TchKey#107=T1|TchLastName#110=Smith"),
            Stored(static_cast<int>(KVStoreMethod::Room), "RoomKey#21=101|RoomName#22=Lab")}));
}

TEST_F(DataLines, HeaderColumnsOfAnotherKindAndSecondKeysAreReported) {
    const struct {
        const char* text;
        QStringList reports;
        QStringList stored;
    } cases[] = {
        {"TchKey,StdLastName,S03,TchLastName\r\nT1,Smith,x,Jones\r\n",
         {"4 KVUniversalImport::IgnoreMismatchedPrefixes: f0.kxe, 1:  Header field StdLastName "
          "does not match key field TchKey",
          "4 KVUniversalImport::IgnoreMismatchedPrefixes: f0.kxe, 1:  Header field S03 does not "
          "match key field TchKey"},
         {"6 TchKey#107=T1|StdLastName#-1=Smith|S03#-1=x|TchLastName#110=Jones"}},
        {"StdKey,S03\r\n1,Smith\r\n", {}, {"5 StdKey#24=1|S03#27=Smith"}},
        {"StdKey,TchKey\r\n1,T1\r\n",
         {"7 KVUniversalImport::FindKeyField: f2.kxe, 1:  Found key field TchKey but already had "
          "key field StdKey",
          "4 KVUniversalImport::IgnoreMismatchedPrefixes: f2.kxe, 1:  Header field TchKey does not "
          "match key field StdKey"},
         {"5 StdKey#24=1|TchKey#-1=T1"}},
        {"AttStdRef,AttDate,AttPerRef,AttTimeSlot\r\n",
         {"4 KVUniversalImport::CheckAttendanceKeyCollision: f3.kxe, 1: Attendance header "
          "specified AttPerRef and AttTimeSlot, results will use the first, ignore the second."},
         {}},
        // 255 is the widest fixed field; a wider one ends the header line.
        {"StdKey:255\tStdLastName\r\n1\r\n", {}, {"5 StdKey#24=1|StdLastName#27="}},
        {"StdKey\tStdLastName:300\tStdFirstName\r\n1\tSmith\r\n",
         {"3 KVUniversalImport::ProcessImportFile: f5.kxe, 1:  Fixed fields cannot exceed 255 "
          "characters in width."},
         {}},
    };
    QStringList reports;
    QStringList stored;
    int n = 0;
    for (const auto& c : cases) {
        Write(QString("f%1.kxe").arg(n++), c.text);
        reports += c.reports;
        stored += c.stored;
    }
    // The header refused fails the night; the others are read.
    ASSERT_EQ(Import(""), 1);
    EXPECT_LINES(Reports(), reports);
    EXPECT_LINES(import_->stored, stored);
}

TEST_F(DataLines, MissingRequiredColumnsLeaveTheLinesUnstored) {
    const struct {
        const char* text;
        QStringList reports;
    } cases[] = {
        {"GrdStdRef,GrdBinRef\r\n1,B\r\n",
         {"3 KVUniversalImport::ProcessHeaderLine: f0.kxe, 1:  Grade records must include a "
          "GrdSecRef (Section) field."}},
        {"FeeStdRef,FeeAccountRef\r\n1,A\r\n",
         {"3 KVUniversalImport::ProcessHeaderLine: f1.kxe, 1:  Fee records must include a FeeKey "
          "field.",
          "3 KVUNiversalImport::ProcessHeaderLine: f1.kxe, 1:  Fee records must include a "
          "FeeCredit or FeeDebit field."}},
        {"NoteStdRef,NoteTitle\r\n1,T\r\n",
         {"3 KVUniversalImport::ProcessHeaderLine: f2.kxe, 1:  Must include a note key field when "
          "importing notes. This is now required as of Kestravane 8.02, please update your "
          "bridges"}},
        {"AttStdRef,AttPerRef\r\n1,P1\r\n",
         {"3 KVUniversalImport::ProcessHeaderLine: f3.kxe, 1:  Attendance records must include an "
          "AttDate field."}},
        {"AttStdRef,AttDate,AttStartPerRef\r\n1,20240101,P1\r\n",
         {"3 KVUniversalImport::ProcessHeaderLine: f4.kxe, 1:  Must include AttEndPerRef when "
          "using AttStartPerRef."}},
        {"MedHistStdRef,MedHistNote\r\n1,N\r\n",
         {"3 KVUniversalImport::ProcessHeaderLine: f5.kxe, 1:  has no MedHistKey, "
          "MedHistDateTime, MedHistDate set, cannot import Medical History, exitting..."}},
        {"#pragma crskeyinseckey\r\nSecKey,SecName\r\n1,Art\r\n",
         {"3 KVUniversalImport::ProcessHeaderLine: f6.kxe, 2:  Section records should include a "
          "SecCrsRef (Course) field when crskeyinseckey defined."}},
        {"#pragma crskeyinseckey\r\nStdKey,StdSecRef\r\n1,S1\r\n",
         {"3 KVUniversalImport::ProcessHeaderLine: f7.kxe, 2:  Student section records should "
          "include a StdCrsRef (Course) field when crskeyinseckey defined."}},
    };
    QStringList reports;
    int n = 0;
    for (const auto& c : cases) {
        Write(QString("f%1.kxe").arg(n++), c.text);
        reports += c.reports;
    }
    // A table whose lines cannot be stored fails the night.
    ASSERT_EQ(Import(""), 1);
    EXPECT_LINES(Reports(), reports);
    EXPECT_LINES(import_->stored, QStringList());
}

TEST_F(DataLines, ImportedFieldMasksReachTheSchoolRecord) {
    ASSERT_EQ(Import("StdKey,StdBirthdate,StdLicPlate,StdMedAlert,StdNote\r\n1,,,,\r\n*\r\n"
                     "TchKey,StaffNote,TchParkSpot\r\nT1,,\r\n*\r\n"
                     "CndOutKey,CndOutInRef,CndOutTargetStdRef,CndOutStartDate,CndOutNote\r\n"
                     "O1,I1,1,,\r\n*\r\n"
                     "NoteStdRef,NoteKey,NoteTitle,NoteDate\r\n1,N1,,\r\n"),
              0);
    std::unique_ptr<KVDBSchool> record = SchoolRecord();
    ASSERT_TRUE(record);
    // Students: birthdate 8, plate 16, medical alert 2, note 1, outcome target 4, notes 1.
    EXPECT_EQ(record->GetImportedStudFields(), 8u | 16u | 2u | 1u | 4u);
    EXPECT_EQ(record->GetImportedStaffFields(), 1u | 32u);
    EXPECT_EQ(record->GetImportedSectionFields(), 0u);
    EXPECT_EQ(record->GetImportedCndOutFields(), 8u | 16u | 32u | 1u);
    EXPECT_EQ(record->GetImportedMedFields(), 1u);
    EXPECT_EQ(record->GetImportedNoteFields(), 4u | 1u);
}

TEST_F(DataLines, ReadersReportWithThePositionOfTheLineAndOncePerHeader) {
    QStringList read;
    import_->onStore = [&read](RecordingImport& import) {
        KVImportField* value = import.Header().At(1);
        XDate date;
        read.append(import.ReadDate(date, import.GetFieldValue(value)) ? "date" : "no date");
        read.append(QString::number(import.CndSeverityFromString(import.GetFieldValue(value))));
        XStringList list;
        import.ReadStartEndParams(list, value, import.Header().At(2), "Term", 50);
        QStringList items;
        for (XString* item = list.FirstString(); item != nullptr;
             item = list.NextString(static_cast<XStringListItem*>(item)))
            items.append(item->CStr());
        read.append(items.join(","));
    };
    ASSERT_EQ(Import("StdKey,StdBirthdate,StdLastName\r\n1,13/45/2000,\r\n2,odd,\r\n*\r\n"
                     "StdKey,StdBirthdate,StdLastName\r\n3,20240102,20240199999\r\n"
                     "4,1,99999999999\r\n"),
              0);
    EXPECT_LINES(read, (QStringList{"no date", "4", "13/45/2000", "no date", "4", "odd", "date",
                                    "4", "", "no date", "4", ""}));
    EXPECT_LINES(
        Reports(),
        (QStringList{
            "7 KVUniversalImport::ReadDate: a.kxe, 2:  Date value [13/45/2000] could not be "
            "translated to date using format YYYYMMDD",
            "4 KVUniversalImport::CndSeverityFromString: a.kxe, 2:  Unrecognized conduct "
            "severity: 13/45/2000, assuming MINOR.",
            "7 KVUniversalImport::ReadDate: a.kxe, 3:  Date value [odd] could not be translated "
            "to date using format YYYYMMDD",
            "4 KVUniversalImport::ReadDate: a.kxe, 1:  No date under this header could be read "
            "with the date format YYYYMMDD; the dates of 2 lines were refused.",
            "4 KVUniversalImport::CndSeverityFromString: a.kxe, 6:  Unrecognized conduct "
            "severity: 20240102, assuming MINOR.",
            "4 KVUniversalImport::ReadStartEndParams: a.kxe, 6:  Could not translate Term "
            "Start/EndRef for 20240102 and 20240199999",
            "4 KVUniversalImport::ReadStartEndParams: a.kxe, 7:  Could not translate Term "
            "Start/EndRef for 1 and 99999999999"}));
}

TEST_F(DataLines, CustomFieldsAddTheirKeysForTheFileAndItsHeadersUseThem) {
    ASSERT_EQ(Import("#custombasicfield NickName \"Nick Name\"\r\n"
                     "ConStdRef,ConKey,CONNICKNAME\r\n1,K1,Bo\r\n*\r\n"
                     "SecKey,SecNickName\r\nX1,Art\r\n"),
              0);
    for (const char* key : {"CONNICKNAME", "SECNICKNAME"}) {
        const KVUniversalImport::KVImportFieldDef* def = import_->Vocabulary().FindByName(key);
        ASSERT_NE(def, nullptr) << key;
        EXPECT_TRUE(def->IsCustom()) << key;
    }
    EXPECT_LINES(import_->stored,
                 (QStringList{Stored(static_cast<int>(KVStoreMethod::Contact),
                                     "ConStdRef#178=1|ConKey#180=K1|CONNICKNAME#224=Bo"),
                              Stored(static_cast<int>(KVStoreMethod::Section),
                                     "SecKey#239=X1|SecNickName#262=Art")}));
    EXPECT_EQ(import_->CurrentHeader().ContactNameField, nullptr) << "another header since";
}

}  // namespace

namespace {

// A quote that does not close on its line opens no quoted value: it is a character of its field,
// which ends at the next separator as any other does, so no field loses its neighbours. The line
// is named with the column where the quote stood, so that the school can see the value.
TEST_F(DataLines, AQuoteThatNeverClosesNamesItsLine) {
    const struct {
        const char* name;
        QByteArray text;
        QStringList stored;
        QStringList reports;
    } cases[] = {
        {"a stray double quote at the start of a field",
         "StdKey\tStdFirstName\tStdLastName\tStdGradeLevel\r\n1\t\"Bobby\tSmith\t05\r\n"
         "2\tAnn\tLee\t06\r\n",
         {Stored(kStudent,
                 "StdKey#24=1|StdFirstName#28=\"Bobby|StdLastName#27=Smith|StdGradeLevel#57=05"),
          Stored(kStudent,
                 "StdKey#24=2|StdFirstName#28=Ann|StdLastName#27=Lee|"
                 "StdGradeLevel#57=06")},
         {"4 KVUniversalImport::ProcessDataLine: a.kxe, 2:  A quote opened in column 3 "
          "(StdFirstName) did not close before the line end; it was read as a character of the "
          "value."}},
        // Dutch names begin so: the apostrophe opens nothing, the grade and the date stay.
        {"a name that begins with an apostrophe",
         "StdKey\tStdLastName\tStdGradeLevel\tStdEnterDate\r\n1\t'T HOOFT, GERARD\t04\t"
         "20150101\r\n",
         {Stored(kStudent,
                 "StdKey#24=1|StdLastName#27='T HOOFT, GERARD|StdGradeLevel#57=04|"
                 "StdEnterDate#93=20150101")},
         {"4 KVUniversalImport::ProcessDataLine: a.kxe, 2:  A quote opened in column 3 "
          "(StdLastName) did not close before the line end; it was read as a character of the "
          "value."}},
        // A quote opens a value only at its start and closes it only before a separator or the
        // line's end: anywhere else it is a character, and no other field depends on it.
        {"a curly quote inside a field",
         "StdKey\tStdLastName\tStdFirstName\r\n1\tO\x91"
         "Brien\tPat\r\n",
         {Stored(kStudent, QString::fromLatin1("StdKey#24=1|StdLastName#27=O\x91"
                                               "Brien|StdFirstName#28=Pat"))},
         {}},
        {"an apostrophe later on the line of a name that begins with one",
         "StdKey\tStdFullName\tStdGradeLevel\tStdHRName\r\n1\t't Hooft, Gerard\t05\t"
         "Mr O'Brien's Room\r\n",
         {Stored(kStudent,
                 "StdKey#24=1|StdFullName#31='t Hooft, Gerard|StdGradeLevel#57=05|"
                 "StdHRName#91=Mr O'Brien's Room")},
         // The apostrophe of O'Brien closes the name's before a letter: the name was not quoted.
         {}},
        {"a street and a town that begin with an apostrophe",
         "StdKey\tStdAddress1\tStdCity\tStdZip\r\n1\t's-Gravendijkwal 12\t's-Hertogenbosch\t"
         "54001\r\n",
         {Stored(kStudent,
                 "StdKey#24=1|StdAddress1#35='s-Gravendijkwal 12|StdCity#37='s-Hertogenbosch|"
                 "StdZip#40=54001")},
         // The street's apostrophe meets the town's before a letter: neither value was quoted.
         {}},
        {"an angle bracket before a later one, and brackets inside a value",
         "StdKey\tStdNote\tStdMedAlert\tStdLegalAlert\r\n1\t<5 min late allowed\tPeanuts > 2g\t"
         "[Draft] note\r\n",
         {Stored(kStudent,
                 "StdKey#24=1|StdNote#102=<5 min late allowed|StdMedAlert#96=Peanuts > 2g|"
                 "StdLegalAlert#98=[Draft] note")},
         // Each closes before a letter: no value was quoted.
         {}},
        {"a quote that closes before text, and one that closes the next value",
         "StdKey\tStdNote\tStdMedAlert\r\n1\t\"Buddy\" program\tParent said \"thanks\"\r\n",
         {Stored(kStudent,
                 "StdKey#24=1|StdNote#102=\"Buddy\" program|"
                 "StdMedAlert#96=Parent said \"thanks\"")},
         {}},
        {"quoted values with doubled quotes, as a spreadsheet saves them",
         "StdKey,StdFullName,StdAddress1,StdMedAlert\r\n\"1\",\"Mbeki \"\"Nala\"\", "
         "Naledi\",\"Unit "
         "\"\"B\"\"\",\"carries \"\"EpiPen\"\"\"\r\n",
         {Stored(kStudent,
                 "StdKey#24=1|StdFullName#31=Mbeki \"Nala\", Naledi|StdAddress1#35=Unit \"B\"|"
                 "StdMedAlert#96=carries \"EpiPen\"")},
         {}},
        {"a value meant to hold a line break",
         "StdKey\tStdLastName\tStdNote\r\n1\tSmith\t\"first\r\nsecond\"\r\n",
         {Stored(kStudent, "StdKey#24=1|StdLastName#27=Smith|StdNote#102=\"first"),
          Stored(kStudent, "StdKey#24=second\"|StdLastName#27=|StdNote#102=")},
         {"4 KVUniversalImport::ProcessDataLine: a.kxe, 2:  A quote opened in column 9 "
          "(StdNote) did not close before the line end; it was read as a character of the "
          "value."}},
        {"quotes that close",
         "StdKey\tStdLastName\tStdFirstName\r\n1\t\"Smith, Jr\"\t'Pat'\r\n",
         {Stored(kStudent, "StdKey#24=1|StdLastName#27=Smith, Jr|StdFirstName#28=Pat")},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        import_->stored.clear();
        log_.lines.clear();
        // Each case is a school's first night: no last night's tables are held against it.
        QFile::remove(Os("school0/Augurons/Augurons.db"));
        ASSERT_EQ(Import(c.text), 0);
        EXPECT_LINES(import_->stored, c.stored);
        EXPECT_LINES(Reports(), c.reports);
    }
}

// A line equal to the table's header (an export that writes its header again, or two files of one
// table joined) is no record: it is skipped with a line of its own, and the lines after it are
// read under the header as before.
TEST_F(DataLines, ARepeatedHeaderIsNoRecord) {
    ASSERT_EQ(Import("StdKey\tStdLastName\r\n1\tSmith\r\nStdKey\tStdLastName\r\n2\tLee\r\n"
                     "stdkey\tSTDLASTNAME\r\n"),
              0);
    EXPECT_LINES(import_->stored,
                 QStringList({Stored(kStudent, "StdKey#24=1|StdLastName#27=Smith"),
                              Stored(kStudent, "StdKey#24=2|StdLastName#27=Lee")}));
    EXPECT_LINES(Reports(),
                 QStringList({"4 KVUniversalImport::ProcessDataLine: a.kxe, 3:  Found a repeated "
                              "header line; it was skipped.",
                              "4 KVUniversalImport::ProcessDataLine: a.kxe, 5:  Found a repeated "
                              "header line; it was skipped."}));
}

// A table whose '*' is missing: a line every field of which is a column name of one kind of table
// starts the next table, and is named. A line of names of two kinds is a data line.
TEST_F(DataLines, ALineOfColumnNamesStartsTheNextTable) {
    ASSERT_EQ(
        Import("StdKey\tStdLastName\r\n1\tSmith\r\nstdkey\tStdAddress1\tStdCity\r\n"
               "1\t15 Mill Lane\tRiverbend\r\nConStdRef\tConKey\tConLastName\r\n1\tMother\tLee\r\n"
               "ConStdRef\tConKey\tConLastName\r\nStdKey\tConKey\r\n*\r\n"),
        0);
    EXPECT_LINES(import_->stored,
                 (QStringList{Stored(kStudent, "StdKey#24=1|StdLastName#27=Smith"),
                              Stored(kStudent,
                                     "stdkey#24=1|StdAddress1#35=15 Mill Lane|"
                                     "StdCity#37=Riverbend"),
                              Stored(static_cast<int>(KVStoreMethod::Contact),
                                     "ConStdRef#178=1|ConKey#180=Mother|ConLastName#183=Lee"),
                              Stored(static_cast<int>(KVStoreMethod::Contact),
                                     "ConStdRef#178=StdKey|ConKey#180=ConKey|ConLastName#183=")}));
    EXPECT_LINES(
        Reports(),
        (QStringList{"4 KVUniversalImport::ProcessDataLine: a.kxe, 3:  The line names only "
                     "columns of one kind of table: it was read as the header of the next "
                     "table, as if a '*' line ended the table before it.",
                     "4 KVUniversalImport::ProcessDataLine: a.kxe, 5:  The line names only "
                     "columns of one kind of table: it was read as the header of the next "
                     "table, as if a '*' line ended the table before it.",
                     "4 KVUniversalImport::ProcessDataLine: a.kxe, 7:  Found a repeated "
                     "header line; it was skipped."}));
}

// Short codes are also everyday room, course and locker keys: a line of them alone that fits the
// table's width is one of its lines. Wider than the table, or with a column's full name, it can
// only be the next header.
TEST_F(DataLines, ShortCodesThatFitTheTableAreItsValues) {
    ASSERT_EQ(Import("RoomKey\tRoomName\tRoomDesc\r\nS01\t\r\nS02\tScience 2\r\nK12\tK01\r\n"
                     "T01\tR01\t\r\nX01\tc01\r\nS01\tS02\tS03\tS04\r\n5\tLee\r\n"
                     "StdKey\tS02\r\n6\tAnn\r\n*\r\n"),
              0);
    const int room = static_cast<int>(KVStoreMethod::Room);
    EXPECT_LINES(import_->stored,
                 (QStringList{Stored(room, "RoomKey#21=S01|RoomName#22=|RoomDesc#23="),
                              Stored(room, "RoomKey#21=S02|RoomName#22=Science 2|RoomDesc#23="),
                              Stored(room, "RoomKey#21=K12|RoomName#22=K01|RoomDesc#23="),
                              Stored(room, "RoomKey#21=T01|RoomName#22=R01|RoomDesc#23="),
                              Stored(room, "RoomKey#21=X01|RoomName#22=c01|RoomDesc#23="),
                              Stored(kStudent, "S01#24=5|S02#26=Lee|S03#27=|S04#28="),
                              Stored(kStudent, "StdKey#24=6|S02#26=Ann")}));
    const QString header =
        ":  The line names only columns of one kind of table: it was read as the header of the "
        "next table, as if a '*' line ended the table before it.";
    EXPECT_LINES(Reports(),
                 (QStringList{"4 KVUniversalImport::ProcessDataLine: a.kxe, 7" + header,
                              "4 KVUniversalImport::ProcessDataLine: a.kxe, 9" + header}));
}

// A NUL inside a field is read as nothing, so the fields after it stay in their columns; the
// file is named once, with the count and the first line.
TEST_F(DataLines, NulBytesAreReadAsNothingAndNamedOncePerFile) {
    static const char kText[] =
        "StdKey\tStdLastName\tStdFirstName\tStdGradeLevel\tStdActive\r\n"
        "1\tMUL\0LER\tANNA\t04\tY\r\n"
        "\0"
        "2\tLEE\tA\0N\t05\tY\r\n";
    ASSERT_EQ(Import(QByteArray(kText, sizeof kText - 1)), 0);
    EXPECT_LINES(import_->stored,
                 (QStringList{Stored(kStudent,
                                     "StdKey#24=1|StdLastName#27=MULLER|StdFirstName#28=ANNA|"
                                     "StdGradeLevel#57=04|StdActive#92=Y"),
                              Stored(kStudent,
                                     "StdKey#24=2|StdLastName#27=LEE|StdFirstName#28=AN|"
                                     "StdGradeLevel#57=05|StdActive#92=Y")}));
    EXPECT_LINES(Reports(), (QStringList{"4 KVUniversalImport::ProcessImportFile: The file '" +
                                         Os("school0/a.kxe") +
                                         "' holds 3 NUL bytes (the first on line 2); each was "
                                         "read as nothing."}));
}

// A byte-order mark at the start of a line (two exports joined into one file) is no data: before
// a data line or a header, the line reads as if it began after it; the file is named once.
TEST_F(DataLines, AByteOrderMarkAtTheStartOfALineIsReadAsNothing) {
    ASSERT_EQ(Import("StdKey\tStdLastName\r\n1\tSmith\r\n\xEF\xBB\xBF"
                     "2\tLee\r\n*\r\n\xEF\xBB\xBF"
                     "StdKey\tStdFirstName\r\n3\tAnn\r\n\xEF\xBB\xBF\r\n*\r\n"),
              0);
    EXPECT_LINES(import_->stored,
                 (QStringList{Stored(kStudent, "StdKey#24=1|StdLastName#27=Smith"),
                              Stored(kStudent, "StdKey#24=2|StdLastName#27=Lee"),
                              Stored(kStudent, "StdKey#24=3|StdFirstName#28=Ann")}));
    EXPECT_LINES(Reports(), (QStringList{"4 KVUniversalImport::ProcessImportFile: The file '" +
                                         Os("school0/a.kxe") +
                                         "' holds 3 byte-order marks at the starts of lines (the "
                                         "first on line 3), as where files were joined; each was "
                                         "read as nothing."}));
}

// Each UTF-8 character reads as itself and each other byte above 0x7F as the Windows-1252
// character it is, wherever each stands; a file holding both is named with the first line of
// each. A file whose lines do not all end in a CR alone is no Mac file, whatever its first line.
TEST_F(DataLines, EachCharacterIsReadAsItWasWritten) {
    const struct {
        const char* name;
        QByteArray text;
        QStringList stored;
        QString report;
    } cases[] = {
        {"UTF-8, then a Windows-1252 line",
         "StdKey\tStdLastName\tStdFirstName\r\n1\tM\xC3\xBCller\tZo\xC3\xAB\r\n"
         "2\tCaf\xE9\tJos\xE9\r\n",
         {Stored(kStudent, QString::fromLatin1("StdKey#24=1|StdLastName#27=M\xFCller|"
                                               "StdFirstName#28=Zo\xEB")),
          Stored(kStudent, QString::fromLatin1("StdKey#24=2|StdLastName#27=Caf\xE9|"
                                               "StdFirstName#28=Jos\xE9"))},
         "mixes UTF-8 text (first on line 2) with bytes that are not UTF-8 (first on line 3); "
         "each of those bytes was read as a Windows-1252 character."},
        {"Windows-1252, then a UTF-8 line",
         "StdKey\tStdLastName\r\n1\tCaf\xE9\r\n2\tM\xC3\xBCller\r\n",
         {Stored(kStudent, QString::fromLatin1("StdKey#24=1|StdLastName#27=Caf\xE9")),
          Stored(kStudent, QString::fromLatin1("StdKey#24=2|StdLastName#27=M\xFCller"))},
         "mixes UTF-8 text (first on line 3) with bytes that are not UTF-8 (first on line 2); "
         "each of those bytes was read as a Windows-1252 character."},
        {"a byte-order mark and a Windows-1252 byte",
         "\xEF\xBB\xBFStdKey\tStdFirstName\r\n1\tJos\xE9\r\n",
         {Stored(kStudent, QString::fromLatin1("StdKey#24=1|StdFirstName#28=Jos\xE9"))},
         "mixes UTF-8 text (first on line 1) with bytes that are not UTF-8 (first on line 2); "
         "each of those bytes was read as a Windows-1252 character."},
        // A CR alone in a file of LF lines stands inside its value (a line break in a note).
        {"an LF file with a CR alone inside a value",
         "StdKey\tStdAddress1\tStdCity\n1\tRue de l'\xC9glise\r5\tLyon\n",
         {Stored(kStudent, QString::fromLatin1("StdKey#24=1|StdAddress1#35=Rue de l'\xC9glise 5|"
                                               "StdCity#37=Lyon"))},
         "holds a CR without an LF after it on line 2, though its lines end in LF or CR LF; it "
         "was read as a blank."},
        // A comment or a table's end holds no value: a CR alone ends it, and the header after
        // it is read (two exports joined, one of them with CR lines).
        {"an LF file with a comment ended by a CR alone",
         "// exported by office\rStdKey\tStdCity\n1\tLyon\n",
         {Stored(kStudent, "StdKey#24=1|StdCity#37=Lyon")},
         "holds a CR without an LF after it on line 1, though its lines end in LF or CR LF; it "
         "was read as a blank."},
        {"an LF file with a table's end ended by a CR alone",
         "StdKey\tStdCity\n1\tLyon\n*\rStdKey\tStdCity\n2\tParis\n",
         {Stored(kStudent, "StdKey#24=1|StdCity#37=Lyon"),
          Stored(kStudent, "StdKey#24=2|StdCity#37=Paris")},
         "holds a CR without an LF after it on line 3, though its lines end in LF or CR LF; it "
         "was read as a blank."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        import_->stored.clear();
        log_.lines.clear();
        // Each case is a school's first night: no last night's tables are held against it.
        QFile::remove(Os("school0/Augurons/Augurons.db"));
        ASSERT_EQ(Import(c.text), 0);
        EXPECT_LINES(import_->stored, c.stored);
        EXPECT_LINES(Reports(), (QStringList{"4 KVUniversalImport::ProcessImportFile: The file '" +
                                             Os("school0/a.kxe") + "' " + c.report}));
    }
}

// A header under which not one date could be read is named once, with the count of lines whose
// date was refused and the date format in force; a header that read some dates is not.
TEST_F(DataLines, AHeaderWhoseDatesAllFailedIsNamed) {
    import_->onStore = [](RecordingImport& import) {
        XDate date;
        import.ReadDate(date, import.GetFieldValue(import.Header().At(1)));
    };
    ASSERT_EQ(Import("#pragma dateformat M/D/YYYY\r\nStdKey\tStdBirthdate\r\n1\t5/19/2015\r\n"
                     "2\t5/20/2015\r\n*\r\n#pragma dateformat MM/DD/YYYY\r\n"
                     "StdKey\tStdBirthdate\r\n3\t05/19/2015\r\n4\tlater\r\n*\r\n"
                     "StdKey\tStdBirthdate\r\n5\t42143\r\n6\t\r\n"),
              0);
    const auto refused = [](int line, const char* text, const char* format) {
        return QString(
                   "7 KVUniversalImport::ReadDate: a.kxe, %1:  Date value [%2] could not be "
                   "translated to date using format %3")
            .arg(line)
            .arg(text)
            .arg(format);
    };
    EXPECT_LINES(
        Reports(),
        (QStringList{refused(3, "5/19/2015", "M/D/YYYY"), refused(4, "5/20/2015", "M/D/YYYY"),
                     "4 KVUniversalImport::ReadDate: a.kxe, 2:  No date under this header "
                     "could be read with the date format M/D/YYYY; the dates of 2 lines "
                     "were refused.",
                     refused(9, "later", "MM/DD/YYYY"), refused(12, "42143", "MM/DD/YYYY"),
                     "4 KVUniversalImport::ReadDate: a.kxe, 11:  No date under this "
                     "header could be read with the date format MM/DD/YYYY; the date of 1 "
                     "line was refused."}));
}

// Blank header values are named once per line with their count; a header of more columns than
// a header may have is refused with a line, its table is not read, and the night fails.
TEST_F(DataLines, AHeaderLineCostsABoundedAmount) {
    QByteArray wide = "StdKey";
    for (int i = 0; i < 16384; ++i) wide += "\tX";
    ASSERT_EQ(Import("StdKey\t\t\tStdLastName\t\r\n1\t\t\tSmith\t\r\n*\r\n" + wide +
                     "\r\n2\tLee\r\n*\r\nStdKey\tStdLastName\r\n3\tKim\r\n"),
              1);
    EXPECT_LINES(import_->stored,
                 (QStringList{Stored(kStudent, "StdKey#24=1|#-1=|#-1=|StdLastName#27=Smith"),
                              Stored(kStudent, "StdKey#24=3|StdLastName#27=Kim")}));
    EXPECT_LINES(Reports(),
                 (QStringList{"7 KVUniversalImport::AddField: a.kxe, 1:  Tried to add 2 blank "
                              "header values.",
                              "3 KVUniversalImport::ProcessImportFile: a.kxe, 4:  The header has "
                              "more than 16384 columns, the most a header may have; its table is "
                              "not read."}));
}

// The format pragmas take their value to the end of the line when it is not quoted (a comment
// after it aside), so a pattern with blanks needs no quotes; a word no pattern holds ends it, and
// is named as text after a pattern always was.
TEST_F(DataLines, AnUnquotedFormatTakesTheRestOfItsLine) {
    QStringList read;
    import_->onStore = [&read](RecordingImport& import) {
        XDate date;
        if (import.ReadDate(date, import.GetFieldValue(import.Header().At(1))))
            read.append(date.Format("YYYY-MM-DD").CStr());
    };
    ASSERT_EQ(
        Import("#pragma dateformat MMM DD, YYYY // as the school writes them\r\n"
               "#set\ttimeformat\tHH:NN AA\tlater\r\n#pragma datetimeformat YYYYMMDD HH:NN\r\n"
               "StdKey\tStdBirthdate\r\n1\tMar 01, 2015\r\n2\tJune 1, 15\r\n"),
        0);
    EXPECT_LINES(read, (QStringList{"2015-03-01", "2015-06-01"}));
    EXPECT_STREQ(import_->Settings().DateFormat.CStr(), "MMM DD, YYYY");
    EXPECT_STREQ(import_->Settings().TimeFormat.CStr(), "HH:NN AA");
    EXPECT_STREQ(import_->Settings().DateTimeFormat.CStr(), "YYYYMMDD HH:NN");
    EXPECT_LINES(Reports(), (QStringList{"4 KVUniversalImport::ProcessPragma: Data found at end "
                                         "of line: LATER; indicates possible missing quotes on "
                                         "data"}));
}

}  // namespace
