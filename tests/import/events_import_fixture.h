#pragma once
// The fixture of the import tests of attendance, conduct, grades and fees: a school imported
// through ImportUpdateSchools from small extracts, the table optimiser left out, so that what
// is read back through the record classes is what the import stored.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>
#include <string>
#include <vector>

#include "core/xdate.h"
#include "core/xfilespec.h"
#include "framework/schoolimportentry.h"
#include "framework/sismessagewriter.h"
#include "import/kvuniversalimport.h"
#include "platform/path.h"
#include "recorddb/engine/xdbcustomfielddef.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdblookuprec.h"
#include "recorddb/engine/xdbownedrecord.h"
#include "recorddb/engine/xdbrecord.h"
#include "recorddb/engine/xdbtableerror.h"
#include "recorddb/school/kvldbdatabase.h"
#include "recorddb/school/kvldbschooldatabase.h"
#include "tests/import/import_test_support.h"

namespace eventstest {

inline constexpr std::uint32_t kNone = kXDBNone;

class ImportOnly : public KVUniversalImport {
public:
    using KVUniversalImport::KVUniversalImport;

protected:
    void RunOptimiser(SchoolImportEntry*) override {}
};

inline XDate Day(const char* yyyymmdd) {
    return XDate("YYYYMMDD", yyyymmdd);
}

class EventsImport : public ImportFolderTest {
protected:
    void SetUp() override {
        ImportFolderTest::SetUp();
        AddSchool();
        import_ = std::make_unique<ImportOnly>(&list_, local_.get(), nullptr, &log_, false);
    }
    void TearDown() override {
        import_.reset();
        ImportFolderTest::TearDown();
    }

    // An extract of the school, one text per line.
    void Write(const QString& name, const QStringList& lines) const {
        WriteFile("school0/" + name, (lines.join("\r\n") + "\r\n").toLatin1());
    }
    int Run() {
        import_->CountPendingWork();
        QStringList results;
        return import_->ImportUpdateSchools(&results);
    }
    // The log lines of a level and origin that contain the text.
    QStringList Lines(const QString& text) const {
        QStringList found;
        for (const QString& line : log_.lines)
            if (line.contains(text)) found.append(line);
        return found;
    }
    std::uint32_t StudentIdx(const char* key) {
        auto student = Open(SchoolDb().STUD())->FindByAdminKey(key);
        return student != nullptr ? static_cast<std::uint32_t>(student->GetRecordNumber()) : kNone;
    }

    std::unique_ptr<ImportOnly> import_;
};

}  // namespace eventstest
