#pragma once
// A small school for the optimiser tests: a local database with one school database in a
// temporary folder, records added through the record classes, the school's data folder for its
// Augurons.db, a log receiver that keeps every line, the message writer's lines in a string and
// the clock pinned to 1 June 2015, 10:00.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>
#include <string>
#include <vector>

#include "auguron/auguroncache.h"
#include "core/xdate.h"
#include "core/xfilespec.h"
#include "framework/logmanager.h"
#include "framework/schoolimportentry.h"
#include "framework/sismessagewriter.h"
#include "optimiser/kvldboptimtablebuilder.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "recorddb/school/kvldbdatabase.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace optimtest {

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

    // "level method message" of the lines whose method begins with the prefix.
    std::vector<std::string> From(const QString& prefix) const {
        std::vector<std::string> out;
        for (const Line& line : lines)
            if (line.method.startsWith(prefix))
                out.push_back(std::to_string(line.level) + " " + line.method.toStdString() + " " +
                              line.message.toStdString());
        return out;
    }

public slots:
    void log(int logLevel, const LogMessage& message, const QString& method) {
        // As the console shows it: the marks of quoted values are the log file's business.
        lines.push_back({logLevel, message.plain(), method});
    }
};

inline XDate Day(int year, int month, int day) {
    XDate date;
    date.SetYMD(year, month, day);
    return date;
}

// Today in the tests.
inline XDate Today() {
    return Day(2015, 6, 1);
}

// The rows of a statement on the build's database, columns joined by "|".
inline std::vector<std::string> Rows(const QString& sql) {
    std::vector<std::string> rows;
    QSqlQuery query(QSqlDatabase::database());
    if (!query.exec(sql)) {
        rows.push_back("<failed: " + sql.toStdString() + ">");
        return rows;
    }
    while (query.next()) {
        QStringList values;
        for (int i = 0; i < query.record().count(); ++i) values << query.value(i).toString();
        rows.push_back(values.join('|').toStdString());
    }
    return rows;
}

class SchoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetFixedNowForTesting(QDateTime(QDate(2015, 6, 1), QTime(10, 0)));
        out_.setString(&outText_);
        err_.setString(&errText_);
        SISMessageWriter::instance()->setStreamsForTesting(&out_, &err_);
        ASSERT_TRUE(dir_.isValid());
        const std::string root = platform::FromOsPath(dir_.path());
        top_ = std::make_unique<KVLDBDatabase>(
            XFileSpec((root + "\\db\\").c_str(), kXFileCodeUnknown, kXFileCodeUnknown), 200000000,
            nullptr);
        top_->Create();
        school_ = NewSchool("S");
        entry_.Folder =
            XFileSpec((root + "\\school\\").c_str(), kXFileCodeUnknown, kXFileCodeUnknown);
        optimiser_ = std::make_unique<KVLDBOptimTableBuilder>(XDateTime(Today(), XTime(0)), &log_);
    }

    void TearDown() override {
        optimiser_.reset();
        school_.reset();
        if (QSqlDatabase::contains(QSqlDatabase::defaultConnection))
            QSqlDatabase::database(QSqlDatabase::defaultConnection, false).close();
        QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
        SISMessageWriter::instance()->setStreamsForTesting(nullptr, nullptr);
        platform::ClearFixedNowForTesting();
    }

    // A school database created afresh, as the import constructs it.
    std::unique_ptr<KVLDBSchoolDatabase> NewSchool(const char* id) {
        top_->CreateSchoolDatabase(id);
        XFileSpec folder;
        top_->GetSchoolFolder(folder, id);
        return std::make_unique<KVLDBSchoolDatabase>(folder, 200000000, top_.get());
    }

    // Stores a new record of class R in the table after `set` has filled it; its record number.
    template <class R, class F>
    std::uint32_t Add(XDBTable* table, F set) {
        table->OpenWrite();
        R record(school_.get());
        set(record);
        table->StoreRecord(&record);
        table->Close();
        return static_cast<std::uint32_t>(record.GetRecordNumber());
    }

    // Changes stored record n of the table through `set`.
    template <class R, class F>
    void Update(XDBTable* table, std::uint32_t n, F set) {
        table->OpenWrite();
        std::unique_ptr<R> record = XDBRecordAs<R>(table->ReadRecord(static_cast<std::int32_t>(n)));
        ASSERT_TRUE(record);
        set(*record);
        table->StoreRecord(record.get());
        table->Close();
    }

    std::uint32_t AddStudent(const char* key, const char* first = "Ann", const char* last = "Lee") {
        return Add<KVDBStudent>(school_->STUD(), [&](KVDBStudent& s) {
            s.SetAdminKey(key);
            s.SetFirstName(first);
            s.SetLastName(last);
        });
    }

    // A calendar starting at `start` (and its day grid left empty).
    std::uint32_t AddCalendar(const char* key, XDate start) {
        return Add<KVDBCalendar>(school_->CALE(), [&](KVDBCalendar& c) {
            c.SetAdminKey(key);
            c.SetCalStartDate(start);
        });
    }

    // The build saved, as the import saves a whole night's; one whose caching failed is gone.
    void Build() {
        optimiser_->SetSchoolDatabase(school_.get());
        Save(*optimiser_, optimiser_->BuildAugurons(&entry_));
    }
    void Optimise(KVLDBSchoolDatabase* school, SchoolImportEntry* entry) {
        Save(*optimiser_, optimiser_->OptimizeTables(school, entry, nullptr));
    }
    static void Save(KVLDBOptimTableBuilder& optimiser, std::unique_ptr<AuguronCache> build) {
        if (build != nullptr) optimiser.SaveBuild(std::move(build));
    }

    // The message writer's lines since the last call.
    std::vector<std::string> TakeOut() {
        std::vector<std::string> lines;
        for (const QString& line : outText_.split('\n', Qt::SkipEmptyParts))
            lines.push_back(line.toStdString());
        outText_.clear();
        return lines;
    }

    QTemporaryDir dir_;
    QString outText_;
    QString errText_;
    QTextStream out_;
    QTextStream err_;
    LogRecorder log_;
    std::unique_ptr<KVLDBDatabase> top_;
    std::unique_ptr<KVLDBSchoolDatabase> school_;
    SchoolImportEntry entry_;
    std::unique_ptr<KVLDBOptimTableBuilder> optimiser_;
};

}  // namespace optimtest
