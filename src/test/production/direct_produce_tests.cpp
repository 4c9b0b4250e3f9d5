// Direct block production on a proof-of-stake node whose stakers' keys the
// test holds: every challenge form the chain options allow gives blocks
// that the chain state connects, with the pool's transactions mined; every
// refusal comes with its code and text and changes nothing; no key bytes
// reach the log, the error text or the result.
#include <chain.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <key_io.h>
#include <logging.h>
#include <bls/bls.h>
#include <crypto/sha256.h>
#include <pos/block_challenge.h>
#include <pos/configured.h>
#include <pos/next_height_seed.h>
#include <pos/params.h>
#include <pos/sortition.h>
#include <pos/stake_registry.h>
#include <pos_producer_direct.h>
#include <script/sighash.h>
#include <util/strencodings.h>

#include <test/primitives/robustness.h>
#include <test/production/pos_node_fixture.h>
#include <test/validation/log_mark.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

/** One call's outcome. */
struct Produced {
    // A successful call must leave the code at NONE, so ok and code are checked separately.
    bool ok{false};
    PosBlockResult result;
    std::string error;
    PosProduceError code{PosProduceError::NONE};
};

Produced Produce(PosNode& node, const CKey& leader, const std::vector<CKey>& committee)
{
    Produced out;
    out.ok = ProducePosBlock(node.Chainman(), node.Pool(), Params(), leader, committee, out.result, out.error, out.code);
    // Validation callbacks run from a queue. Waiting for it lets the listeners handle the new
    // block before the caller looks at the node.
    SyncWithValidationInterfaceQueue();
    return out;
}

// Keeps the order of the stakers, so a staker's index in the chain is also the index of its key
// here.
std::vector<CKey> AllKeys(PosNode& node)
{
    std::vector<CKey> keys;
    for (const PosStaker& staker : node.Chain().Stakers()) keys.push_back(staker.key);
    return keys;
}

// The answer holds for the current tip only and has to be asked for again after each block. The
// reference points into the node's staker list, so it must not outlive the node.
const CKey& ElectedKey(PosNode& node) { return node.Chain().Stakers().at(node.Chain().ElectedLeader(node.Tip())).key; }

// Reads the block back from disk, so the tests judge what was stored and not what the producer
// reported. The lock keeps the tip in place during the read.
CBlock TipBlock(PosNode& node)
{
    CBlock block;
    ChainLock lock(g_chain_lock);
    EXPECT_TRUE(node.Chainman().m_blockman.ReadBlockFromDisk(block, *node.Chainstate().m_chain.Tip()));
    return block;
}

/** A key-hash spend of the tip block's coinbase payout, owned by owner,
 *  into n witness coins of fixed keys. */
CMutableTransaction SpendPayout(PosNode& node, const CBlock& block, const CKey& owner, int n, std::vector<p2wpkh_spends::Funded>& coins)
{
    const SharedTransaction& coinbase = block.vtx.at(0);
    // The payout is the output with value; the commitments come before it.
    uint32_t n_payout = 0;
    while (n_payout < coinbase->vout.size() && coinbase->vout[n_payout].nValue.GetAmount() == 0) ++n_payout;
    // With two zero-value outputs in front, n_payout is 2. If no output has value, it equals the
    // number of outputs and at() throws.
    const CTxOut& payout = coinbase->vout.at(n_payout);
    // The payout must cover n * value + fee. For n = 3 that is 300,000,000 + 100,000 =
    // 300,100,000.
    const CAmount value = 100'000'000, fee = 100'000;
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(coinbase->GetHash(), n_payout), CScript(), 0xffffffff);
    for (int i = 0; i < n; ++i) {
        // These outputs come first, so coin i is output i. The same key numbers are used again
        // below to hand out the keys that can spend them.
        mtx.vout.push_back(p2wpkh_spends::Output(node.Pegged(), value, p2wpkh_spends::P2WPKH(p2wpkh_spends::KeyOf(0x9000 + i).GetPubKey())));
    }
    // What is left goes back to the payout's own script, so the owner keeps it.
    mtx.vout.push_back(p2wpkh_spends::Output(node.Pegged(), payout.nValue.GetAmount() - n * value - fee, payout.scriptPubKey));
    // In this mode the fee is an output of its own with an empty script. Otherwise it is simply
    // the amount by which the input exceeds the outputs.
    if (g_con_quillonmode) mtx.vout.emplace_back(CBlindableAsset(node.Pegged()), CBlindableValue(fee), CScript());
    PrecomputedSighashData txdata;
    // SIGHASH_ALL commits to all outputs, so none may be added or changed from here on.
    txdata.Init(mtx, {payout}, node.Genesis());
    const uint256 hash =
        SignatureHash(payout.scriptPubKey, mtx, 0, SIGHASH_ALL, payout.nValue, SigVersion::BASE, STANDARD_SCRIPT_VERIFY_FLAGS, &txdata);
    std::vector<unsigned char> sig;
    EXPECT_TRUE(owner.Sign(hash, sig));
    // Script verification takes the hash type from the last byte of the signature, so it has to
    // follow the DER bytes.
    sig.push_back(SIGHASH_ALL);
    const CPubKey pub = owner.GetPubKey();
    mtx.vin[0].scriptSig = CScript() << sig << std::vector<unsigned char>(pub.begin(), pub.end());
    // The coins are recorded only after signing: the transaction id covers scriptSig, so an id
    // taken earlier would point to a transaction that does not exist.
    for (int i = 0; i < n; ++i) {
        coins.push_back(p2wpkh_spends::Funded{COutPoint(CTransaction(mtx).GetHash(), uint32_t(i)), mtx.vout[size_t(i)],
                                              p2wpkh_spends::KeyOf(0x9000 + i)});
    }
    return mtx;
}

// Compares transaction ids, so a difference in witness data alone would go unnoticed.
bool BlockHolds(const CBlock& block, const CMutableTransaction& mtx)
{
    const uint256 txid = CTransaction(mtx).GetHash();
    for (const SharedTransaction& tx : block.vtx) {
        if (tx->GetHash() == txid) return true;
    }
    return false;
}

enum class Form { BLS_MEMBERS, BLS_PUBLIC, MUSIG, MULTISIG, SINGLE };

// Works out the form from the stored block alone, testing the most specific mark first and ending
// with the single key when no other mark is present.
Form FormOf(const CBlock& block)
{
    const std::optional<PosChallenge> challenge = ParsePosChallenge(block.proof.challenge);
    EXPECT_TRUE(challenge);
    // Both BLS forms use the same kind of challenge; the solution tells them apart. If it parses
    // as a committee certificate the form is public, otherwise it consists of member records.
    if (challenge->certificate_form) return ParseCommitteeCertificate(block.proof.solution) ? Form::BLS_PUBLIC : Form::BLS_MEMBERS;
    if (!challenge->aggregate_key.empty()) return Form::MUSIG;
    if (!challenge->committee_keys.empty()) return Form::MULTISIG;
    return Form::SINGLE;
}

// The node starts at the genesis block without prepared coins, so the first block produced has
// height 1 and its payout is what the tests can spend.
PosNodeOptions NodeWith(PosChainMode mode, int stakers, int committee)
{
    PosNodeOptions options;
    options.chain.mode = mode;
    options.chain.height = 0;
    options.chain.stakers = stakers;
    options.chain.committee_size = committee;
    options.blocks = 0;
    options.coins = 0;
    return options;
}

// Makes four blocks in each form. Block 1 pays the leader, block 2 mines the split of that payout,
// block 3 mines two spends of the split, and block 4 follows with nothing new in the pool.
TEST(DirectProduceTest, EveryChallengeFormGivesConnectedBlocksThatMineThePool)
{
    struct Case {
        std::string name;
        PosNodeOptions options;
        Form form;
    };
    // The mode alone does not settle the form: SCHEDULED gives a multisig with a committee of
    // three and a single key with a committee of one.
    const std::vector<Case> cases{
        {"BLS certificate of member records", NodeWith(PosChainMode::VRF_BLS, 5, 5), Form::BLS_MEMBERS},
        {"public committee certificate", NodeWith(PosChainMode::VRF_PUBLIC_BLS, 7, 7), Form::BLS_PUBLIC},
        {"MuSig2 aggregate", NodeWith(PosChainMode::VRF_MUSIG, 5, 5), Form::MUSIG},
        {"ECDSA multisig of the scheduled committee", NodeWith(PosChainMode::SCHEDULED, 5, 3), Form::MULTISIG},
        {"ECDSA multisig of a VRF committee", NodeWith(PosChainMode::VRF_LISTED, 5, 5), Form::MULTISIG},
        {"single staker key", NodeWith(PosChainMode::SCHEDULED, 4, 1), Form::SINGLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PosNode node(c.options);
        const std::vector<CKey> keys = AllKeys(node);
        std::vector<CMutableTransaction> pending;
        std::vector<p2wpkh_spends::Funded> coins;
        for (int i = 0; i < 4; ++i) {
            // Taken before producing, since the call moves the tip; the new block is height + 1.
            const int height = node.Height();
            const CKey& leader = ElectedKey(node);
            const Produced p = Produce(node, leader, keys);
            ASSERT_TRUE(p.ok) << "block " << height + 1 << ": " << p.error << " (" << int(p.code) << ")";
            EXPECT_EQ(p.code, PosProduceError::NONE);
            EXPECT_EQ(p.result.height, height + 1);
            ASSERT_EQ(node.Tip()->GetBlockHash(), p.result.hash);
            // The mask covers both a block that failed itself and one with a failed ancestor.
            EXPECT_EQ(node.Tip()->nStatus & BLOCK_FAILED_MASK, 0u);
            if (!g_pos_vrf) {
                EXPECT_EQ(p.result.rank, 0) << "the elected leader is the first of the schedule";
            }
            EXPECT_EQ(p.result.vrf, g_pos_vrf);
            // Without a VRF its output and slot must stay at their zero values, so that a reader
            // of the result cannot mistake leftovers for a proof.
            if (!g_pos_vrf) {
                EXPECT_TRUE(p.result.vrf_output.IsNull());
                EXPECT_EQ(p.result.vrf_slot, 0);
            } else {
                EXPECT_FALSE(p.result.vrf_output.IsNull());
            }

            const CBlock block = TipBlock(node);
            EXPECT_EQ(FormOf(block), c.form);
            if (c.form == Form::SINGLE) {
                EXPECT_EQ(p.result.countersignatures, 0);
            } else {
                // A lower bound, because a committee may gather more signatures than the quorum
                // asks for.
                EXPECT_GE(p.result.countersignatures, CommitteeQuorumSizeAt(GetStakeRegistry(), height + 1));
            }
            // These are the transactions the previous round put into the pool. Each has to be in
            // this block and gone from the pool.
            for (const CMutableTransaction& mtx : pending) {
                EXPECT_TRUE(BlockHolds(block, mtx)) << "a pool transaction was left out of block " << height + 1;
                EXPECT_FALSE(node.InPool(mtx));
            }
            // Cleared only after the checks, so the next round looks just for what is added below.
            pending.clear();
            if (i == 0) {
                // The first block's payout funds witness coins through the pool.
                pending.push_back(SpendPayout(node, block, leader, 3, coins));
            } else if (i == 1) {
                // The amount paid and the fee must add up to the coin: 100,000,000 - 20,000 =
                // 99,980,000, plus 20,000. The third coin stays unspent.
                pending.push_back(node.Spend({coins.at(0)}, {node.Pay(coins[0].out.nValue.GetAmount() - 20'000)}, 20'000));
                pending.push_back(node.Spend({coins.at(1)}, {node.Pay(coins[1].out.nValue.GetAmount() - 30'000)}, 30'000));
            }
            for (const CMutableTransaction& mtx : pending) {
                const MempoolAcceptResult accepted = node.Submit(mtx);
                // Stops here if the pool refuses a transaction; the next round would otherwise
                // blame block production for leaving it out.
                ASSERT_EQ(accepted.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << accepted.m_state.ToString();
            }
        }
    }
}

// All refusals run against one node and one tip. Since none may move the tip, the leader and
// committee worked out at the start stay right for every case and for the block produced at the
// end.
TEST(DirectProduceTest, RefusalsCarryTheirCodeAndTextAndChangeNothing)
{
    PosNode node(NodeWith(PosChainMode::SCHEDULED, 5, 3));
    const std::vector<CKey> keys = AllKeys(node);
    const CKey& leader = ElectedKey(node);
    CKey stranger;
    stranger.MakeNewKey(true);
    CKey invalid;
    std::vector<CKey> with_invalid = keys;
    // The bad key sits among good ones that would reach the quorum without it, so the refusal
    // shows that it is not just skipped.
    with_invalid.insert(with_invalid.begin() + 1, invalid);
    // One list on each side of the limit: 101 keys are refused for their number, while 100 pass
    // that check and fail later on the quorum.
    const std::vector<CKey> too_many(101, leader);
    const std::vector<CKey> hundred(100, leader);

    // The committee is the schedule's first three keys; the elected leader is
    // the first of them, so alone it countersigns once.
    const std::vector<CPubKey> committee = SelectCommittee(GetStakeRegistry(), NextHeightSeed(node.Tip()));
    // The last step of this test uses committee[1], so the size is settled first.
    ASSERT_EQ(committee.size(), 3u);
    ASSERT_EQ(committee.front(), leader.GetPubKey());

    struct Case {
        std::string name;
        CKey leader;
        std::vector<CKey> committee;
        PosProduceError code;
        std::string error;
    };
    // Countersignatures are counted per committee member and not per key supplied, so a hundred
    // copies of the leader's key still count as 1, short of the quorum of 2.
    const std::vector<Case> cases{
        {"an invalid leader key", invalid, keys, PosProduceError::INVALID_KEY, "Invalid leader key"},
        {"a leader that is no staker", stranger, keys, PosProduceError::NOT_ELIGIBLE, "This key is not a registered staker for the current slot"},
        {"an invalid committee key", leader, with_invalid, PosProduceError::INVALID_KEY, "Invalid committee private key"},
        {"101 committee keys, all the leader's", leader, too_many, PosProduceError::INVALID_PARAMETER, "At most 100 committee keys may be supplied"},
        {"the leader alone short of the committee quorum", leader, {}, PosProduceError::FAILED,
         "Insufficient committee keys: 1 countersignature(s) available, quorum is 2 of 3"},
        {"a hundred copies of the leader's key", leader, hundred, PosProduceError::FAILED,
         "Insufficient committee keys: 1 countersignature(s) available, quorum is 2 of 3"},
    };
    const uint256 tip = node.Tip()->GetBlockHash();
    for (const Case& c : cases) {
        Produced p;
        // A height no block can have. The producer is called directly because Produce() starts
        // from a fresh result and could not show whether a failed call had overwritten it.
        p.result.height = -7;
        p.ok = ProducePosBlock(node.Chainman(), node.Pool(), Params(), c.leader, c.committee, p.result, p.error, p.code);
        EXPECT_FALSE(p.ok) << c.name;
        EXPECT_EQ(p.code, c.code) << c.name;
        EXPECT_EQ(p.error, c.error) << c.name;
        EXPECT_EQ(p.result.height, -7) << c.name << ": a failure leaves the result alone";
        EXPECT_EQ(node.Tip()->GetBlockHash(), tip) << c.name;
    }
    // The same node then produces with the keys it needs.
    const Produced p = Produce(node, leader, std::vector<CKey>{keys.at(size_t(node.Chain().StakerIndex(committee[1]).value()))});
    EXPECT_TRUE(p.ok) << p.error;
    // The leader signs as the first member and committee[1] as the second, which just meets the
    // quorum of 2.
    EXPECT_EQ(p.result.countersignatures, 2);
}

TEST(DirectProduceTest, AChainStateWithoutATipIsAnInternalFailure)
{
    // This node supplies the chain parameters, the registry and a leader key; only the chain state
    // and the pool handed to the producer are the empty ones.
    PosNode node(NodeWith(PosChainMode::SCHEDULED, 3, 1));
    const std::filesystem::path dir = node.DataDir() / "empty";
    std::filesystem::create_directories(dir);
    // Declared before chainman, so it is destroyed after it and the chain state never outlives the
    // pool it was given.
    CTxMemPool pool(nullptr, 1);
    ChainstateManager chainman(dir);
    {
        ChainLock lock(g_chain_lock);
        // The chain state is set up but no genesis block is loaded, which leaves the active chain
        // without a tip.
        chainman.InitializeChainstate(&pool);
    }
    PosBlockResult result;
    std::string error;
    PosProduceError code{PosProduceError::NONE};
    EXPECT_FALSE(ProducePosBlock(chainman, pool, Params(), ElectedKey(node), {}, result, error, code));
    EXPECT_EQ(code, PosProduceError::INTERNAL);
    EXPECT_EQ(error, "No active chain tip");
}

TEST(DirectProduceTest, CommitteeRefusalsOfTheVrfForms)
{
    struct Case {
        std::string name;
        PosNodeOptions options;
        std::vector<int64_t> weights;
        bool committee_keys;
        PosProduceError code;
        std::string error;
    };
    const std::vector<Case> cases{
        // A listed committee of five needs three sortition-selected keys.
        {"a listed committee with the leader alone", NodeWith(PosChainMode::VRF_LISTED, 5, 5), {}, false, PosProduceError::FAILED,
         "Only 1 of the provided keys are sortition-selected committee members for this slot; quorum is 3 of an expected committee of 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PosNode node(c.options);
        const uint256 tip = node.Tip()->GetBlockHash();
        // The leader's own key counts even when the committee list is empty, which is why the
        // expected text speaks of 1 key and not 0.
        const Produced p = Produce(node, ElectedKey(node), c.committee_keys ? AllKeys(node) : std::vector<CKey>{});
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.code, c.code);
        EXPECT_EQ(p.error, c.error);
        EXPECT_EQ(node.Tip()->GetBlockHash(), tip);
    }
}

// Unlike the listed committee, which is refused with FAILED before a block is submitted, this form
// fails only at submission and so gives INTERNAL.
TEST(DirectProduceTest, ABlsCommitteeBelowQuorumIsSubmittedAndRefusedWithoutHarm)
{
    // Alone the leader holds one seat of seven: production goes on, the
    // chain state refuses the certificate, and the full committee then
    // produces the block.
    PosNode node(NodeWith(PosChainMode::VRF_PUBLIC_BLS, 7, 7));
    const uint256 tip = node.Tip()->GetBlockHash();
    const Produced alone = Produce(node, ElectedKey(node), {});
    EXPECT_FALSE(alone.ok);
    EXPECT_EQ(alone.code, PosProduceError::INTERNAL);
    EXPECT_EQ(alone.error, "ProcessNewBlock, block not accepted") << "the arriving block fails the certificate rule";
    EXPECT_EQ(node.Tip()->GetBlockHash(), tip);
    // Same node and same tip as before: the refused attempt must not stand in the way of a good
    // block at that height.
    const Produced full = Produce(node, ElectedKey(node), AllKeys(node));
    EXPECT_TRUE(full.ok) << full.error;
    // With all keys supplied, each of the seven seat holders signs.
    EXPECT_EQ(full.result.countersignatures, 7);
}

TEST(DirectProduceTest, AMemberRegisteredWithAnotherBlsKeyIsLeftOutOfThePublicCertificate)
{
    // One of seven seat holders registered a BLS key that is not the one
    // its staking key gives: its share would spoil the aggregate, so the
    // other six certify the block.
    PosNode node(NodeWith(PosChainMode::VRF_PUBLIC_BLS, 7, 7));
    const std::vector<PosStaker>& stakers = node.Chain().Stakers();
    const size_t leader = node.Chain().ElectedLeader(node.Tip());
    // The staker after the leader, wrapping at the end: leader 6 of 7 gives 0. With more than one
    // staker this is never the leader, who must stay able to produce.
    const size_t odd = (leader + 1) % stakers.size();
    std::vector<unsigned char> other(32);
    const std::string text = "another BLS key";
    // Hashing a fixed text gives a repeatable 32-byte secret that does not come from any staking
    // key.
    CSHA256().Write(reinterpret_cast<const unsigned char*>(text.data()), text.size()).Finalize(other.data());
    StakeRegistry& registry = GetStakeRegistry();
    // The registry is refilled after the node was built, in the same order. Staking keys and
    // weights stay, so only one BLS key differs.
    registry.Clear();
    for (size_t i = 0; i < stakers.size(); ++i) {
        std::string spec = stakers[i].spec;
        if (i == odd) {
            // The fields are staking key, weight, BLS key and proof of possession. The proof is
            // made with the same other secret, so registration succeeds and the mismatch shows
            // only when the node derives the key.
            spec = ToHexString(std::span<const uint8_t>(stakers[i].pubkey.begin(), stakers[i].pubkey.size())) + ":" +
                   std::to_string(stakers[i].weight) + ":" + ToHexString(BlsPublicKeyFromSecret(other)) + ":" +
                   ToHexString(BlsProvePossession(other));
        }
        std::string error;
        ASSERT_TRUE(AddConfiguredStaker(registry, spec, error)) << error;
    }
    // The odd member's staking key is supplied too, so it is left out for its BLS key and not
    // because its key is missing.
    const Produced p = Produce(node, stakers[leader].key, AllKeys(node));
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.result.countersignatures, 6);
    EXPECT_EQ(node.Tip()->GetBlockHash(), p.result.hash);
}

TEST(DirectProduceTest, NoKeyBytesInTheLogTheErrorsOrTheResults)
{
    PosNode node(NodeWith(PosChainMode::VRF_PUBLIC_BLS, 7, 7));
    const std::vector<CKey> keys = AllKeys(node);
    // Set before the first call, so the captured text covers all four attempts.
    LogMark mark;
    std::vector<Produced> outcomes;
    outcomes.push_back(Produce(node, ElectedKey(node), keys));
    // After the success come three failures with different causes: too many keys, an invalid key
    // at the end of the list, and no committee keys at all. Each goes through its own error text.
    outcomes.push_back(Produce(node, ElectedKey(node), std::vector<CKey>(101, keys[0])));
    std::vector<CKey> with_invalid = keys;
    with_invalid.push_back(CKey());
    outcomes.push_back(Produce(node, ElectedKey(node), with_invalid));
    outcomes.push_back(Produce(node, ElectedKey(node), {}));
    // Without a real success the signing steps would not have run to the end, and the search below
    // would prove little.
    ASSERT_TRUE(outcomes[0].ok) << outcomes[0].error;

    std::string seen = mark.Text();
    for (const Produced& p : outcomes) {
        seen += p.error + "|" + p.result.hash.GetHex() + "|" + p.result.vrf_output.GetHex() + "|";
    }
    for (const CKey& key : keys) {
        const std::string secret_hex = ToHexString(std::span<const uint8_t>(key.begin(), key.size()));
        // The encoded form depends on upper and lower case, so it is searched for in the text as
        // it stands. The hex form is searched for in a lowered copy, which finds it in either
        // case.
        EXPECT_EQ(seen.find(EncodeSecret(key)), std::string::npos);
        std::string lower = seen;
        // The cast matters: std::tolower is undefined for negative values, which a plain char may
        // hold.
        for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(lower.find(secret_hex), std::string::npos);
    }
}

TEST(DirectProduceTest, RandomKeysAreRefusedCleanly)
{
    PosNode node(NodeWith(PosChainMode::SCHEDULED, 4, 3));
    const uint256 tip = node.Tip()->GetBlockHash();
    // A fixed seed repeats the same keys on every run, so a failure can be reproduced.
    robustness::Rng rng(0x64697265637421ULL);
    for (int i = 0; i < 300; ++i) {
        std::vector<unsigned char> secret(32);
        for (unsigned char& b : secret) b = uint8_t(rng.Next());
        if (i % 3 == 0) std::fill(secret.begin(), secret.begin() + 4, 0xff); // often above the group order
        // Zero is not a valid secret. This comes last and so wins where both fills apply, as at i
        // = 0.
        if (i % 17 == 0) std::fill(secret.begin(), secret.end(), 0);
        CKey key;
        key.Set(secret.begin(), secret.end(), rng.Below(2) == 0);
        std::vector<CKey> committee;
        // Zero to three copies of the leader's own key, so the committee is valid exactly when the
        // leader is and the expected code depends on one key alone.
        for (uint64_t k = rng.Below(4); k > 0; --k) committee.push_back(key);
        Produced p;
        p.ok = ProducePosBlock(node.Chainman(), node.Pool(), Params(), key, committee, p.result, p.error, p.code);
        ASSERT_FALSE(p.ok);
        // A valid random key is not a registered staker, and an invalid one must be caught before
        // eligibility is looked at.
        if (key.IsValid()) {
            EXPECT_EQ(p.code, PosProduceError::NOT_ELIGIBLE);
        } else {
            EXPECT_EQ(p.code, PosProduceError::INVALID_KEY);
        }
    }
    EXPECT_EQ(node.Tip()->GetBlockHash(), tip);
}

TEST(DirectProduceTest, AnAssemblyFailureIsLoggedOncePerHeightAndReason)
{
    struct Step {
        int height;
        std::string reason;
        bool logged;
    };
    // Only the last failure is remembered, as the final step shows: height 41 with the first
    // reason was logged before, but other failures came between, so it is logged again. A new
    // height or a new reason is enough by itself.
    const std::vector<Step> steps{
        {41, "first reason", true}, {41, "first reason", false}, {41, "second reason", true},
        {42, "second reason", true}, {42, "second reason", false}, {41, "first reason", true},
    };
    const bool validation = GetLogger().WillLogCategory(BCLog::VALIDATION);
    ASSERT_FALSE(validation) << "the test expects the validation category off";
    // The last failure logged is process-wide: an earlier test (or an
    // earlier run of this one) may have left the first step's.
    LogAssemblyFailure("PoS producer", -1, "no failure logged before this test");
    for (const Step& s : steps) {
        // A new mark for each step; a shared one would still find the first step's line when the
        // second step logs nothing.
        LogMark mark;
        LogAssemblyFailure("PoS producer", s.height, s.reason);
        const std::string line = tinyformat::format("PoS producer: no block at height %d, block assembly failed: %s", s.height, s.reason);
        EXPECT_EQ(mark.Logged(line), s.logged) << s.height << " " << s.reason;
    }
}

} // namespace
