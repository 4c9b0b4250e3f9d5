/*
 * Checks chain flags before a command runs, turns keys and scripts into hex and back, and fixes
 * the orders and the median used in command output. SortPools relies on PoolOrdersBefore, which
 * relies on PoolTotalWeight, so a change to the saturating sum also changes the order of the
 * pools.
 */
#include <rpc/pos_util.h>

#include <primitives/chainmode.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <univalue.h>
#include <util/strencodings.h>

#include <algorithm>

void RequirePosChain()
{
    if (!g_con_pos) throw MakeRPCError(-1, POS_NOT_ENABLED_TEXT);
}

void RequireAnchorChain()
{
    if (!g_con_rudezu_anchor) throw MakeRPCError(-1, ANCHOR_NOT_ENABLED_TEXT);
}

std::string PubKeyHex(const CPubKey& key) { return ToHexString(std::span<const uint8_t>(key.data(), key.size())); }

std::string BytesHex(std::span<const unsigned char> bytes) { return ToHexString(std::span<const uint8_t>(bytes.data(), bytes.size())); }

std::string ScriptHex(const CScript& script) { return BytesHex(std::span<const unsigned char>(script.data(), script.size())); }

CPubKey PubKeyFromHexArg(const UniValue& value, const std::string& name)
{
    const std::vector<unsigned char> bytes = ParseHexValue(value, name);
    return CPubKey(bytes.begin(), bytes.end());
}

bool IsFullyValidKey(const CPubKey& key) { return key.IsValid() && key.IsFullyValid(); }

int64_t TruncatedMedian(std::vector<int64_t>& values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    if (n % 2 == 1) return values[n / 2];
    // Halved after a 128-bit sum: two values near the 64-bit limits still
    // give their true mean.
    const __int128 sum = static_cast<__int128>(values[n / 2 - 1]) + values[n / 2];
    // Sorted values 1, 2, 3, 4 have the middle pair 2 and 3, whose sum 5 gives 2; the pair -3 and
    // -2 sums to -5 and gives -2.
    return static_cast<int64_t>(sum / 2);
}

void SortDelegatorsByWeight(std::vector<DelegatorRecord>& delegators)
{
    std::sort(delegators.begin(), delegators.end(),
              [](const DelegatorRecord& a, const DelegatorRecord& b) { return a.weight > b.weight; });
}

uint64_t PoolTotalWeight(const PoolRecord& pool)
{
    uint64_t total;
    // A wrapped sum would push the heaviest pool to the end: 2^64 - 1 plus 2 would become 1, so an
    // overflow picks the cap instead.
    return __builtin_add_overflow(pool.own_weight, pool.delegated_weight, &total) ? UINT64_MAX : total;
}

bool PoolOrdersBefore(const PoolRecord& a, const PoolRecord& b)
{
    const uint64_t ta = PoolTotalWeight(a), tb = PoolTotalWeight(b);
    if (ta != tb) return ta > tb;
    return a.signer < b.signer;
}

void SortPools(std::vector<PoolRecord>& pools) { std::sort(pools.begin(), pools.end(), PoolOrdersBefore); }
