// Committee arithmetic, draws, relative locks, seeds, signer bitmaps, the
// certificate writer and the producer timing tests.
#include <crypto/sha256.h>
#include <pos/block_challenge.h>
#include <pos/committee_certificate.h>
#include <pos/params.h>
#include <pos/stake_registry.h>
#include <util/strencodings.h>

#include <test/pos/pos_test_util.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace pos_test;

namespace {

// Checks proof-of-stake arithmetic by calling free functions with fixed inputs and comparing exact
// results at the edges of their ranges. Global settings come from the guard inside PosTest, which
// loads defaults such as a 30-second slot interval, and a test overwrites the ones it needs before
// calling. Consensus::Params is built inside the tests instead, so its heights are set by hand. A
// changed setting stays in force for the rest of its test, so the order of lines matters.
class PosParamsTest : public PosTest
{
};

TEST_F(PosParamsTest, Quorums)
{
    const std::vector<std::pair<uint64_t, uint32_t>> committee{{0, 0}, {1, 1}, {2, 2}, {3, 2}, {100, 51}};
    for (const auto& [n, q] : committee) EXPECT_EQ(CommitteeQuorum(n), q) << n;
    // From size 3 up, the public committee needs one more vote than a plain majority at odd sizes.
    // These values equal n / 2 rounded up, plus one, capped at n: size 3 gives 2 + 1 = 3, where
    // CommitteeQuorum gives 2.
    const std::vector<int32_t> expected{0, 1, 2, 3, 3, 4, 4, 5};
    for (int32_t n = 0; n <= 7; ++n) EXPECT_EQ(PublicCommitteeQuorum(n), expected[n]) << n;
    EXPECT_EQ(PublicCommitteeQuorum(-3), 0);

    // Without a public committee the quorum is fixed by S, whatever the registry holds.
    g_pos_public_committee = false;
    g_pos_committee_size = 16;
    GetStakeRegistry().SetConfiguredWeight(TestKey(1), 5);
    EXPECT_EQ(CommitteeQuorumSize(GetStakeRegistry()), 9);
    EXPECT_EQ(ExpectedCommitteeSize(), 100);

    // With one, it counts eligible BLS-registered signers, capped at S.
    g_pos_public_committee = true;
    g_pos_committee_size = 3;
    EXPECT_EQ(ExpectedCommitteeSize(), 3);
    // TestKey(1) still has weight 5 from above but no BLS key, so no signer counts and the quorum
    // is 0.
    EXPECT_EQ(CommitteeQuorumSize(GetStakeRegistry()), 0);
    for (uint32_t i = 1; i <= 5; ++i) {
        GetStakeRegistry().SetConfiguredWeight(TestKey(i), 5);
        GetStakeRegistry().SetConfiguredBls(TestKey(i), std::vector<unsigned char>(48, uint8_t(i)));
    }
    EXPECT_EQ(GetStakeRegistry().EligibleCommitteeCount(), 3u);
    EXPECT_EQ(CommitteeQuorumSizeAt(GetStakeRegistry(), 12345), 3);
    g_pos_min_stake = 6; // nobody is eligible any more
    EXPECT_EQ(CommitteeQuorumSize(GetStakeRegistry()), 0);
}

TEST_F(PosParamsTest, Gates)
{
    // Height 0 switches the gate off instead of meaning active from genesis; a positive height is
    // itself the first active one.
    g_pos_hardening_height = 0;
    EXPECT_FALSE(IsPosHardeningActive(0));
    EXPECT_FALSE(IsPosHardeningActive(1000000));
    g_pos_hardening_height = 10;
    EXPECT_FALSE(IsPosHardeningActive(9));
    EXPECT_TRUE(IsPosHardeningActive(10));
    EXPECT_TRUE(IsSeatRuleActive(10));
    EXPECT_FALSE(IsSeatRuleActive(9));
    g_pos_records_v2_height = 5;
    EXPECT_FALSE(IsRecordsV2Active(4));
    // Read as a signed 32-bit number this height would be -1 and fall below 5, so the comparison
    // has to treat it as large.
    EXPECT_TRUE(IsRecordsV2Active(0xFFFFFFFF));
    Consensus::Params params;
    params.pos_exp_race_height = 0;
    EXPECT_FALSE(IsExpRaceActive(params, 100));
    params.pos_exp_race_height = 7;
    EXPECT_FALSE(IsExpRaceActive(params, 6));
    EXPECT_TRUE(IsExpRaceActive(params, 7));
}

TEST_F(PosParamsTest, LegacyDraw)
{
    const uint256 top = PowerOfTwo(255);
    // 2^255 is half the hash range. The results fit dividing the hash's top 64 bits by the stake
    // first, then multiplying by the total and dropping 64 bits: 2^63 / 1 * 4 / 2^64 = 2. With 3
    // of 12 the first division rounds down, so the same quarter share ends just under 2 and gives
    // 1. Reordering the steps would change draws.
    EXPECT_EQ(SortitionDrawValue(top, 1, 4), 2u);
    EXPECT_EQ(SortitionDrawValue(top, 3, 12), 1u); // truncations of the quotient
    EXPECT_EQ(SortitionDrawValue(top, 0, 12), POS_DRAW_CAP);
    EXPECT_EQ(SortitionDrawValue(top, 5, 0), POS_DRAW_CAP);
    EXPECT_EQ(SortitionDrawValue(top, 1, uint64_t{1} << 40), POS_DRAW_CAP); // capped
    uint256 all_ones;
    for (auto& b : all_ones) b = 0xFF;
    for (const uint256& h : {top, all_ones, uint256(), PowerOfTwo(3)}) {
        EXPECT_EQ(SortitionDrawValue(h, 777, 777), 0u); // stake = total
    }
    // Weights near 2^63 and 2^64 do not overflow.
    EXPECT_EQ(SortitionDrawValue(all_ones, UINT64_MAX, UINT64_MAX), 0u);
    EXPECT_EQ(SortitionDrawValue(all_ones, uint64_t{1} << 62, UINT64_MAX), 2u);
    EXPECT_EQ(SortitionDrawValue(all_ones, uint64_t{1} << 63, UINT64_MAX), 0u); // truncated from 1.99...
}

TEST_F(PosParamsTest, ExponentialRace)
{
    const uint256 top = PowerOfTwo(255);
    // Keys are fixed point with 32 fraction bits. The hash stands for 0.5, ln 2 * 2^32 rounds to
    // 0xB17217F8, and equal stake and total leave it unscaled. The draw value is the whole part,
    // here 0.
    EXPECT_EQ(ExpRaceKey(top, 9, 9), arith_uint256(0xB17217F8));
    EXPECT_EQ(ExpRaceDrawValue(top, 9, 9), 0u);
    // A zero hash, stake or total cannot draw.
    const arith_uint256 none = arith_uint256(0x100001) << 32;
    EXPECT_EQ(ExpRaceKey(uint256(), 1, 1), none);
    EXPECT_EQ(ExpRaceKey(top, 0, 1), none);
    EXPECT_EQ(ExpRaceKey(top, 1, 0), none);
    EXPECT_EQ(ExpRaceDrawValue(uint256(), 1, 1), POS_DRAW_CAP);
    // -ln(2^-256) = 177.4...
    EXPECT_EQ((ExpRaceKey(PowerOfTwo(0), 5, 5) >> 32).GetLow64(), 177u);
    // The key tracks -ln(X / 2^256) to within the fixed-point error.
    for (unsigned bit : {1u, 40u, 61u, 62u, 100u, 200u, 254u}) {
        const double expected = -(double(bit) - 256.0) * std::log(2.0);
        const double got = double(ExpRaceKey(PowerOfTwo(bit), 1, 1).GetLow64()) / 4294967296.0;
        EXPECT_NEAR(got, expected, 1e-6) << bit;
    }
    // Half the stake doubles the key; the product never overflows near 2^64.
    EXPECT_EQ(ExpRaceKey(top, 1, 2), arith_uint256(2 * 0xB17217F8ULL));
    EXPECT_EQ(ExpRaceKey(top, 1, UINT64_MAX), arith_uint256(0xB17217F8ULL) * arith_uint256(UINT64_MAX));
    EXPECT_EQ(ExpRaceDrawValue(top, 1, UINT64_MAX), POS_DRAW_CAP);
}

TEST_F(PosParamsTest, SlotDelayAndSelection)
{
    Consensus::Params params;
    params.pos_exp_race_height = 0;
    params.pos_slot_gate_seconds = 2;
    params.pos_slot_gate_height = 1;
    // The slot gate's height is reached but the race is off, so a unit lasts the 30-second
    // interval: 3 * 30 = 90. The 2-second unit needs both heights reached.
    EXPECT_EQ(PosSlotDelay(params, 50, 3), 90);
    EXPECT_EQ(PosSlotDelay(params, 50, 0x200000), 30 * int64_t(POS_DRAW_CAP));
    params.pos_exp_race_height = 10;
    EXPECT_EQ(PosSlotDelay(params, 9, 3), 90);
    EXPECT_EQ(PosSlotDelay(params, 10, 3), 6);
    params.pos_slot_gate_height = 20;
    EXPECT_EQ(PosSlotDelay(params, 10, 3), 90);
    g_pos_slot_interval = 0;
    EXPECT_EQ(PosSlotDelay(params, 10, 3), 3); // at least one second per unit
    params.pos_slot_gate_height = 1;
    params.pos_slot_gate_seconds = INT64_MAX / 2; // an unchecked option saturates
    EXPECT_EQ(PosSlotDelay(params, 10, 3), INT64_MAX);

    g_pos_committee_size = 2;
    const uint256 top = PowerOfTwo(255);
    // Selection needs a draw below the committee size and a stake of at least the minimum: the
    // last case fails on 3 against 4.
    EXPECT_TRUE(IsSortitionSelected(top, 3, 12));  // draw 1 < 2
    EXPECT_FALSE(IsSortitionSelected(top, 1, 4)); // draw 2
    g_pos_min_stake = 4;
    EXPECT_FALSE(IsSortitionSelected(top, 3, 12));
}

TEST_F(PosParamsTest, RelativeLocks)
{
    g_pos_slot_interval = 30;
    // Bit 22 selects units of 512 seconds, as in BIP 68; without it the low 16 bits count blocks
    // of 30 seconds. A zero count, the disable bit 31 and stray bits such as 16 and 21 give no
    // duration, even beside a nonzero count as in 0x10001.
    const std::vector<std::pair<uint32_t, std::optional<int64_t>>> cases{
        {0x400001, 512},       {10, 300},           {0xFFFF, 0xFFFF * 30}, {0x40FFFF, 0xFFFF * 512},
        {0x80000001, std::nullopt}, {0x10000, std::nullopt}, {0x200001, std::nullopt}, {0, std::nullopt},
        {0x400000, std::nullopt}, {0x10001, std::nullopt},
    };
    for (const auto& [value, seconds] : cases) EXPECT_EQ(DecodeRelativeLockDuration(value), seconds) << std::hex << value;
    g_pos_unbonding = 10;
    EXPECT_EQ(MinUnbondingDelaySeconds(), 300);
    g_pos_unbonding = -1; // 4294967295 blocks as the option holds it
    EXPECT_EQ(MinUnbondingDelaySeconds(), int64_t{4294967295} * 30);
    g_pos_slot_interval = INT64_MAX / 1000;
    EXPECT_EQ(MinUnbondingDelaySeconds(), INT64_MAX);
    EXPECT_EQ(DecodeRelativeLockDuration(0xFFFF), INT64_MAX);
}

TEST_F(PosParamsTest, SeedHash)
{
    // SHA-256 of 32 zero bytes and the height 1 little-endian.
    const uint256 seed = HashSeedAndHeight(uint256(), 1);
    std::vector<unsigned char> preimage(36, 0);
    preimage[32] = 1;
    uint256 expected;
    CSHA256().Write(preimage.data(), preimage.size()).Finalize(expected.begin());
    EXPECT_EQ(seed, expected);
    EXPECT_NE(HashSeedAndHeight(uint256(), 2), seed);
}

TEST_F(PosParamsTest, SignerBitmaps)
{
    std::vector<unsigned char> bitmap;
    EXPECT_FALSE(TestSignerBit(bitmap, 0));
    EXPECT_FALSE(TestSignerBit(bitmap, UINT64_MAX));
    SetSignerBit(bitmap, 9);
    EXPECT_EQ(bitmap, (std::vector<unsigned char>{0x00, 0x02}));
    EXPECT_TRUE(TestSignerBit(bitmap, 9));
    EXPECT_FALSE(TestSignerBit(bitmap, 8));
    SetSignerBit(bitmap, 0);
    // Bit 999 lies in byte 999 / 8 = 124, so the bitmap grows to 125 bytes and keeps bits 0 and 9.
    SetSignerBit(bitmap, 999);
    EXPECT_EQ(bitmap.size(), 125u);
    EXPECT_EQ(CountSetBits(bitmap), 3u);
    EXPECT_EQ(CountSetBits({0xFF, 0x81}), 10u);
}

TEST_F(PosParamsTest, CertificateWriterAndReader)
{
    const std::vector<unsigned char> leader(71, 0x30), aggregate(96, 0xA5), bitmap{0x05};
    struct Case {
        std::vector<unsigned char> leader, aggregate, bitmap;
        int32_t seats;
        bool parses;
    };
    // The upper limits are 1000 seats and 125 bitmap bytes, which hold 1000 bits. The writer still
    // returns a script for values beyond them; the reader is what refuses it.
    const std::vector<Case> cases{
        {leader, aggregate, bitmap, -1, true},
        {leader, aggregate, bitmap, 0, true},
        {leader, aggregate, bitmap, 16, true},
        {leader, aggregate, bitmap, 1000, true},
        {leader, aggregate, bitmap, 1001, false},
        {leader, aggregate, std::vector<unsigned char>(125, 1), 7, true},
        {leader, aggregate, std::vector<unsigned char>(126, 1), 7, false},
        {leader, std::vector<unsigned char>(95, 1), bitmap, 7, false},
        {{}, aggregate, bitmap, 7, false},
    };
    for (const Case& c : cases) {
        const CScript script = MakeCommitteeCertificate(c.leader, c.aggregate, c.bitmap, c.seats);
        const auto parsed = ParseCommitteeCertificate(script);
        ASSERT_EQ(parsed.has_value(), c.parses) << Hex(script);
        if (!parsed) continue;
        EXPECT_EQ(parsed->leader_signature, c.leader);
        EXPECT_EQ(parsed->aggregate_signature, c.aggregate);
        EXPECT_EQ(parsed->signer_bitmap, c.bitmap);
        EXPECT_EQ(parsed->seat_count, c.seats);
    }
}

TEST_F(PosParamsTest, ProducerTiming)
{
    EXPECT_FALSE(IsClockOffsetTrusted(std::nullopt));
    EXPECT_TRUE(IsClockOffsetTrusted(60));
    EXPECT_TRUE(IsClockOffsetTrusted(-60));
    EXPECT_FALSE(IsClockOffsetTrusted(61));
    EXPECT_FALSE(IsClockOffsetTrusted(-61));

    // The allowance is 300 past the third argument, so 1300 still passes against 1000. It applies
    // when the last argument is true, and a second argument of 1400 raises the limit to that time.
    EXPECT_TRUE(IsProposalTimeTooNew(1301, 0, 1000, true));
    EXPECT_FALSE(IsProposalTimeTooNew(1300, 0, 1000, true));
    EXPECT_FALSE(IsProposalTimeTooNew(1301, 0, 1000, false));
    EXPECT_FALSE(IsProposalTimeTooNew(1400, 1400, 1000, true)); // the chain allows it

    // Parent well ahead of the local clock: open relative to now.
    EXPECT_EQ(SlotOpenTimeMillis(100, 130, 50000, 50000), 50000 + 30000);
    EXPECT_EQ(SlotOpenTimeMillis(100, 90, 50000, 50000), 50000);
    EXPECT_EQ(SlotOpenTimeMillis(100, 130, 96000, 96000), 130000);
}

} // namespace
