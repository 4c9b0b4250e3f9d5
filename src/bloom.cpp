/*
 * Sizes a Bloom filter, sets and tests its bits, and decides whether a transaction concerns it.
 * Insertion and lookup take their bit positions from the same function, so the hash count, the
 * tweak and the array size must not change once items are in. Transaction matching looks up ids,
 * script pushes and outpoints, and may insert outpoints on the way. Order therefore matters: a
 * parent has to be tested before its child for the spend to match through an inserted outpoint.
 */
#include <bloom.h>

#include <protocol.h>
#include <rollingbloom.h>
#include <script/standard.h>

#include <cmath>

namespace {
/** 1 / (ln 2)^2 and ln 2, as the filter's sizing rule has them. */
constexpr double LN2SQUARED_INV = 2.0813689810056077;
constexpr double LN2 = 0.6931471805599453;
} // namespace

BloomFilter::BloomFilter(unsigned int n_elements, double fp_rate, uint32_t tweak, uint8_t flags)
    : m_tweak(tweak), m_flags(flags)
{
    // Ten entries at rate 0.01 give about 95.8 bits, cut to 11 bytes; 88 / 10 is 8 in integer
    // division, and 8 ln 2 = 5.5 becomes 5 hash functions.
    double bits = -1.0 * n_elements * std::log(fp_rate) * LN2SQUARED_INV;
    // Clamp before the conversion: NaN and negatives give no bits, an
    // infinite or huge count the largest array.
    if (!(bits > 0)) bits = 0;
    if (bits > MAX_BLOOM_FILTER_SIZE * 8.0) bits = MAX_BLOOM_FILTER_SIZE * 8.0;
    const unsigned int bytes = static_cast<uint32_t>(bits) / 8;
    m_bits.assign(bytes, 0);
    if (bytes != 0) {
        // A nonzero byte count implies a nonzero n_elements, so the division is defined.
        const double funcs = static_cast<double>(bytes * 8u / n_elements) * LN2;
        m_hash_count = funcs > MAX_HASH_FUNCS ? MAX_HASH_FUNCS : static_cast<uint32_t>(funcs);
    }
}

uint32_t BloomFilter::BitOf(unsigned int n, std::span<const unsigned char> key) const
{
    // The modulus would be zero for an empty array, so Insert and Contains return before calling
    // this.
    return BloomHash(n, m_tweak, key) % (uint32_t(m_bits.size()) * 8u);
}

void BloomFilter::Insert(std::span<const unsigned char> key)
{
    if (m_bits.empty()) return;
    for (unsigned int i = 0; i < m_hash_count; ++i) {
        const uint32_t bit = BitOf(i, key);
        m_bits[bit >> 3] |= uint8_t(1u << (bit & 7));
    }
}

void BloomFilter::InsertOutpoint(const COutPoint& outpoint) { Insert(OutpointBloomKey(outpoint)); }

bool BloomFilter::Contains(std::span<const unsigned char> key) const
{
    if (m_bits.empty()) return true;
    for (unsigned int i = 0; i < m_hash_count; ++i) {
        const uint32_t bit = BitOf(i, key);
        if (!(m_bits[bit >> 3] & (1u << (bit & 7)))) return false;
    }
    return true;
}

bool BloomFilter::ContainsOutpoint(const COutPoint& outpoint) const { return Contains(OutpointBloomKey(outpoint)); }

bool BloomFilter::ScriptHasMatchingPush(const CScript& script) const
{
    CScript::const_iterator pc = script.begin();
    ScriptOpcode opcode;
    std::vector<unsigned char> data;
    while (pc < script.end()) {
        if (!script.GetOp(pc, opcode, data)) return false;
        if (!data.empty() && Contains(data)) return true;
    }
    return false;
}

bool BloomFilter::MatchesAndUpdate(const CTransaction& tx)
{
    if (m_bits.empty()) return true;
    const uint256& txid = tx.GetHash();
    bool found = Contains(std::span<const unsigned char>(txid.begin(), txid.size()));
    const uint8_t mode = m_flags & BLOOM_UPDATE_MASK;
    for (uint32_t i = 0; i < tx.vout.size(); ++i) {
        const CScript& script = tx.vout[i].scriptPubKey;
        if (!ScriptHasMatchingPush(script)) continue;
        // The loop goes on after a match, by id or by script, because later outputs may need their
        // outpoints inserted too.
        found = true;
        if (mode == BLOOM_UPDATE_ALL) {
            InsertOutpoint(COutPoint(txid, i));
        } else if (mode == BLOOM_UPDATE_P2PUBKEY_ONLY) {
            std::vector<std::vector<unsigned char>> solutions;
            const TxoutType kind = Solver(script, solutions);
            if (kind == TxoutType::PUBKEY || kind == TxoutType::MULTISIG) InsertOutpoint(COutPoint(txid, i));
        }
    }
    if (found) return true;
    // Inputs insert nothing, so the first match can end the call.
    for (const CTxIn& in : tx.vin) {
        if (ContainsOutpoint(in.prevout)) return true;
        if (ScriptHasMatchingPush(in.scriptSig)) return true;
    }
    return false;
}
