#pragma once
// A delimited text file (tab-, comma- or blank-separated) read field by field through the
// read buffer of its XFile part. It knows the separator of the file (learned from the
// first field when none is given), sets of quote characters with their closing partners, how the
// file ends its lines, and converts fields between Mac Roman and Windows-1252 when a file comes
// from the other platform. Writing uses the XFile operations.
//
// Line ends: every reader stops before CR or LF and gives it back; SkipLineEnds consumes them and
// counts lines. A quoted run never spans lines.
#include <cstdint>

#include <string>

#include "core/xexception.h"
#include "core/xfile.h"
#include "core/xstring.h"

// Line-end modes: what the caller expects and what Open found.
constexpr int kXLineEndNone = 0;  // as expected mode: no detection
constexpr int kXLineEndLf = 1;
constexpr int kXLineEndCrLf = 2;  // Windows
constexpr int kXLineEndCr = 3;    // Mac

// A field the code-page conversion could not convert. The reader has passed the field, so the
// caller may report it and go on with the rest of the line or the file.
class XConversionError : public XException {
public:
    using XException::XException;
};

// ReadField flags.
constexpr int kXFieldDoubledQuote = 1;       // inside a quoted run a doubled closing quote is one
constexpr int kXFieldKeepQuotes = 2;         // the quote characters stay in the text
constexpr int kXFieldKeepLeadingBlanks = 4;  // leading blanks are not skipped

class XTextFile : public XFile {
public:
    // Null sets are empty. A close set shorter than the open set closes the runs of the
    // unmatched openers with the opening character itself.
    XTextFile(char separator, const char* openQuotes, const char* closeQuotes,
              const char* startOnlyQuotes, int expectedLineEnd);
    ~XTextFile();

    // The XFile opens (Open(file, mode, buffered)) stay available, for writing.
    using XFile::Open;
    // Opens for reading, buffered; the line number becomes 0. A file that begins with the UTF-8
    // byte-order mark, or whose bytes are all UTF-8 and hold a character of several bytes, is
    // read as UTF-8 into Windows-1252 field by field. With an expected line-end mode,
    // the first 1023 bytes decide the detected mode: a UTF-8 byte-order mark (when more than 3
    // bytes were read) means LF; otherwise, up to the first NUL, CR LF (a CR on the last of those
    // bytes with an LF after it included), else CR, else LF. A Mac
    // file (CR) read as Windows (CR LF) is converted from Mac Roman to Windows-1252 field by
    // field, and the other way round. The position goes back to 0; a byte-order mark is read as
    // part of the first field.
    void Open(const XFileSpec& file);

    // True before CR or LF and at the end of the file; the position does not move. A byte 0xFF
    // in the file is no line end here nor for SkipRestOfLine (only the end of the file is), so
    // that skipping a line always moves past it.
    bool AtLineEnd();
    // 0 at the end of the file. Otherwise skips blanks (0x20 only) and returns how many the
    // position passed; when the blanks run to the end of the file the last one is given back.
    int SkipSpaces();
    // Skips to the next CR or LF (or the end of the file), then SkipLineEnds. Returns the number
    // of other bytes skipped.
    int SkipRestOfLine();
    // Consumes consecutive line ends (LF, CR, or CR LF as one), adding one line each. Returns
    // how many.
    int SkipLineEnds();

    // When c opens a quoted run (c is in the open set and, unless allowStartOnly, not a
    // start-only quote): open = c, close = its partner, true. Otherwise both 0, false.
    bool IsQuote(char c, bool allowStartOnly, char& open, char& close) const;
    void GetQuotes(XString& open, XString& close, XString& startOnly) const;
    void SetQuotes(const char* open, const char* close, const char* startOnly = nullptr);

    // Reads the next field of the current line up to a character of the separator set (NUL
    // counts as a separator after the first character). Returns false, with text and end
    // unchanged, at the end of the file; false with an empty text and end CR or LF when the line
    // has no field left; false with an empty text (end unchanged) when the field would begin at
    // a separator that is the last byte of the file. Control characters other than TAB are
    // dropped; every byte from 0x80 up is text. end receives the last character read. While the
    // file has no separator, the first field that ends at a separator of the set makes it the
    // file's.
    bool ReadField(const char* separators, XString& text, char& end, int flags);
    bool ReadFieldUntil(XString& text, char& end, int flags, const char* separators);
    bool ReadFieldUntilLower(XString& text, char& end, int flags, const char* separators);
    // The separator set is the single character passed in end.
    bool ReadFieldTo(XString& text, char& end, int flags);
    bool ReadFieldToLower(XString& text, char& end, int flags);
    bool ReadFieldToUpper(XString& text, char& end, int flags);
    // ReadField up to the file's separator (comma or TAB while it has none), trimmed.
    bool ReadTrimmedField(XString& text, int flags = 0);
    // The next n characters of the current line (fewer when CR, LF or the end of the file comes
    // first; those are not consumed; in a UTF-8 file a character is a lead byte with the bytes
    // that continue it, elsewhere one byte), converted as ReadField's fields are, trimmed; no
    // quote or separator handling.
    // False, with an empty text, when nothing is left on the line.
    bool ReadFixedField(XString& text, int n);

    // Converts a field (up to its first NUL) from the source to the target code page, whatever
    // its length; nothing without a conversion. A conversion that cannot be done throws
    // XConversionError "XString::WinToWChar error". A character the target code page lacks
    // (from UTF-8, a file that starts with its byte-order mark, or from Mac Roman) becomes '?'
    // and sets LostCharacters.
    void ConvertCodePage(XString& text) const;
    // After ReadField: 0 when every quoted run of the field closed; otherwise the field ran to
    // the end of its line inside a quoted run, and this is the column (from 1, in bytes of the
    // line) of the quote that opened it.
    int QuoteLeftOpenAt() const { return quoteLeftOpenAt_; }
    // True when a field of the file opened last held a character the narrow text cannot.
    bool LostCharacters() const { return lostCharacters_; }

    // The current line, counted from 0 after Open (1 before it).
    int LineNumber() const { return lineCount_; }
    void SetLineNumber(int line) { lineCount_ = line; }
    // 0 while unknown.
    char Separator() const { return separator_; }
    void SetSeparator(char separator) { separator_ = separator; }
    int ExpectedLineEnd() const { return expectedLineEnd_; }
    int DetectedLineEnd() const { return detectedLineEnd_; }
    // Both 0 when no conversion applies.
    int SourceCodePage() const { return sourceCodePage_; }
    int TargetCodePage() const { return targetCodePage_; }

private:
    // The next byte (0-255), or -1 at the end of the file; UnreadByte only after a byte came.
    int NextByte();
    int PeekByte();

    int lineCount_ = 1;
    char separator_;
    XString openQuotes_;
    XString closeQuotes_;
    XString startOnlyQuotes_;
    int expectedLineEnd_;
    int detectedLineEnd_ = kXLineEndNone;
    int targetCodePage_ = 0;
    int sourceCodePage_ = 0;
    mutable bool lostCharacters_ = false;
    // Where the current line begins in the file, and the column of an unclosed quote.
    std::uint32_t lineStart_ = 0;
    int quoteLeftOpenAt_ = 0;
    // The bytes of the field ReadField is reading.
    std::string field_;
};
