/*
 * Checks XFileSpec first as a value, with table tests for parsing, editing and comparing paths
 * that need no files, and then as a handle on real files and folders under a temporary root. The
 * disk tests build small trees, run one operation such as a listing, deletion or copy, and look at
 * what remains. Deletion is also run with progress objects linked to parents, through which counts
 * go out and cancellation comes in. Tests of dated names pin the clock and must release it, since
 * that setting outlives a single test.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <QDate>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTime>
#include <string>
#include <vector>

#include "core/xfilespec.h"
#include "core/xfolderiterator.h"
#include "core/xprogress.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/oserror.h"
#include "platform/path.h"
#include "tests/core/test_helpers.h"

namespace {

// Name() is null for a folder or empty spec and cannot be turned into a std::string, so a marker
// takes its place.
std::string NameOf(const XFileSpec& s) {
    return s.Name() != nullptr ? s.Name() : "<none>";
}

// ---- SetPath ----

struct PathCase {
    const char* input;
    const char* path;   // expected path; null when SetPath throws
    const char* name;   // expected name part, "<none>" for a folder or empty spec
    const char* error;  // expected message when it throws
};

class SetPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(SetPathTest, NormalisesOrRefuses) {
    const PathCase& c = GetParam();
    XFileSpec spec;
    // A null path selects the refusal branch. The system is not involved there, so OsError() must
    // be 0.
    if (c.path == nullptr) {
        XException e = ThrownBy([&] { spec.SetPath(c.input); });
        EXPECT_STREQ(e.what(), c.error);
        EXPECT_EQ(e.OsError(), 0);
        return;
    }
    spec.SetPath(c.input);
    EXPECT_STREQ(spec.Path(), c.path);
    EXPECT_EQ(NameOf(spec), c.name);
    // Having no name and being a folder must agree, which makes the empty spec a folder too.
    EXPECT_EQ(spec.IsFolder(), std::string(c.name) == "<none>");
}

// Slashes become backslashes and leading ".\\" steps are dropped. "./x" is refused although ".\\x"
// is accepted, and its message already shows the converted slash. Null acts like the empty string.
INSTANTIATE_TEST_SUITE_P(
    Table, SetPathTest,
    ::testing::Values(PathCase{"D:/data/file.txt", "D:\\data\\file.txt", "file.txt", nullptr},
                      PathCase{"D:\\data\\", "D:\\data\\", "<none>", nullptr},
                      PathCase{"file.txt", "file.txt", "file.txt", nullptr},
                      PathCase{".\\data\\x", "data\\x", "x", nullptr},
                      PathCase{".\\x", "x", "x", nullptr},
                      PathCase{".\\.\\..\\x", "x", "x", nullptr},
                      PathCase{"/srv/data/", "\\srv\\data\\", "<none>", nullptr},
                      PathCase{"\\", "\\", "<none>", nullptr}, PathCase{"", "", "<none>", nullptr},
                      PathCase{nullptr, "", "<none>", nullptr},
                      PathCase{"..\\x", nullptr, nullptr, "No support for relative paths: ..\\x"},
                      PathCase{"./x", nullptr, nullptr, "No support for relative paths: .\\x"},
                      PathCase{".", nullptr, nullptr, "No support for relative paths: ."}));

TEST(XFileSpecTest, PathTooLongThrowsAndKeepsTheSpec) {
    XFileSpec spec("D:\\keep\\me.txt", 1, 2);
    std::string fits = "\\" + std::string(262, 'a');  // 263 bytes: the buffer's last one is NUL
    spec.SetPath(fits.c_str());
    EXPECT_EQ(spec.PathLength(), 263);

    // Restores a known short path, so the checks after the failure can tell a kept spec from a
    // partly overwritten one.
    spec.SetPath("D:\\keep\\me.txt");
    std::string tooLong = "\\" + std::string(299, 'a');
    XException e = ThrownBy([&] { spec.SetPath(tooLong.c_str()); });
    EXPECT_EQ(std::string(e.what()), "Path too long: " + tooLong);
    EXPECT_STREQ(spec.Path(), "D:\\keep\\me.txt");
    EXPECT_STREQ(spec.Name(), "me.txt");

    XException e2 = ThrownBy([&] { XFileSpec(QString(300, QLatin1Char('x'))); });
    // rfind with start 0 can match only at the beginning, so this tests the prefix without
    // repeating the 300 characters.
    EXPECT_EQ(std::string(e2.what()).rfind("Path too long: ", 0), 0u);
}

TEST(XFileSpecTest, QtTextBecomesLatin1BytesWithUnknownCodes) {
    XFileSpec folder(QStringLiteral("D:/data/school/"));
    EXPECT_STREQ(folder.Path(), "D:\\data\\school\\");
    EXPECT_TRUE(folder.IsFolder());
    EXPECT_EQ(folder.Type(), kXFileCodeUnknown);
    EXPECT_EQ(folder.Creator(), 0x3F3F3F3Fu);

    EXPECT_TRUE(XFileSpec(QString()).IsEmpty());

    // The é becomes the single byte 0xE9. U+0100 has no Latin-1 byte and becomes '?'.
    XFileSpec accented(QString::fromUtf8("\\d\\caf\xC3\xA9\xC4\x80"));  // é, then U+0100
    EXPECT_STREQ(accented.Path(), "\\d\\caf\xE9?");
}

TEST(XFileSpecTest, CopiesOwnTheirPath) {
    XFileSpec original("D:\\a\\one.txt", 7, 8);
    XFileSpec copy = original;
    XFileSpec assigned;
    assigned = original;
    XFileSpec viaCopyFrom;
    viaCopyFrom.CopyFrom(original);
    // Changing the original afterwards exposes a copy whose name still refers to the original's
    // buffer.
    original.SetName("two-longer-name.txt");
    for (const XFileSpec* s : {&copy, &assigned, &viaCopyFrom}) {
        EXPECT_STREQ(s->Name(), "one.txt");
        // The name is a pointer into the spec's own path buffer, so copying must aim it at the new
        // buffer. These two checks confirm that it lies within that range.
        EXPECT_GE(s->Name(), s->Path());
        EXPECT_LT(s->Name(), s->Path() + kXFileSpecBufferSize);
        EXPECT_EQ(s->Type(), 7u);
        EXPECT_EQ(s->Creator(), 8u);
    }
}

// ---- editing ----

struct EditCase {
    // Shared by the tables for SetName, AppendFolder and SetExtension: the starting path, the
    // argument, and the path and name expected afterwards.
    const char* start;
    const char* argument;
    const char* path;
    const char* name;
};

TEST(XFileSpecTest, SetNameReplacesOrAppends) {
    // The part after the last backslash is replaced. Without a backslash, one is added and the old
    // text becomes the folder, so "file" turns into "file\\x". Null or empty text just removes the
    // name and leaves a folder.
    const EditCase cases[] = {
        {"D:\\a\\b.txt", "c.txt", "D:\\a\\c.txt", "c.txt"},
        {"D:\\a\\", "x", "D:\\a\\x", "x"},
        {"file", "x", "file\\x", "x"},
        {"", "x", "\\x", "x"},
        {"D:\\a\\b.txt", nullptr, "D:\\a\\", "<none>"},
        {"D:\\a\\b.txt", "", "D:\\a\\", "<none>"},
    };
    for (const EditCase& c : cases) {
        XFileSpec spec(c.start, 1, 2);
        spec.SetName(c.argument);
        EXPECT_STREQ(spec.Path(), c.path) << c.start;
        EXPECT_EQ(NameOf(spec), c.name) << c.start;
        // A second rename on the edited spec shows that it is still usable, including after its
        // name was removed.
        spec.SetNameString(XString("y"));
        EXPECT_STREQ(spec.Name(), "y");
    }
}

TEST(XFileSpecTest, SetNameRoomCheck) {
    // Last backslash at offset 254: room for 6 characters.
    std::string folder = "\\" + std::string(253, 'f') + "\\";
    ASSERT_EQ(folder.size(), 255u);
    XFileSpec spec(folder.c_str(), 0, 0);
    // The limit comes from 260 - 254 = 6, and 10 characters exceed it. The path must be unchanged
    // after the throw.
    XException e = ThrownBy([&] { spec.SetName("0123456789"); });
    EXPECT_STREQ(e.what(), "Appended length (10) would make path length exceed maximum 6.");
    EXPECT_STREQ(spec.Path(), folder.c_str());
    // Six characters are the most that fit: 255 + 6 = 261.
    spec.SetName("012345");  // b + n == 260 still fits
    EXPECT_EQ(spec.PathLength(), 261);
}

TEST(XFileSpecTest, AppendFolderMakesAFolderSpec) {
    // A file name is replaced by the new folder rather than kept above it. Null adds nothing to a
    // folder path.
    const EditCase cases[] = {
        {"D:\\a\\", "sub", "D:\\a\\sub\\", "<none>"},
        {"D:\\a\\f.txt", "sub", "D:\\a\\sub\\", "<none>"},
        {"D:\\a\\", nullptr, "D:\\a\\", "<none>"},
        {"", "x", "\\x\\", "<none>"},
    };
    for (const EditCase& c : cases) {
        XFileSpec spec(c.start, 1, 2);
        spec.AppendFolder(c.argument);
        EXPECT_STREQ(spec.Path(), c.path) << c.start;
        EXPECT_TRUE(spec.IsFolder()) << c.start;
    }
    XFileSpec spec("D:\\a\\", 1, 2);
    spec.AppendFolderString(XString("b"));
    EXPECT_STREQ(spec.Path(), "D:\\a\\b\\");
}

TEST(XFileSpecTest, SetExtension) {
    // The dot in the argument is optional. Only the last dot after the last backslash counts, so
    // "D:\\a.b\\c" gains an extension while its folder name stays whole. On a folder the extension
    // becomes the entire name.
    const EditCase cases[] = {
        {"D:\\t\\STUD.TBL", ".xml", "D:\\t\\STUD.xml", "STUD.xml"},
        {"D:\\t\\STUD.TBL", "xml", "D:\\t\\STUD.xml", "STUD.xml"},
        {"D:\\t\\README", ".xml", "D:\\t\\README.xml", "README.xml"},
        {"D:\\a.b\\c", "x", "D:\\a.b\\c.x", "c.x"},
        {"D:\\t\\a.b.c", "z", "D:\\t\\a.b.z", "a.b.z"},
        {"D:\\t\\", "x", "D:\\t\\.x", ".x"},
    };
    for (const EditCase& c : cases) {
        XFileSpec spec(c.start, 1, 2);
        spec.SetExtension(c.argument);
        EXPECT_STREQ(spec.Path(), c.path) << c.start;
        EXPECT_EQ(NameOf(spec), c.name) << c.start;
    }
    // 259 characters plus the 8 of ".toolong" make 267, above the 263 that a path can hold. The
    // old path must survive the failure.
    std::string nearlyFull = "\\" + std::string(258, 'n');
    XFileSpec spec(nearlyFull.c_str(), 1, 2);
    XException e = ThrownBy([&] { spec.SetExtension(".toolong"); });
    EXPECT_EQ(std::string(e.what()).rfind("Path too long: ", 0), 0u);
    EXPECT_EQ(spec.Path(), nearlyFull);
}

TEST(XFileSpecTest, GoUp) {
    // The results fit dropping the last character and then cutting after the last remaining
    // backslash. When none remains the result is false, but the shortened text stays: "abc"
    // becomes "ab". A caller that needs the old path after a false result must keep its own copy.
    struct Case {
        const char* start;
        bool result;
        const char* path;
    } cases[] = {
        {"D:\\a\\b\\", true, "D:\\a\\"},
        {"D:\\a\\b.txt", true, "D:\\a\\"},
        {"D:\\", false, "D:"},
        {"x", false, ""},
        {"abc", false, "ab"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        XFileSpec spec(c.start, 1, 2);
        EXPECT_EQ(spec.GoUp(), c.result) << c.start;
        EXPECT_STREQ(spec.Path(), c.path) << c.start;
        EXPECT_EQ(spec.Name(), nullptr) << c.start;
    }
}

TEST(XFileSpecTest, ParentFolder) {
    // Unlike GoUp, this returns a new spec and gives an empty path when there is no parent: "D:\\"
    // yields "" and not "D:". The type and creator codes 5 and 6 are not carried over.
    const char* cases[][2] = {
        {"D:\\a\\b.txt", "D:\\a\\"},
        {"D:\\a\\b\\", "D:\\a\\"},
        {"\\srv\\", "\\"},
        {"D:\\", ""},
        {"x", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        XFileSpec parent = XFileSpec(c[0], 5, 6).ParentFolder();
        EXPECT_STREQ(parent.Path(), c[1]) << c[0];
        EXPECT_TRUE(parent.IsFolder());
        EXPECT_EQ(parent.Type(), kXFileCodeUnknown);
        EXPECT_EQ(parent.Creator(), kXFileCodeUnknown);
    }
}

TEST(XFileSpecTest, HasExtensionAndIsSamePath) {
    // The whole extension is compared without regard to case. Null or "" asks whether there is no
    // extension, which also holds for a trailing dot as in "x.". Dots in folder names do not
    // count.
    struct Case {
        const char* path;
        const char* extension;
        bool result;
    } cases[] = {
        {"D:\\t\\STUD.TBL", "tbl", true},    {"D:\\t\\STUD.TBL", "TBL", true},
        {"D:\\t\\STUD.TBL", "tb", false},    {"D:\\t\\STUD.TBL", "tbl2", false},
        {"D:\\t\\STUD.TBL", nullptr, false}, {"D:\\t\\README", nullptr, true},
        {"D:\\t\\README", "", true},         {"D:\\t\\README", "txt", false},
        {"D:\\t\\x.", nullptr, true},        {"D:\\t.d\\", "d", false},
        {"D:\\t.d\\", nullptr, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XFileSpec(c.path, 0, 0).HasExtension(c.extension), c.result)
            << c.path << " / " << (c.extension ? c.extension : "null");

    // Case, slash direction and the two codes are all ignored in this comparison.
    EXPECT_TRUE(XFileSpec::IsSamePath(XFileSpec("D:\\Data\\A.txt", 0, 0),
                                      XFileSpec("d:/data/a.TXT", 1, 1)));
    // A path that is merely a prefix of the other must not match, and both argument orders are
    // tried so that neither end of string is overlooked.
    EXPECT_FALSE(XFileSpec::IsSamePath(XFileSpec("D:\\Data\\A.txt", 0, 0),
                                       XFileSpec("D:\\Data\\A.txt2", 0, 0)));
    EXPECT_FALSE(XFileSpec::IsSamePath(XFileSpec("D:\\Data\\A.txt2", 0, 0),
                                       XFileSpec("D:\\Data\\A.txt", 0, 0)));
}

class MakeDatedNameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed time of 14:05:09 on 1 June 2015 makes the stamp 20150601140509 predictable.
        platform::SetFixedNowForTesting(QDateTime(QDate(2015, 6, 1), QTime(14, 5, 9)));
    }
    // The fixed time is global, so leaving it set would affect later tests in the same process.
    void TearDown() override { platform::ClearFixedNowForTesting(); }
};

TEST_F(MakeDatedNameTest, StampsTheName) {
    // The stamp goes before the last extension, and before the one preceding ".noindex" if there
    // is one. An existing stamp of 2 June 2015 is replaced, whereas one of 1 May 2015 is kept and
    // followed by the new one. The result is the name alone, without its folder.
    const char* cases[][2] = {
        {"D:\\l\\Run.txt", "Run_20150601140509.txt"},
        {"D:\\l\\Run_20150602101010.txt", "Run_20150601140509.txt"},
        {"D:\\l\\Run_20150501101010.txt", "Run_20150501101010_20150601140509.txt"},
        {"D:\\l\\Log.txt.noindex", "Log_20150601140509.txt.noindex"},
        {"D:\\l\\Log.noindex", "Log_20150601140509.noindex"},
        {"D:\\l\\Log.NOINDEX", "Log_20150601140509.NOINDEX"},
        {"D:\\l\\a.b.c", "a.b_20150601140509.c"},
        {"D:\\l\\README", "README_20150601140509"},
        {"D:\\l\\", "_20150601140509"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(XFileSpec(c[0], 0, 0).MakeDatedName()), c[1]);
}

// ---- wildcards ----

TEST(XWildcardMatchTest, Table) {
    // The pattern must cover the whole name, and '*' may match nothing. A final ".*" also accepts
    // a name without a dot, so "abc.*" matches "abc" but not "abcd". Case is ignored for plain
    // letters, but not between the bytes 0xE9 and 0xC9.
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.kxu", "A.KXU", true},
        {"*.kxu", "a.kxu", true},
        {"*.kxu", "a.kxe", false},
        {"*.kxu", "a.kxu.bak", false},
        {"*.*", "NODOT", true},
        {"*.*", "a.b.c", true},
        {"*", "", true},
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"Run*Log.txt", "RunAbcLog.TXT", true},
        {"Run*Log.txt", "RunLog.txt", true},
        {"abc.*", "abc", true},
        {"abc.*", "abcd", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"\xE9*", "\xC9x", false},
        {"", "x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XWildcardMatch(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

// ---- on disk ----

class SpecDiskTest : public TempFolderTest {
protected:
    void Folder(const std::string& relative) {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(platform::MakeFolder((root_ + relative).c_str())) << relative;
    }
    // The target is written with the full root path, so the link works from whichever subfolder it
    // is placed in.
    void Link(const std::string& target, const std::string& relative) {
        ASSERT_EQ(::symlink(platform::ToOsPath((root_ + target).c_str()).constData(),
                            platform::ToOsPath((root_ + relative).c_str()).constData()),
                  0);
    }
    bool OnDisk(const std::string& relative) const {
        platform::PathStatus st;
        return platform::StatPath((root_ + relative).c_str(), &st, false);
    }
    // Runs a full search and returns the entries relative to the root. On the way it checks that
    // each path lies under the root, that the directory attribute agrees with IsFolder(), and that
    // Count() equals the number found.
    std::vector<std::string> List(const char* pattern, int flags) {
        XFolderIterator it(At(""), pattern, flags);
        std::vector<std::string> names;
        XFileSpec entry;
        std::uint32_t attributes = 0;
        // First starts the search and Next continues it; both return false when nothing is left.
        for (bool more = it.First(entry, &attributes); more; more = it.Next(entry, &attributes)) {
            std::string path = entry.Path();
            EXPECT_EQ(path.rfind(root_, 0), 0u);
            names.push_back(path.substr(root_.size()));
            EXPECT_EQ((attributes & kXFileAttrDirectory) != 0, entry.IsFolder()) << path;
        }
        EXPECT_EQ(it.Count(), static_cast<int>(names.size()));
        return names;
    }
};

TEST_F(SpecDiskTest, ListingMatchesWithoutCaseInSortedOrder) {
    for (const char* name : {"b.kxu", "A.KXU", "c.kxe", "NODOT", "_under.kxu"}) Put(name, "x");
    Folder("Sub");
    Folder(".hidden");
    Folder("Dir.kxu");

    using Names = std::vector<std::string>;
    // The underscore sorts after the letters, as it does when case is folded to upper: '_' is 0x5F
    // and 'Z' is 0x5A. Compared in lower case it would come first.
    EXPECT_EQ(List("*.kxu", kXListFiles), (Names{"A.KXU", "b.kxu", "_under.kxu"}));
    EXPECT_EQ(List("*.*", kXListFiles), (Names{"A.KXU", "b.kxu", "c.kxe", "NODOT", "_under.kxu"}));
    // Folders are listed with a trailing backslash and sorted among the files. ".hidden" is left
    // out even when folders are requested.
    EXPECT_EQ(List("*.*", kXListFiles | kXListFolders),
              (Names{"A.KXU", "b.kxu", "c.kxe", "Dir.kxu\\", "NODOT", "Sub\\", "_under.kxu"}));
    EXPECT_EQ(List("*.kxu", kXListFiles | kXListFolders),
              (Names{"A.KXU", "b.kxu", "Dir.kxu\\", "_under.kxu"}));
    EXPECT_EQ(List("none*", kXListFiles), Names{});
}

TEST_F(SpecDiskTest, IteratorOverAMissingFolderFindsNothing) {
    XFolderIterator it(At("missing\\"), "*.*", kXListFiles);
    XFileSpec entry;
    // A missing folder counts as an empty one: no exception, and Next may still be called after
    // First has failed.
    EXPECT_FALSE(it.First(entry));
    EXPECT_FALSE(it.Next(entry));
    EXPECT_EQ(it.Count(), 0);
}

TEST_F(SpecDiskTest, CountDoesNotDisturbASearch) {
    for (const char* name : {"a", "b", "c"}) Put(name, "x");
    XFolderIterator it(At(""), "*.*", kXListFiles);
    XFileSpec entry;
    ASSERT_TRUE(it.First(entry));
    // Counting in mid-search must not move the search itself, so the following Next still gives
    // the second entry.
    EXPECT_EQ(it.Count(), 3);
    ASSERT_TRUE(it.Next(entry));
    EXPECT_STREQ(entry.Name(), "b");
    // Destroyed in mid-search: nothing to leak, nothing to throw.
}

TEST_F(SpecDiskTest, ExistsAndCreate) {
    EXPECT_FALSE(XFileSpec().Exists());
    EXPECT_TRUE(At("").Exists());
    EXPECT_FALSE(At("new1\\").Exists());

    // Creating a folder spec makes the missing parents as well.
    At("new1\\new2\\").Create();
    EXPECT_TRUE(At("new1\\new2\\").Exists());

    At("new1\\file.txt").Create();
    EXPECT_TRUE(OnDisk("new1\\file.txt"));
    At("new1\\file.txt").Create();  // exists: nothing

    // Creating a file spec does not make parents, so here the missing folder is an error.
    XException e = ThrownBy([&] { At("missing\\file.txt").Create(); });
    EXPECT_EQ(std::string(e.what()), "Error creating spec: " + root_ + "missing\\file.txt");
    EXPECT_EQ(e.OsError(), platform::kErrFileNotFound);
}

TEST_F(SpecDiskTest, CreateOnAMissingVolumeThrows) {
    // Relies on there being no volume Q: on the machine that runs the test.
    XException e = ThrownBy([] { XFileSpec("Q:\\augurons-no-volume\\", 0, 0).Create(); });
    EXPECT_STREQ(e.what(), "Error creating folder, volume does not exist: Q:");
}

TEST_F(SpecDiskTest, DeleteTreeLeavesTheTargetsOfLinksIntact) {
    Folder("target");
    Put("target\\keep.txt", "keep");
    Put("keepfile.txt", "keep");
    Folder("victim");
    Folder("victim\\sub");
    Put("victim\\sub\\deep.txt", "x");
    Put("victim\\top.txt", "x");
    // The three links cover a folder, a file and a target that does not exist. Following the first
    // would delete keep.txt, and leaving the dangling one behind would keep "victim" from being
    // removed.
    Link("target", "victim\\folderlink");
    Link("keepfile.txt", "victim\\filelink");
    Link("nowhere", "victim\\dangling");

    At("victim\\").Delete();

    EXPECT_FALSE(OnDisk("victim"));
    EXPECT_TRUE(OnDisk("target\\keep.txt"));
    EXPECT_TRUE(OnDisk("keepfile.txt"));
}

TEST_F(SpecDiskTest, DeleteOfALinkToAFolderRemovesOnlyTheLink) {
    Folder("target");
    Put("target\\keep.txt", "keep");
    Link("target", "link");
    // The trailing backslash makes the link look like a folder to delete recursively. Delete here
    // and DeleteTree below must both remove the link without entering it.
    At("link\\").Delete();
    EXPECT_FALSE(OnDisk("link"));
    EXPECT_TRUE(OnDisk("target\\keep.txt"));

    Link("target", "link2");
    At("link2\\").DeleteTree();
    EXPECT_FALSE(OnDisk("link2"));
    EXPECT_TRUE(OnDisk("target\\keep.txt"));
}

TEST_F(SpecDiskTest, DeleteKeepsFoldersAboveADotFolder) {
    Folder("tree");
    Folder("tree\\.git");
    Put("tree\\.git\\config", "x");
    Put("tree\\.profile", "x");
    Put("tree\\a.txt", "x");
    // The ".git" folder is spared, so "tree" cannot be emptied and stays too, without an
    // exception. The dot file ".profile" gets no such protection and is deleted.
    At("tree\\").Delete();  // no failure reported
    EXPECT_TRUE(OnDisk("tree\\.git\\config"));
    EXPECT_FALSE(OnDisk("tree\\a.txt"));
    EXPECT_FALSE(OnDisk("tree\\.profile"));
}

TEST_F(SpecDiskTest, DeleteOfAFileAndOfNothing) {
    Put("f.txt", "x");
    At("f.txt").Delete();
    EXPECT_FALSE(OnDisk("f.txt"));
    // Deleting what is already gone, or lies in a missing folder, is not an error, nor is deleting
    // the empty spec.
    At("f.txt").Delete();
    At("missing\\f.txt").Delete();
    XFileSpec().Delete();
    // A folder named as a file is not removed, and that is reported.
    Folder("dir");
    // Without a trailing backslash the spec names a file, so the folder is left standing and the
    // caller gets an exception.
    const XException e = ThrownBy([&] { At("dir").Delete(); });
    EXPECT_EQ(std::string(e.what()), std::string("Could not delete spec: ") + At("dir").Path());
    EXPECT_TRUE(OnDisk("dir"));
}

TEST_F(SpecDiskTest, DeleteTreeOfAFileSpecOrTheEmptySpecTouchesNothing) {
    Put("b", "x");
    Put("bb.txt", "x");
    At("b").DeleteTree();  // would list "b*.*": the file's siblings
    EXPECT_TRUE(OnDisk("b"));
    EXPECT_TRUE(OnDisk("bb.txt"));
}

// Plays both roles, progress and reporter, and records the calls so that a test can check their
// number, order and arguments.
class CountingProgress : public XProgress, public XProgressReporter {
public:
    void Show(bool show) override { shows.push_back(show); }
    void Refresh() override { ++refreshes; }
    void ReportCount(int count) override { counts.push_back(count); }
    void Report(int kind, const char* text) override { reports.emplace_back(kind, text); }

    std::vector<bool> shows;
    int refreshes = 0;
    std::vector<int> counts;
    std::vector<std::pair<int, std::string>> reports;
};

TEST_F(SpecDiskTest, DeleteReportsToItsProgressAndStopsOnCancel) {
    Folder("tree");
    Folder("tree\\sub");
    for (const char* name : {"tree\\a", "tree\\b", "tree\\sub\\c"}) Put(name, "x");

    CountingProgress progress;
    At("tree\\").Delete(&progress);
    EXPECT_FALSE(OnDisk("tree"));
    // Three files and two folders go, and the counter ends at 3, so folders are not counted.
    EXPECT_EQ(progress.counter, 3);
    ASSERT_FALSE(progress.counts.empty());  // the first entry is reported at once
    EXPECT_EQ(progress.counts.front(), 1);

    Folder("tree");
    Put("tree\\a", "x");
    Put("tree\\b", "x");
    CountingProgress parent;
    parent.reporter = &parent;
    // The cancel flag is set on the parent only, while the deletion gets the child. The check
    // therefore has to walk up the chain to find it.
    parent.cancelled = true;
    parent.cancelMessage.Assign("Cancelled by the user.");
    // Marked as shown so that cancelling has something to hide; afterwards Show(false) must have
    // been called exactly once.
    parent.shown = true;
    CountingProgress child;
    child.parent = &parent;
    XException e = ThrownBy([&] { At("tree\\").Delete(&child); });
    EXPECT_STREQ(e.what(), "Cancelled by the user.");
    EXPECT_EQ(e.OsError(), 0);
    ASSERT_EQ(parent.reports.size(), 1u);
    EXPECT_EQ(parent.reports[0], (std::pair<int, std::string>(5, "Cancelled by the user.")));
    EXPECT_EQ(parent.shows, std::vector<bool>{false});
    EXPECT_FALSE(parent.shown);
    // "a" comes first in the sorted listing, and the cancel check follows its deletion, so one
    // file is lost before the exception.
    EXPECT_FALSE(OnDisk("tree\\a"));  // the entry before the check was done
    EXPECT_TRUE(OnDisk("tree\\b"));
}

TEST(XProgressTest, HelpersWalkTheParentChain) {
    CountingProgress top, middle, bottom;
    middle.parent = &top;
    bottom.parent = &middle;
    // No object in the chain has a reporter yet. Once several have one, the nearest going upwards
    // wins, beginning with the object itself.
    EXPECT_EQ(XProgressFindReporter(&bottom), nullptr);
    top.reporter = &top;
    EXPECT_EQ(XProgressFindReporter(&bottom), &top);
    middle.reporter = &middle;
    EXPECT_EQ(XProgressFindReporter(&bottom), &middle);
    EXPECT_EQ(XProgressFindReporter(nullptr), nullptr);

    // Refreshing goes from the given object up to the top and does not reach its children.
    XProgressRefreshAll(&middle);
    EXPECT_EQ(bottom.refreshes, 0);
    EXPECT_EQ(middle.refreshes, 1);
    EXPECT_EQ(top.refreshes, 1);

    XProgressCheckCancel(&bottom);  // nothing cancelled: returns
    XProgressCheckCancel(nullptr);
}

TEST_F(SpecDiskTest, IsInUseFollowsTheLocksAndNeverCreates) {
    Put("data.tbl", "x");
    XFileSpec spec = At("data.tbl");
    EXPECT_FALSE(spec.IsInUse());

    // An open writer makes the file count as in use until its descriptor is closed, whereas a
    // reader alone does not.
    int writer = platform::OpenFile((root_ + "data.tbl").c_str(), platform::FileAccess::Write,
                                    platform::FileCreation::OpenExisting);
    ASSERT_GE(writer, 0);
    EXPECT_TRUE(spec.IsInUse());
    platform::CloseFile(writer);
    EXPECT_FALSE(spec.IsInUse());

    int reader = platform::OpenFile((root_ + "data.tbl").c_str(), platform::FileAccess::Read,
                                    platform::FileCreation::OpenExisting);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(spec.IsInUse());  // readers share
    platform::CloseFile(reader);

    // Asking about a missing file must not create it. Folders and the empty spec simply answer
    // false.
    EXPECT_FALSE(At("missing.tbl").IsInUse());
    EXPECT_FALSE(OnDisk("missing.tbl"));
    EXPECT_FALSE(At("").IsInUse());
    EXPECT_FALSE(XFileSpec().IsInUse());
}

TEST_F(SpecDiskTest, IsUnicodeText) {
    // Only the leading bytes FF FE decide, and those two bytes alone are enough. The reversed pair
    // and a single FF do not count. The first row passes a length because its text ends in a NUL
    // that belongs to the file.
    const struct {
        const char* name;
        std::string bytes;
        bool unicode;
    } cases[] = {
        {"utf16.txt", std::string("\xFF\xFEh\0", 4), true},
        {"bom.txt", "\xFF\xFE", true},
        {"swapped.txt", "\xFE\xFF", false},
        {"one.txt", "\xFF", false},
        {"empty.txt", "", false},
        {"plain.txt", "ab", false},
    };
    for (const auto& c : cases) {
        Put(c.name, c.bytes);
        EXPECT_EQ(At(c.name).IsUnicodeText(), c.unicode) << c.name;
    }
    EXPECT_FALSE(At("missing.txt").IsUnicodeText());
    EXPECT_FALSE(OnDisk("missing.txt"));
    EXPECT_FALSE(At("").IsUnicodeText());
}

TEST_F(SpecDiskTest, CopyToOverwritesAndKeepsTheModificationTime) {
    Put("src.txt", "new content");
    // Longer than the source on purpose: if the copy did not cut the old file, the size checked
    // below would be 26 instead of 11.
    Put("dst.txt", "old content that is longer");
    // A date in 2001 cannot be mistaken for the time of the copy, so a fresh timestamp on the
    // target would show.
    platform::LocalTimeParts when{2001, 2, 3, 4, 5, 6, 0};
    ASSERT_TRUE(platform::SetModifiedTimeUtc((root_ + "src.txt").c_str(), when));

    At("src.txt").CopyTo(At("dst.txt"));

    platform::PathStatus st;
    ASSERT_TRUE(platform::StatPath((root_ + "dst.txt").c_str(), &st));
    EXPECT_EQ(st.size, 11);
    XDateTime source = At("src.txt").GetModified();
    XDateTime copy = At("dst.txt").GetModified();
    EXPECT_EQ(copy.Compare(source), 0);
    int y, m, d;
    copy.date.GetYMD(y, m, d);
    // Folds the date into one number, so a single comparison covers all three parts: 2001 * 10000
    // + 2 * 100 + 3 = 20010203.
    EXPECT_EQ(y * 10000 + m * 100 + d, 20010203);
    // 04:05:06 is 14706 seconds, or 14706000 milliseconds. The time set must come back without a
    // shift between time zones.
    EXPECT_EQ(copy.time.Milliseconds(), (4 * 3600 + 5 * 60 + 6) * 1000);

    XException e = ThrownBy([&] { At("missing.txt").CopyTo(At("dst2.txt")); });
    EXPECT_EQ(std::string(e.what()),
              "Error copying " + root_ + "missing.txt to " + root_ + "dst2.txt");
    EXPECT_EQ(e.OsError(), platform::kErrFileNotFound);
}

TEST_F(SpecDiskTest, GetModifiedOfNothingIsEmpty) {
    // A missing file gives an empty date instead of an exception, so callers have to test
    // IsEmpty() before they use the value.
    EXPECT_TRUE(At("missing.txt").GetModified().IsEmpty());
    EXPECT_TRUE(XFileSpec().GetModified().IsEmpty());
}

TEST(XFileSpecTest, DesktopFolderIsAFolderSpec) {
    XFileSpec spec(1, 2);
    // The real location depends on the machine, so only the form is checked: not empty and ending
    // in a backslash. The type given to the constructor must survive the call.
    spec.SetDesktopFolder();
    EXPECT_TRUE(spec.IsFolder());
    EXPECT_FALSE(spec.IsEmpty());
    EXPECT_EQ(spec.Path()[spec.PathLength() - 1], '\\');
    EXPECT_EQ(spec.Type(), 1u);
}

}  // namespace
