/*
 * Turns one peer message into a binary record and appends it to a file chosen by peer and
 * direction. CaptureMessage calls the replaceable sink g_capture_message, whose default finds the
 * data directory and hands over to WriteCapturedMessageIn. g_capture_files_mutex guards both the
 * lock table and the set of peers already logged, and no file is touched under it. File work runs
 * under that file's own lock, so captures to different files do not wait for each other.
 */
#include <net_capture.h>

#include <common/args.h>
#include <logging.h>
#include <streams.h>
#include <util/time.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>

CaptureMessageFn g_capture_message{WriteCapturedMessage};

namespace {
std::mutex g_capture_files_mutex;
/** One lock per capture file; entries live as long as the process. */
std::map<fs::path, std::shared_ptr<std::mutex>> g_capture_file_locks;
std::set<std::string> g_capture_failures_logged;

std::shared_ptr<std::mutex> FileLockFor(const fs::path& path)
{
    std::lock_guard lock(g_capture_files_mutex);
    // A new path gets a null pointer here, filled under the same lock, so two threads cannot end
    // up with different locks for one file.
    auto& entry = g_capture_file_locks[path];
    if (!entry) entry = std::make_shared<std::mutex>();
    return entry;
}
} // namespace

fs::path CaptureDirectory(const fs::path& base_dir, const CService& addr)
{
    std::string name = addr.FormatAddrPort();
    for (char& c : name) {
        if (c == ':') c = '_';
    }
    return base_dir / "message_capture" / PathFromUtf8String(name);
}

void WriteCapturedMessageIn(const fs::path& base_dir, const CAddress& addr, const std::string& msg_type,
                            std::span<const unsigned char> data, bool is_incoming)
{
    const int64_t now = GetTimeMicrosMockable();
    const fs::path dir = CaptureDirectory(base_dir, addr);
    if (!(fs::is_symlink(dir) && fs::is_directory(dir))) fs::create_directories(dir);
    const fs::path path = dir / (is_incoming ? "msgs_recv.dat" : "msgs_sent.dat");

    const auto file_lock = FileLockFor(path);
    std::lock_guard lock(*file_lock);
    CAutoFile f(OpenFileUtf8(path, "ab"), SER_STORAGE, 0);
    if (f.IsNull()) ThrowIoFailure("CAutoFile::write: file handle is nullptr");
    std::vector<unsigned char> record;
    // The header takes 8 + 12 + 4 = 24 bytes.
    record.reserve(24 + data.size());
    for (int i = 0; i < 8; ++i) record.push_back(uint8_t(uint64_t(now) >> (8 * i)));
    record.insert(record.end(), msg_type.begin(), msg_type.end());
    // "ping" is followed by eight zero bytes.
    for (size_t i = msg_type.size(); i < 12; ++i) record.push_back(0);
    const uint32_t size = uint32_t(data.size());
    for (int i = 0; i < 4; ++i) record.push_back(uint8_t(size >> (8 * i)));
    record.insert(record.end(), data.begin(), data.end());
    f.write(std::as_bytes(std::span{record}));
    // Buffered bytes may reach the disk only on close, so a full disk can first show here.
    if (f.fclose() != 0) ThrowIoFailure("CAutoFile::write: write failed");
}

void WriteCapturedMessage(const CAddress& addr, const std::string& msg_type, std::span<const unsigned char> data, bool is_incoming)
{
    WriteCapturedMessageIn(g_args.GetDataDir(true), addr, msg_type, data, is_incoming);
}

void CaptureMessage(const CAddress& addr, const std::string& msg_type, std::span<const unsigned char> data, bool is_incoming)
{
    try {
        g_capture_message(addr, msg_type, data, is_incoming);
    } catch (const std::exception& e) {
        const std::string peer = addr.FormatAddrPort();
        bool first;
        {
            std::lock_guard lock(g_capture_files_mutex);
            first = g_capture_failures_logged.insert(peer).second;
        }
        if (first) LogPrintf("Message capture for peer %s failed, capture goes on without it: %s\n", peer, e.what());
    }
}
