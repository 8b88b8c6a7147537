#include "import/extractsource.h"

#include "import/extractlisting.h"

#include <QDir>
#include <QFileInfo>
#include <QTextCodec>
#include <QTextDecoder>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/xfilespec.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace {

constexpr int kExtractReadSize = 65536;

// Counts never wrap, however the includes multiply.
int SaturatingAdd(int a, int b) {
    return a > INT_MAX - b ? INT_MAX : a + b;
}

// True when text holds word in any ASCII letter case. word is lower case and starts with a
// character that is no letter ('#' or '.'), so its first byte is found as it stands; the line is
// never copied (a line can be as long as the file).
bool ContainsNoCase(const QByteArray& text, const char* word) {
    const int n = static_cast<int>(std::strlen(word));
    for (int at = text.indexOf(word[0]); at >= 0 && at + n <= text.size();
         at = text.indexOf(word[0], at + 1)) {
        int i = 1;
        while (i < n && platform::AsciiToLowerChar(text.at(at + i)) == word[i]) ++i;
        if (i == n) return true;
    }
    return false;
}

// The count takes full extracts by the name "*.kxe" only.
bool HasKxeName(const std::string& name) {
    return name.size() > 4 && name[name.size() - 4] == '.' &&
           platform::AsciiToUpperChar(name[name.size() - 3]) == 'K' &&
           platform::AsciiToUpperChar(name[name.size() - 2]) == 'X' &&
           platform::AsciiToUpperChar(name[name.size() - 1]) == 'E';
}

bool IsUnder(const QString& canonical, const QString& canonicalRoot) {
    if (canonicalRoot.isEmpty() || canonical.isEmpty()) return false;
    if (canonicalRoot == QLatin1String("/")) return true;
    return canonical == canonicalRoot || canonical.startsWith(canonicalRoot + QLatin1Char('/'));
}

}  // namespace

// ---- the line reader ----

ExtractLineReader::ExtractLineReader(int fd) : fd_(fd) {}

ExtractLineReader::~ExtractLineReader() {
    platform::CloseFile(fd_);
}

bool ExtractLineReader::ReadLine(QByteArray& line) {
    for (;;) {
        while (scan_ < buffer_.size() && buffer_.at(scan_) != '\n' && buffer_.at(scan_) != '\r')
            ++scan_;
        const bool found = scan_ < buffer_.size();
        // A CR at the end of what was read may be the first half of CR LF.
        const bool undecided =
            found && buffer_.at(scan_) == '\r' && scan_ + 1 == buffer_.size() && !end_;
        if (found && !undecided) {
            line = buffer_.mid(pos_, scan_ - pos_);
            pos_ = scan_ + 1;
            if (buffer_.at(scan_) == '\r' && pos_ < buffer_.size() && buffer_.at(pos_) == '\n')
                ++pos_;
            scan_ = pos_;
            return true;
        }
        if (end_) {
            if (pos_ >= buffer_.size()) return false;
            line = buffer_.mid(pos_);
            pos_ = scan_ = buffer_.size();
            return true;
        }
        buffer_.remove(0, pos_);
        scan_ -= pos_;
        pos_ = 0;
        Fill();
    }
}

bool ExtractLineReader::ReadLineWith(char c, QByteArray& line) {
    for (;;) {
        if (decoder_) {
            while (ReadLine(line))
                if (line.indexOf(c) >= 0) return true;
            return false;
        }
        // [pos_, scan_) is the start of a line, without a line end and without c.
        const char* data = buffer_.constData();
        const int size = buffer_.size();
        const void* hit = scan_ < size
                              ? std::memchr(data + scan_, c, static_cast<std::size_t>(size - scan_))
                              : nullptr;
        const int to =
            hit != nullptr ? static_cast<int>(static_cast<const char*>(hit) - data) : size;
        // Where the last line before the hit (or the end of what was read) starts.
        for (int at = to; at > scan_; --at) {
            if (data[at - 1] == '\n' || data[at - 1] == '\r') {
                pos_ = at;
                break;
            }
        }
        scan_ = to;
        // The line of the hit ends as ReadLine finds its end, reading on when it must.
        if (hit != nullptr) return ReadLine(line);
        if (end_) return false;
        buffer_.remove(0, pos_);
        scan_ -= pos_;
        pos_ = 0;
        Fill();
    }
}

void ExtractLineReader::Fill() {
    // Bytes as they are go straight behind what is left of the buffer.
    if (started_ && !decoder_) {
        const int kept = buffer_.size();
        buffer_.resize(kept + kExtractReadSize);
        const std::int64_t n = platform::ReadFile(fd_, buffer_.data() + kept, kExtractReadSize);
        buffer_.resize(n > 0 ? kept + static_cast<int>(n) : kept);
        if (n <= 0) end_ = true;
        return;
    }
    QByteArray raw(kExtractReadSize, Qt::Uninitialized);
    const std::int64_t n = platform::ReadFile(fd_, raw.data(), raw.size());
    if (n <= 0) {
        end_ = true;
        return;
    }
    raw.truncate(static_cast<int>(n));
    if (!started_) {
        started_ = true;
        const char* codec = nullptr;
        if (raw.startsWith("\xFF\xFE"))
            codec = "UTF-16LE";
        else if (raw.startsWith("\xFE\xFF"))
            codec = "UTF-16BE";
        else if (raw.startsWith("\xEF\xBB\xBF"))
            codec = "UTF-8";
        // The decoder drops the mark itself.
        if (codec != nullptr) {
            if (QTextCodec* c = QTextCodec::codecForName(codec)) decoder_.reset(c->makeDecoder());
        }
    }
    if (decoder_)
        buffer_.append(platform::QtToNarrow(decoder_->toUnicode(raw)));
    else
        buffer_.append(raw);
}

// ---- the data folder ----

ExtractSource::ExtractSource(const QString& dataFolder)
    : dataFolder_(dataFolder), canonicalRoot_(QFileInfo(dataFolder).canonicalFilePath()) {}

bool ExtractSource::IsInside(const QString& path) const {
    return IsUnder(QFileInfo(path).canonicalFilePath(), canonicalRoot_);
}

std::unique_ptr<ExtractLineReader> ExtractSource::Open(const QString& path) const {
    const int fd =
        platform::OpenFile(platform::FromOsPath(path).c_str(), platform::FileAccess::Read,
                           platform::FileCreation::OpenExisting);
    if (fd < 0) return nullptr;
    auto reader = std::make_unique<ExtractLineReader>(fd);
    // Where the descriptor really leads, whatever the name went through on the way.
    if (!IsInside(QStringLiteral("/proc/self/fd/") + QString::number(fd))) return nullptr;
    return reader;
}

QString ExtractSource::IncludePath(const QString& includingFolder, const QString& name) const {
    if (name.startsWith(QLatin1Char('/')) || (name.size() >= 2 && name.at(1) == QLatin1Char(':')))
        return QString();
    // Steps up are taken by the name alone, before any link is followed: "a/../b" is b beside
    // a, wherever a leads.
    const QString path = QDir::cleanPath(QDir(includingFolder).filePath(name));
    return IsUnder(path, QDir::cleanPath(QDir(dataFolder_).absolutePath())) ? path : QString();
}

QString ExtractSource::ResolveInclude(const QString& includingFolder, const QString& name) const {
    const QString path = IncludePath(includingFolder, name);
    if (path.isEmpty()) return QString();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty() && !IsUnder(canonical, canonicalRoot_)) return QString();
    return path;
}

QByteArray ExtractSource::QuotedName(const QByteArray& line) {
    const int first = line.indexOf('"');
    if (first < 0) return QByteArray();
    const int second = line.indexOf('"', first + 1);
    return second < 0 ? line.mid(first + 1) : line.mid(first + 1, second - first - 1);
}

QString ExtractSource::IncludeName(const QByteArray& line) {
    QString name = platform::NarrowToQt(QuotedName(line));
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return name;
}

// ---- the progress count ----

int ExtractSource::CountExtract(const QString& file, const MissingFile& missing) {
    return Count(file, missing);
}

int ExtractSource::CountDataFolder(const MissingFile& missing) {
    if (!QFileInfo(dataFolder_).isDir()) return 0;
    ExtractListing listing(QDir(dataFolder_).absolutePath());
    return CountDataFolder(listing, missing);
}

int ExtractSource::CountDataFolder(ExtractListing& listing, const MissingFile& missing) {
    listing_ = &listing;
    int count = 0;
    for (const ExtractListing::Entry& update : listing.OfKind(ExtractListing::Kind::Update))
        if (!update.isFolder) count = SaturatingAdd(count, 1);
    // Taken out first: the count adds the includes it reads to the listing.
    std::vector<QString> extracts;
    for (const ExtractListing::Entry& extract : listing.OfKind(ExtractListing::Kind::FullExtract)) {
        if (extract.isFolder || !HasKxeName(extract.name)) continue;
        extracts.push_back(extract.path);
    }
    for (const QString& path : extracts) count = SaturatingAdd(count, Count(path, missing));
    listing_ = nullptr;
    return count;
}

int ExtractSource::Count(const QString& file, const MissingFile& missing) {
    const auto unreadable = [&missing](const QString& path) {
        if (missing) missing(path);
        return 1;
    };
    const QFileInfo info(file);
    const QString canonical = info.canonicalFilePath();
    // A file that includes itself, directly or further down, would never end.
    if (!canonical.isEmpty() && active_.contains(canonical)) return 1;
    const auto known = counted_.constFind(canonical);
    if (!canonical.isEmpty() && known != counted_.constEnd()) return known.value();
    std::unique_ptr<ExtractLineReader> reader = Open(file);
    if (!reader) return unreadable(file);
    // An include is read by the import as the count found it, or the build is not saved.
    if (listing_ != nullptr && !active_.isEmpty())
        listing_->Add(ExtractListing::Kind::Include, file);
    active_.append(canonical);
    const QString folder = info.absolutePath();
    // The includes this file names sit one level deeper than the file itself.
    const bool tooDeep = active_.size() > kMaxIncludeDepth;

    int count = 1;
    bool verify = false;
    QByteArray line;
    // Every directive counted here has a '#'; most lines of an extract are data without one.
    while (reader->ReadLineWith('#', line)) {
        if (ContainsNoCase(line, "#include")) {
            if (ContainsNoCase(line, ".txt") || ContainsNoCase(line, ".kxe")) {
                const QString name = IncludeName(line);
                const QString path = tooDeep ? QString() : ResolveInclude(folder, name);
                // Outside the data folder, or too deep, is the same as not there.
                const int included =
                    path.isEmpty() ? unreadable(QDir(folder).filePath(name)) : Count(path, missing);
                count = SaturatingAdd(count, included);
            } else {
                count = SaturatingAdd(count, 1);
            }
        }
        if (ContainsNoCase(line, "#pragma verify")) verify = true;
        if (ContainsNoCase(line, "#safeinclude")) {
            const QString path = ResolveInclude(folder, IncludeName(line));
            if (!path.isEmpty() && QFileInfo(path).isFile()) count = SaturatingAdd(count, 1);
        }
    }
    active_.removeLast();
    if (verify) count = SaturatingAdd(count, 1);
    if (!canonical.isEmpty()) counted_.insert(canonical, count);
    return count;
}
