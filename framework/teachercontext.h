#pragma once
// The process-wide teacher context of the teacher edition: the current teacher's key and the
// keys of that teacher's students. The update driver sets the key at the start of every run; the
// teacher-edition steps of the import and the optimiser read it and add and look up student keys.
//
// Keys are narrow byte strings (Latin-1). They are ordered byte by byte as unsigned bytes, a
// prefix before the longer key; two keys are equal when they have the same bytes.
//
// Not locked: the program is single-threaded.
#include <string>
#include <vector>

#include "core/xstring.h"

class TeacherContext {
public:
    // The process-wide context, made (empty key, no student keys) on the first call and never
    // destroyed.
    static TeacherContext& instance();

    // An empty context of its own; the program uses only instance().
    TeacherContext() = default;
    TeacherContext(const TeacherContext&) = delete;
    TeacherContext& operator=(const TeacherContext&) = delete;

    // Null gives the empty key.
    void SetTeacherKey(const char* key) { teacherKey_.Assign(key); }
    XString GetTeacherKey() const { return teacherKey_; }

    // Adds the key in its sorted place; a key already present leaves the list unchanged. Null is
    // taken as the empty key.
    void AddStudentKey(const char* key);
    bool HasStudentKey(const char* key) const;
    // The student keys in ascending order, without duplicates.
    const std::vector<std::string>& StudentKeys() const { return studentKeys_; }

    // Test hook: the empty key and no student keys. Keys are otherwise only ever added, so tests
    // sharing one process would see each other's students.
#ifdef AUGURONS_TEST_HOOKS
    void ClearForTesting() {
        teacherKey_.Assign("");
        studentKeys_.clear();
    }
#endif

private:
    XString teacherKey_;
    // Kept sorted and duplicate-free at every step; keys are only ever added.
    std::vector<std::string> studentKeys_;
};
