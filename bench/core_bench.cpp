// Benchmarks of the core containers and strings. Built by CI, run by hand; nothing is asserted.
//
//   sorted_add      XVector::Add of N shuffled ints into a sorted vector (grow step 64)
//   binary_search   N look-ups in that vector
//   ordered_strings XOrderedStringVector::AddCopy of N decimal strings, then N Contains
//   string_append   XString::Append of a short text N times (one realloc each)
//
// Usage: core_bench [N]   (default 100000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/xorderedstringvector.h"
#include "core/xstring.h"
#include "core/xvector.h"

namespace {

int CompareInts(const void* probe, const void* element) {
    int a = *static_cast<const int*>(probe), b = *static_cast<const int*>(element);
    return a < b ? -1 : a > b ? 1 : 0;
}

template <typename F>
void Run(const char* name, int n, F body) {
    auto start = std::chrono::steady_clock::now();
    long long check = body();
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-16s %9d ops %10.2f ms %8.1f ns/op  (check %lld)\n", name, n, ms, ms * 1e6 / n,
                check);
}

}  // namespace

int main(int argc, char** argv) {
    int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (n <= 0) n = 100000;
    std::vector<int> values(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) values[static_cast<size_t>(i)] = i;
    std::shuffle(values.begin(), values.end(), std::mt19937(42));

    XVector sorted(64, CompareInts);
    Run("sorted_add", n, [&] {
        for (int& v : values) sorted.Add(&v);
        return static_cast<long long>(sorted.Count());
    });
    Run("binary_search", n, [&] {
        long long found = 0;
        for (int& v : values) found += sorted.BinarySearch(&v, nullptr) != nullptr;
        return found;
    });
    Run("ordered_strings", n, [&] {
        XOrderedStringVector strings(64);
        for (int v : values) strings.AddCopy(XString(v));
        long long found = 0;
        for (int v : values) found += strings.Contains(XString(v));
        return found;
    });
    Run("string_append", n, [&] {
        XString text;
        for (int i = 0; i < n; ++i) text.Append("abc");
        return static_cast<long long>(text.Length());
    });
    return 0;
}
