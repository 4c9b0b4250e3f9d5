// The field-reading introspection jets (inputs and the outputs they spend,
// peg-ins and issuances, outputs and null data, fees, transaction-wide
// values, lock times, the taproot leaf) over a transaction record built from
// stored bytes, with every expected output worked out here from those bytes
// and the chain's own issuance derivations. Padding cells are not compared:
// nothing reads them.
#include <simplicity/quillon/jets_intro.h>
#include <test/simplicity/intro_jets_harness.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace intro_test;

/** Expected cells: 0, 1, or -1 for a padding cell whose content is free. */
struct Pattern {
    // The builders below append to this and return the pattern itself, so a layout is written as
    // one chain in cell order.
    std::vector<int> cells;
    Pattern& Bit(bool b)
    {
        cells.push_back(b ? 1 : 0);
        return *this;
    }
    // Writes the low w bits of v, most significant first: U(5, 4) appends 0, 1, 0, 1. Higher bits
    // of v are dropped, and w must not exceed 64.
    Pattern& U(uint64_t v, int w)
    {
        for (int i = w - 1; i >= 0; --i) cells.push_back((v >> i) & 1 ? 1 : 0);
        return *this;
    }
    Pattern& Pad(size_t n)
    {
        cells.insert(cells.end(), n, -1);
        return *this;
    }
    // Eight cells per byte, high bit first, so a 32-byte hash takes 256 cells.
    Pattern& Raw(const Bytes& b)
    {
        for (unsigned char c : b) U(c, 8);
        return *this;
    }
    // p must be a different pattern: inserting a vector's own range into itself is undefined.
    Pattern& Then(const Pattern& p)
    {
        cells.insert(cells.end(), p.cells.begin(), p.cells.end());
        return *this;
    }
};

// An optional value is a tag cell, 1 for present, followed by the value's cells.
Pattern Some(const Pattern& p) { return Pattern().Bit(true).Then(p); }
// The argument is the width of the missing value without its tag, so Nothing(256) is as wide as a
// present hash, 257 cells.
Pattern Nothing(size_t cells) { return Pattern().Bit(false).Pad(cells); }
// p is needed even when absent, because its width sets the padding. That is why callers pass a
// placeholder such as Filled(0) for a field that does not exist.
Pattern MaybeOf(bool present, const Pattern& p) { return present ? Some(p) : Nothing(p.cells.size()); }
Pattern HashP(const Bytes& h) { return Pattern().Raw(h); }

/** An asset or nonce as stored (prefix byte first), or absent. */
Pattern ValueP(const std::optional<Bytes>& stored)
{
    // Absent takes the layout of a confidential value with parity 0 and an all-zero body. All
    // three forms are 258 cells wide.
    if (!stored) return Pattern().Bit(false).Bit(false).Raw(Filled(0));
    const Bytes body(stored->begin() + 1, stored->end());
    // The explicit form has no parity bit, so one padding cell fills that place: 1 + 1 + 256
    // cells.
    if ((*stored)[0] == 0x01) return Pattern().Bit(true).Pad(1).Raw(body);
    // The low bit of the prefix byte is the parity: 0x02 gives 0 and 0x03 gives 1.
    return Pattern().Bit(false).Bit((*stored)[0] & 1).Raw(body);
}

/** An amount as stored; absent is the explicit 0. */
Pattern AmountP(const std::optional<Bytes>& stored)
{
    // An explicit amount has 64 bits where a confidential one has a parity bit and 256 body bits,
    // so 257 - 64 = 193 cells are padding. Unlike an absent asset, an absent amount is tagged
    // explicit.
    if (!stored) return Pattern().Bit(true).Pad(193).U(0, 64);
    const Bytes body(stored->begin() + 1, stored->end());
    if ((*stored)[0] == 0x01) return Pattern().Bit(true).Pad(193).Raw(body);
    return Pattern().Bit(false).Bit((*stored)[0] & 1).Raw(body);
}

::testing::AssertionResult Matches(const std::vector<bool>& out, const Pattern& p)
{
    // The width is compared first, padding included, so a jet that writes too few or too many
    // cells fails even where the content is free.
    if (out.size() != p.cells.size())
        return ::testing::AssertionFailure() << out.size() << " cells, expected " << p.cells.size();
    // Cells marked -1 are skipped, and the first differing cell is the one reported.
    for (size_t i = 0; i < out.size(); ++i)
        if (p.cells[i] >= 0 && (int)out[i] != p.cells[i]) return ::testing::AssertionFailure() << "cell " << i << " differs";
    return ::testing::AssertionSuccess();
}

Cells Index(uint32_t i) { return Cells().U(i, 32); }

TEST(SimplicityFieldJets, InputsAndTheOutputsTheySpend)
{
    const Env e(RichTransaction());
    ASSERT_TRUE(e.tx && e.tap);
    const uint32_t n = (uint32_t)e.desc.ins.size();
    // value gives the expected cells without the outer present tag, which only the indexed form
    // adds. current is null where a row has no current-input jet to test.
    struct Row {
        const char* indexed;
        const char* current;
        std::function<Pattern(const InDesc&)> value;
    };
    const std::vector<Row> rows = {
        {"input_prev_outpoint", "current_prev_outpoint", [](const InDesc& in) { return Pattern().Raw(in.prevTxid).U(in.prevIx, 32); }},
        {"input_asset", "current_asset", [](const InDesc& in) { return ValueP(in.asset); }},
        {"input_amount", "current_amount", [](const InDesc& in) { return ValueP(in.asset).Then(AmountP(in.value)); }},
        {"input_script_hash", "current_script_hash", [](const InDesc& in) { return HashP(Sha(in.scriptPubKey)); }},
        {"input_sequence", "current_sequence", [](const InDesc& in) { return Pattern().U(in.sequence, 32); }},
        {"input_annex_hash", "current_annex_hash",
         [](const InDesc& in) { return MaybeOf(in.annex.has_value(), HashP(in.annex ? Sha(*in.annex) : Filled(0))); }},
        // The engine commits to no script sig: every input's is the empty string.
        {"input_script_sig_hash", "current_script_sig_hash", [](const InDesc&) { return HashP(Sha({})); }},
        {"input_pegin", "current_pegin", [](const InDesc& in) { return MaybeOf(in.pegin.has_value(), HashP(in.pegin.value_or(Filled(0)))); }},
        {"input_issuance_asset_amount", "current_issuance_asset_amount",
         [](const InDesc& in) { return MaybeOf(IssuanceOf(in).has, AmountP(in.amount)); }},
        {"input_issuance_token_amount", "current_issuance_token_amount",
         [](const InDesc& in) {
             // A reissuance creates no tokens, so its token amount is an explicit 0 whatever
             // inflationKeys holds.
             const Issuance is = IssuanceOf(in);
             return MaybeOf(is.has, is.reissue ? AmountP(ExplicitValue(0)) : AmountP(in.inflationKeys));
         }},
        {"input_issuance_asset_proof", "current_issuance_asset_proof",
         [](const InDesc& in) {
             // The range proof counts only for a confidential amount, one whose prefix is not
             // 0x01. Otherwise the jet gives the hash of the empty string, even if the input
             // carries proof bytes.
             const bool committed = in.amount && (*in.amount)[0] != 0x01;
             return HashP(Sha(committed ? in.amountRangeProof : Bytes{}));
         }},
        {"input_issuance_token_proof", "current_issuance_token_proof",
         [](const InDesc& in) {
             // As for the asset proof, with one more condition: a reissuance has no token amount,
             // so its proof is hashed as empty too.
             const bool committed = !IssuanceOf(in).reissue && in.inflationKeys && (*in.inflationKeys)[0] != 0x01;
             return HashP(Sha(committed ? in.inflationKeysRangeProof : Bytes{}));
         }},
        {"input_reissuance_blinding", "current_reissuance_blinding",
         [](const InDesc& in) { return MaybeOf(IssuanceOf(in).reissue, HashP(in.blindingNonce)); }},
        {"input_new_issuance_contract", "current_new_issuance_contract",
         [](const InDesc& in) {
             // The assetEntropy field is taken as the contract hash only for a new issuance; a
             // reissuance gives nothing here.
             const Issuance is = IssuanceOf(in);
             return MaybeOf(is.has && !is.reissue, HashP(in.assetEntropy));
         }},
        {"input_reissuance_entropy", "current_reissuance_entropy",
         [](const InDesc& in) {
             // The entropy comes from IssuanceOf and is present only for a reissuance. The
             // input_issuance_entropy row below expects it for both kinds.
             const Issuance is = IssuanceOf(in);
             return MaybeOf(is.reissue, HashP(is.reissue ? is.entropy : Filled(0)));
         }},
        {"input_issuance", nullptr,
         [](const InDesc& in) {
             // The value is a single bit, 0 for a new issuance and 1 for a reissuance, so an input
             // without an issuance gives a 0 tag and one padding cell.
             const Issuance is = IssuanceOf(in);
             return MaybeOf(is.has, Pattern().Bit(is.reissue));
         }},
        {"input_issuance_asset", nullptr,
         [](const InDesc& in) {
             // Filled(0) is never compared as content: with no issuance, only its 256-cell width
             // is used.
             const Issuance is = IssuanceOf(in);
             return MaybeOf(is.has, HashP(is.has ? is.assetId : Filled(0)));
         }},
        {"input_issuance_token", nullptr,
         [](const InDesc& in) {
             const Issuance is = IssuanceOf(in);
             return MaybeOf(is.has, HashP(is.has ? is.tokenId : Filled(0)));
         }},
        {"input_issuance_entropy", nullptr,
         [](const InDesc& in) {
             const Issuance is = IssuanceOf(in);
             return MaybeOf(is.has, HashP(is.has ? is.entropy : Filled(0)));
         }},
    };
    std::vector<bool> out;
    for (const Row& row : rows) {
        for (uint32_t i = 0; i < n; ++i) {
            const Pattern value = row.value(e.desc.ins[i]);
            // The current index stays 0 while the argument walks over the inputs, so an indexed
            // jet that used the environment's index would fail from input 1 on.
            const ExecEnv env = e.At(0);
            ASSERT_TRUE(CallJet(row.indexed, Index(i).bits, &env, &out)) << row.indexed;
            EXPECT_TRUE(Matches(out, Some(value))) << row.indexed << " input " << i;
            if (row.current) {
                const ExecEnv cur = e.At(i);
                ASSERT_TRUE(CallJet(row.current, {}, &cur, &out)) << row.current;
                EXPECT_TRUE(Matches(out, value)) << row.current << " input " << i;
            }
        }
        // Out of range: the indexed jet gives nothing and succeeds, the
        // current-input jet fails.
        const size_t size = row.value(e.desc.ins[0]).cells.size();
        // n is the first index past the end, and 0xffffffff is the largest one. The same number is
        // used as argument and as current index, so both forms are tried out of range.
        for (uint32_t i : {n, n + 1, 0xffffffffu}) {
            const ExecEnv env = e.At(i);
            ASSERT_TRUE(CallJet(row.indexed, Index(i).bits, &env, &out)) << row.indexed;
            EXPECT_TRUE(Matches(out, Nothing(size))) << row.indexed << " index " << i;
            if (row.current) { EXPECT_FALSE(CallJet(row.current, {}, &env, &out)) << row.current << " ix " << i; }
        }
    }
}

TEST(SimplicityFieldJets, Outputs)
{
    const Env e(RichTransaction());
    ASSERT_TRUE(e.tx);
    const ExecEnv env = e.At(0);
    const uint32_t n = (uint32_t)e.desc.outs.size();
    std::vector<bool> out;
    struct Row {
        const char* jet;
        std::function<Pattern(const OutDesc&)> value;
    };
    const std::vector<Row> rows = {
        {"output_asset", [](const OutDesc& o) { return ValueP(o.asset); }},
        {"output_amount", [](const OutDesc& o) { return ValueP(o.asset).Then(AmountP(o.value)); }},
        {"output_nonce", [](const OutDesc& o) { return MaybeOf(o.nonce.has_value(), o.nonce ? ValueP(o.nonce) : ValueP(ExplicitAsset(0))); }},
        {"output_script_hash", [](const OutDesc& o) { return HashP(Sha(o.script)); }},
        {"output_is_fee",
         [](const OutDesc& o) {
             // An output is a fee only if the script is empty and both the asset and the amount
             // are explicit.
             return Pattern().Bit(o.script.empty() && o.asset && (*o.asset)[0] == 0x01 && o.value && (*o.value)[0] == 0x01);
         }},
        {"output_surjection_proof",
         [](const OutDesc& o) { return HashP(Sha(o.asset && (*o.asset)[0] != 0x01 ? o.surjectionProof : Bytes{})); }},
        {"output_range_proof", [](const OutDesc& o) { return HashP(Sha(o.value && (*o.value)[0] != 0x01 ? o.rangeProof : Bytes{})); }},
    };
    for (const Row& row : rows) {
        for (uint32_t j = 0; j < n; ++j) {
            ASSERT_TRUE(CallJet(row.jet, Index(j).bits, &env, &out)) << row.jet;
            EXPECT_TRUE(Matches(out, Some(row.value(e.desc.outs[j])))) << row.jet << " output " << j;
        }
        // 0x80000000 would be negative as a signed index, so a signed comparison with n would
        // wrongly let it through.
        for (uint32_t j : {n, 0x80000000u, 0xffffffffu}) {
            ASSERT_TRUE(CallJet(row.jet, Index(j).bits, &env, &out)) << row.jet;
            EXPECT_TRUE(Matches(out, Nothing(row.value(e.desc.outs[0]).cells.size()))) << row.jet << " index " << j;
        }
    }
    // An explicit asset and amount 5 as written after the outer tag.
    TxDesc five;
    five.outs.push_back(OutDesc{ExplicitAsset(0x2a), ExplicitValue(5), std::nullopt, {0x51}, {}, {}});
    const Env f(five);
    const ExecEnv fenv = f.At(0);
    ASSERT_TRUE(CallJet("output_amount", Index(0).bits, &fenv, &out));
    // The widths are 1 cell for the present tag, 258 for the asset and 258 for the amount, 517 in
    // all, with the 5 in the last 64.
    EXPECT_TRUE(Matches(out, Pattern().Bit(true).Bit(true).Pad(1).Raw(Filled(0x2a)).Bit(true).Pad(193).U(5, 64)));
}

TEST(SimplicityFieldJets, NullData)
{
    const Env e(RichTransaction());
    const ExecEnv env = e.At(0);
    std::vector<bool> out;
    // The lambda returns a copy of out, so a result stays valid when the next call overwrites the
    // shared buffer.
    auto datum = [&](uint32_t j, uint32_t d) {
        EXPECT_TRUE(CallJet("output_null_datum", Cells().U(j, 32).U(d, 32).bits, &env, &out));
        return out;
    };
    // The result nests two options around a 259-cell entry. An outer 0 means the output is missing
    // or is not null data, and leaves 1 + 259 padding cells.
    const Pattern not_null = Nothing(260);
    // The outer tag is 1 and the inner one 0: the output is null data but has no entry at that
    // position.
    const Pattern no_entry = Some(Nothing(259));
    // A data push is a 0 tag, two bits for the kind of push and the 256-bit hash of the data, 259
    // cells in all.
    auto push = [](int kind, const Bytes& data) { return Some(Some(Pattern().Bit(false).U((uint64_t)kind, 2).Raw(Sha(data)))); };
    // Opcode entries use a 1 tag and need only 5 more cells, so 253 are padding. For 0x4f and 0x50
    // those 5 are a 0, three padding cells and one bit that tells the two apart.
    auto op_4f_50 = [](bool is_50) { return Some(Some(Pattern().Bit(true).Pad(253).Bit(false).Pad(3).Bit(is_50))); };
    // The four bits are the opcode minus 0x51, so 0x51 gives 0 and 0x60 gives 15.
    auto op_small = [](int value) { return Some(Some(Pattern().Bit(true).Pad(253).Bit(true).U((uint64_t)value, 4))); };
    struct Case {
        uint32_t j, d;
        Pattern expected;
    };
    // One bad element decides for the whole script: for outputs 5 and 7, even entry 0 answers with
    // the outer 0, not with a missing entry.
    const std::vector<Case> cases = {
        {3, 0, push(0, {0xab, 0xcd})},
        {3, 1, no_entry},
        {4, 0, op_small(0)}, // 0x51
        {5, 0, not_null},    // 0x61 is no push
        {6, 0, op_4f_50(false)},
        {6, 1, op_4f_50(true)},
        {6, 2, op_small(15)}, // 0x60
        {6, 3, push(1, {0xee})},
        {6, 4, push(2, {0xef})},
        {6, 5, push(3, {})},
        {6, 6, no_entry},
        {6, 0xffffffff, no_entry},
        {7, 0, not_null}, // the push runs past the end
        {8, 0, no_entry}, // 0x6a alone: null data without entries
        {8, 7, no_entry},
        {0, 0, not_null}, // an empty script
        {11, 0, not_null}, // out of range
        {0xffffffff, 0, not_null},
    };
    for (const Case& c : cases) EXPECT_TRUE(Matches(datum(c.j, c.d), c.expected)) << c.j << " " << c.d;
}

TEST(SimplicityFieldJets, TotalFeeSumsPerAssetAndWraps)
{
    std::vector<bool> out;
    // Asks for one asset's total and reads it back as a 64-bit number. An asset without fees gives
    // 0, not a failure.
    auto fee = [&](const Env& e, const Bytes& asset) {
        const ExecEnv env = e.At(0);
        EXPECT_TRUE(CallJet("total_fee", Cells().Raw(asset).bits, &env, &out));
        return Reader{out}.U(64);
    };
    const Env e(RichTransaction());
    EXPECT_EQ(fee(e, Filled(0x11)), 7u); // 3 + 4; the null-data output of A is no fee
    EXPECT_EQ(fee(e, Filled(0x01)), 5u);
    EXPECT_EQ(fee(e, Filled(0x55)), 0u); // only a confidential output has it
    EXPECT_EQ(fee(e, Filled(0x00)), 0u);
    EXPECT_EQ(fee(e, Filled(0xff)), 0u);

    // Sums wrap modulo 2^64; many assets are all found by the search.
    TxDesc t;
    for (int k = 0; k < 40; ++k) {
        OutDesc o;
        // 37 and 40 share no factor, so the 40 assets are all different and are not stored in
        // sorted order: k = 0, 1, 2 give 0x80, 0xa5, 0xa2.
        o.asset = ExplicitAsset((unsigned char)(0x80 + (k * 37) % 40));
        o.value = ExplicitValue(k == 0 ? 0xffffffffffffffffull : (uint64_t)k);
        // The empty script is what makes each of these explicit outputs a fee.
        o.script = {};
        t.outs.push_back(o);
    }
    // Repeats the asset of output 0 at the far end of the list, so its two amounts must be brought
    // together across 39 others.
    t.outs.push_back(t.outs[0]);
    t.outs.back().value = ExplicitValue(2);
    const Env w(t);
    EXPECT_EQ(fee(w, Filled(0x80)), 1u); // 2^64 - 1 + 2
    // Each remaining asset occurs once, with amount k, so a lookup that hit a neighbour would
    // return a different number.
    for (int k = 1; k < 40; ++k) EXPECT_EQ(fee(w, Filled((unsigned char)(0x80 + (k * 37) % 40))), (uint64_t)k) << k;
}

TEST(SimplicityFieldJets, TransactionWideValues)
{
    const Env e(RichTransaction());
    std::vector<bool> out;
    // ix is the current input index, which only the current_index lines set.
    auto value = [&](const char* jet, uint32_t ix = 0) {
        const ExecEnv env = e.At(ix);
        EXPECT_TRUE(CallJet(jet, {}, &env, &out)) << jet;
        return out;
    };
    EXPECT_TRUE(Matches(value("version"), Pattern().U(2, 32)));
    EXPECT_TRUE(Matches(value("lock_time"), Pattern().U(777, 32)));
    EXPECT_TRUE(Matches(value("num_inputs"), Pattern().U(4, 32)));
    EXPECT_TRUE(Matches(value("num_outputs"), Pattern().U(11, 32)));
    EXPECT_TRUE(Matches(value("current_index", 2), Pattern().U(2, 32)));
    EXPECT_TRUE(Matches(value("current_index", 99), Pattern().U(99, 32))); // even out of range
    EXPECT_TRUE(Matches(value("genesis_block_hash"), HashP(e.genesis)));
    EXPECT_TRUE(Matches(value("transaction_id"), HashP(e.desc.txid)));
    EXPECT_TRUE(Matches(value("tapleaf_version"), Pattern().U(0xbe, 8))); // control block byte 0xbf
    EXPECT_TRUE(Matches(value("internal_key"), HashP(Filled(0x42))));
    EXPECT_TRUE(Matches(value("script_cmr"), HashP(e.cmr)));
    // Takes the environment as a parameter because the last check uses a second one with another
    // control block.
    auto path = [&](const Env& env_of, uint8_t k) {
        const ExecEnv env = env_of.At(0);
        EXPECT_TRUE(CallJet("tappath", Cells().U(k, 8).bits, &env, &out));
        return out;
    };
    // The default control block carries two path hashes, 0x01 repeated and then 0x02 repeated.
    // Index 2 is the first past the end, and 255 is the largest the 8-bit argument can hold.
    EXPECT_TRUE(Matches(path(e, 0), Some(HashP(Filled(0x01)))));
    EXPECT_TRUE(Matches(path(e, 1), Some(HashP(Filled(0x02)))));
    EXPECT_TRUE(Matches(path(e, 2), Nothing(256)));
    EXPECT_TRUE(Matches(path(e, 255), Nothing(256)));
    // A control block of 33 bytes has no path hashes, so already index 0 gives nothing.
    const Env root(RichTransaction(), Cat({{0xbe}, Filled(0x42)})); // a leaf at the tree's root
    EXPECT_TRUE(Matches(path(root, 0), Nothing(256)));
}

TEST(SimplicityFieldJets, LockTimes)
{
    // The last four fields are the expected absolute height and time and the expected relative
    // distance and duration. A lock that does not apply is expected as 0.
    struct Case {
        const char* what;
        uint32_t version, lockTime;
        std::vector<uint32_t> sequences;
        bool final_;
        uint32_t height, time;
        uint16_t distance, duration;
    };
    // Lock times below 500000000 are heights, the rest are times, and all sequences at 0xffffffff
    // switch both off. Relative locks need version 2 or more and bit 31 clear. Bit 22 then selects
    // time, the low 16 bits are the value, and the largest per kind counts: 0x00400003, 0x00400002
    // and 7 give duration 3 and distance 7. With no inputs, final holds trivially.
    const std::vector<Case> cases = {
        {"height just below the threshold", 2, 499999999, {0xfffffffe}, false, 499999999, 0, 0, 0},
        {"time at the threshold", 2, 500000000, {0xfffffffe}, false, 0, 500000000, 0, 0},
        {"final", 2, 100, {0xffffffff, 0xffffffff}, true, 0, 0, 0, 0},
        {"relative heights", 2, 0, {5, 10}, false, 0, 0, 10, 0},
        {"relative heights under version 1", 1, 0, {5, 10}, false, 0, 0, 0, 0},
        {"bit 31 set: no relative lock", 2, 0, {0x80000010}, false, 0, 0, 0, 0},
        {"relative time", 2, 0, {0x00400003, 0x00400002, 7}, false, 0, 0, 7, 3},
        {"version compared unsigned", 0x80000000u, 0, {0x00400009}, false, 0, 0, 0, 9},
        {"no inputs", 2, 12, {}, true, 0, 0, 0, 0},
    };
    std::vector<bool> out;
    for (const Case& c : cases) {
        TxDesc t;
        t.version = c.version;
        t.lockTime = c.lockTime;
        for (uint32_t s : c.sequences) {
            InDesc in;
            in.sequence = s;
            t.ins.push_back(in);
        }
        const Env e(t);
        const ExecEnv env = e.At(0);
        ASSERT_TRUE(CallJet("tx_is_final", {}, &env, &out));
        // The answer is a single cell.
        EXPECT_EQ(out[0], c.final_) << c.what;
        ASSERT_TRUE(CallJet("tx_lock_height", {}, &env, &out));
        EXPECT_EQ(Reader{out}.U(32), c.height) << c.what;
        ASSERT_TRUE(CallJet("tx_lock_time", {}, &env, &out));
        EXPECT_EQ(Reader{out}.U(32), c.time) << c.what;
        ASSERT_TRUE(CallJet("tx_lock_distance", {}, &env, &out));
        EXPECT_EQ(Reader{out}.U(16), c.distance) << c.what;
        ASSERT_TRUE(CallJet("tx_lock_duration", {}, &env, &out));
        EXPECT_EQ(Reader{out}.U(16), c.duration) << c.what;
        // Each check holds exactly up to its value.
        struct Check {
            const char* jet;
            uint64_t value;
            int width;
        };
        // Each check jet is tried at 0, at the value, one above it and at the top of its range. It
        // must succeed for the first two and fail beyond the value.
        for (const Check& k : {Check{"check_lock_height", c.height, 32}, Check{"check_lock_time", c.time, 32},
                               Check{"check_lock_distance", c.distance, 16}, Check{"check_lock_duration", c.duration, 16}}) {
            const uint64_t top = k.width == 32 ? 0xffffffffull : 0xffffull;
            EXPECT_TRUE(CallJet(k.jet, Cells().U(0, k.width).bits, &env, &out)) << k.jet << " " << c.what;
            EXPECT_TRUE(CallJet(k.jet, Cells().U(k.value, k.width).bits, &env, &out)) << k.jet << " " << c.what;
            // At the top of the range, value + 1 would not fit the width and would be cut to 0, so
            // the step is skipped there.
            if (k.value < top) { EXPECT_FALSE(CallJet(k.jet, Cells().U(k.value + 1, k.width).bits, &env, &out)) << k.jet << " " << c.what; }
            EXPECT_EQ(CallJet(k.jet, Cells().U(top, k.width).bits, &env, &out), k.value == top) << k.jet << " " << c.what;
        }
    }
}

/** Random transactions and taproot leaves, random indexes: every field jet
 *  succeeds or fails as the selection rules say and writes exactly its
 *  target's cells. */
TEST(SimplicityFieldJets, RandomEnvironmentsAndIndexes)
{
    std::mt19937_64 rng(0x6a65747321ull);
    // True once in every in calls on average; in must not be 0.
    auto coin = [&](int in) { return rng() % (uint64_t)in == 0; };
    std::vector<std::string> names;
    for (size_t i = 0; i < jetCount(); ++i) {
        if (jetInfo(i).code[0] != '1') continue;
        // Takes the names from the jet table instead of listing them, so an introspection jet
        // added there is picked up here too.
        if (quillon_jets::findIntrospectionJet(jetInfo(i).name)) names.push_back(jetInfo(i).name);
    }
    // Guards the filter above: if it matched few or no names, the loops below would pass without
    // testing much.
    ASSERT_GE(names.size(), 90u);
    std::vector<bool> out;
    for (int iter = 0; iter < 60; ++iter) {
        const TxDesc t = RandomTransaction(rng);
        const size_t ins = t.ins.size();
        // A version byte and a key, then zero to three path hashes of 32 bytes each.
        Bytes control(33 + 32 * (rng() % 4));
        for (auto& c : control) c = (unsigned char)rng();
        const Env e(t, control);
        ASSERT_TRUE(e.tx && e.tap);
        for (const std::string& name : names) {
            const JetInfo* info = FindJet(name);
            Cells in;
            const size_t cells = SourceCells(*info);
            for (size_t k = 0; k < cells; ++k) in.Bit(rng() & 1);
            // Indexes near the ends of the ranges, most of the time.
            if (cells >= 32 && cells <= 64 && coin(2)) {
                // Either 0 to 5 or one of the three largest values, so both ends of the range are
                // visited.
                const uint32_t near = coin(2) ? (uint32_t)(rng() % 6) : (uint32_t)(0xffffffff - rng() % 3);
                // Overwrites the first 32 cells, high bit first, and leaves what follows random.
                for (int b = 0; b < 32; ++b) in.bits[(size_t)b] = (near >> (31 - b)) & 1;
            }
            // Two times in three the current input is 0 to 5; otherwise it is any 32-bit number,
            // nearly always out of range.
            const uint32_t ix = coin(3) ? (uint32_t)rng() : (uint32_t)(rng() % 6);
            const ExecEnv env = e.At(ix);
            const bool ok = CallJet(name, in.bits, &env, &out);
            // current_index is left out because it just returns the index and succeeds even out of
            // range.
            const bool current = name.rfind("current_", 0) == 0 && name != "current_index";
            if (current) { EXPECT_EQ(ok, ix < ins) << name; }
            // For the names listed here other than the current-input ones, the outcome depends on
            // the random source cells, so neither success nor failure is asserted. All the
            // remaining jets must succeed on whatever they are given.
            const bool may_fail = current || name.rfind("check_lock_", 0) == 0 || name == "outpoint_hash" || name == "asset_amount_hash" ||
                                  name == "nonce_hash" || name == "annex_hash" || name == "build_taptweak";
            if (!may_fail) { EXPECT_TRUE(ok) << name; }
        }
    }
}

} // namespace
