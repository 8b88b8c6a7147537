#include "core/xtextfile.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "core/xexception.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/oserror.h"

namespace {

// How much of the file's start decides the line ends.
constexpr std::uint32_t kDetectBytes = 1023;
constexpr std::size_t kFieldGrowStep = 255;

// Dropped from fields wherever they occur: controls other than TAB. The byte 0xFF is a letter
// (ÿ in Windows-1252) like every other byte above 0x7F: the end of the file is no byte here.
bool IsDroppedByte(int c) {
    return c < 0x20 && c != '\t';
}

// A separator of the set; NUL never is. Sets hold a character or two and every byte of a file
// is tried against one, so they are walked here rather than through a call.
bool InSet(const char* set, int c) {
    if (c == 0) return false;
    for (; *set != '\0'; ++set)
        if (static_cast<unsigned char>(*set) == c) return true;
    return false;
}

// The index of c in the text, its length when absent (the few quote characters, for every byte).
int IndexIn(const XString& text, char c) {
    const char* chars = text.CStr();
    const int n = text.Length();
    int i = 0;
    while (i < n && chars[i] != c) ++i;
    return i;
}

// The length of the UTF-8 character of several bytes that begins at p, with n bytes there: 2 to
// 4, or 0 when none begins there (an ASCII byte, a byte that only continues a character, a
// character cut short, an overlong form, a surrogate, a value above U+10FFFF).
int Utf8Length(const unsigned char* p, std::size_t n) {
    const unsigned char c = p[0];
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;   // overlong
        if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;   // overlong
        if (c == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    if (n < length || p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return static_cast<int>(length);
}

char32_t Utf8Value(const unsigned char* p, int length) {
    char32_t value = p[0] & (0x7F >> length);
    for (int i = 1; i < length; ++i) value = (value << 6) | (p[i] & 0x3F);
    return value;
}

// Where the first byte above 0x7F stands, the size when none does. Most fields are ASCII: they
// are passed over eight bytes at a time.
std::size_t FirstHighByte(const std::string& bytes) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    std::uint64_t word;
    while (n - i >= sizeof word) {
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if ((word & 0x8080808080808080ull) != 0) break;
        i += sizeof word;
    }
    while (i < n && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    return i;
}

// The characters of the Mac Roman bytes 0x80-0xFF.
const char16_t* MacRomanCharacters() {
    static const std::array<char16_t, 128> table = [] {
        std::array<char16_t, 128> characters{};
        QByteArray bytes;
        for (int b = 0x80; b <= 0xFF; ++b) bytes.append(static_cast<char>(b));
        QString wide;
        const bool known = platform::ToUnicode(platform::kCodePageMacRoman, bytes, &wide);
        for (int i = 0; i < 128; ++i)
            characters[static_cast<std::size_t>(i)] =
                known && wide.size() == 128 ? wide.at(i).unicode() : u'?';
        return characters;
    }();
    return table.data();
}

// The byte of a character in the code page ('?' when it has none).
char CharacterIn(int codePage, char32_t c) {
    if (codePage != platform::kCodePageMacRoman) return platform::UnicodeToWindows1252(c);
    if (c < 0x80) return static_cast<char>(c);
    const char16_t* mac = MacRomanCharacters();
    for (int i = 0; i < 128; ++i)
        if (mac[i] == c) return static_cast<char>(0x80 + i);
    return '?';
}

void StoreField(XString& text, const std::string& bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX - 1))
        XThrowError(0, "Failed to reallocate memory.");
    text.AssignN(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

XTextFile::XTextFile(char separator, const char* openQuotes, const char* closeQuotes,
                     const char* startOnlyQuotes, int expectedLineEnd)
    : separator_(separator),
      openQuotes_(openQuotes),
      closeQuotes_(closeQuotes),
      startOnlyQuotes_(startOnlyQuotes),
      expectedLineEnd_(expectedLineEnd) {}

XTextFile::~XTextFile() = default;

void XTextFile::Open(const XFileSpec& file) {
    lineCount_ = 0;
    detectedLineEnd_ = kXLineEndNone;
    sourceCodePage_ = 0;
    targetCodePage_ = 0;
    lostCharacters_ = false;
    firstUtf8Line_ = 0;
    firstNonUtf8Line_ = 0;
    nulCount_ = 0;
    firstNulLine_ = 0;
    loneCrCount_ = 0;
    firstLoneCrLine_ = 0;
    byteOrderMarkCount_ = 0;
    firstByteOrderMarkLine_ = 0;
    XFile::Open(file, kXFileRead, true);

    // One byte more than the window, so that a CR on its last byte finds the LF after it. A
    // read may deliver less than asked before the end (a layer's file): it is asked again
    // until the window is full or nothing more comes.
    char start[kDetectBytes + 1];
    std::uint32_t got = 0;
    while (got < sizeof start) {
        std::uint32_t n = static_cast<std::uint32_t>(sizeof start) - got;
        Read(start + got, n);
        if (n == 0) break;
        got += n;
    }
    const bool pairAtEdge =
        got > kDetectBytes && start[kDetectBytes - 1] == '\r' && start[kDetectBytes] == '\n';
    if (got > kDetectBytes) got = kDetectBytes;
    // Spreadsheet programs start UTF-8 text with a byte-order mark; the mark itself is no data.
    hasByteOrderMark_ = got >= 3 && std::memcmp(start, "\xEF\xBB\xBF", 3) == 0;

    if (expectedLineEnd_ != kXLineEndNone) {
        const std::string window(start, got);
        if (hasByteOrderMark_ && got > 3) {
            detectedLineEnd_ = kXLineEndLf;
        } else if (window.find("\r\n") != std::string::npos || pairAtEdge) {
            detectedLineEnd_ = kXLineEndCrLf;
        } else if (window.find('\n') != std::string::npos) {
            detectedLineEnd_ = kXLineEndLf;
        } else {
            // No line of the window ends in LF. A Mac file is one whose lines all end in a CR
            // alone, however long its first line: the rest is read up to its first LF, if any.
            const bool crInWindow = window.find('\r') != std::string::npos;
            bool cr = crInWindow;
            bool lf = false;
            bool crBeforeLf = false;
            char previous = got > 0 ? start[got - 1] : '\0';
            std::string piece(65536, '\0');
            Seek(got, kXSeekBegin);
            while (!lf) {
                std::uint32_t n = static_cast<std::uint32_t>(piece.size());
                Read(&piece[0], n);
                if (n == 0) break;
                const char* at = static_cast<const char*>(std::memchr(piece.data(), '\n', n));
                if (at != nullptr) {
                    lf = true;
                    crBeforeLf = (at > piece.data() ? at[-1] : previous) == '\r';
                } else if (!cr) {
                    cr = std::memchr(piece.data(), '\r', n) != nullptr;
                }
                previous = piece[n - 1];
            }
            if (lf)
                detectedLineEnd_ =
                    crInWindow ? (crBeforeLf ? kXLineEndCrLf : kXLineEndLf) : kXLineEndNone;
            else if (cr)
                detectedLineEnd_ = kXLineEndCr;
        }
        if (expectedLineEnd_ == kXLineEndCrLf && detectedLineEnd_ == kXLineEndCr) {
            sourceCodePage_ = platform::kCodePageMacRoman;
            targetCodePage_ = platform::kCodePageWindows1252;
        } else if (expectedLineEnd_ == kXLineEndCr && detectedLineEnd_ == kXLineEndCrLf) {
            sourceCodePage_ = platform::kCodePageWindows1252;
            targetCodePage_ = platform::kCodePageMacRoman;
        }
    }
    // A file of CR LF or LF lines that holds a CR alone holds it inside a value; a reader that
    // did not look at the file keeps every CR a line end.
    crEndsLines_ = expectedLineEnd_ == kXLineEndNone || detectedLineEnd_ == kXLineEndCr;
    // The character of each byte outside UTF-8 in a converted file.
    if (sourceCodePage_ != 0) {
        for (int b = 0x80; b <= 0xFF; ++b) {
            const char byte = static_cast<char>(b);
            const char32_t c = sourceCodePage_ == platform::kCodePageMacRoman
                                   ? MacRomanCharacters()[b - 0x80]
                                   : platform::NarrowToQt(&byte, 1).at(0).unicode();
            converted_[b - 0x80] = CharacterIn(targetCodePage_, c);
        }
    }
    Seek(hasByteOrderMark_ ? 3 : 0, kXSeekBegin);
    lineStart_ = Position();
    quoteLeftOpenAt_ = 0;
    failedLineStart_ = lineStart_;
    std::fill(std::begin(failedClosers_), std::end(failedClosers_), 0);
}

// ---- bytes and lines ----

int XTextFile::NextByte() {
    const int buffered = TakeBufferedByte();
    if (buffered >= 0) return buffered;
    unsigned char c = 0;
    std::uint32_t n = 1;
    Read(&c, n);
    return n == 1 ? c : -1;
}

int XTextFile::PeekByte() {
    int c = NextByte();
    if (c >= 0) UnreadByte();
    return c;
}

void XTextFile::GiveBackByte() {
    // A look past the byte may have refilled the read buffer without it: the position is set,
    // not stepped back.
    Seek(static_cast<std::int64_t>(Position()) - 1, kXSeekBegin);
}

bool XTextFile::CrIsBlank() {
    if (crEndsLines_) return false;
    const int next = PeekByte();
    return next >= 0 && next != '\n';
}

void XTextFile::NoteLoneCr() {
    ++loneCrCount_;
    if (firstLoneCrLine_ == 0) firstLoneCrLine_ = lineCount_ + 1;
}

bool XTextFile::AtLineEnd() {
    const int c = NextByte();
    if (c < 0) return true;
    if (c != '\r') {
        UnreadByte();
        return c == '\n';
    }
    const bool blank = CrIsBlank();
    GiveBackByte();
    return !blank;
}

int XTextFile::SkipSpaces() {
    if (AtEnd()) return 0;
    int skipped = 0;
    for (;;) {
        int c = NextByte();
        if (c < 0) {
            // The blanks ran to the end of the file: the last one is given back.
            if (skipped > 0) {
                UnreadByte();
                --skipped;
            }
            return skipped;
        }
        if (c != ' ') {
            UnreadByte();
            return skipped;
        }
        ++skipped;
    }
}

int XTextFile::SkipRestOfLine(bool valueless) {
    int skipped = 0;
    for (;;) {
        int c = NextByte();
        if (c < 0) break;
        if (c == '\n') {
            UnreadByte();
            break;
        }
        if (c == '\r') {
            if (valueless || !CrIsBlank()) {
                GiveBackByte();
                break;
            }
            NoteLoneCr();
        }
        ++skipped;
    }
    SkipLineEnds();
    return skipped;
}

int XTextFile::SkipLineEnds() {
    int ends = 0;
    for (;;) {
        int c = NextByte();
        if (c < 0) break;
        if (c == '\n') {
            ++ends;
        } else if (c == '\r') {
            const int next = NextByte();
            if (next != '\n' && next >= 0) {
                if (!crEndsLines_) {
                    // A CR alone inside a line: the line begins with it.
                    Seek(static_cast<std::int64_t>(Position()) - 2, kXSeekBegin);
                    break;
                }
                UnreadByte();
            }
            ++ends;
        } else {
            UnreadByte();
            break;
        }
    }
    lineCount_ += ends;
    if (ends > 0) lineStart_ = Position();
    return ends;
}

int XTextFile::SkipByteOrderMarks() {
    int skipped = 0;
    while (PeekByte() == 0xEF) {
        const std::uint32_t at = Position();
        if (NextByte() != 0xEF || NextByte() != 0xBB || NextByte() != 0xBF) {
            Seek(at, kXSeekBegin);
            break;
        }
        ++skipped;
    }
    if (skipped > 0) {
        byteOrderMarkCount_ += skipped;
        if (firstByteOrderMarkLine_ == 0) firstByteOrderMarkLine_ = lineCount_ + 1;
    }
    return skipped;
}

XTextReadPoint XTextFile::Here() const {
    XTextReadPoint point{
        Position(),
        lineCount_,
        lineStart_,
        failedLineStart_,
        {failedClosers_[0], failedClosers_[1], failedClosers_[2], failedClosers_[3]},
        quoteLeftOpenAt_,
        lostCharacters_,
        firstUtf8Line_,
        firstNonUtf8Line_,
        nulCount_,
        firstNulLine_,
        loneCrCount_,
        firstLoneCrLine_,
        byteOrderMarkCount_,
        firstByteOrderMarkLine_};
    return point;
}

void XTextFile::Back(const XTextReadPoint& point) {
    Seek(point.position, kXSeekBegin);
    lineCount_ = point.lineCount;
    lineStart_ = point.lineStart;
    failedLineStart_ = point.failedLineStart;
    std::copy(std::begin(point.failedClosers), std::end(point.failedClosers),
              std::begin(failedClosers_));
    quoteLeftOpenAt_ = point.quoteLeftOpenAt;
    lostCharacters_ = point.lostCharacters;
    firstUtf8Line_ = point.firstUtf8Line;
    firstNonUtf8Line_ = point.firstNonUtf8Line;
    nulCount_ = point.nulCount;
    firstNulLine_ = point.firstNulLine;
    loneCrCount_ = point.loneCrCount;
    firstLoneCrLine_ = point.firstLoneCrLine;
    byteOrderMarkCount_ = point.byteOrderMarkCount;
    firstByteOrderMarkLine_ = point.firstByteOrderMarkLine;
}

void XTextFile::NoteNul() {
    ++nulCount_;
    if (firstNulLine_ == 0) firstNulLine_ = lineCount_ + 1;
}

// ---- quotes ----

bool XTextFile::InUtf8Character(const std::string& field, int c) {
    // The field's last three bytes, c, and the three bytes after it in the file: any character
    // that holds c begins among them.
    unsigned char bytes[7];
    const std::size_t before = std::min<std::size_t>(field.size(), 3);
    std::memcpy(bytes, field.data() + field.size() - before, before);
    std::size_t n = before;
    bytes[n++] = static_cast<unsigned char>(c);
    const std::uint32_t position = Position();
    for (int i = 0; i < 3; ++i) {
        const int next = NextByte();
        if (next < 0) break;
        bytes[n++] = static_cast<unsigned char>(next);
    }
    Seek(position, kXSeekBegin);
    for (std::size_t first = 0; first <= before; ++first) {
        const int length = Utf8Length(bytes + first, n - first);
        if (length > 0 && first + static_cast<std::size_t>(length) > before) return true;
    }
    return false;
}

bool XTextFile::FailedOnLine(char close) const {
    const auto c = static_cast<unsigned char>(close);
    return failedLineStart_ == lineStart_ && ((failedClosers_[c >> 6] >> (c & 63)) & 1) != 0;
}

bool XTextFile::IsQuote(char c, bool allowStartOnly, char& open, char& close) const {
    open = 0;
    close = 0;
    if (c == '\0') return false;
    const int index = IndexIn(openQuotes_, c);
    if (index >= openQuotes_.Length()) return false;
    if (!allowStartOnly && IndexIn(startOnlyQuotes_, c) < startOnlyQuotes_.Length()) return false;
    open = c;
    close = index < closeQuotes_.Length() ? *closeQuotes_.At(index) : c;
    return true;
}

void XTextFile::GetQuotes(XString& open, XString& close, XString& startOnly) const {
    open = openQuotes_;
    close = closeQuotes_;
    startOnly = startOnlyQuotes_;
}

void XTextFile::SetQuotes(const char* open, const char* close, const char* startOnly) {
    openQuotes_.Assign(open);
    closeQuotes_.Assign(close);
    startOnlyQuotes_.Assign(startOnly);
}

// ---- fields ----

bool XTextFile::QuoteClosesHere(const char* separators) {
    const std::uint32_t at = Position();
    bool closes = false;
    for (;;) {
        const int nbsp = NoBreakSpaceHere();
        if (nbsp > 0) {
            Seek(Position() + static_cast<std::uint32_t>(nbsp), kXSeekBegin);
            continue;
        }
        const int c = NextByte();
        if (c < 0 || c == '\n' || InSet(separators, c)) {
            closes = true;
            break;
        }
        if (c == '\r') {
            const int next = PeekByte();
            if (next < 0 || next == '\n' || crEndsLines_) {
                closes = true;
                break;
            }
            continue;  // a CR alone: a blank
        }
        if (c != ' ') break;
    }
    Seek(at, kXSeekBegin);
    return closes;
}

int XTextFile::NoBreakSpaceHere() {
    // Most fields begin with ASCII: one byte read and given back tells.
    const int first = PeekByte();
    if (first < 0x80) return 0;
    const std::uint32_t at = Position();
    unsigned char bytes[4] = {0, 0, 0, 0};
    std::size_t n = 0;
    for (; n < 4; ++n) {
        const int b = NextByte();
        if (b < 0) break;
        bytes[n] = static_cast<unsigned char>(b);
    }
    Seek(at, kXSeekBegin);
    if (Utf8Length(bytes, n) > 0) return bytes[0] == 0xC2 && bytes[1] == 0xA0 ? 2 : 0;
    const char nbsp = targetCodePage_ == platform::kCodePageMacRoman ? '\xCA' : '\xA0';
    const char c = sourceCodePage_ != 0 ? converted_[first - 0x80] : static_cast<char>(first);
    return c == nbsp ? 1 : 0;
}

void XTextFile::ReadExcelText(XString& text) {
    // ="..." with every quote inside doubled, as a spreadsheet writes a formula that gives text.
    const int n = text.Length();
    const char* chars = text.CStr();
    if (n < 3 || chars[0] != '=' || chars[1] != '"' || chars[n - 1] != '"') return;
    std::string inner;
    inner.reserve(static_cast<std::size_t>(n - 3));
    for (int i = 2; i < n - 1; ++i) {
        if (chars[i] == '"') {
            if (i + 1 >= n - 1 || chars[i + 1] != '"') return;
            ++i;
        }
        inner.push_back(chars[i]);
    }
    StoreField(text, inner);
}

#ifdef AUGURONS_TEST_HOOKS
namespace {
std::string& NoMemoryReading() {
    static std::string name;
    return name;
}
}  // namespace

void XTextFileRunOutOfMemoryReadingForTesting(const std::string& name) {
    NoMemoryReading() = name;
}
#endif

bool XTextFile::ReadField(const char* separators, XString& text, char& end, int flags) {
#ifdef AUGURONS_TEST_HOOKS
    if (!NoMemoryReading().empty() && Spec().Name() != nullptr &&
        XString(Spec().Name()).CompareNoCase(NoMemoryReading().c_str()) == 0)
        throw std::bad_alloc();
#endif
    const char* set = separators != nullptr ? separators : "";
    const bool keepQuotes = (flags & kXFieldKeepQuotes) != 0;
    const bool valueQuotes = (flags & kXFieldValueQuotes) != 0;
    // A spreadsheet doubles the quotes inside a quoted value.
    const bool doubledQuote = (flags & kXFieldDoubledQuote) != 0 || valueQuotes;

    quoteLeftOpenAt_ = 0;
    if (AtEnd()) return false;
    const bool skipBlanks =
        (flags & kXFieldKeepLeadingBlanks) == 0 && std::strchr(set, ' ') == nullptr;
    if (skipBlanks) {
        SkipSpaces();
        if (AtEnd()) return false;
    }

    int c = NextByte();
    if (c < 0) return false;  // the file ended before its known size
    // A value's no-break spaces before its quote are blanks too (the trim drops them anyway).
    // Most values begin with ASCII, which no such space does.
    while (valueQuotes && skipBlanks && c >= 0x80) {
        UnreadByte();
        const int nbsp = NoBreakSpaceHere();
        if (nbsp > 0) {
            Seek(Position() + static_cast<std::uint32_t>(nbsp), kXSeekBegin);
            SkipSpaces();
            if (AtEnd()) return false;
        }
        c = NextByte();
        if (c < 0) return false;
        if (nbsp == 0) break;
    }
    // A CR alone before the field is a blank like the ones skipped.
    while (c == '\r' && CrIsBlank()) {
        NoteLoneCr();
        if (!skipBlanks) {
            c = ' ';
            break;
        }
        SkipSpaces();
        if (AtEnd()) return false;
        c = NextByte();
        if (c < 0) return false;
    }
    int last = c;
    // The member buffer keeps its room from field to field.
    std::string& field = field_;
    field.clear();
    field.reserve(kFieldGrowStep);
    bool quoted = false;
    // A value's quoted run met a closing quote that neither closes it nor is doubled: the value
    // was not quoted. Whether the run had passed a separator by then.
    bool notQuoted = false;
    bool passedSeparator = false;
    // Directly after the opening quote or a doubled pair, where (with doubled quotes, outside a
    // value) the opening character closes the run.
    bool runFresh = false;
    char open = 0;
    char close = 0;
    // Where the quoted run that is open began, what the field held then, and the NUL bytes and
    // lone CRs noted before it (its bytes are read again when it does not close).
    std::uint32_t openedAt = 0;
    std::size_t fieldAtOpen = 0;
    int nulsAtOpen = 0;
    int firstNulLineAtOpen = 0;
    int loneCrsAtOpen = 0;
    int firstLoneCrLineAtOpen = 0;

    if (c == '\n' || c == '\r') {
        GiveBackByte();
        text.Assign("");
        end = static_cast<char>(c);
        return false;
    }
    if (InSet(set, c)) {
        if (AtEnd()) {
            text.Assign("");
            return false;
        }
        text.Assign("");
        end = static_cast<char>(c);
        if (separator_ == '\0') separator_ = static_cast<char>(c);
        return true;
    }
    if (failedLineStart_ != lineStart_) {
        failedLineStart_ = lineStart_;
        std::fill(std::begin(failedClosers_), std::end(failedClosers_), 0);
    }
    // Opens a quoted run at the byte just read when it is a quote that may open there.
    const auto opens = [&](int q, bool allowStartOnly) {
        char o = 0;
        char cl = 0;
        if (!IsQuote(static_cast<char>(q), allowStartOnly, o, cl) || FailedOnLine(cl)) return false;
        if (q >= 0x80 && InUtf8Character(field, q)) return false;
        quoted = true;
        passedSeparator = false;
        runFresh = true;
        openedAt = Position() - 1;
        fieldAtOpen = field.size();
        nulsAtOpen = nulCount_;
        firstNulLineAtOpen = firstNulLine_;
        loneCrsAtOpen = loneCrCount_;
        firstLoneCrLineAtOpen = firstLoneCrLine_;
        open = o;
        close = cl;
        if (keepQuotes) field.push_back(o);
        return true;
    };
    if (!IsDroppedByte(c)) {
        if (!opens(c, true)) field.push_back(static_cast<char>(c));
    } else if (c == 0) {
        NoteNul();
    }

    // Outside a value most bytes open no quote: the openers are a set of bits here, so that such
    // a byte is told without a call. A value's quotes open only at its start.
    std::uint64_t openers[4] = {0, 0, 0, 0};
    if (!valueQuotes) {
        for (int i = 0; i < openQuotes_.Length(); ++i) {
            const auto q = static_cast<unsigned char>(*openQuotes_.At(i));
            openers[q >> 6] |= std::uint64_t{1} << (q & 63);
        }
    }
    bool endedAtSeparator = false;
    // A byte of the field's text: a control but TAB is dropped, and a NUL counted.
    const auto keep = [&](int b) {
        if (!IsDroppedByte(b))
            field.push_back(static_cast<char>(b));
        else if (b == 0)
            NoteNul();
    };
    for (;;) {
        while ((c = NextByte()) >= 0) {
            if (c == '\n' || c == '\r') {
                if (c == '\n' || !CrIsBlank()) {
                    last = c;
                    GiveBackByte();
                    break;
                }
                NoteLoneCr();
                c = ' ';
            }
            last = c;
            const char ch = static_cast<char>(c);
            if (!quoted) {
                if (InSet(set, c)) {
                    endedAtSeparator = true;
                    break;
                }
                if (((openers[c >> 6] >> (c & 63)) & 1) != 0 && opens(c, false)) continue;
                keep(c);
                continue;
            }

            if (doubledQuote && !valueQuotes && runFresh && ch == open) {
                quoted = false;
                if (keepQuotes) field.push_back(ch);
                continue;
            }
            runFresh = false;
            if (ch == close && (c < 0x80 || !InUtf8Character(field, c))) {
                int next = NextByte();
                if (doubledQuote && next == static_cast<unsigned char>(close)) {
                    last = next;
                    field.push_back(close);
                    if (keepQuotes) {
                        field.push_back(close);
                        quoted = false;
                    } else {
                        runFresh = true;
                    }
                    continue;
                }
                if (next >= 0) UnreadByte();
                // Inside a value a quote that no separator or line end follows means the value
                // was not quoted.
                if (valueQuotes && !QuoteClosesHere(set)) {
                    notQuoted = true;
                    break;
                }
                quoted = false;
                if (keepQuotes) field.push_back(ch);
                continue;
            }
            if (InSet(set, c)) passedSeparator = true;
            keep(c);
        }
        if (!quoted) break;
        // The quote did not close on its line, or closed where no separator follows: it opened
        // nothing. It is a character of the field, which goes on after it as a field without
        // quotes does. A quote left open is named. No later quote of its kind can close on this
        // line where this one read past a separator to learn it, so that no line is read again
        // for each of its fields.
        if (!notQuoted && quoteLeftOpenAt_ == 0)
            quoteLeftOpenAt_ = static_cast<int>(openedAt - std::min(openedAt, lineStart_)) + 1;
        if (!notQuoted || passedSeparator) {
            const auto failed = static_cast<unsigned char>(close);
            failedClosers_[failed >> 6] |= std::uint64_t{1} << (failed & 63);
        }
        notQuoted = false;
        field.resize(fieldAtOpen);
        field.push_back(open);
        nulCount_ = nulsAtOpen;
        firstNulLine_ = firstNulLineAtOpen;
        loneCrCount_ = loneCrsAtOpen;
        firstLoneCrLine_ = firstLoneCrLineAtOpen;
        quoted = false;
        last = static_cast<unsigned char>(open);
        Seek(openedAt + 1, kXSeekBegin);
    }

    Decode(field);
    StoreField(text, field);
    end = static_cast<char>(last);
    // Only a real separator is learned: a field ended by the line end or the end of the file
    // says nothing about how the file separates its fields.
    if (separator_ == '\0' && endedAtSeparator) separator_ = static_cast<char>(last);
    return true;
}

bool XTextFile::ReadFieldUntil(XString& text, char& end, int flags, const char* separators) {
    return ReadField(separators, text, end, flags);
}

bool XTextFile::ReadFieldUntilLower(XString& text, char& end, int flags, const char* separators) {
    if (!ReadFieldUntil(text, end, flags, separators)) return false;
    text.ToLower();
    return true;
}

bool XTextFile::ReadFieldTo(XString& text, char& end, int flags) {
    const char set[2] = {end, '\0'};
    return ReadField(set, text, end, flags);
}

bool XTextFile::ReadFieldToLower(XString& text, char& end, int flags) {
    if (!ReadFieldTo(text, end, flags)) return false;
    text.ToLower();
    return true;
}

bool XTextFile::ReadFieldToUpper(XString& text, char& end, int flags) {
    if (!ReadFieldTo(text, end, flags)) return false;
    text.ToUpper();
    return true;
}

bool XTextFile::ReadTrimmedField(XString& text, int flags) {
    const char own[2] = {separator_, '\0'};
    const char* set = separator_ != '\0' ? own : ",\t";
    char end = 0;
    bool read = ReadField(set, text, end, flags);
    TrimField(text);
    if ((flags & kXFieldValueQuotes) != 0 && text.Length() > 2 && *text.CStr() == '=')
        ReadExcelText(text);
    return read;
}

void XTextFile::TrimField(XString& text) const {
    text.Trim();
    // A no-break space at either end is a blank too; most fields have none, and cost no copy.
    const char nbsp = targetCodePage_ == platform::kCodePageMacRoman ? '\xCA' : '\xA0';
    const int n = text.Length();
    const char* chars = text.CStr();
    if (n == 0 || (chars[0] != nbsp && chars[n - 1] != nbsp)) return;
    const auto blank = [nbsp](char c) {
        return c == nbsp || platform::AsciiIsSpace(static_cast<unsigned char>(c));
    };
    int from = 0;
    int to = n;
    while (from < to && blank(chars[from])) ++from;
    while (to > from && blank(chars[to - 1])) --to;
    const std::string kept(chars + from, static_cast<std::size_t>(to - from));
    StoreField(text, kept);
}

bool XTextFile::ReadFixedField(XString& text, int n) {
    quoteLeftOpenAt_ = 0;
    std::string field;
    bool any = false;
    if (n <= 0) {
        any = !AtLineEnd();
    } else {
        field.reserve(static_cast<std::size_t>(n < 1024 ? n : 1024));
        int characters = 0;
        for (;;) {
            int c = NextByte();
            if (c < 0) break;
            // The width counts characters: a byte that continues a UTF-8 character belongs to
            // the character before it.
            const bool continues =
                c >= 0x80 && c <= 0xBF && !field.empty() && InUtf8Character(field, c);
            const bool lineEnd = c == '\n' || (c == '\r' && !CrIsBlank());
            if (lineEnd || (characters == n && !continues)) {
                GiveBackByte();
                break;
            }
            if (c == 0) {
                NoteNul();
            } else if (c == '\r') {
                NoteLoneCr();
                field.push_back(' ');
            } else {
                field.push_back(static_cast<char>(c));
            }
            if (!continues) ++characters;
        }
        any = characters > 0;
    }
    // A fixed-width column is text of the file like a delimited one.
    Decode(field);
    StoreField(text, field);
    TrimField(text);
    return any;
}

void XTextFile::ConvertCodePage(XString& text) {
    std::string bytes(text.CStr());
    Decode(bytes);
    StoreField(text, bytes);
}

void XTextFile::Decode(std::string& bytes) {
    std::size_t i = FirstHighByte(bytes);
    const std::size_t n = bytes.size();
    if (i == n) return;
    const int line = lineCount_ + 1;
    auto* p = reinterpret_cast<unsigned char*>(&bytes[0]);
    // Every character takes no more bytes than it was read from: the text shrinks in place.
    std::size_t out = i;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            p[out++] = c;
            ++i;
            continue;
        }
        const int length = Utf8Length(p + i, n - i);
        char b;
        if (length > 0) {
            b = CharacterIn(targetCodePage_, Utf8Value(p + i, length));
            if (firstUtf8Line_ == 0) firstUtf8Line_ = line;
            i += static_cast<std::size_t>(length);
        } else {
            b = sourceCodePage_ != 0 ? converted_[c - 0x80] : static_cast<char>(c);
            if (firstNonUtf8Line_ == 0) firstNonUtf8Line_ = line;
            ++i;
        }
        // The bytes above 0x7F are never '?': one there is a character the code page lacks.
        if (b == '?') lostCharacters_ = true;
        p[out++] = static_cast<unsigned char>(b);
    }
    bytes.resize(out);
}
