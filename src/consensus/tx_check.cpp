/*
 * Tests a transaction by its own contents, in a fixed order that decides which reject reason is
 * reported. Shape and size come first, then output amounts, then repeated inputs, and last the
 * rules that differ between coinbase and other transactions. Later steps lean on earlier ones,
 * such as the coinbase test reading the first input.
 */
#include <consensus/tx_check.h>

#include <consensus/amount.h>
#include <primitives/transaction.h>
#include <serialize.h>

#include <set>

bool CheckTransaction(const CTransaction& tx, TxValidationState& state)
{
    if (tx.vin.empty()) return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-vin-empty");
    if (tx.vout.empty()) return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-vout-empty");
    // Witness records never count toward this limit.
    if (GetSerializeSize(tx, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS) * WITNESS_SCALE_FACTOR > MAX_BLOCK_WEIGHT) {
        // A no-witness size of 1,000,000 bytes gives exactly 4,000,000 and passes; one byte more
        // fails.
        return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-oversize");
    }

    CAmount nValueOut = 0;
    for (const auto& txout : tx.vout) {
        // Null and committed amounts carry no readable number, so they stay out of the total.
        if (txout.nValue.IsNull() || txout.nValue.IsCommitment()) continue;
        if (!txout.nValue.IsExplicit()) return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-vout-amount-invalid");
        const CAmount amount = txout.nValue.GetAmount();
        if (amount < 0) return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-vout-negative");
        if (amount > MAX_MONEY) return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-vout-toolarge");
        // The total is tested after each addition, so it never grows by more than one in-range
        // amount past the limit. Assets are not told apart: all explicit outputs share one total.
        nValueOut += amount;
        if (!MoneyRange(nValueOut)) return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-txouttotal-toolarge");
    }

    // A repeated outpoint would let one coin be counted twice when input values are summed.
    std::set<COutPoint> vInOutPoints;
    for (const auto& txin : tx.vin) {
        if (!vInOutPoints.insert(txin.prevout).second) {
            return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-inputs-duplicate");
        }
    }

    if (tx.IsCoinBase()) {
        // The script length may be 2 to 100 bytes, both ends included.
        const size_t len = tx.vin[0].scriptSig.size();
        if (len < 2 || len > 100) return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-cb-length");
        if (g_con_quillonmode) {
            for (const auto& txout : tx.vout) {
                if (txout.IsFee()) return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-cb-fee");
            }
        }
    } else {
        for (const auto& txin : tx.vin) {
            if (txin.prevout.IsNull()) return state.Invalid(TxValidationResult::TX_CONSENSUS, "bad-txns-prevout-null");
        }
    }
    return true;
}
