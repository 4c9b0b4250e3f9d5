/*
 * Swaps a configured list of coins for another directly in the coins view, working in two passes:
 * the first only reads and may abandon the swap, the second spends, fills the undo record and adds
 * the new coins.
 */
#include <validation_recovery.h>

#include <coins.h>
#include <logging.h>
#include <crypto/check.h>
#include <undo.h>
#include <util/strencodings.h>

#include <set>
#include <span>

SharedTransaction MakeUtxoRecoveryTx(const Consensus::UtxoRecovery& recovery)
{
    CMutableTransaction tx;
    tx.nVersion = 2;
    tx.nLockTime = 0;
    for (const COutPoint& outpoint : recovery.retire) tx.vin.emplace_back(outpoint, CScript(), CTxIn::SEQUENCE_FINAL);
    for (const Consensus::UtxoRecoveryOutput& entry : recovery.create) {
        // The transaction's hash names the created coins, so changing a field or the order of
        // either list would give them different outpoints.
        tx.vout.emplace_back(CBlindableAsset(entry.asset), CBlindableValue(entry.amount), entry.script);
    }
    return MakeTransactionRef(std::move(tx));
}

void ApplyUtxoRecovery(const Consensus::UtxoRecovery& recovery, CCoinsViewCache& view, int height, CTxUndo& undo)
{
    std::set<COutPoint> seen;
    for (const COutPoint& outpoint : recovery.retire) {
        if (!seen.insert(outpoint).second) {
            // Spending one coin twice would record an empty second coin and
            // leave a disconnection that cannot restore what it took.
            LogPrintf("UTXO recovery at height %d SKIPPED: %s:%u is named twice\n", height, outpoint.hash.ToString(), outpoint.n);
            return;
        }
        if (!view.HaveCoin(outpoint)) {
            LogPrintf("UTXO recovery at height %d SKIPPED: %s:%u is not an unspent output\n", height, outpoint.hash.ToString(),
                      outpoint.n);
            return;
        }
    }

    // Entry k of the undo record holds the coin taken from retire[k], so the order must stay that
    // of the list.
    undo.vprevout.reserve(recovery.retire.size());
    for (const COutPoint& outpoint : recovery.retire) {
        undo.vprevout.emplace_back();
        const bool is_spent = view.MarkCoinSpent(outpoint, &undo.vprevout.back());
        // The first pass found each coin present and named once, so a failed spend here means that
        // invariant is broken.
        KORVANE_CRYPTO_ASSERT(is_spent && "is_spent");
        LogPrintf("UTXO recovery at height %d: retired %s:%u\n", height, outpoint.hash.ToString(), outpoint.n);
    }

    const SharedTransaction tx = MakeUtxoRecoveryTx(recovery);
    // Replay passes true here because its outputs may already exist; these are added as new coins.
    AddTxOutputsToCache(view, *tx, height, false);
    for (size_t i = 0; i < recovery.create.size(); ++i) {
        const Consensus::UtxoRecoveryOutput& entry = recovery.create[i];
        LogPrintf("UTXO recovery at height %d: created %s:%u = %d of asset %s to %s\n", height, tx->GetHash().ToString(), unsigned(i),
                  entry.amount, entry.asset.id.GetHex(),
                  ToHexString(std::span<const uint8_t>(entry.script.data(), entry.script.size())));
    }
}
