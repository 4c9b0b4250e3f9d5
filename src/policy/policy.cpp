#include <policy/policy.h>

#include <consensus/tx_check.h>
#include <primitives/transaction.h>
#include <serialize.h>

#include <algorithm>

int64_t GetTransactionWeight(const CTransaction& tx)
{
    const int64_t stripped = int64_t(GetSerializeSize(tx, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS));
    const int64_t full = int64_t(GetSerializeSize(tx, NET_PROTOCOL_VERSION));
    return stripped * (WITNESS_SCALE_FACTOR - 1) + full;
}

int64_t GetVirtualTransactionSize(const CTransaction& tx, int64_t sigop_cost, unsigned int bytes_per_sigop)
{
    const int64_t weight = std::max(GetTransactionWeight(tx), sigop_cost * int64_t(bytes_per_sigop));
    return (weight + WITNESS_SCALE_FACTOR - 1) / WITNESS_SCALE_FACTOR;
}
