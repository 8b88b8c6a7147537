#pragma once
// Attendance codes and reasons, the per-student attendance records and the per-student scores.
//
// FORMAT of the fixed parts (little-endian words; header in xdbrecord.h):
//
//   kind                 stem(s)                     size  words 2..
//   KVDBAttCode          ATTC                        24    flags (Excused bit 0, inverted),
//                                                          Tardy, Absent (fixedint, 2 decimals),
//                                                          ReasonIdx
//   KVDBAttReason        ATTR                        12    flags (Sick bit 0, Discipline bit 1,
//                                                          Truant bit 2, all inverted)
//   KVDBStudentAtt       STUD_ADTM, STUD_ATFR,       48    flags (Excused bit 0, inverted;
//                                                          ExcusedGiven bit 1, inverted),
//                        STUD_APER, STUD_ASEC              TimeFrameIdx, Date, SectionIdx,
//                        (fixed records)                   AttCodeIdx, AttReasonIdx,
//                                                          Absent (fixedint, 2 decimals), Tardy,
//                                                          Duration, Line
//   KVDBStudentBinScore  STUD_BSCR (fixed record)    24    SectionIdx, BinIdx, GradeDefIdx, Score
//
// Strings: a code has AdminKey, Code, Name; a reason AdminKey, Code, Desc. OwnerIdx of an
// attendance record or a score is the student (STUD).
//
// TimeFrameIdx names the unit of the day, which depends on the table: the time slot of the day
// (STUD_ADTM), the time frame (STUD_ATFR, a TIMF record number), the period (STUD_APER, PERD) or
// the section (STUD_ASEC, SECT).
//
// Score word: -1 when none; a numeric score as the value times 1000 truncated toward zero with
// bit 31 flipped, so that unsigned order of the words is the order of the scores (0 stores
// 0x80000000); or, stored by the import as it is, a record number of the grade-score lookup
// (GSCR). Readers test for -1 first, then bit 31 (set: numeric), else a record number.
//
// New records: a code has Tardy 0 and Absent 0 (it counts as present); an attendance record has
// Duration 1; everything else keeps the 0xFF filler.
//
// Index slots: codes and reasons have the key index "ADMK" (AdminKey ignoring case), installed
// by the local school database. Attendance tables install "STDT" (OwnerIdx, Date, TimeFrameIdx);
// STUD_ASEC also gets "STTD" (OwnerIdx, TimeFrameIdx, Date) from the local school database.
// Scores install "SSBG" (OwnerIdx, SectionIdx, BinIdx, GradeDefIdx). None of these has a
// record-number tie-break; every comparison is unsigned.
#include <cstdint>
#include <memory>

#include "core/xdate.h"
#include "recorddb/school/kvdbkind.h"

// ---- declarations ----

inline constexpr XDBFieldDef kKVDBAttCodeFields[] = {
    {"Excused", XDBFieldKind::Flag, true, 0},     {"Tardy", XDBFieldKind::UInt32, false, 0},
    {"Absent", XDBFieldKind::FixedInt, false, 2}, {"ReasonIdx", XDBFieldKind::UInt32, false, 0},
    {"AdminKey", XDBFieldKind::String, false, 0}, {"Code", XDBFieldKind::String, false, 0},
    {"Name", XDBFieldKind::String, false, 0},
};
inline constexpr KVDBDefault kKVDBAttCodeDefaults[] = {
    {KVDBWordOf(KVDBSpanOf(kKVDBAttCodeFields), "Tardy"), 0},
    {KVDBWordOf(KVDBSpanOf(kKVDBAttCodeFields), "Absent"), 0},
};
inline constexpr KVDBKindDef kKVDBAttCodeKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBAttCodeFields), {}, KVDBSpanOf(kKVDBAttCodeDefaults));

inline constexpr XDBFieldDef kKVDBAttReasonFields[] = {
    {"Sick", XDBFieldKind::Flag, true, 0},    {"Discipline", XDBFieldKind::Flag, true, 0},
    {"Truant", XDBFieldKind::Flag, true, 0},  {"AdminKey", XDBFieldKind::String, false, 0},
    {"Code", XDBFieldKind::String, false, 0}, {"Desc", XDBFieldKind::String, false, 0},
};
inline constexpr KVDBKindDef kKVDBAttReasonKind =
    KVDBVariableKind(KVDBSpanOf(kKVDBAttReasonFields), {}, {});

inline constexpr XDBFieldDef kKVDBStudentAttFields[] = {
    {"Excused", XDBFieldKind::Flag, true, 0},
    {"ExcusedGiven", XDBFieldKind::Flag, true, 0},
    {"TimeFrameIdx", XDBFieldKind::UInt32, false, 0},
    {"Date", XDBFieldKind::Date, false, 0},
    {"SectionIdx", XDBFieldKind::UInt32, false, 0},
    {"AttCodeIdx", XDBFieldKind::UInt32, false, 0},
    {"AttReasonIdx", XDBFieldKind::UInt32, false, 0},
    {"Absent", XDBFieldKind::FixedInt, false, 2},
    {"Tardy", XDBFieldKind::UInt32, false, 0},
    {"Duration", XDBFieldKind::UInt32, false, 0},
    {"Line", XDBFieldKind::UInt32, false, 0},
};
inline constexpr KVDBDefault kKVDBStudentAttDefaults[] = {
    {KVDBWordOf(KVDBSpanOf(kKVDBStudentAttFields), "Duration"), 1},
};
inline constexpr KVDBKindDef kKVDBStudentAttKind =
    KVDBFixedKind(KVDBSpanOf(kKVDBStudentAttFields), KVDBSpanOf(kKVDBStudentAttDefaults));

inline constexpr XDBFieldDef kKVDBStudentBinScoreFields[] = {
    {"SectionIdx", XDBFieldKind::UInt32, false, 0},
    {"BinIdx", XDBFieldKind::UInt32, false, 0},
    {"GradeDefIdx", XDBFieldKind::UInt32, false, 0},
    {"Score", XDBFieldKind::UInt32, false, 0},
};
inline constexpr KVDBKindDef kKVDBStudentBinScoreKind =
    KVDBFixedKind(KVDBSpanOf(kKVDBStudentBinScoreFields), {});

static_assert(kKVDBAttCodeKind.fixedSize == 24 && kKVDBAttCodeKind.stringCount == 3,
              "attendance code layout");
static_assert(kKVDBAttReasonKind.fixedSize == 12 && kKVDBAttReasonKind.stringCount == 3,
              "attendance reason layout");
static_assert(kKVDBStudentAttKind.fixedSize == 48, "attendance record layout");
static_assert(kKVDBStudentBinScoreKind.fixedSize == 24, "score layout");
// The STDT and SSBG orders name these words directly.
static_assert(KVDBWordOf(KVDBSpanOf(kKVDBStudentAttFields), "TimeFrameIdx") == 3 &&
                  KVDBWordOf(KVDBSpanOf(kKVDBStudentAttFields), "Date") == 4,
              "attendance key words");
static_assert(KVDBWordOf(KVDBSpanOf(kKVDBStudentBinScoreFields), "SectionIdx") == 2 &&
                  KVDBWordOf(KVDBSpanOf(kKVDBStudentBinScoreFields), "GradeDefIdx") == 4,
              "score key words");

// ---- records ----

class KVDBAttCode : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBAttCode, KVDBVariableRecord, kKVDBAttCodeKind)
    KVDB_FLAG(kKVDBAttCodeFields, Excused)
    // Tardy value of the code; 0 = not a tardy.
    KVDB_UINT32(kKVDBAttCodeFields, Tardy)
    // Absence value times 100; 0 = not an absence. SetAbsent(float) scales.
    KVDB_FIXEDINT(kKVDBAttCodeFields, Absent)
    // The code's reason (ATTR), -1 none.
    KVDB_UINT32(kKVDBAttCodeFields, ReasonIdx)
    KVDB_STRING(kKVDBAttCodeFields, AdminKey)
    KVDB_STRING(kKVDBAttCodeFields, Code)
    KVDB_STRING(kKVDBAttCodeFields, Name)
};

class KVDBAttReason : public KVDBVariableRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBAttReason, KVDBVariableRecord, kKVDBAttReasonKind)
    KVDB_FLAG(kKVDBAttReasonFields, Sick)
    KVDB_FLAG(kKVDBAttReasonFields, Discipline)
    KVDB_FLAG(kKVDBAttReasonFields, Truant)
    KVDB_STRING(kKVDBAttReasonFields, AdminKey)
    KVDB_STRING(kKVDBAttReasonFields, Code)
    KVDB_STRING(kKVDBAttReasonFields, Desc)
};

class KVDBStudentAtt : public KVDBFixedRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBStudentAtt, KVDBFixedRecord, kKVDBStudentAttKind)
    KVDB_FLAG(kKVDBStudentAttFields, Excused)
    // The mark's line had an excused column: its own flag holds even where its amounts come
    // from its code.
    KVDB_FLAG(kKVDBStudentAttFields, ExcusedGiven)
    KVDB_UINT32(kKVDBStudentAttFields, TimeFrameIdx)
    KVDB_DATE(kKVDBStudentAttFields, Date)
    KVDB_UINT32(kKVDBStudentAttFields, SectionIdx)
    KVDB_UINT32(kKVDBStudentAttFields, AttCodeIdx)
    KVDB_UINT32(kKVDBStudentAttFields, AttReasonIdx)
    KVDB_FIXEDINT(kKVDBStudentAttFields, Absent)
    KVDB_UINT32(kKVDBStudentAttFields, Tardy)
    // Number of consecutive units the record covers.
    KVDB_UINT32(kKVDBStudentAttFields, Duration)
    // Where the mark's line came in the import's reading order, across the four tables, so
    // that of two marks for one slot the later line wins whatever form each has; -1 unknown.
    KVDB_UINT32(kKVDBStudentAttFields, Line)

    // OwnerIdx, Date, TimeFrameIdx (the STDT order).
    static int CompareOwnerDateTimeFrame(const XDBRecord* key, const XDBRecord* stored);
    // OwnerIdx, TimeFrameIdx, Date (the STTD order).
    static int CompareOwnerTimeFrameDate(const XDBRecord* key, const XDBRecord* stored);
    // OwnerIdx, TimeFrameIdx: with STTD, walks every record of one student and section.
    static int CompareOwnerTimeFrame(const XDBRecord* key, const XDBRecord* stored);
};

class KVDBStudentBinScore : public KVDBFixedRecord {
public:
    KVDB_KIND_CONSTRUCTORS(KVDBStudentBinScore, KVDBFixedRecord, kKVDBStudentBinScoreKind)
    KVDB_UINT32(kKVDBStudentBinScoreFields, SectionIdx)
    KVDB_UINT32(kKVDBStudentBinScoreFields, BinIdx)
    KVDB_UINT32(kKVDBStudentBinScoreFields, GradeDefIdx)

    static constexpr int kScoreWord =
        KVDBWordOf(KVDBSpanOf(kKVDBStudentBinScoreFields), "Score", XDBFieldKind::UInt32);
    static constexpr std::uint32_t kNoScore = 0xFFFFFFFFu;
    static constexpr std::uint32_t kScoreBias = 0x80000000u;

    // The stored word (see the format above).
    std::uint32_t GetScore() const { return GetWord(kScoreWord); }
    // A numeric score: value times 1000 in single precision, truncated toward zero, low 32 bits
    // with bit 31 flipped (NaN, an infinity or a product beyond 64 bits counts as 0).
    void SetScore(float value);
    // A grade-score record number (GSCR), stored as it is; -1 clears the score.
    void SetScoreRecord(std::uint32_t gradeScoreIdx) { SetWord(kScoreWord, gradeScoreIdx); }

    bool HasScore() const { return GetScore() != kNoScore; }
    bool IsNumericScore() const { return HasScore() && (GetScore() & kScoreBias) != 0; }
    // The numeric value of a stored score word, whatever it holds.
    static double DecodeScore(std::uint32_t stored);
    static std::uint32_t EncodeScore(float value);
};

// ---- tables ----

// The finds need their slot installed and the table open for writing or for reading through
// that index. Found records belong to the caller; a created one (number -1, changed, not stored)
// has the key fields set and the strings named.
class KVDBAttCodeTable : public KVDBTable<KVDBAttCode> {
public:
    enum Slot { kKeySlot = 0 };
    KVDBAttCodeTable(XDBDatabase* database, const char* name);
    XDBIndex* GetKeyIndex() const { return GetSlotIndex(kKeySlot); }
    std::unique_ptr<KVDBAttCode> FindByAdminKey(const char* key);
    // A created code has AdminKey, Code and Name = key.
    std::unique_ptr<KVDBAttCode> FindOrCreateByAdminKey(const char* key);
};

class KVDBAttReasonTable : public KVDBTable<KVDBAttReason> {
public:
    enum Slot { kKeySlot = 0 };
    KVDBAttReasonTable(XDBDatabase* database, const char* name);
    XDBIndex* GetKeyIndex() const { return GetSlotIndex(kKeySlot); }
    std::unique_ptr<KVDBAttReason> FindByAdminKey(const char* key);
    // A created reason has AdminKey, Code and Desc = key.
    std::unique_ptr<KVDBAttReason> FindOrCreateByAdminKey(const char* key);
};

// One class for the four attendance stems. The STTD slot is filled by AddLocalIndexes only on
// the table named "STUD_ASEC".
class KVDBStudentAttTable : public KVDBTable<KVDBStudentAtt> {
public:
    enum Slot { kDateSlot = 0, kTimeFrameSlot = 1 };
    KVDBStudentAttTable(XDBDatabase* database, const char* name);
    XDBIndex* GetDateIndex() const { return GetSlotIndex(kDateSlot); }
    XDBIndex* GetTimeFrameIndex() const { return GetSlotIndex(kTimeFrameSlot); }
    // Through STDT, hidden records included. A created record has OwnerIdx, Date and
    // TimeFrameIdx set.
    std::unique_ptr<KVDBStudentAtt> FindByOwnerDateTimeFrame(std::uint32_t student,
                                                             const XDate& date, std::uint32_t unit);
    std::unique_ptr<KVDBStudentAtt> FindOrCreateByOwnerDateTimeFrame(std::uint32_t student,
                                                                     const XDate& date,
                                                                     std::uint32_t unit);
};

class KVDBStudentBinScoreTable : public KVDBTable<KVDBStudentBinScore> {
public:
    enum Slot { kScoreSlot = 0 };
    KVDBStudentBinScoreTable(XDBDatabase* database, const char* name);
    XDBIndex* GetScoreIndex() const { return GetSlotIndex(kScoreSlot); }
    // Through SSBG. A created score has the four keys set and no score (-1).
    std::unique_ptr<KVDBStudentBinScore> Find(std::uint32_t student, std::uint32_t section,
                                              std::uint32_t bin, std::uint32_t gradeDef);
    std::unique_ptr<KVDBStudentBinScore> FindOrCreate(std::uint32_t student, std::uint32_t section,
                                                      std::uint32_t bin, std::uint32_t gradeDef);
};
