/*
 * Holds the recipients of a payment beside the transaction made for them, and computes sizes and
 * sums from the two. The transaction must be set before redistributeAmounts is called without
 * explicit amounts, because the outputs are then read from it. Totals taken after that call use
 * the new amounts.
 */
#include <qt/preparedtransaction.h>

#include <chainparams.h>
#include <policy/policy.h>
#include <util/check.h>
#include <util/overflow.h>

#include <limits>

SendAssetsRecipient::SendAssetsRecipient(const SendCoinsRecipient& from)
    : address(from.address), label(from.label), asset(Params().GetConsensus().pegged_asset), amount(from.amount),
      message(from.message), payment_request(from.payment_request), authenticated_merchant(from.authenticated_merchant),
      subtract_fee(from.subtract_fee_from_amount)
{
}

PreparedTransaction::PreparedTransaction(const QList<SendAssetsRecipient>& recipients) : m_recipients(recipients) {}

int64_t PreparedTransaction::virtualSize() const
{
    if (!m_transaction) return 0;
    // The two zeros leave signature operations out of the size.
    return GetVirtualTransactionSize(*m_transaction, 0, 0);
}

AssetAmountMap PreparedTransaction::totalAmounts() const
{
    AssetAmountMap totals;
    for (const SendAssetsRecipient& rcp : m_recipients) {
        CAmount& total = totals[rcp.asset];
        // Writing through the reference updates the map entry, so recipients of the same asset add
        // up.
        total = SaturatingAdd(total, rcp.amount);
    }
    return totals;
}

void PreparedTransaction::redistributeAmounts(const std::vector<CAmount>& out_amounts, int change_pos)
{
    int index = 0;
    for (SendAssetsRecipient& rcp : m_recipients) {
        // With change at 1, two recipients read outputs 0 and 2. A negative position matches
        // nothing, so no output is skipped.
        if (index == change_pos) ++index;
        if (!out_amounts.empty()) {
            CHECK_NONFATAL(static_cast<size_t>(index) < out_amounts.size());
            rcp.amount = out_amounts[index];
        } else {
            CHECK_NONFATAL(m_transaction && static_cast<size_t>(index) < m_transaction->vout.size());
            const CBlindableValue& value = m_transaction->vout[index].nValue;
            if (value.IsNull()) {
                rcp.amount = -1;
            } else {
                CHECK_NONFATAL(value.IsExplicit());
                rcp.amount = value.GetAmount();
            }
        }
        ++index;
    }
}
