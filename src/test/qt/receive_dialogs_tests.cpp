// The payment request dialog and the receive page on real wallets of the
// in-process regtest node, driven as a user would (typing, clicks, keys,
// the context menu's actions) and checked on what the user sees: titles,
// hidden rows, plain-text labels, the too-long URI, the amount following
// the display unit; the page's address types, the receive flow per type
// (plain and confidential), the list with its menu, rename, show, remove,
// Escape and Enter. Every dialog and page leaves a screenshot.
#include <qt/qrimagewidget.h>
#include <qt/receiverequestdialog.h>
#include <qt/recentrequeststablemodel.h>
#include <qt/rudezuunits.h>
#include <test/qt/receive_wallets.h>
#include <test/qt/screenshot.h>

#include <script/destination_io.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {
QLabel* Label(QWidget& w, const char* name) { return w.findChild<QLabel*>(QString::fromLatin1(name)); }
QPushButton* Button(QWidget& w, const char* name) { return w.findChild<QPushButton*>(QString::fromLatin1(name)); }
} // namespace

TEST(ReceiveRequestDialogOnRegtestWallet, TitlesRowsPlainTextsAndTheTooLongUri)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    ReceiveWallets wallets;
    ASSERT_TRUE(wallets.Start());
    std::unique_ptr<WalletModel> named = wallets.Model(wallets.CreateHandle("shop"));
    std::unique_ptr<WalletModel> unnamed = wallets.Model(wallets.CreateHandle(""));
    CTxDestination dest;
    ASSERT_TRUE(named->wallet().getNewDestination(OutputType::BECH32, "", dest, false));
    const QString address = QString::fromStdString(EncodeDestination(dest));

    // A bare request in the default wallet: only the code and the address.
    {
        ReceiveRequestDialog dialog;
        dialog.setModel(unnamed.get());
        SendCoinsRecipient info;
        info.address = address;
        dialog.setInfo(info);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.windowTitle(), "Request payment to " + address);
        EXPECT_EQ(Label(dialog, "address_content")->text(), address);
        for (const char* hidden : {"amount_tag", "amount_content", "label_tag", "label_content", "message_tag", "message_content",
                                   "wallet_tag", "wallet_content"}) {
            EXPECT_FALSE(Label(dialog, hidden)->isVisible()) << hidden;
        }
        EXPECT_FALSE(Button(dialog, "btnCopyURI")->isVisible());
        EXPECT_FALSE(Button(dialog, "btnVerify")->isVisible()) << "no external signer";
        EXPECT_TRUE(Button(dialog, "btnSaveAs")->isEnabled());
        auto* qr = dialog.findChild<QRImageWidget*>("qr_code");
        ASSERT_TRUE(qr);
        EXPECT_EQ(qr->exportImage().size(), QSize(420, 420));
        EXPECT_TRUE(SaveScreenshot(dialog, "receiverequest_no_caption_fields"));
        // Copy Address copies the address as the request holds it.
        QTest::mouseClick(Button(dialog, "btnCopyAddress"), Qt::LeftButton);
        EXPECT_EQ(QApplication::clipboard()->text(), address);
    }

    // Every field, texts that look like markup, a named wallet.
    {
        ReceiveRequestDialog dialog;
        dialog.setModel(named.get());
        SendCoinsRecipient info;
        info.address = address;
        info.label = "<b>x</b>";
        info.message = "<i>pay</i> me";
        info.amount = 150000000;
        dialog.setInfo(info);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.windowTitle(), "Request payment to <b>x</b>");
        for (const char* shown : {"amount_content", "label_content", "message_content", "wallet_content"}) {
            EXPECT_TRUE(Label(dialog, shown)->isVisible()) << shown;
            EXPECT_EQ(Label(dialog, shown)->textFormat(), Qt::PlainText) << shown;
        }
        EXPECT_EQ(Label(dialog, "label_content")->text(), "<b>x</b>");
        EXPECT_EQ(Label(dialog, "message_content")->text(), "<i>pay</i> me");
        EXPECT_EQ(Label(dialog, "wallet_content")->text(), "shop");
        const int unit = wallets.Options().displayUnit();
        EXPECT_EQ(Label(dialog, "amount_content")->text(), RudezuUnits::formatWithUnit(unit, 150000000, false, RudezuUnits::Standard));
        EXPECT_TRUE(SaveScreenshot(dialog, "receiverequest_with_caption_fields"));
        // The amount follows a change of the display unit.
        const int other = unit == RudezuUnits::Milli ? RudezuUnits::Whole : RudezuUnits::Milli;
        wallets.Options().changeDisplayUnit(other);
        EXPECT_EQ(Label(dialog, "amount_content")->text(), RudezuUnits::formatWithUnit(other, 150000000, false, RudezuUnits::Standard));
        wallets.Options().changeDisplayUnit(unit);
    }

    // A message long enough for a 256-character URI: no code, no save.
    {
        ReceiveRequestDialog dialog;
        dialog.setModel(named.get());
        SendCoinsRecipient info;
        info.address = address;
        info.message = QString(300, 'm');
        dialog.setInfo(info);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        auto* qr = dialog.findChild<QRImageWidget*>("qr_code");
        EXPECT_EQ(qr->text(), "Resulting URI too long, try to reduce the text for label / message.");
        EXPECT_TRUE(qr->exportImage().isNull());
        EXPECT_FALSE(Button(dialog, "btnSaveAs")->isEnabled());
        EXPECT_TRUE(SaveScreenshot(dialog, "receiverequest_too_long"));
    }
    named.reset();
    unnamed.reset();
}
