/*
 * Keeps a backslash path in a fixed buffer, edits it, and answers questions about or changes what
 * it names on disk. Edits other than GoUp end in StorePath, which checks the length before writing
 * and then finds the name part again, so a path that does not fit leaves the old one standing. The
 * disk methods branch on that name part: with one the spec is treated as a file, without one as a
 * folder. Create climbs through missing parents by recursion, while Delete and DeleteTree call
 * each other to work down a tree.
 */
#include "core/xfilespec.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/xexception.h"
#include "core/xfile.h"
#include "core/xfolderiterator.h"
#include "core/xprogress.h"
#include "core/xstrutil.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/fs.h"
#include "platform/oserror.h"
#include "platform/path.h"

namespace {

constexpr int kErrLockViolation = 33;

// The length is passed to the format as a precision, so the text needs no terminator at that
// point.
[[noreturn]] void ThrowTooLong(const char* text, int length) {
    XThrowError(platform::kErrFilenameTooLong, "Path too long: %.*s", length, text);
}

}  // namespace

XFileSpec::XFileSpec(std::uint32_t type, std::uint32_t creator)
    : length_(0), namePos_(-1), type_(type), creator_(creator) {
    // The other constructors delegate here, so SetPath starts from a valid empty spec.
    path_[0] = '\0';
}

XFileSpec::XFileSpec(const char* path, std::uint32_t type, std::uint32_t creator)
    : XFileSpec(type, creator) {
    SetPath(path);
}

XFileSpec::XFileSpec(const QString& osPath) : XFileSpec() {
    SetPath(platform::FromOsPath(osPath).c_str());
}

QString XFileSpec::OsPath() const {
    return platform::ToOsPathString(path_);
}

void XFileSpec::CopyFrom(const XFileSpec& other) {
    if (&other == this) return;
    SetPath(other.path_);
    // The codes follow the path, so when SetPath throws, both keep their old values.
    type_ = other.type_;
    creator_ = other.creator_;
}

// ---- path editing ----

void XFileSpec::StorePath(const char* text, int length) {
    // 263 characters still fit with the terminator; 264 throws before a byte is changed.
    if (length >= kXFileSpecBufferSize) ThrowTooLong(text, length);
    std::memmove(path_, text, static_cast<std::size_t>(length));
    path_[length] = '\0';
    length_ = length;
    FindNamePart();
}

// In "\srv\data\x.kxe" the last backslash is at 9 and the length is 15, so the name starts at 10.
// In "\srv\data\" nothing follows offset 9, so there is no name and the spec is a folder.
void XFileSpec::FindNamePart() {
    int slash = LastBackslash();
    if (length_ == 0)
        namePos_ = -1;
    else if (slash < 0)
        namePos_ = 0;
    else
        namePos_ = slash + 1 < length_ ? slash + 1 : -1;
}

int XFileSpec::LastBackslash() const {
    for (int i = length_ - 1; i >= 0; --i)
        if (path_[i] == '\\') return i;
    return -1;
}

XString XFileSpec::FolderPathWithoutSeparator() const {
    XString path;
    int n = length_;
    // Takes off one backslash at most. The root "\" becomes an empty string, which Create depends
    // on to recognise it.
    if (n > 0 && path_[n - 1] == '\\') --n;
    path.AssignN(path_, n);
    return path;
}

void XFileSpec::SetPath(const char* text) {
    if (text == nullptr) {
        StorePath("", 0);
        return;
    }
    // Tested before '/' is converted, so ".\data\x" becomes "data\x", while "./data/x" is not
    // stripped and throws below.
    if (text[0] == '.' && text[1] == '\\') {
        while (*text == '.' || *text == '\\') ++text;
    }
    // Working on a copy leaves the caller's text unchanged and lets it point into this spec's own
    // buffer.
    std::string path(text);
    for (char& c : path)
        if (c == '/') c = '\\';
    if (!path.empty() && path[0] == '.')
        XThrowError(0, "No support for relative paths: %s", path.c_str());
    StorePath(path.data(), static_cast<int>(path.size()));
}

void XFileSpec::SetName(const char* name) {
    int slash = LastBackslash();
    // b counts the characters kept in front of the separator: 9 for "\srv\data\x.kxe", which keeps
    // "\srv\data". Without a backslash the whole path is kept, so "C:" with the name "x" gives
    // "C:\x".
    int b = slash >= 0 ? slash : length_;
    int n = name != nullptr ? static_cast<int>(std::strlen(name)) : 0;
    // The sum is widened so that a very long name cannot overflow int and slip past the check.
    if (static_cast<long long>(b) + n > kXFileSpecMaxPath)
        XThrowError(0, "Appended length (%u) would make path length exceed maximum %u.",
                    static_cast<unsigned>(n), static_cast<unsigned>(kXFileSpecMaxPath - b));
    // b + 1 + n <= 261 characters: always inside the buffer.
    std::string path(path_, static_cast<std::size_t>(b));
    path.push_back('\\');
    if (n > 0) path.append(name, static_cast<std::size_t>(n));
    StorePath(path.data(), static_cast<int>(path.size()));
}

void XFileSpec::SetNameString(const XString& name) {
    SetName(name.CStr());
}

void XFileSpec::AppendFolder(const char* name) {
    // The work is done on a copy because two steps can throw; this spec changes only once both
    // have succeeded. As in SetName, an existing name part is replaced, not descended into.
    XFileSpec result = *this;
    result.SetName(name);
    // A null or empty name already leaves a trailing backslash, and a second one must not be
    // added.
    if (result.length_ == 0 || result.path_[result.length_ - 1] != '\\') {
        std::string path(result.path_, static_cast<std::size_t>(result.length_));
        path.push_back('\\');
        result.StorePath(path.data(), static_cast<int>(path.size()));
    }
    result.namePos_ = -1;
    *this = result;
}

void XFileSpec::AppendFolderString(const XString& name) {
    AppendFolder(name.CStr());
}

void XFileSpec::SetExtension(const char* extension) {
    if (extension == nullptr) extension = "";
    if (*extension == '.') ++extension;
    std::string path(path_, static_cast<std::size_t>(length_));
    // The search starts at the name part, so a dot in a folder name, as in "\a.b\x", is not taken
    // for the start of an extension.
    const char* dot = namePos_ >= 0 ? std::strrchr(path_ + namePos_, '.') : nullptr;
    if (dot != nullptr) {
        // The dot itself is kept: "\d\x.kxe" has it at offset 4, is cut to 5 characters, and "txt"
        // then gives "\d\x.txt". An empty extension therefore leaves "\d\x.".
        path.resize(static_cast<std::size_t>(dot - path_) + 1);
    } else {
        path.push_back('.');
    }
    path.append(extension);
    // The name part is found afresh, so a folder spec given an extension names that entry.
    StorePath(path.data(), static_cast<int>(path.size()));
}

bool XFileSpec::GoUp() {
    if (length_ == 0) return false;
    // Dropping one character first takes a folder's own trailing backslash out of the search:
    // "\srv\data\" becomes "\srv\data", the backslash at 4 is found, and "\srv\" remains. Without
    // this step a folder would stay where it is.
    path_[--length_] = '\0';
    namePos_ = -1;
    int slash = LastBackslash();
    if (slash < 0) return false;
    length_ = slash + 1;
    path_[length_] = '\0';
    return true;
}

XFileSpec XFileSpec::ParentFolder() const {
    XFileSpec parent;
    int end = length_;
    if (namePos_ < 0 && end > 0) --end;  // a folder's own trailing backslash
    for (int i = end - 1; i >= 0; --i) {
        if (path_[i] == '\\') {
            // The backslash is copied too, which makes the parent a folder spec: "\srv\data\" is
            // searched from offset 8 down and yields "\srv\". For the root "\" the loop does not
            // run and the parent stays empty.
            parent.StorePath(path_, i + 1);
            break;
        }
    }
    return parent;
}

void XFileSpec::SetDesktopFolder() {
    std::string folder = platform::DesktopFolder();
    if (folder.empty()) folder = platform::ProgramFolder();
    // Without the trailing backslash the last folder would be taken for a file name.
    if (!folder.empty() && folder.back() != '\\') folder.push_back('\\');
    SetPath(folder.c_str());
}

XString XFileSpec::MakeDatedName() const {
    std::string name = namePos_ >= 0 ? std::string(path_ + namePos_) : std::string();
    std::string noIndex, extension;
    std::size_t dot = name.rfind('.');
    // The suffix is set aside first so that the real extension is found behind it:
    // "Run.txt.noindex" splits into "Run", ".txt" and ".noindex". The comparison is
    // case-sensitive.
    if (dot != std::string::npos && name.compare(dot, std::string::npos, ".noindex") == 0) {
        noIndex = name.substr(dot);
        name.erase(dot);
        dot = name.rfind('.');
    }
    if (dot != std::string::npos) {
        extension = name.substr(dot);
        name.erase(dot);
    }

    platform::LocalTimeParts now = platform::NowParts();
    char month[16];
    std::snprintf(month, sizeof month, "_%04d%02d", now.year, now.month);
    // Only the year and month are looked for, and everything from there on is cut: in June 2015
    // "Run_20150601140509" is cut at "_201506" to "Run". A stamp from another month stays, and the
    // new one is added after it.
    std::size_t old = name.find(month);
    if (old != std::string::npos) name.erase(old);

    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "_%04d%02d%02d%02d%02d%02d", now.year, now.month, now.day,
                  now.hour, now.minute, now.second);
    name += stamp;
    name += extension;
    name += noIndex;
    XString result;
    result.AssignN(name.data(), static_cast<int>(name.size()));
    return result;
}

// ---- questions ----

bool XFileSpec::IsSamePath(const XFileSpec& a, const XFileSpec& b) {
    return XStrICmp(a.path_, b.path_) == 0;
}

bool XFileSpec::HasExtension(const char* extension) const {
    // The argument is compared with the text behind the dot and, unlike in SetExtension, its own
    // leading dot is not skipped: "txt" matches "x.txt", ".txt" does not.
    const char* dot = namePos_ >= 0 ? std::strrchr(path_ + namePos_, '.') : nullptr;
    if (dot == nullptr) return extension == nullptr || *extension == '\0';
    if (extension == nullptr) return dot[1] == '\0';
    return XStrICmp(extension, dot + 1) == 0;
}

bool XFileSpec::Exists() const {
    if (length_ == 0) return false;
    XFileLayer* layer = XFileGetLayer();
    // A result of 0 means that the path begins with the layer's prefix; the layer then answers
    // instead of the disk.
    if (layer != nullptr && XStrStartsWithNoCase(path_, layer->Prefix()) == 0)
        return layer->Exists(path_);
    // A link counts as itself, so that a dangling one can still be deleted.
    platform::PathStatus status;
    return platform::StatPath(path_, &status, false);
}

XDateTime XFileSpec::GetModified() const {
    XDateTime modified;
    platform::PathStatus status;
    if (length_ == 0 || !platform::StatPath(path_, &status, true)) return modified;
    const platform::LocalTimeParts& t = status.modifiedUtc;
    modified.date.SetYMD(t.year, t.month, t.day);
    // Milliseconds since midnight: 14:05:09.250 gives 50709 seconds, so 50709250.
    modified.time = XTime(((t.hour * 3600 + t.minute * 60 + t.second) * 1000) + t.millisecond);
    return modified;
}

bool XFileSpec::IsInUse() const {
    if (length_ == 0 || namePos_ < 0) return false;
    // Opened as a reader would open it, but never created.
    int fd =
        platform::OpenFile(path_, platform::FileAccess::Read, platform::FileCreation::OpenExisting);
    if (fd >= 0) {
        platform::CloseFile(fd);
        return false;
    }
    int error = platform::LastError();
    // Other reasons for a failed open, such as a missing file, do not count as in use.
    return error == platform::kErrSharingViolation || error == kErrLockViolation;
}

bool XFileSpec::IsUnicodeText() const {
    if (length_ == 0 || namePos_ < 0) return false;
    int fd =
        platform::OpenFile(path_, platform::FileAccess::Read, platform::FileCreation::OpenExisting);
    if (fd < 0) {
        int error = platform::LastError();
        if (error == platform::kErrFileNotFound || error == platform::kErrPathNotFound)
            return false;
        XThrowError(0, "Could not open file ( %d ): %s", error, path_);
    }
    unsigned char mark[2] = {0, 0};
    std::int64_t n = platform::ReadFile(fd, mark, 2);
    platform::CloseFile(fd);
    // The count is tested as well, so an empty or one-byte file gives false.
    return n == 2 && mark[0] == 0xFF && mark[1] == 0xFE;
}

// ---- changes on disk ----

void XFileSpec::Create() const {
    if (length_ == 0) return;
    if (namePos_ < 0) {
        XFileSpec parent = ParentFolder();
        if (!parent.IsEmpty()) {
            // The recursion ends at the first folder that exists or at a path with no parent, and
            // the missing folders are then made from the top down. A file spec skips this block,
            // so its folder is not made.
            if (!parent.Exists()) parent.Create();
        } else {
            // No folder above: this is a volume. The POSIX root "\" (empty without its
            // separator) always exists.
            XString volume = FolderPathWithoutSeparator();
            if (volume.Length() > 0 && !XFileSpec(volume.CStr(), type_, creator_).Exists())
                XThrowError(0, "Error creating folder, volume does not exist: %s", volume.CStr());
        }
    }
    if (Exists()) return;
    if (namePos_ >= 0) {
        int fd =
            platform::OpenFile(path_, platform::FileAccess::Write,
                               platform::FileCreation::CreateNew, platform::FileLock::Exclusive);
        if (fd < 0) {
            int error = platform::LastError();
            // With no error code to report, the failure passes silently.
            if (error != 0) XThrowError(error, "Error creating spec: %s", path_);
            return;
        }
        platform::CloseFile(fd);
        return;
    }
    // A folder that cannot be made shows when it is next used.
    XString folder = FolderPathWithoutSeparator();
    platform::MakeFolder(folder.CStr());
}

void XFileSpec::Delete(XProgress* progress) const {
    XFileLayer* layer = XFileGetLayer();
    if (namePos_ >= 0 && (layer == nullptr || XStrStartsWithNoCase(path_, layer->Prefix()) != 0)) {
        // A file is removed at once and looked for only when that fails: one that is not there
        // is no error.
        if (platform::RemoveFile(path_)) return;
        // Saved before StatPath, which may change the last error.
        const int error = platform::LastError();
        platform::PathStatus status;
        if (!platform::StatPath(path_, &status, false)) return;
        if (error != 0) XThrowError(error, "Could not delete spec: %s", path_);
        return;
    }
    if (!Exists()) return;
    XString own = FolderPathWithoutSeparator();
    platform::PathStatus status;
    // Asked without the trailing backslash, so that the link itself is examined and not the folder
    // it points at.
    bool isLink = platform::StatPath(own.CStr(), &status, false) && status.isLink;
    // A file spec gets this far only when its path carries the layer's prefix; other files were
    // dealt with above.
    if (namePos_ >= 0 || isLink) {
        // A link is removed itself, whatever it points at.
        if (!platform::RemoveFile(own.CStr())) {
            int error = platform::LastError();
            if (error != 0) XThrowError(error, "Could not delete spec: %s", path_);
        }
        return;
    }
    // The contents must go first, since the folder is removed as an empty one.
    DeleteTree(progress);
    platform::RemoveFolder(own.CStr());  // not reported: the caller sees it on next use
}

void XFileSpec::DeleteTree(XProgress* progress) const {
    // Only a folder has entries; the listing of the empty spec or of a file spec would name the
    // current folder or the file's siblings.
    if (length_ == 0 || namePos_ >= 0) return;
    XString own = FolderPathWithoutSeparator();
    platform::PathStatus status;
    // Repeated from Delete because DeleteTree can be called directly, and listing a link would
    // reach the entries of its target.
    if (platform::StatPath(own.CStr(), &status, false) && status.isLink) {
        platform::RemoveFile(own.CStr());
        return;
    }
    // First reads the whole listing before the loop starts, so deleting entries does not disturb
    // the walk.
    XFolderIterator it(*this, "*.*", kXListFiles | kXListFolders);
    XFileSpec entry;
    std::uint32_t attributes = 0;
    for (bool more = it.First(entry, &attributes); more; more = it.Next(entry, &attributes)) {
        if ((attributes & kXFileAttrDirectory) == 0) {
            entry.Delete(nullptr);
            // Steps are counted per file, after its removal; sub-folders add only the steps of
            // their own files. If a step throws on cancel, what was deleted stays deleted.
            XProgressStep(progress);
        } else {
            // A link to a folder also carries the directory bit and comes here; Delete then
            // removes just the link.
            entry.Delete(progress);
        }
    }
}

void XFileSpec::CopyTo(const XFileSpec& destination) const {
    if (!platform::CopyFile(path_, destination.path_, false))
        XThrowError(platform::LastError(), "Error copying %s to %s", path_, destination.path_);
}
