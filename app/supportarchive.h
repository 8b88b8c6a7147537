#pragma once
// The zip archive of the support package, on minizip's writer. The archive is a new standard zip
// file; every entry is deflated (method 8) at zlib's default level and carries no date, no
// attributes, no extra field and no comment; the archive's global comment is written when it is
// closed. Readers expect nothing else, so nothing else is written.
//
// The archive owns its minizip handle: one destroyed while still open is closed, comment
// included. Paths are file-system paths in Qt form; entry names are relative paths with "/".
#include <QString>

class SupportArchive {
public:
    // The global comment of every support package.
    static const char kComment[];
    // Files are copied in blocks of this size, so no file is ever read whole into memory.
    static constexpr int kBlockSize = 16384;

    // The step at which adding one file stopped.
    enum class Failure {
        None,
        OpenEntry,   // the archive refused a new entry
        OpenFile,    // the file could not be opened for reading (missing, locked, not a file)
        Allocate,    // no memory for the read buffer
        Read,        // a read failed before the end of the file
        Write,       // the archive refused a block
        CloseEntry,  // the entry could not be finished
    };

    SupportArchive() = default;
    ~SupportArchive();
    SupportArchive(const SupportArchive&) = delete;
    SupportArchive& operator=(const SupportArchive&) = delete;

    // Creates the archive at path, replacing a file of that name. False when it cannot be made.
    bool Create(const QString& path);
    bool IsOpen() const { return zip_ != nullptr; }

    // Adds the regular file at path under entryName. The file is opened before its entry, so a
    // file that cannot be read leaves no empty entry behind. After a failure the archive stays
    // usable and must still be closed.
    Failure AddFile(const QString& entryName, const QString& path);

    // Finishes the archive with the global comment. False when the archive could not be
    // finished (it is then unusable) and for an archive that is not open.
    bool Close();

private:
    void* zip_ = nullptr;  // minizip's zipFile
};
