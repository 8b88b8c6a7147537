#pragma once
// Splits one name field into last, first, middle and suffix (or title) parts, by a small pattern
// or, without one, by free-form rules.
//
// Pattern language: the letters L (last), F (first), M (middle) and S (suffix), in either case,
// each optionally followed by a length in decimal digits, name up to four parts in the order they
// come; a fifth part letter and everything after it are ignored. Any other character is a
// literal that separates parts. A pattern of part letters only ("L20F15") cuts the source by the
// lengths; a pattern with literals ("L, F M") cuts it at the literals, a length then keeping only
// the first characters of its part ("L5, F"). A pattern without part letters (the empty one
// included) means free form.
#include "core/xstring.h"

constexpr int kXNamePartNone = -1;
constexpr int kXNamePartLast = 0;
constexpr int kXNamePartFirst = 1;
constexpr int kXNamePartMiddle = 2;
constexpr int kXNamePartSuffix = 3;

constexpr int kXNameMaxParts = 4;
// Lengths read from a pattern are cut to this.
constexpr int kXNameMaxPartLength = 32767;

class XNameFormat {
public:
    explicit XNameFormat(const char* pattern = nullptr);
    ~XNameFormat();

    // Null is the empty pattern. True when the pattern names at least one part.
    bool SetPattern(const char* pattern);
    // The decimal digits at the cursor (0 when there are none), cut to kXNameMaxPartLength; the
    // cursor moves past them.
    static int ReadPartLength(const char*& cursor);
    // The output that part index selects (null for an index outside 0 to 3 or a part that is
    // not defined) and the part's length.
    XString* GetPart(int index, XString& last, XString& first, XString& middle, XString& suffix,
                     int& length) const;
    // All four outputs are emptied first. In free form the fourth output receives the title.
    // Fixed parts are trimmed; parts cut at literals are not. Never reads past the source's end;
    // null is the empty source.
    void Split(XString& last, XString& first, XString& middle, XString& suffix,
               const char* source) const;

    bool IsFixed() const { return fixed_; }
    bool IsFreeForm() const { return freeForm_; }
    int PartKind(int index) const { return kinds_[index]; }      // index 0 to 3
    int PartLength(int index) const { return lengths_[index]; }  // index 0 to 3
    // Literal i (0 to 4): the characters before part i; literal 4 those after the fourth part.
    const XString& Literal(int index) const { return literals_[index]; }

private:
    XString literals_[kXNameMaxParts + 1];
    int literalCounts_[kXNameMaxParts + 1];
    bool fixed_ = false;
    bool freeForm_ = true;
    int kinds_[kXNameMaxParts];
    int lengths_[kXNameMaxParts];
};

// The free-form rules: "Last, [Title] First [Middle]" when the source holds a comma, else
// "[Title] First [Middle] Last", a single word being the last name. A first name that reads as a
// salutation ("mr", "mrs", "ms" at its start ignoring case, or "miss", "dr", "dr." ignoring case)
// becomes the title when there is none. All four outputs are set; null is the empty source.
void XNameSplitFreeForm(XString& last, XString& first, XString& middle, XString& title,
                        const char* source);

// True when the text begins (case-sensitively) with one of "Mr", "Ms.", "Ms", "Mrs.", "Mrs",
// "Miss", "Dr.", "Dr" ("Drake" is one too).
bool XStringIsTitle(const XString& text);
