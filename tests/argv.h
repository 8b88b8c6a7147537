#pragma once
// An argument vector for a main-style parser that owns its bytes: argv() stays valid, and ends
// in a null pointer, for as long as the object lives.
#include <string>
#include <vector>

class Argv {
public:
    explicit Argv(std::vector<std::string> words) : storage_(std::move(words)) {
        for (std::string& word : storage_) pointers_.push_back(word.data());
        pointers_.push_back(nullptr);
    }
    Argv(const Argv&) = delete;
    Argv& operator=(const Argv&) = delete;

    int argc() const { return static_cast<int>(storage_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> storage_;
    std::vector<char*> pointers_;
};
