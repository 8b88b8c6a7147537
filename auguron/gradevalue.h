#pragma once
// How a cached grade text becomes a number for the grade statistics.
#include <QString>

// The number the whole text reads as when it is a plain decimal (an optional sign, digits and at
// most one "."), else letterGradeValue(text). Exponents, "inf", "nan", blanks and numbers beyond
// single precision are not plain decimals.
float gradeValue(const QString& text);

// The value of a letter grade, matched exactly and case-sensitively ("A+" 98.5 down to "D-" 61.5);
// any other text is 50.
float letterGradeValue(const QString& text);
