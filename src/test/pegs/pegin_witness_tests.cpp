// Peg-in witness validation against parent blocks built here: a claim that
// passes, every refusal message, the depth rule and the parent daemon call,
// and the signed-parent form.
#include <test/pegs/peg_fixture.h>

#include <consensus/amount.h>
#include <streams.h>

#include <functional>
#include <optional>

using namespace pegtest;

namespace {

// Runs the peg-in witness check on claims of deposits mined for the test, first unchanged and then
// with one part altered. The usual path is to select a chain, build the deposit, derive the
// witness, prevout and federation pairs from it, and compare the verdict, message and too-shallow
// flag. The chain must be selected first, because the witness takes its asset and genesis hash
// from the active parameters. Depth questions go to a process-wide callback, which the fake daemon
// fills and records and the fixture clears after the test. A second fixture repeats the claim for
// a parent whose blocks are signed instead of mined.
struct DaemonCall {
    uint256 block_hash;
    int depth{0};
    uint32_t tx_count{0};
};

/** A parent daemon with a set number of confirmations that records every
 *  question. */
struct FakeParentDaemon {
    // Compared with the depth asked for at the moment of the call, so a test can change it after
    // Install.
    int confirmations{0};
    std::vector<DaemonCall> calls;

    // The callback keeps a pointer to this object, so the daemon must stay alive and in place for
    // as long as it is installed.
    void Install()
    {
        SetParentBlockConfirmation([this](const uint256& hash, int depth, uint32_t tx_count) {
            calls.push_back({hash, depth, tx_count});
            // Having exactly the depth asked for is enough.
            return confirmations >= depth;
        });
    }
};

std::vector<unsigned char> AmountBytes(CAmount value)
{
    std::vector<unsigned char> out(8);
    // Little-endian, lowest byte first: 1234 gives d2 04 and six zero bytes. The unsigned cast
    // turns -1 into eight 0xff bytes.
    for (int i = 0; i < 8; ++i) out[size_t(i)] = uint8_t(uint64_t(value) >> (8 * i));
    return out;
}

/** A serialized proof of the deposit block's transactions the matches select. */
std::vector<unsigned char> ProofOf(const ParentDeposit& d, const std::vector<bool>& matches)
{
    std::vector<uint256> ids;
    // The ids follow block order, so matches[i] speaks of transaction i and needs one entry per
    // transaction.
    for (const auto& tx : d.block.vtx) ids.push_back(tx->GetHash());
    ParentMerkleBlock proof;
    // The mined header is reused. Its merkle root and work stay valid whichever transactions are
    // selected, and just the set proven changes.
    proof.header = d.block.header;
    proof.txn = PartialMerkleTree(ids, matches);
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << proof;
    return {reinterpret_cast<const unsigned char*>(ss.data()), reinterpret_cast<const unsigned char*>(ss.data()) + ss.size()};
}

class PeginWitnessTest : public PegChainTest
{
};

TEST_F(PeginWitnessTest, DepositClaimPassesForBothProgramForms)
{
    for (bool wrapped : {false, true}) {
        const ParentDeposit deposit = MakeParentDeposit(2, wrapped);
        std::string err;
        // Starts true so that the expectation below proves the check clears the flag.
        bool too_shallow = true;
        EXPECT_TRUE(IsValidPeginWitness(WitnessFor(deposit), GenesisPairs(wrapped), PrevoutFor(deposit), err, false, &too_shallow)) << err;
        EXPECT_FALSE(too_shallow);
        // The native program expects the native form, the wrapped program the wrapped one.
        err.clear();
        // The same deposit against the pair of the other form: the federation script is right, but
        // the form of the paying script is not.
        EXPECT_FALSE(IsValidPeginWitness(WitnessFor(deposit), GenesisPairs(!wrapped), PrevoutFor(deposit), err, false));
        EXPECT_EQ(err, "Peg-in tx is invalid.");
    }
}

using Change = std::function<void(CWitnessStack&, COutPoint&, FedpegScriptList&, const ParentDeposit&)>;

// One row of the refusal table. The optional members come last with defaults, so most rows stop
// after the message.
struct RefusalCase {
    const char* name;
    // Edits the claim's witness, prevout and pairs in place, and can read the deposit to derive
    // values from it.
    Change change;
    const char* message;
    /** The chain the row runs on: "pegtest" with these extra options, or regtest. */
    std::vector<std::string> extra_options{};
    bool regtest{false};
};

// For rows where the chain's settings or the missing daemon cause the refusal and the claim itself
// stays good.
const Change kUnchanged = [](CWitnessStack&, COutPoint&, FedpegScriptList&, const ParentDeposit&) {};

TEST_F(PeginWitnessTest, EveryRefusalHasItsMessage)
{
    // The stack items are 0 the amount, 1 the asset, 2 the parent genesis hash, 3 the claim
    // script, 4 the parent transaction and 5 the merkle proof. Rows build on a deposit at position
    // 1 of four transactions, paid by output 1 of two.
    const std::vector<RefusalCase> cases = {
        {"no parent chain", kUnchanged, "Parent chain is not enabled on this network.", {}, true},
        {"five items", [](CWitnessStack& w, COutPoint&, FedpegScriptList&, const ParentDeposit&) { w.stack.pop_back(); }, "Not enough stack items."},
        {"seven items", [](CWitnessStack& w, COutPoint&, FedpegScriptList&, const ParentDeposit&) { w.stack.emplace_back(); }, "Not enough stack items."},
        {"seven-byte amount", [](CWitnessStack& w, COutPoint&, FedpegScriptList&, const ParentDeposit&) { w.stack[0].pop_back(); },
         "Could not deserialize value."},
        {"amount above the limit", [](CWitnessStack& w, COutPoint&, FedpegScriptList&, const ParentDeposit&) { w.stack[0] = AmountBytes(MAX_MONEY + 1); },
         "Value was not in valid value range."},
        {"negative amount", [](CWitnessStack& w, COutPoint&, FedpegScriptList&, const ParentDeposit&) { w.stack[0] = AmountBytes(-1); },
         "Value was not in valid value range."},
        {"31-byte asset", [](CWitnessStack& w, COutPoint&, FedpegScriptList&, const ParentDeposit&) { w.stack[1].pop_back(); },
         "Asset type was not 32 bytes."},
        {"33-byte genesis hash", [](CWitnessStack& w, COutPoint&, FedpegScriptList&, const ParentDeposit&) { w.stack[2].push_back(0); },
         "Parent genesis blockchaash was not 32 bytes."},
        {"101-byte claim script", [](CWitnessStack& w, COutPoint&, FedpegScriptList&, const ParentDeposit&) { w.stack[3].resize(101, 0x51); },
         "Claim script is too large."},
        {"proof with a trailing byte", [](CWitnessStack& w, COutPoint&, FedpegScriptList&, const ParentDeposit&) { w.stack[5].push_back(0); },
         "Could not extract block and tx from merkleblock."},
        {"truncated proof", [](CWitnessStack& w, COutPoint&, FedpegScriptList&, const ParentDeposit&) { w.stack[5].resize(90); },
         "Could not extract block and tx from merkleblock."},
        {"proof of two transactions",
         [](CWitnessStack& w, COutPoint&, FedpegScriptList&, const ParentDeposit& d) { w.stack[5] = ProofOf(d, {false, true, true, false}); },
         "Could not extract block and tx from merkleblock."},
        {"amount differs from the deposit", [](CWitnessStack& w, COutPoint&, FedpegScriptList&, const ParentDeposit& d) { w.stack[0] = AmountBytes(d.value - 1); },
         "Peg-in tx is invalid."},
        {"other claim script", [](CWitnessStack& w, COutPoint&, FedpegScriptList&, const ParentDeposit&) { w.stack[3] = {0x51}; },
         "Peg-in tx is invalid."},
        {"output index past the outputs", [](CWitnessStack&, COutPoint& p, FedpegScriptList&, const ParentDeposit&) { p.n = 2; }, "Peg-in tx is invalid."},
        {"prevout names another transaction", [](CWitnessStack&, COutPoint& p, FedpegScriptList&, const ParentDeposit& d) { p.hash = d.block.vtx[3]->GetHash(); },
         "Peg-in tx is invalid."},
        {"no federation pair", [](CWitnessStack&, COutPoint&, FedpegScriptList& f, const ParentDeposit&) { f.clear(); }, "Peg-in tx is invalid."},
        {"only a version-1 witness pair",
         [](CWitnessStack&, COutPoint&, FedpegScriptList& f, const ParentDeposit&) {
             // The script beside the program is the real federation script, so the version-1
             // program is what keeps the pair from matching.
             f = {{CScript() << OP_1 << std::vector<unsigned char>(32, 0xab), FederationScript()}};
         },
         "Peg-in tx is invalid."},
        {"proof of another transaction of the block",
         [](CWitnessStack& w, COutPoint&, FedpegScriptList&, const ParentDeposit& d) { w.stack[5] = ProofOf(d, {false, false, true, false}); },
         "Merkle proof and txid mismatch."},
        {"other parent genesis", [](CWitnessStack& w, COutPoint&, FedpegScriptList&, const ParentDeposit&) { w.stack[2][0] ^= 1; },
         "Parent genesis block mismatch."},
        {"parent target above the chain's limit", kUnchanged, "Parent proof of work is invalid or insufficient.",
         {"-con_parentpowlimit=00000000ffffffffffffffffffffffffffffffffffffffffffffffffffffffff"}},
        {"no parent daemon", kUnchanged, "Needs more confirmations."},
    };
    for (const RefusalCase& c : cases) {
        // Selected afresh for each row, since the row before may have left other options or
        // regtest active.
        SelectChainWith("pegtest", ParentChainOptions(c.extra_options));
        const ParentDeposit deposit = MakeParentDeposit(1, false);
        CWitnessStack witness = WitnessFor(deposit);
        COutPoint prevout = PrevoutFor(deposit);
        FedpegScriptList pairs = GenesisPairs(false);
        c.change(witness, prevout, pairs, deposit);
        // Switches after the claim is built, because building it needs the parameters of a chain
        // with a parent.
        if (c.regtest) SelectChainWith("regtest", {});
        std::string err;
        bool too_shallow = true;
        // Depth checking is on and no daemon is installed, so on the peg chain a defect that
        // slipped through would show up as a depth message instead of its own.
        EXPECT_FALSE(IsValidPeginWitness(witness, pairs, prevout, err, true, &too_shallow)) << c.name;
        EXPECT_EQ(err, c.message) << c.name;
        // The flag starts true, so this also proves that the other refusals reset it. Callers can
        // thus tell a claim that may succeed later from one that is wrong.
        EXPECT_EQ(too_shallow, std::string(c.message) == "Needs more confirmations.") << c.name;
    }
}

TEST_F(PeginWitnessTest, PairWithoutAContractMatchesNothing)
{
    // A federation script with a 33-byte push that is no key: neither its
    // untweaked script's address nor the empty script's is taken for it.
    std::vector<unsigned char> off_curve(33, 0x00);
    // The prefix and length give it the shape of a compressed key, but x = 5 belongs to no point
    // on the curve.
    off_curve[0] = 0x02;
    off_curve[32] = 0x05;
    const CScript broken = CScript() << OP_1 << off_curve << OP_1 << OP_CHECKMULTISIG;
    const CScript program = WitnessV0ScriptHashScript(broken);
    // These are the addresses a failed contract could be mistaken for if the original script or an
    // empty result were used in its place.
    for (const CScript& paid : {WitnessV0ScriptHashScript(broken), WitnessV0ScriptHashScript(CScript())}) {
        namespace R = Sidechain::Rudezu;
        ParentDeposit deposit = MakeParentDeposit(1, false);
        R::CMutableTransaction mtx(*deposit.tx);
        // Output 1 is the one that pays the federation. Changing it changes the transaction id,
        // which the prevout follows.
        mtx.vout[1].scriptPubKey = paid;
        deposit.tx = std::make_shared<const R::CTransaction>(mtx);
        std::string err;
        EXPECT_FALSE(IsValidPeginWitness(WitnessFor(deposit), {{program, broken}}, PrevoutFor(deposit), err, false));
        // The proof still names the original transaction, so a matching output would have led to
        // the txid mismatch message. This message shows that the output itself was refused.
        EXPECT_EQ(err, "Peg-in tx is invalid.");
    }
    // Beside a good pair the broken one is passed over.
    const ParentDeposit deposit = MakeParentDeposit(1, false);
    FedpegScriptList pairs{{program, broken}};
    // The good pair comes second, so the search has to go on after the broken one.
    pairs.push_back(GenesisPairs(false)[0]);
    std::string err;
    EXPECT_TRUE(IsValidPeginWitness(WitnessFor(deposit), pairs, PrevoutFor(deposit), err, false)) << err;
}

TEST_F(PeginWitnessTest, BoundaryValuesPass)
{
    // A ninth amount byte is ignored; a claim script of 100 bytes is not too large.
    const ParentDeposit deposit = MakeParentDeposit(1, false);
    CWitnessStack witness = WitnessFor(deposit);
    // The amount is read from the first eight bytes, so its value stays that of the deposit.
    witness.stack[0].push_back(0xff);
    std::string err;
    EXPECT_TRUE(IsValidPeginWitness(witness, GenesisPairs(false), PrevoutFor(deposit), err, false)) << err;

    CScript long_claim;
    // A push of more than 75 bytes needs OP_PUSHDATA1 and a length byte, which makes 2 + 98 = 100
    // bytes.
    long_claim << std::vector<unsigned char>(98, 0x01);
    ASSERT_EQ(long_claim.size(), 100u);
    namespace R = Sidechain::Rudezu;
    R::CMutableTransaction mtx(*deposit.tx);
    // The deposit script commits to the claim script, so the output has to be recomputed for the
    // longer one to pass the output check.
    mtx.vout[1].scriptPubKey = DepositScript(false, long_claim);
    ParentDeposit changed = deposit;
    changed.tx = std::make_shared<const R::CTransaction>(mtx);
    witness = WitnessFor(changed, long_claim);
    err.clear();
    EXPECT_FALSE(IsValidPeginWitness(witness, GenesisPairs(false), PrevoutFor(changed), err, false));
    // Past the size check: the block proves the original deposit only.
    EXPECT_EQ(err, "Merkle proof and txid mismatch.");
}

TEST_F(PeginWitnessTest, WrongPeggedAssetLeavesTheMessageAlone)
{
    const ParentDeposit deposit = MakeParentDeposit(1, false);
    CWitnessStack witness = WitnessFor(deposit);
    // One flipped bit keeps the 32-byte length, so the item still parses and names an asset other
    // than the pegged one.
    witness.stack[1][5] ^= 0x40;
    std::string err = "untouched";
    EXPECT_FALSE(IsValidPeginWitness(witness, GenesisPairs(false), PrevoutFor(deposit), err, true));
    // A false result does not promise a message: here the caller's string keeps its earlier
    // content.
    EXPECT_EQ(err, "untouched");
}

TEST(ParentProofOfWork, TargetsAndHashes)
{
    Consensus::Params params;
    params.parent_chain_pow_limit = uint256S("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
    const uint256 low = uint256S("00000000000000000000000000000000000000000000000000000000000000ff");
    // The compact form expands to 7fffff followed by zeros, just under the limit, and the hash ff
    // lies far below it.
    EXPECT_TRUE(CheckParentProofOfWork(low, 0x207fffff, params));
    EXPECT_FALSE(CheckParentProofOfWork(low, 0, params));          // zero target
    // The mantissa 0x923456 has bit 0x800000 set, which is the sign bit of the compact form.
    EXPECT_FALSE(CheckParentProofOfWork(low, 0x04923456, params)); // negative
    EXPECT_FALSE(CheckParentProofOfWork(low, 0xff123456, params)); // overflow
    // Size 0x21 puts ffff into the top two bytes. That still fits 256 bits, so the limit is what
    // refuses it and not the overflow rule.
    EXPECT_FALSE(CheckParentProofOfWork(low, 0x2100ffff, params)); // above the limit
    // Size 1 keeps just the top mantissa byte, giving a target of 1, which the hash ff exceeds.
    EXPECT_FALSE(CheckParentProofOfWork(uint256S("ff"), 0x01010000, params));
}

TEST_F(PeginWitnessTest, DepthDependsOnPositionAndTheDaemonIsAskedLast)
{
    FakeParentDaemon daemon;
    daemon.Install();
    struct Row {
        uint32_t position;
        const char* depth_option;
        // The depth the daemon should be asked for, which can be more than the option says.
        int asked;
    };
    // Position 0 is the coinbase, which needs at least 100 confirmations: an option of 6 is raised
    // to 100, while 150 already exceeds it. Other positions use the option as it is.
    for (const Row& row : {Row{0, "-peginconfirmationdepth=6", 100}, Row{1, "-peginconfirmationdepth=6", 6},
                           Row{0, "-peginconfirmationdepth=150", 150}, Row{1, "-peginconfirmationdepth=150", 150}}) {
        // The options already hold a depth of 6 and the row's value is appended behind it, so the
        // later value has to win.
        SelectChainWith("pegtest", ParentChainOptions({row.depth_option}));
        const ParentDeposit deposit = MakeParentDeposit(row.position, false, 5);
        // One confirmation short and then exactly enough, the two sides of the boundary.
        for (int confirmations : {row.asked - 1, row.asked}) {
            daemon.calls.clear();
            daemon.confirmations = confirmations;
            std::string err;
            bool too_shallow = false;
            const bool ok = IsValidPeginWitness(WitnessFor(deposit), GenesisPairs(false), PrevoutFor(deposit), err, true, &too_shallow);
            EXPECT_EQ(ok, confirmations >= row.asked) << row.position << " " << row.depth_option;
            EXPECT_EQ(too_shallow, !ok);
            if (!ok) { EXPECT_EQ(err, "Needs more confirmations."); }
            // One question per check, whatever the answer. The assertion must stop the test here,
            // because calls[0] is read next.
            ASSERT_EQ(daemon.calls.size(), 1u);
            EXPECT_EQ(daemon.calls[0].block_hash, deposit.block.header.GetHash());
            EXPECT_EQ(daemon.calls[0].depth, row.asked);
            // The number of transactions in the whole parent block, not the number the proof
            // matches.
            EXPECT_EQ(daemon.calls[0].tx_count, 5u);
        }
    }
}

TEST_F(PeginWitnessTest, DaemonIsNotAskedWhenNotWantedOrOnLocalFailure)
{
    FakeParentDaemon daemon;
    daemon.Install();
    const ParentDeposit deposit = MakeParentDeposit(1, false);
    std::string err;
    // Depth checking is off in the call itself.
    EXPECT_TRUE(IsValidPeginWitness(WitnessFor(deposit), GenesisPairs(false), PrevoutFor(deposit), err, false));
    CWitnessStack bad = WitnessFor(deposit);
    // A wrong genesis hash fails locally, so there is no reason to ask although depth checking is
    // on.
    bad.stack[2][0] ^= 1;
    EXPECT_FALSE(IsValidPeginWitness(bad, GenesisPairs(false), PrevoutFor(deposit), err, true));
    SelectChainWith("pegtest", ParentChainOptions({"-validatepegin=0"}));
    // Built again under the newly selected parameters, as the witness draws on them.
    const ParentDeposit again = MakeParentDeposit(1, false);
    // The chain option alone switches the question off, even when the caller wants the depth
    // checked.
    EXPECT_TRUE(IsValidPeginWitness(WitnessFor(again), GenesisPairs(false), PrevoutFor(again), err, true)) << err;
    // Checked once at the end, so it covers all three situations.
    EXPECT_TRUE(daemon.calls.empty());
}

TEST_F(PeginWitnessTest, UnreachableDaemonMakesTheClaimTooShallow)
{
    // An empty callback stands for a node with no parent daemon to ask.
    SetParentBlockConfirmation({});
    const ParentDeposit deposit = MakeParentDeposit(1, false);
    std::string err;
    bool too_shallow = false;
    EXPECT_FALSE(IsValidPeginWitness(WitnessFor(deposit), GenesisPairs(false), PrevoutFor(deposit), err, true, &too_shallow));
    EXPECT_EQ(err, "Needs more confirmations.");
    EXPECT_TRUE(too_shallow);
    // A daemon call that fails outright answers no as well.
    SetParentBlockConfirmation([](const uint256&, int, uint32_t) -> bool { throw std::runtime_error("connection refused"); });
    // Reset, or the value left by the first check would satisfy the expectation below.
    too_shallow = false;
    EXPECT_FALSE(IsValidPeginWitness(WitnessFor(deposit), GenesisPairs(false), PrevoutFor(deposit), err, true, &too_shallow));
    EXPECT_TRUE(too_shallow);
}

TEST_F(PeginWitnessTest, SplitReturnsTheParts)
{
    const ParentDeposit deposit = MakeParentDeposit(1, true);
    const CWitnessStack witness = WitnessFor(deposit);
    CAmount value = 0;
    CAsset asset;
    uint256 genesis;
    CScript claim;
    PeginParentTransaction tx;
    PeginTransactionProof proof;
    ASSERT_TRUE(SplitPeginWitness(witness, value, asset, genesis, claim, tx, proof));
    EXPECT_EQ(value, deposit.value);
    EXPECT_EQ(asset, Params().GetConsensus().pegged_asset);
    EXPECT_EQ(genesis, Params().ParentGenesisBlockHash());
    EXPECT_EQ(claim, ClaimScript());
    // Asserted before std::get, which throws on the wrong alternative. A proof-of-work parent
    // yields the parent chain's own transaction type.
    ASSERT_TRUE(std::holds_alternative<Sidechain::Rudezu::SharedTransaction>(tx));
    EXPECT_EQ(std::get<Sidechain::Rudezu::SharedTransaction>(tx)->GetHash(), deposit.tx->GetHash());
    ASSERT_TRUE(std::holds_alternative<ParentMerkleBlock>(proof));
    EXPECT_EQ(std::get<ParentMerkleBlock>(proof).header.GetHash(), deposit.block.header.GetHash());

    // Shortens the asset and then the genesis hash to 31 bytes.
    for (size_t item : {1, 2}) {
        CWitnessStack bad = witness;
        bad.stack[item].pop_back();
        EXPECT_FALSE(SplitPeginWitness(bad, value, asset, genesis, claim, tx, proof)) << item;
    }
    CWitnessStack five = witness;
    five.stack.pop_back();
    EXPECT_FALSE(SplitPeginWitness(five, value, asset, genesis, claim, tx, proof));
}

TEST(ClaimedOutput, RebuiltFromTheWitness)
{
    CWitnessStack witness;
    // Four items are enough here, with no parent transaction or proof. Eight 0xff bytes read as
    // -1, since the amount's range is not checked by this function.
    witness.stack = {std::vector<unsigned char>(8, 0xff), std::vector<unsigned char>(32, 0x07), std::vector<unsigned char>(32, 0), {0x51, 0x52}};
    CTxOut out = ClaimedOutputFromPeginWitness(witness);
    EXPECT_EQ(out.nValue.GetAmount(), -1);
    EXPECT_EQ(out.nAsset.GetAsset(), CAsset(std::vector<unsigned char>(32, 0x07)));
    EXPECT_EQ(out.scriptPubKey, CScript() << OP_1 << OP_2);
    EXPECT_TRUE(out.nNonce.IsNull());

    witness.stack[0] = AmountBytes(1234);
    // A ninth amount byte and a fifth item must both leave the result alone.
    witness.stack[0].push_back(0x99);
    witness.stack.emplace_back(std::vector<unsigned char>{1, 2, 3});
    out = ClaimedOutputFromPeginWitness(witness);
    EXPECT_EQ(out.nValue.GetAmount(), 1234);

    // An asset item of another length is refused with the default output.
    CWitnessStack short_asset = witness;
    short_asset.stack[1].pop_back();
    EXPECT_EQ(ClaimedOutputFromPeginWitness(short_asset), CTxOut());
    CWitnessStack three = witness;
    // Without a fourth item there is no claim script to pay, so the default output comes back.
    three.stack.resize(3);
    EXPECT_EQ(ClaimedOutputFromPeginWitness(three), CTxOut());
    CWitnessStack short_amount = witness;
    short_amount.stack[0].resize(7);
    // A short amount throws where a short asset or stack gives a default output, so callers have
    // to be ready for both.
    EXPECT_THROW(ClaimedOutputFromPeginWitness(short_amount), std::ios_base::failure);
}

// A signed parent: this chain's own transaction and merkle block forms,
// the header solution checked against the parent's block-signing script.
class SignedParentTest : public PegChainTest
{
protected:
    // Set up with the fixture object, before SetUp runs, which needs the key to spell out the
    // block-signing script.
    CKey signer = KeyFromByte(42);
    CAsset parent_asset{std::vector<unsigned char>(32, 0x5a)};

    // A 1-of-1 multisig. The chain option and the headers both take it from here, so the two
    // agree.
    CScript Challenge() const
    {
        const CPubKey pub = signer.GetPubKey();
        return CScript() << OP_1 << std::vector<unsigned char>(pub.begin(), pub.end()) << OP_1 << OP_CHECKMULTISIG;
    }

    // Replaces the base SetUp instead of extending it, so the chain is selected once. The base
    // TearDown still applies.
    void SetUp() override
    {
        SelectChainWith("pegtest", ParentChainOptions({"-con_parent_chain_signblockscript=" + ToHexString(Challenge()),
                                                       "-con_parent_pegged_asset=" + parent_asset.GetHex(), "-con_max_block_sig_size=150"}));
    }

    // A parent transaction with its proof; the deposit is output 1 of tx.
    struct Signed {
        SharedTransaction tx;
        MerkleBlock proof;
    };

    // Builds three transactions with the deposit in the middle one, then a signed header over
    // them. With sign false the solution has the right size but no valid signature.
    Signed Make(bool sign, const CAsset& asset)
    {
        Signed out;
        std::vector<uint256> ids;
        for (int i = 0; i < 3; ++i) {
            CMutableTransaction mtx;
            // A different prevout per transaction keeps the ids apart; the first and third would
            // otherwise be identical.
            mtx.vin.emplace_back(COutPoint(uint256(std::vector<unsigned char>(32, uint8_t(i + 1))), 0));
            mtx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(7000), CScript() << OP_TRUE);
            if (i == 1) mtx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(250000), DepositScript(false));
            auto tx = MakeTransactionRef(std::move(mtx));
            ids.push_back(tx->GetHash());
            if (i == 1) out.tx = tx;
        }
        out.proof.txn = PartialMerkleTree(ids, {false, true, false});
        std::vector<uint256> matched;
        std::vector<uint32_t> positions;
        out.proof.header.hashMerkleRoot = out.proof.txn.ExtractMatchedTxids(matched, positions);
        out.proof.header.nTime = 1700000000;
        out.proof.header.proof.challenge = Challenge();
        std::vector<unsigned char> sig;
        // The signature covers the header hash, so root, time and challenge must be in place
        // before this, and the solution is filled in last.
        EXPECT_TRUE(signer.Sign(out.proof.header.GetHash(), sig));
        // Keeps the length, so the bytes of the signature are what fails and not its size.
        if (!sign) sig = std::vector<unsigned char>(sig.size(), 0x30);
        // OP_0 is the extra item that OP_CHECKMULTISIG takes off the stack. No hash-type byte
        // follows the signature.
        out.proof.header.proof.solution = CScript() << OP_0 << sig;
        return out;
    }
};

TEST_F(SignedParentTest, SignedHeaderProvesTheDeposit)
{
    const Signed good = Make(true, parent_asset);
    // The witness names this chain's pegged asset, while the deposit it proves is in the parent's
    // asset.
    const CWitnessStack witness = CreatePeginWitness(250000, Params().GetConsensus().pegged_asset, Params().ParentGenesisBlockHash(), ClaimScript(),
                                                     good.tx, good.proof);
    std::string err;
    EXPECT_TRUE(IsValidPeginWitness(witness, GenesisPairs(false), COutPoint(good.tx->GetHash(), 1), err, false)) << err;

    const Signed unsigned_header = Make(false, parent_asset);
    const CWitnessStack bad_sig = CreatePeginWitness(250000, Params().GetConsensus().pegged_asset, Params().ParentGenesisBlockHash(), ClaimScript(),
                                                     unsigned_header.tx, unsigned_header.proof);
    EXPECT_FALSE(IsValidPeginWitness(bad_sig, GenesisPairs(false), COutPoint(unsigned_header.tx->GetHash(), 1), err, false));
    EXPECT_EQ(err, "Parent signed block is invalid.");

    // A parent header in the dynamic-federation form is not accepted.
    Signed dyna = Make(true, parent_asset);
    // Set after signing, which gives the header a current parameter entry with a script that
    // anyone can satisfy.
    dyna.proof.header.m_dynafed_params.m_current.m_signblockscript = CScript() << OP_TRUE;
    CWitnessStack dyna_witness = CreatePeginWitness(250000, Params().GetConsensus().pegged_asset, Params().ParentGenesisBlockHash(),
                                                    ClaimScript(), dyna.tx, dyna.proof);
    CDataStream with_witness(SER_NETWORK, NET_PROTOCOL_VERSION);
    with_witness << dyna.proof;
    const auto* p = reinterpret_cast<const unsigned char*>(with_witness.data());
    // Puts the proof serialized just above into item 5, so the check reads the changed header from
    // exactly these bytes.
    dyna_witness.stack[5].assign(p, p + with_witness.size());
    EXPECT_FALSE(IsValidPeginWitness(dyna_witness, GenesisPairs(false), COutPoint(dyna.tx->GetHash(), 1), err, false));
    EXPECT_EQ(err, "Parent signed block is invalid.");

    // The parent's deposit must be of the parent's pegged asset.
    const Signed other_asset = Make(true, CAsset(std::vector<unsigned char>(32, 0x01)));
    const CWitnessStack wrong = CreatePeginWitness(250000, Params().GetConsensus().pegged_asset, Params().ParentGenesisBlockHash(), ClaimScript(),
                                                   other_asset.tx, other_asset.proof);
    EXPECT_FALSE(IsValidPeginWitness(wrong, GenesisPairs(false), COutPoint(other_asset.tx->GetHash(), 1), err, false));
    // A foreign asset shares its message with a wrong amount or script, so the text alone does not
    // tell them apart.
    EXPECT_EQ(err, "Peg-in tx is invalid.");

    CAmount value = 0;
    CAsset asset;
    uint256 genesis;
    CScript claim;
    PeginParentTransaction tx;
    PeginTransactionProof proof;
    ASSERT_TRUE(SplitPeginWitness(witness, value, asset, genesis, claim, tx, proof));
    // With a signed parent the variants hold this chain's own types, unlike the proof-of-work
    // case.
    EXPECT_TRUE(std::holds_alternative<SharedTransaction>(tx));
    EXPECT_TRUE(std::holds_alternative<MerkleBlock>(proof));
}

} // namespace
