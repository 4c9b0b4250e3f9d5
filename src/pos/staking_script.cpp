/*
 * Reads and writes the scripts that lock stake and the scripts that mark stake on its way out.
 * ParseStakingScript walks a script item by item and gives its full contents or none;
 * MatchStakingScript and ParseStakingBlsRegistration each hand on a part of that result, and
 * ParseStakingOutput adds the tests on asset, amount and lock duration that make an output count
 * as stake. Unbonding records have their own matcher and builder. The builders push items in the
 * order the parsers expect, so a change to one side needs the same change on the other.
 */
#include <pos/staking_script.h>

#include <pos/policy_asset.h>
#include <pos/script_items.h>

using pos_script::Item;
using pos_script::ItemReader;

namespace {

constexpr uint32_t RELATIVE_LOCK_TYPE_FLAG = uint32_t{1} << 22;
constexpr uint32_t RELATIVE_LOCK_VALUE_MASK = 0xFFFF;
constexpr char UNBONDING_MARKER[] = "KRVUNBOND";

// The result keeps the BIP 68 type flag, so it is not yet a duration; ParseStakingOutput decodes
// it. OP_1 to OP_16 carry their number in the opcode and are handled before the push test.
std::optional<uint32_t> ReadRelativeLock(const Item& item)
{
    if (item.opcode >= OP_1 && item.opcode <= OP_16) return uint32_t(item.opcode - OP_1 + 1);
    if (!item.IsPush() || item.opcode == OP_0) return std::nullopt;
    const std::optional<int64_t> value = pos_script::NumberItem(item, 4);
    if (!value || *value < 1 || *value > 0x7FFFFFFF) return std::nullopt;
    const uint32_t lock = static_cast<uint32_t>(*value);
    // Bits outside bit 22 and the low 16 are refused: 0x400003 passes with value 3, while 65537
    // (0x10001) fails on bit 16. The next test refuses 0x400000, whose value part is zero.
    if ((lock & ~(RELATIVE_LOCK_TYPE_FLAG | RELATIVE_LOCK_VALUE_MASK)) != 0) return std::nullopt;
    if ((lock & RELATIVE_LOCK_VALUE_MASK) == 0) return std::nullopt;
    return lock;
}

std::optional<int64_t> ReadVestingLock(const Item& item)
{
    if (item.opcode >= OP_1 && item.opcode <= OP_16) return int64_t(item.opcode - OP_1 + 1);
    if (!item.IsPush() || item.opcode == OP_0) return std::nullopt;
    const std::optional<int64_t> value = pos_script::NumberItem(item, 5);
    // The upper bound is the largest 32-bit transaction lock time; values from 0x80000000 take
    // five bytes as a signed script number.
    if (!value || *value < 1 || *value > 0xFFFFFFFF) return std::nullopt;
    return value;
}

} // namespace

std::optional<StakingScript> ParseStakingScript(const CScript& script)
{
    ItemReader reader(script);
    Item item;
    StakingScript result;

    if (!reader.Next(item)) return std::nullopt;
    const std::optional<uint32_t> lock = ReadRelativeLock(item);
    if (!lock) return std::nullopt;
    result.relative_lock = *lock;
    if (!reader.Expect(OP_CHECKSEQUENCEVERIFY) || !reader.Expect(OP_DROP)) return std::nullopt;

    if (!reader.Next(item)) return std::nullopt;
    // The 48-byte size selects the registration branch. Once inside it, a missing proof or OP_DROP
    // rejects the whole script, so the two BLS fields are either both filled or both empty.
    if (item.IsPush() && item.data.size() == STAKING_BLS_PUBKEY_SIZE) {
        result.bls_pubkey = std::move(item.data);
        if (!reader.Expect(OP_DROP)) return std::nullopt;
        if (!reader.Next(item) || !item.IsPush() || item.data.size() != STAKING_BLS_POP_SIZE) return std::nullopt;
        result.bls_pop = std::move(item.data);
        if (!reader.Expect(OP_DROP)) return std::nullopt;
        if (!reader.Next(item)) return std::nullopt;
    }

    // A vesting lock is the item before OP_CHECKLOCKTIMEVERIFY.
    const CScript::const_iterator before_lookahead = reader.Position();
    Item lookahead;
    // Here item may be a vesting lock or the staker key, and the following opcode decides which.
    // Without OP_CHECKLOCKTIMEVERIFY the reader steps back, because the OP_CHECKSIG test below has
    // to see that opcode again.
    if (reader.Next(lookahead) && lookahead.opcode == OP_CHECKLOCKTIMEVERIFY) {
        const std::optional<int64_t> vesting = ReadVestingLock(item);
        if (!vesting) return std::nullopt;
        result.vesting_lock_time = *vesting;
        if (!reader.Expect(OP_DROP)) return std::nullopt;
        if (!reader.Next(item)) return std::nullopt;
    } else {
        reader.Rewind(before_lookahead);
    }

    const std::optional<CPubKey> key = pos_script::KeyItem(item);
    if (!key) return std::nullopt;
    result.staker_key = *key;
    if (!reader.Expect(OP_CHECKSIG) || !reader.AtEnd()) return std::nullopt;
    return result;
}

std::optional<StakingKeyLock> MatchStakingScript(const CScript& script)
{
    const std::optional<StakingScript> parsed = ParseStakingScript(script);
    if (!parsed) return std::nullopt;
    return StakingKeyLock{parsed->staker_key, parsed->relative_lock};
}

std::optional<StakingOutput> ParseStakingOutput(const CTxOut& out)
{
    // A confidential asset or amount cannot be read, so such outputs are refused before the
    // getters run.
    if (!out.nValue.IsExplicit() || !out.nAsset.IsExplicit()) return std::nullopt;
    if (out.nAsset.GetAsset() != g_policy_asset) return std::nullopt;
    const CAmount amount = out.nValue.GetAmount();
    if (amount <= 0) return std::nullopt;
    const std::optional<StakingKeyLock> match = MatchStakingScript(out.scriptPubKey);
    if (!match) return std::nullopt;
    const std::optional<int64_t> delay = DecodeRelativeLockDuration(match->relative_lock);
    if (!delay || *delay < MinUnbondingDelaySeconds()) return std::nullopt;
    return StakingOutput{match->staker_key, amount};
}

std::optional<StakingBlsRegistration> ParseStakingBlsRegistration(const CScript& script)
{
    std::optional<StakingScript> parsed = ParseStakingScript(script);
    // Testing the key is enough, since the parser never fills it without the proof.
    if (!parsed || parsed->bls_pubkey.empty()) return std::nullopt;
    return StakingBlsRegistration{std::move(parsed->bls_pubkey), std::move(parsed->bls_pop)};
}

CScript MakeStakingScript(const CPubKey& key, uint32_t relative_lock, const std::vector<unsigned char>& bls_pubkey,
                          const std::vector<unsigned char>& bls_pop, int64_t vesting_lock_time)
{
    CScript script;
    script << int64_t(relative_lock) << OP_CHECKSEQUENCEVERIFY << OP_DROP;
    if (!bls_pubkey.empty() || !bls_pop.empty()) script << bls_pubkey << OP_DROP << bls_pop << OP_DROP;
    if (vesting_lock_time > 0) script << vesting_lock_time << OP_CHECKLOCKTIMEVERIFY << OP_DROP;
    pos_script::PushKey(script, key);
    script << OP_CHECKSIG;
    return script;
}

std::optional<CPubKey> MatchMarkedPubKeyScript(const CScript& script)
{
    ItemReader reader(script);
    Item item;
    // The script alone is judged here; asset and amount are left to the caller.
    if (!reader.Next(item) || !pos_script::IsMarker(item, UNBONDING_MARKER)) return std::nullopt;
    if (!reader.Expect(OP_DROP) || !reader.Next(item)) return std::nullopt;
    const std::optional<CPubKey> key = pos_script::KeyItem(item);
    if (!key || !reader.Expect(OP_CHECKSIG) || !reader.AtEnd()) return std::nullopt;
    return key;
}

CScript MakeUnbondingScript(const CPubKey& key)
{
    CScript script;
    pos_script::PushMarker(script, UNBONDING_MARKER);
    script << OP_DROP;
    pos_script::PushKey(script, key);
    script << OP_CHECKSIG;
    return script;
}
