// The stake registry over a generated chain: connecting ~200 blocks of
// staking outputs, delegation and payout records, pots and rounds, and
// disconnecting them again from their undo data restores every map
// exactly; a rebuild from a real coin database holding the final unspent
// set equals the incrementally kept maps; genesis stakes count once after
// every start.
#include <chain.h>
#include <coins.h>
#include <consensus/params.h>
#include <pos/configured.h>
#include <pos/next_height_seed.h>
#include <pos/stake_records.h>
#include <pos/stake_registry.h>
#include <pos/staking_script.h>
#include <pos/upkeep/registry_rebuild.h>
#include <pos/upkeep/stake_upkeep.h>
#include <primitives/block.h>
#include <txdb.h>
#include <undo.h>

#include <test/pos/pos_test_util.h>
#include <test/primitives/robustness.h>

#include <test/util/process_state.h> // every test starts from the state at rest

#include <gtest/gtest.h>

#include <map>

using namespace pos_test;

namespace {

/** A chain generator: keeps its own unspent set and writes blocks whose
 *  transactions spend random earlier outputs and create random stake
 *  outputs, never overwriting a live delegation or payout record. */
class ChainBuilder
{
public:
    // Sorted by outpoint, so a random index picks the same coin for the same seed. It must hold
    // exactly the coins that the generated blocks leave unspent.
    std::map<COutPoint, Coin> utxo;
    std::vector<CPubKey> keys;
    std::vector<std::vector<unsigned char>> bls;
    robustness::Rng rng{0x706f73};
    uint32_t nonce{0};

    // Eight staking keys and eight 48-byte BLS keys, paired by index. RandomOutput uses the same
    // index for both, so one BLS key is never put under two staking keys.
    ChainBuilder()
    {
        for (uint32_t i = 0; i < 8; ++i) {
            keys.push_back(TestKey(200 + i));
            bls.push_back(std::vector<unsigned char>(48, uint8_t(0xC0 + i)));
        }
    }

    // Draws one of eight cases. A case whose record would collide with a live one breaks out of
    // the switch and ends in the plain OP_TRUE output worth 5, so each call still yields an
    // output.
    CTxOut RandomOutput(int height)
    {
        const CPubKey& k = keys[rng.Below(keys.size())];
        const CPubKey& other = keys[rng.Below(keys.size())];
        switch (rng.Below(8)) {
        case 0:
        case 1: return ExplicitOut(MakeStakingScript(k, 10), CAmount(1 + rng.Below(1000)));
        case 2: {
            const size_t i = rng.Below(bls.size());
            return ExplicitOut(MakeStakingScript(keys[i], 0x400001, bls[i], std::vector<unsigned char>(96, 1)), CAmount(1 + rng.Below(500)));
        }
        // The registry map holds one delegate per controller, so a second live record would
        // overwrite the first. If k already has one, even from earlier in the same transaction,
        // the plain output is used.
        case 3:
            if (HasLive([&](const CScript& s) { auto d = ParseDelegationScript(s); return d && d->controller_key == k; })) break;
            return ExplicitOut(MakeDelegationScript(k, other), 1);
        case 4: {
            // Mode is 1 to 3, activation lies 1 to 50 blocks ahead and commission runs from 0 to
            // 10000. At height 60 the policy activates between 61 and 110.
            PayoutPolicy policy{uint8_t(1 + rng.Below(3)), int64_t(height + 1 + rng.Below(50)), CScript(), uint32_t(rng.Below(10001))};
            if (policy.mode == 1) {
                policy.commission = 0;
                policy.payout_script = MakePotScript(other);
            }
            // A signer may hold several live policies if their activation heights differ, so the
            // pair of key and activation height is tested, not the key alone.
            if (HasLive([&](const CScript& s) {
                    auto p = ParsePayoutScript(s);
                    return p && p->signer_key == k && p->policy.activation_height == policy.activation_height;
                })) {
                break;
            }
            return ExplicitOut(MakePayoutScript(k, policy), 1);
        }
        case 5: return ExplicitOut(MakePotScript(k), CAmount(1 + rng.Below(100)), CAsset(uint256S("0b")));
        case 6: {
            RoundData round;
            round.round = uint32_t(rng.Below(100));
            round.total_weight = 100;
            round.own_weight = 10;
            round.amount = 50;
            round.buckets = 8;
            round.paid = {uint8_t(rng.Next())};
            return ExplicitOut(MakeRoundScript(k, round), 50);
        }
        default: break;
        }
        CScript plain;
        plain << OP_TRUE;
        return ExplicitOut(plain, 5);
    }

    // Scans the whole unspent set, which is why the temporary entries made by NextBlock must be in
    // it while outputs are being drawn.
    template <typename Pred> bool HasLive(Pred pred) const
    {
        for (const auto& [_, coin] : utxo) {
            if (pred(coin.out.scriptPubKey)) return true;
        }
        return false;
    }

    /** Builds the block at height, applies it to the unspent set and
     *  returns it with its undo data. */
    std::pair<CBlock, CBlockUndo> NextBlock(int height)
    {
        CBlock block;
        CBlockUndo undo;
        std::vector<std::pair<COutPoint, Coin>> created;
        const size_t txs = 1 + rng.Below(4);
        for (size_t t = 0; t < txs; ++t) {
            CMutableTransaction tx;
            // A fresh lock time gives every transaction its own hash. Two otherwise equal
            // coinbases would share outpoints, and the second emplace into utxo would do nothing.
            tx.nLockTime = ++nonce;
            CTxUndo tx_undo;
            if (t == 0) {
                tx.vin.emplace_back(COutPoint());
            } else {
                const size_t inputs = 1 + rng.Below(3);
                for (size_t i = 0; i < inputs && !utxo.empty(); ++i) {
                    auto it = utxo.begin();
                    std::advance(it, long(rng.Below(utxo.size())));
                    tx.vin.emplace_back(it->first);
                    // The spent coin is saved before the erase and in the order of vin, because
                    // undo data is matched to inputs by position.
                    tx_undo.vprevout.push_back(it->second);
                    utxo.erase(it);
                }
                if (tx.vin.empty()) tx.vin.emplace_back(COutPoint(uint256S("ee"), nonce));
            }
            const size_t outs = 1 + rng.Below(4);
            for (size_t o = 0; o < outs; ++o) {
                CTxOut out = RandomOutput(height);
                tx.vout.push_back(out);
                // Records of this block count as live for the checks above.
                utxo.emplace(COutPoint(uint256S("ff"), ++nonce), Coin(out, height, t == 0));
                // The transaction hash is not known until the last output exists, so the temporary
                // outpoint is remembered here, with the same nonce, and removed below.
                created.emplace_back(COutPoint(uint256S("ff"), nonce), Coin(out, height, t == 0));
            }
            const CTransaction final_tx(tx);
            // Swap the temporary outpoints for the real ones. Left in place, they would let a
            // later input spend a coin that no block created.
            for (const auto& [op, _] : created) utxo.erase(op);
            for (size_t o = 0; o < final_tx.vout.size(); ++o) {
                utxo.emplace(COutPoint(final_tx.GetHash(), uint32_t(o)), Coin(final_tx.vout[o], height, t == 0));
            }
            created.clear();
            // With the coinbase left out, vtxundo[i] belongs to vtx[i + 1].
            if (t > 0) undo.vtxundo.push_back(tx_undo);
            block.vtx.push_back(MakeTransactionRef(final_tx));
        }
        return {block, undo};
    }
};

class StakeUpkeepTest : public PosTest
{
protected:
    StakeRegistry& m_reg = GetStakeRegistry();

    // Writes the coins and the best block through a cache in one flush. On failure the ASSERT
    // leaves only this helper, so the calling test would still run on.
    void WriteCoins(CCoinsViewDB& db, const std::map<COutPoint, Coin>& coins, const uint256& best)
    {
        CCoinsViewCache cache(&db);
        for (const auto& [op, coin] : coins) cache.InsertCoin(op, Coin(coin), true);
        cache.SetBestBlock(best);
        ASSERT_TRUE(cache.Flush());
    }
};

TEST_F(StakeUpkeepTest, ConnectAndDisconnectRoundTrip)
{
    // Both activation heights lie inside the 200 blocks, so blocks below 40, between 40 and 60,
    // and above 60 are all connected and disconnected.
    g_pos_records_v2_height = 40;
    g_split_payout_height = 60;
    ChainBuilder chain;
    std::vector<StakeRegistry::ChainState> before;
    std::vector<std::pair<CBlock, CBlockUndo>> blocks;
    const int tip = 200;
    for (int h = 1; h <= tip; ++h) {
        // Taken before the block is applied, so before[h - 1] is the state that undoing block h
        // must bring back.
        before.push_back(m_reg.GetChainState());
        blocks.push_back(chain.NextBlock(h));
        PosApplyBlockStake(blocks.back().first, blocks.back().second, h);
    }
    const StakeRegistry::ChainState at_tip = m_reg.GetChainState();
    ASSERT_FALSE(at_tip.stake.empty());
    ASSERT_FALSE(at_tip.delegation.empty());
    ASSERT_FALSE(at_tip.payout_policies.empty());
    ASSERT_FALSE(at_tip.pots.empty());

    // A rebuild from a real coin database holding the final unspent set
    // gives the same maps.
    Consensus::Params params;
    params.connect_genesis_outputs = true;
    CCoinsViewDB db({.path = "mem", .memory_only = true});
    WriteCoins(db, chain.utxo, uint256S("01"));
    // Without this the old maps could make the comparison pass even if the rebuild added nothing.
    m_reg.Clear();
    ASSERT_TRUE(RebuildStakeRegistry(db, CBlock(), params));
    EXPECT_TRUE(m_reg.GetChainState() == at_tip);

    // The undo starts from the rebuilt maps, not from the incrementally kept ones, so it also
    // shows that blocks can be disconnected after a rebuild. It runs tip first because each undo
    // expects the state its own block left.
    for (int h = tip; h >= 1; --h) {
        PosUndoBlockStake(blocks[size_t(h - 1)].first, blocks[size_t(h - 1)].second, h);
        ASSERT_TRUE(m_reg.GetChainState() == before[size_t(h - 1)]) << "after disconnecting height " << h;
    }
}

TEST_F(StakeUpkeepTest, GatesAndHeightZero)
{
    const CPubKey k = TestKey(1), s = TestKey(2);
    // Height 20 lies below both activation heights and height 60 above both, so one block can show
    // the gated records ignored and then accepted.
    g_split_payout_height = 50;
    g_pos_records_v2_height = 30;
    RoundData round;
    round.total_weight = 10;
    round.amount = 5;
    round.buckets = 1;
    round.paid = {0};
    CMutableTransaction coinbase;
    coinbase.vin.emplace_back(COutPoint());
    coinbase.vout.push_back(ExplicitOut(MakeStakingScript(k, 10), 100));
    coinbase.vout.push_back(ExplicitOut(MakeDelegationScript(k, s), 1));
    // Mode 3, activation height 70, empty script, commission 5. The policy is stored at height 60
    // below, so storing it does not depend on its being in force.
    coinbase.vout.push_back(ExplicitOut(MakePayoutScript(s, {3, 70, CScript(), 5}), 1));
    coinbase.vout.push_back(ExplicitOut(MakeRoundScript(s, round), 5));
    coinbase.vout.push_back(ExplicitOut(MakePotScript(s), 5));
    CBlock block;
    block.vtx.push_back(MakeTransactionRef(coinbase));

    PosApplyBlockStake(block, CBlockUndo(), 0); // height 0 changes nothing
    EXPECT_TRUE(m_reg.GetChainState() == StakeRegistry::ChainState{});
    g_con_pos = false;
    PosApplyBlockStake(block, CBlockUndo(), 5); // nor a chain without proof of stake
    EXPECT_TRUE(m_reg.GetChainState() == StakeRegistry::ChainState{});
    g_con_pos = true;

    PosApplyBlockStake(block, CBlockUndo(), 20); // split payout and rounds are not active yet
    auto state = m_reg.GetChainState();
    EXPECT_EQ(state.stake.at(k), 100);
    EXPECT_EQ(state.delegation.at(k), s);
    EXPECT_EQ(state.delegation_height.at(k), 20);
    EXPECT_TRUE(state.payout_policies.empty());
    ASSERT_EQ(state.pots.at(s).size(), 1u); // the pot only, created by a coinbase
    EXPECT_TRUE(state.pots.at(s).begin()->second.coinbase);
    // The undo has to apply the same height gates as the connect: the policy and the round of this
    // block were not added at height 20, and the result must still be exactly the empty state.
    PosUndoBlockStake(block, CBlockUndo(), 20);
    EXPECT_TRUE(m_reg.GetChainState() == StakeRegistry::ChainState{});

    PosApplyBlockStake(block, CBlockUndo(), 60);
    state = m_reg.GetChainState();
    EXPECT_EQ(state.payout_policies.at(s).size(), 1u);
    EXPECT_EQ(state.pots.at(s).size(), 2u);
    EXPECT_TRUE(std::any_of(state.pots.at(s).begin(), state.pots.at(s).end(), [](const auto& e) { return e.second.round.has_value(); }));
}

TEST_F(StakeUpkeepTest, RebuildEdgeCases)
{
    Consensus::Params params;
    params.connect_genesis_outputs = true;
    g_split_payout_height = 50;
    g_pos_records_v2_height = 30;
    const CPubKey k = TestKey(1);
    RoundData round;
    round.total_weight = 10;
    round.amount = 5;
    round.buckets = 1;
    round.paid = {0};

    CCoinsViewDB empty({.path = "mem", .memory_only = true});
    m_reg.AddStake(k, 5, {}, 3);
    m_reg.SetConfiguredWeight(k, 9);
    ASSERT_TRUE(RebuildStakeRegistry(empty, CBlock(), params));
    EXPECT_TRUE(m_reg.GetChainState() == StakeRegistry::ChainState{});
    EXPECT_EQ(m_reg.GetConfiguredWeights().at(k), 9); // configuration stays

    CCoinsViewDB db({.path = "mem", .memory_only = true});
    std::map<COutPoint, Coin> coins;
    // The coin heights sit on each side of an activation height: 49 and 50 for the policies, 29
    // and 30 for the rounds. The policy heights 10 and 11 serve to tell which one was kept.
    coins.emplace(COutPoint(uint256S("a1"), 0), Coin(ExplicitOut(MakePayoutScript(k, {3, 10, CScript(), 1}), 1), 49, false));
    coins.emplace(COutPoint(uint256S("a1"), 1), Coin(ExplicitOut(MakePayoutScript(k, {3, 11, CScript(), 1}), 1), 50, false));
    coins.emplace(COutPoint(uint256S("a1"), 2), Coin(ExplicitOut(MakeRoundScript(k, round), 5), 29, false));
    coins.emplace(COutPoint(uint256S("a1"), 3), Coin(ExplicitOut(MakeRoundScript(k, round), 5), 30, false));
    WriteCoins(db, coins, uint256S("02"));
    ASSERT_TRUE(RebuildStakeRegistry(db, CBlock(), params));
    const auto state = m_reg.GetChainState();
    EXPECT_EQ(state.payout_policies.at(k).size(), 1u);
    // The policy created at height 50 counts, so the activation height itself is included.
    EXPECT_EQ(state.payout_policies.at(k).begin()->first, 11);
    ASSERT_EQ(state.pots.at(k).size(), 1u);
    EXPECT_EQ(state.pots.at(k).begin()->first, COutPoint(uint256S("a1"), 3));

    // A view without a cursor fails and leaves the registry alone.
    CCoinsView no_cursor;
    EXPECT_FALSE(RebuildStakeRegistry(no_cursor, CBlock(), params));
    // The state saved above must survive, so a failed rebuild may not leave the maps cleared or
    // half filled.
    EXPECT_TRUE(m_reg.GetChainState() == state);
}

TEST_F(StakeUpkeepTest, GenesisStakesCountOnceAfterEveryStart)
{
    const CPubKey founder = TestKey(9);
    CMutableTransaction tx;
    tx.vin.emplace_back(COutPoint());
    tx.vout.push_back(ExplicitOut(MakeStakingScript(founder, 10, std::vector<unsigned char>(48, 5), std::vector<unsigned char>(96, 6)), 1000));
    CBlock genesis;
    genesis.vtx.push_back(MakeTransactionRef(tx));
    const CTransaction& gtx = *genesis.vtx[0];
    const StakeRegistry::StakeMap once{{founder, 1000}};

    // With genesis outputs connected, the used database holds the genesis coin; otherwise the
    // stake is found in the genesis block only. All four combinations of mode and database must
    // give the same result.
    for (const bool connected : {true, false}) {
        Consensus::Params params;
        params.connect_genesis_outputs = connected;
        // A fresh database, then one that holds blocks (and, when connected, the genesis coin).
        CCoinsViewDB fresh({.path = "mem", .memory_only = true});
        CCoinsViewDB used({.path = "mem", .memory_only = true});
        std::map<COutPoint, Coin> coins{{COutPoint(uint256S("c1"), 0), Coin(ExplicitOut(MakePotScript(founder), 1), 3, false)}};
        if (connected) coins.emplace(COutPoint(gtx.GetHash(), 0), Coin(gtx.vout[0], 0, true));
        WriteCoins(used, coins, uint256S("03"));
        for (CCoinsViewDB* db : {&fresh, &used}) {
            m_reg.Clear();
            // The genesis stake is registered first and the rebuild follows. If the rebuild added
            // to what is registered, the stake would read 2000 instead of 1000.
            RegisterGenesisStakes(m_reg, genesis);
            ASSERT_TRUE(RebuildStakeRegistry(*db, genesis, params));
            ASSERT_TRUE(RebuildStakeRegistry(*db, genesis, params)); // a second rebuild changes nothing
            const auto state = m_reg.GetChainState();
            EXPECT_EQ(state.stake, once) << "connected " << connected;
            EXPECT_EQ(state.stake_history.at(founder), (std::map<int32_t, int64_t>{{0, 1000}}));
            // A double count would show here as 2, even if the stake amount were right.
            EXPECT_EQ(state.bls_refs.at(founder), 1u);
        }
    }
}

} // namespace

namespace {

TEST(NextHeightSeedTest, AnchorHashAndNextHeight)
{
    // A null index gives the zero seed. Otherwise the seed is made from the anchor hash and the
    // height after the index, here 41 + 1 = 42.
    EXPECT_EQ(NextHeightSeed(nullptr), uint256());
    CBlockIndex index;
    index.nHeight = 41;
    index.m_anchor_hash = uint256S("abcd");
    EXPECT_EQ(NextHeightSeed(&index), HashSeedAndHeight(uint256S("abcd"), 42));
    index.m_anchor_hash = uint256S("abce");
    EXPECT_NE(NextHeightSeed(&index), HashSeedAndHeight(uint256S("abcd"), 42));
}

} // namespace
