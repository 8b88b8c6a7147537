#pragma once
// A school made up on the spot, large enough that a build takes a moment: its students, a month
// of school days and their attendance, and an update extract (version 2) that adds students,
// moves some, makes some inactive and brings a week of new attendance.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace e2e {

class GeneratedSchool {
public:
    explicit GeneratedSchool(int students) : students_(students) {}

    // Writes version 1's full extracts into folder.
    bool WriteFull(const QString& folder) const {
        // Read in the order of their names: the days and the students before their attendance.
        return Write(folder + "/1-calendar.kxe", Calendar()) &&
               Write(folder + "/2-students.kxe", Students()) &&
               Write(folder + "/3-attendance.kxe", Attendance());
    }
    // The update extract of version 2.
    QByteArray Update() const {
        QByteArray text = "#pragma update 20150601120000\r\n";
        text +=
            "StdKey\tStdNum\tStdFullName\tStdSex\tStdBirthdate\tStdGradeLevel\tStdEnterDate\t"
            "StdActive\tStdLeaveDate\r\n";
        for (int i = students_; i < students_ + students_ / 10; ++i)
            text += StudentLine(i, "20150601", "Y", "");
        for (int i = 0; i < students_; i += 17) text += StudentLine(i, "20140825", "N", "20150529");
        text += "*\r\n";
        text += "StdKey\tStdAddress1\tStdCity\tStdStateProv\tStdZip\r\n";
        for (int i = 0; i < students_; i += 7)
            text += Key(i) + "\t" + QByteArray::number(900 + i) + " New Road\tOsseo\tMN\t55369\r\n";
        text += "*\r\n";
        text += "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\tAttAttReasonRef\r\n";
        for (int i = 0; i < students_; i += 3)
            for (int day = 26; day <= 29; ++day)
                text += Key(i) + "\t201505" + QByteArray::number(day) + "\t" +
                        QByteArray::number(1 + (i + day) % 4) + "\t" + (i % 2 ? "A" : "T") +
                        "\t\r\n";
        text += "*\r\n";
        text += "AttStdRef\tAttDate\tAttTimeFrameRef\tAttAbs\tAttExcused\tAttAttReasonRef\r\n";
        for (int i = 1; i < students_; i += 5) text += Key(i) + "\t20150528\t\t1\tN\t\r\n";
        text += "*\r\n";
        return text;
    }

protected:
    static bool Write(const QString& path, const QByteArray& bytes) {
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    static QByteArray Key(int i) { return QByteArray::number(10000 + i); }
    static QByteArray StudentLine(int i, const char* enter, const char* active, const char* leave) {
        static const char* const kLast[] = {"CARTER", "NGUYEN", "SMITH",  "PATEL",
                                            "OKAFOR", "BRANDT", "DELGADO"};
        static const char* const kFirst[] = {"EMMA", "BAO", "JOHN", "ANIKA", "GRACE", "LUKAS"};
        return Key(i) + "\tS-" + Key(i) + "\t" + kLast[i % 7] + ", " + kFirst[i % 6] + " " +
               QByteArray::number(i) + "\t" + (i % 2 ? "M" : "F") + "\t2003" +
               QByteArray::number(101 + i % 12).mid(1) + QByteArray::number(101 + i % 28).mid(1) +
               "\t0" + QByteArray::number(6 + i % 3) + "\t" + enter + "\t" + active + "\t" + leave +
               "\r\n";
    }
    // The school days of May 2015 (weekdays but the 25th), A and B days in turn.
    static QList<int> Days() {
        QList<int> days;
        for (int day = 1; day <= 29; ++day) {
            const int weekday = (day + 4) % 7;  // 1 May 2015 was a Friday: 5
            if (weekday != 6 && weekday != 0 && day != 25) days.append(day);
        }
        return days;
    }
    static QByteArray Date(int day) { return "201505" + QByteArray::number(100 + day).mid(1); }

private:
    QByteArray Calendar() const {
        QByteArray text =
            "TermKey\tTermName\tTermCode\tTermStartDate\tTermEndDate\tTermParentTermRef\t"
            "TermOrder\r\n"
            "YR\tSCHOOL YEAR\tYR\t20140825\t20150612\tYR\t1\r\n"
            "S2\tSEMESTER TWO\tS2\t20150112\t20150612\tYR\t3\r\n*\r\n"
            "DayKey\tDayCode\tDayOrder\r\nA\tA\t1\r\nB\tB\t2\r\n*\r\n"
            "PerKey\tPerName\tPerCode\tPerStartTime\tPerEndTime\tPerHasAtt\tPerOrder\r\n";
        for (int p = 1; p <= 4; ++p) {
            const QByteArray n = QByteArray::number(p);
            text += n + "\tPERIOD " + n + "\t" + n + "\t" + QByteArray::number(7 + p) + ":00\t" +
                    QByteArray::number(7 + p) + ":50\tY\t" + n + "\r\n";
        }
        text += "*\r\nCalName\tCalKey\tCalDate\tCalDateDayRef\tCalDateAttValue\tCalDateDesc\r\n";
        int turn = 0;
        for (int day : Days())
            text += "MAIN\t\t" + Date(day) + "\t" + (turn++ % 2 ? "B" : "A") + "\t1\t\r\n";
        text += "*\r\n";
        return "#pragma timeformat \"HH:NN\"\r\n" + text;
    }

    QByteArray Students() const {
        QByteArray text =
            "StdKey\tStdNum\tStdFullName\tStdSex\tStdBirthdate\tStdGradeLevel\tStdEnterDate\t"
            "StdActive\tStdLeaveDate\r\n";
        for (int i = 0; i < students_; ++i) text += StudentLine(i, "20140825", "Y", "");
        text += "*\r\nStdKey\tStdAddress1\tStdCity\tStdStateProv\tStdZip\r\n";
        for (int i = 0; i < students_; ++i)
            text += Key(i) + "\t" + QByteArray::number(10 + i) +
                    " Maple Avenue\tMaple Grove\tMN\t"
                    "55311\r\n";
        text += "*\r\n";
        return text;
    }

    QByteArray Attendance() const {
        QByteArray text =
            "AttCodeKey\tAttCodeCode\tAttCodeName\tAttCodeExcused\tAttCodeAbs\tAttCodeTardy\r\n"
            "P\tP\tPRESENT\tY\t0\t0\r\nA\tA\tUNEXCUSED ABSENCE\tN\t1\t0\r\n"
            "E\tE\tEXCUSED ABSENCE\tY\t1\t0\r\nT\tT\tTARDY\tN\t0\t1\r\n*\r\n"
            "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\tAttAttReasonRef\r\n";
        for (int i = 0; i < students_; ++i)
            for (int day : Days())
                if ((i * 31 + day) % 3 != 0)
                    text += Key(i) + "\t" + Date(day) + "\t" + QByteArray::number(1 + day % 4) +
                            "\t" + "AET"[(i + day) % 3] + "\t\r\n";
        text += "*\r\nAttStdRef\tAttDate\tAttTimeFrameRef\tAttAbs\tAttExcused\tAttAttReasonRef\r\n";
        for (int i = 0; i < students_; ++i)
            for (int day : Days())
                if ((i * 7 + day) % 11 == 0)
                    text += Key(i) + "\t" + Date(day) + "\t\t1\t" + (i % 2 ? "Y" : "N") + "\t\r\n";
        text += "*\r\n";
        return text;
    }

    int students_;
};

// A school of several calendars made from a seed, for checks over every attendance mark: one
// calendar with terms whose days come from the marks (TD), one with terms and listed dates (TL),
// and, as features, calendars without terms with and without listed dates (NL, NN). Each has
// periods P1-P4 and rotation days A and B where it lists its dates, else A alone; sections meet on
// one day in one period, and, as features, sections without meetings and sections with a term but
// neither day nor period. Marks come by period, over a range of periods, by time slot, over a range
// of time slotPositions and by section, on school days and, as features, on holidays the listed
// dates leave out and on listed days without attendance. The extract's marks are kept as the check
// reads them.
class VariedSchool : private GeneratedSchool {
public:
    struct Features {
        bool calendarsWithoutTerms = true;
        bool sectionsWithoutMeetings = true;
        bool marksOnUnlistedHolidays = true;
        bool marksOnDaysWithoutAttendance = true;
    };
    // What one line of the extract's attendance covers, and how a log line may name it.
    struct Mark {
        QString student;
        QString calendar;
        QString date;     // YYYYMMDD
        QString section;  // a section mark's section, else empty
        // The places it covers: by period code, else by slot position.
        QStringList periodCodes;
        QList<int> slotPositions;
    };

    VariedSchool(std::uint32_t seed, int students, const Features& features)
        : GeneratedSchool(students), features_(features) {
        Make(seed, students);
    }

    bool WriteFull(const QString& folder) const { return Write(folder + "/school.kxe", text_); }
    const std::vector<Mark>& Marks() const { return marks_; }
    // The calendars that list their dates, with the dates that are school days.
    const std::map<QString, std::set<QString>>& ListedSchoolDays() const { return listed_; }

private:
    struct Cal {
        QByteArray key;
        bool terms;
        bool listed;
    };

    static QByteArray Num(int n) { return QByteArray::number(n); }

    void Make(std::uint32_t seed, int students) {
        std::mt19937 rng(seed);
        auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        std::vector<Cal> cals = {{"TD", true, false}, {"TL", true, true}};
        if (features_.calendarsWithoutTerms) {
            cals.push_back({"NL", false, true});
            cals.push_back({"NN", false, false});
        }
        // The weekdays of 4-29 May 2015; 7 May a holiday the listed dates leave out, 22 May a
        // listed day without attendance.
        std::vector<int> weekdays;
        for (int day = 4; day <= 29; ++day)
            if ((day + 4) % 7 != 6 && (day + 4) % 7 != 0) weekdays.push_back(day);
        const int holiday = 7, noAttendance = 22;

        QByteArray terms = "TermKey\tTermCalRef\tTermStartDate\tTermEndDate\r\n";
        QByteArray days = "DayKey\tDayCalRef\r\n";
        QByteArray periods = "PerKey\tPerCalRef\tPerOrder\r\n";
        QByteArray dates = "CalKey\tCalDate\tCalDateDayRef\tCalDateAttValue\r\n";
        QByteArray sections = "SecKey\tSecCalRef\tSecDayRef\tSecPerRef\r\n";
        QByteArray bare = "SecKey\tSecCalRef\r\n";
        QByteArray sectionTerms = "SecKey\tSecTermRef\r\n";
        std::map<QByteArray, std::vector<QByteArray>> calSections;
        std::map<QByteArray, QByteArray> sectionPeriod;
        for (const Cal& c : cals) {
            if (c.terms) {
                terms += c.key + "T1\t" + c.key + "\t20150504\t20150515\r\n";
                terms += c.key + "T2\t" + c.key + "\t20150518\t20150529\r\n";
            }
            // A calendar whose days come from its marks cannot say which day is which: one
            // rotation day.
            const std::vector<const char*> rotation =
                c.listed ? std::vector<const char*>{"A", "B"} : std::vector<const char*>{"A"};
            for (const char* d : rotation) days += c.key + d + "\t" + c.key + "\r\n";
            for (int p = 1; p <= 4; ++p)
                periods += c.key + "P" + Num(p) + "\t" + c.key + "\t" + Num(p) + "\r\n";
            if (c.listed) {
                int turn = 0;
                for (int day : weekdays) {
                    if (day == holiday) continue;
                    const bool off = day == noAttendance;
                    if (off && !features_.marksOnDaysWithoutAttendance) continue;
                    dates += c.key + "\t" + Date(day) + "\t" + c.key + (turn++ % 2 ? "B" : "A") +
                             "\t" + (off ? "0" : "1") + "\r\n";
                    if (!off) listed_[QString::fromLatin1(c.key)].insert(Date(day));
                }
            }
            for (const char* d : rotation)
                for (int p = 1; p <= 4; ++p) {
                    const QByteArray key = c.key + "S" + d + Num(p);
                    sections += key + "\t" + c.key + "\t" + c.key + d + "\t" + c.key + "P" +
                                Num(p) + "\r\n";
                    calSections[c.key].push_back(key);
                    sectionPeriod[key] = c.key + "P" + Num(p);
                }
            if (features_.sectionsWithoutMeetings) {
                bare += c.key + "NOMEET\t" + c.key + "\r\n";
                calSections[c.key].push_back(c.key + "NOMEET");
                if (c.terms) {
                    bare += c.key + "TERMONLY\t" + c.key + "\r\n";
                    sectionTerms += c.key + "TERMONLY\t" + c.key + "T1\r\n";
                    calSections[c.key].push_back(c.key + "TERMONLY");
                }
            }
        }

        QByteArray people = "StdKey\tStdLastName\tStdCalRef\r\n";
        QByteArray links = "StdKey\tStdSecRef\r\n";
        QByteArray byPeriod = "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\r\n";
        QByteArray byPeriods =
            "AttStdRef\tAttDate\tAttStartPerRef\tAttEndPerRef\tAttAttCodeRef\r\n";
        QByteArray bySlot = "AttStdRef\tAttDate\tAttTimeSlot\tAttAttCodeRef\r\n";
        QByteArray bySlots =
            "AttStdRef\tAttDate\tAttStartTimeSlot\tAttEndTimeSlot\tAttAttCodeRef\r\n";
        QByteArray bySection = "AttStdRef\tAttDate\tAttSecRef\tAttAttCodeRef\r\n";
        for (int i = 0; i < students; ++i) {
            const Cal& c = cals[static_cast<std::size_t>(pick(static_cast<int>(cals.size())))];
            const QByteArray key = Key(i);
            people += key + "\tSTUDENT" + Num(i) + "\t" + c.key + "\r\n";
            const std::vector<QByteArray>& offered = calSections[c.key];
            std::vector<QByteArray> mine;
            for (const QByteArray& s : offered)
                if (pick(3) == 0) mine.push_back(s);
            for (const QByteArray& s : mine) links += key + "\t" + s + "\r\n";
            const int count = 2 + pick(5);
            // The import keeps one record per student, date and first period or slot: a second
            // line there rewrites a range whole. Such lines are left out.
            std::set<QByteArray> starts;
            for (int m = 0; m < count; ++m) {
                // A school day of the calendar, now and then a holiday or a day without
                // attendance when those are features.
                int day =
                    weekdays[static_cast<std::size_t>(pick(static_cast<int>(weekdays.size())))];
                if (day == holiday && !features_.marksOnUnlistedHolidays) day = holiday + 1;
                if (day == noAttendance && !features_.marksOnDaysWithoutAttendance)
                    day = noAttendance + 4;
                const QByteArray date = Date(day);
                const QByteArray code = QByteArray(1, "AETP"[pick(4)]);
                Mark mark{QString::fromLatin1(key),
                          QString::fromLatin1(c.key),
                          QString::fromLatin1(date),
                          QString(),
                          {},
                          {}};
                const QByteArray head = key + "\t" + date + "\t";
                switch (pick(5)) {
                    case 0: {
                        const int p = 1 + pick(4);
                        if (!starts.insert(date + "P" + Num(p)).second) continue;
                        byPeriod += head + c.key + "P" + Num(p) + "\t" + code + "\r\n";
                        mark.periodCodes << QString::fromLatin1(c.key + "P" + Num(p));
                        break;
                    }
                    case 1: {
                        const int first = 1 + pick(3);
                        const int last = first + 1 + pick(4 - first);
                        if (!starts.insert(date + "P" + Num(first)).second) continue;
                        byPeriods += head + c.key + "P" + Num(first) + "\t" + c.key + "P" +
                                     Num(last) + "\t" + code + "\r\n";
                        for (int p = first; p <= last; ++p)
                            mark.periodCodes << QString::fromLatin1(c.key + "P" + Num(p));
                        break;
                    }
                    case 2: {
                        const int slot = pick(4);
                        if (!starts.insert(date + "#" + Num(slot)).second) continue;
                        bySlot += head + Num(slot) + "\t" + code + "\r\n";
                        mark.slotPositions << slot;
                        break;
                    }
                    case 3: {
                        const int first = pick(3);
                        const int last = first + 1 + pick(3 - first);
                        if (!starts.insert(date + "#" + Num(first)).second) continue;
                        bySlots += head + Num(first) + "\t" + Num(last) + "\t" + code + "\r\n";
                        for (int k = first; k <= last; ++k) mark.slotPositions << k;
                        break;
                    }
                    default: {
                        // Mostly a section of the student's, now and then one of the calendar's
                        // that the student is not in.
                        const std::vector<QByteArray>& from =
                            mine.empty() || pick(8) == 0 ? offered : mine;
                        const QByteArray& s =
                            from[static_cast<std::size_t>(pick(static_cast<int>(from.size())))];
                        bySection += head + s + "\t" + code + "\r\n";
                        mark.section = QString::fromLatin1(s);
                        if (sectionPeriod.count(s))
                            mark.periodCodes << QString::fromLatin1(sectionPeriod[s]);
                        break;
                    }
                }
                marks_.push_back(mark);
            }
        }
        const QByteArray end = "*\r\n";
        text_ = terms + end + days + end + periods + end + dates + end + sections + end + bare +
                end + sectionTerms + end +
                "AttCodeKey\tAttCodeCode\tAttCodeName\tAttCodeExcused\tAttCodeAbs\t"
                "AttCodeTardy\r\nP\tP\tPRESENT\tN\t0\t0\r\nA\tA\tUNEXCUSED ABSENCE\tN\t1\t0\r\n"
                "E\tE\tEXCUSED ABSENCE\tY\t1\t0\r\nT\tT\tTARDY\tN\t0\t1\r\n" +
                end + people + end + links + end + byPeriod + end + byPeriods + end + bySlot + end +
                bySlots + end + bySection + end;
    }

    Features features_;
    QByteArray text_;
    std::vector<Mark> marks_;
    std::map<QString, std::set<QString>> listed_;
};

}  // namespace e2e
