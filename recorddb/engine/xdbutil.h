#pragma once
// Small helpers every part of the record engine shares: the three-way comparison of words, the
// check that stored bytes hold a record's fixed part, and the close that runs every step and
// reports the first failure.
#include <cstdint>
#include <exception>
#include <utility>

#include "core/xexception.h"
#include "recorddb/engine/xdbrecord.h"

namespace xdb {

// +1, 0 or -1 as a sorts after, equal to or before b (unsigned).
inline int CompareWords(std::uint64_t a, std::uint64_t b) {
    return a > b ? 1 : (a < b ? -1 : 0);
}

// The bytes of record `number` as they are when they hold at least its fixed part; XException
// otherwise. Checked before a record object takes the bytes.
inline XDBBytes CheckedFixedBytes(XDBBytes bytes, std::uint32_t size, std::uint32_t fixedSize,
                                  std::int32_t number) {
    if (size < fixedSize)
        XThrowError(0, "Record %d of %u bytes is shorter than its fixed part of %u bytes.", number,
                    size, fixedSize);
    return bytes;
}

// A close made of steps that must all run: each failure is caught, the first one is kept and
// thrown by Rethrow once every step had its turn.
class FirstError {
public:
    template <typename Step>
    void Attempt(Step&& step) {
        try {
            std::forward<Step>(step)();
        } catch (...) {
            if (!error_) error_ = std::current_exception();
        }
    }
    bool Failed() const { return static_cast<bool>(error_); }
    void Rethrow() const {
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::exception_ptr error_;
};

}  // namespace xdb
