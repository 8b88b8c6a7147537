#pragma once
// A school made up on the spot, large enough that a build takes a moment: its students, a month
// of school days and their attendance, and an update extract (version 2) that adds students,
// moves some, makes some inactive and brings a week of new attendance.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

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

private:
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

}  // namespace e2e
