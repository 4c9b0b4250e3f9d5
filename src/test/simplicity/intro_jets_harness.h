// Test harness of the introspection jets: a transaction described by its
// stored bytes, built into the interpreter's records through
// buildSimplicityTx and buildTapEnv; a jet called through the jet table with
// the calling convention, its input given as cells and its output read back
// as cells; and the cell counts of every jet's source and target types taken
// from the catalogue's primitive types.
#ifndef KORVANE_TEST_SIMPLICITY_INTRO_JETS_HARNESS_H
#define KORVANE_TEST_SIMPLICITY_INTRO_JETS_HARNESS_H

#include <simplicity/alloc.h>
#include <simplicity/frame.h>
#include <simplicity/quillon/env.h>
#include <simplicity/quillon/exec.h>
#include <simplicity/quillon/jets.h>
#include <simplicity/type.h>
#include <test/simplicity/program_writer.h>

#include <crypto/sha256.h>
#include <issuance.h>
#include <primitives/transaction.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace intro_test {

using Bytes = std::vector<unsigned char>;

// A single SHA-256 pass, not the double hash used for transaction ids. An empty input is hashed
// like any other.
inline Bytes Sha(const Bytes& b)
{
    Bytes out(32);
    CSHA256().Write(b.data(), b.size()).Finalize(out.data());
    return out;
}
inline Bytes Filled(unsigned char b, size_t n = 32) { return Bytes(n, b); }
inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes BE32(uint32_t v) { return {(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8), (unsigned char)v}; }
// Builds the 33-byte shape shared by committed assets, amounts and nonces: Commitment(0x09, 0x33)
// is 09 followed by 32 bytes of 33. Nothing checks that the bytes encode a curve point.
inline Bytes Commitment(unsigned char prefix, unsigned char fill)
{
    Bytes b(33, fill);
    b[0] = prefix;
    return b;
}
inline Bytes ExplicitAsset(unsigned char fill) { return Commitment(0x01, fill); }
// Nine bytes, the prefix 01 and then the amount with its highest byte first: 1000 becomes 01 00 00
// 00 00 00 00 03 e8.
inline Bytes ExplicitValue(uint64_t v)
{
    Bytes b{0x01};
    for (int i = 7; i >= 0; --i) b.push_back((unsigned char)(v >> (8 * i)));
    return b;
}

/** One input as stored: optional fields absent when empty. */
struct InDesc {
    Bytes prevTxid = Filled(0xa0);
    uint32_t prevIx{0};
    uint32_t sequence{0xffffffff};
    std::optional<Bytes> annex; // without its leading 0x50
    std::optional<Bytes> pegin;
    // IssuanceOf compares this with 32 zero bytes: equal means a new issuance, different means a
    // reissuance.
    Bytes blindingNonce = Filled(0);
    // Holds the contract hash for a new issuance but the finished entropy for a reissuance, so
    // IssuanceOf hashes it with the outpoint only in the first case.
    Bytes assetEntropy = Filled(0);
    // With both of these absent the input issues nothing; either one alone is enough to make it an
    // issuance.
    std::optional<Bytes> amount, inflationKeys;
    Bytes amountRangeProof, inflationKeysRangeProof;
    std::optional<Bytes> asset = ExplicitAsset(0x11), value = ExplicitValue(1);
    Bytes scriptPubKey{0x51, 0x20};
};

struct OutDesc {
    std::optional<Bytes> asset = ExplicitAsset(0x11), value = ExplicitValue(1), nonce;
    Bytes script{0x51};
    Bytes surjectionProof, rangeProof;
};

struct TxDesc {
    Bytes txid = Filled(0x7d);
    uint32_t version{2}, lockTime{0};
    std::vector<InDesc> ins;
    std::vector<OutDesc> outs;
};

// The records come from buildSimplicityTx, so the smart pointer must hand them to freeSimplicityTx
// and not to plain delete.
struct TxDeleter {
    void operator()(SimplicityTx* tx) const { freeSimplicityTx(tx); }
};
struct TapDeleter {
    void operator()(TapEnv* t) const { freeTapEnv(t); }
};
using TxPtr = std::unique_ptr<SimplicityTx, TxDeleter>;
using TapPtr = std::unique_ptr<TapEnv, TapDeleter>;

// Borrows the vector's memory, so the vector must stay alive and unresized while the buffer is in
// use. An empty vector is passed as a null pointer with length 0.
inline RawBuffer Buf(const Bytes& b) { return RawBuffer{b.empty() ? nullptr : b.data(), (uint32_t)b.size()}; }
// Passes on a bare pointer without a length, so a present field must already be as long as its
// kind requires. An absent field becomes null.
inline const unsigned char* Opt(const std::optional<Bytes>& b) { return b ? b->data() : nullptr; }

inline TxPtr Build(const TxDesc& desc)
{
    // Sized once before the loop, because r.annex keeps the address of an element; growing the
    // vector later would move the elements and leave those pointers dangling.
    std::vector<RawBuffer> annexes(desc.ins.size());
    std::vector<RawTxInput> ins(desc.ins.size());
    for (size_t i = 0; i < desc.ins.size(); ++i) {
        const InDesc& s = desc.ins[i];
        RawTxInput& r = ins[i];
        // A present but empty annex still sets r.annex, to a buffer of length 0, which keeps it
        // distinct from an input that has no annex.
        if (s.annex) {
            annexes[i] = Buf(*s.annex);
            r.annex = &annexes[i];
        }
        r.prevTxid = s.prevTxid.data();
        r.pegin = Opt(s.pegin);
        r.blindingNonce = s.blindingNonce.data();
        r.assetEntropy = s.assetEntropy.data();
        r.amount = Opt(s.amount);
        r.inflationKeys = Opt(s.inflationKeys);
        r.amountRangeProof = Buf(s.amountRangeProof);
        r.inflationKeysRangeProof = Buf(s.inflationKeysRangeProof);
        r.asset = Opt(s.asset);
        r.value = Opt(s.value);
        r.scriptPubKey = Buf(s.scriptPubKey);
        r.prevIx = s.prevIx;
        r.sequence = s.sequence;
    }
    std::vector<RawTxOutput> outs(desc.outs.size());
    for (size_t j = 0; j < desc.outs.size(); ++j) {
        const OutDesc& s = desc.outs[j];
        outs[j].asset = Opt(s.asset);
        outs[j].value = Opt(s.value);
        outs[j].nonce = Opt(s.nonce);
        outs[j].scriptPubKey = Buf(s.script);
        outs[j].surjectionProof = Buf(s.surjectionProof);
        outs[j].rangeProof = Buf(s.rangeProof);
    }
    RawTx raw;
    raw.txid = desc.txid.data();
    // With no inputs or outputs the array pointer is null and the count is 0, so the count has to
    // be consulted before the pointer.
    raw.inputs = ins.empty() ? nullptr : ins.data();
    raw.outputs = outs.empty() ? nullptr : outs.data();
    raw.numInputs = (uint32_t)ins.size();
    raw.numOutputs = (uint32_t)outs.size();
    raw.version = desc.version;
    raw.lockTime = desc.lockTime;
    return TxPtr(buildSimplicityTx(&raw));
}

// The path length follows from the control block's size: 33 bytes for the leading byte and the
// key, then 32 for each path step. Env's default block has 97 bytes, hence (97 - 33) / 32 = 2. A
// block under 33 bytes would wrap the unsigned subtraction.
inline TapPtr BuildTap(const Bytes& control, const Bytes& cmr)
{
    RawTapEnv raw{control.data(), cmr.data(), (uint8_t)((control.size() - 33) / 32)};
    return TapPtr(buildTapEnv(&raw));
}

inline Sha256Midstate Words(const Bytes& b)
{
    Sha256Midstate m;
    sha256FromBytes(&m, b.data());
    return m;
}

// The environment only points at tx and tap, so both must outlive it. The genesis hash has to be
// set before computeSigAllHash, which reads it through its address, and ix goes into that call
// too, so an environment for one input cannot be reused for another by changing ix alone.
inline ExecEnv MakeEnv(const SimplicityTx* tx, const TapEnv* tap, const Bytes& genesis, uint32_t ix)
{
    ExecEnv env;
    env.tx = tx;
    env.taproot = tap;
    env.genesisHash = Words(genesis);
    env.sigAllHash = computeSigAllHash(&env.genesisHash, tx, tap, ix);
    env.ix = ix;
    return env;
}

/** Cells of a jet's input, most significant bit first. */
struct Cells {
    std::vector<bool> bits;
    Cells& Bit(bool b)
    {
        bits.push_back(b);
        return *this;
    }
    // Appends the low w bits of v, starting with bit w - 1: U(5, 3) adds 1, 0, 1. The width may be
    // at most 64, the size of v.
    Cells& U(uint64_t v, int w)
    {
        for (int i = w - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
        return *this;
    }
    // Fills the cells of a branch that is not taken, so that values of a sum type keep the same
    // width whichever side they are on.
    Cells& Zeros(size_t n)
    {
        bits.insert(bits.end(), n, false);
        return *this;
    }
    Cells& Raw(const Bytes& b)
    {
        for (unsigned char c : b) U(c, 8);
        return *this;
    }
    Cells& Append(const std::vector<bool>& more)
    {
        bits.insert(bits.end(), more.begin(), more.end());
        return *this;
    }
    /** A SHA-256 context: pending bytes (< 64), block count, chaining words. */
    Cells& Context(const Bytes& pending, uint64_t blocks, const uint32_t (&words)[8])
    {
        // Splits the pending bytes by the binary digits of their count, largest block first. For
        // 37 bytes = 32 + 4 + 1 the blocks of 32, 4 and 1 are present and take bytes 0 to 31, 32
        // to 35 and 36; at marks where the next block starts.
        size_t at = 0;
        for (int i = 5; i >= 0; --i) {
            const size_t block = (size_t)1 << i;
            if (pending.size() & block) {
                Bit(true);
                Raw(Bytes(pending.begin() + (ptrdiff_t)at, pending.begin() + (ptrdiff_t)(at + block)));
                at += block;
            } else {
                // An absent block still occupies its cells. The context is therefore 830 cells for
                // each count of pending bytes: 6 flags, 8 * 63 = 504 data cells, 64 for the block
                // count and 256 for the chaining words.
                Bit(false).Zeros(8 * block);
            }
        }
        U(blocks, 64);
        for (uint32_t w : words) U(w, 32);
        return *this;
    }
};

/** A cursor over a jet's output cells. */
struct Reader {
    // Held by reference, so the vector of cells must outlive the reader and a temporary must not
    // be passed.
    const std::vector<bool>& bits;
    size_t at{0};
    // vector::at throws past the end, so reading more cells than the jet produced stops the test
    // instead of yielding stray bits.
    bool Bit() { return bits.at(at++); }
    uint64_t U(int w)
    {
        uint64_t v = 0;
        for (int i = 0; i < w; ++i) v = (v << 1) | (Bit() ? 1 : 0);
        return v;
    }
    // Moves without a bounds check: n must not exceed Left(), whose unsigned difference would
    // otherwise wrap to a huge number.
    void Skip(size_t n) { at += n; }
    Bytes Raw(size_t n)
    {
        Bytes out;
        for (size_t i = 0; i < n; ++i) out.push_back((unsigned char)U(8));
        return out;
    }
    Bytes Hash() { return Raw(32); }
    size_t Left() const { return bits.size() - at; }
};

/** Cell counts of every primitive type of the catalogue. */
inline const std::vector<TypeNode>& PrimitiveTypes()
{
    // Built on first use and kept for the rest of the run, since every cell count lookup goes
    // through it.
    static const std::vector<TypeNode> dag = [] {
        TypeVariable* vars = nullptr;
        size_t w256 = 0, fresh = 0;
        buildPrimitiveTypeVars(&vars, &w256, &fresh, 0);
        std::vector<TypeNode> d(PRIMITIVE_TYPE_COUNT);
        for (size_t i = 0; i < PRIMITIVE_TYPE_COUNT; ++i) {
            d[i] = TypeNode{};
            d[i].kind = vars[i].bound.kind;
            if (d[i].kind != ONE) {
                // Turns the pointers to component variables into array indexes by subtracting the
                // base address. This has to happen while vars is still allocated.
                d[i].typeArg[0] = (size_t)(vars[i].bound.arg[0] - vars);
                d[i].typeArg[1] = (size_t)(vars[i].bound.arg[1] - vars);
            }
        }
        simplicityFree(vars);
        // The nodes above carry only kinds and component indexes; bitSize, which SourceCells and
        // TargetCells read, is available after this call.
        analyseTypes(d.data(), d.size());
        return d;
    }();
    return dag;
}

// A linear search by name. The optional index is what jetFunction needs to reach the
// implementation of the same entry; on an unknown name the result is null and *ix is left
// unchanged.
inline const JetInfo* FindJet(const std::string& name, size_t* ix = nullptr)
{
    for (size_t i = 0; i < jetCount(); ++i) {
        if (name == jetInfo(i).name) {
            if (ix) *ix = i;
            return &jetInfo(i);
        }
    }
    return nullptr;
}

inline size_t SourceCells(const JetInfo& j) { return PrimitiveTypes()[j.sourceIx].bitSize; }
inline size_t TargetCells(const JetInfo& j) { return PrimitiveTypes()[j.targetIx].bitSize; }

/** Calls the jet of that name from the table on `in` (which must fill its
 *  source type) with env. On success checks that it wrote exactly its
 *  target's cells and returns them in *out. The read frame the jet is given
 *  starts a few cells into its slice, as it does inside a larger value. */
inline bool CallJet(const std::string& name, const std::vector<bool>& in, const ExecEnv* env, std::vector<bool>* out)
{
    size_t ix = 0;
    const JetInfo* info = FindJet(name, &ix);
    // The ASSERT_ macros work only in functions returning void, so a failed check is recorded here
    // and the explicit return below prevents the null dereference.
    EXPECT_NE(info, nullptr) << name;
    if (!info) return false;
    JetFunction jet = jetFunction(ix);
    EXPECT_NE(jet, nullptr) << name;
    if (!jet) return false;
    EXPECT_EQ(in.size(), SourceCells(*info)) << name;
    const size_t lead = 3;
    const size_t inCells = lead + in.size();
    std::vector<UWORD> src(roundUWord(inCells) + 1, 0);
    Frame w = initWriteFrame(inCells, src.data());
    // The three leading cells are filled with 1, 0, 1, so a jet that reads from the start of the
    // slice instead of its frame's cursor gets shifted, wrong input.
    writeBits64(&w, 0x5, (int)lead);
    for (bool b : in) writeBit(&w, b);
    // Both frames cover the same cells, but the write frame is set up from the first word of the
    // slice and the read frame from the address just past its last used word.
    Frame r = initReadFrame(inCells, src.data() + roundUWord(inCells));
    advanceBits(&r, lead);
    const size_t outCells = TargetCells(*info);
    // Room after the output, as when the jet fills the first half of a pair.
    const size_t tail = 5;
    // The buffer starts out non-zero, so zeros in the result have to be written by the jet and do
    // not come from cleared memory.
    std::vector<UWORD> dst(roundUWord(outCells + tail) + 1, 0xffff);
    Frame o = initWriteFrame(outCells + tail, dst.data());
    // The read frame goes in by value and the write frame by address, which lets the caller see
    // how far the jet wrote. A failing jet is an ordinary outcome, not a test failure, and leaves
    // *out as it was.
    if (!jet(&o, r, env)) return false;
    // The offset of a write frame counts the cells still to be written. For a target of 33 cells
    // it starts at 38 and must end at 5.
    EXPECT_EQ(o.offset, tail) << name << ": wrote other than its target's cells";
    Frame back = initReadFrame(outCells + tail, dst.data() + roundUWord(outCells + tail));
    out->clear();
    for (size_t i = 0; i < outCells; ++i) out->push_back(readBit(&back));
    return true;
}

/** A jet node of the program encoding from its code, e.g. "1-4-21". */
inline void WriteJet(ProgramWriter& w, const std::string& code)
{
    w.Text("11");
    size_t at = 0;
    bool first = true;
    // For "1-4-21", of length 6, the parts start at 0, 2 and 4; after the last one at becomes 7
    // and the loop ends.
    while (at <= code.size()) {
        size_t dash = code.find('-', at);
        if (dash == std::string::npos) dash = code.size();
        const uint64_t n = std::stoull(code.substr(at, dash - at));
        if (first) {
            // The first number is written as a raw bit, because it can be 0, which the encoding of
            // positive integers cannot express.
            w.Bit(n == 1);
            first = false;
        } else {
            w.PositiveInteger(n);
        }
        at = dash + 1;
    }
}

inline std::string JetCode(const std::string& name)
{
    const JetInfo* j = FindJet(name);
    return j ? j->code : "";
}

// The bytes go over in stored order, without the reversal applied when a uint256 is printed as
// hex.
inline uint256 U256(const Bytes& b) { return uint256(b); }
inline Bytes ToBytes(const uint256& u) { return Bytes(u.begin(), u.end()); }

/** Issuance facts of a stored input, worked out from the chain's own derivations. */
struct Issuance {
    bool has{false}, reissue{false};
    Bytes entropy, assetId, tokenId;
};

inline Issuance IssuanceOf(const InDesc& in)
{
    Issuance r;
    r.has = in.amount || in.inflationKeys;
    if (!r.has) return r;
    r.reissue = in.blindingNonce != Filled(0);
    uint256 entropy;
    if (r.reissue) {
        entropy = U256(in.assetEntropy);
    } else {
        // A new issuance derives its entropy from the outpoint it spends and the contract hash, so
        // two inputs with the same contract still get different assets. A reissuance skips this,
        // since it stores the result of the first derivation.
        GenerateAssetEntropy(entropy, COutPoint(U256(in.prevTxid), in.prevIx), U256(in.assetEntropy));
    }
    r.entropy = ToBytes(entropy);
    CAsset asset, token;
    CalculateAsset(asset, entropy);
    // The token id depends on whether the issued amount is confidential. An issuance with
    // inflation keys alone has no amount and counts as not confidential; input d of
    // RichTransaction, with prefix 08, counts as confidential.
    const bool confidential = in.amount && (*in.amount)[0] != 0x01;
    CalculateReissuanceToken(token, entropy, confidential);
    r.assetId = ToBytes(asset.id);
    r.tokenId = ToBytes(token.id);
    return r;
}

/** A transaction with every kind of input and output field. */
inline TxDesc RichTransaction()
{
    TxDesc t;
    t.version = 2;
    t.lockTime = 777;
    InDesc a; // a new issuance of an explicit amount, with an annex
    a.prevTxid = Filled(0xa0);
    a.prevIx = 3;
    // BIP 68 reads bit 22 as a choice of unit: with it set this is a relative lock of 16 steps of
    // 512 seconds, while input b, with the bit clear, waits 16 blocks.
    a.sequence = 0x00400010;
    a.annex = Bytes{0xaa, 0xbb};
    a.assetEntropy = Filled(0xc0); // the contract hash
    a.amount = ExplicitValue(1000);
    a.asset = ExplicitAsset(0x11);
    a.value = ExplicitValue(100);
    a.scriptPubKey = Cat({{0x51, 0x20}, Filled(0x42)});
    InDesc b; // a reissuance of a committed amount
    b.prevTxid = Filled(0xa1);
    b.prevIx = 1;
    b.sequence = 0x00000010;
    b.blindingNonce = Filled(0x0b);
    b.assetEntropy = Filled(0xe0);
    b.amount = Commitment(0x09, 0x33);
    b.amountRangeProof = {1, 2, 3};
    b.asset = Commitment(0x0a, 0x44);
    b.value = Commitment(0x09, 0x45);
    b.scriptPubKey = {0x00, 0x14, 0x01};
    InDesc c; // a peg-in without issuance, spending an output of no stored amount
    c.prevTxid = Filled(0xa2);
    c.prevIx = 0;
    c.sequence = 0xfffffffe;
    c.pegin = Filled(0x9e);
    // The default value is an explicit 1, so it has to be removed to get an input with no stored
    // amount; the default asset stays.
    c.value.reset();
    InDesc d; // a new confidential issuance with confidential inflation keys
    d.prevTxid = Filled(0xa3);
    d.prevIx = 7;
    d.assetEntropy = Filled(0xc1);
    d.amount = Commitment(0x08, 0x21);
    d.inflationKeys = Commitment(0x09, 0x22);
    d.amountRangeProof = {4, 4};
    d.inflationKeysRangeProof = {5, 5, 5};
    t.ins = {a, b, c, d};

    auto out = [](std::optional<Bytes> asset, std::optional<Bytes> value, Bytes script) {
        OutDesc o;
        o.asset = std::move(asset);
        o.value = std::move(value);
        o.script = std::move(script);
        return o;
    };
    // An empty script with an explicit amount makes a fee. Outputs 0 and 2 share an asset, so its
    // fees add up to 3 + 4 = 7, while output 1 contributes 5 to a different asset.
    t.outs.push_back(out(ExplicitAsset(0x11), ExplicitValue(3), {}));            // 0 fee in A
    t.outs.push_back(out(ExplicitAsset(0x01), ExplicitValue(5), {}));            // 1 fee in B
    t.outs.push_back(out(ExplicitAsset(0x11), ExplicitValue(4), {}));            // 2 fee in A
    t.outs.push_back(out(ExplicitAsset(0x11), ExplicitValue(1), {0x6a, 0x02, 0xab, 0xcd})); // 3
    OutDesc conf = out(Commitment(0x0b, 0x55), Commitment(0x08, 0x66), {0x6a, 0x51});     // 4
    conf.nonce = Commitment(0x03, 0x77);
    conf.surjectionProof = {4, 5};
    conf.rangeProof = {6, 7, 8, 9};
    t.outs.push_back(conf);
    // Opcode 61 after the return opcode is a no-op and not a push, so this script breaks the
    // null-data form although it begins like one.
    OutDesc not_null = out(ExplicitAsset(0x01), ExplicitValue(2), {0x6a, 0x61}); // 5
    not_null.nonce = ExplicitAsset(0x78);
    not_null.rangeProof = {1}; // explicit amount: not hashed
    t.outs.push_back(not_null);
    // After the return opcode come 4f, 50 and 60, which carry no data, then pushes with a length
    // of one, two and four bytes: ee, ef and an empty one. The longer lengths are little-endian,
    // as in 4d 01 00.
    t.outs.push_back(out(ExplicitAsset(0x11), ExplicitValue(0),
                         {0x6a, 0x4f, 0x50, 0x60, 0x4c, 0x01, 0xee, 0x4d, 0x01, 0x00, 0xef, 0x4e, 0x00, 0x00, 0x00, 0x00})); // 6
    // The push announces five bytes and only one follows.
    t.outs.push_back(out(ExplicitAsset(0x11), ExplicitValue(0), {0x6a, 0x4c, 0x05, 0x01})); // 7 cut short
    t.outs.push_back(out(ExplicitAsset(0x11), ExplicitValue(0), {0x6a}));                    // 8
    t.outs.push_back(out(ExplicitAsset(0x11), Commitment(0x09, 0x10), {}));                  // 9 not a fee
    t.outs.push_back(out(std::nullopt, std::nullopt, {0x51}));                               // 10 nothing stored
    return t;
}

// The order of the members matters, as they are initialised in the order of declaration: tx is
// built from desc, and tap from cmr and control, so each source must stand before what is built
// from it.
struct Env {
    TxDesc desc;
    TxPtr tx;
    Bytes cmr = Filled(0xc3);
    Bytes control;
    TapPtr tap;
    Bytes genesis = Filled(0x9f);
    explicit Env(TxDesc s, Bytes control_block = Cat({{0xbf}, Filled(0x42), Filled(0x01), Filled(0x02)}))
        : desc(std::move(s)), tx(Build(desc)), control(std::move(control_block)), tap(BuildTap(control, cmr))
    {
    }
    // The result points into this object, so it must not be used after the Env is gone.
    ExecEnv At(uint32_t ix) const { return MakeEnv(tx.get(), tap.get(), genesis, ix); }
};


/** A transaction of up to three inputs and outputs with random fields,
 *  random confidential prefixes and scripts near the null-data rules. */
inline TxDesc RandomTransaction(std::mt19937_64& rng)
{
    // True about once in n draws. All choices come from the one generator, so a seed reproduces a
    // transaction, and adding or moving a draw changes all that follows it.
    auto coin = [&](int in) { return rng() % (uint64_t)in == 0; };
    auto bytes = [&](size_t n) {
        Bytes b(n);
        for (auto& c : b) c = (unsigned char)rng();
        return b;
    };
    auto value = [&](size_t body) -> std::optional<Bytes> {
        if (coin(5)) return std::nullopt;
        Bytes b = bytes(1 + body);
        if (coin(2)) b[0] = 0x01;
        // With a body of 8 the nine random bytes are extended by 24 zeros to 33; with a body of 32
        // the length is right already. A random prefix that happens to be 01 keeps the explicit
        // length.
        if (b[0] != 0x01) b.resize(33); // a commitment always has 32 bytes
        return b;
    };
    // Next to the empty script and a lone return opcode, these have a push with its length byte
    // missing, a push announcing 2^32 - 1 bytes with none following, and a well-formed sequence of
    // pushes.
    const std::vector<Bytes> scripts = {{}, {0x6a}, {0x6a, 0x4c}, {0x6a, 0x4e, 0xff, 0xff, 0xff, 0xff}, {0x6a, 0x01, 0x02, 0x51, 0x60}};
    TxDesc t;
    t.version = (uint32_t)rng();
    t.lockTime = (uint32_t)rng();
    t.txid = bytes(32);
    // Zero to three of each, so transactions without inputs or without outputs occur as well.
    const size_t ins = rng() % 4, outs = rng() % 4;
    for (size_t i = 0; i < ins; ++i) {
        InDesc in;
        in.prevTxid = bytes(32);
        in.prevIx = (uint32_t)rng();
        in.sequence = coin(3) ? 0xffffffff : (uint32_t)rng();
        // The length can be 0, which gives a present but empty annex.
        if (coin(2)) in.annex = bytes(rng() % 70);
        if (coin(3)) in.pegin = bytes(32);
        in.blindingNonce = coin(2) ? Filled(0) : bytes(32);
        in.assetEntropy = bytes(32);
        in.amount = value(8);
        // Each of the two fields is absent about once in five, so about one input in 25 has no
        // issuance at all.
        in.inflationKeys = value(8);
        in.amountRangeProof = bytes(rng() % 5);
        in.inflationKeysRangeProof = bytes(rng() % 5);
        in.asset = value(32);
        in.value = value(8);
        in.scriptPubKey = bytes(rng() % 40);
        t.ins.push_back(in);
    }
    for (size_t j = 0; j < outs; ++j) {
        OutDesc o;
        o.asset = value(32);
        o.value = value(8);
        o.nonce = value(32);
        o.script = coin(2) ? scripts[rng() % scripts.size()] : bytes(rng() % 10);
        o.surjectionProof = bytes(rng() % 5);
        o.rangeProof = bytes(rng() % 5);
        t.outs.push_back(o);
    }
    return t;
}

} // namespace intro_test

#endif // KORVANE_TEST_SIMPLICITY_INTRO_JETS_HARNESS_H
