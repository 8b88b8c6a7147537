// The run command on data folders with extract files: "start_progress" counts the update files
// of the data folder and each full extract with its includes and its verification, plus 35, and
// the run goes on to the school entry, the import and the final lines, or, when an input the
// count met cannot be read, fails without a build.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

struct Fixture {
    const char* name;
    // Files below the fresh folder; "data/..." is the data folder.
    std::vector<std::pair<const char*, const char*>> files;
    int startProgress;
    // The files below the fresh folder that the count reports as unreadable, in order.
    QStringList unreadable;
    // Every input is read whole: the run ends with its final lines and a build.
    bool whole;
};

void PrintTo(const Fixture& f, std::ostream* os) {
    *os << f.name;
}

class ExtractCountTest : public E2eTest, public ::testing::WithParamInterface<Fixture> {
protected:
    static bool Write(const QString& path, const QByteArray& bytes) {
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
};

TEST_P(ExtractCountTest, StartsWithTheStepsOfTheExtractFiles) {
    const Fixture& f = GetParam();
    for (const auto& [name, content] : f.files)
        ASSERT_TRUE(Write(Root() + "/" + name, QByteArray(content)));

    const e2e::Result result = Run({"run", "--path={D}"});
    EXPECT_EQ(result.exitCode, 0);
    QStringList expected = {
        "log\tInformational\t14:03:07\tLogManager::setupLogFile\tLog file "
        "{D}/Augurons-2015-06-01.log setup."};
    for (const QString& file : f.unreadable) {
        expected.append(
            "log\tWarning      \t14:03:07\tGetNumberOfImportFilesFromKXE\tFailed to "
            "open {R}/" +
            file + ", cannot correctly calculate import size");
    }
    expected += {QString("start_progress\t%1").arg(f.startProgress),
                 "inc_progress\tAugurons School Settings loaded...",
                 "log\tProgress     \t14:03:07\tAuguronsBuilderController::LoadSchool\tAugurons "
                 "School Settings loaded..."};
    // The import's own lines come between; the import tests compare them.
    ASSERT_GE(result.out.size(), expected.size() + 3);
    EXPECT_EQ(result.out.mid(0, expected.size()), Expand(expected));
    ExpectNoTemporaryFolderLeft();
    if (!f.whole) {
        EXPECT_EQ(result.err,
                  QStringList{"error\tcommandRun\tThe update of the school's Augurons failed."});
        // A reason the log gave the night.
        const QString status = FileLines(Data() + "/BuilderStatus.tmp").value(0).section('\t', 2);
        EXPECT_FALSE(status.isEmpty());
        EXPECT_NE(status, "Builder Failed.");
        EXPECT_TRUE(QString::fromUtf8(Read(Data() + "/" + e2e::kLogFileName)).contains(status))
            << status.toStdString();
        EXPECT_FALSE(QFileInfo::exists(Data() + "/Augurons/Augurons.db"));
        return;
    }
    EXPECT_EQ(
        result.out.mid(result.out.size() - 3),
        QStringList({"inc_progress\tAugurons Generated.", "end_progress", "builder_complete"}));
    EXPECT_EQ(result.err, QStringList());
    ExpectStatus("{D}", "Succeeded");
    // The build keeps its Auguron database in "Augurons"; only support adds the diagnostic folder.
    EXPECT_TRUE(QFileInfo::exists(Data() + "/Augurons/Augurons.db"));
    EXPECT_FALSE(QFileInfo::exists(Data() + "/Augurons/Augurons")) << "run makes no support folder";
}

// An empty file is an export that failed and fails the run: the update files hold a comment.
// A missing include, one outside the folder and updates without their stamps fail it too.
const Fixture kFixtures[] = {
    {"a data folder with one extract",
     {{"data/school.kxe", "StdKey\tStdLastName\r\n1\tA\r\n"}},
     36,
     {},
     true},
    {"two update files and an extract that includes itself and a missing file",
     {{"data/a.kxu", "// no update\r\n"},
      {"data/b.KXU", "// no update\r\n"},
      {"data/school.kxe",
       "#include \"school.kxe\"\r\n#include \"missing.kxe\"\r\n#pragma verify\r\n"
       "StdKey\tStdLastName\r\n1\tA\r\n"}},
     41,
     {"data/missing.kxe"},
     false},
    {"includes below, beside and outside the data folder, and an Updates folder",
     {{"data/a.kxu", "// no update\r\n"},
      {"data/B.KXU", "// no update\r\n"},
      {"data/Updates/c.kxu", "// no update\r\n"},  // staged by the import later; not counted now
      {"data/school.kxe",
       "H\tStudentID\r\n"
       "#include \"part.txt\"\r\n"        // 2: itself and its include
       "#include \"../outside.kxe\"\r\n"  // 1: outside the data folder
       "#include \"students\"\r\n"        // 1: not an extract file
       "#safeinclude \"part.txt\"\r\n"    // 1: there
       "#safeinclude \"absent.txt\"\r\n"  // 0: not there
       "#PRAGMA VERIFY\r\n"},             // 1
      {"data/part.txt", "#include \"sub\\deep.kxe\"\r\n"},
      {"data/sub/deep.kxe", "StdKey\tStdLastName\r\n1\tA\r\n"},
      {"outside.kxe", "#include \"a.kxe\"\r\n#include \"b.kxe\"\r\n#pragma verify\r\n"}},
     2 + 1 + 2 + 1 + 1 + 1 + 0 + 1 + 35,
     {"data/../outside.kxe"},
     false},
};
INSTANTIATE_TEST_SUITE_P(Fixtures, ExtractCountTest, ::testing::ValuesIn(kFixtures));

}  // namespace
