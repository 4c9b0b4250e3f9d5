/*
 * Reads and writes the scripts that keep staking records in outputs: delegations, payout policies,
 * pots and rounds. The script parsers walk item by item from a marker push to the exact end and
 * return nothing at the first mismatch, while the Make functions build the same layouts without
 * checking their arguments. Pot and round outputs must also carry an explicit positive amount,
 * which the delegation and payout parsers do not ask for. The key tests at the end run the parsers
 * over a transaction's outputs or spent coins to tell whether one is locked to a given key.
 */
#include <pos/stake_records.h>

#include <consensus/amount.h>
#include <crypto/common.h>
#include <crypto/sha256.h>
#include <pos/script_items.h>
#include <pos/staking_script.h>
#include <script/standard.h>

#include <algorithm>
#include <cstring>

using pos_script::Item;
using pos_script::ItemReader;

namespace {

constexpr char DELEGATION_MARKER[] = "KRVDEL";
constexpr char PAYOUT_MARKER[] = "KRVPAY";
constexpr char POT_MARKER[] = "KRVPOT";
constexpr char ROUND_MARKER[] = "KRVRND";
constexpr char ROUND_SALT_TAG[] = "KRVRNDSALT";
constexpr uint32_t MAX_COMMISSION = 10000;

// Consumes the marker and its OP_DROP. A mismatch leaves the reader part-way, so callers give up
// instead of trying another template on the same reader.
bool ReadMarker(ItemReader& reader, const char* marker)
{
    Item item;
    return reader.Next(item) && pos_script::IsMarker(item, marker) && reader.Expect(OP_DROP);
}

std::optional<CPubKey> ReadKey(ItemReader& reader)
{
    Item item;
    if (!reader.Next(item)) return std::nullopt;
    return pos_script::KeyItem(item);
}

std::optional<int64_t> ReadNumber(ItemReader& reader, size_t max_bytes)
{
    Item item;
    if (!reader.Next(item)) return std::nullopt;
    return pos_script::NumberItem(item, max_bytes);
}

/** An explicit value above 0 in an explicit asset. */
bool ReadExplicit(const CTxOut& out, uint256& asset, int64_t& amount)
{
    if (!out.nValue.IsExplicit() || !out.nAsset.IsExplicit()) return false;
    amount = out.nValue.GetAmount();
    // The caller's amount is already overwritten when this fails, so it must not be used after a
    // false result.
    if (amount < 1) return false;
    asset = out.nAsset.GetAsset().id;
    return true;
}

bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

std::optional<RoundData> DecodeRoundData(const std::vector<unsigned char>& d)
{
    if (d.size() < ROUND_DATA_FIXED_SIZE) return std::nullopt;
    RoundData data;
    data.round = ReadLE32(d.data());
    data.total_weight = ReadLE64(d.data() + 4);
    data.own_weight = ReadLE64(d.data() + 12);
    // A stored value of 2^63 or more turns negative in the cast and is refused by the amount < 1
    // test below.
    data.amount = static_cast<int64_t>(ReadLE64(d.data() + 20));
    data.buckets = ReadLE16(d.data() + 28);
    std::memcpy(data.salt.begin(), d.data() + 30, 32);
    // A power of two is needed because a staker's bucket is found by masking with buckets - 1; the
    // test also refuses 0.
    if (data.buckets > MAX_ROUND_BUCKETS || !IsPowerOfTwo(data.buckets)) return std::nullopt;
    if (data.total_weight == 0 || data.total_weight < data.own_weight) return std::nullopt;
    if (data.amount < 1 || data.amount > MAX_MONEY) return std::nullopt;
    const size_t paid_size = (size_t{data.buckets} + 7) / 8;
    if (d.size() != ROUND_DATA_FIXED_SIZE + paid_size) return std::nullopt;
    data.paid.assign(d.begin() + ROUND_DATA_FIXED_SIZE, d.end());
    if (data.buckets % 8 != 0) {
        // Only counts of 1, 2 or 4 leave spare bits. For 4 buckets stray is 0xF0, and a set bit
        // there is refused, since it would stand for no bucket.
        const unsigned char stray = static_cast<unsigned char>(0xFF << (data.buckets % 8));
        if (data.paid.back() & stray) return std::nullopt;
    }
    return data;
}

// The inverse of DecodeRoundData, without its checks: paid must already hold (buckets + 7) / 8
// bytes with the spare bits clear, or the result will not decode.
std::vector<unsigned char> EncodeRoundData(const RoundData& data)
{
    std::vector<unsigned char> d(ROUND_DATA_FIXED_SIZE);
    WriteLE32(d.data(), data.round);
    WriteLE64(d.data() + 4, data.total_weight);
    WriteLE64(d.data() + 12, data.own_weight);
    WriteLE64(d.data() + 20, static_cast<uint64_t>(data.amount));
    WriteLE16(d.data() + 28, data.buckets);
    std::memcpy(d.data() + 30, data.salt.begin(), 32);
    d.insert(d.end(), data.paid.begin(), data.paid.end());
    return d;
}

bool SameKey(const CPubKey& a, const CPubKey& b) { return a.size() == b.size() && a == b; }

/** The output script is locked to key: pay-to-pubkey of its bytes, a key
 *  hash of its HASH160, or a stake template of that key. */
bool ScriptLockedToKey(const CPubKey& key, const CScript& script)
{
    // Pay-to-pubkey and key-hash scripts are settled by Solver alone; anything else is tried
    // against the templates. Keys compare by their serialized bytes, so the compressed and
    // uncompressed forms of one key do not match each other, nor do their hashes.
    std::vector<std::vector<unsigned char>> solutions;
    const TxoutType kind = Solver(script, solutions);
    if (kind == TxoutType::PUBKEY && !solutions.empty()) {
        return solutions[0].size() == key.size() && std::equal(solutions[0].begin(), solutions[0].end(), key.begin());
    }
    if ((kind == TxoutType::PUBKEYHASH || kind == TxoutType::WITNESS_V0_KEYHASH) && !solutions.empty()) {
        const CKeyHash id = key.GetID();
        return solutions[0].size() == 20 && std::equal(solutions[0].begin(), solutions[0].end(), id.begin());
    }
    if (const auto staking = MatchStakingScript(script); staking && SameKey(staking->staker_key, key)) return true;
    if (const auto unbonding = MatchMarkedPubKeyScript(script); unbonding && SameKey(*unbonding, key)) return true;
    // The controller counts as the owner, since its signature is the one the script asks for; the
    // signer key is only dropped from the stack.
    if (const auto delegation = ParseDelegationScript(script); delegation && SameKey(delegation->controller_key, key)) return true;
    if (const auto payout = ParsePayoutScript(script); payout && SameKey(payout->signer_key, key)) return true;
    return false;
}

} // namespace

std::optional<DelegationRecord> ParseDelegationScript(const CScript& script)
{
    ItemReader reader(script);
    if (!ReadMarker(reader, DELEGATION_MARKER)) return std::nullopt;
    const std::optional<CPubKey> signer = ReadKey(reader);
    if (!signer || !reader.Expect(OP_DROP)) return std::nullopt;
    const std::optional<CPubKey> controller = ReadKey(reader);
    // Without AtEnd, a script with further operations after the template would pass as a
    // delegation.
    if (!controller || !reader.Expect(OP_CHECKSIG) || !reader.AtEnd()) return std::nullopt;
    return DelegationRecord{*controller, *signer};
}

std::optional<DelegationRecord> ParseDelegationOutput(const CTxOut& out) { return ParseDelegationScript(out.scriptPubKey); }

CScript MakeDelegationScript(const CPubKey& controller, const CPubKey& signer)
{
    CScript script;
    pos_script::PushMarker(script, DELEGATION_MARKER);
    script << OP_DROP;
    pos_script::PushKey(script, signer);
    script << OP_DROP;
    pos_script::PushKey(script, controller);
    script << OP_CHECKSIG;
    return script;
}

std::optional<CPubKey> ParsePotScript(const CScript& script)
{
    ItemReader reader(script);
    if (!ReadMarker(reader, POT_MARKER)) return std::nullopt;
    const std::optional<CPubKey> pool = ReadKey(reader);
    // A pot ends in OP_1 instead of a key and OP_CHECKSIG, so the script itself asks for no
    // signature.
    if (!pool || !reader.Expect(OP_DROP) || !reader.Expect(OP_1) || !reader.AtEnd()) return std::nullopt;
    return pool;
}

std::optional<PotOutput> ParsePotOutput(const CTxOut& out)
{
    PotOutput pot;
    if (!ReadExplicit(out, pot.asset, pot.amount)) return std::nullopt;
    const std::optional<CPubKey> pool = ParsePotScript(out.scriptPubKey);
    if (!pool) return std::nullopt;
    pot.pool_key = *pool;
    return pot;
}

CScript MakePotScript(const CPubKey& pool)
{
    CScript script;
    pos_script::PushMarker(script, POT_MARKER);
    script << OP_DROP;
    pos_script::PushKey(script, pool);
    script << OP_DROP << OP_1;
    return script;
}

// Unlike the pot parser, this takes only a 33-byte pool key, so MakeRoundScript needs a compressed
// key for its output to be read back.
std::optional<RoundRecord> ParseRoundScript(const CScript& script)
{
    ItemReader reader(script);
    if (!ReadMarker(reader, ROUND_MARKER)) return std::nullopt;
    Item item;
    if (!reader.Next(item) || !item.IsPush() || item.data.size() != CPubKey::COMPRESSED_SIZE) return std::nullopt;
    const std::optional<CPubKey> pool = pos_script::KeyItem(item);
    if (!pool || !reader.Expect(OP_DROP)) return std::nullopt;
    if (!reader.Next(item) || !item.IsPush() || item.data.size() <= ROUND_DATA_FIXED_SIZE - 1) return std::nullopt;
    std::optional<RoundData> data = DecodeRoundData(item.data);
    if (!data || !reader.Expect(OP_DROP) || !reader.Expect(OP_1) || !reader.AtEnd()) return std::nullopt;
    return RoundRecord{*pool, std::move(*data)};
}

std::optional<RoundOutput> ParseRoundOutput(const CTxOut& out)
{
    RoundOutput result;
    if (!ReadExplicit(out, result.asset, result.amount)) return std::nullopt;
    std::optional<RoundRecord> record = ParseRoundScript(out.scriptPubKey);
    if (!record) return std::nullopt;
    result.record = std::move(*record);
    return result;
}

CScript MakeRoundScript(const CPubKey& pool, const RoundData& data)
{
    CScript script;
    pos_script::PushMarker(script, ROUND_MARKER);
    script << OP_DROP;
    pos_script::PushKey(script, pool);
    script << OP_DROP << EncodeRoundData(data) << OP_DROP << OP_1;
    return script;
}

// The entries are hashed in the order given, so callers must agree on that order to get the same
// salt. Each entry takes 36 bytes, which keeps the boundaries clear without separators.
uint256 RoundSaltHash(const std::vector<std::pair<uint256, uint32_t>>& entries)
{
    CSHA256 hasher;
    const unsigned char tag_size = sizeof(ROUND_SALT_TAG) - 1;
    hasher.Write(&tag_size, 1).Write(reinterpret_cast<const unsigned char*>(ROUND_SALT_TAG), tag_size);
    for (const auto& [id, index] : entries) {
        unsigned char le[4];
        WriteLE32(le, index);
        hasher.Write(id.begin(), 32).Write(le, 4);
    }
    uint256 out;
    hasher.Finalize(out.begin());
    return out;
}

// One bucket per 32 participants, rounded up to a power of two and capped at 2048, which fits 16
// bits. 200 participants want 7 buckets (6 full and one for the last 8) and get 8; 0 participants
// get 1.
uint16_t SplitBucketCount(uint64_t participants)
{
    const uint64_t wanted = participants / 32 + (participants % 32 != 0 ? 1 : 0);
    uint32_t buckets = 1;
    while (buckets < wanted && buckets <= 2046) buckets *= 2;
    return static_cast<uint16_t>(buckets);
}

std::optional<PayoutRecord> ParsePayoutScript(const CScript& script)
{
    ItemReader reader(script);
    if (!ReadMarker(reader, PAYOUT_MARKER)) return std::nullopt;
    PayoutRecord record;
    // Script numbers are signed, so heights from 2^31 up to 0xFFFFFFFF need a fifth byte.
    const std::optional<int64_t> activation = ReadNumber(reader, 5);
    if (!activation || *activation < 1 || *activation > 0xFFFFFFFF || !reader.Expect(OP_DROP)) return std::nullopt;
    record.policy.activation_height = *activation;
    const std::optional<int64_t> mode = ReadNumber(reader, 1);
    if (!mode || *mode < 1 || *mode > 3 || !reader.Expect(OP_DROP)) return std::nullopt;
    record.policy.mode = static_cast<uint8_t>(*mode);
    // Mode 1 carries a payout script in the place where modes 2 and 3 carry a commission of 0 to
    // 10000, so the mode has to be known before the next item is read.
    if (record.policy.mode == 1) {
        Item item;
        // OP_0 counts as a push but holds no bytes, so an empty payout script is refused here.
        if (!reader.Next(item) || !item.IsPush() || item.data.empty() || item.data.size() > MAX_PAYOUT_SCRIPT_SIZE) return std::nullopt;
        record.policy.payout_script = CScript(std::span<const unsigned char>(item.data));
    } else {
        const std::optional<int64_t> commission = ReadNumber(reader, 3);
        if (!commission || *commission < 0 || *commission > MAX_COMMISSION) return std::nullopt;
        record.policy.commission = static_cast<uint32_t>(*commission);
    }
    if (!reader.Expect(OP_DROP)) return std::nullopt;
    const std::optional<CPubKey> signer = ReadKey(reader);
    if (!signer || !reader.Expect(OP_CHECKSIG) || !reader.AtEnd()) return std::nullopt;
    record.signer_key = *signer;
    return record;
}

std::optional<PayoutRecord> ParsePayoutOutput(const CTxOut& out) { return ParsePayoutScript(out.scriptPubKey); }

// Numbers from 0 to 16 are written as single opcodes, which NumberItem reads back. A mode or
// commission out of range still yields a script, but ParsePayoutScript then refuses it.
CScript MakePayoutScript(const CPubKey& signer, const PayoutPolicy& policy)
{
    CScript script;
    pos_script::PushMarker(script, PAYOUT_MARKER);
    script << OP_DROP << policy.activation_height << OP_DROP << int64_t(policy.mode) << OP_DROP;
    if (policy.mode == 1) {
        script << std::span<const unsigned char>(policy.payout_script.data(), policy.payout_script.size());
    } else {
        script << int64_t(policy.commission);
    }
    script << OP_DROP;
    pos_script::PushKey(script, signer);
    script << OP_CHECKSIG;
    return script;
}

// Pot and round scripts give false here, though they have markers and parsers of their own.
bool IsPosRecordScript(const CScript& script)
{
    return ParseStakingScript(script) || MatchMarkedPubKeyScript(script) || ParseDelegationScript(script) ||
           ParsePayoutScript(script);
}

bool UsesUncompressedStakingKey(const CTxOut& out)
{
    if (const auto staking = ParseStakingOutput(out)) return !staking->staker_key.IsCompressed();
    if (const auto delegation = ParseDelegationScript(out.scriptPubKey)) return !delegation->signer_key.IsCompressed();
    return false;
}

bool TransactionPaysToKey(const CPubKey& key, const CTransaction& tx)
{
    for (const CTxOut& out : tx.vout) {
        if (out.IsNull()) continue;
        if (ScriptLockedToKey(key, out.scriptPubKey)) return true;
    }
    return false;
}

// An empty list gives false. A delegation coin counts for the key that controls it, not for the
// signer it names.
bool SpendsCoinOfKey(const CPubKey& key, const std::vector<Coin>& spent)
{
    return std::any_of(spent.begin(), spent.end(), [&](const Coin& coin) { return ScriptLockedToKey(key, coin.out.scriptPubKey); });
}
