// The parent-daemon start-up probe: is the daemon new enough, and is it on
// the parent chain this chain expects. It only logs; the callers decide.
#include <init.h>

#include <chainparams.h>
#include <logging.h>
#include <mainchainrpc.h>
#include <shutdown.h>
#include <univalue.h>
#include <util/time.h>

#include <exception>

namespace {

//! The oldest parent daemon the node works with (0.16.3).
constexpr int64_t MIN_PARENT_DAEMON_VERSION = 160300;
//! The parent daemon's "still warming up" error code.
constexpr int64_t PARENT_WARMING_UP = -28;

// UniValue's lookup gives null for a missing key as well as for an explicit null, so a reply with
// no such member passes as one without an error.
bool IsNullMember(const UniValue& reply, const char* key) { return reply[key].isNull(); }

} // namespace

// Runs in two stages, version first and then the genesis hash, and returns true only when both
// pass. It blocks for as long as the daemon reports that it is warming up, and exceptions end as a
// logged false.
bool MainchainRPCCheck()
{
    try {
        while (true) {
            const UniValue reply = CallMainchainRpcChecked("getnetworkinfo", UniValue(UniValue::VARR));
            if (!IsNullMember(reply, "error")) {
                const auto code = ReplyInteger(reply["error"]["code"]);
                // Caught by the handler at the end of this function, so a malformed error code is
                // logged as a connection failure.
                if (!code) throw std::runtime_error("JSON value is not an integer as expected");
                if (*code != PARENT_WARMING_UP) {
                    LogPrintf("ERROR: Mainchain daemon RPC check returned 'error' response.\n");
                    return false;
                }
                // A warming-up daemon is waited for, but never past a
                // shutdown request.
                for (int step = 0; step < 10; ++step) {
                    // Checked before each of the ten sleeps, so a shutdown request is noticed
                    // partway through the pause. After the tenth, getnetworkinfo is sent again,
                    // with no limit on the number of rounds.
                    if (ShutdownRequested()) {
                        LogPrintf("ERROR: Mainchain daemon still warming up when shutdown was requested.\n");
                        return false;
                    }
                    UninterruptibleSleep(100 * 1000);
                }
                continue;
            }
            const UniValue& result = reply["result"];
            const UniValue& version = result.isObject() ? result["version"] : NullUniValue;
            // A missing or non-numeric version leaves this empty and is refused like an old one;
            // 160200, for example, is below 160300 and fails.
            const auto number = version.isNum() ? ReplyInteger(version) : std::nullopt;
            if (!number || *number < MIN_PARENT_DAEMON_VERSION) {
                LogPrintf("ERROR: Parent chain daemon too old; need Rudezu Raze version 0.16.3 or newer.\n");
                return false;
            }
            break;
        }
        const uint256& parent_genesis = Params().ParentGenesisBlockHash();
        // With no parent genesis configured there is nothing to compare, so the version check
        // alone decides.
        if (parent_genesis.IsNull()) return true;
        UniValue params(UniValue::VARR);
        params.push_back(0);
        const UniValue reply = CallMainchainRpcChecked("getblockhash", params);
        if (!IsNullMember(reply, "error")) {
            LogPrintf("ERROR: Mainchain daemon RPC check returned 'error' response.\n");
            return false;
        }
        const UniValue& result = reply["result"];
        // Testing the type first keeps get_str from throwing, so a non-string result is reported
        // as a wrong daemon.
        if (result.isStr() && result.get_str() == parent_genesis.GetHex()) return true;
        LogPrintf("ERROR: Invalid parent genesis block hash response via RPC. Contacting wrong parent daemon?\n");
        return false;
    } catch (const std::exception& e) {
        LogPrintf("ERROR: Failure connecting to mainchain daemon RPC: %s\n", e.what());
        return false;
    }
}

// Makes a single attempt without waiting or logging: a daemon that is still warming up replies
// with an error and so counts as unreachable.
bool ParentDaemonReachable()
{
    try {
        const UniValue reply = CallMainchainRpcChecked("getblockcount", UniValue(UniValue::VARR));
        return IsNullMember(reply, "error") && ReplyInteger(reply["result"]).has_value();
    } catch (const std::exception&) {
        return false;
    }
}
