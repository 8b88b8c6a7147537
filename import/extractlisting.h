#pragma once
// The one listing of a data folder a run reads: every full extract (".kxe", ".kxi"), update
// (".kxu") and, in its "Updates" sub-folder, update to be staged, each with its kind, size and
// modification time as the folder was listed; the includes are added as the run reads them, and
// the staged copies as the run makes them. The count, the import, the staging and the
// retired-update rule read the folder through it, never list it again.
//
// A night the run cannot read whole must save nothing: an input the listing cannot hold as a
// regular, readable file with a name the code page carries is a problem (Problems, Unnamable),
// and before the build is saved every file read is checked against what was listed (Changed).
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/logtext.h"
#include "platform/clock.h"

class ExtractListing {
public:
    enum class Kind {
        FullExtract,   // "*.kxe" or "*.kxi" in the data folder
        Update,        // "*.kxu" in the data folder (staged there)
        UpdateSource,  // "*.kxu" in the "Updates" sub-folder
        Include,       // a file an extract includes, added when it is read
    };
    struct Entry {
        Kind kind = Kind::FullExtract;
        std::string name;  // narrow (Windows-1252), as the folder lists it
        QString path;      // the file-system path
        bool exists = false;
        bool isLink = false;
        bool isRegular = false;
        bool isFolder = false;
        std::int64_t size = 0;
        platform::LocalTimeParts modified{};
        // Which file the name led to: another file renamed over it has another.
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool forgotten = false;   // removed by the run itself
        bool unreadable = false;  // named among the Problems
        // A full extract whose name differs from this other one's only by an earlier date: an
        // older copy of that extract, which the run does not read.
        std::string newerCopy;
    };

    // Lists dataFolder (a file-system path) and its "Updates" sub-folder; a missing data folder
    // holds nothing.
    explicit ExtractListing(const QString& dataFolder);
    ExtractListing(const ExtractListing&) = delete;
    ExtractListing& operator=(const ExtractListing&) = delete;

    const QString& DataFolder() const { return dataFolder_; }
    // Every entry, data folder first, each folder in listing order, then the entries added.
    const std::vector<Entry>& Entries() const { return entries_; }
    // Copies of the entries of one kind the run reads, in listing order (entries are added while
    // the run reads, so none is handed out by reference).
    std::vector<Entry> OfKind(Kind kind) const;
    // The full extracts passed over as older copies of another (Entry::newerCopy), in listing
    // order.
    std::vector<Entry> OlderCopies() const;
    // The "Updates" sub-folder's path when it exists as a folder that could be listed.
    const QString& UpdatesFolder() const { return updatesFolder_; }

    // An input that cannot be read whole: its path, and the message that names it and says why.
    struct Problem {
        QString path;
        LogMessage message;
    };
    // One per input that cannot be read whole: a link, a pipe, socket, device or folder in an
    // input's place, an empty input, an update to be staged the user may not read, a data
    // folder that cannot be listed or entered, an "Updates" that is a link, no folder or cannot
    // be listed or entered.
    const std::vector<Problem>& Problems() const { return problems_; }
    // The shown paths (bytes outside printable ASCII as \xHH) of inputs whose names the code page
    // cannot carry.
    QStringList Unnamable() const { return updatesUnnamable_ + unnamable_; }
    // The names in the data folder that end in ".kxu.staging": copies an interrupted staging
    // left.
    const std::vector<std::string>& StagingLeftovers() const { return stagingLeftovers_; }

    // A file the run put into the folder or reads beyond the listing: recorded as it is now.
    // A path already held is left as listed, unless the run had removed the file there.
    void Add(Kind kind, const QString& path);
    // A file the run itself removed: no longer compared, and no longer a problem.
    void Forget(const QString& path);
    // One per file held that is no longer as listed: removed, replaced by another kind of file
    // or by another file (another inode or device, whatever its size and time), or changed in
    // size or modification time.
    std::vector<Problem> Changed() const;

    // A file-system name as a message shows it: bytes outside printable ASCII, and the
    // backslash, as \xHH.
    static QString EscapedName(const std::string& name);
    // A file name with each date in it (YYYYMMDD, with a time HHMM or HHMMSS or not, or
    // YYYY-MM-DD with "-", "_" or "." between) put as "#", in lower case: two names of one
    // extract's dated copies give the same. The dates, as digits with their times filled out
    // with zeros, go to *dates, so that a later copy's compare greater; none for a name without
    // one.
    static QString Undated(const QString& name, QString* dates = nullptr);
    // The first bytes of a file are UTF-16 text: a byte-order mark of either order, or two
    // characters whose other byte is zero (text of an extract never holds a zero byte).
    static bool IsUtf16Text(const unsigned char* head, std::int64_t size);

private:
    void ListFolder(const QString& folder, bool updates);
    void PassOverOlderCopies();
    void Hold(Entry entry);
    void AddProblem(const QString& path, const LogMessage& message);
    // The entry's kind of file, size, time and identity as the file system has them now. The
    // error number when they could not be read (not found among them), else 0.
    static int Describe(Entry* entry);

    QString dataFolder_;
    QString updatesFolder_;
    std::vector<Entry> entries_;
    std::vector<Problem> problems_;
    QStringList unnamable_;
    QStringList updatesUnnamable_;
    std::vector<std::string> stagingLeftovers_;
    QHash<QString, std::size_t> byPath_;
};
