#pragma once
// A school year (1 September 2014 to 30 June 2015) made from a seed, for checks of the attendance
// Augurons against the extract's own lines. Its calendars each carry one shape a school exports:
//   PD  plain: A and B days in turn, periods P1-P4
//   DY  daily attendance by morning and afternoon time frames
//   LW  listed days that begin a month after its term
//   WK  teacher work days (no attendance) listed before the first school day
//   RO  B days run the periods in another order (P3 P4 P1 P2)
//   UT  besides its dated term, one without dates and one with a start alone
//   NR  one school day listed without a rotation day
// Students take period attendance (DY's daily); some move to another calendar at the end of the
// extract after marks made under their first one. Marks come by period, over a range of periods
// (now and then reversed), by time slot, over a range of slots, by day and time frame (whole and
// half days), as Present in every slot and with a code the code table lacks.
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
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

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
    };

    // What one line says about one student's attendance on one date.
    struct Mark {
        QDate date;
        QString calendar;  // the calendar whose periods or time frames the line names
        bool daily = false;
        double absent = 0;  // daily: the day's absence; period: 1 for an absence
        bool tardy = false;
        bool excused = false;
        int classes = 0;      // the slots a period line covers
        bool bySlot = false;  // names time slots, which every calendar has
    };
    struct Student {
        QString key;
        QString calendar;  // the calendar the extract leaves the student in
        QDate entered;
        std::vector<Mark> marks;
    };
    struct Calendar {
        QString key;
        std::vector<QDate> schoolDays;  // listed days that take attendance, in order
    };

    static QDate Today() { return QDate(2015, 6, 19); }

    AttendanceSchool(std::uint32_t seed, int students, const Features& features)
        : features_(features) {
        Make(seed, students);
    }

    bool WriteFull(const QString& folder) const {
        const QString path = folder + "/school.kxe";
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text_) == text_.size();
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
    };

    static QByteArray D(const QDate& date) { return date.toString("yyyyMMdd").toLatin1(); }
    static QByteArray N(int n) { return QByteArray::number(n); }

    void Make(std::uint32_t seed, int studentCount) {
        std::mt19937 rng(seed);
        auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        const QDate first(2014, 9, 1), last(2015, 6, 30), noRotation(2015, 3, 2);
        std::vector<Shape> shapes = {{"PD", first, false, false, false, false, false}};
        if (features_.mixedDailyAndPeriod)
            shapes.push_back({"DY", first, false, false, false, false, true});
        if (features_.laterListedWindow)
            shapes.push_back({"LW", QDate(2014, 10, 1), false, false, false, false, false});
        if (features_.workDaysFirst)
            shapes.push_back({"WK", first, true, false, false, false, false});
        if (features_.rotatingOrders)
            shapes.push_back({"RO", first, false, true, false, false, false});
        if (features_.undatedTerms)
            shapes.push_back({"UT", first, false, false, true, false, false});
        if (features_.dayWithoutRotation)
            shapes.push_back({"NR", first, false, false, false, true, false});

        QByteArray cals = "CalKey\tCalName\r\n";
        QByteArray terms = "TermKey\tTermCalRef\tTermStartDate\tTermEndDate\r\n";
        QByteArray days = "DayKey\tDayCalRef\r\n";
        QByteArray periods = "PerKey\tPerCalRef\tPerOrder\r\n";
        QByteArray tumbles = "TumKey\tTumName\tTumPerOrder\tTumPerRef\r\n";
        QByteArray frames = "TimeFrameKey\tTimeFrameCalRef\tTimeFrameOrder\r\n";
        QByteArray dates = "CalKey\tCalDate\tCalDateDayRef\tCalDateAttValue\tCalDateTumRef\r\n";
        for (const Shape& s : shapes) {
            const QByteArray k = s.key;
            cals += k + "\t" + k + " CALENDAR\r\n";
            terms += k + "YR\t" + k + "\t" + D(first) + "\t" + D(last) + "\r\n";
            if (s.undated)
                terms +=
                    k + "SUM\t" + k + "\t\t\r\n" + k + "OPEN\t" + k + "\t" + D(first) + "\t\r\n";
            days += k + "A\t" + k + "\r\n" + k + "B\t" + k + "\r\n";
            for (int p = 1; p <= 4; ++p)
                periods += k + "P" + N(p) + "\t" + k + "\t" + N(p) + "\r\n";
            if (s.rotating)
                for (int i = 0; i < 4; ++i)
                    tumbles += k + "ROT\tROTATED\t" + N(i + 1) + "\t" + k + "P" +
                               N(1 + (i + 2) % 4) + "\r\n";
            if (s.daily) frames += k + "AM\t" + k + "\t1\r\n" + k + "PM\t" + k + "\t2\r\n";
            if (s.workDays)
                for (QDate d(2014, 8, 25); d < first; d = d.addDays(1))
                    dates += k + "\t" + D(d) + "\t" + k + "A\t0\t\r\n";
            Calendar& cal = calendars_[QString::fromLatin1(k)];
            cal.key = QString::fromLatin1(k);
            int turn = 0;
            for (QDate d = s.listedFrom; d <= last; d = d.addDays(1)) {
                if (d.dayOfWeek() > 5) continue;
                const bool b = turn++ % 2 == 1;
                const QByteArray day =
                    s.noRotationDay && d == noRotation ? QByteArray() : k + (b ? "B" : "A");
                dates += k + "\t" + D(d) + "\t" + day + "\t1\t" +
                         (s.rotating && b ? k + "ROT" : QByteArray()) + "\r\n";
                // A day without a rotation day is no school day to the Augurons' counts.
                if (!day.isEmpty()) cal.schoolDays.push_back(d);
            }
        }

        // All weekdays of the year, for marks on days a calendar may not take attendance.
        std::vector<QDate> weekdays;
        for (QDate d = first; d <= last; d = d.addDays(1))
            if (d.dayOfWeek() <= 5 && d <= Today()) weekdays.push_back(d);

        QByteArray people = "StdKey\tStdLastName\tStdCalRef\tStdEnterDate\r\n";
        QByteArray moves = "StdKey\tStdCalRef\r\n";
        QByteArray byPeriod = "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\r\n";
        QByteArray byPeriods =
            "AttStdRef\tAttDate\tAttStartPerRef\tAttEndPerRef\tAttAttCodeRef\r\n";
        QByteArray bySlot = "AttStdRef\tAttDate\tAttTimeSlot\tAttAttCodeRef\r\n";
        QByteArray bySlots =
            "AttStdRef\tAttDate\tAttStartTimeSlot\tAttEndTimeSlot\tAttAttCodeRef\r\n";
        QByteArray byDay = "AttStdRef\tAttDate\tAttTimeFrameRef\tAttAbs\tAttExcused\r\n";
        for (int i = 0; i < studentCount; ++i) {
            const Shape& shape =
                shapes[static_cast<std::size_t>(pick(static_cast<int>(shapes.size())))];
            Student student;
            student.key = QString::number(20000 + i);
            const QByteArray key = student.key.toLatin1();
            student.calendar = QString::fromLatin1(shape.key);
            student.entered = first;
            people += key + "\tSTUDENT" + N(i) + "\t" + shape.key + "\t" + D(first) + "\r\n";
            // A period student of PD or LW may move to the other (or to WK) after the autumn.
            QByteArray movedTo;
            if (features_.movingStudents && !shape.daily && pick(6) == 0) {
                const char* targets[] = {"PD", "LW", "WK"};
                const QByteArray to = targets[pick(3)];
                if (to != shape.key && calendars_.count(QString::fromLatin1(to))) movedTo = to;
            }
            std::set<QDate> used;
            // No marks; many in the last two weeks; many in the first thirty school days; or a
            // few anywhere, mostly in those two spans.
            const int profile = pick(8);
            const int count = profile < 2 ? 0 : profile < 4 ? 12 : 3 + pick(6);
            for (int m = 0; m < count; ++m) {
                const std::vector<QDate>& school = calendars_[student.calendar].schoolDays;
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
                // A mover's marks before November are made under the first calendar.
                const bool underFirst = movedTo.isEmpty() || date < QDate(2014, 11, 1);
                const QByteArray cal = underFirst ? QByteArray(shape.key) : movedTo;
                const QByteArray head = key + "\t" + D(date) + "\t";
                Mark mark;
                mark.date = date;
                mark.calendar = QString::fromLatin1(cal);
                if (shape.daily) {
                    mark.daily = true;
                    mark.excused = pick(5) == 0;
                    const QByteArray ex = mark.excused ? "Y" : "N";
                    switch (pick(4)) {
                        case 0:  // the whole day, morning and afternoon
                            byDay += head + cal + "AM\t1\t" + ex + "\r\n" + head + cal + "PM\t1\t" +
                                     ex + "\r\n";
                            mark.absent = 1;
                            break;
                        case 1:  // half a day
                            byDay += head + cal + (pick(2) ? "AM" : "PM") + "\t0.5\t" + ex + "\r\n";
                            mark.absent = 0.5;
                            break;
                        case 2:  // one time frame absent
                            byDay += head + cal + "AM\t1\t" + ex + "\r\n";
                            mark.absent = 1;
                            break;
                        default:  // present
                            byDay += head + cal + "AM\t0\tN\r\n" + head + cal + "PM\t0\tN\r\n";
                            break;
                    }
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
                switch (pick(5)) {
                    case 0: {
                        byPeriod += head + cal + "P" + N(1 + pick(4)) + "\t" + code + "\r\n";
                        mark.classes = 1;
                        break;
                    }
                    case 1: {
                        int a = 1 + pick(3);
                        int b = a + 1 + pick(4 - a);
                        mark.classes = b - a + 1;
                        if (features_.reversedRanges && pick(3) == 0) std::swap(a, b);
                        byPeriods += head + cal + "P" + N(a) + "\t" + cal + "P" + N(b) + "\t" +
                                     code + "\r\n";
                        break;
                    }
                    case 2: {
                        bySlot += head + N(pick(4)) + "\t" + code + "\r\n";
                        mark.classes = 1;
                        mark.bySlot = true;
                        break;
                    }
                    case 3: {
                        const int a = pick(3);
                        const int b = a + 1 + pick(3 - a);
                        bySlots += head + N(a) + "\t" + N(b) + "\t" + code + "\r\n";
                        mark.classes = b - a + 1;
                        mark.bySlot = true;
                        break;
                    }
                    default: {
                        // Present in every slot of the day.
                        byPeriods += head + cal + "P1\t" + cal + "P4\tP\r\n";
                        mark.absent = 0;
                        mark.tardy = false;
                        mark.excused = false;
                        mark.classes = 4;
                        break;
                    }
                }
                student.marks.push_back(mark);
            }
            if (!movedTo.isEmpty()) {
                moves += key + "\t" + movedTo + "\r\n";
                student.calendar = QString::fromLatin1(movedTo);
            }
            students_.push_back(student);
        }
        const QByteArray end = "*\r\n";
        text_ = cals + end + terms + end + days + end + periods + end + tumbles + end + frames +
                end + dates + end +
                "AttCodeKey\tAttCodeCode\tAttCodeExcused\tAttCodeAbs\tAttCodeTardy\r\n"
                "A\tA\tN\t1\t0\r\nE\tE\tY\t1\t0\r\nT\tT\tN\t0\t1\r\nP\tP\tN\t0\t0\r\n" +
                end + people + end + byPeriod + end + byPeriods + end + bySlot + end + bySlots +
                end + byDay + end + moves + end;
    }

    Features features_;
    QByteArray text_;
    std::vector<Student> students_;
    std::map<QString, Calendar> calendars_;
};

}  // namespace e2e
