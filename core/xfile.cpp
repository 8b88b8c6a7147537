/*
 * Serves file access from either an installed layer or an operating-system descriptor, chosen at
 * each open. Two offsets are in play: the descriptor's own, moved by the raw calls, and position_,
 * which Read and AtEnd go by; they can differ while the buffer holds bytes read ahead, so Read
 * compares them before it goes back to the file. Typed and text reads pass through Read, typed and
 * text writes through Write and WriteRaw, and code that writes or borrows the buffer drops the
 * buffered range first. Failed reads and writes throw with the path, while a failed Seek just
 * leaves the position.
 */
#include "core/xfile.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/xexception.h"
#include "core/xmemory.h"
#include "core/xstrutil.h"
#include "platform/fs.h"
#include "platform/oserror.h"

namespace {

// Windows error numbers this file reports beyond those of platform/oserror.h.
constexpr int kErrHandleEof = 38;      // fewer bytes left than a fixed-size read needs
constexpr int kErrFileTooLarge = 223;  // past what the 32-bit counters hold

// Largest offset a 32-bit position holds, 4,294,967,295; a file of exactly this size still opens,
// one byte more is refused.
constexpr std::int64_t kMaxOffset = 0xFFFFFFFFLL;

// Not owned. An open file keeps its own copy in layer_, so changing this pointer affects later
// opens only, and the earlier layer must outlive the files still open on it.
XFileLayer* g_layer = nullptr;

// Lets a unique_ptr release a block from XMalloc, so the temporary block of MoveBlock is freed
// even when a chunk throws.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

}  // namespace

XFileLayer::~XFileLayer() = default;

void XFileSetLayer(XFileLayer* layer) {
    g_layer = layer;
}
XFileLayer* XFileGetLayer() {
    return g_layer;
}

XFile::XFile() = default;

XFile::~XFile() {
    Close();
}

// ---- open and close ----

void XFile::Open(const XFileSpec& spec, int mode, bool buffered) {
    // Close leaves lastError_, size_ and position_ as they were, so they are reset separately
    // below.
    Close();
    lastError_ = 0;
    if (spec.IsFolder()) XThrowError(0, "Can't open non-file: %s", spec.Path());
    mode_ = mode;
    spec_ = spec;
    size_ = 0;
    position_ = 0;
    DropBufferedRange();

    XFileLayer* layer = XFileGetLayer();
    const char* prefix = layer != nullptr ? layer->Prefix() : nullptr;
    // Only a plain read asks the layer; when it returns null, layer_ stays null and the file
    // system is tried below.
    if (mode == kXFileRead && prefix != nullptr && XStrStartsWithNoCase(spec.Path(), prefix) == 0) {
        layerHandle_ = layer->Open(spec, mode);
        if (layerHandle_ != nullptr) layer_ = layer;
    }

    if (layer_ == nullptr) {
        // A layer file never gets a buffer, so its reads take the direct path in Read even when
        // buffering was asked for.
        if (buffered) buffer_ = static_cast<char*>(XMalloc(kXFileReadBufferSize));
        // Reading never creates anything: a file removed meanwhile must not come back empty.
        const bool writes = (mode & kXFileWrite) != 0;
        if (writes) spec.ParentFolder().Create();
        platform::FileAccess access = platform::FileAccess::Read;
        if (writes)
            access = (mode & kXFileRead) != 0 ? platform::FileAccess::ReadWrite
                                              : platform::FileAccess::Write;
        platform::FileCreation creation = platform::FileCreation::OpenExisting;
        // Write alone discards the old contents; read-write and append keep them and create the
        // file only when it is missing.
        if (mode == kXFileWrite)
            creation = platform::FileCreation::CreateAlways;
        else if (writes)
            creation = platform::FileCreation::OpenAlways;
        fd_ = platform::OpenFile(spec.Path(), access, creation);
        if (fd_ < 0) {
            lastError_ = platform::LastError();
            // The check below recognises a failure by lastError_ alone, so it must not stay 0
            // here.
            if (lastError_ == 0) lastError_ = platform::kErrGenFailure;
        }
    }
    if (lastError_ != 0) XThrowError(0, "Could not open file ( %d ): %s", lastError_, spec_.Path());

    // Write alone needs no size query: the file was just emptied and size_ is already 0.
    if ((mode & (kXFileRead | kXFileKeep)) != 0) {
        std::int64_t size =
            layer_ != nullptr ? layer_->Size(layerHandle_) : platform::FileSize(fd_);
        if (size > kMaxOffset) {
            // Close does not touch lastError_ or spec_, so the message after it can still use
            // both.
            lastError_ = kErrFileTooLarge;
            Close();
            XThrowError(0, "Could not open file ( %d ): %s", lastError_, spec_.Path());
        }
        size_ = size > 0 ? static_cast<std::uint32_t>(size) : 0;
    }
    // Appending needs position_ at the old end as well as the descriptor: 10 bytes added to a file
    // of 100 must bring size_ to 110.
    if ((mode & (kXFileWrite | kXFileKeep)) == (kXFileWrite | kXFileKeep)) SeekEnd();
}

// Resetting the handles and the buffer makes a second call harmless, which Open and the destructor
// rely on. The spec, size and last error stay readable afterwards.
void XFile::Close() {
    if (layer_ != nullptr) {
        if (layerHandle_ != nullptr) layer_->Close(layerHandle_);
    } else if (fd_ >= 0) {
        platform::CloseFile(fd_);
    }
    layer_ = nullptr;
    layerHandle_ = nullptr;
    fd_ = -1;
    std::free(buffer_);
    buffer_ = nullptr;
    DropBufferedRange();
    mode_ = 0;
}

// ---- reading ----

void XFile::ReadRaw(void* buffer, std::uint32_t& count) {
    if (count == 0) return;
    if (layer_ != nullptr) {
        if (!layer_->Read(layerHandle_, buffer, count))
            XThrowError(-1, "Error reading from file: %s", spec_.Path());
        return;
    }
    std::int64_t n = platform::ReadFile(fd_, buffer, count);
    if (n < 0) XThrowError(platform::LastError(), "Error reading from file: %s", spec_.Path());
    // position_ is not moved here; Read and MoveBlock keep it in step themselves.
    count = static_cast<std::uint32_t>(n);
}

// Takes what it can from the buffered range, then goes to the file at most once: a remainder of up
// to 64 KiB refills the buffer, a larger one is read straight into the caller's memory.
void XFile::Read(void* buffer, std::uint32_t& count) {
    std::uint32_t wanted = count;
    // Cleared first, so a read that throws leaves the caller with a count of 0.
    count = 0;
    if (wanted == 0) return;
    if (buffer_ == nullptr) {
        ReadRaw(buffer, wanted);
        position_ += wanted;
        count = wanted;
        return;
    }

    char* out = static_cast<char*>(buffer);
    std::uint32_t delivered = 0;
    // With the range 0 to 65,536, position 65,530 and 10 bytes wanted, 6 come from here and the
    // other 4 from the refill below.
    if (position_ >= bufferStart_ && position_ < bufferEnd_) {
        std::uint32_t n =
            std::min<std::uint32_t>(static_cast<std::uint32_t>(bufferEnd_ - position_), wanted);
        std::memcpy(out, buffer_ + (position_ - bufferStart_), n);
        position_ += n;
        delivered = n;
    }
    std::uint32_t remaining = wanted - delivered;
    if (remaining > 0 && position_ < size_) {
        remaining = std::min(remaining, size_ - position_);
        // Buffer hits, UnreadByte and a Seek inside the range move position_ alone, so the
        // descriptor may be elsewhere.
        if (Tell() != position_) SeekRaw(position_, kXSeekBegin);
        if (remaining <= static_cast<std::uint32_t>(kXFileReadBufferSize)) {
            // Reads ahead as far as the buffer and the known size allow, not just what was asked
            // for, so that later small reads need no system call.
            std::uint32_t got = std::min<std::uint32_t>(kXFileReadBufferSize, size_ - position_);
            DropBufferedRange();  // stays empty if the read throws
            ReadRaw(buffer_, got);
            bufferStart_ = position_;
            bufferEnd_ = position_ + static_cast<std::int64_t>(got);
            std::uint32_t n = std::min(remaining, got);
            std::memcpy(out + delivered, buffer_, n);
            position_ += n;
            delivered += n;
        } else {
            std::uint32_t got = remaining;
            // The buffered range is left in place, since its bytes still match the file.
            ReadRaw(out + delivered, got);
            position_ += got;
            delivered += got;
        }
    }
    count = delivered;
}

void XFile::ReadExact(void* buffer, std::uint32_t count) {
    std::uint32_t got = count;
    Read(buffer, got);
    if (got != count) XThrowError(kErrHandleEof, "Error reading from file: %s", spec_.Path());
}

// A data byte 0xFF gives the same result as the end of the file; a caller that must tell them
// apart uses AtEnd or Read, as ReadLine does.
char XFile::ReadByte() {
    char c = 0;
    std::uint32_t n = 1;
    Read(&c, n);
    return n == 1 ? c : kXFileEndByte;
}

void XFile::UnreadByte() {
    if (buffer_ != nullptr && position_ > 0) {
        std::int64_t previous = static_cast<std::int64_t>(position_) - 1;
        // The test is on the previous byte, not on position_: after the last buffered byte was
        // taken, position_ equals bufferEnd_, yet the step back still lands inside the range.
        if (previous >= bufferStart_ && previous < bufferEnd_) {
            position_ = static_cast<std::uint32_t>(previous);
            return;
        }
    }
    std::int64_t p = SeekRaw(-1, kXSeekCurrent);
    if (p >= 0 && p <= kMaxOffset) position_ = static_cast<std::uint32_t>(p);
}

std::uint32_t XFile::ReadUInt32BE() {
    unsigned char b[4];
    ReadExact(b, 4);
    // Each byte is widened to unsigned before its shift, as shifting a promoted int by 24 could
    // reach the sign bit. Bytes 00 00 01 02 give 258.
    return (static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) |
           (static_cast<std::uint32_t>(b[2]) << 8) | static_cast<std::uint32_t>(b[3]);
}

std::uint32_t XFile::ReadUInt32() {
    unsigned char b[4];
    ReadExact(b, 4);
    // The reverse order of ReadUInt32BE: bytes 02 01 00 00 give 258.
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

void XFile::ReadLine(XString& line) {
    std::string text;
    // At the end of the file the line comes out empty, just like a blank line, so a caller looping
    // over lines tests AtEnd first.
    while (!AtEnd()) {
        char c = 0;
        std::uint32_t n = 1;
        Read(&c, n);
        if (n == 0) break;  // the file ended before its known size
        if (c == '\n') break;
        if (c == '\r') {
            if (!AtEnd()) {
                char next = 0;
                n = 1;
                Read(&next, n);
                // A lone CR also ends a line, so the byte looked at after it belongs to the next
                // one: "a\rb" gives "a", then "b".
                if (n == 1 && next != '\n') UnreadByte();
            }
            break;
        }
        text.push_back(c);
    }
    // Keeps the length within int for the cast below.
    if (text.size() > static_cast<std::size_t>(INT_MAX - 1))
        XThrowError(0, "Failed to reallocate memory.");
    line.AssignN(text.data(), static_cast<int>(text.size()));
}

int XFile::SkipWhitespace() {
    int skipped = 0;
    while (!AtEnd()) {
        char c = 0;
        std::uint32_t n = 1;
        Read(&c, n);
        if (n == 0) break;
        // The cast fixes the outcome whether or not plain char is signed: 0xE9 becomes -23 and is
        // skipped, 'A' is 65 and is put back.
        if (static_cast<signed char>(c) > 32) {
            UnreadByte();
            break;
        }
        ++skipped;
    }
    return skipped;
}

// ---- writing ----

void XFile::RefuseLayerWrite() const {
    if (layer_ != nullptr) XThrowError(-1, "Error writing to file: %s", spec_.Path());
}

void XFile::WriteRaw(const void* buffer, std::uint32_t count) {
    RefuseLayerWrite();
    DropBufferedRange();  // what the buffer held may be overwritten
    if (count == 0) return;
    std::int64_t n = platform::WriteFile(fd_, buffer, count);
    if (n != static_cast<std::int64_t>(count)) {
        // A short write brings no error number of its own, so it is reported as a full disk.
        int error = n < 0 ? platform::LastError() : platform::kErrDiskFull;
        XThrowError(error, "Error writing to file: %s", spec_.Path());
    }
}

std::uint32_t XFile::Write(const void* buffer, std::uint32_t count) {
    // Checked in 64 bits before any byte goes out, as a 32-bit sum would wrap: position
    // 4,294,967,290 plus 10 is refused and the file stays unchanged.
    if (static_cast<std::int64_t>(position_) + count > kMaxOffset)
        XThrowError(kErrFileTooLarge, "Error writing to file: %s", spec_.Path());
    WriteRaw(buffer, count);
    // Reached only after a complete write; a throw above leaves position_ and size_ as they were.
    position_ += count;
    if (position_ > size_) size_ = position_;
    return position_;
}

std::uint32_t XFile::WriteText(const char* text) {
    if (text == nullptr) return position_;
    return Write(text, static_cast<std::uint32_t>(std::strlen(text)));
}

void XFile::WriteString(const XString& text) {
    Write(text.CStr(), static_cast<std::uint32_t>(text.Length()));
}

void XFile::WriteByte(std::uint8_t byte) {
    Write(&byte, 1);
}

void XFile::WriteUInt32BE(std::uint32_t value) {
    // Highest byte first, so 258 goes out as 00 00 01 02. These are four separate writes, and a
    // failure midway leaves the earlier bytes written.
    WriteByte(static_cast<std::uint8_t>(value >> 24));
    WriteByte(static_cast<std::uint8_t>(value >> 16));
    WriteByte(static_cast<std::uint8_t>(value >> 8));
    WriteByte(static_cast<std::uint8_t>(value));
}

void XFile::WriteUInt32(std::uint32_t value) {
    unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                          static_cast<unsigned char>(value >> 16),
                          static_cast<unsigned char>(value >> 24)};
    Write(b, 4);
}

void XFile::Truncate() {
    RefuseLayerWrite();
    DropBufferedRange();
    // Seeking by 0 asks where the descriptor is. Buffered reads can leave it ahead of position_,
    // so the cut falls where SeekRaw or the last write put it.
    std::int64_t end = platform::SeekFile(fd_, 0, kXSeekCurrent);
    if (end < 0 || !platform::TruncateFile(fd_, end))
        XThrowError(platform::LastError(), "Error writing to file: %s", spec_.Path());
    // The size must not claim bytes the file no longer has.
    if (end < static_cast<std::int64_t>(size_)) size_ = static_cast<std::uint32_t>(end);
}

void XFile::MoveBlock(std::uint32_t to, std::uint32_t from, std::uint32_t count) {
    RefuseLayerWrite();
    if (count == 0 || to == from) return;
    // Checking both ranges here also guarantees that the offsets cast back to 32 bits below lose
    // nothing.
    if (static_cast<std::int64_t>(to) + count > kMaxOffset ||
        static_cast<std::int64_t>(from) + count > kMaxOffset)
        XThrowError(kErrFileTooLarge, "Error writing to file: %s", spec_.Path());

    std::unique_ptr<char, FreeDeleter> temporary;
    // The read buffer is larger than a chunk, so it is borrowed when there is one; only an
    // unbuffered file needs a temporary block.
    char* block = buffer_;
    if (block == nullptr) {
        temporary.reset(static_cast<char*>(XMalloc(kXFileBufferSize)));
        block = temporary.get();
    }
    DropBufferedRange();  // the buffer now carries the chunks, not file contents

    auto moveChunk = [&](std::uint32_t source, std::uint32_t target, std::uint32_t chunk) {
        if (SeekRaw(source, kXSeekBegin) != source)
            XThrowError(platform::LastError(), "Error reading from file: %s", spec_.Path());
        position_ = source;
        std::uint32_t got = chunk;
        ReadRaw(block, got);
        // A source range past the end would otherwise leave a gap of stale bytes.
        if (got != chunk) XThrowError(kErrHandleEof, "Error reading from file: %s", spec_.Path());
        if (SeekRaw(target, kXSeekBegin) != target)
            XThrowError(platform::LastError(), "Error writing to file: %s", spec_.Path());
        // Write takes its limit check and the new size_ from position_, so it must name the target
        // first; a move past the old end then grows size_ as well.
        position_ = target;
        Write(block, chunk);
    };

    // When this returns, the position is just behind the last chunk written: to + count after a
    // move down, but the end of the lowest chunk after a move up.
    XMoveBlockInChunks(to, from, count, kXFileBufferSize,
                       [&](std::int64_t source, std::int64_t target, std::int64_t n) {
                           moveChunk(static_cast<std::uint32_t>(source),
                                     static_cast<std::uint32_t>(target),
                                     static_cast<std::uint32_t>(n));
                       });
}

void XMoveBlockInChunks(std::int64_t to, std::int64_t from, std::int64_t count, std::int64_t chunk,
                        const std::function<void(std::int64_t source, std::int64_t target,
                                                 std::int64_t n)>& moveChunk) {
    if (count <= 0 || to == from || chunk <= 0) return;
    // Moving down copies from the front: 2500 bytes in chunks of 1024 go as offsets 0, 1024 and
    // 2048, the last with 452 bytes. A target then overlaps only source bytes already read.
    if (to < from) {
        for (std::int64_t done = 0; done < count;) {
            const std::int64_t n = std::min(chunk, count - done);
            moveChunk(from + done, to + done, n);
            done += n;
        }
    } else {
        // Moving up copies from the back: the same 2500 bytes go as offsets 1476 and 452 with 1024
        // bytes each, then offset 0 with 452.
        for (std::int64_t remaining = count; remaining > 0;) {
            const std::int64_t n = std::min(chunk, remaining);
            moveChunk(from + remaining - n, to + remaining - n, n);
            remaining -= n;
        }
    }
}

// ---- positions ----

std::uint32_t XFile::Tell() {
    std::int64_t p =
        layer_ != nullptr ? layer_->Tell(layerHandle_) : platform::SeekFile(fd_, 0, kXSeekCurrent);
    if (p < 0) XThrowError(0, "Error getting file position: %s", spec_.Path());
    return static_cast<std::uint32_t>(p);
}

std::int64_t XFile::SeekRaw(std::int64_t offset, int method) {
    if (layer_ != nullptr) return layer_->Seek(layerHandle_, offset, method);
    return platform::SeekFile(fd_, offset, method);
}

std::uint32_t XFile::Seek(std::int64_t offset, int method) {
    if (buffer_ != nullptr) {
        // A relative move counts from position_, because the descriptor may already be ahead of
        // it: position 100 and offset -30 give 70.
        std::int64_t base = method == kXSeekCurrent ? position_ : method == kXSeekEnd ? size_ : 0;
        std::int64_t target = base + offset;
        if (target < 0 || target > kMaxOffset) return position_;
        // Inside the range no system call is made; Read realigns the descriptor when it next needs
        // the file.
        if (target >= bufferStart_ && target < bufferEnd_) {
            position_ = static_cast<std::uint32_t>(target);
            return position_;
        }
        offset = target;
        method = kXSeekBegin;
    }
    std::int64_t p = SeekRaw(offset, method);
    if (p > kMaxOffset) {
        // The seek has already moved the descriptor, so it is brought back to match the unchanged
        // position_.
        SeekRaw(position_, kXSeekBegin);  // beyond what the counters hold: stay
    } else if (p >= 0) {
        position_ = static_cast<std::uint32_t>(p);
    }
    return position_;
}

std::uint32_t XFile::SeekEnd() {
    // Goes through the descriptor instead of just copying size_, since WriteRaw writes wherever
    // the descriptor stands.
    std::int64_t p = SeekRaw(0, kXSeekEnd);
    if (p >= 0 && p <= kMaxOffset) position_ = static_cast<std::uint32_t>(p);
    return position_;
}

void XFile::SetSize(std::uint32_t n) {
    if (layer_ != nullptr) XThrowError(0, "Attempt to set size of layer file: %s", spec_.Path());
    DropBufferedRange();
    std::int64_t actual = platform::FileSize(fd_);
    if (actual < 0) XThrowError(platform::LastError(), "Error writing to file: %s", spec_.Path());
    if (actual < static_cast<std::int64_t>(n)) {
        // One zero byte at n - 1 is enough to extend the file: growing from 10 to 100 bytes writes
        // only byte 99. n is at least 1 here, as it exceeds a size that is not negative.
        if (SeekRaw(static_cast<std::int64_t>(n) - 1, kXSeekBegin) < 0)
            XThrowError(platform::LastError(), "Error writing to file: %s", spec_.Path());
        const std::uint8_t zero = 0;
        WriteRaw(&zero, 1);
        position_ = n;
    }
    // size_ only grows here, and a file already longer than n keeps its length.
    if (n > size_) size_ = n;
}
