#include "core/xtextfile.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/xexception.h"
#include "platform/codepage.h"
#include "platform/oserror.h"

namespace {

// How much of the file's start decides the line ends.
constexpr std::uint32_t kDetectBytes = 1023;
constexpr std::size_t kFieldGrowStep = 255;

bool IsLineEndByte(int c) {
    return c == '\r' || c == '\n';
}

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

// Whether a run of bytes is UTF-8, read piece by piece: no stray or missing continuation byte, no
// overlong form, no surrogate, nothing above U+10FFFF. Notes whether any character took more
// than one byte.
class Utf8Check {
public:
    void Take(const unsigned char* bytes, std::size_t n) {
        std::size_t i = 0;
        while (i < n && valid_) {
            // Between characters, ASCII (the bulk of any extract) is passed over eight bytes at
            // a time.
            if (pending_ == 0) {
                std::uint64_t word;
                while (n - i >= sizeof word) {
                    std::memcpy(&word, bytes + i, sizeof word);
                    if ((word & 0x8080808080808080ull) != 0) break;
                    i += sizeof word;
                }
                if (i == n) break;
            }
            Take(bytes[i++]);
        }
    }
    // True when the bytes were UTF-8 to their end and held a character of several bytes.
    bool IsUtf8Text() const { return valid_ && pending_ == 0 && multiByte_; }
    bool Invalid() const { return !valid_; }

private:
    void Take(unsigned char c) {
        if (pending_ > 0) {
            if (c < low_ || c > high_) {
                valid_ = false;
                return;
            }
            low_ = 0x80;
            high_ = 0xBF;
            --pending_;
            return;
        }
        if (c < 0x80) return;
        multiByte_ = true;
        low_ = 0x80;
        high_ = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            pending_ = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            pending_ = 2;
            if (c == 0xE0) low_ = 0xA0;   // overlong
            if (c == 0xED) high_ = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            pending_ = 3;
            if (c == 0xF0) low_ = 0x90;   // overlong
            if (c == 0xF4) high_ = 0x8F;  // beyond U+10FFFF
        } else {
            valid_ = false;
        }
    }

    bool valid_ = true;
    bool multiByte_ = false;
    int pending_ = 0;
    unsigned char low_ = 0x80;
    unsigned char high_ = 0xBF;
};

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
    // Spreadsheet programs start UTF-8 text with a byte-order mark: the text is read as UTF-8
    // and becomes narrow text; the mark itself is no data.
    // Text editors and many exporters write UTF-8 without a mark: a file whose bytes are all
    // UTF-8 and hold at least one character of several bytes is UTF-8 too (Windows-1252 or Mac
    // text that happens to be valid UTF-8 that way is most unlikely), wherever that character
    // stands in the file.
    bool utf8 = false;
    if (got >= 3 && std::memcmp(start, "\xEF\xBB\xBF", 3) == 0) {
        utf8 = true;
        Seek(3, kXSeekBegin);
    } else {
        Utf8Check check;
        check.Take(reinterpret_cast<const unsigned char*>(start), got);
        Seek(got, kXSeekBegin);
        std::string piece(65536, '\0');
        while (!check.Invalid()) {
            std::uint32_t n = static_cast<std::uint32_t>(piece.size());
            Read(&piece[0], n);
            if (n == 0) break;
            check.Take(reinterpret_cast<const unsigned char*>(piece.data()), n);
        }
        utf8 = check.IsUtf8Text();
        Seek(0, kXSeekBegin);
    }
    if (utf8) {
        sourceCodePage_ = platform::kCodePageUtf8;
        targetCodePage_ = platform::kCodePageWindows1252;
    }
    lineStart_ = Position();
    quoteLeftOpenAt_ = 0;
    if (expectedLineEnd_ == kXLineEndNone) return;

    if (got > 3 && std::memcmp(start, "\xEF\xBB\xBF", 3) == 0) {
        detectedLineEnd_ = kXLineEndLf;
    } else {
        const std::string text(start, ::strnlen(start, got));
        // The pair straddling the window's edge is a CR LF too (unless a NUL ended the text).
        if (text.find("\r\n") != std::string::npos || (pairAtEdge && text.size() == got))
            detectedLineEnd_ = kXLineEndCrLf;
        else if (text.find('\r') != std::string::npos)
            detectedLineEnd_ = kXLineEndCr;
        else if (text.find('\n') != std::string::npos)
            detectedLineEnd_ = kXLineEndLf;
    }

    if (utf8) return;
    if (expectedLineEnd_ == kXLineEndCrLf && detectedLineEnd_ == kXLineEndCr) {
        sourceCodePage_ = platform::kCodePageMacRoman;
        targetCodePage_ = platform::kCodePageWindows1252;
    } else if (expectedLineEnd_ == kXLineEndCr && detectedLineEnd_ == kXLineEndCrLf) {
        sourceCodePage_ = platform::kCodePageWindows1252;
        targetCodePage_ = platform::kCodePageMacRoman;
    }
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

bool XTextFile::AtLineEnd() {
    int c = PeekByte();
    return c < 0 || IsLineEndByte(c);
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

int XTextFile::SkipRestOfLine() {
    int skipped = 0;
    for (;;) {
        int c = NextByte();
        if (c < 0) break;
        if (IsLineEndByte(c)) {
            UnreadByte();
            break;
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
            ++ends;
            int next = NextByte();
            if (next >= 0 && next != '\n') UnreadByte();
        } else {
            UnreadByte();
            break;
        }
    }
    lineCount_ += ends;
    if (ends > 0) lineStart_ = Position();
    return ends;
}

// ---- quotes ----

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

bool XTextFile::ReadField(const char* separators, XString& text, char& end, int flags) {
    const char* set = separators != nullptr ? separators : "";
    const bool keepQuotes = (flags & kXFieldKeepQuotes) != 0;
    const bool doubledQuote = (flags & kXFieldDoubledQuote) != 0;

    quoteLeftOpenAt_ = 0;
    if (AtEnd()) return false;
    if ((flags & kXFieldKeepLeadingBlanks) == 0 && std::strchr(set, ' ') == nullptr) {
        SkipSpaces();
        if (AtEnd()) return false;
    }

    int c = NextByte();
    if (c < 0) return false;  // the file ended before its known size
    int last = c;
    // The member buffer keeps its room from field to field.
    std::string& field = field_;
    field.clear();
    field.reserve(kFieldGrowStep);
    bool quoted = false;
    // Directly after the opening quote or a doubled pair, where (with doubled quotes) the
    // opening character closes the run.
    bool runFresh = false;
    char open = 0;
    char close = 0;
    // Where the quoted run that is open began.
    std::uint32_t openedAt = 0;

    if (IsLineEndByte(c)) {
        UnreadByte();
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
    if (!IsDroppedByte(c)) {
        if (IsQuote(static_cast<char>(c), true, open, close)) {
            quoted = true;
            runFresh = true;
            openedAt = Position() - 1;
            if (keepQuotes) field.push_back(static_cast<char>(c));
        } else {
            field.push_back(static_cast<char>(c));
        }
    }

    // Most bytes open no quote: the openers are a set of bits here, so that such a byte is
    // told without a call.
    std::uint64_t openers[4] = {0, 0, 0, 0};
    for (int i = 0; i < openQuotes_.Length(); ++i) {
        const auto q = static_cast<unsigned char>(*openQuotes_.At(i));
        openers[q >> 6] |= std::uint64_t{1} << (q & 63);
    }
    bool endedAtSeparator = false;
    while ((c = NextByte()) >= 0) {
        last = c;
        if (IsLineEndByte(c)) {
            UnreadByte();
            break;
        }
        const char ch = static_cast<char>(c);
        if (!quoted) {
            if (c == 0 || InSet(set, c)) {
                endedAtSeparator = c != 0;
                break;
            }
            char o = 0;
            char cl = 0;
            if (((openers[c >> 6] >> (c & 63)) & 1) != 0 && IsQuote(ch, false, o, cl)) {
                quoted = true;
                runFresh = true;
                openedAt = Position() - 1;
                open = o;
                close = cl;
                if (keepQuotes) field.push_back(ch);
                continue;
            }
            if (!IsDroppedByte(c)) field.push_back(ch);
            continue;
        }

        if (doubledQuote && runFresh && ch == open) {
            quoted = false;
            if (keepQuotes) field.push_back(ch);
            continue;
        }
        runFresh = false;
        if (ch == close) {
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
            quoted = false;
            if (keepQuotes) field.push_back(ch);
            continue;
        }
        if (!IsDroppedByte(c)) field.push_back(ch);
    }

    // A quoted run never spans lines: one still open took the rest of the line.
    if (quoted) quoteLeftOpenAt_ = static_cast<int>(openedAt - std::min(openedAt, lineStart_)) + 1;
    StoreField(text, field);
    ConvertCodePage(text);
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
    text.Trim();
    return read;
}

bool XTextFile::ReadFixedField(XString& text, int n) {
    quoteLeftOpenAt_ = 0;
    std::string field;
    bool any = false;
    if (n <= 0) {
        any = !AtLineEnd();
    } else {
        field.reserve(static_cast<std::size_t>(n < 1024 ? n : 1024));
        // The width counts characters: in UTF-8 text the bytes that continue a character
        // (0x80-0xBF) belong to the character before them.
        const bool utf8 = sourceCodePage_ == platform::kCodePageUtf8;
        int characters = 0;
        for (;;) {
            int c = NextByte();
            if (c < 0) break;
            const bool continues = utf8 && (c & 0xC0) == 0x80 && !field.empty();
            if (IsLineEndByte(c) || (characters == n && !continues)) {
                UnreadByte();
                break;
            }
            field.push_back(static_cast<char>(c));
            if (!continues) ++characters;
        }
        any = !field.empty();
    }
    StoreField(text, field);
    // A fixed-width column is text of the file like a delimited one.
    ConvertCodePage(text);
    text.Trim();
    return any;
}

void XTextFile::ConvertCodePage(XString& text) const {
    if (sourceCodePage_ == 0 || targetCodePage_ == 0) return;
    const int length = static_cast<int>(std::strlen(text.CStr()));
    const bool utf8 = sourceCodePage_ == platform::kCodePageUtf8;
    QString wide;
    if (!platform::ToUnicode(sourceCodePage_, QByteArray(text.CStr(), length), &wide))
        throw XConversionError("XString::WinToWChar error", platform::kErrInvalidParameter);
    if (utf8) {
        const QByteArray narrow = platform::QtToNarrow(wide);
        // Every character the code page lacks became a '?' of its own.
        if (narrow.count('?') != wide.count(QLatin1Char('?'))) lostCharacters_ = true;
        text.Assign(narrow.constData());
        return;
    }
    QByteArray narrow;
    if (!platform::FromUnicode(targetCodePage_, wide, &narrow))
        throw XConversionError("XString::WinToWChar error", platform::kErrInvalidParameter);
    // A character the target code page lacks became a '?' of its own (a Mac Roman ∞ read as
    // Windows-1252, for one).
    if (narrow.count('?') != wide.count(QLatin1Char('?'))) lostCharacters_ = true;
    text.AssignN(narrow.constData(), narrow.size());
}
