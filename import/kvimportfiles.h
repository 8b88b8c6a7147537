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
// extracts remember them by a hash keyed by the school's salt, line ends read alike). The bytes
// are remembered with the earlier time; declared: they declare an export date later than the run.
bool FirstSeen(SchoolImportEntry* entry, const XFileSpec& file, XDateTime* dated, bool declared);
// The time given to a full extract's bytes when a run dated them by their file, which they keep
// once the export date they declare is believed: true with *dated set when the entry remembers
// them. Their file is read to tell only while bytes given a date in place of their own are
// remembered and not seen tonight.
bool GivenDate(SchoolImportEntry* entry, const XFileSpec& file, XDateTime* dated);
// Forgets the dated extracts the run has not seen among its full extracts that were first seen
// more than a year before the run, and the rows of an earlier version's form not met tonight.
void ForgetOldDatedExtracts(SchoolImportEntry* entry);
// Notes in the entry the updates of the listing's data folder the night's account holds as read
// whole or passed over, for the build to save (SchoolImportEntry::UpdatesSettled).
void NoteSettledUpdates(SchoolImportEntry* entry, const ExtractListing& listing,
                        const NightAccount& account);

}  // namespace kvimport
