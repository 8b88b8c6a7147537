#include "import/kvimportpersonfields.h"

#include <array>

namespace kvimport {
namespace {

constexpr int kNoId = -1;
// The vocabulary's ids stay below this.
constexpr int kIdLimit = 600;

// One name or address part: the student, staff and contact column.
struct PersonRow {
    PersonField field;
    std::uint8_t slot;
    int ids[3];
};

constexpr PersonRow kPersonRows[] = {
    {PersonField::Salutation, 0, {26, 109, 182}},    {PersonField::LastName, 0, {27, 110, 183}},
    {PersonField::FirstName, 0, {28, 111, 184}},     {PersonField::MiddleName, 0, {29, 112, 185}},
    {PersonField::NameSuffix, 0, {30, 113, 186}},    {PersonField::FullName, 0, {31, 114, 181}},
    {PersonField::GoesByName, 0, {100, 174, kNoId}}, {PersonField::Language, 0, {83, 154, 223}},
    {PersonField::AddressType, 0, {34, 115, 188}},   {PersonField::Address1, 0, {35, 116, 189}},
    {PersonField::Address2, 0, {36, 117, 190}},      {PersonField::City, 0, {37, 118, 191}},
    {PersonField::State, 0, {38, 119, 192}},         {PersonField::Country, 0, {39, 120, 193}},
    {PersonField::Zip, 0, {40, 121, 194}},           {PersonField::Zip4, 0, {41, 122, 195}},
    {PersonField::Address1, 1, {42, 123, 196}},      {PersonField::Address2, 1, {43, 124, 197}},
    {PersonField::City, 1, {44, 125, 198}},          {PersonField::State, 1, {45, 126, 199}},
    {PersonField::Country, 1, {46, 127, 200}},       {PersonField::Zip, 1, {47, 128, 201}},
    {PersonField::Zip4, 1, {48, 129, 202}},          {PersonField::Address1, 2, {49, 130, 203}},
    {PersonField::Address2, 2, {50, 131, 204}},      {PersonField::City, 2, {51, 132, 205}},
    {PersonField::State, 2, {52, 133, 206}},         {PersonField::Country, 2, {53, 134, 207}},
    {PersonField::Zip, 2, {54, 135, 208}},           {PersonField::Zip4, 2, {55, 136, 209}},
};

// One main-person field: the student and staff column.
struct MainRow {
    PersonField field;
    int ids[2];
};

constexpr MainRow kMainRows[] = {
    {PersonField::Sex, {32, 152}},        {PersonField::BirthDate, {33, 153}},
    {PersonField::Track, {56, 162}},      {PersonField::ParkSpot, {66, 137}},
    {PersonField::ParkPermit, {67, 138}}, {PersonField::LicPlate, {68, 139}},
    {PersonField::SSN, {89, 160}},        {PersonField::PhotoID, {90, 161}},
    {PersonField::StateID, {101, 175}},   {PersonField::Active, {92, 166}},
    {PersonField::EnterDate, {93, 167}},  {PersonField::LeaveDate, {94, 168}},
    {PersonField::CalRef, {95, 169}},     {PersonField::BellRef, {99, 173}},
    {PersonField::MedAlert, {96, 170}},   {PersonField::MedAlertLifeThreatening, {97, 171}},
    {PersonField::LegalAlert, {98, 172}},
};

// The communication columns and the custom columns of one owner kind; the custom columns are
// numbered by kind from the first (basic, communication, school, medical), conduct owners have
// one column of their table's definitions.
struct CustomRow {
    CustomOwnerKind owner;
    int comKind;
    int comValue;
    int comValType;
    int firstCustom;
    int customCount;
};

constexpr CustomRow kCustomRows[] = {
    {CustomOwnerKind::Student, 72, 73, 74, 84, 4},
    {CustomOwnerKind::Staff, 143, 144, 145, 155, 4},
    {CustomOwnerKind::Contact, 213, 214, 215, 224, 4},
    {CustomOwnerKind::Section, 269, 270, 271, 262, 4},
    {CustomOwnerKind::Incident, 461, 462, 463, 464, 1},
    {CustomOwnerKind::Outcome, 495, 496, 497, 498, 1},
};

using RoleTable = std::array<PersonFieldRole, kIdLimit>;

RoleTable BuildRoles() {
    RoleTable roles{};
    for (const PersonRow& row : kPersonRows)
        for (int id : row.ids)
            if (id != kNoId) roles[id] = {PersonGroup::Person, row.field, row.slot, {}, 0};
    for (const MainRow& row : kMainRows)
        for (int id : row.ids) roles[id] = {PersonGroup::Main, row.field, 0, {}, 0};
    for (const CustomRow& row : kCustomRows) {
        roles[row.comKind] = {PersonGroup::Custom, PersonField::ComKind, 0, row.owner, 0};
        roles[row.comValue] = {PersonGroup::Custom, PersonField::ComValue, 0, row.owner, 0};
        roles[row.comValType] = {PersonGroup::Custom, PersonField::ComValType, 0, row.owner, 0};
        for (int i = 0; i < row.customCount; ++i) {
            const auto kind = static_cast<std::uint8_t>(row.customCount == 1 ? kCustomConduct : i);
            roles[row.firstCustom + i] = {PersonGroup::Custom, PersonField::CustomColumn, 0,
                                          row.owner, kind};
        }
    }
    return roles;
}

}  // namespace

const PersonFieldRole& RoleOf(int fieldId) {
    static const RoleTable roles = BuildRoles();
    static const PersonFieldRole none{};
    if (fieldId < 0 || fieldId >= kIdLimit) return none;
    return roles[static_cast<std::size_t>(fieldId)];
}

bool IsCleanedCustomColumn(const PersonFieldRole& role) {
    return role.group == PersonGroup::Custom && role.field == PersonField::CustomColumn &&
           (role.customKind == kCustomCommunication ||
            (role.owner == CustomOwnerKind::Section && role.customKind == kCustomBasic));
}

LinkTypes LinkTypesOf(const PersonFieldRole& role) {
    if (role.group != PersonGroup::Custom) return {};
    // A communication value names a person or a section; a custom column that is not cleaned
    // names any of the four.
    if (role.field == PersonField::ComValue) return {kLinkStudent, kLinkSection};
    if (role.field == PersonField::CustomColumn && !IsCleanedCustomColumn(role))
        return {kLinkStudent, kLinkIncident};
    return {};
}

}  // namespace kvimport
