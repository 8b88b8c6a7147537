#pragma once
// What the change generators share while they walk the marked rows of a cache table: the lists of
// old and new values, and the new-student test asked once per student.
#include <QString>

#include "auguron/auguroncache.h"
#include "auguron/linelist.h"

// The rows of a walk come grouped by student, so the test is asked once per student rather than
// once per row. A failed test answers false, as AuguronCache::isNewStudent does, and was reported
// by it.
class NewStudentTest {
public:
    explicit NewStudentTest(AuguronCache& cache) : cache_(cache) {}
    bool operator()(const QString& adminKey) {
        if (!asked_ || adminKey != adminKey_) {
            adminKey_ = adminKey;
            isNew_ = cache_.isNewStudent(adminKey);
            asked_ = true;
        }
        return isNew_;
    }

private:
    AuguronCache& cache_;
    QString adminKey_;
    bool asked_ = false;
    bool isNew_ = false;
};
