/*
 * Runs the platform file layer against a real temporary directory and checks what it leaves on
 * disk. Paths go in as backslash-separated strings, while raw POSIX calls set up or inspect states
 * such as odd names, a FIFO, symlinks and old timestamps. The fixture supplies a fresh root for
 * each test, and small helpers write a file or read its size by a name relative to that root.
 * Failures are checked through the return value first and then LastError, which has to be read
 * before another platform call. The last test needs no files and checks the errno table alone.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QTemporaryDir>

#include "platform/fs.h"
#include "platform/oserror.h"
#include "platform/path.h"

namespace {

// Each test gets its own instance and so its own empty directory, which is why the tests can reuse
// names such as "a" or "plain.kxe" and compare whole listings.
class FsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works with a root
        // that was never created.
        ASSERT_TRUE(dir_.isValid());
        // The trailing backslash lets At() join by plain concatenation, and root_ itself is passed
        // to ListFolder in this form.
        root_ = platform::FromOsPath(dir_.path()) + "\\";
    }
    std::string At(const std::string& name) const { return root_ + name; }
    // Creates the file or replaces what it held. The ASSERT macros return from this helper only,
    // so after a failure the calling test still goes on to its next statement.
    void Write(const std::string& name, const std::string& bytes) {
        int fd = platform::OpenFile(At(name).c_str(), platform::FileAccess::Write,
                                    platform::FileCreation::CreateAlways);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(platform::WriteFile(fd, bytes.data(), static_cast<std::int64_t>(bytes.size())),
                  static_cast<std::int64_t>(bytes.size()));
        // An open descriptor counts as use of the file, so it is closed here before a test opens
        // the same name again or asks IsInUse.
        platform::CloseFile(fd);
    }
    // Gives -1 when the path cannot be queried, which keeps a missing file apart from an empty
    // one, whose size is 0.
    std::int64_t SizeOf(const std::string& name) {
        platform::PathStatus st;
        return platform::StatPath(At(name).c_str(), &st) ? st.size : -1;
    }

    // Deletes the directory and its contents when the fixture is destroyed.
    QTemporaryDir dir_;
    std::string root_;
};

TEST_F(FsTest, ListingIsSortedByUpperCasedNameAndSkipsDots) {
    // Created out of order on purpose. Plain byte order would put "A.KXU" before "a.kxe";
    // upper-cased they compare as A.KXU and A.KXE, and E sorts before U.
    for (const char* name : {"b.kxe", "A.KXU", "a.kxe", "_x", "C"}) Write(name, "x");
    ASSERT_TRUE(platform::MakeFolder(At("Updates").c_str()));
    std::vector<platform::FolderEntry> entries;
    ASSERT_TRUE(platform::ListFolder(root_.c_str(), &entries));
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    // '_' (0x5F) sorts after the upper-case letters once names are upper-cased.
    EXPECT_EQ(names, (std::vector<std::string>{"a.kxe", "A.KXU", "b.kxe", "C", "Updates", "_x"}));
    EXPECT_TRUE(entries[4].isFolder);
    platform::PathStatus st;
    ASSERT_TRUE(platform::StatPath(At("Updates").c_str(), &st, false));
    EXPECT_TRUE(st.ownedByUser);
    EXPECT_FALSE(entries[0].isFolder);
}

TEST_F(FsTest, ListingLeavesOutNamesTheProgramCannotNameAgain) {
    Write("plain.kxu", "x");
    // Legal POSIX names that would point elsewhere once "\\" became a separator, or that do
    // not survive the trip through Windows-1252; the euro sign does.
    for (const char* raw :
         {"..\\victim.kxu", "caf\xc3\xa9\xc5\x81.kxu", "bad\xff.kxu", "\xe2\x82\xacuro.kxu"}) {
        // The raw name is appended after the conversion. Had it gone through At() and ToOsPath,
        // the backslash in "..\victim.kxu" would have become a slash and the file would have
        // landed in the parent directory.
        QByteArray os = platform::ToOsPath(root_.c_str()) + raw;
        int fd = ::open(os.constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << raw;
        ::close(fd);
    }
    std::vector<platform::FolderEntry> entries;
    std::vector<std::string> unnamable;
    // The third argument receives the names that were left out, as the bytes found on disk, while
    // entries holds converted names.
    ASSERT_TRUE(platform::ListFolder(root_.c_str(), &entries, &unnamable));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "plain.kxu");
    // The three UTF-8 bytes E2 82 AC of the euro sign become the single Windows-1252 byte 80.
    EXPECT_EQ(entries[1].name, "\x80uro.kxu");
    // One unmappable character rejects the whole name: in the "caf" name the C3 A9 pair has a
    // Windows-1252 byte, but C5 81 has none.
    EXPECT_EQ(unnamable, (std::vector<std::string>{"..\\victim.kxu", "bad\xff.kxu",
                                                   "caf\xc3\xa9\xc5\x81.kxu"}));
    // Qt cannot name the invalid UTF-8 one either, so the fixture could not clean it up.
    ::unlink((platform::ToOsPath(root_.c_str()) + "bad\xff.kxu").constData());
}

TEST_F(FsTest, OnlyRegularFilesOpenAndAFifoNeverBlocks) {
    // A plain blocking open of a FIFO waits until the other end is opened too. Nobody opens it
    // here, so an OpenFile that blocked would hang this test rather than fail it.
    ASSERT_EQ(::mkfifo(platform::ToOsPath(At("pipe.kxe").c_str()).constData(), 0600), 0);
    for (platform::FileAccess access : {platform::FileAccess::Read, platform::FileAccess::Write}) {
        EXPECT_EQ(platform::OpenFile(At("pipe.kxe").c_str(), access,
                                     platform::FileCreation::OpenExisting),
                  -1);
    }
    // A regular file's descriptor blocks as any other once it is open.
    Write("plain.kxe", "x");
    for (platform::FileAccess access : {platform::FileAccess::Read, platform::FileAccess::Write,
                                        platform::FileAccess::ReadWrite}) {
        const int fd =
            platform::OpenFile(At("plain.kxe").c_str(), access, platform::FileCreation::OpenAlways);
        ASSERT_GE(fd, 0);
        // O_ACCMODE masks the access mode and O_NONBLOCK is added to the mask, so equality with
        // the bare mode also proves that the descriptor was not left non-blocking.
        EXPECT_EQ(::fcntl(fd, F_GETFL) & (O_NONBLOCK | O_ACCMODE),
                  access == platform::FileAccess::Read    ? O_RDONLY
                  : access == platform::FileAccess::Write ? O_WRONLY
                                                          : O_RDWR);
        platform::CloseFile(fd);
    }
}

TEST_F(FsTest, FindNameNoCasePrefersTheExactName) {
    Write("siteig.XML", "x");
    ASSERT_TRUE(platform::MakeFolder(At("updates").c_str()));
    // The result is the spelling stored on disk, not the one asked for. The next lines show that
    // folders are found as well and that a miss gives an empty string.
    EXPECT_EQ(platform::FindNameNoCase(root_.c_str(), "Siteig.xml"), "siteig.XML");
    EXPECT_EQ(platform::FindNameNoCase(root_.c_str(), "Updates"), "updates");
    EXPECT_EQ(platform::FindNameNoCase(root_.c_str(), "missing"), "");
}

TEST_F(FsTest, LocksFollowTheAccessAndNeverEmptyAFileInUse) {
    Write("data.tbl", "12345");
    // This descriptor stays open until the end of the test; the checks in between depend on its
    // hold on the file.
    int reader = platform::OpenFile(At("data.tbl").c_str(), platform::FileAccess::Read,
                                    platform::FileCreation::OpenExisting);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(platform::IsInUse(At("data.tbl").c_str()));
    // A second reader shares; a writer is refused with the sharing-violation number.
    int reader2 = platform::OpenFile(At("data.tbl").c_str(), platform::FileAccess::Read,
                                     platform::FileCreation::OpenExisting);
    EXPECT_GE(reader2, 0);
    // Closing the second reader must not end the first one's hold, since the writer below is still
    // refused. Process-owned fcntl locks would not do: they never conflict within one process and
    // are dropped when any descriptor of the file is closed.
    platform::CloseFile(reader2);
    // CreateAlways empties an existing file, so the refusal has to come before the truncation. The
    // size of 5 checked below shows that the bytes survived.
    EXPECT_EQ(platform::OpenFile(At("data.tbl").c_str(), platform::FileAccess::Write,
                                 platform::FileCreation::CreateAlways),
              -1);
    EXPECT_EQ(platform::LastError(), platform::kErrSharingViolation);
    EXPECT_EQ(SizeOf("data.tbl"), 5);
    platform::CloseFile(reader);
    EXPECT_FALSE(platform::IsInUse(At("data.tbl").c_str()));
}

// Emptying opens leave the file empty with a fresh modification time, whether it held bytes
// or none.
TEST_F(FsTest, EmptyingOpensEmptyTheFileAndStampItsModificationTime) {
    for (platform::FileCreation creation :
         {platform::FileCreation::CreateAlways, platform::FileCreation::TruncateExisting}) {
        // The empty file is the harder case: its size does not change, so the new modification
        // time cannot be left to depend on bytes being removed.
        for (const std::string bytes : {"12345", ""}) {
            SCOPED_TRACE(bytes);
            Write("old.tbl", bytes);
            const QByteArray os = platform::ToOsPath(At("old.tbl").c_str());
            // Element 0 is the access time and element 1 the modification time. Both are set to
            // the same old second, so a change to either one shows up.
            const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, os.constData(), past, 0), 0);
            const int fd =
                platform::OpenFile(At("old.tbl").c_str(), platform::FileAccess::Write, creation);
            ASSERT_GE(fd, 0);
            platform::CloseFile(fd);
            struct stat st {};
            ASSERT_EQ(::stat(os.constData(), &st), 0);
            EXPECT_EQ(st.st_size, 0);
            // The clock now is far past that old second, so a greater value means the open stamped
            // the file. No exact time is compared, which keeps the check independent of how fast
            // the test runs.
            EXPECT_GT(st.st_mtim.tv_sec, 1000000000);
            EXPECT_EQ(st.st_atim.tv_sec, 1000000000) << "the access time is not touched";
        }
    }
}

TEST_F(FsTest, AskingWhetherAMissingFileIsInUseDoesNotCreateIt) {
    EXPECT_FALSE(platform::IsInUse(At("nothing.tmp").c_str()));
    platform::PathStatus st;
    // Asking about use may involve opening the file, so the check looks at the disk afterwards to
    // see that no file appeared.
    EXPECT_FALSE(platform::StatPath(At("nothing.tmp").c_str(), &st));
    EXPECT_EQ(platform::LastError(), platform::kErrFileNotFound);
}

TEST_F(FsTest, OpenErrorsCarryWindowsNumbers) {
    struct Case {
        std::string path;
        platform::FileCreation creation;
        int error;
    };
    Write("present", "x");
    // A missing parent folder gives ENOENT just as a missing file does, so both report file not
    // found. Only a path that goes through a regular file, as "present\below" does, gives ENOTDIR
    // and so path not found. The root stands for opening a folder, which is refused.
    const Case cases[] = {
        {At("missing"), platform::FileCreation::OpenExisting, platform::kErrFileNotFound},
        {At("no\\such\\folder"), platform::FileCreation::OpenAlways, platform::kErrFileNotFound},
        {At("present\\below"), platform::FileCreation::OpenAlways, platform::kErrPathNotFound},
        {At("present"), platform::FileCreation::CreateNew, platform::kErrFileExists},
        {root_, platform::FileCreation::OpenExisting, platform::kErrAccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::OpenFile(c.path.c_str(), platform::FileAccess::Read, c.creation), -1);
        EXPECT_EQ(platform::LastError(), c.error);
    }
}

TEST_F(FsTest, PositionedReadsAndWritesAndTruncation) {
    int fd = platform::OpenFile(At("f").c_str(), platform::FileAccess::ReadWrite,
                                platform::FileCreation::CreateNew);
    ASSERT_GE(fd, 0);
    // Six bytes at offset 2 make a file of 2 + 6 = 8 bytes; the two bytes never written read back
    // as zeros.
    EXPECT_EQ(platform::WriteFileAt(fd, "abcdef", 6, 2), 6);
    EXPECT_EQ(platform::FileSize(fd), 8);
    char buf[16] = {};
    EXPECT_EQ(platform::ReadFileAt(fd, buf, 16, 0), 8);  // short read at the end
    // The explicit length is needed because the content starts with zero bytes; a string built
    // without it would be empty.
    EXPECT_EQ(std::string(buf, 8), std::string("\0\0abcdef", 8));
    EXPECT_TRUE(platform::TruncateFile(fd, 3));
    // Moving 0 bytes from the end (origin 2) returns the position reached, which is the size left
    // by the truncation, 3.
    EXPECT_EQ(platform::SeekFile(fd, 0, 2), 3);
    platform::CloseFile(fd);
}

TEST_F(FsTest, RemoveTreeRemovesLinksButNotTheirTargets) {
    // A second directory, not below root_, so that only following a link could lead RemoveTree to
    // it.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    std::string target = platform::FromOsPath(outside.path()) + "\\keep.txt";
    int fd = platform::OpenFile(target.c_str(), platform::FileAccess::Write,
                                platform::FileCreation::CreateNew);
    ASSERT_GE(fd, 0);
    platform::CloseFile(fd);
    ASSERT_TRUE(platform::MakeFolder(At("tree").c_str()));
    ASSERT_TRUE(platform::MakeFolder(At("tree\\sub").c_str()));
    Write("tree\\sub\\a.txt", "a");
    // The link's content is read by the kernel, so it must be a POSIX path and not the backslash
    // form.
    ASSERT_EQ(::symlink(outside.path().toLocal8Bit().constData(),
                        platform::ToOsPath(At("tree\\dirlink").c_str()).constData()),
              0);
    ASSERT_EQ(::symlink(platform::ToOsPath(target.c_str()).constData(),
                        platform::ToOsPath(At("tree\\filelink").c_str()).constData()),
              0);
    // The trailing backslash is accepted and the folder itself goes too, not just its contents.
    EXPECT_TRUE(platform::RemoveTree(At("tree\\").c_str()));
    platform::PathStatus st;
    EXPECT_FALSE(platform::StatPath(At("tree").c_str(), &st, false));
    // keep.txt was reachable both through the folder link and through the file link, so its
    // survival covers both kinds.
    EXPECT_TRUE(platform::StatPath(target.c_str(), &st));
}

TEST_F(FsTest, CopyKeepsTheModificationTime) {
    Write("src", "payload");
    platform::LocalTimeParts when{2019, 7, 4, 12, 30, 15, 250};
    ASSERT_TRUE(platform::SetModifiedTimeUtc(At("src").c_str(), when));
    // With true as the last argument an existing destination is refused, as the repeated call on
    // the next line shows.
    ASSERT_TRUE(platform::CopyFile(At("src").c_str(), At("dst").c_str(), true));
    EXPECT_FALSE(platform::CopyFile(At("src").c_str(), At("dst").c_str(), true));
    EXPECT_EQ(platform::LastError(), platform::kErrFileExists);
    platform::PathStatus st;
    ASSERT_TRUE(platform::StatPath(At("dst").c_str(), &st));
    EXPECT_EQ(st.size, 7);
    EXPECT_EQ(st.modifiedUtc.year, 2019);
    EXPECT_EQ(st.modifiedUtc.month, 7);
    EXPECT_EQ(st.modifiedUtc.day, 4);
    EXPECT_EQ(st.modifiedUtc.hour, 12);
    EXPECT_EQ(st.modifiedUtc.minute, 30);
    EXPECT_EQ(st.modifiedUtc.second, 15);
    // The milliseconds are compared as well, so a copy that carried over whole seconds only would
    // fail here.
    EXPECT_EQ(st.modifiedUtc.millisecond, 250);
}

// Until they are committed the copies stand only under their temporary names (what a crash
// leaves is removed and copied again by the next run), and a batch given up removes them.
TEST_F(FsTest, StagedCopiesTakeTheirNamesOnlyWhenCommitted) {
    Write("a", "first");
    Write("b", "second");
    ASSERT_TRUE(platform::MakeFolder(At("taken").c_str()));
    // Joins the sorted listing into one string, each name followed by a space, so that one
    // comparison shows stray temporary files as well as missing names.
    const auto names = [this]() {
        std::vector<platform::FolderEntry> entries;
        EXPECT_TRUE(platform::ListFolder(root_.c_str(), &entries));
        std::string listed;
        for (const platform::FolderEntry& entry : entries) listed += entry.name + " ";
        return listed;
    };
    {
        platform::StagedCopies copies;
        ASSERT_TRUE(copies.Add(At("a").c_str(), At("a2.tmp").c_str(), At("a2").c_str()));
        // A failed Add leaves no "m.tmp" behind and does not disturb the copy already staged.
        EXPECT_FALSE(copies.Add(At("missing").c_str(), At("m.tmp").c_str(), At("m").c_str()));
        EXPECT_EQ(names(), "a a2.tmp b taken ");
    }
    // The batch went out of scope without a commit, and its destructor removed "a2.tmp".
    EXPECT_EQ(names(), "a b taken ");

    platform::StagedCopies copies;
    platform::StagedCopies::Copy failed;
    // Committing an empty batch succeeds. The same object is then used for several batches in a
    // row.
    EXPECT_TRUE(copies.Commit(&failed));
    ASSERT_TRUE(copies.Add(At("a").c_str(), At("a2.tmp").c_str(), At("a2").c_str()));
    ASSERT_TRUE(copies.Add(At("b").c_str(), At("b2.tmp").c_str(), At("b2").c_str()));
    EXPECT_TRUE(copies.Commit(&failed));
    EXPECT_EQ(names(), "a a2 b b2 taken ");
    EXPECT_EQ(SizeOf("b2"), 6);

    // A name held by a folder: the copies before it keep theirs, the rest are removed.
    ASSERT_TRUE(copies.Add(At("a").c_str(), At("a3.tmp").c_str(), At("a3").c_str()));
    // A file cannot be renamed onto a folder, so this copy is staged without trouble and fails
    // only at the commit.
    ASSERT_TRUE(copies.Add(At("b").c_str(), At("t.tmp").c_str(), At("taken").c_str()));
    ASSERT_TRUE(copies.Add(At("b").c_str(), At("b3.tmp").c_str(), At("b3").c_str()));
    EXPECT_FALSE(copies.Commit(&failed));
    // The failed copy is reported through the out parameter, so a caller can name the destination
    // that could not be taken.
    EXPECT_EQ(failed.to, At("taken"));
    EXPECT_EQ(names(), "a a2 a3 b b2 taken ");

    // One wait for the copies' bytes and one for their names, however many there are.
    ASSERT_TRUE(copies.Add(At("b").c_str(), At("b4.tmp").c_str(), At("b4").c_str()));
    // The counter has been running through the earlier commits, so only the difference counts. The
    // failed batch must also be gone by now, or its copies would be tried again here.
    const int before = platform::DiskSyncsForTesting();
    EXPECT_TRUE(copies.Commit(&failed));
    EXPECT_EQ(platform::DiskSyncsForTesting() - before, 2);
    EXPECT_EQ(SizeOf("b4"), 6);
}

TEST(OsError, ErrnoMapsToWindowsNumbers) {
    // EACCES and EPERM share one number, so the mapping cannot be reversed. EWOULDBLOCK becomes
    // 32, the Windows sharing violation, and 0 stays 0 so that success is not turned into an
    // error.
    const std::pair<int, int> cases[] = {{ENOENT, 2},  {ENOTDIR, 3},  {EACCES, 5},       {EPERM, 5},
                                         {EEXIST, 80}, {ENOSPC, 112}, {EWOULDBLOCK, 32}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(platform::WinErrorFromErrno(c.first), c.second) << c.first;
}

}  // namespace
