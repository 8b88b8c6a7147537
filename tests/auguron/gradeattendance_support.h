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

namespace gradeattendancetest {

// One Auguron row as the tests compare it.
struct Row {
    QString type_key;
    QString admin_key;
    QString title;
    QString details;
    QString data_before;
    QString data_after;
    int priority;
    QString filter_value;

    bool operator==(const Row& other) const {
        return type_key == other.type_key && admin_key == other.admin_key && title == other.title &&
               details == other.details && data_before == other.data_before &&
               data_after == other.data_after && priority == other.priority &&
               filter_value == other.filter_value;
    }
};

inline void PrintTo(const Row& row, std::ostream* os) {
    const auto text = [](const QString& value) { return '"' + value.toStdString() + '"'; };
    *os << "{" << text(row.type_key) << ", " << text(row.admin_key) << ", " << text(row.title)
        << ", " << text(row.details) << ", " << text(row.data_before) << ", "
        << text(row.data_after) << ", " << row.priority << ", " << text(row.filter_value) << "}";
}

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
                         [this](int level, const QString& message, const QString& method) {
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

    // Every Auguron row in the order written.
    static std::vector<Row> Rows() {
        std::vector<Row> rows;
        QSqlQuery query(QSqlDatabase::database());
        EXPECT_TRUE(query.exec(
            "SELECT type_key, admin_key, title, details, data_before, data_after, priority, "
            "filter_value FROM auguron ORDER BY rowid"));
        while (query.next()) {
            rows.push_back({query.value(0).toString(), query.value(1).toString(),
                            query.value(2).toString(), query.value(3).toString(),
                            query.value(4).toString(), query.value(5).toString(),
                            query.value(6).toInt(), query.value(7).toString()});
        }
        return rows;
    }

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
