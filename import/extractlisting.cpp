/*
 * Takes one snapshot of a data folder when constructed and later compares the disk with it. The
 * constructor lists the folder, then its updates sub-folder, and marks older dated copies last,
 * since that needs the whole list. Entries go in through Hold, which keeps the path index and the
 * entry vector in step; they are flagged or replaced in place, not erased, because the index
 * stores positions. During the run, Add and Forget record the run's own writes and removals, so
 * that Changed does not take those for somebody else's.
 */
#include "import/extractlisting.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/oserror.h"
#include "platform/path.h"

namespace {

constexpr char kUpdatesFolderName[] = "Updates";

// True when a narrow name ends in "." and one of the extensions (upper case), in any letter case.
bool HasExtension(const std::string& name, const std::vector<const char*>& extensions) {
    for (const char* extension : extensions) {
        // The length test comes first so that the index of the dot cannot wrap below zero. For
        // "a.kxe" and "KXE" it is 5 - 3 - 1 = 1, the dot. Only the name is folded, so an extension
        // given in lower case would never match.
        const std::size_t n = std::strlen(extension);
        if (name.size() <= n || name[name.size() - n - 1] != '.') continue;
        std::size_t i = 0;
        while (i < n && platform::AsciiToUpperChar(name[name.size() - n + i]) == extension[i]) ++i;
        if (i == n) return true;
    }
    return false;
}

bool SameName(const std::string& a, const char* b) {
    // With equal lengths settled first, the loop cannot run past the end of b.
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (platform::AsciiToUpperChar(a[i]) != platform::AsciiToUpperChar(b[i])) return false;
    return true;
}

bool SameTime(const platform::LocalTimeParts& a, const platform::LocalTimeParts& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second && a.millisecond == b.millisecond;
}

QString Join(const QString& folder, const std::string& name) {
    return folder + QLatin1Char('/') + platform::NarrowToQt(name.c_str());
}

}  // namespace

// Trailing slashes are cut so that Join puts a single separator after the folder, as in the
// cleaned paths Add and Forget look up. The size test leaves a lone "/" as it is.
ExtractListing::ExtractListing(const QString& dataFolder) : dataFolder_(dataFolder) {
    while (dataFolder_.size() > 1 && dataFolder_.endsWith(QLatin1Char('/'))) dataFolder_.chop(1);
    // With an empty folder Join would build paths from the root, such as "/name"; instead the
    // listing stays empty and has no problem.
    if (dataFolder_.isEmpty()) return;
    ListFolder(dataFolder_, false);
    PassOverOlderCopies();
}

QString ExtractListing::Undated(const QString& name, QString* dates) {
    // The look-around at both ends refuses a date inside a longer run of digits: 8, 12 or 14
    // digits can match, 10 cannot. Month and day are checked only by range, so 20240231 passes as
    // a date. "Pupils_2024-01-15.KXE" becomes "pupils_#.kxe" with the dates "20240115000000".
    static const QRegularExpression kDate(QStringLiteral(
        "(?<![0-9])(?:(?:19|20)[0-9]{2}(?:0[1-9]|1[0-2])(?:0[1-9]|[12][0-9]|3[01])(?:[0-9]{4}"
        "|[0-9]{6})?|(?:19|20)[0-9]{2}[-_.](?:0[1-9]|1[0-2])[-_.](?:0[1-9]|[12][0-9]|3[01]))"
        "(?![0-9])"));
    if (dates != nullptr) {
        dates->clear();
        for (QRegularExpressionMatchIterator it = kDate.globalMatch(name); it.hasNext();) {
            // Each date adds exactly 14 digits, so plain string comparison orders them by time:
            // 20240115 becomes 20240115000000, which is less than 202401150930 filled out to
            // 20240115093000. When a name holds several dates, the leftmost decides first.
            QString digits;
            for (const QChar c : it.next().captured(0))
                if (c.isDigit()) digits += c;
            *dates += digits.leftJustified(14, QLatin1Char('0'));
        }
    }
    QString undated = name;
    return undated.replace(kDate, QStringLiteral("#")).toLower();
}

// An exporter that dates its file names may leave the last export's copies beside tonight's:
// read too, an older copy would bring back every record the newer one dropped.
void ExtractListing::PassOverOlderCopies() {
    struct Newest {
        QString dates;
        std::size_t at = 0;
    };
    std::map<QString, Newest> newest;
    // This pass must finish before any entry is marked, because the newest copy may be listed
    // after the older ones.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // Updates are left out, so every dated update stays in use. Unreadable extracts do take
        // part: an unreadable newest copy still displaces the older ones, so old data is not read
        // in its place.
        if (entries_[i].kind != Kind::FullExtract) continue;
        QString dates;
        const QString undated = Undated(platform::NarrowToQt(entries_[i].name.c_str()), &dates);
        if (dates.isEmpty()) continue;
        const auto found = newest.find(undated);
        // The comparison is strict, so equal dates keep the first one listed. "a_20240115.kxe" and
        // "a_2024-01-15.kxe" tie, and as the second pass is strict too, neither is passed over.
        if (found == newest.end() || found->second.dates < dates) newest[undated] = {dates, i};
    }
    for (Entry& entry : entries_) {
        // One that cannot be read stays a problem of the night, as any such input.
        if (entry.kind != Kind::FullExtract || entry.unreadable) continue;
        QString dates;
        const QString undated = Undated(platform::NarrowToQt(entry.name.c_str()), &dates);
        if (dates.isEmpty()) continue;
        // The lookup cannot fail: the first pass put in a group for every full extract with a
        // date.
        const Newest& latest = newest.at(undated);
        // The non-empty name is itself the mark that OfKind, OlderCopies and Changed test.
        if (dates < latest.dates) entry.newerCopy = entries_[latest.at].name;
    }
}

// Runs for the data folder and calls itself at most once, with updates true, for the sub-folder. A
// failure of the folder as a whole is recorded under the folder's own path and ends the call
// before any entry is made, which the caller relies on.
void ExtractListing::ListFolder(const QString& folder, bool updates) {
    std::vector<platform::FolderEntry> listed;
    std::vector<std::string> unnamable;
    const std::string osFolder = platform::FromOsPath(folder);
    if (!platform::ListFolder(osFolder.c_str(), &listed, &unnamable)) {
        // A data folder that is not there holds nothing; one that is, the run must read.
        const int error = platform::LastError();
        // Only the data folder may be missing without a word. The updates folder was seen in its
        // parent's listing a moment ago, so its absence is a problem.
        if (!updates &&
            (error == platform::kErrFileNotFound || error == platform::kErrPathNotFound))
            return;
        AddProblem(folder, updates ? LogMessage("The folder %1 cannot be listed (error %2): the "
                                                "updates in it cannot be read.",
                                                logtext::File(folder), error)
                                   : LogMessage("The folder %1 cannot be listed (error %2): the "
                                                "extracts in it cannot be read.",
                                                logtext::File(folder), error));
        return;
    }
    // A folder the user may list but not enter hides every file in it: none can be read, and
    // none was removed.
    platform::PathStatus inside;
    // One entry is enough for the test, since the right to enter belongs to the folder and not to
    // the file. Errors other than access denied are left to the checks on each file; an empty
    // folder has nothing to try.
    const std::string first =
        listed.empty() ? std::string() : platform::FromOsPath(Join(folder, listed.front().name));
    if (!first.empty() && !platform::StatPath(first.c_str(), &inside, false) &&
        platform::LastError() == platform::kErrAccessDenied) {
        const int error = platform::LastError();
        AddProblem(folder, updates ? LogMessage("The folder %1 cannot be read (error %2): the "
                                                "updates in it cannot be read.",
                                                logtext::File(folder), error)
                                   : LogMessage("The folder %1 cannot be read (error %2): the "
                                                "extracts in it cannot be read.",
                                                logtext::File(folder), error));
        return;
    }
    static const std::vector<const char*> kUpdateExtensions = {"KXU"};
    static const std::vector<const char*> kFolderExtensions = {"KXE", "KXI", "KXU"};
    const std::vector<const char*>& extensions = updates ? kUpdateExtensions : kFolderExtensions;
    for (const std::string& name : unnamable) {
        // A name the code page cannot carry matters only when it looks like an input. It gets no
        // entry, as there is no narrow name to hold it by.
        if (!HasExtension(name, extensions)) continue;
        (updates ? updatesUnnamable_ : unnamable_)
            .append(folder + QLatin1Char('/') + EscapedName(name));
    }
    // The exact name first, then any letter case, as the program finds its fixed input names.
    const platform::FolderEntry* updatesEntry = nullptr;
    // The pointer leads into listed, which must therefore stay unchanged until the sub-folder has
    // been dealt with at the end.
    for (const platform::FolderEntry& entry : listed)
        if (!updates && entry.name == kUpdatesFolderName) updatesEntry = &entry;
    // The null test makes the first match in listing order win when several spellings differ only
    // in case.
    for (const platform::FolderEntry& entry : listed)
        if (!updates && updatesEntry == nullptr && SameName(entry.name, kUpdatesFolderName))
            updatesEntry = &entry;

    for (const platform::FolderEntry& listedEntry : listed) {
        // Only the names staging uses: a school's own file of another name is never removed.
        if (!updates && !listedEntry.isFolder && HasExtension(listedEntry.name, {"KXU.STAGING"}))
            stagingLeftovers_.push_back(listedEntry.name);
        // Folders are not skipped here: one named like an input, such as "x.kxe", goes on and is
        // reported as not a regular file.
        if (!HasExtension(listedEntry.name, extensions)) continue;
        Entry entry;
        entry.kind = updates                                   ? Kind::UpdateSource
                     : HasExtension(listedEntry.name, {"KXU"}) ? Kind::Update
                                                               : Kind::FullExtract;
        entry.name = listedEntry.name;
        entry.path = Join(folder, listedEntry.name);
        const int statError = Describe(&entry);
        // The file's name is the school's: marked, so that the log's copy that leaves the
        // school carries it scrambled; its folder is the data folder or its "Updates".
        const LogMessage shown("%1/%2", logtext::Program(folder),
                               logtext::File(platform::NarrowToQt(listedEntry.name.c_str())));
        // Works on entry by reference, so it must not be called once entry has been moved into
        // Hold.
        const auto problem = [&](const LogMessage& message) {
            AddProblem(entry.path, message);
            entry.unreadable = true;
        };
        // Links are tested first because Describe clears isRegular for them; further down they
        // would get the less exact message about not being a regular file.
        if (entry.isLink) {
            problem(
                LogMessage("The file %1 cannot be read: it is a symbolic link, and the "
                           "program reads nothing through a link.",
                           shown));
        } else if (!entry.exists && statError != platform::kErrFileNotFound &&
                   statError != platform::kErrPathNotFound) {
            // A failed Describe leaves exists false whatever the cause, so the error number has to
            // tell a file that is gone from one that cannot be looked at.
            problem(LogMessage("The file %1 cannot be read (error %2).", shown, statError));
        } else if (!entry.exists) {
            problem(LogMessage("The file %1 was removed while the run listed the folder.", shown));
        } else if (!entry.isRegular) {
            problem(LogMessage("The file %1 cannot be read: it is not a regular file.", shown));
        } else if (entry.size == 0 &&
                   !(entry.kind == Kind::FullExtract && HasExtension(listedEntry.name, {"KXE"}))) {
            // An empty full extract is judged as it is read, against what the last saved night
            // read from it: an exporter writes nothing at all for an extract of one empty table.
            problem(LogMessage("The file %1 is empty: the export that wrote it may have failed.",
                               shown));
        } else if (updates) {
            // A copy already staged keeps the run from reading this one; the school still sent
            // it, and a file nobody may read is no update the run can vouch for.
            const int fd = platform::OpenFile(
                platform::FromOsPath(entry.path).c_str(), platform::FileAccess::Read,
                platform::FileCreation::OpenExisting, platform::FileLock::None);
            if (fd < 0) {
                problem(LogMessage("The file %1 cannot be read (error %2).", shown,
                                   platform::LastError()));
            } else {
                // A file shorter than four bytes leaves the rest zero; n tells IsUtf16Text how
                // many bytes count.
                unsigned char head[4] = {0, 0, 0, 0};
                const std::int64_t n = platform::ReadFile(fd, head, sizeof head);
                platform::CloseFile(fd);
                if (IsUtf16Text(head, n)) {
                    problem(
                        LogMessage("The file '%1' is UTF-16 format, and cannot be read by "
                                   "this version of Vorsett.",
                                   shown));
                }
            }
        }
        // Unreadable files are held too, so that Add and Forget find them by path.
        Hold(std::move(entry));
    }

    // In the call for the sub-folder this is always null, which ends the recursion after one
    // level.
    if (updatesEntry == nullptr) return;
    // The path takes the spelling found on disk, which may differ in case from the constant.
    const QString path = Join(folder, updatesEntry->name);
    if (updatesEntry->isLink) {
        AddProblem(path, LogMessage("The folder %1 cannot be read: it is a symbolic link, and the "
                                    "program reads nothing through a link.",
                                    logtext::File(path)));
        return;
    }
    if (!updatesEntry->isFolder) {
        AddProblem(path, LogMessage("The folder %1 cannot be listed: it is not a folder.",
                                    logtext::File(path)));
        return;
    }
    const std::size_t before = problems_.size();
    ListFolder(path, true);
    // Only a problem with the folder itself, recorded first and under this very path, keeps the
    // folder from being set. Problems with files inside carry longer paths and do not count.
    if (problems_.size() == before || problems_[before].path != path) updatesFolder_ = path;
}

// Forget removes problems by exact path, so a file's problem must carry the same path as its
// entry.
void ExtractListing::AddProblem(const QString& path, const LogMessage& message) {
    problems_.push_back({path, message});
}

int ExtractListing::Describe(Entry* entry) {
    platform::PathStatus status;
    // On failure the entry keeps its defaults, with exists false, and the error is fetched before
    // another call can replace it.
    if (!platform::StatPath(platform::FromOsPath(entry->path).c_str(), &status, false))
        return platform::LastError();
    entry->exists = status.exists;
    entry->isLink = status.isLink;
    // Masking with isLink means a link is never taken for a regular file.
    entry->isRegular = status.isRegular && !status.isLink;
    entry->isFolder = status.isFolder && !status.isLink;
    entry->size = status.size;
    entry->modified = status.modifiedUtc;
    entry->device = status.device;
    entry->inode = status.inode;
    return 0;
}

void ExtractListing::Hold(Entry entry) {
    // The index must be filled first: the current size is the position the entry is about to take,
    // and its path is gone once it has been moved.
    byPath_.insert(entry.path, entries_.size());
    entries_.push_back(std::move(entry));
}

// Unreadable entries are included; a caller has to look at that flag or at Problems.
std::vector<ExtractListing::Entry> ExtractListing::OfKind(Kind kind) const {
    std::vector<Entry> found;
    for (const Entry& entry : entries_)
        if (entry.kind == kind && !entry.forgotten && entry.newerCopy.empty())
            found.push_back(entry);
    return found;
}

std::vector<ExtractListing::Entry> ExtractListing::OlderCopies() const {
    std::vector<Entry> found;
    for (const Entry& entry : entries_)
        if (!entry.newerCopy.empty()) found.push_back(entry);
    return found;
}

void ExtractListing::Add(Kind kind, const QString& path) {
    // Cleaning brings different spellings together: "/data/sub/../a.kxi" and "/data/a.kxi" become
    // one entry.
    const QString clean = QDir::cleanPath(path);
    const auto known = byPath_.constFind(clean);
    // Returning here keeps the size and time first seen, so a change made between the listing and
    // this call still shows in Changed.
    if (known != byPath_.constEnd() && !entries_[known.value()].forgotten) return;
    Entry entry;
    entry.kind = kind;
    entry.path = clean;
    entry.name = platform::QtToNarrow(QFileInfo(clean).fileName()).toStdString();
    Describe(&entry);
    // A file the run removed and put back in its place is the file it put there.
    if (known != byPath_.constEnd()) {
        // The kind first listed wins over the argument. The rest is new, which clears the
        // forgotten and unreadable flags and makes the file's present state the one Changed
        // compares with. Replacing in place keeps the index right.
        entry.kind = entries_[known.value()].kind;
        entries_[known.value()] = std::move(entry);
        return;
    }
    Hold(std::move(entry));
}

void ExtractListing::Forget(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const auto known = byPath_.constFind(clean);
    // Flagged, not erased: erasing would shift the positions stored in byPath_.
    if (known != byPath_.constEnd()) entries_[known.value()].forgotten = true;
    // This runs even when no entry is held under the path, so a problem recorded for a folder can
    // be dropped as well.
    problems_.erase(std::remove_if(problems_.begin(), problems_.end(),
                                   [&](const Problem& problem) { return problem.path == clean; }),
                    problems_.end());
}

std::vector<ExtractListing::Problem> ExtractListing::Changed() const {
    std::vector<Problem> changed;
    for (const Entry& entry : entries_) {
        // What could not be held was reported when the folder was listed; an older copy is not
        // read, and its exporter may clean it up while the run reads.
        if (entry.forgotten || !entry.exists || entry.isLink || !entry.isRegular ||
            !entry.newerCopy.empty())
            continue;
        platform::PathStatus now;
        // A look that fails for any reason counts as removed.
        const bool there =
            platform::StatPath(platform::FromOsPath(entry.path).c_str(), &now, false) && now.exists;
        if (!there) {
            changed.push_back(
                {entry.path, LogMessage("The file %1 was removed while the run read the folder.",
                                        logtext::File(entry.path))});
        } else if (now.isLink || !now.isRegular || now.size != entry.size ||
                   !SameTime(now.modifiedUtc, entry.modified) || now.device != entry.device ||
                   now.inode != entry.inode) {
            changed.push_back({entry.path, LogMessage("The file %1 changed while the run read the "
                                                      "folder: what was read of it may not be "
                                                      "what it holds.",
                                                      logtext::File(entry.path))});
        }
    }
    return changed;
}

QString ExtractListing::EscapedName(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    QString shown;
    for (const char c : name) {
        // Where char is signed, a byte such as 0xE9 would be negative and index outside kHex. As
        // unsigned it gives digits 14 and 9, shown as \xE9. The backslash is escaped too, as \x5C,
        // so a name that really contains "\xE9" as text looks different.
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F || b == '\\') {
            shown += QStringLiteral("\\x");
            shown += QLatin1Char(kHex[b >> 4]);
            shown += QLatin1Char(kHex[b & 0xF]);
        } else {
            shown += QLatin1Char(c);
        }
    }
    return shown;
}

bool ExtractListing::IsUtf16Text(const unsigned char* head, std::int64_t size) {
    if (size >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF)))
        return true;
    // Two bytes are enough for a byte-order mark, but the zero pattern needs four. A negative size
    // from a failed read also ends here as false.
    if (size < 4) return false;
    // "AB" is 41 00 42 00 in little-endian order and 00 41 00 42 in big-endian. Four zero bytes
    // match neither.
    const bool little = head[0] != 0 && head[1] == 0 && head[2] != 0 && head[3] == 0;
    const bool big = head[0] == 0 && head[1] != 0 && head[2] == 0 && head[3] != 0;
    return little || big;
}
