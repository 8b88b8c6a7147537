/*
 * Cuts a name into four parts, either by a pattern or by rules about commas, blanks and
 * salutations. SetPattern turns the pattern into part kinds, lengths and the literals around them,
 * and sets the two flags that choose how Split works. Split hands free form to XNameSplitFreeForm;
 * otherwise it walks the parts from left to right with one position in the source, cutting by
 * length when the pattern has no literals and at literal characters when it has. GetPart maps a
 * part to the caller's output.
 */
#include "core/xnameformat.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/xstrutil.h"
#include "platform/ascii.h"

namespace {

int PartKindOf(char c) {
    switch (platform::AsciiToUpperChar(c)) {
        case 'L':
            return kXNamePartLast;
        case 'F':
            return kXNamePartFirst;
        case 'M':
            return kXNamePartMiddle;
        case 'S':
            return kXNamePartSuffix;
        default:
            return kXNamePartNone;
    }
}

void AssignBytes(XString& out, const std::string& text) {
    out.AssignN(text.data(), static_cast<int>(text.size()));
}

std::string Trimmed(const std::string& text) {
    XString s;
    AssignBytes(s, text);
    s.Trim();
    return std::string(s.CStr(), static_cast<std::size_t>(s.Length()));
}

bool BeginsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool BeginsWithNoCase(const std::string& text, const char* prefix) {
    // The helper returns 0 for a match, in the manner of strcmp.
    return XStrStartsWithNoCase(text.c_str(), prefix) == 0;
}

bool EqualsNoCase(const std::string& text, const char* other) {
    return text.size() == std::strlen(other) && BeginsWithNoCase(text, other);
}

// A word that stands for a salutation before a name.
bool IsTitleWord(const std::string& word) {
    return BeginsWith(word, "Mr.") || XStringIsTitle(XString(word.c_str()));
}

}  // namespace

bool XStringIsTitle(const XString& text) {
    static const char* const kTitles[] = {"Mr", "Ms.", "Ms", "Mrs.", "Mrs", "Miss", "Dr.", "Dr"};
    for (const char* title : kTitles) {
        if (text.StartsWith(title) == 0) return true;
    }
    return false;
}

// ---- XNameFormat ----

XNameFormat::XNameFormat(const char* pattern) {
    SetPattern(pattern);
}

XNameFormat::~XNameFormat() = default;

int XNameFormat::ReadPartLength(const char*& cursor) {
    int length = 0;
    while (platform::AsciiIsDigit(static_cast<unsigned char>(*cursor))) {
        length = length * 10 + (*cursor - '0');
        // Cutting after each digit keeps the next multiplication far from int overflow, however
        // many digits follow.
        if (length > kXNameMaxPartLength) length = kXNameMaxPartLength;
        ++cursor;
    }
    return length;
}

bool XNameFormat::SetPattern(const char* pattern) {
    for (int i = 0; i < kXNameMaxParts; ++i) {
        kinds_[i] = kXNamePartNone;
        lengths_[i] = 0;
    }
    for (int i = 0; i <= kXNameMaxParts; ++i) {
        literals_[i].Assign("");
        literalCounts_[i] = 0;
    }
    // These two flags are the state of an empty pattern; a pattern of literals alone also leaves
    // freeForm_ true, and Split tests that flag first.
    freeForm_ = true;
    fixed_ = false;
    if (pattern == nullptr || *pattern == '\0') return false;

    fixed_ = true;
    int part = 0;
    bool found = false;
    const char* p = pattern;
    while (*p != '\0') {
        const int kind = PartKindOf(*p);
        if (kind != kXNamePartNone) {
            freeForm_ = false;
            found = true;
            // Stops at a fifth part letter, so part never exceeds 4, the last valid index of
            // literals_.
            if (part == kXNameMaxParts) break;
            ++p;
            kinds_[part] = kind;
            lengths_[part] = ReadPartLength(p);
            ++part;
            continue;
        }
        const char literal[2] = {*p, '\0'};
        // Literals collect under the index of the part that comes next: "L, F M" stores ", " at 1
        // and " " at 2.
        literals_[part].Append(literal);
        ++literalCounts_[part];
        fixed_ = false;
        ++p;
    }
    return found;
}

XString* XNameFormat::GetPart(int index, XString& last, XString& first, XString& middle,
                              XString& suffix, int& length) const {
    length = 0;
    if (index < 0 || index >= kXNameMaxParts) return nullptr;
    length = lengths_[index];
    switch (kinds_[index]) {
        case kXNamePartLast:
            return &last;
        case kXNamePartFirst:
            return &first;
        case kXNamePartMiddle:
            return &middle;
        case kXNamePartSuffix:
            return &suffix;
        default:
            return nullptr;
    }
}

void XNameFormat::Split(XString& last, XString& first, XString& middle, XString& suffix,
                        const char* source) const {
    // The outputs are emptied before source is read, so source must not point into one of them.
    last.Assign("");
    first.Assign("");
    middle.Assign("");
    suffix.Assign("");
    if (freeForm_) {
        XNameSplitFreeForm(last, first, middle, suffix, source);
        return;
    }
    const char* src = source != nullptr ? source : "";
    const std::size_t size = std::strlen(src);
    std::size_t pos = 0;

    if (fixed_) {
        for (int i = 0; i < kXNameMaxParts; ++i) {
            int length = 0;
            XString* out = GetPart(i, last, first, middle, suffix, length);
            if (out == nullptr) continue;
            // Taking no more than what remains keeps pos within size, so the unsigned subtraction
            // cannot wrap. "L20F15" gives the first 20 characters to last and the next 15 to
            // first; a part without a length takes none.
            const std::size_t take = std::min(static_cast<std::size_t>(length), size - pos);
            out->AssignN(src + pos, static_cast<int>(take));
            out->Trim();
            pos += take;
        }
        return;
    }

    for (int i = 0; i < kXNameMaxParts; ++i) {
        // Skips the literal before the part character by character, each one being optional and
        // allowed to repeat. With "L, F", the source "Smith,,  Al" still gives "Al" as the first
        // name.
        const XString& before = literals_[i];
        for (int k = 0; k < before.Length(); ++k) {
            while (pos < size && src[pos] == *before.At(k)) ++pos;
        }
        int length = 0;
        XString* out = GetPart(i, last, first, middle, suffix, length);
        if (out == nullptr) continue;
        const XString& after = literals_[i + 1];
        // The part ends at whichever character of the following literal comes first, not at the
        // literal as a whole. When that literal is empty, the part runs to the end of the source.
        std::size_t runEnd = pos;
        while (runEnd < size && std::memchr(after.CStr(), src[runEnd],
                                            static_cast<std::size_t>(after.Length())) == nullptr)
            ++runEnd;
        std::size_t take = runEnd - pos;
        if (length > 0 && static_cast<std::size_t>(length) < take)
            take = static_cast<std::size_t>(length);
        out->AssignN(src + pos, static_cast<int>(take));
        // Moves past the whole run even when the length cut it short: "L5, F" on "Johnson, Al"
        // gives "Johns" and "Al", and the "on" is dropped.
        pos = runEnd;
    }
}

// ---- free form ----

void XNameSplitFreeForm(XString& last, XString& first, XString& middle, XString& title,
                        const char* source) {
    // Works on a copy and assigns the outputs last, so here source may point into one of them.
    const std::string src = source != nullptr ? source : "";
    std::string l, f, m, t;
    const std::size_t comma = src.find(',');
    const std::size_t blank = src.find(' ');

    if (comma != std::string::npos) {
        l = src.substr(0, comma);
        const std::string rest = Trimmed(src.substr(comma + 1));
        const std::size_t restBlank = rest.find(' ');
        if (restBlank == std::string::npos) {
            f = rest;
        } else {
            const std::string word = rest.substr(0, restBlank);
            const std::string after = rest.substr(restBlank + 1);
            // "Smith, Dr. John Paul" arrives here with the word "Dr." and gives title "Dr.", first
            // "John", middle "Paul".
            if (IsTitleWord(word)) {
                t = word;
                const std::size_t afterBlank = after.find(' ');
                if (afterBlank == std::string::npos) {
                    f = after;
                } else {
                    f = after.substr(0, afterBlank);
                    m = after.substr(afterBlank + 1);
                }
            } else {
                f = word;
                m = after;
            }
        }
    } else if (blank != std::string::npos) {
        const std::string word = src.substr(0, blank);
        const std::string rest = src.substr(blank + 1);
        bool done = false;
        if (IsTitleWord(word)) {
            t = word;
            const std::size_t restBlank = rest.find(' ');
            if (restBlank == std::string::npos) {
                // A title and one more word, as in "Mr. Smith", make that word the last name and
                // leave the first name empty.
                l = rest;
                done = true;
            } else {
                f = rest.substr(0, restBlank);
                l = rest.substr(restBlank + 1);
            }
        } else {
            f = word;
            l = rest;
        }
        if (!done) {
            // This finds the first blank of l, so one word goes to the middle name and the rest
            // stays in the last: "John Paul van Dyke" gives middle "Paul", last "van Dyke".
            const std::size_t lastBlank = l.find(' ');
            if (lastBlank != std::string::npos) {
                m = l.substr(0, lastBlank);
                l = l.substr(lastBlank + 1);
            }
        }
    } else {
        l = src;
    }

    // Catches salutations that the case-sensitive test passed over or that stand alone after the
    // comma: "Smith, mrs" first puts "mrs" in f, and it becomes the title here.
    if (t.empty() &&
        (BeginsWithNoCase(f, "mr") || BeginsWithNoCase(f, "mrs") || BeginsWithNoCase(f, "ms") ||
         EqualsNoCase(f, "miss") || EqualsNoCase(f, "dr") || EqualsNoCase(f, "dr."))) {
        t = f;
        f.clear();
    }
    AssignBytes(last, l);
    AssignBytes(first, f);
    AssignBytes(middle, m);
    AssignBytes(title, t);
}
