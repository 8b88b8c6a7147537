#pragma once
// A file or folder named by its absolute path in the program's backslash form ("\srv\data\x.kxe";
// see platform/path.h for the way to the file system), with the position of its name part and
// two four-character codes (type and creator) that are only carried along.
//
// A spec whose path ends in a backslash has no name part and names a folder; an empty path is
// the empty spec. Every path fits the fixed buffer with its terminator: an operation that would
// make it longer throws XException "Path too long: %s" and leaves the path as it was.
#include <QString>
#include <cstdint>

#include "core/xdatetime.h"
#include "core/xstring.h"

class XProgress;

// '????': the code of a file whose type or creator nobody set.
constexpr std::uint32_t kXFileCodeUnknown = 0x3F3F3F3F;
// The path buffer, terminator included, and the longest path SetName's room check allows.
constexpr int kXFileSpecBufferSize = 264;
constexpr int kXFileSpecMaxPath = 260;

class XFileSpec {
public:
    explicit XFileSpec(std::uint32_t type = kXFileCodeUnknown,
                       std::uint32_t creator = kXFileCodeUnknown);
    XFileSpec(const char* path, std::uint32_t type, std::uint32_t creator);
    // A path as the file system names it ("/srv/data/x.kxe"), through platform::FromOsPath;
    // both codes '????'.
    explicit XFileSpec(const QString& osPath);
    // Copies keep their own buffer; the name part is an offset, never a pointer.
    XFileSpec(const XFileSpec&) = default;
    XFileSpec& operator=(const XFileSpec&) = default;

    void CopyFrom(const XFileSpec& other);

    // Null gives the empty spec. A text beginning ".\" loses every leading '.' and '\'; '/'
    // becomes '\'; any path that still begins with '.' throws "No support for relative
    // paths: %s".
    void SetPath(const char* text);
    // Replaces the name part (or, when the path holds no backslash, appends '\' and the name);
    // null leaves a folder spec. Throws "Appended length (%u) would make path length exceed
    // maximum %u." when the result would pass 260 characters.
    void SetName(const char* name);
    void SetNameString(const XString& name);
    // SetName, then the result is made a folder spec ending in '\'.
    void AppendFolder(const char* name);
    void AppendFolderString(const XString& name);
    // A leading '.' of the argument is skipped; replaces the text after the last '.' of the name
    // part, or appends '.' and the extension when there is none.
    void SetExtension(const char* extension);
    // Drops the last character, then cuts after the last remaining backslash, leaving a folder
    // spec. False for the empty spec, and when no backslash remains (the path then stays one
    // character shorter).
    bool GoUp();
    // The folder holding this file or folder, with codes '????'; the empty spec when there is
    // none.
    XFileSpec ParentFolder() const;
    // The user's desktop folder; the program's folder when there is none.
    void SetDesktopFolder();
    // The name part with a local date-time stamp (the name of a log file kept per run):
    // "Run.txt" becomes "Run_20150601140509.txt"; a stamp of the current month is replaced and
    // a ".noindex" suffix kept last.
    XString MakeDatedName() const;

    // Equal paths without regard to case.
    static bool IsSamePath(const XFileSpec& a, const XFileSpec& b);
    // The text after the last '.' of the name part equals the argument without regard to case.
    // Null matches only an empty extension; without '.' in the name (or for a folder spec),
    // true exactly when the argument is null or empty.
    bool HasExtension(const char* extension) const;

    bool Exists() const;
    // The last modification (UTC) of what the path names; both parts none when nothing is there.
    XDateTime GetModified() const;
    // True when another holder's lock keeps the file from being opened for reading. Never
    // creates the file; false for a missing file, a folder spec and the empty spec.
    bool IsInUse() const;
    // True when the file begins with the UTF-16 little-endian mark FF FE. False for a missing
    // file and a folder spec; never creates the file.
    bool IsUnicodeText() const;

    // Creates the folder with its missing parents, or the empty file (whose folder must exist).
    // Nothing when it exists. Throws "Error creating folder, volume does not exist: %s" or
    // "Error creating spec: %s"; a folder that cannot be made is not reported.
    void Create() const;
    // Nothing when it does not exist. A file (or a symbolic link, which is never followed) is
    // removed ("Could not delete spec: %s" on failure); a folder is emptied by DeleteTree and
    // removed, whose failure is not reported. The progress object may be null.
    void Delete(XProgress* progress = nullptr) const;
    // Deletes the files and sub-folders of the folder, leaving the folder itself; a sub-folder
    // whose name begins with '.' is not listed and stays. A symbolic link is removed, never
    // followed. A cancel of the progress object throws.
    void DeleteTree(XProgress* progress = nullptr) const;
    // Copies the file over the destination, keeping the modification time. Throws "Error
    // copying %s to %s".
    void CopyTo(const XFileSpec& destination) const;

    const char* Path() const { return path_; }
    // The path as the file system names it, through platform::ToOsPathString.
    QString OsPath() const;
    int PathLength() const { return length_; }
    // The name part; null for a folder spec and the empty spec.
    const char* Name() const { return namePos_ < 0 ? nullptr : path_ + namePos_; }
    bool IsFolder() const { return namePos_ < 0; }
    bool IsEmpty() const { return length_ == 0; }

    std::uint32_t Type() const { return type_; }
    std::uint32_t Creator() const { return creator_; }
    void SetType(std::uint32_t type) { type_ = type; }
    void SetCreator(std::uint32_t creator) { creator_ = creator; }

private:
    // Sets the path to exactly these bytes and finds the name part. Throws when they do not fit.
    void StorePath(const char* text, int length);
    void FindNamePart();
    int LastBackslash() const;
    // The path of a folder spec without its trailing backslash (the form the file system wants
    // for the folder itself).
    XString FolderPathWithoutSeparator() const;

    char path_[kXFileSpecBufferSize];
    int length_;
    int namePos_;  // offset of the name part in path_, -1 when there is none
    std::uint32_t type_;
    std::uint32_t creator_;
};
