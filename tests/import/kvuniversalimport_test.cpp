#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "app/framework/sismessagewriter.h"
#include "core/xexception.h"
#include "core/xvector.h"
#include "import/kvuniversalimport.h"
#include "platform/path.h"

namespace {

// Stands in for the log manager: any object with the log slot.
class LogRecorder : public QObject {
    Q_OBJECT
public:
    struct Line {
        int level;
        QString message;
        QString method;
    };
    std::vector<Line> lines;

public slots:
    void log(int logLevel, const QString& message, const QString& method) {
        lines.push_back({logLevel, message, method});
    }
};

// The message writer's lines go to strings for the life of the fixture.
class ImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        out_.setString(&outText_);
        err_.setString(&errText_);
        SISMessageWriter::instance()->setStreamsForTesting(&out_, &err_);
    }
    void TearDown() override {
        SISMessageWriter::instance()->setStreamsForTesting(nullptr, nullptr);
    }

    QString outText_;
    QString errText_;
    QTextStream out_;
    QTextStream err_;
    XVector schools_{5};
};

TEST_F(ImportTest, SignalsReachTheLogReceiverAndTheMessageWriter) {
    LogRecorder receiver;
    const ProviderFilters filters("");
    KVUniversalImport import(&schools_, nullptr, &filters, &receiver, false);
    EXPECT_EQ(import.parent(), nullptr);

    import.log_slot(3, "copy failed", "KVUniversalImport::ScrambleAuguronsDB");
    ASSERT_EQ(receiver.lines.size(), 1u);
    EXPECT_EQ(receiver.lines[0].level, 3);
    EXPECT_EQ(receiver.lines[0].message, "copy failed");
    EXPECT_EQ(receiver.lines[0].method, "KVUniversalImport::ScrambleAuguronsDB");

    emit import.writeProgressIncrement("Importing Augurons...");
    emit import.writeProgressWarning("careful");
    emit import.writeProgress("start_progress", 7);
    emit import.writeError("run", "broken line");
    // Each connection exists once: one line per emission, written before emit returns.
    EXPECT_EQ(outText_,
              "inc_progress\tImporting Augurons...\nwarn_progress\tcareful\nstart_progress\t7\n");
    EXPECT_EQ(errText_, "error\trun\tbroken line\n");
}

TEST_F(ImportTest, WithoutLogReceiverLogLinesGoNowhere) {
    KVUniversalImport import(&schools_, nullptr, nullptr, nullptr, false);
    import.log_slot(3, "nobody listens", "m");
    EXPECT_TRUE(outText_.isEmpty());
    EXPECT_TRUE(errText_.isEmpty());
    EXPECT_TRUE(import.Filters().productKey().isEmpty());
}

TEST_F(ImportTest, KeepsItsOwnCopyOfTheFilters) {
    auto filters = std::make_unique<ProviderFilters>("kestravane", QStringList{"16"});
    KVUniversalImport import(&schools_, nullptr, filters.get(), nullptr, false);
    filters.reset();
    EXPECT_EQ(import.Filters().productKey(), "kestravane");
    EXPECT_FALSE(import.Filters().includeStaffContacts());
    EXPECT_TRUE(import.Filters().includeStaffNotes());
}

// ---- staging of update extracts ----

class StagingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString Os(const QString& relative) const { return dir_.path() + "/" + relative; }
    XFileSpec SchoolFolder() const {
        return XFileSpec((platform::FromOsPath(dir_.path()) + "\\").c_str(), kXFileCodeUnknown,
                         kXFileCodeUnknown);
    }
    void Write(const QString& relative, const QByteArray& bytes, qint64 secsSinceEpoch = 0) {
        QFile file(Os(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
        file.write(bytes);
        file.close();
        if (secsSinceEpoch != 0) {
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(secsSinceEpoch, Qt::UTC),
                                         QFileDevice::FileModificationTime));
            file.close();
        }
    }
    void Folder(const QString& relative) { ASSERT_TRUE(QDir(dir_.path()).mkpath(relative)); }
    QByteArray Read(const QString& relative) const {
        QFile file(Os(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QStringList Names(const QString& relative = QString()) const {
        QDir folder(Os(relative));
        return folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    }

    QTemporaryDir dir_;
};

TEST_F(StagingTest, CopiesUpdateExtractsOfAnyCaseAndKeepsExistingFiles) {
    Folder("Updates");
    const qint64 stamp = 1433160000;  // 2015-06-01 12:00:00 UTC
    Write("Updates/a.KXU", "new a", stamp);
    Write("Updates/b.kxu", "new b");
    Write("Updates/c.Kxu", "new c");
    Write("Updates/notes.txt", "not an extract");
    Write("Updates/full.kxe", "not an update");
    Folder("Updates/folder.kxu");
    Write("b.kxu", "old b");
    Write("C.KXU", "old c");

    KVUniversalImport::CopyUpdateExtracts(SchoolFolder());

    EXPECT_EQ(Names(), QStringList({"C.KXU", "Updates", "a.KXU", "b.kxu"}));
    EXPECT_EQ(Read("a.KXU"), "new a");
    EXPECT_EQ(QFileInfo(Os("a.KXU")).lastModified().toUTC().toSecsSinceEpoch(), stamp);
    EXPECT_EQ(Read("b.kxu"), "old b") << "an existing file is never replaced";
    EXPECT_EQ(Read("C.KXU"), "old c") << "nor one whose name differs only in case";
    // The extracts stay in "Updates".
    EXPECT_EQ(Names("Updates"),
              QStringList({"a.KXU", "b.kxu", "c.Kxu", "folder.kxu", "full.kxe", "notes.txt"}));

    // A second staging finds everything in place and changes nothing.
    Write("Updates/a.KXU", "changed a");
    KVUniversalImport::CopyUpdateExtracts(SchoolFolder());
    EXPECT_EQ(Read("a.KXU"), "new a");
}

TEST_F(StagingTest, FindsTheUpdatesFolderWhateverItsCase) {
    Folder("UPDATES");
    Write("UPDATES/x.kxu", "x");
    KVUniversalImport::CopyUpdateExtracts(SchoolFolder());
    EXPECT_EQ(Read("x.kxu"), "x");
}

TEST_F(StagingTest, NothingToStage) {
    Write("a.kxe", "full");
    KVUniversalImport::CopyUpdateExtracts(SchoolFolder());
    EXPECT_EQ(Names(), QStringList({"a.kxe"}));

    // "Updates" as a file is no folder of update extracts.
    Write("Updates", "a file");
    KVUniversalImport::CopyUpdateExtracts(SchoolFolder());
    EXPECT_EQ(Names(), QStringList({"Updates", "a.kxe"}));

    // Paths that name no folder stage nothing (and never reach the root's "Updates").
    KVUniversalImport::CopyUpdateExtracts(XFileSpec());
    XFileSpec file = SchoolFolder();
    file.SetName("a.kxe");
    KVUniversalImport::CopyUpdateExtracts(file);
    EXPECT_EQ(Names(), QStringList({"Updates", "a.kxe"}));
}

TEST_F(StagingTest, AFailedCopyThrows) {
    Folder("Updates");
    ASSERT_EQ(::symlink("/nonexistent/target.kxu", Os("Updates/dangling.kxu").toLocal8Bit()), 0);
    try {
        KVUniversalImport::CopyUpdateExtracts(SchoolFolder());
        ADD_FAILURE() << "no XException";
    } catch (const XException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Error copying ", 0), 0u) << e.what();
    }
}

}  // namespace

#include "kvuniversalimport_test.moc"
