// The diagnostic package: the preamble, the replay of a school's extracts through the import
// without any database, and the anonymised values of its data lines.
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>
#include <string>
#include <vector>

#include "core/xfilespec.h"
#include "core/xosversion.h"
#include "core/xpseudonyms.h"
#include "core/xtextscramble.h"
#include "framework/datatree.h"
#include "framework/schoolimportentry.h"
#include "framework/sismessagewriter.h"
#include "import/kvimpexception.h"
#include "import/kvuniversalimport.h"
#include "platform/path.h"
#include "recorddb/school/kvldbdatabase.h"
#include "tests/import/import_test_support.h"

namespace {

// The package's fixed opening, as it stands with the filters given.
QByteArray Preamble(const QByteArray& filters = "", const QByteArray& names = "") {
    return "// Augurons 1.00.0042\r\n"
           "// Using OS: " +
           QByteArray(XGetOSVersionName()) +
           "\r\n"
           "//\r\n// Begin School Configuration\r\n//\r\n//\r\n// End School "
           "Configuration\r\n//\r\n"
           "//\r\n// Begin Card Prefs\r\n//\r\n"
           "// Filters: " +
           filters + "\r\n// Filters Full names: " + names +
           "\r\n"
           "//\r\n// End Card Prefs\r\n//\r\n";
}

const QByteArray kUpdateBlock = "\r\n//\r\n// Begin Update Files\r\n//\r\n\r\n";
// Where each extract begins in the package: what it sets ends with the extract before.
const QByteArray kExtractStart = "#pragma defaults\r\n";

class PackageTest : public ImportFolderTest {
protected:
    void SetUp() override {
        ImportFolderTest::SetUp();
        ASSERT_TRUE(QDir(dir_.path()).mkpath("school"));
        ASSERT_TRUE(QDir(dir_.path()).mkpath("out"));
        XTextScrambleSeedForTesting(7);
        XPseudonyms::Run().BeginForTesting("package test");
    }
    // The run's pseudonym of a key, and of a name or modifier value, as the package writes them.
    static QByteArray Key(const char* key) { return XPseudonyms::Run().Key(XString(key)).CStr(); }
    static QByteArray Name(const char* name) {
        return XPseudonyms::Run().Name(XString(name)).CStr();
    }

    void Write(const QString& relative, const QByteArray& bytes) const {
        WriteFile(relative, bytes);
    }
    QByteArray Read(const QString& relative) const {
        QFile file(Os(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Writes the package of the folder "school" with an importer of its own.
    bool Generate(const ProviderFilters* filters = nullptr) {
        KVUniversalImport import(&list_, local_.get(), filters, &log_, false);
        return import.GenerateDiagnosticFile(Spec("out/School.kxi"), "Lakeside",
                                             Spec("school", true));
    }
    QByteArray Package() const { return Read("out/School.kxi"); }
    QStringList Out() const { return outText_.split('\n', Qt::SkipEmptyParts); }
};

// A folder without extracts: the preamble, the replay of nothing, and the failure as a comment.
TEST_F(PackageTest, AFolderWithoutExtractsGivesThePreambleAndTheFailure) {
    const struct {
        const char* name;
        std::unique_ptr<ProviderFilters> filters;
        QByteArray keys;
        QByteArray names;
    } kCases[] = {
        {"no filters", nullptr, "", ""},
        {"nothing excluded", std::make_unique<ProviderFilters>("kestravane"), "", ""},
        {"two exclusions, one named",
         std::make_unique<ProviderFilters>(
             "kestravane", QStringList{"7", "3"},
             QList<DataTreeNode>{DataTreeNode("3", "Student Contacts", "", "true")}),
         "7,3", "Student Contacts"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        log_.lines.clear();
        outText_.clear();
        EXPECT_FALSE(Generate(c.filters.get()));
        EXPECT_EQ(Package(), Preamble(c.keys, c.names) + "// No import files found!\r\n");
        EXPECT_TRUE(log_.lines.contains(
            "4 KVUniversalImport::GenerateDiagnosticFile: No import files found!"));
        EXPECT_EQ(Out(), QStringList({"inc_progress\tGenerate Diagnostic File",
                                      "inc_progress\tSimulating Import for Lakeside"}));
    }
}

// What XTextScramble gives for each text in turn, from the tests' seed.
std::vector<QByteArray> Scrambled(std::initializer_list<const char*> texts) {
    XTextScrambleSeedForTesting(7);
    std::vector<QByteArray> out;
    for (const char* text : texts) {
        XString value(text);
        XTextScramble(value);
        out.emplace_back(value.CStr());
    }
    XTextScrambleSeedForTesting(7);
    return out;
}

// The whole package of a school with one full and one update extract: comments scrambled,
// directives and terminators as read, the header as the import took it, data lines anonymised,
// the update extract after its block and closed by "*".
TEST_F(PackageTest, ReplaysTheFullExtractsThenTheUpdates) {
    Write("school/a.kxe",
          "// first comment\r\n"
          "!second comment\r\n"
          "#pragma dateformat \"MM/DD/YYYY\"\r\n"
          "StdKey,StdLastName,zKeep\r\n"
          "K1,Vole,Quietly\r\n"
          "*\r\n");
    Write("school/b.kxu",
          "#pragma update 20150601120000\r\n"
          "StdKey\tStdFirstName\r\n"
          "K1\tAnn\r\n");
    // The unknown column goes under its name's pseudonym, its leading "z" kept.
    const std::vector<QByteArray> s =
        Scrambled({" first comment", "second comment", "Vole", "Quietly", "Ann"});
    EXPECT_TRUE(Generate());
    EXPECT_EQ(Package(), Preamble() + kExtractStart + "//" + s[0] + "\r\n!" + s[1] +
                             "\r\n"
                             "#pragma dateformat \"MM/DD/YYYY\"\r\n"
                             "StdKey\tStdLastName\tz" +
                             Name("zKeep").mid(1) +
                             "\r\n"
                             "\"" +
                             Key("K1") + "\"\t" + s[2] + "\t" + s[3] +
                             "\r\n"
                             "*\r\n" +
                             kUpdateBlock + kExtractStart +
                             "#pragma update \"20150601120000\"\r\n"
                             "StdKey\tStdFirstName\r\n"
                             "\"" +
                             Key("K1") + "\"\t" + s[4] +
                             "\r\n"
                             "*\r\n");
    EXPECT_EQ(Out(), QStringList({"inc_progress\tGenerate Diagnostic File",
                                  "inc_progress\tSimulating Import for Lakeside",
                                  "inc_progress\tProcessing File a.kxe",
                                  "inc_progress\tSimulating Update for Lakeside",
                                  "inc_progress\tProcessing File b.kxu"}));
    // The simulation stores nothing: the local database knows no school.
    EXPECT_EQ(local_->SCHL()->CountRecords(), 0u);
}

enum class Written { kKept, kScrambled, kDigits, kEarlierDate, kPseudonym };

// Letters and digits replaced by ones of their kind, everything else in place, and something
// replaced; only the digits replaced when digitsOnly.
// Letters as "a" or "A", digits as "0", everything else as it is.
QByteArray Shape(QByteArray text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = 'a';
        if (c >= 'A' && c <= 'Z') c = 'A';
        if (c >= '0' && c <= '9') c = '0';
    }
    return text;
}

void ExpectScrambled(const QByteArray& original, const QByteArray& written, bool digitsOnly) {
    ASSERT_EQ(written.size(), original.size()) << written.constData();
    EXPECT_NE(written, original);
    for (int i = 0; i < original.size(); ++i) {
        const char o = original[i];
        const char w = written[i];
        SCOPED_TRACE(i);
        if (o >= '0' && o <= '9') {
            EXPECT_TRUE(w >= '0' && w <= '9');
        } else if (!digitsOnly && o >= 'A' && o <= 'Z') {
            EXPECT_TRUE(w >= 'A' && w <= 'Z');
        } else if (!digitsOnly && o >= 'a' && o <= 'z') {
            EXPECT_TRUE(w >= 'a' && w <= 'z');
        } else {
            EXPECT_EQ(w, o);
        }
    }
}

// Each column group, one table each, as the package writes its value; keys stay as they were.
TEST_F(PackageTest, WritesEachColumnGroupAnonymisedOrAsItStands) {
    const struct {
        const char* key;     // the key column of the table
        const char* column;  // as the header names it
        const char* value;
        Written written;
    } kCases[] = {
        // Names, addresses, notes, numbers that name a person
        {"StdKey", "StdLastName", "Quillfeather", Written::kScrambled},
        {"StdKey", "StdNameSuffix", "Junior III", Written::kScrambled},
        {"StdKey", "StdZip4", "4021", Written::kScrambled},
        {"StdKey", "StdWorkAddress1", "12 Mill Lane", Written::kScrambled},
        {"StdKey", "StdLockerCombo", "12-34-56", Written::kScrambled},
        {"StdKey", "StdIDValue", "AB123456", Written::kScrambled},
        {"StdKey", "StdMedValue", "Peanuts", Written::kScrambled},
        {"StdKey", "StdNote", "Allergic to bees", Written::kScrambled},
        {"StdKey", "StdSSN", "123-45-6789", Written::kScrambled},
        // Communication values: a phone number keeps its shape, anything else is text
        {"StdKey", "StdComValue", "(555) 123-4567", Written::kDigits},
        {"StdKey", "StdComValue", "ann.vole@example.org", Written::kScrambled},
        {"StdKey", "StdPhone2", "555-1234", Written::kDigits},
        // A custom field that holds a reference to a record stays
        // A custom value of a link type is the linked record's key
        {"StdKey", "StdBuddy", "K7", Written::kPseudonym},
        // Birth dates: moved back when readable, scrambled as text when not, "no date" kept
        {"StdKey", "StdBirthdate", "20100315", Written::kEarlierDate},
        {"StdKey", "StdBirthdate", "March 3rd 2010", Written::kScrambled},
        {"StdKey", "StdBirthdate", "11111111", Written::kKept},
        // Display numbers stay; ignored columns are scrambled whatever their name
        {"StdKey", "StdNum", "D-1001", Written::kPseudonym},
        // A photo id is often the person's number, or a file name built on the name: the
        // pseudonym its value has as a key, the owner's own where it is the owner's number
        {"StdKey", "StdPhotoID", "583920471", Written::kPseudonym},
        {"TchKey", "TchPhotoID", "doe_jane_583920472.jpg", Written::kPseudonym},
        // Kept only when they read as what their column holds
        {"FeeStdRef", "FeeDate", "Paid by aunt", Written::kScrambled},
        {"FeeStdRef", "FeeDebit", "Ann Vole", Written::kScrambled},
        {"CndInKey", "CndInCategory", "Vole family", Written::kScrambled},
        {"CndInKey", "CndInDate", "Vole", Written::kScrambled},
        {"StdKey", "StdGradeLevel", "Ann Vole", Written::kScrambled},
        {"ConStdRef", "ConIsEmergency", "Vole", Written::kScrambled},
        // A lookup table's description becomes a value of the column that looks it up
        {"LutKey", "LutDesc", "Ann Vole", Written::kScrambled},
        // Grades are read in the replay as the school's import read them
        {"GrdStdRef", "GrdValue", "100", Written::kKept},
        {"GrdStdRef", "GrdValue", "B+", Written::kKept},
        {"StdKey", "Nickname2", "Bubba", Written::kScrambled},
        {"StdKey", "zPad", "Bubba", Written::kScrambled},
        {"TchKey", "StaffNameSuffix", "Senior", Written::kScrambled},
        {"TchKey", "TchComValue", "555-0100", Written::kDigits},
        {"ConStdRef", "ConZip4", "1234", Written::kScrambled},
        {"ConStdRef", "ConWorkAddress1", "9 Elm Row", Written::kScrambled},
        {"ConStdRef", "ConIDValue", "X99", Written::kScrambled},
        {"CndInKey", "CndInPerpName", "Bo Vole", Written::kScrambled},
        {"CndInKey", "CndInPoliceID", "Badge 77", Written::kScrambled},
        {"CndInKey", "CndInValue", "555-0199", Written::kDigits},
        {"CndInKey", "CndInRoomRef", "R12", Written::kKept},
        {"CndOutKey", "CndOutTargetName", "Cy Vole", Written::kScrambled},
        {"CndOutKey", "CndOutValue", "cy@example.org", Written::kScrambled},
        {"FeeStdRef", "FeeMethodNumber", "4111 1111", Written::kScrambled},
        {"FeeStdRef", "FeeNote", "Paid by aunt", Written::kScrambled},
        {"FeeStdRef", "FeeName", "Trip with Ann", Written::kScrambled},
        {"NoteStdRef", "NoteContent", "Lives with aunt", Written::kScrambled},
        {"MedHistStdRef", "MedHistNote", "Broken arm", Written::kScrambled},
        // Any other text of the vocabulary is scrambled too; keys, codes, flags, numbers and
        // dates stay
        {"StdKey", "StdStateProv", "Ohio", Written::kScrambled},
        {"StdKey", "StdHRName", "Mrs Vole", Written::kScrambled},
        {"StdKey", "StdBusIn", "Route 9", Written::kScrambled},
        {"RoomKey", "RoomDesc", "Mr Vole's lab", Written::kScrambled},
        {"SecKey", "SecName", "Algebra with Vole", Written::kScrambled},
        {"CndInKey", "CndInDamages", "Vole's bike", Written::kScrambled},
        {"StdKey", "StdGradeLevel", "07", Written::kKept},
        {"ConStdRef", "ConIsEmergency", "Y", Written::kKept},
        {"ConStdRef", "ConRelationship", "Aunt", Written::kKept},
        {"CndInKey", "CndInDate", "20150520", Written::kKept},
        {"FeeStdRef", "FeeDebit", "12.50", Written::kKept},
        {"TermKey", "TermOrder", "3", Written::kKept},
        // Words of the vocabulary's fixed lists, however long
        {"MedConditStdRef", "MedConditSeverity", "ALERT", Written::kKept},
        {"NoteStdRef", "NoteSeverity", "NORMAL", Written::kKept},
        {"FeeStdRef", "FeeCategoryRef", "LUNCH", Written::kKept},
        // A day's attendance value is a weight or the flag of a day off
        {"CalKey", "CalDateAttValue", "N", Written::kKept},
        {"CalKey", "CalDateAttValue", "0.5", Written::kKept},
        // Custom grade fields: text is scrambled, grade scales and numbers stay
        {"GrdStdRef", "GrdComment", "Works hard", Written::kScrambled},
        {"GrdStdRef", "GrdComment", "GS_Letter", Written::kKept},
        {"GrdStdRef", "GrdPoints", "12", Written::kKept},
    };
    QByteArray extract =
        "#customcomfield Phone2 \"Second phone\" PHONE\r\n"
        "#custombasicfield Buddy \"Buddy\" STUDENT\r\n"
        "#customgradefield Comment \"Comment\"\r\n"
        "#customgradefield Points \"Points\" numeric\r\n";
    int n = 0;
    for (const auto& c : kCases) {
        extract += QByteArray(c.key) + "\t" + c.column + "\r\n" + "K" + QByteArray::number(++n) +
                   "\t" + c.value + "\r\n*\r\n";
    }
    Write("school/a.kxe", extract);
    // Several of these one-column tables lack a column their kind needs (a fee's key, a grade's
    // section), so the school's night fails on them and the package says so; every line is still
    // carried.
    EXPECT_FALSE(Generate());

    QList<QByteArray> lines;
    for (const QByteArray& line : Package().split('\n'))
        if (line.startsWith('"')) lines.append(line.chopped(1));
    ASSERT_EQ(lines.size(), n);
    n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.value);
        const QList<QByteArray> fields = lines[n].split('\t');
        ASSERT_EQ(fields.size(), 2);
        // The keys of records about people go out under their pseudonyms; the school's
        // structure keeps its own. A lookup table's name is a word of the school's: under the
        // pseudonym the headers that look it up name it by.
        const QByteArray key = "K" + QByteArray::number(++n);
        const bool structure = QByteArray(c.key) == "TermKey" || QByteArray(c.key) == "RoomKey" ||
                               QByteArray(c.key) == "CalKey";
        const QByteArray shipped = QByteArray(c.key) == "LutKey" ? Name(key.constData())
                                   : structure                   ? key
                                                                 : Key(key.constData());
        EXPECT_EQ(fields[0], "\"" + shipped + "\"");
        const QByteArray& written = fields[1];
        switch (c.written) {
            case Written::kKept:
                EXPECT_EQ(written, c.value);
                break;
            case Written::kScrambled:
                ExpectScrambled(c.value, written, false);
                break;
            case Written::kPseudonym:
                EXPECT_EQ(written, Key(c.value));
                EXPECT_NE(written, c.value);
                break;
            case Written::kDigits:
                ExpectScrambled(c.value, written, true);
                break;
            case Written::kEarlierDate: {
                const QDate original = QDate::fromString(c.value, "yyyyMMdd");
                const QDate moved = QDate::fromString(QString::fromLatin1(written), "yyyyMMdd");
                ASSERT_TRUE(moved.isValid()) << written.constData();
                EXPECT_LT(moved, original);
                EXPECT_GE(moved, original.addMonths(-10).addDays(-9));
                break;
            }
        }
    }
}

// Extract text outside the data values reaches the package scrambled: comments, unknown
// directives and the text after any directive, free-text pragmas, include names and the words of
// a header line without one known column. The lines
// keep their kind, so the package still reads as an extract.
TEST_F(PackageTest, ScramblesEveryFreeTextOfTheExtractLines) {
    const struct {
        const char* line;
        const char* token;  // must not be in the package, in any letter case
        const char* kept;   // what the package still shows of the line
    } kCases[] = {
        {"// Tokcommentxq", "tokcommentxq", "//"},
        {"!Tokbangxq", "tokbangxq", "!"},
        {"#S9\tZebedeeson\t20050102", "zebedeeson", "// "},
        {"#S8\tZebedeeson\t20050102", "20050102", "// "},
        {"#pragma schoolname Tokschoolxq", "tokschoolxq", "#pragma schoolname "},
        {"#pragma exportsource Toksourcexq", "toksourcexq", "#pragma exportsource "},
        {"#pragma verify Tokverifyxq Tokverifytwoxq", "tokverify", "#pragma verify "},
        {"#pragma creator Bridge Tokcreatorxq", "tokcreatorxq", "#pragma creator BRIDGE "},
        {"#pragma dateformat YYYYMMDD Toktrailxq", "toktrailxq", "#pragma dateformat"},
        {"#include Tokincludexq.kxe", "tokincludexq", "// #include "},
    };
    QByteArray extract;
    for (const auto& c : kCases) extract += QByteArray(c.line) + "\r\n";
    // A data line where a header is expected is echoed as a header of unknown columns.
    extract += "StdKey\tStdLastName\r\nK1\tVole\tTokpastendxq\r\n*\r\nK2\tTokmisreadxq\r\n";
    Write("school/a.kxe", extract);
    // The include is missing: the package carries that failure, its name scrambled too.
    EXPECT_FALSE(Generate());
    const QByteArray package = Package().toLower();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.line);
        EXPECT_FALSE(package.contains(c.token)) << Package().constData();
        EXPECT_TRUE(Package().contains(c.kept));
    }
    EXPECT_FALSE(package.contains("tokpastendxq"));
    EXPECT_FALSE(package.contains("tokmisreadxq"));
    EXPECT_TRUE(Package().contains("\"" + Key("K1") + "\"\t"));
}

// Custom table-field lines come back as lines of their own, with or without a title: the name
// under its pseudonym (after the table's prefix where it has one), the title scrambled, the
// format as it is; a column of the field is written with the same name.
TEST_F(PackageTest, EchoesEachCustomTableFieldAsALineOfItsOwn) {
    Write("school/a.kxe",
          "#customgradefield Comment \"Comment\"\r\n"
          "#customcndinfield Witness\r\n"
          "#customcndoutfield CndOutReason \"Reason\" TEXT\r\n"
          "#custombasicfield Guard \"Court order: no contact\"\r\n"
          "StdKey\tStdLastName\tStdGuard\r\nK1\tVole\tx\r\n"
          "*\r\nGrdStdRef\tGrdComment\r\nK1\tGood\r\n");
    const std::vector<QByteArray> s = Scrambled({"Comment", "Reason", "Court order: no contact"});
    Generate();
    const QList<QByteArray> lines = Package().split('\n');
    for (const QByteArray& expected :
         {"#customgradefield \"" + Name("Comment") + "\" \"" + s[0] + "\"\r",
          "#customcndinfield \"" + Name("Witness") + "\"\r",
          "#customcndoutfield \"CndOut" + Name("Reason") + "\" \"" + s[1] + "\" \"TEXT\"\r",
          "#custombasicfield \"" + Name("Guard") + "\" \"" + s[2] + "\"\r",
          "StdKey\tStdLastName\tStd" + Name("Guard") + "\r",
          "GrdStdRef\tGrd" + Name("Comment") + "\r"})
        EXPECT_TRUE(lines.contains(expected)) << expected.constData() << "\n"
                                              << Package().constData();
    for (const char* word : {"Guard", "Court", "Comment", "Witness", "Reason"})
        EXPECT_FALSE(Package().contains(word)) << word;
}

// The header as the import took it: every modifier in its fixed order but the width (the data
// lines are TAB-joined) and those that rewrite a value the line gives (the values are written
// with them applied), an aliased column by its alias alone, a "$" column without a value on the
// data lines, the first value quoted, and the extract's last table closed by "*".
TEST_F(PackageTest, EchoesHeadersWithTheirModifiersAndQuotesTheFirstValue) {
    Write(
        "school/a.kxe",
        "#alias Surname StdLastName\r\n"
        "StdKey\tStdLastName!\"N/A\"=\"None\"^\"X\"?\"Y\"-\"Mr.\"%\".\"{\"_\"}\"_\"~StdKey:12!\"-\""
        "\tStdFullName$+StdFirstName+\" \"+StdLastName\r\n"
        "*\r\n"
        "StdKey\tSurname\tStdFullName$\tStdFirstName\r\n"
        "\"#5\"\tVole\tAnn\r\n"
        "\"\"\tVole\t\r\n");
    // The values a modifier names are written as the column's values are.
    // The alias belongs to its table: in the next one "Surname" is a column the vocabulary does
    // not know, and goes under its name's pseudonym.
    const std::vector<QByteArray> s = Scrambled({"Vole", "Ann", "Vole"});
    EXPECT_TRUE(Generate());
    EXPECT_EQ(Package(), Preamble() + kExtractStart + "#alias \"" + Name("Surname") +
                             "\" StdLastName\r\n"
                             "StdKey\tStdLastName=\"" +
                             Name("None") + "\"~\"StdKey\"^\"" + Name("X") + "\"?\"" + Name("Y") +
                             "\"\t"
                             "StdFullName$+StdFirstName+\" \"+StdLastName\r\n"
                             "*\r\n"
                             "StdKey\t" +
                             Name("Surname") +
                             "\tStdFullName$\tStdFirstName\r\n"
                             "\"" +
                             Key("#5") + "\"\t" + s[0] + "\t" + s[1] +
                             "\r\n"
                             "\"\"\t" +
                             s[2] + "\t\r\n*\r\n" + kUpdateBlock);
}

// The settings that hold for the whole run are written as the school's night read them: the
// replay's build keeps what the school's kept.
TEST_F(PackageTest, WritesTheSettingsOfTheWholeRun) {
    Write("school/a.kxe", "#pragma ignorestaffmultical\r\n#pragma maxexpectedterms 5\r\n");
    EXPECT_TRUE(Generate());
    EXPECT_EQ(Package(), Preamble() + kExtractStart +
                             "#pragma ignorestaffmultical\r\n"
                             "#pragma maxexpectedterms 5\r\n" +
                             kUpdateBlock);
}

// A failure that ends the reading of a line (two creators) is carried where it stands: the
// package is written on, and the failure follows as a comment saying why and the line that fails
// the replay there.
TEST_F(PackageTest, AFailureInTheUpdatesIsCarriedAndThePackageWrittenOn) {
    Write("school/a.kxe", "// full\r\n");
    Write("school/b.kxu",
          "#pragma update 20150601120000\r\n"
          "#pragma creator One\r\n"
          "#pragma creator Two\r\n"
          "// read on\r\n");
    const std::vector<QByteArray> s = Scrambled({" full", " read on"});
    EXPECT_FALSE(Generate());
    const QByteArray head = Preamble() + kExtractStart + "//" + s[0] + "\r\n" + kUpdateBlock +
                            kExtractStart +
                            "#pragma update \"20150601120000\"\r\n"
                            "#pragma creator ONE \r\n"
                            "#pragma creator TWO \r\n"
                            "//" +
                            s[1] + "\r\n";
    const QByteArray package = Package();
    ASSERT_TRUE(package.startsWith(head)) << package.constData();
    // The file's name scrambled, as the log's copy has it.
    const QList<QByteArray> carried = package.mid(head.size()).split('\n');
    ASSERT_EQ(carried.size(), 3) << package.constData();
    EXPECT_TRUE(carried[0].startsWith("// ")) << carried[0].constData();
    EXPECT_FALSE(carried[0].contains("b.kxu"));
    EXPECT_TRUE(carried[0].endsWith(
        ", 3:  #pragma creator was called multiple times with different values, cannot process "
        "the extract, this normally means data is coming from multiple bridges/sources\r"))
        << carried[0].constData();
    EXPECT_EQ(carried[1], "#pragma notread\r");
    EXPECT_EQ(carried[2], "");
}

// The package read as an extract gives the same headers and keys again: its first values,
// "#" included, are data, its headers are the ones it was written from, and a fixed-width table
// reads back to the same values.
TEST_F(PackageTest, APackageReplaysAsTheExtractItWasWrittenFrom) {
    Write("school/a.kxe",
          "#alias Surname StdLastName\r\n"
          "StdKey,Surname,StdFullName$+StdFirstName+\" \"+Surname,StdFirstName=\"Anon\"\r\n"
          "\"#5\",Vole,Ann\r\n"
          "\"!6\",Wren,\r\n"
          "*\r\n"
          "StdKey:4\tStdLastName:6\tStdFirstName\r\n"
          "K007Vole  Ann\r\n");
    EXPECT_TRUE(Generate());
    const QByteArray first = Package();
    ASSERT_TRUE(QDir(Os("")).mkpath("again"));
    Write("again/first.kxi", first);
    KVUniversalImport import(&list_, local_.get(), nullptr, &log_, false);
    // No full or update extract of its own: the replay runs, then the package says so.
    EXPECT_FALSE(
        import.GenerateDiagnosticFile(Spec("out/Again.kxi"), "Again", Spec("again", true)));
    const QByteArray again = Read("out/Again.kxi");
    // The again package starts its one extract with the defaults, then replays the first.
    ASSERT_TRUE(again.startsWith(Preamble() + kExtractStart));
    ASSERT_TRUE(again.endsWith("// No import files found!\r\n"));
    // The first package's lines come back as they were; empty lines are not read.
    const auto lines = [](const QByteArray& bytes) {
        QList<QByteArray> kept;
        for (const QByteArray& line : bytes.split('\n'))
            if (line != "\r" && !line.isEmpty()) kept.append(line);
        return kept;
    };
    const QList<QByteArray> firstLines = lines(first);
    const QList<QByteArray> againLines =
        lines(again.mid(Preamble().size() + kExtractStart.size(),
                        again.size() - Preamble().size() - kExtractStart.size() - 27));
    ASSERT_EQ(againLines.size(), firstLines.size()) << again.constData();
    for (int i = 0; i < firstLines.size(); ++i) {
        SCOPED_TRACE(firstLines[i].constData());
        if (firstLines[i].startsWith('"')) {
            // Data: the key gets a pseudonym of its pseudonym, of the same shape; the rest is
            // scrambled again.
            EXPECT_EQ(Shape(againLines[i].split('\t').first()),
                      Shape(firstLines[i].split('\t').first()));
            EXPECT_EQ(againLines[i].count('\t'), firstLines[i].count('\t'));
        } else if (firstLines[i].startsWith("//")) {
            // A comment, the package's own included, is scrambled again.
            EXPECT_TRUE(againLines[i].startsWith("//"));
            EXPECT_EQ(againLines[i].size(), firstLines[i].size());
        } else {
            // A header's modifier values get pseudonyms of their pseudonyms.
            EXPECT_EQ(Shape(againLines[i]), Shape(firstLines[i]));
        }
    }
}

}  // namespace
