// A payment the send page prepared: its recipients (each in an asset of its
// own), the transaction the wallet created for them and the fee the wallet
// required. Filled by WalletModel::prepareSend, committed by
// WalletModel::sendPrepared; made anew for every send attempt.
#ifndef KORVANE_QT_PREPAREDTRANSACTION_H
#define KORVANE_QT_PREPAREDTRANSACTION_H

#include <consensus/amount.h>
#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <qt/sendcoinsrecipient.h>
#include <util/overflow.h>

#include <QList>
#include <QMetaType>
#include <QString>

#include <string>
#include <vector>

/** The GUI's payment recipient with an asset. */
struct SendAssetsRecipient {
    SendAssetsRecipient() = default;
    /** Every field of the same name; the asset is the chain's pegged asset. */
    explicit SendAssetsRecipient(const SendCoinsRecipient& from);

    QString address;
    QString label;
    CAsset asset;
    CAmount amount{0};
    QString message;
    std::string payment_request;
    QString authenticated_merchant;
    bool subtract_fee{false};
};

Q_DECLARE_METATYPE(SendAssetsRecipient)

class PreparedTransaction
{
public:
    explicit PreparedTransaction(const QList<SendAssetsRecipient>& recipients);

    QList<SendAssetsRecipient> recipients() const { return m_recipients; }
    SharedTransaction& transaction() { return m_transaction; }
    void setTransaction(SharedTransaction tx) { m_transaction = std::move(tx); }
    /** The stored transaction's virtual size; 0 without one. */
    int64_t virtualSize() const;
    CAmount fee() const { return m_fee; }
    void setFee(CAmount fee) { m_fee = fee; }
    /** Per asset, the recipients' amounts summed; a sum that would pass
     *  MAX_MONEY-free arithmetic stays at the largest amount. */
    AssetAmountMap totalAmounts() const;
    /** Each recipient's amount becomes the value of its output: outputs in
     *  recipient order with the change output skipped; out_amounts (the
     *  blinding plan's, one per output) when not empty, else the outputs'
     *  explicit values (-1 for a null value). */
    void redistributeAmounts(const std::vector<CAmount>& out_amounts, int change_pos);

private:
    QList<SendAssetsRecipient> m_recipients;
    SharedTransaction m_transaction;
    CAmount m_fee{0};
};

#endif // KORVANE_QT_PREPAREDTRANSACTION_H
