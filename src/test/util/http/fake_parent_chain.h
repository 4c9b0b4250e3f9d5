// A scripted parent chain for the loopback stand-in daemon: a best chain of
// made-up block hashes (stale branches stay known, as a real daemon keeps
// them), reorganisations by rewinding and extending, extra chain tips, and
// the parent daemon's read commands answered from it. Thread-safe: the
// stand-in's thread answers while a test or the fake daemon program
// changes the chain.
#ifndef KORVANE_TEST_UTIL_HTTP_FAKE_PARENT_CHAIN_H
#define KORVANE_TEST_UTIL_HTTP_FAKE_PARENT_CHAIN_H

#include <test/util/http/loopback_http_server.h>

#include <uint256.h>
#include <univalue.h>

#include <cstdint>
#include <map>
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
        Block b{MakeHash(height, salt), height, m_best.empty() ? uint256() : m_best.back(), std::move(scripts)};
        m_blocks[b.hash] = b;
        m_best.push_back(b.hash);
        return b.hash;
    }
    /** Extends the best chain by a block whose hash is given (a real header
     *  the caller made); scripts as for Extend. */
    uint256 Append(const uint256& hash, std::vector<std::string> scripts = {})
    {
        std::lock_guard lock(m_mutex);
        const int32_t height = int32_t(m_best.size());
        Block b{hash, height, m_best.empty() ? uint256() : m_best.back(), std::move(scripts)};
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

    mutable std::mutex m_mutex;
    std::map<uint256, Block> m_blocks;
    std::vector<uint256> m_best;
    std::vector<Tip> m_tips;
};

#endif // KORVANE_TEST_UTIL_HTTP_FAKE_PARENT_CHAIN_H
