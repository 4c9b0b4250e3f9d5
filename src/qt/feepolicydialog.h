// The node's fee acceptance policy as the user edits it: every asset the
// node takes fees in, with the price of one whole unit in US dollars, an
// add/update and a remove by hand, and the launch of the price server that
// keeps the policy current on its own. The dialog keeps no copy of the
// policy: each change reads the node's policy, changes one entry and writes
// the whole policy back (persisted), so entries changed meanwhile by the
// price server survive. It reaches the node only through the wallet model's
// node interface; failures show in its red status line. GUI thread.
#ifndef KORVANE_QT_FEEPOLICYDIALOG_H
#define KORVANE_QT_FEEPOLICYDIALOG_H

#include <univalue.h>

#include <QDialog>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

class PlatformStyle;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class WalletModel;

/** A price typed by the user: plain decimal notation in the C locale
 *  (digits with at most one point, no sign, exponent, group separator or
 *  special value); none for anything else. */
std::optional<double> ParseUnitPrice(const QString& text);

class FeePolicyDialog : public QDialog
{
    Q_OBJECT

public:
    FeePolicyDialog(const PlatformStyle* platform_style, QWidget* parent);

    void setModel(WalletModel* model);

    /** Policy key → rate, as the node holds it. */
    using Policy = std::map<std::string, int64_t>;

public Q_SLOTS:
    void refresh();
    void onAddOrUpdate();
    void onRemoveSelected();
    void onLaunchPriceServer();

private:
    void setStatus(const QString& text, bool error);
    /** One node command (not a wallet command); error holds the reason. */
    UniValue callNodeRpc(const std::string& method, const UniValue& params, bool& ok, QString& error);
    Policy fetchPolicy(bool& ok, QString& error);
    /** Writes the whole policy back; false with the reason shown. */
    bool storePolicy(const Policy& policy);

    WalletModel* m_model{nullptr};
    const PlatformStyle* m_platform_style;
    QTableWidget* m_table;
    QComboBox* m_asset;
    QLineEdit* m_price;
    QPushButton* m_add;
    QPushButton* m_remove;
    QPushButton* m_refresh;
    QPushButton* m_launch;
    QLabel* m_status;
    bool m_selection_hooked{false};
};

#endif // KORVANE_QT_FEEPOLICYDIALOG_H
