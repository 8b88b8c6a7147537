// Writes the data folder of a made-up school of N students for whole-run benchmarks, in the
// extract format the import reads (CR LF lines, tab-separated, one header per table, "*" after
// each table). The import reads the files in name order, so the calendar comes first and the
// marks, which need its dates, last:
//   calendar.kxe         terms (year and two halves), grading bins (two semesters, or --bins
//                        equal grading periods), rotation days A and B, the periods, and one
//                        calendar of 180 school days (weekdays, A and B in turn) ending on the
//                        last weekday before today, or on --end
//   contacts.kxe         contacts per student (2, or --contacts): mother and father first, then
//                        other relatives; calling order, custody
//   notes.kxe            one note per student, every tenth with a second, alert note
//   sections.kxe         rooms, courses and sections: classes of 25 (or --sections in all, the
//                        same number each period), each section with a course, room and
//                        teacher, meeting on A and B days all year
//   staff.kxe            teachers (one per section of a period, and a sixth more), a counsellor
//   students.kxe         students with names, birth dates, grades, addresses and phones
//   timetable.kxe        the schedule: one line per student and section, one section a period
//   year-attendance.kxe  codes, reasons and one period mark per student, school day and period
//                        (6.3 million at 5,000 students and 7 periods), mostly present, listed
//                        by student
//   year-conduct.kxe     with --incidents: incident types and that many incidents over the year,
//                        each with a perpetrator, every other with a victim
//   year-grades.kxe      with --columns: for every student, class and grading bin that many
//                        numeric grade columns (standards-based report cards, gradebook columns)
// No export date is declared, so a run caches all attendance. The period marks are also written
// as one tab-separated file (student, date, period, code, reason; LF lines) for sqlite3's
// ".import", by default FOLDER/marks.tsv, and so are the grades (student, section, bin, column,
// value), by default FOLDER/grades.tsv (empty without --columns).
//
// With --update only the update extract is written: Updates/attendance.kxu, stamped when it is
// written (so after the full extracts, which have no export date and are dated by their files'
// times) or as --stamp says, changing 100 marks of the school the same N, shape and --end wrote
// (present becomes absent, every other code present); with --updates=F as many files as a school
// sends in F nights, attendance-00001.kxu and on, each stamped when it is written (files of one
// second go in the order they were written), each changing its own --update-marks marks (100).
// --update=K (1 to 50) writes the K-th of a school's nightly updates instead: the next marks, in
// Updates/attendance-K.kxu (the first is the one --update writes).
//
// Usage: make_school FOLDER STUDENTS [--update[=K] [--updates=F] [--update-marks=M]
//        [--stamp=YYYYMMDDHHNNSS]] [--end=YYYYMMDD] [--tsv=PATH] [--grades-tsv=PATH]
//        [--periods=P] [--sections=S] [--bins=B] [--columns=C] [--contacts=K] [--incidents=I]
//        (the default shape: 7 periods, classes of 25, 2 semesters, no grades, 2 contacts, no
//        incidents)
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kDays = 180;
constexpr int kClassSize = 25;
constexpr int kCoursesPerPeriod = 5;
constexpr int kFirstStudent = 100000;

// A file written through one large buffer; the 6.3 million lines of a school would take
// noticeably longer through one stdio call each.
class Output {
public:
    explicit Output(const QString& path) : path_(path) {
        file_ = std::fopen(QFile::encodeName(path).constData(), "wb");
        if (file_ == nullptr) std::fprintf(stderr, "cannot write %s\n", path.toUtf8().constData());
        buffer_.reserve(kFlushAt + 256);
    }
    ~Output() { Close(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool Ok() const { return file_ != nullptr && ok_; }

    Output& operator<<(const std::string& text) {
        buffer_ += text;
        if (buffer_.size() >= kFlushAt) Flush();
        return *this;
    }
    Output& operator<<(const char* text) { return *this << std::string(text); }
    Output& operator<<(int number) { return *this << std::to_string(number); }

    // Ends an extract line (CR LF).
    void Line() { *this << "\r\n"; }

    bool Close() {
        if (file_ == nullptr) return false;
        Flush();
        ok_ = std::fclose(file_) == 0 && ok_;
        file_ = nullptr;
        if (!ok_) std::fprintf(stderr, "cannot write %s\n", path_.toUtf8().constData());
        return ok_;
    }

private:
    static constexpr std::size_t kFlushAt = 1 << 20;

    void Flush() {
        if (file_ != nullptr && !buffer_.empty() &&
            std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
            ok_ = false;
        buffer_.clear();
    }

    QString path_;
    FILE* file_ = nullptr;
    bool ok_ = true;
    std::string buffer_;
};

std::string Text(const QDate& date) {
    return date.toString(QStringLiteral("yyyyMMdd")).toStdString();
}

std::string Padded(int number, int width) {
    std::string text = std::to_string(number);
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
}

const char* const kFirstNames[] = {"Emma",  "Liam",   "Olivia", "Noah",  "Ava",    "Elijah",
                                   "Sofia", "Lucas",  "Mia",    "Mateo", "Amara",  "Bao",
                                   "Chloe", "Daniel", "Grace",  "Hiro",  "Isabel", "Jonas"};
const char* const kLastNames[] = {"Carter", "Nguyen",   "Smith",  "Patel",  "Okafor", "Delgado",
                                  "Brandt", "Kowalski", "Garcia", "Larsen", "Moreau", "Haddad",
                                  "Ito",    "Novak",    "Reyes",  "Schulz", "Tanaka", "Walsh"};
const char* const kStreets[] = {"Maple Avenue", "Birch Lane",    "Spruce Road",
                                "Aspen Drive",  "Harbor Street", "Cedar Court"};
const char* const kSubjects[] = {"ENGLISH", "MATH", "SCIENCE", "HISTORY", "ART", "MUSIC", "PE"};
const char* const kRelatives[] = {"Grandmother", "Grandfather", "Aunt", "Uncle", "Neighbour"};

// What the school is made of beside its students.
struct Shape {
    int periods = 7;
    int sections = 0;  // in all; 0: classes of kClassSize
    int bins = 2;
    int columns = 0;  // grade columns per student, class and bin
    int contacts = 2;
    int incidents = 0;
};

template <class T, std::size_t N>
const T& Pick(const T (&list)[N], long index) {
    return list[static_cast<std::size_t>(index) % N];
}

// The school, worked out from the number of students and the shape alone so that the update
// extract written by a later call finds the marks of the first.
struct School {
    int students = 0;
    Shape shape;
    int perPeriod = 0;  // sections of one period
    int teachers = 0;
    std::vector<QDate> days;

    School(int count, const Shape& form, const QDate& end) : students(count), shape(form) {
        perPeriod = shape.sections > 0 ? std::max(1, shape.sections / shape.periods)
                                       : (students + kClassSize - 1) / kClassSize;
        // Each teacher meets at most one section a period: one per section index, a sixth more.
        teachers = perPeriod + perPeriod / 6 + 1;
        QDate day = end;
        while (static_cast<int>(days.size()) < kDays) {
            if (day.dayOfWeek() <= 5) days.insert(days.begin(), day);
            day = day.addDays(-1);
        }
    }

    static std::string StudentKey(int s) { return std::to_string(kFirstStudent + s); }
    static std::string TeacherKey(int t) { return "T" + Padded(t + 1, 4); }
    static std::string SectionKey(int p, int k) {
        return "P" + std::to_string(p + 1) + "-" + Padded(k + 1, 3);
    }
    // Two semesters as ever, else equal grading periods G1, G2 ...
    std::string BinKey(int b) const {
        return shape.bins == 2 ? "S" + std::to_string(b + 1) : "G" + std::to_string(b + 1);
    }
    // Section index of student s in period p: the students of a section change from period to
    // period, and every section of a period gets perPeriod's share.
    int SectionOf(int s, int p) const { return (s + p * 7) % perPeriod; }
    int TeacherOf(int p, int k) const { return (k + p) % teachers; }

    // Mostly present; a pattern of absences, tardies and excused absences spread over
    // students, days and periods.
    static const char* CodeOf(int s, int d, int p) {
        static const char* const kPattern[] = {"P", "P", "P", "P", "A", "P", "P", "P",
                                               "P", "P", "T", "P", "P", "P", "P", "P",
                                               "P", "E", "P", "P", "P", "P", "P"};
        return kPattern[(s * 7 + d * 3 + p) % 23];
    }
    static const char* ReasonOf(const char* code) { return code[0] == 'E' ? "ILL" : ""; }
};

bool WriteCalendar(const School& school, const QString& folder) {
    Output out(folder + "/calendar.kxe");
    out << "// Bench school: terms, grading bins, rotation days, periods and school days";
    out.Line();
    out << "#pragma timeformat \"HH:NN\"";
    out.Line();
    const std::string first = Text(school.days.front());
    const std::string half = Text(school.days[kDays / 2 - 1]);
    const std::string second = Text(school.days[kDays / 2]);
    const std::string last = Text(school.days.back());
    out << "TermKey\tTermName\tTermCode\tTermStartDate\tTermEndDate\tTermParentTermRef\tTermOrder";
    out.Line();
    out << "YR\tSCHOOL YEAR\tYR\t" << first << "\t" << last << "\tYR\t1";
    out.Line();
    out << "S1\tSEMESTER ONE\tS1\t" << first << "\t" << half << "\tYR\t2";
    out.Line();
    out << "S2\tSEMESTER TWO\tS2\t" << second << "\t" << last << "\tYR\t3";
    out.Line();
    out << "*";
    out.Line();
    out << "BinKey\tBinName\tBinCode\tBinStartDate\tBinEndDate\tBinOrder";
    out.Line();
    if (school.shape.bins == 2) {
        out << "S1\tSEMESTER 1\tS1\t" << first << "\t" << half << "\t1";
        out.Line();
        out << "S2\tSEMESTER 2\tS2\t" << second << "\t" << last << "\t2";
        out.Line();
    } else {
        for (int b = 0; b < school.shape.bins; ++b) {
            const std::size_t from = static_cast<std::size_t>(kDays * b / school.shape.bins);
            const std::size_t to =
                static_cast<std::size_t>(kDays * (b + 1) / school.shape.bins) - 1;
            out << school.BinKey(b) << "\tGRADING PERIOD " << (b + 1) << "\t" << school.BinKey(b)
                << "\t" << Text(school.days[from]) << "\t" << Text(school.days[to]) << "\t"
                << (b + 1);
            out.Line();
        }
    }
    out << "*";
    out.Line();
    out << "DayKey\tDayCode\tDayOrder";
    out.Line();
    out << "A\tA\t1";
    out.Line();
    out << "B\tB\t2";
    out.Line();
    out << "*";
    out.Line();
    out << "PerKey\tPerName\tPerCode\tPerStartTime\tPerEndTime\tPerHasAtt\tPerOrder";
    out.Line();
    for (int p = 0; p < school.shape.periods; ++p) {
        const int start = 8 * 60 + p * 55;
        const int end = start + 50;
        out << std::to_string(p + 1) << "\tPERIOD " << (p + 1) << "\t" << (p + 1) << "\t"
            << Padded(start / 60, 2) << ":" << Padded(start % 60, 2) << "\t" << Padded(end / 60, 2)
            << ":" << Padded(end % 60, 2) << "\tY\t" << (p + 1);
        out.Line();
    }
    out << "*";
    out.Line();
    out << "CalName\tCalKey\tCalDate\tCalDateDayRef\tCalDateAttValue\tCalDateDesc";
    out.Line();
    const std::string name = "BENCH CALENDAR";
    for (int d = 0; d < kDays; ++d) {
        out << name << "\t\t" << Text(school.days[static_cast<std::size_t>(d)]) << "\t"
            << (d % 2 == 0 ? "A" : "B") << "\t1\t";
        out.Line();
    }
    out << "*";
    out.Line();
    return out.Close();
}

bool WriteStructure(const School& school, const QString& folder) {
    Output out(folder + "/sections.kxe");
    out << "// Bench school: rooms, courses and sections";
    out.Line();
    out << "RoomKey\tRoomName\tRoomDesc";
    out.Line();
    for (int k = 0; k < school.perPeriod; ++k) {
        out << "R" << Padded(k + 1, 3) << "\t" << (100 + k + 1) << "\tClassroom";
        out.Line();
    }
    out << "*";
    out.Line();
    out << "CrsKey\tCrsNum\tCrsName\tCrsSubject";
    out.Line();
    for (int p = 0; p < school.shape.periods; ++p) {
        for (int c = 0; c < kCoursesPerPeriod; ++c) {
            const std::string subject = Pick(kSubjects, p + c);
            out << "C" << (p + 1) << (c + 1) << "\t" << Padded((p + 1) * 100 + c + 1, 4) << "\t"
                << subject << " " << (c + 6) << "\t" << subject;
            out.Line();
        }
    }
    out << "*";
    out.Line();
    out << "SecKey\tSecCrsRef\tSecNum\tSecName\tSecTermRef\tSecDayGroup\tSecPerRef\tSecRoomRef\t"
           "SecTchRef\tSecBinRef\tSecCredits";
    out.Line();
    for (int p = 0; p < school.shape.periods; ++p) {
        for (int k = 0; k < school.perPeriod; ++k) {
            const int c = k % kCoursesPerPeriod;
            out << School::SectionKey(p, k) << "\tC" << (p + 1) << (c + 1) << "\t"
                << Padded((p + 1) * 100 + c + 1, 4) << "-" << Padded(k + 1, 3) << "\t"
                << Pick(kSubjects, p + c) << " " << (c + 6) << "\tYR\tAB\t" << (p + 1) << "\tR"
                << Padded(k + 1, 3) << "\t" << School::TeacherKey(school.TeacherOf(p, k)) << "\t"
                << school.BinKey(school.shape.bins - 1) << "\t1.0";
            out.Line();
        }
    }
    out << "*";
    out.Line();
    return out.Close();
}

bool WriteStaff(const School& school, const QString& folder) {
    Output out(folder + "/staff.kxe");
    out << "// Bench school: staff";
    out.Line();
    out << "TchKey\tTchNum\tTchSalutation\tTchLastName\tTchFirstName\tTchSex\tTchPosition\t"
           "TchDepartment\tTchComKind\tTchComValue\tTchActive";
    out.Line();
    for (int t = 0; t < school.teachers; ++t) {
        const bool female = t % 2 == 0;
        out << School::TeacherKey(t) << "\t" << (1000 + t) << "\t" << (female ? "Ms." : "Mr.")
            << "\t" << Pick(kLastNames, t * 5 + 3) << "\t" << Pick(kFirstNames, t * 7 + 1) << "\t"
            << (female ? "F" : "M") << "\tTeacher\t" << Pick(kSubjects, t) << "\tCell\t612 555 "
            << Padded(t % 10000, 4) << "\tY";
        out.Line();
    }
    out << "C0001\t9000\tMrs.\tLINDQVIST\tERIKA\tF\tCounselor\tGuidance\tEmail\t"
           "COUNSEL@BENCH.EXAMPLE\tY";
    out.Line();
    out << "*";
    out.Line();
    return out.Close();
}

bool WriteStudents(const School& school, const QString& folder) {
    Output out(folder + "/students.kxe");
    out << "// Bench school: students";
    out.Line();
    out << "StdKey\tStdNum\tStdLastName\tStdFirstName\tStdSex\tStdBirthdate\tStdGradeLevel\t"
           "StdLanguage\tStdEnterDate\tStdActive\tStdCounselorRef\tStdAddress1\tStdCity\t"
           "StdStateProv\tStdZip\tStdComKind\tStdComValue";
    out.Line();
    const std::string enter = Text(school.days.front());
    for (int s = 0; s < school.students; ++s) {
        const int grade = 6 + s % 3;
        const QDate birth = QDate(school.days.front().year() - grade - 6, 9, 1).addDays(s % 365);
        out << School::StudentKey(s) << "\tS-" << School::StudentKey(s) << "\t"
            << Pick(kLastNames, s / 7) << "\t" << Pick(kFirstNames, s) << "\t"
            << (s % 2 == 0 ? "F" : "M") << "\t" << Text(birth) << "\t" << Padded(grade, 2)
            << "\tEnglish\t" << enter << "\tY\tC0001\t" << (s % 900 + 10) << " "
            << Pick(kStreets, s / 3) << "\tMaple Grove\tMN\t" << (55300 + s % 90)
            << "\tHome Phone\t763 555 " << Padded(s % 10000, 4);
        out.Line();
    }
    out << "*";
    out.Line();
    return out.Close();
}

bool WriteSchedule(const School& school, const QString& folder) {
    Output out(folder + "/timetable.kxe");
    out << "// Bench school: student schedules";
    out.Line();
    out << "StdKey\tStdSecRef";
    out.Line();
    for (int s = 0; s < school.students; ++s) {
        for (int p = 0; p < school.shape.periods; ++p) {
            out << School::StudentKey(s) << "\t" << School::SectionKey(p, school.SectionOf(s, p));
            out.Line();
        }
    }
    out << "*";
    out.Line();
    return out.Close();
}

bool WriteContacts(const School& school, const QString& folder) {
    Output out(folder + "/contacts.kxe");
    out << "// Bench school: contacts";
    out.Line();
    out << "ConStdRef\tConKey\tConRelationship\tConFullName\tConAddress1\tConCity\t"
           "ConStateProv\tConZip\tConLivesWith\tConHasCustody\tConIsEmergency\tConCallOrder\t"
           "ConComKind\tConComValue";
    out.Line();
    for (int s = 0; s < school.students; ++s) {
        const std::string last = Pick(kLastNames, s / 7);
        const std::string address = std::to_string(s % 900 + 10) + " " + Pick(kStreets, s / 3);
        if (school.shape.contacts >= 1) {
            out << School::StudentKey(s) << "\tMOTHER\tMother\t" << last << ", "
                << Pick(kFirstNames, s + 4) << "\t" << address << "\tMaple Grove\tMN\t"
                << (55300 + s % 90) << "\tY\tY\tY\t1\tCell\t612 555 " << Padded(s % 10000, 4);
            out.Line();
        }
        // Every fifth father lives elsewhere, is no emergency contact and is called third.
        const bool apart = s % 5 == 0;
        if (school.shape.contacts >= 2) {
            out << School::StudentKey(s) << "\tFATHER\tFather\t" << last << ", "
                << Pick(kFirstNames, s + 9) << "\t" << (apart ? "88 Harbor Street" : address)
                << "\t" << (apart ? "Duluth" : "Maple Grove") << "\tMN\t"
                << (apart ? 55802 : 55300 + s % 90) << "\t" << (apart ? "N" : "Y") << "\tY\t"
                << (apart ? "N" : "Y") << "\t" << (apart ? 3 : 2) << "\tCell\t218 555 "
                << Padded(s % 10000, 4);
            out.Line();
        }
        // Other relatives, emergency contacts called after the parents.
        for (int k = 2; k < school.shape.contacts; ++k) {
            out << School::StudentKey(s) << "\tREL" << (k + 1) << "\t" << Pick(kRelatives, k - 2)
                << "\t" << Pick(kLastNames, s / 7 + k) << ", " << Pick(kFirstNames, s + k)
                << "\t7 Cedar Court\tOsseo\tMN\t55369\tN\tN\tY\t" << (k + 2) << "\tCell\t651 555 "
                << Padded((s + k) % 10000, 4);
            out.Line();
        }
    }
    out << "*";
    out.Line();
    return out.Close();
}

bool WriteNotes(const School& school, const QString& folder) {
    Output out(folder + "/notes.kxe");
    out << "// Bench school: notes";
    out.Line();
    out << "NoteStdRef\tNoteKey\tNoteDate\tNoteAuthorStaffRef\tNoteSeverity\tNoteTitle\t"
           "NoteContent";
    out.Line();
    for (int s = 0; s < school.students; ++s) {
        const std::string date = Text(school.days[static_cast<std::size_t>(s % kDays)]);
        out << School::StudentKey(s) << "\tN" << s << "\t" << date << "\tC0001\tNORMAL\tBus\t"
            << "Rides bus " << (s % 40 + 1) << " in the afternoon";
        out.Line();
        if (s % 10 == 0) {
            out << School::StudentKey(s) << "\tM" << s << "\t" << date << "\tC0001\tALERT\t"
                << "Custody\tCourt order on file with the office";
            out.Line();
        }
    }
    out << "*";
    out.Line();
    return out.Close();
}

bool WriteAttendance(const School& school, const QString& folder, const QString& tsvPath) {
    Output out(folder + "/year-attendance.kxe");
    Output tsv(tsvPath);
    out << "// Bench school: attendance codes, reasons and period marks";
    out.Line();
    out << "AttReasonKey\tAttReasonCode\tAttReasonName\tAttReasonHealth\tAttReasonDiscipline\t"
           "AttReasonTruant";
    out.Line();
    out << "ILL\tIL\tILLNESS\tY\tN\tN";
    out.Line();
    out << "APPT\tAP\tAPPOINTMENT\tN\tN\tN";
    out.Line();
    out << "*";
    out.Line();
    out << "AttCodeKey\tAttCodeCode\tAttCodeName\tAttCodeExcused\tAttCodeAbs\tAttCodeTardy";
    out.Line();
    out << "P\tP\tPRESENT\tY\t0\t0";
    out.Line();
    out << "A\tA\tUNEXCUSED ABSENCE\tN\t1\t0";
    out.Line();
    out << "E\tE\tEXCUSED ABSENCE\tY\t1\t0";
    out.Line();
    out << "T\tT\tTARDY\tN\t0\t1";
    out.Line();
    out << "*";
    out.Line();
    out << "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\tAttAttReasonRef";
    out.Line();
    std::vector<std::string> dates;
    for (const QDate& day : school.days) dates.push_back(Text(day));
    for (int s = 0; s < school.students; ++s) {
        const std::string student = School::StudentKey(s);
        for (int d = 0; d < kDays; ++d) {
            for (int p = 0; p < school.shape.periods; ++p) {
                const char* code = School::CodeOf(s, d, p);
                std::string row = student;
                row += '\t';
                row += dates[static_cast<std::size_t>(d)];
                row += '\t';
                row += std::to_string(p + 1);
                row += '\t';
                row += code;
                row += '\t';
                row += School::ReasonOf(code);
                out << row;
                out.Line();
                row += '\n';
                tsv << row;
            }
        }
    }
    out << "*";
    out.Line();
    const bool ok = out.Close();
    return tsv.Close() && ok;
}

// Every grade column of every class and bin of a student, numbers from 50 to 100; the same lines
// tab-separated for sqlite3.
bool WriteGrades(const School& school, const QString& folder, const QString& tsvPath) {
    Output tsv(tsvPath);
    if (school.shape.columns == 0) return tsv.Close();
    Output out(folder + "/year-grades.kxe");
    out << "// Bench school: report card grades, one column per standard";
    out.Line();
    out << "GrdStdRef\tGrdSecRef\tGrdBinRef\tGrdKind\tGrdValue";
    out.Line();
    std::vector<std::string> columns;
    for (int c = 0; c < school.shape.columns; ++c) columns.push_back("STD" + Padded(c + 1, 3));
    for (int s = 0; s < school.students; ++s) {
        const std::string student = School::StudentKey(s);
        for (int p = 0; p < school.shape.periods; ++p) {
            const std::string section = School::SectionKey(p, school.SectionOf(s, p));
            for (int b = 0; b < school.shape.bins; ++b) {
                const std::string bin = school.BinKey(b);
                for (int c = 0; c < school.shape.columns; ++c) {
                    std::string row = student;
                    row += '\t';
                    row += section;
                    row += '\t';
                    row += bin;
                    row += '\t';
                    row += columns[static_cast<std::size_t>(c)];
                    row += '\t';
                    row += std::to_string(50 + (s * 13 + p * 7 + b * 5 + c * 3) % 51);
                    out << row;
                    out.Line();
                    row += '\n';
                    tsv << row;
                }
            }
        }
    }
    out << "*";
    out.Line();
    const bool ok = out.Close();
    return tsv.Close() && ok;
}

// Incidents spread over the year: a perpetrator each, a victim every other one.
bool WriteConduct(const School& school, const QString& folder) {
    if (school.shape.incidents == 0) return true;
    Output out(folder + "/year-conduct.kxe");
    out << "// Bench school: conduct incidents";
    out.Line();
    out << "CndInTypeKey\tCndInTypeCode\tCndInTypeName\tCndInTypeFightRelated\tCndInTypePositive";
    out.Line();
    out << "FIGHT\tFI\tFIGHTING\tY\tN";
    out.Line();
    out << "DISR\tDS\tCLASSROOM DISRUPTION\tN\tN";
    out.Line();
    out << "HELP\tHP\tHELPING OTHERS\tN\tY";
    out.Line();
    out << "*";
    out.Line();
    out << "CndInKey\tCndInDate\tCndInTime\tCndInTypeRef\tCndInPerpStdRef\tCndInVictimStdRef\t"
           "CndInReferrerStaffRef\tCndInNote";
    out.Line();
    static const char* const kTypes[] = {"DISR", "FIGHT", "DISR", "HELP"};
    for (int i = 0; i < school.shape.incidents; ++i) {
        const int day = static_cast<int>(static_cast<long>(i) * kDays / school.shape.incidents);
        out << "INC-" << (i + 1) << "\t" << Text(school.days[static_cast<std::size_t>(day)]) << "\t"
            << Padded(9 + i % 6, 2) << ":" << Padded(i * 7 % 60, 2) << "\t" << Pick(kTypes, i)
            << "\t" << School::StudentKey(i * 7 % school.students) << "\t"
            << (i % 2 == 0 ? School::StudentKey((i * 7 + 1) % school.students) : std::string())
            << "\t" << School::TeacherKey(i % school.teachers) << "\tIncident " << (i + 1)
            << " in the hallway";
        out.Line();
    }
    out << "*";
    out.Line();
    return out.Close();
}

// Update extracts as a school sends them night after night: `files` of them, from the round-th
// night on (from 1), each stamped `stamp` or, without one, when it is written, each changing
// `marks` marks none of the others, nor those of the nights before, changes.
bool WriteUpdates(const School& school, const QString& folder, int round, int files, int marks,
                  const QString& stamp) {
    if (!QDir(folder).mkpath(QStringLiteral("Updates"))) {
        std::fprintf(stderr, "cannot make %s/Updates\n", folder.toUtf8().constData());
        return false;
    }
    for (int f = 0; f < files; ++f) {
        const QString name =
            files == 1 ? (round == 1 ? QStringLiteral("attendance.kxu")
                                     : QStringLiteral("attendance-%1.kxu").arg(round))
                       : QStringLiteral("attendance-%1.kxu").arg(f + 1, 5, 10, QLatin1Char('0'));
        Output out(folder + "/Updates/" + name);
        const QString stamped =
            !stamp.isEmpty()
                ? stamp
                : QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
        out << "#pragma update " << stamped.toStdString();
        out.Line();
        out << "// Bench school: marks changed after the full extract";
        out.Line();
        out << "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\tAttAttReasonRef";
        out.Line();
        // Distinct marks for any N: the students in turn, going back a day each round.
        const long first = static_cast<long>(round - 1 + f) * marks;
        for (long i = first; i < first + marks; ++i) {
            const int s = static_cast<int>(i % school.students);
            const int d = kDays - 1 - static_cast<int>(i / school.students % kDays);
            const int p = static_cast<int>(i * 3 % school.shape.periods);
            const bool present = School::CodeOf(s, d, p)[0] == 'P';
            out << School::StudentKey(s) << "\t" << Text(school.days[static_cast<std::size_t>(d)])
                << "\t" << (p + 1) << "\t" << (present ? "A" : "P") << "\t";
            out.Line();
        }
        out << "*";
        out.Line();
        if (!out.Close()) return false;
    }
    return true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: make_school FOLDER STUDENTS [--update[=K] [--updates=F] "
                 "[--update-marks=M] [--stamp=YYYYMMDDHHNNSS]] [--end=YYYYMMDD] [--tsv=PATH] "
                 "[--grades-tsv=PATH] [--periods=P] [--sections=S] [--bins=B] [--columns=C] "
                 "[--contacts=K] [--incidents=I]\n");
    return 2;
}

// The number of "--name=N" into *value; false when arg is not that option. A bad number leaves
// *value at -1.
bool NumberOption(const QString& arg, const char* name, int* value) {
    const QString prefix = QStringLiteral("--") + QLatin1String(name) + QLatin1Char('=');
    if (!arg.startsWith(prefix)) return false;
    bool ok = false;
    *value = arg.mid(prefix.size()).toInt(&ok);
    if (!ok || *value < 0 || *value > 100000) *value = -1;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setlocale(LC_ALL, "C");
    QStringList positional;
    int update = 0;  // the round of the update to write; 0: the full extracts
    QDate end;
    QString tsv;
    QString gradesTsv;
    Shape shape;
    int updateFiles = 1;
    int updateMarks = 100;
    QString stamp;  // the updates' stamp; empty: when each is written
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (NumberOption(arg, "periods", &shape.periods) ||
            NumberOption(arg, "sections", &shape.sections) ||
            NumberOption(arg, "bins", &shape.bins) ||
            NumberOption(arg, "columns", &shape.columns) ||
            NumberOption(arg, "contacts", &shape.contacts) ||
            NumberOption(arg, "incidents", &shape.incidents) ||
            NumberOption(arg, "updates", &updateFiles) ||
            NumberOption(arg, "update-marks", &updateMarks)) {
            continue;
        } else if (arg == QLatin1String("--update")) {
            update = 1;
        } else if (arg.startsWith(QLatin1String("--update="))) {
            bool number = false;
            update = arg.mid(9).toInt(&number);
            if (!number || update < 1 || update > 50) return Usage();
        } else if (arg.startsWith(QLatin1String("--stamp="))) {
            stamp = arg.mid(8);
            if (!QDateTime::fromString(stamp, QStringLiteral("yyyyMMddHHmmss")).isValid())
                return Usage();
        } else if (arg.startsWith(QLatin1String("--end="))) {
            end = QDate::fromString(arg.mid(6), QStringLiteral("yyyyMMdd"));
            if (!end.isValid()) return Usage();
        } else if (arg.startsWith(QLatin1String("--tsv="))) {
            tsv = arg.mid(6);
        } else if (arg.startsWith(QLatin1String("--grades-tsv="))) {
            gradesTsv = arg.mid(13);
        } else if (arg.startsWith(QLatin1String("--"))) {
            return Usage();
        } else {
            positional << arg;
        }
    }
    if (positional.size() != 2) return Usage();
    const QString folder = positional[0];
    bool number = false;
    const int students = positional[1].toInt(&number);
    if (!number || students < 1 || students > 900000) return Usage();
    // A bin holds at least one school day.
    if (shape.periods < 1 || shape.periods > 40 || shape.sections < 0 || shape.bins < 1 ||
        shape.bins > kDays || shape.columns < 0 || shape.contacts < 0 || shape.incidents < 0 ||
        updateFiles < 1 || updateFiles > 20000 || updateMarks < 0)
        return Usage();
    if (!end.isValid()) {
        // The last weekday before today, so that a run today sees a school year just finished.
        end = QDate::currentDate().addDays(-1);
        while (end.dayOfWeek() > 5) end = end.addDays(-1);
    }
    if (tsv.isEmpty()) tsv = folder + "/marks.tsv";
    if (gradesTsv.isEmpty()) gradesTsv = folder + "/grades.tsv";
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", folder.toUtf8().constData());
        return 1;
    }

    const School school(students, shape, end);
    if (update > 0)
        return WriteUpdates(school, folder, update, updateFiles, updateMarks, stamp) ? 0 : 1;
    const bool ok = WriteCalendar(school, folder) && WriteStructure(school, folder) &&
                    WriteStaff(school, folder) && WriteStudents(school, folder) &&
                    WriteSchedule(school, folder) && WriteContacts(school, folder) &&
                    WriteNotes(school, folder) && WriteAttendance(school, folder, tsv) &&
                    WriteConduct(school, folder) && WriteGrades(school, folder, gradesTsv);
    return ok ? 0 : 1;
}
