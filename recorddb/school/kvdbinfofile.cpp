/*
 * Converts the information record of a top database to and from its bytes on disk. Write encodes
 * everything in memory and then stores it; Read loads the bytes and hands them to Decode, which
 * walks them with a bounds-checked Reader. The fields have no tags, so Encode and Decode must
 * handle them in the same order. The bytes do not say whether a transform was used, so the reader
 * has to supply the one the writer had.
 */
#include "recorddb/school/kvdbinfofile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/xexception.h"
#include "core/xfile.h"
#include "recorddb/engine/coding.h"
#include "recorddb/engine/xdbtransform.h"

namespace {

// INFO.TBL is a few dozen bytes; no more than this is ever read of it.
constexpr std::uint32_t kMaxInfoFileBytes = 1u << 20;

// Going through a byte array makes the result independent of the machine's byte order: 3 is
// appended as 00 00 00 03.
void PutWord(std::string* out, std::uint32_t value) {
    unsigned char word[xdb::kWordSize];
    xdb::EncodeFixed32BE(word, value);
    out->append(reinterpret_cast<const char*>(word), xdb::kWordSize);
}

// Text and its NUL as a length-prefixed block.
void PutText(std::string* out, const XString& text) {
    // The NUL is counted, so an empty text has length 1 and takes five bytes: 00 00 00 01 00.
    const std::uint32_t length = static_cast<std::uint32_t>(std::strlen(text.CStr())) + 1;
    PutWord(out, length);
    out->append(text.CStr(), length);
}

// Walks the file's bytes, refusing any read past their end.
class Reader {
public:
    // The reader keeps both pointers without copying, so the bytes and the path must outlive it. A
    // null path becomes empty text because the error message prints it.
    Reader(const unsigned char* bytes, std::uint64_t size, const char* path)
        : bytes_(bytes), size_(size), path_(path != nullptr ? path : "") {}

    std::uint32_t Word(const char* what) {
        Need(xdb::kWordSize, what);
        const std::uint32_t value = xdb::DecodeFixed32BE(bytes_ + at_);
        at_ += xdb::kWordSize;
        return value;
    }
    // The result points into the caller's bytes. A length of 0 is accepted and does not advance.
    const unsigned char* Block(std::uint32_t length, const char* what) {
        Need(length, what);
        const unsigned char* block = bytes_ + at_;
        at_ += length;
        return block;
    }

private:
    void Need(std::uint64_t length, const char* what) const {
        // Since at_ never passes size_, the subtraction cannot wrap. With 30 bytes and at_ at 12,
        // a length of 18 fits and 19 throws.
        if (length > size_ - at_)
            XThrowError(0, "Information file too short for its %s (%llu bytes at %llu of %llu): %s",
                        what, static_cast<unsigned long long>(length),
                        static_cast<unsigned long long>(at_),
                        static_cast<unsigned long long>(size_), path_);
    }

    const unsigned char* bytes_;
    std::uint64_t size_;
    std::uint64_t at_ = 0;
    const char* path_;
};

// The text of a block: its bytes before the first NUL.
XString TextOf(const unsigned char* block, std::uint32_t length) {
    const void* nul = std::memchr(block, 0, length);
    // A block without a NUL is taken whole, so the length has to travel with the pointer. The four
    // bytes "ab", NUL, "c" give "ab".
    const std::uint32_t n =
        nul != nullptr ? static_cast<std::uint32_t>(static_cast<const unsigned char*>(nul) - block)
                       : length;
    XString text;
    text.AssignN(reinterpret_cast<const char*>(block), static_cast<int>(n));
    return text;
}

}  // namespace

XFileSpec KVDBInfoFile::PathIn(const XFileSpec& folder) {
    XFileSpec spec(folder);
    spec.SetName(kFileName);
    return spec;
}

std::string KVDBInfoFile::Encode(XDBTransform* transform) const {
    std::string out;
    PutWord(&out, kFormat);
    PutWord(&out, version.Word());
    PutText(&out, text);
    if (transform == nullptr) {
        PutText(&out, keyCheck);
    } else {
        const std::uint32_t length = static_cast<std::uint32_t>(std::strlen(keyCheck.CStr())) + 1;
        const std::uint32_t size = transform->Size(length);
        // The copy below writes length bytes into a block of size bytes, so a smaller size would
        // overrun it.
        if (size < length)
            XThrowError(0, "The transform gives %u bytes for a key-check block of %u.", size,
                        length);
        // Zero filling gives the padding a fixed value. If a 5-character key needs 6 bytes and
        // Size answers 8, the last two bytes are 0 before encoding.
        std::vector<unsigned char> block(size, 0);
        std::memcpy(block.data(), keyCheck.CStr(), length);
        transform->Encode(block.data(), size);
        // The stored length is that of the transformed block, padding included, because Decode
        // must pass the same number of bytes back through the transform.
        PutWord(&out, size);
        out.append(reinterpret_cast<const char*>(block.data()), size);
    }
    for (std::uint32_t word : reserved) PutWord(&out, word);
    return out;
}

void KVDBInfoFile::Decode(const unsigned char* bytes, std::uint64_t size, XDBTransform* transform,
                          const char* path) {
    Reader reader(bytes, size, path);
    // Four bytes are enough to turn away another format, but an empty file already throws here.
    if (reader.Word("format number") != kFormat) return;
    // Decoded into locals first, so that a fault part-way changes nothing.
    const XVersion newVersion = XVersion::FromWord(reader.Word("version"));
    const std::uint32_t textLength = reader.Word("text length");
    const XString newText = TextOf(reader.Block(textLength, "text"), textLength);
    const std::uint32_t keyLength = reader.Word("key-check length");
    const unsigned char* keyBlock = reader.Block(keyLength, "key-check block");
    // The transform decodes in place and the input is const, so it works on a copy.
    std::vector<unsigned char> key(keyBlock, keyBlock + keyLength);
    if (transform != nullptr && keyLength > 0) transform->Decode(key.data(), keyLength);
    const XString newKeyCheck = TextOf(key.data(), keyLength);
    std::uint32_t newReserved[kReservedWords];
    for (std::uint32_t& word : newReserved) word = reader.Word("reserved words");

    // All reads are done by now, so a short file can no longer leave the fields half replaced.
    version = newVersion;
    text = newText;
    keyCheck = newKeyCheck;
    std::memcpy(reserved, newReserved, sizeof reserved);
}

bool KVDBInfoFile::Read(XDBTransform* transform, const XFileSpec& folder) {
    const XFileSpec spec = PathIn(folder);
    // XFile creates a missing file even for reading: ask first.
    if (!spec.Exists()) return false;
    XFile file;
    file.Open(spec, kXFileRead);
    // Bytes after the reserved words carry nothing; a length that reaches past what is read
    // is reported like one past the end of the file.
    const std::uint32_t size = std::min(file.Size(), kMaxInfoFileBytes);
    std::vector<unsigned char> bytes(size);
    std::uint32_t count = size;
    if (size > 0) file.Read(bytes.data(), count);
    file.Close();
    // A short read is an error; otherwise the zeros left in the buffer would be decoded as file
    // contents.
    if (count != size) XThrowError(0, "Error reading from file: %s", spec.Path());
    Decode(bytes.data(), size, transform, spec.Path());
    // True means that a file was found and read. It is also the answer for another format number,
    // with the fields left as they were.
    return true;
}

void KVDBInfoFile::Write(XDBTransform* transform, const XFileSpec& folder) const {
    // Encoding comes before opening, since opening for writing empties the file: if the transform
    // throws, the old INFO.TBL is still intact.
    const std::string bytes = Encode(transform);
    XFile file;
    file.Open(PathIn(folder), kXFileWrite);
    file.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    file.Close();
}
