/*
 * Fixes the exact tab-separated lines that the message writer sends to standard output and
 * standard error. A table of cases calls one output method each and compares both streams in full.
 * The later tests cover the queue of missing lines, which are held back, without repeats, until a
 * warning or an error lets them out. The writer and its queue are shared by the whole process, so
 * the fixture clears the queue and swaps the streams around each test.
 */
#include <gtest/gtest.h>

#include <QTextStream>

#include <functional>

#include "framework/sismessagewriter.h"

namespace {

// Captures what the process-wide writer writes to standard output and standard error.
class WriterTest : public ::testing::Test {
protected:
    // Clears before redirecting, so lines queued elsewhere in the process cannot come out in this
    // test's error text.
    void SetUp() override {
        writer_->clearMessages();
        writer_->setStreamsForTesting(&out_, &err_);
    }
    // A missing line still queued here would surface at the next error of another test. The
    // streams are members of the fixture, so the writer must drop them before they are destroyed.
    void TearDown() override {
        writer_->clearMessages();
        writer_->setStreamsForTesting(nullptr, nullptr);
    }

    SISMessageWriter* writer_ = SISMessageWriter::instance();
    // Declared before the streams that point to them, so that the strings exist first and go last.
    QString outText_;
    QString errText_;
    QTextStream out_{&outText_};
    QTextStream err_{&errText_};
};

struct SlotCase {
    const char* name;
    // Receives the fixture's writer as an argument, since the table is built outside any fixture.
    std::function<void(SISMessageWriter*)> call;
    const char* out;
    const char* err;
};

// GoogleTest finds this overload by the argument's type and prints the case's name when a test
// fails, rather than the bytes of the struct.
void PrintTo(const SlotCase& c, std::ostream* os) {
    *os << c.name;
}

class WriterSlotTest : public WriterTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(WriterSlotTest, WritesItsExactLineToItsStream) {
    GetParam().call(writer_);
    // Comparing both streams in full also catches a line sent to the wrong one. The expected text
    // is read as UTF-8 because some cases hold non-ASCII characters.
    EXPECT_EQ(outText_, QString::fromUtf8(GetParam().out));
    EXPECT_EQ(errText_, QString::fromUtf8(GetParam().err));
}

using W = SISMessageWriter;
// Each line ends with a newline, and an empty last value still leaves its tab, as in the file
// case. A total of -1 drops the number and its tab, while 0 is written. An empty increment leaves
// the bare word, and an empty progress warning comes out as inc_progress, not warn_progress. The
// test line puts the second argument, the group, ahead of the first. Control characters are
// replaced one for one, so CR followed by LF gives two blanks.
const SlotCase kSlotCases[] = {
    {"version",
     [](W* w) { w->outVersion("augr", "1.00.0042", "2.02.0081", "Augurons", "/p/g.pdf"); },
     "version\taugr\t1.00.0042\t2.02.0081\tAugurons\t/p/g.pdf\n", ""},
    {"params", [](W* w) { w->outParams("path", "folder", "Data Folder", "Set it", "d"); },
     "params\tpath\tfolder\tData Folder\tSet it\td\n", ""},
    {"hidden_param", [](W* w) { w->outHiddenParam("k", "v", "d"); }, "hidden_param\tk\tv\td\n", ""},
    {"tree", [](W* w) { w->outTree("k", "augr.1", "augr", "Demographics", "true"); },
     "tree\tk\taugr.1\taugr\tDemographics\ttrue\n", ""},
    {"hidden", [](W* w) { w->outHidden("k", "hidden", "Name", "Help", ""); },
     "hidden\tk\thidden\tName\tHelp\t\n", ""},
    {"file", [](W* w) { w->outFile("k", "*.kxe", ""); }, "file\tk\t*.kxe\t\n", ""},
    {"number", [](W* w) { w->outNumber("k", "min=3", ""); }, "number\tk\tmin=3\t\n", ""},
    {"date", [](W* w) { w->outDate("k", "2009-09-08", "2010-06-18", ""); },
     "date\tk\t2009-09-08\t2010-06-18\t\n", ""},
    {"test puts the group first", [](W* w) { w->outTest("1", "Parameters", "ok"); },
     "test\tParameters\t1\tok\n", ""},
    {"status", [](W* w) { w->outStatus("1", "2015-06-01", "done"); },
     "status\t1\t2015-06-01\tdone\n", ""},
    {"manage", [](W* w) { w->outManage("0", "m"); }, "manage\t0\tm\n", ""},
    {"progress with total", [](W* w) { w->outProgress("start_progress", 25); },
     "start_progress\t25\n", ""},
    {"progress total 0", [](W* w) { w->outProgress("start_progress", 0); }, "start_progress\t0\n",
     ""},
    {"progress total -1", [](W* w) { w->outProgress("end_progress", -1); }, "end_progress\n", ""},
    {"increment", [](W* w) { w->outProgress_increment("Beginning test..."); },
     "inc_progress\tBeginning test...\n", ""},
    {"increment empty", [](W* w) { w->outProgress_increment(""); }, "inc_progress\n", ""},
    {"warning progress", [](W* w) { w->outProgress_warning("late"); }, "warn_progress\tlate\n", ""},
    {"warning progress empty", [](W* w) { w->outProgress_warning(""); }, "inc_progress\n", ""},
    {"setting", [](W* w) { w->outSetting("start_setting", 3); }, "start_setting\t3\n", ""},
    {"setting -1", [](W* w) { w->outSetting("end_setting", -1); }, "end_setting\n", ""},
    {"setting increment", [](W* w) { w->outSetting_increment("setting", "g", "k", "v"); },
     "setting\tg\tk\tv\n", ""},
    {"setting increment grouping",
     [](W* w) { w->outSetting_increment("setting", "g", "k", "v", "grp"); },
     "setting\tg\tk\tv\tgrp\n", ""},
    {"warning", [](W* w) { w->outWarning("group", "No parameters for this group"); },
     "warning\tgroup\tNo parameters for this group\n", ""},
    {"error", [](W* w) { w->outError("run", "Some requirements failed initial test."); }, "",
     "error\trun\tSome requirements failed initial test.\n"},
    {"list", [](W* w) { w->outList("list", "k", "1", "List 1", ""); }, "list\tk\t1\tList 1\t\n",
     ""},
    {"bridgelist", [](W* w) { w->outList("bridgelist", "k", "1", "Bob", ""); },
     "bridgelist\tk\t1\tBob\t\n", ""},
    {"district_list", [](W* w) { w->outList("district_list", "k", "1", "D", ""); },
     "district_list\tk\t1\tD\t\n", ""},
    {"school_list", [](W* w) { w->outList("school_list", "k", "3", "High School (3)", ""); },
     "school_list\tk\t3\tHigh School (3)\t\n", ""},
    {"year_list", [](W* w) { w->outList("year_list", "k", "2008", "2008-2009", ""); },
     "year_list\tk\t2008\t2008-2009\t\n", ""},
    {"list type is case-sensitive", [](W* w) { w->outList("List", "k", "1", "x", ""); }, "",
     "error\tlist\tList type not set up.\n"},
    {"unknown list type", [](W* w) { w->outList("school", "k", "1", "x", ""); }, "",
     "error\tlist\tList type not set up.\n"},
    {"tab, CR and LF in values become blanks",
     [](W* w) { w->outParams("a\tb", "c\rd", "e\nf", "g\r\nh", ""); },
     "params\ta b\tc d\te f\tg  h\t\n", ""},
    {"every other control character becomes a blank too",
     [](W* w) {
         // The literal is split because a hex escape takes in every hex digit that follows: \x01
         // joined to the letter b would be read as one longer escape. The escape character turns
         // into a blank, but the printable [2J after it stays. The last character, \xa0, is a
         // no-break space and not a control character, so it is kept.
         w->outWarning("k", QString::fromLatin1("a\x01"
                                                "b\x1b[2Jc\x7f"
                                                "d\x85"
                                                "e\x9f"
                                                "f\xa0g"));
     },
     "warning\tk\ta b [2Jc d e f\u00a0g\n", ""},
    {"values are not quoted or escaped", [](W* w) { w->outWarning("k", "say \"hi\" \\ there"); },
     "warning\tk\tsay \"hi\" \\ there\n", ""},
    {"non-ASCII text is kept", [](W* w) { w->outWarning("k", "Zo\u00eb \u20ac"); },
     "warning\tk\tZo\u00eb \u20ac\n", ""},
};

// The generated tests are numbered by their position in the table, so a case inserted in the
// middle renumbers those after it; the name of a case shows through PrintTo.
INSTANTIATE_TEST_SUITE_P(AllSlots, WriterSlotTest, ::testing::ValuesIn(kSlotCases));

TEST_F(WriterTest, MissingLinesWaitForTheNextErrorAndGoFirst) {
    writer_->outMissing("path", "Data Folder missing or blank.");
    writer_->outMissing("group", "Group missing or blank.");
    EXPECT_EQ(errText_, "") << "held until a warning or an error";
    // The error first empties the queue in the order the lines were added and then writes itself,
    // so the reader sees the causes before the summary.
    writer_->outError("run", "Some requirements failed initial test.");
    EXPECT_EQ(errText_,
              "missing\tpath\tData Folder missing or blank.\n"
              "missing\tgroup\tGroup missing or blank.\n"
              "error\trun\tSome requirements failed initial test.\n");
    errText_.clear();
    // A second error shows that writing the queue also empties it; otherwise both missing lines
    // would come out again.
    writer_->outError("run", "again");
    EXPECT_EQ(errText_, "error\trun\tagain\n") << "the queue was emptied";
}

TEST_F(WriterTest, AWarningDrainsTheQueueToStandardError) {
    writer_->outMissing("path", "Missing or blank.");
    // The two kinds of line part ways here: the queued line goes to standard error, while the
    // warning that released it goes to standard output.
    writer_->outWarning("run", "Required parameter missing.");
    EXPECT_EQ(errText_, "missing\tpath\tMissing or blank.\n");
    EXPECT_EQ(outText_, "warning\trun\tRequired parameter missing.\n");
}

TEST_F(WriterTest, EqualMissingLinesAreQueuedOnce) {
    writer_->outMissing("path", "a");
    writer_->outMissing("path", "a");
    // The same key with another text is a different line and is queued; only the exact repeat of a
    // is dropped, so two lines come out.
    writer_->outMissing("path", "b");
    writer_->outError("k", "m");
    EXPECT_EQ(errText_, "missing\tpath\ta\nmissing\tpath\tb\nerror\tk\tm\n");
}

TEST_F(WriterTest, ClearMessagesDropsTheQueueUnwritten) {
    writer_->outMissing("path", "a");
    writer_->clearMessages();
    // An error is needed to prove the queue is empty, because a queued line shows nothing until
    // one is written.
    writer_->outError("k", "m");
    EXPECT_EQ(errText_, "error\tk\tm\n");
    EXPECT_EQ(outText_, "");
}

TEST_F(WriterTest, AnUnknownListTypeDrainsTheQueueLikeAnyError) {
    writer_->outMissing("path", "a");
    // The unknown type is reported as an error in place of the list line, so it releases the queue
    // and nothing reaches standard output.
    writer_->outList("nolist", "k", "1", "x", "");
    EXPECT_EQ(errText_, "missing\tpath\ta\nerror\tlist\tList type not set up.\n");
    EXPECT_EQ(outText_, "");
}

TEST_F(WriterTest, OtherLinesLeaveTheQueueAlone) {
    writer_->outMissing("path", "a");
    // A progress line and a list line of a known type go out at once and release nothing; the
    // missing line waits for the error below.
    writer_->outProgress("start_progress", 0);
    writer_->outList("list", "k", "1", "x", "");
    EXPECT_EQ(errText_, "");
    writer_->outError("k", "m");
    EXPECT_EQ(errText_, "missing\tpath\ta\nerror\tk\tm\n");
}

}  // namespace
