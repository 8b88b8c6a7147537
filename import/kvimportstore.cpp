/*
 * Routes one line of an extract to the code that stores it, by a single switch from a
 * KVStoreMethod value to a member function of the importer. The chosen value is the only thing
 * passed on: the store methods for the school structure read their columns through the importer's
 * current header, so that header and the line's values must be in place before the call. One call
 * runs at most one store method. Nothing is returned, so a line that its method skips, such as a
 * term with an empty key, looks the same to the caller as one that was stored.
 */
#include "import/kvuniversalimport.h"

// The switch has no default label, so a value without a case here falls through and stores
// nothing, with no message. A new KVStoreMethod value therefore needs its own case.
void KVUniversalImport::RunStoreMethod(KVStoreMethod method) {
    switch (method) {
        // A line with no store method is accepted and leaves the database untouched.
        case KVStoreMethod::None:
            break;
        case KVStoreMethod::Term:
            StoreTermFields();
            break;
        case KVStoreMethod::RotDay:
            StoreRotDayFields();
            break;
        case KVStoreMethod::Period:
            StorePeriodFields();
            break;
        case KVStoreMethod::Room:
            StoreRoomFields();
            break;
        case KVStoreMethod::Student:
            StoreStudentFields();
            break;
        case KVStoreMethod::Staff:
            StoreStaffFields();
            break;
        case KVStoreMethod::Contact:
            StoreContactFields();
            break;
        case KVStoreMethod::Course:
            StoreCourseFields();
            break;
        case KVStoreMethod::Section:
            StoreSectionFields();
            break;
        case KVStoreMethod::Bin:
            StoreBinFields();
            break;
        case KVStoreMethod::Grade:
            StoreGradeFields();
            break;
        case KVStoreMethod::GradeScore:
            StoreGradeScoreFields();
            break;
        case KVStoreMethod::Calendar:
            StoreCalendarFields();
            break;
        case KVStoreMethod::AttCode:
            StoreAttCodeFields();
            break;
        case KVStoreMethod::AttReason:
            StoreAttReasonFields();
            break;
        case KVStoreMethod::TimeFrame:
            StoreTimeFrameFields();
            break;
        case KVStoreMethod::Attendance:
            StoreAttendanceFields();
            break;
        case KVStoreMethod::MedConditType:
            StoreMedConditTypeFields();
            break;
        case KVStoreMethod::MedCondit:
            StoreMedConditFields();
            break;
        case KVStoreMethod::MedHistType:
            StoreMedHistTypeFields();
            break;
        case KVStoreMethod::MedHist:
            StoreMedHistFields();
            break;
        case KVStoreMethod::CndInType:
            StoreCndInTypeFields();
            break;
        case KVStoreMethod::Conduct:
            StoreConductFields();
            break;
        case KVStoreMethod::CndOutType:
            StoreCndOutTypeFields();
            break;
        case KVStoreMethod::CndOutReason:
            StoreCndOutReasonFields();
            break;
        case KVStoreMethod::CndOutStatus:
            StoreCndOutStatusFields();
            break;
        case KVStoreMethod::Note:
            StoreNoteFields();
            break;
        case KVStoreMethod::FeeAccount:
            StoreFeeAccountFields();
            break;
        case KVStoreMethod::Fee:
            StoreFeeFields();
            break;
        case KVStoreMethod::Lut:
            StoreLutFields();
            break;
        case KVStoreMethod::Bell:
            StoreBellFields();
            break;
        case KVStoreMethod::Tumble:
            StoreTumbleFields();
            break;
        case KVStoreMethod::Lunch:
            StoreLunchFields();
            break;
    }
}
