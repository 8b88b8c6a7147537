// The same school's night, written the way another export tool writes it, builds the same
// Augurons. Riverbend's thirty nights (habits_school.h) are built once as the plain writer writes
// them; under each habit the same nights are built in a fresh data folder, and after every night
// the outcome, every Auguron a user sees and every row of every cache must be the plain night's.
// A habit the program does not read as the plain form yet is listed with what mends it: it must
// still differ, and it says where it first does.
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/habits_school.h"

namespace habits {

// A case is named by its habit.
void PrintTo(const Habit& habit, std::ostream* os) {
    *os << habit.name;
}

}  // namespace habits

namespace {

using habits::EmptyTable;
using habits::Event;
using habits::Grouping;
using habits::Habit;
using habits::Names;
using habits::School;
using habits::StudentsFile;

// Under the sanitizers a run costs several times as much: a smaller school, the same nights and
// events.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kStudents = 40;
#else
constexpr int kStudents = 200;
#endif

const School& Riverbend() {
    static const School school(kStudents);
    return school;
}

QString Clock(int night) {
    return School::DayOf(night).toString("yyyy-MM-dd") + " 23:00:00";
}
std::string NightName(int night) {
    return "night " + std::to_string(night) + " (" +
           School::DayOf(night).toString("yyyy-MM-dd").toStdString() + ")";
}

// What a night left in its data folder that a user or the next night sees.
struct NightResult {
    QString outcome;  // "Succeeded" or "Failed"
    QString message;  // the status line's message
    // Each table's rows, sorted: "auguron" (without its row key, a running number) and every
    // cache.
    std::map<QString, QStringList> tables;
    // The run's warning and error lines and the lines in which it refused data, but the notes
    // of updates an export overtook, which every export night of the school writes.
    QStringList problems;
};

QStringList ProblemsOf(const e2e::Result& result) {
    QStringList problems;
    for (const QString& line : result.out + result.err) {
        bool problem = line.startsWith("log\tWarning") || line.startsWith("log\tError") ||
                       line.startsWith("error") || line.startsWith("warning");
        for (const char* refusal :
             {"could not be translated", "Could not translate", "not stored", "Unrecognized",
              "past end of header", "appears to be", "did not close", "Found a repeated header"})
            problem = problem || line.contains(QLatin1String(refusal));
        if (problem && !line.endsWith("and was not applied.")) problems.append(line);
    }
    return problems;
}

// The rows of a query, each its fields joined by " | ", sorted.
QStringList RowsOf(QSqlDatabase& db, const QString& sql) {
    QStringList rows;
    QSqlQuery query(db);
    EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i) fields.append(query.value(i).toString());
        rows.append(fields.join(" | "));
    }
    rows.sort();
    return rows;
}

NightResult ReadNight(const QString& folder) {
    NightResult night;
    QFile status(folder + "/BuilderStatus.tmp");
    if (status.open(QIODevice::ReadOnly)) {
        const QString line = QString::fromUtf8(status.readAll()).trimmed();
        night.outcome = line.section('\t', 1, 1);
        night.message = line.section('\t', 2);
    }
    const QString path = folder + "/Augurons/Augurons.db";
    if (!QFileInfo::exists(path)) return night;
    // One connection for every table: a night's tables are read after every night of every case.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "habit_night");
        db.setDatabaseName(path);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        EXPECT_TRUE(db.open()) << path.toStdString();
        night.tables["auguron"] = RowsOf(
            db,
            "SELECT admin_key, type_key, title, details, data_before, data_after, date_created, "
            "priority, filter_value FROM auguron");
        for (const QString& table :
             RowsOf(db,
                    "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE "
                    "'%_cache'"))
            night.tables[table] = RowsOf(db, "SELECT * FROM " + table);
    }
    QSqlDatabase::removeDatabase("habit_night");
    return night;
}

// A row as one line: the line breaks of multi-line values as " / ", a long row cut short.
std::string Readable(QString row) {
    constexpr int kLongest = 240;
    row.replace('\n', " / ");
    return (row.size() > kLongest ? row.left(kLongest) + "..." : row).toStdString();
}

// What differs between two nights, a few rows of each side per table; "" when nothing.
std::string Difference(const NightResult& plain, const NightResult& habit) {
    constexpr int kShown = 4;
    std::string text;
    if (plain.outcome != habit.outcome)
        text += "  outcome: plain " + plain.outcome.toStdString() + ", this habit " +
                habit.outcome.toStdString() + " (" + habit.message.toStdString() + ")\n";
    std::set<QString> tables;
    for (const auto& [name, rows] : plain.tables) tables.insert(name);
    for (const auto& [name, rows] : habit.tables) tables.insert(name);
    for (const QString& name : tables) {
        const auto p = plain.tables.find(name);
        const auto h = habit.tables.find(name);
        const QStringList plainRows = p == plain.tables.end() ? QStringList() : p->second;
        const QStringList habitRows = h == habit.tables.end() ? QStringList() : h->second;
        if (plainRows == habitRows) continue;
        QStringList onlyPlain, onlyHabit;
        std::set_difference(plainRows.begin(), plainRows.end(), habitRows.begin(), habitRows.end(),
                            std::back_inserter(onlyPlain));
        std::set_difference(habitRows.begin(), habitRows.end(), plainRows.begin(), plainRows.end(),
                            std::back_inserter(onlyHabit));
        text += "  " + name.toStdString() + ": " + std::to_string(onlyPlain.size()) +
                " rows only in the plain night, " + std::to_string(onlyHabit.size()) +
                " only in this habit's\n";
        for (int i = 0; i < std::min<int>(kShown, onlyPlain.size()); ++i)
            text += "    - " + Readable(onlyPlain.at(i)) + "\n";
        for (int i = 0; i < std::min<int>(kShown, onlyHabit.size()); ++i)
            text += "    + " + Readable(onlyHabit.at(i)) + "\n";
    }
    return text;
}

// Habits the program does not read as it reads the plain form yet, each with the behaviour that
// mends it.
const std::map<std::string, const char*> kKnownToDiffer = {
    {"an empty table written as no header at all",
     "an extract that comes holding no table (the notes once the last is removed) empties the "
     "kinds it brought, as an empty table's header does"},
    {"an extract of empty tables written as its comment line alone",
     "an extract of a comment line alone empties the kinds it brought, as an empty table's "
     "header does"},
    {"an extract of empty tables written as a file of no bytes",
     "an extract of no bytes empties the kinds it brought, as an empty table's header does"},
    {"dated file names, an extract of empty tables not written",
     "a dated extract the export stops writing while its other extracts come under the night's "
     "date is read as emptied, not as missing"},
    {"the students' file saved by a spreadsheet, read first",
     "a student whose own line lost his key's leading zeros keeps the key the other extracts "
     "give him (020401, not 20401)"},
    {"the students' file saved by a spreadsheet, read last",
     "a student whose own line lost his key's leading zeros keeps the key the other extracts "
     "give him (020401, not 20401)"}};

class HabitNights : public e2e::E2eTest {
protected:
    // Builds the school's nights in a fresh folder as the habit writes them, night by night;
    // after each, `after` is given the night and what it left, and returns false to stop.
    template <typename After>
    void BuildNights(const Habit& habit, const QString& name, After after) {
        const QString folder = Root() + "/" + name;
        ASSERT_TRUE(QDir().mkpath(folder));
        habits::Writer writer(Riverbend(), habit, folder);
        for (int night = 0; night < School::kNights; ++night) {
            ASSERT_TRUE(writer.WriteNight(night)) << NightName(night);
            SetClock(Clock(night));
            const e2e::Result result = Run({"run", "--path=" + folder});
            NightResult read = ReadNight(folder);
            read.problems = ProblemsOf(result);
            if (!after(night, read)) break;
        }
        QDir(folder).removeRecursively();
    }

    // The plain writer's nights, built once for every case of the program.
    const std::vector<NightResult>& PlainNights() {
        static std::vector<NightResult> nights;
        if (nights.empty()) {
            BuildNights(Habit{"plain"}, "plain", [](int, const NightResult& result) {
                nights.push_back(result);
                return true;
            });
        }
        return nights;
    }
};

class ExporterHabitsTest : public HabitNights, public ::testing::WithParamInterface<Habit> {};

std::vector<Habit> Habits() {
    std::vector<Habit> all;
    auto add = [&all](const char* name, auto shape) {
        Habit habit{name};
        shape(habit);
        all.push_back(habit);
    };
    // ---- an empty table ----
    add("an empty table written as no header at all",
        [](Habit& h) { h.empty = EmptyTable::NoHeader; });
    add("an extract of empty tables written as its comment line alone",
        [](Habit& h) { h.empty = EmptyTable::CommentAlone; });
    add("an extract of empty tables written as a file of no bytes",
        [](Habit& h) { h.empty = EmptyTable::ZeroBytes; });
    // ---- line ends and the bytes around the lines ----
    add("LF line ends", [](Habit& h) { h.lineEnd = "\n"; });
    add("no line end after the last '*'", [](Habit& h) { h.lastLineEnd = false; });
    add("a Ctrl-Z after the last line", [](Habit& h) { h.ctrlZ = true; });
    add("a UTF-8 byte-order mark", [](Habit& h) { h.byteOrderMark = true; });
    add("Windows-1252 text", [](Habit& h) { h.windows1252 = true; });
    // ---- which files hold which tables ----
    add("every table in one extract", [](Habit& h) { h.grouping = Grouping::OneExtract; });
    add("names and addresses in one table of StdKey",
        [](Habit& h) { h.namesWithAddresses = true; });
    add("one extract per table", [](Habit& h) { h.grouping = Grouping::ByTable; });
    add("dated file names, the last export's copies removed",
        [](Habit& h) { h.names = Names::DatedRemoved; });
    add("dated file names, the last export's copies kept beside",
        [](Habit& h) { h.names = Names::DatedKept; });
    add("dated file names, an extract of empty tables not written", [](Habit& h) {
        h.names = Names::DatedRemoved;
        h.empty = EmptyTable::NoHeader;
        h.emptyExtractsNotWritten = true;
    });
    // ---- columns ----
    add("columns in another order", [](Habit& h) { h.reversedColumns = true; });
    add("a column the program does not know", [](Habit& h) { h.unknownColumn = true; });
    // ---- undated extracts ----
    add("no export date, every file written anew", [](Habit& h) { h.undated = true; });
    add("no export date, only the files that changed written anew", [](Habit& h) {
        h.undated = true;
        h.onlyChangedWritten = true;
    });
    // ---- the forms of the students' keys ----
    add("the students' file saved by a spreadsheet, read first",
        [](Habit& h) { h.students = StudentsFile::SpreadsheetFirst; });
    add("the students' file saved by a spreadsheet, read last",
        [](Habit& h) { h.students = StudentsFile::SpreadsheetLast; });
    add("the students' file read last", [](Habit& h) { h.students = StudentsFile::Last; });
    add("student references padded with another zero", [](Habit& h) { h.paddedReferences = true; });
    add("the classes keyed without leading zeros", [](Habit& h) { h.classesStripped = true; });
    // ---- CSV ----
    add("CSV as spreadsheets save it", [](Habit& h) { h.csv = true; });
    return all;
}

std::string CaseName(const ::testing::TestParamInfo<Habit>& info) {
    std::string name;
    for (const char c : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

TEST_P(ExporterHabitsTest, BuildsThePlainWritersNights) {
    const Habit& habit = GetParam();
    const std::vector<NightResult>& plain = PlainNights();
    ASSERT_EQ(plain.size(), static_cast<std::size_t>(School::kNights));
    for (int night = 0; night < School::kNights; ++night)
        ASSERT_EQ(plain[night].outcome, "Succeeded")
            << "the plain " << NightName(night) << ": " << plain[night].message.toStdString();

    int first = -1;
    std::string difference;
    BuildNights(habit, "habit", [&](int night, const NightResult& result) {
        difference = Difference(plain[night], result);
        if (difference.empty()) return true;
        first = night;
        return false;
    });
    if (HasFatalFailure()) return;
    const auto known = kKnownToDiffer.find(habit.name);
    if (known == kKnownToDiffer.end()) {
        if (first >= 0)
            ADD_FAILURE() << "the habit's " << NightName(first) << " differs from the plain one:\n"
                          << difference;
        return;
    }
    if (first < 0) {
        ADD_FAILURE() << habit.name
                      << " builds the same nights now: take it off the known list (it was: "
                      << known->second << ")";
        return;
    }
    const std::string what = NightName(first) + " first differs:\n" + difference;
    RecordProperty("first_difference", what);
    std::cout << "[ KNOWN    ] " << habit.name << " (mended when " << known->second << "); " << what
              << std::flush;
}

INSTANTIATE_TEST_SUITE_P(Habits, ExporterHabitsTest, ::testing::ValuesIn(Habits()), CaseName);

// A name on the known list that no habit has would keep nothing known.
TEST(ExporterHabitsKnownList, NamesOnlyHabits) {
    std::set<std::string> names;
    for (const Habit& habit : Habits()) names.insert(habit.name);
    for (const auto& [name, mend] : kKnownToDiffer) EXPECT_TRUE(names.count(name)) << name;
}

// ---- the plain nights by hand ----

// A row of a table as its fields.
QStringList Fields(const QString& row) {
    return row.split(" | ");
}

// The Auguron a person expects of an event, as "type | title"; "" for the changes no Auguron
// tells of their own (a student leaving, a grade corrected while the grades wait, a mark excused,
// a class taken).
QString Told(const Event& event) {
    switch (event.kind) {
        case Event::Enrolled:
            return "student | New Student";
        case Event::Moved:
            return "address | Address Changed";
        case Event::ClassDropped:
            return "class | Class Dropped";
        case Event::NoteRemoved:
            return "note | Note Removed";
        case Event::NoteAdded:
            return "note | New Note";
        case Event::IncidentAdded:
            return event.positive ? "posconduct | New Conduct Incident"
                                  : "negconduct | New Conduct Incident";
        case Event::ConditionAdded:
            return "medcondition | New Medical Condition";
        case Event::CustodyLost:
            return "custody | Contact has Changed Status";
        case Event::ContactAdded:
            return "contact | New Contact";
        default:
            return QString();
    }
}

// "Last, First" as "First Last".
QString Named(const QByteArray& lastFirst) {
    const QString name = QString::fromUtf8(lastFirst);
    return name.section(", ", 1) + " " + name.section(", ", 0, 0);
}

// What the Auguron of the event must say besides its kind and title, checked on its fields.
void ExpectDetails(const Event& event, const QStringList& auguron) {
    const QString details = auguron.value(3), after = auguron.value(5);
    const QString value = QString::fromUtf8(event.value);
    const std::string what = NightName(event.night) + ", " + event.student.toStdString() + ": " +
                             Readable(auguron.join(" | "));
    switch (event.kind) {
        case Event::Moved:
            EXPECT_EQ(after, QString::fromUtf8(event.detail) + (value.isEmpty() ? "" : ", ") +
                                 value + ", Riverbend, WI 54001")
                << what;
            break;
        case Event::ClassDropped:
            EXPECT_EQ(details.toUpper(), "DROPPED: " + value) << what;
            break;
        case Event::NoteRemoved:
        case Event::NoteAdded:
            EXPECT_TRUE(details.endsWith(value)) << what;
            break;
        case Event::ConditionAdded:
            EXPECT_EQ(details, "New medical condition: " + value) << what;
            break;
        case Event::CustodyLost:
            EXPECT_TRUE(details.startsWith(Named(event.value) + " no longer")) << what;
            EXPECT_TRUE(details.contains("has custody")) << what;
            break;
        case Event::ContactAdded:
            EXPECT_EQ(details, "New contact named " + Named(event.value)) << what;
            break;
        default:
            break;
    }
}

// The rows of a cache of one student.
QStringList StudentRows(const NightResult& night, const QString& table, const QByteArray& student) {
    QStringList rows;
    for (const QString& row : night.tables.count(table) ? night.tables.at(table) : QStringList())
        if (Fields(row).value(0) == QString::fromLatin1(student)) rows.append(row);
    return rows;
}

// The plain nights tell what happened, as a person reading the school's changes expects: every
// change that has an Auguron of its own is told on the night its files first carry it, to the
// student it happened to, and with what changed; no such Auguron comes without its change; and
// the caches hold what the changes without an Auguron of their own changed.
TEST_F(HabitNights, ThePlainNightsTellWhatHappened) {
    const std::vector<NightResult>& plain = PlainNights();
    ASSERT_EQ(plain.size(), static_cast<std::size_t>(School::kNights));
    for (int night = 0; night < School::kNights; ++night) {
        ASSERT_EQ(plain[night].outcome, "Succeeded")
            << NightName(night) << ": " << plain[night].message.toStdString();
        EXPECT_EQ(plain[night].problems, QStringList()) << NightName(night);
    }

    // Every Auguron of the kinds events tell, by student, kind and night.
    std::set<QString> kinds;
    for (const Event& event : Riverbend().Events())
        if (!Told(event).isEmpty()) kinds.insert(Told(event));
    std::map<std::tuple<QString, QString, int>, QStringList> told;
    for (int night = 0; night < School::kNights; ++night) {
        const QString day = QString::fromLatin1(habits::Ymd(School::DayOf(night)));
        for (const QString& row : plain[night].tables.at("auguron")) {
            const QStringList fields = Fields(row);
            const QString kind = fields.value(1) + " | " + fields.value(2);
            if (fields.value(6) == day && kinds.count(kind))
                told[{fields.value(0), kind, night}] = fields;
        }
    }

    std::set<std::tuple<QString, QString, int>> expected;
    // A section switched to another of the same course, and a homeroom changed, are told as the
    // class before dropped: allowed, not asked for.
    std::set<std::tuple<QString, QString, int>> allowed;
    for (const Event& event : Riverbend().Events()) {
        const QString student = QString::fromLatin1(event.student);
        if (event.kind == Event::ClassSwitched || event.kind == Event::HomeroomChanged)
            allowed.insert({student, "class | Class Dropped", event.night});
        const QString kind = Told(event);
        if (kind.isEmpty()) continue;
        expected.insert({student, kind, event.night});
        const auto found = told.find({student, kind, event.night});
        if (found == told.end()) {
            ADD_FAILURE() << NightName(event.night) << ": no \"" << kind.toStdString() << "\" for "
                          << event.student.toStdString() << " (" << event.detail.toStdString()
                          << ")";
            continue;
        }
        ExpectDetails(event, found->second);
    }
    for (const auto& [key, fields] : told)
        if (!expected.count(key) && !allowed.count(key))
            ADD_FAILURE() << NightName(std::get<2>(key)) << ": " << Readable(fields.join(" | "))
                          << " tells of nothing that happened";

    // What the changes without an Auguron of their own left in the caches.
    for (const Event& event : Riverbend().Events()) {
        const NightResult& night = plain[event.night];
        const std::string what = NightName(event.night) + ", " + event.student.toStdString();
        const QString detail = QString::fromUtf8(event.detail);
        switch (event.kind) {
            case Event::Left:
                // A student who left keeps no Auguron, that night or after.
                for (int later = event.night; later < School::kNights; ++later)
                    EXPECT_EQ(StudentRows(plain[later], "auguron", event.student), QStringList())
                        << what << ", " << NightName(later);
                break;
            case Event::MarkExcused: {
                QStringList marks;
                for (const char* table : {"period_attendance_cache", "daily_attendance_cache"})
                    for (const QString& row : StudentRows(night, table, event.student))
                        if (row.contains(" | " + detail + " | ")) marks.append(row);
                EXPECT_FALSE(marks.isEmpty()) << what;
                for (const QString& mark : marks)
                    EXPECT_TRUE(mark.contains(" | E | " + detail + " | "))
                        << what << ": " << mark.toStdString();
                break;
            }
            case Event::GradeCorrected:
                EXPECT_EQ(StudentRows(night, "student_grades_cache", event.student)
                              .filter(QRegularExpression(
                                  "^\\d+ \\| " + detail + " \\| [^|]* \\| Q1 \\| Final \\| " +
                                  QString::fromLatin1(event.value) + " \\| "))
                              .size(),
                          1)
                    << what;
                break;
            case Event::Moved:
                EXPECT_EQ(StudentRows(night, "address_cache", event.student)
                              .filter(" | " + detail + " | ")
                              .size(),
                          1)
                    << what;
                break;
            case Event::ClassDropped:
            case Event::ClassAdded:
                EXPECT_EQ(StudentRows(night, "student_schedule_cache", event.student)
                              .filter(" | " + detail + " | ")
                              .size(),
                          event.kind == Event::ClassAdded ? 1 : 0)
                    << what;
                break;
            case Event::HomeroomChanged:
                EXPECT_EQ(StudentRows(night, "student_schedule_cache", event.student)
                              .filter(" | " + detail + " | ")
                              .size(),
                          1)
                    << what;
                break;
            default:
                break;
        }
    }
}

}  // namespace
