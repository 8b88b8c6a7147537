// Caches a school into the Auguron database of the folder given (internal form, ending with a
// separator; a third argument "spill" keeps the page cache small) and kills itself before the
// build is finished, as a power cut or a killed process would end it. Enough rows are written
// that the database file itself is changed before the end.
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <csignal>
#include <cstring>

#include "auguron/auguroncache.h"
#include "platform/clock.h"
#include "platform/sysinfo.h"

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    platform::UseClassicLocale();
    if (argc < 3) return 2;
    platform::SetFixedNowForTesting(QDateTime(QDate(2015, 6, 1), QTime(9, 30)));
    AuguronCache cache;
    if (!cache.init(QString::fromLatin1(argv[1]), QString::fromLatin1(argv[2]))) return 3;
    // "spill": a page cache so small that the build's pages go into the file before the end,
    // leaving a hot journal beside a half-written database.
    if (argc > 3 && std::strcmp(argv[3], "spill") == 0) {
        QSqlQuery pragma(QSqlDatabase::database());
        if (!pragma.exec("PRAGMA cache_size = 10")) return 5;
    }
    if (!cache.PutAddress("S1", "Home", "9 Elm", "") || !cache.PutLocker("S2", "L9") ||
        !cache.CreateNewAuguron("S1", "address", "Address Change", "Moved", "", "9 Elm", 2, ""))
        return 6;
    for (int i = 0; i < 60000; ++i) {
        if (!cache.PutPeriodAttendance("S" + QString::number(i % 500), "P" + QString::number(i % 7),
                                       "1", "A", QString::number(20150501 + i % 28), 1, 0, 0, "C1"))
            return 6;
    }
    std::raise(SIGKILL);
    return 4;
}
