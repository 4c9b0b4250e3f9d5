/*
 * Works out the one script that a block's payout must go to. ComputePayoutSeed derives a seed from
 * the chain index, and DrawPayoutScript takes a seed and makes up to two draws from it through
 * PayoutDrawNumber: first whether the operator wins the commission, then which participant wins.
 * Each draw hashes the seed with its own tag, so the two outcomes are not tied to each other. No
 * state is kept here, so equal inputs give equal scripts.
 */
#include <pos/payout.h>

#include <chain.h>
#include <crypto/sha256.h>
#include <pos/params.h>
#include <pos/stake_records.h>
#include <script/standard.h>

#include <cstring>

namespace {

constexpr unsigned char COMMISSION_TAG[] = {'k', 'r', 'v', 'p', 'a', 'y', ':', 'c', 'o', 'm', 'm', 'i', 's', 's', 'i', 'o', 'n'};
constexpr unsigned char WINNER_TAG[] = {'k', 'r', 'v', 'p', 'a', 'y', ':', 'w', 'i', 'n', 'n', 'e', 'r'};
/** Compact-size length, then the tag of the hardened payout seed. */
constexpr unsigned char PAYOUT_SEED_TAG[] = {10, 'D', 'O', 'R', 'I', 'D', 'I', 'D', 'O', 'D', 'A'};

void WriteLE32(unsigned char out[4], uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool OperatorWinsCommission(uint32_t commission, const uint256& seed)
{
    // A zero commission never wins and skips the hash. With commission 500 the operator wins on
    // remainders 0 to 499 of 10000, which is 5%; at 10000 or more it wins every time.
    return commission != 0 && PayoutDrawNumber(seed, COMMISSION_TAG) % PAYOUT_COMMISSION_SCALE < commission;
}

} // namespace

std::string PayoutModeName(uint8_t mode)
{
    switch (mode) {
    case 1: return "direct";
    case 2: return "lottery";
    case 3: return "split";
    default: return "leader";
    }
}

uint256 ComputePayoutSeed(const CBlockIndex* index, const Consensus::Params& params)
{
    if (index == nullptr) return uint256();
    const int64_t h = static_cast<int64_t>(index->nHeight) + 1;
    const int64_t gate = params.pos_hardening_height;
    const uint256 next_height_seed = HashSeedAndHeight(index->m_anchor_hash, static_cast<uint32_t>(h));
    // A gate of 0 or less means the hardened seed is never used.
    if (h <= 2 || gate <= 0 || h < gate) return next_height_seed;
    // The index is at h - 1, so this block is at h - 3: the payout of block 10 draws on the anchor
    // of block 7.
    const CBlockIndex* anchor_block = index->pprev ? index->pprev->pprev : nullptr;
    if (anchor_block == nullptr) return next_height_seed;
    unsigned char height_bytes[4];
    WriteLE32(height_bytes, static_cast<uint32_t>(h));
    uint256 out;
    CSHA256()
        .Write(PAYOUT_SEED_TAG, sizeof(PAYOUT_SEED_TAG))
        .Write(anchor_block->m_anchor_hash.begin(), 32)
        .Write(height_bytes, 4)
        .Finalize(out.begin());
    return out;
}

uint64_t PayoutDrawNumber(const uint256& seed, std::span<const unsigned char> tag)
{
    unsigned char digest[32];
    CSHA256().Write(seed.begin(), 32).Write(tag.data(), tag.size()).Finalize(digest);
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | digest[i];
    return v;
}

CScript MakeP2PKHScript(const CPubKey& key) { return GetScriptForDestination(PKHash(key)); }

CScript DrawPayoutScript(const CPubKey& leader, uint8_t mode, const CScript& payout_script, uint32_t commission,
                         const std::map<CPubKey, int64_t>& participants, const uint256& seed)
{
    // Mode 1 returns before the commission draw, so neither commission nor seed affects it.
    if (mode == 1) return payout_script;
    if (OperatorWinsCommission(commission, seed)) return MakeP2PKHScript(leader);
    if (mode == 3) return MakePotScript(leader);

    // Only positive weights take part; the sum is taken unsigned.
    uint64_t total = 0;
    for (const auto& [key, weight] : participants) {
        if (weight > 0) total += static_cast<uint64_t>(weight);
    }
    if (total == 0) return MakeP2PKHScript(leader);
    // Weights 5, 3 and 2 with d = 6: the first is passed and leaves d = 1, which is below 3, so
    // the second wins. The map's key order makes this walk the same everywhere.
    uint64_t d = PayoutDrawNumber(seed, WINNER_TAG) % total;
    for (const auto& [key, weight] : participants) {
        if (weight <= 0) continue;
        const uint64_t w = static_cast<uint64_t>(weight);
        if (d < w) return MakeP2PKHScript(key);
        d -= w;
    }
    return MakeP2PKHScript(leader); // not reached: d < total
}
