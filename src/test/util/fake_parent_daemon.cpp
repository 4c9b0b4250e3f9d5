// korvane-fakeparent: a stand-in Rudezu daemon for the functional tests, as
// a program. It serves a scripted parent chain (FakeParentChain) over
// JSON-RPC on 127.0.0.1, and listens on a second loopback port for the
// test's own commands:
//
//   mine [n] [spacing]  extend the best chain by n blocks (default 1); with
//                       spacing, the clock moves spacing seconds on before
//                       each block
//   settime t           stamp the next blocks t (seconds); 0: the wall clock
//   advancetime s       move the clock s seconds on (from the wall clock
//                       when it follows it); returns the new clock
//   reorg depth [n]     replace the top depth blocks by n new ones
//                       (default depth + 1); returns the first block left
//                       and the new tip
//   version v           the "version" getnetworkinfo reports
//   warmup n            answer the next n parent calls with -28
//   down / up           stop and start listening on the parent port (the
//                       port stays the same)
//   setgenesis hash     the first block's hash: the parent genesis hash
//                       the node's chain expects
//   deposit address amount
//                       mine one block of real parent form holding a
//                       coinbase and a transaction paying amount (atoms) to
//                       the address (bech32 witness, or base58 P2PKH/P2SH of
//                       either network), its coin entering the unspent-
//                       output set; returns the transaction and the
//                       merkle proof of it (both hex, as the parent's
//                       getrawtransaction and gettxoutproof give them), its
//                       id and output index, and the block's hash and
//                       height. The block is on the best chain like any
//                       other: getblockheader answers its depth
//                       ("confirmations") and "nTx", and mine deepens it.
//   commit payload      mine one block of real parent form holding a
//                       coinbase and a transaction whose one output is an
//                       OP_RETURN carrying payload (hex, 1 to 80 bytes), as
//                       a checkpoint commitment is written; answers as
//                       deposit does
//   busy [s]            refuse scantxoutset "start" as "in progress" for s
//                       seconds (default 10); "status" reports progress
//   drop txid           forget a mempool transaction (true when it was there)
//   garbage method [on] answer the method with a result of the wrong shape
//                       (on, the default) or normally again (false)
//   feerate [rate]      estimatesmartfee's rate in DRX per 1000 vbytes;
//                       null: too little data to estimate
//   mempool             the mempool's txids
//   info                height, best hash, the clock ("time") and the tip's
//                       "mediantime", parent port, calls answered,
//                       transactions accepted
//
// Every block carries a time, the clock when it was made (the wall clock
// unless a test set or advanced it); getblockheader answers it as "time"
// and the median of the block's and its ten ancestors' times as
// "mediantime", as a real daemon does.
//   stop                end the program
//
// Options: -port=<n> (parent port, 0: any free one), -blocks=<n> (initial
// length, default 200), -portfile=<path> (written once both ports are
// bound: {"parent": p, "control": c}, through a temporary file and a
// rename). Credentials are not checked: the stand-in serves tests only,
// on the loopback interface only. SIGINT and SIGTERM end it cleanly.
#include <arith_uint256.h>
#include <base58.h>
#include <bech32.h>
#include <merkleblock.h>
#include <primitives/rudezu/block.h>
#include <pubkey.h>
#include <primitives/rudezu/transaction.h>
#include <script/script.h>
#include <streams.h>
#include <test/util/http/fake_parent_chain.h>
#include <test/util/http/loopback_http_server.h>
#include <util/strencodings.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> g_stop{false};

extern "C" void HandleStopSignal(int) { g_stop = true; }

UniValue Error(int code, const std::string& message)
{
    UniValue e(UniValue::VOBJ);
    e.pushKV("code", code);
    e.pushKV("message", message);
    return e;
}

int64_t IntParam(const UniValue& params, size_t index, int64_t fallback)
{
    if (!params.isArray() || index >= params.size() || params[index].isNull()) return fallback;
    const UniValue& v = params[index];
    if (v.isNum()) return v.getInt<int64_t>();
    if (v.isStr()) return std::stoll(v.get_str());
    throw Error(-8, "expected an integer");
}

CScript ScriptForParentAddress(const std::string& address) { return FakeParentChain::ScriptForAddress(address); }

template <typename T>
std::string SerializedHex(const T& object)
{
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << object;
    return ToHexString(std::span<const std::byte>(stream.data(), stream.size()));
}

/** The parent daemon: the chain, the warm-up count, the version, and the
 *  listening server (absent while down). */
class FakeParentDaemon
{
public:
    FakeParentDaemon(int32_t blocks, uint16_t port) : m_chain(blocks) { Up(port); }

    uint16_t Port() const { return m_port; }

    bool Up(uint16_t port = 0)
    {
        std::lock_guard lock(m_server_mutex);
        if (m_server) return true;
        // The port was ours a moment ago; a socket of an old connection may
        // hold it for a short while.
        for (int attempt = 0; attempt < 100 && !m_server; ++attempt) {
            try {
                m_server = std::make_unique<LoopbackHttpServer>(port ? port : m_port);
            } catch (const std::runtime_error&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        if (!m_server) return false;
        m_port = m_server->Port();
        Install(*m_server);
        return true;
    }
    void Down()
    {
        std::unique_ptr<LoopbackHttpServer> server;
        {
            std::lock_guard lock(m_server_mutex);
            server = std::move(m_server);
        }
    }
    bool IsUp()
    {
        std::lock_guard lock(m_server_mutex);
        return m_server != nullptr;
    }

    FakeParentChain& Chain() { return m_chain; }
    void SetVersion(int64_t version) { m_version = version; }
    void SetWarmup(int64_t calls) { m_warmup = calls; }
    uint8_t NextSalt() { return uint8_t(++m_salt); }
    int64_t Answered() const { return m_answered; }

    /** Mines a block of coinbase and a payment of amount to script on top
     *  of the best chain: a real 80-byte header over the two transactions'
     *  merkle root, its nonce ground until the hash meets the easiest
     *  target (nBits 0x207fffff), so that a peg-in proof of it verifies. */
    UniValue Deposit(const CScript& script, CAmount amount)
    {
        std::lock_guard lock(m_deposit_mutex);
        const int32_t height = m_chain.Height() + 1;
        const uint32_t serial = ++m_deposits;

        Sidechain::Rudezu::CMutableTransaction coinbase;
        coinbase.vin.emplace_back(Sidechain::Rudezu::COutPoint(), CScript() << int64_t(height) << int64_t(serial));
        coinbase.vout.push_back(Sidechain::Rudezu::CTxOut(50 * COIN, CScript() << OP_TRUE));
        Sidechain::Rudezu::CMutableTransaction payment;
        uint256 funding;
        funding.begin()[0] = uint8_t(serial);
        funding.begin()[1] = uint8_t(serial >> 8);
        funding.begin()[31] = 0xde;
        payment.vin.emplace_back(Sidechain::Rudezu::COutPoint(funding, 0), CScript() << OP_TRUE);
        payment.vout.push_back(Sidechain::Rudezu::CTxOut(amount, script));
        const auto coinbase_tx = std::make_shared<const Sidechain::Rudezu::CTransaction>(std::move(coinbase));
        const auto payment_tx = std::make_shared<const Sidechain::Rudezu::CTransaction>(std::move(payment));

        ParentMerkleBlock proof;
        proof.txn = PartialMerkleTree({coinbase_tx->GetHash(), payment_tx->GetHash()}, {false, true});
        std::vector<uint256> matched;
        std::vector<uint32_t> positions;
        proof.header.nVersion = 0x20000000;
        proof.header.hashPrevBlock = m_chain.At(height - 1);
        proof.header.hashMerkleRoot = proof.txn.ExtractMatchedTxids(matched, positions);
        const int64_t time = m_chain.Clock();
        proof.header.nTime = uint32_t(time);
        proof.header.nBits = 0x207fffff;
        arith_uint256 target;
        target.SetCompact(proof.header.nBits);
        while (UintToArith256(proof.header.GetHash()) > target) ++proof.header.nNonce;
        const uint256 hash = proof.header.GetHash();
        m_tx_counts[hash] = 2;
        // Both transactions are the block's: the payment's coin enters the
        // stand-in's unspent-output set.
        m_chain.Append(hash, {ToHexString(std::span<const unsigned char>(script.data(), script.size()))}, time,
                       {FakeParentChain::TxFrom(Sidechain::Rudezu::CMutableTransaction(*coinbase_tx)),
                        FakeParentChain::TxFrom(Sidechain::Rudezu::CMutableTransaction(*payment_tx))});

        UniValue r(UniValue::VOBJ);
        r.pushKV("txid", payment_tx->GetHash().GetHex());
        r.pushKV("vout", 0);
        r.pushKV("tx", SerializedHex(*payment_tx));
        r.pushKV("proof", SerializedHex(proof));
        r.pushKV("blockhash", hash.GetHex());
        r.pushKV("height", height);
        return r;
    }

private:
    void Install(LoopbackHttpServer& server)
    {
        m_chain.Install(server);
        // A real daemon's header reply carries the block's transaction count,
        // which peg-in checks compare with the proof's.
        server.SetMethod("getblockheader", [this](const UniValue& params) {
            if (!params.isArray() || params.empty() || !params[0].isStr()) throw Error(-8, "getblockheader: a block hash");
            UniValue r = m_chain.HeaderReply(params[0].get_str());
            std::lock_guard lock(m_deposit_mutex);
            const auto it = m_tx_counts.find(uint256S(params[0].get_str()));
            r.pushKV("nTx", it == m_tx_counts.end() ? 1 : int64_t(it->second));
            return r;
        });
        server.SetMethod("getblockhash", [this](const UniValue& params) {
            const int64_t height = IntParam(params, 0, -1);
            if (height < 0 || height > m_chain.Height()) throw Error(-8, "Block height out of range");
            return UniValue(m_chain.At(int32_t(height)).GetHex());
        });
        server.SetMethod("getnetworkinfo", [this](const UniValue&) {
            UniValue r(UniValue::VOBJ);
            r.pushKV("version", m_version.load());
            r.pushKV("subversion", "/RudezuStandIn/");
            return r;
        });
        server.SetMethod("getblockchaininfo", [this](const UniValue&) {
            UniValue r(UniValue::VOBJ);
            const int32_t height = m_chain.Height();
            r.pushKV("chain", "regtest");
            r.pushKV("blocks", height);
            r.pushKV("headers", height);
            r.pushKV("bestblockhash", m_chain.At(height).GetHex());
            r.pushKV("initialblockdownload", false);
            return r;
        });
        server.SetResponder([this, &server](const LoopbackHttpServer::Request& request) {
            ++m_answered;
            if (m_warmup > 0) {
                --m_warmup;
                UniValue reply(UniValue::VOBJ);
                reply.pushKV("result", UniValue());
                reply.pushKV("error", Error(-28, "Loading block index..."));
                reply.pushKV("id", 1);
                return LoopbackHttpServer::Response{500, reply.write()};
            }
            return server.AnswerFromMethods(request);
        });
    }

    FakeParentChain m_chain;
    std::mutex m_server_mutex;
    std::unique_ptr<LoopbackHttpServer> m_server;
    uint16_t m_port{0};
    std::atomic<int64_t> m_version{250000};
    std::atomic<int64_t> m_warmup{0};
    std::atomic<int64_t> m_answered{0};
    std::atomic<int> m_salt{0};
    std::mutex m_deposit_mutex;
    std::map<uint256, uint32_t> m_tx_counts; //!< transactions of the blocks deposits made
    uint32_t m_deposits{0};
};

void InstallControl(LoopbackHttpServer& control, FakeParentDaemon& daemon)
{
    FakeParentChain& chain = daemon.Chain();
    control.SetMethod("mine", [&](const UniValue& params) {
        const int64_t n = IntParam(params, 0, 1);
        const int64_t spacing = IntParam(params, 1, 0);
        if (n < 0 || n > 10000) throw Error(-8, "mine: 0 to 10000 blocks");
        if (spacing < 0 || spacing > 86400) throw Error(-8, "mine: a spacing of 0 to 86400 seconds");
        for (int64_t i = 0; i < n; ++i) {
            if (spacing > 0) chain.AdvanceClock(spacing);
            chain.Extend();
        }
        return UniValue(chain.Height());
    });
    control.SetMethod("settime", [&](const UniValue& params) {
        const int64_t time = IntParam(params, 0, -1);
        if (time < 0 || time > 0xffffffffLL) throw Error(-8, "settime: a time in seconds (0: the wall clock)");
        chain.SetClock(time);
        return UniValue(chain.Clock());
    });
    control.SetMethod("advancetime", [&](const UniValue& params) {
        const int64_t seconds = IntParam(params, 0, -1);
        if (seconds < 0 || seconds > 86400 * 366) throw Error(-8, "advancetime: 0 to 31622400 seconds");
        chain.AdvanceClock(seconds);
        return UniValue(chain.Clock());
    });
    control.SetMethod("reorg", [&](const UniValue& params) {
        const int64_t depth = IntParam(params, 0, 1);
        const int64_t length = IntParam(params, 1, depth + 1);
        if (depth < 1 || depth > chain.Height() || length < 0 || length > 10000) throw Error(-8, "reorg: bad depth or length");
        const int32_t fork = chain.Height() - int32_t(depth);
        const uint256 replaced = chain.At(fork + 1);
        chain.Rewind(fork);
        const uint8_t salt = daemon.NextSalt();
        for (int64_t i = 0; i < length; ++i) chain.Extend(salt);
        UniValue r(UniValue::VOBJ);
        r.pushKV("fork_height", fork);
        r.pushKV("replaced", replaced.GetHex());
        r.pushKV("tip", chain.At(chain.Height()).GetHex());
        r.pushKV("height", chain.Height());
        return r;
    });
    control.SetMethod("version", [&](const UniValue& params) {
        daemon.SetVersion(IntParam(params, 0, 250000));
        return UniValue(true);
    });
    control.SetMethod("warmup", [&](const UniValue& params) {
        daemon.SetWarmup(IntParam(params, 0, 1));
        return UniValue(true);
    });
    control.SetMethod("setgenesis", [&](const UniValue& params) {
        if (!params.isArray() || params.size() < 1 || !params[0].isStr() || params[0].get_str().size() != 64 || !IsHex(params[0].get_str())) {
            throw Error(-8, "setgenesis: a 64-digit hex hash");
        }
        chain.SetGenesisHash(uint256S(params[0].get_str()));
        return UniValue(chain.At(0).GetHex());
    });
    control.SetMethod("deposit", [&](const UniValue& params) {
        if (!params.isArray() || params.size() < 2 || !params[0].isStr()) throw Error(-8, "deposit: an address and an amount in atoms");
        const CScript script = ScriptForParentAddress(params[0].get_str());
        const int64_t amount = IntParam(params, 1, 0);
        if (!MoneyRange(amount) || amount == 0) throw Error(-3, "deposit: the amount must be 1 to 21000000 coins in atoms");
        return daemon.Deposit(script, amount);
    });
    // A swap maker's parent-chain lock: a mined payment of amount atoms to
    // the version-0 witness script hash of the given redeem script, which
    // sendrawtransaction then lets a claim spend (see FakeParentChain).
    control.SetMethod("makerlock", [&](const UniValue& params) {
        if (!params.isArray() || params.size() < 2 || !params[0].isStr() || !IsHex(params[0].get_str())) {
            throw Error(-8, "makerlock: a redeem script in hex and an amount in atoms");
        }
        const std::vector<unsigned char> redeem = ParseHexBytes(params[0].get_str());
        const int64_t amount = IntParam(params, 1, 0);
        if (!MoneyRange(amount) || amount == 0) throw Error(-3, "makerlock: the amount must be 1 to 21000000 coins in atoms");
        uint256 program;
        CSHA256().Write(redeem.data(), redeem.size()).Finalize(program.begin());
        CScript script;
        script << OP_0 << std::vector<unsigned char>(program.begin(), program.end());
        return daemon.Deposit(script, amount);
    });
    control.SetMethod("commit", [&](const UniValue& params) {
        if (!params.isArray() || params.empty() || !params[0].isStr() || !IsHex(params[0].get_str())) {
            throw Error(-8, "commit: a payload in hex");
        }
        const std::vector<unsigned char> payload = ParseHexBytes(params[0].get_str());
        if (payload.empty() || payload.size() > 80) throw Error(-8, "commit: a payload of 1 to 80 bytes");
        return daemon.Deposit(CScript() << OP_RETURN << payload, 0);
    });
    control.SetMethod("busy", [&](const UniValue& params) {
        const int64_t seconds = IntParam(params, 0, 10);
        if (seconds < 0 || seconds > 3600) throw Error(-8, "busy: 0 to 3600 seconds");
        chain.SetBusy(seconds * 1000);
        return UniValue(true);
    });
    control.SetMethod("drop", [&](const UniValue& params) {
        if (!params.isArray() || params.empty() || !params[0].isStr()) throw Error(-8, "drop: a mempool txid");
        return UniValue(chain.DropFromMempool(uint256S(params[0].get_str())));
    });
    control.SetMethod("garbage", [&](const UniValue& params) {
        if (!params.isArray() || params.empty() || !params[0].isStr()) throw Error(-8, "garbage: a method name [on]");
        chain.SetGarbage(params[0].get_str(), params.size() < 2 || params[1].isNull() || params[1].get_bool());
        return UniValue(true);
    });
    control.SetMethod("feerate", [&](const UniValue& params) {
        if (!params.isArray() || params.empty() || params[0].isNull()) {
            chain.SetFeeRate(std::nullopt);
        } else if (params[0].isNum() || params[0].isStr()) {
            chain.SetFeeRate(params[0].getValStr());
        } else {
            throw Error(-8, "feerate: DRX per 1000 vbytes, or null");
        }
        return UniValue(true);
    });
    control.SetMethod("mempool", [&](const UniValue&) {
        UniValue r(UniValue::VARR);
        for (const uint256& txid : chain.Mempool()) r.push_back(txid.GetHex());
        return r;
    });
    control.SetMethod("down", [&](const UniValue&) {
        daemon.Down();
        return UniValue(true);
    });
    control.SetMethod("up", [&](const UniValue&) {
        if (!daemon.Up()) throw Error(-1, "cannot listen on the parent port again");
        return UniValue(true);
    });
    control.SetMethod("info", [&](const UniValue&) {
        UniValue r(UniValue::VOBJ);
        r.pushKV("height", chain.Height());
        r.pushKV("bestblockhash", chain.At(chain.Height()).GetHex());
        r.pushKV("time", chain.Clock());
        r.pushKV("mediantime", chain.MedianTime(chain.At(chain.Height())));
        r.pushKV("port", daemon.Port());
        r.pushKV("up", daemon.IsUp());
        r.pushKV("answered", daemon.Answered());
        r.pushKV("accepted", chain.Accepted());
        return r;
    });
    control.SetMethod("stop", [&](const UniValue&) {
        g_stop = true;
        return UniValue("stopping");
    });
}

bool WritePortFile(const std::string& path, uint16_t parent, uint16_t control)
{
    UniValue ports(UniValue::VOBJ);
    ports.pushKV("parent", parent);
    ports.pushKV("control", control);
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << ports.write() << "\n";
        if (!out.good()) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char* argv[])
{
    int64_t blocks = 200;
    int64_t port = 0;
    std::string port_file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        try {
            if (name == "-blocks") {
                blocks = std::stoll(value);
            } else if (name == "-port") {
                port = std::stoll(value);
            } else if (name == "-portfile") {
                port_file = value;
            } else {
                std::fprintf(stderr, "Error: unknown option %s\n", arg.c_str());
                return 1;
            }
        } catch (const std::exception&) {
            std::fprintf(stderr, "Error: bad value in %s\n", arg.c_str());
            return 1;
        }
    }
    if (blocks < 1 || blocks > 1'000'000 || port < 0 || port > 65535) {
        std::fprintf(stderr, "Error: -blocks must be 1 to 1000000 and -port 0 to 65535\n");
        return 1;
    }
    // sendrawtransaction verifies signatures.
    const ECCVerifyHandle verify_handle;
    std::signal(SIGINT, HandleStopSignal);
    std::signal(SIGTERM, HandleStopSignal);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        FakeParentDaemon daemon{int32_t(blocks), uint16_t(port)};
        if (!daemon.IsUp()) {
            std::fprintf(stderr, "Error: cannot listen on 127.0.0.1:%d\n", int(port));
            return 1;
        }
        LoopbackHttpServer control;
        InstallControl(control, daemon);
        if (!port_file.empty() && !WritePortFile(port_file, daemon.Port(), control.Port())) {
            std::fprintf(stderr, "Error: cannot write %s\n", port_file.c_str());
            return 1;
        }
        std::printf("fake parent daemon: parent port %u, control port %u\n", unsigned(daemon.Port()), unsigned(control.Port()));
        std::fflush(stdout);
        while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        daemon.Down();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
    return 0;
}
