// The supervision page: the signature and fee-rate forms over random text
// without a node; then, on the in-process node of a custom chain with
// supervised assets and fees in any asset, a wallet operating its
// supervised assets as a user does (choosing the asset, typing targets and
// keys, pressing the buttons, answering the confirmations, pasting a
// signature made outside every wallet into the signature dialog): freezes
// mined and listed, a target named twice, lifts, a pause and its lift,
// private submission, rotations signed by the wallet and outside it, the
// refusals before any command, and the wallet moving the signed input
// (the one thin wrapper of the node interface swaps the second funding's
// first two inputs, which no real run forces reliably). The wrapper also
// records every command the page runs, and turns the answers the page
// reads into random JSON trees for the readers' robustness.
#include <qt/assetspage.h>
#include <qt/clientmodel.h>
#include <qt/collapsiblesection.h>
#include <qt/feeselectionwidget.h>
#include <qt/platformstyle.h>
#include <qt/supervisionpage.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <qt/walletview.h>
#include <test/qt/address_fixture.h>
#include <test/qt/forwarding_node.h>
#include <test/qt/gui_wallets.h>
#include <test/qt/modalbox.h>
#include <test/qt/node_scenario.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/wallet_node.h>
#include <test/qt/rpc_args.h>
#include <test/qt/widget_lookup.h>

#include <chainparams.h>
#include <core_io.h>
#include <key.h>
#include <primitives/transaction.h>
#include <random.h>
#include <util/strencodings.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <iterator>
#include <mutex>
#include <set>

namespace {

/** What the user reads on a label (markup rendered when it is markup). */
QString Shown(const QString& text)
{
    // Plain text is returned as it stands, because setHtml would read it as HTML and fold its line
    // breaks: "a\nb" would come back as "a b", and the expectations below that hold "\n" in a
    // plain label would fail.
    if (!Qt::mightBeRichText(text)) return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

QString LabelShown(QWidget& page, const char* name) { return Shown(Child<QLabel>(page, name)->text()); }
// Compares the whole style sheet, so a page that wrote the same colour with one more space would
// read as not red.
bool StatusRed(QWidget& page) { return Child<QLabel>(page, "statusLabel")->styleSheet() == "color:#ff6b6b;"; }

/** The running node as the page sees it, with every command recorded; on
 *  request it moves the input a record's signature binds (the second
 *  funding gets another wallet coin as its first input) or drops the
 *  "txid" of a private submission's answer. */
class RecordingNode final : public ForwardingNode
{
public:
    // Keeps just a pointer, so the real node must outlive this wrapper and the GUI objects that
    // talk through it.
    explicit RecordingNode(interfaces::Node& real) { m_base = &real; }

    // A call is recorded first, then answered by a random tree, by the moved-input funding or by
    // the real node. Recording comes first so that a command that throws is counted too. What is
    // recorded are the page's own parameters: the commands FundMovingInput sends go straight to
    // m_base and do not show up in the counts.
    UniValue executeRpc(const std::string& command, const UniValue& params, const std::string& uri) override
    {
        {
            // The lock covers the push alone. The real command runs outside it, so a long command
            // does not hold up other callers, and a command that came back into this wrapper on
            // the same thread would not lock a non-recursive mutex twice.
            std::lock_guard lock(m_mutex);
            m_calls.emplace_back(command, params);
        }
        if (scramble && scrambled.count(command)) {
            // RandomTree draws from m_rng, which m_mutex guards along with m_calls. The real node
            // is not asked at all for a scrambled command.
            std::lock_guard lock(m_mutex);
            return RandomTree(3);
        }
        if (command == "fundrawtransaction" && move_input) return FundMovingInput(params, uri);
        UniValue result = m_base->executeRpc(command, params, uri);
        // The command has already run on the node, so the record really is submitted. The answer
        // alone is rebuilt, with its other members in their order, to show what the page makes of
        // a missing "txid".
        if (command == "submitsupervisionrecord" && drop_txid && result.isObject()) {
            UniValue without(UniValue::VOBJ);
            for (size_t i = 0; i < result.size(); ++i) {
                if (result.getKeys()[i] != "txid") without.pushKV(result.getKeys()[i], result.getValues()[i]);
            }
            return without;
        }
        return result;
    }

    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }
    // Returns a copy taken under the lock, so callers can walk it while the page goes on running
    // commands. Commands, Count and ParamsOf go through it and take no lock of their own; one that
    // did would lock the mutex twice.
    std::vector<std::pair<std::string, UniValue>> Calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<std::string> Commands()
    {
        std::vector<std::string> out;
        for (const auto& [command, params] : Calls()) out.push_back(command);
        return out;
    }
    size_t Count(const std::string& command)
    {
        size_t n = 0;
        // The comparison binds tighter than the addition, so each call adds 1 when its name
        // matches and 0 when it does not.
        for (const auto& [c, params] : Calls()) n += c == command;
        return n;
    }
    /** The parameters of each call of command, in order. */
    std::vector<UniValue> ParamsOf(const std::string& command)
    {
        std::vector<UniValue> out;
        for (const auto& [c, params] : Calls()) {
            if (c == command) out.push_back(params);
        }
        return out;
    }

    bool move_input{false};
    bool drop_txid{false};
    /** Answers of these commands become random JSON trees while set. */
    bool scramble{false};
    // The names alone change nothing until scramble is set as well. Commands not named here still
    // reach the node.
    std::set<std::string> scrambled;

private:
    /** A random JSON value, its members named as the page's readers look
     *  for them, its texts sometimes hex, sometimes the record tag. */
    UniValue RandomTree(int depth)
    {
        // The names include those the page's answers are checked for in this scenario, such as
        // "targethash", "paused" and "txid", so that random objects get past a reader's first
        // lookup often enough to reach the code behind it.
        static const char* const names[] = {"asset", "operationalkey", "recoverykey", "pauseallowed", "paused", "frozen", "freezable",
                                            "targethash", "records", "txid", "hex", "vout", "vin", "n", "scriptPubKey", "type",
                                            "sighash", "signwith", "script", "fee"};
        // Cases 0 to 5 are leaves, 6 and 7 arrays, and the rest objects. At depth 0 the draw is
        // from 6, so only leaves come and the recursion ends: RandomTree(3) nests at most three
        // containers, with leaves inside the innermost.
        switch (m_rng.randrange(depth > 0 ? 9 : 6)) {
        case 0: return UniValue();
        case 1: return UniValue((m_rng.randbits(1) == 1));
        // The shift spreads the size of the numbers: by 0 it leaves a full 64-bit value of either
        // sign, by 63 it leaves just 0 or -1. Readers thus meet negative, tiny and huge integers
        // where they may expect an index or a count.
        case 2: return UniValue(static_cast<int64_t>(m_rng.rand64()) >> m_rng.randrange(64));
        case 3: {
            UniValue number;
            // Both are valid JSON numbers that an integer read refuses: one has a fraction, and
            // the other is far beyond 64 bits.
            number.setNumStr((m_rng.randbits(1) == 1) ? "2.5" : "1e300");
            return number;
        }
        // The index is a bool, so it picks "0" or "a" for all 64 characters. Sixty-four zeros are
        // also the target hash the table holds for a pause, and "record" is the type
        // decodesupervisionscript gives for a record, so these leaves can pass for meaningful
        // answers.
        case 4: return UniValue((m_rng.randbits(1) == 1) ? std::string(64, "0a"[(m_rng.randbits(1) == 1)]) : std::string("record"));
        // The tail of 0 to 7 characters makes the length sometimes even and sometimes odd, so the
        // text carries the tag but is not always whole bytes of hex.
        case 5: return UniValue(std::string("ab") + SupervisionPage::RECORD_TAG_HEX + std::string(m_rng.randrange(8), 'f'));
        case 6:
        case 7: {
            UniValue array(UniValue::VARR);
            // The count is drawn once, in the loop's first part, so an array has 0 to 3 elements.
            // Each is one level less deep than its parent, which is what ends the recursion.
            for (uint64_t i = m_rng.randrange(4); i > 0; --i) array.push_back(RandomTree(depth - 1));
            return array;
        }
        default: {
            UniValue object(UniValue::VOBJ);
            for (uint64_t i = m_rng.randrange(6); i > 0; --i) object.pushKV(names[m_rng.randrange(std::size(names))], RandomTree(depth - 1));
            return object;
        }
        }
    }

    // Seeded the same way in each run, so the same order of calls gives the same trees and a
    // failure can be repeated. The state carries on from call to call, so repeated calls get
    // different trees.
    FastRandomContext m_rng{/*fDeterministic=*/true};
    UniValue FundMovingInput(const UniValue& params, const std::string& uri)
    {
        CMutableTransaction mtx;
        // A first funding has no input yet, so nothing is bound and nothing can be moved: it goes
        // to the node unchanged, as does a hex that does not decode.
        if (!DecodeHexTransaction(mtx, params[0].get_str()) || mtx.vin.empty()) return m_base->executeRpc("fundrawtransaction", params, uri);
        // The second funding names the bound input: add another coin, fund,
        // and put that coin first.
        const UniValue coins = m_base->executeRpc("listunspent", UniValue(UniValue::VARR), uri);
        for (const UniValue& coin : coins.getValues()) {
            const COutPoint outpoint(uint256S(coin["txid"].get_str()), coin["vout"].getInt<uint32_t>());
            // The bound coin is in the transaction already, and adding it again would spend one
            // coin twice. When the wallet has no other coin the loop adds none.
            if (outpoint == mtx.vin[0].prevout) continue;
            mtx.vin.emplace_back(outpoint);
            break;
        }
        UniValue forwarded(UniValue::VARR);
        forwarded.push_back(TransactionToHex(CTransaction(mtx)));
        // Only the hex, parameter 0, is replaced. The page's options follow unchanged, so the
        // altered transaction is funded under the same fee terms.
        for (size_t i = 1; i < params.size(); ++i) forwarded.push_back(params[i]);
        UniValue funded = m_base->executeRpc("fundrawtransaction", forwarded, uri);
        CMutableTransaction out;
        // With fewer than two inputs there is nothing to swap, and the node's answer is returned
        // as it came.
        if (!DecodeHexTransaction(out, funded["hex"].get_str()) || out.vin.size() < 2) return funded;
        // Funding keeps the inputs it was given ahead of those it adds, so the bound input is at 0
        // and the extra coin at 1. The swap takes the bound one out of first place while the
        // inputs, outputs and fee as a whole stay the same, so the order is all the page can
        // object to.
        std::swap(out.vin[0], out.vin[1]);
        UniValue result(UniValue::VOBJ);
        for (size_t i = 0; i < funded.size(); ++i) {
            const std::string& key = funded.getKeys()[i];
            result.pushKV(key, key == "hex" ? UniValue(TransactionToHex(CTransaction(out))) : funded.getValues()[i]);
        }
        return result;
    }

    // Guards m_calls and m_rng. It is not recursive, so code that holds it must not call Calls or
    // anything built on it.
    std::mutex m_mutex;
    std::vector<std::pair<std::string, UniValue>> m_calls;
};

/** A key no wallet holds, and its BIP340 signatures. */
struct OutsideKey {
    CKey key;
    // The key must be made compressed, because XOnly drops one prefix byte and takes the rest: 33
    // bytes leave the 32 of an x-only key, or 64 hex characters. The 65 bytes of an uncompressed
    // key would leave 64.
    OutsideKey() { key.MakeNewKey(true); }
    QString XOnly() const
    {
        const CPubKey pub = key.GetPubKey();
        return QString::fromStdString(ToHexString(std::vector<unsigned char>(pub.begin() + 1, pub.end())));
    }
    QString Sign(const QString& sighash) const
    {
        // sighash must be 64 hex characters, since every decoded byte is copied into the 32 bytes
        // of hash. The bytes go in as they are read, without the reversal uint256S would make, so
        // the signature covers exactly the message the dialog shows.
        const std::vector<unsigned char> bytes = ParseHexBytes(sighash.toStdString());
        uint256 hash;
        std::copy(bytes.begin(), bytes.end(), hash.begin());
        std::array<unsigned char, 64> sig{};
        // The null merkle root means the key signs without a taproot tweak, so the signature
        // verifies against the key XOnly returns. The auxiliary value is fixed, so the same key
        // and message give the same signature again.
        EXPECT_TRUE(key.SignSchnorr(hash, sig, nullptr, uint256()));
        return QString::fromStdString(ToHexString(sig));
    }
};

/** Answers the next confirmation box by the button confirm, then the
 *  signature dialog that follows: records its message and key, then
 *  types what answer() makes of the message and presses OK (an empty
 *  answer presses Cancel). Optionally presses Copy first and saves a
 *  picture. */
class SignatureAnswer
{
public:
    // Must be constructed before the click that opens the box: the click does not return while the
    // modal box runs its own event loop, and it is in that loop that the timer fires. The object
    // has to stay alive, at the same address, until the click returns, because the handler uses
    // this. Leaving its scope destroys the timer and ends the polling, so it cannot answer a later
    // box.
    explicit SignatureAnswer(QString confirm, std::function<QString(const QString&)> answer, bool copy = false, QString screenshot = QString())
        : m_confirm(std::move(confirm)), m_answer(std::move(answer)), m_copy(copy), m_screenshot(std::move(screenshot))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The confirmation comes first, then the dialog: one timer
            // answers both, in order.
            if (!m_confirmed) {
                // No box yet, or one not visible yet, means another try at the next tick, 10 ms
                // later.
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box || !box->isVisible()) return;
                // Set before the press, so that a tick that comes while the box is closing already
                // looks for the signature dialog and does not take the same box again.
                m_confirmed = true;
                m_box_title = box->windowTitle();
                m_box_informative = box->informativeText();
                for (QAbstractButton* button : box->buttons()) {
                    if (PlainButtonText(button->text()) == m_confirm) {
                        button->click();
                        return;
                    }
                }
                // Without the reject, a box that lacks the expected button would stay open, the
                // click that opened it would not return, and the test would hang where it should
                // fail.
                ADD_FAILURE() << "no button " << m_confirm.toStdString();
                box->reject();
                return;
            }
            // Looked up by object name among the visible top-level windows. When the wallet signs
            // by itself no such dialog comes: the timer goes on polling until this object is
            // destroyed, and Shown_ stays false.
            QDialog* dialog = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() == "signatureDialog" && w->isVisible()) dialog = qobject_cast<QDialog*>(w);
            }
            if (!dialog) return;
            // Stopped before the dialog is touched. Copying, typing and saving a picture can run
            // events, and a tick among them would enter this handler a second time for the same
            // dialog.
            m_timer.stop();
            m_shown = true;
            m_title = dialog->windowTitle();
            m_message = dialog->findChild<QLineEdit*>("signatureMessageEdit")->text();
            m_key = dialog->findChild<QLineEdit*>("signatureKeyEdit")->text();
            for (QLabel* label : dialog->findChildren<QLabel*>()) m_texts << Shown(label->text());
            if (m_copy) {
                // Emptied first, so that the text read after the press can only come from the Copy
                // button and not from an earlier step.
                QApplication::clipboard()->clear();
                QTest::mouseClick(dialog->findChild<QPushButton*>("signatureCopyButton"), Qt::LeftButton);
                m_clipboard = QApplication::clipboard()->text();
            }
            // The answer is worked out from the message this dialog shows, so a signature fits the
            // very record being built, even when an earlier attempt had another message.
            const QString typed = m_answer(m_message);
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            if (typed.isEmpty()) {
                QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
                return;
            }
            addresstest::TypeInto(dialog->findChild<QLineEdit*>("signatureEdit"), typed);
            // Taken between typing and OK, while the dialog is still open and shows the signature.
            if (!m_screenshot.isEmpty()) m_saved = SaveScreenshot(*dialog, m_screenshot);
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        m_timer.start();
    }
    // The trailing underscore matters: a member called Shown would hide the free function Shown
    // that the timer's handler calls on the label texts.
    bool Shown_() const { return m_shown; }
    QString BoxTitle() const { return m_box_title; }
    QString BoxInformative() const { return m_box_informative; }
    QString Message() const { return m_message; }
    QString Key() const { return m_key; }
    QString Title() const { return m_title; }
    QStringList Texts() const { return m_texts; }
    QString Clipboard() const { return m_clipboard; }
    bool Saved() const { return m_saved; }

private:
    QString m_confirm;
    bool m_confirmed{false};
    QString m_box_title, m_box_informative;
    std::function<QString(const QString&)> m_answer;
    bool m_copy;
    QString m_screenshot;
    QTimer m_timer;
    bool m_shown{false};
    bool m_saved{false};
    QString m_title, m_message, m_key, m_clipboard;
    QStringList m_texts;
};

/** Scrolls the page so that widget's top is in view. */
void ScrollTo(QWidget& page, QWidget* widget)
{
    auto* scroll = page.findChild<QScrollArea*>();
    if (!scroll || !widget) return;
    QApplication::processEvents();
    // The position is taken relative to the scrolled content, so it does not depend on where the
    // page is scrolled now. The events are processed beforehand so that a pending layout has moved
    // the widgets to their final places. The scroll bar limits a value past its end.
    scroll->verticalScrollBar()->setValue(widget->mapTo(scroll->widget(), QPoint(0, 0)).y());
}

// Clicks with the mouse, as a user does, so the row must be in view first: visualItemRect gives
// the item's place under the current scrolling. A missing item ends this helper only, and the
// caller goes on with the failure recorded.
void ClickRow(QTableWidget* table, int row)
{
    QTableWidgetItem* item = table->item(row, 0);
    ASSERT_NE(item, nullptr);
    table->scrollToItem(item);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(item).center());
}

// Matches the full hash kept under Qt::UserRole, because the cell's text is shortened to its first
// and last 8 characters, or replaced by words for a pause. Returns -1 when no row has the hash.
int RowOf(QTableWidget* table, const QString& target_hash)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0) && table->item(row, 0)->data(Qt::UserRole).toString() == target_hash) return row;
    }
    return -1;
}

} // namespace

TEST(SupervisionPageRules, SignatureAndRateForms)
{
    const QString sig(128, QLatin1Char('a'));
    struct Case {
        QString text;
        QString expected;
    };
    // Two of the refused texts are exactly 128 characters long, so a length check would not catch
    // them: 60 digits, a space and the 67 digits from place 61 on, and 127 digits with a "g".
    // White space is dropped at the ends only, and a "0x" prefix is not stripped.
    const Case cases[] = {
        {sig, sig},
        {"  " + sig.toUpper() + "\n", sig},
        {sig.left(127), ""},
        {sig + "a", ""},
        {"0x" + sig, ""},
        {sig.left(60) + " " + sig.mid(61), ""},
        {sig.left(127) + "g", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SupervisionPage::NormalizeSignature(c.text), c.expected) << c.text.toStdString();
    // Random text: accepted only as 128 lower-case hex characters.
    FastRandomContext rng(/*fDeterministic=*/true);
    // Five of the 27 characters are not hex digits, so a text long enough to be a signature almost
    // surely holds one. The loop thus mostly exercises refusals of lengths 0 to 139, while the
    // table above covers what is accepted.
    const QString alphabet = QStringLiteral("0123456789abcdefABCDEF xg\n\t");
    for (int i = 0; i < 2000; ++i) {
        QString text;
        const int length = static_cast<int>(rng.randrange(140));
        for (int j = 0; j < length; ++j) text += alphabet[static_cast<int>(rng.randrange(alphabet.size()))];
        const QString out = SupervisionPage::NormalizeSignature(text);
        if (!out.isEmpty()) {
            EXPECT_EQ(out.size(), 128);
            EXPECT_EQ(out, text.trimmed().toLower());
            EXPECT_TRUE(IsHex(out.toStdString()));
        }
    }
    // The argument counts thousandths of the unit shown, and the three decimals stay even when
    // they are zeros: 2500 gives "2.500". The scenario below looks for the same form in the
    // "fee_rate" that goes to the node.
    EXPECT_EQ(SupervisionPage::FeeRateText(1000), "1.000");
    EXPECT_EQ(SupervisionPage::FeeRateText(2500), "2.500");
    EXPECT_EQ(SupervisionPage::FeeRateText(1), "0.001");
    EXPECT_EQ(SupervisionPage::FeeRateText(0), "0.000");
}

TEST(SupervisionPageWithoutModel, LaysOutAndRunsNothing)
{
    const std::unique_ptr<const PlatformStyle> style(PlatformStyle::Instantiate(QStringLiteral("other")));
    SupervisionPage page(style.get(), nullptr);
    int emitted = 0;
    // Connected before the null wallet model is set, so a signal sent from within setWalletModel
    // would be counted as well.
    QObject::connect(&page, &SupervisionPage::availabilityChanged, [&](bool) { ++emitted; });
    page.setWalletModel(nullptr);
    page.show();
    // Lets the work that showing the page posts to the event loop run, so that the checks see the
    // page after it.
    QApplication::processEvents();
    EXPECT_FALSE(Child<QPushButton>(page, "liftButton")->isEnabled());
    EXPECT_EQ(Child<QComboBox>(page, "rotateKindCombo")->count(), 2);
    // The item data is the name of the operation. The order matters to the scenario below, which
    // picks a rotation by index: 0 for the operational key, 1 for the recovery key.
    EXPECT_EQ(Child<QComboBox>(page, "rotateKindCombo")->itemData(0).toString(), "rotateoperational");
    EXPECT_EQ(Child<QComboBox>(page, "rotateKindCombo")->itemData(1).toString(), "rotaterecovery");
    EXPECT_EQ(Child<QTableWidget>(page, "freezeTable")->columnCount(), 3);
    for (const char* button : {"freezeButton", "pauseButton", "replaceKeyButton", "makeKeyButton", "checkButton", "refreshButton"}) {
        QTest::mouseClick(Child<QPushButton>(page, button), Qt::LeftButton);
    }
    EXPECT_TRUE(Child<QLabel>(page, "statusLabel")->text().isEmpty());
    EXPECT_EQ(emitted, 0);
}

static void SupervisionScenario();

TEST(SupervisionPageOnRegtestNode, FreezesLiftsPausesAndRotates)
{
    RunNodeScenario(SupervisionScenario);
}

static void SupervisionScenario()
{
    // Comes before the node is made, since a second start in the same process would not work. The
    // skip returns from this function, so nothing below runs.
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    WalletRegtestNode node({"-chain=assetchain", "-con_any_asset_fees=1", "-con_blocksubsidy=5000000000", "-con_rudezu_anchor=0",
                            "-validateanchor=0", "-anyonecanspendaremine=0", "-supervisedassetsheight=1"});
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    // The GUI talks to the node through this wrapper, while node.Rpc and node.WalletRpc go around
    // it, so the counts below hold what the GUI runs and not the test's own set-up calls. The
    // order of declaration matters too: gui is destroyed first, then the wrapper, then the node
    // they use.
    RecordingNode recording(node.Node());
    GuiWallets gui(node, recording, ClientOptions::None);
    node.Rpc("createwallet", Args({"w1"}));
    node.Rpc("createwallet", Args({"w2"}));
    // Supervised assets move in explicit transactions only: the coins the
    // wallets spend go to unconfidential addresses.
    const auto explicit_address = [&](const std::string& wallet) {
        const std::string address = node.WalletRpc(wallet, "getnewaddress").get_str();
        return node.WalletRpc(wallet, "getaddressinfo", Args({address}))["unconfidential"].get_str();
    };
    const std::string mine_address = explicit_address("w1");
    // A block reward can be spent only after 100 further blocks, so 120 blocks leave w1 the
    // rewards of about the first twenty.
    node.Rpc("generatetoaddress", Args({120, mine_address}));
    const std::string pegged = Params().GetConsensus().pegged_asset.GetHex();
    // Fees on this chain are paid in an asset the sender names.
    const auto send = [&](const std::string& from, const std::string& to, double amount) {
        UniValue params = Args({to, amount});
        // The parameters go by position: 0 and 1 are the address and amount, 2 to 11 stay null to
        // take their defaults, and the fee asset lands at 12. A change in the number of nulls
        // would hand the asset to another parameter.
        for (int i = 2; i < 12; ++i) params.push_back(UniValue());
        params.push_back(pegged);
        return node.WalletRpc(from, "sendtoaddress", params);
    };
    send("w1", explicit_address("w2"), 20);
    const auto mine = [&] { node.Rpc("generatetoaddress", Args({1, mine_address})); };
    mine();
    // The GUI learns of a new wallet through events, so the models appear some time after
    // createwallet has returned.
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui.Named("w1") && gui.Named("w2"); }));
    WalletModel& model = *gui.Named("w1");
    const auto wallet_key = [&](const std::string& wallet, const std::string& prefix) {
        for (int i = 0; i < 200; ++i) {
            const std::string address = node.WalletRpc(wallet, "getnewaddress").get_str();
            const std::string pubkey = node.WalletRpc(wallet, "getaddressinfo", Args({address}))["pubkey"].get_str();
            // The first two hex characters of a compressed key give the parity of its y, and the
            // 64 after them are the x-only key. About half of all keys start with 03, so 200 tries
            // are ample. An x-only key stands for the point with even y, so a signer must negate
            // the secret of a 03 key; asset A uses one to cover that case.
            if (prefix.empty() || pubkey.compare(0, 2, prefix) == 0) return QString::fromStdString(pubkey.substr(2));
        }
        ADD_FAILURE() << "no key with prefix " << prefix;
        return QString();
    };
    const auto issue = [&](const std::string& wallet, const QString& op, const QString& rec, bool pause, const char* name) {
        UniValue contract(UniValue::VOBJ);
        contract.pushKV("name", name);
        contract.pushKV("ticker", std::string(name).substr(0, 4));
        contract.pushKV("domain", "example.com");
        contract.pushKV("precision", 8);
        UniValue keys(UniValue::VOBJ);
        keys.pushKV("operationalkey", op.toStdString());
        keys.pushKV("recoverykey", rec.toStdString());
        keys.pushKV("pause", pause);
        return QString::fromStdString(
            node.WalletRpc(wallet, "issueasset", Args({1000, 1, false, UniValue(), pegged, UniValue(), contract, keys}))["asset"].get_str());
    };
    const auto supervised_entry = [&](const QString& asset) {
        // Kept in a variable because getValues refers into the object: looping over the values of
        // a temporary answer would read memory already freed.
        const UniValue all = node.Rpc("getsupervisedassets");
        for (const UniValue& e : all.getValues()) {
            if (e["asset"].getValStr() == asset.toStdString()) return e;
        }
        ADD_FAILURE() << asset.toStdString() << " not in " << all.write();
        return UniValue(UniValue::VOBJ);
    };
    const auto freezes_of = [&](const QString& asset) { return node.Rpc("getassetfreezes", Args({asset.toStdString()})); };
    // The node answers an unknown transaction with an error, which becomes false here. Any other
    // error of the call reads as false too.
    const auto in_mempool = [&](const QString& txid) {
        try {
            node.Rpc("getmempoolentry", Args({txid.toStdString()}));
            return true;
        } catch (...) {
            return false;
        }
    };

    // The view holds the page at its position and relays its availability.
    auto view = std::make_unique<WalletView>(&model, gui.style.get(), nullptr);
    EXPECT_EQ(view->widget(WalletView::SupervisionPage), view->supervisionPage());
    EXPECT_FALSE(view->isSupervisionAvailable());
    std::vector<bool> view_news;
    QObject::connect(view.get(), &WalletView::supervisionAvailable, [&](bool a) { view_news.push_back(a); });

    // Asset A: keys of this wallet (the operational one's compressed form
    // starts 03), pausable. Asset B: keys nobody's wallet holds. Asset C:
    // another wallet's.
    const QString a_operational = wallet_key("w1", "03");
    const QString a_recovery = wallet_key("w1", "");
    const OutsideKey b_operational, b_recovery;
    const QString asset_a = issue("w1", a_operational, a_recovery, true, "Alpha");
    mine();
    const QString asset_b = issue("w1", b_operational.XOnly(), b_recovery.XOnly(), false, "Beta");
    const QString asset_c = issue("w2", wallet_key("w2", ""), wallet_key("w2", ""), true, "Gamma");
    mine();
    view->supervisionPage()->refresh();
    // The second refresh finds the same assets, so it must send no further signal: the list of
    // news below holds a single true.
    view->supervisionPage()->refresh();
    EXPECT_EQ(view_news, std::vector<bool>{true});
    EXPECT_TRUE(view->isSupervisionAvailable());
    // Dropped before the next page is made, so that from here on one supervision page runs
    // commands through the recorder.
    view.reset();

    SupervisionPage page(gui.style.get(), nullptr);
    int available_true = 0, available_false = 0;
    QObject::connect(&page, &SupervisionPage::availabilityChanged, [&](bool a) { ++(a ? available_true : available_false); });
    recording.Clear();
    page.setWalletModel(&model);
    page.setClientModel(&gui.client);
    EXPECT_EQ(available_true, 1);
    EXPECT_EQ(available_false, 0);
    // The cost preview is a funded freeze of the script "51".
    {
        // The last build is the one checked, as the calls are kept in order. Its last argument has
        // 128 hex digits, the length of a 64-byte signature, so the previewed cost is that of a
        // record of full size.
        const std::vector<UniValue> built = recording.ParamsOf("buildsupervisionrecord");
        ASSERT_FALSE(built.empty());
        EXPECT_EQ(built.back()[0].get_str(), "freeze");
        EXPECT_EQ(built.back()[2].get_str(), "51");
        EXPECT_TRUE(built.back()[3].isNull());
        EXPECT_EQ(built.back()[4].get_str(), std::string(128, '0'));
    }
    page.resize(1000, 1500);
    page.show();
    QApplication::setActiveWindow(&page);
    auto* combo = Child<QComboBox>(page, "assetCombo");
    auto* table = Child<QTableWidget>(page, "freezeTable");
    auto* target = Child<QLineEdit>(page, "targetEdit");
    auto* freeze = Child<QPushButton>(page, "freezeButton");
    auto* lift = Child<QPushButton>(page, "liftButton");
    auto* check = Child<QPushButton>(page, "checkButton");
    auto* pause = Child<QPushButton>(page, "pauseButton");
    auto* private_check = Child<QCheckBox>(page, "privateSubmitCheck");
    auto* new_key = Child<QLineEdit>(page, "newKeyEdit");
    auto* replace = Child<QPushButton>(page, "replaceKeyButton");
    auto* kind = Child<QComboBox>(page, "rotateKindCombo");
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Child<QLabel>(page, "infoLabel")->text().isEmpty(); }));

    // Two shows before the posted refresh runs: one refresh.
    recording.Clear();
    page.hide();
    page.show();
    page.hide();
    page.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return recording.Count("getsupervisedassets") >= 1; }));
    // The wait above ends at the first refresh. This pass runs a second one, had it been posted,
    // so the count of one shows that the two shows were merged.
    QApplication::processEvents();
    EXPECT_EQ(recording.Count("getsupervisedassets"), 1u);

    // Listed: what this wallet issued (keys here or not); not another's.
    EXPECT_GE(combo->findData(asset_a), 0);
    EXPECT_GE(combo->findData(asset_b), 0);
    EXPECT_LT(combo->findData(asset_c), 0);
    EXPECT_EQ(combo->count(), 2);
    // A successful action schedules a refresh of its own: it runs first,
    // then the user's press of Refresh.
    const auto refresh_page = [&] {
        // Without this pass the scheduled refresh would run later, in the middle of the next step,
        // and its commands would blur what that step counts.
        QApplication::processEvents();
        QTest::mouseClick(Child<QPushButton>(page, "refreshButton"), Qt::LeftButton);
    };
    const auto choose = [&](const QString& asset) {
        combo->setFocus();
        const int index = combo->findData(asset);
        // Also guards the loops below: with an index of -1 the Up key would be pressed for ever,
        // since it stops at entry 0. The failure ends this lambda only, not the scenario.
        ASSERT_GE(index, 0);
        while (combo->currentIndex() < index) QTest::keyClick(combo, Qt::Key_Down);
        while (combo->currentIndex() > index) QTest::keyClick(combo, Qt::Key_Up);
    };
    choose(asset_b);
    EXPECT_EQ(LabelShown(page, "keysLabel"), "Operational public key: " + b_operational.XOnly() + " — signed elsewhere (HSM, FROST, an offline key)\n" +
                                                 "Recovery public key: " + b_recovery.XOnly() + " — signed elsewhere (HSM, FROST, an offline key)");
    EXPECT_FALSE(pause->isEnabled());
    EXPECT_EQ(pause->text(), "Pause");
    EXPECT_TRUE(LabelShown(page, "pauseLabel").startsWith("This asset was issued without the pause capability."));
    choose(asset_a);
    EXPECT_EQ(LabelShown(page, "keysLabel"), "Operational public key: " + a_operational + " — this wallet can sign\n" +
                                                 "Recovery public key: " + a_recovery + " — this wallet can sign");
    EXPECT_EQ(LabelShown(page, "infoLabel"), asset_a + "\nnothing frozen\nIssued with the pause capability.");
    EXPECT_TRUE(pause->isEnabled());
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_FALSE(lift->isEnabled());

    // Refusals before any command; Cancel runs nothing.
    recording.Clear();
    addresstest::TypeInto(target, QStringLiteral("   "));
    QTest::mouseClick(freeze, Qt::LeftButton);
    EXPECT_EQ(LabelShown(page, "statusLabel"), "Enter the address or script to freeze.");
    EXPECT_TRUE(StatusRed(page));
    // The refusal puts the focus back into the field that needs filling.
    EXPECT_EQ(page.focusWidget(), target);
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_TRUE(Child<QLabel>(page, "checkResultLabel")->text().isEmpty());
    const QString holder = QString::fromStdString(node.WalletRpc("w2", "getnewaddress").get_str());
    addresstest::TypeInto(target, holder);
    const ModalBox cancelled = AnswerModalBox([&] { QTest::mouseClick(freeze, Qt::LeftButton); }, "Cancel");
    EXPECT_EQ(cancelled.title, "Freeze this holder?");
    EXPECT_EQ(cancelled.text, "Freeze " + holder + " for this asset?");
    EXPECT_EQ(cancelled.icon, QMessageBox::Warning);
    EXPECT_EQ(cancelled.buttons.size(), 2);
    EXPECT_TRUE(cancelled.buttons.contains("Freeze it"));
    // Holds for the whole stretch since the Clear: the blank target, its check and the cancelled
    // freeze. The confirmation is thus built from what the page already knows, and no record is
    // built before the user agrees.
    EXPECT_TRUE(recording.Calls().empty()) << recording.Commands().size();

    // A freeze with the wallet's key: no signature dialog, broadcast,
    // never replaceable, no rate or target given.
    recording.Clear();
    {
        // Used here although no dialog is expected: if one did open, the empty answer would press
        // Cancel and Shown_ would report it, where a plain box answer would leave the test
        // hanging.
        SignatureAnswer no_dialog("Freeze it", [](const QString&) { return QString(); });
        QTest::mouseClick(freeze, Qt::LeftButton);
        EXPECT_TRUE(no_dialog.BoxInformative().startsWith("From the block after the one carrying the record")) << no_dialog.BoxInformative().toStdString();
        EXPECT_FALSE(no_dialog.Shown_());
    }
    const QString status = LabelShown(page, "statusLabel");
    ASSERT_TRUE(status.startsWith("Freeze broadcast as ")) << status.toStdString();
    // "Freeze broadcast as " is 20 characters long, and a transaction id is 64, so the id is cut
    // out of the sentence by position. New wording of that message must move this number along.
    const QString freeze1 = status.mid(20, 64);
    EXPECT_TRUE(in_mempool(freeze1));
    EXPECT_TRUE(target->text().isEmpty());
    for (const UniValue& params : recording.ParamsOf("fundrawtransaction")) {
        const UniValue& options = params[1];
        // These hold for each funding since the Clear, the cost preview's included. No rate was
        // chosen, so the keys are absent rather than null. "input_weights" belongs to a lift,
        // which the check of the lift below relies on.
        EXPECT_FALSE(options["replaceable"].get_bool());
        EXPECT_EQ(options["fee_asset"].get_str(), pegged);
        EXPECT_FALSE(options.exists("fee_rate"));
        EXPECT_FALSE(options.exists("conf_target"));
        EXPECT_FALSE(options.exists("input_weights"));
    }
    // The signature covers an input, so a first funding has to choose one before the record can be
    // signed, and a second completes the signed transaction. The count is a lower bound because a
    // cost preview funds as well, whereas signing and sending happen exactly once.
    EXPECT_GE(recording.Count("fundrawtransaction"), 2u);
    EXPECT_EQ(recording.Count("signsupervisionhash"), 1u);
    EXPECT_EQ(recording.Count("sendrawtransaction"), 1u);
    mine();
    refresh_page();
    const UniValue frozen_now = freezes_of(asset_a);
    ASSERT_EQ(frozen_now.size(), 1u);
    const QString hash1 = QString::fromStdString(frozen_now[0]["targethash"].get_str());
    EXPECT_TRUE(node.Rpc("isassetfrozen", Args({asset_a.toStdString(), holder.toStdString()}))["frozen"].get_bool());
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text(), hash1.left(8) + QChar(0x2026) + hash1.right(8));
    EXPECT_EQ(table->item(0, 0)->toolTip(), hash1);
    // This column counts the records that name the target. The next one says whether this wallet
    // can lift the freeze, and its tooltip names the record output that a lift would spend.
    EXPECT_EQ(table->item(0, 1)->text(), "1");
    EXPECT_EQ(table->item(0, 2)->text(), "yes");
    EXPECT_TRUE(table->item(0, 2)->toolTip().startsWith("Record output " + freeze1 + ":"));
    EXPECT_TRUE(LabelShown(page, "infoLabel").contains("1 script(s) frozen"));

    // The target check: frozen, not frozen, a shared script.
    addresstest::TypeInto(target, holder);
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(LabelShown(page, "checkResultLabel"),
              "Already frozen. A second record naming it would freeze it twice over, and the freeze would then lift only when both records are spent.\n"
              "It appears in the list above as " + hash1 + ".");
    ScrollTo(page, table);
    ASSERT_TRUE(SaveScreenshot(page, "supervision_page_freezes"));
    addresstest::TypeInto(target, QString::fromStdString(node.WalletRpc("w2", "getnewaddress").get_str()));
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(LabelShown(page, "checkResultLabel"), "Not frozen.");
    // Typed as a raw script, not an address: version 0 and a push of 32 bytes (0x20), the form of
    // a pay-to-witness-script-hash output.
    addresstest::TypeInto(target, "0020" + QString(64, QLatin1Char('a')));
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_TRUE(LabelShown(page, "checkResultLabel").startsWith("Not frozen.\nA freeze could not bind this script.")) << LabelShown(page, "checkResultLabel").toStdString();
    addresstest::TypeInto(target, QStringLiteral("not a target"));
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_TRUE(LabelShown(page, "checkResultLabel").startsWith("That target could not be read: ")) << LabelShown(page, "checkResultLabel").toStdString();

    // The same target again: two records, and the lift says one will not do.
    addresstest::TypeInto(target, holder);
    // Nothing stops a second freeze of the same target. It makes a second record, and the table
    // shows it as a higher count in the same row.
    AnswerModalBox([&] { QTest::mouseClick(freeze, Qt::LeftButton); }, "Freeze it");
    ASSERT_TRUE(LabelShown(page, "statusLabel").startsWith("Freeze broadcast as ")) << LabelShown(page, "statusLabel").toStdString();
    const QString freeze2 = LabelShown(page, "statusLabel").mid(20, 64);
    // Payments after it put the record more than a listing page deep: the
    // reload still finds it.
    for (int i = 0; i < 15; ++i) send("w1", explicit_address("w1"), 0.1);
    mine();
    {
        // The listing runs from the oldest entry to the newest, so the loop below walks back from
        // its end and counts the entries newer than the second freeze. That count must exceed one
        // page, or the reload would find the record without reading further pages and the step
        // would prove nothing.
        const UniValue listing = node.WalletRpc("w1", "listtransactions", Args({"*", 1000, 0, true}));
        const std::vector<UniValue>& listed = listing.getValues();
        size_t above = 0;
        while (above < listed.size() && listed[listed.size() - 1 - above]["txid"].getValStr() != freeze2.toStdString()) ++above;
        ASSERT_GT(above, size_t(SupervisionPage::NEW_ENTRIES_PAGE)) << "the record lists within the first page";
    }
    recording.Clear();
    refresh_page();
    // Each wallet transaction is fetched once for the page's life, however
    // often it is listed.
    std::set<std::string> fetched;
    // An insert that finds the id already present returns false, so a transaction asked for twice
    // within this refresh fails here. The first freeze must be missing from the set: an earlier
    // refresh fetched it, and the Clear came after that.
    for (const UniValue& params : recording.ParamsOf("gettransaction")) EXPECT_TRUE(fetched.insert(params[0].get_str()).second) << params.write();
    EXPECT_TRUE(fetched.count(freeze2.toStdString()));
    EXPECT_FALSE(fetched.count(freeze1.toStdString()));
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 1)->text(), "2");
    ClickRow(table, 0);
    EXPECT_TRUE(lift->isEnabled());
    // A reload of the table (a block or a balance change runs one) keeps
    // the selected freeze, and the lift stays pressable.
    refresh_page();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->currentRow(), 0);
    EXPECT_TRUE(lift->isEnabled());
    recording.Clear();
    const ModalBox lift_box = AnswerModalBox([&] { QTest::mouseClick(lift, Qt::LeftButton); }, "OK");
    EXPECT_EQ(lift_box.title, "Lift this freeze?");
    EXPECT_EQ(lift_box.text, "Let this script spend this asset again?");
    EXPECT_EQ(lift_box.icon, QMessageBox::Question);
    EXPECT_TRUE(lift_box.informative_text.endsWith("Two records name this target. The freeze lifts only when the last of them is spent, so this will not release it on its own."));
    ASSERT_TRUE(LabelShown(page, "statusLabel").startsWith("Unfreeze broadcast as ")) << LabelShown(page, "statusLabel").toStdString();
    // The lift: the record input's weight declared, no record output. (A
    // block's cost preview may fund a record meanwhile.)
    {
        std::vector<UniValue> lifts;
        for (const UniValue& params : recording.ParamsOf("fundrawtransaction")) {
            // Only a lift declares input weights, so this filter leaves out the fundings of cost
            // previews that run in between.
            if (params[1].exists("input_weights")) lifts.push_back(params);
        }
        ASSERT_EQ(lifts.size(), 1u);
        const UniValue& weights = lifts[0][1]["input_weights"];
        ASSERT_EQ(weights.size(), 1u);
        EXPECT_EQ(weights[0]["weight"].getInt<int>(), 428);
        // The lift spends the newer of the two records. After it is mined, the row's tooltip must
        // therefore name the first one.
        EXPECT_EQ(weights[0]["txid"].get_str(), freeze2.toStdString());
        EXPECT_FALSE(lifts[0][1]["replaceable"].get_bool());
        // "Unfreeze broadcast as " is 22 characters long, two more than the freeze's sentence, so
        // the id starts two places later.
        const std::string lift_txid = LabelShown(page, "statusLabel").mid(22, 64).toStdString();
        const UniValue lift_tx = node.Rpc("decoderawtransaction", Args({node.WalletRpc("w1", "gettransaction", Args({lift_txid}))["hex"]}));
        for (const UniValue& out : lift_tx["vout"].getValues()) {
            // The fee of a transaction on this kind of chain is an output of its own with an empty
            // script, which has nothing to decode.
            if (!out["scriptPubKey"]["hex"].isStr() || out["scriptPubKey"]["hex"].get_str().empty()) continue;
            EXPECT_NE(node.Rpc("decodesupervisionscript", Args({out["scriptPubKey"]["hex"]}))["type"].get_str(), "record");
        }
    }
    mine();
    refresh_page();
    ASSERT_EQ(table->rowCount(), 1);
    // The holder is still frozen by the remaining record, which is what the box warned of.
    EXPECT_EQ(table->item(0, 1)->text(), "1");
    // The spent record is no longer the one to lift.
    EXPECT_TRUE(table->item(0, 2)->toolTip().startsWith("Record output " + freeze1 + ":")) << table->item(0, 2)->toolTip().toStdString();

    // A pause: one record for every holding; then the paused state, and
    // the assets page's line for it.
    recording.Clear();
    const ModalBox pause_box = AnswerModalBox([&] { QTest::mouseClick(pause, Qt::LeftButton); }, "Pause it");
    EXPECT_EQ(pause_box.title, "Pause the whole asset?");
    ASSERT_TRUE(LabelShown(page, "statusLabel").startsWith("Pause record sent as ")) << LabelShown(page, "statusLabel").toStdString();
    for (const UniValue& params : recording.ParamsOf("getsupervisionrecordhash")) {
        EXPECT_TRUE(params[2].isNull());
        EXPECT_TRUE(params[3].isNull());
    }
    mine();
    refresh_page();
    EXPECT_TRUE(supervised_entry(asset_a)["paused"].get_bool());
    // The 2 is made up of the holder, still frozen by its first record, and the pause itself,
    // which is listed like a freeze under a target hash of 64 zeros. The assets page counts the
    // same way below.
    EXPECT_EQ(LabelShown(page, "infoLabel"),
              asset_a + "\nPAUSED — every single-owner holding is stopped, 2 script(s) frozen\nIssued with the pause capability.");
    EXPECT_EQ(pause->text(), "Lift the pause");
    const int pause_row = RowOf(table, QString(64, QLatin1Char('0')));
    ASSERT_GE(pause_row, 0);
    EXPECT_EQ(table->item(pause_row, 0)->text(), "the whole asset (pause)");
    EXPECT_EQ(table->item(pause_row, 2)->text(), "yes");
    addresstest::TypeInto(target, holder);
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_TRUE(LabelShown(page, "checkResultLabel").startsWith("The whole asset is paused, so this holding is stopped"));
    ScrollTo(page, Child<QLabel>(page, "infoLabel"));
    ASSERT_TRUE(SaveScreenshot(page, "supervision_page_paused"));
    {
        AssetsPage assets(gui.style.get(), nullptr);
        assets.setWalletModel(&model);
        auto* issuances = Child<QTableWidget>(assets, "issuancesTable");
        QString state_a, state_b;
        // The tooltip of the first column holds the full asset id, so rows are matched by it and
        // not by the shown name. A missing row leaves the state empty, which fails the checks that
        // follow.
        for (int row = 0; row < issuances->rowCount(); ++row) {
            if (issuances->item(row, 0)->toolTip() == asset_a) state_a = issuances->item(row, 4)->text();
            if (issuances->item(row, 0)->toolTip() == asset_b) state_b = issuances->item(row, 4)->text();
        }
        EXPECT_EQ(state_a, "PAUSED, 2 address(es) frozen");
        EXPECT_EQ(state_b, "yes");
    }
    // Lifting the pause from the pause button.
    const ModalBox unpause_box = AnswerModalBox([&] { QTest::mouseClick(pause, Qt::LeftButton); }, "OK");
    // The same button now lifts: its text changed to "Lift the pause" once the pause was seen, and
    // the press spends the pause's record in place of making another.
    EXPECT_EQ(unpause_box.title, "Lift the pause?");
    EXPECT_EQ(unpause_box.informative_text, "Lifting a pause is spending the record that made it. It takes a transaction, and a fee.");
    ASSERT_TRUE(LabelShown(page, "statusLabel").startsWith("The pause is being lifted, in ")) << LabelShown(page, "statusLabel").toStdString();
    mine();
    refresh_page();
    EXPECT_FALSE(supervised_entry(asset_a)["paused"].get_bool());
    EXPECT_EQ(pause->text(), "Pause");

    // The wallet moves the bound input: nothing signed, nothing sent. The
    // custom rate goes as "fee_rate" with three decimals.
    Child<FeeSelectionWidget>(page, "feeWidget")->setCustomRate(1000);
    recording.move_input = true;
    recording.Clear();
    // Taken before the attempt, so the comparison below shows from the node's side that nothing
    // was sent, beside the page's own count of commands.
    const size_t mempool_before = node.Rpc("getmempoolinfo")["size"].getInt<size_t>();
    addresstest::TypeInto(target, QString::fromStdString(node.WalletRpc("w2", "getnewaddress").get_str()));
    AnswerModalBox([&] { QTest::mouseClick(freeze, Qt::LeftButton); }, "Freeze it");
    EXPECT_EQ(LabelShown(page, "statusLabel"), "The wallet moved the input the signature covers, so this record would be refused. Nothing was broadcast.");
    EXPECT_TRUE(StatusRed(page));
    // The page has to compare the inputs after the second funding and before the wallet signs.
    // Once an input has moved, the signature no longer fits and the record could not be accepted.
    EXPECT_EQ(recording.Count("signrawtransactionwithwallet"), 0u);
    EXPECT_EQ(recording.Count("sendrawtransaction"), 0u);
    EXPECT_EQ(node.Rpc("getmempoolinfo")["size"].getInt<size_t>(), mempool_before);
    for (const UniValue& params : recording.ParamsOf("fundrawtransaction")) {
        // Searched in the written text, because a parsed number would not tell 1.000 from 1. The
        // custom rate of 1000 turns into "1.000", as in the FeeRateText cases above.
        EXPECT_NE(params[1].write().find("\"fee_rate\":1.000"), std::string::npos) << params[1].write();
    }
    recording.move_input = false;
    Child<FeeSelectionWidget>(page, "feeWidget")->setConfirmTarget(0);

    // Rotations: the refusals first, without a command.
    recording.Clear();
    struct Refusal {
        int kind;
        QString key;
        const char* status;
    };
    // The first three fail on form: 63 characters, 65 characters, and 64 that are not hex. The
    // upper-case key is the one in force once its case is folded. The last is well formed but
    // offered as the recovery key while it is the operational one, which the page must notice by
    // comparing the two roles.
    const Refusal refusals[] = {
        {0, a_operational.left(63), "The new key must be 32 bytes of hex: an x-only BIP340 public key."},
        {0, a_operational + "a", "The new key must be 32 bytes of hex: an x-only BIP340 public key."},
        {0, QString(64, QLatin1Char('z')), "The new key must be 32 bytes of hex: an x-only BIP340 public key."},
        {0, a_operational.toUpper(), "That is the key already in force."},
        {1, a_operational, "The two keys must differ, or the separation between using the authority and rotating it collapses."},
    };
    for (const Refusal& r : refusals) {
        kind->setCurrentIndex(r.kind);
        addresstest::TypeInto(new_key, r.key);
        QTest::mouseClick(replace, Qt::LeftButton);
        EXPECT_EQ(LabelShown(page, "statusLabel"), r.status) << r.key.toStdString();
    }
    EXPECT_TRUE(recording.Calls().empty());
    // A new key from the wallet, typed back in upper case, with the private
    // box ticked: still broadcast, sent lower case.
    QTest::mouseClick(Child<QPushButton>(page, "makeKeyButton"), Qt::LeftButton);
    EXPECT_EQ(LabelShown(page, "statusLabel"), "New key made in this wallet. Back the wallet up before you rely on it.");
    const QString made_key = new_key->text();
    ASSERT_EQ(made_key.size(), 64);
    kind->setCurrentIndex(0);
    // The page must fold the case before it builds the record: the parameters checked below hold
    // the lower-case key, and so does the node's entry once mined.
    addresstest::TypeInto(new_key, made_key.toUpper());
    // Stays ticked after this rotation, so the two freezes that follow go the private way. It is
    // unticked before asset B's turn.
    private_check->setChecked(true);
    recording.Clear();
    const ModalBox rotate_box = AnswerModalBox([&] { QTest::mouseClick(replace, Qt::LeftButton); }, "Replace it");
    EXPECT_EQ(rotate_box.title, "Replace this key?");
    EXPECT_EQ(rotate_box.text, "Replace the operational key?");
    EXPECT_EQ(rotate_box.informative_text,
              "From the moment this confirms, the old operational key freezes nothing and lifts nothing -- including the freezes it placed.\n\n"
              "This record must be signed by the recovery key. The operational key cannot rotate anything, not even itself.");
    ASSERT_TRUE(LabelShown(page, "statusLabel").startsWith("Rotation broadcast as ")) << LabelShown(page, "statusLabel").toStdString();
    EXPECT_EQ(recording.Count("submitsupervisionrecord"), 0u);
    EXPECT_EQ(recording.Count("sendrawtransaction"), 1u);
    for (const UniValue& params : recording.ParamsOf("buildsupervisionrecord")) EXPECT_EQ(params[2].get_str(), made_key.toStdString());
    EXPECT_TRUE(new_key->text().isEmpty());
    mine();
    EXPECT_EQ(supervised_entry(asset_a)["operationalkey"].get_str(), made_key.toStdString());
    refresh_page();
    EXPECT_TRUE(LabelShown(page, "keysLabel").startsWith("Operational public key: " + made_key + " — this wallet can sign"));

    // A private freeze: held by this node's producer, in no mempool, in the
    // next block this node makes.
    addresstest::TypeInto(target, QString::fromStdString(node.WalletRpc("w2", "getnewaddress").get_str()));
    AnswerModalBox([&] { QTest::mouseClick(freeze, Qt::LeftButton); }, "Freeze it");
    const QString held = LabelShown(page, "statusLabel");
    ASSERT_TRUE(held.startsWith("Held privately by this node's producer as ")) << held.toStdString();
    // "Held privately by this node's producer as " is 42 characters long, so the id starts there.
    const QString private_txid = held.mid(42, 64);
    EXPECT_FALSE(in_mempool(private_txid));
    mine();
    // gettransaction knows it because the wallet made it, and one confirmation shows that it went
    // from the producer straight into the block.
    EXPECT_GE(node.WalletRpc("w1", "gettransaction", Args({private_txid.toStdString()}))["confirmations"].getInt<int>(), 1);
    // An answer without "txid" reads "?".
    recording.drop_txid = true;
    addresstest::TypeInto(target, QString::fromStdString(node.WalletRpc("w2", "getnewaddress").get_str()));
    AnswerModalBox([&] { QTest::mouseClick(freeze, Qt::LeftButton); }, "Freeze it");
    EXPECT_TRUE(LabelShown(page, "statusLabel").startsWith("Held privately by this node's producer as ?. ")) << LabelShown(page, "statusLabel").toStdString();
    recording.drop_txid = false;
    private_check->setChecked(false);
    // Only the answer lost its id; the record itself was handed in, and this block takes it, so it
    // is not left pending for the steps on asset B.
    mine();

    // Asset B: every signature comes from outside, pasted into the dialog.
    choose(asset_b);
    const QString holder_b = QString::fromStdString(node.WalletRpc("w2", "getnewaddress").get_str());
    addresstest::TypeInto(target, holder_b);
    recording.Clear();
    {
        // The wallet lacks the key, so a dialog must open, and the empty answer cancels it. The
        // target field keeps its text after a cancelled or refused attempt, which is why the next
        // two attempts press the button without typing it again.
        SignatureAnswer cancel("Freeze it", [](const QString&) { return QString(); });
        QTest::mouseClick(freeze, Qt::LeftButton);
        EXPECT_TRUE(cancel.Shown_()) << LabelShown(page, "statusLabel").toStdString();
    }
    EXPECT_EQ(recording.Count("signrawtransactionwithwallet"), 0u);
    EXPECT_EQ(recording.Count("signsupervisionhash"), 0u);
    {
        // The signature itself is right, so the prefix alone gets it refused: 130 characters where
        // 128 are asked for.
        SignatureAnswer prefixed("Freeze it", [&](const QString& message) { return "0x" + b_operational.Sign(message); });
        QTest::mouseClick(freeze, Qt::LeftButton);
        EXPECT_TRUE(prefixed.Shown_());
    }
    EXPECT_EQ(LabelShown(page, "statusLabel"), "That is not a 64-byte signature in hex.");
    EXPECT_EQ(recording.Count("sendrawtransaction"), 0u);
    {
        // Upper case and spaces around it are how a pasted signature may arrive.
        // NormalizeSignature trims and folds it to the 128 lower-case digits, and the record is
        // broadcast.
        SignatureAnswer pasted("Freeze it", [&](const QString& message) { return "  " + b_operational.Sign(message).toUpper() + "  "; }, true,
                               QStringLiteral("supervision_signature_dialog"));
        QTest::mouseClick(freeze, Qt::LeftButton);
        ASSERT_TRUE(pasted.Shown_());
        EXPECT_TRUE(pasted.Saved());
        EXPECT_EQ(pasted.Title(), "Sign this message");
        EXPECT_EQ(pasted.Key(), b_operational.XOnly());
        // Copy must put the message on the clipboard and nothing else, since an outside signer
        // works on those 64 characters, the hex of 32 bytes.
        EXPECT_EQ(pasted.Clipboard(), pasted.Message());
        EXPECT_EQ(pasted.Message().size(), 64);
        EXPECT_TRUE(pasted.Texts().join("\n").contains("freeze\n\nThis must be signed with the asset's current operational key")) << pasted.Texts().join("|").toStdString();
    }
    ASSERT_TRUE(LabelShown(page, "statusLabel").startsWith("Freeze broadcast as ")) << LabelShown(page, "statusLabel").toStdString();
    mine();
    EXPECT_TRUE(node.Rpc("isassetfrozen", Args({asset_b.toStdString(), holder_b.toStdString()}))["frozen"].get_bool());
    // A rotation signed outside: the recovery key signs, the node takes it.
    const OutsideKey b_new_operational;
    kind->setCurrentIndex(0);
    addresstest::TypeInto(new_key, b_new_operational.XOnly());
    {
        // Signed by the recovery key, although it is the operational key that changes: the page
        // must ask for the former, which the Key check confirms.
        SignatureAnswer pasted("Replace it", [&](const QString& message) { return b_recovery.Sign(message); });
        QTest::mouseClick(replace, Qt::LeftButton);
        // The box adds one paragraph for each key this wallet lacks: the recovery key that has to
        // sign now, and the new key that will have to sign later. The rotation of asset A, where
        // the wallet held both, ended without either.
        EXPECT_TRUE(pasted.BoxInformative().contains("\n\nThis wallet does not hold the recovery key, so you will be asked for a signature made wherever it lives."));
        EXPECT_TRUE(pasted.BoxInformative().endsWith("\n\nThe new key is not one this wallet can sign with either. Make sure whoever holds it can, because nothing can be undone afterwards without it."));
        EXPECT_TRUE(pasted.Shown_());
        EXPECT_EQ(pasted.Key(), b_recovery.XOnly());
    }
    ASSERT_TRUE(LabelShown(page, "statusLabel").startsWith("Rotation broadcast as ")) << LabelShown(page, "statusLabel").toStdString();
    mine();
    EXPECT_EQ(supervised_entry(asset_b)["operationalkey"].get_str(), b_new_operational.XOnly().toStdString());
    // The freeze this wallet made under B's old key lifts with the new one.
    refresh_page();
    EXPECT_TRUE(LabelShown(page, "keysLabel").startsWith("Operational public key: " + b_new_operational.XOnly() + " — signed elsewhere"));
    ASSERT_EQ(table->rowCount(), 1);
    ClickRow(table, 0);
    ASSERT_TRUE(lift->isEnabled());
    {
        SignatureAnswer pasted("OK", [&](const QString& message) { return b_new_operational.Sign(message); });
        QTest::mouseClick(lift, Qt::LeftButton);
        // The record was made under the old key, but the lift needs the key in force now. A page
        // that remembered the key from the freeze would ask for the wrong one.
        EXPECT_EQ(pasted.Key(), b_new_operational.XOnly());
        EXPECT_TRUE(pasted.Texts().join("\n").startsWith("lift a freeze")) << pasted.Texts().join("|").toStdString();
    }
    ASSERT_TRUE(LabelShown(page, "statusLabel").startsWith("Unfreeze broadcast as ")) << LabelShown(page, "statusLabel").toStdString();
    mine();
    EXPECT_TRUE(freezes_of(asset_b).empty());
    // Through all the freezes, pauses, rotations and refreshes, the availability was announced
    // once and not taken back, as the wallet had supervised assets throughout.
    EXPECT_EQ(available_true, 1);
    EXPECT_EQ(available_false, 0);

    // The readers of the node's answers over random JSON trees: the page
    // lists, shows and checks what it can, and never crashes.
    choose(asset_a);
    // Only commands that the page reads from are named. They are set before the switch below, so
    // the first scrambled answer already finds the full list.
    recording.scrambled = {"listissuances", "getsupervisedassets", "getassetfreezes", "isassetfrozen", "listtransactions",
                           "gettransaction", "decoderawtransaction", "decodesupervisionscript", "gettxout"};
    recording.scramble = true;
    addresstest::TypeInto(target, holder);
    // Nothing is checked inside the loop: it passes when no answer crashes the page or lets an
    // exception escape. The random generator moves on with each answer, so the rounds see
    // different trees. The slots are called directly because the asset list may itself be empty
    // after a scrambled refresh.
    for (int i = 0; i < 300; ++i) {
        page.refresh();
        page.onAssetChanged();
        QTest::mouseClick(check, Qt::LeftButton);
    }
    // Real answers come back before the last refresh, which must rebuild the list with asset A in
    // it: the random ones may not leave lasting damage in the page.
    recording.scramble = false;
    refresh_page();
    EXPECT_GE(combo->findData(asset_a), 0);

    // A blinded issuance in a wallet that watches the issuer's scripts but
    // holds none of its blinding keys: the amount reads "-1".
    node.Rpc("createwallet", Args({"issuer", false, false, "", false, true}));
    // The new wallet needs coins of its own for the fee of its issuance.
    send("w1", explicit_address("issuer"), 5);
    mine();
    // Made without private keys and blank, so that it holds just the public descriptors imported
    // below. The issuer is a descriptor wallet as well, which listdescriptors needs.
    node.Rpc("createwallet", Args({"watcher", true, true, "", false, true}));
    UniValue requests(UniValue::VARR);
    const UniValue descriptors = node.WalletRpc("issuer", "listdescriptors")["descriptors"];
    for (const UniValue& d : descriptors.getValues()) {
        UniValue request(UniValue::VOBJ);
        request.pushKV("desc", d["desc"]);
        request.pushKV("timestamp", 0);
        // Only a ranged descriptor has a range, and giving one to a descriptor without it would be
        // refused.
        if (d.exists("range")) request.pushKV("range", d["range"]);
        requests.push_back(request);
    }
    // Imported before the issuance, so that the watcher already knows the issuer's scripts when
    // the transaction arrives.
    node.WalletRpc("watcher", "importdescriptors", Args({requests}));
    // Five units, no reissuance token, and blinded by the true in third place. No supervision keys
    // are given, so this is an ordinary asset.
    const QString blinded = QString::fromStdString(node.WalletRpc("issuer", "issueasset", Args({5, 0, true, UniValue(), pegged}))["asset"].get_str());
    mine();
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui.Named("watcher") && gui.Named("issuer"); }));
    // Makes a fresh assets page for each wallet and reads the amount column of the row whose
    // tooltip is the asset id. A wallet that does not list the asset gives an empty text, which
    // matches neither "-1" nor "5" and so fails the check.
    const auto amount_shown = [&](WalletModel* wallet) {
        AssetsPage assets(gui.style.get(), nullptr);
        assets.setWalletModel(wallet);
        auto* issuances = Child<QTableWidget>(assets, "issuancesTable");
        for (int row = 0; row < issuances->rowCount(); ++row) {
            if (issuances->item(row, 0)->toolTip() == blinded) return issuances->item(row, 2)->text();
        }
        return QString();
    };
    EXPECT_EQ(amount_shown(gui.Named("watcher")), "-1") << node.WalletRpc("watcher", "listissuances").write();
    // The same issuance reads as its real amount here, because this wallet has the blinding keys.
    // The "-1" above therefore comes from the missing keys and not from the issuance.
    EXPECT_EQ(amount_shown(gui.Named("issuer")), "5");
}
