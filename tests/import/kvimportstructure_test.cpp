// The school structure (calendars, terms, bins, periods, rotation days, time frames, bells,
// tumbles, rooms, courses, sections, lunches, fee accounts) and the table verification dump, run
// through ImportUpdateSchools on small extracts in a temporary data folder; results read back
// through the record classes or from the dump files.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/xdate.h"
#include "core/xfilespec.h"
#include "core/xtime.h"
#include "framework/schoolimportentry.h"
#include "framework/sismessagewriter.h"
#include "import/kvuniversalimport.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "recorddb/school/kvldbdatabase.h"
#include "recorddb/school/kvldbschooldatabase.h"

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Every log line as "<level> <method>: <message>".
class StructureLog : public QObject {
    Q_OBJECT
public:
    QStringList lines;

public slots:
    void log(int logLevel, const QString& message, const QString& method) {
        lines.append(QString::number(logLevel) + " " + method + ": " + message);
    }
};

// One school ("school0", name "School 0") in a temporary folder, imported by an importer with
// or without the verify flag; the clock pinned to a school day of May 2015.
class StructureImport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        platform::SetFixedNowForTesting(QDateTime(QDate(2015, 5, 29), QTime(10, 0), Qt::LocalTime));
        local_ = std::make_unique<KVLDBDatabase>(Spec("local", true), 200000000, nullptr);
        local_->Create();
        out_.setString(&outText_);
        err_.setString(&errText_);
        SISMessageWriter::instance()->setStreamsForTesting(&out_, &err_);
        ASSERT_TRUE(QDir(dir_.path()).mkpath("school0"));
        auto entry = std::make_unique<SchoolImportEntry>();
        entry->Folder = Spec("school0", true);
        entry->Name = "School 0";
        entry->SchoolId = "S0";
        entry->SchoolKey = "K0";
        entry->Process = true;
        list_.Append(std::move(entry));
    }
    void TearDown() override {
        import_.reset();
        SISMessageWriter::instance()->setStreamsForTesting(nullptr, nullptr);
        platform::ClearFixedNowForTesting();
    }

    XFileSpec Spec(const QString& relative, bool folder = false) const {
        std::string path = platform::FromOsPath(Os(relative));
        if (folder) path += "\\";
        return XFileSpec(path.c_str(), kXFileCodeUnknown, kXFileCodeUnknown);
    }
    QString Os(const QString& relative) const { return dir_.path() + "/" + relative; }
    // A file of the school's data folder.
    void Write(const QString& name, const QByteArray& bytes) const {
        const QString path = Os("school0/" + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write(bytes);
    }

    // CountPendingWork, then ImportUpdateSchools, as the update driver calls them.
    int Run(bool verify = false) {
        import_ = std::make_unique<KVUniversalImport>(&list_, local_.get(), nullptr, &log_, verify);
        import_->CountPendingWork();
        QStringList results;
        return import_->ImportUpdateSchools(&results);
    }
    std::unique_ptr<KVLDBSchoolDatabase> School() {
        XFileSpec folder;
        local_->GetSchoolFolder(folder, "S0");
        return std::make_unique<KVLDBSchoolDatabase>(folder, 200000000, local_.get());
    }
    // The lines the import wrote at the level, from methods of the importer.
    QStringList Reports(int level) const {
        QStringList reports;
        const QString prefix = QString::number(level) + " KVUniversalImport::";
        for (const QString& line : log_.lines)
            if (line.startsWith(prefix)) reports.append(line);
        return reports;
    }

    QTemporaryDir dir_;
    std::unique_ptr<KVLDBDatabase> local_;
    SchoolList list_;
    StructureLog log_;
    QString outText_;
    QString errText_;
    QTextStream out_;
    QTextStream err_;
    std::unique_ptr<KVUniversalImport> import_;
};

// Every record of a table, in record order, as R; the table opened for writing for the read.
template <class R>
std::vector<std::unique_ptr<R>> Records(XDBTable* table) {
    std::vector<std::unique_ptr<R>> records;
    table->OpenWrite();
    for (std::uint32_t n = 0; n < table->GetRecordCount(); ++n)
        records.push_back(XDBRecordAs<R>(table->ReadRecord(static_cast<std::int32_t>(n))));
    table->Close();
    return records;
}

// The record of the key (AdminKey, any case), or null.
template <class R>
std::unique_ptr<R> ByKey(XDBTable* table, const char* key) {
    for (auto& record : Records<R>(table))
        if (QString(record->GetAdminKey()).compare(key, Qt::CaseInsensitive) == 0)
            return std::move(record);
    return nullptr;
}

// The key of record n of a table, "-" for none.
template <class R>
QString KeyOf(XDBTable* table, std::uint32_t n) {
    if (n == kNone) return "-";
    auto records = Records<R>(table);
    return n < records.size() ? QString(records[n]->GetAdminKey()) : "?";
}

// ---- the verification dump ----

const char kDumpFiles[][20] = {"Calendar.tsv",    "StudLocker.tsv", "Student.tsv",
                               "StudContact.tsv", "StudCustom.tsv", "CustomFieldDef.tsv",
                               "Auguron.tsv",     "AuguronType.tsv"};

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

TEST_F(StructureImport, DumpLinesAreTabSeparatedAndEndInCrLf) {
    Write("a.kxe",
          "CalKey\tCalName\tCalDate\r\n"
          "\tLAKESIDE\t20150504\r\n"
          "*\r\n");
    ASSERT_EQ(Run(true), 0);
    const QByteArray calendar = ReadAll(Os("school0/School 0/Calendar.tsv"));
    const QList<QByteArray> lines = calendar.split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines.last().isEmpty()) << "the last line ends too";
    for (int i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].endsWith('\r')) << i;
        // Twenty columns: no tab after the last one, empty as it may be.
        EXPECT_EQ(lines[i].count('\t'), 19) << i;
    }
    EXPECT_TRUE(lines[0].startsWith("OwnerIdx\tAdminKey\tName\tWeeklyDayRotation\t"));
    EXPECT_TRUE(lines[1].startsWith("-1\t\t")) << lines[1].toStdString();
    const QStringList progress = outText_.split('\n').filter("Finished verifying");
    EXPECT_EQ(progress, (QStringList{"inc_progress\tFinished verifying Calendar XDB Table",
                                     "inc_progress\tFinished verifying Stud Locker XDB Table",
                                     "inc_progress\tFinished verifying Student XDB Table",
                                     "inc_progress\tFinished verifying Student Contact XDB Table",
                                     "inc_progress\tFinished verifying Student Custom XDB Table",
                                     "inc_progress\tFinished verifying Custom Field Def XDB Table",
                                     "inc_progress\tFinished verifying Auguron XDB Table",
                                     "inc_progress\tFinished verifying AuguronType XDB Table"}));
}

TEST_F(StructureImport, DumpOnlyWithTheVerifyFlagAndReplacingOldFiles) {
    Write("a.kxe", "CalKey\tCalName\r\n\tLAKESIDE\r\n*\r\n");
    ASSERT_EQ(Run(false), 0);
    EXPECT_FALSE(QFileInfo::exists(Os("school0/School 0"))) << "no folder without the flag";

    for (const char* name : kDumpFiles) Write(QString("School 0/") + name, "stale\r\n");
    ASSERT_EQ(Run(true), 0);
    for (const char* name : kDumpFiles) {
        const QByteArray dumped = ReadAll(Os("school0/School 0/") + name);
        EXPECT_FALSE(dumped.contains("stale")) << name;
        EXPECT_TRUE(dumped.endsWith("\r\n")) << name;
    }
}

TEST_F(StructureImport, DumpFolderThatCannotBeMadeIsReportedAndNothingWritten) {
    Write("a.kxe", "CalKey\tCalName\r\n\tLAKESIDE\r\n*\r\n");
    Write("School 0", "a file where the folder would go");
    ASSERT_EQ(Run(true), 0);
    EXPECT_TRUE(
        log_.lines.contains("3 KVCardDataExchange::verifyXDB: Unable to verify XDB, "
                            "can't create folder: " +
                            Os("school0/School 0/")))
        << log_.lines.join("\n").toStdString();
    EXPECT_TRUE(outText_.split('\n').filter("Finished verifying").isEmpty());
}

TEST_F(StructureImport, DumpFolderThroughALinkIsRefused) {
    Write("a.kxe", "CalKey\tCalName\r\n\tLAKESIDE\r\n*\r\n");
    ASSERT_TRUE(QDir(dir_.path()).mkpath("elsewhere"));
    ASSERT_TRUE(QFile::link(Os("elsewhere"), Os("school0/School 0")));
    ASSERT_EQ(Run(true), 0);
    EXPECT_TRUE(QDir(Os("elsewhere")).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(log_.lines.filter("Unable to verify XDB").size(), 1);
}

}  // namespace

#include "kvimportstructure_test.moc"
