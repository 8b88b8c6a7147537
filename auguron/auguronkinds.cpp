/*
 * Holds a fixed set of Auguron kinds, with the wording, colours and rank of each, and copies it
 * into the database. The table is constant data; CacheAuguronTypeRecords walks it and hands each
 * row to the cache, which does the writing. The type key ties a row to the generators:
 * GenerateSectionAugurons passes "class" as a literal, so a key changed here has to change there
 * too.
 */
#include "auguron/auguronkinds.h"

#include "auguron/auguroncache.h"

namespace auguron {

// Rows are filled by position, so swapping the two colours, or sortOrder and severity, still
// compiles. The sort orders run from 0 to 20 with no repeat and differ from the row order:
// "custody" is the seventh row but has sort order 1. Severity is 0 for the four kinds of good
// news, 1 for the five of bad news and 2 for the rest. A row beyond kAuguronKindCount does not
// compile, but a row too few does, and leaves a last entry of null pointers and zeros; change the
// count together with the rows.
const std::array<AuguronKind, kAuguronKindCount> kAuguronKinds = {{
    {"system", "Messages", "Sometimes Augurons needs to notify you of important messages", "0",
     "4f4f4e", "fafafa", 0, 2, false},
    {"birthday", "Birthdays",
     "Warm up your singing voice so you can wish your students a Happy Birthday! Is there a "
     "cupcake shop nearby?",
     "2", "eb9cfd", "74203b", 3, 2, false},
    {"student", "New Students",
     "You'll want to meet your new students, of course. Don't forget that you can click through "
     "to their student record to learn more about them.",
     "2", "9e005d", "f9e4ff", 2, 2, false},
    {"address", "Address Change",
     "Need boxes to clean up your office? Check with these students - they've moved recently.", "2",
     "55f1ff", "10313b", 19, 2, false},
    {"locker", "Locker Change",
     "Locker changes usually happen because a student would like to be closer to friends or "
     "classes. Unfortunately, it can also indicate problems with bullying.",
     "2", "39a3fc", "020630", 8, 2, false},
    {"vehicle", "Vehicle Notice",
     "These kids have wheels! They probably also have a parking spot to hang out in. Find them "
     "there.",
     "2", "BEABF6", "000000", 18, 2, false},
    {"custody", "Custody Alert",
     "Be aware of custody, lives-with or pick-up status changes. Legal issues of this nature can "
     "imply potential difficulties at home (which often have an effect on schoolwork).",
     "2", "662d91", "efbffc", 1, 2, false},
    {"contact", "Contact Change",
     "These students have a new or changed contact. For example, there may be a new emergency "
     "contact listed, or a contact may have a new phone number.",
     "2", "1e2ca1", "e1d5f8", 20, 2, false},
    {"note", "Note Alert",
     "Augurons doesn't know what kind of notes you keep, but they're probably important. For "
     "example, legal notes often appear here.",
     "2", "035100", "73ecd4", 4, 2, false},
    {"class", "Course Drop/Change",
     "Perhaps students are finding a particular course too boring. Maybe they have a "
     "personality clash with a teacher. Possibly they signed up for Physics when they really "
     "wanted Phys. Ed - oops!",
     "3", "000000", "fdfdfd", 9, 2, false},
    {"highavggrade", "High Avg. Report Grades",
     "These students had high report card grades. Be nice to them - one might be your boss "
     "someday!",
     "4", "e9f77e", "26521f", 14, 0, true},
    {"lowavggrade", "Low Avg. Report Grades",
     "These students need you to set up some academic help, based on their most recent report "
     "card.",
     "4", "754c24", "f7c998", 13, 1, true},
    {"highclassgrade", "High Class Grades",
     "Acknowledge success in a particular class, and encourage them to improve in others.", "4",
     "cccccc", "2a4951", 16, 0, true},
    {"lowclassgrade", "Low Class Grades",
     "Students in this group are doing fine... except for a particular class or two. Get them a "
     "tutor so it doesn't ruin their GPA.",
     "4", "e93f33", "f7d6d6", 15, 1, true},
    {"greatatt", "Great Attendance",
     "Great attendance sets students up for success and supports your school funding. Offer "
     "kudos to students who make school a priority in their busy schedule.",
     "5", "fcee21", "704d12", 12, 0, true},
    {"attinfraction", "Attendance Problems",
     "Attendance is key to course completion and graduation rates. Keep checking in with "
     "students who have a history of checking out.",
     "5", "ff8e00", "4a0d08", 7, 1, true},
    {"tenpercentatt", "Attendance - Bad Start",
     "Studies show that missing too many classes at the beginning of the year is VERY serious. "
     "This flags students with 10% or higher absenteeism in the first month. ",
     "5", "ee7733", "56100c", 6, 1, false},
    {"medcondition", "Medical Conditions",
     "Staying on top of medical conditions just might help you save somebody's life. Sometimes "
     "school performance changes along with a child's medical condition.",
     "6", "affbfd", "1e4c54", 5, 2, false},
    {"medhistory", "Medical Incidents",
     "Incidents are bits of medical history: immunizations, exams, and treatments. Most of these "
     "are pretty inconsequential, but there may be a cast waiting for your signature.",
     "6", "030eff", "b6cdfd", 17, 2, false},
    {"negconduct", "Negative Conduct",
     "This student has been involved in a negative conduct incident - perpetrators, victims and "
     "witnesses can all be noted here. It definitely needs some followup.",
     "7", "c1272d", "fefcfc", 10, 1, false},
    {"posconduct", "Good Conduct",
     "Good conduct notification - consider this a merit badge earned! You may want to "
     "congratulate or thank a student.",
     "7", "39b54a", "000823", 11, 0, false},
}};

}  // namespace auguron

// Begins and rolls back no transaction itself, so after a false the caller decides what becomes of
// the rows already passed on. It deletes nothing either: when a key is renamed in the table, a row
// stored under the old key stays.
bool CacheAuguronTypeRecords(AuguronCache& cache) {
    // Stops at the first failure instead of trying the rest: if "birthday" is refused, "system"
    // has been passed on and the 19 kinds after "birthday" are not attempted.
    for (const auguron::AuguronKind& kind : auguron::kAuguronKinds) {
        // The arguments follow the column order of augr_type, from type_key to filterable.
        // Neighbours of the same type can be swapped without a compile error, so a new attribute
        // needs the same place in the struct, the rows and this call.
        if (!cache.PutAuguronType(kind.typeKey, kind.name, kind.desc, kind.category, kind.colour,
                                  kind.textColour, kind.sortOrder, kind.severity, kind.filterable))
            return false;
    }
    // Reached only when the cache has accepted all 21 rows.
    return true;
}
