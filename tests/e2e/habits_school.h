#pragma once
// Riverbend, a school of two calendars made up from a fixed seed, over thirty nights of its autumn
// (12 October to 10 November 2015), and the ways export tools write the same night.
//
// The school: a high school whose days alternate A and B (calendar HIGH, periods 1-4 on each day
// kind, period marks) and a middle school of one day kind (MIDDLE, the same period keys, daily
// marks); the school year from 31 August with two grading periods, Q1 and Q2; staff, courses,
// sections that name their calendar, each student's classes (a table of StdSecRef) and homeroom;
// addresses, lockers, contacts, grades, marks, and the records only some students have: medical
// conditions, conduct incidents and notes. Student keys carry a leading zero ("020401"), as many
// student systems write them.
//
// The nights: the school's tool writes a full export on Mondays and Thursdays (at 18:00, dated
// that day) and an update on the other weekdays (at 17:00, holding that day's changes); it writes
// nothing at weekends. What happens over them is what schools do: students enrol and leave, move,
// change class and homeroom, grades are corrected, marks are added and excused, the notes are
// removed one by one until there are none, and the school's first conduct incident, its first
// note after that and its first medical condition arrive mid-term. Each change is kept as an
// event, so that a check can say what the night should tell without reading the program's
// tables.
//
// The writers: the plain writer writes one extract per subject ("01-calendar.kxe" to
// "09-notes.kxe"), CR LF line ends, every table ended by "*", an empty table as its header alone,
// a "#pragma exportdate" line, every file anew each export night. A Habit writes the same facts the
// way another export tool would; WriteNight puts a night's files into a data folder under one.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QTime>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace habits {

using Row = QList<QByteArray>;

inline QByteArray Num(int n) {
    return QByteArray::number(n);
}
inline QByteArray Ymd(const QDate& date) {
    return date.toString("yyyyMMdd").toLatin1();
}

// One table as the school's data holds it, before any writer lays it out.
struct Table {
    // The prefix of its kind's columns ("Std", "Con", "MedCondit"): a column a writer adds that
    // the program does not know must still be of the table's kind.
    QByteArray prefix;
    Row columns;
    QList<Row> rows;
};

// One extract: what its leading comment says it holds, and its tables in order.
struct Extract {
    QString stem;  // the file's name without ".kxe"
    QByteArray about;
    std::vector<Table> tables;
};

enum class Writes { Nothing, Export, Update };

// A change of the school's, on the night whose files first carry it.
struct Event {
    enum Kind {
        Enrolled,
        Left,
        Moved,
        ClassDropped,
        ClassSwitched,
        ClassAdded,
        HomeroomChanged,
        GradeCorrected,
        MarkExcused,
        NoteRemoved,
        NoteAdded,
        IncidentAdded,
        ConditionAdded,
        CustodyLost,
        ContactAdded
    };
    int night;
    Kind kind;
    QByteArray student;  // the key as the school writes it
    // What changed: the calendar of a new student, the day a student left, the new street, the
    // section dropped or added ("from>to" for a switch), the new homeroom, the corrected grade's
    // section, the excused day, the note's, incident's or contact's key, the condition's type.
    QByteArray detail;
    // What a reader is told of it: the new student's last name, the new address's second line,
    // the course's name, the homeroom before, the corrected grade, the note's text, the
    // incident's type, the condition's name, the contact's name.
    QByteArray value;
    bool byUpdate;          // carried by the night's update, else by its full export
    bool positive = false;  // an incident of good conduct
};

class School {
public:
    static constexpr int kNights = 30;

    explicit School(int students, std::uint32_t seed = 20151012) : rng_(seed) { Make(students); }

    static QDate DayOf(int night) { return QDate(2015, 10, 12).addDays(night); }
    // Full exports on Mondays and Thursdays, updates on the other weekdays.
    static Writes WritesOn(int night) {
        const int weekday = DayOf(night).dayOfWeek();
        if (weekday > 5) return Writes::Nothing;
        return weekday == 1 || weekday == 4 ? Writes::Export : Writes::Update;
    }
    // The full export of an export night, one extract per subject.
    const std::vector<Extract>& ExportOf(int night) const { return nights_.at(night).full; }
    // The update of an update night: the tables of the day's changes.
    const Extract& UpdateOf(int night) const { return nights_.at(night).update; }
    const std::vector<Event>& Events() const { return events_; }

private:
    struct Contact {
        QByteArray key, relationship, name, pickup, livesWith, custody, emergency, phone;
    };
    struct Student {
        QByteArray key, last, first, sex, birth, grade, calendar, enter, leave, homeroom, hrTeacher;
        QByteArray active = "Y";
        QByteArray street, unit, city, zip;
        QByteArray locker, combo;
        std::set<QByteArray> sections;
        std::vector<Contact> contacts;
        int absenceRate = 0;  // in hundredths of a school day
    };
    struct Course {
        QByteArray key, name, calendar, day;
        int period;
    };
    struct Condition {
        QByteArray student, type, severity, note;
    };
    struct Incident {
        QByteArray key, date, type, student, context;
    };
    struct Note {
        QByteArray student, key, date, title, content;
    };
    // student, date, period (0: a daily mark)
    using MarkKey = std::tuple<QByteArray, QByteArray, int>;
    // student, section, grading period, kind
    using GradeKey = std::tuple<QByteArray, QByteArray, QByteArray, QByteArray>;

    // What the day changed, for its update.
    struct Delta {
        std::set<QByteArray> students, addresses, lockers, contacts, classes;
        std::set<MarkKey> marks;
        std::set<GradeKey> grades;
        std::vector<Condition> conditions;
        std::vector<Incident> incidents;
        std::vector<Note> notes;
    };
    struct NightFiles {
        std::vector<Extract> full;
        Extract update;
    };

    int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

    static const std::vector<Course>& Courses() {
        static const std::vector<Course> courses = {
            {"ENG9", "ENGLISH 9", "HIGH", "HA", 1},
            {"ALG1", "ALGEBRA I", "HIGH", "HA", 2},
            {"BIO", "BIOLOGY", "HIGH", "HA", 3},
            {"WHIS", "WORLD HISTORY", "HIGH", "HA", 4},
            {"ART", "STUDIO ART", "HIGH", "HB", 1},
            {"BAND", "CONCERT BAND", "HIGH", "HB", 2},
            {"PE9", "PHYSICAL ED", "HIGH", "HB", 3},
            {"SPAN1", "SPANISH I", "HIGH", "HB", 4},
            {"ENG7", "ENGLISH 7", "MIDDLE", "MD", 1},
            {"MATH7", "MATH 7", "MIDDLE", "MD", 2},
            {"SCI7", "SCIENCE 7", "MIDDLE", "MD", 3},
            {"SOC7", "SOCIAL STUDIES 7", "MIDDLE", "MD", 4}};
        return courses;
    }
    // A teacher of the calendar's: T101-T106 teach in the high school, T107-T110 in the middle
    // school.
    static QByteArray TeacherOf(const QByteArray& what, const QByteArray& calendar) {
        int sum = 0;
        for (const char c : what) sum += c;
        return calendar == "HIGH" ? "T" + Num(101 + sum % 6) : "T" + Num(107 + sum % 4);
    }

    static QByteArray CourseName(const QByteArray& section) {
        for (const Course& c : Courses())
            if (section.startsWith(c.key + "-")) return c.name;
        return QByteArray();
    }

    // The school days of the year: weekdays from 31 August 2015 to 10 June 2016 but the
    // holidays.
    static bool IsHoliday(const QDate& day) {
        return day == QDate(2015, 9, 7) || day == QDate(2015, 11, 26) ||
               day == QDate(2015, 11, 27) ||
               (day >= QDate(2015, 12, 21) && day <= QDate(2016, 1, 1)) ||
               day == QDate(2016, 1, 18);
    }
    static bool IsSchoolDay(const QDate& day) {
        return day.dayOfWeek() <= 5 && !IsHoliday(day) && day >= QDate(2015, 8, 31) &&
               day <= QDate(2016, 6, 10);
    }

    void Make(int count) {
        const char* const lasts[] = {"Fischer",   "Mbeki",  "Ramírez", "Kowalczyk", "Lindgren",
                                     "O'Neill",   "Nguyen", "Haddad",  "Okafor",    "Müller",
                                     "Johansson", "Patel",  "Núñez",   "Carter",    "Zhang",
                                     "Delgado",   "Brandt", "Osei",    "Tanaka",    "Whitehorse"};
        const char* const firsts[] = {"Lena", "Thabo", "Sofia", "Piotr", "Astrid", "Omar",
                                      "Zoë",  "José",  "Grace", "Lukas", "Anika",  "Bao",
                                      "Emma", "Kwame", "Yuki",  "Renée", "Mateo",  "Ines"};
        const char* const streets[] = {"Mill Lane",    "Bluff Avenue", "Orchard Court",
                                       "Ferry Street", "Prairie View", "Harbor Street",
                                       "Elm Road",     "Pine Street",  "River Road"};
        for (int i = 0; i < count; ++i) {
            Student s;
            s.key = "0" + Num(20401 + i);
            s.last = lasts[Pick(20)];
            s.first = firsts[Pick(18)];
            s.sex = Pick(2) ? "M" : "F";
            const bool high = Pick(5) < 3;
            s.calendar = high ? "HIGH" : "MIDDLE";
            const int grade = high ? 9 + Pick(4) : 6 + Pick(3);
            s.grade = grade < 10 ? "0" + Num(grade) : Num(grade);
            s.birth = Ymd(QDate(high ? 2000 : 2003, 1, 1).addDays(Pick(700)));
            s.enter = "20150831";
            s.homeroom = "Room " + Num((high ? 101 : 201) + Pick(high ? 6 : 3));
            s.hrTeacher = TeacherOf(s.homeroom, s.calendar);
            s.street = Num(1 + Pick(400)) + " " + streets[Pick(9)];
            if (Pick(6) == 0) s.unit = "Apt " + Num(1 + Pick(9)) + ", rear";
            s.city = Pick(4) ? "Riverbend" : "Hudson";
            s.zip = s.city == "Riverbend" ? "54001" : "54016";
            if (high) {
                s.locker = "C-" + Num(100 + i);
                s.combo = Num(10 + Pick(30)) + "-" + Num(10 + Pick(30)) + "-" + Num(10 + Pick(30));
            }
            for (const Course& c : Courses())
                if (c.calendar == s.calendar) s.sections.insert(c.key + "-" + Num(1 + Pick(2)));
            const QByteArray family = s.last;
            s.contacts.push_back({"MOTHER", "Mother", family + ", " + firsts[Pick(18)], "Y", "Y",
                                  "Y", "Y", "715 555 0" + Num(100 + Pick(900))});
            if (Pick(3))
                s.contacts.push_back({"FATHER", "Father", family + ", " + firsts[Pick(18)], "Y",
                                      "Y", "Y", "Y", "715 555 0" + Num(100 + Pick(900))});
            // Most students miss a day now and then; some never; a few often.
            const int profile = Pick(20);
            s.absenceRate = profile < 6 ? 0 : profile < 17 ? 2 + Pick(5) : 25 + Pick(15);
            students_[s.key] = s;
        }
        notes_ = {{Fresh("HIGH"), "2015-09-14", "20150914", "Check-in",
                   "Weekly check-in with the counselor, Mondays"},
                  {Fresh("MIDDLE"), "2015-09-21", "20150921", "Pick-up",
                   "Court order on file with the office"},
                  {Fresh("HIGH"), "2015-10-05", "20151005", "Tutoring",
                   "Parent said \"thanks\" for the tutoring offer"}};

        // The year so far: the marks of every school day before the first night, and the
        // progress grades of the first quarter.
        for (QDate day(2015, 8, 31); day < DayOf(0); day = day.addDays(1)) MarkDay(day, nullptr);
        for (const auto& [key, student] : students_)
            for (const QByteArray& section : student.sections)
                grades_[{key, section, "Q1", "PROGRESS"}] = Num(60 + Pick(41));

        for (int night = 0; night < kNights; ++night) {
            Delta delta;
            const Writes writes = WritesOn(night);
            Happen(night, writes == Writes::Update ? &delta : nullptr);
            if (IsSchoolDay(DayOf(night)))
                MarkDay(DayOf(night), writes == Writes::Update ? &delta : nullptr);
            NightFiles files;
            if (writes == Writes::Export) files.full = FullExport();
            if (writes == Writes::Update) files.update = UpdateExtract(delta);
            nights_.push_back(files);
        }
    }

    // An active student of the calendar whom no event has named yet, picked by the seed; in a
    // school too small for that, one of the other calendar.
    QByteArray Fresh(const QByteArray& calendar) {
        std::vector<QByteArray> free, other;
        for (const auto& [key, student] : students_)
            if (student.active == "Y" && !used_.count(key))
                (student.calendar == calendar ? free : other).push_back(key);
        if (free.empty()) free = other;
        const QByteArray key =
            free.at(static_cast<std::size_t>(Pick(static_cast<int>(free.size()))));
        used_.insert(key);
        return key;
    }

    void Record(int night, Event::Kind kind, const QByteArray& student, const QByteArray& detail,
                const QByteArray& value, Delta* delta, bool positive = false) {
        events_.push_back({night, kind, student, detail, value, delta != nullptr, positive});
    }

    void MarkDay(const QDate& day, Delta* delta) {
        if (!IsSchoolDay(day)) return;
        const QByteArray date = Ymd(day);
        for (const auto& [key, student] : students_) {
            if (student.enter > date || (!student.leave.isEmpty() && student.leave < date))
                continue;
            const int roll = Pick(100);
            QByteArray code;
            if (roll < student.absenceRate)
                code = Pick(3) ? "A" : "E";
            else if (roll >= 97)
                code = "T";
            if (code.isEmpty()) continue;
            if (student.calendar == "MIDDLE") {
                marks_[{key, date, 0}] = code;
                if (delta) delta->marks.insert({key, date, 0});
                continue;
            }
            // A tardy is one period's; an absence the whole day's or the morning's.
            const int last = code == "T" ? 1 : Pick(3) ? 4 : 2;
            for (int period = code == "T" ? 1 + Pick(4) : 1, n = 0; n < last; ++n, ++period) {
                if (period > 4) break;
                marks_[{key, date, period}] = code;
                if (delta) delta->marks.insert({key, date, period});
            }
        }
    }

    // A new student, enrolled on the night's day with a full schedule, an address and a parent.
    QByteArray Enrol(int night, const QByteArray& calendar, Delta* delta) {
        Student s;
        s.key = "0" + Num(20401 + static_cast<int>(students_.size()));
        s.last = calendar == "HIGH" ? "Achterberg" : "Sánchez";
        s.first = calendar == "HIGH" ? "Femke" : "Mateo";
        s.sex = calendar == "HIGH" ? "F" : "M";
        s.calendar = calendar;
        s.grade = calendar == "HIGH" ? "10" : "07";
        s.birth = calendar == "HIGH" ? "20000412" : "20030127";
        s.enter = Ymd(DayOf(night));
        s.homeroom = calendar == "HIGH" ? "Room 103" : "Room 202";
        s.hrTeacher = TeacherOf(s.homeroom, s.calendar);
        s.street = Num(700 + night) + " Larkspur Way";
        s.city = "Riverbend";
        s.zip = "54001";
        if (calendar == "HIGH") {
            s.locker = "C-" + Num(900 + night);
            s.combo = "12-24-36";
        }
        for (const Course& c : Courses())
            if (c.calendar == calendar) s.sections.insert(c.key + "-1");
        s.contacts.push_back({"MOTHER", "Mother", s.last + ", Ana", "Y", "Y", "Y", "Y",
                              "715 555 0" + Num(300 + night)});
        students_[s.key] = s;
        used_.insert(s.key);
        if (delta) {
            delta->students.insert(s.key);
            delta->addresses.insert(s.key);
            if (!s.locker.isEmpty()) delta->lockers.insert(s.key);
            delta->contacts.insert(s.key);
            delta->classes.insert(s.key);
        }
        Record(night, Event::Enrolled, s.key, calendar, s.last, delta);
        return s.key;
    }

    void Leave(int night, const QByteArray& calendar, Delta* delta) {
        Student& s = students_[Fresh(calendar)];
        s.active = "N";
        s.leave = Ymd(DayOf(night));
        if (delta) delta->students.insert(s.key);
        Record(night, Event::Left, s.key, s.leave, QByteArray(), delta);
    }

    void Move(int night, const QByteArray& calendar, Delta* delta) {
        Student& s = students_[Fresh(calendar)];
        s.street = Num(10 + night) + " Juniper Street";
        s.unit = night % 2 ? "Unit B, upstairs" : "";
        s.city = "Riverbend";
        s.zip = "54001";
        if (delta) delta->addresses.insert(s.key);
        Record(night, Event::Moved, s.key, s.street, s.unit, delta);
    }

    // The student's section of a course.
    static QByteArray SectionOf(const Student& s, const QByteArray& course) {
        for (const QByteArray& section : s.sections)
            if (section.startsWith(course + "-")) return section;
        return QByteArray();
    }

    void DropClass(int night, const QByteArray& calendar, const QByteArray& course) {
        Student& s = students_[Fresh(calendar)];
        const QByteArray section = SectionOf(s, course);
        s.sections.erase(section);
        // The school removes the grades of a class given up before the quarter ended.
        for (auto at = grades_.begin(); at != grades_.end();)
            at = std::get<0>(at->first) == s.key && std::get<1>(at->first) == section
                     ? grades_.erase(at)
                     : std::next(at);
        Record(night, Event::ClassDropped, s.key, section, CourseName(section), nullptr);
        dropped_[s.key] = section;
    }

    // The student moves to the other section of a course; the grades go with him.
    void SwitchClass(int night, const QByteArray& calendar, const QByteArray& course) {
        Student& s = students_[Fresh(calendar)];
        const QByteArray from = SectionOf(s, course);
        const QByteArray to = course + (from.endsWith("-1") ? "-2" : "-1");
        s.sections.erase(from);
        s.sections.insert(to);
        std::map<GradeKey, QByteArray> moved;
        for (auto at = grades_.begin(); at != grades_.end();) {
            if (std::get<0>(at->first) == s.key && std::get<1>(at->first) == from) {
                GradeKey key = at->first;
                std::get<1>(key) = to;
                moved[key] = at->second;
                at = grades_.erase(at);
            } else {
                ++at;
            }
        }
        grades_.insert(moved.begin(), moved.end());
        Record(night, Event::ClassSwitched, s.key, from + ">" + to, CourseName(from), nullptr);
    }

    void ChangeHomeroom(int night, const QByteArray& calendar, Delta* delta) {
        Student& s = students_[Fresh(calendar)];
        const QByteArray before = s.homeroom;
        s.homeroom = calendar == "HIGH" ? "Room 110" : "Room 210";
        s.hrTeacher = TeacherOf(s.homeroom, s.calendar);
        if (delta) delta->students.insert(s.key);
        Record(night, Event::HomeroomChanged, s.key, s.homeroom, before, delta);
    }

    void CorrectGrade(int night, const QByteArray& kind, Delta* delta) {
        Student& s = students_[Fresh("HIGH")];
        const QByteArray section = *s.sections.begin();
        QByteArray& value = grades_[{s.key, section, "Q1", kind}];
        value = Num(value.toInt() >= 90 ? value.toInt() - 25 : value.toInt() + 9);
        if (delta) delta->grades.insert({s.key, section, "Q1", kind});
        Record(night, Event::GradeCorrected, s.key, section, value, delta);
    }

    // An unexcused absence of the last two weeks becomes excused: the note from home came.
    void Excuse(int night, Delta* delta) {
        const QByteArray since = Ymd(DayOf(night).addDays(-14));
        for (auto& [key, code] : marks_) {
            const QByteArray& student = std::get<0>(key);
            if (code != "A" || std::get<1>(key) < since || used_.count(student)) continue;
            used_.insert(student);
            const QByteArray date = std::get<1>(key);
            for (auto& [other, otherCode] : marks_)
                if (std::get<0>(other) == student && std::get<1>(other) == date) {
                    otherCode = "E";
                    if (delta) delta->marks.insert(other);
                }
            Record(night, Event::MarkExcused, student, date, QByteArray(), delta);
            return;
        }
    }

    void RemoveNote(int night) {
        const Note note = notes_.front();
        notes_.erase(notes_.begin());
        Record(night, Event::NoteRemoved, note.student, note.key, note.content, nullptr);
    }

    void AddNote(int night, const QByteArray& content, Delta* delta) {
        const Note note{Fresh("MIDDLE"), Ymd(DayOf(night)).insert(4, '-').insert(7, '-'),
                        Ymd(DayOf(night)), "Counselor", content};
        notes_.push_back(note);
        if (delta) delta->notes.push_back(note);
        Record(night, Event::NoteAdded, note.student, note.key, note.content, delta);
    }

    void AddIncident(int night, const QByteArray& type, const QByteArray& context, Delta* delta) {
        const Incident incident{"INC-" + Num(1001 + static_cast<int>(incidents_.size())),
                                Ymd(DayOf(night)), type, Fresh("HIGH"), context};
        incidents_.push_back(incident);
        if (delta) delta->incidents.push_back(incident);
        Record(night, Event::IncidentAdded, incident.student, incident.key, type, delta,
               type == "HELP");
    }

    void AddCondition(int night, const QByteArray& type, const QByteArray& severity,
                      const QByteArray& note, Delta* delta) {
        const Condition condition{Fresh(night % 2 ? "HIGH" : "MIDDLE"), type, severity, note};
        conditions_.push_back(condition);
        if (delta) delta->conditions.push_back(condition);
        Record(night, Event::ConditionAdded, condition.student, type,
               type == "ASTH" ? "Asthma" : "Allergy", delta);
    }

    void LoseCustody(int night, Delta* delta) {
        for (auto& [key, student] : students_) {
            if (used_.count(key) || student.contacts.size() < 2) continue;
            used_.insert(key);
            student.contacts[1].custody = "N";
            student.contacts[1].livesWith = "N";
            if (delta) delta->contacts.insert(key);
            Record(night, Event::CustodyLost, key, student.contacts[1].key,
                   student.contacts[1].name, delta);
            return;
        }
    }

    void AddContact(int night, Delta* delta) {
        Student& s = students_[Fresh("MIDDLE")];
        s.contacts.push_back(
            {"GRANDMA", "Grandmother", s.last + ", Hedwig", "Y", "N", "N", "Y", "715 555 0777"});
        if (delta) delta->contacts.insert(s.key);
        Record(night, Event::ContactAdded, s.key, "GRANDMA", s.contacts.back().name, delta);
    }

    // What happens on each night, before the day's marks.
    void Happen(int night, Delta* delta) {
        switch (night) {
            case 1:
                Move(night, "HIGH", delta);
                break;
            case 2:
                Enrol(night, "HIGH", delta);
                Excuse(night, delta);
                break;
            case 3:
                RemoveNote(night);
                DropClass(night, "HIGH", "BAND");
                Move(night, "MIDDLE", delta);
                break;
            case 4:
                Leave(night, "HIGH", delta);
                LoseCustody(night, delta);
                break;
            case 7:
                RemoveNote(night);
                SwitchClass(night, "HIGH", "ENG9");
                ChangeHomeroom(night, "HIGH", delta);
                Enrol(night, "MIDDLE", delta);
                break;
            case 8:
                Move(night, "HIGH", delta);
                Excuse(night, delta);
                break;
            case 9:
                // The school's first conduct incident of the year.
                AddIncident(night, "FIGHT", "HALLWAY", delta);
                break;
            case 10:
                // The last note goes: the school has none.
                RemoveNote(night);
                Leave(night, "MIDDLE", delta);
                Excuse(night, delta);
                break;
            case 11:
                AddIncident(night, "HELP", "LIBRARY", delta);
                break;
            case 14:
                // The school's first medical condition.
                AddCondition(night, "ASTH", "ALERT", "Exercise induced, inhaler in the office",
                             delta);
                DropClass(night, "MIDDLE", "SOC7");
                break;
            case 15:
                Move(night, "MIDDLE", delta);
                break;
            case 16:
                // The first note since the last was removed.
                AddNote(night, "Parent asked for a \"quiet corner\" during tests", delta);
                break;
            case 17:
                Move(night, "HIGH", delta);
                AddContact(night, delta);
                break;
            case 18:
                AddCondition(night, "ALLERGY", "LIFE", "Carries \"EpiPen\", peanuts", delta);
                Enrol(night, "HIGH", delta);
                break;
            case 21:
                // Two weeks after the last grade changed (the class switched on night 7): the
                // progress grades are evaluated.
                ChangeHomeroom(night, "MIDDLE", delta);
                AddIncident(night, "DISR", "CLASSROOM", delta);
                break;
            case 22:
                Move(night, "MIDDLE", delta);
                break;
            case 23:
                Excuse(night, delta);
                break;
            case 24:
                // The first quarter's final grades, posted two weeks after it ended.
                for (const auto& [key, student] : students_)
                    for (const QByteArray& section : student.sections)
                        if (student.active == "Y" && student.enter < "20151023")
                            grades_[{key, section, "Q1", "FINAL"}] = Num(55 + Pick(46));
                AddNote(night, "Bus 5 pick-up moved to 7:40", delta);
                break;
            case 25:
                Leave(night, "HIGH", delta);
                CorrectGrade(night, "FINAL", delta);
                break;
            case 28: {
                // The second quarter's progress grades, a final grade corrected; the student
                // who gave up a class of the middle school takes it again.
                for (const auto& [key, student] : students_)
                    if (student.active == "Y")
                        for (const QByteArray& section : student.sections)
                            grades_[{key, section, "Q2", "PROGRESS"}] = Num(60 + Pick(41));
                CorrectGrade(night, "FINAL", delta);
                for (const auto& [key, section] : dropped_) {
                    if (!section.startsWith("SOC7")) continue;
                    students_[key].sections.insert(section);
                    Record(night, Event::ClassAdded, key, section, CourseName(section), nullptr);
                }
                break;
            }
            case 29:
                Move(night, "HIGH", delta);
                break;
            default:
                break;
        }
    }

    // ---- the tables ----

    static Table Make(const QByteArray& prefix, const QByteArray& columns) {
        return Table{prefix, columns.split('\t'), {}};
    }

    Table StudentsTable(const std::set<QByteArray>* only = nullptr) const {
        Table t = Make("Std",
                       "StdKey\tStdLastName\tStdFirstName\tStdSex\tStdBirthdate\tStdGradeLevel\t"
                       "StdCalRef\tStdEnterDate\tStdLeaveDate\tStdActive\tStdHRName\t"
                       "StdHRTeacherRef");
        for (const auto& [key, s] : students_)
            if (!only || only->count(key))
                t.rows.append({key, s.last, s.first, s.sex, s.birth, s.grade, s.calendar, s.enter,
                               s.leave, s.active, s.homeroom, s.hrTeacher});
        return t;
    }
    Table AddressesTable(const std::set<QByteArray>* only = nullptr) const {
        Table t = Make("Std", "StdKey\tStdAddress1\tStdAddress2\tStdCity\tStdStateProv\tStdZip");
        for (const auto& [key, s] : students_)
            if (!only || only->count(key))
                t.rows.append({key, s.street, s.unit, s.city, "WI", s.zip});
        return t;
    }
    Table LockersTable(const std::set<QByteArray>* only = nullptr) const {
        Table t = Make("Std", "StdKey\tStdLockerNum\tStdLockerCombo");
        for (const auto& [key, s] : students_)
            if (!s.locker.isEmpty() && (!only || only->count(key)))
                t.rows.append({key, s.locker, s.combo});
        return t;
    }
    Table ContactsTable(const std::set<QByteArray>* only = nullptr) const {
        Table t = Make("Con",
                       "ConStdRef\tConKey\tConRelationship\tConFullName\tConPickup\t"
                       "ConLivesWith\tConHasCustody\tConIsEmergency\tConCallOrder\tConComKind\t"
                       "ConComValue");
        for (const auto& [key, s] : students_) {
            if (only && !only->count(key)) continue;
            int order = 0;
            for (const Contact& c : s.contacts)
                t.rows.append({key, c.key, c.relationship, c.name, c.pickup, c.livesWith, c.custody,
                               c.emergency, Num(++order), "Cell", c.phone});
        }
        return t;
    }
    Table ClassesTable(const std::set<QByteArray>* only = nullptr) const {
        Table t = Make("Std", "StdKey\tStdSecRef");
        for (const auto& [key, s] : students_)
            if (!only || only->count(key))
                for (const QByteArray& section : s.sections) t.rows.append({key, section});
        return t;
    }
    Table GradesTable(const std::set<GradeKey>* only = nullptr) const {
        Table t = Make("Grd", "GrdStdRef\tGrdSecRef\tGrdBinRef\tGrdKind\tGrdValue");
        for (const auto& [key, value] : grades_)
            if (!only || only->count(key))
                t.rows.append({std::get<0>(key), std::get<1>(key), std::get<2>(key),
                               std::get<3>(key), value});
        return t;
    }
    Table PeriodMarksTable(const std::set<MarkKey>* only = nullptr) const {
        Table t = Make("Att", "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef");
        for (const auto& [key, code] : marks_)
            if (std::get<2>(key) != 0 && (!only || only->count(key)))
                t.rows.append({std::get<0>(key), std::get<1>(key), Num(std::get<2>(key)), code});
        return t;
    }
    Table DailyMarksTable(const std::set<MarkKey>* only = nullptr) const {
        Table t = Make("Att", "AttStdRef\tAttDate\tAttAttCodeRef");
        for (const auto& [key, code] : marks_)
            if (std::get<2>(key) == 0 && (!only || only->count(key)))
                t.rows.append({std::get<0>(key), std::get<1>(key), code});
        return t;
    }
    static Table ConditionsTable(const std::vector<Condition>& conditions) {
        Table t = Make("MedCondit",
                       "MedConditStdRef\tMedConditTypeRef\tMedConditSeverity\tMedConditNote");
        for (const Condition& c : conditions)
            t.rows.append({c.student, c.type, c.severity, c.note});
        return t;
    }
    static Table IncidentsTable(const std::vector<Incident>& incidents) {
        Table t = Make("CndIn",
                       "CndInKey\tCndInDate\tCndInTypeRef\tCndInPerpStdRef\tCndInReferrerStaffRef"
                       "\tCndInContext");
        for (const Incident& i : incidents)
            t.rows.append({i.key, i.date, i.type, i.student, "T105", i.context});
        return t;
    }
    static Table NotesTable(const std::vector<Note>& notes) {
        Table t = Make("Note", "NoteStdRef\tNoteKey\tNoteDate\tNoteTitle\tNoteContent");
        for (const Note& n : notes) t.rows.append({n.student, n.key, n.date, n.title, n.content});
        return t;
    }

    static std::vector<Table> CalendarTables() {
        std::vector<Table> tables;
        Table calendars = Make("Cal", "CalKey\tCalName");
        calendars.rows = {{"HIGH", "RIVERBEND HIGH 2015-16"},
                          {"MIDDLE", "RIVERBEND MIDDLE 2015-16"}};
        tables.push_back(calendars);
        Table terms = Make("Term",
                           "TermKey\tTermCalRef\tTermName\tTermStartDate\tTermEndDate\t"
                           "TermParentTermRef\tTermOrder");
        for (const QByteArray& c : {QByteArray("H"), QByteArray("M")}) {
            const QByteArray cal = c == "H" ? "HIGH" : "MIDDLE";
            terms.rows.append(
                {c + "YR", cal, "SCHOOL YEAR", "20150831", "20160610", c + "YR", "1"});
            terms.rows.append(
                {c + "S1", cal, "SEMESTER ONE", "20150831", "20160115", c + "YR", "2"});
            terms.rows.append(
                {c + "S2", cal, "SEMESTER TWO", "20160119", "20160610", c + "YR", "3"});
        }
        tables.push_back(terms);
        Table bins = Make("Bin", "BinKey\tBinName\tBinCode\tBinStartDate\tBinEndDate\tBinOrder");
        bins.rows = {{"Q1", "QUARTER 1", "Q1", "20150831", "20151023", "1"},
                     {"Q2", "QUARTER 2", "Q2", "20151026", "20160115", "2"}};
        tables.push_back(bins);
        Table days = Make("Day", "DayKey\tDayCalRef\tDayCode\tDayOrder");
        days.rows = {
            {"HA", "HIGH", "A", "1"}, {"HB", "HIGH", "B", "2"}, {"MD", "MIDDLE", "D", "1"}};
        tables.push_back(days);
        Table periods = Make("Per", "PerKey\tPerCalRef\tPerName\tPerCode\tPerOrder");
        for (const QByteArray cal : {"HIGH", "MIDDLE"})
            for (int p = 1; p <= 4; ++p)
                periods.rows.append({Num(p), cal, "PERIOD " + Num(p), Num(p), Num(p)});
        tables.push_back(periods);
        Table dates = Make("Cal", "CalKey\tCalDate\tCalDateDayRef\tCalDateAttValue\tCalDateDesc");
        for (const QByteArray cal : {"HIGH", "MIDDLE"}) {
            int turn = 0;
            for (QDate day(2015, 8, 31); day <= QDate(2016, 6, 10); day = day.addDays(1)) {
                if (day.dayOfWeek() > 5) continue;
                if (IsHoliday(day)) {
                    dates.rows.append({cal, Ymd(day), "", "0", "HOLIDAY"});
                    continue;
                }
                const QByteArray kind = cal == "MIDDLE" ? "MD" : turn++ % 2 ? "HB" : "HA";
                dates.rows.append({cal, Ymd(day), kind, "1", ""});
            }
        }
        tables.push_back(dates);
        Table codes = Make("AttCode",
                           "AttCodeKey\tAttCodeCode\tAttCodeName\tAttCodeExcused\tAttCodeAbs\t"
                           "AttCodeTardy");
        codes.rows = {{"A", "A", "UNEXCUSED ABSENCE", "N", "1", "0"},
                      {"E", "E", "EXCUSED ABSENCE", "Y", "1", "0"},
                      {"T", "T", "TARDY", "N", "0", "1"}};
        tables.push_back(codes);
        Table conduct =
            Make("CndInType", "CndInTypeKey\tCndInTypeCode\tCndInTypeName\tCndInTypePositive");
        conduct.rows = {{"FIGHT", "FT", "FIGHTING", "N"},
                        {"DISR", "DS", "CLASSROOM DISRUPTION", "N"},
                        {"HELP", "HP", "HELPING OTHERS", "Y"}};
        tables.push_back(conduct);
        Table medical = Make("MedConditType", "MedConditTypeKey\tMedConditTypeName");
        medical.rows = {{"ASTH", "Asthma"}, {"DIAB", "Type 1 diabetes"}, {"ALLERGY", "Allergy"}};
        tables.push_back(medical);
        return tables;
    }

    std::vector<Table> EnrolmentTables() const {
        Table staff = Make("Tch", "TchKey\tTchLastName\tTchFirstName\tTchCalRef");
        const char* const names[] = {"HALVERSON", "ABERNATHY", "Tanaka",    "Osei",   "Brandt",
                                     "Delgado",   "Carter",    "Lindqvist", "Mwangi", "Ortiz"};
        for (int t = 0; t < 10; ++t)
            staff.rows.append({"T" + Num(101 + t), names[t], "Pat", t < 6 ? "HIGH" : "MIDDLE"});
        Table courses = Make("Crs", "CrsKey\tCrsName");
        Table sections = Make("Sec",
                              "SecKey\tSecCrsRef\tSecName\tSecCalRef\tSecTermRef\tSecDayRef\t"
                              "SecPerRef\tSecTchRef");
        for (const Course& c : Courses()) {
            courses.rows.append({c.key, c.name});
            for (const char* n : {"-1", "-2"}) {
                const QByteArray key = c.key + n;
                sections.rows.append({key, c.key, c.name, c.calendar,
                                      c.calendar == "HIGH" ? "HYR" : "MYR", c.day, Num(c.period),
                                      TeacherOf(key, c.calendar)});
            }
        }
        return {staff, courses, sections, ClassesTable()};
    }

    std::vector<Extract> FullExport() const {
        std::vector<Extract> extracts;
        extracts.push_back(
            {"01-calendar", "the calendars with their terms and the lists", CalendarTables()});
        extracts.push_back({"02-students",
                            "the students with their addresses and lockers",
                            {StudentsTable(), AddressesTable(), LockersTable()}});
        extracts.push_back({"03-contacts", "the students' contacts", {ContactsTable()}});
        extracts.push_back({"04-enrolment", "the staff with the courses and sections and classes",
                            EnrolmentTables()});
        extracts.push_back({"05-grades", "grades", {GradesTable()}});
        extracts.push_back(
            {"06-attendance", "period and daily marks", {PeriodMarksTable(), DailyMarksTable()}});
        extracts.push_back({"07-medical", "medical conditions", {ConditionsTable(conditions_)}});
        extracts.push_back({"08-conduct", "conduct incidents", {IncidentsTable(incidents_)}});
        extracts.push_back({"09-notes", "notes", {NotesTable(notes_)}});
        return extracts;
    }

    Extract UpdateExtract(const Delta& d) const {
        Extract update{"update", "the changes of the day", {}};
        const std::vector<Table> tables = {StudentsTable(&d.students),
                                           AddressesTable(&d.addresses),
                                           LockersTable(&d.lockers),
                                           ContactsTable(&d.contacts),
                                           ClassesTable(&d.classes),
                                           GradesTable(&d.grades),
                                           PeriodMarksTable(&d.marks),
                                           DailyMarksTable(&d.marks),
                                           ConditionsTable(d.conditions),
                                           IncidentsTable(d.incidents),
                                           NotesTable(d.notes)};
        for (const Table& t : tables)
            if (!t.rows.isEmpty()) update.tables.push_back(t);
        return update;
    }

    std::mt19937 rng_;
    std::map<QByteArray, Student> students_;
    std::map<MarkKey, QByteArray> marks_;
    std::map<GradeKey, QByteArray> grades_;
    std::vector<Condition> conditions_;
    std::vector<Incident> incidents_;
    std::vector<Note> notes_;
    std::vector<Event> events_;
    // Students an event named already: each event names a student of its own.
    std::set<QByteArray> used_;
    std::map<QByteArray, QByteArray> dropped_;
    std::vector<NightFiles> nights_;
};

// ---- the writers ----

// What an export tool writes for a table without rows.
enum class EmptyTable {
    HeaderAlone,   // its header and "*"
    NoHeader,      // nothing; an extract of nothing else keeps its comment and export date
    CommentAlone,  // nothing; an extract of nothing else holds its comment line alone
    ZeroBytes      // nothing; an extract of nothing else is a file of no bytes
};
enum class Grouping { BySubject, OneExtract, ByTable };
enum class Names {
    Fixed,         // "05-grades.kxe", written over
    DatedRemoved,  // "05-grades-20151015.kxe", the last export's copies removed
    DatedKept      // the same, the last export's copies kept beside tonight's
};
// How the students' file (the students' own table, their addresses and lockers) is written.
enum class StudentsFile {
    AsExported,
    SpreadsheetFirst,  // saved by a spreadsheet (leading zeros of the keys gone), read first
    SpreadsheetLast,   // the same, read after every other extract
    Last               // as exported, read after every other extract
};

// How one export tool writes the school's nights. The default is the plain writer.
struct Habit {
    const char* name;
    // ---- the bytes of every file it writes, updates too ----
    QByteArray lineEnd = "\r\n";
    bool lastLineEnd = true;  // a line end after the last line
    bool ctrlZ = false;       // a Ctrl-Z after the last line, as old DOS tools end text
    bool byteOrderMark = false;
    bool windows1252 = false;
    bool csv = false;  // comma-separated, fields quoted as spreadsheets quote them
    bool reversedColumns = false;
    bool unknownColumn = false;     // a column the program does not know, second in every table
    bool paddedReferences = false;  // student references (the *StdRef columns) with one more zero
    // ---- the files of a full export ----
    EmptyTable empty = EmptyTable::HeaderAlone;
    Grouping grouping = Grouping::BySubject;
    bool namesWithAddresses = false;  // the students' names and addresses in one table
    Names names = Names::Fixed;
    bool emptyExtractsNotWritten = false;
    bool undated = false;             // no "#pragma exportdate" line
    bool onlyChangedWritten = false;  // a file whose bytes did not change is not written again
    StudentsFile students = StudentsFile::AsExported;
    bool classesStripped = false;  // the classes (StdKey StdSecRef) keyed without leading zeros
};

inline QByteArray WithoutLeadingZeros(const QByteArray& value) {
    for (const char c : value)
        if (c < '0' || c > '9') return value;
    int zeros = 0;
    while (zeros < value.size() - 1 && value.at(zeros) == '0') ++zeros;
    return value.mid(zeros);
}

// Every value of the columns `keep` accepts, through `change`.
template <typename Keep, typename Change>
void EditColumns(Table& table, Keep keep, Change change) {
    for (int c = 0; c < table.columns.size(); ++c) {
        if (!keep(table.columns.at(c))) continue;
        for (Row& row : table.rows)
            if (c < row.size()) row[c] = change(row.at(c));
    }
}

inline QByteArray CsvField(const QByteArray& value) {
    const bool quoted =
        value.contains(',') || value.contains('"') || value.startsWith(' ') || value.endsWith(' ');
    if (!quoted) return value;
    QByteArray inner = value;
    return '"' + inner.replace("\"", "\"\"") + '"';
}

// Writes the school's nights into a data folder as one habit's tool writes them.
class Writer {
public:
    Writer(const School& school, const Habit& habit, const QString& folder)
        : school_(school), habit_(habit), folder_(folder) {}

    // The night's files, written before the night's run: the full export at 18:00 of its day,
    // or the update at 17:00, each with that modification time. False when a file could not be
    // written or removed.
    bool WriteNight(int night) {
        const QDate day = School::DayOf(night);
        switch (School::WritesOn(night)) {
            case Writes::Nothing:
                return true;
            case Writes::Update: {
                Extract update = school_.UpdateOf(night);
                for (Table& t : update.tables) Pad(t);
                const QByteArray pragma = "#pragma update " + Ymd(day) + "170000";
                return Write("Updates/" + QString::fromLatin1(Ymd(day)) + ".kxu",
                             Bytes(update, pragma, false), QDateTime(day, QTime(17, 0)));
            }
            case Writes::Export:
                break;
        }
        std::set<QString> tonight;
        const QByteArray pragma = habit_.undated ? QByteArray() : "#pragma exportdate " + Ymd(day);
        for (const Extract& extract : Arrange(school_.ExportOf(night))) {
            bool empty = true;
            for (const Table& t : extract.tables) empty = empty && t.rows.isEmpty();
            if (empty && habit_.emptyExtractsNotWritten) continue;
            const QString name =
                extract.stem +
                (habit_.names == Names::Fixed ? QString() : "-" + QString::fromLatin1(Ymd(day))) +
                ".kxe";
            tonight.insert(name);
            const QByteArray bytes = Bytes(extract, pragma, true);
            if (habit_.onlyChangedWritten && written_.count(name) && written_[name] == bytes)
                continue;
            if (!Write(name, bytes, QDateTime(day, QTime(18, 0)))) return false;
            written_[name] = bytes;
        }
        // The tool cleans up what it wrote before, but the last export's copies where it keeps
        // them beside tonight's.
        for (auto at = written_.begin(); at != written_.end();) {
            const bool kept = tonight.count(at->first) ||
                              (habit_.names == Names::DatedKept && lastExport_.count(at->first));
            if (kept) {
                ++at;
                continue;
            }
            if (!QFile::remove(folder_ + "/" + at->first)) return false;
            at = written_.erase(at);
        }
        lastExport_ = tonight;
        return true;
    }

private:
    bool Write(const QString& name, const QByteArray& bytes, const QDateTime& when) const {
        const QString path = folder_ + "/" + name;
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return false;
        // Written out first: a write after the time is set would move it again.
        return file.flush() && file.setFileTime(when, QFileDevice::FileModificationTime);
    }

    void Pad(Table& table) const {
        if (!habit_.paddedReferences) return;
        EditColumns(
            table, [](const QByteArray& column) { return column.endsWith("StdRef"); },
            [](const QByteArray& value) { return "0" + value; });
    }

    // The export's extracts as the habit's tool lays them out.
    std::vector<Extract> Arrange(std::vector<Extract> extracts) const {
        for (Extract& extract : extracts) {
            const bool studentsFile = extract.stem == "02-students";
            if (studentsFile && habit_.namesWithAddresses) {
                // The addresses' columns beside the names'; both tables list every student in
                // the same order.
                Table& names = extract.tables.at(0);
                const Table addresses = extract.tables.at(1);
                names.columns += addresses.columns.mid(1);
                for (int r = 0; r < names.rows.size(); ++r)
                    names.rows[r] += addresses.rows.at(r).mid(1);
                extract.tables.erase(extract.tables.begin() + 1);
            }
            const bool spreadsheet = habit_.students == StudentsFile::SpreadsheetFirst ||
                                     habit_.students == StudentsFile::SpreadsheetLast;
            for (Table& table : extract.tables) {
                const bool classes = table.columns == Row{"StdKey", "StdSecRef"};
                if ((studentsFile && spreadsheet) || (classes && habit_.classesStripped))
                    EditColumns(
                        table, [](const QByteArray& column) { return column == "StdKey"; },
                        WithoutLeadingZeros);
                if (!studentsFile) Pad(table);
            }
            if (studentsFile && habit_.students == StudentsFile::SpreadsheetFirst)
                extract.stem = "00-students";
            if (studentsFile && (habit_.students == StudentsFile::SpreadsheetLast ||
                                 habit_.students == StudentsFile::Last))
                extract.stem = "99-students";
        }
        if (habit_.grouping == Grouping::OneExtract) {
            Extract one{"school", "the whole export", {}};
            for (const Extract& extract : extracts)
                one.tables.insert(one.tables.end(), extract.tables.begin(), extract.tables.end());
            return {one};
        }
        if (habit_.grouping == Grouping::ByTable) {
            std::vector<Extract> split;
            for (const Extract& extract : extracts)
                for (std::size_t t = 0; t < extract.tables.size(); ++t)
                    split.push_back(
                        {extract.stem + "-" + QString::number(t + 1).rightJustified(2, '0'),
                         extract.about,
                         {extract.tables[t]}});
            return split;
        }
        return extracts;
    }

    QByteArray Line(Row fields, const QByteArray& prefix, bool header, int index) const {
        if (habit_.unknownColumn) {
            const QByteArray colours[] = {"Blue", "Green", "", "Red"};
            fields.insert(1, header ? prefix + "FavouriteColour" : colours[index % 4]);
        }
        if (habit_.reversedColumns) std::reverse(fields.begin(), fields.end());
        if (!habit_.csv) return fields.join('\t');
        for (QByteArray& field : fields) field = CsvField(field);
        return fields.join(',');
    }

    // The file of an extract: its comment, its pragma line (none when empty) and its tables.
    QByteArray Bytes(const Extract& extract, const QByteArray& pragma, bool full) const {
        QList<QByteArray> lines = {"// Riverbend: " + extract.about};
        if (!pragma.isEmpty()) lines.append(pragma);
        bool anyTable = false;
        for (const Table& table : extract.tables) {
            if (table.rows.isEmpty() && habit_.empty != EmptyTable::HeaderAlone) continue;
            anyTable = true;
            lines.append(Line(table.columns, table.prefix, true, 0));
            for (int r = 0; r < table.rows.size(); ++r)
                lines.append(Line(table.rows.at(r), table.prefix, false, r));
            lines.append("*");
        }
        if (full && !anyTable && habit_.empty == EmptyTable::ZeroBytes) return QByteArray();
        if (full && !anyTable && habit_.empty == EmptyTable::CommentAlone) lines = lines.mid(0, 1);
        QByteArray bytes = lines.join(habit_.lineEnd);
        if (habit_.lastLineEnd) bytes += habit_.lineEnd;
        if (habit_.ctrlZ) bytes += '\x1a';
        // Every letter of the school's names (é, ñ, ü) has the same code in Windows-1252 as in
        // Latin-1.
        if (habit_.windows1252) bytes = QString::fromUtf8(bytes).toLatin1();
        if (habit_.byteOrderMark) bytes.prepend("\xef\xbb\xbf");
        return bytes;
    }

    const School& school_;
    Habit habit_;
    QString folder_;
    // The full extracts the tool has written and not removed, with their bytes.
    std::map<QString, QByteArray> written_;
    std::set<QString> lastExport_;
};

}  // namespace habits
