// An in-process node for the wallet tests and benchmarks, on real storage in
// a temporary data directory: a chain state manager from its first start, a
// real mempool bound to it, the event bus on a running scheduler, and the
// chain interface (node::CreateChainInterface) over a node context that
// owns them. Wallet code under test reaches this node only through Chain().
//
// Two chains:
//   NodeChain::GENERATED  regtest holding the shared generated chain
//                         (BuildGeneratedChain), connected block by block;
//   NodeChain::CONFIDENTIAL  a custom chain (confidential transactions,
//                         blinded addresses) whose genesis block holds one
//                         OP_TRUE free coin of the pegged asset
//                         (-initialfreecoins); blocks are mined on demand
//                         with MineBlocksToScript.
// The mock time is set just after the tip, so the node is out of initial
// download once it holds a recent block. Everything process-wide it sets
// (arguments, chain selection, policy asset, mock time, event bus) is put
// back when the node goes. One node per process at a time, and no chain
// selection while it runs: SelectParams replaces the parameters the chain
// state reads (TempDir of wallet_test_util.h selects regtest, so make it
// before the node).
#ifndef KORVANE_TEST_UTIL_WALLET_NODE_FIXTURE_H
#define KORVANE_TEST_UTIL_WALLET_NODE_FIXTURE_H

#include <assets/exchange_rates.h>
#include <blind.h>
#include <chainparams.h>
#include <common/args.h>
#include <interfaces/chain.h>
#include <node/context.h>
#include <node/interfaces.h>
#include <pos/policy_asset.h>
#include <primitives/chainmode.h>
#include <rpc/mining.h>
#include <scheduler.h>
#include <script/sigcache.h>
#include <test/util/chain/generated_chain.h>
#include <test/util/chain/genesis_chainstate.h>
#include <txmempool.h>
#include <univalue.h>
#include <util/time.h>
#include <validation.h>
#include <validation_mempool_accept.h>
#include <validationinterface.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace wallet_test {

enum class NodeChain { GENERATED, CONFIDENTIAL };

/** The custom chain's name (its data lives under the data directory's
 *  folder of that name). */
inline constexpr const char* CONFIDENTIAL_CHAIN_NAME = "walletchain";

class InProcessNode
{
public:
    /** Starts the node; Ok() tells whether it came up. free_coins is the
     *  genesis free coin of the confidential chain. */
    explicit InProcessNode(NodeChain chain, CAmount free_coins = 1'000'000 * COIN) : m_kind(chain)
    {
        static std::atomic<int> counter{0};
        m_dir = std::filesystem::temp_directory_path() /
                ("korvane_walletnode_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
                 std::to_string(std::random_device{}() & 0xffffff));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        Force("-datadir", m_dir.string());
        if (chain == NodeChain::CONFIDENTIAL) {
            Force("-initialfreecoins", std::to_string(free_coins));
            // The OP_TRUE coins are nobody's: wallets see only what pays them.
            Force("-anyonecanspendaremine", "0");
            Force("-con_rudezu_anchor", "0");
            Force("-validateanchor", "0");
            Force("-fmineblocksondemand", "1");
            // The faucet's change goes back to an OP_TRUE script.
            Force("-acceptnonstdtxn", "1");
            // Mined blocks pay a subsidy, so a wallet can hold immature coins.
            Force("-con_blocksubsidy", std::to_string(50 * COIN));
            SelectParams(CONFIDENTIAL_CHAIN_NAME);
            static std::once_flag caches;
            std::call_once(caches, [] {
                std::string error;
                if (!InitRangeproofCache(error) || !InitSurjectionproofCache(error)) std::abort();
            });
            m_saved_policy_asset = g_policy_asset;
            g_policy_asset = Params().GetConsensus().pegged_asset;
            ExchangeRateMap::GetInstance().ResetToPolicyAsset();
        } else {
            SelectParams("regtest");
            m_gen = &SharedGeneratedChain();
        }
        g_args.ClearPathCache();

        m_node.args = &g_args;
        m_node.scheduler = std::make_unique<CScheduler>();
        m_node.scheduler->serviceThread = std::thread([this] { m_node.scheduler->serviceQueue(); });
        MainSignalsInstance().AttachScheduler(*m_node.scheduler);
        m_node.mempool = std::make_unique<CTxMemPool>(nullptr, 1);
        m_node.chainman = ChainstateAtGenesis(m_node.mempool.get());
        if (!m_node.chainman) return;
        m_node.relay_transaction = [this](const uint256& txid, const uint256& wtxid) {
            std::lock_guard<std::mutex> lock(m_relay_mutex);
            m_relayed.emplace_back(txid, wtxid);
        };
        if (m_gen) {
            SetMockTime(int64_t(m_gen->blocks.back().nTime) + 60);
            for (size_t h = 1; h < m_gen->blocks.size(); ++h) {
                if (!m_node.chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(m_gen->blocks[h]), true, nullptr)) return;
            }
            if (Height() != int(m_gen->blocks.size()) - 1) return;
        } else {
            SetMockTime(std::max<int64_t>(GetSystemTimeSeconds(), int64_t(Params().GenesisBlock().nTime) + 60));
        }
        m_chain = node::CreateChainInterface(m_node);
        SyncWithValidationInterfaceQueue();
        m_ok = true;
    }

    ~InProcessNode()
    {
        m_chain.reset();
        if (m_node.scheduler) {
            SyncWithValidationInterfaceQueue();
            m_node.scheduler->stop();
            MainSignalsInstance().RunQueuedCallbacksNow();
            RemoveAllValidationListeners();
            MainSignalsInstance().DetachScheduler();
        }
        {
            ChainLock lock(g_chain_lock);
            m_node.chainman.reset();
        }
        m_node.mempool.reset();
        m_node.scheduler.reset();
        if (m_kind == NodeChain::CONFIDENTIAL) {
            g_policy_asset = m_saved_policy_asset;
            ExchangeRateMap::GetInstance().ResetToPolicyAsset();
        }
        g_args.LockSettings([&](util::Settings& settings) {
            for (const std::string& name : m_forced) settings.forced_values.erase(name.substr(1));
        });
        SelectParams("regtest");
        g_args.ClearPathCache();
        SetMockTime(0);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    InProcessNode(const InProcessNode&) = delete;
    InProcessNode& operator=(const InProcessNode&) = delete;

    bool Ok() const { return m_ok; }
    NodeChain Kind() const { return m_kind; }
    interfaces::Chain& Chain() { return *m_chain; }
    node::NodeContext& Context() { return m_node; }
    ChainstateManager& Chainman() { return *m_node.chainman; }
    CTxMemPool& Mempool() { return *m_node.mempool; }
    const std::filesystem::path& DataDir() const { return m_dir; }
    /** The generated chain (null on the confidential chain). */
    const GeneratedChain* Generated() const { return m_gen; }

    int Height()
    {
        ChainLock lock(g_chain_lock);
        return m_node.chainman->ActiveHeight();
    }
    uint256 TipHash()
    {
        ChainLock lock(g_chain_lock);
        return m_node.chainman->ActiveTip()->GetBlockHash();
    }

    /** Mines n blocks with the mempool's transactions, paying coinbase
     *  script; their hashes. Returns once every wallet has been told. */
    std::vector<uint256> Mine(const CScript& script, int n = 1)
    {
        const UniValue hashes = MineBlocksToScript(*m_node.chainman, *m_node.mempool, script, n, 1'000'000);
        std::vector<uint256> out;
        for (size_t i = 0; i < hashes.size(); ++i) out.push_back(uint256S(hashes[i].get_str()));
        SyncWithValidationInterfaceQueue();
        return out;
    }

    /** The genesis block's free coin of the confidential chain. */
    std::optional<std::pair<COutPoint, CTxOut>> FreeCoin() const
    {
        const CBlock& genesis = Params().GenesisBlock();
        for (const auto& tx : genesis.vtx) {
            for (uint32_t n = 0; n < tx->vout.size(); ++n) {
                const CTxOut& out = tx->vout[n];
                if (out.scriptPubKey == (CScript() << OP_TRUE) && out.nValue.IsExplicit() && out.nValue.GetAmount() > 0) {
                    return std::make_pair(COutPoint(tx->GetHash(), n), out);
                }
            }
        }
        return std::nullopt;
    }

    /** Submits a transaction as a peer's would arrive (no wallet involved). */
    MempoolAcceptResult Submit(const CTransaction& tx)
    {
        MempoolAcceptResult result = [&] {
            ChainLock lock(g_chain_lock);
            return AcceptToMemoryPool(m_node.chainman->GetActiveChainstate(), MakeTransactionRef(tx), GetTimeSecondsMockable(), false, false);
        }();
        SyncWithValidationInterfaceQueue();
        return result;
    }

    /** One output of a faucet payment; blinded when blinding_key is valid. */
    struct Payment {
        CScript script;
        CAmount amount{0};
        CPubKey blinding_key{};
        std::optional<CAsset> asset{};
    };

    /** Pays the outputs from the confidential chain's free coin (the faucet:
     *  its change stays an OP_TRUE coin, blinded to a key of the faucet's
     *  own, so that one blinded output always has company). The payment is
     *  submitted to the mempool; empty when it is refused. */
    std::optional<CTransaction> Pay(const std::vector<Payment>& payments, CAmount fee = 50'000)
    {
        if (!m_faucet) {
            const auto coin = FreeCoin();
            if (!coin) return std::nullopt;
            m_faucet = Faucet{coin->first, coin->second.nValue.GetAmount(), Params().GetConsensus().pegged_asset, uint256(), uint256()};
            m_faucet_key.MakeNewKey(true);
        }
        CMutableTransaction mtx;
        mtx.vin.emplace_back(m_faucet->outpoint);
        CAmount total = 0;
        std::vector<CPubKey> keys;
        for (const Payment& p : payments) {
            CTxOut out(CBlindableAsset(p.asset.value_or(m_faucet->asset)), CBlindableValue(p.amount), p.script);
            mtx.vout.push_back(out);
            keys.push_back(p.blinding_key);
            total += p.amount;
        }
        const CAmount change = m_faucet->amount - total - fee;
        if (change <= 0) return std::nullopt;
        mtx.vout.emplace_back(CBlindableAsset(m_faucet->asset), CBlindableValue(change), CScript() << OP_TRUE);
        // A blinded faucet coin needs a blinded output to balance against.
        const bool blind = !m_faucet->value_factor.IsNull() ||
                           std::any_of(keys.begin(), keys.end(), [](const CPubKey& k) { return k.IsFullyValid(); });
        keys.push_back(blind ? m_faucet_key.GetPubKey() : CPubKey());
        mtx.vout.emplace_back(CBlindableAsset(m_faucet->asset), CBlindableValue(fee), CScript());
        keys.push_back(CPubKey());
        for (size_t i = 0; i < mtx.vout.size(); ++i) {
            if (keys[i].IsFullyValid()) mtx.vout[i].nNonce.vchCommitment.assign(keys[i].begin(), keys[i].end());
        }
        std::vector<uint256> value_factors(mtx.vout.size()), asset_factors(mtx.vout.size());
        if (blind) {
            const int blinded = BlindTransaction({m_faucet->value_factor}, {m_faucet->asset_factor}, {m_faucet->asset}, {m_faucet->amount},
                                                 value_factors, asset_factors, keys, {}, {}, mtx);
            if (blinded <= 0) return std::nullopt;
        }
        const CTransaction tx(mtx);
        const MempoolAcceptResult result = Submit(tx);
        if (result.m_result_type != MempoolAcceptResult::ResultType::ACCEPTED) {
            m_last_refusal = result.m_state.ToString();
            return std::nullopt;
        }
        const uint32_t n = uint32_t(payments.size());
        m_faucet = Faucet{COutPoint(tx.GetHash(), n), change, m_faucet->asset, blind ? value_factors.at(n) : uint256(),
                          blind ? asset_factors.at(n) : uint256()};
        return tx;
    }
    /** Why the last faucet payment was refused. */
    const std::string& LastRefusal() const { return m_last_refusal; }

    bool InMempool(const uint256& txid) { return m_node.mempool->exists(GenTxid::Txid(txid)); }

    /** What the node was asked to relay so far (txid, wtxid). */
    std::vector<std::pair<uint256, uint256>> Relayed()
    {
        std::lock_guard<std::mutex> lock(m_relay_mutex);
        return m_relayed;
    }

private:
    void Force(const std::string& name, const std::string& value)
    {
        g_args.ForceSetArg(name, value);
        m_forced.push_back(name);
    }

    NodeChain m_kind;
    std::filesystem::path m_dir;
    std::vector<std::string> m_forced;
    node::NodeContext m_node;
    std::unique_ptr<interfaces::Chain> m_chain;
    const GeneratedChain* m_gen{nullptr};
    CAsset m_saved_policy_asset;
    struct Faucet {
        COutPoint outpoint;
        CAmount amount;
        CAsset asset;
        uint256 value_factor;
        uint256 asset_factor;
    };
    std::optional<Faucet> m_faucet;
    CKey m_faucet_key;
    std::string m_last_refusal;
    std::mutex m_relay_mutex;
    std::vector<std::pair<uint256, uint256>> m_relayed;
    bool m_ok{false};
};

} // namespace wallet_test

#endif // KORVANE_TEST_UTIL_WALLET_NODE_FIXTURE_H
