// Benchmark of the staging of update extracts. Built by CI, run by hand; nothing is asserted.
//
//   staging   KVUniversalImport::CopyUpdateExtracts of N small files from "Updates" into a
//             school folder that already holds N full extracts, for N = 1250 .. 10000
//             (doubling); each N in a fresh folder. Linear or n log n growth doubles the time
//             with N; quadratic growth quadruples it.
//
// Usage: staging_bench [MAX_N]   (default 10000)
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/xfilespec.h"
#include "import/kvuniversalimport.h"

namespace {

bool Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    const int maxN = argc > 1 ? std::atoi(argv[1]) : 10000;
    std::printf("%-10s %8s %12s %14s\n", "benchmark", "N", "seconds", "us per file");
    for (int n = maxN / 8 > 0 ? maxN / 8 : 1; n <= maxN; n *= 2) {
        QTemporaryDir dir;
        if (!dir.isValid() || !QDir(dir.path()).mkdir("Updates")) return 1;
        for (int i = 0; i < n; ++i) {
            const QString name = QStringLiteral("u%1.kxu").arg(i, 6, 10, QLatin1Char('0'));
            if (!Write(dir.filePath("Updates/" + name), "D\t1\r\n")) return 1;
            if (!Write(dir.filePath(QStringLiteral("full%1.kxe").arg(i)), "D\t1\r\n")) return 1;
        }
        const XFileSpec folder(dir.path() + QLatin1Char('/'));
        const auto start = std::chrono::steady_clock::now();
        KVUniversalImport::CopyUpdateExtracts(folder);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-10s %8d %12.3f %14.1f\n", "staging", n, seconds, seconds * 1e6 / n);
    }
    return 0;
}
