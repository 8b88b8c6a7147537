// The import driver, extract lines, directives, includes, custom fields and pragmas, run through
// ImportUpdateSchools on small extracts written into a temporary folder.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <unistd.h>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/xfilespec.h"
#include "framework/schoolimportentry.h"
#include "framework/sismessagewriter.h"
#include "import/kvstandardfields.h"
#include "import/kvuniversalimport.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "recorddb/engine/xdbcustomfielddef.h"
#include "recorddb/school/kvdbschool.h"
#include "recorddb/school/kvldbdatabase.h"
#include "recorddb/school/kvldbschooldatabase.h"
#include "tests/import/import_test_support.h"

namespace {

// A local database and school folders in one temporary folder; one importer over them.
class ImportRun : public ImportFolderTest {
protected:
    void SetUp() override {
        ImportFolderTest::SetUp();
        import_ = std::make_unique<KVUniversalImport>(&list_, local_.get(), nullptr, &log_, false);
    }
    void TearDown() override {
        import_.reset();
        ImportFolderTest::TearDown();
    }

    void Write(const QString& relative, const QByteArray& bytes) const {
        WriteFile(relative, bytes);
    }
    // Gives the file the modification time of its writing, "YYYY-MM-DD HH:MM:SS" UTC.
    void WrittenAt(const QString& relative, const QString& utc) const {
        QFile file(Os(relative));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << relative.toStdString();
        QDateTime moment = QDateTime::fromString(utc, "yyyy-MM-dd HH:mm:ss");
        moment.setTimeSpec(Qt::UTC);
        ASSERT_TRUE(file.setFileTime(moment, QFileDevice::FileModificationTime));
    }

    // An empty school folder, a new importer and no lines yet, for the next case of a table.
    void StartAfresh() {
        QDir(Os("school0")).removeRecursively();
        list_.Clear();
        log_.lines.clear();
        outText_.clear();
        import_ = std::make_unique<KVUniversalImport>(&list_, local_.get(), nullptr, &log_, false);
        AddSchool();
    }

    // CountPendingWork, then ImportUpdateSchools, as the update driver calls them.
    int Run() {
        import_->CountPendingWork();
        QStringList results;
        return import_->ImportUpdateSchools(&results);
    }

    // The log lines at levels 3, 4 and 7 that report on extract lines (the driver's fixed lines
    // left out).
    QStringList Reports() const {
        QStringList reports;
        for (const QString& line : log_.lines) {
            if (!line.startsWith("3 ") && !line.startsWith("4 ") && !line.startsWith("7 "))
                continue;
            // The optimiser's and the Auguron build's lines are theirs to test.
            if (!line.mid(2).startsWith("KVUniversalImport::") &&
                !line.mid(2).startsWith("KVuniversalImport::"))
                continue;
            // A file without its last '*' is named as possibly cut short: the extract tests'
            // subject is what was read.
            if (line.contains("PostProcessSchoolRecords") || line.contains(": Updating School") ||
                line.contains("No data found") || line.contains("may have been cut short."))
                continue;
            reports.append(line);
        }
        return reports;
    }
    QStringList Out() const { return outText_.split('\n', Qt::SkipEmptyParts); }
    QStringList Err() const { return errText_.split('\n', Qt::SkipEmptyParts); }
    // The files processed, in order.
    QStringList Processed() const {
        QStringList files;
        for (const QString& line : Out())
            if (line.startsWith("inc_progress\tProcessing File "))
                files.append(line.mid(QString("inc_progress\tProcessing File ").size()));
        return files;
    }

    // The school's database as the import left it.
    std::unique_ptr<KVLDBSchoolDatabase> School(const char* id = "S0") {
        XFileSpec folder;
        local_->GetSchoolFolder(folder, id);
        return std::make_unique<KVLDBSchoolDatabase>(folder, 200000000, local_.get());
    }
    // The names an imported-file table holds, in record order.
    static QStringList FileNames(KVLDBImportFileTable* table) {
        QStringList names;
        table->OpenWrite();
        for (std::uint32_t i = 0; i < table->GetRecordCount(); ++i)
            names.append(QString::fromLatin1(table->Read(static_cast<int>(i))->GetFileName()));
        table->Close();
        return names;
    }
    static std::unique_ptr<XDBCustomFieldDef> Definition(XDBCustomFieldDefTable* table,
                                                         const char* key) {
        table->OpenWrite();
        std::unique_ptr<XDBCustomFieldDef> record = table->FindByImportKey(key);
        table->Close();
        return record;
    }
    std::unique_ptr<KVDBSchool> SchoolRecord(const char* id = "S0") {
        KVDBSchoolTable* schl = local_->SCHL();
        schl->OpenRead(schl->GetIdIndex());
        std::unique_ptr<KVDBSchool> record = schl->FindById(id);
        schl->Close();
        return record;
    }

    std::unique_ptr<KVUniversalImport> import_;
};

// What ImportUpdateSchools answers for a school whose extracts hold no data line: the school
// fails, and nothing is built from it.
constexpr int kNoData = 1;

const char kTerminatorNote[] =
    "  Found table terminator: '*', no headers processed since last table.";
QString Terminator(int line, const char* file = "a.kxe") {
    return "7 KVUniversalImport::ProcessNextLine: " + QString(file) + ", " + QString::number(line) +
           ":" + kTerminatorNote;
}

using Optimiser = KVUniversalImport::Optimiser;

// ---- the tables a header opens ----

// Each column of the vocabulary, alone in a header of every record kind it belongs to (with the
// key and the columns the kind requires), with a value on its line: every table a store method
// writes for it is open, so no line ends the school's import.
TEST_F(ImportRun, EveryColumnAloneWithItsKindsKeyIsStored) {
    const auto primaryName = [](int id) -> QString {
        for (int i = 0; i < kKVStandardFieldCount; ++i)
            if (kKVStandardFields[i].FieldId == id) return kKVStandardFields[i].Names[0];
        return {};
    };
    const auto valueOf = [](const QString& name) -> QString {
        if (name.contains("DateTime")) return "20150505 08:00";
        if (name.contains("Date")) return "20150505";
        if (name.contains("TimeSlot")) return "3";
        if (name.contains("Time") && !name.contains("TimeFrame")) return "08:00";
        return "V1";
    };
    const QStringList slotColumns{"AttPerRef",           "AttTimeSlot",    "AttSecRef",
                                  "AttTimeFrameRef",     "AttStartPerRef", "AttStartTimeSlot",
                                  "AttStartTimeFrameRef"};
    QStringList lines;
    for (int k = 0; k < KVHeaderRules::KindCount(); ++k) {
        const KVRecordKind& kind = KVHeaderRules::Kinds()[k];
        if (kind.Store == KVStoreMethod::None) continue;
        for (int i = 0; i < kKVStandardFieldCount; ++i) {
            const KVStandardField& field = kKVStandardFields[i];
            const QString name = field.Names[0];
            if (field.FieldId < 0 || field.FieldId == kind.KeyFieldId ||
                !KVHeaderRules::NameFitsKind(field.Names[0], kind))
                continue;
            QStringList header{primaryName(kind.KeyFieldId)};
            const auto add = [&header](const QString& column) {
                if (!header.contains(column)) header << column;
            };
            switch (kind.Store) {
                case KVStoreMethod::Attendance:
                    add("AttDate");
                    add("AttAttCodeRef");
                    if (name.startsWith("AttStart")) add(QString(name).replace("Start", "End"));
                    if (name.startsWith("AttEnd")) add(QString(name).replace("End", "Start"));
                    if (!slotColumns.contains(name) && !name.startsWith("AttEnd")) add("AttPerRef");
                    break;
                case KVStoreMethod::Grade:
                    add("GrdSecRef");
                    break;
                case KVStoreMethod::Note:
                    add("NoteKey");
                    break;
                case KVStoreMethod::MedHist:
                    add("MedHistKey");
                    break;
                case KVStoreMethod::Fee:
                    add("FeeKey");
                    add("FeeCredit");
                    break;
                default:
                    break;
            }
            add(name);
            QStringList values{"K1"};
            for (int c = 1; c < header.size(); ++c) values << valueOf(header[c]);
            lines << header.join('\t') << values.join('\t') << "*";
        }
    }
    Write("school0/a.kxe", (lines.join("\r\n") + "\r\n").toLatin1());
    AddSchool();
    ASSERT_EQ(Run(), 0) << Err().join("\n").toStdString();
    EXPECT_EQ(Err(), QStringList());
    for (const QString& line : Reports()) EXPECT_FALSE(line.startsWith("3 ")) << line.toStdString();
}

// ---- header and data lines as the driver sees them ----

TEST_F(ImportRun, LinesAHeaderWithDataIsATableAndItsDataCounts) {
    AddSchool();
    // A header clears "expect header", so the first terminator after it is quiet; a data line
    // counts as data.
    Write("school0/a.kxe", "StdKey\tStdLastName\r\n1\tSmith\r\n*\r\n*\r\n");
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Reports(), QStringList{Terminator(4)});
    EXPECT_FALSE(log_.lines.join("\n").contains("No data found"));
    std::unique_ptr<KVLDBSchoolDatabase> school = School();
    EXPECT_EQ(FileNames(school->IFIL()), QStringList{"a.kxe"});
    std::unique_ptr<KVDBSchool> record = SchoolRecord();
    ASSERT_TRUE(record) << "the school is registered";
    EXPECT_EQ(record->GetCustomFieldDefOrdinal(), 0u);
}

TEST_F(ImportRun, LinesAHeaderAloneIsNoData) {
    AddSchool();
    Write("school0/a.kxe", "StdKey\r\n");
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(
        log_.lines.contains("3 KVUNiversalImport::ImportSchool: No data found in import files."));
}

// ---- lines ----

// Each case is one file of the school, read in name order.
TEST_F(ImportRun, LinesCommentsDirectivesAndTerminators) {
    const struct {
        const char* file;
        const char* text;
        QStringList reports;
        // Not one of its headers names a table: the file is named as unreadable.
        bool noTable = false;
        // Line 3 holds a CR alone, in a file of LF and CR LF lines.
        bool loneCr = false;
    } cases[] = {
        // Comments, blank lines and directives leave "expect header" set.
        {"l1.kxe",
         "// a comment\r\n! another\r\n\r\n\r\n#PRAGMA\tMaxExpectedTerms\t7\r\n*\r\n",
         {Terminator(6, "l1.kxe")}},
        {"l2.kxe", "StdKey\r\n*\r\n*\r\n", {Terminator(3, "l2.kxe")}},
        // A single slash opens a header.
        {"l3.kxe",
         "/x header\r\n*\r\n*\r\n",
         {Terminator(2, "l3.kxe"), Terminator(3, "l3.kxe")},
         true},
        // Control bytes go one by one; the rest of their line is a header.
        {"l4.kxe", "\x01\x02StdKey\r\n*\r\n*\r\n", {Terminator(3, "l4.kxe")}},
        // LF and CR LF end lines; a CR alone among them is a blank inside its line, named, but
        // it ends a line that holds no value, such as a table's end.
        {"l5.kxe",
         "StdKey\r\n*\n*\r*\n",
         {Terminator(3, "l5.kxe"), Terminator(3, "l5.kxe")},
         false,
         true},
        // An unknown directive reports its arguments.
        {"l6.kxe",
         "#Unknown one \"two three\"\r\n",
         {"4 KVUniversalImport::ProcessDirective: Data found at end of line: ONETWO THREE; "
          "indicates possible missing quotes on header data containing a space"}},
    };
    AddSchool();
    QStringList expected;
    for (const auto& c : cases) {
        Write(QString("school0/") + c.file, c.text);
        expected += c.reports;
        if (c.loneCr)
            expected += "4 KVUniversalImport::ProcessImportFile: The file '" + Os("school0/") +
                        c.file +
                        "' holds a CR without an LF after it on line 3, though its lines end in LF "
                        "or CR LF; it was read as a blank.";
        if (c.noTable)
            expected += "3 KVUniversalImport::ProcessImportFile: The file '" + Os("school0/") +
                        c.file +
                        "' holds no table header this program recognises, and cannot be read.";
    }
    EXPECT_EQ(Run(), kNoData);
    EXPECT_EQ(Reports(), expected);
    EXPECT_EQ(import_->TableOptimiser().MaxExpectedTerms(), 7);
}

TEST_F(ImportRun, LinesADirectiveInAnyCaseWorks) {
    AddSchool();
    Write("school0/a.kxe", "#PRAGMA\tMaxExpectedTerms\t7\r\n#Set maxexpectedbins 9\r\n");
    EXPECT_EQ(Run(), kNoData);
    EXPECT_EQ(import_->TableOptimiser().MaxExpectedTerms(), 7);
    EXPECT_EQ(import_->TableOptimiser().MaxExpectedBins(), 9);
}

TEST_F(ImportRun, LinesAliasAndColumnTables) {
    AddSchool();
    Write("school0/a.kxe",
          "#alias Surname StdLastName\r\n#alias Surname StdFirstName\r\n#alias Lonely\r\n"
          "#column StdKey\r\n#column stdkey\r\n#column StdGrade\r\n");
    EXPECT_EQ(Run(), kNoData);
    ASSERT_EQ(import_->AliasTable().Count(), 1);
    EXPECT_STREQ(import_->AliasTable().Find("SURNAME")->CStr(), "StdFirstName");
    ASSERT_EQ(import_->ColumnTable().Count(), 2);
    EXPECT_STREQ(import_->ColumnTable().CodeAt(0).CStr(), "StdGrade");
    EXPECT_STREQ(import_->ColumnTable().CodeAt(1).CStr(), "StdKey");
    EXPECT_EQ(Reports(), QStringList());
}

// ---- includes ----

TEST_F(ImportRun, IncludesFoundAndMissing) {
    AddSchool();
    Write("outside.kxe", "StdKey\r\n");
    // An empty file is an export that failed: these hold a comment.
    Write("school0/x.kxe", "// x\r\n");
    Write("school0/K0inc%.txt", "// inc\r\n");
    Write("school0/Other.KXT", "// other\r\n");
    Write("school0/b.txt", "#include \"a.kxe\"\r\n");
    Write("school0/a.kxe",
          "#include \"%schoolkey%inc%%.txt\"\r\n"
          "#include \"other.kxt\"\r\n"
          "#include \"a.kxe\"\r\n"
          "#include \"b.txt\"\r\n"
          "#include \"../outside.kxe\"\r\n"
          "#include \"/etc/hosts\"\r\n"
          "#include \"sub\\..\\..\\outside.kxe\"\r\n"
          "#safeinclude \"nothere.kxe\"\r\n");
    const auto missing = [](const char* name, int level = 3) {
        return QString::number(level) + " KVUniversalImport::ProcessInclude: File \"" + name +
               (level == 3 ? "\" does not exist in Import Folder."
                           : "\" does not exist in Import Folder, skipping #safeinclude.");
    };
    // A name that leads out of the folder is refused as such: the night fails without it.
    const auto out = [](const char* name) {
        return QString("3 KVUniversalImport::ProcessInclude: File \"") + name +
               "\" leads out of the data folder and is not read.";
    };
    EXPECT_EQ(Run(), kNoData);
    EXPECT_EQ(Processed(), QStringList({"a.kxe", "K0inc%.txt", "Other.KXT", "b.txt", "x.kxe"}));
    EXPECT_EQ(Reports(), QStringList({missing("a.kxe"), missing("a.kxe"), out("../outside.kxe"),
                                      out("/etc/hosts"), out("sub\\..\\..\\outside.kxe"),
                                      missing("nothere.kxe", 4)}));
    std::unique_ptr<KVLDBSchoolDatabase> school = School();
    const QStringList recorded = FileNames(school->IFIL());
    for (const char* name : {"a.kxe", "K0inc%.txt", "Other.KXT", "b.txt", "x.kxe", "outside.kxe",
                             "hosts", "nothere.kxe"})
        EXPECT_TRUE(recorded.contains(name)) << name;
}

// A link is never read through, wherever it leads; what the school put there cannot be read,
// so the school fails rather than be built without it, and says so where a missing include is
// said.
TEST_F(ImportRun, IncludesThatAreLinksFailTheSchool) {
    for (const char* target : {"school0/b.txt", "outside.kxe"}) {
        SCOPED_TRACE(target);
        QDir(Os("school0")).removeRecursively();
        list_.Clear();
        errText_.clear();
        AddSchool();
        Write("outside.kxe", "StdKey\r\n2\r\n");
        Write("school0/b.txt", "StdKey\r\n3\r\n");
        ASSERT_EQ(::symlink(Os(target).toLocal8Bit().constData(),
                            Os("school0/link.txt").toLocal8Bit().constData()),
                  0);
        Write("school0/a.kxe", "StdKey\r\n1\r\n*\r\n#include \"link.txt\"\r\n");
        EXPECT_EQ(Run(), 1);
        EXPECT_EQ(Err(), QStringList());
        EXPECT_TRUE(Reports().contains("3 KVUniversalImport::ProcessInclude: The file " +
                                       Os("school0/link.txt") +
                                       " cannot be read: it is a symbolic link, and the program "
                                       "reads nothing through a link."))
            << Reports().join("\n").toStdString();
    }
}

TEST_F(ImportRun, IncludesNestAtMost64Deep) {
    AddSchool();
    for (int i = 0; i < 70; ++i)
        Write(QString("school0/n%1.txt").arg(i),
              QString("#include \"n%1.txt\"\r\n").arg(i + 1).toLatin1());
    Write("school0/a.kxe", "#include \"n0.txt\"\r\n");
    EXPECT_EQ(Run(), kNoData);
    EXPECT_EQ(Processed().size(), 1 + 64);
    EXPECT_EQ(Reports(), QStringList{"3 KVUniversalImport::ProcessInclude: File \"n64.txt\" is "
                                     "nested too deep in includes and is not read."});
}

// ---- custom fields ----

TEST_F(ImportRun, CustomFieldsVocabularyAndDefinitions) {
    AddSchool();
    Write("school0/a.kxe",
          "#custombasicfield Locker2 \"locker two\"\r\n"
          "#customgradefield GRDx \"Grade x\" letter\r\n"
          "#customcndinfield Weapon \"Weapon used\" phone\r\n"
          "#customcndoutfield Hours \"HOURS SERVED\"\r\n"
          "#customcomfield OnlyName\r\n");
    EXPECT_EQ(Run(), kNoData);
    EXPECT_EQ(Reports(), QStringList());

    const struct {
        const char* key;
        int id;
        int format;
    } entries[] = {
        {"STDLOCKER2", 84, -1},  {"TCHLOCKER2", 155, -1},  {"STAFFLOCKER2", 155, -1},
        {"CONLOCKER2", 224, -1}, {"SECLOCKER2", 262, -1},  {"GRDX", 292, 4},
        {"CNDINWEAPON", 464, 1}, {"CNDOUTHOURS", 498, -1},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.key);
        const KVUniversalImport::KVImportFieldDef* def = import_->Vocabulary().FindByName(e.key);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->FieldId, e.id);
        EXPECT_EQ(def->FormatKind, e.format);
        EXPECT_TRUE(def->IsCustom());
    }
    EXPECT_STREQ(import_->Vocabulary().FindByName("stdlocker2")->Title.CStr(), "Locker Two");
    EXPECT_EQ(import_->Vocabulary().FindByName("GRDGRDX"), nullptr) << "not prefixed twice";
    EXPECT_EQ(import_->Vocabulary().FindByName("STDONLYNAME"), nullptr);

    std::unique_ptr<KVLDBSchoolDatabase> school = School();
    const struct {
        XDBCustomFieldDefTable* table;
        const char* key;
        const char* title;
        std::uint32_t fieldType;
        std::uint32_t valueType;
        std::uint32_t ordinal;
    } definitions[] = {
        {school->CDEF(), "Locker2", "Locker Two", 0, 0xFFFFFFFFu, 0},
        {school->GDEF(), "GRDx", "Grade x", 4, 4, 1},
        {school->CIDF(), "Weapon", "Weapon used", 0, 1, 2},
        {school->CODF(), "Hours", "Hours Served", 0, 0xFFFFFFFFu, 3},
    };
    for (const auto& d : definitions) {
        SCOPED_TRACE(d.key);
        std::unique_ptr<XDBCustomFieldDef> record = Definition(d.table, d.key);
        ASSERT_TRUE(record);
        EXPECT_STREQ(record->GetTitle(), d.title);
        EXPECT_EQ(record->GetFieldType(), d.fieldType);
        EXPECT_EQ(record->GetValueType(), d.valueType);
        EXPECT_EQ(record->GetOrdinal(), d.ordinal);
    }
    std::unique_ptr<KVDBSchool> record = SchoolRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->GetCustomFieldDefOrdinal(), 4u);
}

TEST_F(ImportRun, CustomFieldsHoldOnlyForTheirFileAndNeverReplaceStandardOnes) {
    AddSchool();
    Write("school0/a.kxe",
          "#custombasicfield NickName Nick\r\n#custombasicfield LastName Surname\r\n"
          "#custombasicfield Locker2 Locker\r\n");
    Write("school0/b.kxe", "StdKey\r\n");
    EXPECT_EQ(Run(), kNoData);
    // Every kind's key that the standard vocabulary holds is refused: "NickName" for students
    // and staff, "LastName" for contacts too; the section keys are not standard.
    const auto refused = [](int line, const char* key) {
        return QString(
                   "%1 KVUniversalImport::AddCustomFieldPrefixed: a.kxe, %2:  Tried to "
                   "redefine standard field \"%3\".")
            .arg(line == 1 ? 7 : 4)
            .arg(line)
            .arg(key);
    };
    QStringList expected;
    for (const char* key : {"STDNICKNAME", "TCHNICKNAME", "STAFFNICKNAME"})
        expected.append(refused(1, key));
    for (const char* key : {"STDLASTNAME", "TCHLASTNAME", "STAFFLASTNAME", "CONLASTNAME"})
        expected.append(refused(2, key));
    EXPECT_EQ(Reports(), expected);
    // b.kxe started without the custom entries of a.kxe.
    for (int i = 0; i < import_->Vocabulary().Count(); ++i)
        EXPECT_FALSE(import_->Vocabulary().At(i).IsCustom())
            << import_->Vocabulary().At(i).Name.CStr();
    EXPECT_EQ(import_->Vocabulary().FindByName("StdNickName")->FieldId, 100);
}

// ---- pragmas ----

// Each row is one file of the school; the file settings that the last file leaves are checked.
TEST_F(ImportRun, PragmasEveryRow) {
    SchoolImportEntry& entry = AddSchool();
    Write("school0/p1.kxe", "#pragma minversion 8.2\r\n");
    // The refused version ends the file: neither "rest" nor the "*" after it is read.
    Write("school0/p2.kxe", "// first\r\n#pragma minversion 8.3 rest\r\n*\r\n");
    Write("school0/p3.kxe",
          "#pragma maxexpectedterms\r\n#pragma maxexpecteddays 99999999999\r\n"
          "#pragma maxexpectedperiods 12x\r\n#pragma maxexpectedtimeslots 0\r\n"
          "#pragma maxexpectedbins 2147483647\r\n#pragma ignorestaffmultical\r\n");
    Write("school0/p4.kxe",
          "#pragma exportdate 06/01/2015\r\n#pragma dateformat MM/DD/YYYY\r\n"
          "#pragma exportdate 20150101\r\n#pragma schoolname Lakeside\r\n"
          "#pragma creator one a\r\n#pragma creator one b\r\n#pragma verify x y\r\n");
    Write("school0/p5.kxe", "#pragma frobnicate word\r\n");
    Write("school0/p6.kxe",
          "#pragma TermsAreBins\r\n#pragma crskeyinseckey\r\n#pragma gradesdontcreatesections\r\n"
          "#pragma attendancedoesntcreatedates\r\n#pragma periodattendancehasdaily pd\r\n"
          "#pragma dateformat mm/dd/yyyy\r\n#pragma timeformat hh:nn\r\n"
          "#pragma datetimeformat \"yyyymmdd hh:nn\"\r\n#pragma headerseparator |\r\n"
          "#pragma update 20150601\r\n#pragma quotes '[,'],\r\n#pragma quotes ab,c,\r\n");
    EXPECT_EQ(Run(), kNoData);
    EXPECT_EQ(Reports(),
              QStringList({"3 KVUniversalImport::ProcessImportFile: p2.kxe, 2:  This import "
                           "requires version 8.3.0.0 of Kestravane at a minimum; the file is not "
                           "read.",
                           "4 KVUniversalImport::ProcessPragma: Data found at end of line: WORD; "
                           "indicates possible missing quotes on data",
                           "7 KVUniversalImport::ProcessPragma: p6.kxe, 11:  Open quotes "
                           "contained ' but only start open quotes did not, this may cause data "
                           "errors.",
                           "4 KVUniversalImport::ProcessPragma: p6.kxe, 12:  #pragma quotes must "
                           "specify two strings of equal length: ab c",
                           // No later date format read it.
                           "3 KVUniversalImport::ProcessPragma: p4.kxe, 3:  The export date "
                           "20150101 could not be read with the date format MM/DD/YYYY."}));

    const Optimiser& optimiser = import_->TableOptimiser();
    EXPECT_EQ(optimiser.MaxExpectedTerms(), 21);
    EXPECT_EQ(optimiser.MaxExpectedDays(), 20);
    EXPECT_EQ(optimiser.MaxExpectedPeriods(), 50);
    EXPECT_EQ(optimiser.MaxExpectedTimeSlots(), 0);
    EXPECT_EQ(optimiser.MaxExpectedBins(), 2147483647);
    EXPECT_TRUE(optimiser.IgnoreStaffMultiCal());

    EXPECT_STREQ(entry.ExportDate.Format("YYYYMMDD").CStr(), "20150601");
    // The later date did not fit the date format then in force; it waits for another.
    EXPECT_STREQ(entry.PendingExportDate.CStr(), "20150101");
    EXPECT_STREQ(entry.ExtractSchoolName.CStr(), "LAKESIDE");
    EXPECT_STREQ(entry.Creator.CStr(), "ONE");
    EXPECT_STREQ(entry.CreatorExtra.CStr(), "B");
    EXPECT_TRUE(entry.VerifyRequested);
    EXPECT_STREQ(entry.VerifyText1.CStr(), "X");
    EXPECT_STREQ(entry.VerifyText2.CStr(), "Y");

    const KVUniversalImport::FileSettings& s = import_->Settings();
    EXPECT_TRUE(s.TermsAreBins && s.CourseKeyInSectionKey && s.GradesDontCreateSections &&
                s.AttendanceDoesntCreateDates && s.PeriodAttendanceHasDaily && s.UpdateMode);
    EXPECT_STREQ(s.DailyAttendanceCode.CStr(), "pd");
    EXPECT_STREQ(s.DateFormat.CStr(), "MM/DD/YYYY");
    EXPECT_STREQ(s.TimeFormat.CStr(), "HH:NN");
    EXPECT_STREQ(s.DateTimeFormat.CStr(), "YYYYMMDD HH:NN");
    EXPECT_STREQ(s.HeaderSeparators.CStr(), "|\r\n");
    // The refused quote sets left the accepted ones in force.
    EXPECT_STREQ(s.OpenQuotes.CStr(), "'[");
    EXPECT_STREQ(s.CloseQuotes.CStr(), "']");
    EXPECT_STREQ(s.StartOnlyQuotes.CStr(), "");
}

TEST_F(ImportRun, PragmasTwoCreatorsStopTheRun) {
    AddSchool();
    AddSchool();
    Write("school0/a.kxe", "#pragma creator one x\r\n");
    Write("school0/b.kxe", "// b\r\n#pragma creator two x\r\n");
    Write("school1/a.kxe", "StdKey\r\n1\r\n");
    EXPECT_EQ(Run(), 1);
    const QString reason =
        "#pragma creator was called multiple times with different values, cannot process the "
        "extract, this normally means data is coming from multiple bridges/sources";
    EXPECT_EQ(Reports(), (QStringList{"3 KVUniversalImport::ProcessPragma: b.kxe, 2:  #pragma "
                                      "creator was called multiple times, probably indicates "
                                      "multiple KXE's from different sources",
                                      "3 KVUniversalImport::ImportSchool: " + reason}));
    EXPECT_EQ(Err(), QStringList{"error\trun\t#pragma creator was called multiple times with "
                                 "different values, cannot process the extract, this normally "
                                 "means data is coming from multiple bridges/sources"});
    EXPECT_FALSE(Out().contains("inc_progress\tImporting School 1..."));
    // Nothing stays open: the files read, the school's tables and the local school table.
    EXPECT_FALSE(Spec("school0/b.kxe").IsInUse());
    std::unique_ptr<KVLDBSchoolDatabase> school = School();
    EXPECT_FALSE(school->IFIL()->GetDataFilePath().IsInUse());
    EXPECT_EQ(local_->SCHL()->GetOpenMode(), 0);
    EXPECT_EQ(FileNames(school->IFIL()), QStringList{"a.kxe"});
}

// "#pragma defaults" starts afresh as the next file would: what the file set before it ends there.
TEST_F(ImportRun, PragmasDefaultsEndWhatTheFileSetBeforeThem) {
    AddSchool();
    Write("school0/a.kxe",
          "#pragma dateformat MM/DD/YYYY\r\n#pragma crskeyinseckey\r\n#pragma termsarebins\r\n"
          "#pragma periodattendancehasdaily pd\r\n#pragma nameformat \"L, F\"\r\n"
          "#pragma headerseparator |\r\n#pragma quotes {,},\r\n"
          "#custombasicfield Hobby Hobby\r\n#alias Born StdBirthdate\r\n"
          "StdKey|StdLastName\r\n1|Roe\r\n*\r\n#column StdIsESL\r\n#pragma defaults\r\n"
          "StdKey\tStdBirthdate\tStdHobby\tBorn\r\n2\t20150101\tchess\t20150102\r\n*\r\n");
    EXPECT_EQ(Run(), 0);
    // The date reads with the default format, and nothing else is said of the lines.
    EXPECT_EQ(Reports(), QStringList());
    const KVUniversalImport::FileSettings& s = import_->Settings();
    const KVUniversalImport::FileSettings defaults;
    EXPECT_FALSE(s.TermsAreBins || s.CourseKeyInSectionKey || s.PeriodAttendanceHasDaily);
    EXPECT_STREQ(s.DailyAttendanceCode.CStr(), "");
    EXPECT_STREQ(s.DateFormat.CStr(), defaults.DateFormat.CStr());
    EXPECT_STREQ(s.HeaderSeparators.CStr(), defaults.HeaderSeparators.CStr());
    EXPECT_STREQ(s.OpenQuotes.CStr(), defaults.OpenQuotes.CStr());
    EXPECT_TRUE(import_->NameFormat().IsFreeForm());
    EXPECT_EQ(import_->AliasTable().Count(), 0);
    EXPECT_EQ(import_->ColumnTable().Count(), 0);
    for (int i = 0; i < import_->Vocabulary().Count(); ++i)
        EXPECT_FALSE(import_->Vocabulary().At(i).IsCustom())
            << import_->Vocabulary().At(i).Name.CStr();
}

// "#pragma notread" fails the night where it stands, and the file is read on.
TEST_F(ImportRun, PragmasNotreadFailsTheNight) {
    AddSchool();
    Write("school0/a.kxe",
          "StdKey\r\n1\r\n*\r\n#pragma notread\r\nStdKey\tStdBirthdate\r\n2\tlater\r\n*\r\n");
    EXPECT_EQ(Run(), 1);
    const QStringList reports = Reports();
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.first(),
              "3 KVUniversalImport::ProcessPragma: a.kxe, 4:  A part of the "
              "extract was not read whole here (#pragma notread): the night "
              "fails.");
    EXPECT_TRUE(reports.join("\n").contains("[later]")) << reports.join("\n").toStdString();
}

// ---- the driver ----

TEST_F(ImportRun, DriverOrdersUpdateFilesByTheirStamps) {
    AddSchool();
    Write("school0/a.kxe", "StdKey\r\n1\r\n");
    // Exported before every update; without an export date its file's time dates it.
    WrittenAt("school0/a.kxe", "2015-04-30 12:00:00");
    QByteArray late;
    for (int i = 0; i < 200; ++i) late += "// filler\r\n";
    Write("school0/Updates/u0.kxu", "// early\r\n#pragma update 20150501000000\r\n");
    Write("school0/u1.kxu", "#pragma update 20150601120000\r\n");
    Write("school0/u2.kxu", "#PRAGMA UPDATE 20150601120000\r\n");
    Write("school0/u3.kxu", "#pragma update 2015x\r\n");
    Write("school0/u4.kxu", "#pragma  update 20150601120000\r\n");
    Write("school0/u5.kxu", late + "#pragma update 20150601120000\r\n");
    Write("school0/u6.kxu", "#pragma update 20150701000000\r\n");
    Write("school0/w.kxu", QByteArray("\xFF\xFE#\0p\0", 6));
    const int lock =
        platform::OpenFile(platform::FromOsPath(Os("school0/u6.kxu")).c_str(),
                           platform::FileAccess::Write, platform::FileCreation::OpenAlways);
    ASSERT_GE(lock, 0);
    // Each update that cannot be read fails the school once every update was ordered and read;
    // the words of a stamp line may stand between runs of blanks.
    EXPECT_EQ(Run(), 1);
    platform::CloseFile(lock);

    EXPECT_EQ(Processed(), QStringList({"a.kxe", "u0.kxu", "u1.kxu", "u2.kxu", "u4.kxu"}));
    const QString file = "3 KVUniversalImport::OrderUpdateFile: The file " + Os("school0/");
    EXPECT_EQ(
        Reports(),
        QStringList({file + "u3.kxu is not a valid update file: its \"#pragma update\" "
                            "line names no time as YYYYMMDDHHNNSS (\"2015x\").",
                     file + "u5.kxu is not a valid update file: none of its first 200 lines "
                            "is a \"#pragma update\" line with its time stamp.",
                     file + "u6.kxu is locked by another program and cannot be read.",
                     "3 KVUniversalImport::OrderUpdateFile: The file '" + Os("school0/w.kxu") +
                         "' is UTF-16 format, and cannot be read by this version of "
                         "Vorsett."}));
    const QStringList out = Out();
    EXPECT_EQ(out.indexOf("inc_progress\tImporting School 0...") + 1,
              out.indexOf("inc_progress\tProcessing File a.kxe"));
    EXPECT_LT(out.indexOf("inc_progress\tProcessing File a.kxe"),
              out.indexOf("inc_progress\tUpdating School 0..."));
    std::unique_ptr<KVLDBSchoolDatabase> school = School();
    EXPECT_EQ(FileNames(school->UFIL()), QStringList({"u0.kxu", "u1.kxu", "u2.kxu", "u4.kxu"}));
    EXPECT_EQ(FileNames(school->IFIL()), QStringList{"a.kxe"});
}

// The full export's date is the earliest date of the full extracts: each one's "exportdate", or
// the day its file was written when it names none that can be read (each full extract here is
// written at noon UTC on 1 June 2015); updates stamped before that day are taken out, named once
// and their copies removed; the others are applied in stamp order.
struct StaleCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;
    const char* exportDate;  // FullExportDate as YYYYMMDD, "" for none
    QStringList processed;
    QStringList retired;
    // The full extracts dated by their files' times.
    QStringList undated = QStringList();
};

TEST_F(ImportRun, DriverPassesOverUpdatesOlderThanTheFullExport) {
    const char* early = "#pragma update 20150531235959\r\nStdKey\r\n2\r\n";
    const char* onTheDay = "#pragma update 20150601000000\r\nStdKey\r\n3\r\n";
    const char* later = "#pragma update 20150602120000\r\nStdKey\r\n4\r\n";
    const StaleCase cases[] = {
        {"no export date: the file's time",
         {{"a.kxe", "StdKey\r\n1\r\n"}, {"u0.kxu", early}, {"u1.kxu", onTheDay}},
         "20150601",
         {"a.kxe", "u1.kxu"},
         {"u0.kxu"},
         {"a.kxe"}},
        {"one export date",
         {{"a.kxe", "#pragma exportdate 20150601\r\nStdKey\r\n1\r\n"},
          {"u2.kxu", later},
          {"u1.kxu", onTheDay},
          {"u0.kxu", early}},
         "20150601",
         {"a.kxe", "u1.kxu", "u2.kxu"},
         {"u0.kxu"}},
        {"the earliest of two full extracts",
         {{"a.kxe", "#pragma exportdate 20150603\r\nStdKey\r\n1\r\n"},
          {"b.kxe", "#pragma exportdate 20150601\r\n#pragma exportdate 20150602\r\n"},
          {"u0.kxu", early},
          {"u1.kxu", onTheDay}},
         "20150601",
         {"a.kxe", "b.kxe", "u1.kxu"},
         {"u0.kxu"}},
        {"an undated full extract beside a dated one",
         {{"a.kxe", "#pragma exportdate 20150603\r\nStdKey\r\n1\r\n"},
          {"b.kxe", "StdKey\r\n5\r\n"},
          {"u0.kxu", early},
          {"u1.kxu", onTheDay},
          {"u2.kxu", later}},
         "20150601",
         {"a.kxe", "b.kxe", "u1.kxu", "u2.kxu"},
         {"u0.kxu"},
         {"b.kxe"}},
        {"an update's export date",
         {{"a.kxe", "StdKey\r\n1\r\n"},
          {"u0.kxu", early},
          {"u2.kxu", "#pragma update 20150602120000\r\n#pragma exportdate 20150531\r\n"}},
         "20150601",
         {"a.kxe", "u2.kxu"},
         {"u0.kxu"},
         {"a.kxe"}},
        {"an export date that cannot be read: the file's time",
         {{"a.kxe", "#pragma exportdate 2015-05-30\r\nStdKey\r\n1\r\n"},
          {"u0.kxu", early},
          {"u1.kxu", onTheDay}},
         "20150601",
         {"a.kxe", "u1.kxu"},
         {"u0.kxu"},
         {"a.kxe"}},
        {"an export date that waits for its date format",
         {{"a.kxe",
           "#pragma exportdate 06/02/2015\r\n#pragma dateformat MM/DD/YYYY\r\nStdKey\r\n1\r\n"},
          {"u1.kxu", onTheDay},
          {"u2.kxu", later}},
         "20150602",
         {"a.kxe", "u2.kxu"},
         {"u1.kxu"}},
    };
    for (const StaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartAfresh();
        for (const auto& [name, content] : c.files) {
            Write(QString("school0/") + name, content);
            WrittenAt(QString("school0/") + name, "2015-06-01 12:00:00");
        }
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(Processed(), c.processed);
        EXPECT_STREQ(import_->FullExportDate().Format("YYYYMMDD").CStr(), c.exportDate);
        QStringList named;
        for (const QString& name : c.retired) {
            named.append("4 KVUniversalImport::UpdateSchool: The file " + Os("school0/" + name) +
                         " was stamped 20150531235959, before the full export of " + c.exportDate +
                         ", and was not applied.");
            if (name == "u1.kxu") named.last().replace("20150531235959", "20150601000000");
            // The school wrote it into the data folder itself: it stays there.
            EXPECT_TRUE(QFile::exists(Os("school0/" + name))) << name.toStdString();
        }
        EXPECT_EQ(Reports().filter(" was stamped "), named);
        // Each undated extract is named once, with the time that dates it, in the log alone.
        const QDateTime noon(QDate(2015, 6, 1), QTime(12, 0), Qt::UTC);
        QStringList dated;
        for (const QString& name : c.undated)
            dated.append("8 KVUniversalImport::ImportSchool: The file " + Os("school0/" + name) +
                         " declares no export date that can be read: the export is dated " +
                         noon.toLocalTime().toString("yyyyMMddHHmmss") +
                         ", when the file was written.");
        EXPECT_EQ(log_.lines.filter(" declares no export date"), dated);
    }
}

// A retired update is remembered in the school's Auguron database: the file in "Updates" stays,
// is not staged again while it stays as it is, and is staged as a new update once written anew.
TEST_F(ImportRun, DriverRemembersRetiredUpdatesUntilTheirFileChanges) {
    const auto night = [this]() {
        list_.Clear();
        log_.lines.clear();
        outText_.clear();
        import_ = std::make_unique<KVUniversalImport>(&list_, local_.get(), nullptr, &log_, false);
        AddSchool();
        EXPECT_EQ(Run(), 0);
    };
    const auto remembered = [this]() {
        QStringList rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "retired");
            db.setDatabaseName(Os("school0/Augurons/Augurons.db"));
            EXPECT_TRUE(db.open());
            QSqlQuery query(db);
            EXPECT_TRUE(
                query.exec("SELECT key, substr(value, 1, 15) FROM settings WHERE key "
                           "GLOB 'RETIRED*' ORDER BY key"));
            while (query.next())
                rows.append(query.value(0).toString() + "=" + query.value(1).toString());
        }
        QSqlDatabase::removeDatabase("retired");
        return rows;
    };
    Write("school0/a.kxe", "#pragma exportdate 20150601\r\nStdKey\r\n1\r\n");
    Write("school0/Updates/old.kxu", "#pragma update 20150530170000\r\nStdKey\r\n2\r\n");
    Write("school0/Updates/new.kxu", "#pragma update 20150601170000\r\nStdKey\r\n3\r\n");
    night();
    EXPECT_EQ(Processed(), QStringList({"a.kxe", "new.kxu"}));
    EXPECT_EQ(Reports(),
              QStringList{"4 KVUniversalImport::UpdateSchool: The file " + Os("school0/old.kxu") +
                          " was stamped 20150530170000, before the full export of "
                          "20150601, and was not applied."});
    EXPECT_FALSE(QFile::exists(Os("school0/old.kxu")));
    EXPECT_TRUE(QFile::exists(Os("school0/Updates/old.kxu")));
    EXPECT_EQ(remembered(), QStringList{"RETIRED_UPDATE-old.kxu=20150530170000 "});

    // Nothing staged, nothing said, still remembered.
    night();
    EXPECT_EQ(Processed(), QStringList({"a.kxe", "new.kxu"}));
    EXPECT_EQ(Reports(), QStringList());
    EXPECT_FALSE(QFile::exists(Os("school0/old.kxu")));
    EXPECT_EQ(remembered(), QStringList{"RETIRED_UPDATE-old.kxu=20150530170000 "});

    // Written anew under the same name: another update, staged and applied; the old one is
    // forgotten.
    Write("school0/Updates/old.kxu", "#pragma update 20150602170000\r\nStdKey\r\n4\r\n");
    night();
    EXPECT_EQ(Processed(), QStringList({"a.kxe", "new.kxu", "old.kxu"}));
    EXPECT_EQ(Reports(), QStringList());
    EXPECT_EQ(remembered(), QStringList());

    // A newer export overtakes the staged copy while "Updates" already holds a newer file of
    // that name (a staged copy is never replaced): the newer file is staged beside the copy and
    // applied that night; the copy, the only one left of its update, is retired where it is.
    Write("school0/a.kxe", "#pragma exportdate 20150603\r\nStdKey\r\n1\r\n");
    Write("school0/Updates/old.kxu", "#pragma update 20150603170000\r\nStdKey\r\n5\r\n");
    const QString beside = "old~" +
                           QFileInfo(Os("school0/Updates/old.kxu"))
                               .lastModified()
                               .toUTC()
                               .toString("yyyyMMddHHmmsszzz") +
                           ".kxu";
    night();
    EXPECT_EQ(Processed(), QStringList({"a.kxe", beside}));
    EXPECT_EQ(Reports().size(), 2);
    const QStringList both = {"RETIRED_DATA_UPDATE-old.kxu=20150602170000 ",
                              "RETIRED_UPDATE-new.kxu=20150601170000 "};
    EXPECT_EQ(remembered(), both);
    night();
    EXPECT_EQ(Processed(), QStringList({"a.kxe", beside}));
    EXPECT_EQ(Reports(), QStringList());
    EXPECT_EQ(remembered(), both);
    QFile kept(Os("school0/old.kxu"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("20150602170000"));
    QFile staged(Os("school0/" + beside));
    ASSERT_TRUE(staged.open(QIODevice::ReadOnly));
    EXPECT_TRUE(staged.readAll().contains("20150603170000"));
}

// A stamp is a real date and time written as exactly fourteen digits; anything else is no
// stamp. A stamp later than the run's clock is ordered as of the time its file was written (the
// clock's, should that be later too) and named.
TEST_F(ImportRun, DriverTakesOnlyRealStampsAndOrdersFutureOnesAsOfNow) {
    platform::SetFixedNowForTesting(QDateTime(QDate(2015, 10, 8), QTime(2, 0)));
    AddSchool();
    Write("school0/a.kxe", "StdKey\r\n1\r\n");
    WrittenAt("school0/a.kxe", "2012-01-01 12:00:00");
    const char* const impossible[] = {
        "20151309170000",   // month 13
        "20150230170000",   // 30 February
        "20151007170000x",  // trailing text
        "20151007",         // a date alone
        "201510071700",     // twelve digits
        "20151007240000",   // hour 24
        "20151007176000",   // minute 60
        "20151007170060",   // second 60
        "00001007170000",   // year 0
    };
    QStringList reports;
    for (std::size_t i = 0; i < std::size(impossible); ++i) {
        const QString name = QString("bad%1.kxu").arg(i);
        Write("school0/" + name, QByteArray("#pragma update ") + impossible[i] + "\r\n");
        reports.append("3 KVUniversalImport::OrderUpdateFile: The file " + Os("school0/" + name) +
                       " is not a valid update file: its \"#pragma update\" line names no time "
                       "as YYYYMMDDHHNNSS (\"" +
                       impossible[i] + "\").");
    }
    // Written after the run's time, as a clock gone wrong writes it: taken as now.
    Write("school0/future.kxu", "#pragma update 20151009170000\r\nStdKey\r\n2\r\n");
    Write("school0/leap.kxu", "#pragma update 20120229170000\r\nStdKey\r\n3\r\n");
    Write("school0/now.kxu", "#pragma update 20151008015959\r\nStdKey\r\n4\r\n");
    // Written at noon UTC on 7 October 2015, stamped a year later: ordered as written.
    Write("school0/ahead.kxu", "#pragma update 20161007170000\r\nStdKey\r\n5\r\n");
    WrittenAt("school0/ahead.kxu", "2015-10-07 12:00:00");
    const QString ahead = QDateTime(QDate(2015, 10, 7), QTime(12, 0), Qt::UTC)
                              .toLocalTime()
                              .toString("yyyyMMddHHmmss");
    reports.prepend("4 KVUniversalImport::OrderUpdateFile: The file " + Os("school0/ahead.kxu") +
                    " was stamped 20161007170000, later than the time of this run, and was "
                    "taken as stamped " +
                    ahead + ", when it was written.");
    reports.append("4 KVUniversalImport::OrderUpdateFile: The file " + Os("school0/future.kxu") +
                   " was stamped 20151009170000, later than the time of this run, and was "
                   "taken as stamped 20151008020000, the time of this run.");
    // A stamp that names no time fails the night; the updates that name one are read.
    EXPECT_EQ(Run(), 1);
    platform::ClearFixedNowForTesting();
    EXPECT_EQ(Processed(),
              QStringList({"a.kxe", "leap.kxu", "ahead.kxu", "now.kxu", "future.kxu"}));
    EXPECT_EQ(Reports(), reports);
}

// An export date that no date format in force could read is named with its extract, line and
// text once the extracts of its pass are read; one a later "dateformat" reads is not.
TEST_F(ImportRun, DriverNamesAnExportDateItCannotRead) {
    const struct {
        const char* name;
        const char* file;
        const char* content;
        const char* named;  // "" for none
    } cases[] = {
        {"ISO date, default format", "a.kxe", "#pragma exportdate 2015-10-07\r\nStdKey\r\n1\r\n",
         "a.kxe, 1:  The export date 2015-10-07 could not be read with the date format YYYYMMDD."},
        {"US date, default format", "a.kxe",
         "// school\r\n#pragma exportdate 10/08/2015\r\nStdKey\r\n1\r\n",
         "a.kxe, 2:  The export date 10/08/2015 could not be read with the date format YYYYMMDD."},
        {"digits under a dotted format", "a.kxe",
         "#pragma dateformat DD.MM.YYYY\r\n#pragma exportdate 20151011\r\nStdKey\r\n1\r\n",
         "a.kxe, 2:  The export date 20151011 could not be read with the date format DD.MM.YYYY."},
        {"read by the format that follows", "a.kxe",
         "#pragma exportdate 10/08/2015\r\n#pragma dateformat MM/DD/YYYY\r\nStdKey\r\n1\r\n", ""},
        {"two that wait in turn", "a.kxe",
         "#pragma exportdate 2015-10-07\r\n#pragma exportdate 2015-10-08\r\nStdKey\r\n1\r\n",
         "a.kxe, 1:  The export date 2015-10-07 could not be read with the date format YYYYMMDD.\n"
         "a.kxe, 2:  The export date 2015-10-08 could not be read with the date format YYYYMMDD."},
        {"in an update", "u.kxu",
         "#pragma update 20150602120000\r\n#pragma exportdate 2-6-2015\r\n",
         "u.kxu, 2:  The export date 2-6-2015 could not be read with the date format YYYYMMDD."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartAfresh();
        if (QString(c.file) != "a.kxe") Write("school0/a.kxe", "StdKey\r\n1\r\n");
        // Exported before the update; without a date it can read, dated by that.
        WrittenAt("school0/a.kxe", "2015-06-01 12:00:00");
        Write(QString("school0/") + c.file, c.content);
        EXPECT_EQ(Run(), 0);
        QStringList named;
        for (const QString& line : QString(c.named).split('\n', Qt::SkipEmptyParts))
            named.append("3 KVUniversalImport::ProcessPragma: " + line);
        EXPECT_EQ(Reports(), named);
    }
}

TEST_F(ImportRun, DriverReadsKxiRefusesUtf16AndSkipsSchoolsNotToProcess) {
    AddSchool();
    AddSchool(false);
    Write("school0/pkg.kxi", "StdKey\r\n1\r\n");
    Write("school0/le.kxe", QByteArray("\xFF\xFES\0t\0", 6));
    Write("school0/be.kxe", QByteArray("\xFE\xFF\0S\0t", 6));
    Write("school0/notes.txt", "StdKey\r\n");
    Write("school1/a.kxe", "StdKey\r\n1\r\n");
    // Read without them, the school would lose every value they hold.
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Processed(), QStringList({"be.kxe", "le.kxe", "pkg.kxi"}));
    const auto utf16 = [this](const char* name) {
        return "3 KVUniversalImport::ProcessImportFile: The file '" + Os("school0/") + name +
               "' is UTF-16 format, and cannot be read by this version of Vorsett.";
    };
    EXPECT_EQ(Reports(), QStringList({utf16("be.kxe"), utf16("le.kxe")}));
    std::unique_ptr<KVLDBSchoolDatabase> school = School();
    EXPECT_EQ(FileNames(school->IFIL()), QStringList{"pkg.kxi"});
    EXPECT_FALSE(Out().contains("inc_progress\tImporting School 1..."));
    EXPECT_FALSE(SchoolRecord("S1"));
}

// Built from no data, every value of the last build would be reported as removed: the school
// fails, and nothing is built, not even an empty Auguron database.
TEST_F(ImportRun, DriverAnEmptyFolderHasNoData) {
    AddSchool();
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(
        log_.lines.contains("3 KVUNiversalImport::ImportSchool: No data found in import files."));
    EXPECT_EQ(Out(), QStringList({"inc_progress\tImporting School 0...",
                                  "inc_progress\tUpdating School 0..."}));
    EXPECT_FALSE(QFileInfo::exists(Os("school0/Augurons")));
}

// Updates are no night's data: full extracts without data fail the school whatever an update
// holds, since built from the update alone every other value would be reported as removed.
TEST_F(ImportRun, DriverFullExtractsWithoutDataFailWhateverTheUpdatesHold) {
    AddSchool();
    Write("school0/a.kxe", "StdKey\tStdLastName\r\n*\r\n");
    Write("school0/Updates/u.kxu",
          "#pragma update 20150601120000\r\nStdKey\tStdLastName\r\n1\tSmith\r\n*\r\n");
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(
        log_.lines.contains("3 KVUNiversalImport::ImportSchool: No data found in import files."));
    EXPECT_FALSE(QFile::exists(Os("school0/Augurons/Augurons.db")));
}

TEST(ImportVocabulary, SpecialEntriesAndNumberedNames) {
    KVUniversalImport import(nullptr, nullptr, nullptr, nullptr, false);
    for (const char* name : {"void", "Ignore", "DUMP", "-"})
        EXPECT_EQ(import.Vocabulary().FindByName(name)->FieldId, -1) << name;
    EXPECT_EQ(import.Vocabulary().FindByName("concat")->FieldId, -2);
    EXPECT_STREQ(import.IgnoreDef()->Name.CStr(), "-");
    EXPECT_EQ(import.ConcatDef()->FieldId, -2);
    import.RegisterField(68, "StdLicPlate#", "StdLicensePlate#");
    for (const char* name : {"StdLicPlate#", "stdlicplaten", "STDLICPLATE", "StdLicensePlateN"})
        EXPECT_EQ(import.Vocabulary().FindByName(name)->FieldId, 68) << name;
    EXPECT_EQ(import.Vocabulary().FindByName("StdLicPlat"), nullptr);
}

TEST(ImportValueReaders, CaseAndTypeWords) {
    const struct {
        const char* in;
        const char* text;
        const char* title;
        const char* word;
        const char* textIfLong;
    } cases[] = {
        {"ST. LOUIS", "St. Louis", "St. Louis", "St. Louis", "ST. LOUIS"},
        {"SPRINGFIELD", "Springfield", "Springfield", "Springfield", "Springfield"},
        {"McDonald", "McDonald", "McDonald", "McDonald", "McDonald"},
        {"XIV", "Xiv", "XIV", "XIV", "XIV"},
        {"henry viii", "Henry Viii", "Henry VIII", "Henry Viii", "Henry Viii"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_STREQ(KVUniversalImport::CaseText(c.in).CStr(), c.text);
        EXPECT_STREQ(KVUniversalImport::CaseTitle(c.in).CStr(), c.title);
        EXPECT_STREQ(KVUniversalImport::CaseWord(c.in).CStr(), c.word);
        EXPECT_STREQ(KVUniversalImport::CaseTextIfLong(c.in, 4).CStr(), c.textIfLong);
    }
    EXPECT_EQ(KVUniversalImport::TypeFromString("Numeric"), 3);
    EXPECT_EQ(KVUniversalImport::TypeFromString("alpha"), 4);
    EXPECT_EQ(KVUniversalImport::TypeFromString(""), -1);
    EXPECT_EQ(KVUniversalImport::CustomFormatFromString("e-mail"), 2);
    EXPECT_EQ(KVUniversalImport::CustomFormatFromString("Money"), 10);
    EXPECT_EQ(KVUniversalImport::CustomFormatFromString("phones"), -1);
    EXPECT_EQ(KVUniversalImport::CustomFormatFromString(""), -1);
}

}  // namespace
