#pragma once
// A school year (1 September 2014 to 30 June 2015) made from a seed, sent over three nights (the
// full export of 1 June, then an update on 10 and on 19 June), for checks of the attendance
// Augurons against the extract's own lines. Its calendars each carry one shape a school exports:
//   PD  plain: A and B days in turn, periods P1-P4
//   DY  daily attendance by morning and afternoon time frames
//   LW  listed days that begin a month after its term
//   WK  teacher work days (no attendance) listed before the first school day
//   RO  B days run the periods in another order (P3 P4 P1 P2)
//   UT  besides its dated term, one without dates and one with a start alone
//   NR  one school day listed without a rotation day
//   SH, SI  two calendars whose periods share the keys 1-4
// and, where asked, other keys shared by calendars: SH and SI (and SJ) rotating by one tumble ROT,
// holding one term YR, one pair of rotation days A and B; daily calendars DH and DI (and DJ) with
// one pair of time frames AM and PM.
// Students take period attendance (DY's daily); some move to another calendar at the end of the
// export, or by the first update, after marks made under their first one; some left in January,
// some of those came back in February; some entered in January. Marks come by period, over a
// range of periods (now and then reversed), by time slot, over a range of slots, by section (one
// the student takes or one he left), by day and time frame (whole and half days), as Present in
// every slot, with a code the code table lacks, with an excused flag of their own (given, or
// left empty), through a lookup table (which lacks one code), from the year before, beside daily
// marks of the same student, and under a key that lost its leading zero or that no student has.
//
// What the extract says is kept beside it, so that a check can tell what each student's
// attendance Augurons must be without reading the program's tables.
#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "tests/app/test_files.h"

namespace e2e {

class AttendanceSchool {
public:
    struct Features {
        bool mixedDailyAndPeriod = true;  // calendar DY
        bool laterListedWindow = true;    // LW
        bool workDaysFirst = true;        // WK
        bool rotatingOrders = true;       // RO
        bool undatedTerms = true;         // UT
        bool dayWithoutRotation = true;   // NR
        bool movingStudents = true;
        bool reversedRanges = true;
        bool sharedPeriodKeys = true;  // SH and SI
        bool sharedTumbleKey = false;  // SH and SI rotate by one tumble ROT of the shared periods
        bool sharedTermKey = false;    // SH and SI hold the term YR, their sections too
        bool sharedDayKeys = false;    // SH and SI name their days A and B
        bool sharedFrameKeys = false;  // DH and DI, daily, by time frames AM and PM
        bool thirdCalendar = false;    // SJ (and DJ) share the keys of SH (and DH) too
        bool movesBetweenSharing = false;  // a student of SH, SI or SJ moves to another of them
        bool sections = true;
        bool leaversAndReentries = true;
        bool previousYear = true;
        bool mixedForms = true;       // daily marks beside a period student's own
        bool flagsAndLookups = true;  // AttExcused given or empty, codes through a lookup table
        bool strayKeys = true;        // keys that lost a zero, keys of nobody
    };

    static constexpr int kNights = 3;

    // What one line says about one student's attendance on one date.
    struct Mark {
        QDate date;
        int night = 0;  // the export (0) or the update (1, 2) that sends it
        // The calendar whose periods or sections the line names; empty for time slots and days,
        // which the student's calendar of the night holds.
        QString calendar;
        bool daily = false;
        double absent = 0;  // daily: the day's absence; else 1 for an absence
        bool tardy = false;
        bool excused = false;
        bool unknown = false;  // a code the program cannot read
        int classes = 0;       // the slots a line covers
    };
    struct Student {
        QString key;
        std::array<QString, kNights> calendars;  // the calendar of each night
        QDate entered;
        bool active = true;
        std::vector<Mark> marks;
    };
    struct Calendar {
        QString key;
        std::vector<QDate> schoolDays;  // listed days that take attendance, in order
        QDate rangeStart;               // the first day the calendar holds
        QDate rangeEnd;
    };

    // The nights' clocks, the last of which is Today.
    static QDate Night(int night) {
        static const QDate nights[kNights] = {QDate(2015, 6, 1), QDate(2015, 6, 10),
                                              QDate(2015, 6, 19)};
        return nights[night];
    }
    static QDate Today() { return Night(kNights - 1); }
    static QDate YearStart() { return QDate(2014, 9, 1); }

    AttendanceSchool(std::uint32_t seed, int students, const Features& features)
        : features_(features) {
        Make(seed, students);
    }

    // The files of the night: the full export, and the updates sent so far in "Updates".
    bool WriteNight(const QString& folder, int night) const {
        if (!filetest::WriteFile(folder + "/school.kxe", export_)) return false;
        for (int n = 1; n <= night; ++n)
            if (!filetest::WriteFile(folder + "/Updates/night" + QString::number(n) + ".kxu",
                                     updates_[n - 1]))
                return false;
        return true;
    }
    const std::vector<Student>& Students() const { return students_; }
    const Calendar& CalendarOf(const QString& key) const { return calendars_.at(key); }

private:
    struct Shape {
        const char* key;
        QDate listedFrom;
        bool workDays;
        bool rotating;
        bool undated;
        bool noRotationDay;
        bool daily;
        bool sharedKeys;  // one of the calendars that share keys
    };

    static QByteArray D(const QDate& date) { return date.toString("yyyyMMdd").toLatin1(); }
    static QByteArray N(int n) { return QByteArray::number(n); }
    // The key of period n (1-4) of a calendar.
    QByteArray Period(const Shape& s, int n) const {
        return Shared(s, features_.sharedPeriodKeys || features_.sharedTumbleKey)
                   ? N(n)
                   : QByteArray(s.key) + "P" + N(n);
    }
    bool Shared(const Shape& s, bool kind) const { return s.sharedKeys && kind; }
    // The key of a term, day, tumble or time frame of a calendar: the calendar's own, or the one
    // the calendars that share keys of the kind hold.
    QByteArray Own(const Shape& s, bool kind, const char* name) const {
        return Shared(s, kind) ? QByteArray(name) : QByteArray(s.key) + name;
    }

    // The lines of one form of mark, for the export and each update.
    struct Table {
        QByteArray header;
        std::array<QByteArray, kNights> lines;
        QByteArray Of(int night) const {
            return lines[night].isEmpty() ? QByteArray() : header + lines[night] + "*\r\n";
        }
    };

    void Make(std::uint32_t seed, int studentCount) {
        std::mt19937 rng(seed);
        auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        const QDate first = YearStart(), last(2015, 6, 30), noRotation(2015, 3, 2);
        std::vector<Shape> shapes = {{"PD", first, false, false, false, false, false, false}};
        if (features_.mixedDailyAndPeriod)
            shapes.push_back({"DY", first, false, false, false, false, true, false});
        if (features_.laterListedWindow)
            shapes.push_back({"LW", QDate(2014, 10, 1), false, false, false, false, false, false});
        if (features_.workDaysFirst)
            shapes.push_back({"WK", first, true, false, false, false, false, false});
        if (features_.rotatingOrders)
            shapes.push_back({"RO", first, false, true, false, false, false, false});
        if (features_.undatedTerms)
            shapes.push_back({"UT", first, false, false, true, false, false, false});
        if (features_.dayWithoutRotation)
            shapes.push_back({"NR", first, false, false, false, true, false, false});
        const bool sharing =
            features_.sharedTumbleKey || features_.sharedTermKey || features_.sharedDayKeys;
        if (features_.sharedPeriodKeys || sharing) {
            const bool rotating = features_.sharedTumbleKey;
            shapes.push_back({"SH", first, false, rotating, false, false, false, true});
            shapes.push_back({"SI", first, false, rotating, false, false, false, true});
            if (features_.thirdCalendar)
                shapes.push_back({"SJ", first, false, rotating, false, false, false, true});
        }
        if (features_.sharedFrameKeys) {
            shapes.push_back({"DH", first, false, false, false, false, true, true});
            shapes.push_back({"DI", first, false, false, false, false, true, true});
            if (features_.thirdCalendar)
                shapes.push_back({"DJ", first, false, false, false, false, true, true});
        }

        QByteArray cals = "CalKey\tCalName\r\n";
        QByteArray terms = "TermKey\tTermCalRef\tTermStartDate\tTermEndDate\r\n";
        QByteArray days = "DayKey\tDayCalRef\r\n";
        QByteArray periods = "PerKey\tPerCalRef\tPerOrder\r\n";
        QByteArray tumbles = "TumKey\tTumName\tTumPerOrder\tTumPerRef\r\n";
        QByteArray frames = "TimeFrameKey\tTimeFrameCalRef\tTimeFrameOrder\r\n";
        QByteArray dates = "CalKey\tCalDate\tCalDateDayRef\tCalDateAttValue\tCalDateTumRef\r\n";
        QByteArray sections = "SecKey\tSecName\tSecCalRef\tSecTermRef\tSecPerRef\r\n";
        std::map<QString, const Shape*> shapeOf;
        bool sharedTumbleWritten = false;
        for (const Shape& s : shapes) {
            const QByteArray k = s.key;
            shapeOf[QString::fromLatin1(k)] = &s;
            const QByteArray year = Own(s, features_.sharedTermKey, "YR");
            const QByteArray dayA = Own(s, features_.sharedDayKeys, "A");
            const QByteArray dayB = Own(s, features_.sharedDayKeys, "B");
            const QByteArray rot = Own(s, features_.sharedTumbleKey, "ROT");
            cals += k + "\t" + k + " CALENDAR\r\n";
            terms += year + "\t" + k + "\t" + D(first) + "\t" + D(last) + "\r\n";
            if (s.undated)
                terms +=
                    k + "SUM\t" + k + "\t\t\r\n" + k + "OPEN\t" + k + "\t" + D(first) + "\t\r\n";
            days += dayA + "\t" + k + "\r\n" + dayB + "\t" + k + "\r\n";
            for (int p = 1; p <= 4; ++p) periods += Period(s, p) + "\t" + k + "\t" + N(p) + "\r\n";
            // A tumble names no calendar: one the calendars share is listed once.
            const bool tumbleListed = Shared(s, features_.sharedTumbleKey) && sharedTumbleWritten;
            if (s.rotating && !tumbleListed)
                for (int i = 0; i < 4; ++i)
                    tumbles +=
                        rot + "\tROTATED\t" + N(i + 1) + "\t" + Period(s, 1 + (i + 2) % 4) + "\r\n";
            if (s.rotating && Shared(s, features_.sharedTumbleKey)) sharedTumbleWritten = true;
            if (s.daily)
                frames += Own(s, features_.sharedFrameKeys, "AM") + "\t" + k + "\t1\r\n" +
                          Own(s, features_.sharedFrameKeys, "PM") + "\t" + k + "\t2\r\n";
            if (features_.sections && !s.daily)
                for (int p = 1; p <= 4; ++p)
                    sections += k + "S" + N(p) + "\tSECTION\t" + k + "\t" + year + "\t" +
                                Period(s, p) + "\r\n";
            Calendar& cal = calendars_[QString::fromLatin1(k)];
            cal.key = QString::fromLatin1(k);
            cal.rangeStart = first;
            cal.rangeEnd = last;
            if (s.workDays) {
                for (QDate d(2014, 8, 25); d < first; d = d.addDays(1))
                    dates += k + "\t" + D(d) + "\t" + k + "A\t0\t\r\n";
                cal.rangeStart = QDate(2014, 8, 25);
            }
            int turn = 0;
            for (QDate d = s.listedFrom; d <= last; d = d.addDays(1)) {
                if (d.dayOfWeek() > 5) continue;
                const bool b = turn++ % 2 == 1;
                const QByteArray day = s.noRotationDay && d == noRotation ? QByteArray()
                                       : b                                ? dayB
                                                                          : dayA;
                dates += k + "\t" + D(d) + "\t" + day + "\t1\t" +
                         (s.rotating && b ? rot : QByteArray()) + "\r\n";
                // A day without a rotation day is no school day to the Augurons' counts.
                if (!day.isEmpty()) cal.schoolDays.push_back(d);
            }
        }

        // All weekdays of the year, for marks on days a calendar may not take attendance.
        std::vector<QDate> weekdays;
        for (QDate d = first; d <= last; d = d.addDays(1))
            if (d.dayOfWeek() <= 5 && d <= Today()) weekdays.push_back(d);
        auto nightOf = [](const QDate& date) {
            return date <= Night(0) ? 0 : date <= Night(1) ? 1 : 2;
        };

        QByteArray people = "StdKey\tStdLastName\tStdCalRef\tStdEnterDate\tStdLeaveDate\r\n";
        QByteArray moves = "StdKey\tStdCalRef\r\n";
        QByteArray links = "StdKey\tStdSecRef\r\n";
        QByteArray updateMoves = "StdKey\tStdCalRef\r\n";
        Table byPeriod{"AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\r\n", {}};
        Table byPeriods{"AttStdRef\tAttDate\tAttStartPerRef\tAttEndPerRef\tAttAttCodeRef\r\n", {}};
        Table bySlot{"AttStdRef\tAttDate\tAttTimeSlot\tAttAttCodeRef\r\n", {}};
        Table bySlots{"AttStdRef\tAttDate\tAttStartTimeSlot\tAttEndTimeSlot\tAttAttCodeRef\r\n",
                      {}};
        Table byDay{"AttStdRef\tAttDate\tAttTimeFrameRef\tAttAbs\tAttExcused\r\n", {}};
        Table bySection{"AttStdRef\tAttDate\tAttSecRef\tAttAttCodeRef\r\n", {}};
        Table byWholeDay{"AttStdRef\tAttDate\tAttTimeFrameRef\tAttAttCodeRef\r\n", {}};
        Table withFlag{"AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\tAttExcused\r\n", {}};
        Table byLookup{"AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef@CODES\r\n", {}};
        for (int i = 0; i < studentCount; ++i) {
            const Shape& shape =
                shapes[static_cast<std::size_t>(pick(static_cast<int>(shapes.size())))];
            Student student;
            student.key = QString::number(20000 + i);
            const QByteArray key = student.key.toLatin1();
            const QString home = QString::fromLatin1(shape.key);
            student.calendars.fill(home);
            student.entered = first;
            // Some left in January; some of those came back in February. Some entered in
            // January.
            QByteArray left;
            const int life = features_.leaversAndReentries ? pick(20) : 19;
            if (life == 0) {
                left = "20150115";
                student.active = false;
            } else if (life == 1) {
                left = "20150115";
                student.entered = QDate(2015, 2, 2);
            } else if (life == 2) {
                student.entered = QDate(2015, 1, 12);
            }
            people += key + "\tSTUDENT" + N(i) + "\t" + shape.key + "\t" + D(student.entered) +
                      "\t" + left + "\r\n";
            // A period student of PD or LW may move to the other (or to WK): at the end of the
            // export after the autumn, or by the first update.
            QByteArray movedTo;
            bool byUpdate = false;
            if (features_.movingStudents && !shape.daily && !shape.sharedKeys && pick(6) == 0) {
                const char* targets[] = {"PD", "LW", "WK"};
                const QByteArray to = targets[pick(3)];
                if (to != shape.key && calendars_.count(QString::fromLatin1(to))) movedTo = to;
                byUpdate = pick(2) == 0;
            } else if (features_.movesBetweenSharing && !shape.daily && shape.sharedKeys &&
                       pick(4) == 0) {
                const char* targets[] = {"SH", "SI", "SJ"};
                const QByteArray to = targets[pick(3)];
                if (to != shape.key && calendars_.count(QString::fromLatin1(to))) movedTo = to;
                byUpdate = pick(2) == 0;
            }
            const bool sectioned = features_.sections && !shape.daily && movedTo.isEmpty();
            std::set<int> taken;
            if (sectioned) {
                for (int s = 1; s <= 4; ++s) {
                    if (pick(2) == 0) continue;
                    taken.insert(s);
                    links += key + "\t" + shape.key + "S" + N(s) + "\r\n";
                }
            }
            const bool mixed =
                features_.mixedForms && !shape.daily && movedTo.isEmpty() && pick(3) == 0;
            // Under a key that lost its leading zero: the student of the same number.
            const QByteArray lineKey =
                features_.strayKeys && pick(25) == 0 ? "0" + key : QByteArray(key);

            std::set<QDate> used;
            // No marks; many in the last two weeks; many in the first thirty school days; or a
            // few anywhere, mostly in those two spans.
            const int profile = pick(8);
            const int count = profile < 2 ? 0 : profile < 4 ? 12 : 3 + pick(6);
            for (int m = 0; m < count; ++m) {
                const std::vector<QDate>& school = calendars_[home].schoolDays;
                QDate date;
                const int where = profile == 2 ? 0 : profile == 3 ? 5 : pick(10);
                if (where < 4) {
                    date = Today().addDays(-pick(14));
                } else if (where < 7 && !school.empty()) {
                    date = school[static_cast<std::size_t>(
                        pick(std::min<int>(30, static_cast<int>(school.size()))))];
                } else {
                    date =
                        weekdays[static_cast<std::size_t>(pick(static_cast<int>(weekdays.size())))];
                }
                if (date.dayOfWeek() > 5 || date > Today() || !used.insert(date).second) continue;
                const int night = nightOf(date);
                // A mover's marks before November (or, moved by the update, before it) are
                // made under the first calendar.
                const bool underFirst =
                    movedTo.isEmpty() || (byUpdate ? night == 0 : date < QDate(2014, 11, 1));
                const QByteArray cal = underFirst ? QByteArray(shape.key) : movedTo;
                const Shape& calShape = *shapeOf.at(QString::fromLatin1(cal));
                const QByteArray head = lineKey + "\t" + D(date) + "\t";
                Mark mark;
                mark.date = date;
                mark.night = night;
                if (shape.daily) {
                    const QByteArray am = Own(calShape, features_.sharedFrameKeys, "AM");
                    const QByteArray pm = Own(calShape, features_.sharedFrameKeys, "PM");
                    mark.daily = true;
                    mark.excused = pick(5) == 0;
                    const QByteArray ex = mark.excused ? "Y" : "N";
                    QByteArray& lines = byDay.lines[night];
                    switch (pick(4)) {
                        case 0:  // the whole day, morning and afternoon
                            lines += head + am + "\t1\t" + ex + "\r\n" + head + pm + "\t1\t" + ex +
                                     "\r\n";
                            mark.absent = 1;
                            break;
                        case 1:  // half a day
                            lines += head + (pick(2) ? am : pm) + "\t0.5\t" + ex + "\r\n";
                            mark.absent = 0.5;
                            break;
                        case 2:  // one time frame absent
                            lines += head + am + "\t1\t" + ex + "\r\n";
                            mark.absent = 1;
                            break;
                        default:  // present
                            lines += head + am + "\t0\tN\r\n" + head + pm + "\t0\tN\r\n";
                            break;
                    }
                    student.marks.push_back(mark);
                    continue;
                }
                if (mixed && pick(3) == 0) {
                    // A whole day by the daily form, beside the student's period marks.
                    const bool excused = pick(4) == 0;
                    byWholeDay.lines[night] += head + "\t" + (excused ? "E" : "A") + "\r\n";
                    mark.daily = true;
                    mark.absent = 1;
                    mark.excused = excused;
                    student.marks.push_back(mark);
                    continue;
                }
                // A code: absent, excused absent, tardy, present, or one the table lacks.
                // Absences are likelier for a student with many marks.
                const int c = profile == 2 || profile == 3 ? pick(6) : pick(10);
                const QByteArray code = c < 4   ? "A"
                                        : c < 5 ? "E"
                                        : c < 7 ? "T"
                                        : c < 9 ? "P"
                                                : "UA";
                mark.absent = code == "A" || code == "E" ? 1 : 0;
                mark.tardy = code == "T";
                mark.excused = code == "E";
                mark.unknown = code == "UA";
                mark.calendar = QString::fromLatin1(cal);
                const int form = pick(sectioned ? 9 : features_.flagsAndLookups ? 8 : 6);
                switch (form) {
                    case 0: {
                        byPeriod.lines[night] +=
                            head + Period(calShape, 1 + pick(4)) + "\t" + code + "\r\n";
                        mark.classes = 1;
                        break;
                    }
                    case 1: {
                        int a = 1 + pick(3);
                        int b = a + 1 + pick(4 - a);
                        mark.classes = b - a + 1;
                        if (features_.reversedRanges && pick(3) == 0) std::swap(a, b);
                        byPeriods.lines[night] += head + Period(calShape, a) + "\t" +
                                                  Period(calShape, b) + "\t" + code + "\r\n";
                        break;
                    }
                    case 2: {
                        bySlot.lines[night] += head + N(pick(4)) + "\t" + code + "\r\n";
                        mark.classes = 1;
                        mark.calendar.clear();
                        break;
                    }
                    case 3: {
                        const int a = pick(3);
                        const int b = a + 1 + pick(3 - a);
                        bySlots.lines[night] += head + N(a) + "\t" + N(b) + "\t" + code + "\r\n";
                        mark.classes = b - a + 1;
                        mark.calendar.clear();
                        break;
                    }
                    case 6: {
                        // The line's own excused flag: given, or left empty for the code's.
                        const int flag = pick(3);
                        const QByteArray given = flag == 0 ? "" : flag == 1 ? "Y" : "N";
                        if (flag != 0) mark.excused = flag == 1;
                        withFlag.lines[night] += head + Period(calShape, 1 + pick(4)) + "\t" +
                                                 code + "\t" + given + "\r\n";
                        mark.classes = 1;
                        break;
                    }
                    case 7: {
                        // Through the lookup table, which lacks the tardy: "TD" stays unread. The
                        // updates do not define the table, so there every word stays as sent.
                        const QByteArray word = code == "A"   ? "ABS"
                                                : code == "E" ? "EXC"
                                                : code == "T" ? "TD"
                                                              : code;
                        if (word == "TD" || (night > 0 && word != "P")) {
                            mark.absent = 0;
                            mark.tardy = false;
                            mark.excused = false;
                            mark.unknown = true;
                        }
                        byLookup.lines[night] +=
                            head + Period(calShape, 1 + pick(4)) + "\t" + word + "\r\n";
                        mark.classes = 1;
                        break;
                    }
                    case 8: {
                        // By section: one the student takes, or one he left.
                        const int s = 1 + pick(4);
                        bySection.lines[night] +=
                            head + shape.key + "S" + N(s) + "\t" + code + "\r\n";
                        mark.classes = 1;
                        break;
                    }
                    default: {
                        // Present in every slot of the day.
                        byPeriods.lines[night] +=
                            head + Period(calShape, 1) + "\t" + Period(calShape, 4) + "\tP\r\n";
                        mark.absent = 0;
                        mark.tardy = false;
                        mark.excused = false;
                        mark.unknown = false;
                        mark.classes = 4;
                        break;
                    }
                }
                student.marks.push_back(mark);
            }
            // Marks of the year before, which no Auguron of this year counts.
            if (features_.previousYear && pick(8) == 0) {
                for (const QDate& date :
                     {QDate(2014, 5, 5), QDate(2014, 5, 6), QDate(2014, 5, 7), QDate(2014, 5, 8)}) {
                    Mark mark;
                    mark.date = date;
                    mark.absent = 1;
                    if (shape.daily) {
                        byDay.lines[0] += key + "\t" + D(date) + "\t" +
                                          Own(shape, features_.sharedFrameKeys, "AM") +
                                          "\t1\tN\r\n";
                        mark.daily = true;
                    } else {
                        byPeriod.lines[0] +=
                            key + "\t" + D(date) + "\t" + Period(shape, 1) + "\tA\r\n";
                        mark.calendar = home;
                        mark.classes = 1;
                    }
                    student.marks.push_back(mark);
                }
            }
            if (!movedTo.isEmpty()) {
                const QString to = QString::fromLatin1(movedTo);
                if (byUpdate) {
                    updateMoves += key + "\t" + movedTo + "\r\n";
                    for (int n = 1; n < kNights; ++n) student.calendars[n] = to;
                } else {
                    moves += key + "\t" + movedTo + "\r\n";
                    student.calendars.fill(to);
                }
            }
            students_.push_back(student);
        }
        // Marks of a key no student has.
        if (features_.strayKeys)
            byPeriod.lines[0] += "X999\t" + D(Today().addDays(-20)) + "\tPDP1\tA\r\n";

        const QByteArray end = "*\r\n";
        const QByteArray codes =
            "AttCodeKey\tAttCodeCode\tAttCodeExcused\tAttCodeAbs\tAttCodeTardy\r\n"
            "A\tA\tN\t1\t0\r\nE\tE\tY\t1\t0\r\nT\tT\tN\t0\t1\r\nP\tP\tN\t0\t0\r\n" +
            end;
        const QByteArray lookup = "LutKey\tLutCode\tLutDesc\r\nCODES\tABS\tA\r\nCODES\tEXC\tE\r\n" +
                                  QByteArray("CODES\tP\tP\r\nCODES\tUA\tUA\r\n") + end;
        const Table* tables[] = {&byPeriod,  &byPeriods,  &bySlot,   &bySlots, &byDay,
                                 &bySection, &byWholeDay, &withFlag, &byLookup};
        export_ = "#pragma exportdate " + D(Night(0)) + "\r\n" + cals + end + terms + end + days +
                  end + periods + end + tumbles + end + frames + end + dates + end + sections +
                  end + codes + lookup + people + end + links + end;
        for (const Table* table : tables) export_ += table->Of(0);
        export_ += moves + end;
        for (int n = 1; n < kNights; ++n) {
            QByteArray& update = updates_[n - 1];
            update = "#pragma update " + D(Night(n)) + "080000\r\n" + codes;
            if (n == 1) update += updateMoves + end;
            for (const Table* table : tables) update += table->Of(n);
        }
    }

    Features features_;
    QByteArray export_;
    std::array<QByteArray, kNights - 1> updates_;
    std::vector<Student> students_;
    std::map<QString, Calendar> calendars_;
};

}  // namespace e2e
