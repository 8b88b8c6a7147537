// The support package's zip archive: the archive itself (entries, method, header fields, global
// comment) read back with minizip's reader, and the controller's walk of a folder into it with
// its name choice, its lines and its failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/auguronsbuildercontroller.h"
#include "app/supportarchive.h"
#include "tests/app/app_test_support.h"
#include "tests/app/test_files.h"
#include "tests/app/zip_reader.h"

namespace {

using apptest::CaptureTest;
using apptest::LogLine;
using filetest::HeldLock;
using filetest::WriteFile;

// More than one read block, and not a multiple of it.
QByteArray LargeContent() {
    QByteArray bytes;
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    quint32 x = 12345;
    while (bytes.size() < 3 * SupportArchive::kBlockSize + 1000) {
        x = x * 1103515245u + 12345u;
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        // One changing byte before each fixed phrase makes lost or swapped blocks visible, while
        // the phrase keeps the data compressible for the size check.
        bytes.append(static_cast<char>(x >> 24));
        bytes.append("some text that compresses ");
    }
    return bytes;
}

class SupportArchiveTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

TEST_F(SupportArchiveTest, WritesDeflatedEntriesWithoutDatesOrAttributesAndTheComment) {
    const QByteArray large = LargeContent();
    ASSERT_TRUE(WriteFile(Path("in/a.txt"), "alpha\r\n"));
    ASSERT_TRUE(WriteFile(Path("in/large.bin"), large));
    ASSERT_TRUE(WriteFile(Path("in/empty.txt"), ""));
    {
        SupportArchive archive;
        ASSERT_TRUE(archive.Create(Path("out.zip")));
        EXPECT_TRUE(archive.IsOpen());
        // The names are not in alphabetical order, so the name check below shows that entries keep
        // the order in which they were added.
        for (const char* name : {"a.txt", "large.bin", "empty.txt"}) {
            EXPECT_EQ(archive.AddFile(QString("sub/") + name, Path("in/") + name),
                      SupportArchive::Failure::None)
                << name;
        }
        EXPECT_TRUE(archive.Close());
        EXPECT_FALSE(archive.IsOpen());
        // Close reports whether it closed an open archive, so a second call returns false and does
        // no harm.
        EXPECT_FALSE(archive.Close()) << "closed already";
    }
    const ziptest::Archive zip = ziptest::ReadZip(Path("out.zip"));
    ASSERT_TRUE(zip.ok);
    EXPECT_EQ(zip.comment, "my comment for exterior file");
    EXPECT_EQ(zip.Names(), QStringList({"sub/a.txt", "sub/large.bin", "sub/empty.txt"}));
    EXPECT_EQ(zip.Data("sub/a.txt"), "alpha\r\n");
    EXPECT_EQ(zip.Data("sub/large.bin"), large);
    EXPECT_EQ(zip.Data("sub/empty.txt"), "");
    for (const ziptest::Entry& e : zip.entries) {
        // Method 8 is deflate in the zip format; it is expected for the empty file as well.
        EXPECT_EQ(e.method, 8u) << e.name.toStdString();
        EXPECT_EQ(e.externalAttributes, 0u);
        EXPECT_EQ(e.extraSize, 0u);
        EXPECT_EQ(e.commentSize, 0u);
    }
    // Compares the whole archive, headers included, with its largest input alone.
    EXPECT_LT(QFileInfo(Path("out.zip")).size(), large.size()) << "deflated";
}

TEST_F(SupportArchiveTest, AFileThatCannotBeReadLeavesNoEntryBehind) {
    ASSERT_TRUE(WriteFile(Path("good.txt"), "good"));
    ASSERT_TRUE(WriteFile(Path("locked.txt"), "locked"));
    ASSERT_TRUE(QDir().mkpath(Path("folder")));
    // Opening a pipe for reading normally waits until a writer appears. AddFile has to turn it
    // down without waiting, or this test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("pipe")).constData(), 0600), 0);
    // Declared before the archive, so the lock is still held while the archive is used and
    // destroyed.
    HeldLock lock(Path("locked.txt"));
    ASSERT_TRUE(lock.held());

    SupportArchive archive;
    ASSERT_TRUE(archive.Create(Path("out.zip")));
    for (const char* name : {"missing.txt", "locked.txt", "folder", "pipe"}) {
        EXPECT_EQ(archive.AddFile(name, Path(name)), SupportArchive::Failure::OpenFile) << name;
    }
    // A refused file must leave the archive usable: this one is added after four failures and is
    // the sole entry found.
    EXPECT_EQ(archive.AddFile("good.txt", Path("good.txt")), SupportArchive::Failure::None);
    EXPECT_TRUE(archive.Close());
    const ziptest::Archive zip = ziptest::ReadZip(Path("out.zip"));
    ASSERT_TRUE(zip.ok);
    EXPECT_EQ(zip.Names(), QStringList{"good.txt"});
}

TEST_F(SupportArchiveTest, IsClosedWithItsCommentWhenDestroyedOpen) {
    ASSERT_TRUE(WriteFile(Path("a.txt"), "a"));
    {
        // The inner scope ends the archive's life before the file is read. A zip's directory and
        // comment are written at its end, so the reader would find it incomplete until the
        // destructor has closed it.
        SupportArchive archive;
        ASSERT_TRUE(archive.Create(Path("out.zip")));
        ASSERT_EQ(archive.AddFile("a.txt", Path("a.txt")), SupportArchive::Failure::None);
    }
    const ziptest::Archive zip = ziptest::ReadZip(Path("out.zip"));
    EXPECT_TRUE(zip.ok);
    EXPECT_EQ(zip.comment, "my comment for exterior file");
    EXPECT_EQ(zip.Names(), QStringList{"a.txt"});
}

TEST_F(SupportArchiveTest, CannotBeCreatedInAFolderThatDoesNotExist) {
    SupportArchive archive;
    EXPECT_FALSE(archive.Create(Path("missing/out.zip")));
    EXPECT_FALSE(archive.IsOpen());
    // The file "a" does not exist either, yet the failure is OpenEntry: the missing archive is
    // noticed before the source file is opened.
    EXPECT_EQ(archive.AddFile("a", Path("a")), SupportArchive::Failure::OpenEntry);
    EXPECT_FALSE(archive.Close());
}

// The archive is made inside the data folder, where others may plant a link in its place.
TEST_F(SupportArchiveTest, IsNeverWrittenThroughALinkInItsPlace) {
    ASSERT_TRUE(WriteFile(Path("victim.txt"), "keep"));
    // The link points to an existing file, so an ordinary open for writing would follow it and
    // empty that file. Create must refuse, and the content check below shows that nothing was cut
    // off first.
    ASSERT_TRUE(QFile::link(Path("victim.txt"), Path("out.zip")));
    SupportArchive archive;
    EXPECT_FALSE(archive.Create(Path("out.zip")));
    EXPECT_FALSE(archive.IsOpen());
    QFile victim(Path("victim.txt"));
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), "keep");
}

// ---- the controller's archive of a folder ----

class ZipFolderTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        folder_ = Path("diag");
        ASSERT_TRUE(QDir().mkpath(folder_));
    }
    QString In(const QString& name) const { return folder_ + "/" + name; }
    // The line is written before the file is opened, so it also appears for a file that then fails
    // to be added.
    static QString Adding(const QString& path) {
        return LogLine("Informational", "addFileToZip", "Adding " + path + " to the archive");
    }

    AuguronsBuilderController controller_;
    QString folder_;
};

TEST_F(ZipFolderTest, HoldsTheRegularFilesBelowTheFolderByTheirRelativeNames) {
    ASSERT_TRUE(WriteFile(In("a.txt"), "a"));
    ASSERT_TRUE(WriteFile(In("sub/b.log"), "b"));
    ASSERT_TRUE(WriteFile(In("sub/deeper/c.dat"), "c"));
    // Left out: archives, links (never followed) and what is not a regular file.
    ASSERT_TRUE(WriteFile(In("old.ZIP"), "old"));
    // Together with old.ZIP this shows that the suffix is compared without regard to case, and in
    // sub-folders too.
    ASSERT_TRUE(WriteFile(In("sub/x.Zip"), "x"));
    ASSERT_TRUE(WriteFile(Path("outside/secret.txt"), "secret"));
    ASSERT_TRUE(QFile::link(Path("outside/secret.txt"), In("link.txt")));
    // A linked folder must not be entered either; otherwise secret.txt would get in by way of its
    // parent.
    ASSERT_TRUE(QFile::link(Path("outside"), In("linked folder")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(In("pipe")).constData(), 0600), 0);

    QString written;
    EXPECT_TRUE(controller_.zipFolder("Augurons", folder_, &written));
    EXPECT_EQ(written, In("Augurons.zip"));
    // Files are logged in the order in which they are stored, with full paths here and paths
    // relative to the folder in the archive.
    EXPECT_EQ(Out(), QStringList({Adding(In("a.txt")), Adding(In("sub/b.log")),
                                  Adding(In("sub/deeper/c.dat"))}));
    EXPECT_EQ(Err(), QStringList());
    const ziptest::Archive zip = ziptest::ReadZip(written);
    ASSERT_TRUE(zip.ok);
    EXPECT_EQ(zip.Names(), QStringList({"a.txt", "sub/b.log", "sub/deeper/c.dat"}));
    EXPECT_EQ(zip.Data("sub/deeper/c.dat"), "c");
    EXPECT_EQ(zip.comment, "my comment for exterior file");
}

TEST_F(ZipFolderTest, AnEmptyFolderGivesAnArchiveWithOnlyTheComment) {
    // The third argument, which receives the archive's path, may be left out.
    EXPECT_TRUE(controller_.zipFolder("Augurons", folder_));
    const ziptest::Archive zip = ziptest::ReadZip(In("Augurons.zip"));
    ASSERT_TRUE(zip.ok);
    EXPECT_EQ(zip.Names(), QStringList());
    EXPECT_EQ(zip.comment, "my comment for exterior file");
    EXPECT_EQ(Out() + Err(), QStringList());
}

TEST_F(ZipFolderTest, ReplacesTheArchiveOfAnEarlierRun) {
    // The old file need not be a valid archive: it is removed by its name, without being read as a
    // zip.
    ASSERT_TRUE(WriteFile(In("Augurons.zip"), "not an archive"));
    ASSERT_TRUE(WriteFile(In("a.txt"), "a"));
    QString written;
    EXPECT_TRUE(controller_.zipFolder("Augurons", folder_, &written));
    EXPECT_EQ(written, In("Augurons.zip"));
    EXPECT_EQ(ziptest::ReadZip(written).Names(), QStringList{"a.txt"});
}

TEST_F(ZipFolderTest, TakesADatedNameWhenTheEarlierArchiveCannotBeDeleted) {
    ASSERT_TRUE(WriteFile(In("Augurons.zip"), "in use"));
    HeldLock lock(In("Augurons.zip"));
    ASSERT_TRUE(lock.held());
    QString written;
    EXPECT_TRUE(controller_.zipFolder("Augurons", folder_, &written));
    // The second name is the base name followed by the day, an underscore and the time down to
    // milliseconds. The exact match depends on the clock standing still during the test.
    EXPECT_EQ(written, In("Augurons20150601_140307045.zip"));
    EXPECT_TRUE(ziptest::ReadZip(written).ok);
    EXPECT_EQ(filetest::ReadFile(In("Augurons.zip")), "in use");
}

TEST_F(ZipFolderTest, TakesTheEntriesFromASubFolderOfTheArchiveName) {
    ASSERT_TRUE(WriteFile(In("top.txt"), "top"));
    // A sub-folder with the archive's name becomes the root of the walk. So top.txt is left out
    // and the entry is inner.txt, not Augurons/inner.txt, while the archive itself still goes to
    // the outer folder.
    ASSERT_TRUE(WriteFile(In("Augurons/inner.txt"), "inner"));
    QString written;
    EXPECT_TRUE(controller_.zipFolder("Augurons", folder_, &written));
    EXPECT_EQ(written, In("Augurons.zip"));
    EXPECT_EQ(ziptest::ReadZip(written).Names(), QStringList{"inner.txt"});
}

TEST_F(ZipFolderTest, AFileThatCannotBeAddedFailsTheArchive) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) ASSERT_TRUE(WriteFile(In(name), name));
    // The middle one of three files is locked: a.txt is added, b.txt fails, and the missing
    // "Adding" line for c.txt shows that the walk stops there.
    HeldLock lock(In("b.txt"));
    ASSERT_TRUE(lock.held());
    EXPECT_FALSE(controller_.zipFolder("Augurons", folder_));
    EXPECT_EQ(Out(), QStringList({Adding(In("a.txt")), Adding(In("b.txt"))}));
    EXPECT_EQ(Err(), QStringList{"error\taddFileToZip\tCould not open file " + In("b.txt") +
                                 " to add to the archive"});
    // An archive without all its files is no package to send: it is not left behind.
    EXPECT_FALSE(QFileInfo::exists(In("Augurons.zip")));
}

TEST_F(ZipFolderTest, AnArchiveThatCannotBeCreatedIsReportedOnStandardOutput) {
    QString written;
    EXPECT_FALSE(controller_.zipFolder("Augurons", Path("missing"), &written));
    // The path is handed back even on failure, so the caller can name the archive that could not
    // be made.
    EXPECT_EQ(written, Path("missing/Augurons.zip"));
    // This bare text has no log prefix; the full message with the path goes to standard error.
    EXPECT_EQ(Out(), QStringList{"error opening"});
    EXPECT_EQ(Err(), QStringList{"error\tzipFolder\tError opening the archive " +
                                 Path("missing/Augurons.zip")});
}

}  // namespace
