// Committing a transaction the wallet created: it becomes a wallet
// transaction carrying the caller's values and order form and the blinding
// results of its outputs (so they need no unblinding), the records it spends
// are marked changed, and the node gets it for its mempool and relay. A
// transaction that could not be stored is never handed to the node: the
// wallet would otherwise spend coins it has no record of after a restart.
#include <wallet/wallet.h>

#include <util/check.h>
#include <wallet/blind_plan.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace wallet {

void CWallet::CommitTransaction(SharedTransaction tx, CWalletTx::mapValue_t map_value, CWalletTx::OrderForm order_form,
                                const BlindDetails* blind_details)
{
    std::lock_guard lock(m_wallet_mutex);
    WalletLogPrintf("CommitTransaction:\n%s", tx->ToString());

    const size_t n_outputs = tx->vout.size();
    CWalletTx* wtx = AddToWallet(
        tx, TxStateInactive{},
        [&](CWalletTx& record, bool /*new_tx*/) {
            CHECK_NONFATAL(record.mapValue.empty());
            CHECK_NONFATAL(record.vOrderForm.empty());
            if (blind_details) {
                CHECK_NONFATAL(blind_details->o_amounts.size() == n_outputs);
                CHECK_NONFATAL(blind_details->o_asset_blinds.size() == n_outputs);
                CHECK_NONFATAL(blind_details->o_amount_blinds.size() == n_outputs);
                CHECK_NONFATAL(blind_details->o_assets.size() == n_outputs);
                CHECK_NONFATAL(blind_details->o_pubkeys.size() == n_outputs);
            }
            record.mapValue = std::move(map_value);
            record.vOrderForm = std::move(order_form);
            record.fTimeReceivedIsTxTime = 1;
            record.fFromMe = true;
            if (blind_details) {
                for (size_t i = 0; i < n_outputs; ++i) {
                    record.SetBlindingData(static_cast<unsigned int>(i), blind_details->o_pubkeys[i], blind_details->o_amounts[i],
                                           blind_details->o_amount_blinds[i], blind_details->o_assets[i], blind_details->o_asset_blinds[i]);
                }
            }
            return true;
        },
        /*flush_on_close=*/true, /*rescanning_old_block=*/false);

    // The spent records: peg-ins spend no wallet output, and an input of
    // another owner (a foreign input) has no record here.
    for (const CTxIn& txin : tx->vin) {
        if (txin.m_is_pegin) continue;
        const auto it = mapWallet.find(txin.prevout.hash);
        if (it == mapWallet.end()) continue;
        it->second.MarkDirty(*this);
        if (wtx) NotifyTransactionChanged(txin.prevout.hash, CT_UPDATED);
    }
    if (!wtx) throw std::runtime_error("CommitTransaction: the transaction could not be stored in the wallet");

    if (!m_broadcast_transactions) return;
    std::string err_string;
    if (!SubmitTxToMempool(*wtx, err_string, /*relay=*/true)) {
        WalletLogPrintf("CommitTransaction(): Transaction cannot be broadcast immediately, %s\n", err_string);
    }
}

} // namespace wallet
