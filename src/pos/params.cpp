/*
 * Computes the numbers behind the staking rules: committee quorums, activation heights, sortition
 * draws, slot delays, lock durations and signer bitmaps. A hash is read as a 256-bit number and
 * weighed by stake against the total, giving a draw that tends to be smaller for a larger stake.
 * That draw decides committee selection and, through PosSlotDelay, a delay in seconds. The draws
 * use integer arithmetic throughout, so nodes with equal inputs agree exactly. Many results also
 * depend on global settings read at call time.
 */
#include <pos/params.h>

#include <chainparams_globals.h>
#include <crypto/common.h>
#include <crypto/sha256.h>
#include <pos/stake_registry.h>

#include <algorithm>
#include <cstdint>

using u128 = unsigned __int128;

namespace {

/** 0x100001 * 2^32: the key of a signer that cannot draw. */
arith_uint256 NoDrawKey() { return arith_uint256(POS_DRAW_CAP + 1) << 32; }

/** ln 2 * 2^32, rounded to nearest. */
constexpr uint64_t LN2_FIXED = 0xB17217F8;

/** a * b for non-negative a and b, saturating at the largest int64: the
 *  settings come from options and are not all range-checked on every chain. */
int64_t SaturatingSeconds(int64_t a, int64_t b)
{
    int64_t product;
    return __builtin_mul_overflow(a, b, &product) ? INT64_MAX : product;
}

// A gate below 1 means the rule is off at every height; gate 100 is off at 99 and on from 100.
bool GateActive(int64_t gate, int64_t height) { return gate >= 1 && height >= gate; }

/** The hash read as a little-endian 256-bit number, as four 64-bit limbs
 *  (least significant first). */
struct Limbs {
    uint64_t w[4];
};

Limbs ReadLimbs(const uint256& hash)
{
    Limbs x;
    for (int i = 0; i < 4; ++i) x.w[i] = ReadLE64(hash.begin() + 8 * i);
    return x;
}

/** The top 64 bits of floor(x / divisor): exact long division, each partial
 *  dividend below divisor * 2^64. */
uint64_t QuotientTopLimb(const Limbs& x, uint64_t divisor)
{
    u128 rem = 0;
    uint64_t top = 0;
    for (int i = 3; i >= 0; --i) {
        // rem is below divisor and so fits in 64 bits, which lets the shifted value fit in 128.
        const u128 cur = (rem << 64) | x.w[i];
        if (i == 3) top = static_cast<uint64_t>(cur / divisor);
        rem = cur % divisor;
    }
    return top;
}

arith_uint256 FromU128(u128 v)
{
    return (arith_uint256(static_cast<uint64_t>(v >> 64)) << 64) | arith_uint256(static_cast<uint64_t>(v));
}

} // namespace

int PosCommitteeSize() { return g_pos_committee_size; }

uint64_t PosMinimumEligibleWeight() { return g_pos_min_stake < 1 ? 1 : static_cast<uint64_t>(g_pos_min_stake); }

int64_t PosSlotSeconds() { return std::max<int64_t>(1, g_pos_slot_interval); }

int32_t PublicCommitteeQuorum(int32_t n)
{
    if (n < 1) return 0;
    // This is half of n rounded up, plus one, but at most n: 4 gives 3, 5 gives 4, and 1 gives 1
    // because of the cap.
    return std::min(n, n / 2 + n % 2 + 1);
}

int32_t ExpectedCommitteeSize() { return g_pos_public_committee ? std::max(1, g_pos_committee_size) : 100; }

int32_t CommitteeQuorumSize(const StakeRegistry& registry)
{
    if (g_pos_public_committee) {
        const int32_t count = static_cast<int32_t>(registry.EligibleCommitteeCount());
        return PublicCommitteeQuorum(count);
    }
    // A plain majority of the configured size: 100 gives 51. A size below 1 counts as 1.
    return std::max(1, g_pos_committee_size) / 2 + 1;
}

int32_t CommitteeQuorumSizeAt(const StakeRegistry& registry, int /*height*/) { return CommitteeQuorumSize(registry); }

bool IsPosHardeningActive(int height) { return GateActive(g_pos_hardening_height, height); }

bool IsSeatRuleActive(int height) { return IsPosHardeningActive(height); }

bool IsRecordsV2Active(uint32_t height) { return GateActive(g_pos_records_v2_height, height); }

bool IsExpRaceActive(const Consensus::Params& params, int height) { return GateActive(params.pos_exp_race_height, height); }

uint64_t SortitionDrawValue(const uint256& hash, uint64_t stake, uint64_t total)
{
    if (stake == 0 || total == 0) return POS_DRAW_CAP;
    // Only the top limb of the quotient is used: floor(X / stake) / 2^192.
    const uint64_t top = QuotientTopLimb(ReadLimbs(hash), stake);
    // With a top hash limb of 2^63, stake 32 and total 128, top is 2^58 and r is 2^65 / 2^64 = 2.
    const uint64_t r = static_cast<uint64_t>((u128(top) * total) >> 64);
    return std::min(r, POS_DRAW_CAP);
}

arith_uint256 ExpRaceKey(const uint256& hash, uint64_t stake, uint64_t total)
{
    const Limbs x = ReadLimbs(hash);
    int high = 3;
    while (high >= 0 && x.w[high] == 0) --high;
    // A zero hash has no highest set bit and no logarithm, so it must leave before
    // __builtin_clzll, which is undefined for 0.
    if (stake == 0 || total == 0 || high < 0) return NoDrawKey();
    // e is the position of the highest set bit, the whole part of log2(X); it is 255 when the top
    // bit is set.
    const unsigned int e = 64 * unsigned(high) + 63 - unsigned(__builtin_clzll(x.w[high]));
    // Normalise so that the highest set bit sits at position 61.
    uint64_t m;
    if (e > 61) {
        const unsigned int shift = e - 61, word = shift / 64, bit = shift % 64;
        m = x.w[word] >> bit;
        // For e = 200 the shift is 139: word 2, bit 11, so the upper part comes from w[3] shifted
        // left by 53. With bit = 0 that shift would be by 64, which is undefined.
        if (bit != 0 && word + 1 < 4) m |= x.w[word + 1] << (64 - bit);
    } else {
        m = x.w[0] << (61 - e);
    }
    uint64_t fraction = 0;
    for (int k = 31; k >= 0; --k) {
        // m stands for a number in [1, 2) with 61 fraction bits. Squaring doubles its logarithm; a
        // result of 2 or more means the next fraction bit is 1, and m is halved. Starting from
        // 1.5, the first square is 2.25, so bit 31 is set and m becomes 1.125.
        m = static_cast<uint64_t>((u128(m) * m) >> 61);
        if (m >= (uint64_t{1} << 62)) {
            fraction |= uint64_t{1} << k;
            m >>= 1;
        }
    }
    const uint64_t log2_x = (uint64_t{e} << 32) + fraction;       // log2(X) in 32.32, below 2^40
    const uint64_t neg_log2 = (uint64_t{1} << 40) - log2_x;        // -log2(X / 2^256)
    const u128 neg_ln = (u128(neg_log2) * LN2_FIXED) >> 32;        // below 2^41
    // For X = 2^255, neg_ln is LN2_FIXED, about 0.693; a stake of half the total doubles that to
    // about 1.386. Multiplying before dividing keeps the fraction.
    return FromU128(neg_ln * total / stake);                       // below 2^105
}

uint64_t ExpRaceDrawValue(const uint256& hash, uint64_t stake, uint64_t total)
{
    const arith_uint256 whole = ExpRaceKey(hash, stake, total) >> 32;
    // The whole part can exceed 64 bits for a tiny stake, so it is compared with the cap before
    // GetLow64 cuts it down.
    if (whole > arith_uint256(POS_DRAW_CAP)) return POS_DRAW_CAP;
    return whole.GetLow64();
}

int64_t PosSlotDelay(const Consensus::Params& params, int height, uint64_t draw)
{
    int64_t unit = PosSlotSeconds();
    // The separate slot length needs the race rule, a positive setting and its own gate all at
    // once; otherwise the general slot length applies.
    if (IsExpRaceActive(params, height) && params.pos_slot_gate_seconds > 0 && GateActive(params.pos_slot_gate_height, height)) {
        unit = params.pos_slot_gate_seconds;
    }
    return SaturatingSeconds(unit, static_cast<int64_t>(std::min(draw, POS_DRAW_CAP)));
}

bool IsSortitionSelected(const uint256& hash, uint64_t stake, uint64_t total)
{
    if (stake < PosMinimumEligibleWeight()) return false;
    // A negative size becomes 0, which selects nobody; cast directly it would turn into a huge
    // threshold.
    const uint64_t threshold = static_cast<uint64_t>(std::max(0, g_pos_committee_size));
    return SortitionDrawValue(hash, stake, total) < threshold;
}

std::optional<int64_t> DecodeRelativeLockDuration(uint32_t value)
{
    constexpr uint32_t DISABLE_FLAG = uint32_t{1} << 31;
    constexpr uint32_t TYPE_FLAG = uint32_t{1} << 22;
    constexpr uint32_t VALUE_MASK = 0xFFFF;
    if ((value & DISABLE_FLAG) != 0 || (value & ~(TYPE_FLAG | VALUE_MASK)) != 0 || (value & VALUE_MASK) == 0) return std::nullopt;
    const int64_t units = value & VALUE_MASK;
    // With the type flag the unit is 512 seconds, so 0x00400003 gives 1536; without it the unit is
    // one slot.
    if (value & TYPE_FLAG) return units * 512;
    return SaturatingSeconds(units, PosSlotSeconds());
}

int64_t MinUnbondingDelaySeconds()
{
    // The option is a 32-bit unsigned block count held in an int.
    return SaturatingSeconds(PosSlotSeconds(), static_cast<int64_t>(static_cast<uint32_t>(g_pos_unbonding)));
}

uint256 HashSeedAndHeight(const uint256& value, uint32_t height)
{
    unsigned char le[4];
    WriteLE32(le, height);
    uint256 out;
    CSHA256().Write(value.begin(), 32).Write(le, 4).Finalize(out.begin());
    return out;
}

bool TestSignerBit(const std::vector<unsigned char>& bitmap, uint64_t index)
{
    if (index / 8 >= bitmap.size()) return false;
    return (bitmap[index / 8] >> (index % 8)) & 1;
}

void SetSignerBit(std::vector<unsigned char>& bitmap, uint64_t index)
{
    // The bitmap grows just far enough, with zero bytes: index 10 needs two bytes and sets 0x04 in
    // the second.
    if (bitmap.size() <= index / 8) bitmap.resize(index / 8 + 1, 0);
    bitmap[index / 8] |= static_cast<unsigned char>(1u << (index % 8));
}

uint64_t CountSetBits(const std::vector<unsigned char>& bitmap)
{
    uint64_t count = 0;
    for (unsigned char byte : bitmap) count += static_cast<uint64_t>(__builtin_popcount(byte));
    return count;
}

bool IsClockOffsetTrusted(std::optional<int64_t> offset_seconds)
{
    return offset_seconds.has_value() && *offset_seconds >= -60 && *offset_seconds <= 60;
}

bool IsProposalTimeTooNew(int64_t block_time, int64_t earliest, int64_t now, bool trusted)
{
    // The later of the two limits counts, and a time equal to it passes: now 1000 and earliest
    // 1500 allow 1500 but not 1501.
    return std::max(now + 300, earliest) < block_time && trusted;
}

int64_t SlotOpenTimeMillis(int64_t parent_time, int64_t open_time, int64_t now_ms, int64_t now_ms2)
{
    // When the clock is over five seconds behind the parent, the wait runs from now_ms instead:
    // parent 100, open 116 and both clocks at 90000 give 106000.
    if (now_ms2 + 5000 < parent_time * 1000) return now_ms + std::max<int64_t>(0, open_time - parent_time) * 1000;
    return open_time * 1000;
}
