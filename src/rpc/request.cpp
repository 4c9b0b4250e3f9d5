#include <rpc/request.h>

#include <common/args.h>
#include <fs.h>
#include <logging.h>
#include <random.h>
#include <util/readwritefile.h>
#include <util/fs_helpers.h>
#include <util/strencodings.h>
#include <support/cleanse.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <utility>

UniValue MakeJSONRPCRequestObject(const std::string& method, const UniValue& params, const UniValue& id)
{
    UniValue request(UniValue::VOBJ);
    request.pushKV("method", method);
    request.pushKV("params", params);
    request.pushKV("id", id);
    return request;
}

UniValue MakeJSONRPCReplyObject(const UniValue& result, const UniValue& error, const UniValue& id)
{
    UniValue reply(UniValue::VOBJ);
    reply.pushKV("result", error.isNull() ? result : NullUniValue);
    reply.pushKV("error", error);
    reply.pushKV("id", id);
    return reply;
}

std::string MakeJSONRPCReply(const UniValue& result, const UniValue& error, const UniValue& id)
{
    return MakeJSONRPCReplyObject(result, error, id).write() + "\n";
}

UniValue MakeRPCError(int code, const std::string& message)
{
    UniValue error(UniValue::VOBJ);
    error.pushKV("code", code);
    error.pushKV("message", message);
    return error;
}

void JSONRPCRequest::parse(const UniValue& request)
{
    if (!request.isObject()) throw MakeRPCError(-32600, "Invalid Request object");
    m_id = request["id"];

    const UniValue& method = request["method"];
    if (method.isNull()) throw MakeRPCError(-32600, "Missing method");
    if (!method.isStr()) throw MakeRPCError(-32600, "Method must be a string");
    m_method = method.get_str();

    if (GetLogger().WillLogCategory(BCLog::RPC)) {
        if (g_args.GetBoolArg("-logips", false)) {
            LogPrint(BCLog::RPC, "ThreadRPCServer method=%s user=%s peeraddr=%s\n", FilterSafeChars(m_method),
                     m_auth_user, m_peer_addr);
        } else {
            LogPrint(BCLog::RPC, "ThreadRPCServer method=%s user=%s\n", FilterSafeChars(m_method), m_auth_user);
        }
    }

    const UniValue& params = request["params"];
    if (params.isArray() || params.isObject()) {
        m_params = params;
    } else if (params.isNull()) {
        m_params = UniValue(UniValue::VARR);
    } else {
        throw MakeRPCError(-32600, "Params must be an array or object");
    }
}

std::vector<const UniValue*> IndexJSONRPCBatchReply(const UniValue& reply)
{
    if (!reply.isArray()) throw std::runtime_error("Batch must be an array");
    const size_t n = reply.size();
    std::vector<const UniValue*> batch(n, nullptr);
    for (size_t i = 0; i < n; ++i) {
        const UniValue& member = reply[i];
        if (!member.isObject()) throw std::runtime_error("Batch member must be an object");
        const size_t id = size_t(member["id"].getInt<int>());
        if (id >= n) throw std::runtime_error("Batch member id is larger than batch size");
        batch[id] = &member;
    }
    return batch;
}

std::vector<UniValue> ProcessJSONRPCBatchReply(const UniValue& reply)
{
    const std::vector<const UniValue*> index = IndexJSONRPCBatchReply(reply);
    std::vector<UniValue> batch(index.size());
    for (size_t id = 0; id < index.size(); ++id) {
        if (index[id]) batch[id] = *index[id];
    }
    return batch;
}

namespace {
//! Set once this process has installed a cookie file; never cleared.
std::atomic<bool> g_cookie_generated{false};
constexpr const char* COOKIE_USER = "__cookie__";
} // namespace

fs::path AuthCookiePath(bool temporary)
{
    std::string name = g_args.GetArg("-rpccookiefile", ".cookie");
    if (temporary) name += ".tmp";
    return AbsPathForConfigVal(PathFromUtf8String(name));
}

bool GenerateAuthCookie(std::string* out)
{
    unsigned char secret[32];
    GetStrongRandBytes(secret, sizeof(secret));
    std::string cookie = std::string(COOKIE_USER) + ":" + ToHexString(secret);
    CleanseMemory(secret, sizeof(secret));

    const fs::path tmp = AuthCookiePath(true);
    const fs::path path = AuthCookiePath(false);
    // A stale temporary file (or a link planted there) is removed and the
    // file created afresh, exclusively, readable by the owner only: the
    // secret is never readable by others, whatever the umask.
    FILE* file = OpenOwnerOnlyFileForWrite(tmp);
    if (!file) {
        LogPrintf("Unable to open cookie authentication file %s for writing\n", PathToUtf8String(tmp));
        CleanseMemory(cookie.data(), cookie.size());
        return false;
    }
    // A short cookie would lock every client out: the write, the flush and
    // the close are all checked, and a failed file is not installed.
    const bool written = std::fwrite(cookie.data(), 1, cookie.size(), file) == cookie.size();
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    if (!written || !flushed || !closed) {
        LogPrintf("Unable to write cookie authentication file %s\n", PathToUtf8String(tmp));
        std::error_code ec;
        fs::remove(tmp, ec);
        CleanseMemory(cookie.data(), cookie.size());
        return false;
    }
    if (!RenameOver(tmp, path)) {
        LogPrintf("Unable to rename cookie authentication file %s to %s\n", PathToUtf8String(tmp),
                  PathToUtf8String(path));
        CleanseMemory(cookie.data(), cookie.size());
        return false;
    }
    g_cookie_generated = true;
    LogPrintf("Generated RPC authentication cookie %s\n", PathToUtf8String(path));
    if (out) *out = cookie;
    CleanseMemory(cookie.data(), cookie.size());
    return true;
}

namespace {
bool ReadFirstLine(const fs::path& path, std::string* out)
{
    FILE* file = OpenFileUtf8(path, "rb");
    if (!file) return false;
    std::string line;
    for (int c; (c = std::fgetc(file)) != EOF && c != '\n';) line.push_back(char(c));
    std::fclose(file);
    if (out) *out = std::move(line);
    return true;
}
} // namespace

bool ReadAuthCookie(std::string* out) { return ReadFirstLine(AuthCookiePath(false), out); }

void DeleteAuthCookie()
{
    if (!g_cookie_generated) return;
    try {
        fs::remove(AuthCookiePath(false));
    } catch (const fs::filesystem_error& e) {
        LogPrintf("%s: Unable to remove random auth cookie file: %s\n", "DeleteAuthCookie", FilesystemErrorMessage(e));
    }
}

bool ReadMainchainAuthCookie(std::string* out)
{
    const std::string default_name = g_args.GetChainName() == "zizovova1" ? ".cookie" : "regtest/.cookie";
    fs::path path = PathFromUtf8String(g_args.GetArg("-mainchainrpccookiefile", default_name));
    if (!path.is_absolute()) path = DefaultParentDataDir() / path;
    return ReadFirstLine(path, out);
}
