// Augurons of new students and of changed addresses, lockers, licence plates and parking spots.
// Each change generator walks the marked rows of its table grouped by student (addresses: by
// student and address type), writes at most one Auguron a group, and then deletes the rows this
// build did not see, so that a removal is reported once.
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include "auguron/auguroncache.h"
#include "auguron/changewalk.h"

namespace {

// Every select ends its order with rowid: the rows of one group then come in insertion order, so
// one database always gives the same Augurons in the same order.
constexpr char kNewStudentSelect[] =
    "SELECT admin_key, first_name, last_name, goes_by_name, enter_date FROM student_cache "
    "WHERE updated=2 ORDER BY rowid";
constexpr char kAddressSelect[] =
    "SELECT admin_key, address_type, address1, address2, updated FROM address_cache WHERE "
    "admin_key IN ( SELECT DISTINCT admin_key FROM address_cache WHERE updated=0 OR updated=2) "
    "ORDER BY admin_key, address_type, rowid";
constexpr char kLockerSelect[] =
    "SELECT admin_key, locker_num, updated FROM locker_cache WHERE admin_key IN ( SELECT "
    "DISTINCT admin_key FROM locker_cache WHERE updated=0 ) ORDER BY admin_key, rowid";
constexpr char kPlateSelect[] =
    "SELECT admin_key, license_plate, updated FROM license_plate_cache WHERE admin_key IN ( "
    "SELECT DISTINCT admin_key FROM license_plate_cache WHERE updated=0 OR updated=2) ORDER BY "
    "admin_key, rowid";
constexpr char kParkingSpotSelect[] =
    "SELECT admin_key, parking_spot, updated FROM parking_spot_cache WHERE admin_key IN ( SELECT "
    "DISTINCT admin_key FROM parking_spot_cache WHERE updated=0 OR updated=2) ORDER BY "
    "admin_key, rowid";

constexpr char kStudentDelete[] = "DELETE FROM student_cache WHERE updated=0";
constexpr char kAddressDelete[] = "DELETE FROM address_cache WHERE updated=0";
constexpr char kLockerDelete[] = "DELETE FROM locker_cache WHERE updated=0";
constexpr char kPlateDelete[] = "DELETE FROM license_plate_cache WHERE updated=0";
constexpr char kParkingSpotDelete[] = "DELETE FROM parking_spot_cache WHERE updated=0";

// One student's removed (mark 0) and new (mark 2) values of a single-value table.
struct StudentValues {
    QString adminKey;
    LineList before;
    LineList after;
};

// Walks rows of (admin_key, value, updated), ordered by student, and hands every student's group
// to close; last tells the group closed after the final row. Rows of new students are passed
// over. Marks 1 and 3 add nothing, nor does an empty value (a student without a parking spot has
// the empty one). close gives false when its Auguron could not be written; the walk then ends and
// gives false.
template <typename Close>
bool WalkStudentValues(QSqlQuery& query, NewStudentTest& isNewStudent, Close close) {
    StudentValues group;
    bool pending = false;
    while (query.next()) {
        const QString adminKey = query.value(0).toString();
        if (isNewStudent(adminKey)) continue;
        if (pending && adminKey != group.adminKey) {
            if (!close(group, false)) return false;
            group.before.clear();
            group.after.clear();
        }
        group.adminKey = adminKey;
        pending = true;
        if (query.value(1).toString().isEmpty()) continue;
        switch (query.value(2).toInt()) {
            case 0:
                group.before.add(query.value(1).toString());
                break;
            case 2:
                group.after.add(query.value(1).toString());
                break;
            default:
                break;
        }
    }
    return !pending || close(group, true);
}

// The "vehicle" texts of plates and of parking spots.
struct VehicleTexts {
    const char* changed;      // + the new values
    const char* removed;      // + the old values
    const char* removedLast;  // the same, for the group closed after the final row
    const char* added;        // + the new values
    const char* end;          // after the values
};

constexpr VehicleTexts kPlateTexts = {
    "New vehicle (license plate: ", "Removed a vehicle (license plate: ",
    "Removed a vehicle (license plate: ", "New vehicle (license plate: ", ")"};
constexpr VehicleTexts kParkingSpotTexts = {"New parking spot: ", "Removed parking spot: ",
                                            "Removed a parking spot: ", "New parking spot: ", ""};

// address2 holds the second street line and, after a line feed, the town ("City, State ZIP")
// where the school sent one; rows cached before the town was part of an address have none.

// address1, then ", " and each non-empty line of address2.
QString AddressText(const QSqlQuery& query) {
    QString text = query.value(2).toString();
    for (const QString& line : query.value(3).toString().split(QLatin1Char('\n'))) {
        if (!line.isEmpty()) text += QLatin1String(", ") + line;
    }
    return text;
}

// The addresses of one side of a group (its old rows, or its new ones) as compared: whole, and
// by their street lines only.
struct AddressesCompared {
    QString whole;
    QString streets;
    bool allWithTown = true;

    void add(const QSqlQuery& query) {
        const QString address1 = query.value(2).toString();
        const QString address2 = query.value(3).toString();
        const int town = address2.indexOf(QLatin1Char('\n'));
        whole += address1 + QLatin1Char('\n') + address2 + QLatin1Char('\n');
        streets += address1 + QLatin1Char('\n') + address2.left(town) + QLatin1Char('\n');
        if (town < 0) allWithTown = false;
    }
};

// Case and runs of blanks make no other address.
QString Folded(const QString& text) {
    return text.simplified().toCaseFolded();
}

// The same address when equal but for case and blanks; where one side has no town (an old row
// cached without it, or an address sent without one), its street lines decide.
bool SameAddresses(const AddressesCompared& before, const AddressesCompared& after) {
    if (Folded(before.whole) == Folded(after.whole)) return true;
    return (!before.allWithTown || !after.allWithTown) &&
           Folded(before.streets) == Folded(after.streets);
}

}  // namespace

bool AuguronCache::GenerateNewStudentAugurons() {
    const QString operation = QStringLiteral("GenerateNewStudentAugurons");
    if (StudentStartRows == 0) return true;
    QSqlQuery* query = Run(operation, QLatin1String(kNewStudentSelect));
    if (!query) return false;
    while (query->next()) {
        if (!CreateNewAuguron(query->value(0).toString(), QStringLiteral("student"),
                              QStringLiteral("New Student"),
                              QStringLiteral("New student in your school"), QString(), QString(), 1,
                              QString()))
            return false;
    }
    return Run(operation, QLatin1String(kStudentDelete)) != nullptr;
}

bool AuguronCache::GenerateAddressAugurons() {
    const QString operation = QStringLiteral("GenerateAddressAugurons");
    if (AddressStartRows == 0) return true;
    QSqlQuery* query = Run(operation, QLatin1String(kAddressSelect));
    if (!query) return false;

    NewStudentTest isNewStudent(*this);
    QString previousKey;
    QString previousType;
    int previousMark = -1;
    QString before;
    QString after;
    AddressesCompared oldAddresses;
    AddressesCompared newAddresses;
    // False when the Auguron could not be written.
    const auto close = [&]() {
        const bool moved =
            before.isEmpty() || after.isEmpty() || !SameAddresses(oldAddresses, newAddresses);
        bool written = true;
        if ((!before.isEmpty() || !after.isEmpty()) && moved) {
            if (after.isEmpty()) {
                written = CreateNewAuguron(
                    previousKey, QStringLiteral("address"), QStringLiteral("Address Removed"),
                    QStringLiteral("Address removed"), before, after, 1, QString());
            } else {
                const QString details = before.isEmpty() && previousMark == 2
                                            ? QStringLiteral("New address")
                                            : QStringLiteral("Changed addresses");
                written = CreateNewAuguron(previousKey, QStringLiteral("address"),
                                           QStringLiteral("Address Changed"), details, before,
                                           after, 1, QString());
            }
        }
        before.clear();
        after.clear();
        oldAddresses = AddressesCompared();
        newAddresses = AddressesCompared();
        return written;
    };
    while (query->next()) {
        const QString adminKey = query->value(0).toString();
        if (isNewStudent(adminKey)) continue;
        const QString type = query->value(1).toString();
        if (previousMark != -1 && (adminKey != previousKey || type != previousType) && !close())
            return false;
        previousKey = adminKey;
        previousType = type;
        previousMark = query->value(4).toInt();
        switch (previousMark) {
            case 1:
                // The group has a current, unchanged address.
                before.clear();
                after.clear();
                oldAddresses = AddressesCompared();
                newAddresses = AddressesCompared();
                break;
            case 0:
                before += AddressText(*query);
                oldAddresses.add(*query);
                break;
            case 2:
            case 3:
                after += AddressText(*query);
                newAddresses.add(*query);
                break;
            default:
                break;
        }
    }
    if (previousMark != -1 && !close()) return false;
    return Run(operation, QLatin1String(kAddressDelete)) != nullptr;
}

bool AuguronCache::GenerateLockerAugurons() {
    const QString operation = QStringLiteral("GenerateLockerAugurons");
    QSqlQuery* query = Run(operation, QLatin1String(kLockerSelect));
    if (!query) return false;
    NewStudentTest isNewStudent(*this);
    const bool written =
        WalkStudentValues(*query, isNewStudent, [this](const StudentValues& group, bool) {
            return CreateNewAuguron(group.adminKey, QStringLiteral("locker"),
                                    QStringLiteral("Locker Changed"),
                                    QStringLiteral("New locker ") + group.after.commaSeparated(),
                                    group.before.lines(), group.after.lines(), 1, QString());
        });
    return written && Run(operation, QLatin1String(kLockerDelete)) != nullptr;
}

bool AuguronCache::GenerateVehicleAugurons() {
    const QString operation = QStringLiteral("GenerateVehicleAugurons");

    const auto close = [this](const VehicleTexts& texts, const StudentValues& group, bool last) {
        QString title;
        QString details;
        if (!group.before.isEmpty() && !group.after.isEmpty()) {
            title = QStringLiteral("Vehicle Changed");
            details = QLatin1String(texts.changed) + group.after.commaSeparated();
        } else if (!group.before.isEmpty()) {
            title = QStringLiteral("Vehicle Removed");
            details = QLatin1String(last ? texts.removedLast : texts.removed) +
                      group.before.commaSeparated();
        } else if (!group.after.isEmpty()) {
            title = QStringLiteral("Vehicle Added");
            details = QLatin1String(texts.added) + group.after.commaSeparated();
        } else {
            return true;
        }
        return CreateNewAuguron(group.adminKey, QStringLiteral("vehicle"), title,
                                details + QLatin1String(texts.end), group.before.lines(),
                                group.after.lines(), 1, QString());
    };

    // Each half has its own gate: a school without licence plates is still told of its
    // students' parking spots, and its old spots do not pile up untold.
    NewStudentTest isNewStudent(*this);
    if (!FirstBuildOf("license_plate_cache")) {
        QSqlQuery* plates = Run(operation, QLatin1String(kPlateSelect));
        if (!plates) return false;
        if (!WalkStudentValues(*plates, isNewStudent,
                               [&](const StudentValues& group, bool last) {
                                   return close(kPlateTexts, group, last);
                               }) ||
            !Run(operation, QLatin1String(kPlateDelete)))
            return false;
    }

    if (FirstBuildOf("parking_spot_cache")) return true;
    QSqlQuery* spots = Run(operation, QLatin1String(kParkingSpotSelect));
    if (!spots) return false;
    return WalkStudentValues(*spots, isNewStudent,
                             [&](const StudentValues& group, bool last) {
                                 return close(kParkingSpotTexts, group, last);
                             }) &&
           Run(operation, QLatin1String(kParkingSpotDelete)) != nullptr;
}
