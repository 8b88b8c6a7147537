#pragma once
// The binary file of the library. It keeps its own idea of the file's size and of the current
// position (both 32-bit: files of 4 GiB or more are refused at open), offers an optional
// 1024-byte read buffer for files read byte by byte, reads and writes 32-bit words in both byte
// orders, moves blocks inside a file, and turns every failure into an XException naming the file.
//
// Sharing follows platform/fs.h: a file opened for reading only holds a shared lock, any other
// open an exclusive one; a lock held elsewhere fails the open with error 32.
#include <cstdint>
#include <functional>

#include "core/xfilespec.h"
#include "core/xstring.h"

// Open mode bits. The program opens with kXFileRead (1), kXFileWrite (2: create or empty, then
// write), kXFileRead | kXFileWrite (3: read and write, created when missing) and
// kXFileWrite | kXFileKeep (6: append).
constexpr int kXFileRead = 1;
constexpr int kXFileWrite = 2;
constexpr int kXFileKeep = 4;

// Seek methods.
constexpr int kXSeekBegin = 0;
constexpr int kXSeekCurrent = 1;
constexpr int kXSeekEnd = 2;

// Size of the chunks of MoveBlock.
constexpr int kXFileBufferSize = 1024;
// Size of the read buffer of a buffered file: extracts of millions of lines are read through it
// byte by byte, so each refill (a read and a seek) is worth many lines.
constexpr int kXFileReadBufferSize = 64 * 1024;

// Moves count bytes from offset `from` to offset `to` of a file in chunks of at most `chunk`
// bytes, each through moveChunk(source, target, n); overlapping ranges move correctly (moving up
// copies from the end, so no byte is overwritten before it is read). Nothing when count is not
// positive or the offsets are equal. Every file class that moves blocks goes through it.
void XMoveBlockInChunks(
    std::int64_t to, std::int64_t from, std::int64_t count, std::int64_t chunk,
    const std::function<void(std::int64_t source, std::int64_t target, std::int64_t n)>& moveChunk);

// What ReadByte returns at the end of the file (the byte 0xFF, which the text reader treats as a
// line end).
constexpr char kXFileEndByte = '\xFF';

// A source that serves the files under a path prefix read-only from elsewhere. Nothing installs
// one in the program; with none installed every file goes to the file system. Failing
// operations return -1 (or false / null).
class XFileLayer {
public:
    virtual ~XFileLayer();
    virtual const char* Prefix() = 0;
    virtual bool Exists(const char* path) = 0;
    // Null when the layer does not hold the file.
    virtual void* Open(const XFileSpec& spec, int mode) = 0;
    virtual void Close(void* handle) = 0;
    virtual std::int64_t Seek(void* handle, std::int64_t offset, int method) = 0;
    virtual std::int64_t Tell(void* handle) = 0;
    virtual std::int64_t Size(void* handle) = 0;
    // count in: bytes wanted; out: bytes delivered.
    virtual bool Read(void* handle, void* buffer, std::uint32_t& count) = 0;
};

// The process-wide layer; the caller keeps it alive while installed. Null removes it.
void XFileSetLayer(XFileLayer* layer);
XFileLayer* XFileGetLayer();

class XFile {
public:
    XFile();
    XFile(const XFile&) = delete;
    XFile& operator=(const XFile&) = delete;
    ~XFile();

    // Opens and takes the lock; a mode that writes creates a missing file and its missing
    // folders, reading alone never creates anything (a missing file fails with error 2). A file
    // already open is closed first. Throws "Can't open non-file: %s" for a folder
    // spec and "Could not open file ( %d ): %s" with the error number in the text (223 for a
    // file of 4 GiB or more).
    void Open(const XFileSpec& spec, int mode, bool buffered = false);
    // Never fails; closing a closed file does nothing.
    void Close();

    // Reads at the descriptor's own offset; count in: bytes wanted, out: bytes read (fewer only
    // at the end of the file). "Error reading from file: %s".
    void ReadRaw(void* buffer, std::uint32_t& count);
    // As ReadRaw, through the read buffer when there is one; the position advances by the
    // bytes delivered. At or past the size nothing is delivered.
    void Read(void* buffer, std::uint32_t& count);
    // kXFileEndByte at the end of the file (the position does not move).
    char ReadByte();
    void UnreadByte();
    // The next byte (0-255) when the read buffer holds it, the position moving past it; -1
    // otherwise, when Read decides.
    int TakeBufferedByte() {
        if (position_ < bufferStart_ || position_ >= bufferEnd_) return -1;
        return static_cast<unsigned char>(buffer_[position_++ - bufferStart_]);
    }
    // Both throw "Error reading from file: %s" when fewer than four bytes are left.
    std::uint32_t ReadUInt32BE();
    std::uint32_t ReadUInt32();  // little-endian
    // The next line without its end (CR, LF or CR LF); the last line may lack one.
    void ReadLine(XString& line);
    // Skips bytes that, as signed values, are at most 32 (0x80-0xFF included); returns how
    // many.
    int SkipWhitespace();

    // Writes at the descriptor's offset. "Error writing to file: %s".
    void WriteRaw(const void* buffer, std::uint32_t count);
    // WriteRaw, then the position advances and the size follows it. Returns the position.
    std::uint32_t Write(const void* buffer, std::uint32_t count);
    std::uint32_t WriteText(const char* text);  // without the terminator; null writes nothing
    void WriteString(const XString& text);
    void WriteByte(std::uint8_t byte);
    void WriteUInt32BE(std::uint32_t value);
    void WriteUInt32(std::uint32_t value);  // little-endian
    // Ends the file at the descriptor's offset; the size follows when it was larger.
    void Truncate();
    // Moves count bytes from offset from to offset to; overlapping ranges move correctly.
    void MoveBlock(std::uint32_t to, std::uint32_t from, std::uint32_t count);

    // The descriptor's offset. "Error getting file position: %s".
    std::uint32_t Tell();
    // Moves the descriptor only; -1 when it cannot.
    std::int64_t SeekRaw(std::int64_t offset, int method = kXSeekBegin);
    // Moves to the offset (method 2 counts forward from the end of the file); a move that fails
    // leaves the position. Returns the position.
    std::uint32_t Seek(std::int64_t offset, int method = kXSeekBegin);
    std::uint32_t SeekEnd();
    // Makes the file at least n bytes long, the new bytes zero. The position is undefined
    // afterwards. "Attempt to set size of layer file: %s".
    void SetSize(std::uint32_t n);
    bool AtEnd() const { return position_ >= size_; }

    bool IsOpen() const { return fd_ >= 0 || layerHandle_ != nullptr; }
    const XFileSpec& Spec() const { return spec_; }
    std::uint32_t Size() const { return size_; }
    std::uint32_t Position() const { return position_; }
    int Mode() const { return mode_; }
    // The last error number the open saw, 0 when none.
    int LastError() const { return lastError_; }

private:
    // Read that throws "Error reading from file: %s" when fewer than count bytes come.
    void ReadExact(void* buffer, std::uint32_t count);
    // A layer file takes no writes: "Error writing to file: %s" with OS error -1.
    void RefuseLayerWrite() const;
    void DropBufferedRange() { bufferStart_ = bufferEnd_ = -1; }

    XFileLayer* layer_ = nullptr;  // the layer serving this file; null for a file-system file
    void* layerHandle_ = nullptr;
    int fd_ = -1;
    XFileSpec spec_;
    std::uint32_t size_ = 0;
    std::uint32_t position_ = 0;
    int mode_ = 0;
    char* buffer_ = nullptr;  // owned, kXFileReadBufferSize bytes
    std::int64_t bufferStart_ = -1;
    std::int64_t bufferEnd_ = -1;
    int lastError_ = 0;
};
