#pragma once
// The columns that persons of several kinds share, by field id: the student, staff and contact
// columns of one name or address part, the student and staff columns of one main-person field,
// and the custom and communication columns of every owner kind. The person store methods switch
// on the role a field id has here instead of on each kind's ids.
#include <cstdint>

namespace kvimport {

enum class PersonGroup : std::uint8_t {
    None,
    // Names, language and addresses: students, staff and contacts.
    Person,
    // Fields of students and staff only.
    Main,
    // Custom and communication columns: persons, contacts, sections and conduct records.
    Custom,
};

enum class PersonField : std::uint8_t {
    None,
    // Person
    Salutation,
    LastName,
    FirstName,
    MiddleName,
    NameSuffix,
    FullName,
    GoesByName,
    Language,
    AddressType,
    Address1,
    Address2,
    City,
    State,
    Country,
    Zip,
    Zip4,
    // Main
    Sex,
    BirthDate,
    Track,
    ParkSpot,
    ParkPermit,
    LicPlate,
    SSN,
    PhotoID,
    StateID,
    Active,
    EnterDate,
    LeaveDate,
    CalRef,
    BellRef,
    MedAlert,
    MedAlertLifeThreatening,
    LegalAlert,
    // Custom
    ComKind,
    ComValue,
    ComValType,
    // A column of a custom-field directive; `customKind` tells which.
    CustomColumn,
};

// The owners of custom columns.
enum class CustomOwnerKind : std::uint8_t {
    Student,
    Staff,
    Contact,
    Section,
    Incident,
    Outcome,
};

// The custom-field kinds of a column (the directive's kind; hidden fields share the
// communication columns): 0 basic, 1 communication, 2 school, 3 medical, 4 a conduct table field.
constexpr int kCustomBasic = 0;
constexpr int kCustomCommunication = 1;
constexpr int kCustomConduct = 4;

struct PersonFieldRole {
    PersonGroup group = PersonGroup::None;
    PersonField field = PersonField::None;
    // Address columns: 0 Home, 1 Mail, 2 Work.
    std::uint8_t slot = 0;
    CustomOwnerKind owner = CustomOwnerKind::Student;
    std::uint8_t customKind = 0;
};

// The role of a field id; the role of group None for every id without one (negative ids and
// ids past the vocabulary included).
const PersonFieldRole& RoleOf(int fieldId);

// The value types of custom values that name another record: a student, a staff member, a
// section, an incident.
constexpr int kLinkStudent = 5;
constexpr int kLinkStaff = 6;
constexpr int kLinkSection = 7;
constexpr int kLinkIncident = 8;

// Whether the values of a custom column are cleaned as communication values (every owner's
// communication and hidden columns, the basic columns of sections); such a value never names a
// record.
bool IsCleanedCustomColumn(const PersonFieldRole& role);

// The link types a value of a column of this role may carry, from first to last; none when
// first is above last. A header opens the table of each of them, so that storing the link
// never meets a closed table.
struct LinkTypes {
    int first = 0;
    int last = -1;
};
LinkTypes LinkTypesOf(const PersonFieldRole& role);

}  // namespace kvimport
