#pragma once
// A delimited text file (tab-, comma- or blank-separated) read field by field through the
// read buffer of its XFile part. It knows the separator of the file (learned from the
// first field when none is given), sets of quote characters with their closing partners, how the
// file ends its lines, and converts fields between Mac Roman and Windows-1252 when a file comes
// from the other platform. Writing uses the XFile operations.
//
// Text is read character by character, never by a guess about the whole file: each UTF-8
// character of several bytes is that character, each other byte above 0x7F a character of the
// file's own code page, so that one byte decides nothing about the others. The reader notes the
// first line of each kind, and of the oddities it read past (NUL bytes, CRs alone inside lines,
// byte-order marks at line starts), for the caller to name.
//
// Line ends: every reader stops before a line end (LF, CR LF, or a CR alone in a file whose lines
// end in a CR alone) and gives it back; SkipLineEnds consumes them and counts lines. In a file
// whose lines end in LF or CR LF a CR alone stands inside a value (a line break a tool wrote into a
// note): every reader reads it as a blank. A quote never spans lines: one that does not close on
// its line opens nothing.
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
// A data value, as spreadsheets and exporters write one: a quote opens a quoted run only as the
// value's first character (blanks and no-break spaces before it are skipped) and closes it only
// where a separator or the line's end follows (blanks and no-break spaces between allowed);
// inside the run a doubled closing quote is one. A closing quote followed by anything else means
// the value was not quoted: it is read as written, quotes and all, up to its separator. Anywhere
// else a quote is a character of the value. Excel's text form ="..." (its quotes doubled inside)
// is the text between its quotes; ReadTrimmedField reads it so. Without this flag (directives,
// header tokens, whose modifiers quote texts inside a token) a quote opens anywhere and closes
// at its partner.
constexpr int kXFieldValueQuotes = 8;

// Where a reader stands in its file, and what it noted until there (XTextFile::Here).
struct XTextReadPoint {
    std::uint32_t position;
    int lineCount;
    std::uint32_t lineStart;
    std::uint32_t failedLineStart;
    std::uint64_t failedClosers[4];
    int quoteLeftOpenAt;
    bool lostCharacters;
    int firstUtf8Line;
    int firstNonUtf8Line;
    int nulCount;
    int firstNulLine;
    int loneCrCount;
    int firstLoneCrLine;
    int byteOrderMarkCount;
    int firstByteOrderMarkLine;
};

class XTextFile : public XFile {
public:
    // Null sets are empty. A close set shorter than the open set closes the runs of the
    // unmatched openers with the opening character itself.
    XTextFile(char separator, const char* openQuotes, const char* closeQuotes,
              const char* startOnlyQuotes, int expectedLineEnd);
    ~XTextFile();

    // The XFile opens (Open(file, mode, buffered)) stay available, for writing.
    using XFile::Open;
    // Opens for reading, buffered; the line number becomes 0 and the position the first byte
    // after a UTF-8 byte-order mark (the mark is no data). With an expected line-end mode the
    // detected mode is: LF after a byte-order mark (when more than 3 bytes were read); else CR LF
    // or LF when the first 1023 bytes hold one (CR LF first; a CR on the last of those bytes with
    // an LF after it included); else CR when no line of the file ends in LF (a Mac file, however
    // long its first line); else, for CR lines followed by others, CR LF or LF by the first LF;
    // else none. Only a Mac file (CR) read as Windows (CR LF) has its bytes outside UTF-8 read as
    // Mac Roman into Windows-1252, and the other way round.
    void Open(const XFileSpec& file);

    // True before a line end and at the end of the file; the position does not move. A byte 0xFF
    // in the file is no line end here nor for SkipRestOfLine (only the end of the file is), so
    // that skipping a line always moves past it.
    bool AtLineEnd();
    // 0 at the end of the file. Otherwise skips blanks (0x20 only) and returns how many the
    // position passed; when the blanks run to the end of the file the last one is given back.
    int SkipSpaces();
    // Skips to the next line end (or the end of the file), then SkipLineEnds. Returns the number
    // of other bytes skipped. valueless: the line holds no value (a comment, a table's end), so a
    // CR alone ends it too, and stays to be read as a blank before the next line.
    int SkipRestOfLine(bool valueless = false);
    // Consumes consecutive line ends (LF, CR LF as one, and a CR alone in a file of CR lines),
    // adding one line each. Returns how many.
    int SkipLineEnds();
    // At the start of a line: skips the UTF-8 byte-order marks there (two files joined into one
    // leave the second one's mark at a line start), counting them. Returns how many.
    int SkipByteOrderMarks();

    // When c opens a quoted run (c is in the open set and, unless allowStartOnly, not a
    // start-only quote): open = c, close = its partner, true. Otherwise both 0, false.
    bool IsQuote(char c, bool allowStartOnly, char& open, char& close) const;
    void GetQuotes(XString& open, XString& close, XString& startOnly) const;
    void SetQuotes(const char* open, const char* close, const char* startOnly = nullptr);

    // Reads the next field of the current line up to a character of the separator set. Returns
    // false, with text and end unchanged, at the end of the file; false with an empty text and
    // end CR or LF when the line has no field left; false with an empty text (end unchanged) when
    // the field would begin at a separator that is the last byte of the file. Control characters
    // other than TAB (NUL among them) are dropped; every byte from 0x80 up is text. Quotes open
    // and close as kXFieldValueQuotes says. A quote that does not close before the line end, or
    // whose kind already failed to close on the line, opens nothing: it is a character of the field
    // (see QuoteLeftOpenAt). A byte of a UTF-8 character is never a quote. end receives the last
    // character read. While the file has no separator, the first field that ends at a separator
    // of the set makes it the file's.
    bool ReadField(const char* separators, XString& text, char& end, int flags);
    bool ReadFieldUntil(XString& text, char& end, int flags, const char* separators);
    bool ReadFieldUntilLower(XString& text, char& end, int flags, const char* separators);
    // The separator set is the single character passed in end.
    bool ReadFieldTo(XString& text, char& end, int flags);
    bool ReadFieldToLower(XString& text, char& end, int flags);
    bool ReadFieldToUpper(XString& text, char& end, int flags);
    // ReadField up to the file's separator (comma or TAB while it has none), trimmed of blanks and
    // of no-break spaces; with kXFieldValueQuotes, Excel's text form ="..." read as its text.
    bool ReadTrimmedField(XString& text, int flags = 0);
    // The next n characters of the current line (fewer when a line end or the end of the file
    // comes first; those are not consumed; a UTF-8 character of several bytes is one character, as
    // is every other byte, a NUL included, which takes its place and is read as nothing), decoded
    // as ReadField's fields are, trimmed as ReadTrimmedField's; no quote or separator handling.
    // False, with an empty text, when nothing is left on the line.
    bool ReadFixedField(XString& text, int n);

    // Decodes a field (up to its first NUL) as the reader decodes what it reads: each UTF-8
    // character of several bytes becomes its character in the target code page, each other byte
    // above 0x7F its character there (itself unless the file is converted). A character the
    // target code page lacks becomes '?' and sets LostCharacters.
    void ConvertCodePage(XString& text);
    // After ReadField: 0 when no quote of the field was left open; otherwise the column (from 1,
    // in bytes of the line) of the first quote that did not close before the line end and was
    // read as a character.
    int QuoteLeftOpenAt() const { return quoteLeftOpenAt_; }

    // What the reader met so far in the file opened last; lines are counted from 1, 0 is none.
    // True when a field held a character the narrow text cannot.
    bool LostCharacters() const { return lostCharacters_; }
    bool HasByteOrderMark() const { return hasByteOrderMark_; }
    // The first line with a UTF-8 character of several bytes, and the first with another byte
    // above 0x7F.
    int FirstUtf8Line() const { return firstUtf8Line_; }
    int FirstNonUtf8Line() const { return firstNonUtf8Line_; }
    // NUL bytes read as nothing, and the first line that held one. NoteNul counts one the caller
    // read and dropped itself.
    int NulCount() const { return nulCount_; }
    int FirstNulLine() const { return firstNulLine_; }
    void NoteNul();
    // The CRs without an LF after them read as blanks in a file whose lines end in LF or CR LF,
    // and the first line that held one. NoteLoneCr counts one the caller read and dropped itself.
    int LoneCrCount() const { return loneCrCount_; }
    void NoteLoneCr();
    int FirstLoneCrLine() const { return firstLoneCrLine_; }
    // The byte-order marks SkipByteOrderMarks skipped (the file's own first one is not counted),
    // and the first line that began with one.
    int ByteOrderMarkCount() const { return byteOrderMarkCount_; }
    int FirstByteOrderMarkLine() const { return firstByteOrderMarkLine_; }

    // Where the reader stands, with what it noted so far: Back returns there as if nothing after
    // it had been read, so that a line can be read twice.
    XTextReadPoint Here() const;
    void Back(const XTextReadPoint& point);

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
    // Gives back the byte just read, wherever the read buffer stands.
    void GiveBackByte();
    // Decodes the bytes of one field in place (see ConvertCodePage).
    void Decode(std::string& bytes);
    // Whether c, read after the bytes of field, is part of a UTF-8 character of several bytes:
    // it continues a character the field's last bytes began, or begins one whose bytes follow
    // in the file. Such a byte is never a quote.
    bool InUtf8Character(const std::string& field, int c);
    // Whether a quote closed by close already failed to close on the current line.
    bool FailedOnLine(char close) const;
    // Just after a CR: whether it stands alone inside a line (no LF after it, in a file whose
    // lines do not end in a CR alone), to be read as a blank. The position does not move.
    bool CrIsBlank();
    // Whether a closing quote just read closes its run: a separator of the set, or the line's
    // end, follows it, blanks and no-break spaces between allowed. The position does not move.
    bool QuoteClosesHere(const char* separators);
    // The bytes of a no-break space that begins at the position (the UTF-8 one, or the byte of
    // the file's single-byte code page), 0 when none does. The position does not move.
    int NoBreakSpaceHere();
    // Excel's text form ="..." of a value, read as the text between its quotes.
    static void ReadExcelText(XString& text);
    // Trims blanks and no-break spaces from both ends of a field read.
    void TrimField(XString& text) const;

    int lineCount_ = 1;
    char separator_;
    XString openQuotes_;
    XString closeQuotes_;
    XString startOnlyQuotes_;
    int expectedLineEnd_;
    int detectedLineEnd_ = kXLineEndNone;
    int targetCodePage_ = 0;
    int sourceCodePage_ = 0;
    // The character of each byte 0x80-0xFF in the target code page, for a converted file.
    char converted_[128] = {};
    bool lostCharacters_ = false;
    bool hasByteOrderMark_ = false;
    int firstUtf8Line_ = 0;
    int firstNonUtf8Line_ = 0;
    int nulCount_ = 0;
    int firstNulLine_ = 0;
    // A CR alone ends a line only in a file whose lines end so (or one read without looking).
    bool crEndsLines_ = true;
    int loneCrCount_ = 0;
    int firstLoneCrLine_ = 0;
    int byteOrderMarkCount_ = 0;
    int firstByteOrderMarkLine_ = 0;
    // Where the current line begins in the file, and the column of an unclosed quote.
    std::uint32_t lineStart_ = 0;
    int quoteLeftOpenAt_ = 0;
    // The closing characters of the quotes that failed to close on the line that begins at
    // failedLineStart_: a later quote of such a kind cannot close there either.
    std::uint32_t failedLineStart_ = 0;
    std::uint64_t failedClosers_[4] = {0, 0, 0, 0};
    // The bytes of the field ReadField is reading.
    std::string field_;
};

#ifdef AUGURONS_TEST_HOOKS
// Test hook: every XTextFile::ReadField of a file of this name (its name alone, in any letter
// case) throws std::bad_alloc, as the allocation of its field would under a memory cap; empty
// turns it off.
void XTextFileRunOutOfMemoryReadingForTesting(const std::string& name);
#endif
