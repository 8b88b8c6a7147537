#include "core/xpseudonyms.h"

#include <QMessageAuthenticationCode>

#include <algorithm>
#include <random>
#include <vector>

#include "core/xexception.h"
#include "core/xtextscramble.h"
#include "platform/ascii.h"

namespace {

constexpr int kSecretBytes = 32;

// The bounds of the value without its surrounding blanks.
void TrimmedRange(const XString& value, int* first, int* end) {
    int a = 0;
    int b = value.Length();
    const auto blank = [&](int i) {
        const char c = *value.At(i);
        return c == ' ' || c == '\t';
    };
    while (a < b && blank(a)) ++a;
    while (b > a && blank(b - 1)) --b;
    *first = a;
    *end = b;
}

// The characters a drawn position takes: plain ones first; where a shape's plain values are all
// taken, every letter and digit of Windows-1252 that the import tells apart (ASCII case folded).
const std::string& PlainLetters() {
    static const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return letters;
}
const std::string& PlainDigits() {
    static const std::string digits = "0123456789";
    return digits;
}
const std::string& WideLetters() {
    static const std::string letters = [] {
        std::string all = PlainLetters();
        for (int c = 0x80; c <= 0xFF; ++c) {
            const char text[2] = {static_cast<char>(c), '\0'};
            int length = 1;
            const XCharClass kind = XTextCharClass(XString(text), 0, &length);
            if (kind == XCharClass::kUpper || kind == XCharClass::kLower)
                all += static_cast<char>(c);
        }
        return all;
    }();
    return letters;
}
const std::string& WideDigits() {
    static const std::string digits = "0123456789\xB9\xB2\xB3";
    return digits;
}

std::string Folded(const XString& value) {
    int first = 0;
    int end = 0;
    TrimmedRange(value, &first, &end);
    std::string folded(value.At(first), static_cast<std::size_t>(end - first));
    for (char& c : folded)
        c = static_cast<char>(platform::AsciiToUpper(static_cast<unsigned char>(c)));
    return folded;
}

}  // namespace

XPseudonyms::XPseudonyms() = default;

XPseudonyms& XPseudonyms::Run() {
    static XPseudonyms run;
    return run;
}

QByteArray XNewSecret(int bytes) {
    QByteArray secret(bytes, '\0');
    std::random_device device;
    for (int i = 0; i < bytes; i += 4) {
        const std::uint32_t draw = device();
        for (int j = 0; j < 4 && i + j < bytes; ++j)
            secret[i + j] = static_cast<char>((draw >> (8 * j)) & 0xFF);
    }
    return secret;
}

void XPseudonyms::Begin() {
    BeginWith(XNewSecret(kSecretBytes));
}

void XPseudonyms::BeginWith(const QByteArray& secret) {
    secret_ = secret;
    given_.clear();
    taken_.clear();
    keys_.clear();
    keyFolds_.clear();
}

XString XPseudonyms::Make(const XString& value, const std::string& folded) {
    if (secret_.isEmpty()) secret_ = XNewSecret(kSecretBytes);
    int first = 0;
    int end = 0;
    TrimmedRange(value, &first, &end);
    // Drawn from the folded value, with the letter case of each position put back: values the
    // import takes for one get pseudonyms it takes for one.
    const auto known = given_.find(folded);
    const std::string drawn = known != given_.end() ? known->second : Draw(folded);
    if (known == given_.end()) given_.emplace(folded, drawn);

    std::string pseudonym(value.CStr(), static_cast<std::size_t>(first));
    for (int i = first; i < end; ++i) {
        const unsigned char original = static_cast<unsigned char>(*value.At(i));
        char c = drawn[static_cast<std::size_t>(i - first)];
        int length = 1;
        const XCharClass kind = XTextCharClass(value, i, &length);
        if (kind == XCharClass::kLower || (length == 1 && platform::AsciiIsLower(original)))
            c = static_cast<char>(platform::AsciiToLower(static_cast<unsigned char>(c)));
        pseudonym += c;
        for (int j = 1; j < length && i + j < end; ++j) {
            pseudonym += static_cast<char>(platform::AsciiToLower(
                static_cast<unsigned char>(drawn[static_cast<std::size_t>(i + j - first)])));
        }
        i += length - 1;
    }
    // A shape used up to its last value made the pseudonym longer.
    pseudonym.append(drawn, static_cast<std::size_t>(end - first), std::string::npos);
    pseudonym.append(value.At(end), static_cast<std::size_t>(value.Length() - end));
    return XString(pseudonym.c_str());
}

std::string XPseudonyms::Draw(const std::string& folded) {
    // The positions drawn, with the characters each may take: a digit for a digit, a letter for
    // a letter (each byte of a UTF-8 letter too); any other character stays.
    std::string candidate = folded;
    std::vector<int> positions;
    std::vector<bool> digit;
    {
        const XString text(folded.c_str());
        for (int i = 0; i < text.Length();) {
            int length = 1;
            const XCharClass kind = XTextCharClass(text, i, &length);
            if (kind != XCharClass::kOther) {
                for (int j = i; j < i + length; ++j) {
                    positions.push_back(j);
                    digit.push_back(kind == XCharClass::kDigit);
                }
            }
            i += length;
        }
    }
    const std::size_t count = positions.size();
    const auto claim = [&](const std::string& key) { return taken_.insert(key).second; };

    // One keyed hash of the value per attempt, stretched by hashing the short result: the work
    // grows with the value's length, not with its square.
    QByteArray stream;
    std::size_t used = 0;
    const auto reseed = [&](std::uint32_t attempt) {
        QMessageAuthenticationCode code(QCryptographicHash::Sha256, secret_);
        const char counter[5] = {'v', static_cast<char>(attempt), static_cast<char>(attempt >> 8),
                                 static_cast<char>(attempt >> 16),
                                 static_cast<char>(attempt >> 24)};
        code.addData(counter, 5);
        code.addData(folded.data(), static_cast<int>(folded.size()));
        const QByteArray seed = code.result();
        stream.clear();
        used = 0;
        for (std::uint32_t block = 0; stream.size() < 2 * static_cast<int>(count) + 8; ++block) {
            QMessageAuthenticationCode more(QCryptographicHash::Sha256, secret_);
            const char index[5] = {'s', static_cast<char>(block), static_cast<char>(block >> 8),
                                   static_cast<char>(block >> 16), static_cast<char>(block >> 24)};
            more.addData(index, 5);
            more.addData(seed);
            stream += more.result();
        }
    };
    const auto draw = [&](unsigned n) {
        const unsigned v = static_cast<unsigned char>(stream[static_cast<int>(used)]) |
                           (static_cast<unsigned char>(stream[static_cast<int>(used) + 1]) << 8);
        used += 2;
        return v % n;
    };

    // A few draws from A-Z and 0-9: what nearly every value gets.
    constexpr std::uint32_t kDraws = 16;
    for (std::uint32_t attempt = 0; attempt < kDraws; ++attempt) {
        reseed(attempt);
        for (std::size_t p = 0; p < count; ++p) {
            const unsigned n = digit[p] ? 10u : 26u;
            candidate[static_cast<std::size_t>(positions[p])] =
                static_cast<char>((digit[p] ? '0' : 'A') + draw(n));
        }
        if (claim(candidate)) return candidate;
    }

    // The shape is nearly used up: its values in turn, from a drawn start, first in A-Z and 0-9
    // and then in every letter and digit of Windows-1252, so that a shape whose plain space is
    // used up still gets a pseudonym of its length. Among taken_.size() + 1 distinct candidates
    // one is free, which bounds each walk.
    const std::string* alphabets[2][2] = {{&PlainLetters(), &PlainDigits()},
                                          {&WideLetters(), &WideDigits()}};
    reseed(kDraws);
    for (const auto& alphabet : alphabets) {
        // The size of the space, saturated: only its low part is walked.
        constexpr std::uint64_t kCap = std::uint64_t{1} << 62;
        std::uint64_t space = 1;
        for (std::size_t p = 0; p < count && space < kCap; ++p)
            space = std::min<std::uint64_t>(kCap, space * alphabet[digit[p] ? 1 : 0]->size());
        const std::uint64_t start =
            (static_cast<std::uint64_t>(draw(1u << 16)) << 16 | draw(1u << 16)) % space;
        const std::uint64_t walk = std::min<std::uint64_t>(space, taken_.size() + 1);
        for (std::uint64_t step = 0; step < walk; ++step) {
            std::uint64_t index = (start + step) % space;
            for (std::size_t p = 0; p < count; ++p) {
                const std::string& letters = *alphabet[digit[p] ? 1 : 0];
                candidate[static_cast<std::size_t>(positions[p])] =
                    letters[static_cast<std::size_t>(index % letters.size())];
                index /= letters.size();
            }
            if (claim(candidate)) return candidate;
        }
    }

    // Every value of the shape is taken (only values of other encodings can be so many): a
    // longer pseudonym, a number after the last one drawn. Each failed try is a pseudonym given
    // out already, so one more try than there are of them always finds a free one.
    const std::size_t given = taken_.size();
    for (std::size_t n = 0; n <= given; ++n) {
        const std::string longer = candidate + std::to_string(n);
        if (claim(longer)) return longer;
    }
    XThrowError(0, "No pseudonym could be made");
}

XString XPseudonyms::Key(const XString& value) {
    const std::string folded = Folded(value);
    if (folded.empty()) return value;
    XString pseudonym = Make(value, folded);
    keyFolds_.insert(folded);
    int first = 0;
    int end = 0;
    TrimmedRange(value, &first, &end);
    const int trail = value.Length() - end;
    keys_.emplace(std::string(value.At(first), static_cast<std::size_t>(end - first)),
                  std::string(pseudonym.At(first),
                              static_cast<std::size_t>(pseudonym.Length() - trail - first)));
    return pseudonym;
}

XString XPseudonyms::Name(const XString& value) {
    const std::string folded = Folded(value);
    if (folded.empty()) return value;
    return Make(value, folded);
}

bool XPseudonyms::KnownKey(const XString& value, XString* pseudonym) {
    const std::string folded = Folded(value);
    // Only what was met as a key: a name's pseudonym is no key's.
    if (folded.empty() || keyFolds_.count(folded) == 0) return false;
    if (pseudonym != nullptr) *pseudonym = Make(value, folded);
    return true;
}

std::string XPseudonyms::ListText() const {
    // A key may hold a TAB or a line end (a quoted value over two lines): escaped, every line
    // reads back as one key and its pseudonym.
    const auto escaped = [](const std::string& value) {
        std::string out;
        out.reserve(value.size());
        for (const char c : value) {
            switch (c) {
                case '\t':
                    out += "\\t";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                default:
                    out += c;
                    break;
            }
        }
        return out;
    };
    std::string text = kListTitle;
    for (const auto& entry : keys_) {
        text += escaped(entry.first);
        text += '\t';
        text += escaped(entry.second);
        text += "\r\n";
    }
    return text;
}
