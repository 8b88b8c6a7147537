#pragma once
// What the grade and attendance tests share: builds on a temporary folder with the clock pinned
// to the build's day, the Auguron rows and settings as the tests compare them, and the log lines.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>
#include <ostream>
#include <vector>

#include "auguron/auguroncache.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "tests/auguron/auguron_rows.h"

namespace gradeattendancetest {

using auguronrows::Row;

class BuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A connection left by an earlier test points at a folder that is gone.
        if (QSqlDatabase::contains()) QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
        ASSERT_TRUE(dir_.isValid());
        folder_ = QString::fromStdString(platform::FromOsPath(dir_.path())) + '\\';
    }
    void TearDown() override {
        cache_.reset();
        platform::ClearFixedNowForTesting();
    }

    // Opens a build on `day` (clock pinned to 14:03:07 that day); the test makes its Put and
    // generator calls on the cache, then Finish.
    AuguronCache& Start(const QDate& day, const QString& schoolYear = "2015") {
        if (cache_) Finish();
        platform::SetFixedNowForTesting(QDateTime(day, QTime(14, 3, 7)));
        cache_ = std::make_unique<AuguronCache>();
        QObject::connect(cache_.get(), &AuguronCache::log,
                         [this](int level, const LogMessage& logged, const QString& method) {
                             const QString message = logged.plain();
                             logs_.append(QString::number(level) + "\t" + method + "\t" + message);
                         });
        QObject::connect(cache_.get(), &AuguronCache::errorMsg,
                         [this](const QString& title, const QString& message) {
                             errors_.append(title + "\t" + message);
                         });
        EXPECT_TRUE(cache_->init(folder_, schoolYear));
        return *cache_;
    }

    void Finish() {
        EXPECT_TRUE(cache_->finishBuild());
        cache_.reset();
    }
    // Ends a build in which a statement failed: it is not saved.
    void FinishRefused() {
        EXPECT_FALSE(cache_->finishBuild());
        cache_.reset();
    }

    // Every Auguron row in the order written.
    static std::vector<Row> Rows() { return auguronrows::RowsFrom(0); }

    // The values stored under a settings key, one per row.
    static QStringList Settings(const QString& key) {
        QStringList values;
        QSqlQuery query(QSqlDatabase::database());
        query.prepare("SELECT value FROM settings WHERE key=:key ORDER BY rowid");
        query.bindValue(":key", key);
        EXPECT_TRUE(query.exec());
        while (query.next()) values.append(query.value(0).toString());
        return values;
    }

    // One value of the first row a statement returns, as text.
    static QString Value(const QString& sql) {
        QSqlQuery query(QSqlDatabase::database());
        EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
        return query.next() ? query.value(0).toString() : QString("<no row>");
    }

    // Log lines ("<level>\t<method>\t<message>") that contain `part`.
    QStringList LogsWith(const QString& part) const { return logs_.filter(part); }

    QTemporaryDir dir_;
    QString folder_;
    std::unique_ptr<AuguronCache> cache_;
    QStringList logs_;
    QStringList errors_;  // "<title>\t<message>" of every errorMsg
};

}  // namespace gradeattendancetest
