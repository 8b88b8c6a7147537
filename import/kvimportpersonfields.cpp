/*
 * Sorts field ids into the columns that several kinds of person share, and answers from the id
 * alone what a column holds. Three constant tables list the ids by meaning, one row for a field or
 * an owner; BuildRoles turns them round into one array indexed by id. RoleOf builds that array on
 * its first call and hands out references into it. IsCleanedCustomColumn and LinkTypesOf look at
 * nothing but a role, so a caller gets the role from RoleOf first and passes it on.
 */
#include "import/kvimportpersonfields.h"
#include "import/kvfieldids.h"

#include <array>

namespace kvimport {
namespace {

// Fills the place of a kind that has no such column. It has to stay outside the range of real ids,
// since BuildRoles skips it instead of using it as an index.
constexpr int kNoId = -1;

// One name or address part: the student, staff and contact column.
struct PersonRow {
    PersonField field;
    // Tells apart rows of the same field: Address1 stands in the table three times, with slots 0,
    // 1 and 2. Name rows carry 0.
    std::uint8_t slot;
    // The position in the row is not kept in the role: the student and staff ids of LastName get
    // equal roles, so the kind of person must be known from elsewhere.
    int ids[3];
};

// An id belongs in one row of one table only; BuildRoles would let a later row overwrite the role
// of an earlier one.
constexpr PersonRow kPersonRows[] = {
    {PersonField::Salutation, 0, {kStdSalutation, kTchSalutation, kConSalutation}},
    {PersonField::LastName, 0, {kStdLastName, kTchLastName, kConLastName}},
    {PersonField::FirstName, 0, {kStdFirstName, kTchFirstName, kConFirstName}},
    {PersonField::MiddleName, 0, {kStdMiddleName, kTchMiddleName, kConMiddleName}},
    {PersonField::NameSuffix, 0, {kStdNameSuffix, kStaffNameSuffix, kConNameSuffix}},
    {PersonField::FullName, 0, {kStdFullName, kTchFullName, kConFullName}},
    {PersonField::GoesByName, 0, {kStdGoesByName, kStaffGoesByName, kNoId}},
    {PersonField::Language, 0, {kStdLanguage, kTchLanguage, kConLanguage}},
    {PersonField::AddressType, 0, {kStdAddressTypeRef, kTchAddressTypeRef, kConAddressTypeRef}},
    {PersonField::Address1, 0, {kStdAddress1, kTchAddress1, kConAddress1}},
    {PersonField::Address2, 0, {kStdAddress2, kTchAddress2, kConAddress2}},
    {PersonField::City, 0, {kStdCity, kTchCity, kConCity}},
    {PersonField::State, 0, {kStdStateProv, kTchStateProv, kConStateProv}},
    {PersonField::Country, 0, {kStdCountry, kTchCountry, kConCountry}},
    {PersonField::Zip, 0, {kStdZip, kTchZip, kConZip}},
    {PersonField::Zip4, 0, {kStdZip4, kTchZip4, kConZip4}},
    {PersonField::Address1, 1, {kStdMailAddress1, kTchMailAddress1, kConMailAddress1}},
    {PersonField::Address2, 1, {kStdMailAddress2, kTchMailAddress2, kConMailAddress2}},
    {PersonField::City, 1, {kStdMailCity, kTchMailCity, kConMailCity}},
    {PersonField::State, 1, {kStdMailStateProv, kTchMailStateProv, kConMailStateProv}},
    {PersonField::Country, 1, {kStdMailCountry, kTchMailCountry, kConMailCountry}},
    {PersonField::Zip, 1, {kStdMailZip, kTchMailZip, kConMailZip}},
    {PersonField::Zip4, 1, {kStdMailZip4, kTchMailZip4, kConMailZip4}},
    {PersonField::Address1, 2, {kStdWorkAddress1, kTchWorkAddress1, kConWorkAddress1}},
    {PersonField::Address2, 2, {kStdWorkAddress2, kTchWorkAddress2, kConWorkAddress2}},
    {PersonField::City, 2, {kStdWorkCity, kTchWorkCity, kConWorkCity}},
    {PersonField::State, 2, {kStdWorkStateProv, kTchWorkStateProv, kConWorkStateProv}},
    {PersonField::Country, 2, {kStdWorkCountry, kTchWorkCountry, kConWorkCountry}},
    {PersonField::Zip, 2, {kStdWorkZip, kTchWorkZip, kConWorkZip}},
    {PersonField::Zip4, 2, {kStdWorkZip4, kTchWorkZip4, kConWorkZip4}},
};

// One main-person field: the student and staff column.
struct MainRow {
    PersonField field;
    // Both ids must be real ones, as the loop over these rows does not test for kNoId.
    int ids[2];
};

constexpr MainRow kMainRows[] = {
    {PersonField::Sex, {kStdSex, kTchSex}},
    {PersonField::BirthDate, {kStdBirthdate, kTchBirthdate}},
    {PersonField::Track, {kStdTrack, kTchTrack}},
    {PersonField::ParkSpot, {kStdParkSpot, kTchParkSpot}},
    {PersonField::ParkPermit, {kStdParkPermit, kTchParkPermit}},
    {PersonField::LicPlate, {kStdLicPlate, kTchLicPlate}},
    {PersonField::SSN, {kStdSSN, kTchSSN}},
    {PersonField::PhotoID, {kStdPhotoID, kTchPhotoID}},
    {PersonField::StateID, {kStdStateID, kStaffStateID}},
    {PersonField::Active, {kStdActive, kTchActive}},
    {PersonField::EnterDate, {kStdEnterDate, kTchEnterDate}},
    {PersonField::LeaveDate, {kStdLeaveDate, kTchLeaveDate}},
    {PersonField::CalRef, {kStdCalRef, kStaffCalRef}},
    {PersonField::BellRef, {kStdBellRef, kStaffBellRef}},
    {PersonField::MedAlert, {kStdMedAlert, kStaffMedAlert}},
    {PersonField::MedAlertLifeThreatening,
     {kStdMedAlertLifeThreatening, kStaffMedAlertLifeThreatening}},
    {PersonField::LegalAlert, {kStdLegalAlert, kStaffLegalAlert}},
};

// The communication columns and the custom columns of one owner kind; the custom columns are
// numbered by kind from the first (basic, communication, school, medical), conduct owners have
// one column of their table's definitions.
struct CustomRow {
    CustomOwnerKind owner;
    int comKind;
    int comValue;
    int comValType;
    // The ids of an owner's custom columns must follow one another without a gap, because
    // BuildRoles reaches them by adding 0 to customCount - 1 to this one.
    int firstCustom;
    // A count of 1 also marks the owner as a conduct one, see the choice of kind in BuildRoles.
    int customCount;
};

constexpr CustomRow kCustomRows[] = {
    {CustomOwnerKind::Student, kStdComKind, kStdComValue, kStdComValType, kStdCustom1, 4},
    {CustomOwnerKind::Staff, kTchComKind, kTchComValue, kStaffComValType, kTchCustom1, 4},
    {CustomOwnerKind::Contact, kConComKind, kConComValue, kConComValType, kConCustom1, 4},
    {CustomOwnerKind::Section, kSecComKind, kSecComValue, kSecComValType, kSecCustom1, 4},
    {CustomOwnerKind::Incident, kCndInKind, kCndInValue, kCndInValType, kCndInCustom, 1},
    {CustomOwnerKind::Outcome, kCndOutKind, kCndOutValue, kCndOutValType, kCndOutCustom, 1},
};

using RoleTable = std::array<PersonFieldRole, kFieldIdCount>;

RoleTable BuildRoles() {
    // Every entry starts with group None, which is what ids named in no row keep.
    RoleTable roles{};
    // The empty braces make the owner Student for staff and contact ids too, so owner has a
    // meaning only in roles of group Custom.
    for (const PersonRow& row : kPersonRows)
        for (int id : row.ids)
            if (id != kNoId) roles[id] = {PersonGroup::Person, row.field, row.slot, {}, 0};
    for (const MainRow& row : kMainRows)
        for (int id : row.ids) roles[id] = {PersonGroup::Main, row.field, 0, {}, 0};
    for (const CustomRow& row : kCustomRows) {
        // These three roles carry customKind 0, the same number as kCustomBasic, so a reader must
        // test the field before the kind.
        roles[row.comKind] = {PersonGroup::Custom, PersonField::ComKind, 0, row.owner, 0};
        roles[row.comValue] = {PersonGroup::Custom, PersonField::ComValue, 0, row.owner, 0};
        roles[row.comValType] = {PersonGroup::Custom, PersonField::ComValType, 0, row.owner, 0};
        for (int i = 0; i < row.customCount; ++i) {
            // For Staff, i = 2 gives kind 2, school; for Incident the single column has i = 0 but
            // gets kind 4, not basic.
            const auto kind = static_cast<std::uint8_t>(row.customCount == 1 ? kCustomConduct : i);
            roles[row.firstCustom + i] = {PersonGroup::Custom, PersonField::CustomColumn, 0,
                                          row.owner, kind};
        }
    }
    return roles;
}

}  // namespace

// The reference stays valid until the program ends, as both possible results are static.
const PersonFieldRole& RoleOf(int fieldId) {
    static const RoleTable roles = BuildRoles();
    static const PersonFieldRole none{};
    // Tested before the cast, which would turn a negative id into a huge index.
    if (fieldId < 0 || fieldId >= kFieldIdCount) return none;
    return roles[static_cast<std::size_t>(fieldId)];
}

// With four columns, a student's kind 1 is cleaned and 0, 2 and 3 are not; a section's 0 and 1 are
// cleaned. A conduct column has kind 4 and is not.
bool IsCleanedCustomColumn(const PersonFieldRole& role) {
    return role.group == PersonGroup::Custom && role.field == PersonField::CustomColumn &&
           (role.customKind == kCustomCommunication ||
            (role.owner == CustomOwnerKind::Section && role.customKind == kCustomBasic));
}

// Both ends of the range are included, so {5, 7} covers staff as well; the default {0, -1} makes a
// loop from first to last run no times.
LinkTypes LinkTypesOf(const PersonFieldRole& role) {
    if (role.group != PersonGroup::Custom) return {};
    // A communication value names a person or a section; a custom column that is not cleaned
    // names any of the four.
    if (role.field == PersonField::ComValue) return {kLinkStudent, kLinkSection};
    // For a student's basic column this gives 5 to 8, for a section's basic column nothing.
    if (role.field == PersonField::CustomColumn && !IsCleanedCustomColumn(role))
        return {kLinkStudent, kLinkIncident};
    // Reached by cleaned columns and by the ComKind and ComValType columns.
    return {};
}

}  // namespace kvimport
