// Opt-in replaceability of a transaction.
#ifndef KORVANE_UTIL_RBF_H
#define KORVANE_UTIL_RBF_H

#include <cstdint>

/** An input whose nSequence is at most this signals that its transaction
 *  may be replaced. */
inline constexpr uint32_t REPLACEABLE_NSEQ_MAX = 0xfffffffd;

/** True when any input of tx (a transaction with a `vin` list of inputs
 *  carrying `nSequence`) signals replaceability; false without inputs. */
template <typename Tx>
bool SignalsReplaceability(const Tx& tx)
{
    for (const auto& txin : tx.vin) {
        if (txin.nSequence <= REPLACEABLE_NSEQ_MAX) return true;
    }
    return false;
}

#endif // KORVANE_UTIL_RBF_H
