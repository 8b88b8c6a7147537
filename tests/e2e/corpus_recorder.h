#pragma once
// With AUGURONS_E2E_CORPUS naming a folder, every run of the program on a data folder inside a
// test's fresh folder also keeps, in that folder, what the test did to the data folder since its
// last run: one night of a data folder that scripts/compare replays on two builds of the program.
// A night is a folder of its own, numbered from 001 under the test's name:
//   clock    the moment the program's clock stood at ("YYYY-MM-DD HH:MM:SS")
//   files/   the files the test wrote or changed, under their paths in the data folder
//   removed  the paths of the files the test removed, one a line
//   times    "path<TAB>milliseconds since 1970 (UTC)" for each file of files/ whose modification
//            time the test set itself (one outside the test program's life): the replay keeps it
// The program's own database ("Augurons") is left out: what a test does to it is no data
// folder's input. Only regular files count; links, pipes and unreadable files are passed over.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QTextStream>

#include <map>

namespace e2e {

// The moment the test program started: a file modified before it was given its time by a test.
inline const qint64 kTestProgramStarted = QDateTime::currentMSecsSinceEpoch();

class CorpusRecorder {
public:
    // Nothing is kept unless the environment names a corpus folder.
    CorpusRecorder() : corpus_(qEnvironmentVariable("AUGURONS_E2E_CORPUS")) {}

    // Called before the program runs on folder (a path given to --path) at clock; root is the
    // test's fresh folder, the only place whose data folders are kept.
    void BeforeRun(const QString& root, const QString& folder, const QString& clock) {
        const QString path = KeptFolder(root, folder);
        if (path.isEmpty()) return;
        Folder& kept = folders_[path];
        if (kept.name.isEmpty()) kept.name = NameOf(root, path);
        const QMap<QString, QByteArray> now = Contents(path);
        const QDir night(corpus_ + "/" + kept.name + "/" +
                         QString::number(++kept.nights).rightJustified(3, '0'));
        if (!night.mkpath("files")) {
            ADD_FAILURE() << "cannot make " << night.path().toStdString();
            return;
        }
        WriteText(night.filePath("clock"), clock + "\n");
        QString removed;
        QString times;
        const qint64 lookedAt = QDateTime::currentMSecsSinceEpoch();
        for (auto file = now.begin(); file != now.end(); ++file) {
            if (kept.after.value(file.key()) == file.value()) continue;
            const QString target = night.filePath("files/" + file.key());
            QDir().mkpath(QFileInfo(target).absolutePath());
            if (!QFile::copy(path + "/" + file.key(), target)) {
                ADD_FAILURE() << "cannot keep " << file.key().toStdString();
                continue;
            }
            const qint64 modified = QFileInfo(path + "/" + file.key())
                                        .fileTime(QFileDevice::FileModificationTime)
                                        .toMSecsSinceEpoch();
            if (modified < kTestProgramStarted || modified > lookedAt)
                times += file.key() + "\t" + QString::number(modified) + "\n";
        }
        for (auto file = kept.after.begin(); file != kept.after.end(); ++file)
            if (!now.contains(file.key())) removed += file.key() + "\n";
        if (!removed.isEmpty()) WriteText(night.filePath("removed"), removed);
        if (!times.isEmpty()) WriteText(night.filePath("times"), times);
    }

    // Called when the run has ended: what the folder holds now is what the program left.
    void AfterRun(const QString& root, const QString& folder) {
        const QString path = KeptFolder(root, folder);
        if (!path.isEmpty() && folders_.count(path) != 0) folders_[path].after = Contents(path);
    }

private:
    struct Folder {
        QString name;
        int nights = 0;
        QMap<QString, QByteArray> after;  // path in the folder -> hash of its bytes
    };

    // The folder's canonical path when it is kept: a real folder inside root other than the
    // program's home and temporary folder; else "".
    QString KeptFolder(const QString& root, const QString& folder) const {
        if (corpus_.isEmpty()) return QString();
        const QFileInfo info(folder);
        if (!info.isDir() || info.isSymLink()) return QString();
        const QString path = info.canonicalFilePath();
        const QString top = QFileInfo(root).canonicalFilePath();
        if (top.isEmpty() || !path.startsWith(top + "/")) return QString();
        const QString inside = path.mid(top.size() + 1);
        for (const char* own : {"home", "tmp"})
            if (inside == own || inside.startsWith(QString(own) + "/")) return QString();
        return path;
    }

    // The test's name, with the folder's path inside root when it is not "data", in letters,
    // digits, dots and dashes.
    static QString NameOf(const QString& root, const QString& path) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        QString name = test == nullptr ? QString("outside-a-test")
                                       : QString::fromUtf8(test->test_suite_name()) + "." +
                                             QString::fromUtf8(test->name());
        const QString inside = path.mid(QFileInfo(root).canonicalFilePath().size() + 1);
        if (inside != "data") name += "-" + inside;
        return name.replace(QRegularExpression("[^A-Za-z0-9.-]+"), "-");
    }

    static QMap<QString, QByteArray> Contents(const QString& path) {
        QMap<QString, QByteArray> contents;
        QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString inside = file.mid(path.size() + 1);
            if (inside.startsWith("Augurons/") || !it.fileInfo().isFile()) continue;
            QFile reader(file);
            if (!reader.open(QIODevice::ReadOnly)) continue;
            QCryptographicHash hash(QCryptographicHash::Sha1);
            if (!hash.addData(&reader)) continue;
            contents.insert(inside, hash.result());
        }
        return contents;
    }

    static void WriteText(const QString& path, const QString& text) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            ADD_FAILURE() << "cannot write " << path.toStdString();
    }

    QString corpus_;
    std::map<QString, Folder> folders_;  // by canonical path
};

}  // namespace e2e
