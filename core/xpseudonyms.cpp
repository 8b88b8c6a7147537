#include "core/xpseudonyms.h"

#include <QMessageAuthenticationCode>

#include <random>

#include "core/xtextscramble.h"
#include "platform/ascii.h"

namespace {

constexpr int kSecretBytes = 32;

QByteArray NewSecret() {
    QByteArray secret(kSecretBytes, '\0');
    std::random_device device;
    for (int i = 0; i < kSecretBytes; i += 4) {
        const std::uint32_t draw = device();
        for (int j = 0; j < 4 && i + j < kSecretBytes; ++j)
            secret[i + j] = static_cast<char>((draw >> (8 * j)) & 0xFF);
    }
    return secret;
}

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

void XPseudonyms::Begin() {
    BeginWith(NewSecret());
}

void XPseudonyms::BeginWith(const QByteArray& secret) {
    secret_ = secret;
    given_.clear();
    taken_.clear();
    keys_.clear();
    keyFolds_.clear();
}

XString XPseudonyms::Make(const XString& value, const std::string& folded) {
    if (secret_.isEmpty()) secret_ = NewSecret();
    const auto known = given_.find(folded);
    int first = 0;
    int end = 0;
    TrimmedRange(value, &first, &end);
    XString pseudonym(value);
    // Drawn from the folded value, with the letter case of each position put back: values the
    // import takes for one get pseudonyms it takes for one.
    XString drawn;
    if (known != given_.end()) {
        drawn = known->second;
    } else {
        const QByteArray text(folded.data(), static_cast<int>(folded.size()));
        for (std::uint32_t attempt = 0;; ++attempt) {
            QByteArray stream;
            for (std::uint32_t block = 0; stream.size() < 2 * static_cast<int>(folded.size()) + 2;
                 ++block) {
                QMessageAuthenticationCode code(QCryptographicHash::Sha256, secret_);
                const char counters[8] = {
                    static_cast<char>(attempt),       static_cast<char>(attempt >> 8),
                    static_cast<char>(attempt >> 16), static_cast<char>(attempt >> 24),
                    static_cast<char>(block),         static_cast<char>(block >> 8),
                    static_cast<char>(block >> 16),   static_cast<char>(block >> 24)};
                code.addData(counters, 8);
                code.addData(text);
                stream += code.result();
            }
            XString candidate(folded.c_str());
            int used = 0;
            const auto draw = [&](int n) {
                const unsigned v = static_cast<unsigned char>(stream[used]) |
                                   (static_cast<unsigned char>(stream[used + 1]) << 8);
                used += 2;
                return static_cast<int>(v % static_cast<unsigned>(n));
            };
            for (int i = 0; i < candidate.Length();) {
                int length = 1;
                const XCharClass kind = XTextCharClass(candidate, i, &length);
                for (int j = i; j < i + length; ++j) {
                    char* p = candidate.At(j);
                    if (kind == XCharClass::kDigit)
                        *p = static_cast<char>('0' + draw(10));
                    else if (kind != XCharClass::kOther)
                        *p = static_cast<char>('A' + draw(26));
                }
                i += length;
            }
            const std::string key(candidate.CStr(), static_cast<std::size_t>(candidate.Length()));
            // Two values never share a pseudonym: the replay would take them for one.
            if (taken_.insert(key).second) {
                drawn = candidate;
                given_.emplace(folded, drawn);
                break;
            }
        }
    }
    for (int i = first; i < end; ++i) {
        const unsigned char original = static_cast<unsigned char>(*value.At(i));
        char c = *drawn.At(i - first);
        int length = 1;
        const XCharClass kind = XTextCharClass(value, i, &length);
        if (kind == XCharClass::kLower || (length == 1 && platform::AsciiIsLower(original)))
            c = static_cast<char>(platform::AsciiToLower(static_cast<unsigned char>(c)));
        *pseudonym.At(i) = c;
        for (int j = 1; j < length && i + j < end; ++j) {
            *pseudonym.At(i + j) = static_cast<char>(
                platform::AsciiToLower(static_cast<unsigned char>(*drawn.At(i + j - first))));
        }
        i += length - 1;
    }
    return pseudonym;
}

XString XPseudonyms::Key(const XString& value) {
    const std::string folded = Folded(value);
    if (folded.empty()) return value;
    XString pseudonym = Make(value, folded);
    keyFolds_.insert(folded);
    int first = 0;
    int end = 0;
    TrimmedRange(value, &first, &end);
    keys_.emplace(std::string(value.At(first), static_cast<std::size_t>(end - first)),
                  std::string(pseudonym.At(first), static_cast<std::size_t>(end - first)));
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
    std::string text = "Key\tPseudonym\r\n";
    for (const auto& entry : keys_) {
        text += entry.first;
        text += '\t';
        text += entry.second;
        text += "\r\n";
    }
    return text;
}
