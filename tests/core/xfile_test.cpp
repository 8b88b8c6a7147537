/*
 * Drives XFile against real files in a temporary folder and checks results three ways: return
 * values, the thrown XException, and the bytes left on disk. A typical test puts a file, opens it
 * in some mode, moves or transfers data, closes it and reads the file back by other means. The
 * parameterised read tests run once with the read buffer and once without, and both must give the
 * same answers. The last tests install an in-memory layer that serves read-only opens under its
 * own prefix, and it must be unset afterwards because it stays registered across tests.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/xfile.h"
#include "platform/fs.h"
#include "platform/oserror.h"
#include "platform/path.h"
#include "tests/core/test_helpers.h"

namespace {

class XFileTest : public TempFolderTest {
protected:
    // Byte i depends only on i, so Pattern(40) is a prefix of Pattern(100). The i / 251 term
    // breaks the 256-byte period of i * 7: byte 0 is 0, but byte 1024 is (7168 + 4) & 0xFF = 4, so
    // data displaced by a whole block does not compare equal.
    static std::string Pattern(std::size_t n) {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
        return s;
    }
};

// ---- opening ----

struct ModeCase {
    int mode;
    bool exists;         // a 100-byte file is there before the open
    std::uint32_t size;  // after the open
    // Nonzero only when an existing file is opened with kXFileKeep, which starts at the end.
    std::uint32_t position;
    std::size_t bytesOnDisk;
};

TEST_F(XFileTest, OpenModesOnMissingAndExistingFiles) {
    // kXFileWrite alone empties an existing file, while adding kXFileRead or kXFileKeep preserves
    // its 100 bytes. Only the kXFileKeep rows differ in where they start.
    const ModeCase cases[] = {
        {kXFileRead, true, 100, 0, 100},
        {kXFileWrite, false, 0, 0, 0},
        {kXFileWrite, true, 0, 0, 0},
        {kXFileRead | kXFileWrite, false, 0, 0, 0},
        {kXFileRead | kXFileWrite, true, 100, 0, 100},
        {kXFileWrite | kXFileKeep, false, 0, 0, 0},
        {kXFileWrite | kXFileKeep, true, 100, 100, 100},
    };
    // Numbering the folders gives each case its own tree, so a file left by one case cannot make a
    // "missing" case find something.
    int n = 0;
    for (const ModeCase& c : cases) {
        // Every open that writes makes the missing folders.
        std::string name = "m" + std::to_string(n++) + "\\deeper\\f.dat";
        if (c.exists) {
            At(name).ParentFolder().Create();
            Put(name, Pattern(100));
        }
        XFile file;
        file.Open(At(name), c.mode);
        SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.exists ? " existing" : " missing"));
        EXPECT_TRUE(file.IsOpen());
        EXPECT_EQ(file.Mode(), c.mode);
        EXPECT_EQ(file.Size(), c.size);
        EXPECT_EQ(file.Position(), c.position);
        EXPECT_EQ(file.LastError(), 0);
        // Checked before Close, so emptying the file has to take effect at the open itself.
        EXPECT_EQ(Get(name).size(), c.bytesOnDisk);
        file.Close();
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.Mode(), 0);
    }
}

// Reading never creates anything: a file removed while a run reads must not come back empty.
TEST_F(XFileTest, OpeningAMissingFileForReadingFailsAndCreatesNothing) {
    // One name lacks only the file, the other lacks its folders too. Both must report code 2, and
    // the check on "gone\\" below shows that the failed open made no folder either.
    for (const char* name : {"gone.dat", "gone\\deeper\\f.dat"}) {
        SCOPED_TRACE(name);
        XFile file;
        const XException e = ThrownBy([&] { file.Open(At(name), kXFileRead); });
        EXPECT_EQ(std::string(e.what()),
                  "Could not open file ( 2 ): " + std::string(At(name).Path()));
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.LastError(), 2);
        EXPECT_FALSE(At(name).Exists());
        EXPECT_FALSE(At("gone\\").Exists());
    }
}

TEST_F(XFileTest, AppendModeWritesAtTheEnd) {
    Put("log.txt", std::string(100, 'a'));
    XFile file;
    file.Open(At("log.txt"), kXFileWrite | kXFileKeep);
    // The result is 110 and not 10: Write returns a running total, not the number of bytes in this
    // call.
    EXPECT_EQ(file.Write("0123456789", 10), 110u);
    EXPECT_EQ(file.Size(), 110u);
    EXPECT_EQ(file.Position(), 110u);
    file.Close();
    EXPECT_EQ(Get("log.txt"), std::string(100, 'a') + "0123456789");
}

TEST_F(XFileTest, FailedOpensReportTheirMessages) {
    XFile file;
    // A folder spec is refused with an OsError of 0, so the message is the only detail the caller
    // gets.
    XException folder = ThrownBy([&] { file.Open(At("sub\\"), kXFileRead); });
    EXPECT_EQ(std::string(folder.what()), "Can't open non-file: " + root_ + "sub\\");
    EXPECT_EQ(folder.OsError(), 0);

    // The open writer holds a lock that makes the second open fail with 32.
    XFile holder;
    holder.Open(At("held.dat"), kXFileWrite);
    XException held = ThrownBy([&] { file.Open(At("held.dat"), kXFileRead); });
    EXPECT_EQ(std::string(held.what()), "Could not open file ( 32 ): " + root_ + "held.dat");
    // For a failed open the system code is found in the message and in LastError(), while the
    // exception's own OsError() stays 0. Reads and writes that fail do put a code in the
    // exception.
    EXPECT_EQ(held.OsError(), 0);
    EXPECT_EQ(file.LastError(), platform::kErrSharingViolation);
    file.Close();  // releases what the failed open allocated

    // A reused object does not carry the old failure.
    holder.Close();
    // The holder must be closed first, or this open would fail with 32 again. LastError() then has
    // to return to 0 even though the same object failed before.
    file.Open(At("held.dat"), kXFileRead, true);
    EXPECT_EQ(file.LastError(), 0);
}

TEST_F(XFileTest, ReopeningClosesTheFirstFile) {
    XFile file;
    file.Open(At("first.dat"), kXFileWrite);
    EXPECT_TRUE(At("first.dat").IsInUse());
    // No Close comes before this second Open, so Open itself must release the lock on the first
    // file.
    file.Open(At("second.dat"), kXFileWrite);
    EXPECT_FALSE(At("first.dat").IsInUse());
    EXPECT_TRUE(At("second.dat").IsInUse());
}

TEST_F(XFileTest, FilesOf4GiBAreRefused) {
    int fd = platform::OpenFile(PathOf("huge.dat").c_str(), platform::FileAccess::Write,
                                platform::FileCreation::CreateAlways);
    ASSERT_GE(fd, 0);
    // 0x100000000 is 4294967296, one more than a 32-bit size can hold; cut to 32 bits it would
    // read as 0. Extending the file without writing data keeps the test cheap where sparse files
    // are supported.
    bool sparse = platform::TruncateFile(fd, 0x100000000LL);
    // The writer has to be gone before the XFile opens, or its lock would cause the failure
    // instead of the size.
    platform::CloseFile(fd);
    if (!sparse) GTEST_SKIP() << "the file system cannot hold a sparse 4 GiB file";
    XFile file;
    XException e = ThrownBy([&] { file.Open(At("huge.dat"), kXFileRead); });
    EXPECT_EQ(std::string(e.what()), "Could not open file ( 223 ): " + root_ + "huge.dat");
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(XFileTest, WritesStopBeforeTheCountersWrap) {
    XFile file;
    file.Open(At("edge.dat"), kXFileRead | kXFileWrite);
    // Seeking past the end of an empty file is allowed. From 4294967294, four more bytes would
    // reach 4294967298, which wraps to 2 in 32 bits, so the write must be refused.
    ASSERT_EQ(file.Seek(0xFFFFFFFELL), 0xFFFFFFFEu);
    XException e = ThrownBy([&] { file.WriteUInt32(1); });
    EXPECT_EQ(std::string(e.what()), "Error writing to file: " + root_ + "edge.dat");
    EXPECT_EQ(e.OsError(), 223);
    // The refused write leaves the size at 0, so the seek alone did not grow the file either.
    EXPECT_EQ(file.Size(), 0u);
}

// ---- words and bytes ----

TEST_F(XFileTest, BothByteOrders) {
    XFile file;
    file.Open(At("words.dat"), kXFileRead | kXFileWrite);
    file.WriteUInt32BE(0x01020304);
    file.WriteUInt32(0x01020304);
    EXPECT_EQ(file.Size(), 8u);
    // Reads and writes share one position, which stands at 8 after the two words.
    file.Seek(0);
    EXPECT_EQ(file.ReadUInt32BE(), 0x01020304u);
    EXPECT_EQ(file.ReadUInt32(), 0x01020304u);
    EXPECT_TRUE(file.AtEnd());
    file.Close();
    // Reading back with matching calls would hide an order swapped in both directions, so the raw
    // bytes are compared: big-endian first, then little-endian.
    EXPECT_EQ(Get("words.dat"), std::string("\x01\x02\x03\x04\x04\x03\x02\x01", 8));
}

TEST_F(XFileTest, ShortWordReadsThrow) {
    // Three bytes are one short of a word. Unlike Read, which shortens its count, a word read must
    // throw.
    Put("short.dat", std::string("\x01\x02\x03", 3));
    for (bool bigEndian : {true, false}) {
        XFile file;
        file.Open(At("short.dat"), kXFileRead);
        XException e = ThrownBy([&] {
            if (bigEndian)
                file.ReadUInt32BE();
            else
                file.ReadUInt32();
        });
        EXPECT_EQ(std::string(e.what()), "Error reading from file: " + root_ + "short.dat");
        EXPECT_EQ(e.OsError(), 38);
    }
}

TEST_F(XFileTest, TextAndStringWritesHaveNoTerminator) {
    XFile file;
    file.Open(At("t.txt"), kXFileWrite);
    EXPECT_EQ(file.WriteText("ab"), 2u);
    // Null text writes nothing, and the running total stays at 2.
    EXPECT_EQ(file.WriteText(nullptr), 2u);
    XString s;
    // The length is passed because the text holds a NUL; all three bytes must be written. With
    // "ab" before and one byte after, the file has 2 + 3 + 1 = 6 bytes.
    s.AssignN("c\0d", 3);
    file.WriteString(s);
    file.WriteByte(0xE9);
    file.Close();
    EXPECT_EQ(Get("t.txt"), std::string("abc\0d\xE9", 6));
}

// ---- reading, buffered and not ----

class XFileReadTest : public XFileTest, public ::testing::WithParamInterface<bool> {
protected:
    // The test parameter becomes the buffering argument. Calling this again in one test reopens
    // file_, relying on Open to close the previous file.
    void Open(const std::string& name, const std::string& bytes) {
        Put(name, bytes);
        file_.Open(At(name), kXFileRead, GetParam());
    }
    XFile file_;
};

TEST_P(XFileReadTest, ReadLineOverCrLfAndCrLf) {
    // CR LF, a lone CR and a lone LF each end a line. In "a\r\r\n" the first CR ends "a" and the
    // following CR LF ends one empty line. A terminator at the end of the file does not start
    // another line, so "\n" gives a single empty string.
    const struct {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\rc\n", {"a", "b", "c"}},
        {"last", {"last"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r", {"a"}},
        {"a\r\r\n", {"a", ""}},
        {"\n", {""}},
        {std::string(3000, 'x') + "\r\ny", {std::string(3000, 'x'), "y"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        Open("lines" + std::to_string(n++) + ".txt", c.bytes);
        std::vector<std::string> lines;
        // The old text shows that ReadLine replaces the string's content and does not append to
        // it.
        XString line("stale");
        // The limit of 10 lines ends the loop if ReadLine ever stops advancing.
        while (!file_.AtEnd() && lines.size() < 10) {
            file_.ReadLine(line);
            lines.push_back(Text(line));
        }
        EXPECT_EQ(lines, c.lines) << c.bytes;
        EXPECT_TRUE(file_.AtEnd());
    }
}

TEST_P(XFileReadTest, ReadStopsAtTheSize) {
    Open("twelve.dat", "0123456789AB");
    file_.Seek(5);
    char out[10] = {};
    // The count goes in as the wish and comes out as the result: 10 are asked for at position 5 of
    // 12, so 7 arrive.
    std::uint32_t count = 10;
    file_.Read(out, count);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(std::string(out, 7), "56789AB");
    EXPECT_EQ(file_.Position(), 12u);
    EXPECT_TRUE(file_.AtEnd());

    // At the end, a read gives 0 bytes without throwing, and ReadByte returns kXFileEndByte
    // without moving the position.
    count = 4;
    file_.Read(out, count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(file_.ReadByte(), kXFileEndByte);
    EXPECT_EQ(file_.Position(), 12u);
}

TEST_P(XFileReadTest, BytesAcrossTheBufferMatchTheFile) {
    const std::string bytes = Pattern(3000);
    Open("pattern.dat", bytes);
    std::string got;
    while (!file_.AtEnd()) got.push_back(file_.ReadByte());
    EXPECT_EQ(got, bytes);

    // Back and forth: seeks into and out of the buffered range, a large read, unread bytes.
    file_.Seek(1020);
    char out[2000];
    std::uint32_t count = 10;
    // Trace of the position: 1020 + 10 = 1030, two unreads give 1028, one byte 1029, 1500 more
    // 2529, and one unread 2528.
    file_.Read(out, count);
    EXPECT_EQ(std::string(out, count), bytes.substr(1020, 10));
    file_.UnreadByte();
    file_.UnreadByte();
    EXPECT_EQ(file_.Position(), 1028u);
    EXPECT_EQ(file_.ReadByte(), bytes[1028]);
    count = 1500;
    file_.Read(out, count);
    EXPECT_EQ(std::string(out, count), bytes.substr(1029, 1500));
    file_.UnreadByte();
    EXPECT_EQ(file_.ReadByte(), bytes[2528]);
    EXPECT_EQ(file_.Seek(-2, kXSeekEnd), 2998u);
    EXPECT_EQ(file_.Seek(-1, kXSeekCurrent), 2997u);
    EXPECT_EQ(file_.Seek(-5), 2997u);  // a failed move keeps the position
    EXPECT_EQ(file_.ReadByte(), bytes[2997]);
    EXPECT_EQ(file_.SeekEnd(), 3000u);
}

TEST_P(XFileReadTest, SkipWhitespaceCountsSignedBytesUpTo32) {
    // Taken as signed, 0x80 is -128 and 0xFF is -1, so both are at most 32 and are skipped. With
    // the four ordinary blanks and 0x01 that makes 7 before the 'x'.
    Open("ws.txt", std::string(" \t\r\n\x80\xFF\x01x  ", 10));
    EXPECT_EQ(file_.SkipWhitespace(), 7);
    EXPECT_EQ(file_.ReadByte(), 'x');
    EXPECT_EQ(file_.SkipWhitespace(), 2);
    EXPECT_TRUE(file_.AtEnd());
    EXPECT_EQ(file_.SkipWhitespace(), 0);
}

// Bool() supplies false and true; the name function replaces the default index suffix in the test
// names.
INSTANTIATE_TEST_SUITE_P(BufferedAndNot, XFileReadTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Buffered" : "Unbuffered";
                         });

TEST_F(XFileTest, ReadingAWriteOnlyFileFails) {
    XFile file;
    file.Open(At("w.dat"), kXFileWrite);
    char c;
    std::uint32_t count = 1;
    XException e = ThrownBy([&] { file.ReadRaw(&c, count); });
    EXPECT_EQ(std::string(e.what()), "Error reading from file: " + root_ + "w.dat");
    // Only a nonzero code is required, so the exact system error may differ.
    EXPECT_NE(e.OsError(), 0);
}

TEST_F(XFileTest, WritingAReadOnlyFileFails) {
    Put("r.dat", "");
    XFile file;
    file.Open(At("r.dat"), kXFileRead);
    XException e = ThrownBy([&] { file.WriteByte(1); });
    EXPECT_EQ(std::string(e.what()), "Error writing to file: " + root_ + "r.dat");
    EXPECT_NE(e.OsError(), 0);
    EXPECT_EQ(file.Size(), 0u);
}

TEST_F(XFileTest, TellOfAClosedFileFails) {
    XFile file;
    XException e = ThrownBy([&] { file.Tell(); });
    // The message ends after the colon because this object was never given a path.
    EXPECT_STREQ(e.what(), "Error getting file position: ");
    EXPECT_EQ(e.OsError(), 0);
    file.Close();  // closing a closed file does nothing
}

TEST_F(XFileTest, WritesThroughAReadBufferNeverServeStaleBytes) {
    Put("rw.dat", "abcdef");
    XFile file;
    file.Open(At("rw.dat"), kXFileRead | kXFileWrite, true);
    EXPECT_EQ(file.ReadByte(), 'a');  // the buffer now holds the whole file
    // Reading filled the buffer, so the descriptor has to be placed at 1 explicitly before the
    // write.
    file.SeekRaw(1);
    file.Write("XY", 2);
    // Offset 1 lies in the range buffered earlier. If the write had not invalidated the buffer,
    // this would return the old 'b'.
    file.Seek(1);
    EXPECT_EQ(file.ReadByte(), 'X');
}

// ---- block moves, sizes, truncation ----

TEST_F(XFileTest, MoveBlockBothWaysWithOverlap) {
    // The first two moves overlap in opposite directions, so one fixed copying order would
    // overwrite source bytes before reading them. The fourth ends at 4000 + 2500 = 6500 and grows
    // the 5000-byte file; the last moves a block onto itself.
    const struct {
        std::uint32_t to, from, count;
    } moves[] = {{50, 100, 3000}, {100, 50, 3000}, {0, 1024, 1024}, {4000, 0, 2500}, {7, 7, 10}};
    for (bool buffered : {false, true}) {
        for (const auto& m : moves) {
            std::string expected = Pattern(5000);
            Put("move.dat", expected);
            XFile file;
            file.Open(At("move.dat"), kXFileRead | kXFileWrite, buffered);
            file.MoveBlock(m.to, m.from, m.count);
            // The source is copied out before the replace, so overlap cannot affect the expected
            // bytes.
            std::string source = expected.substr(m.from, m.count);
            if (expected.size() < m.to + m.count) expected.resize(m.to + m.count);
            expected.replace(m.to, m.count, source);
            EXPECT_EQ(file.Size(), expected.size());
            file.Close();
            // Comparing inside EXPECT_TRUE keeps a failure from printing thousands of binary
            // bytes.
            EXPECT_TRUE(Get("move.dat") == expected)
                << "to " << m.to << " from " << m.from << (buffered ? " buffered" : "");
        }
    }
}

TEST_F(XFileTest, MoveBlockFromPastTheEndThrows) {
    Put("small.dat", Pattern(100));
    XFile file;
    file.Open(At("small.dat"), kXFileRead | kXFileWrite);
    // The source would run from 50 to 150 in a file of 100 bytes.
    XException e = ThrownBy([&] { file.MoveBlock(0, 50, 100); });
    EXPECT_EQ(std::string(e.what()), "Error reading from file: " + root_ + "small.dat");
}

TEST_F(XFileTest, SetSizeOnlyGrows) {
    // A size at or below the present one changes nothing: 200 stays 200 when 100 is asked for.
    // Growth fills the new bytes with zeros.
    const struct {
        std::size_t before;
        std::uint32_t n;
        std::size_t after;
    } cases[] = {{40, 100, 100}, {200, 100, 200}, {0, 1, 1}, {10, 0, 10}};
    for (const auto& c : cases) {
        Put("sized.dat", std::string(c.before, 'z'));
        XFile file;
        file.Open(At("sized.dat"), kXFileRead | kXFileWrite);
        file.SetSize(c.n);
        EXPECT_EQ(file.Size(), c.after);
        file.Close();
        std::string expected = std::string(c.before, 'z');
        expected.resize(c.after, '\0');
        EXPECT_EQ(Get("sized.dat"), expected);
    }
}

TEST_F(XFileTest, TruncateEndsTheFileAtTheDescriptor) {
    Put("cut.dat", Pattern(100));
    XFile file;
    file.Open(At("cut.dat"), kXFileRead | kXFileWrite);
    file.Seek(40);
    file.Truncate();
    EXPECT_EQ(file.Size(), 40u);
    EXPECT_EQ(file.Tell(), 40u);
    EXPECT_TRUE(file.AtEnd());
    file.Close();
    EXPECT_EQ(Get("cut.dat"), Pattern(40));
}

// ---- file layer ----

class MemoryLayer : public XFileLayer {
public:
    // Each open gets its own copy of the bytes and its own position, so handles do not affect each
    // other.
    struct Handle {
        std::string bytes;
        std::int64_t at = 0;
    };
    const char* Prefix() override { return "\\mem\\"; }
    // Records each query, which lets a test prove which paths were passed to the layer and in what
    // spelling.
    bool Exists(const char* path) override {
        asked.push_back(path);
        return files.count(path) != 0;
    }
    // Null means the layer has no such file. Otherwise the caller owns the handle until it passes
    // it to Close, which casts it back to Handle to delete it.
    void* Open(const XFileSpec& spec, int) override {
        auto it = files.find(spec.Path());
        if (it == files.end()) return nullptr;
        ++opened;
        return new Handle{it->second, 0};
    }
    void Close(void* handle) override {
        --opened;
        delete static_cast<Handle*>(handle);
    }
    std::int64_t Seek(void* handle, std::int64_t offset, int method) override {
        auto* h = static_cast<Handle*>(handle);
        // Method 1 counts from the current position, 2 from the end, and other values from the
        // start. A target below 0 returns -1 and leaves the position alone; one past the end is
        // accepted.
        std::int64_t base = method == 1 ? h->at : method == 2 ? h->bytes.size() : 0;
        if (base + offset < 0) return -1;
        return h->at = base + offset;
    }
    std::int64_t Tell(void* handle) override { return static_cast<Handle*>(handle)->at; }
    std::int64_t Size(void* handle) override {
        return static_cast<std::int64_t>(static_cast<Handle*>(handle)->bytes.size());
    }
    bool Read(void* handle, void* buffer, std::uint32_t& count) override {
        auto* h = static_cast<Handle*>(handle);
        std::int64_t left = static_cast<std::int64_t>(h->bytes.size()) - h->at;
        // Shortens the count to what is left, and to 0 when the position is past the end. At 8 of
        // 12 bytes, a wish for 10 becomes 4.
        if (left < count) count = static_cast<std::uint32_t>(left < 0 ? 0 : left);
        std::memcpy(buffer, h->bytes.data() + h->at, count);
        h->at += count;
        return true;
    }

    std::map<std::string, std::string> files;
    std::vector<std::string> asked;
    // Opens minus closes, so 0 means that no handle is outstanding.
    int opened = 0;
};

class LayerTest : public XFileTest {
protected:
    void SetUp() override {
        XFileTest::SetUp();
        layer_.files["\\mem\\a.txt"] = "line1\r\nline2";
        XFileSetLayer(&layer_);
    }
    // layer_ dies with the fixture, so the registered pointer must be cleared first or later opens
    // would use a dead object.
    void TearDown() override { XFileSetLayer(nullptr); }
    MemoryLayer layer_;
};

TEST_F(LayerTest, ReadsComeFromTheLayerAndWritesAreRefused) {
    // The prefix is matched without regard to case; the layer alone answers for its paths.
    EXPECT_TRUE(XFileSpec("\\mem\\a.txt", 0, 0).Exists());
    EXPECT_FALSE(XFileSpec("\\MEM\\b.txt", 0, 0).Exists());
    EXPECT_TRUE(At("").Exists());
    // The temporary folder was not asked about, and the upper-case path arrived with its spelling
    // unchanged.
    EXPECT_EQ(layer_.asked, (std::vector<std::string>{"\\mem\\a.txt", "\\MEM\\b.txt"}));
    {
        // The block ends the file's life, so the count of 0 after it shows that the destructor
        // closes the handle.
        XFile file;
        file.Open(XFileSpec("\\mem\\a.txt", 0, 0), kXFileRead, true);
        EXPECT_EQ(layer_.opened, 1);
        EXPECT_EQ(file.Size(), 12u);
        XString line;
        file.ReadLine(line);
        EXPECT_EQ(Text(line), "line1");
        file.ReadLine(line);
        EXPECT_EQ(Text(line), "line2");

        // Each lambda captures nothing and so converts to a plain function pointer. Growing the
        // file has its own message; the other operations fail as ordinary writes.
        const struct {
            const char* message;
            void (*op)(XFile&);
        } refused[] = {
            {"Error writing to file: \\mem\\a.txt", [](XFile& f) { f.WriteByte(1); }},
            {"Error writing to file: \\mem\\a.txt", [](XFile& f) { f.Truncate(); }},
            {"Error writing to file: \\mem\\a.txt", [](XFile& f) { f.MoveBlock(0, 1, 1); }},
            {"Attempt to set size of layer file: \\mem\\a.txt", [](XFile& f) { f.SetSize(100); }},
        };
        for (const auto& r : refused) {
            XException e = ThrownBy([&] { r.op(file); });
            EXPECT_STREQ(e.what(), r.message);
        }
        EXPECT_EQ(ThrownBy([&] { file.WriteByte(1); }).OsError(), -1);
    }
    EXPECT_EQ(layer_.opened, 0);

    // Only read-only opens go to the layer; a file the layer lacks comes from the disk.
    Put("plain.txt", "");
    XFile disk;
    disk.Open(At("plain.txt"), kXFileRead);
    EXPECT_EQ(layer_.opened, 0);
}

}  // namespace
