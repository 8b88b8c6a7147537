#pragma once
// The fixed rules of header lines: the record kinds that a key column selects (with the name
// prefixes its columns must carry and the store method it installs), and the splitting of a
// header token into its name and modifier pieces.
#include "core/xstring.h"

// The store method a record kind installs; None: its lines are read and not stored.
enum class KVStoreMethod {
    None,
    Term,
    RotDay,
    Period,
    Room,
    Student,
    Staff,
    Contact,
    Course,
    Section,
    Bin,
    Grade,
    GradeScore,
    Calendar,
    AttCode,
    AttReason,
    TimeFrame,
    Attendance,
    MedConditType,
    MedCondit,
    MedHistType,
    MedHist,
    CndInType,
    Conduct,
    CndOutType,
    CndOutReason,
    CndOutStatus,
    Note,
    FeeAccount,
    Fee,
    Lut,
    Bell,
    Tumble,
    Lunch,
};

// One row of the key table: a header whose first key column has this field id is of this kind.
struct KVRecordKind {
    int KeyFieldId;
    // Name prefixes of the kind's columns; the second may be null.
    const char* Prefixes[2];
    // The letter of the kind's three-character short codes ("S01"); '\0' when it has none.
    char ShortCode;
    KVStoreMethod Store;
};

class KVHeaderRules {
public:
    // The key table, in the order in which a header's columns are matched against it.
    static const KVRecordKind* Kinds();
    static int KindCount();
    // The row of a key field id; null when the id is no key. Constant time.
    static const KVRecordKind* FindKind(int fieldId);

    // Whether a column of the given definition name belongs in a header of the kind: the name
    // begins with one of the kind's prefixes (without regard to case), or is a short code of the
    // kind, or names the school key.
    static bool NameFitsKind(const char* name, const KVRecordKind& kind);

    // The characters that start a modifier piece of a header token.
    static bool IsModifier(char c);
    // Reads the next piece of a header token at cursor: its modifier ('\0' for none) and its
    // text up to the next modifier character outside quotes. Quote characters are dropped;
    // quoted reports that the piece held one. False, cursor unchanged, at the end of the text.
    static bool GetHeaderToken(const char*& cursor, char& modifier, XString& piece, bool& quoted,
                               const char* openQuotes, const char* closeQuotes);
};
