/*
 * Turns a grade text into a number in two steps: a strict scan decides whether it is a plain
 * decimal to convert, and whatever fails the scan or the range check falls through to an exact
 * letter lookup, so every text yields a finite value.
 */
#include "auguron/gradevalue.h"

#include <cfloat>
#include <cmath>

namespace {

struct LetterGrade {
    const char* text;
    float value;
};

constexpr LetterGrade kLetterGrades[] = {
    {"A+", 98.5f}, {"A", 95.0f}, {"A-", 91.5f}, {"B+", 88.5f}, {"B", 85.0f}, {"B-", 81.5f},
    {"C+", 78.5f}, {"C", 75.0f}, {"C-", 71.5f}, {"D+", 68.5f}, {"D", 65.0f}, {"D-", 61.5f},
};
static_assert(sizeof(kLetterGrades) / sizeof(kLetterGrades[0]) == 12, "A to D, each with + and -");

// "F", "a" and an empty text all land here, so such a grade still weighs in an average as 50
// instead of dropping out.
constexpr float kOtherGradeValue = 50.0f;

// QString::toDouble alone would also take exponents, "inf" and surrounding blanks.
bool isPlainDecimal(const QString& text) {
    int i = 0;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) ++i;
    bool digit = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digit = true;
        } else if (c == QLatin1Char('.') && !point) {
            // A second point takes the branch below: "8.5.1" is refused.
            point = true;
        } else {
            return false;
        }
    }
    // Refuses "", "-" and "."; "5." and ".5" pass.
    return digit;
}

}  // namespace

float letterGradeValue(const QString& text) {
    for (const LetterGrade& grade : kLetterGrades) {
        if (text == QLatin1String(grade.text)) return grade.value;
    }
    return kOtherGradeValue;
}

float gradeValue(const QString& text) {
    if (isPlainDecimal(text)) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        // A value single precision cannot hold would turn every statistic it enters infinite.
        if (ok && std::isfinite(value) && std::fabs(value) <= FLT_MAX) return float(value);
    }
    // "95%" ends here and counts as 50, not 95.
    return letterGradeValue(text);
}
