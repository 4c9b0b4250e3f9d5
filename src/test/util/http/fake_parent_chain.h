// A scripted parent chain for the loopback stand-in daemon: a best chain of
// made-up block hashes (stale branches stay known, as a real daemon keeps
// them), reorganisations by rewinding and extending, extra chain tips, and
// the parent daemon's read commands answered from it. Every block carries a
// time: the chain's clock when it was added, which is the wall clock unless
// a test set or advanced it; a header reply gives the block's "time" and
// its "mediantime", the median of the times of the block and its ten
// ancestors (fewer near the first block). Thread-safe: the
// stand-in's thread answers while a test or the fake daemon program
// changes the chain.
#ifndef KORVANE_TEST_UTIL_HTTP_FAKE_PARENT_CHAIN_H
#define KORVANE_TEST_UTIL_HTTP_FAKE_PARENT_CHAIN_H

#include <test/util/http/loopback_http_server.h>

#include <uint256.h>
#include <univalue.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

/** A parent chain the stand-in daemon serves. Blocks not on the best chain
 *  stay known (confirmations -1), as a real daemon keeps stale branches. */
class FakeParentChain
{
public:
    struct Block {
        uint256 hash;
        int32_t height{0};
        uint256 prev;
        std::vector<std::string> script_hex; //!< output scripts of its one transaction
        int64_t time{0};                     //!< seconds
    };
    /** An extra chain tip reported by getchaintips. */
    struct Tip {
        int32_t height;
        int32_t branchlen;
        std::string status;
    };

    explicit FakeParentChain(int32_t length, uint8_t salt = 0)
    {
        for (int32_t h = 0; h < length; ++h) Extend(salt);
    }

    static uint256 MakeHash(int32_t height, uint8_t salt)
    {
        uint256 h;
        h.begin()[0] = uint8_t(height);
        h.begin()[1] = uint8_t(height >> 8);
        h.begin()[2] = uint8_t(height >> 16);
        h.begin()[3] = salt;
        h.begin()[31] = 0xaa;
        return h;
    }

    uint256 Extend(uint8_t salt = 0, std::vector<std::string> scripts = {})
    {
        std::lock_guard lock(m_mutex);
        const int32_t height = int32_t(m_best.size());
        Block b{MakeHash(height, salt), height, m_best.empty() ? uint256() : m_best.back(), std::move(scripts), ClockLocked()};
        m_blocks[b.hash] = b;
        m_best.push_back(b.hash);
        return b.hash;
    }
    /** Extends the best chain by a block whose hash is given (a real header
     *  the caller made, stamped `time`); scripts as for Extend. */
    uint256 Append(const uint256& hash, std::vector<std::string> scripts, int64_t time)
    {
        std::lock_guard lock(m_mutex);
        const int32_t height = int32_t(m_best.size());
        Block b{hash, height, m_best.empty() ? uint256() : m_best.back(), std::move(scripts), time};
        m_blocks[b.hash] = b;
        m_best.push_back(b.hash);
        return b.hash;
    }
    /** Gives the first block the hash a node expects of its parent chain's
     *  genesis block (the chain keeps every other block). */
    void SetGenesisHash(const uint256& hash)
    {
        std::lock_guard lock(m_mutex);
        const uint256 old = m_best.at(0);
        Block genesis = m_blocks.at(old);
        m_blocks.erase(old);
        genesis.hash = hash;
        m_blocks[hash] = genesis;
        m_best[0] = hash;
        for (auto& [block_hash, block] : m_blocks) {
            if (block.prev == old) block.prev = hash;
        }
    }
    /** Drops the best chain above fork_height; Extend builds the new branch. */
    void Rewind(int32_t fork_height)
    {
        std::lock_guard lock(m_mutex);
        m_best.resize(size_t(fork_height) + 1);
    }
    /** Makes the chain ending in `tip` (a known block) the best chain again. */
    void SwitchTo(const uint256& tip)
    {
        std::lock_guard lock(m_mutex);
        std::vector<uint256> chain;
        for (uint256 h = tip; !h.IsNull(); h = m_blocks.at(h).prev) chain.push_back(h);
        m_best.assign(chain.rbegin(), chain.rend());
    }
    uint256 At(int32_t height) const
    {
        std::lock_guard lock(m_mutex);
        return m_best.at(size_t(height));
    }
    int32_t Height() const
    {
        std::lock_guard lock(m_mutex);
        return int32_t(m_best.size()) - 1;
    }
    /** The time the next block gets, in seconds. */
    int64_t Clock() const
    {
        std::lock_guard lock(m_mutex);
        return ClockLocked();
    }
    /** Stamps the next blocks `time` (seconds); 0 returns to the wall clock. */
    void SetClock(int64_t time)
    {
        std::lock_guard lock(m_mutex);
        m_clock = time == 0 ? std::nullopt : std::optional<int64_t>(time);
    }
    /** Moves the clock `seconds` on (from the wall clock when it follows it). */
    void AdvanceClock(int64_t seconds)
    {
        std::lock_guard lock(m_mutex);
        m_clock = ClockLocked() + seconds;
    }
    /** The median of the times of the block and its ten ancestors (the
     *  element at index count / 2 of the sorted times); throws the
     *  not-found error for an unknown hash. */
    int64_t MedianTime(const uint256& hash) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_blocks.find(hash);
        if (it == m_blocks.end()) throw NotFound();
        std::vector<int64_t> times;
        while (it != m_blocks.end() && times.size() < 11) {
            times.push_back(it->second.time);
            it = it->second.prev.IsNull() ? m_blocks.end() : m_blocks.find(it->second.prev);
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }

    void SetExtraTips(std::vector<Tip> tips)
    {
        std::lock_guard lock(m_mutex);
        m_tips = std::move(tips);
    }

    void Install(LoopbackHttpServer& daemon)
    {
        daemon.SetMethod("getbestblockhash", [this](const UniValue&) { return UniValue(At(Height()).GetHex()); });
        daemon.SetMethod("getblockcount", [this](const UniValue&) { return UniValue(Height()); });
        daemon.SetMethod("getblockchaininfo", [this](const UniValue&) {
            UniValue r(UniValue::VOBJ);
            r.pushKV("blocks", Height());
            r.pushKV("initialblockdownload", false);
            return r;
        });
        daemon.SetMethod("getchaintips", [this](const UniValue&) {
            std::lock_guard lock(m_mutex);
            UniValue tips(UniValue::VARR);
            UniValue active(UniValue::VOBJ);
            active.pushKV("height", int32_t(m_best.size()) - 1);
            active.pushKV("hash", m_best.back().GetHex());
            active.pushKV("branchlen", 0);
            active.pushKV("status", "active");
            tips.push_back(active);
            for (const Tip& t : m_tips) {
                UniValue o(UniValue::VOBJ);
                o.pushKV("height", t.height);
                o.pushKV("branchlen", t.branchlen);
                o.pushKV("status", t.status);
                tips.push_back(o);
            }
            return tips;
        });
        daemon.SetMethod("getblockheader", [this](const UniValue& params) { return HeaderReply(params[0].get_str()); });
        daemon.SetMethod("getblock", [this](const UniValue& params) {
            const Block b = Find(params[0].get_str());
            if (params[1].getInt<int>() != 2) throw NotFound();
            UniValue r(UniValue::VOBJ);
            r.pushKV("hash", b.hash.GetHex());
            r.pushKV("height", b.height);
            if (!b.prev.IsNull()) r.pushKV("previousblockhash", b.prev.GetHex());
            UniValue vout(UniValue::VARR);
            for (const std::string& hex : b.script_hex) {
                UniValue spk(UniValue::VOBJ);
                spk.pushKV("hex", hex);
                UniValue out(UniValue::VOBJ);
                out.pushKV("scriptPubKey", spk);
                vout.push_back(out);
            }
            UniValue tx(UniValue::VOBJ);
            tx.pushKV("vout", vout);
            UniValue txs(UniValue::VARR);
            txs.push_back(tx);
            r.pushKV("tx", txs);
            return r;
        });
    }

    /** What getblockheader answers for a hash (throws the not-found error). */
    UniValue HeaderReply(const std::string& hex) const
    {
        const Block b = Find(hex);
        UniValue r(UniValue::VOBJ);
        r.pushKV("hash", b.hash.GetHex());
        r.pushKV("height", b.height);
        r.pushKV("confirmations", OnBest(b) ? int64_t(Height()) - b.height + 1 : int64_t(-1));
        r.pushKV("time", b.time);
        r.pushKV("mediantime", MedianTime(b.hash));
        if (!b.prev.IsNull()) r.pushKV("previousblockhash", b.prev.GetHex());
        return r;
    }

private:
    static UniValue NotFound()
    {
        UniValue e(UniValue::VOBJ);
        e.pushKV("code", -5);
        e.pushKV("message", "Block not found");
        return e;
    }
    Block Find(const std::string& hex) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_blocks.find(uint256S(hex));
        if (it == m_blocks.end()) throw NotFound();
        return it->second;
    }
    bool OnBest(const Block& b) const
    {
        std::lock_guard lock(m_mutex);
        return size_t(b.height) < m_best.size() && m_best[size_t(b.height)] == b.hash;
    }

    int64_t ClockLocked() const
    {
        if (m_clock) return *m_clock;
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    }

    mutable std::mutex m_mutex;
    std::optional<int64_t> m_clock; //!< none: the wall clock
    std::map<uint256, Block> m_blocks;
    std::vector<uint256> m_best;
    std::vector<Tip> m_tips;
};

#endif // KORVANE_TEST_UTIL_HTTP_FAKE_PARENT_CHAIN_H
