// The latest-block record and the commands that wait on it. A waiting
// command holds only g_latest_block_mutex (never g_chain_lock) and keeps
// its worker for the whole wait; a stopping server ends every wait at once.
#include <rpc/blockchain.h>

#include <chain.h>
#include <rpc/blockchain_commands.h>
#include <rpc/server.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>

namespace {

std::mutex g_latest_block_mutex;
std::condition_variable g_latest_block_cv;
LatestBlock g_latest_block;

UniValue ToJson(const LatestBlock& block)
{
    UniValue ret(UniValue::VOBJ);
    ret.pushKV("hash", block.hash.GetHex());
    ret.pushKV("height", block.height);
    return ret;
}

// A missing or null argument becomes 0, which WaitFor takes as a wait with no deadline. A value
// that is not an integer fitting int64_t makes getInt throw, before anything waits.
int64_t TimeoutArg(const JSONRPCRequest& request, size_t pos)
{
    if (request.m_params.size() <= pos || request.m_params[pos].isNull()) return 0;
    return request.m_params[pos].getInt<int64_t>();
}

/** Sleeps until done (under the mutex) or the server stops; a timeout of
 *  0 waits without end, a negative one checks once. The deadline saturates
 *  instead of overflowing the clock. */
UniValue WaitFor(int64_t timeout_ms, const std::function<bool(const LatestBlock& start, const LatestBlock& now)>& done)
{
    // Held from the snapshot to the final read and released only while asleep inside the wait, so
    // a block published after the snapshot cannot slip by unseen.
    std::unique_lock lock(g_latest_block_mutex);
    const LatestBlock start = g_latest_block;
    // The wait runs this before the first sleep and after each wake-up, with the mutex held. A
    // condition already met therefore returns at once, and a spurious wake-up just goes back to
    // sleep.
    const auto stop = [&] { return done(start, g_latest_block) || !IsRPCRunning(); };
    if (timeout_ms == 0) {
        g_latest_block_cv.wait(lock, stop);
    } else if (timeout_ms > 0) {
        using Clock = std::chrono::steady_clock;
        const auto now = Clock::now();
        // Whole milliseconds left before the clock's largest time point. On a 64-bit nanosecond
        // clock that is about 9.2 trillion, so a timeout of 9223372036854775807 takes the
        // saturated branch, where turning it into nanoseconds would overflow; 1000 simply gives
        // now plus one second.
        const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now).count();
        const auto deadline = timeout_ms >= room ? Clock::time_point::max() : now + std::chrono::milliseconds(timeout_ms);
        // The returned bool is not used: timeout and success end in the same reply, and the caller
        // judges by its hash and height.
        g_latest_block_cv.wait_until(lock, deadline, stop);
    }
    return ToJson(g_latest_block);
}

RPCResult WaitResult()
{
    return RPCResult{RPCResult::Type::OBJ, "", "",
        {
            {RPCResult::Type::STR_HEX, "hash", "The blockhash"},
            {RPCResult::Type::NUM, "height", "Block height"},
        }};
}

const char* const TIMEOUT_TEXT = "Time in milliseconds to wait for a response. 0 indicates no timeout.";

} // namespace

void PublishLatestBlock(const CBlockIndex* entry)
{
    // A null entry keeps the record as it is and goes straight to the notification, so sleepers
    // run their test again, IsRPCRunning included.
    if (entry) {
        std::lock_guard lock(g_latest_block_mutex);
        // Hash and height change under one lock, so no reader pairs a new hash with an old height.
        g_latest_block.hash = entry->GetBlockHash();
        g_latest_block.height = entry->nHeight;
    }
    // Sleepers share this one condition variable but wait for different things, so waking a single
    // one could pick a thread whose test still fails.
    g_latest_block_cv.notify_all();
}

LatestBlock GetLatestBlock()
{
    std::lock_guard lock(g_latest_block_mutex);
    return g_latest_block;
}

namespace rpc_blockchain {

RPCHelpMan waitfornewblock()
{
    return RPCHelpMan{"waitfornewblock",
        "\nWaits for a specific new block and returns useful info about it.\n"
        "\nReturns the current block on timeout or exit.\n",
        {
            {"timeout", RPCArg::Type::NUM, RPCArg::DefaultValue{UniValue(0)}, TIMEOUT_TEXT},
        },
        WaitResult(),
        RPCExampleText{FormatCliExample("waitfornewblock", "1000") + FormatCurlExample("waitfornewblock", "1000")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const int64_t timeout = TimeoutArg(request, 0);
            return WaitFor(timeout, [](const LatestBlock& start, const LatestBlock& now) {
                // Either difference counts: a switch from one block at height 100 to another at
                // height 100 changes only the hash.
                return now.height != start.height || now.hash != start.hash;
            });
        }};
}

RPCHelpMan waitforblock()
{
    return RPCHelpMan{"waitforblock",
        "\nWaits for a specific new block and returns useful info about it.\n"
        "\nReturns the current block on timeout or exit.\n",
        {
            {"blockhash", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "Block hash to wait for."},
            {"timeout", RPCArg::Type::NUM, RPCArg::DefaultValue{UniValue(0)}, TIMEOUT_TEXT},
        },
        WaitResult(),
        RPCExampleText{
            FormatCliExample("waitforblock", "\"0000000000079f8ef3d2c688c244eb7a4570b24c9ed7b4a8c619eb02596f8862\" 1000") +
            FormatCurlExample("waitforblock", "\"0000000000079f8ef3d2c688c244eb7a4570b24c9ed7b4a8c619eb02596f8862\", 1000")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const uint256 hash = ParseHashValue(request.m_params[0], "blockhash");
            const int64_t timeout = TimeoutArg(request, 1);
            // Compares with the latest record only, so a block that already has a later one
            // published over it does not match.
            return WaitFor(timeout, [&](const LatestBlock&, const LatestBlock& now) { return now.hash == hash; });
        }};
}

RPCHelpMan waitforblockheight()
{
    return RPCHelpMan{"waitforblockheight",
        "\nWaits for (at least) block height and returns the height and hash\nof the current tip.\n"
        "\nReturns the current block on timeout or exit.\n",
        {
            {"height", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "Block height to wait for."},
            {"timeout", RPCArg::Type::NUM, RPCArg::DefaultValue{UniValue(0)}, TIMEOUT_TEXT},
        },
        WaitResult(),
        RPCExampleText{FormatCliExample("waitforblockheight", "100 1000") + FormatCurlExample("waitforblockheight", "100, 1000")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const int height = request.m_params[0].getInt<int>();
            const int64_t timeout = TimeoutArg(request, 1);
            // At least, not exactly: waiting for 100 still ends if the record moves from 99
            // straight to 102, and a height already reached returns at once.
            return WaitFor(timeout, [&](const LatestBlock&, const LatestBlock& now) { return now.height >= height; });
        }};
}

} // namespace rpc_blockchain
