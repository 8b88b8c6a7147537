// The builder base: character filters, the log option, the decoding and hiding of password-type
// values, the log header, and the ends of processCommandLine that the program's own options
// cannot reach from a shell.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <new>
#include <stdexcept>

#include "app/paramdecoder.h"
#include "core/xexception.h"
#include "tests/app/app_test_support.h"
#include "tests/argv.h"

namespace {

using apptest::CaptureTest;
using apptest::TestBuilder;

// The program path, then the words.
Argv CommandLine(const QStringList& words) {
    // argv[0] is the program's path, as from a shell, so the words start at index 1. They are
    // passed as UTF-8 bytes.
    std::vector<std::string> all{"/opt/augurons/augurons"};
    for (const QString& word : words) all.push_back(word.toUtf8().toStdString());
    return Argv(std::move(all));
}

// ---- password-type values ----

TEST(ParamDecoderTest, EverySymbolStandsForItsPosition) {
    for (int p = 0; p < 16; ++p) EXPECT_EQ(decodeNibble(kParamValueAlphabet[p]), p) << p;
    QString distinct;
    // A symbol that occurred twice could decode to one position only, so the sixteen must differ.
    // They are also limited to 0x21 to 0x7E, which keeps blanks and control characters out of an
    // option's value.
    for (int p = 0; p < 16; ++p) {
        const QChar c = QLatin1Char(kParamValueAlphabet[p]);
        EXPECT_FALSE(distinct.contains(c)) << p;
        EXPECT_TRUE(c.unicode() > 0x20 && c.unicode() < 0x7F) << p;
        distinct.append(c);
    }
    // A character outside the alphabet is not reported: it counts as 3, just as the regular symbol
    // at that position does.
    for (char outside : {'\0', ' ', '"', 'h', '\xE9'}) EXPECT_EQ(decodeNibble(outside), 3);
}

// Encodes as the front end does.
QString Encode(const QByteArray& plain) {
    QString encoded;
    for (char byte : plain) {
        // char may be signed: without the cast a byte such as 0xFF would be negative and the shift
        // would index before the alphabet. The high half comes first, so 's' (0x73) gives symbols
        // 7 and 3.
        const auto b = static_cast<unsigned char>(byte);
        encoded += QLatin1Char(kParamValueAlphabet[b >> 4]);
        encoded += QLatin1Char(kParamValueAlphabet[b & 0x0F]);
    }
    return encoded;
}

struct DecodeCase {
    const char* name;
    QString encoded;
    QString plain;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, TwoSymbolsMakeOneCharacter) {
    EXPECT_EQ(decodeParamValue(GetParam().encoded), GetParam().plain);
}

// Two symbols make one value, high half first. In "kQf" the symbols stand for 2, 3 and 15: k and Q
// give 0x23, and f with the missing one counted as 3 gives 0xF3. Four outside characters give 0x33
// twice, which reads "33".
const DecodeCase kDecodeCases[] = {
    {"empty", "", ""},
    {"ASCII round trip", Encode("s3cret!"), "s3cret!"},
    {"every byte value", Encode(QByteArray("\x00\x7f\x80\xff", 4)),
     QString::fromLatin1("\x00\x7f\x80\xff", 4)},
    {"two symbols give one character", QString("fH"), QString(QChar(0xF0))},
    {"odd length: the missing symbol counts as 3", QString("kQf"),
     QString(QChar(0x23)) + QChar(0xF3)},
    {"characters outside the alphabet count as 3", QString("hh  "), QString("33")},
    {"a character above Latin-1 is no symbol", QString(QChar(0x0133)) + "H", QString(QChar(0x30))},
};
INSTANTIATE_TEST_SUITE_P(Cases, DecodeTest, ::testing::ValuesIn(kDecodeCases));

// ---- character filters ----

struct CleanCase {
    const char* in;
    const char* fileName;
    const char* path;
};

TEST(BuilderCleanTest, ReplacesCharactersOutsideTheClass) {
    // The two filters differ in the blank: a file name gets an underscore, a path keeps it. Each
    // replaced character gives one underscore, so the blank and the bracket in "My School (2)"
    // give two in a row in the file name. A letter of two UTF-8 bytes gives one, since the filter
    // sees a single QChar.
    const CleanCase cases[] = {
        {"Augurons", "Augurons", "Augurons"},
        {"My School (2)", "My_School__2_", "My School _2_"},
        {"/srv/data/logs", "/srv/data/logs", "/srv/data/logs"},
        {"C:\\data\\x.y-z_w", "C:\\data\\x.y-z_w", "C:\\data\\x.y-z_w"},
        {"a!b&c~d", "a_b_c_d", "a_b_c_d"},
        {"Zo\xc3\xab", "Zo_", "Zo_"},
        {"tab\there", "tab_here", "tab_here"},
        {"", "", ""},
    };
    for (const CleanCase& c : cases) {
        EXPECT_EQ(BuilderBase::cleanFileName(QString::fromUtf8(c.in)), c.fileName) << c.in;
        EXPECT_EQ(BuilderBase::cleanPath(QString::fromUtf8(c.in)), c.path) << c.in;
    }
}

// ---- the log option ----

TEST_F(CaptureTest, TheLogOptionSelectsTheStyleExactly) {
    // The match is exact and minds case: "Off" does not switch the log off but falls to -1, the
    // same style as "extract", an empty value and an unknown word.
    const std::pair<const char*, int> cases[] = {
        {"off", 0}, {"consoleoff", -2}, {"fileoff", -3}, {"extract", -1},
        {"", -1},   {"CONSOLEOFF", -1}, {"Off", -1},     {"verbose", -1},
    };
    TestBuilder builder;
    LogManager* manager = AppBase::logManager();
    for (const auto& [value, style] : cases) {
        // 5 is none of the expected styles, so a row passes only if applyLogOption has set the
        // style itself, not because the row before left it.
        manager->setLogStyle(5);
        builder.applyLogOption(manager, value);
        EXPECT_EQ(manager->logStyle(), style) << value;
    }
}

// ---- processCommandLine inside the process ----

// A builder with one password-type option, as a builder of another program may register.
class CommandLineTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        // The hook has to be set before initialize, which is when the parameters are defined. The
        // types matter: a "password" value is decoded and hidden, a "file" value gets its trailing
        // quote repaired.
        builder_.extraParams = [](TestBuilder& b) {
            b.addParam("global", "pwdencode", "Password", "password", "", "");
            b.addParam("global", "layout", "Layout File", "file", "", "");
        };
        builder_.initialize();
    }
    int Process(const QStringList& words) {
        Argv argv = CommandLine(words);
        return builder_.processCommandLine(argv.argc(), argv.argv());
    }
    QByteArray Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    TestBuilder builder_;
};

TEST_F(CommandLineTest, DecodesPasswordValuesUnderThePlainKey) {
    const QString encoded = Encode("open sesame");
    // --pwd is given as well, and last, to show that the decoded value wins over the one typed.
    // The encoded text stays under its own key.
    EXPECT_EQ(Process({"version", "--pwdencode=" + encoded, "--pwd=typed"}), 0);
    EXPECT_EQ(builder_.getParamValue("pwd"), "open sesame");
    EXPECT_EQ(builder_.getParamValue("pwdencode"), encoded);
}

TEST_F(CommandLineTest, AnEmptyPasswordValueIsNotDecoded) {
    EXPECT_EQ(Process({"version", "--pwdencode=", "--pwd=typed"}), 0);
    EXPECT_EQ(builder_.getParamValue("pwd"), "typed");
}

TEST_F(CommandLineTest, PreparesFolderAndFileValues) {
    // Both trailing slashes of the log folder go, not only one. A quoted Windows argument that
    // ends in a backslash arrives with a double quote in its place; the check of layout expects
    // the backslash back.
    EXPECT_EQ(Process({"version", "--path=/srv/data/", "--logpath=/srv/logs//",
                       "--layout=C:\\layouts\""}),
              0);
    EXPECT_EQ(builder_.getParamValue("path"), "/srv/data");
    EXPECT_EQ(builder_.getParamValue("logpath"), "/srv/logs");
    EXPECT_EQ(builder_.getParamValue("layout"), "C:\\layouts\\");
    EXPECT_EQ(builder_.loadedPaths, QStringList{"/srv/data"});
}

// A folder name the program's narrow paths cannot carry would name another folder: the data
// folder and the log folder alike are refused before anything is made, and the line says why.
TEST_F(CommandLineTest, RefusesFolderNamesItCannotCarry) {
    const QString backslash =
        "a backslash or a double quote in its name would be read as a folder separator: ";
    // Of the letters in the Latin name below, U+00F3 exists in Windows-1252 but U+0141 and U+017A
    // do not, so the folder is refused although part of its name would fit.
    const QString outside = "its name has characters outside Windows-1252: ";
    const struct {
        const char* option;
        QString value;
        QString what;
        QString why;
    } kCases[] = {
        {"path", "/srv/a\\b", "The path", backslash},
        {"path", "/srv/q\"uote", "The path", backslash},
        {"path", QString::fromUtf8("/srv/\u0141\u00f3d\u017a"), "The path", outside},
        {"logpath", "/srv/a\\b", "The log folder", backslash},
        {"logpath", "/srv/logs\"", "The log folder", backslash},
        {"logpath", QString::fromUtf8("/srv/\u5b66\u6821"), "The log folder", outside},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(QString(c.option + QString("=") + c.value).toStdString());
        ClearCaptured();
        // One builder serves all rows, so the paths recorded for an earlier row must not count for
        // this one.
        builder_.loadedPaths.clear();
        const QStringList words = {"version", "--" + QString(c.option) + "=" + c.value};
        // The other folder is a valid one, so the refusal can come only from the option under
        // test.
        const QString other = QString(c.option) == "path" ? "--logpath=/srv/logs" : "--path=/srv/d";
        EXPECT_EQ(Process(words + QStringList{other}), 1);
        EXPECT_EQ(Err(), QStringList{"error\tBuilder Problem\t" + c.what + " cannot be used, " +
                                     c.why + c.value});
        EXPECT_EQ(builder_.loadedPaths, QStringList());
    }
}

TEST_F(CommandLineTest, TheRootFolderKeepsItsSlash) {
    // Removing the trailing slash here, as for other folders, would leave an empty path.
    EXPECT_EQ(Process({"version", "--path=/"}), 0);
    EXPECT_EQ(builder_.getParamValue("path"), "/");
}

struct ShownCase {
    const char* name;
    QStringList words;
    QStringList shown;
};

void PrintTo(const ShownCase& c, std::ostream* os) {
    *os << c.name;
}

class ShownArgumentsTest : public CommandLineTest,
                           public ::testing::WithParamInterface<ShownCase> {};

TEST_P(ShownArgumentsTest, HidesPasswordValues) {
    QStringList arguments = {"/opt/augurons/augurons"};
    arguments += GetParam().words;
    QStringList expected = {"/opt/augurons/augurons"};
    expected += GetParam().shown;
    EXPECT_EQ(builder_.shownArguments(arguments), expected);
}

// A password can stand after an equals sign or as the word before the option: in "clear --pwd run"
// it is clear that gets hidden, while run stays. A word that is itself an option is left as it is,
// and so is the program path, even directly before --pwd.
const ShownCase kShownCases[] = {
    {"ordinary options stay", {"run", "--path=/x", "--log=off"}, {"run", "--path=/x", "--log=off"}},
    {"encoded key", {"run", "--pwdencode=kQ"}, {"run", "--pwdencode=<hidden>"}},
    {"plain key", {"run", "--pwd=clear"}, {"run", "--pwd=<hidden>"}},
    {"value written before the option", {"clear", "--pwd", "run"}, {"<hidden>", "--pwd", "run"}},
    {"an option before the option is no value",
     {"--log=off", "--pwd", "run"},
     {"--log=off", "--pwd", "run"}},
    {"the program path is never a value", {"--pwd", "run"}, {"--pwd", "run"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, ShownArgumentsTest, ::testing::ValuesIn(kShownCases));

TEST_F(CommandLineTest, TheHelpStatusHidesPasswordValues) {
    const QString data = Path("data");
    // help ends with 1 and its status carries the arguments joined by commas, so the hiding has to
    // happen before that message is written.
    EXPECT_EQ(Process({"help", "--path=" + data, "--pwd=clear"}), 1);
    EXPECT_EQ(Read(data + "/BuilderStatus.tmp"),
              ("2015/06/01 14:03:07\tFailed\targs: /opt/augurons/augurons, help, --path=" + data +
               ", --pwd=<hidden>\r\n")
                  .toUtf8());
}

TEST_F(CommandLineTest, TheLogHeaderNeverShowsPasswordValues) {
    LogManager* manager = AppBase::logManager();
    manager->setLogFolder(Path("logs"));
    ASSERT_TRUE(manager->setLogFileName("Header"));
    EXPECT_EQ(
        Process({"test", "--path=" + dir_.path(), "--school=12", "--pwdencode=" + Encode("x")}), 0);
    const QStringList lines = QString::fromUtf8(Read(manager->logFilePath())).split("\r\n");
    const QString prefix = "Augurons:14:03:07: Debug         BuilderBase::LogHeader: ";
    // The log may hold lines before the header, so the header's first line is looked up. The
    // assertion keeps the -1 of a failed search from reaching mid.
    const int start = lines.indexOf(prefix + "Builder Framework Version: 1.0.0.0");
    ASSERT_GE(start, 0) << lines.join("\n").toStdString();
    // The options' values are the user's: marked for the log's copy, the data folder excepted,
    // which the copy names by a placeholder.
    const auto marked = [](const QString& value) { return QChar(0x2068) + value + QChar(0x2069); };
    // pwd is listed although only pwdencode was given, because decoding stored it; neither line
    // shows a value. The options do not follow the order of the command line: school comes before
    // path.
    EXPECT_EQ(lines.mid(start, 9),
              QStringList({prefix + "Builder Framework Version: 1.0.0.0", prefix,
                           prefix + "Command: test", prefix + "Switches: ",
                           prefix + "school=" + marked("12"), prefix + "path=" + dir_.path(),
                           prefix + "pwdencode is internal only.", prefix + "pwd is internal only.",
                           prefix + "appath=" + marked("/opt/augurons/augurons")}));
}

TEST_F(CommandLineTest, TheLogHeaderListsTheSwitchesSet) {
    LogManager* manager = AppBase::logManager();
    manager->setLogFolder(Path("logs"));
    ASSERT_TRUE(manager->setLogFileName("Switches"));
    builder_.switchValuesForTesting("help", true);
    builder_.LogHeader("first words");
    const QStringList lines = QString::fromUtf8(Read(manager->logFilePath())).split("\r\n");
    const QString prefix = "Augurons:14:03:07: Debug         BuilderBase::LogHeader: ";
    EXPECT_TRUE(lines.contains(prefix + "first words"));
    EXPECT_TRUE(lines.contains(prefix + "Switches: help"));
}

// Whatever a command throws, the command ends through finish with a failed status that says why.
struct ThrowCase {
    const char* name;
    std::function<void()> thrower;
    const char* text;  // as the console shows it
    // As the status gives it, with its values marked; the console's text where none is.
    const char* status = nullptr;
};

void PrintTo(const ThrowCase& c, std::ostream* os) {
    *os << c.name;
}

class ThrowTest : public CommandLineTest, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(ThrowTest, EndsAsAFailedCommand) {
    // The hook throws inside processCommandLine, so the exception has to be caught there. The data
    // folder is known by then, and the status can still be written to it.
    builder_.onLoad = GetParam().thrower;
    const QString data = Path("data");
    EXPECT_EQ(Process({"version", "--path=" + data}), 1);
    EXPECT_EQ(Err(), QStringList{QString("error\tBuilder Problem\t") + GetParam().text});
    EXPECT_EQ(Out(), QStringList());
    EXPECT_EQ(builder_.cleanUps, 1);
    // The reason the command ended on is its status message.
    EXPECT_EQ(Read(data + "/BuilderStatus.tmp"),
              QByteArray("2015/06/01 14:03:07\tFailed\t") +
                  (GetParam().status != nullptr ? GetParam().status : GetParam().text) + "\r\n");
    EXPECT_EQ(Read(data + "/finished_builder.tmp"), "finished\r\n");
}

// std::bad_alloc is also a std::exception, so its own message shows that it is told apart from the
// general case. The thrown int carries no text and gets a fixed one. In the first row only the
// file name is marked in the status, by U+2068 and U+2069, and the console shows it plain.
const ThrowCase kThrowCases[] = {
    // The core names a file in the program's form; the lines show the system's.
    {"XException", [] { XThrowError(5, "Could not open %s", "\\srv\\x.TBL"); },
     "Could not open /srv/x.TBL", "Could not open \u2068/srv/x.TBL\u2069"},
    {"standard exception", [] { throw std::runtime_error("out of range"); }, "out of range"},
    {"memory run out", [] { throw std::bad_alloc(); }, "Not enough memory to run the command."},
    {"anything else", [] { throw 42; }, "Unknown exception."},
};
INSTANTIATE_TEST_SUITE_P(Kinds, ThrowTest, ::testing::ValuesIn(kThrowCases));

}  // namespace
