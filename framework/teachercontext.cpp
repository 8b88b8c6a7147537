#include "framework/teachercontext.h"

#include <algorithm>

// std::string compares through char_traits<char>, which orders bytes as unsigned char with a
// prefix first: exactly the key order.

TeacherContext& TeacherContext::instance() {
    static TeacherContext* const context = new TeacherContext();
    return *context;
}

void TeacherContext::AddStudentKey(const char* key) {
    const std::string text = key != nullptr ? key : "";
    auto place = std::lower_bound(studentKeys_.begin(), studentKeys_.end(), text);
    if (place != studentKeys_.end() && *place == text) return;
    studentKeys_.insert(place, text);
}

bool TeacherContext::HasStudentKey(const char* key) const {
    const std::string text = key != nullptr ? key : "";
    return std::binary_search(studentKeys_.begin(), studentKeys_.end(), text);
}
