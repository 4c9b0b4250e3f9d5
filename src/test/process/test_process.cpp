// Linked into every test program: what a test process sets before its
// first test. The random generator's start-up strengthening is cut to a
// millisecond; each test case runs in a process of its own, and 100 ms
// apiece would be a good part of a test run. A program that never uses the
// generator does not link it, hence the weak reference.
#include <cstdint>

void SetStartupStrengthenForTests(int64_t micros) noexcept __attribute__((weak));

namespace {

const bool g_strengthen_cut = [] {
    if (SetStartupStrengthenForTests) SetStartupStrengthenForTests(1000);
    return true;
}();

} // namespace
