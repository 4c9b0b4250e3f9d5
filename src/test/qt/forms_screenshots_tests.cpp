// Pictures of every form in the state the form leaves it, under the dark
// theme: each page of the node window and of the options dialog, the
// first-run dialog, the overlay over a main window, the help, passphrase and
// transaction details dialogs, at their own size and, where a form fixes a
// width, in a narrow and a wide window as well.
#include <test/qt/chain_fixture.h>
#include <test/qt/form_owners.h>
#include <test/qt/real_screen.h>
#include <test/qt/screenshot.h>


#include <gtest/gtest.h>

#include <memory>

namespace {

class FormScreenshots : public GuiChainTest
{
protected:
    /** Shows the window at the size asked (or the least it can take) and
     *  saves the picture. */
    static void Picture(QWidget& window, const QString& name, QSize size = {})
    {
        SCOPED_TRACE(name.toStdString());
        if (size.isValid()) window.resize(size);
        // On screen is enough for a picture: an X server without a window
        // manager activates a window only now and then.
        ASSERT_TRUE(ShowExposed(window));
        EXPECT_TRUE(SaveScreenshot(window, name));
    }
};

} // namespace

TEST_F(FormScreenshots, NodeWindowPages)
{
    ConsoleOwner owner;
    const QList<QPair<QWidget*, QString>> pages{{owner.ui.tab_info, QStringLiteral("info")},
                                               {owner.ui.tab_console, QStringLiteral("console")},
                                               {owner.ui.tab_nettraffic, QStringLiteral("traffic")},
                                               {owner.ui.tab_peers, QStringLiteral("peers")}};
    for (const auto& [page, name] : pages) {
        owner.ui.tabWidget->setCurrentWidget(page);
        Picture(owner, QStringLiteral("form_nodewindow_") + name, QSize(740, 430));
    }
    // The peers page's halves keep 400 and 300 pixels at the least.
    Picture(owner, QStringLiteral("form_nodewindow_peers_narrow"), QSize(600, 430));
    Picture(owner, QStringLiteral("form_nodewindow_peers_wide"), QSize(1200, 600));
}

TEST_F(FormScreenshots, OptionsDialogPages)
{
    OptionsOwner owner;
    const QList<QPair<QWidget*, QString>> pages{{owner.ui.tabMain, QStringLiteral("main")},
                                               {owner.ui.tabWallet, QStringLiteral("wallet")},
                                               {owner.ui.tabNetwork, QStringLiteral("network")},
                                               {owner.ui.tabWindow, QStringLiteral("window")},
                                               {owner.ui.tabDisplay, QStringLiteral("display")}};
    for (const auto& [page, name] : pages) {
        owner.ui.tabWidget->setCurrentWidget(page);
        Picture(owner, QStringLiteral("form_options_") + name, QSize(560, 440));
    }
    owner.ui.tabWidget->setCurrentWidget(owner.ui.tabMain);
    Picture(owner, QStringLiteral("form_options_main_tall"), QSize(560, 700));
    // The proxy fields keep 140 and 55 pixels however wide the dialog is.
    owner.ui.tabWidget->setCurrentWidget(owner.ui.tabNetwork);
    Picture(owner, QStringLiteral("form_options_network_wide"), QSize(1200, 440));
}

TEST_F(FormScreenshots, FirstRunHelpPassphraseAndDetailsDialogs)
{
    {
        IntroOwner intro;
        Picture(intro, QStringLiteral("form_intro"), QSize(674, 447));
        // As tall as its wrapped texts ask for at that width.
        Picture(intro, QStringLiteral("form_intro_fitted"), QSize(674, intro.heightForWidth(674)));
    }
    {
        HelpOwner help;
        Picture(help, QStringLiteral("form_help"), QSize(780, 400));
    }
    {
        PassphraseOwner dialog;
        Picture(dialog, QStringLiteral("form_passphrase"), QSize(598, 222));
        Picture(dialog, QStringLiteral("form_passphrase_wide"), QSize(1100, 222));
    }
    {
        // Asked narrower before it is first shown, it opens 550 wide.
        PassphraseOwner dialog;
        Picture(dialog, QStringLiteral("form_passphrase_narrow"), QSize(300, 222));
        EXPECT_EQ(dialog.width(), 550);
    }
    {
        TransactionDescOwner dialog;
        Picture(dialog, QStringLiteral("form_transactiondesc"), QSize(620, 250));
    }
}

TEST_F(FormScreenshots, OverlayOverAMainWindow)
{
    QWidget window;
    OverlayOwner overlay(&window);
    for (const auto& [width, name] : {std::pair{800, "form_overlay"}, std::pair{640, "form_overlay_narrow"}, std::pair{1200, "form_overlay_wide"}}) {
        window.resize(width, 600);
        overlay.setGeometry(window.rect());
        Picture(window, QString::fromLatin1(name));
        EXPECT_EQ(overlay.ui.contentWidget->width(), 560);
    }
}
