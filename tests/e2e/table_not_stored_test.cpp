// A table the night cannot store. Three nights of the example school: the first clean; the second
// with one table of one extract as the night cannot store it (its key column misspelt, a column
// its kind requires left out, a header of no column the program knows, a header wider than a
// header may be, an extract asking for a newer program) or as the format reads soundly (daily
// marks without a slot column); the third clean again. A table refused fails the second night with
// one line naming its file and header line, and the Auguron database stays as the first night
// left it; a header of no known column is named with its first columns, and the table the last
// saved night stored there is named as left out, its values kept: nothing of it is told; daily
// marks without a slot column are read as the day's. The third night succeeds.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/app/test_files.h"
#include "tests/database_dump.h"
#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

const QString kExample = QString::fromUtf8(AUGURONS_EXAMPLE);
constexpr char kNight1[] = "2015-06-01 14:00:00";
constexpr char kNight2[] = "2015-06-01 15:00:00";
constexpr char kNight3[] = "2015-06-01 16:00:00";

// A case's name as a test's: its letters and digits, every other character '_'.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char c : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// An extract's lines and the table of one header in them.
struct Lines {
    QList<QByteArray> lines;
    int header = -1;  // index of the header line
    int end = -1;     // index of its "*" line
};

Lines Split(const QByteArray& bytes, const QByteArray& header) {
    Lines l;
    l.lines = bytes.split('\n');
    for (int i = 0; i < l.lines.size(); ++i) {
        if (l.header < 0 && l.lines[i].startsWith(header)) l.header = i;
        if (l.header >= 0 && i > l.header && l.lines[i].startsWith('*')) {
            l.end = i;
            break;
        }
    }
    return l;
}

QByteArray Join(const Lines& l) {
    return l.lines.join('\n');
}

// The index of the column in a line's fields (TAB-separated, without its CR).
int ColumnOf(const QByteArray& line, const QByteArray& column) {
    return line.chopped(line.endsWith('\r') ? 1 : 0).split('\t').indexOf(column);
}

// Every line of the table, the header included, through edit (given the line without its CR).
QByteArray EditTable(const QByteArray& bytes, const QByteArray& header,
                     const std::function<QByteArray(const QByteArray&, bool)>& edit) {
    Lines l = Split(bytes, header);
    EXPECT_GE(l.header, 0) << header.constData();
    EXPECT_GT(l.end, l.header) << header.constData();
    for (int i = l.header; i < l.end; ++i) {
        const bool cr = l.lines[i].endsWith('\r');
        l.lines[i] = edit(l.lines[i].chopped(cr ? 1 : 0), i == l.header) + (cr ? "\r" : "");
    }
    return Join(l);
}

// A defect of a table, or the form a clean night writes it in.
using Change = std::function<QByteArray(const QByteArray&)>;

// The header's column named other.
Change Rename(const QByteArray& header, const QByteArray& column, const QByteArray& other) {
    return [=](const QByteArray& bytes) {
        return EditTable(bytes, header, [&](const QByteArray& line, bool isHeader) {
            if (!isHeader) return line;
            QList<QByteArray> fields = line.split('\t');
            const int at = fields.indexOf(column);
            EXPECT_GE(at, 0) << column.constData();
            fields[at] = other;
            return fields.join('\t');
        });
    };
}

// The column left out of the header and of every line of its table.
Change Drop(const QByteArray& header, const QByteArray& column) {
    return [=](const QByteArray& bytes) {
        const int at =
            ColumnOf(Split(bytes, header).lines.value(Split(bytes, header).header), column);
        EXPECT_GE(at, 0) << column.constData();
        return EditTable(bytes, header, [at](const QByteArray& line, bool) {
            QList<QByteArray> fields = line.split('\t');
            if (at < fields.size()) fields.removeAt(at);
            return fields.join('\t');
        });
    };
}

// The table written with semicolons between its fields, inside a TAB file.
Change Semicolons(const QByteArray& header) {
    return [=](const QByteArray& bytes) {
        return EditTable(bytes, header, [](const QByteArray& line, bool) {
            QByteArray edited = line;
            return edited.replace('\t', ';');
        });
    };
}

// The header one column past the most a header may have.
Change Widen(const QByteArray& header) {
    return [=](const QByteArray& bytes) {
        return EditTable(bytes, header, [](const QByteArray& line, bool isHeader) {
            QByteArray edited = line;
            for (int i = 0; isHeader && i < 16384; ++i) edited += "\tX";
            return edited;
        });
    };
}

// A line before the extract's first.
Change Before(const QByteArray& line) {
    return [=](const QByteArray& bytes) { return line + "\r\n" + bytes; };
}

// The period marks as daily marks: the period column becomes an empty time-frame column.
QByteArray DailyMarks(const QByteArray& bytes) {
    const QByteArray header = "AttStdRef\tAttDate\tAttPerRef";
    const int at =
        ColumnOf(Split(bytes, header).lines.value(Split(bytes, header).header), "AttPerRef");
    return EditTable(bytes, header, [at](const QByteArray& line, bool isHeader) {
        QList<QByteArray> fields = line.split('\t');
        fields[at] = isHeader ? QByteArray("AttTimeFrameRef") : QByteArray();
        return fields.join('\t');
    });
}

enum class Outcome {
    Refused,     // "Failed", one line naming the file and the header's line
    PassedOver,  // "Failed": the header named, and the table the last saved night stored
    Read,        // "Succeeded", the table's values as the clean night's
};

struct TableCase {
    std::string name;
    const char* file;
    // The clean form of the file, where it is not the example's; may be null.
    Change clean;
    // The defect, applied to the clean form.
    Change defect;
    Outcome outcome;
    // The first columns of the header the defect is in: the lines name its line.
    QByteArray header;
    // Refused: words of the line after the position. PassedOver: words of the line naming the
    // header, then of the line naming the table.
    QStringList named;
};

void PrintTo(const TableCase& c, std::ostream* os) {
    *os << c.name;
}

class TableNotStoredTest : public E2eTest, public ::testing::WithParamInterface<TableCase> {
protected:
    QString D(const QString& name) const { return Data() + "/" + name; }
    static QByteArray Example(const QString& name) { return Read(kExample + "/" + name); }
    QByteArray Clean(const QString& name) const {
        const TableCase& c = GetParam();
        const QByteArray bytes = Example(name);
        return name == c.file && c.clean ? c.clean(bytes) : bytes;
    }
    void WriteClean() {
        for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files))
            ASSERT_TRUE(filetest::WriteFile(D(name), Clean(name)));
    }
    QString Status() const {
        return QString::fromUtf8(Read(D("BuilderStatus.tmp"))).section('\t', 1).chopped(2);
    }
    QStringList Dump() const { return dbdump::DumpDatabase(D("Augurons/Augurons.db")); }
    // What the night told its readers of the school: the Augurons and the cached marks.
    QStringList Told() const {
        return AuguronRows("SELECT admin_key, type_key, title, data_after FROM auguron") +
               AuguronRows(
                   "SELECT admin_key, attendance_date, attendance_code FROM "
                   "daily_attendance_cache WHERE updated<>0");
    }
};

TEST_P(TableNotStoredTest, TheNightStoresItOrFails) {
    const TableCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(WriteClean());
    SetClock(kNight1);
    const e2e::Result night1 = Run({"run", "--path={D}"});
    ASSERT_EQ(night1.err, QStringList());
    ASSERT_EQ(Status(), "Succeeded\tSucceeded");
    const QStringList before = Dump();
    const QStringList toldBefore = Told();

    const QByteArray clean = Clean(c.file);
    const QByteArray broken = c.defect(clean);
    ASSERT_NE(broken, clean);
    ASSERT_TRUE(filetest::WriteFile(D(c.file), broken));
    // The header's line: where the defect leaves it, or where it stood.
    Lines at = Split(broken, c.header);
    if (at.header < 0) at = Split(clean, c.header);
    ASSERT_GE(at.header, 0);
    const QString position = QString("%1, %2: ").arg(c.file).arg(at.header + 1);
    SetClock(kNight2);
    const e2e::Result night2 = Run({"run", "--path={D}"});
    // The error lines but the command's own, which only says that the night failed.
    QStringList errors =
        night2.out.filter(QRegularExpression("^log\tError")) + night2.err.filter("error\t");
    errors.removeAll("error\tcommandRun\tThe update of the school's Augurons failed.");
    switch (c.outcome) {
        case Outcome::Refused:
            // The status is the refusal's line, its file between the log's isolates.
            EXPECT_TRUE(Status().startsWith(QString("Failed\t\u2068%1\u2069, %2: %3%4")
                                                .arg(c.file)
                                                .arg(at.header + 1)
                                                .arg(c.named.front().startsWith(' ') ? "" : " ")
                                                .arg(c.named.front())))
                << Status().toStdString();
            ASSERT_EQ(errors.size(), 1) << errors.join("\n").toStdString().substr(0, 3000);
            EXPECT_TRUE(errors.front().contains(position + " " + c.named.front()) ||
                        errors.front().contains(position + c.named.front()))
                << position.toStdString() << c.named.front().toStdString() << "\n"
                << errors.front().toStdString();
            EXPECT_TRUE(Dump() == before);
            break;
        case Outcome::PassedOver:
            // Its file is whole: the table is left out, and what it held stays as the last
            // saved night cached it; nothing of it is told.
            EXPECT_EQ(Status(), "Succeeded\tSucceeded");
            ASSERT_EQ(errors.size(), 2) << errors.join("\n").toStdString();
            EXPECT_TRUE(errors.at(0).contains(position) && errors.at(0).contains(c.named.at(0)))
                << errors.at(0).toStdString();
            EXPECT_TRUE(errors.at(1).contains(c.named.at(1))) << errors.at(1).toStdString();
            EXPECT_TRUE(errors.at(1).contains("its values are kept as that night had them."))
                << errors.at(1).toStdString();
            EXPECT_EQ(Told(), toldBefore);
            break;
        case Outcome::Read:
            EXPECT_EQ(Status(), "Succeeded\tSucceeded");
            EXPECT_EQ(errors, QStringList());
            EXPECT_EQ(Told(), toldBefore);
            break;
    }

    // Mended, the night succeeds.
    ASSERT_TRUE(filetest::WriteFile(D(c.file), clean));
    SetClock(kNight3);
    const e2e::Result night3 = Run({"run", "--path={D}"});
    EXPECT_EQ(night3.err, QStringList());
    EXPECT_EQ(Status(), "Succeeded\tSucceeded");
    EXPECT_EQ(Told(), toldBefore);
}

const char kNoKey[] = "Header does not contain a key field; its table is not read.";

std::vector<TableCase> Cases() {
    struct Table {
        const char* kind;
        const char* file;
        QByteArray header;
        QByteArray key;
    };
    const Table tables[] = {
        {"students", "students.kxe", "StdKey\tStdNum", "StdKey"},
        {"student addresses", "students.kxe", "StdKey\tStdAddress1", "StdKey"},
        {"lockers", "students.kxe", "StdKey\tStdLockerNum", "StdKey"},
        {"student notes and alerts", "students.kxe", "StdKey\tStdNote", "StdKey"},
        {"contacts", "contacts.kxe", "ConStdRef", "ConStdRef"},
        {"schedules", "year-schedules.kxe", "StdKey\tStdSecRef", "StdKey"},
        {"sections", "sections.kxe", "SecKey", "SecKey"},
        {"grades", "year-grades.kxe", "GrdStdRef", "GrdStdRef"},
        {"period marks", "year-attendance.kxe", "AttStdRef", "AttStdRef"},
        {"notes", "notes.kxe", "NoteStdRef", "NoteStdRef"},
        {"medical conditions", "medical.kxe", "MedConditStdRef", "MedConditStdRef"},
        {"conduct incidents", "year-conduct.kxe", "CndInKey", "CndInKey"},
    };
    std::vector<TableCase> cases;
    for (const Table& t : tables)
        cases.push_back({std::string(t.kind) + " without their key column",
                         t.file,
                         nullptr,
                         Rename(t.header, t.key, t.key.left(t.key.size() - 3) + "Id"),
                         Outcome::Refused,
                         t.header,
                         {kNoKey}});
    const std::vector<TableCase> more = {
        // ---- a column the kind requires ----
        {"grades without their section",
         "year-grades.kxe",
         nullptr,
         Drop("GrdStdRef", "GrdSecRef"),
         Outcome::Refused,
         "GrdStdRef",
         {"Grade records must include a GrdSecRef (Section) field."}},
        {"notes without their key",
         "notes.kxe",
         nullptr,
         Drop("NoteStdRef", "NoteKey"),
         Outcome::Refused,
         "NoteStdRef",
         {"Must include a note key field when importing notes."}},
        {"period marks without their date",
         "year-attendance.kxe",
         nullptr,
         Drop("AttStdRef", "AttDate"),
         Outcome::Refused,
         "AttStdRef",
         {"Attendance records must include an AttDate field."}},
        // ---- no column the program knows ----
        {"student addresses between semicolons",
         "students.kxe",
         nullptr,
         Semicolons("StdKey\tStdAddress1"),
         Outcome::PassedOver,
         "StdKey;StdAddress1",
         {"StdKey;StdAddress1;StdAddress2;StdCity;StdStateProv;StdZip;StdZip4",
          "The file 'students.kxe' did not bring its table of StdKey"}},
        {"period marks between semicolons",
         "year-attendance.kxe",
         nullptr,
         Semicolons("AttStdRef"),
         Outcome::PassedOver,
         "AttStdRef;AttDate",
         {"it and the 10 lines after it were passed over",
          "The file 'year-attendance.kxe' did not bring its table of AttStdRef"}},
        // ---- wider than a header may be ----
        {"contacts past 16,384 columns",
         "contacts.kxe",
         nullptr,
         Widen("ConStdRef"),
         Outcome::Refused,
         "ConStdRef",
         {"The header has more than 16384 columns"}},
        {"medical conditions past 16,384 columns",
         "medical.kxe",
         nullptr,
         Widen("MedConditStdRef"),
         Outcome::Refused,
         "MedConditStdRef",
         {"The header has more than 16384 columns"}},
        // ---- a newer program asked for ----
        {"students asking for a newer program",
         "students.kxe",
         nullptr,
         Before("#pragma minversion 9.0.0.0"),
         Outcome::Refused,
         "#pragma minversion",
         {"This import requires version 9.0.0.0 of Kestravane at a minimum; the file is not "
          "read."}},
        // ---- read soundly ----
        {"daily marks without a slot column",
         "year-attendance.kxe",
         DailyMarks,
         Drop("AttStdRef", "AttTimeFrameRef"),
         Outcome::Read,
         "AttStdRef",
         {}},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Tables, TableNotStoredTest, ::testing::ValuesIn(Cases()),
                         CaseName<TableCase>);

// The nights of a school whose extracts change for good: a renamed extract brings its tables
// still; an extract that stops coming fails the night until the school says, in
// Augurons/StoppedTables.txt, that it no longer sends it; that word holds for one build, so the
// extract lost again later by accident fails the night again. A database of a version that kept
// no tables holds nothing against the night.
class StoppedTablesTest : public E2eTest {
protected:
    QString D(const QString& name) const { return Data() + "/" + name; }
    // Runs a night at the clock; its status, and the error lines but the command's own.
    QString Night(const char* clock, QStringList* errors = nullptr) {
        SetClock(clock);
        const e2e::Result result = Run({"run", "--path={D}"});
        if (errors != nullptr) {
            *errors = result.out.filter(QRegularExpression("^log\tError"));
            for (QString& line : *errors) line = line.section('\t', 4);
        }
        return QString::fromUtf8(Read(D("BuilderStatus.tmp"))).section('\t', 1, 1);
    }
    QStringList Students() const { return AuguronRows("SELECT admin_key FROM student_cache"); }
    // What a night derives its Augurons from, and the Augurons: every column of every cache but
    // the build that last wrote a row.
    QStringList Told() const {
        // Attendance Augurons are written anew each night, under new keys.
        QStringList told = AuguronRows(
            "SELECT admin_key, type_key, title, data_before, "
            "data_after FROM auguron ORDER BY 1, 2, 3, 4, 5");
        for (const QString& table :
             AuguronRows("SELECT name FROM sqlite_master WHERE type='table' AND name LIKE "
                         "'%\\_cache' ESCAPE '\\' ORDER BY name")) {
            QStringList columns;
            for (const QString& column :
                 AuguronRows("SELECT name FROM pragma_table_info('" + table + "')"))
                if (column != "updated") columns << column;
            for (const QString& row : AuguronRows("SELECT " + columns.join(", ") + " FROM " +
                                                  table + " ORDER BY " + columns.join(", ")))
                told << table + ": " + row;
        }
        return told;
    }
};

TEST_F(StoppedTablesTest, ASchoolSaysOnceThatItNoLongerSendsAnExtract) {
    for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files))
        ASSERT_TRUE(filetest::WriteFile(D(name), Read(kExample + "/" + name)));
    ASSERT_EQ(Night("2015-06-01 14:00:00"), "Succeeded");
    const QStringList students = Students();
    ASSERT_EQ(students.size(), 5);

    ASSERT_TRUE(QFile::rename(D("students.kxe"), D("pupils.kxe")));
    EXPECT_EQ(Night("2015-06-01 15:00:00"), "Succeeded") << "a renamed extract";
    EXPECT_EQ(Students(), students);

    ASSERT_TRUE(QFile::remove(D("contacts.kxe")));
    const QStringList before = dbdump::DumpDatabase(D("Augurons/Augurons.db"));
    QStringList errors;
    EXPECT_EQ(Night("2015-06-01 16:00:00", &errors), "Failed");
    EXPECT_EQ(errors, QStringList({"The file 'contacts.kxe' is missing: the last saved night "
                                   "read its table of ConStdRef. If the school no longer sends "
                                   "it, write the line 'contacts.kxe' into "
                                   "Augurons/StoppedTables.txt in the data folder."}));
    EXPECT_TRUE(dbdump::DumpDatabase(D("Augurons/Augurons.db")) == before);

    ASSERT_TRUE(filetest::WriteFile(D("Augurons/StoppedTables.txt"), "contacts.kxe\r\n"));
    EXPECT_EQ(Night("2015-06-01 17:00:00", &errors), "Succeeded");
    EXPECT_EQ(errors, QStringList());
    EXPECT_FALSE(ReadableLogLines()
                     .filter("The table of ConStdRef that the last saved night read from the "
                             "file 'contacts.kxe' is no longer expected")
                     .isEmpty());
    EXPECT_FALSE(QFileInfo::exists(D("Augurons/StoppedTables.txt")));
    EXPECT_EQ(Night("2015-06-01 18:00:00"), "Succeeded") << "the extract no longer expected";

    ASSERT_TRUE(filetest::WriteFile(D("contacts.kxe"), Read(kExample + "/contacts.kxe")));
    EXPECT_EQ(Night("2015-06-01 19:00:00"), "Succeeded");
    ASSERT_TRUE(QFile::remove(D("contacts.kxe")));
    EXPECT_EQ(Night("2015-06-01 20:00:00", &errors), "Failed") << "lost again, by accident";
    EXPECT_EQ(errors.filter("The file 'contacts.kxe' is missing").size(), 1);

    // As a version that kept no tables left the database.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "stopped_tables");
        db.setDatabaseName(D("Augurons/Augurons.db"));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec("DELETE FROM settings WHERE key LIKE 'EXTRACT_TABLES-%'"));
    }
    QSqlDatabase::removeDatabase("stopped_tables");
    EXPECT_EQ(Night("2015-06-01 21:00:00"), "Succeeded") << "the first night after an upgrade";
}

// An include that cannot be read fails the night for itself: what its extract's tables did not
// bring is no table the school stopped sending, and no line says to write it down as one.
TEST_F(StoppedTablesTest, AnIncludeNotReadIsNoTableStopped) {
    for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files))
        ASSERT_TRUE(filetest::WriteFile(D(name), Read(kExample + "/" + name)));
    ASSERT_TRUE(filetest::WriteFile(D("notes.kxe"), "#include \"notes.txt\"\r\n"));
    ASSERT_TRUE(filetest::WriteFile(D("notes.txt"), Read(kExample + "/notes.kxe")));
    ASSERT_EQ(Night("2015-06-01 14:00:00"), "Succeeded");

    ASSERT_TRUE(QFile::remove(D("notes.txt")));
    ASSERT_TRUE(QFile::link(D("students.kxe"), D("notes.txt")));
    QStringList errors;
    EXPECT_EQ(Night("2015-06-01 15:00:00", &errors), "Failed");
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.filter("StoppedTables.txt").isEmpty()) << errors.join("\n").toStdString();
    EXPECT_TRUE(errors.filter("did not bring").isEmpty()) << errors.join("\n").toStdString();
}

// A table an extract that came leaves out (the notes once emptied) fails nothing, and nothing of
// it is told as removed; when it comes again, only what changed is told.
TEST_F(StoppedTablesTest, ATableLeftOutKeepsItsValues) {
    for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files))
        ASSERT_TRUE(filetest::WriteFile(D(name), Read(kExample + "/" + name)));
    ASSERT_EQ(Night("2015-06-01 14:00:00"), "Succeeded");
    const QStringList notes = AuguronRows("SELECT admin_key, note_key, title FROM note_cache");
    ASSERT_FALSE(notes.isEmpty());
    const QStringList told = AuguronRows("SELECT admin_key, title FROM auguron");

    ASSERT_TRUE(filetest::WriteFile(D("notes.kxe"), "// no notes tonight\r\n"));
    QStringList errors;
    EXPECT_EQ(Night("2015-06-01 15:00:00", &errors), "Succeeded");
    EXPECT_EQ(errors, QStringList({"The file 'notes.kxe' did not bring its table of NoteStdRef "
                                   "that the last saved night read, nor did another extract: its "
                                   "values are kept as that night had them."}));
    EXPECT_EQ(AuguronRows("SELECT admin_key, note_key, title FROM note_cache"), notes);
    EXPECT_EQ(AuguronRows("SELECT admin_key, title FROM auguron"), told);
    EXPECT_EQ(Night("2015-06-01 16:00:00", &errors), "Succeeded");
    EXPECT_EQ(errors.size(), 1) << "named each night";

    // The school's word forgets the table silently.
    ASSERT_TRUE(filetest::WriteFile(D("Augurons/StoppedTables.txt"), "notes.kxe\r\n"));
    EXPECT_EQ(Night("2015-06-01 17:00:00", &errors), "Succeeded");
    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(AuguronRows("SELECT admin_key, note_key, title FROM note_cache"), notes);
    EXPECT_EQ(AuguronRows("SELECT admin_key, title FROM auguron"), told);
    EXPECT_EQ(Night("2015-06-01 18:00:00", &errors), "Succeeded");
    EXPECT_EQ(errors, QStringList());

    ASSERT_TRUE(filetest::WriteFile(D("notes.kxe"), Read(kExample + "/notes.kxe")));
    EXPECT_EQ(Night("2015-06-01 19:00:00", &errors), "Succeeded");
    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(AuguronRows("SELECT admin_key, title FROM auguron"), told) << "nothing changed";
}

// An exporter that writes no header for an empty table writes nothing at all for an extract of
// one table: that 0-byte file is the extract with its table left out, kept as any table left
// out, and named so. An extract that held several tables is no such file: one export does not
// empty them all at once, and the night fails. An empty file the last saved night read no line
// of holds nothing against the night.
TEST_F(StoppedTablesTest, AnEmptyFileIsAnExtractOfOneTableLeftOut) {
    const struct {
        const char* file;
        const char* outcome;
        const char* table;  // the key column of the table it held, when one
    } cases[] = {
        {"notes.kxe", "Succeeded", "NoteStdRef"},      {"contacts.kxe", "Succeeded", "ConStdRef"},
        {"year-grades.kxe", "Succeeded", "GrdStdRef"}, {"medical.kxe", "Failed", nullptr},
        {"year-conduct.kxe", "Failed", nullptr},       {"students.kxe", "Failed", nullptr},
        {"empty-lunches.kxe", "Succeeded", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        QDir(Data()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Data()));
        for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files))
            ASSERT_TRUE(filetest::WriteFile(D(name), Read(kExample + "/" + name)));
        const QString example = kExample + "/" + c.file;
        const QByteArray whole =
            QFileInfo::exists(example) ? Read(example) : QByteArray("LunchKey\tLunchCode\r\n*\r\n");
        ASSERT_TRUE(filetest::WriteFile(D(c.file), whole));
        ASSERT_EQ(Night(kNight1), "Succeeded");
        const QStringList told = Told();
        const QByteArray built = Read(D("Augurons/Augurons.db"));

        ASSERT_TRUE(filetest::WriteFile(D(c.file), ""));
        QStringList errors;
        EXPECT_EQ(Night(kNight2, &errors), c.outcome) << errors.join("\n").toStdString();
        if (QString(c.outcome) == "Failed") {
            EXPECT_EQ(errors.value(0),
                      QString("The file '%1/%2' is empty: the export that wrote it "
                              "may have failed.")
                          .arg(Data(), c.file));
            EXPECT_TRUE(Read(D("Augurons/Augurons.db")) == built)
                << "a failed night changes nothing";
        } else {
            EXPECT_EQ(errors, c.table == nullptr
                                  ? QStringList()
                                  : QStringList(QString("The file '%1' did not bring its table of "
                                                        "%2 that the last saved night read, nor "
                                                        "did another extract: its values are kept "
                                                        "as that night had them.")
                                                    .arg(c.file, c.table)));
            EXPECT_EQ(Told(), told);
        }
        ASSERT_TRUE(filetest::WriteFile(D(c.file), whole));
        EXPECT_EQ(Night(kNight3, &errors), "Succeeded");
        EXPECT_EQ(errors, QStringList());
        EXPECT_EQ(Told(), told) << "the table back, nothing changed";
    }
    // A school's first night holds nothing against an empty file beside its extracts.
    ASSERT_TRUE(QDir(Data()).removeRecursively() && QDir().mkpath(Data()));
    for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files))
        ASSERT_TRUE(filetest::WriteFile(D(name), Read(kExample + "/" + name)));
    ASSERT_TRUE(filetest::WriteFile(D("lunches.kxe"), ""));
    EXPECT_EQ(Night(kNight1), "Succeeded");
}

QByteArray WithoutTable(const QByteArray& bytes, int n);

// An exporter that dates its file names and cleans up yesterday's copy sends the same extract
// each night: a table its copy leaves out tonight is kept, as under one name, and named under
// tonight's. An extract renamed otherwise is held by what it brings, and one that brings nothing
// of what the old name held is missing.
TEST_F(StoppedTablesTest, ADatedCopyOfAnExtractIsTheSameExtract) {
    const QByteArray notes = Read(kExample + "/notes.kxe");
    const QByteArray conduct = Read(kExample + "/year-conduct.kxe");
    const struct {
        const char* name;
        const char* example;  // the example's extract the copies stand for
        const char* nights[3];
        QByteArray second;  // the second night's copy
        const char* outcome;
        QString error;
    } cases[] = {
        {"notes left out",
         "notes.kxe",
         {"notes-20150601.kxe", "notes-20150602.kxe", "notes-20150603.kxe"},
         "// no notes tonight\r\n",
         "Succeeded",
         "The file 'notes-20150602.kxe' did not bring its table of NoteStdRef that the last saved "
         "night read, nor did another extract: its values are kept as that night had them."},
        {"notes left out, dated with dashes and an empty file",
         "notes.kxe",
         {"notes_2015-06-01.kxe", "notes_2015-06-02.kxe", "notes_2015-06-03.kxe"},
         "",
         "Succeeded",
         "The file 'notes_2015-06-02.kxe' did not bring its table of NoteStdRef that the last "
         "saved night read, nor did another extract: its values are kept as that night had "
         "them."},
        {"conduct types left out",
         "year-conduct.kxe",
         {"03-conduct-20260302.kxe", "03-conduct-20260303.kxe", "03-conduct-20260304.kxe"},
         WithoutTable(conduct, 0),
         "Succeeded",
         "The file '03-conduct-20260303.kxe' did not bring its table of CndInTypeKey that the last "
         "saved night read, nor did another extract: its values are kept as that night had "
         "them."},
        {"notes renamed, not dated, left out",
         "notes.kxe",
         {"notes.kxe", "pupil-notes.kxe", "notes.kxe"},
         "// no notes tonight\r\n",
         "Failed",
         "The file 'notes.kxe' is missing: the last saved night read its table of NoteStdRef. If "
         "the school no longer sends it, write the line 'notes.kxe' into "
         "Augurons/StoppedTables.txt in the data folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(Data()).removeRecursively() && QDir().mkpath(Data()));
        for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files)) {
            if (name == c.example) continue;
            ASSERT_TRUE(filetest::WriteFile(D(name), Read(kExample + "/" + name)));
        }
        const QByteArray whole = QString(c.example) == "notes.kxe" ? notes : conduct;
        ASSERT_TRUE(filetest::WriteFile(D(c.nights[0]), whole));
        ASSERT_EQ(Night(kNight1), "Succeeded");
        const QStringList told = Told();

        ASSERT_TRUE(QFile::remove(D(c.nights[0])));
        ASSERT_TRUE(filetest::WriteFile(D(c.nights[1]), c.second));
        QStringList errors;
        EXPECT_EQ(Night(kNight2, &errors), c.outcome);
        EXPECT_EQ(errors.value(0), c.error);
        EXPECT_EQ(Told(), told);

        ASSERT_TRUE(QFile::remove(D(c.nights[1])));
        ASSERT_TRUE(filetest::WriteFile(D(c.nights[2]), whole));
        EXPECT_EQ(Night(kNight3, &errors), "Succeeded");
        EXPECT_EQ(errors, QStringList());
        EXPECT_EQ(Told(), told) << "the table back, nothing changed";
    }
}

// An exporter that dates its file names and keeps the last export's copies beside tonight's
// holds one extract twice: only the copy of the latest date is read, so the older brings back
// nothing the newer dropped, and the log names it. Extracts whose names carry dates but differ
// otherwise, or carry a number that is no date, are two extracts, each read.
TEST_F(StoppedTablesTest, AnOlderDatedCopyBesideTheNewerIsPassedOver) {
    const QByteArray notes = Read(kExample + "/notes.kxe");
    QByteArray fewer = notes;
    fewer.remove(fewer.indexOf("20454\t"), fewer.indexOf("*") - fewer.indexOf("20454\t"));
    ASSERT_NE(fewer, notes);
    const struct {
        const char* older;  // the first night's file, kept beside the second's
        const char* newer;  // the second night's, without the note of 20454
        bool passedOver;    // the older is a copy of the newer's extract
    } cases[] = {
        {"notes-20150601.kxe", "notes-20150602.kxe", true},
        {"notes-201506011800.kxe", "notes-20150602180000.kxe", true},
        {"notes_2015-06-01.kxe", "NOTES_2015-06-02.kxe", true},
        {"notes-20150601.kxe", "pupil-notes-20150602.kxe", false},
        {"notes-20151301.kxe", "notes-20150602.kxe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.older) + " beside " + c.newer);
        ASSERT_TRUE(QDir(Data()).removeRecursively() && QDir().mkpath(Data()));
        for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files)) {
            if (name == "notes.kxe") continue;
            ASSERT_TRUE(filetest::WriteFile(D(name), Read(kExample + "/" + name)));
        }
        ASSERT_TRUE(filetest::WriteFile(D(c.older), notes));
        ASSERT_EQ(Night(kNight1), "Succeeded");
        const QString notesOf = "SELECT admin_key, note_key FROM note_cache";
        const QStringList both = AuguronRows(notesOf);
        QStringList newer = both;
        ASSERT_TRUE(newer.removeOne("20454 | 2015-05-11")) << both.join("\n").toStdString();

        ASSERT_TRUE(filetest::WriteFile(D(c.newer), fewer));
        QStringList errors;
        EXPECT_EQ(Night(kNight2, &errors), "Succeeded") << errors.join("\n").toStdString();
        EXPECT_EQ(AuguronRows(notesOf), c.passedOver ? newer : both);
        const QString passed = QString(
                                   "The file '%1' is an older copy of '%2', whose name "
                                   "differs from it only by a later date: it was not read.")
                                   .arg(c.older, c.newer);
        EXPECT_EQ(ReadableLogLines().filter(passed).size(), c.passedOver ? 1 : 0);
    }
}

// A school's first incident, note and medical condition arrive in the middle of the year, in a
// full extract or in an update, after nights whose export wrote their tables' headers alone or
// no header at all: each is told, whichever. A kind first sent with the year's history behind it
// holds back what the input dates before the last saved night; a record without a date is told.
TEST_F(StoppedTablesTest, ASchoolsFirstRecordsOfAKindAreTold) {
    const QByteArray types = WithoutTable(Read(kExample + "/year-conduct.kxe"), 1);
    const QByteArray conditionTypes = WithoutTable(Read(kExample + "/medical.kxe"), 1);
    const QByteArray incidentHeader = "CndInKey\tCndInDate\tCndInTypeRef\tCndInPerpStdRef\r\n";
    const QByteArray noteHeader = "NoteStdRef\tNoteKey\tNoteDate\tNoteTitle\tNoteContent\r\n";
    const QByteArray conditionHeader = "MedConditStdRef\tMedConditTypeRef\tMedConditNote\r\n";
    const QByteArray incidents = incidentHeader + "INC-201\t20150602\tDISR\t20451\r\n*\r\n";
    const QByteArray notes = noteHeader + "20453\tN-1\t20150602\tBus\tRides bus 4\r\n*\r\n";
    const QByteArray conditions = conditionHeader + "20454\tASTH\tInhaler\r\n*\r\n";
    const QStringList firsts = {"20451 | negconduct | New Conduct Incident",
                                "20453 | note | New Note",
                                "20454 | medcondition | New Medical Condition"};
    const auto told = [this]() {
        return AuguronRows("SELECT admin_key, type_key, title FROM auguron");
    };
    for (const bool headers : {false, true}) {
        for (const bool update : {false, true}) {
            SCOPED_TRACE(
                std::string(headers ? "headers alone" : "no header") +
                (update ? ", first records in an update" : ", first records in the export"));
            ASSERT_TRUE(QDir(Data()).removeRecursively() && QDir().mkpath(Data()));
            for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files))
                ASSERT_TRUE(filetest::WriteFile(D(name), Read(kExample + "/" + name)));
            const QByteArray empty = headers ? QByteArray("*\r\n") : QByteArray();
            ASSERT_TRUE(filetest::WriteFile(
                D("year-conduct.kxe"), types + (headers ? incidentHeader + empty : QByteArray())));
            ASSERT_TRUE(filetest::WriteFile(
                D("notes.kxe"), "// notes\r\n" + (headers ? noteHeader + empty : QByteArray())));
            ASSERT_TRUE(filetest::WriteFile(
                D("medical.kxe"),
                conditionTypes + (headers ? conditionHeader + empty : QByteArray())));
            ASSERT_EQ(Night("2015-06-01 14:00:00"), "Succeeded");
            const QStringList before = told();

            if (update) {
                ASSERT_TRUE(filetest::WriteFile(
                    D("Updates/u.kxu"),
                    "#pragma update 20150602120000\r\n" + incidents + notes + conditions));
            } else {
                ASSERT_TRUE(filetest::WriteFile(D("year-conduct.kxe"), types + incidents));
                ASSERT_TRUE(filetest::WriteFile(D("notes.kxe"), notes));
                ASSERT_TRUE(filetest::WriteFile(D("medical.kxe"), conditionTypes + conditions));
            }
            ASSERT_EQ(Night("2015-06-02 14:00:00"), "Succeeded");
            QStringList added;
            for (const QString& row : told())
                if (!before.contains(row)) added << row;
            EXPECT_EQ(added, firsts);
        }
    }

    // A school that adds conduct and notes to its export: the incidents and notes of the year so
    // far are history, but the one of the night after the last saved one, and a condition, which
    // has no date, are told.
    ASSERT_TRUE(QDir(Data()).removeRecursively() && QDir().mkpath(Data()));
    for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files)) {
        if (name == "year-conduct.kxe" || name == "notes.kxe" || name == "medical.kxe") continue;
        ASSERT_TRUE(filetest::WriteFile(D(name), Read(kExample + "/" + name)));
    }
    ASSERT_EQ(Night("2015-06-01 14:00:00"), "Succeeded");
    ASSERT_EQ(Night("2015-06-02 14:00:00"), "Succeeded");
    const QStringList before = told();
    ASSERT_TRUE(filetest::WriteFile(
        D("year-conduct.kxe"),
        types + incidentHeader +
            "INC-101\t20150512\tDISR\t20452\r\nINC-201\t20150602\tDISR\t20451\r\n*\r\n"));
    ASSERT_TRUE(filetest::WriteFile(
        D("notes.kxe"), noteHeader + "20455\tN-0\t20150401\tBus\tRides bus 2\r\n"
                                     "20453\tN-1\t20150602\tBus\tRides bus 4\r\n*\r\n"));
    ASSERT_TRUE(filetest::WriteFile(D("medical.kxe"), conditionTypes + conditions));
    ASSERT_EQ(Night("2015-06-03 14:00:00"), "Succeeded");
    QStringList added;
    for (const QString& row : told())
        if (!before.contains(row)) added << row;
    EXPECT_EQ(added, firsts);
}

// Contacts left out of their extract while an update brings a contact whole: the update's change
// is told, and the contact's other values stay.
TEST_F(StoppedTablesTest, AWholeRecordAnUpdateBringsBesideItsTableLeftOutIsTold) {
    for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files))
        ASSERT_TRUE(filetest::WriteFile(D(name), Read(kExample + "/" + name)));
    ASSERT_EQ(Night("2015-06-01 14:00:00"), "Succeeded");
    const QString contacts = "SELECT admin_key, con_key, name FROM student_contact_cache";
    const QStringList names = AuguronRows(contacts);
    ASSERT_TRUE(names.contains("20451 | Father | Jonas Fischer")) << names.join("\n").toStdString();

    ASSERT_TRUE(filetest::WriteFile(D("contacts.kxe"), "// the contacts come in the update\r\n"));
    QByteArray header;
    QByteArray father;
    for (const QByteArray& line : Read(kExample + "/contacts.kxe").split('\n')) {
        if (line.startsWith("ConStdRef")) header = line;
        if (line.startsWith("20451\tFATHER")) father = line;
    }
    ASSERT_FALSE(header.isEmpty() || father.isEmpty());
    // He is no emergency contact any more: the fourth flag, before the call order.
    QList<QByteArray> cells = father.split('\t');
    ASSERT_EQ(cells[11], "Y");
    cells[11] = "N";
    ASSERT_TRUE(filetest::WriteFile(
        D("Updates/tonight.kxu"),
        "#pragma update 20150601143000\r\n" + header + "\n" + cells.join('\t') + "\n*\r\n"));
    QStringList errors;
    EXPECT_EQ(Night("2015-06-01 15:00:00", &errors), "Succeeded");
    EXPECT_EQ(errors.size(), 1) << errors.join("\n").toStdString();
    EXPECT_EQ(AuguronRows(contacts), names);
    EXPECT_EQ(AuguronRows("SELECT admin_key, title FROM auguron WHERE type_key='contact'"),
              QStringList("20451 | Contact has Changed Emergency Status"));
}

// Notes left out beside another extract's notes, an update of one column of a note the table
// left out held, and a note of the other extract changed: the kept note stays whole, the change
// the other extract brings is told.
TEST_F(StoppedTablesTest, ARecordAnUpdateBringsInPartBesideItsTableLeftOutStaysWhole) {
    for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files))
        ASSERT_TRUE(filetest::WriteFile(D(name), Read(kExample + "/" + name)));
    const QByteArray other =
        "NoteStdRef\tNoteKey\tNoteDate\tNoteTitle\tNoteContent\r\n"
        "20451\tBUS-1\t20150520\tBus\tRides bus 4 home\r\n*\r\n";
    ASSERT_TRUE(filetest::WriteFile(D("beside.kxe"), other));
    ASSERT_EQ(Night("2015-06-01 14:00:00"), "Succeeded");
    const QString notes = "SELECT admin_key, title, content FROM note_cache WHERE admin_key=?";
    const QStringList checkIn = AuguronRows(QString(notes).replace("?", "20452"));
    ASSERT_EQ(checkIn, QStringList("20452 | Check-in | Weekly check-in with the counselor on "
                                   "Mondays"));

    ASSERT_TRUE(filetest::WriteFile(D("notes.kxe"), "// the notes come in the update\r\n"));
    ASSERT_TRUE(filetest::WriteFile(D("beside.kxe"), QByteArray(other).replace("bus 4", "bus 5")));
    ASSERT_TRUE(filetest::WriteFile(D("Updates/tonight.kxu"),
                                    "#pragma update 20150601143000\r\n"
                                    "NoteStdRef\tNoteKey\tNoteSeverity\r\n"
                                    "20452\t2015-05-04\tALERT\r\n*\r\n"));
    QStringList errors;
    EXPECT_EQ(Night("2015-06-01 15:00:00", &errors), "Succeeded");
    EXPECT_EQ(errors.size(), 1) << errors.join("\n").toStdString();
    EXPECT_EQ(AuguronRows(QString(notes).replace("?", "20452")), checkIn);
    EXPECT_EQ(AuguronRows("SELECT admin_key, title, data_after FROM auguron WHERE type_key='note'"),
              QStringList("20451 | Note Changed | Rides bus 5 home"));
}

// Parking spots left out of the students' extract while an update removes one: the removal the
// update brings is told, as on a night that sends the table.
TEST_F(StoppedTablesTest, AParkingSpotAnUpdateRemovesBesideItsTableLeftOutIsTold) {
    const QByteArray spots = "StdKey\tStdParkSpot\r\n20451\tP-12\r\n20452\tP-7\r\n*\r\n";
    for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files))
        ASSERT_TRUE(filetest::WriteFile(
            D(name), Read(kExample + "/" + name) + (name == "students.kxe" ? spots : "")));
    ASSERT_EQ(Night("2015-06-01 14:00:00"), "Succeeded");
    const QString held =
        "SELECT admin_key, parking_spot FROM parking_spot_cache WHERE "
        "parking_spot<>'' ORDER BY 1";
    ASSERT_EQ(AuguronRows(held), QStringList({"20451 | P-12", "20452 | P-7"}));

    ASSERT_TRUE(filetest::WriteFile(D("students.kxe"), Read(kExample + "/students.kxe")));
    ASSERT_TRUE(filetest::WriteFile(D("Updates/tonight.kxu"),
                                    "#pragma update 20150601143000\r\n"
                                    "StdKey\tStdParkSpot\r\n20451\t\r\n*\r\n"));
    QStringList errors;
    EXPECT_EQ(Night("2015-06-01 15:00:00", &errors), "Succeeded");
    EXPECT_EQ(errors.size(), 1) << errors.join("\n").toStdString();
    EXPECT_EQ(AuguronRows(held), QStringList("20452 | P-7"));
    EXPECT_EQ(AuguronRows("SELECT admin_key, title, details FROM auguron WHERE type_key='vehicle'"),
              QStringList("20451 | Vehicle Removed | Removed a parking spot: P-12"));
}

// Grades an extract leaves out (none yet in a new term) are kept, with the classes they link and
// the notice of an invalid grade, which holds back their evaluation as it did; when they come
// again unchanged, nothing is told.
TEST_F(StoppedTablesTest, GradesLeftOutKeepTheirClassesAndTheirNotice) {
    for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files))
        ASSERT_TRUE(filetest::WriteFile(D(name), Read(kExample + "/" + name)));
    const QByteArray grades = Read(kExample + "/year-grades.kxe").replace("\t95", "\t195");
    ASSERT_TRUE(filetest::WriteFile(D("year-grades.kxe"), grades));
    ASSERT_EQ(Night("2015-06-01 14:00:00"), "Succeeded");
    const char* const kept[] = {
        "SELECT admin_key, sec_key, bin_key, grade_name, grade_value FROM student_grades_cache",
        "SELECT admin_key, sec_key, name FROM student_schedule_cache",
        "SELECT admin_key, title FROM auguron"};
    std::vector<QStringList> before;
    for (const char* query : kept) before.push_back(AuguronRows(query));
    ASSERT_FALSE(before[0].isEmpty());
    ASSERT_EQ(before[2].filter("Invalid Grades Detected").size(), 1)
        << before[2].join("\n").toStdString();

    ASSERT_TRUE(filetest::WriteFile(D("year-grades.kxe"), "// no grades yet\r\n"));
    QStringList errors;
    EXPECT_EQ(Night("2015-06-01 15:00:00", &errors), "Succeeded");
    EXPECT_EQ(errors, QStringList({"The file 'year-grades.kxe' did not bring its table of "
                                   "GrdStdRef that the last saved night read, nor did another "
                                   "extract: its values are kept as that night had them."}));
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(AuguronRows(kept[i]), before[i]);

    ASSERT_TRUE(filetest::WriteFile(D("year-grades.kxe"), grades));
    EXPECT_EQ(Night("2015-06-01 16:00:00", &errors), "Succeeded");
    EXPECT_EQ(errors, QStringList());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(AuguronRows(kept[i]), before[i]);
}

// Every table of the example school left out of its extract, and every extract that came with
// none of its tables, the night before's values as they were: the night either succeeds with
// every cached value and every Auguron as the night before left them, the table named once, or
// fails, naming the table, with the Auguron database as the night before left it. What the night
// keeps follows from what it derives from the table: what no cache keeps (the calendars, days,
// periods, terms and grading periods, the courses and sections, the lists other tables name their
// values from) is read again from the text the last saved night read, where none of its columns
// comes tonight.
struct LeftOutCase {
    const char* name;
    const char* file;
    int table;  // counted from 0 in the file; -1: every table of it
    const char* outcome;
    const char* update = nullptr;  // an update written the same night, or none
    const char* more = nullptr;    // tables the file holds after the example school's, or none
    const char* beside = nullptr;  // an extract of the school's beside the example's, or none
    const char* column = nullptr;  // a column taken out of the file's tables first, or none
};

void PrintTo(const LeftOutCase& c, std::ostream* os) {
    *os << c.name;
}

class TableLeftOutTest : public StoppedTablesTest,
                         public ::testing::WithParamInterface<LeftOutCase> {};

// The extract without its table of index n (every table when n is -1): the header through its
// "*" line.
QByteArray WithoutTable(const QByteArray& bytes, int n) {
    QList<QByteArray> kept;
    int table = -1;
    bool inside = false;
    for (const QByteArray& line : bytes.split('\n')) {
        const bool note = line.startsWith("//") || line.startsWith('#') || line.trimmed().isEmpty();
        if (!inside && !note) {
            inside = true;
            ++table;
        }
        const bool dropped = inside && (n < 0 || table == n);
        if (inside && line.startsWith('*')) inside = false;
        if (!dropped) kept << line;
    }
    return kept.join('\n');
}

// The extract with a column taken out of every table that holds it.
QByteArray WithoutColumn(const QByteArray& bytes, const QByteArray& column) {
    QList<QByteArray> kept;
    int at = -1;
    bool inside = false;
    for (const QByteArray& line : bytes.split('\n')) {
        const bool note = line.startsWith("//") || line.startsWith('#') || line.trimmed().isEmpty();
        const bool cr = line.endsWith('\r');
        QList<QByteArray> cells = (cr ? line.chopped(1) : line).split('\t');
        if (!inside && !note) {
            inside = true;
            at = cells.indexOf(column);
        } else if (inside && line.startsWith('*')) {
            inside = false;
            at = -1;
        }
        if (at >= 0 && at < cells.size()) cells.removeAt(at);
        kept << cells.join('\t') + (cr ? "\r" : "");
    }
    return kept.join('\n');
}

TEST_P(TableLeftOutTest, KeepsWhatTheNightDoesNotDeriveFromAndFailsOnTheRest) {
    const LeftOutCase& c = GetParam();
    QByteArray whole = Read(kExample + "/" + c.file);
    if (c.column != nullptr) {
        whole = WithoutColumn(whole, c.column);
        ASSERT_FALSE(whole.contains(c.column)) << "no such column";
    }
    whole += QByteArray(c.more != nullptr ? c.more : "");
    for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files))
        ASSERT_TRUE(
            filetest::WriteFile(D(name), name == c.file ? whole : Read(kExample + "/" + name)));
    if (c.beside != nullptr) {
        ASSERT_TRUE(filetest::WriteFile(D("beside.kxe"), c.beside));
    }
    ASSERT_EQ(Night(kNight1), "Succeeded");
    const QStringList told = Told();
    const QByteArray built = Read(D("Augurons/Augurons.db"));

    const QByteArray without = WithoutTable(whole, c.table);
    ASSERT_NE(without, whole) << "no such table";
    ASSERT_TRUE(filetest::WriteFile(D(c.file), without));
    if (c.update != nullptr) {
        ASSERT_TRUE(filetest::WriteFile(
            D("Updates/tonight.kxu"), QByteArray("#pragma update 20150601143000\r\n") + c.update));
    }
    QStringList errors;
    const QString outcome = Night(kNight2, &errors);
    EXPECT_EQ(outcome, c.outcome) << errors.join("\n").toStdString();
    ASSERT_FALSE(errors.isEmpty());
    for (const QString& error : errors)
        EXPECT_TRUE(
            error.startsWith(QString("The file '%1' did not bring its table of ").arg(c.file)))
            << error.toStdString();
    if (outcome == "Succeeded") {
        EXPECT_EQ(Told(), told);
    } else {
        EXPECT_TRUE(Read(D("Augurons/Augurons.db")) == built) << "a failed night changes nothing";
    }

    ASSERT_TRUE(filetest::WriteFile(D(c.file), whole));
    EXPECT_EQ(Night(kNight3, &errors), "Succeeded");
    EXPECT_EQ(errors, QStringList());
    if (c.update == nullptr) {
        EXPECT_EQ(Told(), told) << "the table back, nothing changed";
    }
}

// A table of the example school's calendar by its name alone, after its days.
constexpr char kCalendarName[] = "CalName\tCalKey\r\nRIVERBEND 2014-15\t\r\n*\r\n";
constexpr char kOutcomes[] =
    "CndOutKey\tCndOutInRef\tCndOutTargetStdRef\tCndOutTypeRef\r\nOUT-1\tINC-101\t20452\tDET\r\n*"
    "\r\n";
// Another extract of the school's with records of a kind the example's extracts bring too.
constexpr char kOtherNotes[] =
    "NoteStdRef\tNoteKey\tNoteDate\tNoteTitle\tNoteContent\r\n"
    "20451\tBUS-1\t20150520\tBus\tRides bus 4 home\r\n*\r\n";
constexpr char kOtherContacts[] =
    "ConStdRef\tConKey\tConRelationship\tConFullName\r\n20453\tGRAN\tGrandmother\tLind, "
    "Maja\r\n*\r\n";
constexpr char kOtherConditions[] =
    "MedConditStdRef\tMedConditTypeRef\tMedConditSeverity\tMedConditNote\r\n"
    "20451\tASTH\tALERT\tInhaler\r\n*\r\n";
constexpr char kOtherMarks[] =
    "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\r\n20451\t20150520\t1\tT\r\n*\r\n";
// Tables of a kind the example's extract brings in one table already, after its own.
constexpr char kDailyMarks[] = "AttStdRef\tAttDate\tAttAttCodeRef\r\n20451\t20150522\tT\r\n*\r\n";
// A mark of a code the school's list does not hold: cached with no absence, yet it denies
// perfect attendance.
constexpr char kUnknownCodeMark[] =
    "AttStdRef\tAttDate\tAttAttCodeRef\r\n20451\t20150522\tZZ\r\n*\r\n";
constexpr char kMorePeriodMarks[] =
    "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\tAttAttReasonRef\r\n"
    "20455\t20150526\t2\tA\t\r\n*\r\n";
constexpr char kTardies[] =
    "GrdStdRef\tGrdSecRef\tGrdBinRef\tGrdTardies\r\n20451\tRDG4-1\tQ4\t2\r\n*\r\n";
constexpr char kMoreCodeColumns[] =
    "AttCodeKey\tAttCodeExcused\tAttCodeAutoDial\r\nE\tY\tN\r\n*\r\n";
constexpr char kSectionRooms[] = "SecKey\tSecRoomRef\r\nRDG4-1\t14\r\n*\r\n";
constexpr char kSectionRoomsAndNotes[] =
    "SecKey\tSecRoomRef\tSecPerRef\tSecNote\r\nRDG4-1\t14\t2\tIn the library\r\n*\r\n";
constexpr char kOtherAddresses[] = "StdKey\tStdAddress2\r\n20455\tApartment 3\r\n*\r\n";
// Student columns the caches hold, in tables of their own after the example's.
constexpr char kGradeLevels[] = "StdKey\tStdGradeLevel\r\n20453\t05\r\n20454\t06\r\n*\r\n";
constexpr char kParkingSpots[] = "StdKey\tStdParkSpot\r\n20451\tP-12\r\n*\r\n";
constexpr char kGoesByNames[] = "StdKey\tStdGoesByName\r\n20453\tSofi\r\n*\r\n";
constexpr char kNicknames[] = "StdKey\tStdGoesByName\r\n20451\tLeni\r\n*\r\n";
// The same columns twice: the first table left out, the second comes.
constexpr char kTwoGoesByTables[] =
    "StdKey\tStdGoesByName\r\n20451\tLeni\r\n*\r\nStdKey\tStdGoesByName\r\n20453\tSofi\r\n*\r\n";
constexpr char kTwoParkingTables[] =
    "StdKey\tStdParkSpot\r\n20451\tP-12\r\n*\r\nStdKey\tStdParkSpot\r\n20452\tP-7\r\n*\r\n";
// Student columns no cache holds.
constexpr char kBirthdates[] = "StdKey\tStdBirthdate\tStdSex\r\n20451\t20050311\tF\r\n*\r\n";

INSTANTIATE_TEST_SUITE_P(
    ExampleSchool, TableLeftOutTest,
    ::testing::ValuesIn(std::vector<LeftOutCase>{
        // ---- the calendar the night derives the school year from ----
        {"terms", "calendar.kxe", 0, "Succeeded"},
        {"grading periods", "calendar.kxe", 1, "Succeeded"},
        {"rotation days", "calendar.kxe", 2, "Succeeded"},
        {"periods", "calendar.kxe", 3, "Succeeded"},
        {"calendar days", "calendar.kxe", 4, "Succeeded"},
        {"the calendar extract", "calendar.kxe", -1, "Succeeded"},
        // A table read again does not undo tonight's values: the days' table also named the
        // calendar's key, which tonight's table of the calendar brings; the days are kept.
        {"calendar days beside the calendar's name", "calendar.kxe", 4, "Succeeded", nullptr,
         kCalendarName},
        // ---- lists named from tonight ----
        // A code's row makes its excused, absence and tardy values from its columns together:
        // read again without the one tonight's table brings, it would unmake the code's excuse.
        {"a second table of attendance codes beside the first", "year-attendance.kxe", 3, "Failed",
         nullptr, kMoreCodeColumns},
        {"attendance reasons beside the marks", "year-attendance.kxe", 0, "Succeeded"},
        {"attendance codes beside the marks", "year-attendance.kxe", 1, "Succeeded"},
        {"conduct types beside the incidents", "year-conduct.kxe", 0, "Succeeded"},
        {"medical condition types beside the conditions", "medical.kxe", 0, "Succeeded"},
        {"medical conditions and their types beside an update naming a type", "medical.kxe", -1,
         "Succeeded",
         "MedConditStdRef\tMedConditTypeRef\tMedConditSeverity\r\n20452\tASTH\tALERT\r\n*\r\n"},
        {"courses beside the classes", "sections.kxe", 0, "Succeeded"},
        {"sections beside the classes", "sections.kxe", 1, "Succeeded"},
        // The homerooms are classes: kept with the others or not at all.
        {"student names and homerooms beside the classes", "students.kxe", 0, "Failed"},
        // ---- kept ----
        {"student addresses", "students.kxe", 1, "Succeeded"},
        {"student lockers and buses", "students.kxe", 2, "Succeeded"},
        {"student notes and alerts", "students.kxe", 3, "Succeeded"},
        {"contacts", "contacts.kxe", -1, "Succeeded"},
        {"medical conditions", "medical.kxe", 1, "Succeeded"},
        {"medical conditions and their types", "medical.kxe", -1, "Succeeded"},
        {"notes", "notes.kxe", -1, "Succeeded"},
        {"staff", "staff.kxe", -1, "Succeeded"},
        {"marks", "year-attendance.kxe", 2, "Succeeded"},
        {"marks with their codes and reasons", "year-attendance.kxe", -1, "Succeeded"},
        // The time frame the import makes for the daily marks stays with them.
        {"period and daily marks with their codes and reasons", "year-attendance.kxe", -1,
         "Succeeded", nullptr, kDailyMarks},
        {"incidents", "year-conduct.kxe", 1, "Succeeded"},
        {"incidents and their types", "year-conduct.kxe", -1, "Succeeded"},
        // A kind of the whole key's tables is kept key by key: outcomes emptied beside incidents
        // that come.
        {"outcomes beside the incidents", "year-conduct.kxe", 2, "Succeeded", nullptr, kOutcomes},
        // A kind of records two tables bring is kept beside the one that comes: the records the
        // table left out held stay as they were.
        {"incidents beside their outcomes", "year-conduct.kxe", 1, "Succeeded", nullptr, kOutcomes},
        {"notes beside another extract's notes", "notes.kxe", -1, "Succeeded", nullptr, nullptr,
         kOtherNotes},
        {"marks beside another extract's marks", "year-attendance.kxe", 2, "Succeeded", nullptr,
         nullptr, kOtherMarks},
        // Two tables of one key in one extract are two: one left out is no table brought.
        {"daily marks beside the period marks", "year-attendance.kxe", 3, "Succeeded", nullptr,
         kDailyMarks},
        {"period marks beside the daily marks", "year-attendance.kxe", 2, "Succeeded", nullptr,
         kDailyMarks},
        // A mark whose cached row holds no absence still denies perfect attendance when kept.
        {"marks of an unknown code beside the period marks", "year-attendance.kxe", 3, "Succeeded",
         nullptr, kUnknownCodeMark},
        {"marks of an unknown code with their codes and reasons", "year-attendance.kxe", -1,
         "Succeeded", nullptr, kUnknownCodeMark},
        {"a second table of period marks beside the first", "year-attendance.kxe", 3, "Succeeded",
         nullptr, kMorePeriodMarks},
        {"tardies beside the grades", "year-grades.kxe", 1, "Succeeded", nullptr, kTardies},
        // The first table of sections names the rooms too: tonight's rooms are its own.
        {"a second table of sections beside the first", "sections.kxe", 2, "Succeeded", nullptr,
         kSectionRooms},
        // Its rooms place the sections' meetings: read again without them, its notes would
        // make meetings of their own.
        {"a second table of sections with notes beside the first", "sections.kxe", 2, "Failed",
         nullptr, kSectionRoomsAndNotes},
        // A student's columns are one row of his: tonight's other table would make it alone.
        {"student addresses beside another extract's addresses", "students.kxe", 1, "Failed",
         nullptr, nullptr, kOtherAddresses},
        // A student's row of the students' cache is made from tonight's tables alone.
        {"students' grade levels beside their names", "students.kxe", 4, "Failed", nullptr,
         kGradeLevels},
        // Every student gets a parking spot, an empty one too; a table of them left out is kept.
        {"students' parking spots beside their names", "students.kxe", 4, "Succeeded", nullptr,
         kParkingSpots},
        // Goes-by names in a table of their own (none left, the exporter writes no header): a
        // student's row keeps the name he goes by.
        {"students' goes-by names beside their names", "students.kxe", 4, "Succeeded", nullptr,
         kGoesByNames, nullptr, "StdGoesByName"},
        // Beside another table of their kind that comes (an emptied one the export tool leaves
        // out), a student none of tonight's tables gives one keeps his.
        {"students' goes-by names beside the names table's", "students.kxe", 4, "Succeeded",
         nullptr, kNicknames},
        {"students' goes-by names beside the names table's and another table of them",
         "students.kxe", 4, "Succeeded", nullptr, kTwoGoesByTables},
        {"students' parking spots beside another table of them", "students.kxe", 4, "Succeeded",
         nullptr, kTwoParkingTables},
        {"students' birthdates beside their names", "students.kxe", 4, "Succeeded", nullptr,
         kBirthdates},
        // An update that brings part of a kept record changes none of its cached values.
        {"contacts beside an update of one of their columns", "contacts.kxe", -1, "Succeeded",
         "ConStdRef\tConKey\tConHasCustody\r\n20451\tFATHER\tN\r\n*\r\n"},
        {"student addresses beside an update of one of their columns", "students.kxe", 1,
         "Succeeded", "StdKey\tStdAddress2\r\n20452\tUnit C\r\n*\r\n"},
        {"contacts beside another extract's and an update of a column", "contacts.kxe", -1,
         "Succeeded", "ConStdRef\tConKey\tConHasCustody\r\n20451\tFATHER\tN\r\n*\r\n", nullptr,
         kOtherContacts},
        {"medical conditions beside another extract's and an update of a column", "medical.kxe", 1,
         "Succeeded",
         "MedConditStdRef\tMedConditTypeRef\tMedConditNote\r\n20455\tDIAB\tPump\r\n*\r\n", nullptr,
         kOtherConditions},
        {"incidents beside their outcomes and an update of a column", "year-conduct.kxe", 1,
         "Succeeded", "CndInKey\tCndInPerpStdRef\tCndInContext\r\nINC-101\t20452\tLUNCH\r\n*\r\n",
         kOutcomes},
        {"notes beside another extract's and an update of a column", "notes.kxe", -1, "Succeeded",
         "NoteStdRef\tNoteKey\tNoteSeverity\r\n20452\t2015-05-04\tALERT\r\n*\r\n", nullptr,
         kOtherNotes},
        {"fee accounts", "year-fees.kxe", 0, "Succeeded"},
        {"fees", "year-fees.kxe", 1, "Succeeded"},
        {"fees and their accounts", "year-fees.kxe", -1, "Succeeded"},
        {"grades", "year-grades.kxe", -1, "Succeeded"},
        {"classes", "year-schedules.kxe", -1, "Succeeded"},
    }),
    CaseName<LeftOutCase>);

// A table that held no line is no table left out when it does not come: an export tool that
// writes no header for an empty table (a school without rooms, bell schedules or lookups; no
// notes of sections; no daily marks beside the period marks), or an extract of nothing but such
// tables, removed. The night is built quietly and tells nothing, and so is the night it comes
// again.
struct EmptyCase {
    const char* name;
    const char* file;  // the example's extract the table follows, or a file of its own
    const char* table;
};

void PrintTo(const EmptyCase& c, std::ostream* os) {
    *os << c.name;
}

class EmptyTableLeftOutTest : public StoppedTablesTest,
                              public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(EmptyTableLeftOutTest, IsNoTableLeftOut) {
    const EmptyCase& c = GetParam();
    for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files))
        ASSERT_TRUE(filetest::WriteFile(D(name), Read(kExample + "/" + name)));
    const QByteArray without = QFile::exists(D(c.file)) ? Read(D(c.file)) : QByteArray();
    const QByteArray with = without + c.table;
    ASSERT_TRUE(filetest::WriteFile(D(c.file), with));
    ASSERT_EQ(Night(kNight1), "Succeeded");
    const QStringList told = Told();

    if (without.isEmpty())
        ASSERT_TRUE(QFile::remove(D(c.file)));
    else
        ASSERT_TRUE(filetest::WriteFile(D(c.file), without));
    QStringList errors;
    EXPECT_EQ(Night(kNight2, &errors), "Succeeded");
    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(Told(), told);

    ASSERT_TRUE(filetest::WriteFile(D(c.file), with));
    EXPECT_EQ(Night(kNight3, &errors), "Succeeded");
    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(Told(), told);
}

INSTANTIATE_TEST_SUITE_P(
    ExampleSchool, EmptyTableLeftOutTest,
    ::testing::ValuesIn(std::vector<EmptyCase>{
        {"rooms", "sections.kxe", "RoomKey\tRoomName\r\n*\r\n"},
        {"bell schedules", "calendar.kxe",
         "BellKey\tBellName\tBellTimeOrder\tBellTimeStart\tBellTimeEnd\r\n*\r\n"},
        {"a lookup table", "students.kxe", "LutKey\tLutCode\tLutDesc\r\n*\r\n"},
        {"notes of sections", "notes.kxe", "NoteSecRef\tNoteKey\tNoteTitle\r\n*\r\n"},
        {"daily marks beside the period marks", "year-attendance.kxe",
         "AttStdRef\tAttDate\tAttAttCodeRef\r\n*\r\n"},
        {"an extract of empty tables", "lunches.kxe",
         "// no lunches yet\r\nLunchKey\tLunchCode\tLunchName\r\n*\r\nRoomKey\tRoomName\r\n*\r\n"},
    }),
    CaseName<EmptyCase>);

// A school that sends no goes-by names: each student goes by his first name, whatever name the
// cache held for him (an update that renames a student leaves his old first name as the one he
// goes by until the next export).
TEST_F(StoppedTablesTest, AStudentOfASchoolWithoutGoesByNamesGoesByHisFirstName) {
    const QString students = WithoutColumn(Read(kExample + "/students.kxe"), "StdGoesByName");
    for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files))
        ASSERT_TRUE(filetest::WriteFile(
            D(name), name == "students.kxe" ? students.toUtf8() : Read(kExample + "/" + name)));
    const QString sofia =
        "SELECT first_name, goes_by_name FROM student_cache WHERE admin_key='20453'";
    ASSERT_EQ(Night(kNight1), "Succeeded");
    ASSERT_EQ(AuguronRows(sofia), QStringList("Sofia | Sofia"));

    ASSERT_TRUE(filetest::WriteFile(D("Updates/renamed.kxu"),
                                    "#pragma update 20150601143000\r\nStdKey\tStdFirstName\r\n"
                                    "20453\tSophie\r\n*\r\n"));
    ASSERT_EQ(Night(kNight2), "Succeeded");
    ASSERT_EQ(AuguronRows(sofia).value(0).section(" | ", 0, 0), "Sophie");

    // The next export holds the new name, and the update is gone.
    QFile::remove(D("Updates/renamed.kxu"));
    QFile::remove(D("renamed.kxu"));
    QString renamed = students;
    renamed.replace("Ramirez, Sofia", "Ramirez, Sophie")
        .replace("exportdate 20150529", "exportdate 20150601");
    ASSERT_NE(renamed, students);
    ASSERT_TRUE(filetest::WriteFile(D("students.kxe"), renamed.toUtf8()));
    QStringList errors;
    EXPECT_EQ(Night(kNight3, &errors), "Succeeded");
    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(AuguronRows(sofia), QStringList("Sophie | Sophie"));
}

// Goes-by names in a table of their own, left out the night an update gives a student his first
// name to go by: he goes by it, as the update says.
TEST_F(StoppedTablesTest, AGoesByNameAnUpdateGivesBesideItsTableLeftOutHolds) {
    const QString students = WithoutColumn(Read(kExample + "/students.kxe"), "StdGoesByName");
    const QByteArray nicknames = "StdKey\tStdGoesByName\r\n20453\tSofi\r\n*\r\n";
    for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files))
        ASSERT_TRUE(filetest::WriteFile(D(name), name == "students.kxe"
                                                     ? students.toUtf8() + nicknames
                                                     : Read(kExample + "/" + name)));
    const QString sofia =
        "SELECT first_name, goes_by_name FROM student_cache WHERE admin_key='20453'";
    ASSERT_EQ(Night(kNight1), "Succeeded");
    ASSERT_EQ(AuguronRows(sofia), QStringList("Sofia | Sofi"));

    ASSERT_TRUE(filetest::WriteFile(D("students.kxe"), students.toUtf8()));
    ASSERT_TRUE(filetest::WriteFile(D("Updates/tonight.kxu"),
                                    "#pragma update 20150601143000\r\nStdKey\tStdGoesByName\r\n"
                                    "20453\tSofia\r\n*\r\n"));
    QStringList errors;
    EXPECT_EQ(Night(kNight2, &errors), "Succeeded");
    EXPECT_EQ(errors.size(), 1) << errors.join("\n").toStdString();
    EXPECT_EQ(AuguronRows(sofia), QStringList("Sofia | Sofia"));
}

// A secondary school of two calendars, each student on one, the calendars' names and their days
// in tables of their own: the students' calendars and the days they entered make the school year
// and place every mark.
const QByteArray kTwoCalendars =
    "#pragma exportdate 20250314\r\n"
    "CalKey\tCalName\r\nUPPER\tUpper school\r\nLOWER\tLower school\r\n*\r\n"
    "TermKey\tTermName\tTermCode\tTermStartDate\tTermEndDate\tTermParentTermRef\tTermCalRef\t"
    "TermOrder\r\n"
    "FY\tFull year\tFY\t20240903\t20250620\tFY\tUPPER\t1\r\n"
    "FY\tFull year\tFY\t20240903\t20250620\tFY\tLOWER\t1\r\n*\r\n"
    "DayKey\tDayName\tDayCode\tDayCalRef\tDayOrder\r\n"
    "W\tWeekday\tW\tUPPER\t1\r\nW\tWeekday\tW\tLOWER\t1\r\n*\r\n"
    "PerKey\tPerName\tPerCode\tPerStartTime\tPerEndTime\tPerHasAtt\tPerCalRef\tPerOrder\r\n"
    "P1\tPeriod 1\tP1\t08:15\t09:10\tY\tUPPER\t1\r\n"
    "L1\tLesson 1\tL1\t08:45\t09:40\tY\tLOWER\t1\r\n*\r\n"
    "CalKey\tCalDate\tCalDateAttValue\tCalDateDayRef\r\n"
    "UPPER\t20250310\t1\tW\r\nUPPER\t20250311\t1\tW\r\nUPPER\t20250312\t1\tW\r\n"
    "UPPER\t20250313\t1\tW\r\nUPPER\t20250314\t1\tW\r\n"
    "LOWER\t20250310\t1\tW\r\nLOWER\t20250311\t1\tW\r\nLOWER\t20250312\t1\tW\r\n"
    "LOWER\t20250313\t1\tW\r\nLOWER\t20250314\t1\tW\r\n*\r\n"
    "StdKey\tStdLastName\tStdFirstName\tStdGradeLevel\tStdCalRef\tStdEnterDate\r\n"
    "8801\tDrummond\tIsla\t11\tUPPER\t20240903\r\n"
    "8803\tMensah\tAkosua\t08\tLOWER\t20240903\r\n*\r\n"
    "AttCodeKey\tAttCodeCode\tAttCodeName\tAttCodeAbs\tAttCodeTardy\tAttCodeExcused\r\n"
    "A\tA\tUnexcused\t1\t0\tN\r\n*\r\n"
    "CrsKey\tCrsName\r\nBIO\tBiology\r\n*\r\n"
    "SecKey\tSecCrsRef\tSecName\tSecTermRef\tSecPerRef\tSecCalRef\r\n"
    "BIO-U\tBIO\tBiology upper\tFY\tP1\tUPPER\r\n"
    "BIO-L\tBIO\tBiology lower\tFY\tL1\tLOWER\r\n*\r\n"
    "StdKey\tStdSecRef\r\n8801\tBIO-U\r\n8803\tBIO-L\r\n*\r\n"
    "AttStdRef\tAttDate\tAttSecRef\tAttAttCodeRef\r\n"
    "8801\t20250310\tBIO-U\tA\r\n8801\t20250311\tBIO-U\tA\r\n"
    "8803\t20250311\tBIO-L\tA\r\n8803\t20250313\tBIO-L\tA\r\n*\r\n";

// A key's tables each bring columns of their own. What the night derives the school year, the
// school days and the place of every mark from, it reads afresh each night: the calendars' days
// left out beside their names are read again as the last saved night read them. The students'
// table is not (read again, it would bring back students tonight's dropped): their calendars left
// out beside their other tables fail the night, where they once read as kept while the school year
// moved and emptied every cache. The calendars' names feed nothing.
TEST_F(StoppedTablesTest, WhatTheNightDerivesFromLeftOutBesideItsKeysOtherTablesIsReadAgain) {
    const struct {
        const char* name;
        int table;  // of kTwoCalendars, counted from 0
        const char* outcome;
    } cases[] = {
        {"the students' calendars and names beside their classes", 5, "Failed"},
        {"the calendars' days beside their names", 4, "Succeeded"},
        {"the calendars' names beside their days", 0, "Succeeded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(Data()).removeRecursively());
        ASSERT_TRUE(filetest::WriteFile(D("school.kxe"), kTwoCalendars));
        ASSERT_EQ(Night("2025-03-14 20:00:00"), "Succeeded");
        const QStringList told = Told();
        ASSERT_EQ(Students().size(), 2);
        const QByteArray built = Read(D("Augurons/Augurons.db"));

        const QByteArray without = WithoutTable(kTwoCalendars, c.table);
        ASSERT_NE(without, kTwoCalendars);
        ASSERT_TRUE(filetest::WriteFile(D("school.kxe"), without));
        QStringList errors;
        const QString outcome = Night("2025-03-14 21:00:00", &errors);
        EXPECT_EQ(outcome, c.outcome) << errors.join("\n").toStdString();
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith("The file 'school.kxe' did not bring its table of "))
            << errors[0].toStdString();
        if (outcome == "Succeeded") {
            EXPECT_EQ(Told(), told);
        } else {
            EXPECT_TRUE(Read(D("Augurons/Augurons.db")) == built)
                << "a failed night changes nothing";
        }

        ASSERT_TRUE(filetest::WriteFile(D("school.kxe"), kTwoCalendars));
        EXPECT_EQ(Night("2025-03-14 22:00:00", &errors), "Succeeded");
        EXPECT_EQ(errors, QStringList());
        EXPECT_EQ(Told(), told) << "the table back, nothing changed";
    }
}

// A table of an include is read again, when it is left out, as the night read it: under the
// settings the files read before it gave (here a date format), the includer's or an include's.
TEST_F(StoppedTablesTest, ATableOfAnIncludeLeftOutIsReadAgainUnderItsSettings) {
    const QByteArray calendar = Read(kExample + "/calendar.kxe");
    const Lines table = Split(calendar, "CalName\tCalKey\tCalDate");
    ASSERT_GT(table.end, table.header);
    // The days, their dates written DD.MM.YYYY.
    QList<QByteArray> lines = table.lines.mid(table.header, table.end - table.header + 1);
    for (int i = 1; i < lines.size() - 1; ++i) {
        QList<QByteArray> cells = lines[i].split('\t');
        const QByteArray date = cells[2];
        cells[2] = date.mid(6, 2) + "." + date.mid(4, 2) + "." + date.left(4);
        lines[i] = cells.join('\t');
    }
    const QByteArray days = lines.join('\n') + "\n";
    const QByteArray format = "#pragma dateformat DD.MM.YYYY\r\n";
    const QByteArray others = WithoutTable(calendar, 4);
    using Files = std::map<QString, QByteArray>;
    const struct {
        const char* name;
        Files night1;
        Files night2;  // the files that change; an empty one is removed
    } cases[] = {
        {"the days in an optional include not sent",
         {{"calendar.kxe", others + format + "#safeinclude \"days.txt\"\r\n"}, {"days.txt", days}},
         {{"days.txt", ""}}},
        {"the days after an include of their date format, left out",
         {{"calendar.kxe", others + "#safeinclude \"format.txt\"\r\n" + days},
          {"format.txt", format}},
         {{"calendar.kxe", others + "#safeinclude \"format.txt\"\r\n"}}},
        {"the days in a file an include names, not sent",
         {{"calendar.kxe", others + "#safeinclude \"more.txt\"\r\n"},
          {"more.txt", format + "#safeinclude \"days.txt\"\r\n"},
          {"days.txt", days}},
         {{"days.txt", ""}}},
    };
    const auto write = [&](const Files& files) {
        for (const auto& [name, bytes] : files) {
            if (bytes.isEmpty())
                ASSERT_TRUE(QFile::remove(D(name)));
            else
                ASSERT_TRUE(filetest::WriteFile(D(name), bytes));
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(Data()).removeRecursively());
        for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files))
            ASSERT_TRUE(filetest::WriteFile(D(name), Read(kExample + "/" + name)));
        ASSERT_NO_FATAL_FAILURE(write(c.night1));
        ASSERT_EQ(Night(kNight1), "Succeeded");
        const QStringList told = Told();

        ASSERT_NO_FATAL_FAILURE(write(c.night2));
        QStringList errors;
        EXPECT_EQ(Night(kNight2, &errors), "Succeeded") << errors.join("\n").toStdString();
        EXPECT_EQ(errors, QStringList("The file 'calendar.kxe' did not bring its table of CalKey "
                                      "that the last saved night read, nor did another extract: "
                                      "its values are kept as that night had them."));
        EXPECT_EQ(Told(), told);

        ASSERT_NO_FATAL_FAILURE(write(c.night1));
        EXPECT_EQ(Night(kNight3, &errors), "Succeeded");
        EXPECT_EQ(errors, QStringList());
        EXPECT_EQ(Told(), told) << "the table back, nothing changed";
    }
}

// A table read again holds the values tonight's tables of its key do not bring: where one brings
// a column of it too, tonight's value stands, as the school's export would have it with both
// tables. Here a second table of the sections, left out, named their rooms and also the sections,
// which the first table now names otherwise.
TEST_F(StoppedTablesTest, ATableReadAgainLeavesTonightsValuesOfItsKeysOtherTables) {
    const QByteArray renamed = "BIO-U\tBIO\tBiology advanced";
    const QByteArray second = "SecKey\tSecName\tSecRoomRef\r\nBIO-U\tBiology upper\tR1\r\n*\r\n";
    const QByteArray night1 = kTwoCalendars + second;
    const QByteArray changed =
        QByteArray(kTwoCalendars).replace("BIO-U\tBIO\tBiology upper", renamed);
    ASSERT_NE(changed, kTwoCalendars);

    // The school's export with both tables, the first one changed.
    ASSERT_TRUE(filetest::WriteFile(D("school.kxe"), night1));
    ASSERT_EQ(Night("2025-03-14 20:00:00"), "Succeeded");
    const QStringList before = Told();
    ASSERT_TRUE(filetest::WriteFile(
        D("school.kxe"),
        changed + QByteArray(second).replace("Biology upper", "Biology advanced")));
    ASSERT_EQ(Night("2025-03-14 21:00:00"), "Succeeded");
    const QStringList expected = Told();
    ASSERT_NE(expected, before) << "the change is to be seen";

    // The same export with the second table left out.
    ASSERT_TRUE(QDir(Data()).removeRecursively());
    ASSERT_TRUE(filetest::WriteFile(D("school.kxe"), night1));
    ASSERT_EQ(Night("2025-03-14 20:00:00"), "Succeeded");
    ASSERT_TRUE(filetest::WriteFile(D("school.kxe"), changed));
    QStringList errors;
    EXPECT_EQ(Night("2025-03-14 21:00:00", &errors), "Succeeded")
        << errors.join("\n").toStdString();
    EXPECT_EQ(errors, QStringList("The file 'school.kxe' did not bring its table of SecKey "
                                  "(SecName, SecRoomRef) that the last saved night read, nor did "
                                  "another extract: its values are kept as that night had them."));
    EXPECT_EQ(Told(), expected);
    // Left out again, it is read again as the last saved night read it.
    EXPECT_EQ(Night("2025-03-14 22:00:00", &errors), "Succeeded");
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(Told(), expected);
}

// Where no other table of the students comes, their table that holds their calendars and the days
// they entered, left out, is read again as the last saved night read it: the same students on the
// same calendars, nothing told.
TEST_F(StoppedTablesTest, TheStudentsTableOfTheirCalendarsLeftOutAloneIsReadAgain) {
    const QByteArray school = WithoutTable(kTwoCalendars, 9);  // no classes
    ASSERT_TRUE(filetest::WriteFile(D("school.kxe"), school));
    ASSERT_EQ(Night("2025-03-14 20:00:00"), "Succeeded");
    const QStringList told = Told();
    ASSERT_EQ(Students().size(), 2);

    ASSERT_TRUE(filetest::WriteFile(D("school.kxe"), WithoutTable(school, 5)));
    QStringList errors;
    EXPECT_EQ(Night("2025-03-14 21:00:00", &errors), "Succeeded")
        << errors.join("\n").toStdString();
    EXPECT_EQ(errors,
              QStringList("The file 'school.kxe' did not bring its table of StdKey that the "
                          "last saved night read, nor did another extract: its values are "
                          "kept as that night had them."));
    EXPECT_EQ(Told(), told);

    // Left out again the next night, it is read once more: its text was saved again with the build.
    EXPECT_EQ(Night("2025-03-14 22:00:00", &errors), "Succeeded");
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(Told(), told);

    ASSERT_TRUE(filetest::WriteFile(D("school.kxe"), school));
    EXPECT_EQ(Night("2025-03-14 23:00:00", &errors), "Succeeded");
    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(Told(), told);
}

// A table the school says it no longer sends is forgotten silently whatever its kind, beside
// another table of its extract that brings the kind too: none of its records is told as removed.
TEST_F(StoppedTablesTest, AStoppedTableBesideAnotherOfItsKindIsForgottenSilently) {
    const QByteArray schedules = Read(kExample + "/year-schedules.kxe");
    QByteArray withoutArt;
    for (const QByteArray& line : schedules.split('\n'))
        if (!line.contains("ART5-1")) withoutArt += line + '\n';
    withoutArt.chop(1);
    const struct {
        const char* name;
        const char* file;
        QByteArray whole;  // the example's file, before the table the school stops
        QByteArray table;  // the table it stops
        const char* line;  // of Augurons/StoppedTables.txt
    } cases[] = {
        {"a second table of classes", "year-schedules.kxe", withoutArt,
         "StdKey\tStdSecRef\r\n20452\tART5-1\r\n20454\tART5-1\r\n*\r\n",
         "year-schedules.kxe StdKey"},
        {"a second table of notes", "notes.kxe", Read(kExample + "/notes.kxe"), kOtherNotes,
         "notes.kxe NoteStdRef"},
        {"a second table of contacts", "contacts.kxe", Read(kExample + "/contacts.kxe"),
         kOtherContacts, "contacts.kxe ConStdRef"},
        {"a second table of medical conditions", "medical.kxe", Read(kExample + "/medical.kxe"),
         kOtherConditions, "medical.kxe MedConditStdRef"},
        {"a second table of incidents", "year-conduct.kxe", Read(kExample + "/year-conduct.kxe"),
         "CndInKey\tCndInDate\tCndInTypeRef\tCndInPerpStdRef\r\nINC-900\t20150520\tDISR\t"
         "20453\r\n*\r\n",
         "year-conduct.kxe CndInKey"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(Data()).removeRecursively() && QDir().mkpath(Data()));
        for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files))
            ASSERT_TRUE(filetest::WriteFile(D(name), Read(kExample + "/" + name)));
        ASSERT_TRUE(filetest::WriteFile(D(c.file), c.whole + c.table));
        ASSERT_EQ(Night(kNight1), "Succeeded");
        const QStringList told = AuguronRows("SELECT admin_key, type_key, title FROM auguron");

        ASSERT_TRUE(filetest::WriteFile(D(c.file), c.whole));
        ASSERT_TRUE(filetest::WriteFile(D("Augurons/StoppedTables.txt"), c.line));
        QStringList errors;
        EXPECT_EQ(Night(kNight2, &errors), "Succeeded") << errors.join("\n").toStdString();
        EXPECT_EQ(AuguronRows("SELECT admin_key, type_key, title FROM auguron"), told);
        EXPECT_EQ(Night(kNight3, &errors), "Succeeded");
        EXPECT_EQ(AuguronRows("SELECT admin_key, type_key, title FROM auguron"), told);
    }
}

// An evaluation made once (a grading period's grades, a calendar's first thirty school days)
// waits while the table it reads is left out and its values kept, and is made the first night
// the table comes again, on what it brings: the Augurons are those the school's values give, not
// those of the values the last saved night had.
TEST_F(StoppedTablesTest, AnEvaluationMadeOnceWaitsForItsTableLeftOut) {
    const auto grades = [this](bool leftOut) {
        ASSERT_TRUE(QDir(Data()).removeRecursively() && QDir().mkpath(Data()));
        for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files))
            ASSERT_TRUE(filetest::WriteFile(D(name), Read(kExample + "/" + name)));
        const QByteArray corrected = Read(kExample + "/year-grades.kxe");
        QByteArray wrong = corrected;
        wrong.replace("20451\tSCI4-1\tQ4\tNUMERIC\t60", "20451\tSCI4-1\tQ4\tNUMERIC\t12");
        ASSERT_NE(wrong, corrected);
        // The school corrects the grade after the first night; left out, it is seen only when
        // the grades come again, after the wait is over.
        ASSERT_TRUE(filetest::WriteFile(D("year-grades.kxe"), leftOut ? wrong : corrected));
        ASSERT_EQ(Night("2015-06-01 14:00:00"), "Succeeded");
        ASSERT_TRUE(
            filetest::WriteFile(D("year-grades.kxe"), leftOut ? "// no grades\r\n" : corrected));
        ASSERT_EQ(Night("2015-06-16 14:00:00"), "Succeeded");
        ASSERT_TRUE(filetest::WriteFile(D("year-grades.kxe"), corrected));
        ASSERT_EQ(Night("2015-06-17 14:00:00"), "Succeeded");
    };
    const QString gradeAugurons =
        "SELECT admin_key, type_key, title, details FROM auguron WHERE type_key IN "
        "('lowavggrade', 'highavggrade', 'lowclassgrade', 'highclassgrade')";
    ASSERT_NO_FATAL_FAILURE(grades(false));
    const QStringList evaluated = AuguronRows(gradeAugurons);
    ASSERT_FALSE(evaluated.isEmpty());
    ASSERT_NO_FATAL_FAILURE(grades(true));
    EXPECT_EQ(AuguronRows(gradeAugurons), evaluated);

    // A calendar from 2 September whose thirtieth school day is 13 October; a student absent on
    // two days before the first night and two more before the second: four of thirty is a bad
    // start.
    QByteArray calendar =
        "AttCodeKey\tAttCodeAbs\r\nA\t1\r\n*\r\nTermKey\tTermStartDate\tTermEndDate\r\n"
        "YR\t20140902\t20150612\r\n*\r\nDayKey\r\nA\r\n*\r\nCalKey\tCalDate\tCalDateDayRef\r\n";
    for (QDate day(2014, 9, 2); day <= QDate(2014, 12, 19); day = day.addDays(1))
        if (day.dayOfWeek() <= 5)
            calendar += "\t" + day.toString("yyyyMMdd").toLatin1() + "\tA\r\n";
    calendar += "*\r\n";
    const QByteArray students =
        "StdKey\tStdLastName\tStdFirstName\r\n1001\tLEE\tKIM\r\n1002\tROE\tJO\r\n*\r\n";
    QByteArray marks =
        "AttStdRef\tAttDate\tAttAttCodeRef\r\n1001\t20140908\tA\r\n1001\t20140909\tA\r\n";
    const QByteArray later = marks + "1001\t20141006\tA\r\n1001\t20141007\tA\r\n*\r\n";
    marks += "*\r\n";
    const auto marksNights = [&](bool leftOut) {
        ASSERT_TRUE(QDir(Data()).removeRecursively() && QDir().mkpath(Data()));
        ASSERT_TRUE(filetest::WriteFile(D("1-calendar.kxe"), calendar));
        ASSERT_TRUE(filetest::WriteFile(D("2-students.kxe"), students));
        ASSERT_TRUE(filetest::WriteFile(D("3-marks.kxe"), marks));
        ASSERT_EQ(Night("2014-09-20 14:00:00"), "Succeeded");
        ASSERT_TRUE(filetest::WriteFile(D("3-marks.kxe"), leftOut ? "// no marks\r\n" : later));
        ASSERT_EQ(Night("2014-10-20 14:00:00"), "Succeeded");
        ASSERT_TRUE(filetest::WriteFile(D("3-marks.kxe"), later));
        ASSERT_EQ(Night("2014-10-21 14:00:00"), "Succeeded");
    };
    const QString badStart = "SELECT admin_key, title FROM auguron WHERE type_key='tenpercentatt'";
    ASSERT_NO_FATAL_FAILURE(marksNights(false));
    ASSERT_EQ(AuguronRows(badStart), QStringList("1001 | Attendance Bad Start"));
    ASSERT_NO_FATAL_FAILURE(marksNights(true));
    EXPECT_EQ(AuguronRows(badStart), QStringList("1001 | Attendance Bad Start"));
}

}  // namespace
