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
//
// Blocks may carry parent transactions (ids, inputs, values, scripts): the
// stand-in keeps the unspent-output set of its best chain and a mempool,
// answers scantxoutset ("start" with "addr(...)" descriptors, "status"),
// estimatesmartfee, getrawtransaction (verbose), gettxout (mempool counted
// on request) and sendrawtransaction, which checks every witness v0 key-hash
// input's signature and every swap-lock claim (witness, script hash,
// preimage, signature over the real value) with its own digest code (written here from the
// published rule, sharing nothing with the wallet it tests). A new block
// takes the whole mempool. Controls for tests: a busy walk for a while
// (scantxoutset "start" refused "in progress", "status" answers progress),
// dropping a mempool transaction, and a garbage result per method.
#ifndef KORVANE_TEST_UTIL_HTTP_FAKE_PARENT_CHAIN_H
#define KORVANE_TEST_UTIL_HTTP_FAKE_PARENT_CHAIN_H

#include <test/util/http/loopback_http_server.h>

#include <base58.h>
#include <bech32.h>
#include <consensus/amount.h>
#include <crypto/ripemd160.h>
#include <crypto/sha256.h>
#include <primitives/rudezu/transaction.h>
#include <pubkey.h>
#include <script/script.h>
#include <streams.h>
#include <uint256.h>
#include <univalue.h>
#include <util/strencodings.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

/** A parent chain the stand-in daemon serves. Blocks not on the best chain
 *  stay known (confirmations -1), as a real daemon keeps stale branches. */
class FakeParentChain
{
public:
    struct TxOut {
        CAmount value{0};
        std::string script_hex;
    };
    /** A parent transaction as the stand-in keeps it. */
    struct Tx {
        uint256 txid;
        std::vector<std::pair<uint256, uint32_t>> vin; //!< empty: a coinbase
        std::vector<uint32_t> sequences;
        std::vector<TxOut> vout;
        std::string hex; //!< serialized, witnesses included
    };
    using Outpoint = std::pair<uint256, uint32_t>;
    struct Utxo {
        TxOut out;
        int32_t height{0};
    };
    struct Block {
        uint256 hash;
        int32_t height{0};
        uint256 prev;
        std::vector<std::string> script_hex; //!< output scripts of its one transaction (blocks without txs)
        int64_t time{0};                     //!< seconds
        std::vector<Tx> txs;                 //!< real transactions, when it has any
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
        Block b{MakeHash(height, salt), height, m_best.empty() ? uint256() : m_best.back(), std::move(scripts), ClockLocked(), {}};
        if (!m_mempool.empty()) {
            // A miner made the coinbase: a block with real transactions.
            b.txs.push_back(CoinbaseLocked(height, salt));
            for (Tx& tx : m_mempool) b.txs.push_back(std::move(tx));
            m_mempool.clear();
        }
        m_blocks[b.hash] = b;
        m_best.push_back(b.hash);
        return b.hash;
    }
    /** Extends the best chain by a block whose hash is given (a real header
     *  the caller made, stamped `time`); scripts as for Extend. */
    uint256 Append(const uint256& hash, std::vector<std::string> scripts, int64_t time, std::vector<Tx> txs = {})
    {
        std::lock_guard lock(m_mutex);
        const int32_t height = int32_t(m_best.size());
        Block b{hash, height, m_best.empty() ? uint256() : m_best.back(), std::move(scripts), time, std::move(txs)};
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
        Serve(daemon, "getblockcount", [this](const UniValue&) { return UniValue(Height()); });
        Serve(daemon, "getblockhash", [this](const UniValue& params) {
            if (!params.isArray() || params.empty() || !params[0].isNum()) throw Error(-8, "getblockhash: a height");
            const int64_t height = params[0].getInt<int64_t>();
            if (height < 0 || height > Height()) throw Error(-8, "Block height out of range");
            return UniValue(At(int32_t(height)).GetHex());
        });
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
        Serve(daemon, "getblockheader", [this](const UniValue& params) { return HeaderReply(params[0].get_str()); });
        Serve(daemon, "getblock", [this](const UniValue& params) {
            const Block b = Find(params[0].get_str());
            if (params[1].getInt<int>() != 2) throw NotFound();
            UniValue r(UniValue::VOBJ);
            r.pushKV("hash", b.hash.GetHex());
            r.pushKV("height", b.height);
            r.pushKV("time", b.time);
            if (!b.prev.IsNull()) r.pushKV("previousblockhash", b.prev.GetHex());
            {
                std::lock_guard lock(m_mutex);
                if (OnBestLocked(b) && size_t(b.height) + 1 < m_best.size()) r.pushKV("nextblockhash", m_best[size_t(b.height) + 1].GetHex());
            }
            UniValue txs(UniValue::VARR);
            if (b.txs.empty()) {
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
                txs.push_back(tx);
            }
            for (const Tx& tx : b.txs) txs.push_back(TxJson(tx));
            r.pushKV("tx", txs);
            return r;
        });
        Serve(daemon, "scantxoutset", [this](const UniValue& params) { return ScanTxOutSet(params); });
        Serve(daemon, "estimatesmartfee", [this](const UniValue& params) {
            std::lock_guard lock(m_mutex);
            UniValue r(UniValue::VOBJ);
            if (m_feerate) {
                UniValue rate;
                rate.setNumStr(*m_feerate);
                r.pushKV("feerate", rate);
            } else {
                UniValue errors(UniValue::VARR);
                errors.push_back("Insufficient data or no feerate found");
                r.pushKV("errors", errors);
            }
            r.pushKV("blocks", params.isArray() && !params.empty() && params[0].isNum() ? params[0].getInt<int64_t>() : int64_t(6));
            return r;
        });
        Serve(daemon, "getrawtransaction", [this](const UniValue& params) {
            if (!params.isArray() || params.empty() || !params[0].isStr()) throw Error(-8, "getrawtransaction: a txid");
            const uint256 txid = uint256S(params[0].get_str());
            std::lock_guard lock(m_mutex);
            for (const Tx& tx : m_mempool) {
                if (tx.txid == txid) return TxJson(tx, true);
            }
            for (const uint256& hash : m_best) {
                const Block& b = m_blocks.at(hash);
                for (const Tx& tx : b.txs) {
                    if (tx.txid != txid) continue;
                    UniValue r = TxJson(tx, true);
                    r.pushKV("blockhash", b.hash.GetHex());
                    r.pushKV("confirmations", int64_t(m_best.size()) - b.height);
                    r.pushKV("blocktime", b.time);
                    return r;
                }
            }
            throw Error(-5, "No such mempool or blockchain transaction. Use gettransaction for wallet transactions.");
        });
        Serve(daemon, "gettxout", [this](const UniValue& params) {
            if (!params.isArray() || params.size() < 2 || !params[0].isStr() || !params[1].isNum()) throw Error(-8, "gettxout: txid and n");
            const Outpoint point{uint256S(params[0].get_str()), uint32_t(params[1].getInt<int64_t>())};
            const bool mempool = params.size() < 3 || params[2].isNull() || params[2].get_bool();
            std::lock_guard lock(m_mutex);
            const std::map<Outpoint, Utxo> utxos = UtxoSetLocked(mempool);
            const auto it = utxos.find(point);
            if (it == utxos.end()) return UniValue();
            UniValue r(UniValue::VOBJ);
            r.pushKV("bestblock", m_best.back().GetHex());
            r.pushKV("confirmations", it->second.height > 0 ? int64_t(m_best.size()) - it->second.height : int64_t(0));
            r.pushKV("value", Coins(it->second.out.value));
            UniValue spk(UniValue::VOBJ);
            spk.pushKV("hex", it->second.out.script_hex);
            r.pushKV("scriptPubKey", spk);
            r.pushKV("coinbase", false);
            return r;
        });
        Serve(daemon, "sendrawtransaction", [this](const UniValue& params) {
            if (!params.isArray() || params.empty() || !params[0].isStr()) throw Error(-8, "sendrawtransaction: a hex transaction");
            return UniValue(Submit(params[0].get_str()).GetHex());
        });
    }

    // ---- Parent transactions, the mempool and the controls --------------

    /** The output script an address pays: a bech32 or bech32m witness
     *  address of any prefix, or a base58 P2PKH or P2SH address of the main
     *  or test networks. Throws the -5 error for anything else. */
    static CScript ScriptForAddress(const std::string& address)
    {
        const bech32::DecodeResult decoded = bech32::Decode(address);
        if (decoded.encoding != bech32::Encoding::INVALID && !decoded.data.empty()) {
            const unsigned version = decoded.data[0];
            std::vector<unsigned char> program;
            const bool whole = ConvertBits<5, 8, false>([&](unsigned char c) { program.push_back(c); }, decoded.data.begin() + 1, decoded.data.end());
            const bool right_checksum = (version == 0) == (decoded.encoding == bech32::Encoding::BECH32);
            if (whole && right_checksum && version <= 16 && program.size() >= 2 && program.size() <= 40 &&
                (version != 0 || program.size() == 20 || program.size() == 32)) {
                CScript script;
                script << (version == 0 ? OP_0 : ScriptOpcode(OP_1 + version - 1)) << program;
                return script;
            }
        }
        std::vector<unsigned char> payload;
        if (DecodeBase58Check(address, payload, 21) && payload.size() == 21) {
            const std::vector<unsigned char> hash(payload.begin() + 1, payload.end());
            if (payload[0] == 0 || payload[0] == 111) return CScript() << OP_DUP << OP_HASH160 << hash << OP_EQUALVERIFY << OP_CHECKSIG;
            if (payload[0] == 5 || payload[0] == 196) return CScript() << OP_HASH160 << hash << OP_EQUAL;
        }
        throw Error(-5, "Invalid address: " + address);
    }

    static std::string HexOf(const CScript& script) { return ToHexString(std::span<const unsigned char>(script.data(), script.size())); }

    /** A transaction of the stand-in's own form from a parent one. */
    static Tx TxFrom(const Sidechain::Rudezu::CMutableTransaction& mtx)
    {
        Tx tx;
        tx.txid = mtx.GetHash();
        for (const auto& in : mtx.vin) {
            if (!in.prevout.IsNull()) tx.vin.emplace_back(in.prevout.hash, in.prevout.n);
            tx.sequences.push_back(in.nSequence);
        }
        for (const auto& out : mtx.vout) tx.vout.push_back(TxOut{out.nValue, HexOf(out.scriptPubKey)});
        CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
        stream << mtx;
        tx.hex = ToHexString(std::span<const std::byte>(stream.data(), stream.size()));
        return tx;
    }

    /** Mines a block paying amount to script (a payment funded from
     *  outside the chain); its txid and output index 0. */
    std::pair<uint256, uint32_t> Deposit(const CScript& script, CAmount amount)
    {
        Sidechain::Rudezu::CMutableTransaction payment;
        uint256 funding;
        {
            std::lock_guard lock(m_mutex);
            const uint32_t serial = ++m_serial;
            funding.begin()[0] = uint8_t(serial);
            funding.begin()[1] = uint8_t(serial >> 8);
            funding.begin()[2] = uint8_t(serial >> 16);
            funding.begin()[31] = 0xdf;
        }
        payment.vin.emplace_back(Sidechain::Rudezu::COutPoint(funding, 0), CScript() << OP_TRUE);
        payment.vout.push_back(Sidechain::Rudezu::CTxOut(amount, script));
        Tx tx = TxFrom(payment);
        tx.vin.clear(); // its funding lies outside the chain
        const uint256 txid = tx.txid;
        {
            std::lock_guard lock(m_mutex);
            m_mempool.push_back(std::move(tx));
        }
        Extend();
        return {txid, 0};
    }
    /** Puts a transaction whose inputs lie outside the chain (a payment a
     *  stranger makes) into the mempool; its txid. */
    uint256 AddToMempool(const std::vector<TxOut>& outputs)
    {
        Sidechain::Rudezu::CMutableTransaction payment;
        uint256 funding;
        {
            std::lock_guard lock(m_mutex);
            const uint32_t serial = ++m_serial;
            funding.begin()[0] = uint8_t(serial);
            funding.begin()[1] = uint8_t(serial >> 8);
            funding.begin()[31] = 0xdd;
        }
        payment.vin.emplace_back(Sidechain::Rudezu::COutPoint(funding, 0), CScript() << OP_TRUE);
        for (const TxOut& out : outputs) {
            const std::vector<unsigned char> bytes = ParseHexBytes(out.script_hex);
            payment.vout.push_back(Sidechain::Rudezu::CTxOut(out.value, CScript(bytes.begin(), bytes.end())));
        }
        Tx tx = TxFrom(payment);
        tx.vin.clear();
        std::lock_guard lock(m_mutex);
        m_mempool.push_back(tx);
        return tx.txid;
    }

    /** sendrawtransaction: decodes, checks every input (known, unspent,
     *  not spent in the mempool, a valid witness v0 key-hash signature) and
     *  the values, then takes it into the mempool. Throws the daemon's
     *  error object. */
    uint256 Submit(const std::string& hex)
    {
        if (!IsHex(hex)) throw Error(-22, "TX decode failed");
        Sidechain::Rudezu::CMutableTransaction mtx;
        try {
            CDataStream stream(ParseHexBytes(hex), SER_NETWORK, NET_PROTOCOL_VERSION);
            stream >> mtx;
            if (!stream.empty()) throw Error(-22, "TX decode failed");
        } catch (const std::exception&) {
            throw Error(-22, "TX decode failed");
        }
        if (mtx.vin.empty() || mtx.vout.empty()) throw Error(-26, "bad-txns-empty");
        std::lock_guard lock(m_mutex);
        const std::map<Outpoint, Utxo> utxos = UtxoSetLocked(/*mempool=*/true);
        CAmount in_total = 0;
        std::set<Outpoint> seen;
        for (size_t i = 0; i < mtx.vin.size(); ++i) {
            const Outpoint point{mtx.vin[i].prevout.hash, mtx.vin[i].prevout.n};
            if (!seen.insert(point).second) throw Error(-26, "bad-txns-inputs-duplicate");
            const auto it = utxos.find(point);
            if (it == utxos.end()) throw Error(-25, "bad-txns-inputs-missingorspent");
            const std::vector<unsigned char> script = ParseHexBytes(it->second.out.script_hex);
            if (!StandInCheckKeyHashInput(mtx, i, script, it->second.out.value)) throw Error(-26, "mandatory-script-verify-flag-failed (Signature must be zero for failed CHECK(MULTI)SIG operation)");
            in_total += it->second.out.value;
        }
        CAmount out_total = 0;
        for (const auto& out : mtx.vout) {
            if (out.nValue < 0 || out.nValue > 21'000'000 * COIN) throw Error(-26, "bad-txns-vout-negative");
            out_total += out.nValue;
        }
        if (out_total > in_total) throw Error(-25, "bad-txns-in-belowout");
        Tx tx = TxFrom(mtx);
        for (const Tx& pending : m_mempool) {
            if (pending.txid == tx.txid) throw Error(-27, "Transaction already in block chain");
        }
        m_mempool.push_back(tx);
        ++m_accepted;
        return tx.txid;
    }

    /** Forgets a mempool transaction, as a daemon that evicted it; false
     *  when it was not there. */
    bool DropFromMempool(const uint256& txid)
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_mempool.begin(); it != m_mempool.end(); ++it) {
            if (it->txid != txid) continue;
            m_mempool.erase(it);
            return true;
        }
        return false;
    }
    std::vector<uint256> Mempool() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<uint256> out;
        for (const Tx& tx : m_mempool) out.push_back(tx.txid);
        return out;
    }
    /** The raw form of a mempool or best-chain transaction (empty: none). */
    std::string RawTransaction(const uint256& txid) const
    {
        std::lock_guard lock(m_mutex);
        for (const Tx& tx : m_mempool) {
            if (tx.txid == txid) return tx.hex;
        }
        for (const uint256& hash : m_best) {
            for (const Tx& tx : m_blocks.at(hash).txs) {
                if (tx.txid == txid) return tx.hex;
            }
        }
        return {};
    }
    uint64_t Accepted() const
    {
        std::lock_guard lock(m_mutex);
        return m_accepted;
    }
    /** The best chain's unspent outputs (with the mempool's changes). */
    std::map<Outpoint, Utxo> UtxoSet(bool mempool) const
    {
        std::lock_guard lock(m_mutex);
        return UtxoSetLocked(mempool);
    }
    /** scantxoutset "start" is refused as "in progress" for the next
     *  milliseconds; "status" meanwhile reports the walk's progress. */
    void SetBusy(int64_t milliseconds)
    {
        std::lock_guard lock(m_mutex);
        m_busy_start = std::chrono::steady_clock::now();
        m_busy_until = m_busy_start + std::chrono::milliseconds(milliseconds);
    }
    /** The estimate estimatesmartfee answers, as DRX per 1000 vbytes text;
     *  none: too little data to estimate. */
    void SetFeeRate(std::optional<std::string> rate)
    {
        std::lock_guard lock(m_mutex);
        m_feerate = std::move(rate);
    }
    /** The method answers a result of the wrong shape (true) or its own. */
    void SetGarbage(const std::string& method, bool on)
    {
        std::lock_guard lock(m_mutex);
        if (on) {
            m_garbage.insert(method);
        } else {
            m_garbage.erase(method);
        }
    }

    /** The witness v0 digest (SIGHASH_ALL) of input n, built byte by byte
     *  from the published rule: the stand-in's own check, independent of
     *  the wallet's signing code. */
    static uint256 StandInWitnessDigest(const Sidechain::Rudezu::CMutableTransaction& tx, size_t n, const std::vector<unsigned char>& script_code, CAmount amount)
    {
        auto le = [](std::vector<unsigned char>& out, uint64_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
        };
        auto compact = [&](std::vector<unsigned char>& out, uint64_t size) {
            if (size < 253) {
                out.push_back(uint8_t(size));
            } else if (size <= 0xffff) {
                out.push_back(253);
                le(out, size, 2);
            } else {
                out.push_back(254);
                le(out, size, 4);
            }
        };
        auto dsha = [](const std::vector<unsigned char>& data) {
            unsigned char once[32];
            CSHA256().Write(data.data(), data.size()).Finalize(once);
            uint256 twice;
            CSHA256().Write(once, 32).Finalize(twice.begin());
            return twice;
        };
        std::vector<unsigned char> prevouts, sequences, outputs, preimage;
        for (const auto& in : tx.vin) {
            prevouts.insert(prevouts.end(), in.prevout.hash.begin(), in.prevout.hash.end());
            le(prevouts, in.prevout.n, 4);
            le(sequences, in.nSequence, 4);
        }
        for (const auto& out : tx.vout) {
            le(outputs, uint64_t(out.nValue), 8);
            compact(outputs, out.scriptPubKey.size());
            outputs.insert(outputs.end(), out.scriptPubKey.begin(), out.scriptPubKey.end());
        }
        le(preimage, uint32_t(tx.nVersion), 4);
        const uint256 hp = dsha(prevouts), hs = dsha(sequences), ho = dsha(outputs);
        preimage.insert(preimage.end(), hp.begin(), hp.end());
        preimage.insert(preimage.end(), hs.begin(), hs.end());
        preimage.insert(preimage.end(), tx.vin[n].prevout.hash.begin(), tx.vin[n].prevout.hash.end());
        le(preimage, tx.vin[n].prevout.n, 4);
        compact(preimage, script_code.size());
        preimage.insert(preimage.end(), script_code.begin(), script_code.end());
        le(preimage, uint64_t(amount), 8);
        le(preimage, tx.vin[n].nSequence, 4);
        preimage.insert(preimage.end(), ho.begin(), ho.end());
        le(preimage, tx.nLockTime, 4);
        le(preimage, 1, 4);
        return dsha(preimage);
    }

    /** The claim path of a swap's hashed-timelock lock (a witness v0
     *  script hash output): the witness is [signature with SIGHASH_ALL,
     *  preimage, 0x01, redeem script]; the redeem script must hash to the
     *  program and be "OP_IF OP_SIZE 32 OP_EQUALVERIFY OP_SHA256 <hash>
     *  OP_EQUALVERIFY <claim key> OP_CHECKSIG OP_ELSE <lock time>
     *  OP_CHECKLOCKTIMEVERIFY OP_DROP <refund key> OP_CHECKSIG OP_ENDIF",
     *  the preimage 32 bytes of that hash, and the signature the claim key's
     *  over the digest with the redeem script as script code and the
     *  output's real value. */
    static bool StandInCheckHtlcClaim(const Sidechain::Rudezu::CMutableTransaction& tx, size_t n, const std::vector<unsigned char>& script, CAmount amount)
    {
        if (script.size() != 34 || script[0] != 0x00 || script[1] != 32) return false;
        const auto& stack = tx.vin[n].scriptWitness.stack;
        if (stack.size() != 4 || stack[0].empty() || stack[0].back() != 0x01 || stack[1].size() != 32 ||
            stack[2] != std::vector<unsigned char>{0x01}) {
            return false;
        }
        const std::vector<unsigned char>& redeem = stack[3];
        unsigned char program[32], digest[32];
        CSHA256().Write(redeem.data(), redeem.size()).Finalize(program);
        if (!std::equal(program, program + 32, script.begin() + 2)) return false;
        // The fixed bytes around the hash (at 5) and the claim key (at 39).
        const std::vector<unsigned char> head{OP_IF, OP_SIZE, 0x01, 0x20, OP_EQUALVERIFY, OP_SHA256, 0x20};
        if (redeem.size() < 75 || !std::equal(head.begin(), head.end(), redeem.begin()) || redeem[39] != OP_EQUALVERIFY ||
            redeem[40] != 33 || redeem[74] != OP_CHECKSIG) {
            return false;
        }
        CSHA256().Write(stack[1].data(), 32).Finalize(digest);
        if (!std::equal(digest, digest + 32, redeem.begin() + 7)) return false;
        const CPubKey claim_key(redeem.begin() + 41, redeem.begin() + 74);
        if (!claim_key.IsFullyValid()) return false;
        const std::vector<unsigned char> signature(stack[0].begin(), stack[0].end() - 1);
        return claim_key.Verify(StandInWitnessDigest(tx, n, redeem, amount), signature);
    }

    /** Whether input n validly spends an output of script and amount: a
     *  witness v0 key-hash output needs [signature with SIGHASH_ALL, the
     *  key of the hash] and a signature that verifies; a swap lock needs
     *  its claim (StandInCheckHtlcClaim); an OP_TRUE output needs nothing;
     *  any other script is refused. */
    static bool StandInCheckKeyHashInput(const Sidechain::Rudezu::CMutableTransaction& tx, size_t n, const std::vector<unsigned char>& script, CAmount amount)
    {
        if (script.size() == 1 && script[0] == OP_TRUE) return true;
        if (script.size() == 34) return StandInCheckHtlcClaim(tx, n, script, amount);
        if (script.size() != 22 || script[0] != 0x00 || script[1] != 20) return false;
        const auto& stack = tx.vin[n].scriptWitness.stack;
        if (stack.size() != 2 || stack[0].empty() || stack[0].back() != 0x01) return false;
        const CPubKey pubkey(stack[1].begin(), stack[1].end());
        if (!pubkey.IsFullyValid()) return false;
        unsigned char sha[32], hash160[20];
        CSHA256().Write(stack[1].data(), stack[1].size()).Finalize(sha);
        CRIPEMD160().Write(sha, 32).Finalize(hash160);
        if (!std::equal(hash160, hash160 + 20, script.begin() + 2)) return false;
        std::vector<unsigned char> code{OP_DUP, OP_HASH160, 20};
        code.insert(code.end(), script.begin() + 2, script.end());
        code.push_back(OP_EQUALVERIFY);
        code.push_back(OP_CHECKSIG);
        const std::vector<unsigned char> signature(stack[0].begin(), stack[0].end() - 1);
        return pubkey.Verify(StandInWitnessDigest(tx, n, code, amount), signature);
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

    static UniValue Error(int code, const std::string& message)
    {
        UniValue e(UniValue::VOBJ);
        e.pushKV("code", code);
        e.pushKV("message", message);
        return e;
    }
    /** An amount as the parent writes it: a number with eight decimals. */
    static UniValue Coins(CAmount value)
    {
        const bool negative = value < 0;
        const uint64_t magnitude = negative ? uint64_t(-(value + 1)) + 1 : uint64_t(value);
        std::string text = (negative ? "-" : "") + std::to_string(magnitude / 100000000) + ".";
        const std::string fraction = std::to_string(magnitude % 100000000);
        text += std::string(8 - fraction.size(), '0') + fraction;
        UniValue v;
        v.setNumStr(text);
        return v;
    }
    void Serve(LoopbackHttpServer& daemon, const std::string& name, LoopbackHttpServer::Method method)
    {
        daemon.SetMethod(name, [this, name, method](const UniValue& params) {
            {
                std::lock_guard lock(m_mutex);
                if (m_garbage.count(name)) return UniValue("\x01garbage");
            }
            return method(params);
        });
    }
    Tx CoinbaseLocked(int32_t height, uint8_t salt)
    {
        Sidechain::Rudezu::CMutableTransaction coinbase;
        coinbase.vin.emplace_back(Sidechain::Rudezu::COutPoint(), CScript() << int64_t(height) << int64_t(salt) << int64_t(++m_serial));
        coinbase.vout.push_back(Sidechain::Rudezu::CTxOut(50 * COIN, CScript() << OP_TRUE));
        Tx tx = TxFrom(coinbase);
        tx.vin.clear();
        return tx;
    }
    UniValue TxJson(const Tx& tx, bool with_hex = false) const
    {
        UniValue r(UniValue::VOBJ);
        r.pushKV("txid", tx.txid.GetHex());
        UniValue vin(UniValue::VARR);
        if (tx.vin.empty()) {
            UniValue in(UniValue::VOBJ);
            in.pushKV("coinbase", "00");
            vin.push_back(in);
        }
        for (size_t i = 0; i < tx.vin.size(); ++i) {
            UniValue in(UniValue::VOBJ);
            in.pushKV("txid", tx.vin[i].first.GetHex());
            in.pushKV("vout", int64_t(tx.vin[i].second));
            if (i < tx.sequences.size()) in.pushKV("sequence", int64_t(tx.sequences[i]));
            vin.push_back(in);
        }
        r.pushKV("vin", vin);
        UniValue vout(UniValue::VARR);
        for (size_t n = 0; n < tx.vout.size(); ++n) {
            UniValue out(UniValue::VOBJ);
            out.pushKV("value", Coins(tx.vout[n].value));
            out.pushKV("n", int64_t(n));
            UniValue spk(UniValue::VOBJ);
            spk.pushKV("hex", tx.vout[n].script_hex);
            out.pushKV("scriptPubKey", spk);
            vout.push_back(out);
        }
        r.pushKV("vout", vout);
        if (with_hex) r.pushKV("hex", tx.hex);
        return r;
    }
    std::map<Outpoint, Utxo> UtxoSetLocked(bool mempool) const
    {
        std::map<Outpoint, Utxo> utxos;
        auto apply = [&](const Tx& tx, int32_t height) {
            for (const Outpoint& in : tx.vin) utxos.erase(in);
            for (size_t n = 0; n < tx.vout.size(); ++n) utxos[Outpoint{tx.txid, uint32_t(n)}] = Utxo{tx.vout[n], height};
        };
        for (const uint256& hash : m_best) {
            const Block& b = m_blocks.at(hash);
            for (const Tx& tx : b.txs) apply(tx, b.height);
        }
        if (mempool) {
            for (const Tx& tx : m_mempool) apply(tx, 0);
        }
        return utxos;
    }
    UniValue ScanTxOutSet(const UniValue& params)
    {
        if (!params.isArray() || params.empty() || !params[0].isStr()) throw Error(-8, "scantxoutset: an action");
        const std::string action = params[0].get_str();
        const auto now = std::chrono::steady_clock::now();
        std::unique_lock lock(m_mutex);
        const bool busy = now < m_busy_until;
        if (action == "status") {
            if (!busy) return UniValue();
            UniValue r(UniValue::VOBJ);
            const auto total = std::chrono::duration_cast<std::chrono::milliseconds>(m_busy_until - m_busy_start).count();
            const auto done = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_busy_start).count();
            r.pushKV("progress", total > 0 ? int64_t(done * 100 / total) : int64_t(0));
            return r;
        }
        if (action == "abort") return UniValue(false);
        if (action != "start") throw Error(-8, "Invalid action '" + action + "'");
        if (busy) throw Error(-8, "Scan already in progress, use action \"abort\" or \"status\"");
        if (params.size() < 2 || !params[1].isArray()) throw Error(-8, "scanobjects argument is required for the start action");
        std::map<std::string, std::string> wanted; // script hex -> address
        lock.unlock();
        for (const UniValue& desc : params[1].getValues()) {
            if (!desc.isStr()) throw Error(-8, "Scan object needs to be either a string or an object");
            const std::string& text = desc.get_str();
            const size_t close = text.find(')');
            if (text.rfind("addr(", 0) != 0 || close == std::string::npos) throw Error(-5, "Invalid descriptor: " + text);
            const std::string address = text.substr(5, close - 5);
            wanted[HexOf(ScriptForAddress(address))] = address;
        }
        lock.lock();
        const std::map<Outpoint, Utxo> utxos = UtxoSetLocked(/*mempool=*/false);
        UniValue unspents(UniValue::VARR);
        CAmount total = 0;
        for (const auto& [point, utxo] : utxos) {
            const auto it = wanted.find(utxo.out.script_hex);
            if (it == wanted.end()) continue;
            UniValue u(UniValue::VOBJ);
            u.pushKV("txid", point.first.GetHex());
            u.pushKV("vout", int64_t(point.second));
            u.pushKV("scriptPubKey", utxo.out.script_hex);
            u.pushKV("desc", "addr(" + it->second + ")#standin0");
            u.pushKV("amount", Coins(utxo.out.value));
            u.pushKV("height", utxo.height);
            unspents.push_back(u);
            total += utxo.out.value;
        }
        UniValue r(UniValue::VOBJ);
        r.pushKV("success", true);
        r.pushKV("txouts", int64_t(utxos.size()));
        r.pushKV("height", int32_t(m_best.size()) - 1);
        r.pushKV("bestblock", m_best.back().GetHex());
        r.pushKV("unspents", unspents);
        r.pushKV("total_amount", Coins(total));
        return r;
    }
    bool OnBestLocked(const Block& b) const { return size_t(b.height) < m_best.size() && m_best[size_t(b.height)] == b.hash; }

    mutable std::mutex m_mutex;
    std::optional<int64_t> m_clock; //!< none: the wall clock
    std::map<uint256, Block> m_blocks;
    std::vector<uint256> m_best;
    std::vector<Tip> m_tips;
    std::vector<Tx> m_mempool;
    uint32_t m_serial{0};
    uint64_t m_accepted{0};
    std::chrono::steady_clock::time_point m_busy_start{}, m_busy_until{};
    std::optional<std::string> m_feerate;
    std::set<std::string> m_garbage;
};

#endif // KORVANE_TEST_UTIL_HTTP_FAKE_PARENT_CHAIN_H
