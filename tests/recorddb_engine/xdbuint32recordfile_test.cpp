/*
 * Checks a list of fixed-size entries that is held either in a memory copy charged to the
 * database's budget or directly in its file. The single tests pin down capacity steps, budget
 * accounting, insertion past the end, the move to the file when the budget runs out, binary search
 * and range checks. The random test then runs the same operations on both forms and on a list that
 * switches between them, and compares each with a plain vector. In all of them a list is opened
 * before use, and its file is read back only after Close. On disk the list is a count word
 * followed by the entries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/xfile.h"
#include "recorddb/engine/xdbuint32recordfile.h"
#include "tests/recorddb_engine/test_util.h"

namespace {

using namespace xdbtest;

class TestList : public XDBUInt32RecordFile {
public:
    TestList(XDBDatabase* db, int shift, XFileSpec path)
        : XDBUInt32RecordFile(db, shift), path_(std::move(path)) {}
    // The base class knows the path only through this method and the argument to Open, so both
    // give the same one.
    XFileSpec GetFileName() const override { return path_; }
    void OpenAs(int mode, bool empty = false, bool fileOnly = false) {
        Open(mode, path_, empty, fileOnly);
    }
    std::vector<std::uint32_t> Words() {
        std::vector<std::uint32_t> out;
        // Room for entries of up to four words; an entry has 1 << (shift - 2) words, so shift 2
        // means one word and shift 3 means two.
        std::uint32_t entry[4];
        for (std::uint32_t i = 0; i < GetCount(); ++i) {
            // Reads through the public interface, so the result is comparable whether the entries
            // are in memory or in the file.
            Get(i, entry);
            out.insert(out.end(), entry, entry + GetEntryWords());
        }
        return out;
    }

private:
    XFileSpec path_;
};

// A list file holding `count` one-word entries 0, 1, 2, ...
std::string ListOf(std::uint32_t count) {
    // The count comes first, so even an empty list takes four bytes.
    std::string bytes = Le({count});
    for (std::uint32_t i = 0; i < count; ++i) bytes += Le({i});
    return bytes;
}

class ListTest : public DbFixture {};

TEST_F(ListTest, MemoryCopyCapacityMovesInStepsOfTwentyAndIsCharged) {
    struct Case {
        std::uint32_t count, capacity;
    } cases[] = {{0, 0}, {1, 20}, {19, 20}, {20, 20}, {21, 40}, {40, 40}, {41, 60}};
    for (const Case& c : cases) {
        auto db = MakeDb(100000);
        WriteBytes(FileOf("L.IDX"), ListOf(c.count));
        TestList list(db.get(), 2, FileOf("L.IDX"));
        list.OpenAs(kXFileRead);
        EXPECT_TRUE(list.IsInMemory());
        EXPECT_EQ(list.GetCount(), c.count);
        EXPECT_EQ(list.GetCapacity(), c.capacity) << c.count;
        EXPECT_EQ(db->GetMemoryBudget(), 100000u - c.capacity * 4) << c.count;
        list.Close();
        // Closing must return the whole charge, or every open and close would use up some of the
        // shared budget.
        EXPECT_EQ(db->GetMemoryBudget(), 100000u);
    }
}

TEST_F(ListTest, RemovingBelowAStepShrinksAndGivesTheBytesBack) {
    auto db = MakeDb(1000);
    WriteBytes(FileOf("L.IDX"), ListOf(21));
    TestList list(db.get(), 2, FileOf("L.IDX"));
    list.OpenAs(kXFileRead | kXFileWrite);
    ASSERT_EQ(list.GetCapacity(), 40u);
    // Going from 21 to 20 entries crosses a step, so the capacity drops from 40 to 20 and the
    // charge from 160 to 80 bytes.
    list.Remove(0);
    EXPECT_EQ(list.GetCapacity(), 20u);
    EXPECT_EQ(db->GetMemoryBudget(), 1000u - 80u);
    list.Close();
    // The file was 88 bytes and is now 84. The exact comparison also shows that no old entry is
    // left behind after the new end.
    EXPECT_EQ(ReadBytes(FileOf("L.IDX")),
              Le({20, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
}

TEST_F(ListTest, AListOfATableWithoutRecordsIsNotRead) {
    auto db = MakeDb();
    WriteBytes(FileOf("L.IDX"), ListOf(5));
    TestList list(db.get(), 2, FileOf("L.IDX"));
    // With this argument the entries in the file are ignored and the list starts out with a count
    // of 0, although the file holds five.
    list.OpenAs(kXFileRead, /*empty=*/true);
    EXPECT_TRUE(list.IsInMemory());
    EXPECT_EQ(list.GetCount(), 0u);
    list.Close();
    EXPECT_EQ(ReadBytes(FileOf("L.IDX")), ListOf(5));  // unchanged, so not written
}

TEST_F(ListTest, ClosingAnUnchangedMemoryCopyDoesNotRewriteTheFile) {
    auto db = MakeDb();
    WriteBytes(FileOf("L.IDX"), ListOf(3));
    TestList list(db.get(), 2, FileOf("L.IDX"));
    list.OpenAs(kXFileRead | kXFileWrite);
    // This text acts as a marker: it survives only if Close does not write the memory copy, even
    // though the list was opened for writing.
    WriteBytes(FileOf("L.IDX"), "written meanwhile");
    list.Close();
    EXPECT_EQ(ReadBytes(FileOf("L.IDX")), "written meanwhile");
}

TEST_F(ListTest, InsertPastTheCountAppends) {
    auto db = MakeDb();
    TestList list(db.get(), 2, FileOf("L.IDX"));
    list.OpenAs(kXFileRead | kXFileWrite);
    list.InsertValue(0, 10);
    // With one entry in the list, position 7 is cut down to 1, so the new entry lands directly
    // behind the last one and leaves no gap. The largest 32-bit position works too, so the check
    // must not overflow.
    list.InsertValue(7, 20);
    list.InsertValue(0xFFFFFFFFu, 30);
    EXPECT_EQ(list.Words(), (std::vector<std::uint32_t>{10, 20, 30}));
    list.Close();
    EXPECT_EQ(ReadBytes(FileOf("L.IDX")), Le({3, 10, 20, 30}));
}

TEST_F(ListTest, ResetFileEmptiesAnExistingFileAndCreatesNone) {
    // Resetting a missing file is not an error and must not create one.
    XDBUInt32RecordFile::ResetFile(FileOf("NONE.IDX"));
    EXPECT_EQ(ReadBytes(FileOf("NONE.IDX")), "<missing>");
    WriteBytes(FileOf("L.IDX"), ListOf(4));
    XDBUInt32RecordFile::ResetFile(FileOf("L.IDX"));
    EXPECT_EQ(ReadBytes(FileOf("L.IDX")), Le({0}));
}

TEST_F(ListTest, OutOfBudgetInsertionMovesTheListToItsFile) {
    auto db = MakeDb(80);  // twenty one-word entries
    TestList list(db.get(), 2, FileOf("L.IDX"));
    list.OpenAs(kXFileRead | kXFileWrite);
    // Inserting at 0 each time reverses the order, so the list reads 19 down to 0 and position 10
    // holds 9. The first insertion already reserves all twenty places, which is the whole budget.
    for (std::uint32_t i = 0; i < 20; ++i) list.InsertValue(0, i);
    EXPECT_TRUE(list.IsInMemory());
    EXPECT_EQ(db->GetMemoryBudget(), 0u);
    // The twenty-first entry would need another 80 bytes. Since none are left, the list moves to
    // its file, gives back its 80 bytes and still carries out the insertion, which pushes 9 on to
    // position 11.
    list.InsertValue(10, 100);
    EXPECT_FALSE(list.IsInMemory());
    EXPECT_EQ(db->GetMemoryBudget(), 80u);
    EXPECT_EQ(list.GetCount(), 21u);
    EXPECT_EQ(list.GetWord(10, 0), 100u);
    EXPECT_EQ(list.GetWord(11, 0), 9u);
    list.Close();
    std::string expected = Le({21});
    for (std::uint32_t i = 19; i >= 10; --i) expected += Le({i});
    expected += Le({100});
    for (int i = 9; i >= 0; --i) expected += Le({static_cast<std::uint32_t>(i)});
    EXPECT_EQ(ReadBytes(FileOf("L.IDX")), expected);
}

TEST_F(ListTest, FindFirstWordBisectsByTheFirstWord) {
    auto db = MakeDb();
    TestList list(db.get(), 3, FileOf("L.FL"));
    list.OpenAs(kXFileRead | kXFileWrite);
    // A value that no search here returns, so the check below shows that the position is set even
    // when nothing is found.
    std::uint32_t position = 99;
    std::uint32_t key[2] = {20, 0};
    EXPECT_FALSE(list.FindFirstWord(key, &position));
    EXPECT_EQ(position, 0u);
    for (std::uint32_t offset : {10u, 20u, 30u, 40u}) {
        // Entries are added in ascending order of their first word, as a binary search needs. The
        // second word differs from the key's, which shows that it plays no part in the match.
        std::uint32_t entry[2] = {offset, offset / 10};
        list.Insert(list.GetCount(), entry);
    }
    EXPECT_TRUE(list.FindFirstWord(key, &position));
    EXPECT_EQ(position, 1u);
    key[0] = 35;
    EXPECT_FALSE(list.FindFirstWord(key, &position));
    // 35 lies between 30 at position 2 and 40 at position 3. After a failed search the position is
    // only a neighbour of the gap, so a caller has to compare again before inserting there.
    EXPECT_TRUE(position == 2u || position == 3u);
    // A missing entry sorts before any other, and two missing ones are equal.
    EXPECT_EQ(XDBUInt32RecordFile::CompareFirstWord(nullptr, key), -1);
    EXPECT_EQ(XDBUInt32RecordFile::CompareFirstWord(key, nullptr), 1);
    EXPECT_EQ(XDBUInt32RecordFile::CompareFirstWord(nullptr, nullptr), 0);
    std::uint32_t big[2] = {0x80000000u, 0};
    EXPECT_EQ(XDBUInt32RecordFile::CompareFirstWord(big, key), 1);  // unsigned
    list.Close();
}

TEST_F(ListTest, PositionsOutsideTheListThrow) {
    auto db = MakeDb();
    TestList list(db.get(), 2, FileOf("L.IDX"));
    list.OpenAs(kXFileRead | kXFileWrite);
    list.InsertValue(0, 1);
    std::uint32_t entry[1];
    // With one entry only position 0 exists. Insertion accepts positions past the end, but
    // reading, removing and moving do not, and a move needs a valid target as well. The last check
    // asks for a second word in a one-word entry.
    EXPECT_THROW(list.Get(1, entry), XException);
    EXPECT_THROW(list.Remove(1), XException);
    EXPECT_THROW(list.Move(0, 1), XException);
    EXPECT_THROW(list.GetWord(0, 1), XException);
    list.Close();
}

// One random sequence of operations on three lists that hold their entries differently: a
// memory copy, a list on its file, and a memory copy whose budget runs out part-way. Each must
// equal a plain vector (after every step, or every checkEvery steps with the touched entry
// checked in between), and their files must agree at the end. Long runs first grow the lists
// (insertions instead of removals) far past a memory block, then shrink them (removals instead
// of insertions) until blocks empty; runs of random reads between changes stand for look-ups.
struct RandomRun {
    const char* name;
    int steps;
    int growSteps;    // the first steps insert where they would remove
    int shrinkSteps;  // the last steps remove where they would insert
    std::uint32_t tightEntries;
    // Must be at least 1, since the step number is divided by it.
    int checkEvery;
    std::uint32_t searchesPerEntry;  // random reads at each full comparison, per entry
};

class ListRandomTest : public DbFixture, public ::testing::WithParamInterface<RandomRun> {};

TEST_P(ListRandomTest, MemoryAndFileBackedListsGiveTheSameResults) {
    const RandomRun& run = GetParam();
    for (int shift : {2, 3}) {
        SCOPED_TRACE(shift);
        const int words = 1 << (shift - 2);
        auto db = MakeDb(1u << 30);
        // The tight budget is given in entries and shifted into bytes: 60 entries of four bytes
        // are 240, and of eight bytes 480.
        auto tight = MakeDb(run.tightEntries << shift);
        const std::string suffix = std::to_string(shift) + ".LST";
        TestList memory(db.get(), shift, FileOf("M" + suffix));
        TestList onFile(db.get(), shift, FileOf("F" + suffix));
        TestList spilling(tight.get(), shift, FileOf("S" + suffix));
        memory.OpenAs(kXFileRead | kXFileWrite);
        // The last argument keeps this list on its file from the start, whatever the budget.
        onFile.OpenAs(kXFileRead | kXFileWrite, false, true);
        spilling.OpenAs(kXFileRead | kXFileWrite);
        ASSERT_TRUE(memory.IsInMemory());
        ASSERT_FALSE(onFile.IsInMemory());
        std::vector<TestList*> lists = {&memory, &onFile, &spilling};
        std::vector<std::uint32_t> model;
        std::uint32_t largest = 0;

        // Fixed seeds make each failure repeatable. Reads draw from their own generator, so
        // changing how often the lists are checked does not alter the sequence of operations.
        std::mt19937 random(20240611u + shift);
        std::mt19937 searches(7u);
        for (int step = 0; step < run.steps; ++step) {
            const std::uint32_t count = static_cast<std::uint32_t>(model.size()) / words;
            largest = std::max(largest, count);
            // An empty list allows only insertion. Otherwise two of five operations insert and one
            // removes, so a list grows by about one entry in five steps: 400 steps give around 80,
            // enough to pass a limit of 60.
            int op = count == 0 ? 0 : static_cast<int>(random() % 5);
            // With removals turned into insertions, three of five steps add an entry, so 6000
            // steps give about 3600.
            if (step < run.growSteps && op == 2) op = 0;
            if (step >= run.steps - run.shrinkSteps && op < 2 && count > 0) op = 2;
            // The small range makes equal first words common, while the second word covers all 32
            // bits.
            std::uint32_t entry[2] = {static_cast<std::uint32_t>(random() % 1000),
                                      static_cast<std::uint32_t>(random())};
            const std::uint32_t a = count == 0 ? 0 : random() % count;
            const std::uint32_t b = count == 0 ? 0 : random() % count;
            std::uint32_t touched = a;
            switch (op) {
                case 0:
                case 1: {  // insert, sometimes past the end
                    // Reaches up to two places past the end, which the lists must treat as an
                    // append. The model needs the position cut down to the count, as a vector
                    // iterator beyond the end is not valid.
                    const std::uint32_t at = static_cast<std::uint32_t>(random() % (count + 3));
                    for (TestList* l : lists) l->Insert(at, entry);
                    const std::uint32_t place = std::min(at, count);
                    model.insert(model.begin() + place * words, entry, entry + words);
                    touched = place;
                    break;
                }
                case 2:
                    for (TestList* l : lists) l->Remove(a);
                    model.erase(model.begin() + a * words, model.begin() + (a + 1) * words);
                    break;
                case 3:
                    for (TestList* l : lists) l->Set(a, entry);
                    std::copy(entry, entry + words, model.begin() + a * words);
                    break;
                case 4: {
                    for (TestList* l : lists) l->Move(a, b);
                    std::vector<std::uint32_t> moved(model.begin() + a * words,
                                                     model.begin() + (a + 1) * words);
                    // The entry is taken out before it is put back, so b is a position in the
                    // shortened list: moving 0 to 2 in 10, 20, 30 gives 20, 30, 10.
                    model.erase(model.begin() + a * words, model.begin() + (a + 1) * words);
                    model.insert(model.begin() + b * words, moved.begin(), moved.end());
                    touched = b;
                    break;
                }
            }
            if ((step + 1) % run.checkEvery == 0 || step + 1 == run.steps) {
                for (TestList* l : lists) ASSERT_EQ(l->Words(), model) << "step " << step;
                // Searches without changes in between, as look-ups make them.
                const std::uint32_t now = static_cast<std::uint32_t>(model.size()) / words;
                // An emptied list gives no rounds here, so the remainder below never divides by
                // zero.
                for (std::uint32_t k = 0; k < now * run.searchesPerEntry; ++k) {
                    const std::uint32_t p = static_cast<std::uint32_t>(searches() % now);
                    for (TestList* l : lists)
                        ASSERT_EQ(l->GetWord(p, 0), model[p * words]) << "step " << step;
                }
                continue;
            }
            // The entries around the change (and the last one) between full comparisons.
            const std::uint32_t now = static_cast<std::uint32_t>(model.size()) / words;
            // For an empty list this wraps to the largest 32-bit value, which the range check in
            // the loop then skips.
            std::vector<std::uint32_t> at = {now - 1};
            for (std::uint32_t p = touched > 0 ? touched - 1 : 0; p <= touched + 1; ++p)
                at.push_back(p);
            for (std::uint32_t p : at) {
                if (p >= now) continue;
                for (TestList* l : lists)
                    for (int w = 0; w < words; ++w)
                        ASSERT_EQ(l->GetWord(p, w), model[p * words + w])
                            << "step " << step << " position " << p;
            }
        }
        // Without these two checks a budget that was too generous would let the third list stay in
        // memory, and the test would pass without trying the switch.
        EXPECT_FALSE(spilling.IsInMemory()) << "the tight budget never ran out";
        EXPECT_GT(largest, run.tightEntries);
        for (TestList* l : lists) l->Close();
        const std::string expected = ReadBytes(FileOf("M" + suffix));
        // One count word and then all entry words, with nothing after them in the file of the
        // memory copy.
        EXPECT_EQ(expected.size(), 4 + model.size() * 4);
        // A list that worked on its file may leave bytes after its last entry.
        EXPECT_EQ(ReadBytes(FileOf("F" + suffix)).substr(0, expected.size()), expected);
        EXPECT_EQ(ReadBytes(FileOf("S" + suffix)).substr(0, expected.size()), expected);
        EXPECT_EQ(db->GetMemoryBudget(), 1u << 30);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ListRandomTest,
    ::testing::Values(RandomRun{"short", 400, 0, 0, 60, 1, 0},
                      // thousands of entries: many memory blocks split, then empty
                      RandomRun{"long", 14000, 6000, 6000, 2500, 250, 1}),
    [](const ::testing::TestParamInfo<RandomRun>& info) { return std::string(info.param.name); });

TEST_F(ListTest, BigEndianDatabaseWritesItsListsHighByteFirst) {
    auto db = MakeDb();
    db->SetBigEndian(true);
    TestList list(db.get(), 2, FileOf("L.IDX"));
    list.OpenAs(kXFileRead | kXFileWrite);
    list.InsertValue(0, 0x01020304u);
    list.Close();
    // The count follows the database's byte order just as the entries do. The length is given
    // because the text starts with zero bytes.
    EXPECT_EQ(ReadBytes(FileOf("L.IDX")), std::string("\0\0\0\x01\x01\x02\x03\x04", 8));
    // The same object can be opened again after Close, and this time the value has to come from
    // the file.
    list.OpenAs(kXFileRead);
    EXPECT_EQ(list.GetWord(0, 0), 0x01020304u);
    list.Close();
}

}  // namespace
