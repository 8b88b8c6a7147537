#pragma once
// What the application tests share: a fixture that captures the lines of the message writer and
// of the log manager's console channel with the clock pinned at 2015-06-01 14:03:07, and small
// concrete applications over the abstract bases.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>

#include "app/appbase.h"
#include "app/builderbase.h"
#include "framework/logmanager.h"
#include "framework/sismessagewriter.h"
#include "platform/clock.h"

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace apptest {

inline QStringList Lines(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// The console line of a log message at the pinned time.
inline QString LogLine(const char* level, const QString& method, const QString& message) {
    return QStringLiteral("log\t") + QString::fromLatin1(level) + "\t14:03:07\t" + method + "\t" +
           message;
}

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        platform::SetFixedNowForTesting(QDateTime(QDate(2015, 6, 1), QTime(14, 3, 7, 45)));
        SISMessageWriter::instance()->clearMessages();
        SISMessageWriter::instance()->setStreamsForTesting(&out_, &err_);
        AppBase::logManager()->setConsoleStreamForTesting(&out_);
        AppBase::logManager()->setLogStyle(-1);
    }
    void TearDown() override {
        qInstallMessageHandler(nullptr);
        SISMessageWriter::instance()->clearMessages();
        SISMessageWriter::instance()->setStreamsForTesting(nullptr, nullptr);
        AppBase::logManager()->setConsoleStreamForTesting(nullptr);
        AppBase::logManager()->setLogStyle(-1);
        platform::ClearFixedNowForTesting();
    }
    QStringList Out() {
        out_.flush();
        return Lines(outText_);
    }
    QStringList Err() {
        err_.flush();
        return Lines(errText_);
    }
    void ClearCaptured() {
        outText_.clear();
        errText_.clear();
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
    QString outText_;
    QString errText_;
    QTextStream out_{&outText_};
    QTextStream err_{&errText_};
};

// The application base with its own parameter table, values that a test sets, and a test
// operation that a test may make throw.
class ModelApp : public AppBase {
public:
    void cleanUp() override { ++cleanUps; }
    int commandRun(int) override { return 1; }
    int testParameters(QString, QString& message) override {
        if (testThrows) throw std::runtime_error("broken");
        message = "tested";
        return testResult;
    }
    int returnListParam(QString) override {
        if (listThrows) throw 7;
        return 0;
    }
    void setValue(const QString& key, const QString& value) { paramValues_.insert(key, value); }
    void setSwitch(const QString& key, bool value) { switchValues_.insert(key, value); }
    void addGroup(const QString& group) { paramGroups_[group]; }
    using AppBase::registerParam;

    int cleanUps = 0;
    bool testThrows = false;
    int testResult = 0;
    bool listThrows = false;
};

// A builder whose hooks record what happened; its table is the builder table alone unless a
// test registers more before initialize.
class TestBuilder : public BuilderBase {
public:
    void cleanUp() override { ++cleanUps; }
    int testParameters(QString, QString&) override { return 0; }
    int returnListParam(QString) override { return 0; }
    void loadLocalDatabase(QString path) override {
        loadedPaths.append(path);
        if (onLoad) onLoad();
    }
    int runBuilder() override { return 0; }
    void defineBuilderParams() override {
        if (extraParams) extraParams(*this);
    }
    void setValue(const QString& key, const QString& value) { paramValues_.insert(key, value); }
    void switchValuesForTesting(const QString& key, bool value) {
        switchValues_.insert(key, value);
    }

    int cleanUps = 0;
    QStringList loadedPaths;
    std::function<void()> onLoad;
    std::function<void(TestBuilder&)> extraParams;
};

}  // namespace apptest
