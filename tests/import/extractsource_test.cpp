// The extract files of a data folder: the progress count of a full extract with its includes,
// the confinement of every file to the data folder, the nesting limit and the count of the whole
// folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <utility>
#include <vector>

#include "import/extractsource.h"

namespace {

bool WriteFile(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class ExtractSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir().mkpath(Data()));
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QString Data() const { return Path("data"); }
    QString D(const QString& name) const { return Data() + "/" + name; }
    // The count of one extract, with the folder of the file as the data folder, as the run's
    // count of a single file makes it; missing_ receives the files it could not open.
    int Count(const QString& file) {
        ExtractSource source(QFileInfo(file).absolutePath());
        return source.CountExtract(file, Recorder());
    }
    ExtractSource::MissingFile Recorder() {
        return [this](const QString& path) { missing_.append(path); };
    }

    QTemporaryDir dir_;
    QStringList missing_;
};

struct CountCase {
    const char* name;
    // Files below the fresh folder: "data/..." is the data folder, anything else outside it.
    std::vector<std::pair<const char*, QByteArray>> files;
    int count;
    // The files, below the fresh folder, that the count failed to open.
    QStringList warnings;
};

void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.name;
}

QByteArray Utf16WithMark(const QString& text) {
    QByteArray bytes("\xFF\xFE");
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

// Data lines without a '#': n bytes, then a closing CR LF.
QByteArray Filler(int n) {
    QByteArray bytes;
    while (bytes.size() + 8 <= n) bytes.append("D\t1234\r\n");
    return bytes.append(QByteArray(n - bytes.size(), 'x')).append("\r\n");
}

class ExtractCountTest : public ExtractSourceTest,
                         public ::testing::WithParamInterface<CountCase> {};

TEST_P(ExtractCountTest, CountsTheFileItsIncludesAndItsVerification) {
    const CountCase& c = GetParam();
    for (const auto& [name, content] : c.files) ASSERT_TRUE(WriteFile(Path(name), content));
    // A link inside the data folder to a file outside it.
    ASSERT_TRUE(QFile::link(Path("outside.kxe"), D("link.kxe")));
    EXPECT_EQ(Count(D("main.kxe")), c.count);
    QStringList expected;
    for (const QString& file : c.warnings) expected.append(Path(file));
    EXPECT_EQ(missing_, expected);
}

const CountCase kCountCases[] = {
    {"plain extract", {{"data/main.kxe", "H\tStudentID\r\nD\t1\r\n"}}, 1, {}},
    {"missing include and verification",
     {{"data/main.kxe", "#include \"missing.kxe\"\r\n#pragma verify\r\n"}},
     3,
     {"data/missing.kxe"}},
    {"include of anything else is one step, nothing opened",
     {{"data/main.kxe", "#include \"students.csv\"\r\n#include <none>\r\n"}},
     3,
     {}},
    {"included files count their own includes",
     {{"data/main.kxe", "#include \"part.txt\"\r\n#include \"Part2.KXE\"\r\n"},
      {"data/part.txt", "#include \"sub\\deep.kxe\"\r\n"},
      {"data/sub/deep.kxe", "D\t1\r\n"},
      {"data/Part2.KXE", "D\t2\r\n"}},
     4,
     {}},
    {"an include of itself counts once", {{"data/main.kxe", "#include \"main.kxe\"\r\n"}}, 2, {}},
    {"includes that go round count once each",
     {{"data/main.kxe", "#include \"b.kxe\"\r\n"}, {"data/b.kxe", "#include \"main.kxe\"\r\n"}},
     3,
     {}},
    {"directives in any letter case, anywhere in the line",
     {{"data/main.kxe", "#INCLUDE \"x.KXE\"\r\nfirst #Pragma Verify\r\nD\t#include \"m.Txt\"\r\n"},
      {"data/x.KXE", ""}},
     4,
     {"data/m.Txt"}},
    {"safe includes count when there, and are not read",
     {{"data/main.kxe", "#safeinclude \"there.txt\"\r\n#safeinclude \"absent.txt\"\r\n"},
      {"data/there.txt", "#include \"never.kxe\"\r\n"}},
     2,
     {}},
    {"includes outside the data folder are missing",
     {{"data/main.kxe",
       "#include \"../outside.kxe\"\r\n#include \"link.kxe\"\r\n#include \"C:\\x.kxe\"\r\n"
       "#safeinclude \"../outside.kxe\"\r\n#safeinclude \"link.kxe\"\r\n"},
      {"outside.kxe", "#include \"more.kxe\"\r\n#pragma verify\r\n"}},
     4,
     {"data/../outside.kxe", "data/link.kxe", "data/C:/x.kxe"}},
    {"lines end in CR LF, LF or CR",
     {{"data/main.kxe", "#include \"a.kxe\"\r#include \"b.kxe\"\n#include \"c.kxe\""}},
     4,
     {"data/a.kxe", "data/b.kxe", "data/c.kxe"}},
    {"UTF-16 text after its byte-order mark",
     {{"data/main.kxe", Utf16WithMark("#include \"part.txt\"\r\n#pragma verify\r\n")},
      {"data/part.txt", ""}},
     3,
     {}},
    // The file is read 65536 bytes at a time.
    {"a line read in two parts keeps what came before its '#'",
     {{"data/main.kxe", Filler(65520) + "name.kxe then #include \"split\"\r\n"}},
     2,
     {"data/split"}},
    {"a CR LF read in two parts ends one line",
     {{"data/main.kxe", Filler(65517) + "#include \"a.kxe\"\r\n#pragma verify\n"}},
     3,
     {"data/a.kxe"}},
    {"a line longer than a read",
     {{"data/main.kxe", QByteArray(200000, 'x') + "#pragma verify" + QByteArray(70000, '#') +
                            "\r#include \"b.kxe\""}},
     3,
     {"data/b.kxe"}},
    {"a name without its closing quote runs to the end of the line",
     {{"data/main.kxe", "#include \"open.kxe\r\n"}, {"data/open.kxe", ""}},
     2,
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExtractCountTest, ::testing::ValuesIn(kCountCases));

TEST_F(ExtractSourceTest, AnExtractThatCannotBeReadCountsOne) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(D("pipe.kxe")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(D("folder.kxe")));
    for (const char* name : {"missing.kxe", "pipe.kxe", "folder.kxe"}) {
        missing_.clear();
        EXPECT_EQ(Count(D(name)), 1) << name;
        EXPECT_EQ(missing_, QStringList{D(name)});
    }
}

TEST_F(ExtractSourceTest, TheFolderCountIsTheUpdateFilesAndEachFullExtract) {
    for (const char* name : {"a.kxu", "B.KXU", "Updates/c.kxu", "d.kxu/inside.txt", "main.kxe"})
        ASSERT_TRUE(WriteFile(D(name), ""));
    ASSERT_TRUE(WriteFile(D("Second.KXE"), "#include \"gone.kxe\"\r\n"));
    ExtractSource source(Data());
    EXPECT_EQ(source.CountDataFolder(Recorder()), 2 + 1 + 2);
    EXPECT_EQ(missing_, QStringList{D("gone.kxe")});
    ExtractSource missingFolder(D("missing"));
    EXPECT_EQ(missingFolder.CountDataFolder(Recorder()), 0);
}

}  // namespace
