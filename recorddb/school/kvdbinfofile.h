#pragma once
// INFO.TBL, the information file of a top database: its version and the key-check block by
// which a database encoded through a transform would recognise its key.
//
// FORMAT. Unlike every table, list and index file, each integer here is an unsigned 32-bit word
// stored big-endian (most significant byte first):
//
//   offset     size  field
//   0          4     format number, always 3
//   4          4     database version as XVersion packs it ("1.1.0.1" is 08 40 00 01)
//   8          4     L1, byte length of the text, its NUL included
//   12         L1    the text and its NUL (always the empty text here: L1 = 1)
//   12+L1      4     L2, byte length of the key-check block
//   16+L1      L2    the key-check text and its NUL; with a transform the block is
//                    Size(length + 1) bytes passed through Encode, else the plain text and NUL
//   16+L1+L2   12    three reserved words, written as 0
//
// Without a transform and with empty texts the file is 30 bytes long.
#include <cstdint>
#include <string>

#include "core/xfilespec.h"
#include "core/xstring.h"
#include "core/xversion.h"

class XDBTransform;

class KVDBInfoFile {
public:
    static constexpr std::uint32_t kFormat = 3;
    static constexpr const char* kFileName = "INFO.TBL";
    static constexpr int kReservedWords = 3;

    KVDBInfoFile() = default;

    // The file's bytes. With a transform the key-check block is encoded through it; a transform
    // whose Size is smaller than the text and its NUL throws XException.
    std::string Encode(XDBTransform* transform) const;
    // Reads the fields from a file's bytes; `path` names the file in errors. Another format
    // number leaves every field as it was. Every length is checked against the bytes before it
    // is used: a file too short for what its words announce throws XException naming it, and
    // the fields are then unchanged too. A text holds the bytes before its first NUL.
    void Decode(const unsigned char* bytes, std::uint64_t size, XDBTransform* transform,
                const char* path);

    // INFO.TBL in the folder (a folder spec): false, and nothing changed, when there is none.
    bool Read(XDBTransform* transform, const XFileSpec& folder);
    // Creates or empties INFO.TBL in the folder and writes it. File errors throw XException.
    void Write(XDBTransform* transform, const XFileSpec& folder) const;

    static XFileSpec PathIn(const XFileSpec& folder);

    XVersion version;  // 0 when new
    XString text;      // never set by this program
    XString keyCheck;  // the transform's key text when written; empty when new
    std::uint32_t reserved[kReservedWords] = {0, 0, 0};
};
