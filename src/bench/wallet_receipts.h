// Transactions the wallet benchmarks fill their wallets with: payments
// from someone else, explicit or blinded to the wallet's key.
#ifndef KORVANE_BENCH_WALLET_RECEIPTS_H
#define KORVANE_BENCH_WALLET_RECEIPTS_H

#include <blind.h>
#include <chainparams.h>
#include <consensus/amount.h>
#include <key.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <random.h>
#include <script/standard.h>
#include <uint256.h>
#include <wallet/sharded_work.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace walletbench {

/** A fresh witness key-hash script no wallet of the benchmark owns. */
inline CScript ForeignScript()
{
    CKey key;
    key.MakeNewKey(true);
    return GetScriptForDestination(WitnessV0KeyHash(PKHash(key.GetPubKey())));
}

/** A receipt: one input of someone else's, a payment of amount to script
 *  (blinded to blinding_key when that is valid), the sender's change of
 *  3 coins and an explicit fee of 20,000. */
inline CMutableTransaction Receipt(const CScript& script, CAmount amount, const CPubKey& blinding_key)
{
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(GetRandHash(), 1), CScript(), 0xfffffffd);
    mtx.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(amount), script);
    mtx.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(3 * COIN), ForeignScript());
    mtx.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(20'000), CScript());
    if (blinding_key.IsFullyValid()) {
        CKey other;
        other.MakeNewKey(true);
        const std::vector<CPubKey> keys{blinding_key, other.GetPubKey(), CPubKey()};
        for (size_t i = 0; i < 2; ++i) mtx.vout[i].nNonce.vchCommitment.assign(keys[i].begin(), keys[i].end());
        std::vector<uint256> value_factors(3), asset_factors(3);
        if (BlindTransaction({uint256()}, {uint256()}, {pegged}, {amount + 3 * COIN + 20'000}, value_factors, asset_factors, keys, {}, {},
                             mtx) != 2) {
            std::abort();
        }
    }
    return mtx;
}

/** make(0), ..., make(count - 1), made on the wallet load's worker threads:
 *  blinding is most of the set-up of a wallet of blinded receipts, and each
 *  receipt depends on its index alone. make must be safe to call beside
 *  itself (it must not take the wallet's lock, say). */
template <typename Make>
std::vector<CMutableTransaction> ReceiptsInParallel(int count, Make make)
{
    std::vector<CMutableTransaction> out(size_t(std::max(count, 0)));
    wallet::RunSharded(out.size(), 1, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) out[i] = make(int(i));
    });
    return out;
}

} // namespace walletbench

#endif // KORVANE_BENCH_WALLET_RECEIPTS_H
