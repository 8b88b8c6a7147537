#pragma once
// Runs the built augurons as its own process at 2015-06-01 14:03:07, or at a moment the test
// sets (libfaketime preloaded into the program itself: no wrapper whose semaphores parallel or
// killed runs could trip over), in a fresh folder that holds its home ("home"), its temporary
// folder ("tmp") and a data folder ("data"), and reads back its lines and files.
//
// Expected texts may hold placeholders: {D} the data folder, {R} the fresh folder, {BIN} the
// program, {BINDIR} its folder, {OS} the system's name as the log header writes it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QSysInfo>
#include <QTemporaryDir>

#include "tests/e2e/corpus_recorder.h"

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace e2e {

constexpr char kStatusTime[] = "2015/06/01 14:03:07";
constexpr char kLogFileName[] = "Augurons-2015-06-01.log";

struct Result {
    int exitCode = -1;
    QStringList out;
    QStringList err;
};

// The words of the lines in which the import refuses data (a value it could not translate, a
// line it did not store, a word it did not know, fields past the header, a quote left open).
// A run over well-formed data writes none of them.
inline void ExpectNoRefusal(const Result& result, const std::string& context = std::string()) {
    for (const QString& line : result.out + result.err) {
        for (const char* refusal :
             {"could not be translated", "Could not translate", "not stored", "Unrecognized",
              "past end of header", "appears to be", "did not close", "Found a repeated header"})
            EXPECT_FALSE(line.contains(QLatin1String(refusal)))
                << context << ": " << line.toStdString();
    }
}

inline QStringList SplitLines(const QByteArray& bytes, const char* ending) {
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1String(ending));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// The rows a query of a data folder's Auguron database returns, each its fields joined by the
// separator, sorted.
inline QStringList AuguronRowsOf(const QString& dataFolder, const QString& sql,
                                 const QString& separator = " | ") {
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "e2e_augurons");
        db.setDatabaseName(dataFolder + "/Augurons/Augurons.db");
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
        while (query.next()) {
            QStringList fields;
            for (int i = 0; i < query.record().count(); ++i)
                fields.append(query.value(i).toString());
            rows.append(fields.join(separator));
        }
    }
    QSqlDatabase::removeDatabase("e2e_augurons");
    rows.sort();
    return rows;
}

class E2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        for (const char* folder : {"home", "tmp", "data"})
            ASSERT_TRUE(QDir(root_.path()).mkdir(folder));
    }

    QString Root() const { return root_.path(); }
    // The moment the program's clock stands at, "YYYY-MM-DD HH:MM:SS"; 2015-06-01 14:03:07
    // unless a test moves it.
    void SetClock(const QString& moment) { clock_ = moment; }
    // The program sees the files' own modification times, not the moment of its clock. This is
    // the default: the program tells a staged copy from another file by its modification time,
    // and a clock that stood in for every file's time would make two versions of an update of
    // one size the same file (and copies made under it would carry the clock's time to runs that
    // do not have it).
    void KeepRealFileTimes() { realFileTimes_ = true; }
    QString Data() const { return root_.filePath("data"); }

    QString Expand(QString text) const {
        const QString bin = QString::fromUtf8(AUGURONS_BIN);
        text.replace("{D}", Data());
        text.replace("{R}", Root());
        text.replace("{BINDIR}", QFileInfo(bin).absolutePath());
        text.replace("{BIN}", bin);
        text.replace("{OS}", QSysInfo::prettyProductName());
        return text;
    }
    QStringList Expand(QStringList lines) const {
        for (QString& line : lines) line = Expand(line);
        return lines;
    }

    // The environment of the program: its home and temporary folder in the fresh folder.
    QProcessEnvironment ChildEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", root_.filePath("home"));
        env.insert("TMPDIR", root_.filePath("tmp"));
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                 "XDG_DOCUMENTS_DIR", "XDG_RUNTIME_DIR"})
            env.remove(name);
        // The clock stands still at the run's moment. Without FAKETIME_SHARED the library makes
        // shared memory of its own, named after the process, and removes it when the process
        // ends (see ForgetClockOf for one that was killed).
        const QString preload = env.value("LD_PRELOAD");
        env.insert("LD_PRELOAD", (preload.isEmpty() ? "" : preload + ":") +
                                     QString::fromUtf8(AUGURONS_LIBFAKETIME));
        env.insert("FAKETIME", clock_);
        env.remove("FAKETIME_SHARED");
        // A stopped clock would otherwise report it as every file's modification time too.
        if (realFileTimes_) env.insert("NO_FAKE_STAT", "1");
        // The preloaded library comes ahead of the sanitizer's runtime.
        QString asan = env.value("ASAN_OPTIONS");
        env.insert("ASAN_OPTIONS", (asan.isEmpty() ? "" : asan + ":") + "verify_asan_link_order=0");
        return env;
    }

    // The program is given timeoutMs to finish.
    Result Run(const QStringList& arguments, int timeoutMs = 60000) const {
        QProcess process;
        QProcessEnvironment env = ChildEnvironment();
        process.setWorkingDirectory(Root());
        QStringList all;
        for (const QString& argument : arguments) all.append(Expand(argument));
        const QString built = BuiltFolder(all);
        if (!built.isEmpty()) corpus_.BeforeRun(Root(), built, clock_);
        if (launcher_.isEmpty()) {
            process.setProcessEnvironment(env);
            process.start(QString::fromUtf8(AUGURONS_BIN), all);
        } else {
            // The clock library goes into the program only: loaded into the launcher too, it
            // would make its shared memory as this user, which the other user may not open.
            all.prepend(QString::fromUtf8(AUGURONS_BIN));
            all.prepend("LD_PRELOAD=" + env.value("LD_PRELOAD"));
            all.prepend("env");
            env.remove("LD_PRELOAD");
            process.setProcessEnvironment(env);
            process.start(launcher_.first(), launcher_.mid(1) + all);
        }
        Result result;
        if (!process.waitForFinished(timeoutMs)) {
            ADD_FAILURE() << "the program did not finish";
            const qint64 pid = process.processId();
            process.kill();
            process.waitForFinished();
            ForgetClockOf(pid);
            if (!built.isEmpty()) corpus_.AfterRun(Root(), built);
            return result;
        }
        if (!built.isEmpty()) corpus_.AfterRun(Root(), built);
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        result.out = SplitLines(process.readAllStandardOutput(), "\n");
        result.err = SplitLines(process.readAllStandardError(), "\n");
        return result;
    }

    // The data folder that a command line builds ("run" and "support"), absolute; else "".
    QString BuiltFolder(const QStringList& arguments) const {
        if (arguments.isEmpty() || (arguments.first() != "run" && arguments.first() != "support"))
            return QString();
        QString folder;
        for (const QString& argument : arguments)
            if (argument.startsWith("--path=")) folder = argument.mid(7);
        return folder.isEmpty() ? folder : QDir(Root()).absoluteFilePath(folder);
    }

    // A killed program leaves the clock library's shared memory behind; a later process of the
    // same number would find it.
    static void ForgetClockOf(qint64 pid) {
        for (const char* name : {"/dev/shm/sem.faketime_sem_", "/dev/shm/faketime_shm_"})
            QFile::remove(QString::fromLatin1(name) + QString::number(pid));
    }

    // Makes the program run as the user nobody, whose home and temporary folder are those of the
    // fresh folder, and whose data folder too when ownsData (else it may read it, not write
    // it). Only root can arrange that. "" when arranged, else why not (a reason to skip; a
    // failure too when the fresh folder could not be prepared).
    std::string RunAsAnotherUser(bool ownsData) {
        if (::geteuid() != 0) return "only root can run the program as another user";
        const uid_t nobody = 65534;
        if (!QFile::setPermissions(Root(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                               QFileDevice::ExeOther)) {
            ADD_FAILURE() << "the fresh folder cannot be opened to others";
            return "no folder for the other user";
        }
        QStringList owned = {"home", "tmp"};
        if (ownsData) owned.append("data");
        for (const QString& folder : owned)
            if (::chown(QFile::encodeName(Root() + "/" + folder).constData(), nobody, nobody) !=
                0) {
                ADD_FAILURE() << "cannot give " << folder.toStdString() << " to the other user";
                return "no folder for the other user";
            }
        launcher_ = QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        // The build may lie below a folder only its owner may enter.
        if (QProcess::execute(launcher_.first(),
                              launcher_.mid(1) + QStringList{"test", "-x", AUGURONS_BIN}) != 0) {
            launcher_.clear();
            return "the other user cannot reach the built program";
        }
        return "";
    }

    static QByteArray Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // The lines of a file written with CR LF endings.
    static QStringList FileLines(const QString& path) { return SplitLines(Read(path), "\r\n"); }

    // The lines of the run's log file as a reader sees them: without the invisible isolates
    // around the values they quote.
    QStringList ReadableLogLines() const {
        QStringList lines = FileLines(Data() + "/" + kLogFileName);
        for (QString& line : lines) line.remove(QChar(0x2068)).remove(QChar(0x2069));
        return lines;
    }

    // The lines of the data folder's log file as they stand (none when there is none).
    QStringList LogFileLines(const QString& name = kLogFileName) const {
        const QString log = Data() + "/" + name;
        return QFileInfo::exists(log) ? FileLines(log) : QStringList();
    }
    // The message of the first error the night gave: its first line of the log file at the
    // error level or above (from line `from` on), the text after its method, with the isolates
    // around its values; without one, the first "error" line on standard error. The log file is
    // the data folder's of the clock's day, or logName.
    QString FirstError(int from, const Result& night, const QString& logName = kLogFileName) const {
        static const QRegularExpression kLine(
            "^[^:]*:\\d\\d:\\d\\d:\\d\\d: (Emergency|Alert|Critical|Error) +\\S*?: (.*)$");
        const QStringList lines = LogFileLines(logName);
        for (int i = from; i < lines.size(); ++i) {
            const QRegularExpressionMatch match = kLine.match(lines[i]);
            if (match.hasMatch()) return match.captured(2).trimmed();
        }
        const QStringList errors = night.err.filter(QRegularExpression("^error\\t"));
        return errors.isEmpty() ? QString() : errors.first().section('\t', 2);
    }

    // Writes the data folder's one extract, "school.kxe", and runs the program on the folder,
    // which must succeed without a line on standard error, whatever the clock.
    void RunOneExtract(const QByteArray& extract) {
        QFile file(Data() + "/school.kxe");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(extract);
        file.close();
        const Result result = Run({"run", "--path={D}"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, QStringList());
        EXPECT_EQ(FileLines(Data() + "/BuilderStatus.tmp").value(0).section('\t', 1),
                  "Succeeded\tSucceeded");
    }

    // Runs the diagnostic package alone, as Augurons.kxi of a fresh folder (made), at the clock
    // the test set; the run's exit code.
    int ReplayPackage(const QByteArray& package, const QString& folder) const {
        if (!QDir().mkpath(folder)) return -1;
        QFile file(folder + "/Augurons.kxi");
        if (!file.open(QIODevice::WriteOnly) || file.write(package) != package.size()) return -1;
        file.close();
        return Run({"run", "--path=" + folder}).exitCode;
    }

    // The rows a query of the data folder's Auguron database returns, each its fields joined by
    // the separator, sorted.
    QStringList AuguronRows(const QString& sql, const QString& separator = " | ") const {
        return AuguronRowsOf(Data(), sql, separator);
    }

    // The status file and the marker file of a folder; "" when neither was written.
    // "Succeeded" stands for the status line of a success, any other text for the failure
    // message.
    void ExpectStatus(const QString& folder, const QString& outcome) const {
        const QString status = Expand(folder) + "/BuilderStatus.tmp";
        const QString marker = Expand(folder) + "/finished_builder.tmp";
        if (outcome.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(status)) << status.toStdString();
            EXPECT_FALSE(QFileInfo::exists(marker)) << marker.toStdString();
            return;
        }
        const QString line = outcome == "Succeeded"
                                 ? QString(kStatusTime) + "\tSucceeded\tSucceeded\r\n"
                                 : QString(kStatusTime) + "\tFailed\t" + Expand(outcome) + "\r\n";
        EXPECT_EQ(QString::fromUtf8(Read(status)), line);
        EXPECT_EQ(Read(marker), "finished\r\n");
    }

    // Every command removes the temporary folder it made.
    void ExpectNoTemporaryFolderLeft() const {
        const QDir hrb(root_.filePath("tmp/hrb"));
        EXPECT_TRUE(hrb.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
            << hrb.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(", ").toStdString();
    }

    QTemporaryDir root_;
    QString clock_ = QStringLiteral("2015-06-01 14:03:07");
    bool realFileTimes_ = true;
    // A program and its arguments that start the command instead of starting it directly (to
    // run it as another user).
    QStringList launcher_;
    // Keeps the data folders of the test's builds when the environment asks for them.
    mutable CorpusRecorder corpus_;
};

// The usage text on standard error, after what precedes it.
inline QStringList UsageLines() {
    return {"Usage: ",
            "augurons",
            " [command]",
            "  [--help]",
            "   [--group=value]",
            "   [--paramkey=value]",
            "   [--logpath=value]",
            "   [--log=value]",
            "   [--validate=value]",
            "   [--school=value]",
            "   [--path=value]",
            ""};
}

}  // namespace e2e
