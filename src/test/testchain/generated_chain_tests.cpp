// The generated regtest chain is what it claims to be: every block passes
// the context-free and contextual block rules on top of its parent, every
// input passes the input checks and its script against the coin it spends,
// the coinbases claim exactly subsidy plus fees, the promised transaction
// shapes are there, the side branch is valid above its fork, and two builds
// are byte-identical.
#include <test/keys/ecc_env.h>
#include <test/util/chain/generated_chain.h>

#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <consensus/tx_inputs.h>
#include <consensus/validation.h>
#include <script/interpreter.h>
#include <script/sighash.h>
#include <script/signature_checker.h>
#include <script/standard.h>
#include <validation_checks.h>

#include <test/util/process_state.h> // every test starts from the state at rest

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace {

// Registering during static initialization puts the environment in place before the first test of
// the binary runs. Googletest takes ownership of the pointer, so nothing here may delete it.
const ::testing::Environment* const g_ecc_env = ::testing::AddGlobalTestEnvironment(new EccEnvironment);

// One set of flags judges each non-coinbase input at each height, so a spend that needs looser
// rules makes Connect report a failure. The clean stack flag is meant to be used together with
// P2SH and WITNESS, so those two must stay if it stays.
constexpr uint32_t kFlags = SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS | SCRIPT_VERIFY_STRICT_ENCODING | SCRIPT_VERIFY_DER_SIGNATURES |
                            SCRIPT_VERIFY_LOW_S_SIGNATURES | SCRIPT_VERIFY_ZERO_MULTISIG_DUMMY | SCRIPT_VERIFY_CLEAN_STACK |
                            SCRIPT_VERIFY_ENABLE_CHECKLOCKTIMEVERIFY | SCRIPT_VERIFY_ENABLE_CHECKSEQUENCEVERIFY | SCRIPT_VERIFY_COMPRESSED_WITNESS_KEYS;

/** Block-index entries with the hashes they point at. */
struct Index {
    // Deques, because adding at the end never moves existing elements: phashBlock points into
    // hashes, while pprev and the pointers Add returns point into entries. A vector would leave
    // them dangling when it grows.
    std::deque<uint256> hashes;
    std::deque<CBlockIndex> entries;
    CBlockIndex* Add(const CBlock& block, CBlockIndex* prev, int height)
    {
        hashes.push_back(block.GetHash());
        entries.emplace_back(block);
        CBlockIndex& entry = entries.back();
        entry.phashBlock = &hashes.back();
        entry.pprev = prev;
        entry.nHeight = height;
        // BuildSkip works from pprev and nHeight, so both have to be set before it.
        entry.BuildSkip();
        return &entry;
    }
};

class GeneratedChainTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { SelectParams("regtest"); }

    /** Checks blocks on top of the coin set and index entry given, as a
     *  node connecting them would, and returns the coin set after them. */
    static std::map<COutPoint, Coin> Connect(const std::vector<CBlock>& blocks, int first_height, std::map<COutPoint, Coin> coins,
                                             Index& index, CBlockIndex* prev)
    {
        // Two coin sets run side by side: the view, which the checks read and update transaction
        // by transaction, and the map, which ApplyBlockToCoins advances a block at a time and
        // which is returned. Failed EXPECT checks do not stop the loop, so one bad block can cause
        // further failures after it.
        const Consensus::Params& consensus = Params().GetConsensus();
        CCoinsView empty;
        // The base view holds nothing, so an input can find only coins passed in by the caller or
        // created earlier in these blocks.
        CCoinsViewCache view(&empty);
        for (const auto& [outpoint, coin] : coins) view.InsertCoin(outpoint, Coin(coin), false);
        for (size_t i = 0; i < blocks.size(); ++i) {
            const CBlock& block = blocks[i];
            const int height = first_height + int(i);
            BlockValidationState bstate;
            EXPECT_TRUE(CheckBlock(block, bstate, consensus)) << height << ": " << bstate.ToString();
            EXPECT_TRUE(ContextualCheckBlock(block, bstate, consensus, prev)) << height << ": " << bstate.ToString();
            EXPECT_EQ(block.hashPrevBlock, prev->GetBlockHash());

            // Declared per block and handed to each CheckTxInputs call, so the fees of all the
            // block's transactions gather here for the coinbase check below.
            AssetAmountMap fees;
            AddTxOutputsToCache(view, *block.vtx[0], height);
            for (size_t t = 1; t < block.vtx.size(); ++t) {
                const CTransaction& tx = *block.vtx[t];
                TxValidationState tstate;
                std::set<PeginKey> pegins;
                EXPECT_TRUE(Consensus::CheckTxInputs(tx, tstate, view, height, fees, pegins, nullptr, false, true, {}))
                    << height << "/" << t << ": " << tstate.ToString();
                // The spent outputs are copied in input order before MarkCoinSpent takes them out
                // of the view. The signature hash data needs those of the whole transaction at
                // once, and the script check of input n uses spent[n].
                std::vector<CTxOut> spent;
                for (const auto& in : tx.vin) spent.push_back(view.GetCoinOrEmpty(in.prevout).out);
                PrecomputedSighashData txdata;
                txdata.Init(tx, std::vector<CTxOut>(spent), Params().GenesisBlock().GetHash());
                for (uint32_t n = 0; n < tx.vin.size(); ++n) {
                    // The witness list may be shorter than the input list, for example empty; a
                    // null pointer then stands for an input without a witness.
                    const CWitnessStack* witness = n < tx.witness.vtxinwit.size() ? &tx.witness.vtxinwit[n].scriptWitness : nullptr;
                    ScriptError error;
                    EXPECT_TRUE(VerifyScript(tx.vin[n].scriptSig, spent[n].scriptPubKey, witness, kFlags,
                                             TransactionSignatureChecker(&tx, n, spent[n].nValue, txdata, MissingDataBehavior::FAIL), &error))
                        << height << "/" << t << "/" << n << ": " << ScriptErrorString(error);
                    view.MarkCoinSpent(tx.vin[n].prevout);
                }
                // Added before the next transaction is looked at, because that one may spend these
                // outputs within the same block.
                AddTxOutputsToCache(view, tx, height);
            }
            CAmount paid = 0;
            for (const auto& out : block.vtx[0]->vout) paid += out.nValue.GetAmount();
            // A block that collects no fee has no entry in the map. That counts as zero, so its
            // coinbase must pay exactly the subsidy.
            const CAmount fee = fees.count(consensus.pegged_asset) ? fees.at(consensus.pegged_asset) : 0;
            EXPECT_EQ(paid, BlockSubsidyAtHeight(height, consensus) + fee) << height;

            ApplyBlockToCoins(block, height, coins);
            prev = index.Add(block, prev, height);
        }
        return coins;
    }
};

TEST_F(GeneratedChainTest, EveryBlockIsValidOnItsParent)
{
    const GeneratedChain& chain = SharedGeneratedChain();
    ASSERT_EQ(chain.blocks.size(), 301u);
    Index index;
    // Genesis is indexed but not connected: Connect starts at height 1 with no coins. The
    // comparison with CoinsAt(300) therefore also requires that genesis adds nothing to the coin
    // set.
    CBlockIndex* genesis = index.Add(chain.blocks[0], nullptr, 0);
    const std::vector<CBlock> main(chain.blocks.begin() + 1, chain.blocks.end());
    const auto coins = Connect(main, 1, {}, index, genesis);
    EXPECT_EQ(coins, chain.CoinsAt(300));

    // The side branch on top of the fork's entry and coin set.
    CBlockIndex* fork = &index.entries[size_t(chain.options.fork_height)];
    // Entries were added in height order from 0, so position and height agree. This confirms it
    // before the side branch is connected on top of the entry.
    ASSERT_EQ(fork->nHeight, chain.options.fork_height);
    const auto side = Connect(chain.side_branch, chain.options.fork_height + 1, chain.CoinsAt(chain.options.fork_height), index, fork);
    EXPECT_EQ(side, chain.SideCoinsAt(chain.options.fork_height + chain.options.side_branch_length));
    // Both blocks sit at the height after the fork; equal hashes would mean that the branch never
    // left the main chain.
    EXPECT_NE(chain.side_branch[0].GetHash(), chain.blocks[size_t(chain.options.fork_height + 1)].GetHash());
}

TEST_F(GeneratedChainTest, HoldsTheShapesTestsNeed)
{
    const GeneratedChain& chain = SharedGeneratedChain();
    size_t p2wpkh_spends = 0, p2pkh_spends = 0, op_returns = 0, in_block_spends = 0, wide = 0;
    // The coin set as it stands before block 101, the first block counted. It stays one block
    // behind the loop so that spent coins can still be looked up.
    std::map<COutPoint, Coin> before = chain.CoinsAt(100);
    for (int h = 101; h <= 300; ++h) {
        const CBlock& block = chain.blocks[size_t(h)];
        std::set<uint256> ids;
        for (const auto& tx : block.vtx) {
            // The id set holds the transactions already passed in this block, so this counts
            // inputs, not transactions, that spend an output of the same block.
            for (const auto& in : tx->vin) in_block_spends += ids.count(in.prevout.hash);
            ids.insert(tx->GetHash());
            wide += tx->vin.size() >= 20 && tx->vout.size() >= 20;
            // The size bound leaves out the witness commitment of a coinbase, whose script has at
            // least 38 bytes. The test for an empty script must come before the look at its first
            // byte.
            for (const auto& out : tx->vout) op_returns += !out.scriptPubKey.empty() && out.scriptPubKey[0] == OP_RETURN && out.nValue.GetAmount() == 0 && out.scriptPubKey.size() < 38;
        }
        for (size_t t = 1; t < block.vtx.size(); ++t) {
            for (const auto& in : block.vtx[t]->vin) {
                auto it = before.find(in.prevout);
                // A coin created in this same block is not in the set yet, so such inputs are left
                // out of the two counts by script type.
                if (it == before.end()) continue;
                std::vector<std::vector<unsigned char>> solutions;
                const TxoutType type = Solver(it->second.out.scriptPubKey, solutions);
                p2wpkh_spends += type == TxoutType::WITNESS_V0_KEYHASH;
                p2pkh_spends += type == TxoutType::PUBKEYHASH;
            }
        }
        ApplyBlockToCoins(block, h, before);
    }
    EXPECT_GT(p2pkh_spends, 50u);
    EXPECT_GT(p2wpkh_spends, 2000u);
    EXPECT_GT(op_returns, 20u);
    EXPECT_GT(in_block_spends, 150u);
    EXPECT_GE(wide, 10u);

    size_t big_inputs = 0;
    for (const auto& tx : chain.blocks[size_t(chain.options.big_block_height)].vtx) big_inputs += tx->IsCoinBase() ? 0 : tx->vin.size();
    EXPECT_EQ(big_inputs, 2000u);
    // The fan-out's outputs stay unspent until the big block, which spends
    // them to 20 outputs beside its coinbase's one.
    EXPECT_EQ(chain.CoinsAt(chain.options.big_block_height - 1).size() - chain.CoinsAt(chain.options.big_block_height).size(), 2000u - 20 - 1);
}

TEST_F(GeneratedChainTest, TwoBuildsAreIdentical)
{
    GeneratedChainOptions small;
    small.height = 130;
    small.big_block_height = 150; // above the tip: the fan-out stays unspent
    small.fork_height = 120;
    small.side_branch_length = 2;
    const GeneratedChain a = BuildGeneratedChain(small), b = BuildGeneratedChain(small);
    ASSERT_EQ(a.blocks.size(), b.blocks.size());
    for (size_t h = 0; h < a.blocks.size(); ++h) EXPECT_EQ(a.blocks[h].GetHash(), b.blocks[h].GetHash()) << h;
    // Each header commits to its parent's hash, so equal tips mean that the blocks below them are
    // equal too.
    EXPECT_EQ(a.side_branch.back().GetHash(), b.side_branch.back().GetHash());
    // The first 130 blocks do not depend on what comes after them.
    EXPECT_EQ(a.blocks[110].GetHash(), SharedGeneratedChain().blocks[110].GetHash());
}

} // namespace
