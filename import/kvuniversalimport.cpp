#include "import/kvuniversalimport.h"

#include <cstdint>
#include <string>

#include "app/framework/sismessagewriter.h"
#include "core/xfolderiterator.h"
#include "platform/fs.h"

namespace {

// Fixed input names; an exact match is preferred, any letter case is accepted.
constexpr char kUpdatesFolderName[] = "Updates";
constexpr char kUpdateFilePattern[] = "*.KXU";
constexpr char kUpdateFileExtension[] = "KXU";

}  // namespace

KVUniversalImport::KVUniversalImport(XVector* schoolList, KVLDBDatabase* localDatabase,
                                     const ProviderFilters* filters, QObject* logReceiver,
                                     bool verify)
    : QObject(nullptr),
      filters_(filters != nullptr ? *filters : ProviderFilters(nullptr)),
      schoolList_(schoolList),
      localDatabase_(localDatabase),
      verify_(verify) {
    if (logReceiver != nullptr) {
        // By name: the receiver is any object with a log slot, the log manager in the program.
        connect(this, SIGNAL(writeLog(int, const QString&, const QString&)), logReceiver,
                SLOT(log(int, const QString&, const QString&)), Qt::DirectConnection);
    }
    if (SISMessageWriter* writer = SISMessageWriter::instance()) {
        using W = SISMessageWriter;
        connect(this, &KVUniversalImport::writeProgress, writer, &W::outProgress,
                Qt::DirectConnection);
        connect(this, &KVUniversalImport::writeProgressIncrement, writer, &W::outProgress_increment,
                Qt::DirectConnection);
        connect(this, &KVUniversalImport::writeProgressWarning, writer, &W::outProgress_warning,
                Qt::DirectConnection);
        connect(this, &KVUniversalImport::writeError, writer, &W::outError, Qt::DirectConnection);
    }
}

KVUniversalImport::~KVUniversalImport() = default;

void KVUniversalImport::log_slot(int logLevel, const QString& message, const QString& method) {
    emit writeLog(logLevel, message, method);
}

void KVUniversalImport::CopyUpdateExtracts(const XFileSpec& schoolFolder) {
    // An empty path or a file path names no folder; appending to it would reach the root instead.
    if (schoolFolder.IsEmpty() || !schoolFolder.IsFolder()) return;
    const std::string updatesName =
        platform::FindNameNoCase(schoolFolder.Path(), kUpdatesFolderName);
    if (updatesName.empty()) return;
    XFileSpec updates(schoolFolder);
    updates.AppendFolder(updatesName.c_str());

    XFolderIterator listing(updates, kUpdateFilePattern, kXListFiles);
    XFileSpec source;
    for (bool more = listing.First(source); more; more = listing.Next(source)) {
        if (!source.HasExtension(kUpdateFileExtension)) continue;
        // "a.kxu" and "A.KXU" are one file where the extracts come from; the one already in
        // the school folder stays, whatever its case.
        if (!platform::FindNameNoCase(schoolFolder.Path(), source.Name()).empty()) continue;
        XFileSpec destination(schoolFolder);
        destination.SetName(source.Name());
        source.CopyTo(destination);
    }
}
