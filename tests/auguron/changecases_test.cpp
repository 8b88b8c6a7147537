// The checks every case of the change generators goes through; the case tables are instantiated
// in the generators' own test files.
#include <gtest/gtest.h>

#include "tests/auguron/generator_test_support.h"

namespace generatortest {

// A TEST_P here runs once for each case of each table instantiated for CaseTest, so one more test
// in this file covers all the generators at once. The expectations are the case's own data, read
// through GetParam().
TEST_P(CaseTest, WritesTheChangesOnceAndNothingForIdenticalBuilds) {
    RunCase(GetParam());
}

TEST_P(CaseTest, TheFirstBuildOfASchoolYearGivesNothing) {
    RunIntoNewYear(GetParam());
}

}  // namespace generatortest

namespace generatortest {
namespace {

// One way to make a generator fail: drop table, call generator, then look for operation in what it
// reports. The operation is matched as text, so it must be spelled as the cache reports it. A
// generator that reads two tables has two entries with the same operation, as the plates and the
// parking spots do.
struct FailureCase {
    const char* operation;
    Generator generator;
    const char* table;
};

// Each generator's table missing: the select fails, the failure is reported under the
// generator's name and the generator returns false.
const FailureCase kFailureCases[] = {
    {"GenerateNewStudentAugurons", &AuguronCache::GenerateNewStudentAugurons, "student_cache"},
    {"GenerateAddressAugurons", &AuguronCache::GenerateAddressAugurons, "address_cache"},
    {"GenerateLockerAugurons", &AuguronCache::GenerateLockerAugurons, "locker_cache"},
    {"GenerateVehicleAugurons", &AuguronCache::GenerateVehicleAugurons, "license_plate_cache"},
    {"GenerateVehicleAugurons", &AuguronCache::GenerateVehicleAugurons, "parking_spot_cache"},
    {"GenerateStudentContactsAugurons", &AuguronCache::GenerateStudentContactsAugurons,
     "student_contact_cache"},
    {"GenerateMedicalConditionAugurons", &AuguronCache::GenerateMedicalConditionAugurons,
     "medical_condition_cache"},
    {"GenerateMedicalHistoryAugurons", &AuguronCache::GenerateMedicalHistoryAugurons,
     "medical_history_cache"},
    {"GenerateNoteAugurons", &AuguronCache::GenerateNoteAugurons, "note_cache"},
    {"GenerateConductIncidentAugurons", &AuguronCache::GenerateConductIncidentAugurons,
     "conduct_incident_cache"},
    {"GenerateSectionAugurons", &AuguronCache::GenerateSectionAugurons, "student_schedule_cache"},
};

// Gives S1 one row in each table that kFailureCases drops, except student_cache, which gets none.
void PutOneOfEach(AuguronCache& c) {
    EXPECT_TRUE(c.PutAddress("S1", "Home", "1 Old Road", ""));
    EXPECT_TRUE(c.PutLocker("S1", "101"));
    EXPECT_TRUE(c.PutLicensePlate("S1", "AB 12"));
    EXPECT_TRUE(c.PutParkingSpot("S1", "P1"));
    EXPECT_TRUE(c.PutStudentContact("S1", "C1", "Al Kent", "", "", "", ""));
    EXPECT_TRUE(c.PutMedicalCondition("S1", "Asthma", "2", ""));
    EXPECT_TRUE(c.PutMedicalHistory("S1", "H1", "Allergy", "Peanuts"));
    EXPECT_TRUE(c.PutNote("S1", "N1", "Diet", "No nuts"));
    EXPECT_TRUE(c.PutConductIncident("S1", "I1", "Award", "perpetrator", true));
    EXPECT_TRUE(c.PutStudentSchedule("S1", "SEC1", "Algebra"));
}

class GeneratorFailureTest : public GeneratorTest {
protected:
    // What one cache told its listeners, in order. Origin or title comes before the bar, so a test
    // can check who reported and how the message starts with a single startsWith.
    struct Reports {
        QStringList logs;      // origin + "|" + message
        QStringList messages;  // title + "|" + message
    };
    // The lambdas keep a reference to reports and stay connected until the cache is gone, so
    // reports must outlive it. Anything init() reported before this call is not collected.
    static void Watch(AuguronCache& cache, Reports& reports) {
        QObject::connect(&cache, &AuguronCache::log,
                         [&reports](int level, const LogMessage& logged, const QString& method) {
                             const QString message = logged.plain();
                             // Only level 8 is kept, the level of a refused statement, so that
                             // other log lines cannot stand in for the failure.
                             if (level == 8) reports.logs << method + "|" + message;
                         });
        QObject::connect(&cache, &AuguronCache::errorMsg,
                         [&reports](const QString& title, const QString& message) {
                             reports.messages << title + "|" + message;
                         });
    }
    // A table name cannot be bound as a parameter, hence the concatenation. The ASSERT leaves only
    // this function: the calling test runs on after a failed drop.
    static void Drop(const char* table) {
        QSqlQuery query(QSqlDatabase::database());
        ASSERT_TRUE(query.exec(QStringLiteral("DROP TABLE ") + table)) << table;
    }
};

TEST_F(GeneratorFailureTest, AFailedSelectIsReportedUnderTheGeneratorsName) {
    // The saved build that each case below starts from again.
    Build(PutOneOfEach, {});
    for (const FailureCase& c : kFailureCases) {
        SCOPED_TRACE(c.table);
        // Declared first: the cache reports its rollback when it is destroyed.
        Reports reports;
        AuguronCache cache;
        ASSERT_TRUE(cache.init(folder_, "2015"));
        Watch(cache, reports);
        // The vehicle generator reaches the parking spots only past its plates.
        if (QLatin1String(c.table) == QLatin1String("parking_spot_cache")) {
            // The plate that the saved build holds, put again so that this build has it unchanged.
            EXPECT_TRUE(cache.PutLicensePlate("S1", "AB 12"));
        }
        // Dropped after init(), inside the open build. Dropped before it, the table would be lost
        // for good, and the later cases would start without it.
        Drop(c.table);
        EXPECT_FALSE((cache.*c.generator)());
        // Exactly one message: a failure must not be reported again on its way up. The ASSERT also
        // guards the index below.
        ASSERT_EQ(reports.messages.size(), 1);
        EXPECT_TRUE(
            reports.messages[0].startsWith(QStringLiteral("Auguron Cache|") + c.operation + ": "))
            << reports.messages[0].toStdString();
        // SQLite names the missing table in its message. This tells the two vehicle cases apart,
        // where the operation is the same.
        EXPECT_TRUE(reports.messages[0].contains(c.table)) << reports.messages[0].toStdString();
        ASSERT_FALSE(reports.logs.isEmpty());
        EXPECT_TRUE(
            reports.logs.last().startsWith(QStringLiteral("AuguronCache::") + c.operation + "|"))
            << reports.logs.last().toStdString();
        // The cache is destroyed unfinished: the build, the dropped table included, is rolled
        // back for the next case.
    }
}

TEST_F(GeneratorFailureTest, TheFirstNameLookUpReportsAsTheDisplayNameLookUp) {
    Build(nullptr, {});
    Reports reports;
    AuguronCache cache;
    ASSERT_TRUE(cache.init(folder_, "2015"));
    Watch(cache, reports);
    Drop("student_cache");
    // The failed query gives an empty name, and the report carries GetStudentName, not the name of
    // the method called here.
    EXPECT_EQ(cache.GetStudentFirstName("S1"), "");
    ASSERT_EQ(reports.messages.size(), 1);
    EXPECT_TRUE(reports.messages[0].startsWith("Auguron Cache|GetStudentName: "));
}

}  // namespace
}  // namespace generatortest
