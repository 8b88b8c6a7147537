// The scaffolding every import test stands on: a temporary folder with a local database in
// "local", school folders beside it, the importer's log lines and the message writer's lines kept
// in strings. Tests derive their fixtures from ImportFolderTest and call its SetUp and TearDown.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "core/xfilespec.h"
#include "framework/logmanager.h"
#include "framework/schoolimportentry.h"
#include "framework/sismessagewriter.h"
#include "platform/path.h"
#include "recorddb/school/kvldbdatabase.h"
#include "recorddb/school/kvldbschooldatabase.h"

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// Stands in for the log manager: every log line as "<level> <method>: <message>", the message as
// the console shows it.
class ImportLogLines : public QObject {
    Q_OBJECT
public:
    QStringList lines;

public slots:
    void log(int logLevel, const LogMessage& message, const QString& method) {
        lines.append(QString::number(logLevel) + " " + method + ": " + message.plain());
    }
};

class ImportFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        local_ = std::make_unique<KVLDBDatabase>(Spec("local", true), 200000000, nullptr);
        local_->Create();
        out_.setString(&outText_);
        err_.setString(&errText_);
        SISMessageWriter::instance()->setStreamsForTesting(&out_, &err_);
    }
    // Derived fixtures release their importers and school databases first.
    void TearDown() override {
        SISMessageWriter::instance()->setStreamsForTesting(nullptr, nullptr);
    }

    QString Os(const QString& relative) const { return dir_.path() + "/" + relative; }
    XFileSpec Spec(const QString& relative, bool folder = false) const {
        std::string path = platform::FromOsPath(Os(relative));
        if (folder) path += "\\";
        return XFileSpec(path.c_str(), kXFileCodeUnknown, kXFileCodeUnknown);
    }
    // A file below the temporary folder, its folders made as needed.
    void WriteFile(const QString& relative, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(Os(relative)).absolutePath());
        QFile file(Os(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
        file.write(bytes);
    }

    // School n: folder "school<n>", id "S<n>", name "School <n>", school key "K<n>".
    SchoolImportEntry& AddSchool(bool process = true) {
        const QString n = QString::number(list_.Count());
        EXPECT_TRUE(QDir(dir_.path()).mkpath("school" + n));
        auto entry = std::make_unique<SchoolImportEntry>();
        entry->Folder = Spec("school" + n, true);
        entry->Name = ("School " + n).toLatin1().constData();
        entry->SchoolId = ("S" + n).toLatin1().constData();
        entry->SchoolKey = ("K" + n).toLatin1().constData();
        entry->Process = process;
        return list_.Append(std::move(entry));
    }

    // The database of school "S0" as the import left it, opened once.
    KVLDBSchoolDatabase& SchoolDb() {
        if (school_ == nullptr) {
            XFileSpec folder;
            local_->GetSchoolFolder(folder, "S0");
            school_ = std::make_unique<KVLDBSchoolDatabase>(folder, 200000000, local_.get());
        }
        return *school_;
    }
    // A table of it open for writing, as the record classes' finders need.
    template <class Table>
    static Table* Open(Table* table) {
        if (table->GetOpenMode() != kXDBOpenWrite) table->OpenWrite();
        return table;
    }

    QTemporaryDir dir_;
    std::unique_ptr<KVLDBDatabase> local_;
    std::unique_ptr<KVLDBSchoolDatabase> school_;
    SchoolList list_;
    ImportLogLines log_;
    QString outText_;
    QString errText_;
    QTextStream out_;
    QTextStream err_;
};
