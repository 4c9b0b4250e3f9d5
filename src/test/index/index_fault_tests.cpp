// Regression tests of the faults the indexes guard against:
// - the coin statistics index restarts after an unclean stop that left its
//   locator ahead of the flushed chain (it used to refuse to start);
// - a stored state that does not match after undoing a block takes the
//   fatal path with the failed check's text (it used to abort);
// - a storage exception while writing a block takes the fatal path (it
//   used to leave the index silently stopped);
// - peg-in inputs spend nothing of the coin set, so the index agrees with
//   the walk over the coin database after peg-ins.
#include <test/index/index_fixture.h>

#include <consensus/merkle.h>
#include <fedpegscript.h>
#include <script/sign.h>
#include <script/signingprovider.h>

#include <test/pegs/peg_fixture.h>
#include <test/util/chain/witness_commitment.h>
#include <test/storage/failing_env.h>

namespace {

using IndexFaultTest = IndexFixture;

bool WarningHas(const std::string& text) { return GetWarnings(false).untranslated.find(text) != std::string::npos; }

} // namespace

TEST_F(IndexFaultTest, CoinStatsRestartsAfterRunningAheadOfTheFlushedChain)
{
    ConnectMainTo(60);
    m_chainstate->ForceFlushStateToDisk();
    SyncWithValidationInterfaceQueue();
    // Connected in memory only: the end of catch-up commits the index at 90.
    ConnectMainTo(90);
    MakeIndexes();
    StartIndexes();
    WaitSynced(90);
    StopIndexes();
    SyncWithValidationInterfaceQueue();

    // An unclean stop: the chain state comes back at its last flush.
    Close();
    Open();
    const int recovered = TipHeight();
    ASSERT_LT(recovered, 90);
    m_main_stored = recovered;

    const uint64_t mark = GetLogger().BufferedLineMark();
    MakeIndexes();
    StartIndexes();
    EXPECT_FALSE(LoggedSince(mark, "index may be corrupted"));
    const int height = 120;
    ConnectMainTo(height);
    WaitSynced(height);
    ExpectCoinStatsHold(height);
    ExpectFiltersHold(ActiveBlocks());
    ExpectWalkMatchesIndex();
}

TEST_F(IndexFaultTest, CoinStatsStateThatDoesNotMatchAfterUndoingTakesTheFatalPath)
{
    const int fork = Gen().options.fork_height;
    ConnectMainTo(fork + 3);
    MakeIndexes();
    StartIndexes();
    WaitSynced(fork + 3);
    StopIndexes();
    {
        // The entry of the block below the tip claims another set.
        IndexDB db(g_args.GetDataDir(true) / "indexes" / "coinstats" / "db", 1 << 20);
        std::pair<uint256, CoinStatsEntry> record;
        ASSERT_TRUE(db.Read(DBHeightKey(fork + 2), record));
        record.second.muhash = uint256::ONE;
        ASSERT_TRUE(db.Write(DBHeightKey(fork + 2), record));
    }
    m_coinstats = std::make_unique<CoinStatsIndex>(1 << 20);
    ASSERT_TRUE(m_coinstats->Start(*m_chainstate));
    ASSERT_TRUE(m_coinstats->GetSummary().synced);
    // The side branch makes the index undo the main blocks above the fork.
    const uint64_t mark = GetLogger().BufferedLineMark();
    StoreAll(Gen().side_branch, 0, Gen().side_branch.size());
    Activate();
    EXPECT_TRUE(LoggedSince(mark, "*** ReverseBlock: \"read_out.second.muhash == out\" && check"));
    EXPECT_TRUE(WarningHas("BlockConnected: Failed to rewind index coinstatsindex to a previous chain tip"));
    EXPECT_TRUE(ShutdownRequested());
    EXPECT_TRUE(MessageShown("A fatal internal error occurred, see debug.log for details"));
    m_coinstats.reset();
}

TEST_F(IndexFaultTest, StorageFailureWhileFollowingTakesTheFatalPath)
{
    ConnectMainTo(30);
    MakeIndexes();
    StartIndexes();
    WaitSynced(30);
    StopIndexes();

    FailingEnv env;
    SetIndexDBEnvForTesting(&env);
    MakeIndexes();
    StartIndexes();
    WaitSynced(30);
    env.appends_left = 0;
    ConnectMainTo(31);
    SyncWithValidationInterfaceQueue();
    EXPECT_TRUE(WarningHas("BlockConnected: Failed to write block")) << GetWarnings(false).untranslated;
    EXPECT_TRUE(WarningHas("injected write failure"));
    EXPECT_TRUE(ShutdownRequested());
    // The indexes stayed where they were.
    for (BaseIndex* index : Indexes()) EXPECT_EQ(index->GetSummary().best_block_height, 30) << index->GetSummary().name;
    StopIndexes();
    SetIndexDBEnvForTesting(nullptr);
}

namespace {

/** A chain with a parent chain whose peg-ins are taken without asking a
 *  parent daemon, and blocks that claim deposits and spend the claims. */
class PeginIndexTest : public IndexFixture
{
protected:
    void SetUp() override
    {
        IndexFixture::SetUp();
        Close();
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        std::vector<std::string> options = pegtest::ParentChainOptions();
        std::erase(options, std::string("-validatepegin=1"));
        options.push_back("-validatepegin=0");
        pegtest::SelectChainWith("pegtest", options);
        g_args.ForceSetArg("-datadir", PathToUtf8String(m_dir));
        g_args.ClearPathCache();
        Open();
        ConnectGenesis();
    }
    void TearDown() override
    {
        IndexFixture::TearDown();
        pegtest::SelectChainWith("regtest", {});
    }

    /** A block on prev (the tip when null). */
    CBlock MakeBlock(std::vector<CMutableTransaction> txs, const CBlockIndex* prev = nullptr)
    {
        const CAsset pegged = Params().GetConsensus().pegged_asset;
        if (prev == nullptr) prev = m_chainstate->m_chain.Tip();
        CBlock block;
        block.nVersion = 0x20000000;
        block.hashPrevBlock = prev->GetBlockHash();
        block.nTime = prev->nTime + 60;
        block.nHeight = uint32_t(prev->nHeight + 1);
        block.proof = CProof(Params().GetConsensus().signblockscript, CScript());
        CAmount fees = 0;
        for (const auto& tx : txs) {
            for (const auto& out : tx.vout) {
                if (out.IsFee()) fees += out.nValue.GetAmount();
            }
        }
        CMutableTransaction coinbase;
        coinbase.vin.emplace_back(COutPoint(), CScript() << int64_t(block.nHeight) << OP_0);
        if (fees > 0) coinbase.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(fees), CScript() << OP_TRUE);
        block.vtx.push_back(MakeTransactionRef(coinbase));
        for (auto& tx : txs) block.vtx.push_back(MakeTransactionRef(tx));
        AttachWitnessCommitment(block, std::move(coinbase), pegged);
        block.hashMerkleRoot = BlockMerkleRoot(block);
        return block;
    }

    /** A claim of a deposit at deposit_pos of a parent block, paid to the
     *  federation's current program. */
    CMutableTransaction Claim(uint32_t deposit_pos)
    {
        const FedpegScriptList scripts = GetValidFedpegScripts(m_chainstate->m_chain.Tip(), Params().GetConsensus(), false);
        EXPECT_FALSE(scripts.empty());
        const bool wrapped = !scripts.empty() && scripts[0].first == pegtest::GenesisPairs(true)[0].first;
        const pegtest::ParentDeposit deposit = pegtest::MakeParentDeposit(deposit_pos, wrapped);
        return pegtest::SignedClaim(deposit, pegtest::WitnessFor(deposit));
    }

    CMutableTransaction Spend(const COutPoint& prevout, CAmount value)
    {
        const CAsset pegged = Params().GetConsensus().pegged_asset;
        CMutableTransaction tx;
        tx.nVersion = 2;
        tx.vin.emplace_back(prevout);
        tx.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(value - 500), CScript() << OP_TRUE << OP_DROP << OP_TRUE);
        tx.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(500), CScript());
        return tx;
    }

    /** The walk of the flushed coin database and the index agree at the tip. */
    void ExpectIndexEqualsWalkAtTip()
    {
        ExpectWalkMatchesIndex();
        node::UtxoSetStats walk(node::UtxoHashType::MUHASH);
        walk.index_requested = false;
        ASSERT_TRUE(node::GetUTXOStats(&m_chainstate->CoinsDB(), m_chainman->m_blockman, walk, [] {}));
        EXPECT_EQ(walk.coins_count, walk.transaction_output_count);
    }
};

} // namespace

TEST_F(PeginIndexTest, PeginsLeaveTheIndexEqualToTheWalk)
{
    MakeIndexes();
    StartIndexes();
    WaitSynced(0);
    const CMutableTransaction claim = Claim(1);
    const CBlock first = MakeBlock({claim});
    Store(first);
    Activate();
    ASSERT_EQ(TipHeight(), 1) << "the claim did not connect: " << (m_listener.Checked().empty() ? "" : m_listener.Checked().back());
    SyncWithValidationInterfaceQueue();
    ExpectIndexEqualsWalkAtTip();

    const CTransaction claimed(claim);
    const CBlock second = MakeBlock({Spend(COutPoint(claimed.GetHash(), 0), claimed.vout[0].nValue.GetAmount()), Claim(2)});
    Store(second);
    Activate();
    ASSERT_EQ(TipHeight(), 2);
    SyncWithValidationInterfaceQueue();
    ExpectIndexEqualsWalkAtTip();

    // A rebuild from scratch agrees too, and so does undoing the peg-ins.
    StopIndexes();
    MakeIndexes(true);
    StartIndexes();
    WaitSynced(2);
    ExpectIndexEqualsWalkAtTip();
    // A longer branch from the genesis block makes the index undo both
    // blocks with peg-ins.
    const CBlockIndex* prev;
    {
        ChainLock lock(g_chain_lock);
        prev = m_chainstate->m_chain[0];
    }
    for (int i = 0; i < 3; ++i) prev = Store(MakeBlock({}, prev));
    Activate();
    std::string reasons;
    for (const std::string& r : m_listener.Checked()) reasons += r + " ";
    ASSERT_EQ(TipHeight(), 3) << reasons;
    SyncWithValidationInterfaceQueue();
    EXPECT_EQ(GetWarnings(false).untranslated, "");
    for (BaseIndex* index : Indexes()) EXPECT_EQ(index->GetSummary().best_block_height, 3);
    ExpectIndexEqualsWalkAtTip();
}
