// Names arrive as the school sent them, whatever the extract's encoding: every letter of
// Windows-1252, upper and lower case, in UTF-8 with and without a byte-order mark, in
// Windows-1252 and in Mac Roman. An all-capitals name is capitalised letter by letter (accented
// capitals included), a mixed-case one kept, and no field loses its neighbours. One odd byte, line
// end, NUL or quote in a file changes no other value of it, nor do odd shapes side by side in
// every field position of the example school's lines.
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTextCodec>

#include <algorithm>
#include <functional>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

// A letter of Windows-1252 in both cases; a letter without a capital there has 0 as its capital.
struct Letter {
    QChar upper;
    QChar lower;
};

std::vector<Letter> Letters() {
    std::vector<Letter> letters;
    QTextCodec* windows = QTextCodec::codecForName("windows-1252");
    for (int b = 0x20; b <= 0xFF; ++b) {
        const QChar c = windows->toUnicode(QByteArray(1, static_cast<char>(b))).at(0);
        if (!c.isLetter()) continue;
        const QChar upper = c.toUpper();
        const QChar lower = c.toLower();
        const bool upperInCodePage = windows->canEncode(upper);
        if (c.isUpper() && windows->canEncode(lower)) continue;  // listed with its small letter
        letters.push_back({upperInCodePage && upper != lower ? upper : QChar(), lower});
    }
    return letters;
}

struct Encoding {
    const char* prefix;  // of the students' keys
    const char* codec;
    const char* mark;
    const char* lineEnd;
};

class TextAsSentTest : public E2eTest {};

TEST_F(TextAsSentTest, EveryLetterInEveryEncodingIsStoredAsSent) {
    const Encoding encodings[] = {
        {"U", "UTF-8", "", "\r\n"},
        {"B", "UTF-8", "\xEF\xBB\xBF", "\r\n"},
        {"W", "windows-1252", "", "\r\n"},
        {"M", "Apple Roman", "", "\r"},
    };
    const std::vector<Letter> letters = Letters();
    ASSERT_GE(letters.size(), 60u);
    QStringList expected;
    for (const Encoding& encoding : encodings) {
        QTextCodec* codec = QTextCodec::codecForName(encoding.codec);
        ASSERT_NE(codec, nullptr) << encoding.codec;
        const QString end = QString::fromLatin1(encoding.lineEnd);
        QString text = "StdKey\tStdLastName\tStdFirstName\tStdGradeLevel" + end;
        int n = 0;
        for (const Letter& letter : letters) {
            const QString key = QString("%1%2").arg(encoding.prefix).arg(n++, 3, 10, QChar('0'));
            QString last;
            QString first;
            QString storedLast;
            if (!letter.upper.isNull()) {
                // An all-capitals name: capitalised, the letter after a hyphen a capital again.
                last =
                    QString(letter.upper) + "X" + letter.upper + "-" + letter.upper + letter.upper;
                storedLast =
                    QString(letter.upper) + "x" + letter.lower + "-" + letter.upper + letter.lower;
                first = QString("Zo") + letter.lower + letter.upper;
            } else {
                // A letter without a capital in a mixed-case name, kept as it is.
                last = QString("Gro") + letter.lower + "e";
                storedLast = last;
                first = QString("Zo") + letter.lower;
            }
            if (!codec->canEncode(last + first)) continue;  // Mac Roman lacks a few letters
            text += key + "\t" + last + "\t" + first + "\t05" + end;
            expected.append(key + " | " + first + " | " + storedLast + " | 05");
        }
        text += "*" + end;
        QFile file(Data() + "/" + encoding.prefix + ".kxe");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(encoding.mark) + codec->fromUnicode(text));
    }
    const e2e::Result result = Run({"run", "--path={D}"});
    ASSERT_EQ(result.exitCode, 0);
    ExpectStatus("{D}", "Succeeded");
    e2e::ExpectNoRefusal(result);
    // The log says which files were not read in Windows-1252.
    QStringList readAs;
    for (const QString& line : ReadableLogLines()) {
        const int at = line.indexOf("The file '");
        if (at >= 0 && line.contains("' was read as ")) readAs.append(line.mid(at));
    }
    EXPECT_EQ(readAs, Expand(QStringList{"The file '{D}/B.kxe' was read as UTF-8 text.",
                                         "The file '{D}/M.kxe' was read as Mac Roman text.",
                                         "The file '{D}/U.kxe' was read as UTF-8 text."}));
    expected.sort();
    EXPECT_EQ(
        AuguronRows("SELECT admin_key, first_name, last_name, grade_level FROM student_cache"),
        expected);
}

// ---- one odd byte, line end, NUL or quote changes no other value ----

// How a school writes its extracts: an encoding and a line end.
struct Form {
    const char* name;
    const char* codec;
    bool mark;
    const char* lineEnd;
};

void PrintTo(const Form& form, std::ostream* os) {
    *os << form.name;
}

// What the second form of the same text holds on one of its lines: a character in the other
// encoding (in a UTF-8 file the legacy one, Windows-1252 or Mac Roman for a file of CR lines;
// UTF-8 elsewhere), a CR alone inside a line of a file whose lines end in LF or CR LF, a NUL inside
// a value, or a value that begins with an apostrophe written without the quotes around it.
enum class Oddity { None, StrayByte, StrayCr, Nul, Apostrophe };

// A small school in three files of three shapes: its students tab-separated, their contacts
// comma-separated with quoted values, their addresses in fixed widths.
class SchoolText {
public:
    SchoolText(const Form& form, Oddity oddity)
        : form_(form), oddity_(oddity), codec_(QTextCodec::codecForName(form.codec)) {}

    QByteArray Students() const {
        return File({Line("StdKey\tStdLastName\tStdFirstName\tStdGradeLevel"),
                     Line("3001\tM\u00FCller\tZo\u00EB\t04", QString(u'\u00EB')),
                     Line("3002\tN\u00FA\u00F1ez\tJos\u00E9" + StrayCr() + "\t05"),
                     Line("3003\t\u00D3 S\u00FAilleabh\u00E1in\tSiob" + Nul() + "h\u00E1n\t04"),
                     Line("3004\t" + Apostrophe() + "\tGerard\t05")});
    }
    QByteArray Contacts() const {
        return File(
            {Line("ConStdRef,ConKey,ConRelationship,ConLastName,ConFirstName,ConPickup,"
                  "ConLivesWith,ConHasCustody,ConIsEmergency"),
             Line("3001,MOTHER" + StrayCr() + ",\"Mother, guardian\",M\u00FCller,An" + Nul() +
                  "na,Y,Y,Y,Y"),
             Line("3002,FATHER,Father,N\u00FA\u00F1ez,Joaqu\u00EDn,Y,N,Y,N", QString(u'\u00ED')),
             Line("3003,MOTHER,Mother,\u00D3 S\u00FAilleabh\u00E1in,Aoife,N,Y,Y,Y"),
             Line("3004,FATHER,Father," + Apostrophe() + ",Gerard,Y,Y,N,N")});
    }
    QByteArray Addresses() const {
        const auto fixed = [](const QString& key, const QString& street, const QString& city) {
            return key.leftJustified(6) + street.leftJustified(24) + city;
        };
        return File(
            {Line("StdKey:6\tStdAddress1:24\tStdCity:12"),
             Line(fixed("3001", "Bahnhofstra\u00DFe 5", "M\u00FCnster"), QString(u'\u00DF')),
             Line(fixed("3002", "Rue de l'\u00C9glise" + StrayCr(" ") + "5", "Paris")),
             Line(fixed("3003", "L\u00F8kke" + Nul() + "veien 12", "Oslo")),
             Line(fixed("3004", "Oude Gracht 1", "Utrecht"))});
    }

    // The first line holding a character outside ASCII in each file, and the line each oddity
    // stands on in it.
    static constexpr int kFirstAccented[3] = {2, 2, 2};
    static constexpr int kStrayByteLine[3] = {2, 3, 2};
    static constexpr int kStrayCrLine[3] = {3, 2, 3};
    static constexpr int kNulLine[3] = {4, 2, 4};

private:
    QByteArray Encoded(const QString& text) const { return codec_->fromUnicode(text); }
    QByteArray Line(const QString& text, const QString& stray = QString()) const {
        QByteArray line = Encoded(text);
        if (oddity_ == Oddity::StrayByte && !stray.isEmpty()) {
            // In UTF-8 text, a byte of the legacy code page of the file's platform.
            const bool utf8 = QByteArray(form_.codec) == "UTF-8";
            const char* legacy = QByteArray(form_.lineEnd) == "\r" ? "Apple Roman" : "windows-1252";
            line.replace(Encoded(stray), utf8 ? QTextCodec::codecForName(legacy)->fromUnicode(stray)
                                              : stray.toUtf8());
        }
        return line;
    }
    // Inside a line: a CR alone where that is the oddity (in a file whose lines end otherwise; a
    // blank in a value, where it stands for one), else a blank or nothing.
    QString StrayCr(const char* otherwise = "") const {
        return oddity_ == Oddity::StrayCr && QByteArray(form_.lineEnd) != "\r" ? QString("\r")
                                                                               : QString(otherwise);
    }
    QString Nul() const { return oddity_ == Oddity::Nul ? QString(QChar(0)) : QString(); }
    QString Apostrophe() const {
        return oddity_ == Oddity::Apostrophe ? QString("'t Hooft") : QString("\"'t Hooft\"");
    }
    QByteArray File(const QList<QByteArray>& lines) const {
        QByteArray text = form_.mark ? QByteArray("\xEF\xBB\xBF") : QByteArray();
        for (const QByteArray& line : lines) text += line + form_.lineEnd;
        return text + "*" + form_.lineEnd;
    }

    Form form_;
    Oddity oddity_;
    QTextCodec* codec_;
};

class OddTextTest : public E2eTest, public ::testing::WithParamInterface<Form> {
protected:
    void WriteSchool(const SchoolText& school) {
        const std::pair<const char*, QByteArray> files[] = {{"students.kxe", school.Students()},
                                                            {"contacts.kxe", school.Contacts()},
                                                            {"addresses.kxe", school.Addresses()}};
        for (const auto& file : files) {
            QFile out(Data() + "/" + file.first);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            ASSERT_EQ(out.write(file.second), file.second.size());
        }
    }
    // The values of the school's students as the Auguron database holds them.
    QStringList Values() const {
        QStringList rows = AuguronRows(
            "SELECT 'student', admin_key, first_name, last_name, goes_by_name, grade_level, "
            "enter_date FROM student_cache");
        rows += AuguronRows(
            "SELECT 'address', admin_key, address_type, address1, address2 FROM address_cache");
        rows += AuguronRows(
            "SELECT 'contact', admin_key, con_key, name, pickup, lives_with, custody, emergency "
            "FROM student_contact_cache");
        return rows;
    }
    // The "log" lines of level Warning or Error, their messages only.
    QStringList Problems(const e2e::Result& result) const {
        QStringList problems;
        for (const QString& line : result.out)
            if (line.startsWith("log\tWarning") || line.startsWith("log\tError"))
                problems.append(line.section('\t', 4));
        problems.sort();
        return problems;
    }
};

TEST_P(OddTextTest, TheSameTextReadsTheSameWithOneOddityOnAnotherLine) {
    const Form& form = GetParam();
    const bool crLines = QByteArray(form.lineEnd) == "\r";
    ASSERT_NO_FATAL_FAILURE(WriteSchool(SchoolText(form, Oddity::None)));
    const e2e::Result first = Run({"run", "--path={D}"});
    ASSERT_EQ(first.exitCode, 0);
    ExpectStatus("{D}", "Succeeded");
    EXPECT_EQ(Problems(first), QStringList());
    const QStringList values = Values();
    // The names as the school wrote them.
    for (const QString& row :
         {QString("student | 3001 | Zo\u00EB | M\u00FCller | Zo\u00EB | 04 | "),
          QString("student | 3002 | Jos\u00E9 | N\u00FA\u00F1ez | Jos\u00E9 | 05 | "),
          QString("student | 3003 | Siobh\u00E1n | \u00D3 S\u00FAilleabh\u00E1in | "
                  "Siobh\u00E1n | 04 | "),
          QString("student | 3004 | Gerard | 't Hooft | Gerard | 05 | ")})
        EXPECT_TRUE(values.contains(row)) << row.toStdString() << "\n"
                                          << values.join("\n").toStdString();
    for (const QString& text :
         {QString("Bahnhofstra\u00DFe 5"), QString("Rue de l'\u00C9glise 5"),
          QString("L\u00F8kkeveien 12"), QString("Anna M\u00FCller"),
          QString("Joaqu\u00EDn N\u00FA\u00F1ez"), QString("Aoife \u00D3 S\u00FAilleabh\u00E1in"),
          QString("Gerard 't Hooft")})
        EXPECT_TRUE(values.join("\n").contains(text)) << text.toStdString();
    const QStringList augurons = AuguronRows("SELECT * FROM auguron");

    const QString files[3] = {Data() + "/students.kxe", Data() + "/contacts.kxe",
                              Data() + "/addresses.kxe"};
    const QString singleByte = crLines ? "Mac Roman" : "Windows-1252";
    const bool utf8 = QByteArray(form.codec) == "UTF-8";
    for (const Oddity oddity :
         {Oddity::StrayByte, Oddity::StrayCr, Oddity::Nul, Oddity::Apostrophe}) {
        SCOPED_TRACE(static_cast<int>(oddity));
        ASSERT_NO_FATAL_FAILURE(WriteSchool(SchoolText(form, oddity)));
        const e2e::Result second = Run({"run", "--path={D}"});
        ASSERT_EQ(second.exitCode, 0);
        ExpectStatus("{D}", "Succeeded");
        EXPECT_EQ(Values(), values);
        EXPECT_EQ(AuguronRows("SELECT * FROM auguron"), augurons);
        // Each oddity has its line.
        QStringList expected;
        for (int f = 0; f < 3; ++f) {
            const QString file = "The file '" + files[f] + "' ";
            switch (oddity) {
                case Oddity::StrayByte: {
                    const int utf8Line = utf8 ? (form.mark ? 1 : SchoolText::kFirstAccented[f])
                                              : SchoolText::kStrayByteLine[f];
                    const int otherLine =
                        utf8 ? SchoolText::kStrayByteLine[f] : SchoolText::kFirstAccented[f];
                    expected.append(QString("%1mixes UTF-8 text (first on line %2) with bytes "
                                            "that are not UTF-8 (first on line %3); each of "
                                            "those bytes was read as a %4 character.")
                                        .arg(file)
                                        .arg(utf8Line)
                                        .arg(otherLine)
                                        .arg(singleByte));
                    break;
                }
                case Oddity::StrayCr:
                    if (!crLines)
                        expected.append(QString("%1holds a CR without an LF after it on line %2, "
                                                "though its lines end in LF or CR LF; it was read "
                                                "as a blank.")
                                            .arg(file)
                                            .arg(SchoolText::kStrayCrLine[f]));
                    break;
                case Oddity::Nul:
                    expected.append(QString("%1holds 1 NUL byte (the first on line %2); each was "
                                            "read as nothing.")
                                        .arg(file)
                                        .arg(SchoolText::kNulLine[f]));
                    break;
                default:
                    break;
            }
        }
        if (oddity == Oddity::Apostrophe) {
            expected.append(
                "students.kxe, 5:  A quote opened in column 6 (StdLastName) did not "
                "close before the line end; it was read as a character of the value.");
            expected.append(
                "contacts.kxe, 5:  A quote opened in column 20 (ConLastName) did not "
                "close before the line end; it was read as a character of the value.");
        }
        expected.sort();
        EXPECT_EQ(Problems(second), expected);
    }
}

const Form kForms[] = {
    {"Utf8CrLf", "UTF-8", false, "\r\n"},       {"Utf8Lf", "UTF-8", false, "\n"},
    {"Utf8Cr", "UTF-8", false, "\r"},           {"Utf8MarkCrLf", "UTF-8", true, "\r\n"},
    {"Utf8MarkLf", "UTF-8", true, "\n"},        {"WindowsCrLf", "windows-1252", false, "\r\n"},
    {"WindowsLf", "windows-1252", false, "\n"}, {"MacCr", "Apple Roman", false, "\r"},
};

INSTANTIATE_TEST_SUITE_P(Forms, OddTextTest, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& info) {
                             return std::string(info.param.name);
                         });

// ---- neighbours: each shape in each field position of the example school ----

const QString kExample = QString::fromUtf8(AUGURONS_EXAMPLE);

// A field as a night writes it, and what the rules read it as.
struct ShapedField {
    QString raw;
    QString read;
};

bool IsYesNoColumn(const QString& column) {
    static const QStringList kYesNo = {"StdActive",    "StdIsESL",      "ConPickup",
                                       "ConLivesWith", "ConHasCustody", "ConIsEmergency"};
    return kYesNo.contains(column, Qt::CaseInsensitive);
}

// The shapes a value arrives in. Quotes that open a value and others that stand inside one follow
// each other on a line (shape s + 1 stands right of shape s), as a name beginning with an
// apostrophe before a room named with one does; a no-break space pads the value; a CR stands
// alone inside it (where lines do not end in a CR); a yes/no column says -1 or a word that is
// neither (elsewhere the value is quoted whole, or left as it is).
constexpr int kShapeCount = 9;

ShapedField Shape(int shape, const QString& column, const QString& value, bool crLines) {
    const QString nbsp(QChar(0x00A0));
    const bool yesNo = IsYesNoColumn(column);
    if (shape == 6 && crLines) shape = 5;
    switch (shape) {
        case 0:
            return {"'t " + value, "'t " + value};
        case 1:
            return {value + " O'Brien's", value + " O'Brien's"};
        case 2:
            return {"<5 " + value, "<5 " + value};
        case 3:
            return {value + " > 2g", value + " > 2g"};
        case 4: {
            // Not "[Draft]" alone: that is a quoted value.
            const QString text = "[Draft] note" + (value.isEmpty() ? QString() : " " + value);
            return {text, text};
        }
        case 5:
            return {nbsp + value + nbsp, value};
        case 6:
            return {value + "\rcr", value + " cr"};
        case 7:
            return yesNo ? ShapedField{"-1", "Y"} : ShapedField{"\"" + value + "\"", value};
        default:
            return yesNo ? ShapedField{"X", ""} : ShapedField{value, value};
    }
}

// The example school written in a form. Night "shaped": the second data line of its student,
// address, contact, note and medical tables has shape (position + rotation) in each field
// position, every line that starts with one is led by a byte-order mark (two exports joined), and
// the '*' after the students and after the condition types is missing. Night "reference": those
// fields hold what the shapes read as, written plainly in double quotes.
class ExampleInForm {
public:
    ExampleInForm(const Form& form, int rotation, bool shaped)
        : form_(form),
          rotation_(rotation),
          shaped_(shaped),
          crLines_(QByteArray(form.lineEnd) == "\r"),
          codec_(QTextCodec::codecForName(form.codec)) {}

    QByteArray File(const QString& name) const {
        QFile in(kExample + "/" + name);
        if (!in.open(QIODevice::ReadOnly)) return QByteArray();
        const QStringList lines =
            QString::fromLatin1(in.readAll()).remove('\r').split('\n', Qt::SkipEmptyParts);
        QByteArray out = form_.mark ? QByteArray("\xEF\xBB\xBF") : QByteArray();
        QString header;
        int dataLine = 0;
        bool target = false;
        for (const QString& line : lines) {
            if (line.startsWith("//") || line.startsWith("#")) {
                out += Encoded(line) + form_.lineEnd;
                continue;
            }
            if (line == "*") {
                const bool dropped = shaped_ && (header.startsWith("StdKey\tStdNum") ||
                                                 header.startsWith("MedConditTypeKey"));
                header.clear();
                if (!dropped) out += Encoded(line) + form_.lineEnd;
                continue;
            }
            if (header.isEmpty()) {
                header = line;
                dataLine = 0;
                target = (name == "students.kxe" && header.startsWith("StdKey")) ||
                         header.startsWith("ConStdRef") || header.startsWith("NoteStdRef") ||
                         header.startsWith("MedConditStdRef");
                out += Encoded(line) + form_.lineEnd;
                continue;
            }
            if (!target || ++dataLine != 2) {
                out += Encoded(line) + form_.lineEnd;
                continue;
            }
            const QStringList columns = header.split('\t');
            const QStringList values = line.split('\t');
            QByteArray written = shaped_ ? QByteArray("\xEF\xBB\xBF") : QByteArray();
            for (int i = 0; i < values.size(); ++i) {
                const ShapedField field =
                    Shape((i + rotation_) % kShapeCount, columns.value(i), values[i], crLines_);
                if (i > 0) written += '\t';
                written += Encoded(shaped_ ? field.raw : "\"" + field.read.trimmed() + "\"");
            }
            out += written + form_.lineEnd;
        }
        return out;
    }

private:
    QByteArray Encoded(const QString& text) const { return codec_->fromUnicode(text); }

    Form form_;
    int rotation_;
    bool shaped_;
    bool crLines_;
    QTextCodec* codec_;
};

class NeighbourTest : public E2eTest, public ::testing::WithParamInterface<Form> {
protected:
    void WriteExample(const ExampleInForm& example) {
        for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files)) {
            QFile out(Data() + "/" + name);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            const QByteArray bytes = example.File(name);
            ASSERT_FALSE(bytes.isEmpty()) << name.toStdString();
            ASSERT_EQ(out.write(bytes), bytes.size());
        }
    }
    // Every value the school's persons and their records arrive at, and the Augurons.
    QStringList Values() const {
        QStringList rows;
        for (const char* table :
             {"student_cache (admin_key, first_name, last_name, goes_by_name, calendar_key, "
              "grade_level, date_created, enter_date)",
              "address_cache (admin_key, address_type, address1, address2)",
              "student_contact_cache (admin_key, con_key, name, pickup, lives_with, custody, "
              "emergency)",
              "note_cache (admin_key, note_key, title, content)",
              "medical_condition_cache (admin_key, type, severity, note)",
              // The Augurons a night issues anew (attendance, data issues) keep these.
              "auguron (admin_key, type_key, title, data_before, data_after)"}) {
            const QString name = QString(table).section(' ', 0, 0);
            const QString columns = QString(table).section('(', 1).chopped(1);
            rows += AuguronRows("SELECT '" + name + "', " + columns + " FROM " + name);
        }
        return rows;
    }
};

// A night whose fields arrive in odd shapes beside each other reads as the night before that
// wrote what they read as plainly: no value changes, no Auguron is added.
TEST_P(NeighbourTest, EveryShapeInEveryFieldPositionLeavesItsNeighboursAsSent) {
    const Form& form = GetParam();
    for (int rotation = 0; rotation < kShapeCount; ++rotation) {
        SCOPED_TRACE(rotation);
        QDir(Data()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Data()));
        ASSERT_NO_FATAL_FAILURE(WriteExample(ExampleInForm(form, rotation, false)));
        ASSERT_EQ(Run({"run", "--path={D}"}).exitCode, 0);
        ExpectStatus("{D}", "Succeeded");
        const QStringList values = Values();
        ASSERT_NO_FATAL_FAILURE(WriteExample(ExampleInForm(form, rotation, true)));
        ASSERT_EQ(Run({"run", "--path={D}"}).exitCode, 0);
        ExpectStatus("{D}", "Succeeded");
        // What the shaped night reads otherwise, and what it lost.
        const QStringList shaped = Values();
        QStringList added;
        QStringList lost;
        for (const QString& row : shaped)
            if (!values.contains(row)) added.append(row);
        for (const QString& row : values)
            if (!shaped.contains(row)) lost.append(row);
        EXPECT_EQ(added, QStringList());
        EXPECT_EQ(lost, QStringList());
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, NeighbourTest, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& info) {
                             return std::string(info.param.name);
                         });

// Keys with leading zeros one night; the next, a spreadsheet saved the student and schedule files
// without them while every other file keeps them. Whether the students are read before or after
// the files that name them, the night reads as the one before: no value changes, no Auguron is
// added.
TEST_F(NeighbourTest, KeysStrippedInTheStudentFileOnlyNameTheSameStudentsInEitherOrder) {
    const QRegularExpression key("\\b(2045[1-5])\\b");
    for (const bool studentsFirst : {false, true}) {
        SCOPED_TRACE(studentsFirst ? "students first" : "students last");
        QDir(Data()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Data()));
        QStringList values;
        for (int night = 0; night < 2; ++night) {
            for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files)) {
                QFile in(kExample + "/" + name);
                ASSERT_TRUE(in.open(QIODevice::ReadOnly));
                QString text = QString::fromLatin1(in.readAll());
                const bool stripped =
                    night == 1 && (name == "students.kxe" || name == "year-schedules.kxe");
                if (!stripped) text.replace(key, "0\\1");
                const QString written =
                    studentsFirst && name == "students.kxe" ? "a-students.kxe" : name;
                QFile out(Data() + "/" + written);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                out.write(text.toLatin1());
            }
            ASSERT_EQ(Run({"run", "--path={D}"}).exitCode, 0);
            ExpectStatus("{D}", "Succeeded");
            if (night == 0) {
                values = Values();
                ASSERT_TRUE(values.join("\n").contains("student_cache | 020454 | Piotr"));
                continue;
            }
            const QStringList read = Values();
            QStringList added;
            QStringList lost;
            for (const QString& row : read)
                if (!values.contains(row)) added.append(row);
            for (const QString& row : values)
                if (!read.contains(row)) lost.append(row);
            EXPECT_EQ(added, QStringList());
            EXPECT_EQ(lost, QStringList());
        }
    }
}

// How a file ends. A table's one-character '*' line cannot be cut in two, so a file that ends
// with it, line end or not, is whole, and so is one with an old end-of-file mark (Ctrl-Z) after its
// last line; a line other than '*' without a line end was cut, Ctrl-Z or not, and so was a table
// without its '*' (the school's export ended its tables the night before).
TEST_F(TextAsSentTest, AFileEndsWholeAtItsLastStarWithOrWithoutALineEnd) {
    const QByteArray head =
        "StdKey\tStdLastName\tStdFirstName\r\n20451\tFischer\tLena\r\n20452\tRoux\tJos";
    const QString cut =
        "The file '{D}/\u2068students.kxe\u2069' ends without a line end: it may "
        "have been cut short.";
    const QString open =
        "The file '{D}/\u2068students.kxe\u2069' ends inside a table, without its "
        "'*' line: it may have been cut short.";
    const struct {
        const char* name;
        QByteArray tail;  // after "Jos"
        QString outcome;
    } cases[] = {
        {"'*' and a line end", "e\r\n*\r\n", "Succeeded"},
        {"'*' without a line end", "e\r\n*", "Succeeded"},
        {"'*' and a Ctrl-Z", "e\r\n*\r\n\x1A", "Succeeded"},
        {"'*' without a line end and a Ctrl-Z", "e\r\n*\x1A", "Succeeded"},
        {"'*' with LF ends and two Ctrl-Z", "e\n*\n\x1A\x1A", "Succeeded"},
        {"a line cut without a line end", "", cut},
        {"a line cut, then a Ctrl-Z", "\x1A", cut},
        {"a line cut at a '*' of its own", "*", cut},
        {"no '*' line, then a Ctrl-Z", "e\r\n\x1A", open},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(Data()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Data()));
        for (const QByteArray& bytes : {head + "e\r\n*\r\n", head + c.tail}) {
            QFile file(Data() + "/students.kxe");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            file.close();
            ASSERT_EQ(Run({"run", "--path={D}"}).exitCode, 0);
        }
        ExpectStatus("{D}", c.outcome);
        EXPECT_EQ(AuguronRows("SELECT admin_key, first_name FROM student_cache"),
                  QStringList({"20451 | Lena", "20452 | Jose"}));
    }
}

// A UTF-8 export that carries one Windows-1252 byte on a later line: the values of the other
// lines read as they did the night before, and no Auguron says they changed; the file and its line
// are named. A byte-order mark makes no difference. One that ends inside a character was cut
// short: it is named the same way, and the night saves nothing.
TEST_F(TextAsSentTest, ALegacyByteChangesNoOtherValue) {
    const QByteArray students =
        "StdKey\tStdLastName\tStdFirstName\r\n20451\tFischer\tLena\r\n"
        "20452\tRoux\tJos\xC3\xA9\r\n*\r\n";
    const QByteArray address =
        "StdKey\tStdAddress1\tStdCity\r\n20451\tBahnhofstra\xC3\x9F"
        "e 5\tM\xC3\xBCnster\r\n";
    const QString mixed =
        "The file '" + Data() +
        "/zaddr.kxe' mixes UTF-8 text (first on line %1) with bytes that are not UTF-8 (first on "
        "line %2); each of those bytes was read as a Windows-1252 character.";
    const struct {
        const char* name;
        QByteArray second;  // the first night's file is the address alone, as UTF-8
        QString added;      // the address the second night adds for 20452, as read
        QStringList warnings;
        QStringList errors;  // a night that saves nothing names the file here
    } cases[] = {
        {"a Windows-1252 line added",
         address + "20452\tCaf\xE9 Town\tNice\r\n*\r\n",
         "20452 | Caf\u00E9 Town",
         {mixed.arg(2).arg(3)},
         {}},
        {"cut inside a character",
         address + "20452\tCaf\xC3",
         "",
         {mixed.arg(2).arg(3)},
         {"The file '" + Data() +
          "/zaddr.kxe' ends without a line end: it may have been cut "
          "short."}},
        {"a byte-order mark and a Windows-1252 letter",
         "\xEF\xBB\xBF" + address + "20452\tCaf\xE9 Town\tNice\r\n*\r\n",
         "20452 | Caf\u00E9 Town",
         {mixed.arg(1).arg(3)},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(Data()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Data()));
        for (int night = 0; night < 2; ++night) {
            QFile s(Data() + "/students.kxe");
            ASSERT_TRUE(s.open(QIODevice::WriteOnly));
            s.write(students);
            s.close();
            QFile a(Data() + "/zaddr.kxe");
            ASSERT_TRUE(a.open(QIODevice::WriteOnly));
            a.write(night == 0 ? address + "*\r\n" : c.second);
            a.close();
            const int logBefore = LogFileLines().size();
            const e2e::Result result = Run({"run", "--path={D}"});
            ASSERT_EQ(result.exitCode, 0);
            const bool saved = night == 0 || c.errors.isEmpty();
            // A night not saved says its first error, as the log gave it.
            ExpectStatus("{D}", saved ? QString("Succeeded") : FirstError(logBefore, result));
            QStringList addresses{QString("20451 | Bahnhofstra\u00DFe 5")};
            if (night == 1 && saved) addresses.append(c.added);
            EXPECT_EQ(AuguronRows("SELECT admin_key, address1 FROM address_cache"), addresses);
            EXPECT_EQ(AuguronRows("SELECT first_name FROM student_cache WHERE admin_key = "
                                  "'20452'"),
                      QStringList({QString("Jos\u00E9")}));
            EXPECT_EQ(AuguronRows("SELECT title FROM auguron WHERE admin_key = '20451'"),
                      QStringList());
            QStringList warnings;
            QStringList errors;
            for (const QString& line : result.out) {
                if (line.startsWith("log\tWarning")) warnings.append(line.section('\t', 4));
                if (line.startsWith("log\tError")) errors.append(line.section('\t', 4));
            }
            EXPECT_EQ(warnings, night == 0 ? QStringList() : c.warnings);
            EXPECT_EQ(errors, night == 0 ? QStringList() : c.errors);
        }
    }
}

// A header line of 8 MB of TABs costs a bounded amount: it is refused with one line, its blank
// values are counted in one line rather than named one by one, the tables around it are read, and
// the night, without the table refused, fails.
TEST_F(TextAsSentTest, AHeaderOfMillionsOfTabsIsRefusedWithALine) {
    QFile file(Data() + "/school.kxe");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("StdKey\tStdFullName\r\n1001\tCarter, Emma\r\n*\r\nStdKey" +
               QByteArray(8 * 1024 * 1024, '\t') +
               "StdFullName\r\n1002\tNguyen, Bao\r\n*\r\nStdKey\tStdFullName\r\n1003\tLee, Kim\r\n"
               "*\r\n");
    file.close();
    const e2e::Result result = Run({"run", "--path={D}"}, 60000);
    ASSERT_EQ(result.exitCode, 0);
    ExpectStatus("{D}",
                 "\u2068school.kxe\u2069, 4:  The header has more than 16384 columns, the most a "
                 "header may have; its table is not read.");
    QStringList problems;
    for (const QString& line : result.out)
        if (line.startsWith("log\tWarning") || line.startsWith("log\tError"))
            problems.append(line.section('\t', 3));
    EXPECT_EQ(problems, QStringList({"KVUniversalImport::ProcessImportFile\tschool.kxe, 4:  The "
                                     "header has more than 16384 columns, the most a header may "
                                     "have; its table is not read."}));
    EXPECT_LT(QFileInfo(Data() + "/" + e2e::kLogFileName).size(), 64 * 1024);
    EXPECT_TRUE(result.out.contains("inc_progress\tProcessing File school.kxe"));
    EXPECT_FALSE(result.out.contains("inc_progress\tAugurons Generated."));
}

// ---- dates as exporters write them ----

// The example school's attendance marks with their dates written the ways other exporters write
// them. Each form its date format reads gives the Augurons of the school as exported; a header
// under which not one date could be read is named with its count and its format, not lost
// quietly.
TEST_F(TextAsSentTest, DatesAreReadAsWritten) {
    const QString example = QString::fromUtf8(AUGURONS_EXAMPLE);
    const QLocale c = QLocale::c();
    const struct {
        const char* name;
        const char* pragma;  // a line after the export date, or empty
        std::function<QString(const QDate&)> write;
        const char* unread;  // the format named for a header that read no date, or null
    } cases[] = {
        {"as exported", "", [](const QDate& d) { return d.toString("yyyyMMdd"); }, nullptr},
        {"a date with a time, as a spreadsheet writes it", "#pragma dateformat MM/DD/YYYY",
         [](const QDate& d) { return d.toString("MM/dd/yyyy") + " 0:00"; }, nullptr},
        {"one-digit months and days", "#pragma dateformat MM/DD/YYYY",
         [](const QDate& d) { return d.toString("M/d/yyyy"); }, nullptr},
        {"month names without the comma", "#pragma dateformat \"MMM DD, YYYY\"",
         [c](const QDate& d) { return c.toString(d, "MMM dd yyyy"); }, nullptr},
        {"month names with a blank too many and none after the comma",
         "#pragma dateformat \"MMM DD, YYYY\"",
         [c](const QDate& d) { return c.toString(d, "MMM  d,yyyy"); }, nullptr},
        {"long month names and two-digit years", "#pragma dateformat \"MMM DD, YYYY\"",
         [c](const QDate& d) { return c.toString(d, "MMMM d, yy"); }, nullptr},
        {"a pattern with blanks and without quotes", "#pragma dateformat MMM DD, YYYY",
         [c](const QDate& d) { return c.toString(d, "MMM dd, yyyy"); }, nullptr},
        {"spreadsheet serial numbers", "",
         [](const QDate& d) { return QString::number(QDate(1899, 12, 30).daysTo(d)); }, "YYYYMMDD"},
        {"a pattern of single letters", "#pragma dateformat M/D/YYYY",
         [](const QDate& d) { return d.toString("M/d/yyyy"); }, "M/D/YYYY"},
        {"an unknown pattern", "#pragma dateformat BOGUS",
         [](const QDate& d) { return d.toString("yyyyMMdd"); }, "BOGUS"},
        {"an empty pattern", "#pragma dateformat \"\"",
         [](const QDate& d) { return d.toString("yyyyMMdd"); }, ""},
    };
    QStringList asExported;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        QDir(Data()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Data()));
        for (const QString& name : QDir(example).entryList({"*.kxe"}, QDir::Files))
            ASSERT_TRUE(QFile::copy(example + "/" + name, Data() + "/" + name));
        const QString path = Data() + "/year-attendance.kxe";
        QStringList lines = QString::fromUtf8(Read(path)).split("\n");
        int marks = 0;
        int header = 0;
        for (int i = 0; i < lines.size(); ++i) {
            QStringList fields = lines[i].split('\t');
            if (fields.value(0) == "AttStdRef") header = i + 1;
            const QDate date = QDate::fromString(fields.value(1), "yyyyMMdd");
            if (header == 0 || !date.isValid()) continue;
            fields[1] = k.write(date);
            lines[i] = fields.join('\t');
            ++marks;
        }
        ASSERT_GT(marks, 0);
        if (*k.pragma != '\0') {
            lines.insert(2, QString(k.pragma));
            ++header;
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines.join("\n").toUtf8());
        file.close();

        const e2e::Result result = Run({"run", "--path={D}"});
        ASSERT_EQ(result.exitCode, 0);
        ExpectStatus("{D}", "Succeeded");
        const QStringList attendance = AuguronRows(
            "SELECT type_key, admin_key, title, details FROM auguron WHERE type_key IN "
            "('greatatt', 'attinfraction', 'tenpercentatt')");
        QStringList warnings;
        for (const QString& line : result.out)
            if (line.startsWith("log\tWarning")) warnings.append(line.section('\t', 4));
        if (k.unread == nullptr) {
            e2e::ExpectNoRefusal(result, k.name);
            EXPECT_EQ(warnings, QStringList());
            if (asExported.isEmpty()) {
                asExported = attendance;
                EXPECT_FALSE(attendance.filter("attinfraction").isEmpty())
                    << attendance.join("\n").toStdString();
            }
            EXPECT_EQ(attendance, asExported);
        } else {
            EXPECT_EQ(warnings, QStringList({QString("year-attendance.kxe, %1:  No date under "
                                                     "this header could be read with the date "
                                                     "format %2; the dates of %3 lines were "
                                                     "refused.")
                                                 .arg(header)
                                                 .arg(k.unread)
                                                 .arg(marks)}));
        }
    }
}

// ---- values as spreadsheets and exporters save them ----

// How a program writes a table: separated by TABs or by commas (quoting as a spreadsheet does), or
// in fixed widths, where nothing is quoted.
enum class Writer { Tab, Csv, Fixed };

// What a night writes in the school's free-text columns, and in its keys.
enum class Saved {
    // Every free text quoted whole with its quotes doubled: `"""so"" Mbeki, Thabo, ""too"""`.
    DoubledQuotes,
    // Free texts that open with a quoted word beside free texts that close with one, unquoted:
    // `"Buddy" Check-in` then `Weekly check-in "thanks"`; the same with `[Draft]` and `[B]`.
    QuoteOpensButDoesNotClose,
    BracketOpensButDoesNotClose,
    // Rooms and a course keyed as columns are coded (S01, S02, R01, C01, T01, K12, X01, R05),
    // some without a name.
    ShortCodeKeys,
    // Free texts padded with no-break spaces around their quotes, or in Excel's text form
    // `="..."`; student keys in that text form too.
    PaddedAndExcelText,
};

struct SavedCase {
    const char* name;
    Writer writer;
    Saved saved;
};

void PrintTo(const SavedCase& row, std::ostream* os) {
    *os << row.name;
}

// The columns of the example school that hold free text: names, addresses, notes, medical,
// conduct, course, section and room titles.
bool IsFreeText(const QString& column) {
    static const QStringList kFreeText = {
        "StdFullName",   "StdGoesByName",     "StdHRName",     "StdAddress1",   "StdAddress2",
        "StdCity",       "StdNote",           "StdMedAlert",   "StdLegalAlert", "ConFullName",
        "ConAddress1",   "ConCity",           "NoteTitle",     "NoteContent",   "MedConditTypeName",
        "MedConditNote", "MedConditTypeNote", "CndInTypeName", "CndInContext",  "CrsName",
        "CrsSubject",    "SecName",           "TchLastName",   "TchFirstName",  "TchAddress1",
        "TchCity",       "TchDepartment",     "RoomName",      "RoomDesc"};
    return kFreeText.contains(column);
}

bool IsStudentKey(const QString& column) {
    return column == "StdKey" || column == "StdNum" || column.endsWith("StdRef");
}

// The example school, its rooms added, written as a program writes it. The reference night
// writes every table in fixed widths, so that each value is read exactly as written; the saved
// night writes the same values as the row says.
class SavedSchool {
public:
    SavedSchool(Writer writer, Saved saved, bool reference)
        : writer_(reference ? Writer::Fixed : writer), saved_(saved), reference_(reference) {}

    // What a free-text value reads as, in the j-th free-text column of its line.
    static QString Read(Saved saved, const QString& value, int j) {
        if (value.isEmpty()) return value;
        QString plain = value;
        plain.remove(',');
        switch (saved) {
            case Saved::DoubledQuotes:
                return "\"so\" " + value + ", \"too\"";
            case Saved::QuoteOpensButDoesNotClose:
                return j % 2 == 0 ? "\"Buddy\" " + plain : plain + " \"thanks\"";
            case Saved::BracketOpensButDoesNotClose:
                return j % 2 == 0 ? "[Draft] " + plain : plain + " [B]";
            default:
                return value;
        }
    }

    QByteArray File(const QString& name) const {
        QFile in(kExample + "/" + name);
        if (!in.open(QIODevice::ReadOnly)) return QByteArray();
        QStringList lines =
            QString::fromLatin1(in.readAll()).remove('\r').split('\n', Qt::SkipEmptyParts);
        if (name == "sections.kxe") lines += Rooms();
        QString text;
        QStringList table;
        for (const QString& line : lines) {
            if (line.startsWith("//") || line.startsWith("#")) {
                text += line + LineEnd();
            } else if (line == "*") {
                if (!table.isEmpty() && table.first().startsWith("CrsKey") &&
                    saved_ == Saved::ShortCodeKeys)
                    table.append("R05\t\t\t");
                text += Table(table) + "*" + LineEnd();
                table.clear();
            } else {
                table.append(line);
            }
        }
        return writer_ == Writer::Csv && !reference_
                   ? QTextCodec::codecForName("windows-1252")->fromUnicode(text)
                   : text.toUtf8();
    }

private:
    QString LineEnd() const { return writer_ == Writer::Tab ? "\n" : "\r\n"; }

    QStringList Rooms() const {
        QStringList rooms = {"RoomKey\tRoomName\tRoomDesc", "12\tRoom 12\tMain hall",
                             "14\tRoom 14\t", "ART\tArt room\tAnnex"};
        if (saved_ == Saved::ShortCodeKeys)
            rooms += {"S01\t\t", "S02\tScience 2\t", "R01\t\t", "C01\tComputer lab\t",
                      "T01\t\t", "K12\tK01\t",       "X01\t\t"};
        return rooms + QStringList{"*"};
    }

    // A value as the writer writes it, in the j-th free-text column of its line (-1: another).
    QString Written(const QString& column, const QString& value, int j) const {
        const QString nbsp(QChar(0x00A0));
        const auto doubled = [](QString text) { return text.replace("\"", "\"\""); };
        const auto quoted = [&](const QString& text) { return "\"" + doubled(text) + "\""; };
        if (writer_ == Writer::Fixed) {
            if (j < 0) return value;
            const QString read = Read(saved_, value, j);
            return !reference_ && saved_ == Saved::PaddedAndExcelText && !value.isEmpty()
                       ? nbsp + read + nbsp
                       : read;
        }
        const bool csv = writer_ == Writer::Csv;
        // As a spreadsheet saves a cell: quoted where it holds the separator or a quote.
        const auto cell = [&](const QString& text) {
            const bool quote = csv ? text.contains(',') || text.contains('"') : text.contains('"');
            return quote ? quoted(text) : text;
        };
        if (saved_ == Saved::PaddedAndExcelText && IsStudentKey(column))
            return cell("=\"" + value + "\"");
        if (j < 0 || value.isEmpty())
            return saved_ == Saved::DoubledQuotes && csv ? quoted(value) : cell(value);
        const QString read = Read(saved_, value, j);
        switch (saved_) {
            case Saved::DoubledQuotes:
                return quoted(read);
            case Saved::QuoteOpensButDoesNotClose:
            case Saved::BracketOpensButDoesNotClose:
                return read;  // as an exporter writes it, unquoted
            case Saved::PaddedAndExcelText:
                return j % 2 == 0 ? nbsp + quoted(read) + nbsp : cell("=\"" + doubled(read) + "\"");
            default:
                return cell(read);
        }
    }

    QString Table(const QStringList& lines) const {
        if (lines.isEmpty()) return QString();
        const QStringList columns = lines.first().split('\t');
        QList<QStringList> rows;
        for (int l = 1; l < lines.size(); ++l) {
            const QStringList values = lines[l].split('\t');
            QStringList written;
            int j = 0;
            for (int i = 0; i < columns.size(); ++i) {
                const bool free = IsFreeText(columns[i]);
                written.append(Written(columns[i], values.value(i), free ? j : -1));
                if (free) ++j;
            }
            rows.append(written);
        }
        QString text;
        if (writer_ != Writer::Fixed) {
            const QString separator = writer_ == Writer::Csv ? "," : "\t";
            text += columns.join(separator) + LineEnd();
            for (const QStringList& row : rows) text += row.join(separator) + LineEnd();
            return text;
        }
        QList<int> widths;
        for (int i = 0; i < columns.size(); ++i) {
            int width = 1;
            for (const QStringList& row : rows) width = std::max(width, int(row[i].size()) + 1);
            widths.append(width);
        }
        QStringList header;
        for (int i = 0; i < columns.size(); ++i)
            header.append(columns[i] + ":" + QString::number(widths[i]));
        text += header.join('\t') + LineEnd();
        for (const QStringList& row : rows) {
            QString line;
            for (int i = 0; i < columns.size(); ++i) line += row[i].leftJustified(widths[i]);
            text += line + LineEnd();
        }
        return text;
    }

    Writer writer_;
    Saved saved_;
    bool reference_;
};

class SavedValuesTest : public E2eTest, public ::testing::WithParamInterface<SavedCase> {
protected:
    void WriteSchool(const SavedSchool& school) {
        for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files)) {
            QFile out(Data() + "/" + name);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            const QByteArray bytes = school.File(name);
            ASSERT_FALSE(bytes.isEmpty()) << name.toStdString();
            ASSERT_EQ(out.write(bytes), bytes.size());
        }
    }
    // Every value the school's persons, records and classes arrive at, and the Augurons.
    QStringList Values() const {
        QStringList rows;
        for (const char* table :
             {"student_cache (admin_key, first_name, last_name, goes_by_name, calendar_key, "
              "grade_level, date_created, enter_date)",
              "address_cache (admin_key, address_type, address1, address2)",
              "student_contact_cache (admin_key, con_key, name, pickup, lives_with, custody, "
              "emergency)",
              "note_cache (admin_key, note_key, title, content)",
              "medical_condition_cache (admin_key, type, severity, note)",
              "conduct_incident_cache (admin_key, incident_key, name, role, positive)",
              "student_schedule_cache (admin_key, sec_key, name)",
              "student_grades_cache (admin_key, sec_key, sec_name, bin_key, grade_name, "
              "grade_value)",
              "auguron (admin_key, type_key, title, data_before, data_after)"}) {
            const QString name = QString(table).section(' ', 0, 0);
            const QString columns = QString(table).section('(', 1).chopped(1);
            rows += AuguronRows("SELECT '" + name + "', " + columns + " FROM " + name);
        }
        return rows;
    }
};

// A night whose values a spreadsheet or an exporter saved reads as the night that wrote the same
// values plainly: no value changes, no Auguron is added, and no line says a value was refused.
TEST_P(SavedValuesTest, ReadsAsTheNightThatWroteTheSameValuesPlainly) {
    const SavedCase& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(WriteSchool(SavedSchool(row.writer, row.saved, true)));
    ASSERT_EQ(Run({"run", "--path={D}"}).exitCode, 0);
    ExpectStatus("{D}", "Succeeded");
    const QStringList values = Values();
    // The reference night holds the values as written.
    ASSERT_TRUE(values.contains(
        "note_cache | 20452 | 2015-05-04 | " + SavedSchool::Read(row.saved, "Check-in", 0) + " | " +
        SavedSchool::Read(row.saved, "Weekly check-in with the counselor on Mondays", 1)))
        << values.join("\n").toStdString();
    ASSERT_NO_FATAL_FAILURE(WriteSchool(SavedSchool(row.writer, row.saved, false)));
    const e2e::Result saved = Run({"run", "--path={D}"});
    ASSERT_EQ(saved.exitCode, 0);
    ExpectStatus("{D}", "Succeeded");
    e2e::ExpectNoRefusal(saved, row.name);
    const QStringList read = Values();
    QStringList added;
    QStringList lost;
    for (const QString& value : read)
        if (!values.contains(value)) added.append(value);
    for (const QString& value : values)
        if (!read.contains(value)) lost.append(value);
    EXPECT_EQ(added, QStringList());
    EXPECT_EQ(lost, QStringList());
}

const SavedCase kSavedCases[] = {
    {"TabDoubledQuotes", Writer::Tab, Saved::DoubledQuotes},
    {"CsvDoubledQuotes", Writer::Csv, Saved::DoubledQuotes},
    {"FixedDoubledQuotes", Writer::Fixed, Saved::DoubledQuotes},
    {"TabQuoteOpensButDoesNotClose", Writer::Tab, Saved::QuoteOpensButDoesNotClose},
    {"CsvQuoteOpensButDoesNotClose", Writer::Csv, Saved::QuoteOpensButDoesNotClose},
    {"FixedQuoteOpensButDoesNotClose", Writer::Fixed, Saved::QuoteOpensButDoesNotClose},
    {"TabBracketOpensButDoesNotClose", Writer::Tab, Saved::BracketOpensButDoesNotClose},
    {"CsvBracketOpensButDoesNotClose", Writer::Csv, Saved::BracketOpensButDoesNotClose},
    {"FixedBracketOpensButDoesNotClose", Writer::Fixed, Saved::BracketOpensButDoesNotClose},
    {"TabShortCodeKeys", Writer::Tab, Saved::ShortCodeKeys},
    {"CsvShortCodeKeys", Writer::Csv, Saved::ShortCodeKeys},
    {"FixedShortCodeKeys", Writer::Fixed, Saved::ShortCodeKeys},
    {"TabPaddedAndExcelText", Writer::Tab, Saved::PaddedAndExcelText},
    {"CsvPaddedAndExcelText", Writer::Csv, Saved::PaddedAndExcelText},
    {"FixedPaddedAndExcelText", Writer::Fixed, Saved::PaddedAndExcelText},
};

INSTANTIATE_TEST_SUITE_P(Forms, SavedValuesTest, ::testing::ValuesIn(kSavedCases),
                         [](const ::testing::TestParamInfo<SavedCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
