#include <gtest/gtest.h>

#include <QStringList>

#include "app/framework/teachercontext.h"
#include "app/kvcarddbupdater.h"
#include "app_test_support.h"

namespace {

using apptest::CaptureTest;

class UpdaterTest : public CaptureTest {};

TEST_F(UpdaterTest, ReadTeacherKeyTakesTheFirstTeacherKeyEntry) {
    struct Case {
        const char* name;
        QStringList parameters;
        const char* key;
    };
    const Case cases[] = {
        {"no parameters", {}, ""},
        {"quoted value keeps its inner =", {"teachername=\"Ann\"", "teacherkey=\"T=1\""}, "T=1"},
        {"prefix differs in case", {"TeacherKey=T1", "teacherKEY=T2"}, ""},
        {"letters between prefix and =", {"teacherkeyid=42"}, "42"},
        {"first match wins", {"teacherkey=A", "teacherkey=B"}, "A"},
        {"no = gives empty", {"teacherkey", "teacherkey=B"}, ""},
        {"rest of the entry after the first =", {"teacherkey==x=\"y\""}, "=x=y"},
        {"prefix must begin the entry", {" teacherkey=A", "key=teacherkey=B"}, ""},
    };
    KVCardDBUpdater updater(nullptr, nullptr, nullptr, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TeacherContext::instance().SetTeacherKey("previous");
        updater.ReadTeacherKey(c.parameters);
        EXPECT_STREQ(TeacherContext::instance().GetTeacherKey().CStr(), c.key);
    }
}

TEST_F(UpdaterTest, ReadTeacherKeyStoresLatin1) {
    KVCardDBUpdater updater(nullptr, nullptr, nullptr, false);
    updater.ReadTeacherKey({QString::fromUtf8("teacherkey=Jos\xC3\xA9")});
    EXPECT_STREQ(TeacherContext::instance().GetTeacherKey().CStr(), "Jos\xE9");
    updater.ReadTeacherKey({});
}

// The driver emits nothing itself, but its signals are routed like every reporter's.
TEST_F(UpdaterTest, SignalsReachTheLogManagerAndTheMessageWriter) {
    KVCardDBUpdater updater(nullptr, nullptr, AppBase::logManager(), false);
    EXPECT_EQ(updater.parent(), nullptr);
    EXPECT_STREQ(updater.metaObject()->className(), "KVCardDBUpdater");
    emit updater.writeLog(3, "message", "KVCardDBUpdater::UpdateSchools");
    emit updater.writeProgressIncrement("step");
    emit updater.writeProgressWarning();
    EXPECT_EQ(
        Out(),
        QStringList({apptest::LogLine("Error        ", "KVCardDBUpdater::UpdateSchools", "message"),
                     "inc_progress\tstep", "inc_progress"}));

    ClearCaptured();
    KVCardDBUpdater unrouted(nullptr, nullptr, nullptr, false);
    emit unrouted.writeLog(3, "lost", "m");
    EXPECT_TRUE(Out().isEmpty());
}

}  // namespace
