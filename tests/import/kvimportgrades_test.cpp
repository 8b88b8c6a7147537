// Grades and grade scores as the import stores them.
#include "tests/import/events_import_fixture.h"

namespace {

using eventstest::Day;
using eventstest::EventsImport;
using eventstest::ImportOnly;
using eventstest::kNone;

// ---- grades ----

TEST_F(EventsImport, GradeValuesNumbersLettersAndTooLarge) {
    Write("a.kxe", {"GrdStdRef\tGrdSecRef\tGrdBinRef\tGrdKind\tGrdValue\tGrdExcAbs",
                    "1001\tENG7-1\tQ4\tFINAL\t95.5\t2", "1002\tENG7-1\tQ4\tFINAL\t200000\t",
                    "1003\tENG7-1\tQ4\tFINAL\tA-\t", "1004\tENG7-1\tQ4\tFINAL\t64.7\t",
                    "1005\tENG7-1\tQ4\tFINAL\t-5\t-0.5", "1006\tENG7-1\tQ4\tFINAL\t-\t"});
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();

    KVLDBSchoolDatabase& school = SchoolDb();
    auto section = Open(school.SECT())->FindByAdminKey("ENG7-1");
    ASSERT_TRUE(section);
    auto bin = Open(school.BINS())->FindByAdminKey("Q4");
    ASSERT_TRUE(bin);
    auto final = Open(school.GDEF())->FindByImportKey("FINAL");
    ASSERT_TRUE(final);
    const std::uint32_t sec = static_cast<std::uint32_t>(section->GetRecordNumber());
    const std::uint32_t b = static_cast<std::uint32_t>(bin->GetRecordNumber());
    const std::uint32_t def = static_cast<std::uint32_t>(final->GetRecordNumber());
    auto letter = Open(school.GSCR())->FindByKey("A-");
    ASSERT_TRUE(letter);
    // GSCR was opened two statements above through Open, so the table is used directly from here
    // on.
    auto dash = school.GSCR()->FindByKey("-");
    ASSERT_TRUE(dash) << "a text that begins with '-' stays a letter grade";
    // A negative number is refused as a number, not taken for a letter grade: had it been read as
    // text, a lookup record with the key -5 would now exist.
    EXPECT_FALSE(school.GSCR()->FindByKey("-5"));
    // The word is what the score record holds. A number is kept in thousandths with the bias XORed
    // in, so 95.5 becomes 95500 ^ kScoreBias; a letter grade is kept as the record number of its
    // GSCR record. Definition 0 is where the GrdExcAbs column lands, so its 2 becomes 2000 ^
    // kScoreBias.
    const struct {
        const char* student;
        std::uint32_t definition;
        std::uint32_t word;
    } cases[] = {
        {"1001", def, 95500u ^ KVDBStudentBinScore::kScoreBias},
        {"1001", 0, 2000u ^ KVDBStudentBinScore::kScoreBias},
        {"1002", def, kNone},
        {"1003", def, static_cast<std::uint32_t>(letter->GetRecordNumber())},
        {"1004", def, 64700u ^ KVDBStudentBinScore::kScoreBias},
        {"1005", def, kNone},
        {"1005", 0, kNone},
        {"1006", def, static_cast<std::uint32_t>(dash->GetRecordNumber())},
    };
    KVDBStudentBinScoreTable* scores = Open(school.STUD_BSCR());
    for (const auto& c : cases) {
        // A score is found by student, section, bin and definition together. The refused values of
        // 1002 and 1005 still have a score record, which holds kNone, so a missing record is a
        // failure for those rows too.
        auto score = scores->Find(StudentIdx(c.student), sec, b, c.definition);
        ASSERT_TRUE(score) << c.student;
        EXPECT_EQ(score->GetScore(), c.word) << c.student;
    }
    // Storing a grade also enters its definition in the bin's set, both for the FINAL kind and for
    // definition 0 of the absences.
    EXPECT_TRUE(bin->GetGradeDefs().Contains(def));
    EXPECT_TRUE(bin->GetGradeDefs().Contains(0));
    // No other table in the file links these records: the grade line itself put the student in the
    // section and tied the section to the bin.
    EXPECT_TRUE(Open(school.STUD_SECT())->FindByOwnerRecord(StudentIdx("1001"), sec));
    EXPECT_TRUE(Open(school.SECT_BINI())->FindByOwnerRecord(sec, b));
    EXPECT_EQ(
        Lines("Tried to save Grade"),
        (QStringList{"4 KVUniversalImport::StoreGradeField: a.kxe, 3: Tried to save Grade for "
                     "header: 290 value 200000. Value too large, or negative, skipping",
                     "4 KVUniversalImport::StoreGradeField: a.kxe, 6: Tried to save Grade for "
                     "header: 290 value -5. Value too large, or negative, skipping",
                     "4 KVUniversalImport::StoreGradeFields: a.kxe, 6: Tried to save Grade "
                     "for header: 286 value -0.5. Value too large, or negative, skipping"}));
}

// A number written with a plus sign is that number, in every grade column; a letter grade
// that only has a '+' in it stays one.
TEST_F(EventsImport, PlusSignedGradeValuesAreNumbers) {
    // The last two rows are the counterexamples: B+ has its sign after a letter, and a lone + has
    // no digits, so both must stay letter grades.
    Write("a.kxe", {"GrdStdRef\tGrdSecRef\tGrdBinRef\tGrdKind\tGrdValue\tGrdTardies",
                    "1001\tENG7-1\tQ4\tFINAL\t+5\t+2", "1002\tENG7-1\tQ4\tFINAL\t+87.5\t",
                    "1003\tENG7-1\tQ4\tFINAL\tB+\t", "1004\tENG7-1\tQ4\tFINAL\t+\t"});
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();
    KVLDBSchoolDatabase& school = SchoolDb();
    const auto sec = static_cast<std::uint32_t>(
        Open(school.SECT())->FindByAdminKey("ENG7-1")->GetRecordNumber());
    const auto b =
        static_cast<std::uint32_t>(Open(school.BINS())->FindByAdminKey("Q4")->GetRecordNumber());
    const auto def = static_cast<std::uint32_t>(
        Open(school.GDEF())->FindByImportKey("FINAL")->GetRecordNumber());
    XDBLookupRecTable* gscr = Open(school.GSCR());
    // A signed number mistaken for text would have left a lookup record under that text, so the
    // absence of these three keys shows that the grade column and the tardies column both parsed
    // the sign.
    EXPECT_FALSE(gscr->FindByKey("+5"));
    EXPECT_FALSE(gscr->FindByKey("+2"));
    EXPECT_FALSE(gscr->FindByKey("+87.5"));
    auto bPlus = gscr->FindByKey("B+");
    ASSERT_TRUE(bPlus);
    auto plus = gscr->FindByKey("+");
    ASSERT_TRUE(plus);
    // Definition 2 receives the GrdTardies column, so +2 is expected there as 2000 ^ kScoreBias,
    // just as an unsigned 2 would be. The letter rows expect the record numbers of B+ and +.
    const struct {
        const char* student;
        std::uint32_t definition;
        std::uint32_t word;
    } cases[] = {
        {"1001", def, 5000u ^ KVDBStudentBinScore::kScoreBias},
        {"1001", 2, 2000u ^ KVDBStudentBinScore::kScoreBias},
        {"1002", def, 87500u ^ KVDBStudentBinScore::kScoreBias},
        {"1003", def, static_cast<std::uint32_t>(bPlus->GetRecordNumber())},
        {"1004", def, static_cast<std::uint32_t>(plus->GetRecordNumber())},
    };
    KVDBStudentBinScoreTable* scores = Open(school.STUD_BSCR());
    for (const auto& c : cases) {
        auto score = scores->Find(StudentIdx(c.student), sec, b, c.definition);
        ASSERT_TRUE(score) << c.student;
        EXPECT_EQ(score->GetScore(), c.word) << c.student;
    }
}

// A grade's kind decides what its value and value type are, wherever they stand on the line:
// every order of the three columns, and two kinds each with its columns after it or before it.
TEST_F(EventsImport, GradeKindsTakeTheirValuesAndTypesInAnyColumnOrder) {
    // The position of a row is part of its data: row i must use the kind names K and L followed by
    // i, because the check below rebuilds them from the index. Rows with two kinds must stay at
    // index 6 and above.
    const struct {
        const char* columns;
        const char* values;
    } orders[] = {
        {"GrdKind\tGrdKindType\tGrdValue", "K0\tNUMERIC\t95.5"},
        {"GrdKind\tGrdValue\tGrdKindType", "K1\t95.5\tNUMERIC"},
        {"GrdKindType\tGrdKind\tGrdValue", "NUMERIC\tK2\t95.5"},
        {"GrdKindType\tGrdValue\tGrdKind", "NUMERIC\t95.5\tK3"},
        {"GrdValue\tGrdKind\tGrdKindType", "95.5\tK4\tNUMERIC"},
        {"GrdValue\tGrdKindType\tGrdKind", "95.5\tNUMERIC\tK5"},
        {"GrdKind\tGrdValue\tGrdKindType\tGrdKind\tGrdKindType\tGrdValue",
         "K6\t95.5\tNUMERIC\tL6\tLETTER\tB+"},
        {"GrdValue\tGrdKindType\tGrdKind\tGrdKindType\tGrdValue\tGrdKind",
         "95.5\tNUMERIC\tK7\tLETTER\tB+\tL7"},
    };
    QStringList lines;
    // Each order becomes a table of its own: a header, one data line and the closing asterisk. All
    // of them name the same student, section and bin, so the scores differ by definition alone.
    for (const auto& order : orders)
        lines << QString("GrdStdRef\tGrdSecRef\tGrdBinRef\t") + order.columns
              << QString("1001\tENG7-1\tQ4\t") + order.values << "*";
    Write("a.kxe", lines);
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();
    KVLDBSchoolDatabase& school = SchoolDb();
    const auto sec = static_cast<std::uint32_t>(
        Open(school.SECT())->FindByAdminKey("ENG7-1")->GetRecordNumber());
    const auto b =
        static_cast<std::uint32_t>(Open(school.BINS())->FindByAdminKey("Q4")->GetRecordNumber());
    XDBCustomFieldDefTable* gdef = Open(school.GDEF());
    KVDBStudentBinScoreTable* scores = Open(school.STUD_BSCR());
    auto bPlus = Open(school.GSCR())->FindByKey("B+");
    ASSERT_TRUE(bPlus);
    for (std::size_t i = 0; i < std::size(orders); ++i) {
        SCOPED_TRACE(orders[i].columns);
        const std::string n = std::to_string(i);
        struct Expected {
            std::string kind;
            std::uint32_t type;
            std::uint32_t word;
        };
        // The expected value type is 3 for NUMERIC and 4 for LETTER. For row 6 this gives K6 with
        // type 3 and 95500 ^ kScoreBias, and L6 with type 4 and the record number of B+.
        std::vector<Expected> expected{{"K" + n, 3u, 95500u ^ KVDBStudentBinScore::kScoreBias}};
        if (i >= 6)
            expected.push_back({"L" + n, 4u, static_cast<std::uint32_t>(bPlus->GetRecordNumber())});
        for (const Expected& e : expected) {
            auto definition = gdef->FindByImportKey(e.kind.c_str());
            // A missing definition is recorded and skipped instead of ending the test, so one
            // failing column order does not hide the results of the others.
            EXPECT_TRUE(definition) << e.kind;
            if (!definition) continue;
            EXPECT_EQ(definition->GetValueType(), e.type) << e.kind;
            auto score = scores->Find(StudentIdx("1001"), sec, b,
                                      static_cast<std::uint32_t>(definition->GetRecordNumber()));
            EXPECT_TRUE(score) << e.kind;
            if (score) {
                EXPECT_EQ(score->GetScore(), e.word) << e.kind;
            }
        }
    }
}

TEST_F(EventsImport, GradesThatDoNotCreateSectionsNeedTheSectionAndTheLink) {
    Write("a.kxe",
          {"#pragma gradesdontcreatesections", "GrdStdRef\tGrdSecRef\tGrdValue", "1001\tNOPE\t90"});
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();
    EXPECT_FALSE(Open(SchoolDb().SECT())->FindByAdminKey("NOPE"));
    EXPECT_EQ(Open(SchoolDb().STUD_BSCR())->GetRecordCount(), 0u);
}

TEST_F(EventsImport, NumericGradeScoreKeysAreRefusedOncePerHeader) {
    Write("a.kxe", {"GrdScoreKey\tGrdScoreCode\tGrdScoreName", "90\tX\tY", "91.5\tX\tY",
                    "A-\tA-\tA MINUS", "*", "GrdScoreKey\tGrdScoreCode", "B\tB+", "80\t8"});
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();
    EXPECT_EQ(Lines("numeric GrdScoreKeys"),
              (QStringList{"4 KVUniversalImport::StoreGradeScoreFields: a.kxe, 2:  GrdScoreKey 90 "
                           "is numeric, numeric GrdScoreKeys are not accepted.",
                           "4 KVUniversalImport::StoreGradeScoreFields: a.kxe, 8:  GrdScoreKey 80 "
                           "is numeric, numeric GrdScoreKeys are not accepted."}));
    XDBLookupRecTable* gscr = Open(SchoolDb().GSCR());
    // The refused line leaves no record behind, while the A- line under the same header is stored
    // as usual.
    EXPECT_FALSE(gscr->FindByKey("90"));
    auto minus = gscr->FindByKey("A-");
    ASSERT_TRUE(minus);
    EXPECT_STREQ(minus->GetName(), "A MINUS");
    auto b = gscr->FindByKey("B");
    EXPECT_STREQ(b->GetCode(), "B+");
    EXPECT_STREQ(b->GetName(), "B+") << "the name followed the code while it was the key";
}

}  // namespace
