// A proof-of-stake node for the block production tests: the generated stake
// test chain (PosTestChain) under a real chain state over LevelDB in a
// temporary data directory, a pool that checks itself (-checkmempool=1), the
// scheduler thread as the validation-signal queue, blocks connected through
// ChainstateManager::ProcessNewBlock, and confirmed key-hash witness coins of
// fixed keys that tests spend into the pool with real signatures.
//
// PosNode is the node itself (construct, use, destroy; one per process at a
// time, as PosTestChain); PosNodeTest is a gtest fixture holding one, built
// from NodeOptions() in SetUp. The curve contexts are started once per test
// program by the environment registered here. A program without GoogleTest
// (the benchmarks) defines KORVANE_POS_NODE_WITHOUT_GTEST before including
// this and starts the contexts itself.
#ifndef KORVANE_TEST_PRODUCTION_POS_NODE_FIXTURE_H
#define KORVANE_TEST_PRODUCTION_POS_NODE_FIXTURE_H

#include <assets/exchange_rates.h>
#include <chain.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <coins.h>
#include <common/args.h>
#include <consensus/merkle.h>
#include <consensus/validation.h>
#include <logging.h>
#include <policy/policy.h>
#include <pos/payout.h>
#include <pos/policy_asset.h>
#include <scheduler.h>
#include <script/sighash.h>
#include <shutdown.h>
#include <txmempool.h>
#include <util/time.h>
#include <validation_chainstate.h>
#include <validation_finality.h>
#include <validation_mempool_accept.h>
#include <validation_scripts.h>
#include <validationinterface.h>

#include <node/miner.h>
#include <test/util/temp_dir.h>
#include <test/util/chain/generated_pos_chain.h>
#include <test/validation/p2wpkh_spends.h>

#ifndef KORVANE_POS_NODE_WITHOUT_GTEST
#include <test/keys/ecc_env.h>
#include <test/util/validation_state.h>

#include <gtest/gtest.h>
#endif

#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#ifndef KORVANE_POS_NODE_WITHOUT_GTEST
/** The curve contexts for every test of the program that includes this. */
inline const ::testing::Environment* const g_pos_node_ecc_env = ::testing::AddGlobalTestEnvironment(new EccEnvironment);
#endif

struct PosNodeOptions {
    PosChainOptions chain = NoBlocks();
    static PosChainOptions NoBlocks()
    {
        PosChainOptions options;
        options.height = 0;
        return options;
    }
    /** Empty blocks connected above genesis before the funding block. */
    int blocks{2};
    /** Confirmed witness coins of fixed keys made by the funding block. */
    int coins{40};
    CAmount coin_value{100'000'000};
    /** Chain options forced before the chain is selected (e.g.
     *  {"-con_maxblockweight", "1000000"}); removed again by the destructor. */
    std::vector<std::pair<std::string, std::string>> chain_args;
};

class PosNode
{
public:
    explicit PosNode(const PosNodeOptions& options = {}) : m_options(options)
    {
        try {
            Open(options);
        } catch (...) {
            Close();
            throw;
        }
    }

    ~PosNode() { Close(); }

    PosNode(const PosNode&) = delete;
    PosNode& operator=(const PosNode&) = delete;

private:
    void Open(const PosNodeOptions& options)
    {
        m_dir = testutil::MakeTempDir("korvane_posnode");
        // Finality is process-wide: a block an earlier node finalized would
        // keep this node's chain from forming.
        ResetPosFinalityState();
        m_scheduler.serviceThread = std::thread([this] { m_scheduler.serviceQueue(); });
        MainSignalsInstance().AttachScheduler(m_scheduler);
        g_args.ForceSetArg("-datadir", m_dir.string());
        g_args.ForceSetArg("-checkmempool", "1");
        // Coinbase payouts are spendable after one block, so that the
        // funding spend can follow the first block closely.
        g_args.ForceSetArg("-con_coinbase_maturity", "1");
        for (const auto& [name, value] : options.chain_args) g_args.ForceSetArg(name, value);
        m_chain = std::make_unique<PosTestChain>(options.chain);
        g_args.ClearPathCache();
        g_policy_asset = Params().GetConsensus().pegged_asset;
        ExchangeRateMap::GetInstance().ResetToPolicyAsset();

        m_pool = std::make_unique<CTxMemPool>(nullptr, 1);
        m_chainman = std::make_unique<ChainstateManager>(g_args.GetBlocksDirPath());
        {
            ChainLock lock(g_chain_lock);
            m_chainstate = &m_chainman->InitializeChainstate(m_pool.get());
            m_chainman->m_blockman.m_block_tree_db =
                std::make_unique<CBlockTreeDatabase>(DBOptions{.path = g_args.GetBlocksDirPath() / "index"});
            if (!m_chainman->LoadBlockIndex()) throw std::runtime_error("pos node: cannot load the block index");
            if (!m_chainstate->LoadGenesisBlock()) throw std::runtime_error("pos node: cannot store the genesis block");
            m_chainstate->OpenCoinsDB(1 << 20, false, false);
            m_chainstate->InitCoinsCache(8 << 20);
            CBlockIndex* genesis = m_chainman->m_blockman.LookupBlockIndex(Params().GenesisBlock().GetHash());
            BlockValidationState state;
            if (!m_chainstate->ConnectBlock(Params().GenesisBlock(), state, genesis, m_chainstate->CoinsTip(), nullptr)) {
                throw std::runtime_error("pos node: the genesis block does not connect: " + state.ToString());
            }
            m_chainstate->m_chain.SetTip(genesis);
            m_chainstate->PruneBlockIndexCandidates();
        }
        for (int i = 0; i < options.blocks; ++i) MineNext();
        if (options.coins > 0) FundCoins(options.coins, options.coin_value);
    }

    void Close()
    {
        if (m_closed) return;
        m_closed = true;
        if (m_scheduler.serviceThread.joinable()) SyncWithValidationInterfaceQueue();
        m_scheduler.stop();
        MainSignalsInstance().RunQueuedCallbacksNow();
        RemoveAllValidationListeners();
        MainSignalsInstance().DetachScheduler();
        {
            ChainLock lock(g_chain_lock);
            if (m_chainstate) m_chainstate->m_mempool = nullptr;
            m_chainstate = nullptr;
            m_chainman.reset();
        }
        m_pool.reset();
        ResetPosFinalityState();
        g_args.LockSettings([&](util::Settings& settings) {
            for (const auto& arg : m_options.chain_args) settings.forced_values.erase(arg.first.substr(1));
            settings.forced_values.erase("con_coinbase_maturity");
        });
        m_chain.reset();
        AbortShutdown();
        g_args.ClearPathCache();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
        g_policy_asset = CAsset();
        ExchangeRateMap::GetInstance().ResetToPolicyAsset();
    }

public:
    PosTestChain& Chain() { return *m_chain; }
    ChainstateManager& Chainman() { return *m_chainman; }
    CChainState& Chainstate() { return *m_chainstate; }
    CTxMemPool& Pool() { return *m_pool; }
    const std::filesystem::path& DataDir() const { return m_dir; }
    const uint256& Genesis() const { return Params().GetConsensus().hashGenesisBlock; }
    CAsset Pegged() const { return Params().GetConsensus().pegged_asset; }

    CBlockIndex* Tip()
    {
        ChainLock lock(g_chain_lock);
        return m_chainstate->m_chain.Tip();
    }
    int Height() { return Tip()->nHeight; }

    /** Offers the block to the chain state; true when it became the tip. A
     *  block on the stake chain's tip is appended to it, so that the next
     *  built block follows it. */
    bool ProcessBlock(const CBlock& block)
    {
        bool new_block = false;
        const bool ok = m_chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(block), true, &new_block);
        SyncWithValidationInterfaceQueue();
        if (!ok || Tip()->GetBlockHash() != block.GetHash()) {
            m_last_refusal = LastLogLines(3);
            return false;
        }
        if (block.hashPrevBlock == m_chain->Tip()->GetBlockHash()) m_chain->Append(block);
        return true;
    }

    /** The elected leader's signed block on the tip carrying txs (a witness
     *  commitment when any of them has witness data). */
    CBlock BuildBlockWith(const std::vector<CMutableTransaction>& txs)
    {
        CBlock block = m_chain->BuildBlock();
        for (const CMutableTransaction& mtx : txs) block.vtx.push_back(MakeTransactionRef(CTransaction(mtx)));
        bool witness = false;
        for (const auto& tx : block.vtx) witness = witness || tx->HasWitness();
        if (witness) (void)node::AppendWitnessCommitment(block, m_chain->Tip(), Params().GetConsensus());
        block.hashMerkleRoot = BlockMerkleRoot(block);
        m_chain->Sign(block, m_chain->Tip(), m_chain->ElectedLeader(m_chain->Tip()));
        return block;
    }

    /** What every template caller does before signing: bumps the coinbase
     *  extra nonce, which also sets the merkle root. */
    void BumpExtraNonce(CBlock& block)
    {
        ChainLock lock(g_chain_lock);
        const CBlockIndex* parent = m_chainman->m_blockman.LookupBlockIndex(block.hashPrevBlock);
        if (parent == nullptr) throw std::runtime_error("pos node: a template on an unknown parent");
        node::BumpCoinbaseExtraNonce(block, parent, m_extra_nonce);
    }

    /** Builds and connects the next block; throws when it does not connect. */
    CBlockIndex* MineNext(const std::vector<CMutableTransaction>& txs = {})
    {
        const CBlock block = BuildBlockWith(txs);
        if (!ProcessBlock(block)) throw std::runtime_error("pos node: a built block did not connect: " + m_last_refusal);
        return Tip();
    }

    /** The last log lines after the most recent refused block. */
    const std::string& LastRefusal() const { return m_last_refusal; }
    static std::string LastLogLines(size_t n)
    {
        const std::vector<std::string> lines = GetLogger().BufferedLines();
        std::string tail;
        for (size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i) tail += lines[i];
        return tail;
    }

    /** Confirmed coins not yet handed out (TakeCoins hands them out). */
    std::vector<p2wpkh_spends::Funded> TakeCoins(size_t n)
    {
        if (n > m_coins.size()) throw std::runtime_error("pos node: out of funded coins");
        std::vector<p2wpkh_spends::Funded> out(m_coins.begin(), m_coins.begin() + std::ptrdiff_t(n));
        m_coins.erase(m_coins.begin(), m_coins.begin() + std::ptrdiff_t(n));
        return out;
    }
    size_t CoinsLeft() const { return m_coins.size(); }

    /** An output to a fresh fixed key, remembered for OutputOf. */
    CTxOut Pay(CAmount value, std::optional<CAsset> asset = std::nullopt)
    {
        m_last_key = m_next_key++;
        return p2wpkh_spends::Output(asset.value_or(Pegged()), value, p2wpkh_spends::P2WPKH(p2wpkh_spends::KeyOf(m_last_key).GetPubKey()));
    }
    uint32_t LastKey() const { return m_last_key; }

    /** A signed spend of inputs into outputs, with an explicit fee output of
     *  fee (in fee_asset, default the pegged asset) in the confidential layout. */
    CMutableTransaction Spend(const std::vector<p2wpkh_spends::Funded>& inputs, std::vector<CTxOut> outputs, CAmount fee,
                              std::optional<CAsset> fee_asset = std::nullopt) const
    {
        CMutableTransaction mtx;
        for (const auto& in : inputs) mtx.vin.emplace_back(in.outpoint, CScript(), 0xfffffffe);
        if (fee != 0 && g_con_quillonmode) outputs.emplace_back(CBlindableAsset(fee_asset.value_or(Pegged())), CBlindableValue(fee), CScript());
        mtx.vout = std::move(outputs);
        for (size_t i = 0; i < inputs.size(); ++i) {
            p2wpkh_spends::SignInput(mtx, i, inputs, Genesis(), STANDARD_SCRIPT_VERIFY_FLAGS);
        }
        return mtx;
    }

    /** One coin into one output of a fresh key, paying fee; with the new coin. */
    std::pair<CMutableTransaction, p2wpkh_spends::Funded> Step(const p2wpkh_spends::Funded& in, CAmount fee)
    {
        CMutableTransaction mtx = Spend({in}, {Pay(in.out.nValue.GetAmount() - fee)}, fee);
        return {mtx, OutputOf(mtx, 0, m_last_key)};
    }

    static p2wpkh_spends::Funded OutputOf(const CMutableTransaction& mtx, uint32_t n, uint32_t key_index)
    {
        return p2wpkh_spends::Funded{COutPoint(CTransaction(mtx).GetHash(), n), mtx.vout[n], p2wpkh_spends::KeyOf(key_index)};
    }

    /** Into the pool at the current (mockable) time. */
    MempoolAcceptResult Submit(const CMutableTransaction& mtx)
    {
        ChainLock lock(g_chain_lock);
        return AcceptToMemoryPool(*m_chainstate, MakeTransactionRef(CTransaction(mtx)), GetTimeSecondsMockable(), false, false);
    }
    bool InPool(const CMutableTransaction& mtx) const { return m_pool->exists(GenTxid::Txid(CTransaction(mtx).GetHash())); }

private:
    /** Spends the coinbase of block 1 (a leader's key-hash payout) into n
     *  witness coins of fixed keys and confirms them in the next block. */
    void FundCoins(int n, CAmount value)
    {
        const CBlock& first = m_chain->Blocks().at(1);
        const SharedTransaction& coinbase = first.vtx.at(0);
        const CTxOut& payout = coinbase->vout.at(0);
        std::optional<size_t> owner;
        for (size_t i = 0; i < m_chain->Stakers().size(); ++i) {
            if (MakeP2PKHScript(m_chain->Stakers()[i].pubkey) == payout.scriptPubKey) owner = i;
        }
        if (!owner) throw std::runtime_error("pos node: block 1 pays no staker");
        const CAmount total = payout.nValue.GetAmount();
        if (CAmount(n) * value > total) throw std::runtime_error("pos node: the payout cannot fund so many coins");

        CMutableTransaction fund;
        fund.vin.emplace_back(COutPoint(coinbase->GetHash(), 0), CScript(), 0xffffffff);
        std::vector<uint32_t> keys;
        for (int i = 0; i < n; ++i) {
            keys.push_back(m_next_key++);
            fund.vout.push_back(p2wpkh_spends::Output(Pegged(), value, p2wpkh_spends::P2WPKH(p2wpkh_spends::KeyOf(keys.back()).GetPubKey())));
        }
        const CAmount change = total - CAmount(n) * value;
        if (change > 0) fund.vout.push_back(p2wpkh_spends::Output(Pegged(), change, payout.scriptPubKey));

        // A legacy key-hash signature over the payout.
        const CKey& key = m_chain->Stakers()[*owner].key;
        PrecomputedSighashData txdata;
        txdata.Init(fund, {payout}, Genesis());
        const uint256 hash = SignatureHash(payout.scriptPubKey, fund, 0, SIGHASH_ALL, payout.nValue, SigVersion::BASE,
                                           STANDARD_SCRIPT_VERIFY_FLAGS, &txdata);
        std::vector<unsigned char> sig;
        if (!key.Sign(hash, sig)) throw std::runtime_error("pos node: cannot sign the funding spend");
        sig.push_back(SIGHASH_ALL);
        const CPubKey pub = key.GetPubKey();
        fund.vin[0].scriptSig = CScript() << sig << std::vector<unsigned char>(pub.begin(), pub.end());
        MineNext({fund});
        for (uint32_t i = 0; i < uint32_t(n); ++i) {
            m_coins.push_back(p2wpkh_spends::Funded{COutPoint(CTransaction(fund).GetHash(), i), fund.vout[i], p2wpkh_spends::KeyOf(keys[i])});
        }
    }

    PosNodeOptions m_options;
    bool m_closed{false};
    unsigned int m_extra_nonce{0};
    std::string m_last_refusal;
    std::filesystem::path m_dir;
    CScheduler m_scheduler;
    std::unique_ptr<PosTestChain> m_chain;
    std::unique_ptr<CTxMemPool> m_pool;
    std::unique_ptr<ChainstateManager> m_chainman;
    CChainState* m_chainstate{nullptr};
    std::vector<p2wpkh_spends::Funded> m_coins;
    uint32_t m_next_key{0x7000};
    uint32_t m_last_key{0};
};

#ifndef KORVANE_POS_NODE_WITHOUT_GTEST
/** A gtest fixture holding one PosNode. */
class PosNodeTest : public ::testing::Test
{
protected:
    std::unique_ptr<PosNode> m_node;

    virtual PosNodeOptions NodeOptions() const { return {}; }

    void SetUp() override { m_node = std::make_unique<PosNode>(NodeOptions()); }
    void TearDown() override { m_node.reset(); }
};
#endif

#endif // KORVANE_TEST_PRODUCTION_POS_NODE_FIXTURE_H
