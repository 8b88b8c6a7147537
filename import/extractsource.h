#pragma once
// The extract files of one data folder: the folder's confinement of every file read from it, the
// line reader, the include directives and the progress count of a full extract. The run's
// progress count and the import read the same files through this one rule.
//
// A data folder is untrusted: a file whose real path (after every symbolic link) lies outside
// the folder and an include name that would leave it ("/", a drive, ".." steps that lead out)
// are never read; an include nested deeper than kMaxIncludeDepth is not read either.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ExtractListing;
class QTextDecoder;

// The lines of an extract file as narrow text: bytes as they are, or, after a byte-order mark,
// the decoded text as Windows-1252. A line ends at LF, CR LF or CR. Owns the descriptor.
class ExtractLineReader {
public:
    explicit ExtractLineReader(int fd);
    ~ExtractLineReader();
    ExtractLineReader(const ExtractLineReader&) = delete;
    ExtractLineReader& operator=(const ExtractLineReader&) = delete;

    // False at the end of the file; a read error ends the file there.
    bool ReadLine(QByteArray& line);
    // The next line that holds c, as ReadLine gives it; false when no line after it does. The
    // lines between are skipped without being cut out.
    bool ReadLineWith(char c, QByteArray& line);

private:
    void Fill();

    int fd_;
    QByteArray buffer_;
    int pos_ = 0;   // start of the next line
    int scan_ = 0;  // how far the search for its end has come
    bool end_ = false;
    bool started_ = false;
    std::unique_ptr<QTextDecoder> decoder_;
};

class ExtractSource {
public:
    // Includes nest at most this deep below the file being read; a deeper one is missing.
    static constexpr int kMaxIncludeDepth = 64;
    // The import follows at most this many include lines in one run, whatever the number of
    // top-level files; past it an include is not read. Files that include each other over and
    // over would otherwise be read a number of times that grows with the power of their nesting.
    static constexpr int kMaxIncludesPerRun = 10000;
    // Called with the path of each file the count could not open (or was not allowed to).
    using MissingFile = std::function<void(const QString& path)>;

    // dataFolder: the folder as the file system names it; a missing folder holds nothing.
    explicit ExtractSource(const QString& dataFolder);
    ExtractSource(const ExtractSource&) = delete;
    ExtractSource& operator=(const ExtractSource&) = delete;

    const QString& DataFolder() const { return dataFolder_; }

    // Opens a regular file whose real path lies inside the data folder; null otherwise. The
    // check is made on the opened file itself, so a link swapped in meanwhile cannot pass it.
    std::unique_ptr<ExtractLineReader> Open(const QString& path) const;
    // The path an include names, relative to the including file's folder, taken by the name
    // alone; empty when the name leaves the data folder (an absolute name, a drive, ".." steps
    // that lead out of it). A ".." step that stays inside is followed.
    QString IncludePath(const QString& includingFolder, const QString& name) const;
    // IncludePath, also empty when the real path lies outside the data folder.
    QString ResolveInclude(const QString& includingFolder, const QString& name) const;
    // True when the real path of path exists and lies inside the data folder.
    bool IsInside(const QString& path) const;

    // The text between the first and the second double quote (to the end of the line when there
    // is no second one); empty without a quote.
    static QByteArray QuotedName(const QByteArray& line);
    // The quoted name of a directive line as a file-system name ('\' becomes '/').
    static QString IncludeName(const QByteArray& line);

    // The progress steps of one full extract: 1 for the file, plus its includes ("#include" of
    // a ".txt" or ".kxe" file: that file's own count; of anything else: 1), plus 1 per
    // "#safeinclude" file that exists, plus 1 when it holds "#pragma verify". The directives are
    // found anywhere in a line, in any letter case. A file that cannot be opened counts 1 after
    // missing(path); so does an include that leaves the folder and one nested too deep. An
    // include of a file already being counted further up counts 1. Each file's own count is
    // worked out once per source and then reused, so includes that fan out stay linear.
    int CountExtract(const QString& file, const MissingFile& missing);
    // The steps of the whole folder as the listing holds it: one per "*.kxu" file, and each
    // "*.kxe" file's count. Every include the count reads is added to the listing.
    int CountDataFolder(ExtractListing& listing, const MissingFile& missing);
    // The same on a listing of the data folder made for this count.
    int CountDataFolder(const MissingFile& missing);

private:
    int Count(const QString& file, const MissingFile& missing);

    QString dataFolder_;
    QString canonicalRoot_;
    // The real paths of the files being counted, outermost first.
    QStringList active_;
    QHash<QString, int> counted_;
    // Where the includes read are recorded while the folder is counted.
    ExtractListing* listing_ = nullptr;
};
