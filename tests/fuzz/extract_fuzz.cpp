// Fuzz target of the extract reader. The input after its first byte is split at its first four
// NUL bytes in a row: before them the full extract "a.kxe", after them the file it may include,
// "inc.txt"; both go into a fresh data folder. Byte 0 chooses what reads them:
//   bit 0 clear  the simulated replay of the diagnostic package (GenerateDiagnosticFile)
//   bit 0 set    the import (ImportSchool, then UpdateSchool and the optimiser) into a school
//                database made afresh for this input
//   bit 1 set    the second file is also the school's update extract ("Updates/update.kxu")
// Every failure must end in the importer's own reporting; an exception that leaves the
// importer, or a crash, is a finding.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QTime>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/xtextscramble.h"
#include "framework/schoolimportentry.h"
#include "framework/sismessagewriter.h"
#include "import/kvuniversalimport.h"
#include "platform/clock.h"
#include "recorddb/school/kvldbdatabase.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Messages go into a string dropped after each input, never to the terminal.
class Quiet {
public:
    Quiet() : out_(&outText_), err_(&errText_) {
        SISMessageWriter::instance()->setStreamsForTesting(&out_, &err_);
    }
    ~Quiet() { SISMessageWriter::instance()->setStreamsForTesting(nullptr, nullptr); }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    QString outText_;
    QString errText_;
    QTextStream out_;
    QTextStream err_;
};

void Replay(const fuzz::FreshFolder& folder, KVLDBDatabase* local) {
    SchoolList list;
    KVUniversalImport import(&list, local, nullptr, nullptr, false);
    folder.MakeFolder("out");
    import.GenerateDiagnosticFile(folder.Spec("out/School.kxi"), "Fuzz School",
                                  folder.Spec("school", true));
}

void Import(const fuzz::FreshFolder& folder, KVLDBDatabase* local) {
    SchoolList list;
    auto entry = std::make_unique<SchoolImportEntry>();
    entry->Folder = folder.Spec("school", true);
    entry->Name = "Fuzz School";
    entry->SchoolId = "S0";
    entry->SchoolKey = "K0";
    entry->Process = true;
    list.Append(std::move(entry));
    KVUniversalImport import(&list, local, nullptr, nullptr, false);
    if (import.CountPendingWork() == 0) return;
    QStringList results;
    import.ImportUpdateSchools(&results);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const unsigned char mode = data[0];
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, static_cast<int>(size - 1));
    const int split = rest.indexOf(QByteArray("\0\0\0\0", 4));
    const QByteArray extract = split < 0 ? rest : rest.left(split);
    const bool hasSecond = split >= 0;
    const QByteArray second = hasSecond ? rest.mid(split + 4) : QByteArray();

    // A fixed clock and scramble seed: the same input always takes the same path.
    platform::SetFixedNowForTesting(QDateTime(QDate(2015, 5, 29), QTime(10, 0), Qt::LocalTime));
    XTextScrambleSeedForTesting(7);
    Quiet quiet;

    fuzz::FreshFolder folder;
    folder.MakeFolder("school");
    folder.Write("school/a.kxe", extract.constData(), static_cast<std::size_t>(extract.size()));
    if (hasSecond) {
        folder.Write("school/inc.txt", second.constData(), static_cast<std::size_t>(second.size()));
        if ((mode & 2) != 0) {
            folder.MakeFolder("school/Updates");
            folder.Write("school/Updates/update.kxu", second.constData(),
                         static_cast<std::size_t>(second.size()));
        }
    }

    KVLDBDatabase local(folder.Spec("local", true), 200000000, nullptr);
    local.Create();
    if ((mode & 1) == 0)
        Replay(folder, &local);
    else
        Import(folder, &local);
    return 0;
}
