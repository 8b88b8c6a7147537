// The update extracts of a school: staged from its "Updates" folder, ordered by their stamps,
// retired when the full export already holds them; and the listing they are all read from.
#include <QCryptographicHash>
#include <QDir>
#include <QMessageAuthenticationCode>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "auguron/auguroncache.h"
#include "auguron/databasefiles.h"
#include "auguron/datedextracts.h"
#include "auguron/retiredupdates.h"
#include "core/xexception.h"
#include "core/xtextfile.h"
#include "framework/logmanager.h"
#include "framework/nightaccount.h"
#include "framework/schoolimportentry.h"
#include "import/extractlisting.h"
#include "import/kvimportfiles.h"
#include "import/kvimportstate.h"
#include "import/kvuniversalimport.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/oserror.h"
#include "platform/path.h"
#include "platform/signals.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

using kvimport::Now;
using kvimport::OsPath;

// The name an update extract is copied under before it is renamed to its own.
constexpr char kStagingSuffix[] = ".staging";
// Files are compared and hashed this many bytes at a time.
constexpr std::int64_t kCompareChunk = 64 * 1024;

std::string UpperName(const std::string& name) {
    std::string upper = name;
    for (char& c : upper) c = platform::AsciiToUpperChar(c);
    return upper;
}

// An update extract names its time stamp on a "#pragma update" line among its first lines.
constexpr int kUpdatePragmaLines = 200;
constexpr char kUpdateStampPattern[] = "YYYYMMDDHHNNSS";

// A file's modification time as retired updates remember it: YYYYMMDDHHNNSSZZZ.
std::string ModifiedText(const platform::LocalTimeParts& utc) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%03d", utc.year, utc.month, utc.day,
                  utc.hour, utc.minute, utc.second, utc.millisecond);
    return text;
}

// A copy keeps its source's size and modification time: a file of another size or time is
// another file, whatever its name.
bool SameFile(std::int64_t size, const std::string& modified, const platform::PathStatus& other) {
    return other.isRegular && other.size == size && ModifiedText(other.modifiedUtc) == modified;
}

// True when both files can be read and hold the same bytes.
bool SameBytes(const char* a, const char* b) {
    const int first =
        platform::OpenFile(a, platform::FileAccess::Read, platform::FileCreation::OpenExisting,
                           platform::FileLock::None);
    if (first < 0) return false;
    const int second =
        platform::OpenFile(b, platform::FileAccess::Read, platform::FileCreation::OpenExisting,
                           platform::FileLock::None);
    bool same = second >= 0 && platform::FileSize(first) == platform::FileSize(second);
    std::vector<char> left(kCompareChunk);
    std::vector<char> right(kCompareChunk);
    while (same) {
        const std::int64_t n = platform::ReadFile(first, left.data(), kCompareChunk);
        const std::int64_t m = platform::ReadFile(second, right.data(), kCompareChunk);
        same = n == m && n >= 0 && std::memcmp(left.data(), right.data(), n) == 0;
        if (n <= 0) break;
    }
    platform::CloseFile(first);
    if (second >= 0) platform::CloseFile(second);
    return same;
}

// True when both files can be read, the file at `source` is the longer, and it begins with every
// byte of the one at `part`: `part` was copied while its source was still being written.
bool BeginsWith(const char* source, const char* part) {
    const int whole =
        platform::OpenFile(source, platform::FileAccess::Read, platform::FileCreation::OpenExisting,
                           platform::FileLock::None);
    if (whole < 0) return false;
    const int head =
        platform::OpenFile(part, platform::FileAccess::Read, platform::FileCreation::OpenExisting,
                           platform::FileLock::None);
    bool begins = head >= 0 && platform::FileSize(head) < platform::FileSize(whole);
    std::vector<char> left(kCompareChunk);
    std::vector<char> right(kCompareChunk);
    while (begins) {
        const std::int64_t n = platform::ReadFile(head, left.data(), kCompareChunk);
        if (n <= 0) {
            begins = n == 0;
            break;
        }
        const std::int64_t m = platform::ReadFile(whole, right.data(), n);
        begins = m == n && std::memcmp(left.data(), right.data(), n) == 0;
    }
    platform::CloseFile(whole);
    if (head >= 0) platform::CloseFile(head);
    return begins;
}

// A hash of a file's bytes, in lower-case hex: keyed by the school's salt (hex) as retired
// updates keep it, or, without a salt, the plain SHA-256 of rows of earlier versions. Empty when
// the file cannot be read.
std::string FileHash(const char* path, const std::string& salt) {
    const int fd =
        platform::OpenFile(path, platform::FileAccess::Read, platform::FileCreation::OpenExisting,
                           platform::FileLock::None);
    if (fd < 0) return {};
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256,
                                   QByteArray::fromHex(QByteArray::fromStdString(salt)));
    // Apart from every other hash keyed by the salt: an update's bytes are never taken for a
    // full extract's or a name.
    mac.addData("update:", 7);
    QCryptographicHash plain(QCryptographicHash::Sha256);
    std::vector<char> chunk(kCompareChunk);
    std::int64_t n = 0;
    while ((n = platform::ReadFile(fd, chunk.data(), kCompareChunk)) > 0) {
        if (salt.empty())
            plain.addData(chunk.data(), static_cast<int>(n));
        else
            mac.addData(chunk.data(), static_cast<int>(n));
    }
    platform::CloseFile(fd);
    if (n < 0) return {};
    return (salt.empty() ? plain.result() : mac.result()).toHex().toStdString();
}

// The salt of the school's hashes, as the last saved build kept it (read here when the import
// has not read it yet); made, when it had none, only where `make` asks, and then saved with the
// build. Empty when there is none to be had.
const std::string& SchoolSalt(SchoolImportEntry* entry, bool make) {
    if (!entry->DatedExtractsRead) {
        auguron::SavedDatedExtracts saved = auguron::ReadDatedExtracts(OsPath(entry->Folder));
        // Rows saved without a salt are of an earlier version's form.
        if (saved.Salt.empty()) {
            entry->UnkeyedDatedExtracts = std::move(saved.Extracts);
        } else {
            entry->DatedExtractSalt = saved.Salt;
            entry->DatedExtracts = std::move(saved.Extracts);
        }
        entry->DatedExtractsRead = true;
    }
    if (make && entry->DatedExtractSalt.empty()) {
        entry->DatedExtractSalt = auguron::NewDatedExtractSalt();
        entry->DatedExtractsChanged = true;
    }
    return entry->DatedExtractSalt;
}

// Whether the file holds the bytes the retired update's hash stands for, hashed as its row
// keeps them: keyed by the salt, or plain in a row of an earlier version. A keyed row whose salt
// is lost matches nothing.
bool HoldsRetiredBytes(SchoolImportEntry* entry, const RetiredUpdate& update, const char* path) {
    if (update.Hash.empty()) return false;
    const std::string salt = update.Keyed ? SchoolSalt(entry, false) : std::string();
    if (update.Keyed && salt.empty()) return false;
    return FileHash(path, salt) == update.Hash;
}

// A retired update's file stays retired while it is the same file: of the same size and
// modification time, or written anew with the same bytes (a sync tool's new time). Then the new
// time is remembered, so that the next night reads nothing. A row of an earlier version is
// keyed once its file is met, so that no plain hash of the school's bytes is kept.
bool StillRetired(SchoolImportEntry* entry, RetiredUpdate* update, const char* path,
                  const platform::PathStatus& status, bool* refreshed) {
    if (update->Size != status.size) return false;
    const std::string modified = ModifiedText(status.modifiedUtc);
    if (update->Modified != modified) {
        if (!HoldsRetiredBytes(entry, *update, path)) return false;
        update->Modified = modified;
        *refreshed = true;
    }
    if (!update->Hash.empty() && !update->Keyed) {
        // Not read, the hash is dropped rather than kept plain: the file's time still tells.
        update->Hash = FileHash(path, SchoolSalt(entry, true));
        update->Keyed = !update->Hash.empty();
        *refreshed = true;
    }
    return true;
}

// How a build remembers an update of the data folder it settled: "size name". A copy is never
// written over: one that gives way was not settled, and a copy staged under its name is another
// file, so the name and size tell the settled ones, and no file time enters the build.
std::string SettledKey(const ExtractListing::Entry& update) {
    return std::to_string(update.size) + ' ' + update.name;
}

// The updates of the data folder the last saved build settled (SettledKey), in *settled; false
// when that build remembered none, as a version before the program kept them did. A data folder
// no build was saved in has none settled.
bool ReadSettledUpdates(const QString& dataFolder, std::set<std::string>* settled) {
    const QString value =
        auguron::ReadSavedSetting(dataFolder, AuguronCache::kUpdatesSettledSetting);
    const QString head = QStringLiteral("settled\n");
    // Every saved build holds its school year.
    if (!value.startsWith(head))
        return auguron::ReadSavedSettings(dataFolder, "SCHOOL_YEAR").empty();
    for (const QStringRef& line : value.midRef(head.size()).split(QLatin1Char('\n'))) {
        if (line.isEmpty()) continue;
        const QByteArray bytes = line.toLatin1();
        settled->emplace(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    return true;
}

// The school folder's entries by upper-cased name (the name they have there as the value).
using NamesByUpper = std::map<std::string, std::string>;

// The school folder's updates by the upper-cased name of the file of "Updates" each would be a
// copy of: its own name, and for a name staged beside an older copy, that copy's name too.
using CopiesByUpper = std::map<std::string, std::vector<ExtractListing::Entry>>;

void AddCopy(CopiesByUpper* copies, const ExtractListing::Entry& update) {
    (*copies)[UpperName(update.name)].push_back(update);
    const std::string source = SourceOfStagingName(update.name);
    if (!source.empty()) (*copies)[UpperName(source)].push_back(update);
}

// The name under which the file `name` of "Updates" (at sourcePath, of this size and
// modification time) is staged into the school folder; empty when it is not to be staged there:
// a copy of it is there already, or its names are held by something else (a file that is not a
// regular one blocks the update aloud, see ReportUnreadableInputs; nothing there is ever
// overwritten). The copies of it already there, newest first, are compared by size and time;
// their bytes are read only for those of its size that compared names none.
std::string StagingNameFor(const XFileSpec& schoolFolder, const NamesByUpper& present,
                           const std::vector<ExtractListing::Entry>& copies,
                           const std::set<std::string>* compared, const std::string& name,
                           const char* sourcePath, std::int64_t size, const std::string& modified) {
    // Staged beside an older copy before: that copy stays, even once the older one is gone.
    const std::string beside = StagingNameBeside(name, modified);
    if (present.count(UpperName(beside)) != 0) return {};
    std::vector<std::pair<std::string, const ExtractListing::Entry*>> sameSize;
    for (const ExtractListing::Entry& copy : copies) {
        if (!copy.isRegular || copy.size != size) continue;
        const std::string copied = ModifiedText(copy.modified);
        if (copied == modified) return {};
        if (compared == nullptr || compared->count(copy.name) == 0)
            sameSize.emplace_back(copied, &copy);
    }
    // Written anew with the same bytes (a sync tool's new time) it is no new update; the copy of
    // its latest version is the likeliest to hold them.
    std::sort(sameSize.begin(), sameSize.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& copy : sameSize)
        if (SameBytes(platform::FromOsPath(copy.second->path).c_str(), sourcePath)) return {};
    const auto same = present.find(UpperName(name));
    if (same == present.end()) return name;
    XFileSpec held(schoolFolder);
    held.SetName(same->second.c_str());
    platform::PathStatus status;
    // A copy staged in this batch still stands under its staging name.
    if (!platform::StatPath(held.Path(), &status, false) &&
        !platform::StatPath((std::string(held.Path()) + kStagingSuffix).c_str(), &status, false))
        return {};
    if (!status.isRegular) return {};
    // The staged copy of the night before holds the name: this one goes beside it.
    return beside;
}

[[noreturn]] void ThrowCopyError(const char* source, const char* destination) {
    XThrowError(platform::LastError(), "Error copying %s to %s",
                platform::QtToNarrow(platform::ToOsPathString(source)).constData(),
                platform::QtToNarrow(platform::ToOsPathString(destination)).constData());
}

// Copies the update into the school folder under a staging name, which becomes its name once
// the disk holds every copy of the batch (CommitStaged), so that a cut copy never stands under an
// extract's name.
void StageCopy(const char* source, const XFileSpec& schoolFolder, const std::string& name,
               platform::StagedCopies* copies) {
    if (platform::TerminationSignal() != 0) XThrowError(0, "Staging interrupted");
    XFileSpec destination(schoolFolder);
    destination.SetName(name.c_str());
    const std::string temp = std::string(destination.Path()) + kStagingSuffix;
    if (!copies->Add(source, temp.c_str(), destination.Path()))
        ThrowCopyError(source, destination.Path());
}

// One wait for the disk for all the copies, not one for each: a night may stage thousands. Each
// copy then joins the run's listing, from which the updates are read.
void CommitStaged(platform::StagedCopies* copies, ExtractListing* listing) {
    const std::vector<platform::StagedCopies::Copy> staged = copies->Pending();
    platform::StagedCopies::Copy failed;
    if (!copies->Commit(&failed)) ThrowCopyError(failed.from.c_str(), failed.to.c_str());
    for (const platform::StagedCopies::Copy& copy : staged)
        listing->Add(ExtractListing::Kind::Update, platform::ToOsPathString(copy.to.c_str()));
}

// The updates of the school folder as the run listed them (staged copies included), by
// upper-cased name.
NamesByUpper UpdatesByUpper(const ExtractListing& listing) {
    NamesByUpper names;
    for (const ExtractListing::Entry& update : listing.OfKind(ExtractListing::Kind::Update))
        names.emplace(UpperName(update.name), update.name);
    return names;
}

// The program's path of the file `name` in the listed "Updates" folder (an OS path).
std::string UpdateSourcePath(const QString& updatesFolder, const std::string& name) {
    return platform::FromOsPath(updatesFolder + QLatin1Char('/') +
                                platform::NarrowToQt(name.c_str()));
}

// The time stamp of an update's "#pragma update" or "#set update" line among its first lines,
// its words in any letter case between runs of blanks or TABs (empty when the line names none);
// false when no such line is there.
bool ReadUpdateStamp(XTextFile& reader, XString* stamp) {
    // The next word of the line; the blanks and TABs of a run before it are empty fields.
    const auto word = [&reader](XString& text) {
        char end = 0;
        do {
            if (reader.AtLineEnd()) return false;
            reader.ReadFieldUntil(text, end, 0, " \t");
        } while (text.Length() == 0);
        return true;
    };
    while (!reader.AtEnd()) {
        reader.SkipLineEnds();
        if (reader.AtEnd() || reader.LineNumber() >= kUpdatePragmaLines) break;
        reader.SkipByteOrderMarks();
        XString first;
        XString second;
        if (word(first)) {
            first.ToLower();
            if ((first.Equals("#pragma") || first.Equals("#set")) && word(second) &&
                second.ToLower().Equals("update")) {
                if (!word(*stamp)) stamp->Assign("");
                return true;
            }
        }
        reader.SkipRestOfLine();
    }
    return false;
}

}  // namespace

namespace {

// A hash of the name of a full extract's file, keyed by the school's salt (in hex).
std::string KeyedNameHash(const std::string& salt, const char* name) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256,
                                   QByteArray::fromHex(QByteArray::fromStdString(salt)));
    // Apart from every hash of bytes: a name is never taken for a file's content.
    mac.addData("name:", 5);
    mac.addData(name, static_cast<int>(std::strlen(name)));
    return mac.result().toHex().toStdString();
}

// The name's hash as rows of an earlier version keep it: the plain SHA-256.
std::string PlainNameHash(const char* name) {
    return QCryptographicHash::hash(QByteArray(name), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// The hashes a full extract's bytes are remembered by: keyed by the school's salt, over the bytes
// with each CR LF read as LF (a transfer tool that changes the line ends leaves the content as
// it was); and, when plain is given, the plain SHA-256 of the bytes, as rows of an earlier
// version keep it. One read of the file, a chunk at a time. False when it cannot be read.
bool HashExtract(const char* path, const std::string& salt, std::string* keyed,
                 std::string* plain) {
    const int fd =
        platform::OpenFile(path, platform::FileAccess::Read, platform::FileCreation::OpenExisting,
                           platform::FileLock::None);
    if (fd < 0) return false;
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256,
                                   QByteArray::fromHex(QByteArray::fromStdString(salt)));
    QCryptographicHash sha(QCryptographicHash::Sha256);
    std::vector<char> chunk(kCompareChunk);
    // The chunk as hashed: one call of the hash a chunk, however many lines it holds.
    std::vector<char> read(kCompareChunk + 1);
    // A CR at the end of a chunk waits for the next chunk's first byte.
    bool pendingCr = false;
    std::int64_t n = 0;
    while ((n = platform::ReadFile(fd, chunk.data(), kCompareChunk)) > 0) {
        const char* at = chunk.data();
        const char* const end = at + n;
        if (plain != nullptr) sha.addData(at, static_cast<int>(n));
        char* out = read.data();
        if (pendingCr && *at != '\n') *out++ = '\r';
        pendingCr = false;
        while (at < end) {
            const char* cr = static_cast<const char*>(std::memchr(at, '\r', end - at));
            const char* const stop = cr == nullptr ? end : cr;
            std::memcpy(out, at, stop - at);
            out += stop - at;
            if (cr == nullptr) break;
            if (cr + 1 == end)
                pendingCr = true;
            else if (cr[1] != '\n')
                *out++ = '\r';
            at = cr + 1;
        }
        mac.addData(read.data(), static_cast<int>(out - read.data()));
    }
    platform::CloseFile(fd);
    if (n < 0) return false;
    if (pendingCr) mac.addData("\r", 1);
    *keyed = mac.result().toHex().toStdString();
    if (plain != nullptr) *plain = sha.result().toHex().toStdString();
    return true;
}

// The row whose file kept the name, size and time it had when its bytes were last read; the few
// extracts a school sends are looked at by file, not by line.
DatedExtract* RowOfFile(std::vector<DatedExtract>& rows, const std::string& name, std::int64_t size,
                        const std::string& modified) {
    for (DatedExtract& row : rows)
        if (row.Name == name && row.Size == size && row.Modified == modified) return &row;
    return nullptr;
}

// Takes the file name (keyed hash) off every row but `keep`: the bytes it held are no longer the
// bytes of the file. Their day stays, for a copy of them under another name.
void ForgetName(std::vector<DatedExtract>& rows, const std::string& name,
                const DatedExtract* keep) {
    for (DatedExtract& row : rows) {
        if (&row == keep || row.Name != name) continue;
        row.Name.clear();
        row.Size = -1;
        row.Modified.clear();
    }
}

// Whether the bytes of `row`, met as the file `name`, come back after the file held others: their
// name was taken off them, or another row holds it. Bytes met under a new name (a dated name, a
// rename) are the same bytes, and keep their day.
bool BackAfterAChange(const std::vector<DatedExtract>& rows, const DatedExtract& row,
                      const std::string& name) {
    if (row.Name == name) return false;
    if (row.Name.empty()) return true;
    for (const DatedExtract& other : rows)
        if (&other != &row && other.Name == name) return true;
    return false;
}

DatedExtract* RowOfHash(std::vector<DatedExtract>& rows, const std::string& hash) {
    for (DatedExtract& row : rows)
        if (row.Hash == hash) return &row;
    return nullptr;
}

// The remembered row of the bytes of the full extract `file`: found by its file, or, where
// mayHash allows, by a hash of its bytes; a row of the unkeyed form is taken into the keyed rows
// when its file or bytes are met. Without one, a row dated `dated` is added unless that is empty.
// Null when there is none, or the file cannot be read.
DatedExtract* DatedRowOf(SchoolImportEntry* entry, const XFileSpec& file,
                         const platform::PathStatus& status, bool mayHash,
                         const std::string& dated) {
    if (entry->DatedExtractSalt.empty()) entry->DatedExtractSalt = auguron::NewDatedExtractSalt();
    const std::string& salt = entry->DatedExtractSalt;
    const std::string name = KeyedNameHash(salt, file.Name());
    const std::string modified = ModifiedText(status.modifiedUtc);
    std::vector<DatedExtract>& known = entry->DatedExtracts;
    std::vector<DatedExtract>& unkeyed = entry->UnkeyedDatedExtracts;
    DatedExtract* row = RowOfFile(known, name, status.size, modified);
    if (row != nullptr) return row;
    DatedExtract* old = unkeyed.empty()
                            ? nullptr
                            : RowOfFile(unkeyed, PlainNameHash(file.Name()), status.size, modified);
    if (old == nullptr && !mayHash) return nullptr;
    // Otherwise only the bytes tell: the file's time is what a copy changes, and its size is no
    // proof.
    std::string hash;
    std::string plain;
    const bool plainToo = old == nullptr && !unkeyed.empty();
    if (!HashExtract(file.Path(), salt, &hash, plainToo ? &plain : nullptr)) return nullptr;
    row = RowOfHash(known, hash);
    if (row != nullptr && BackAfterAChange(known, *row, name)) {
        // The file held other bytes since these: put back, they are as new as tonight, not as
        // the night that first saw them (an office that corrects an address back by hand, an
        // exporter whose clock once ran ahead).
        ForgetName(known, name, nullptr);
        entry->DatedExtractsChanged = true;
        if (dated.empty()) {
            // Nothing to date them by here; the day they declare stands.
            if (row->Name.empty()) known.erase(known.begin() + (row - known.data()));
            return nullptr;
        }
        row->Dated = dated;
        row->Declared = false;
    }
    if (row == nullptr && plainToo) old = RowOfHash(unkeyed, plain);
    if (row == nullptr && old != nullptr) {
        // Honoured once, and saved again keyed.
        DatedExtract taken = *old;
        unkeyed.erase(unkeyed.begin() + (old - unkeyed.data()));
        taken.Hash = hash;
        known.push_back(taken);
        row = &known.back();
    }
    if (row == nullptr) {
        // The name holds other bytes now: those it held before left it.
        ForgetName(known, name, nullptr);
        if (dated.empty()) return nullptr;
        known.emplace_back();
        row = &known.back();
        row->Hash = hash;
        row->Dated = dated;
    }
    ForgetName(known, name, row);
    row->Name = name;
    row->Size = status.size;
    row->Modified = modified;
    entry->DatedExtractsChanged = true;
    return row;
}

}  // namespace

bool kvimport::FirstSeen(SchoolImportEntry* entry, const XFileSpec& file, XDateTime* dated,
                         bool declared) {
    if (entry == nullptr || file.Name() == nullptr) return false;
    platform::PathStatus status;
    if (!platform::StatPath(file.Path(), &status) || !status.isRegular) return false;
    const std::string time = dated->Format(kUpdateStampPattern).CStr();
    DatedExtract* same = DatedRowOf(entry, file, status, true, time);
    if (same == nullptr) return false;
    same->SeenTonight = true;
    if (declared && !same->Declared) {
        same->Declared = true;
        entry->DatedExtractsChanged = true;
    }
    // A file of the same bytes written earlier (put back with its time) tells of an earlier
    // moment still.
    if (time < same->Dated) {
        same->Dated = time;
        entry->DatedExtractsChanged = true;
    }
    XDateTime first;
    if (time == same->Dated || !ParseUpdateStamp(same->Dated.c_str(), &first)) return false;
    *dated = first;
    return true;
}

bool kvimport::GivenDate(SchoolImportEntry* entry, const XFileSpec& file, XDateTime* dated) {
    if (entry == nullptr || file.Name() == nullptr) return false;
    // Bytes given a date in place of the one they declare, not met tonight by their file: only
    // then is a file of believed date read to tell whether it holds them.
    bool waiting = !entry->UnkeyedDatedExtracts.empty();
    for (const DatedExtract& row : entry->DatedExtracts)
        waiting = waiting || (row.Declared && !row.SeenTonight);
    if (entry->DatedExtracts.empty() && !waiting) return false;
    platform::PathStatus status;
    if (!platform::StatPath(file.Path(), &status) || !status.isRegular) return false;
    DatedExtract* given = DatedRowOf(entry, file, status, waiting, std::string());
    XDateTime time;
    if (given == nullptr || !ParseUpdateStamp(given->Dated.c_str(), &time)) return false;
    given->SeenTonight = true;
    if (!given->Declared) {
        given->Declared = true;
        entry->DatedExtractsChanged = true;
    }
    *dated = time;
    return true;
}

void kvimport::ForgetOldDatedExtracts(SchoolImportEntry* entry) {
    // Bytes that left the folder are kept for a year, so that an older export put back with a
    // plain copy keeps its day; then they go, and the remembered bytes stay few.
    XDate limit = Now().date;
    limit.Subtract(1, 0, 0);
    std::vector<DatedExtract>& known = entry->DatedExtracts;
    const auto old = [&](const DatedExtract& extract) {
        XDateTime first;
        return !extract.SeenTonight &&
               (!ParseUpdateStamp(extract.Dated.c_str(), &first) || first.date < limit);
    };
    // Rows of the unkeyed form not met tonight cannot be keyed: they are not saved again.
    if (!entry->UnkeyedDatedExtracts.empty()) {
        entry->UnkeyedDatedExtracts.clear();
        entry->DatedExtractsChanged = true;
    }
    const auto kept = std::remove_if(known.begin(), known.end(), old);
    if (kept == known.end()) return;
    known.erase(kept, known.end());
    entry->DatedExtractsChanged = true;
}

bool KVUniversalImport::StageUpdateFiles(SchoolImportEntry* entry) {
    if (!entry->Process) return false;
    if (!entry->RetiredUpdatesRead) {
        entry->RetiredUpdates = auguron::ReadRetiredUpdates(OsPath(entry->Folder));
        entry->RetiredUpdatesRead = true;
    }
    ExtractListing& listing = ListingFor(entry);
    // A retired update is remembered only while its file stays as it was retired.
    std::vector<RetiredUpdate>& retired = entry->RetiredUpdates;
    std::vector<bool> present(retired.size(), false);
    bool refreshed = false;
    std::map<std::string, ExtractListing::Entry> here;
    for (const ExtractListing::Entry& update : listing.OfKind(ExtractListing::Kind::Update))
        here.emplace(update.name, update);
    std::map<std::string, std::size_t> byName;
    std::set<std::string> compared;
    for (std::size_t i = 0; i < retired.size(); ++i) {
        if (!retired[i].InDataFolder) {
            byName.emplace(retired[i].Name, i);
            continue;
        }
        const auto file = here.find(retired[i].Name);
        if (file == here.end() || !file->second.isRegular) continue;
        platform::PathStatus status;
        status.size = file->second.size;
        status.modifiedUtc = file->second.modified;
        present[i] =
            StillRetired(entry, &retired[i], platform::FromOsPath(file->second.path).c_str(),
                         status, &refreshed);
        if (present[i]) compared.insert(retired[i].Name);
    }
    // The retired files the data folder keeps, by the upper-cased names of the files of
    // "Updates" they would be copies of.
    std::map<std::string, std::vector<std::size_t>> keptCopies;
    for (std::size_t i = 0; i < retired.size(); ++i) {
        if (!retired[i].InDataFolder || !present[i] || retired[i].Hash.empty()) continue;
        keptCopies[UpperName(retired[i].Name)].push_back(i);
        const std::string source = SourceOfStagingName(retired[i].Name);
        if (!source.empty()) keptCopies[UpperName(source)].push_back(i);
    }
    const QString updatesFolder = listing.UpdatesFolder();
    // What the last saved build read whole, where it remembers it.
    std::set<std::string> settled;
    const bool haveSettled = ReadSettledUpdates(OsPath(entry->Folder), &settled);
    CopyUpdateExtracts(
        entry->Folder,
        [&](const std::string& name, const platform::PathStatus& status) {
            const std::string source = UpdateSourcePath(updatesFolder, name);
            const auto found = byName.find(name);
            if (found != byName.end() &&
                StillRetired(entry, &retired[found->second], source.c_str(), status, &refreshed)) {
                present[found->second] = true;
                return true;
            }
            // A copy of it the data folder keeps as retired holds its bytes already.
            const auto kept = keptCopies.find(UpperName(name));
            if (kept == keptCopies.end()) return false;
            for (const std::size_t i : kept->second)
                if (retired[i].Size == status.size &&
                    HoldsRetiredBytes(entry, retired[i], source.c_str()))
                    return true;
            return false;
        },
        &listing, &compared, haveSettled ? &settled : nullptr);
    std::vector<RetiredUpdate> kept;
    for (std::size_t i = 0; i < retired.size(); ++i)
        if (present[i]) kept.push_back(retired[i]);
    if (kept.size() != retired.size() || refreshed) {
        retired.swap(kept);
        entry->RetiredUpdatesChanged = true;
    }
    CreateSchoolDatabase(entry);
    return true;
}

void kvimport::NoteSettledUpdates(SchoolImportEntry* entry, const ExtractListing& listing,
                                  const NightAccount& account) {
    entry->UpdatesSettled.clear();
    for (const ExtractListing::Entry& update : listing.OfKind(ExtractListing::Kind::Update)) {
        if (!update.isRegular) continue;
        const NightAccount::Outcome outcome = account.OutcomeOf(QDir::cleanPath(update.path));
        if (outcome == NightAccount::Outcome::ReadWhole ||
            outcome == NightAccount::Outcome::PassedOver)
            entry->UpdatesSettled.push_back(SettledKey(update));
    }
    entry->UpdatesSettledKnown = true;
}

void KVUniversalImport::WithdrawUnreadCopies(SchoolImportEntry* entry) noexcept {
    if (entry == nullptr || !entry->Process) return;
    // A copy that cannot be withdrawn stays, and gives way to its source's next version.
    try {
        WithdrawUnreadCopiesOf(entry);
    } catch (...) {
    }
}

void KVUniversalImport::WithdrawUnreadCopiesOf(SchoolImportEntry* entry) {
    ExtractListing& listing = ListingFor(entry);
    const QString updatesFolder = listing.UpdatesFolder();
    if (updatesFolder.isEmpty()) return;
    std::set<std::string> settled;
    if (!ReadSettledUpdates(OsPath(entry->Folder), &settled)) return;
    const NightAccount& account = Account();
    std::vector<QString> withdrawn;
    for (const ExtractListing::Entry& update : listing.OfKind(ExtractListing::Kind::Update)) {
        if (!update.isRegular ||
            account.OutcomeOf(QDir::cleanPath(update.path)) != NightAccount::Outcome::NotRead ||
            settled.count(SettledKey(update)) != 0)
            continue;
        const std::string path = platform::FromOsPath(update.path);
        platform::PathStatus copy;
        if (!platform::StatPath(path.c_str(), &copy, false) || !copy.isRegular) continue;
        // A copy keeps its source's size and modification time: a file of "Updates" that has
        // them holds what the copy holds, and nothing is lost with the copy. Any other file is
        // the school's own, or the only copy left of its update, and stays.
        const auto heldBy = [&](const std::string& source) {
            platform::PathStatus status;
            return !source.empty() &&
                   platform::StatPath(UpdateSourcePath(updatesFolder, source).c_str(), &status,
                                      false) &&
                   SameFile(copy.size, ModifiedText(copy.modifiedUtc), status);
        };
        if (!heldBy(update.name) && !heldBy(SourceOfStagingName(update.name))) continue;
        if (platform::RemoveFile(path.c_str())) withdrawn.push_back(update.path);
    }
    for (const QString& path : withdrawn) listing.Forget(path);
}

void KVUniversalImport::RestageRetiredUpdates(SchoolImportEntry* entry) {
    std::vector<RetiredUpdate>& retired = entry->RetiredUpdates;
    // Without an export date nothing tells a retired update from one the export holds: the
    // list stands, as every update not retired is read.
    if (!state_->realImport || retired.empty() || state_->fullExportDate.IsNone()) return;
    if (state_->currentListing == nullptr) return;
    const QString updatesFolder = state_->currentListing->UpdatesFolder();
    // The list spares reading again what an export held; it never outranks the export read
    // tonight: an older export put back holds none of the updates stamped since its day.
    std::vector<RetiredUpdate> kept;
    std::vector<const RetiredUpdate*> due;
    for (const RetiredUpdate& update : retired) {
        XDateTime stamp;
        if (ParseUpdateStamp(update.Stamp.c_str(), &stamp) &&
            (stamp.date < state_->fullExportDate || StillHeld(update, stamp.date)))
            kept.push_back(update);
        else
            due.push_back(&update);
    }
    if (due.empty()) return;
    NamesByUpper taken = UpdatesByUpper(*state_->currentListing);
    platform::StagedCopies copies;
    for (const RetiredUpdate* update : due) {
        // A file of the data folder itself is read again as it stands.
        if (update->InDataFolder || updatesFolder.isEmpty()) continue;
        const std::string source = UpdateSourcePath(updatesFolder, update->Name);
        platform::PathStatus status;
        // A file gone or written anew since is not the update that was retired; staging has
        // taken a new one already.
        if (!platform::StatPath(source.c_str(), &status, false) ||
            !SameFile(update->Size, update->Modified, status))
            continue;
        const std::string name = StagingNameFor(entry->Folder, taken, {}, nullptr, update->Name,
                                                source.c_str(), update->Size, update->Modified);
        if (name.empty()) continue;
        StageCopy(source.c_str(), entry->Folder, name, &copies);
        taken.emplace(UpperName(name), name);
    }
    CommitStaged(&copies, state_->currentListing);
    std::vector<RetiredUpdate> remaining(kept);
    retired.swap(remaining);
    entry->RetiredUpdatesChanged = true;
}

bool KVUniversalImport::StillHeld(const RetiredUpdate& update, const XDate& stamp) const {
    // One retired unread, before every extract's day, is held while the export's date says so.
    if (!update.HeldKnown || update.Held.empty()) return false;
    const int day = stamp.DayNumber();
    for (const auto& [key, columns] : update.Held) {
        // A table of the key column alone is held by a newer table of its key.
        if (columns.empty() && !kvimport::GivesWay(state_->broughtDays, key, key, day))
            return false;
        for (const QString& column : columns)
            if (!kvimport::GivesWay(state_->broughtDays, key, column, day)) return false;
    }
    return true;
}

void KVUniversalImport::RetireStaleUpdates(SchoolImportEntry* entry) {
    if (!state_->realImport || state_->fullExportDate.IsNone()) return;
    // Held by every full extract only when stamped before the earliest of them; one stamped
    // later is read, and gives way where a newer extract brings its values.
    XDate before = state_->fullExportDate;
    if (state_->oldestExtractDay > 0 && state_->oldestExtractDay < before.DayNumber())
        before = XDate(state_->oldestExtractDay);
    // The files are in stamp order: the stale ones come first.
    int stale = 0;
    while (stale < state_->updateFiles.Count() && state_->updateFiles.At(stale).Stamp.date < before)
        ++stale;
    for (int i = 0; i < stale; ++i)
        RetireUpdate(entry, state_->updateFiles.At(i), state_->fullExportDate);
    state_->updateFiles.RemoveFirst(stale);
}

void KVUniversalImport::RetireUpdate(SchoolImportEntry* entry, const KVUpdateFile& file,
                                     const XDate& heldBy, const TableColumns* held) {
    const char* method = "KVUniversalImport::UpdateSchool";
    // The "Updates" folder as the run listed it; nothing is staged through a linked one, so
    // nothing there is remembered either.
    const QString updatesFolder =
        state_->currentListing != nullptr ? state_->currentListing->UpdatesFolder() : QString();
    const bool haveUpdates = !updatesFolder.isEmpty();
    const XString exportDate = heldBy.Format("YYYYMMDD");
    const XString stamp = file.Stamp.Format(kUpdateStampPattern);
    Log(loglevel::kWarning,
        LogMessage("The file %1 was stamped %2, before the full export of %3, and was not "
                   "applied.",
                   logtext::File(file.Spec), logtext::Code(stamp), logtext::Code(exportDate)),
        method);

    // Remembered, so that it is neither staged nor read again while it stays as it is.
    const std::string staged = file.Spec.Name() != nullptr ? file.Spec.Name() : "";
    platform::PathStatus copy;
    if (!platform::StatPath(file.Spec.Path(), &copy, false) || !copy.isRegular) return;
    RetiredUpdate update;
    update.Stamp = stamp.CStr();
    if (held != nullptr) {
        update.Held = *held;
        update.HeldKnown = true;
    }
    update.Hash = FileHash(file.Spec.Path(), SchoolSalt(entry, true));
    update.Keyed = !update.Hash.empty();
    // The file of "Updates" it was staged from, while that still holds this update (a
    // copy keeps its source's size and modification time; a sync tool may have given the
    // same bytes a new time). A copy staged beside an older one of its name came from the
    // file of that name.
    platform::PathStatus status;
    const auto copiedFrom = [&](const std::string& source) {
        if (source.empty()) return false;
        const std::string path = UpdateSourcePath(updatesFolder, source);
        return platform::StatPath(path.c_str(), &status, false) && status.isRegular &&
               status.size == copy.size &&
               (ModifiedText(status.modifiedUtc) == ModifiedText(copy.modifiedUtc) ||
                SameBytes(path.c_str(), file.Spec.Path()));
    };
    std::string source;
    if (haveUpdates && copiedFrom(staged))
        source = staged;
    else if (haveUpdates && copiedFrom(SourceOfStagingName(staged)))
        source = SourceOfStagingName(staged);
    const bool found = !source.empty();
    // The copy goes and its source is remembered; any other file is the school's own, or
    // the only copy left of an update written over since: it stays, and is remembered where
    // it is.
    update.Name = found ? source : staged;
    update.InDataFolder = !found;
    update.Size = found ? status.size : copy.size;
    update.Modified = ModifiedText(found ? status.modifiedUtc : copy.modifiedUtc);
    std::vector<RetiredUpdate>& retired = entry->RetiredUpdates;
    retired.erase(std::remove_if(retired.begin(), retired.end(),
                                 [&](const RetiredUpdate& known) {
                                     return known.Name == update.Name &&
                                            known.InDataFolder == update.InDataFolder;
                                 }),
                  retired.end());
    retired.push_back(update);
    entry->RetiredUpdatesChanged = true;
    if (!found) return;
    if (platform::RemoveFile(file.Spec.Path())) {
        if (state_->currentListing != nullptr) state_->currentListing->Forget(OsPath(file.Spec));
    } else {
        Log(loglevel::kWarning,
            LogMessage("The file %1 could not be removed.", logtext::File(file.Spec)), method);
    }
}

void KVUniversalImport::BuildUpdateFileList(const XFileSpec& folder) {
    state_->updateFiles.Clear();
    if (state_->currentListing == nullptr) return;
    // The files of the data folder itself the exports hold, as they were retired: not read.
    std::map<std::string, const RetiredUpdate*> retiredHere;
    SchoolImportEntry* entry = state_->currentEntry;
    if (entry != nullptr && !entry->RetiredUpdatesRead) {
        entry->RetiredUpdates = auguron::ReadRetiredUpdates(OsPath(entry->Folder));
        entry->RetiredUpdatesRead = true;
    }
    if (entry != nullptr)
        for (const RetiredUpdate& update : entry->RetiredUpdates)
            if (update.InDataFolder) retiredHere.emplace(update.Name, &update);
    // The updates as listed, and the copies staging added since.
    for (const ExtractListing::Entry& update :
         state_->currentListing->OfKind(ExtractListing::Kind::Update)) {
        if (!update.isRegular) continue;
        const auto retired = retiredHere.find(update.name);
        if (retired != retiredHere.end() && retired->second->Size == update.size &&
            retired->second->Modified == ModifiedText(update.modified)) {
            Account().PassOver(QDir::cleanPath(update.path));
            continue;
        }
        XFileSpec file(folder);
        file.SetName(update.name.c_str());
        if (!IsReadableExtract(file)) continue;
        if (schoolDatabase_ != nullptr) {
            KVLDBImportFileTable* ufil = schoolDatabase_->UFIL();
            std::unique_ptr<KVLDBImportFile> applied = ufil->FindByFileName(file.Name());
            if (applied != nullptr) {
                const XDateTime modified = file.GetModified();
                if (applied->GetFileModDate() == modified.date &&
                    applied->GetFileModTime().Milliseconds() == modified.time.Milliseconds()) {
                    Account().PassOver(QDir::cleanPath(OsPath(file)));
                    continue;
                }
            }
        }
        OrderUpdateFile(file);
    }
}

void KVUniversalImport::OrderUpdateFile(const XFileSpec& file) {
    const char* method = "KVUniversalImport::OrderUpdateFile";
    const logtext::Arg path = logtext::File(file);
    // Passed over, the update's changes would be undone by a night built without them, as a
    // full extract's would: an update that cannot be read fails the night.
    const auto notRead = [&](const LogMessage& message) {
        Log(loglevel::kError, message, method);
        Account().NotRead(QDir::cleanPath(OsPath(file)), message);
    };
    if (file.IsInUse()) {
        return notRead(
            LogMessage("The file %1 is locked by another program and cannot be read.", path));
    }
    // Its "#pragma update" line cannot be found in UTF-16 text.
    if (IsUtf16File(file)) {
        return notRead(
            LogMessage("The file '%1' is UTF-16 format, and cannot be read by this "
                       "version of Vorsett.",
                       path));
    }
    XTextFile reader('\0', "\"", "\"", "", kXLineEndNone);
    reader.Open(file);
    XString stamp;
    const bool found = ReadUpdateStamp(reader, &stamp);
    reader.Close();
    XDateTime parsed;
    if (found && ParseUpdateStamp(stamp.CStr(), &parsed)) {
        platform::PathStatus status;
        const bool known = platform::StatPath(file.Path(), &status, false);
        // A clock gone wrong where the update was made would order it after every later export,
        // and keep it from being retired until the stamp's day; it was made no later than its
        // file was written.
        const XDateTime now = Now();
        if (parsed.IsGreater(now)) {
            XDateTime written = known ? LocalTimeOfUtc(status.modifiedUtc) : now;
            const bool later = written.IsGreater(now);
            if (later) written = now;
            written.time.SetMilliseconds(written.time.Milliseconds() / 1000 * 1000);
            parsed = written;
            const logtext::Arg taken = logtext::Code(written.Format(kUpdateStampPattern));
            Log(loglevel::kWarning,
                later ? LogMessage("The file %1 was stamped %2, later than the time of this run, "
                                   "and was taken as stamped %3, the time of this run.",
                                   path, logtext::Code(stamp), taken)
                      : LogMessage("The file %1 was stamped %2, later than the time of this run, "
                                   "and was taken as stamped %3, when it was written.",
                                   path, logtext::Code(stamp), taken),
                method);
        }
        state_->updateFiles.Add(std::make_unique<KVUpdateFile>(
            parsed, file, known ? UtcMilliseconds(status.modifiedUtc) : 0));
        return;
    }
    notRead(found ? LogMessage("The file %1 is not a valid update file: its \"#pragma update\" "
                               "line names no time as YYYYMMDDHHNNSS (\"%2\").",
                               path, logtext::Value(stamp))
                  : LogMessage("The file %1 is not a valid update file: none of its first 200 "
                               "lines is a \"#pragma update\" line with its time stamp.",
                               path));
}

ExtractListing& KVUniversalImport::ListingFor(const SchoolImportEntry* entry) {
    const QString folder = QDir::cleanPath(OsPath(entry->Folder));
    if (state_->listing != nullptr && QDir::cleanPath(state_->listing->DataFolder()) == folder)
        return *state_->listing;
    if (state_->ownListing == nullptr ||
        QDir::cleanPath(state_->ownListing->DataFolder()) != folder)
        state_->ownListing = std::make_unique<ExtractListing>(folder);
    return *state_->ownListing;
}

// Reports every input of the listing that cannot be read whole, and records it in the night's
// account as not read: a level-3 line for each problem, an "error" line for each name the
// program's paths cannot carry and for each update in "Updates" whose name an entry of the
// school folder that is no regular file blocks. False when there was any: the school is not
// imported.
bool KVUniversalImport::ReportUnreadableInputs(const ExtractListing& listing) {
    const char* method = "KVUniversalImport::ImportUpdateSchools";
    NightAccount& account = Account();
    // The program's paths cannot name these files, so nothing of theirs can be read.
    for (const QString& shown : listing.Unnamable()) {
        const LogMessage message(
            "The file cannot be read, its name has characters outside Windows-1252: %1",
            logtext::File(shown));
        emit writeError(QStringLiteral("run"), message.plain());
        account.NotRead(shown, message);
    }
    for (const ExtractListing::Problem& problem : listing.Problems()) {
        emit writeLog(loglevel::kError, problem.message, QString::fromLatin1(method));
        account.NotRead(problem.path, problem.message);
    }
    // An update staging cannot copy beside an entry of its name that is no regular file.
    std::map<std::string, QString> blockers;
    for (const ExtractListing::Entry& update : listing.OfKind(ExtractListing::Kind::Update))
        if (!update.isRegular) blockers.emplace(UpperName(update.name), update.path);
    for (const ExtractListing::Entry& source : listing.OfKind(ExtractListing::Kind::UpdateSource)) {
        if (!source.isRegular) continue;
        const auto blocker = blockers.find(UpperName(source.name));
        if (blocker == blockers.end()) continue;
        const LogMessage message(
            "The update %1 cannot be read: %2, which has its name, is not a regular file.",
            logtext::File(source.path), logtext::File(blocker->second));
        emit writeError(QStringLiteral("run"), message.plain());
        account.NotRead(source.path, message);
    }
    return account.InputsRead();
}

void KVUniversalImport::CopyUpdateExtracts(
    const XFileSpec& schoolFolder,
    const std::function<bool(const std::string&, const platform::PathStatus&)>& passOver,
    ExtractListing* listing, const std::set<std::string>* compared,
    const std::set<std::string>* settled) {
    // An empty path or a file path names no folder; appending to it would reach the root instead.
    if (schoolFolder.IsEmpty() || !schoolFolder.IsFolder()) return;
    std::unique_ptr<ExtractListing> own;
    if (listing == nullptr) {
        own = std::make_unique<ExtractListing>(OsPath(schoolFolder));
        listing = own.get();
    }
    // Copies an interrupted command left under their staging names are never extracts.
    for (const std::string& name : listing->StagingLeftovers()) {
        XFileSpec leftover(schoolFolder);
        leftover.SetName(name.c_str());
        platform::RemoveFile(leftover.Path());
    }
    // "a.kxu" and "A.KXU" are one name where the extracts come from; a file already in the
    // school folder under it stays, whatever its case, and a newer update goes beside it.
    NamesByUpper taken = UpdatesByUpper(*listing);
    CopiesByUpper copies;
    for (const ExtractListing::Entry& update : listing->OfKind(ExtractListing::Kind::Update))
        AddCopy(&copies, update);
    // Taken out first: the copies join the listing.
    std::vector<ExtractListing::Entry> candidates;
    for (const ExtractListing::Entry& source : listing->OfKind(ExtractListing::Kind::UpdateSource))
        candidates.push_back(source);
    platform::StagedCopies batch;
    // The copies this staging made: none of them has been read yet.
    std::set<std::string> stagedNow;
    for (const ExtractListing::Entry& candidate : candidates) {
        // A link is never read through; a pipe, socket or device holds no extract. A file the
        // run cannot read whole (the listing names it) is no update yet: a copy of it would
        // stand in for the file its exporter completes.
        if (!candidate.isRegular || candidate.unreadable) continue;
        const std::string sourcePath = platform::FromOsPath(candidate.path);
        platform::PathStatus status;
        if (!platform::StatPath(sourcePath.c_str(), &status, false) || !status.isRegular) continue;
        if (passOver && passOver(candidate.name, status)) continue;
        // A copy taken while its exporter was still writing the file (empty, or cut inside a
        // line or before its last table's end) holds a part of the update and was never read
        // whole: the file it came from, written since (a copy keeps its source's time) and
        // beginning with every byte of it, takes its place. Nothing is lost with it: its bytes
        // are the source's first. One changed after it was made is newer than its source, and
        // is named as the file it is. So does any older copy no saved build read whole (a table
        // of it refused, or cut where the exporter then wrote otherwise): whatever the file
        // holds now, mended or next week's update under the same name, stands in for it. A copy
        // a saved build read stays, and the file is staged beside it.
        const std::string modified = ModifiedText(status.modifiedUtc);
        std::vector<ExtractListing::Entry>& held = copies[UpperName(candidate.name)];
        for (auto copy = held.begin(); copy != held.end();) {
            const std::string copyPath = platform::FromOsPath(copy->path);
            const bool older = copy->isRegular && ModifiedText(copy->modified) < modified;
            const bool neverRead = older && settled != nullptr &&
                                   stagedNow.count(copy->name) == 0 &&
                                   settled->count(SettledKey(*copy)) == 0;
            const bool cut = older && copy->size < status.size &&
                             (copy->size == 0 || BeginsWith(sourcePath.c_str(), copyPath.c_str()));
            if (!(neverRead || cut) || !platform::RemoveFile(copyPath.c_str())) {
                ++copy;
                continue;
            }
            listing->Forget(copy->path);
            taken.erase(UpperName(copy->name));
            copy = held.erase(copy);
        }
        const std::string name = StagingNameFor(schoolFolder, taken, held, compared, candidate.name,
                                                sourcePath.c_str(), status.size, modified);
        if (name.empty()) continue;
        StageCopy(sourcePath.c_str(), schoolFolder, name, &batch);
        stagedNow.insert(name);
        taken.emplace(UpperName(name), name);
        ExtractListing::Entry copy;
        copy.kind = ExtractListing::Kind::Update;
        copy.name = name;
        XFileSpec staged(schoolFolder);
        staged.SetName(name.c_str());
        copy.path = staged.OsPath();
        copy.exists = copy.isRegular = true;
        copy.size = status.size;
        copy.modified = status.modifiedUtc;
        AddCopy(&copies, copy);
    }
    CommitStaged(&batch, listing);
}
