// Whole-file reads and writes for tests that look at or plant the bytes of
// a file directly: no checks beyond what the streams give (a missing file
// reads as empty, a write makes the missing folders first).
#ifndef KORVANE_TEST_UTIL_FILE_BYTES_H
#define KORVANE_TEST_UTIL_FILE_BYTES_H

#include <fs.h>

#include <fstream>
#include <iterator>
#include <string>

namespace testutil {

/** The whole file's bytes; empty when it cannot be read. */
inline std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/** Writes bytes as the whole file at path, making its folders first. */
inline void WriteAll(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace testutil

#endif // KORVANE_TEST_UTIL_FILE_BYTES_H
