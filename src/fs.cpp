/*
 * Wraps std::filesystem and the compat file calls: joining paths, converting them to and from
 * UTF-8, quoting them for messages and locking a file. FileLock opens its file on construction and
 * TryLock works on that handle; both fetch the system's error text right after the failing call,
 * before a later call can replace it.
 */
#include <fs.h>

#include <compat/file.h>

#include <cassert>
#include <iomanip>
#include <sstream>

FILE* OpenFileUtf8(const fs::path& path, const char* mode)
{
    return std::fopen(path.c_str(), mode);
}

fs::path AbsPathJoin(const fs::path& base, const fs::path& path)
{
    assert(base.is_absolute());
    return path.empty() ? base : base / path;
}

std::string PathToUtf8String(const fs::path& path)
{
    // In C++20 u8string() yields char8_t units, so the bytes are reinterpreted one for one, not
    // converted.
    const std::u8string u8 = path.u8string();
    return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

fs::path PathFromUtf8String(const std::string& utf8)
{
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string FilesystemErrorMessage(const fs::filesystem_error& e)
{
    // The system's message texts are UTF-8 here; no code-page conversion.
    return e.what();
}

std::string SystemErrorReason() { return compat::LastErrorText(); }

std::string QuotePath(const fs::path& path)
{
    std::ostringstream os;
    // For example, a&b comes out as "a&&b".
    os << std::quoted(PathToUtf8String(path), '"', '&');
    return os.str();
}

FileLock::FileLock(const fs::path& path)
    : m_handle(compat::OpenExistingForLock(path.c_str()))
{
    if (m_handle == compat::INVALID_FILE_HANDLE) m_reason = SystemErrorReason();
}

FileLock::~FileLock() { compat::CloseFile(m_handle); }

bool FileLock::TryLock()
{
    if (m_handle == compat::INVALID_FILE_HANDLE) return false;
    if (!compat::TryLockWholeFile(m_handle)) {
        m_reason = SystemErrorReason();
        return false;
    }
    return true;
}
