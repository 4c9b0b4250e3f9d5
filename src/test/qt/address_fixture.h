// What the address book tests share: wallet commands on the in-process
// regtest node that fail the test with the node's error text, a loaded
// wallet's handle taken from the loader, a wallet model over it with its
// address table under a model tester, and addresses of nobody (fixed
// hashes) in the selected chain's form.
#ifndef KORVANE_TEST_QT_ADDRESS_FIXTURE_H
#define KORVANE_TEST_QT_ADDRESS_FIXTURE_H

#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <qt/addresstablemodel.h>
#include <qt/clientmodel.h>
#include <qt/platformstyle.h>
#include <qt/walletmodel.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <test/qt/wallet_node.h>
#include <test/qt/rpc_args.h>

#include <univalue.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace addresstest {

/** A command to wallet (empty: the node's endpoint); an RPC error fails
 *  the test with its text and answers null. */
inline UniValue Command(WalletRegtestNode& node, const std::string& wallet, const std::string& command, const UniValue& params)
{
    try {
        return node.WalletRpc(wallet, command, params);
    } catch (const UniValue& error) {
        ADD_FAILURE() << command << ": " << error.write();
    }
    return UniValue();
}

/** Creates a descriptor wallet (legacy when asked). */
inline void CreateWallet(WalletRegtestNode& node, const std::string& name, bool descriptors = true)
{
    Command(node, "", "createwallet", Args({name, false, false, "", false, descriptors}));
}

inline QString NewAddress(WalletRegtestNode& node, const std::string& wallet, const std::string& label, const std::string& type)
{
    const UniValue address = Command(node, wallet, "getnewaddress", Args({label, type}));
    return address.isStr() ? QString::fromStdString(address.get_str()) : QString();
}

inline std::unique_ptr<interfaces::Wallet> TakeWallet(interfaces::Node& node, const std::string& name)
{
    for (auto& wallet : node.walletLoader().getWallets()) {
        if (wallet->getWalletName() == name) return std::move(wallet);
    }
    return nullptr;
}

/** A wallet model over a wallet's handle, with the platform style and a
 *  client model (no options) it needs, and its address table, which a model
 *  tester checks at every change (a broken rule fails the test at once).
 *  A test resets model to take the wallet down before the rest. */
struct AddressBookModels {
    AddressBookModels(interfaces::Node& node, std::unique_ptr<interfaces::Wallet> wallet)
        : client(node, nullptr), model(std::make_unique<WalletModel>(std::move(wallet), client, style.get())),
          table(model->addressTableModel()), tester(table, QAbstractItemModelTester::FailureReportingMode::Fatal)
    {
    }
    const std::unique_ptr<const PlatformStyle> style{PlatformStyle::Instantiate(QStringLiteral("other"))};
    ClientModel client;
    std::unique_ptr<WalletModel> model;
    AddressTableModel* const table;
    QAbstractItemModelTester tester;
};

/** A segwit key-hash address of nobody. */
inline QString OutsideAddress(unsigned char byte)
{
    return QString::fromStdString(EncodeDestination(WitnessV0KeyHash(CKeyHash(Blob160(std::vector<unsigned char>(20, byte))))));
}

/** A legacy key-hash address of nobody. */
inline QString OutsideLegacyAddress(unsigned char byte)
{
    return QString::fromStdString(EncodeDestination(PKHash(CKeyHash(Blob160(std::vector<unsigned char>(20, byte))))));
}

/** The visible state of one row of the table, found by its address text. */
struct Row {
    QString display_label;
    QString edit_label;
    QVariant type;
};

inline std::optional<Row> RowOf(const AddressTableModel& table, const QString& address)
{
    const int row = table.rowOfAddress(address);
    if (row < 0) return std::nullopt;
    const QModelIndex label = table.index(row, AddressTableModel::LabelColumn);
    return Row{label.data(Qt::DisplayRole).toString(), label.data(Qt::EditRole).toString(), label.data(AddressTableModel::TypeRole)};
}

/** The visible top-level widget of type T, or null. */
template <typename T>
T* VisibleTopLevel()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
    }
    return nullptr;
}

/** Once a top-level widget of type T shows (also inside a modal loop the
 *  test's action runs), runs fn on it, once. */
template <typename T>
class WhenShown
{
public:
    explicit WhenShown(std::function<void(T*)> fn) : m_fn(std::move(fn))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            T* widget = VisibleTopLevel<T>();
            if (!widget) return;
            m_timer.stop();
            m_done = true;
            m_fn(widget);
        });
        m_timer.start();
    }
    bool Done() const { return m_done; }

private:
    std::function<void(T*)> m_fn;
    QTimer m_timer;
    bool m_done{false};
};

/** Types the name into the next Qt file dialog and presses Return. */
inline std::unique_ptr<WhenShown<QFileDialog>> TypeFileName(const QString& name)
{
    return std::make_unique<WhenShown<QFileDialog>>([name](QFileDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!edit) return;
        edit->setFocus();
        edit->setText(name);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

/** Replaces what a line edit holds by typing. */
inline void TypeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

} // namespace addresstest

#endif // KORVANE_TEST_QT_ADDRESS_FIXTURE_H
