/*
 * Replays nights as sequences of reports to an account and checks the verdict it draws from them.
 * Readers report on inputs by path, the program reports steps as started and finished, and a
 * failure or a signal can cut in at any point. From this the account answers two separate
 * questions, whether the night's work is whole and whether the night succeeded, and picks one
 * message for a failure. Order matters: the first reason is kept, and a stop reads differently
 * once the save is finished.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/nightaccount.h"

namespace {

using Step = NightAccount::Step;
using Outcome = NightAccount::Outcome;

// A night told as what its readers and steps reported, and what the account makes of it.
struct NightCase {
    const char* name;
    std::function<void(NightAccount&)> night;
    // Independent of succeeded: a night with nothing reported is whole but no success, and so is
    // one whose Command step alone was left open.
    bool whole;
    bool succeeded;
    // Checked for successful nights too, where it is merely the default text.
    const char* failure;  // FailureMessage
};

// What a whole night reports: its inputs read, each step finished.
void WholeNight(NightAccount& a) {
    // Command is started here but left open, so each case decides for itself what happens after
    // the save and whether the command finishes.
    a.Start(Step::Command);
    a.Start(Step::Import);
    a.Expect("/d/a.kxe");
    a.Expect("/d/u.kxu");
    a.ReadWhole("/d/a.kxe");
    // This file was never announced with Expect; reading it does no harm to the night.
    a.ReadWhole("/d/inc.txt");
    // Passing over an expected input settles it as well, so it does not remain pending.
    a.PassOver("/d/u.kxu");
    a.Finish(Step::Import);
    a.Start(Step::Build);
    a.Finish(Step::Build);
    a.Start(Step::Save);
    a.Finish(Step::Save);
}

TEST(NightAccount, DecidesTheNightFromWhatWasReadAndWhichStepsFinished) {
    const NightCase cases[] = {
        {"nothing yet", [](NightAccount&) {}, true, false, "Builder Failed."},
        {"a whole night",
         [](NightAccount& a) {
             WholeNight(a);
             a.Finish(Step::Command);
         },
         true, true, "Builder Failed."},
        {"an input expected and never read",
         [](NightAccount& a) {
             WholeNight(a);
             // Announced after the import has finished, it still counts: all steps are finished,
             // yet one pending input spoils the night.
             a.Expect("/d/b.kxe");
             a.Finish(Step::Command);
         },
         false, false, "Builder Failed."},
        {"an input not read stays not read, whatever is said of it later",
         [](NightAccount& a) {
             a.Start(Step::Command);
             a.NotRead("/d/a.kxe", "locked");
             a.ReadWhole("/d/a.kxe");
             a.PassOver("/d/a.kxe");
             a.Finish(Step::Command);
         },
         false, false, "locked"},
        {"the first reason given stays the night's, its values between isolates",
         [](NightAccount& a) {
             a.Start(Step::Command);
             // The line break in the value becomes a space. Neither the second unread input nor
             // the build's failure below replaces this reason.
             a.NotRead("/d/b.kxe", LogMessage("The file %1 is locked.", logtext::Value("b\nc")));
             a.NotRead("/d/c.kxe", "cut short");
             a.Fail("The build failed.");
         },
         false, false, "The file \u2068b c\u2069 is locked."},
        {"the build failed and said why",
         [](NightAccount& a) {
             a.Start(Step::Command);
             a.Start(Step::Build);
             // The leading space and the trailing line separator are trimmed from the message.
             a.Fail(" The build failed.\u2028");
             a.NotRead("/d/c.kxe", "changed");
         },
         false, false, "The build failed."},
        {"the build never finished",
         [](NightAccount& a) {
             a.Start(Step::Command);
             a.Start(Step::Build);
             // Finishing the command does not make up for the build, which was started and never
             // finished.
             a.Finish(Step::Command);
         },
         false, false, "Builder Failed."},
        {"the command failed after a whole night", [](NightAccount& a) { WholeNight(a); }, true,
         false, "Builder Failed."},
        {"a stop before the save",
         [](NightAccount& a) {
             a.Start(Step::Command);
             a.Start(Step::Build);
             a.NotRead("/d/c.kxe", "not read");
             // The signal takes precedence over the reason given just before it.
             a.Stop(15);
         },
         false, false, "Stopped by signal 15."},
        {"a stop after the save",
         [](NightAccount& a) {
             WholeNight(a);
             // The save is finished, so the night stays whole and the message says that the result
             // is there, but it is no success.
             a.Stop(15);
         },
         true, false, "Stopped by signal 15 after the Augurons were saved."},
        {"the package not made after the save",
         [](NightAccount& a) {
             WholeNight(a);
             // Once started, the package is owed: left unfinished it makes the night incomplete,
             // whereas a night that never starts it can succeed.
             a.Start(Step::Package);
         },
         false, false, "The Augurons were saved; the support package was not made."},
        {"the package made",
         [](NightAccount& a) {
             WholeNight(a);
             a.Start(Step::Package);
             a.Finish(Step::Package);
             a.Finish(Step::Command);
         },
         true, true, "Builder Failed."},
    };
    for (const NightCase& c : cases) {
        SCOPED_TRACE(c.name);
        NightAccount account;
        c.night(account);
        EXPECT_EQ(account.Whole(), c.whole);
        EXPECT_EQ(account.Succeeded(), c.succeeded);
        EXPECT_EQ(account.FailureMessage().toStdString(), c.failure);
    }
}

TEST(NightAccount, KeepsEachInputOnceWithItsFirstReason) {
    NightAccount account;
    account.Expect("/d/a.kxe");
    account.Expect("/d/b.kxe");
    account.NotRead("/d/b.kxe", "cut short");
    account.NotRead("/d/b.kxe", "changed");
    // Expecting an input again neither adds a second entry nor sets its outcome back to pending.
    account.Expect("/d/b.kxe");
    account.ReadWhole("/d/a.kxe");
    // Fatal, because the lines below index into the list, which keeps the order in which inputs
    // were first named.
    ASSERT_EQ(account.Inputs().size(), 2u);
    EXPECT_EQ(account.Inputs()[0].path, "/d/a.kxe");
    EXPECT_EQ(account.OutcomeOf("/d/a.kxe"), Outcome::ReadWhole);
    EXPECT_EQ(account.OutcomeOf("/d/b.kxe"), Outcome::NotRead);
    EXPECT_EQ(account.Inputs()[1].why.plain(), "cut short");
    // A path the account has never heard of reads as pending, not as an error.
    EXPECT_EQ(account.OutcomeOf("/d/c.kxe"), Outcome::Pending);
    EXPECT_FALSE(account.InputsRead());

    // A new night forgets the last one.
    account.Begin();
    EXPECT_TRUE(account.Inputs().empty());
    // With no inputs there is nothing unread, so an empty list counts as read.
    EXPECT_TRUE(account.InputsRead());
    EXPECT_FALSE(account.Started(Step::Command));
}

}  // namespace
