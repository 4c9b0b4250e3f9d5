/*
 * Takes the larger of weight and signature-operation cost, subtracts per output what
 * confidentiality adds, and rounds the rest up to virtual bytes.
 */
#include <policy/discount.h>

#include <consensus/tx_check.h>
#include <policy/policy.h>
#include <primitives/transaction.h>
#include <serialize.h>
#include <util/check.h>

#include <algorithm>

int64_t DiscountedVirtualSize(const CTransaction& tx, int64_t sigop_cost, unsigned int bytes_per_sigop)
{
    int64_t weight = std::max(GetTransactionWeight(tx), sigop_cost * int64_t(bytes_per_sigop));
    for (size_t i = 0; i < tx.vout.size(); ++i) {
        const CTxOut& out = tx.vout[i];
        // The witness list may be shorter than the outputs; those past its end get no proof
        // discount.
        if (i < tx.witness.vtxoutwit.size()) {
            // Two compact-size length bytes are what an explicit output's
            // empty witness costs; everything beyond is proof data.
            const int64_t witness_size = int64_t(GetSerializeSize(tx.witness.vtxoutwit[i], NET_PROTOCOL_VERSION));
            CHECK_NONFATAL(witness_size >= 2);
            weight -= witness_size - 2;
        }
        // Base bytes weigh 4 each: a commitment's 33 bytes against 9 for an explicit value give 24
        // * 4 = 96, and 33 against 1 for an empty nonce give 128.
        if (out.nValue.IsCommitment()) weight -= 96;
        if (out.nNonce.IsCommitment()) weight -= 128;
    }
    CHECK_NONFATAL(weight > 0);
    return (weight + 3) / 4;
}
