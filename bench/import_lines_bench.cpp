// Data lines of an extract read through the whole import: each line split into the header's
// columns (tab-separated, one quoted field), its values worked out through the modifiers (a
// fallback, a removal, a concatenation) and handed to a store method that reads every column's
// value, as the store methods do. The store method stores nothing, so the figures are those of
// the line reading alone plus the fixed cost of a school's run (an extract of 0 lines, printed
// first). Built by CI, run by hand; nothing is asserted.
//
// Printed per size: seconds, seconds over the empty run, microseconds per line.
//
// Usage: import_lines_bench [N...]   (default 100000 200000 400000)
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "framework/schoolimportentry.h"
#include "framework/sismessagewriter.h"
#include "import/kvimportfield.h"
#include "import/kvuniversalimport.h"
#include "platform/path.h"
#include "recorddb/school/kvldbdatabase.h"

namespace {

class ReadingImport : public KVUniversalImport {
public:
    using KVUniversalImport::KVUniversalImport;
    long characters = 0;

protected:
    void RunStoreMethod(KVStoreMethod) override {
        for (int i = 0; i < Header().Count(); ++i)
            characters += GetFieldValue(Header().At(i)).Length();
    }
};

XFileSpec Spec(const QString& path, bool folder) {
    std::string text = platform::FromOsPath(path);
    if (folder) text += "\\";
    return XFileSpec(text.c_str(), kXFileCodeUnknown, kXFileCodeUnknown);
}

double RunOnce(long lines) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("school");
    {
        QFile file(dir.path() + "/school/a.kxe");
        file.open(QIODevice::WriteOnly);
        file.write(
            "StdKey\tStdLastName-x\tStdFirstName=none\tStdMiddleName\t"
            "StdFullName+StdFirstName+\" \"+StdLastName\r\n");
        for (long i = 0; i < lines; ++i) {
            const std::string line = std::to_string(i) + "\t\"Smithx, Jr\"\t" +
                                     (i % 3 == 0 ? "" : "Ann") + "\tB\tfull\r\n";
            file.write(line.c_str());
        }
    }
    KVLDBDatabase local(Spec(dir.path() + "/local", true), 200000000, nullptr);
    local.Create();
    SchoolList list;
    auto entry = std::make_unique<SchoolImportEntry>();
    entry->Folder = Spec(dir.path() + "/school", true);
    entry->Name = "School";
    entry->SchoolId = "S0";
    entry->Process = true;
    list.Append(std::move(entry));
    ReadingImport import(&list, &local, nullptr, nullptr, false);
    const auto start = std::chrono::steady_clock::now();
    import.CountPendingWork();
    QStringList results;
    import.ImportUpdateSchools(&results);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    SISMessageWriter::instance()->setStreamsForTesting(&outStream, &errStream);
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
    if (sizes.empty()) sizes = {100000, 200000, 400000};
    // The first run also pays for loading and warming what every run uses.
    RunOnce(0);
    const double empty = RunOnce(0);
    std::printf("%10s %10s %10s %12s\n", "lines", "seconds", "over 0", "us/line");
    std::printf("%10d %10.3f\n", 0, empty);
    for (long n : sizes) {
        const double seconds = RunOnce(n);
        std::printf("%10ld %10.3f %10.3f %12.3f\n", n, seconds, seconds - empty,
                    (seconds - empty) * 1e6 / static_cast<double>(n));
        std::fflush(stdout);
    }
    SISMessageWriter::instance()->setStreamsForTesting(nullptr, nullptr);
    return 0;
}
