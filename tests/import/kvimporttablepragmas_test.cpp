// Pragmas that change which tables a header's lines write, and tables that cannot be opened or
// are found closed: the import goes on as the school's lines say, or names the line it lost.
#include "tests/import/events_import_fixture.h"

using eventstest::Day;
using eventstest::EventsImport;
using eventstest::ImportOnly;
using eventstest::kNone;

// ---- pragmas that change which tables a header's lines write ----

namespace {

enum class Placement { BeforeTheHeader, BetweenDataLines, IncludedBetweenDataLines };

struct TablePragmaCase {
    const char* name;
    const char* pragma;
    Placement placement;
};

void PrintTo(const TablePragmaCase& c, std::ostream* os) {
    *os << c.name;
}

class TablePragmas : public EventsImport, public ::testing::WithParamInterface<TablePragmaCase> {
protected:
    // The extract: a student, then the table the pragma is about, its pragma where the case
    // puts it. Sections name the terms Q1 and Q2, attendance lines the period "DAY".
    void WriteExtract(bool sections) {
        const TablePragmaCase& c = GetParam();
        const QString pragma = QString("#pragma ") + c.pragma;
        QStringList lines{"StdKey\tStdLastName", "1001\tCarter", "*"};
        if (c.placement == Placement::BeforeTheHeader) lines << pragma;
        if (sections)
            lines << "SecKey\tSecName\tSecTermRef"
                  << "X1\tSec One\tQ1";
        else
            lines << "AttStdRef\tAttDate\tAttPerRef\tAttAbs"
                  << "1001\t20150504\tDAY\t1";
        if (c.placement == Placement::BetweenDataLines) lines << pragma;
        if (c.placement == Placement::IncludedBetweenDataLines) {
            lines << "#include \"pragma.txt\"";
            Write("pragma.txt", {pragma});
        }
        lines << (sections ? "X2\tSec Two\tQ2" : "1001\t20150505\tDAY\t1") << "*";
        Write("a.kxe", lines);
    }
    bool Before() const { return GetParam().placement == Placement::BeforeTheHeader; }
    // Every line the run wrote at level 3 (errors).
    QStringList Errors() const {
        QStringList errors;
        for (const QString& line : log_.lines)
            if (line.startsWith("3 ")) errors.append(line);
        return errors;
    }
};

TEST_P(TablePragmas, TheRunSucceedsAndStoresTheLinesAsThePragmaSays) {
    const bool sections = QByteArray(GetParam().pragma).endsWith("arebins");
    WriteExtract(sections);
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();
    EXPECT_EQ(Errors().join("\n").toStdString(), "");
    EXPECT_EQ(errText_.toStdString(), "");
    KVLDBSchoolDatabase& school = SchoolDb();
    if (sections) {
        // Each line read under the pragma links its section to the bin of its term.
        QStringList links;
        KVDBSectionTable* sects = Open(school.SECT());
        KVDBBinTable* bins = Open(school.BINS());
        XDBOwnedRecordTable* secBins = Open(school.SECT_BINS());
        for (std::uint32_t n = 0; n < secBins->GetRecordCount(); ++n) {
            auto link =
                XDBRecordAs<XDBOwnedRecord>(secBins->ReadRecord(static_cast<std::int32_t>(n)));
            links << QString(sects->Read(static_cast<std::int32_t>(link->GetOwnerIdx()))
                                 ->GetAdminKey()) +
                         "/" +
                         bins->Read(static_cast<std::int32_t>(link->GetRecordIdx()))->GetAdminKey();
        }
        links.sort();
        EXPECT_EQ(links, Before() ? QStringList({"X1/Q1", "X2/Q2"}) : QStringList{"X2/Q2"});
    } else {
        // Each line read under the pragma is a daily mark, the others period marks.
        EXPECT_EQ(Open(school.STUD_ATFR())->GetRecordCount(), Before() ? 2u : 1u);
        EXPECT_EQ(Open(school.STUD_APER())->GetRecordCount(), Before() ? 0u : 1u);
    }
}

const TablePragmaCase kTablePragmaCases[] = {
    {"TermsAreBinsBeforeTheHeader", "termsarebins", Placement::BeforeTheHeader},
    {"TermsAreBinsBetweenDataLines", "termsarebins", Placement::BetweenDataLines},
    {"TermsAreBinsIncluded", "termsarebins", Placement::IncludedBetweenDataLines},
    {"RepPersAreBinsBeforeTheHeader", "reppersarebins", Placement::BeforeTheHeader},
    {"RepPersAreBinsBetweenDataLines", "reppersarebins", Placement::BetweenDataLines},
    {"RepPersAreBinsIncluded", "reppersarebins", Placement::IncludedBetweenDataLines},
    {"DailyBeforeTheHeader", "periodattendancehasdaily DAY", Placement::BeforeTheHeader},
    {"DailyBetweenDataLines", "periodattendancehasdaily DAY", Placement::BetweenDataLines},
    {"DailyIncluded", "periodattendancehasdaily DAY", Placement::IncludedBetweenDataLines},
};

INSTANTIATE_TEST_SUITE_P(Placements, TablePragmas, ::testing::ValuesIn(kTablePragmaCases),
                         [](const ::testing::TestParamInfo<TablePragmaCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

// Puts a folder where a table's file belongs once the first section line is stored, so that no
// later open of that table can succeed.
class BlockingImport : public ImportOnly {
public:
    using ImportOnly::ImportOnly;
    QString blocked;

protected:
    void RunStoreMethod(KVStoreMethod method) override {
        ImportOnly::RunStoreMethod(method);
        if (method != KVStoreMethod::Section || blocked.isEmpty()) return;
        QFile::remove(blocked);
        QDir().mkpath(blocked + "/in-the-way");
        blocked.clear();
    }
};

// A table that cannot be opened when a pragma between data lines needs it ends the school with
// the extract line and the table's name, never the path of the school's working files.
TEST_F(EventsImport, ATableThatCannotBeOpenedIsNamedWithItsExtractLine) {
    Write("a.kxe", {"StdKey\tStdLastName", "1001\tCarter", "*", "SecKey\tSecName\tSecTermRef",
                    "X1\tSec One\tQ1", "#pragma termsarebins", "X2\tSec Two\tQ2", "*"});
    import_.reset();
    auto blocking = std::make_unique<BlockingImport>(&list_, local_.get(), nullptr, &log_, false);
    XFileSpec folder;
    local_->GetSchoolFolder(folder, "S0");
    blocking->blocked = platform::ToOsPathString(folder.Path()) + "/SECT_BINS.TBL";
    blocking->CountPendingWork();
    QStringList results;
    blocking->ImportUpdateSchools(&results);
    blocking.reset();
    EXPECT_TRUE(
        errText_.contains("a.kxe, 6:  The school's table SECT_BINS could not be opened "
                          "for writing (error "))
        << errText_.toStdString();
    EXPECT_FALSE(errText_.contains("SECT_BINS.TBL")) << errText_.toStdString();
}

// Should a store still find its table closed, only that line is lost: its error names the extract
// line and the table, and the lines after it are stored.
class ClosedTableImport : public ImportOnly {
public:
    using ImportOnly::ImportOnly;

protected:
    void RunStoreMethod(KVStoreMethod method) override {
        if (method == KVStoreMethod::Student && ++students_ == 2)
            throw XDBTableNotOpenError(
                "Storing a record needs the table open for writing: \\tmp\\w\\STUD.TBL", "STUD");
        ImportOnly::RunStoreMethod(method);
    }

private:
    int students_ = 0;
};

TEST_F(EventsImport, AStoreThatFindsItsTableClosedCostsOnlyItsLine) {
    Write("a.kxe", {"StdKey\tStdLastName", "1001\tCarter", "1002\tNguyen", "1003\tLi", "*"});
    import_.reset();
    auto closed = std::make_unique<ClosedTableImport>(&list_, local_.get(), nullptr, &log_, false);
    closed->CountPendingWork();
    QStringList results;
    EXPECT_EQ(closed->ImportUpdateSchools(&results), 0) << errText_.toStdString();
    closed.reset();
    EXPECT_EQ(Lines("KVUniversalImport::ProcessImportFile: a.kxe").join("\n").toStdString(),
              "3 KVUniversalImport::ProcessImportFile: a.kxe, 3:  Storing the line needed the "
              "school's table STUD, which was not open for writing; the line was not fully "
              "stored.");
    KVDBStudentTable* students = Open(SchoolDb().STUD());
    EXPECT_TRUE(students->FindByAdminKey("1001"));
    EXPECT_FALSE(students->FindByAdminKey("1002"));
    EXPECT_TRUE(students->FindByAdminKey("1003"));
}
