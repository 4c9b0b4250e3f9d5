// Where a test program finds the tree's test data (src/test/data) and the
// build tree it was built in. Their values live in one source that the build
// writes into the build tree when it is configured, so that no other test
// object holds the folder of its clone and the compiler cache serves the
// objects of one clone to every other. Every test source sees this header
// (the build includes it first); the names expand to a const char*.
#ifndef KORVANE_TEST_UTIL_TEST_PATHS_H
#define KORVANE_TEST_UTIL_TEST_PATHS_H

namespace test_paths {
const char* DataDir();
const char* BuildDir();
} // namespace test_paths

#define KORVANE_TEST_DATA_DIR (::test_paths::DataDir())
#define KORVANE_BUILD_DIR (::test_paths::BuildDir())

#endif // KORVANE_TEST_UTIL_TEST_PATHS_H
