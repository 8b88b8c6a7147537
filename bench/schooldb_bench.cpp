// Benchmarks of the local database and its school databases. Built by CI, run by hand; nothing is
// asserted.
//
//   create_top      the local database's tables and INFO.TBL made afresh (once per run)
//   create_school   CreateSchoolDatabase: 87 tables, their files and the default records
//   open_school     a school database constructed on its folder and the four tables below
//                   opened for writing, then closed
//   store_students  N students stored through the find-or-create operations, each with a home
//                   address, one contact and the contact's address (STUD, STUD_ADDR, STUD_CONT,
//                   STUD_CONT_ADDR), as a first import stores them
//   update_students the same N students again: every record found, changed ones rewritten
//   close_tables    the four tables closed (indexes and lists written)
//
// Usage: schooldb_bench [N...]   (default 100000)
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/path.h"
#include "recorddb/school/kvldbdatabase.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

constexpr std::uint32_t kImportBudget = 200000000;

template <typename F>
void Run(const char* name, long n, F body) {
    const auto start = std::chrono::steady_clock::now();
    const long long check = body();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-16s %9ld ops %10.2f ms %10.1f us/op  (check %lld)\n", name, n, ms,
                ms * 1e3 / static_cast<double>(n), check);
}

// One student with a home address, one contact and the contact's address. Returns how many
// records were written.
long long StoreStudent(KVLDBSchoolDatabase& school, long i, const char* street) {
    long long written = 0;
    const std::string key = "S" + std::to_string(i);
    auto student = school.STUD()->FindOrCreateByAdminKey(key.c_str());
    student->SetFirstName("First");
    student->SetLastName(("Last" + std::to_string(i % 977)).c_str());
    written += student->IsChanged() ? 1 : 0;
    school.STUD()->StoreRecord(student.get());
    const auto owner = static_cast<std::uint32_t>(student->GetRecordNumber());

    auto address = school.STUD_ADDR()->FindOrCreateByOwnerType(owner, "Home");
    address->SetAddr1(street);
    address->SetCity("Springfield");
    address->SetZip("12345");
    written += address->IsChanged() ? 1 : 0;
    school.STUD_ADDR()->StoreRecord(address.get());

    auto contact = school.STUD_CONT()->FindOrCreateByOwnerAdminKey(owner, ("C" + key).c_str());
    contact->SetFirstName("Parent");
    written += contact->IsChanged() ? 1 : 0;
    school.STUD_CONT()->StoreRecord(contact.get());

    auto contactAddress = school.STUD_CONT_ADDR()->FindOrCreateByOwnerType(
        static_cast<std::uint32_t>(contact->GetRecordNumber()), "Home");
    contactAddress->SetAddr1(street);
    written += contactAddress->IsChanged() ? 1 : 0;
    school.STUD_CONT_ADDR()->StoreRecord(contactAddress.get());
    return written;
}

std::vector<XDBTable*> StudentTables(KVLDBSchoolDatabase& school) {
    return {school.STUD(), school.STUD_ADDR(), school.STUD_CONT(), school.STUD_CONT_ADDR()};
}

void RunSize(long n, const XFileSpec& folder) {
    std::printf("-- %ld students\n", n);
    KVLDBDatabase top(folder, kImportBudget, nullptr);
    Run("create_top", 1, [&] {
        top.Create();
        return static_cast<long long>(top.GetTableCount());
    });
    Run("create_school", 1, [&] {
        top.CreateSchoolDatabase("School");
        return static_cast<long long>(top.SCHL()->CountRecords());
    });
    XFileSpec schoolFolder;
    top.GetSchoolFolder(schoolFolder, "School");
    Run("open_school", 1, [&] {
        KVLDBSchoolDatabase school(schoolFolder, kImportBudget, &top);
        school.OpenTablesForWrite(StudentTables(school));
        school.CloseAllTables();
        return static_cast<long long>(school.GetTableCount());
    });

    KVLDBSchoolDatabase school(schoolFolder, kImportBudget, &top);
    school.OpenTablesForWrite(StudentTables(school));
    Run("store_students", n, [&] {
        long long written = 0;
        for (long i = 0; i < n; ++i) written += StoreStudent(school, i, "1 Main Street");
        return written;
    });
    Run("update_students", n, [&] {
        long long written = 0;
        // Every tenth student moved.
        for (long i = 0; i < n; ++i)
            written += StoreStudent(school, i, i % 10 == 0 ? "2 Elm Street" : "1 Main Street");
        return written;
    });
    Run("close_tables", 4, [&] {
        school.CloseAllTables();
        return static_cast<long long>(school.STUD()->CountRecords());
    });
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::strtol(argv[i], nullptr, 10));
    if (sizes.empty()) sizes = {100000};
    for (long n : sizes) {
        if (n <= 0) continue;
        QTemporaryDir dir;
        if (!dir.isValid()) {
            std::fprintf(stderr, "no temporary folder\n");
            return 1;
        }
        const XFileSpec folder((platform::FromOsPath(dir.path()) + "\\").c_str(), kXFileCodeUnknown,
                               kXFileCodeUnknown);
        RunSize(n, folder);
    }
    return 0;
}
