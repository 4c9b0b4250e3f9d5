// The rich-text (HTML) description of one history record, rebuilt from the
// wallet and the node at every call: status, date, counterparties, amounts
// per asset, fee, net effect, notes, id and sizes, the merchant of a stored
// payment request, the block-reward explanation and, while a debug log
// category is on outside the confidential layout, debug information. Every
// text taken from the wallet (notes, labels, reasons) is HTML-escaped. GUI
// thread; no lock of its own.
#ifndef KORVANE_QT_TRANSACTIONDESC_H
#define KORVANE_QT_TRANSACTIONDESC_H

#include <primitives/asset.h>

#include <QObject>
#include <QString>

#include <string>

class TransactionRecord;

namespace interfaces {
class Node;
class Wallet;
struct WalletTxStatus;
} // namespace interfaces

class TransactionDesc : public QObject
{
    Q_OBJECT

public:
    static QString describe(interfaces::Node& node, interfaces::Wallet& wallet, TransactionRecord* record, int unit);
    static QString toHTML(interfaces::Node& node, interfaces::Wallet& wallet, TransactionRecord* record, int unit)
    {
        return describe(node, wallet, record, unit);
    }
    /** The value of the "Status" line; the reject reason in it is escaped. */
    static QString statusText(const interfaces::WalletTxStatus& status, bool inMempool);
    /** Each non-zero entry (escaped, "+" before a positive one with
     *  plusSign), joined by ", "; "0" when there is none. */
    static QString formatAmounts(const AssetAmountMap& amounts, int unit, bool plusSign);
    /** The subject's common name of a stored payment request, searched
     *  (not parsed) in its bytes; false when it cannot be read from within
     *  them. */
    static bool merchantFromPaymentRequest(const std::string& request, QString& merchant);

private:
    TransactionDesc() = default;
};

#endif // KORVANE_QT_TRANSACTIONDESC_H
