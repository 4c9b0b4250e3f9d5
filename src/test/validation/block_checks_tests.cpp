// Header and block checks on regtest (proof of work) and with signed
// blocks: tables of broken headers and blocks against their verdicts
// (result, reject reason, debug text), the memory-only checked flag, and
// random and truncated blocks from peers.
#include <test/chainparams/chainparams_test_util.h>
#include <test/chainrules/block_tree.h>
#include <test/keys/ecc_env.h>
#include <test/util/chain/witness_commitment.h>

#include <block_proof.h>
#include <chain.h>
#include <chainparams.h>
#include <crypto/sha256.h>
#include <dynafed.h>
#include <consensus/merkle.h>
#include <consensus/params.h>
#include <hash.h>
#include <node/blockstorage.h>
#include <pow.h>
#include <primitives/block.h>
#include <primitives/chainmode.h>
#include <random.h>
#include <script/script.h>
#include <serialize.h>
#include <streams.h>
#include <validation_checks.h>
#include <anchor.h>
#include <anchor_checkpoints.h>
#include <pos/configured.h>
#include <common/args.h>
#include <test/util/http/loopback_http_server.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Checks header and block validation rules by building one good block on a short regtest chain,
// breaking one thing in it and comparing the outcome with an expected verdict. The fixture makes
// the chain and a private copy of the consensus parameters; its helpers build, re-root and mine
// blocks, and ExpectVerdict compares the result, reject reason and debug text. Chain mode flags,
// arguments, anchor verdicts and checkpoints are process-wide, so whatever a test changes there
// has to be put back before the next one. After an edit the Merkle root has to be recomputed
// before mining, or an earlier rule can reject the block first.
const ::testing::Environment* const g_ecc_env = ::testing::AddGlobalTestEnvironment(new EccEnvironment);

using Bytes = std::vector<unsigned char>;

// Builds an output with an explicit amount in the chain's pegged asset. It reads the selected
// chain parameters, so SelectParams has to run first.
CTxOut Output(CAmount value, CScript script = CScript() << OP_TRUE)
{
    return CTxOut(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(value), std::move(script));
}

// Builds a coinbase whose script starts with the block height, the prefix that the contextual
// block check compares. The extra bytes go after that prefix, so a caller can vary the transaction
// without disturbing the height.
CMutableTransaction Coinbase(int height, CScript extra = CScript())
{
    CMutableTransaction tx;
    // Heights 1 to 16 are pushed as a single opcode, and a coinbase script must be at least two
    // bytes long. The trailing OP_0 supplies the second byte.
    CScript sig = CScript() << int64_t(height) << OP_0;
    sig.insert(sig.end(), extra.begin(), extra.end());
    tx.vin.emplace_back(COutPoint(), sig);
    tx.vout.push_back(Output(50 * COIN));
    return tx;
}

// Builds a one-input transaction on a made-up outpoint. No coins are looked up in these tests, so
// the spent output need not exist. Different seeds give different transaction ids, which keeps
// unrelated cases clear of the duplicate transaction rule.
CMutableTransaction Spend(unsigned char seed, CScript script = CScript() << OP_TRUE)
{
    CMutableTransaction tx;
    uint256 prev;
    prev.data()[0] = seed;
    // The fixed second byte keeps the previous hash non-null even for seed 0; a null hash is half
    // of what marks a coinbase input.
    prev.data()[1] = 0x77;
    tx.vin.emplace_back(COutPoint(prev, 0));
    tx.vout.push_back(Output(COIN, std::move(script)));
    return tx;
}

// Gives each test a fresh chain, its tip and parameters it may edit. The block helpers assume
// proof-of-work mode.
class BlockChecksTest : public ::testing::Test
{
protected:
    BlockTree tree;
    // The tip that blocks under test build on. It comes from the tree member, so it is valid for
    // as long as the fixture is.
    CBlockIndex* prev{nullptr};
    // A copy, so a test can lower a limit or change the genesis hash without touching the global
    // chain parameters. Calls that take Params() do not see such edits.
    Consensus::Params params;

    void SetUp() override
    {
        SelectParams("regtest");
        params = Params().GetConsensus();
        prev = tree.Extend(nullptr, 11, 600, 1'600'000'000, 0x207fffff);
    }
    // The flags are globals that outlive the fixture, and some change how headers and transactions
    // are serialized and hashed. Clearing them here covers a test that stops early on a failed
    // ASSERT.
    void TearDown() override
    {
        g_signed_blocks = false;
        g_con_blockheightinheader = false;
        g_con_quillonmode = false;
        SelectParams("regtest");
    }

    int Height() const { return prev->nHeight + 1; }

    // Assembles a block that passes the basic rules: the tip as parent, a time 600 seconds after
    // it and the regtest target. Callers put the coinbase first themselves. The Merkle root is set
    // before mining because the header hash covers it; the other order would spoil the proof.
    CBlock Block(std::vector<CMutableTransaction> txs) const
    {
        CBlock block;
        block.nVersion = 0x20000000;
        block.hashPrevBlock = prev->GetBlockHash();
        block.nTime = prev->nTime + 600;
        block.nBits = 0x207fffff;
        for (auto& tx : txs) block.vtx.push_back(MakeTransactionRef(std::move(tx)));
        block.hashMerkleRoot = BlockMerkleRoot(block);
        Mine(block);
        return block;
    }
    CBlock Block() const { return Block({Coinbase(Height())}); }

    // Raises the nonce until the proof check passes. Target 0x207fffff is 0x7fffff shifted left by
    // 29 bytes, just under 2^255, so about every second hash passes and the loop ends after a few
    // steps. With signed blocks a nonce cannot stand in for a signature, so this must not be
    // called in that mode.
    void Mine(CBlockHeader& header) const
    {
        while (!CheckProof(header, params)) ++header.nNonce;
    }
    // Makes an edited block consistent again, so that the rule under test is the one that rejects
    // it and not the Merkle root or the proof. The checked flag is dropped as well, since
    // CheckBlock accepts a flagged block without looking at it.
    void Refresh(CBlock& block) const
    {
        block.hashMerkleRoot = BlockMerkleRoot(block);
        block.fChecked = false;
        Mine(block);
    }
};

// The expected rejection. Tables hold it in an optional, where an empty value means that the check
// must pass. A debug text of "*" matches anything, for messages that contain a hash.
struct Verdict {
    BlockValidationResult result;
    std::string reason;
    std::string debug;
};

// Compares both the return value and the state, since callers of the checks may rely on either
// one. It uses EXPECT and not ASSERT, so one bad row does not hide the rows after it; the name
// tells them apart. The state must be fresh for every call.
void ExpectVerdict(bool ok, const BlockValidationState& state, const std::optional<Verdict>& want, const std::string& name)
{
    if (!want) {
        EXPECT_TRUE(ok) << name << ": " << state.ToString();
        EXPECT_TRUE(state.IsValid()) << name;
        return;
    }
    EXPECT_FALSE(ok) << name;
    EXPECT_TRUE(state.IsInvalid()) << name;
    EXPECT_EQ(state.GetResult(), want->result) << name;
    EXPECT_EQ(state.GetRejectReason(), want->reason) << name;
    if (want->debug != "*") {
        EXPECT_EQ(state.GetDebugMessage(), want->debug) << name;
    }
}

} // namespace

TEST_F(BlockChecksTest, ContextFreeHeaderProof)
{
    CBlockHeader header = Block().GetBlockHeader();
    BlockValidationState state;
    EXPECT_TRUE(CheckBlockHeader(header, state, params));

    // Find a nonce that misses the target.
    while (CheckProof(header, params)) ++header.nNonce;
    // A validation state keeps its failure once set, so it is replaced before each further check;
    // otherwise the old verdict would show up in the next comparison.
    state = {};
    ExpectVerdict(CheckBlockHeader(header, state, params), state,
                  Verdict{BlockValidationResult::BLOCK_INVALID_HEADER, "high-hash", "proof of work failed"}, "missed target");
    state = {};
    EXPECT_TRUE(CheckBlockHeader(header, state, params, false)) << "proof check off";

    // The genesis header needs no proof.
    CBlockHeader genesis = header;
    // The header still carries the nonce that has just failed. Declaring its hash to be the
    // genesis hash is the one change, so passing now is due to the genesis exemption alone. The
    // edit goes to the fixture's own copy of the parameters.
    params.hashGenesisBlock = genesis.GetHash();
    state = {};
    EXPECT_TRUE(CheckBlockHeader(genesis, state, params));
}

// With signed blocks the proof is a script solution to the block's challenge and not a hash under
// a target. A failure therefore has its own reject reason, while the debug text is the same as for
// proof of work.
TEST_F(BlockChecksTest, SignedBlockProofFailureReason)
{
    g_signed_blocks = true;
    CKey key;
    key.MakeNewKey(true);
    const CPubKey pub = key.GetPubKey();
    params.signblockscript = CScript() << Bytes(pub.begin(), pub.end()) << OP_CHECKSIG;
    // Leaves ample room for one signature of roughly 70 bytes, so that the size limit on the
    // solution plays no part in the verdict.
    params.max_block_signature_size = 1000;
    CBlockHeader header;
    header.nVersion = 4;
    header.nTime = 1'700'000'000;
    // The challenge is set before signing because the header hash is what gets signed. The
    // solution is added afterwards and the check still passes, so the hash does not cover it.
    header.proof.challenge = params.signblockscript;
    Bytes sig;
    ASSERT_TRUE(key.Sign(header.GetHash(), sig));
    // The solution is a single push of the signature as Sign returned it, with no signature hash
    // type byte appended as a transaction input would need.
    header.proof.solution = CScript() << sig;
    BlockValidationState state;
    EXPECT_TRUE(CheckBlockHeader(header, state, params)) << state.ToString();

    header.nTime += 1; // the signature no longer covers the header
    state = {};
    ExpectVerdict(CheckBlockHeader(header, state, params), state,
                  Verdict{BlockValidationResult::BLOCK_INVALID_HEADER, "block-proof-invalid", "proof of work failed"}, "stale signature");
}

// Tests the rules that need the parent or the clock: target, time window and minimum version. Both
// time bounds are probed on either side: the median time past itself is too old and one second
// more is enough, while 7200 seconds ahead is allowed and 7201 is not.
TEST_F(BlockChecksTest, ContextualHeaderRules)
{
    node::BlockManager blockman{fs::path("unused-blocks")};
    // The clock is passed in and not read, which makes the bounds exact. The unedited header is at
    // the tip's time plus 600, so it lies 400 seconds in the past and clear of both bounds.
    const int64_t now = prev->nTime + 1000;
    const int64_t mtp = prev->GetMedianTimePast();
    struct Case {
        std::string name;
        std::function<void(CBlockHeader&)> edit;
        std::optional<Verdict> verdict;
    } cases[] = {
        {"well-formed", [](CBlockHeader&) {}, std::nullopt},
        {"wrong target", [](CBlockHeader& h) { h.nBits = 0x1d00ffff; },
         Verdict{BlockValidationResult::BLOCK_INVALID_HEADER, "bad-diffbits", "incorrect proof of work"}},
        {"time equal to the median time past", [&](CBlockHeader& h) { h.nTime = uint32_t(mtp); },
         Verdict{BlockValidationResult::BLOCK_INVALID_HEADER, "time-too-old", "block's timestamp is too early"}},
        {"one second after the median time past", [&](CBlockHeader& h) { h.nTime = uint32_t(mtp + 1); }, std::nullopt},
        {"7200 s ahead of the adjusted time", [&](CBlockHeader& h) { h.nTime = uint32_t(now + 7200); }, std::nullopt},
        {"7201 s ahead of the adjusted time", [&](CBlockHeader& h) { h.nTime = uint32_t(now + 7201); },
         Verdict{BlockValidationResult::BLOCK_TIME_FUTURE, "time-too-new", "block timestamp too far in the future"}},
        {"version 3 past the BIP65 height", [](CBlockHeader& h) { h.nVersion = 3; },
         Verdict{BlockValidationResult::BLOCK_INVALID_HEADER, "bad-version(0x00000003)", "rejected nVersion=0x00000003 block"}},
        {"version 1", [](CBlockHeader& h) { h.nVersion = 1; },
         Verdict{BlockValidationResult::BLOCK_INVALID_HEADER, "bad-version(0x00000001)", "rejected nVersion=0x00000001 block"}},
        {"negative version", [](CBlockHeader& h) { h.nVersion = -2; },
         Verdict{BlockValidationResult::BLOCK_INVALID_HEADER, "bad-version(0xfffffffe)", "rejected nVersion=0xfffffffe block"}},
        {"version 4", [](CBlockHeader& h) { h.nVersion = 4; }, std::nullopt},
    };
    for (const Case& c : cases) {
        CBlockHeader header = Block().GetBlockHeader();
        // The edited header is not mined again. The rules here compare its fields with the parent
        // and the clock, and leave the proof to CheckBlockHeader.
        c.edit(header);
        BlockValidationState state;
        ExpectVerdict(ContextualCheckBlockHeader(header, state, blockman, Params(), prev, now), state, c.verdict, c.name);
    }
}

// Follows an anchor through its checks: presence, order relative to the parent block's anchor,
// then the answer of a parent chain daemon, played here by a local HTTP server. Contradictions
// within the headers or in the height make the header invalid, while an unknown, stale or
// unreachable answer yields BLOCK_TRY_LATER, since the daemon's view may change.
TEST_F(BlockChecksTest, AnchorRulesAndParentVerdicts)
{
    node::BlockManager blockman{fs::path("unused-blocks")};
    LoopbackHttpServer daemon;
    g_args.ForceSetArg("-mainchainrpcport", std::to_string(daemon.Port()));
    g_args.ForceSetArg("-mainchainrpcpassword", "pw");
    // The first byte selects the daemon's answer below. The fixed last byte keeps the hash
    // non-null, because a null hash in the header stands for having no anchor.
    const auto hash_of = [](unsigned char tag) {
        uint256 h;
        h.data()[0] = tag;
        h.data()[31] = 0x44;
        return h;
    };
    // What the parent daemon says of each anchor hash, by its first byte.
    daemon.SetMethod("getblockheader", [&](const UniValue& params) -> UniValue {
        uint256 h;
        // Parsing the hex text restores the byte order that was used when the hash was printed, so
        // the tag is again found in byte 0.
        h.SetHex(params[0].get_str());
        UniValue header(UniValue::VOBJ);
        switch (h.data()[0]) {
        case 3: header.pushKV("confirmations", 4), header.pushKV("height", 101); return header;  // canonical
        // A block header lookup reports -1 confirmations for a block the daemon knows but does not
        // have on its best chain.
        case 4: header.pushKV("confirmations", -1), header.pushKV("height", 101); return header; // stale
        case 5: header.pushKV("confirmations", 4), header.pushKV("height", 120); return header;  // elsewhere
        // Tags 1, 2, 6 and 7 would end up here as unknown. That makes the rows for tags 1 and 2
        // telling: they get a pass and a conflict, not "anchor-unknown", so they are settled by
        // comparison with the parent block's anchor.
        default: {
            UniValue error(UniValue::VOBJ);
            error.pushKV("code", -5);
            throw error;
        }
        }
    });
    // The daemon presents itself as synced to height 500, above every anchor height in this test,
    // so its answers are not put down to a node that is still catching up.
    daemon.SetMethod("getblockchaininfo", [](const UniValue&) {
        UniValue info(UniValue::VOBJ);
        info.pushKV("initialblockdownload", false);
        info.pushKV("blocks", 500);
        return info;
    });
    g_con_rudezu_anchor = true;
    // The tip carries anchor 100 with hash tag 1, the reference for the order rules. Height 99 is
    // a step back, height 100 is allowed with the same hash only, and 101 has to be confirmed by
    // the daemon.
    prev->m_anchor_height = 100;
    prev->m_anchor_hash = hash_of(1);
    const int64_t now = prev->nTime + 1000;
    const struct {
        const char* name;
        uint32_t height;
        unsigned char tag;
        std::optional<Verdict> verdict;
    } cases[] = {
        {"no anchor", 101, 0, Verdict{BlockValidationResult::BLOCK_INVALID_HEADER, "bad-anchor-missing", ""}},
        {"lower than the parent's", 99, 3, Verdict{BlockValidationResult::BLOCK_INVALID_HEADER, "bad-anchor-not-monotonic", ""}},
        {"another hash at the parent's height", 100, 2, Verdict{BlockValidationResult::BLOCK_INVALID_HEADER, "bad-anchor-conflict", ""}},
        {"the parent's anchor again", 100, 1, std::nullopt},
        {"canonical", 101, 3, std::nullopt},
        {"unknown to the daemon", 101, 6, Verdict{BlockValidationResult::BLOCK_TRY_LATER, "anchor-unknown", ""}},
        {"off the parent's best chain", 101, 4, Verdict{BlockValidationResult::BLOCK_TRY_LATER, "anchor-stale", ""}},
        {"at another height", 101, 5, Verdict{BlockValidationResult::BLOCK_INVALID_HEADER, "bad-anchor-height-mismatch", ""}},
    };
    for (const auto& c : cases) {
        {
            // Answers are remembered between checks in globals guarded by this mutex. Without the
            // reset, a row could be judged by what an earlier one learned; tag 3, for example,
            // appears twice. The inner scope releases the lock before the header is checked.
            std::lock_guard lock(g_anchor_state_mutex);
            ClearAnchorVerdicts();
            ClearPendingAnchorVerdicts();
            g_parent_progress = {};
        }
        CBlockHeader header = Block().GetBlockHeader();
        header.nAnchorHeight = c.height;
        header.hashAnchorBlock = c.tag ? hash_of(c.tag) : uint256();
        BlockValidationState state;
        ExpectVerdict(ContextualCheckBlockHeader(header, state, blockman, Params(), prev, now), state, c.verdict, c.name);
    }
    const size_t asked = daemon.Requests().size();

    // An unreachable daemon: try later; with -validateanchor=0 nobody is asked.
    CBlockHeader header = Block().GetBlockHeader();
    header.nAnchorHeight = 102;
    // Tag 7 appears in no earlier row, so no remembered answer can stand in for the unreachable
    // daemon.
    header.hashAnchorBlock = hash_of(7);
    g_args.ForceSetArg("-mainchainrpcport", std::to_string(LoopbackHttpServer::UnusedPort()));
    BlockValidationState state;
    ExpectVerdict(ContextualCheckBlockHeader(header, state, blockman, Params(), prev, now), state,
                  Verdict{BlockValidationResult::BLOCK_TRY_LATER, "anchor-unverifiable", ""}, "unreachable");
    g_args.ForceSetArg("-validateanchor", "0");
    state = {};
    // The port still leads nowhere, so passing here already shows that the lookup was skipped. The
    // request count confirms that the first server was not contacted either.
    EXPECT_TRUE(ContextualCheckBlockHeader(header, state, blockman, Params(), prev, now)) << state.ToString();
    EXPECT_EQ(daemon.Requests().size(), asked);

    // TearDown does not reset the anchor flag or the arguments, so they are restored here together
    // with the remembered verdicts.
    g_con_rudezu_anchor = false;
    g_args.ClearArgs();
    std::lock_guard lock(g_anchor_state_mutex);
    ClearAnchorVerdicts();
    ClearPendingAnchorVerdicts();
    g_parent_progress = {};
}

// Tests two sources of finality against the same branch: the finalized checkpoint held in globals,
// and checkpoints added by configuration. Both reject a branch whose ancestor at the checkpoint
// height is a different block; a configured one also pins the hash of the new block when the
// heights are equal.
TEST_F(BlockChecksTest, PosFinalityAndConfiguredCheckpoints)
{
    node::BlockManager blockman{fs::path("unused-blocks")};
    const CBlockIndex* at8 = prev->GetAncestor(8);
    ASSERT_NE(at8, nullptr);
    const CBlockHeader header = Block().GetBlockHeader();
    // Header and parent stay the same while the claimed height varies, so a block at an already
    // finalized height can be tried without building a second branch.
    const auto verdict = [&](int height) {
        BlockValidationState state;
        const bool ok = CheckPosFinalityRules(header, state, blockman, *prev, height);
        return ok ? std::string("ok") : state.GetRejectReason();
    };
    EXPECT_EQ(verdict(Height()), "ok");
    {
        std::lock_guard lock(g_anchor_state_mutex);
        // Height and hash form one value and are written under one lock, so that a reader holding
        // the mutex never sees a height paired with another block's hash.
        g_checkpoint_finalized_height = 8;
        g_checkpoint_finalized_hash = at8->GetBlockHash();
    }
    EXPECT_EQ(verdict(Height()), "ok");
    EXPECT_EQ(verdict(8), "bad-fork-prior-to-pos-checkpoint"); // at the finalized height
    {
        std::lock_guard lock(g_anchor_state_mutex);
        g_checkpoint_finalized_hash.data()[0] ^= 1; // another block at 8: this branch forks below it
    }
    EXPECT_EQ(verdict(Height()), "bad-fork-prior-to-pos-checkpoint");
    {
        std::lock_guard lock(g_anchor_state_mutex);
        // Height -1 with a null hash switches this source off, so that the verdicts below come
        // from the configured checkpoints alone.
        g_checkpoint_finalized_height = -1;
        g_checkpoint_finalized_hash.SetNull();
    }
    std::string error;
    ASSERT_TRUE(AddStaticCheckpoint(8, at8->GetBlockHash(), error)) << error;
    EXPECT_EQ(verdict(Height()), "ok");
    // The pinned hash is the value one, which the mined header does not have. The entry at height
    // 8 still matches, so the rejection comes from the entry at the new block's own height.
    ASSERT_TRUE(AddStaticCheckpoint(Height(), uint256::ONE, error)) << error;
    EXPECT_EQ(verdict(Height()), "bad-pos-checkpoint");
    // Drops both entries, so that the next rejection can come only from the altered hash at height
    // 8 and not from the pin at the new height.
    ClearStaticCheckpoints();
    uint256 other = at8->GetBlockHash();
    other.data()[0] ^= 1;
    ASSERT_TRUE(AddStaticCheckpoint(8, other, error)) << error;
    EXPECT_EQ(verdict(Height()), "bad-fork-prior-to-pos-checkpoint");
    ClearStaticCheckpoints();
}

// When headers carry a height, it must be exactly one more than the parent's. The header's own
// time is passed as the clock, so the limit on future times cannot interfere.
TEST_F(BlockChecksTest, HeightInHeader)
{
    node::BlockManager blockman{fs::path("unused-blocks")};
    g_con_blockheightinheader = true;
    CBlockHeader header = Block().GetBlockHeader();
    header.nHeight = uint32_t(Height());
    BlockValidationState state;
    EXPECT_TRUE(ContextualCheckBlockHeader(header, state, blockman, Params(), prev, header.nTime)) << state.ToString();
    header.nHeight += 1;
    state = {};
    ExpectVerdict(ContextualCheckBlockHeader(header, state, blockman, Params(), prev, header.nTime), state,
                  Verdict{BlockValidationResult::BLOCK_INVALID_HEADER, "bad-header-height", ""}, "height one too high");
}

// Runs rules that need nothing but the block itself. The rows respect the order of the checks: an
// edit that should reach a later rule calls Refresh, so that the root and proof checks before it
// pass.
TEST_F(BlockChecksTest, ContextFreeBlockRules)
{
    // Signature operations are counted by reading output scripts, not by running them, so the
    // script's length does not matter here. The coinbase adds none, which puts the limit exactly
    // between 20,000 and 20,001.
    const CScript many_sigops = [] {
        CScript s;
        for (int i = 0; i < 20'000; ++i) s << OP_CHECKSIG;
        return s;
    }();
    struct Case {
        std::string name;
        std::function<void(CBlock&)> edit;
        std::optional<Verdict> verdict;
    } cases[] = {
        {"coinbase only", [](CBlock&) {}, std::nullopt},
        {"merkle root mismatch", [](CBlock& b) { b.hashMerkleRoot.data()[0] ^= 1; },
         Verdict{BlockValidationResult::BLOCK_MUTATED, "bad-txnmrklroot", "hashMerkleRoot mismatch"}},
        {"duplicated last pair",
         [&](CBlock& b) {
             b.vtx.push_back(MakeTransactionRef(Spend(1)));
             b.vtx.push_back(MakeTransactionRef(Spend(2)));
             // An odd level of a Merkle tree pairs its last hash with itself. The leaves
             // {coinbase, 1, 2} therefore give the same root as {coinbase, 1, 2, 2}, so a repeated
             // last transaction leaves the header valid and has to be detected separately. The
             // result is BLOCK_MUTATED because the same header also belongs to an honest block.
             const uint256 root = BlockMerkleRoot(b);
             b.vtx.push_back(b.vtx.back());
             ASSERT_EQ(BlockMerkleRoot(b), root);
             b.hashMerkleRoot = root;
             Mine(b);
         },
         Verdict{BlockValidationResult::BLOCK_MUTATED, "bad-txns-duplicate", "duplicate transaction"}},
        {"no transactions",
         [&](CBlock& b) {
             b.vtx.clear();
             Refresh(b);
         },
         Verdict{BlockValidationResult::BLOCK_CONSENSUS, "bad-blk-length", "size limits failed"}},
        {"first transaction not a coinbase",
         [&](CBlock& b) {
             b.vtx[0] = MakeTransactionRef(Spend(3));
             Refresh(b);
         },
         Verdict{BlockValidationResult::BLOCK_CONSENSUS, "bad-cb-missing", "first tx is not coinbase"}},
        {"second coinbase",
         [&](CBlock& b) {
             // The extra opcode makes the second coinbase differ from the first. Two equal leaves
             // side by side would be reported as duplicate transactions before the coinbase count
             // is looked at.
             b.vtx.push_back(MakeTransactionRef(Coinbase(Height(), CScript() << OP_1)));
             Refresh(b);
         },
         Verdict{BlockValidationResult::BLOCK_CONSENSUS, "bad-cb-multiple", "more than one coinbase"}},
        {"transaction without outputs",
         [&](CBlock& b) {
             CMutableTransaction tx = Spend(4);
             tx.vout.clear();
             b.vtx.push_back(MakeTransactionRef(tx));
             Refresh(b);
         },
         Verdict{BlockValidationResult::BLOCK_CONSENSUS, "bad-txns-vout-empty", "*"}},
        {"20,000 legacy signature operations",
         [&](CBlock& b) {
             b.vtx.push_back(MakeTransactionRef(Spend(5, many_sigops)));
             Refresh(b);
         },
         std::nullopt},
        {"20,001 legacy signature operations",
         [&](CBlock& b) {
             // The shared script is copied before the extra operation is appended, so the row for
             // exactly 20,000 keeps its count.
             b.vtx.push_back(MakeTransactionRef(Spend(5, CScript(many_sigops) << OP_CHECKSIG)));
             Refresh(b);
         },
         Verdict{BlockValidationResult::BLOCK_CONSENSUS, "bad-blk-sigops", "out-of-bounds SigOpCount"}},
    };
    for (const Case& c : cases) {
        CBlock block = Block();
        c.edit(block);
        BlockValidationState state;
        ExpectVerdict(CheckBlock(block, state, params), state, c.verdict, c.name);
    }

    // The failing transaction is named in the debug text.
    CBlock block = Block();
    CMutableTransaction empty = Spend(4);
    empty.vout.clear();
    // The expected text needs the transaction id, so the same contents are also built as a
    // standalone transaction to take the hash from.
    const CTransaction bad(empty);
    block.vtx.push_back(MakeTransactionRef(empty));
    Refresh(block);
    BlockValidationState state;
    EXPECT_FALSE(CheckBlock(block, state, params));
    EXPECT_EQ(state.GetDebugMessage(), "Transaction check failed (tx hash " + bad.GetHash().ToString() + ") ");
}

// Two bounds lead to the same reject reason: the number of transactions times four, and the size
// without witnesses times four. Each is probed at the smallest amount over the limit, and the size
// also at the limit itself.
TEST_F(BlockChecksTest, SizeLimits)
{
    CBlock block = Block({Coinbase(Height()), Spend(1), Spend(2)});
    // Three transactions count 12 against the limit.
    params.max_block_weight = 11;
    BlockValidationState state;
    ExpectVerdict(CheckBlock(block, state, params), state, Verdict{BlockValidationResult::BLOCK_CONSENSUS, "bad-blk-length", "size limits failed"},
                  "count over the limit");
    // The stripped size counts four times.
    const uint64_t stripped = GetSerializeSize(block, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS);
    params.max_block_weight = uint32_t(stripped * 4);
    state = {};
    EXPECT_TRUE(CheckBlock(block, state, params)) << state.ToString();
    // The passing check has just marked the block as checked. Left set, the flag would make the
    // next call pass without seeing the lower limit.
    block.fChecked = false;
    params.max_block_weight = uint32_t(stripped * 4 - 1);
    state = {};
    EXPECT_FALSE(CheckBlock(block, state, params));
    EXPECT_EQ(state.GetRejectReason(), "bad-blk-length");
}

// The flag saves repeated work on one object in memory. It must not travel with the bytes or
// survive a reload, or contents that were never examined would count as checked.
TEST_F(BlockChecksTest, CheckedFlagIsMemoryOnly)
{
    CBlock block = Block();
    BlockValidationState state;
    ASSERT_TRUE(CheckBlock(block, state, params));
    EXPECT_TRUE(block.fChecked);

    // A block remembered as checked passes again without looking.
    block.hashMerkleRoot.data()[0] ^= 1;
    EXPECT_TRUE(CheckBlock(block, state, params));

    // Reading a block into a checked object clears the flag.
    CBlock fresh = Block();
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << fresh;
    const size_t size = stream.size();
    // The target still has its flag set from the first check and now receives other contents, so
    // deserialization itself has to clear the flag.
    stream >> block;
    EXPECT_FALSE(block.fChecked);
    CBlock other;
    other.fChecked = true;
    CDataStream again(SER_NETWORK, NET_PROTOCOL_VERSION);
    again << other;
    other.fChecked = false;
    CDataStream plain(SER_NETWORK, NET_PROTOCOL_VERSION);
    plain << other;
    EXPECT_EQ(again.size(), plain.size()) << "the flag is not serialized";
    EXPECT_GT(size, 0u);

    block.fChecked = true;
    // Emptying a block drops its contents, so the verdict on them has to go too.
    block.SetNull();
    EXPECT_FALSE(block.fChecked);

    // Checks with a flag off do not set it.
    CBlock partial = Block();
    state = {};
    // Each of the two calls leaves one of the proof and Merkle root checks out. Marking the block
    // after such a partial run would let a later full check skip the omitted part.
    EXPECT_TRUE(CheckBlock(partial, state, params, true, false));
    EXPECT_FALSE(partial.fChecked);
    EXPECT_TRUE(CheckBlock(partial, state, params, false, true));
    EXPECT_FALSE(partial.fChecked);
}

// Runs rules that depend on the block's position or on witness data: lock times, the height in the
// coinbase, and the witness commitment.
TEST_F(BlockChecksTest, ContextualBlockRules)
{
    const Bytes reserved(32, 0x11);
    // Adds a commitment output computed with the fixed reserved value, while the coinbase witness
    // reveals the given nonce. The commitment holds only if both are equal, so passing another
    // nonce, or no witness, selects the failure.
    const auto with_commitment = [&](CBlock& b, const Bytes& nonce, bool add_witness) {
        CMutableTransaction cb(*b.vtx[0]);
        if (add_witness) {
            cb.witness.vtxinwit.resize(1);
            cb.witness.vtxinwit[0].scriptWitness.stack = {nonce};
        }
        // The block gets the coinbase before the commitment is computed, because that computation
        // reads the block. The output added afterwards does not upset it: the coinbase counts as a
        // zero leaf in the witness tree.
        b.vtx[0] = MakeTransactionRef(cb);
        cb.vout.push_back(Output(0, WitnessCommitmentScript(b, reserved)));
        b.vtx[0] = MakeTransactionRef(cb);
        Refresh(b);
    };
    struct Case {
        std::string name;
        std::function<void(CBlock&)> edit;
        std::optional<Verdict> verdict;
        // Peg-in witnesses and issuance proofs exist only in the confidential layout.
        bool quillon{false};
    } cases[] = {
        {"well-formed", [](CBlock&) {}, std::nullopt},
        {"non-final transaction",
         [&](CBlock& b) {
             CMutableTransaction tx = Spend(1);
             // A height lock is final when it is below the block's height. In a block at height
             // 11, lock time 11 is still too early and 10 is final.
             tx.nLockTime = uint32_t(Height());
             // Lock time is ignored when every input has the final sequence number, so the single
             // input is given another value to make the lock count.
             tx.vin[0].nSequence = 0;
             b.vtx.push_back(MakeTransactionRef(tx));
             Refresh(b);
         },
         Verdict{BlockValidationResult::BLOCK_CONSENSUS, "bad-txns-nonfinal", "non-final transaction"}},
        {"lock time below the height",
         [&](CBlock& b) {
             CMutableTransaction tx = Spend(1);
             tx.nLockTime = uint32_t(Height() - 1);
             tx.vin[0].nSequence = 0;
             b.vtx.push_back(MakeTransactionRef(tx));
             Refresh(b);
         },
         std::nullopt},
        {"coinbase with the wrong height",
         [&](CBlock& b) {
             b.vtx[0] = MakeTransactionRef(Coinbase(Height() + 1));
             Refresh(b);
         },
         Verdict{BlockValidationResult::BLOCK_CONSENSUS, "bad-cb-height", "block height mismatch in coinbase"}},
        {"coinbase height followed by more bytes",
         [&](CBlock& b) {
             // The coinbase height is compared as a prefix of the script, so data may follow it.
             // The 21 bytes added here stay well below the 100-byte limit on coinbase scripts.
             b.vtx[0] = MakeTransactionRef(Coinbase(Height(), CScript() << Bytes(20, 0x42)));
             Refresh(b);
         },
         std::nullopt},
        {"coinbase input with a peg-in witness",
         [&](CBlock& b) {
             CMutableTransaction cb(*b.vtx[0]);
             cb.witness.vtxinwit.resize(1);
             cb.witness.vtxinwit[0].m_pegin_witness.stack = {Bytes{1}};
             b.vtx[0] = MakeTransactionRef(cb);
             Refresh(b);
         },
         Verdict{BlockValidationResult::BLOCK_MUTATED, "bad-cb-witness", "Coinbase has invalid input witness data."}, true},
        {"coinbase input with an issuance range proof",
         [&](CBlock& b) {
             CMutableTransaction cb(*b.vtx[0]);
             cb.witness.vtxinwit.resize(1);
             cb.witness.vtxinwit[0].vchIssuanceAmountRangeproof = Bytes{1};
             b.vtx[0] = MakeTransactionRef(cb);
             Refresh(b);
         },
         Verdict{BlockValidationResult::BLOCK_MUTATED, "bad-cb-witness", "Coinbase has invalid input witness data."}, true},
        {"witness commitment", [&](CBlock& b) { with_commitment(b, reserved, true); }, std::nullopt},
        {"31-byte reserved value", [&](CBlock& b) { with_commitment(b, Bytes(31, 0x11), true); },
         Verdict{BlockValidationResult::BLOCK_MUTATED, "bad-witness-nonce-size", "ContextualCheckBlock : invalid witness reserved value size"}},
        {"commitment without a coinbase witness", [&](CBlock& b) { with_commitment(b, reserved, false); },
         Verdict{BlockValidationResult::BLOCK_MUTATED, "bad-witness-nonce-size", "ContextualCheckBlock : invalid witness reserved value size"}},
        {"commitment over another reserved value", [&](CBlock& b) { with_commitment(b, Bytes(32, 0x22), true); },
         Verdict{BlockValidationResult::BLOCK_MUTATED, "bad-witness-merkle-match", "ContextualCheckBlock : witness merkle commitment mismatch"}},
        {"witness data without a commitment",
         [&](CBlock& b) {
             CMutableTransaction tx = Spend(6);
             tx.witness.vtxinwit.resize(1);
             tx.witness.vtxinwit[0].scriptWitness.stack = {Bytes{1, 2}};
             b.vtx.push_back(MakeTransactionRef(tx));
             Refresh(b);
         },
         Verdict{BlockValidationResult::BLOCK_MUTATED, "unexpected-witness", "ContextualCheckBlock : unexpected witness data found"}},
    };
    for (const Case& c : cases) {
        // The flag has to be set before the block is built, since it selects the transaction
        // layout that is serialized and hashed. It is cleared after each row so that the next one
        // starts in the plain layout.
        g_con_quillonmode = c.quillon;
        CBlock block = Block();
        c.edit(block);
        BlockValidationState state;
        ExpectVerdict(ContextualCheckBlock(block, state, params, prev), state, c.verdict, c.name);
        g_con_quillonmode = false;
    }
}

TEST_F(BlockChecksTest, WeightLimitIsInclusive)
{
    CBlock block = Block({Coinbase(Height()), Spend(1)});
    // Weight counts the size without witnesses three times and the full size once. This block has
    // no witness data, so under a layout that omits empty witnesses both sizes agree and the
    // weight is four times the size.
    const uint64_t weight = GetSerializeSize(block, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS) * 3 + GetSerializeSize(block, NET_PROTOCOL_VERSION);
    params.max_block_weight = uint32_t(weight);
    BlockValidationState state;
    EXPECT_TRUE(ContextualCheckBlock(block, state, params, prev)) << state.ToString();
    params.max_block_weight = uint32_t(weight - 1);
    state = {};
    ExpectVerdict(ContextualCheckBlock(block, state, params, prev), state,
                  Verdict{BlockValidationResult::BLOCK_CONSENSUS, "bad-blk-weight", "ContextualCheckBlock : weight limit failed"}, "one over");
}

// When several coinbase outputs look like a commitment, the last one counts. A block without
// transactions gives -1.
TEST_F(BlockChecksTest, WitnessCommitmentIndex)
{
    CBlock block;
    EXPECT_EQ(GetWitnessCommitmentIndex(block), -1);
    CMutableTransaction cb = Coinbase(1);
    const Bytes commitment{0xaa, 0x21, 0xa9, 0xed, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const CScript matching = CScript() << OP_RETURN << commitment;
    // One byte for OP_RETURN, one for the push length and 36 of data make 38, the shortest script
    // that can match. Cutting a single byte must disqualify it.
    ASSERT_EQ(matching.size(), 38u);
    CScript short_script(matching.begin(), matching.end() - 1);
    // Outputs 1 and 3 match. The shortened script in last place shows that the search passes over
    // an output that is one byte too short and settles on 3, not 4.
    cb.vout = {Output(1), Output(0, matching), Output(0, short_script), Output(0, matching), Output(0, short_script)};
    block.vtx.push_back(MakeTransactionRef(cb));
    EXPECT_EQ(GetWitnessCommitmentIndex(block), 3);
}

// Checks subsidy halving at its edges, then whether a transaction could enter the block after the
// tip.
TEST_F(BlockChecksTest, SubsidyAndNextBlockFinality)
{
    const int interval = params.subsidy_halving_interval;
    EXPECT_EQ(BlockSubsidyAtHeight(interval - 1, params), params.block_subsidy);
    EXPECT_EQ(BlockSubsidyAtHeight(interval, params), params.block_subsidy / 2);
    // After 64 halvings the subsidy is zero by rule. It cannot be left to the shift, because
    // shifting a 64-bit value by 64 is undefined in C++; 63 is the last count that can be computed
    // that way.
    EXPECT_EQ(BlockSubsidyAtHeight(64 * interval, params), 0);
    EXPECT_EQ(BlockSubsidyAtHeight(63 * interval, params), params.block_subsidy >> 63);

    CMutableTransaction tx = Spend(1);
    tx.vin[0].nSequence = 0;
    tx.nLockTime = uint32_t(Height());
    // Finality is judged for the block after the tip. A lock equal to that block's height is not
    // met yet, while one equal to the tip's height is.
    EXPECT_FALSE(IsFinalForNextBlock(prev, CTransaction(tx), 0));
    tx.nLockTime = uint32_t(Height() - 1);
    EXPECT_TRUE(IsFinalForNextBlock(prev, CTransaction(tx), -5));
    // A time lock at the median time past is not yet final for the next block.
    tx.nLockTime = uint32_t(prev->GetMedianTimePast());
    // Lock times from 500,000,000 up are read as times, and the chain's timestamps near 1.6
    // billion are far above that. The lock must be strictly below the median time past.
    EXPECT_FALSE(IsFinalForNextBlock(prev, CTransaction(tx), LOCKTIME_MEDIAN_TIME_PAST));
    tx.nLockTime = uint32_t(prev->GetMedianTimePast() - 1);
    EXPECT_TRUE(IsFinalForNextBlock(prev, CTransaction(tx), LOCKTIME_MEDIAN_TIME_PAST));
}

// Tests headers that carry federation parameters: the current entry must equal the one computed
// from the parent, and a proposed entry must be well formed. The headers are filled in by hand and
// not mined, as these rules do not look at the proof.
TEST_F(BlockChecksTest, DynamicFederationHeaderRules)
{
    // A custom chain has the deployment active from the start.
    const auto chain = Build("dynachain");
    const Consensus::Params& consensus = chain->GetConsensus();
    const ConsensusParamEntry expected = ComputeNextBlockCurrentParameters(prev, consensus);
    // Two forms of the entry in force are needed. The header's current field has to match the
    // first one, while proposals start from the full one, so that a row can spoil a single field
    // and leave the others acceptable.
    const ConsensusParamEntry full = ComputeNextBlockFullCurrentParameters(prev, consensus);
    ASSERT_FALSE(expected.IsNull());

    const CScript peg_script = CScript() << OP_DEPTH << OP_1 << OP_EQUAL;
    // A version 0 witness script program: OP_0 followed by the SHA-256 of the script. It truly
    // commits to the peg script, which is what lets its row get past the matching rule.
    const CScript peg_program = [&] {
        uint256 digest;
        CSHA256().Write(peg_script.data(), peg_script.size()).Finalize(digest.begin());
        return CScript() << OP_0 << Bytes(digest.begin(), digest.end());
    }();
    // Has the correct form and length but is not the digest of the peg script, so it passes the
    // format rule and fails the matching rule.
    const CScript other_program = CScript() << OP_0 << Bytes(32, 0x33);
    struct Case {
        std::string name;
        std::function<void(CBlockHeader&)> edit;
        std::string debug; // empty: passes
    } cases[] = {
        {"expected entry, no proposal", [](CBlockHeader&) {}, ""},
        {"null current entry", [](CBlockHeader& h) { h.m_dynafed_params.m_current.SetNull(); },
         "dynamic block headers must have non-empty current signblockscript field"},
        {"reserved version bit", [](CBlockHeader& h) { h.nVersion |= 0x00800000; }, "dynamic block header has unknown HF extension bits set"},
        {"current entry with another witness limit", [](CBlockHeader& h) { h.m_dynafed_params.m_current.m_max_block_witness += 1; },
         "dynamic block header's current parameters do not match expected"},
        {"proposal equal to the entry in force", [&](CBlockHeader& h) { h.m_dynafed_params.m_proposed = full; }, ""},
        {"proposed bare signblockscript",
         [&](CBlockHeader& h) {
             h.m_dynafed_params.m_proposed = full;
             h.m_dynafed_params.m_proposed.m_signblockscript = CScript() << OP_TRUE;
         },
         "proposed signblockscript must be native segwit scriptPubkey"},
        {"proposed bare peg program",
         [&](CBlockHeader& h) {
             h.m_dynafed_params.m_proposed = full;
             h.m_dynafed_params.m_proposed.m_fedpeg_program = CScript() << OP_TRUE;
         },
         "proposed fedpeg program must be native segwit scriptPubkey"},
        {"v0 program over another script",
         [&](CBlockHeader& h) {
             h.m_dynafed_params.m_proposed = full;
             h.m_dynafed_params.m_proposed.m_fedpeg_program = other_program;
             h.m_dynafed_params.m_proposed.m_fedpegscript = peg_script;
         },
         "proposed v0 segwit fedpegscript must match proposed fedpeg witness program"},
        {"matching v0 program over a script starting with OP_DEPTH",
         [&](CBlockHeader& h) {
             h.m_dynafed_params.m_proposed = full;
             // Both this row and the one before propose a script that starts with OP_DEPTH. The
             // mismatch is reported first there, so the program has to match here for the OP_DEPTH
             // rule to be reached.
             h.m_dynafed_params.m_proposed.m_fedpeg_program = peg_program;
             h.m_dynafed_params.m_proposed.m_fedpegscript = peg_script;
         },
         "Proposed fedpegscript starts with OP_DEPTH, which is illegal"},
    };
    for (const Case& c : cases) {
        CBlockHeader header;
        header.nVersion = 0x20000000;
        header.m_dynafed_params.m_current = expected;
        c.edit(header);
        BlockValidationState state;
        const bool ok = CheckDynaFedHeaderRules(header, state, *chain, prev);
        if (c.debug.empty()) {
            EXPECT_TRUE(ok) << c.name << ": " << state.ToString();
        } else {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_EQ(state.GetResult(), BlockValidationResult::BLOCK_CONSENSUS) << c.name;
            EXPECT_EQ(state.GetRejectReason(), "invalid-dyna-fed") << c.name;
            EXPECT_EQ(state.GetDebugMessage(), c.debug) << c.name;
        }
    }

    // With PAK enforcement a proposed extension space must be a PAK list.
    const auto pak_chain = Build("dynachain", {"-enforce_pak=1"});
    CBlockHeader header;
    header.nVersion = 0x20000000;
    header.m_dynafed_params.m_current = ComputeNextBlockCurrentParameters(prev, pak_chain->GetConsensus());
    header.m_dynafed_params.m_proposed = ComputeNextBlockFullCurrentParameters(prev, pak_chain->GetConsensus());
    // An entry is a pair of 33-byte public keys, so 66 bytes is the right length and the rejection
    // comes from the keys themselves.
    header.m_dynafed_params.m_proposed.m_extension_space = {Bytes(66, 0x05)}; // not a key header byte
    BlockValidationState state;
    EXPECT_FALSE(CheckDynaFedHeaderRules(header, state, *pak_chain, prev));
    EXPECT_EQ(state.GetDebugMessage(), "Extension space is not list of valid PAK entries");
    state = {};
    // The same header is judged under the chain without enforcement. It also shows that its
    // current entry suits both chains, so the extension space alone caused the failure above.
    EXPECT_TRUE(CheckDynaFedHeaderRules(header, state, *chain, prev)) << "without enforcement any extension space passes";
}

// Blocks from peers: random byte flips, truncations and reorderings of a
// serialized block either fail to parse or get a verdict, never a crash.
TEST_F(BlockChecksTest, RandomAndTruncatedBlocks)
{
    const Bytes reserved(32, 0x11);
    CBlock base = Block({Coinbase(Height()), Spend(1), Spend(2)});
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << base;
    const Bytes bytes(reinterpret_cast<const unsigned char*>(stream.data()),
                      reinterpret_cast<const unsigned char*>(stream.data()) + stream.size());
    // The fixed seed makes every run produce the same mutations, so a failure can be reproduced.
    FastRandomContext rng(uint256::ONE);
    int parsed = 0;
    for (int i = 0; i < 3000; ++i) {
        Bytes mutated = bytes;
        switch (rng.randrange(3)) {
        case 0:
            // Overwrites one to four bytes at random positions. A position may repeat or receive
            // the value it already had, so a round can leave the block unchanged.
            for (int k = 0, n = 1 + rng.randrange(4); k < n; ++k) mutated[rng.randrange(mutated.size())] = uint8_t(rng.randbits(8));
            break;
        case 1:
            // The new length is drawn from 0 up to one less than the old one, so at least the last
            // byte is always lost.
            mutated.resize(rng.randrange(mutated.size()));
            break;
        default: {
            const size_t a = rng.randrange(mutated.size()), b = rng.randrange(mutated.size());
            std::swap(mutated[a], mutated[b]);
        }
        }
        CBlock block;
        try {
            CDataStream in(mutated, SER_NETWORK, NET_PROTOCOL_VERSION);
            in >> block;
        } catch (const std::ios_base::failure&) {
            // Failing to parse is an accepted outcome, but only through the stream's own failure
            // type; another exception would escape and fail the test.
            continue;
        }
        ++parsed;
        BlockValidationState state;
        const bool ok = CheckBlock(block, state, params);
        EXPECT_EQ(ok, state.IsValid());
        BlockValidationState contextual;
        // Runs even when CheckBlock has rejected the block, so the contextual rules also have to
        // cope with input that the first check would have stopped.
        const bool cok = ContextualCheckBlock(block, contextual, params, prev);
        EXPECT_EQ(cok, contextual.IsValid());
    }
    // Guards against an empty success: if every mutation failed to parse, the two checks would
    // never have run.
    EXPECT_GT(parsed, 0);
}
