#pragma once
// A school data folder in a temporary directory, builds of its Auguron database with the clock
// pinned at 1 June 2015, and readers of what the database holds.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <ostream>
#include <vector>

#include "auguron/auguroncache.h"
#include "platform/clock.h"
#include "platform/path.h"

// Readable failure messages for Qt texts (found by argument-dependent lookup).
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << "{";
    for (const QString& text : list) *os << "\n  \"" << text.toStdString() << '"';
    *os << " }";
}
QT_END_NAMESPACE

struct LogLine {
    int level;
    QString message;
    QString method;
};

inline QDateTime TestNow(int month = 6, int day = 1) {
    return QDateTime(QDate(2015, month, day), QTime(9, 30));
}

// Every row of a query as its columns joined by "|", NULL shown as "<null>".
inline QStringList QueryRows(const QString& sql, const QString& connection = QString()) {
    QSqlQuery query(connection.isEmpty() ? QSqlDatabase::database()
                                         : QSqlDatabase::database(connection));
    QStringList rows;
    if (!query.exec(sql)) {
        ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
        return rows;
    }
    while (query.next()) {
        QStringList columns;
        for (int i = 0; i < query.record().count(); ++i) {
            const QVariant value = query.value(i);
            columns << (value.isNull() ? QString("<null>") : value.toString());
        }
        rows << columns.join("|");
    }
    return rows;
}

class AuguronTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        platform::SetFixedNowForTesting(TestNow());
    }
    void TearDown() override {
        cache_.reset();
        platform::ClearFixedNowForTesting();
        AuguronCache::SetQtSqlPutsForTesting(false);
    }

    // The data folder as the program passes it: internal form, ending with a separator.
    QString Folder() const { return InternalFolder(dir_.path()); }
    static QString InternalFolder(const QString& osPath) {
        return QString::fromLatin1(platform::FromOsPath(osPath).c_str()) + "\\";
    }
    QString DatabaseFile() const { return dir_.path() + "/Augurons/Augurons.db"; }

    // Starts a build on a new cache object (the previous one is destroyed first).
    bool Begin(const QString& year = "2015") { return BeginIn(Folder(), year); }
    bool BeginIn(const QString& folder, const QString& year, bool deferPeriodReset = false) {
        cache_.reset();
        logs_.clear();
        errors_.clear();
        cache_ = std::make_unique<AuguronCache>();
        QObject::connect(cache_.get(), &AuguronCache::log,
                         [this](int level, const LogMessage& logged, const QString& method) {
                             const QString message = logged.plain();
                             logs_.push_back({level, message, method});
                         });
        QObject::connect(cache_.get(), &AuguronCache::errorMsg,
                         [this](const QString& title, const QString& message) {
                             errors_ << title + ": " + message;
                         });
        if (deferPeriodReset) cache_->DeferPeriodMarkReset();
        return cache_->init(folder, year);
    }
    bool Finish() {
        const bool ok = cache_->finishBuild();
        cache_.reset();
        return ok;
    }
    AuguronCache& cache() { return *cache_; }

    // Rows of `table` in insertion order.
    static QStringList Table(const QString& table) {
        return QueryRows("SELECT * FROM " + table + " ORDER BY rowid");
    }
    bool Logged(int level, const QString& message) const {
        for (const LogLine& line : logs_) {
            if (line.level == level && line.message == message) return true;
        }
        return false;
    }
    QStringList LogTexts(int level) const {
        QStringList texts;
        for (const LogLine& line : logs_) {
            if (line.level == level) texts << line.message;
        }
        return texts;
    }

    QTemporaryDir dir_;
    std::unique_ptr<AuguronCache> cache_;
    std::vector<LogLine> logs_;
    QStringList errors_;
};
