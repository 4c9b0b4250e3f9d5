// Talking about blocks: the unknown-version-bit condition (warning height,
// top bits, the watched bit, the node's own signalling), the text of a
// validation state, and the index of a block's witness commitment,
// including mutated coinbases read from random bytes.
#include <test/primitives/robustness.h>

#include <chain.h>
#include <chainparams.h>
#include <consensus/validation.h>
#include <primitives/block.h>
#include <streams.h>
#include <validation_checks.h>
#include <validation_warningbits.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

/** A chain of bare index entries, every one with the given version. */
class FakeChain
{
public:
    // Entries hold plain pointers to their hash and predecessor. Both vectors store unique_ptr, so
    // those addresses stay put while the vectors grow. The height goes into the first two hash
    // bytes, low byte first (300 gives 0x2c, 0x01), which keeps hashes distinct up to 65,536
    // entries.
    FakeChain(int length, int32_t version)
    {
        for (int h = 0; h < length; ++h) {
            m_hashes.push_back(std::make_unique<uint256>());
            m_hashes.back()->data()[0] = uint8_t(h);
            m_hashes.back()->data()[1] = uint8_t(h >> 8);
            auto entry = std::make_unique<CBlockIndex>();
            entry->phashBlock = m_hashes.back().get();
            entry->nHeight = h;
            entry->nVersion = version;
            // The new entry is not in the vector yet, so back() is still the one at h - 1; height
            // 0 has no predecessor.
            entry->pprev = h ? m_entries.back().get() : nullptr;
            // Has to follow nHeight and pprev, since the skip pointer is worked out from both.
            entry->BuildSkip();
            m_entries.push_back(std::move(entry));
        }
    }
    // h must be from 0 to length - 1. The chain keeps ownership, so it has to outlive the pointer.
    const CBlockIndex* At(int h) const { return m_entries[size_t(h)].get(); }

private:
    // Declared before the entries and therefore destroyed after them, so no entry outlives its
    // hash.
    std::vector<std::unique_ptr<uint256>> m_hashes;
    std::vector<std::unique_ptr<CBlockIndex>> m_entries;
};

} // namespace

TEST(WarningBits, ConditionNeedsTheWarningHeightTheTopBitsAndAForeignBit)
{
    SelectParams("regtest");
    // A copy, so the changed warning height does not reach the selected chain's parameters.
    Consensus::Params params = Params().GetConsensus();
    params.min_bip9_warning_height = 100;
    // The version has top bits 001 and bit 2 set; 120 entries reach both sides of height 100.
    const FakeChain chain(120, 0x20000004);
    // The version this node would give the block after height 99, the first one at the warning
    // height.
    const uint32_t own = uint32_t(g_versionbitscache.ComputeBlockVersion(chain.At(99), params));
    ASSERT_EQ(own & 4u, 0u) << "this node would signal bit 2 itself";

    const WarningBitsConditionChecker bit2(2);
    EXPECT_FALSE(bit2.Condition(chain.At(99), params)); // below the warning height
    // The limit is inclusive: 99 fails and 100 passes.
    EXPECT_TRUE(bit2.Condition(chain.At(100), params));
    EXPECT_TRUE(bit2.Condition(chain.At(119), params));
    EXPECT_FALSE(WarningBitsConditionChecker(3).Condition(chain.At(100), params)); // bit not set

    // The top bits are 010 here, so not even bit 2, which is set, may warn. Bits 0 to 28 are all
    // those below the top three.
    const FakeChain wrong_top(120, 0x40000004);
    for (int bit = 0; bit < 29; ++bit) EXPECT_FALSE(WarningBitsConditionChecker(bit).Condition(wrong_top.At(110), params)) << bit;

    // A bit the node signals itself never warns.
    for (int bit = 0; bit < 29; ++bit) {
        // Only bits set in the node's own version are tried, each on a chain whose blocks signal
        // just that bit.
        if (!((own >> bit) & 1)) continue;
        const FakeChain signalled(120, int32_t(0x20000000u | (1u << bit)));
        EXPECT_FALSE(WarningBitsConditionChecker(bit).Condition(signalled.At(110), params)) << bit;
    }
}

TEST(ValidationStateText, ReasonAndDebugMessage)
{
    TxValidationState valid;
    EXPECT_EQ(valid.ToString(), "Valid");
    TxValidationState reason_only;
    reason_only.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-BIP30");
    EXPECT_EQ(reason_only.ToString(), "bad-txns-BIP30");
    TxValidationState with_debug;
    with_debug.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-BIP30", "tried to overwrite transaction");
    EXPECT_EQ(with_debug.ToString(), "bad-txns-BIP30, tried to overwrite transaction");
    BlockValidationState error;
    error.Error("out of memory");
    EXPECT_EQ(error.ToString(), "out of memory");
}

namespace {

// Six fixed bytes, then 0x11 up to the length: 38 gives 32 filler bytes. The tests below pin 38 as
// the shortest script that counts; 37 is one short.
CScript Commitment(size_t length)
{
    std::vector<unsigned char> bytes = {0x6a, 0x24, 0xaa, 0x21, 0xa9, 0xed};
    bytes.resize(length, 0x11);
    return CScript(bytes.begin(), bytes.end());
}

// The block's only transaction has one null input, which makes it a coinbase, and one output per
// script in the given order. A position in scripts is therefore the index the search should
// return.
CBlock WithCoinbaseOutputs(const std::vector<CScript>& scripts)
{
    CMutableTransaction coinbase;
    coinbase.vin.emplace_back(COutPoint());
    for (const CScript& s : scripts) coinbase.vout.emplace_back(CTxOut(CBlindableAsset(), CBlindableValue(0), s));
    CBlock block;
    block.vtx.push_back(MakeTransactionRef(std::move(coinbase)));
    return block;
}

} // namespace

TEST(WitnessCommitmentIndex, LastMatchingOutputWins)
{
    const CScript other = CScript() << OP_TRUE;
    // A block without transactions has no coinbase to look into and still gives -1.
    EXPECT_EQ(GetWitnessCommitmentIndex(CBlock()), -1);
    EXPECT_EQ(GetWitnessCommitmentIndex(WithCoinbaseOutputs({})), -1);
    // Outputs 1 and 3 both match and the later one wins; the 40-byte script shows that extra bytes
    // after the commitment are allowed.
    EXPECT_EQ(GetWitnessCommitmentIndex(WithCoinbaseOutputs({other, Commitment(38), other, Commitment(40)})), 3);
    // The later output is too short to count, so it does not displace the match at 0.
    EXPECT_EQ(GetWitnessCommitmentIndex(WithCoinbaseOutputs({Commitment(38), Commitment(37)})), 0);
    EXPECT_EQ(GetWitnessCommitmentIndex(WithCoinbaseOutputs({Commitment(37)})), -1);
}

TEST(WitnessCommitmentIndex, MutatedCoinbasesNeverCrash)
{
    // Block bytes read and written as the selected chain's form.
    SelectParams("regtest");
    const CBlock block = WithCoinbaseOutputs({CScript() << OP_TRUE, Commitment(38), Commitment(38)});
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << block;
    const std::vector<unsigned char> sample(reinterpret_cast<const unsigned char*>(ss.data()),
                                            reinterpret_cast<const unsigned char*>(ss.data()) + ss.size());
    // Bytes that end too early make the read throw, so the index checks run only on blocks that
    // parsed.
    robustness::ExerciseWith(sample, [](const std::vector<unsigned char>& bytes) {
        CDataStream in(std::span<const uint8_t>(bytes), SER_NETWORK, NET_PROTOCOL_VERSION);
        CBlock read;
        in >> read;
        const int index = GetWitnessCommitmentIndex(read);
        EXPECT_GE(index, -1);
        // An index of 0 or more implies a coinbase, so vtx[0] is touched only behind this test.
        if (index >= 0) { EXPECT_LT(size_t(index), read.vtx[0]->vout.size()); }
    });
}

TEST(ValidationStateText, RandomReasonsAndMessages)
{
    robustness::Rng rng(0x7374617465ULL);
    for (int i = 0; i < 500; ++i) {
        // Any byte value can occur, zero included, so the texts must be joined by length and not
        // as C strings.
        auto text = [&] {
            std::string s(size_t(rng.Below(40)), '\0');
            for (char& c : s) c = char(rng.Next());
            return s;
        };
        const std::string reason = text(), debug = text();
        BlockValidationState state;
        if (rng.Below(2)) {
            state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, reason, debug);
        } else {
            state.Error(reason);
        }
        // The condition groups as (error or empty debug) ? reason : joined. Reason "ab" with debug
        // "c" gives "ab, c" when invalid, but "ab" in error mode, where debug was never handed
        // over.
        const std::string want = state.IsError() || debug.empty() ? reason : reason + ", " + debug;
        EXPECT_EQ(state.ToString(), want);
    }
}
