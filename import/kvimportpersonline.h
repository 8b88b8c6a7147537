#pragma once
// What the person store methods keep for the line being stored: the person, the tables of its
// kind, its addresses and locker, and the record its custom columns belong to. Only the import's
// own sources include it.
#include <memory>
#include <optional>
#include <string>

#include "import/kvuniversalimport.h"
#include "recorddb/school/kvdbpersondetails.h"

class XDBOwnedStringTable;

// The person kinds whose lines hold names and addresses.
enum class KVUniversalImport::PersonKind { Student, Staff, StudentContact, StaffContact };
// An address of the line: fetched at most once per line, stored and released at its end.
struct KVUniversalImport::AddressSlot {
    std::unique_ptr<KVDBAddress> address;
    // The ZIP+4 extension the line gave, joined to the ZIP code when the address is stored, so
    // that the ZIP column may stand before or after it.
    std::string zip4;
    bool zip4Given = false;
    // Joins the extension the line gave to the ZIP code the address has now.
    void Finish();
};
// The person a line writes and the tables of its kind; one line's worth.
struct KVUniversalImport::PersonLine {
    PersonKind kind = PersonKind::Student;
    KVDBPerson* person = nullptr;
    XDBTable* persons = nullptr;
    KVDBAddressTable* addresses = nullptr;
    XDBCustomFieldTable* customValues = nullptr;
    // None for contacts.
    XDBOwnedStringTable* plates = nullptr;
    XDBCustomFieldTable* conditions = nullptr;
    KVDBNoteTable* notes = nullptr;
    // Home, Mail and Work.
    AddressSlot addressSlots[3];
    std::unique_ptr<KVDBLocker> locker;
    // A combination read before the header's one locker column, for the locker it opens.
    std::string pendingCombo;
    bool comboPending = false;
    bool fullNameStored = false;
    // What a student or staff line says of the person's being active, settled at the line's
    // end: the active column and the dates mean the same whichever stands first.
    std::optional<bool> activeSaid;
    bool enterDateGiven = false;
    bool leaveDateGiven = false;
    // A student's line of the table of his names: it says his calendar, the default one where it
    // names none.
    bool namesGiven = false;
};
// The record a line's custom and communication columns belong to: the owner (stored first when
// new) in its table, the owner kind's custom-value table and its definition table.
struct KVUniversalImport::CustomFieldOwner {
    XDBRecord* record = nullptr;
    XDBTable* table = nullptr;
    XDBCustomFieldTable* values = nullptr;
    XDBCustomFieldDefTable* definitions = nullptr;
};
