// How a wallet page runs RPC commands in process and reports their outcome:
// the wallet's request URI, a call through interfaces::Node::executeRpc that
// never throws (a failure becomes ok=false, a null result and a text), a
// wallet-less call for node commands, and the page's one-line status label
// in green or red. Each page owns one bridge made with its own class name,
// so the two fixed texts ("No wallet loaded.", "Unknown error.") translate
// in that page's context. GUI thread only; the calls run synchronously.
#ifndef KORVANE_QT_PAGERPCBRIDGE_H
#define KORVANE_QT_PAGERPCBRIDGE_H

#include <univalue.h>

#include <QLabel>
#include <QPointer>
#include <QString>

#include <string>

class WalletModel;

class PageRpcBridge
{
public:
    /** context: the owning page's class name (a literal that outlives the
     *  bridge); status_label: the page's status label, may be null. */
    PageRpcBridge(const char* context, QLabel* status_label);

    void setWalletModel(WalletModel* wallet_model) { m_wallet_model = wallet_model; }
    WalletModel* walletModel() const { return m_wallet_model; }
    void setStatusLabel(QLabel* status_label) { m_status_label = status_label; }

    /** "/wallet/" and the percent-encoded wallet name; empty without a
     *  wallet model. */
    std::string walletUri() const;
    /** Runs a wallet command. ok is false unless the command returned; on
     *  failure error holds the error object's message (never its code),
     *  the compact JSON of any other thrown value, an exception's text or
     *  "Unknown error.", and the result is null. Without a wallet model no
     *  command runs and error is "No wallet loaded.". */
    UniValue callRpc(const std::string& command, const UniValue& params, bool& ok, QString& error) const;
    /** As callRpc with the empty URI (no wallet); still needs the wallet
     *  model for the node interface. */
    UniValue callNodeRpc(const std::string& command, const UniValue& params, bool& ok, QString& error) const;
    /** Red ("color:#ff6b6b;") for a failure, else green ("color:#3ecf7a;"),
     *  then the text. */
    void setStatus(const QString& text, bool failure) const;

    /** The texts of callRpc's failures in the owning page's context. */
    QString noWalletText() const;
    QString unknownErrorText() const;

private:
    UniValue call(const std::string& command, const UniValue& params, const std::string& uri, bool& ok, QString& error) const;

    const char* m_context;
    QPointer<QLabel> m_status_label;
    QPointer<WalletModel> m_wallet_model;
};

#endif // KORVANE_QT_PAGERPCBRIDGE_H
