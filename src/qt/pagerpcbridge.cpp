/*
 * Runs commands through the wallet model's node interface and turns every outcome into a flag, a
 * value and a text. The two public call methods differ only in the URI they pass to the shared
 * private one, which does the error handling. The wallet model must be set before a command can
 * run.
 */
#include <qt/pagerpcbridge.h>

#include <interfaces/node.h>
#include <qt/walletmodel.h>
#include <qt/walleturi.h>

#include <QCoreApplication>
#include <QLabel>

#include <exception>

PageRpcBridge::PageRpcBridge(const char* context, QLabel* status_label)
    : m_context(context), m_status_label(status_label)
{
}

QString PageRpcBridge::noWalletText() const
{
    return QCoreApplication::translate(m_context, "No wallet loaded.");
}

QString PageRpcBridge::unknownErrorText() const
{
    return QCoreApplication::translate(m_context, "Unknown error.");
}

std::string PageRpcBridge::walletUri() const
{
    if (!m_wallet_model) return {};
    return GUIUtil::WalletRequestURI(m_wallet_model->walletName().toStdString());
}

UniValue PageRpcBridge::callRpc(const std::string& command, const UniValue& params, bool& ok, QString& error) const
{
    return call(command, params, walletUri(), ok, error);
}

UniValue PageRpcBridge::callNodeRpc(const std::string& command, const UniValue& params, bool& ok, QString& error) const
{
    return call(command, params, std::string(), ok, error);
}

UniValue PageRpcBridge::call(const std::string& command, const UniValue& params, const std::string& uri, bool& ok,
                             QString& error) const
{
    // Failure is set up front, so each path that does not reach the successful return reports it.
    // On success error is left untouched, so callers must test ok, not the text.
    ok = false;
    if (!m_wallet_model) {
        error = noWalletText();
        return UniValue();
    }
    try {
        UniValue result = m_wallet_model->node().executeRpc(command, params, uri);
        ok = true;
        // RPC errors are thrown as plain UniValue objects, which do not derive from std::exception
        // and so need their own handler.
        return result;
    } catch (const UniValue& thrown) {
        if (thrown.isObject() && thrown.exists("message")) {
            const UniValue& message = thrown["message"];
            // A message that is not a string is shown as its JSON, since get_str() would throw out
            // of this handler.
            error = QString::fromStdString(message.isStr() ? message.get_str() : message.write());
        } else {
            error = QString::fromStdString(thrown.write());
        }
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
    } catch (...) {
        error = unknownErrorText();
    }
    return UniValue();
}

void PageRpcBridge::setStatus(const QString& text, bool failure) const
{
    // The label is held by a QPointer, which becomes null when the widget is destroyed, so a late
    // status is dropped.
    if (!m_status_label) return;
    m_status_label->setStyleSheet(failure ? QStringLiteral("color:#ff6b6b;") : QStringLiteral("color:#3ecf7a;"));
    m_status_label->setText(text);
}
