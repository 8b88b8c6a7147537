/*
 * Both runs take the same path: an empty parameter list clears the teacher key, MakeImport builds
 * an import over the shared school list and database, and the virtual calls start its work. A
 * local unique_ptr holds the import, so it is destroyed when the run returns or an exception
 * leaves it. The listing and account must be set before a run starts, because MakeImport reads
 * them only while it builds the import.
 */
#include "app/kvcarddbupdater.h"

#include "framework/paramkey.h"
#include "framework/providerfilters.h"
#include "framework/reporter.h"
#include "framework/teachercontext.h"
#include "import/kvuniversalimport.h"
#include "platform/codepage.h"

KVCardDBUpdater::KVCardDBUpdater(KVLDBDatabase* localDatabase, SchoolList* schoolList,
                                 QObject* logReceiver, bool flag)
    : QObject(nullptr),
      localDatabase_(localDatabase),
      logReceiver_(logReceiver),
      schoolList_(schoolList),
      flag_(flag) {
    using U = KVCardDBUpdater;
    // This receiver serves the driver's own signals; the one passed to a run goes to that run's
    // import instead.
    ConnectReporter<U>(this,
                       {&U::writeLog, &U::writeProgress, &U::writeProgressIncrement,
                        &U::writeProgressWarning, nullptr},
                       logReceiver_);
}

KVCardDBUpdater::~KVCardDBUpdater() = default;

std::unique_ptr<KVUniversalImport> KVCardDBUpdater::MakeImport(QObject* logReceiver) {
    auto filters = std::make_unique<ProviderFilters>("");
    // The import keeps its own copy of the filters.
    auto import = std::make_unique<KVUniversalImport>(schoolList_, localDatabase_, filters.get(),
                                                      logReceiver, false);
    import->SetListing(listing_);
    import->SetAccount(account_);
    return import;
}

int KVCardDBUpdater::UpdateSchools(QObject* logReceiver) {
    ReadTeacherKey(QStringList());
    // Filled only on the teacher-edition path of the import; nobody reads it here.
    auto results = std::make_unique<QStringList>();
    // Declared after the results list, so the import is destroyed first and never outlives the
    // list it was given.
    std::unique_ptr<KVUniversalImport> import = MakeImport(logReceiver);
    // Asked in every run: counting is also what prepares each marked school.
    // A failure of the import is the command's failure, never a run that looks complete.
    if (countPendingWork(*import) != 0) return importUpdateSchools(*import, results.get());
    return 0;
}

void KVCardDBUpdater::ScrambleSchools(QObject* logReceiver) {
    ReadTeacherKey(QStringList());
    std::unique_ptr<KVUniversalImport> import = MakeImport(logReceiver);
    scrambleAugurons(*import);
}

int KVCardDBUpdater::countPendingWork(KVUniversalImport& import) {
    return import.CountPendingWork();
}

int KVCardDBUpdater::importUpdateSchools(KVUniversalImport& import, QStringList* results) {
    return import.ImportUpdateSchools(results);
}

int KVCardDBUpdater::scrambleAugurons(KVUniversalImport& import) {
    return import.ScrambleAugurons();
}

void KVCardDBUpdater::ReadTeacherKey(QStringList parameters) {
    const QString prefix = paramkeys::kTeacher.name() + QStringLiteral("key");
    QString key;
    for (const QString& parameter : parameters) {
        if (!parameter.startsWith(prefix, Qt::CaseSensitive)) continue;
        const int equals = parameter.indexOf(QLatin1Char('='));
        // Cutting at the first equals sign keeps later ones in the value: teacherkey="a=b" gives
        // a=b once the quotes are removed.
        if (equals >= 0) key = parameter.mid(equals + 1);
        key.remove(QLatin1Char('"'));
        // The first matching entry decides, even when its value is empty; later ones are not
        // looked at.
        break;
    }
    TeacherContext::instance().SetTeacherKey(platform::QtToNarrow(key).constData());
}
