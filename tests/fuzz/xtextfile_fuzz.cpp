// Fuzz target of the delimited text reader. The first bytes choose how the reader is made and
// which calls it gets; the rest is the file:
//   byte 0   expected line end (low two bits)
//   byte 1   the file's separator: 0 to learn it, else one of a few or the byte itself
//   byte 2   the quote sets (open, close, start-only)
//   byte 3   n, the length of the call program (1 to 16), then n call bytes
// The calls run in turn until the file ends. Each must move the position or report the end (of
// the line or of the file); a whole turn of the program that moves nothing is followed by
// SkipRestOfLine, which must move unless the file has ended. XConversionError (a field the code
// page cannot convert, whatever its length) is an allowed outcome; no other exception is.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/xexception.h"
#include "core/xstring.h"
#include "core/xtextfile.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct QuoteSet {
    const char* open;
    const char* close;
    const char* startOnly;
};

// Matched, unmatched (a shorter close set) and start-only quotes.
const QuoteSet kQuoteSets[] = {
    {"", "", ""},      {"\"", "\"", ""}, {"\"'", "\"'", "'"}, {"([\"", ")]\"", ""},
    {"\"'", "\"", ""}, {"'", "'", "'"},  {"\t", "\t", ""},    {"\"", "\r", ""},
};

const char kSeparators[] = {'\0', ',', '\t', ' ', ';', '|'};

const char* const kSeparatorSets[] = {",", "\t", ",\t", " ", ";|", ",\t ", ""};

class Run {
public:
    Run(XTextFile& file, const std::string& bytes) : file_(file), bytes_(bytes) {}

    // One call; true when it moved the position.
    bool Call(unsigned char op) {
        const std::uint32_t before = file_.Position();
        const int flags = (op >> 3) & 7;
        const char* set =
            kSeparatorSets[(op >> 3) % (sizeof kSeparatorSets / sizeof *kSeparatorSets)];
        bool reported = false;  // the call said the line or the file has ended
        try {
            switch (op & 7) {
                case 0:
                    reported = !file_.ReadField(set, text_, end_, flags);
                    break;
                case 1:
                    end_ = bytes_.empty() ? ',' : bytes_[op % bytes_.size()];
                    reported = (op & 0x80) != 0 ? !file_.ReadFieldToLower(text_, end_, flags)
                                                : !file_.ReadFieldToUpper(text_, end_, flags);
                    break;
                case 2:
                    reported = !file_.ReadFieldUntilLower(text_, end_, flags, set);
                    break;
                case 3:
                    reported = !file_.ReadTrimmedField(text_, flags);
                    break;
                case 4:
                    reported = !file_.ReadFixedField(text_, 1 + (op >> 3));
                    break;
                case 5: {
                    const int skipped = file_.SkipSpaces();
                    FUZZ_CHECK(skipped >= 0);
                    FUZZ_CHECK(file_.Position() == before + static_cast<std::uint32_t>(skipped));
                    // Nothing skipped: the file has ended or no blank was next, or only the one
                    // blank at the very end (given back) was.
                    if (skipped == 0)
                        FUZZ_CHECK(file_.AtEnd() || bytes_[before] != ' ' ||
                                   before + 1 == bytes_.size());
                    return skipped > 0;
                }
                case 6: {
                    const int ends = file_.SkipLineEnds();
                    FUZZ_CHECK(ends >= 0);
                    FUZZ_CHECK((ends > 0) == (file_.Position() > before));
                    if (ends == 0)
                        FUZZ_CHECK(file_.AtEnd() ||
                                   (bytes_[before] != '\r' && bytes_[before] != '\n'));
                    return ends > 0;
                }
                case 7:
                    // The conversion leaves the position alone.
                    file_.ConvertCodePage(text_);
                    FUZZ_CHECK(file_.Position() == before);
                    return false;
            }
        } catch (const XConversionError&) {
            // The direct conversion leaves the position alone; a field read has passed its
            // field before converting it.
            if ((op & 7) == 7) {
                FUZZ_CHECK(file_.Position() == before);
                return false;
            }
            FUZZ_CHECK(file_.Position() > before);
            return true;
        }
        const std::uint32_t after = file_.Position();
        FUZZ_CHECK(after >= before);
        FUZZ_CHECK(after <= bytes_.size());
        if (reported) {
            // The end of the line or of the file was reported: the reader stands at it.
            if (after == before) FUZZ_CHECK(file_.AtLineEnd());
        } else {
            FUZZ_CHECK(after > before);
        }
        FUZZ_CHECK(text_.Length() >= 0);
        return after > before;
    }

    // SkipRestOfLine must move unless the file has ended.
    void ForceProgress() {
        const std::uint32_t before = file_.Position();
        const bool atEnd = file_.AtEnd();
        const int lines = file_.LineNumber();
        const int skipped = file_.SkipRestOfLine();
        FUZZ_CHECK(skipped >= 0);
        FUZZ_CHECK(file_.Position() >= before + static_cast<std::uint32_t>(skipped));
        FUZZ_CHECK(atEnd || file_.Position() > before);
        FUZZ_CHECK(file_.LineNumber() >= lines);
    }

private:
    XTextFile& file_;
    const std::string& bytes_;
    XString text_;
    char end_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const int lineEnd = data[0] & 3;
    const char separator =
        data[1] < 0xC0 ? kSeparators[data[1] % sizeof kSeparators] : static_cast<char>(data[1]);
    const QuoteSet& quotes = kQuoteSets[data[2] % (sizeof kQuoteSets / sizeof *kQuoteSets)];
    const std::size_t programLength = 1 + (data[3] & 15);
    if (size < 4 + programLength) return 0;
    const std::string program(reinterpret_cast<const char*>(data) + 4, programLength);
    const std::string bytes(reinterpret_cast<const char*>(data) + 4 + programLength,
                            size - 4 - programLength);

    fuzz::FreshFolder folder;
    folder.Write("input.txt", bytes.data(), bytes.size());
    XTextFile file(separator, quotes.open, quotes.close, quotes.startOnly, lineEnd);
    file.Open(folder.Spec("input.txt"));
    // A UTF-8 byte-order mark is no data: the reader starts after it.
    const bool mark = bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0;
    FUZZ_CHECK(file.Position() == (mark ? 3u : 0u));
    FUZZ_CHECK(file.HasByteOrderMark() == mark);

    Run run(file, bytes);
    // Every turn of the program moves at least one byte, so the loop ends.
    while (!file.AtEnd()) {
        bool moved = false;
        for (char op : program) moved = run.Call(static_cast<unsigned char>(op)) || moved;
        if (!moved) run.ForceProgress();
    }
    // At the end every reader reports it and nothing moves.
    XString text;
    char end = ',';
    FUZZ_CHECK(!file.ReadField(",", text, end, 0));
    FUZZ_CHECK(!file.ReadFixedField(text, 4));
    FUZZ_CHECK(file.SkipSpaces() == 0);
    FUZZ_CHECK(file.SkipLineEnds() == 0);
    FUZZ_CHECK(file.AtLineEnd());
    FUZZ_CHECK(file.Position() == bytes.size());
    file.Close();
    return 0;
}
