// The Simplicity seam: what the precomputed data describes to the
// interpreter, who owns the environments, and how the checker turns the
// interpreter's result codes into script errors. The interpreter is not part
// of this build, so a stand-in engine installed through the seam records
// what it is handed and answers with the code a test chooses.
#include <script/signature_checker.h>
#include <script/simplicity_seam.h>
#include <test/primitives/mode_guard.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {
// Owns copies of the bytes, so the record can be checked after the raw arrays handed to the
// builder are gone. The optional fields keep a null pointer apart from present data; the plain
// vectors do not make that distinction.
struct RecordedInput {
    std::optional<std::vector<unsigned char>> annex;
    std::vector<unsigned char> prev_txid;
    std::optional<std::vector<unsigned char>> pegin;
    std::vector<unsigned char> blinding_nonce, asset_entropy;
    std::optional<std::vector<unsigned char>> amount, inflation_keys, asset, value;
    std::vector<unsigned char> amount_proof, keys_proof, script;
    // Kept as a raw pointer for a null check, not copied, so it must not be dereferenced after the
    // build call.
    const unsigned char* script_sig_ptr;
    uint32_t script_sig_len;
    uint32_t prev_ix, sequence;
};
struct RecordedOutput {
    std::optional<std::vector<unsigned char>> asset, value, nonce;
    std::vector<unsigned char> script, surjection, range;
};
} // namespace

// The stand-in's records, laid out as it chooses (opaque to the engine).
struct SimplicityTx {
    // Defined outside the unnamed namespace because the engine's function table names this type in
    // its signatures.
    std::vector<unsigned char> txid;
    std::vector<RecordedInput> inputs;
    std::vector<RecordedOutput> outputs;
    uint32_t version, lock_time;
};
struct TapEnv {
    std::vector<unsigned char> control, cmr;
};

namespace {
// Raised when an environment is built and lowered when it is freed. Zero means balanced, a
// positive number means a leak and a negative one a double release.
int g_live_txs = 0;
int g_live_taps = 0;
// The code and the verdict are separate answers: the code goes out through the error pointer and
// the verdict is the return value. Tests can therefore pair a failing code with a completed run.
int32_t g_next_code = 0;
bool g_next_verdict = true;
// Byte arguments are copied because their pointers need not outlast the call. The transaction
// pointer is kept as it is, so a test can compare its identity with the environment held by the
// precomputed data.
struct ExecCall {
    const SimplicityTx* tx;
    uint32_t ix;
    std::vector<unsigned char> genesis, program, witness, cmr, control;
    int64_t min_cost, budget;
    bool imr_null, amr_null;
    // Tap environments alive at the moment of the call. Compared with the counter after the call,
    // it shows that the environment was released once the run ended.
    int live_taps;
};
// Empty means the interpreter was not entered since SetUp. Each run overwrites it, so after a loop
// it describes the last call.
std::optional<ExecCall> g_last_exec;

std::optional<std::vector<unsigned char>> Opt(const unsigned char* p, size_t n)
{
    // A null pointer gives no value instead of an empty vector, so absent fields stay visible in
    // the records. The length is not used in that case.
    if (!p) return std::nullopt;
    return std::vector<unsigned char>(p, p + n);
}
/** The length of a stored confidential encoding from its first byte. */
size_t EncodingLength(const unsigned char* p, bool amount)
{
    if (!p) return 0;
    // The raw fields carry no length, so the first byte decides it. A prefix of 1 marks an
    // explicit value: an amount takes 1 + 8 = 9 bytes, an asset or nonce 1 + 32 = 33. Other
    // prefixes are read as 33 bytes, so a shorter field with such a prefix would be read past its
    // end.
    return p[0] == 1 ? (amount ? 9 : 33) : 33;
}
// A null buffer and an empty one both come out as an empty vector. Where the difference matters,
// as for the annex, the caller tests a pointer first.
std::vector<unsigned char> Buf(const RawBuffer& b) { return b.buf ? std::vector<unsigned char>(b.buf, b.buf + b.len) : std::vector<unsigned char>(); }

// Copies what it is handed into a heap record that the caller must give back through the matching
// free function. The live count rises once the record is complete.
SimplicityTx* StandInBuild(const RawTx* raw)
{
    auto* tx = new SimplicityTx;
    tx->txid.assign(raw->txid, raw->txid + 32);
    for (uint32_t i = 0; i < raw->numInputs; ++i) {
        const RawTxInput& r = raw->inputs[i];
        RecordedInput in;
        // The annex is reached through a pointer to a buffer, so null means no annex while a
        // present but empty annex would still be recorded.
        if (r.annex) in.annex = Buf(*r.annex);
        in.prev_txid.assign(r.prevTxid, r.prevTxid + 32);
        in.pegin = Opt(r.pegin, 32);
        in.blinding_nonce.assign(r.blindingNonce, r.blindingNonce + 32);
        in.asset_entropy.assign(r.assetEntropy, r.assetEntropy + 32);
        // Issuance amounts are amounts, not assets, hence the true flag: the explicit amount of
        // 1000 in the fixture is copied as 9 bytes, and a null pointer stays absent.
        in.amount = Opt(r.amount, EncodingLength(r.amount, true));
        in.inflation_keys = Opt(r.inflationKeys, EncodingLength(r.inflationKeys, true));
        in.amount_proof = Buf(r.amountRangeProof);
        in.keys_proof = Buf(r.inflationKeysRangeProof);
        in.asset = Opt(r.asset, EncodingLength(r.asset, false));
        in.value = Opt(r.value, EncodingLength(r.value, true));
        in.script = Buf(r.scriptPubKey);
        // Pointer and length are stored separately so that a test can require both a null pointer
        // and a zero length, which a copied vector could not tell from an empty script.
        in.script_sig_ptr = r.scriptSig.buf;
        in.script_sig_len = r.scriptSig.len;
        in.prev_ix = r.prevIx;
        in.sequence = r.sequence;
        tx->inputs.push_back(std::move(in));
    }
    for (uint32_t i = 0; i < raw->numOutputs; ++i) {
        const RawTxOutput& r = raw->outputs[i];
        RecordedOutput out;
        out.asset = Opt(r.asset, EncodingLength(r.asset, false));
        out.value = Opt(r.value, EncodingLength(r.value, true));
        out.nonce = Opt(r.nonce, EncodingLength(r.nonce, false));
        out.script = Buf(r.scriptPubKey);
        out.surjection = Buf(r.surjectionProof);
        out.range = Buf(r.rangeProof);
        tx->outputs.push_back(std::move(out));
    }
    tx->version = raw->version;
    tx->lock_time = raw->lockTime;
    ++g_live_txs;
    return tx;
}
void StandInFreeTx(SimplicityTx* tx)
{
    --g_live_txs;
    delete tx;
}
// Returns null for a path deeper than 128 without touching the live count, since nothing was
// allocated. The caller has to handle that null before running a program.
TapEnv* StandInBuildTap(const RawTapEnv* raw)
{
    if (raw->pathLen > 128) return nullptr;
    auto* env = new TapEnv;
    // The control block's length follows from the path: 33 bytes plus 32 for each step, so a path
    // length of 1 reads 65 bytes. The path length and the buffer must agree or the copy runs past
    // the end.
    env->control.assign(raw->controlBlock, raw->controlBlock + 33 + 32 * size_t{raw->pathLen});
    env->cmr.assign(raw->scriptCmr, raw->scriptCmr + 32);
    ++g_live_taps;
    return env;
}
void StandInFreeTap(TapEnv* env)
{
    --g_live_taps;
    delete env;
}
// Runs no program: it records its arguments, then answers with the code and verdict set
// beforehand. The output for the IMR is noted as null or not and is left unwritten.
bool StandInExec(int32_t* error, unsigned char* imr_out, const SimplicityTx* tx, uint32_t ix, const TapEnv* taproot,
                 const unsigned char* genesis_hash, int64_t min_cost, int64_t budget, const unsigned char* amr, const unsigned char* program,
                 size_t program_len, const unsigned char* witness, size_t witness_len)
{
    ExecCall call;
    call.tx = tx;
    call.ix = ix;
    call.genesis.assign(genesis_hash, genesis_hash + 32);
    call.program.assign(program, program + program_len);
    if (witness_len) call.witness.assign(witness, witness + witness_len);
    call.cmr = taproot->cmr;
    call.control = taproot->control;
    call.min_cost = min_cost;
    call.budget = budget;
    call.imr_null = imr_out == nullptr;
    call.amr_null = amr == nullptr;
    call.live_taps = g_live_taps;
    g_last_exec = call;
    *error = g_next_code;
    return g_next_verdict;
}

// The entries are positional, and each builder is followed by its free function. Static storage
// keeps the table valid after it has been uninstalled, when environments built by it may still
// need releasing.
const SimplicityEngine kStandIn{StandInBuild, StandInFreeTx, StandInBuildTap, StandInFreeTap, StandInExec};

// Sets the first stored byte and leaves the rest zero, giving hashes that are easy to tell apart.
uint256 U(uint8_t b)
{
    uint256 u;
    u.data()[0] = b;
    return u;
}
// Takes the bytes in stored order, not the reversed order used when a hash is printed, so the
// result compares directly with raw 32-byte fields.
std::vector<unsigned char> Bytes32(const uint256& u) { return std::vector<unsigned char>(u.begin(), u.end()); }
// OP_1 followed by a 32-byte push is the shape of a version 1 witness program, which is what marks
// an output as taproot.
CScript TaprootScript()
{
    std::vector<unsigned char> program(32, 0x61);
    return CScript() << OP_1 << program;
}

/** Two inputs (the second a peg-in with an issuance) spending taproot
 *  outputs, two outputs, every witness record present. */
struct SpendFixture {
    CMutableTransaction tx;
    // Matched to the inputs by position: spent[i] is the output that vin[i] spends.
    std::vector<CTxOut> spent;
    SpendFixture()
    {
        tx.nVersion = 3;
        tx.nLockTime = 77;
        // The previous output indexes 5 and 6 differ from the input positions 0 and 1, so
        // confusing the two would show in the records.
        tx.vin.emplace_back(U(1), 5, CScript(), 0xfffffffd);
        tx.vin.emplace_back(U(2), 6, CScript(), 0xfffffffe);
        tx.vin[1].m_is_pegin = true;
        // Just the issued amount is set and the inflation keys stay null, so one input covers both
        // a present and an absent optional field.
        tx.vin[1].assetIssuance.nAmount = CBlindableValue(1000);
        tx.vin[1].assetIssuance.assetBlindingNonce = U(8);
        tx.vin[1].assetIssuance.assetEntropy = U(9);
        CAsset asset(U(5));
        tx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(10), CScript() << OP_TRUE);
        tx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(20), CScript());
        // The witness vectors do not grow with vin and vout, so they must be sized before the
        // indexing below.
        tx.witness.vtxinwit.resize(2);
        tx.witness.vtxoutwit.resize(2);
        // Input 0: script, control block and an annex; input 1: a single item beginning 0x50 (no annex).
        tx.witness.vtxinwit[0].scriptWitness.stack = {{0xaa}, {0xc4}, {0x50, 0x01, 0x02}};
        // An annex needs at least two stack items, the last beginning with 0x50. With one item the
        // 0x50 byte is ordinary data.
        tx.witness.vtxinwit[1].scriptWitness.stack = {{0x50, 0x07}};
        // Item 2, counting from zero, is the 32-byte one that reaches the engine as the peg-in's
        // genesis hash. The other items just have to be there.
        tx.witness.vtxinwit[1].m_pegin_witness.stack = {{1}, {2}, std::vector<unsigned char>(32, 0x33), {4}};
        tx.witness.vtxinwit[1].vchIssuanceAmountRangeproof = {0xd1};
        tx.witness.vtxoutwit[1].vchRangeproof = {0xe1};
        tx.witness.vtxoutwit[1].vchSurjectionproof = {0xe2};
        // The values 50 and 60 differ so that swapped spent outputs would be noticed.
        spent = {CTxOut(CBlindableAsset(asset), CBlindableValue(50), TaprootScript()),
                 CTxOut(CBlindableAsset(asset), CBlindableValue(60), TaprootScript())};
    }
};

class SimplicitySeamTest : public testing::Test
{
protected:
    ModeGuard m_mode{true};
    void SetUp() override
    {
        // The live counters are deliberately left out of this reset, so a leak is not hidden from
        // the checks in TearDown.
        InstallSimplicityEngine(&kStandIn);
        g_next_code = 0;
        g_next_verdict = true;
        g_last_exec.reset();
    }
    // Runs after the test body's locals are destroyed, so environments owned by precomputed data
    // in that body must already have been released. Both counters must therefore be back at zero.
    void TearDown() override
    {
        InstallSimplicityEngine(nullptr);
        EXPECT_EQ(g_live_txs, 0);
        EXPECT_EQ(g_live_taps, 0);
    }
};

const std::vector<unsigned char> kControl(33 + 32, 0xbe);
const std::vector<unsigned char> kCmr(32, 0x77);
const std::vector<unsigned char> kProgram{0x12, 0x34};
const std::vector<unsigned char> kWitness{0x56};
// The last field is the path length and must match kControl: 33 + 32 * 1 = 65 bytes.
SimplicityTapData TapData() { return SimplicityTapData{kControl, kCmr, 1}; }
} // namespace

TEST_F(SimplicitySeamTest, InitDescribesTheTransaction)
{
    const SpendFixture f;
    const CTransaction tx(f.tx);
    PrecomputedSighashData data(U(0x42));
    // Init is given a copy of the spent outputs, because the fixture's own are compared with the
    // records further down.
    data.Init(tx, std::vector<CTxOut>(f.spent));
    ASSERT_TRUE(data.m_taproot_ready);
    // Both spent outputs are taproot, so the version 0 group is not needed and stays uncomputed.
    EXPECT_FALSE(data.m_v0_ready);
    ASSERT_NE(data.m_simplicity_tx, nullptr);
    const SimplicityTx& r = *data.m_simplicity_tx;
    EXPECT_EQ(r.txid, Bytes32(tx.GetHash()));
    EXPECT_EQ(r.version, 3u);
    EXPECT_EQ(r.lock_time, 77u);
    ASSERT_EQ(r.inputs.size(), 2u);
    ASSERT_EQ(r.outputs.size(), 2u);

    const RecordedInput& a = r.inputs[0];
    ASSERT_TRUE(a.annex.has_value());
    EXPECT_EQ(*a.annex, (std::vector<unsigned char>{0x01, 0x02})); // without the 0x50 tag
    EXPECT_FALSE(a.pegin.has_value());
    EXPECT_FALSE(a.amount.has_value());
    EXPECT_FALSE(a.inflation_keys.has_value());
    // The nonce is a fixed 32-byte field, so an input without an issuance shows zeros here and not
    // an absent value.
    EXPECT_EQ(a.blinding_nonce, std::vector<unsigned char>(32, 0));
    EXPECT_EQ(a.prev_ix, 5u);
    EXPECT_EQ(a.sequence, 0xfffffffdu);
    EXPECT_EQ(*a.value, f.spent[0].nValue.vchCommitment);
    EXPECT_EQ(*a.asset, f.spent[0].nAsset.vchCommitment);
    EXPECT_EQ(a.script, std::vector<unsigned char>(f.spent[0].scriptPubKey.begin(), f.spent[0].scriptPubKey.end()));

    const RecordedInput& b = r.inputs[1];
    EXPECT_FALSE(b.annex.has_value()); // a single item beginning 0x50 is no annex
    ASSERT_TRUE(b.pegin.has_value());
    EXPECT_EQ(*b.pegin, std::vector<unsigned char>(32, 0x33));
    EXPECT_EQ(*b.amount, f.tx.vin[1].assetIssuance.nAmount.vchCommitment);
    EXPECT_EQ(b.blinding_nonce, Bytes32(U(8)));
    EXPECT_EQ(b.asset_entropy, Bytes32(U(9)));
    EXPECT_EQ(b.amount_proof, std::vector<unsigned char>{0xd1});
    EXPECT_TRUE(b.keys_proof.empty());
    for (const auto& in : r.inputs) {
        EXPECT_EQ(in.script_sig_ptr, nullptr);
        EXPECT_EQ(in.script_sig_len, 0u);
    }
    EXPECT_EQ(*r.outputs[0].value, f.tx.vout[0].nValue.vchCommitment);
    // The fixture sets no nonce, and a null commitment must arrive as a null pointer, not as a
    // pointer to an empty field.
    EXPECT_FALSE(r.outputs[0].nonce.has_value());
    EXPECT_TRUE(r.outputs[0].range.empty());
    EXPECT_TRUE(r.outputs[1].script.empty());
    EXPECT_EQ(r.outputs[1].range, std::vector<unsigned char>{0xe1});
    EXPECT_EQ(r.outputs[1].surjection, std::vector<unsigned char>{0xe2});
    EXPECT_EQ(g_live_txs, 1);

    // The weight and the per-script hashes of the taproot group.
    EXPECT_EQ(data.m_tx_weight, int64_t(3 * GetSerializeSize(tx, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS) +
                                        GetSerializeSize(tx, NET_PROTOCOL_VERSION)));
    ASSERT_EQ(data.m_output_spk_single_hashes.size(), 2u);
    HashingWriter empty(SER_GETHASH, 0);
    // Output 1 has an empty script, so its hash must be SHA256 of no bytes. A length prefix in the
    // hashed data would add a zero byte and change the result.
    EXPECT_EQ(data.m_output_spk_single_hashes[1], empty.GetSHA256());
    ASSERT_EQ(data.m_spent_spk_single_hashes.size(), 2u);

    // Moving the data moves the environment; it is released once.
    PrecomputedSighashData moved(std::move(data));
    EXPECT_NE(moved.m_simplicity_tx, nullptr);
    EXPECT_EQ(g_live_txs, 1);
}

TEST_F(SimplicitySeamTest, InitComputesOnlyWhatTheSpendsNeed)
{
    SpendFixture f;
    // No witness spends and not forced: nothing is computed, no environment.
    CMutableTransaction bare = f.tx;
    bare.witness.SetNull();
    PrecomputedSighashData none;
    none.Init(bare, std::vector<CTxOut>(f.spent));
    EXPECT_FALSE(none.m_taproot_ready);
    EXPECT_FALSE(none.m_v0_ready);
    EXPECT_EQ(none.m_simplicity_tx, nullptr);
    // The spent outputs count as ready even though no hash group was computed.
    EXPECT_TRUE(none.m_spent_outputs_ready);
    // A version-0 spend beside the taproot one: both groups.
    CMutableTransaction mixed = f.tx;
    std::vector<CTxOut> spent = f.spent;
    // OP_0 with a 20-byte push is a version 0 key hash program, so input 1 now calls for the
    // version 0 group while input 0 still calls for the taproot one.
    spent[1].scriptPubKey = CScript() << OP_0 << std::vector<unsigned char>(20, 1);
    PrecomputedSighashData both;
    both.Init(mixed, std::move(spent));
    EXPECT_TRUE(both.m_taproot_ready);
    EXPECT_TRUE(both.m_v0_ready);
    // Without spent outputs the taproot group cannot be computed, even forced.
    PrecomputedSighashData forced;
    // The third argument forces both groups. Version 0 hashes need just the transaction itself,
    // whereas taproot also commits to the amounts and scripts being spent.
    forced.Init(f.tx, {}, true);
    EXPECT_FALSE(forced.m_taproot_ready);
    EXPECT_TRUE(forced.m_v0_ready);
    EXPECT_EQ(forced.m_simplicity_tx, nullptr);
    // The transaction constructor: zero genesis, no spent outputs.
    PrecomputedSighashData from_tx(f.tx);
    EXPECT_TRUE(from_tx.m_genesis_hash.IsNull());
    EXPECT_FALSE(from_tx.m_taproot_ready);
}

TEST_F(SimplicitySeamTest, ResultCodesMapToScriptErrors)
{
    const SpendFixture f;
    const CTransaction tx(f.tx);
    PrecomputedSighashData data(U(0x42));
    data.Init(tx, std::vector<CTxOut>(f.spent));
    // Input 1 is used so that the recorded index differs from a zero default. The data is
    // complete, so ABORT has nothing to act on.
    const TransactionSignatureChecker checker(&tx, 1, f.spent[1].nValue, data, MissingDataBehavior::ABORT);

    struct Case {
        int32_t code;
        bool ok;
        ScriptError err;
    };
    // The failing rows before the named ones fall outside the mapping: -50 is past its end at -48,
    // -5 is odd and 2 is positive. The named rows tie the first, a middle and the last mapped code
    // to their constants.
    std::vector<Case> cases = {{0, true, SCRIPT_ERR_NO_ERROR},
                               {-50, false, SCRIPT_ERR_UNKNOWN_ERROR},
                               {-5, false, SCRIPT_ERR_UNKNOWN_ERROR},
                               {2, false, SCRIPT_ERR_UNKNOWN_ERROR},
                               {-2, false, SCRIPT_ERR_SIMPLICITY_VALUE_OUT_OF_RANGE},
                               {-32, false, SCRIPT_ERR_SIMPLICITY_CMR_MISMATCH},
                               {-48, false, SCRIPT_ERR_SIMPLICITY_ANNEX_TOO_LARGE}};
    // Even codes from -2 to -48 map in order onto 64 to 87: -2 gives 63 + 1 = 64, -32 gives 63 +
    // 16 = 79 and -48 gives 63 + 24 = 87. Reordering or inserting script errors in that range
    // would break the arithmetic.
    for (int k = 1; k <= 24; ++k) cases.push_back({-2 * k, false, static_cast<ScriptError>(63 + k)});
    for (const Case& c : cases) {
        // The verdict stays true for the failing codes as well, since it says that the interpreter
        // finished, not that the program succeeded.
        g_next_code = c.code;
        ScriptError err = SCRIPT_ERR_UNKNOWN_ERROR;
        // Success starts from a different error, so NO_ERROR can appear only if the checker writes
        // it.
        if (c.ok) err = SCRIPT_ERR_OP_RETURN_ENCOUNTERED;
        EXPECT_EQ(checker.CheckSimplicityProgram(kProgram, kWitness, TapData(), 10, 500, &err), c.ok) << c.code;
        EXPECT_EQ(err, c.err) << c.code;
    }
    // What the interpreter was handed; the tap environment lives for the run only.
    ASSERT_TRUE(g_last_exec.has_value());
    // Compares pointers: the checker must pass the environment owned by the precomputed data, not
    // build another.
    EXPECT_EQ(g_last_exec->tx, data.m_simplicity_tx.get());
    EXPECT_EQ(g_last_exec->ix, 1u);
    EXPECT_EQ(g_last_exec->genesis, Bytes32(U(0x42)));
    EXPECT_EQ(g_last_exec->program, kProgram);
    EXPECT_EQ(g_last_exec->witness, kWitness);
    EXPECT_EQ(g_last_exec->cmr, kCmr);
    EXPECT_EQ(g_last_exec->control, kControl);
    EXPECT_EQ(g_last_exec->min_cost, 10);
    EXPECT_EQ(g_last_exec->budget, 500);
    EXPECT_TRUE(g_last_exec->imr_null);
    EXPECT_TRUE(g_last_exec->amr_null);
    // One tap environment during the run and none after it: the checker builds it for the call and
    // releases it before returning.
    EXPECT_EQ(g_last_exec->live_taps, 1);
    EXPECT_EQ(g_live_taps, 0);
}

TEST_F(SimplicitySeamTest, MissingDataFollowsTheBehaviour)
{
    const SpendFixture f;
    const CTransaction tx(f.tx);
    // No precomputed data, or data without spent outputs: FAIL gives the
    // error, ABORT stops the process.
    PrecomputedSighashData no_spent(U(0x42));
    // Forced, yet without spent outputs the taproot group cannot be computed, so this data is
    // present but incomplete.
    no_spent.Init(tx, {}, true);
    // The null entry selects the constructor that takes no precomputed data.
    const PrecomputedSighashData* const datas[] = {nullptr, &no_spent};
    for (const PrecomputedSighashData* data : datas) {
        const TransactionSignatureChecker fail = data ? TransactionSignatureChecker(&tx, 0, f.spent[0].nValue, *data, MissingDataBehavior::FAIL)
                                                      : TransactionSignatureChecker(&tx, 0, f.spent[0].nValue, MissingDataBehavior::FAIL);
        ScriptError err = SCRIPT_ERR_NO_ERROR;
        EXPECT_FALSE(fail.CheckSimplicityProgram(kProgram, kWitness, TapData(), 0, 100, &err));
        EXPECT_EQ(err, SCRIPT_ERR_SIMPLICITY_SPENT_OUTPUTS_MISSING);
    }
    // The statement runs in a child process whose error output must match the text, so the parent
    // carries on afterwards.
    EXPECT_DEATH(
        {
            const TransactionSignatureChecker abort_checker(&tx, 0, f.spent[0].nValue, no_spent, MissingDataBehavior::ABORT);
            (void)abort_checker.CheckSimplicityProgram(kProgram, kWitness, TapData(), 0, 100, nullptr);
        },
        "Missing data");
}

// Regression: Init stopped the process for a peg-in input without its
// peg-in witness, which a signing command can hand it. Such a transaction
// gets no environment, and its Simplicity spends fail under either behaviour.
// So does one holding a confidential field of no valid form, which the
// interpreter would read past its end.
TEST_F(SimplicitySeamTest, UndescribableTransactionsBuildNoEnvironment)
{
    struct Case {
        const char* name;
        // Applied to a fresh fixture to damage one property; the name identifies the case when an
        // expectation fails.
        std::function<void(CMutableTransaction&)> change;
    };
    // The last two cases contradict their own prefix. 0x08 calls for 33 bytes where 9 are present,
    // and 0x01 calls for 9 where 3 are present, so a reader trusting the prefix would run 24 or 6
    // bytes too far.
    const Case cases[] = {
        {"no input witness record", [](CMutableTransaction& tx) { tx.witness.vtxinwit.resize(1); }},
        {"three items", [](CMutableTransaction& tx) { tx.witness.vtxinwit[1].m_pegin_witness.stack.resize(3); }},
        {"genesis item of 31 bytes", [](CMutableTransaction& tx) { tx.witness.vtxinwit[1].m_pegin_witness.stack[2].resize(31); }},
        {"empty peg-in witness", [](CMutableTransaction& tx) { tx.witness.vtxinwit[1].m_pegin_witness.SetNull(); }},
        {"value commitment of 9 bytes", [](CMutableTransaction& tx) { tx.vout[0].nValue.vchCommitment = {0x08, 1, 2, 3, 4, 5, 6, 7, 8}; }},
        {"explicit issuance amount of 3 bytes", [](CMutableTransaction& tx) { tx.vin[1].assetIssuance.nAmount.vchCommitment = {0x01, 2, 3}; }},
    };
    for (const Case& c : cases) {
        // Rebuilt for each case so that changes do not add up.
        SpendFixture f;
        c.change(f.tx);
        // ABORT is included to show that a missing environment is treated as a failed spend, not
        // as missing data that stops the process.
        for (const MissingDataBehavior mdb : {MissingDataBehavior::ABORT, MissingDataBehavior::FAIL}) {
            PrecomputedSighashData data(U(0x42));
            data.Init(f.tx, std::vector<CTxOut>(f.spent), true);
            EXPECT_TRUE(data.m_taproot_ready) << c.name;
            EXPECT_EQ(data.m_simplicity_tx, nullptr) << c.name;
            // Checks input 0, although the damage lies in input 1 or an output: the environment
            // describes the whole transaction, so one bad part denies it to each input.
            const MutableTransactionSignatureChecker checker(&f.tx, 0, f.spent[0].nValue, data, mdb);
            ScriptError err = SCRIPT_ERR_NO_ERROR;
            EXPECT_FALSE(checker.CheckSimplicityProgram(kProgram, kWitness, TapData(), 0, 100, &err)) << c.name;
            EXPECT_EQ(err, SCRIPT_ERR_SIMPLICITY_SPENT_OUTPUTS_MISSING) << c.name;
            // The digests do not depend on the environment.
            ScriptExecutionState exec;
            // The taproot digest requires the annex state to be settled first; script verification
            // normally does this, so the test has to do it by hand.
            exec.m_annex_init = true;
            uint256 d;
            EXPECT_TRUE(SignatureHashSchnorr(d, exec, f.tx, 0, SIGHASH_DEFAULT, SigVersion::TAPROOT, data, mdb)) << c.name;
        }
    }
    // The spends failed before the engine was entered, so the record cleared in SetUp is still
    // empty.
    EXPECT_FALSE(g_last_exec.has_value());
}

TEST_F(SimplicitySeamTest, WithoutAnInterpreterSpendsFailWithoutStopping)
{
    // Must come before Init, because that is where the environment is built from the installed
    // table.
    InstallSimplicityEngine(nullptr);
    const SpendFixture f;
    const CTransaction tx(f.tx);
    PrecomputedSighashData data(U(0x42));
    data.Init(tx, std::vector<CTxOut>(f.spent));
    EXPECT_TRUE(data.m_taproot_ready);
    EXPECT_EQ(data.m_simplicity_tx, nullptr);
    // Even under ABORT the check returns false: the spent outputs are there, and just the
    // environment is missing.
    const TransactionSignatureChecker checker(&tx, 0, f.spent[0].nValue, data, MissingDataBehavior::ABORT);
    ScriptError err = SCRIPT_ERR_NO_ERROR;
    EXPECT_FALSE(checker.CheckSimplicityProgram(kProgram, kWitness, TapData(), 0, 100, &err));
    EXPECT_EQ(err, SCRIPT_ERR_SIMPLICITY_SPENT_OUTPUTS_MISSING);
}

TEST_F(SimplicitySeamTest, EnvironmentOutlivesTheInstalledTable)
{
    // An environment is released by the table that built it, even after the
    // table was removed.
    const SpendFixture f;
    {
        // The inner scope makes the data die after the table is removed but before the final
        // count.
        PrecomputedSighashData data(U(0x42));
        data.Init(f.tx, std::vector<CTxOut>(f.spent));
        InstallSimplicityEngine(nullptr);
        // Removing the table does not release environments that are still owned.
        EXPECT_EQ(g_live_txs, 1);
    }
    EXPECT_EQ(g_live_txs, 0);
}

TEST_F(SimplicitySeamTest, InterpreterFailuresStopTheProcess)
{
    // In this style the child starts the test binary again and repeats this test up to the death
    // statement, instead of continuing from a fork.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const SpendFixture f;
    const CTransaction tx(f.tx);
    PrecomputedSighashData data(U(0x42));
    data.Init(tx, std::vector<CTxOut>(f.spent));
    // FAIL softens missing data, but not a failure inside the interpreter, which still stops the
    // process.
    const TransactionSignatureChecker checker(&tx, 0, f.spent[0].nValue, data, MissingDataBehavior::FAIL);
    // With a true verdict, -1 and -3 are fatal codes. With a false verdict the code does not
    // matter: -4 would otherwise map to script error 63 + 2 = 65, yet it stops the process here.
    for (const auto& [code, verdict] : {std::pair{-1, true}, {-3, true}, {-1, false}, {-4, false}}) {
        // The globals are set inside the statement, so they change in the child and the parent
        // keeps code 0 and a true verdict for the check that follows.
        EXPECT_DEATH(
            {
                g_next_code = code;
                g_next_verdict = verdict;
                (void)checker.CheckSimplicityProgram(kProgram, kWitness, TapData(), 0, 100, nullptr);
            },
            "simplicity_quillon_execSimplicity internal error")
            << code << " " << verdict;
    }
    // A path longer than the interpreter takes gives no tap environment.
    std::vector<unsigned char> long_control(33 + 32 * 129, 0xbe);
    EXPECT_DEATH((void)checker.CheckSimplicityProgram(kProgram, kWitness, SimplicityTapData{long_control, kCmr, 129}, 0, 100, nullptr),
                 "simplicityTapEnv");
}
