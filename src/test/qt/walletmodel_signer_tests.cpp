// The external-signer paths of the wallet side, against a small fake
// signer (the node's own list is always empty): the create activity lists
// the node's signers (a signer names the wallet and turns the dialog to
// a keyless signer wallet; a signer command that fails shows "Can't list
// signers" and leaves the box off), and an address the signer refuses to
// show gives "Can't display address" with the signer's reason.
#include <qt/clientmodel.h>
#include <qt/createwalletdialog.h>
#include <qt/walletcontroller.h>
#include <qt/walletcontrolleractivity.h>
#include <qt/walletmodel.h>
#include <test/qt/fake_wallet.h>
#include <test/qt/modalbox.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/forwarding_node.h>
#include <test/qt/wallet_node.h>
#include <test/qt/rpc_args.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

class FakeSigner : public interfaces::ExternalSigner
{
public:
    explicit FakeSigner(std::string name) : m_name(std::move(name)) {}
    std::string getName() override { return m_name; }

private:
    std::string m_name;
};

/** The running node, with the signer list (or its failure) the test sets:
 *  the real node's list is always empty. */
class SignerNode final : public ForwardingNode
{
public:
    explicit SignerNode(interfaces::Node& real) { m_base = &real; }
    std::function<std::vector<std::unique_ptr<ExternalSigner>>()> external_signers;
    std::vector<std::unique_ptr<ExternalSigner>> externalSigners() override { return external_signers(); }
};

CreateWalletDialog* ShownCreateDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<CreateWalletDialog*>(w); d && d->isVisible()) return d;
    }
    return nullptr;
}

} // namespace

TEST(WalletExternalSigners, TheActivityListsSignersAndARefusedDisplayShowsABox)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    WalletRegtestNode node;
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    SignerNode signer_node(node.Node());
    signer_node.external_signers = [] {
        std::vector<std::unique_ptr<interfaces::ExternalSigner>> signers;
        signers.push_back(std::make_unique<FakeSigner>("ledger one"));
        signers.push_back(std::make_unique<FakeSigner>("ledger two"));
        return signers;
    };
    ClientModel client(signer_node, nullptr);
    WalletController controller(client, nullptr, nullptr);

    // A signer: the first one names the wallet; a keyless signer wallet.
    {
        CreateWalletActivity activity(&controller, nullptr);
        bool finished = false;
        QObject::connect(&activity, &WalletControllerActivity::finished, [&] { finished = true; });
        activity.create();
        CreateWalletDialog* dialog = nullptr;
        ASSERT_TRUE(ProcessEventsUntil([&] { return (dialog = ShownCreateDialog()) != nullptr; }));
        EXPECT_EQ(dialog->findChild<QLineEdit*>("wallet_name_line_edit")->text(), "ledger one");
        auto* signer = dialog->findChild<QCheckBox*>("external_signer_checkbox");
        EXPECT_TRUE(signer->isEnabled());
        EXPECT_TRUE(signer->isChecked());
        EXPECT_FALSE(dialog->findChild<QCheckBox*>("encrypt_wallet_checkbox")->isEnabled());
        EXPECT_TRUE(dialog->findChild<QCheckBox*>("disable_privkeys_checkbox")->isChecked());
        EXPECT_TRUE(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled());
        EXPECT_TRUE(SaveScreenshot(*dialog, "createwallet_with_signer"));
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        ASSERT_TRUE(ProcessEventsUntil([&] { return finished; }));
        EXPECT_TRUE(node.Rpc("listwallets").empty());
    }

    // The signer command fails: its reason in a box, then the dialog
    // without the signer choice.
    signer_node.external_signers = []() -> std::vector<std::unique_ptr<interfaces::ExternalSigner>> {
        throw std::runtime_error("signer command failed: no device");
    };
    {
        CreateWalletActivity activity(&controller, nullptr);
        bool finished = false;
        QObject::connect(&activity, &WalletControllerActivity::finished, [&] { finished = true; });
        const ModalBox box = AnswerModalBox([&] { activity.create(); }, "OK");
        EXPECT_EQ(box.title, "Can't list signers");
        EXPECT_EQ(box.text, "signer command failed: no device");
        CreateWalletDialog* dialog = nullptr;
        ASSERT_TRUE(ProcessEventsUntil([&] { return (dialog = ShownCreateDialog()) != nullptr; }));
        auto* signer = dialog->findChild<QCheckBox*>("external_signer_checkbox");
        EXPECT_FALSE(signer->isEnabled());
        EXPECT_FALSE(signer->isChecked());
        EXPECT_TRUE(dialog->findChild<QLineEdit*>("wallet_name_line_edit")->text().isEmpty());
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        ASSERT_TRUE(ProcessEventsUntil([&] { return finished; }));
    }

    // The signer refuses to show an address: the box with its reason.
    node.Rpc("createwallet", Args({"shown"}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return controller.walletModels().size() == 1; }));
    std::vector<std::unique_ptr<interfaces::Wallet>> wallets = node.Node().walletLoader().getWallets();
    ASSERT_EQ(wallets.size(), 1u);
    auto switches = std::make_shared<interfaces::fake::FakeWalletSwitches>();
    switches->display_error = "the device declined";
    WalletModel model(std::make_unique<interfaces::fake::FakeWallet>(std::move(wallets.front()), switches), client, nullptr);
    const std::string address = node.WalletRpc("shown", "getnewaddress").get_str();
    bool shown = true;
    const ModalBox refused = AnswerModalBox([&] { shown = model.displayAddress(address); }, "OK");
    EXPECT_FALSE(shown);
    EXPECT_EQ(refused.title, "Can't display address");
    EXPECT_EQ(refused.text, "the device declined");
    model.setClientModel(nullptr);
}
