// Augurons of the students' contacts: new and removed contacts and changed emergency status
// ("contact"), and changed pickup, lives-with and custody status ("custody").
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <vector>

#include "auguron/auguroncache.h"
#include "auguron/changewalk.h"

namespace {

// Old rows of a contact come before its new one; rowid keeps rows of one mark in insertion order.
constexpr char kContactSelect[] =
    "SELECT admin_key, con_key, name, pickup, lives_with, custody, emergency, updated FROM "
    "student_contact_cache WHERE updated <> 1 ORDER BY admin_key, con_key, updated, rowid";
constexpr char kContactDelete[] = "DELETE FROM student_contact_cache WHERE updated=0";
constexpr char kStudentSelect[] =
    "SELECT admin_key, first_name, last_name, goes_by_name, updated, enter_date FROM "
    "student_cache WHERE admin_key=:admin_key";

// A contact as one row shows it.
struct ContactValues {
    QString name;
    QString pickup;
    QString livesWith;
    QString custody;
    QString emergency;
};

ContactValues ReadContact(const QSqlQuery& query) {
    return {query.value(2).toString(), query.value(3).toString(), query.value(4).toString(),
            query.value(5).toString(), query.value(6).toString()};
}

// One contact's rows: its old version (mark 0) and its new one (mark 2 or 3).
struct ContactGroup {
    QString adminKey;
    QString conKey;
    ContactValues oldValues;
    ContactValues newValues;
    bool changed = false;
    bool isNew = false;
    bool hasOld = false;
    // Taken as the old version of a new contact of the same name.
    bool paired = false;
};

// A contact whose key changed (sent by relationship and name one night, by ConKey the next) comes
// as one removed and one new contact of the same name: they are taken for one changed contact,
// compared status by status, so that nobody is reported removed and new again.
void PairContactsWhoseKeyChanged(std::vector<ContactGroup>& groups) {
    for (ContactGroup& added : groups) {
        if (!added.isNew || added.changed || added.hasOld) continue;
        for (ContactGroup& gone : groups) {
            if (!gone.hasOld || gone.isNew || gone.changed || gone.paired ||
                gone.oldValues.name != added.newValues.name)
                continue;
            gone.paired = true;
            added.oldValues = gone.oldValues;
            added.hasOld = true;
            added.isNew = false;
            added.changed = true;
            break;
        }
    }
}

// Appends a value to a list of status values, after ", " when both are not empty.
void AppendStatus(QString& list, const QString& value) {
    if (!list.isEmpty() && !value.isEmpty()) list += QLatin1String(", ");
    list += value;
}

// The phrases of the custody Auguron of one changed contact, its title, values and priority.
struct CustodyChange {
    QString phrases;
    QString title;
    QString before;
    QString after;
    int priority = 0;  // 0: unset
    bool found = false;
    int lastJoin = -1;  // position in phrases of the last ", " put between two phrases

    void add(const QString& oldValue, const QString& newValue) {
        AppendStatus(before, oldValue);
        AppendStatus(after, newValue);
        found = true;
    }
    void join() {
        if (!phrases.isEmpty()) {
            lastJoin = phrases.size();
            phrases += QLatin1String(", ");
        }
    }
    void lowerPriority(int value) {
        if (priority == 0 || priority > value) priority = value;
    }
    void setTitle(const char* ownTitle) {
        title = title.isEmpty() ? QString::fromLatin1(ownTitle)
                                : QStringLiteral("Contact has Changed Status");
    }
};

}  // namespace

QString AuguronCache::GetStudentFirstName(const QString& admin_key) {
    // A failure is reported under the texts of the display-name look-up, whose statement this is.
    QSqlQuery* query =
        Run(QStringLiteral("GetStudentName"), QLatin1String(kStudentSelect), {admin_key});
    if (!query || !query->next()) return QString();
    const QString goesByName = query->value(3).toString().trimmed();
    const QString name = goesByName.isEmpty() ? query->value(1).toString().trimmed() : goesByName;
    query->finish();
    return name;
}

bool AuguronCache::GenerateStudentContactsAugurons() {
    const QString operation = QStringLiteral("GenerateStudentContactsAugurons");
    if (StudentContactStartRows == 0) return true;
    QSqlQuery* query = Run(operation, QLatin1String(kContactSelect));
    if (!query) return false;
    emit log(8, "Retrieved list of student contacts", QStringLiteral("AuguronCache::") + operation);

    // False when an Auguron could not be written.
    const auto close = [this](const ContactGroup& group) {
        if (!group.changed) {
            if (group.isNew) {
                return CreateNewAuguron(group.adminKey, QStringLiteral("contact"),
                                        QStringLiteral("New Contact"),
                                        QStringLiteral("New contact named ") + group.newValues.name,
                                        QString(), QString(), 1, QString());
            }
            return CreateNewAuguron(group.adminKey, QStringLiteral("contact"),
                                    QStringLiteral("Contact was Removed"),
                                    group.oldValues.name + QStringLiteral(" removed as a contact"),
                                    QString(), QString(), 1, QString());
        }
        const ContactValues& before = group.oldValues;
        const ContactValues& after = group.newValues;
        const QString student = GetStudentFirstName(group.adminKey);
        CustodyChange change;
        if (after.pickup != before.pickup) {
            change.add(before.pickup, after.pickup);
            if (after.pickup == QLatin1String("Can Pickup")) {
                change.phrases +=
                    QStringLiteral("can now pickup ") + student + QStringLiteral(" from school");
            } else if (after.pickup == QLatin1String("Cannot Pickup")) {
                change.phrases += QStringLiteral("can no longer pickup ") + student +
                                  QStringLiteral(" from school");
            } else if (after.pickup.isEmpty()) {
                change.phrases += QStringLiteral("had their pickup status for ") + student +
                                  QStringLiteral(" removed");
            }
            change.title = QStringLiteral("Contact has Changed Pickup Status");
            change.priority = 2;
        }
        if (after.livesWith != before.livesWith) {
            change.add(before.livesWith, after.livesWith);
            change.join();
            change.phrases += (after.livesWith.isEmpty() ? QStringLiteral("no longer lives with ")
                                                         : QStringLiteral("now lives with ")) +
                              student;
            change.setTitle("Contact has Changed Lives With Status");
            change.lowerPriority(1);
        }
        if (after.custody != before.custody) {
            change.add(before.custody, after.custody);
            change.join();
            change.phrases += (after.custody.isEmpty() ? QStringLiteral("no longer has custody of ")
                                                       : QStringLiteral("now has custody of ")) +
                              student;
            change.setTitle("Contact has Changed Custody Status");
            change.lowerPriority(3);
        }
        if (after.emergency != before.emergency &&
            !CreateNewAuguron(group.adminKey, QStringLiteral("contact"),
                              QStringLiteral("Contact has Changed Emergency Status"),
                              after.name + QLatin1Char(' ') +
                                  (after.emergency.isEmpty() ? QStringLiteral("is no longer ")
                                                             : QStringLiteral("is now ")) +
                                  student + QStringLiteral("'s emergency contact"),
                              before.emergency, after.emergency, 4, QString()))
            return false;
        if (!change.found) return true;
        // Two or more phrases read "a, b, and c".
        if (change.lastJoin >= 0) change.phrases.insert(change.lastJoin + 1, " and");
        return CreateNewAuguron(group.adminKey, QStringLiteral("custody"), change.title,
                                after.name + QLatin1Char(' ') + change.phrases, change.before,
                                change.after, change.priority, QString());
    };

    // A student's contacts are closed together, once all of them are read.
    std::vector<ContactGroup> student;
    const auto closeStudent = [&]() {
        PairContactsWhoseKeyChanged(student);
        bool written = true;
        for (const ContactGroup& contact : student)
            if (!contact.paired && written) written = close(contact);
        student.clear();
        return written;
    };
    NewStudentTest isNewStudent(*this);
    ContactGroup group;
    bool pending = false;
    while (query->next()) {
        const QString adminKey = query->value(0).toString();
        if (isNewStudent(adminKey)) continue;
        const QString conKey = query->value(1).toString();
        if (pending && (adminKey != group.adminKey || conKey != group.conKey)) {
            student.push_back(group);
            if (adminKey != group.adminKey && !closeStudent()) return false;
            // Everything of the closed contact goes, so that a contact with only a new row is
            // compared with empty statuses rather than with the previous contact's.
            group = ContactGroup();
        }
        group.adminKey = adminKey;
        group.conKey = conKey;
        pending = true;
        switch (query->value(7).toInt()) {
            case 0:
                group.oldValues = ReadContact(*query);
                group.hasOld = true;
                break;
            case 3:
                group.newValues = ReadContact(*query);
                group.changed = true;
                break;
            case 2:
                group.newValues = ReadContact(*query);
                group.isNew = true;
                break;
            default:
                break;
        }
    }
    if (pending) {
        student.push_back(group);
        if (!closeStudent()) return false;
    }
    return Run(operation, QLatin1String(kContactDelete)) != nullptr;
}
