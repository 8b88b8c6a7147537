// The one listing of a data folder: which entries it holds as inputs and of which kind, what it
// names as an input that cannot be read whole, and which files it finds changed before the save.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

#include "import/extractlisting.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "tests/app/test_files.h"
#include "tests/import/import_test_support.h"

namespace {

using Kind = ExtractListing::Kind;

using filetest::WriteFile;

// Every test gets a fresh instance and so its own empty temporary folder, which serves as the data
// folder or holds several of them. Names() and Problems() flatten a listing into string lists, so
// one comparison checks the content, the order and that nothing extra was reported.
class ExtractListingTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test builds paths on a
    // folder that was not created.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // The program names the data folder to its log lines before it lists it.
    void TearDown() override { logtext::SetDataFolder(QString()); }
    QString D(const QString& name = QString()) const {
        return name.isEmpty() ? dir_.path() : dir_.path() + "/" + name;
    }
    // The entries of a kind as "name" (or "name:not regular"), in listing order.
    static QStringList Names(const ExtractListing& listing, Kind kind) {
        QStringList names;
        for (const ExtractListing::Entry& entry : listing.OfKind(kind))
            names.append(QString::fromLatin1(entry.name.c_str()) +
                         (entry.isRegular ? "" : ":not regular"));
        return names;
    }
    // Each problem as "path: message", the data folder written as {D}.
    static QStringList Problems(const ExtractListing& listing) {
        // The temporary path differs on each run. Replacing it wherever it occurs, in the path and
        // within the message, lets the expected texts be constants.
        QStringList lines;
        for (const ExtractListing::Problem& p : listing.Problems())
            lines.append(
                QString(p.path + ": " + p.message.text()).replace(listing.DataFolder(), "{D}"));
        return lines;
    }

    QTemporaryDir dir_;
};

TEST_F(ExtractListingTest, HoldsEachInputWithItsKind) {
    // WriteFile has to create Updates itself, since nothing makes that folder beforehand.
    for (const char* name : {"b.kxe", "A.KXI", "c.kxu", "notes.txt", "d.kxe.bak", "Updates/u.kxu",
                             "Updates/skip.kxe", "x.kxu.staging"})
        ASSERT_TRUE(WriteFile(D(name), "// x\r\n"));
    const ExtractListing listing(D());
    // Both .kxi and .kxe are full extracts, and the upper-case suffix counts too. A.KXI comes
    // first although b.kxe was written first, so the order is the listing's and not that of
    // creation. notes.txt and d.kxe.bak must turn up under none of the kinds checked here.
    EXPECT_EQ(Names(listing, Kind::FullExtract), QStringList({"A.KXI", "b.kxe"}));
    EXPECT_EQ(Names(listing, Kind::Update), QStringList({"c.kxu"}));
    // The same suffix gives another kind below Updates: c.kxu beside the extracts is an Update,
    // u.kxu in the subfolder an UpdateSource. Updates/skip.kxe is not taken as a full extract.
    EXPECT_EQ(Names(listing, Kind::UpdateSource), QStringList({"u.kxu"}));
    EXPECT_EQ(listing.UpdatesFolder(), D("Updates"));
    EXPECT_EQ(listing.StagingLeftovers(), std::vector<std::string>{"x.kxu.staging"});
    EXPECT_TRUE(listing.Problems().empty());
    EXPECT_TRUE(listing.Changed().empty());
}

struct ProblemCase {
    const char* name;
    // Receives a data folder that already exists. It returns void because the ASSERT macros inside
    // the lambdas can only be used in a function without a return value.
    std::function<void(const QString& data)> make;
    // "path: message", {D} the data folder; \x02 and \x03 around the school's file name, and
    // around the rest of a path below the data folder, which the log marks as its value.
    QStringList problems;
};

TEST_F(ExtractListingTest, NamesEveryInputThatCannotBeReadWhole) {
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
    // The listing therefore has to judge the entry without such an open, or the test would hang.
    const auto fifo = [](const QString& path) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    };
    // The literals are split after \x02 because a hex escape takes every hex digit that follows:
    // "\x02a.kxe" would be read as the escape \x02a. The link in the first case points to a file t
    // that is never made, yet the message expected is the one about links, not one about a missing
    // file.
    const ProblemCase cases[] = {
        {"a link",
         [](const QString& d) { ASSERT_TRUE(QFile::link(d + "/../t", d + "/a.kxe")); },
         {"{D}/a.kxe: The file {D}/\x02"
          "a.kxe\x03 cannot be read: it is a symbolic link, and "
          "the program reads nothing through a link."}},
        {"a pipe",
         [&](const QString& d) { fifo(d + "/a.kxu"); },
         {"{D}/a.kxu: The file {D}/\x02"
          "a.kxu\x03 cannot be read: it is not a regular file."}},
        {"a folder",
         [](const QString& d) { ASSERT_TRUE(QDir().mkpath(d + "/a.kxe")); },
         {"{D}/a.kxe: The file {D}/\x02"
          "a.kxe\x03 cannot be read: it is not a regular file."}},
        // An empty full extract is judged as it is read, against what it held before.
        {"an empty extract",
         [](const QString& d) { ASSERT_TRUE(WriteFile(d + "/a.kxe", "")); },
         {}},
        {"an empty update",
         [](const QString& d) { ASSERT_TRUE(WriteFile(d + "/a.kxu", "")); },
         {"{D}/a.kxu: The file {D}/\x02"
          "a.kxu\x03 is empty: the export that wrote it may have "
          "failed."}},
        {"an empty update to be staged",
         [](const QString& d) { ASSERT_TRUE(WriteFile(d + "/Updates/u.kxu", "")); },
         {"{D}/Updates/u.kxu: The file {D}/Updates/\x02"
          "u.kxu\x03 is empty: the export that wrote it may have "
          "failed."}},
        {"a UTF-16 update to be staged",
         [](const QString& d) {
             // The length is given because the text holds zero bytes, at which a plain C string
             // would end: two bytes of byte-order mark, then "#" and "p" at two bytes each, 6 in
             // all.
             ASSERT_TRUE(WriteFile(d + "/Updates/u.kxu", QByteArray("\xFF\xFE#\0p\0", 6)));
         },
         {"{D}/Updates/u.kxu: The file '{D}/Updates/\x02"
          "u.kxu\x03' is UTF-16 format, and "
          "cannot be read by this version of Vorsett."}},
        {"an Updates that is a file",
         [](const QString& d) { ASSERT_TRUE(WriteFile(d + "/Updates", "x")); },
         {"{D}/Updates: The folder {D}/\x02Updates\x03 cannot be listed: it is not a folder."}},
    };
    for (const ProblemCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop variable must be a reference into the array, as its address gives the index:
        // case0, case1 and so on. With a folder for each case, no file of an earlier one shows up
        // in a later listing.
        const QString data = D(QString("case%1").arg(&c - cases));
        ASSERT_TRUE(QDir().mkpath(data));
        c.make(data);
        logtext::SetDataFolder(data);
        const ExtractListing listing(data);
        EXPECT_EQ(Problems(listing), c.problems);
    }
}

TEST_F(ExtractListingTest, AFolderThatIsThereButCannotBeListedIsAProblemAMissingOneIsNot) {
    EXPECT_TRUE(ExtractListing(D("missing")).Problems().empty());
    // The skip comes after the check of the missing folder, so that half still runs for the
    // super-user, whom the mode bits set below would not stop.
    if (::geteuid() == 0) GTEST_SKIP() << "the super-user lists every folder";
    ASSERT_TRUE(QDir().mkpath(D("closed")));
    ASSERT_EQ(::chmod(QFile::encodeName(D("closed")).constData(), 0), 0);
    logtext::SetDataFolder(D("closed"));
    // The listing is built while the folder is closed, but its problems are read after the mode is
    // restored. The failure must therefore have been recorded during construction.
    const ExtractListing listing(D("closed"));
    ::chmod(QFile::encodeName(D("closed")).constData(), 0700);
    EXPECT_EQ(Problems(listing), QStringList{"{D}: The folder {D} cannot be listed (error 5): the "
                                             "extracts in it cannot be read."});
}

// Listed but not entered (read permission without search), a folder hides every file in it:
// the folder is named, not each of its files as if removed.
TEST_F(ExtractListingTest, AnUpdatesFolderThatCannotBeEnteredIsAProblemOfItsOwn) {
    if (::geteuid() == 0) GTEST_SKIP() << "the super-user enters every folder";
    ASSERT_TRUE(WriteFile(D("shut/Updates/20150601.kxu"), "#pragma update 20150601120000\r\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(D("shut/Updates")).constData(), 0600), 0);
    logtext::SetDataFolder(D("shut"));
    // The mode is put back right after the listing is built, since the file inside could not be
    // deleted with the temporary folder while Updates lacks search permission.
    const ExtractListing listing(D("shut"));
    ::chmod(QFile::encodeName(D("shut/Updates")).constData(), 0700);
    EXPECT_EQ(Problems(listing),
              QStringList{"{D}/Updates: The folder {D}/\x02Updates\x03 cannot be read (error 5): "
                          "the updates in it cannot be read."});
    // A folder reported as unreadable is not offered as the updates folder either, whereas a
    // readable one is returned with its full path.
    EXPECT_TRUE(listing.UpdatesFolder().isEmpty());
}

struct ChangeCase {
    const char* name;
    // Applied to two files in turn, a listed extract and an added include, so it must work on
    // whatever path it is given.
    std::function<void(const QString& path)> change;
    bool changed;
};

TEST_F(ExtractListingTest, FindsEveryFileThatIsNoLongerAsListed) {
    const auto stat = [](const QString& path) {
        // EXPECT is used here because the lambda returns a value, which rules out ASSERT.
        platform::PathStatus status;
        EXPECT_TRUE(platform::StatPath(platform::FromOsPath(path).c_str(), &status, false));
        return status;
    };
    const ChangeCase cases[] = {
        {"untouched", [](const QString&) {}, false},
        {"removed", [](const QString& p) { ASSERT_TRUE(QFile::remove(p)); }, true},
        {"grown", [](const QString& p) { ASSERT_TRUE(WriteFile(p, "// x\r\n// y\r\n")); }, true},
        {"written again, its time moved",
         [&](const QString& p) {
             platform::LocalTimeParts time = stat(p).modifiedUtc;
             time.year -= 1;
             ASSERT_TRUE(platform::SetModifiedTimeUtc(platform::FromOsPath(p).c_str(), time));
         },
         true},
        {"another file of the same size and time renamed over it",
         [&](const QString& p) {
             // The status is taken before the replacement so that its time can be copied. "// z"
             // and "// x" with their line ends are both 6 bytes, so size and modified time agree
             // and a comparison of those two alone would miss the change.
             const platform::PathStatus before = stat(p);
             ASSERT_TRUE(WriteFile(p + ".new", "// z\r\n"));
             ASSERT_TRUE(platform::SetModifiedTimeUtc(platform::FromOsPath(p + ".new").c_str(),
                                                      before.modifiedUtc));
             ASSERT_EQ(::rename(QFile::encodeName(p + ".new").constData(),
                                QFile::encodeName(p).constData()),
                       0);
         },
         true},
        {"a folder in its place",
         [](const QString& p) {
             // The file has to go first, because mkpath cannot create a folder where a file
             // stands.
             ASSERT_TRUE(QFile::remove(p));
             ASSERT_TRUE(QDir().mkpath(p));
         },
         true},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString data = D(QString("case%1").arg(&c - cases));
        ASSERT_TRUE(WriteFile(data + "/a.kxe", "// x\r\n"));
        ASSERT_TRUE(WriteFile(data + "/inc.txt", "// x\r\n"));
        ExtractListing listing(data);
        // An include the run read joins the listing as it is then.
        listing.Add(Kind::Include, data + "/inc.txt");
        c.change(data + "/a.kxe");
        c.change(data + "/inc.txt");
        QStringList paths;
        for (const ExtractListing::Problem& p : listing.Changed()) paths.append(p.path);
        EXPECT_EQ(paths,
                  c.changed ? QStringList({data + "/a.kxe", data + "/inc.txt"}) : QStringList());
    }
}

TEST_F(ExtractListingTest, AFileTheRunRemovedItselfIsNoLongerCompared) {
    ASSERT_TRUE(WriteFile(D("u.kxu"), "// x\r\n"));
    ExtractListing listing(D());
    // Without this call the removal below would be reported, as the "removed" case above shows.
    // Forget also takes the entry out of OfKind, not just out of the comparison.
    listing.Forget(D("u.kxu"));
    ASSERT_TRUE(QFile::remove(D("u.kxu")));
    EXPECT_TRUE(listing.Changed().empty());
    EXPECT_TRUE(listing.OfKind(Kind::Update).empty());
}

}  // namespace
