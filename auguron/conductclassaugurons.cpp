// Augurons of new, changed and removed conduct incidents ("posconduct", "negconduct") and of
// dropped classes ("class").
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include "auguron/auguroncache.h"
#include "auguron/linelist.h"

namespace {

// Rows that are not unchanged, of every student with a removed or new row. A student's part in
// an incident (its role) is one record of the table, so the rows of one come together; rowid
// keeps them in insertion order.
constexpr char kConductSelect[] =
    "SELECT admin_key, incident_key, name, role, positive, updated FROM conduct_incident_cache "
    "WHERE admin_key IN ( SELECT DISTINCT admin_key FROM conduct_incident_cache WHERE updated=0 "
    "OR updated=2 ) AND updated <> 1 ORDER BY admin_key, incident_key, role, rowid";
constexpr char kConductDelete[] = "DELETE FROM conduct_incident_cache WHERE updated=0";
constexpr char kSectionSelect[] =
    "SELECT admin_key, sec_key, name, updated FROM student_schedule_cache WHERE updated = 0 "
    "ORDER BY admin_key, rowid";
constexpr char kSectionDelete[] = "DELETE FROM student_schedule_cache WHERE updated=0";

// How a positive incident names the student's part in it.
QString RolePhrase(const QString& role) {
    if (role == QLatin1String("perpetrator")) return QStringLiteral("Recipient of a");
    if (role == QLatin1String("witness")) return QStringLiteral("Witness to a");
    if (role == QLatin1String("victim")) return QStringLiteral("Associated with a");
    return role;
}

// The kind of record a student's part in an incident is (auguron::kConductPerpetrators and the
// others); null for a role no column gives.
const char* ConductKind(const QString& role) {
    if (role == QLatin1String("perpetrator")) return auguron::kConductPerpetrators;
    if (role == QLatin1String("witness")) return auguron::kConductWitnesses;
    if (role == QLatin1String("victim")) return auguron::kConductVictims;
    return nullptr;
}

// One student's part in one incident: the names of its removed rows and of its new or changed
// rows, and what its last row says.
struct IncidentGroup {
    QString adminKey;
    QString incidentKey;
    QString name;
    QString role;
    bool positive = false;
    int lastMark = -1;
    bool changed = false;
    LineList oldNames;
    LineList newNames;
};

}  // namespace

bool AuguronCache::GenerateConductIncidentAugurons() {
    const QString operation = QStringLiteral("GenerateConductIncidentAugurons");
    if (FirstBuildOf("conduct_incident_cache")) return true;
    QSqlQuery* query = Run(operation, QLatin1String(kConductSelect));
    if (!query) return false;

    // False when the Auguron could not be written.
    const auto close = [this](const IncidentGroup& group, bool last) {
        // The parts of a kind first brought tonight were there before: none is news.
        if (RecordHeldBack(ConductKind(group.role), "conduct_incident_cache", group.adminKey,
                           group.incidentKey))
            return true;
        const QString kind =
            group.positive ? QStringLiteral("posconduct") : QStringLiteral("negconduct");
        const QString changedTitle = group.positive
                                         ? QStringLiteral("Positive Conduct Incident Changed")
                                         : QStringLiteral("Negative Conduct Incident Changed");
        // Names that did not change are not shown.
        const bool namesDiffer = group.oldNames.lines() != group.newNames.lines();
        const QString before = namesDiffer ? group.oldNames.lines() : QString();
        const QString after = namesDiffer ? group.newNames.lines() : QString();
        if (group.lastMark == 2) {
            QString details;
            if (last) {
                details = QStringLiteral("Added conduct incident: ") + group.role;
            } else if (group.positive) {
                details = RolePhrase(group.role) + QStringLiteral(" good conduct record! (") +
                          group.name + QLatin1Char(')');
            } else {
                details = QStringLiteral("Involved in a conduct incident as a ") + group.role;
            }
            return CreateNewAuguron(group.adminKey, kind, QStringLiteral("New Conduct Incident"),
                                    details, QString(), QString(), 1, QString());
        }
        if (group.changed) {
            if (last) {
                return CreateNewAuguron(group.adminKey, kind, changedTitle,
                                        QStringLiteral("Changed conduct incident: ") + group.role,
                                        before, QString(), 1, QString());
            }
            return CreateNewAuguron(group.adminKey, kind, changedTitle,
                                    QStringLiteral("Conduct record changed"), before, after, 1,
                                    QString());
        }
        return CreateNewAuguron(group.adminKey, kind, changedTitle,
                                last ? QStringLiteral("Removed conduct incident: ") + group.role
                                     : QStringLiteral("Conduct record removed"),
                                QString(), QString(), 1, QString());
    };

    IncidentGroup group;
    bool pending = false;
    while (query->next()) {
        const QString adminKey = query->value(0).toString();
        const QString incidentKey = query->value(1).toString();
        const QString role = query->value(3).toString();
        // A student in two roles of one incident is told of each.
        if (pending && (adminKey != group.adminKey || incidentKey != group.incidentKey ||
                        role != group.role)) {
            if (!close(group, false)) return false;
            // The changed flag goes with its incident: a removed incident after a new one that
            // had a changed row is still written as removed.
            group = IncidentGroup();
        }
        pending = true;
        group.adminKey = adminKey;
        group.incidentKey = incidentKey;
        group.name = query->value(2).toString();
        group.role = role;
        group.positive = query->value(4).toInt() != 0;
        group.lastMark = query->value(5).toInt();
        switch (group.lastMark) {
            case 0:
                group.oldNames.add(group.name);
                break;
            case 3:
                group.changed = true;
                [[fallthrough]];
            case 2:
                group.newNames.add(group.name);
                break;
            default:
                break;
        }
    }
    if (pending && !close(group, true)) return false;
    return Run(operation, QLatin1String(kConductDelete)) != nullptr;
}

bool AuguronCache::GenerateSectionAugurons() {
    const QString operation = QStringLiteral("GenerateSectionAugurons");
    if (StudentScheduleStartRows == 0) return true;
    QSqlQuery* query = Run(operation, QLatin1String(kSectionSelect));
    if (!query) return false;
    while (query->next()) {
        if (!CreateNewAuguron(query->value(0).toString(), QStringLiteral("class"),
                              QStringLiteral("Class Dropped"),
                              QStringLiteral("Dropped: ") + query->value(2).toString(), QString(),
                              QString(), 1, QString()))
            return false;
    }
    return Run(operation, QLatin1String(kSectionDelete)) != nullptr;
}
