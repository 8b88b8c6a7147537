#pragma once
// How the import names the files it reads, shared by the driver and the update staging. Only the
// import's own sources include it.
#include <QByteArray>
#include <QString>

#include "core/xdatetime.h"
#include "core/xfilespec.h"

class ExtractListing;
class NightAccount;
class SchoolImportEntry;

namespace kvimport {

QString OsPath(const XFileSpec& spec);
XDateTime Now();

// The time a full extract's bytes stand for. *dated is the time of its file (or now, if later);
// true, with *dated set earlier, when the same bytes were first seen earlier (the entry's dated
// extracts remember them by their SHA-256). The bytes are remembered with the earlier time.
bool FirstSeen(SchoolImportEntry* entry, const XFileSpec& file, XDateTime* dated);
// Forgets the dated extracts the run has not seen among its full extracts that were first seen
// more than a year before the run.
void ForgetOldDatedExtracts(SchoolImportEntry* entry);
// Notes in the entry the updates of the listing's data folder the night's account holds as read
// whole or passed over, for the build to save (SchoolImportEntry::UpdatesSettled).
void NoteSettledUpdates(SchoolImportEntry* entry, const ExtractListing& listing,
                        const NightAccount& account);

}  // namespace kvimport
