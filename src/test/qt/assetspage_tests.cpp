// The assets page: the domain, contract-file-name and amount rules and the
// contract loader over random bytes without a node; then, on the in-process
// node of a custom chain with supervised assets and fees in any asset, a
// wallet issuing through the form as a user does (typing, ticking, the
// confirmation, the key box and the domain warning answered), the field
// checks in order, the refused field input, a reissue, the proof and
// contract files saved through the real file dialogs, contracts loaded,
// and the registry: none configured, then (a loopback double) vouching, accepting without
// vouching and refusing with markup in its words. Host names resolve
// through a test resolver; nothing leaves the machine.
#include <common/args.h>
#include <qt/assetamounts.h>
#include <qt/assetspage.h>
#include <qt/clientmodel.h>
#include <qt/collapsiblesection.h>
#include <qt/platformstyle.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <qt/walletview.h>
#include <test/qt/address_fixture.h>
#include <test/qt/boxsequence.h>
#include <test/qt/filedialog_typer.h>
#include <test/qt/gui_wallets.h>
#include <test/qt/modalbox.h>
#include <test/qt/node_scenario.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/url_catcher.h>
#include <test/qt/wallet_node.h>
#include <test/qt/rpc_args.h>
#include <test/qt/widget_lookup.h>
#include <test/util/http/loopback_http_server.h>

#include <assets/contract.h>
#include <chainparams.h>
#include <netbase.h>
#include <random.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <mutex>
#include <set>

namespace {

// Child looks the widget up by its object name, so these tests depend on names such as
// "statusLabel" as well as on the words shown.
QString StatusText(QWidget& page) { return Child<QLabel>(page, "statusLabel")->text(); }
// Compares the whole style sheet text, so red means exactly this string. A change of shade or
// spacing in the page's error style turns every check for red false, while the checks for "not
// red" keep passing.
bool StatusRed(QWidget& page) { return Child<QLabel>(page, "statusLabel")->styleSheet() == "color:#ff6b6b;"; }

/** What the user reads on a label (markup rendered, if the label takes it
 *  as markup). */
QString Shown(QLabel* label)
{
    // A label whose text does not look like markup is returned as it stands. Otherwise the text is
    // rendered, so "&lt;b&gt;" comes back as "<b>", while a real <b> tag vanishes. That difference
    // lets the registration check tell escaped words from interpreted ones.
    if (!Qt::mightBeRichText(label->text())) return label->text();
    QTextDocument doc;
    doc.setHtml(label->text());
    return doc.toPlainText();
}

/** Scrolls the page so that widget's top is in view, from the left edge. */
void ScrollTo(QWidget& page, QWidget* widget)
{
    // Takes the first scroll area found under the page and gives up silently when there is none or
    // the widget is null, so a wrong lookup shows only in the screenshot.
    auto* scroll = page.findChild<QScrollArea*>();
    if (!scroll || !widget) return;
    // Pending layout work has to run first, as positions measured before it would be stale after a
    // section was unfolded or a label filled.
    QApplication::processEvents();
    // mapTo needs the scrolled content to be an ancestor of the widget. It gives the widget's top
    // in content coordinates, which is the unit of the bar here, and the bar clamps a value beyond
    // its end.
    scroll->verticalScrollBar()->setValue(widget->mapTo(scroll->widget(), QPoint(0, 0)).y());
    scroll->horizontalScrollBar()->setValue(0);
}

// A file that cannot be opened and an empty file both give an empty array, so a caller that needs
// the file to exist must also check that the result is not empty.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

// A failed ASSERT returns from this helper alone and the calling test runs on, with the failure
// recorded. The file is closed when the function returns, so the bytes are written out before a
// caller lets the page load them.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

/** Host names the test resolver answers; every other name has no address. */
std::mutex g_names_mutex;
// Read and written under g_names_mutex, since lookups may come from outside the test's own thread.
std::set<std::string> g_known_names;
// Holds the resolver that was installed before the test's one. It has to be set before
// TestResolver is put in place, and never to TestResolver itself, which would then call itself
// without end for each name that is not a test name.
DnsResolverFn g_platform_resolver;

/** The test's names ("example.com" and anything under ".example") answer
 *  from the set; the node's own names (numeric, localhost) go to the
 *  platform's resolver as before. */
std::vector<CNetAddr> TestResolver(const std::string& name, bool allow_lookup)
{
    // The suffix test needs more than eight characters, so ".example" alone does not count.
    // "nowhere.example" has 15: the eight from position 7 are ".example", and it matches.
    // "files.example.org" ends otherwise and does not.
    const bool test_name = name == "example.com" || (name.size() > 8 && name.compare(name.size() - 8, 8, ".example") == 0);
    // With no saved resolver the answer is an empty list, which reads as a name without an
    // address. allow_lookup matters on this path only; the test's own names ignore it.
    if (!test_name) return g_platform_resolver ? g_platform_resolver(name, allow_lookup) : std::vector<CNetAddr>{};
    std::lock_guard lock(g_names_mutex);
    std::vector<CNetAddr> out;
    // A known name gets the single address 127.0.0.1. An unknown test name leaves the list empty,
    // and that is how the scenario brings up the page's warning about a domain that does not
    // answer.
    if (g_known_names.count(name)) {
        in_addr loopback{};
        // s_addr is kept in network byte order, hence the conversion of the host-order constant.
        loopback.s_addr = htonl(INADDR_LOOPBACK);
        out.push_back(CNetAddr(loopback));
    }
    return out;
}

} // namespace

// These rules are static functions of the page, so the test needs neither a widget nor a wallet.
TEST(AssetsPageRules, DomainFileNameAndAmountForms)
{
    const std::pair<const char*, const char*> domains[] = {
        {"example.com", "example.com"},
        {"HTTPS://Ex.COM:8443/p", "ex.com:8443"},
        {"  https://www.Example.com/a/b?c ", "www.example.com"},
        {"https://", ""},
        {"https:///path", ""},
        {"  ", ""},
        {"ftp://files.example.org", "files.example.org"},
        {"example.com/", "example.com"},
    };
    for (const auto& [in, out] : domains) EXPECT_EQ(AssetsPage::NormalizeDomain(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;

    // The id is read from the end of the file name. Text before the fixed prefix is accepted, as
    // in "copy of ...", but ".json" must close the name, the id must have 64 digits and they must
    // be lower case. A match in a folder name does not count: the last case has the pattern in its
    // directory and gives nothing.
    const QString id(64, QLatin1Char('a'));
    EXPECT_EQ(AssetsPage::AssetIdOfContractFileName("/tmp/korvane-asset-contract-" + id + ".json"), id);
    EXPECT_EQ(AssetsPage::AssetIdOfContractFileName("copy of korvane-asset-contract-" + id + ".json"), id);
    EXPECT_EQ(AssetsPage::AssetIdOfContractFileName("korvane-asset-contract-" + id.toUpper() + ".json"), QString());
    EXPECT_EQ(AssetsPage::AssetIdOfContractFileName("korvane-asset-contract-" + id + ".json.bak"), QString());
    EXPECT_EQ(AssetsPage::AssetIdOfContractFileName("korvane-asset-contract-" + id.left(63) + ".json"), QString());
    EXPECT_EQ(AssetsPage::AssetIdOfContractFileName("/korvane-asset-contract-" + id + ".json/other.json"), QString());

    // Numbers JSON takes travel as numbers, exactly as typed; the others as
    // strings, never as null.
    for (const char* number : {"1000", "250", "0.5", "1e5", "12.34567891"}) {
        const UniValue v = AssetsPage::AmountParam(number);
        EXPECT_TRUE(v.isNum()) << number;
        // Compares the number's text, not its value, so a trip through floating point that turned
        // "1e5" into "100000" would fail here.
        EXPECT_EQ(v.getValStr(), number);
    }
    // Each of these breaks JSON's number grammar: no digit before the point, none after it, a
    // leading zero, a comma. The text is handed on unchanged, so the command that receives it can
    // refuse it in its own words.
    for (const char* text : {".5", "5.", "00.5", "1,5"}) {
        const UniValue v = AssetsPage::AmountParam(text);
        EXPECT_TRUE(v.isStr()) << text;
        EXPECT_EQ(v.get_str(), text);
    }

    // One field of each JSON kind. True reads as "1", while false, null, an array and a missing
    // key all read as the empty string, so a caller cannot tell those four apart from the text
    // alone.
    UniValue obj(UniValue::VOBJ);
    obj.pushKV("s", "text");
    obj.pushKV("n", UniValue(UniValue::VNUM, "1.50000000"));
    obj.pushKV("t", true);
    obj.pushKV("f", false);
    obj.pushKV("z", UniValue());
    obj.pushKV("a", UniValue(UniValue::VARR));
    EXPECT_EQ(AssetsPage::jsonFieldText(obj, "s"), "text");
    EXPECT_EQ(AssetsPage::jsonFieldText(obj, "n"), "1.50000000");
    EXPECT_EQ(AssetsPage::jsonFieldText(obj, "t"), "1");
    EXPECT_EQ(AssetsPage::jsonFieldText(obj, "f"), "");
    EXPECT_EQ(AssetsPage::jsonFieldText(obj, "z"), "");
    EXPECT_EQ(AssetsPage::jsonFieldText(obj, "a"), "");
    EXPECT_EQ(AssetsPage::jsonFieldText(obj, "missing"), "");
    // A value that is not an object is accepted as well and has no fields, so callers need not
    // check the kind first.
    EXPECT_EQ(AssetsPage::jsonFieldText(UniValue(UniValue::VARR), "s"), "");

    // Random texts never crash either rule.
    FastRandomContext rng(true);
    // The generator is built in its deterministic mode, so a failing round comes back on the next
    // run. Lengths go from 0 to 79 bytes, enough for an empty text as well as for one longer than
    // an id.
    for (int i = 0; i < 3000; ++i) {
        const std::vector<unsigned char> bytes = rng.randbytes(rng.randrange(80));
        // fromUtf8 replaces invalid sequences instead of failing, so arbitrary bytes become a
        // valid string that the rules have to cope with.
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
        const QString domain = AssetsPage::NormalizeDomain(text);
        EXPECT_FALSE(domain.contains(QLatin1Char('/')));
        const QString found = AssetsPage::AssetIdOfContractFileName(text);
        EXPECT_TRUE(found.isEmpty() || found.size() == 64);
        const UniValue v = AssetsPage::AmountParam(text);
        EXPECT_FALSE(v.isNull());
    }
}

// Drives the page with a style and no wallet model. The handlers must return quietly, and
// everything that depends on the form alone (limits on typing, coupled boxes, the site button)
// must still work.
TEST(AssetsPageWithoutModel, LaysOutAndRunsNothing)
{
    const std::unique_ptr<const PlatformStyle> style(PlatformStyle::Instantiate(QStringLiteral("other")));
    AssetsPage page(style.get(), nullptr);
    EXPECT_EQ(Child<QComboBox>(page, "issueFeeCombo")->count(), 0);
    EXPECT_TRUE(Child<QTableWidget>(page, "issuancesTable")->isHidden());
    EXPECT_EQ(Child<QLabel>(page, "emptyIssuancesLabel")->text(), "You have not issued an asset from this wallet yet.");
    EXPECT_FALSE(Child<QCheckBox>(page, "pauseCheck")->isEnabled());
    EXPECT_TRUE(Child<QCheckBox>(page, "reissuableCheck")->isChecked());
    // The slots are called directly, without a click. Without a model they must leave the status
    // line empty as well, not just avoid touching the missing model.
    page.onIssue();
    page.onReissue();
    page.onRegister();
    page.refresh();
    EXPECT_TRUE(StatusText(page).isEmpty());
    // The field refusals: a 256th name character, a ticker's 13th, "_", "é".
    auto* name = Child<QLineEdit>(page, "nameEdit");
    addresstest::TypeInto(name, QString(256, QLatin1Char('n')));
    EXPECT_EQ(name->text().size(), 255);
    auto* ticker = Child<QLineEdit>(page, "tickerEdit");
    addresstest::TypeInto(ticker, QStringLiteral("ABCDEFGHIJKLM"));
    EXPECT_EQ(ticker->text(), "ABCDEFGHIJKL");
    addresstest::TypeInto(ticker, QStringLiteral("A_B"));
    // The accented letter is sent as a raw key press that carries its text and no known key code.
    // With "_" refused before it, the field holds "AB"; the letter adds nothing, and the typing
    // that follows makes "ABC.-1", so a refused character leaves both the text and the cursor
    // alone.
    QKeyEvent accented(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0xe9)));
    QApplication::sendEvent(ticker, &accented);
    QTest::keyClicks(ticker, QStringLiteral("C.-1"));
    EXPECT_EQ(ticker->text(), "ABC.-1");
    auto* amount = Child<QLineEdit>(page, "amountEdit");
    addresstest::TypeInto(amount, QStringLiteral("1,000"));
    EXPECT_FALSE(amount->text().contains(QLatin1Char(',')));

    // Supervision couples the boxes.
    auto* supervised = Child<QCheckBox>(page, "supervisedCheck");
    auto* confidential = Child<QCheckBox>(page, "confidentialCheck");
    auto* reissuable = Child<QCheckBox>(page, "reissuableCheck");
    auto* pause = Child<QCheckBox>(page, "pauseCheck");
    // Both boxes start in the state supervision forbids, so ticking it has to change them and not
    // merely lock them.
    confidential->setChecked(true);
    reissuable->setChecked(false);
    supervised->setChecked(true);
    EXPECT_FALSE(confidential->isChecked());
    EXPECT_FALSE(confidential->isEnabled());
    EXPECT_TRUE(reissuable->isChecked());
    EXPECT_FALSE(reissuable->isEnabled());
    EXPECT_TRUE(pause->isEnabled());
    EXPECT_FALSE(Child<QLabel>(page, "supervisionHint")->isHidden());
    // The pause box is ticked before supervision is taken away, to show that it is cleared as well
    // as disabled. Otherwise a greyed box could keep a tick that the user can no longer remove.
    pause->setChecked(true);
    supervised->setChecked(false);
    EXPECT_FALSE(pause->isChecked());
    EXPECT_FALSE(pause->isEnabled());
    EXPECT_TRUE(confidential->isEnabled());
    EXPECT_TRUE(reissuable->isEnabled());
    EXPECT_TRUE(reissuable->toolTip().isEmpty());
    EXPECT_TRUE(Child<QLabel>(page, "supervisionHint")->isHidden());

    // The domain button: nothing typed, then a site opened in the browser.
    UrlCatcher browser;
    // While this handler is set, https addresses opened through QDesktopServices go to the
    // catcher's "open" slot and no browser starts.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    QTest::mouseClick(Child<QPushButton>(page, "openSiteButton"), Qt::LeftButton);
    EXPECT_EQ(StatusText(page), "Type your website's address first.");
    EXPECT_TRUE(StatusRed(page));
    addresstest::TypeInto(Child<QLineEdit>(page, "domainEdit"), QStringLiteral("HTTPS://Shop.Example.COM/login"));
    QTest::mouseClick(Child<QPushButton>(page, "openSiteButton"), Qt::LeftButton);
    // Taken off before the ASSERT below, which may leave the test early: the handler refers to a
    // local object and must not outlive it.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // Two clicks but one address: the click with the empty field must have opened nothing.
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened[0].toString(), "https://shop.example.com");
    EXPECT_TRUE(StatusText(page).startsWith("Opened https://shop.example.com - once it has loaded"));
    EXPECT_FALSE(StatusRed(page));
}

// Loads files through the page's own button on a page without a wallet model; reading a contract
// needs none. A refused file is reported by its path in the status line.
TEST(AssetsPageContractFiles, LoaderRefusesWhatIsNoContract)
{
    const std::unique_ptr<const PlatformStyle> style(PlatformStyle::Instantiate(QStringLiteral("other")));
    AssetsPage page(style.get(), nullptr);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto load = [&](const QString& path) {
        // The typer has to exist before the click, because the click returns only once the file
        // dialog has been answered.
        FileDialogTyper answer(path);
        QTest::mouseClick(Child<QPushButton>(page, "loadContractButton"), Qt::LeftButton);
        return answer.Title();
    };
    const QString not_contract = " does not contain a contract: it does not parse as a JSON object.";
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each case fails for a different reason. In nul.json the length 9 is given by hand: seven
    // bytes of a valid object, a NUL and a stray brace, where a plain C string would end at the
    // NUL and look valid. big.json is well-formed JSON of 2097162 bytes (2 << 20 of padding plus
    // 10) and is refused in the same words.
    const Case cases[] = {
        {"array.json", "[1,2]"},
        {"text.json", "hello there"},
        {"nul.json", QByteArray("{\"a\":1}\0{", 9)},
        {"big.json", "{\"pad\":\"" + QByteArray(2 << 20, 'x') + "\"}"},
        {"empty.json", ""},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        WriteBytes(path, c.bytes);
        EXPECT_EQ(load(path), "Load the contract");
        EXPECT_EQ(StatusText(page), path + not_contract) << c.name;
        EXPECT_TRUE(StatusRed(page));
    }
    // A contract named after its asset fills an empty id field, and only then.
    const QString id(64, QLatin1Char('c'));
    // The file name follows the pattern that AssetIdOfContractFileName reads, with a lower-case
    // id, so the load has an id to offer to the register field.
    const QString named = dir.filePath("korvane-asset-contract-" + id + ".json");
    WriteBytes(named, R"({"name":"x"})");
    load(named);
    EXPECT_EQ(StatusText(page), "Contract loaded. It will be sent along when you press Register.");
    EXPECT_FALSE(StatusRed(page));
    EXPECT_EQ(Child<QLineEdit>(page, "registerAssetEdit")->text(), id);
    addresstest::TypeInto(Child<QLineEdit>(page, "registerAssetEdit"), QStringLiteral("typed"));
    load(named);
    EXPECT_EQ(Child<QLineEdit>(page, "registerAssetEdit")->text(), "typed");
    // Emptied so that the next load could fill it. The upper-case name is no match for the
    // pattern, so the field stays empty although the file holds the same contract.
    Child<QLineEdit>(page, "registerAssetEdit")->clear();
    const QString upper = dir.filePath("korvane-asset-contract-" + id.toUpper() + ".json");
    WriteBytes(upper, R"({"name":"x"})");
    load(upper);
    EXPECT_TRUE(Child<QLineEdit>(page, "registerAssetEdit")->text().isEmpty());
    // Random bytes parse as an object or are refused; never a crash.
    FastRandomContext rng(true);
    const QString random_path = dir.filePath("random.json");
    for (int i = 0; i < 40; ++i) {
        std::vector<unsigned char> bytes = rng.randbytes(rng.randrange(64));
        // Every second round puts an opening brace, a key and an opening quote in front of the
        // random bytes. This takes the parser into an unfinished object and string, which pure
        // noise would rarely reach.
        if (i % 2) {
            const std::string prefix = "{\"k\":\"";
            bytes.insert(bytes.begin(), prefix.begin(), prefix.end());
        }
        WriteBytes(random_path, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
        load(random_path);
        EXPECT_FALSE(StatusText(page).isEmpty());
    }
}

// Declared ahead so that the test can hand it over as a function. The steps need a void function
// of their own, since ASSERT and GTEST_SKIP leave by a plain return.
static void IssueScenario();
TEST(AssetsPageOnRegtestNode, IssuesReissuesSavesLoadsAndRegisters)
{
    RunNodeScenario(IssueScenario);
}

// One long run whose parts lean on each other: the registry double and the resolver come first,
// then the node, a funded wallet and the page. The ids of the issued assets are carried through
// saving, registering, reissuing and the fee choice, so moving a step changes what later ones find
// in the table and the fields.
static void IssueScenario()
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    // The registry double: the mode decides its answer to a submission.
    LoopbackHttpServer registry;
    // Guards registry_mode and submitted_ids, which are shared by the responder and the steps
    // below.
    std::mutex registry_mutex;
    std::string registry_mode = "refuse";
    std::vector<std::string> submitted_ids;
    registry.SetResponder([&](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response response;
        // Anything but a POST gets 404 and is not recorded, so submitted_ids holds submissions
        // only.
        if (request.method != "POST") {
            response.status = 404;
            return response;
        }
        std::lock_guard lock(registry_mutex);
        UniValue body;
        // An id is recorded only from a body that parses as an object with a string in "asset_id".
        // Other bodies are still answered according to the mode, so a malformed submission shows
        // as a missing id and not as a different answer.
        if (body.read(request.body) && body.isObject() && body["asset_id"].isStr()) submitted_ids.push_back(body["asset_id"].get_str());
        if (registry_mode == "refuse") {
            response.status = 400;
            response.body = R"({"error":"<b>x</b><img src=y>"})";
        } else if (registry_mode == "accept") {
            response.body = R"({"verified":false})";
        } else {
            response.body = R"({"verified":true})";
        }
        return response;
    });
    // Order matters: the current resolver is saved and given to TestResolver as its fallback
    // before TestResolver takes its place, so there is no moment at which the node's own names
    // would find no fallback.
    const DnsResolverFn saved_resolver = g_dns_resolver;
    g_platform_resolver = saved_resolver;
    g_dns_resolver = TestResolver;
    {
        std::lock_guard lock(g_names_mutex);
        // Only example.com has an address. "nowhere.example" is a test name too but is not in the
        // set, so it stays unanswered without asking the platform.
        g_known_names = {"example.com"};
    }
    // Puts the resolver back on every way out, failed ASSERTs included. As it is declared before
    // the node and the page, it is destroyed after them, and they keep the test's names until they
    // are gone.
    struct RestoreResolver {
        DnsResolverFn saved;
        ~RestoreResolver() { g_dns_resolver = saved; }
    } restore{saved_resolver};

    // The double must already have its port, as the port goes into the node's registry option
    // here. The other options open the features used below: fees in any asset, and supervised
    // assets from height 1.
    WalletRegtestNode node({"-chain=assetchain", "-con_any_asset_fees=1", "-con_blocksubsidy=5000000000", "-con_rudezu_anchor=0",
                            "-validateanchor=0", "-anyonecanspendaremine=0", "-supervisedassetsheight=1",
                            "-assetregistryurl=http://127.0.0.1:" + std::to_string(registry.Port()) + "/"});
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error << node.Base().DebugLogText().substr(0, 200000);
    GuiWallets gui(node, ClientOptions::None);
    node.Rpc("createwallet", Args({"w1"}));
    const std::string address = node.WalletRpc("w1", "getnewaddress").get_str();
    // With the usual coinbase maturity of 100 blocks, 101 blocks make the first reward spendable,
    // which gives the wallet coins to pay for its issuances.
    node.Rpc("generatetoaddress", Args({101, address}));
    // The wallet was created by command, and its model reaches the GUI through the event loop, so
    // events have to run before models[0] may be used.
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui.models.size() == 1; }));
    WalletModel& model = *gui.models[0];
    // Puts the wallet's waiting transactions into a block. issuance_count below asks the wallet by
    // command, so its answer does not depend on what the page shows.
    const auto mine = [&] { node.Rpc("generatetoaddress", Args({1, address})); };
    const auto issuance_count = [&] { return node.WalletRpc("w1", "listissuances").size(); };

    // The wallet view puts the page at the assets position.
    auto view = std::make_unique<WalletView>(&model, gui.style.get(), nullptr);
    ASSERT_NE(view->assetsPage(), nullptr);
    EXPECT_EQ(view->widget(WalletView::AssetsPage), view->assetsPage());
    // The view has its own assets page on the same model. It goes away before the page under test
    // is built, so that a single page reacts to what follows.
    view.reset();

    AssetsPage page(gui.style.get(), nullptr);
    page.setWalletModel(&model);
    page.resize(900, 1400);
    page.show();
    QApplication::setActiveWindow(&page);
    // Widgets in a folded section are hidden, so all sections are opened for the clicks and the
    // screenshots.
    for (CollapsibleSection* section : page.findChildren<CollapsibleSection*>()) section->setExpanded(true);
    auto* table = Child<QTableWidget>(page, "issuancesTable");
    auto* issues_box = Child<QGroupBox>(page, "issuancesGroup");
    EXPECT_TRUE(table->isHidden());
    EXPECT_FALSE(Child<QLabel>(page, "emptyIssuancesLabel")->isHidden());
    CollapsibleSection* issuances_section = issues_box->findChild<CollapsibleSection*>();
    ASSERT_NE(issuances_section, nullptr);
    // The summary in the box's title is read with the section folded: "none yet" here, a count of
    // assets near the end of the scenario.
    issuances_section->setExpanded(false);
    EXPECT_TRUE(issues_box->title().contains("none yet")) << issues_box->title().toStdString();
    issuances_section->setExpanded(true);
    // The fee lists: the policy asset first.
    auto* fee_combo = Child<QComboBox>(page, "issueFeeCombo");
    ASSERT_GE(fee_combo->count(), 1);
    // Each entry carries the asset's id as its data. The first must be the chain's own coin, so
    // that a user who leaves the list alone pays fees in it.
    EXPECT_EQ(fee_combo->itemData(0).toString().toStdString(), Params().GetConsensus().pegged_asset.GetHex());

    auto* name = Child<QLineEdit>(page, "nameEdit");
    auto* ticker = Child<QLineEdit>(page, "tickerEdit");
    auto* domain = Child<QLineEdit>(page, "domainEdit");
    auto* amount = Child<QLineEdit>(page, "amountEdit");
    auto* issue = Child<QPushButton>(page, "issueButton");

    // The checks in order, each naming its field.
    struct Check {
        const char *name, *ticker, *domain, *amount, *status;
        QLineEdit* focus;
    };
    const Check checks[] = {
        {"", "GOLD", "example.com", "10", "Give the asset a name. It cannot be added later.", name},
        {"Gold", "", "", "", "Give the asset a ticker, such as GOLD. It cannot be added later.", ticker},
        {"Gold", "GOLD", "https://", "10", "Enter the domain of whoever issues this asset. It cannot be added later.", domain},
        {"Gold", "GOLD", "  ", "", "Enter the domain of whoever issues this asset. It cannot be added later.", domain},
        {"Gold", "GOLD", "example.com", "", "Enter an amount of units to issue.", amount},
        {"Gold", "GOLD", "example.com", "0", "Amount must be a positive number.", nullptr},
    };
    const size_t before_checks = issuance_count();
    for (const Check& c : checks) {
        addresstest::TypeInto(name, c.name);
        addresstest::TypeInto(ticker, c.ticker);
        addresstest::TypeInto(domain, c.domain);
        addresstest::TypeInto(amount, c.amount);
        // The focus starts on the button, so finding it on the named field afterwards proves that
        // the page moved it.
        issue->setFocus();
        QTest::mouseClick(issue, Qt::LeftButton);
        EXPECT_EQ(StatusText(page), c.status);
        EXPECT_TRUE(StatusRed(page));
        if (c.focus) {
            EXPECT_EQ(page.focusWidget(), c.focus) << c.status;
        }
    }
    // A port is no domain a contract may name: the contract check says so.
    addresstest::TypeInto(domain, QStringLiteral("HTTPS://Ex.COM:8443/p"));
    addresstest::TypeInto(amount, QStringLiteral("10"));
    // This click is not wrapped in AnswerModalBox: the refusal has to arrive in the status line,
    // with no box opened.
    QTest::mouseClick(issue, Qt::LeftButton);
    EXPECT_TRUE(StatusText(page).startsWith("That will not do: ")) << StatusText(page).toStdString();
    // A domain nobody answers: the warning, Cancel puts the cursor back.
    addresstest::TypeInto(domain, QStringLiteral("https://Nowhere.Example/x"));
    // The typed address is lowered and cut to "nowhere.example", for which TestResolver has no
    // address. The lookup warning is therefore the first box to open, ahead of the confirmation.
    const ModalBox unknown = AnswerModalBox([&] { QTest::mouseClick(issue, Qt::LeftButton); }, "Cancel");
    EXPECT_EQ(unknown.title, "That domain does not answer");
    EXPECT_TRUE(unknown.text.startsWith("nowhere.example could not be looked up.")) << unknown.text.toStdString();
    EXPECT_EQ(unknown.icon, QMessageBox::Warning);
    EXPECT_EQ(page.focusWidget(), domain);
    // The confirmation refused: nothing issued.
    addresstest::TypeInto(domain, QStringLiteral("HTTPS://Example.COM/shop"));
    const ModalBox refused = AnswerModalBox([&] { QTest::mouseClick(issue, Qt::LeftButton); }, "Cancel");
    EXPECT_EQ(refused.title, "Issue this asset?");
    EXPECT_EQ(refused.text, "Issue Gold (GOLD), from example.com?");
    EXPECT_TRUE(refused.buttons.contains("Issue it"));
    // Covers every refused attempt since before_checks was taken: the field checks, the port, the
    // unanswered domain and the cancelled confirmation.
    EXPECT_EQ(issuance_count(), before_checks);

    // A closed-supply issuance, confirmed.
    Child<QCheckBox>(page, "reissuableCheck")->setChecked(false);
    addresstest::TypeInto(amount, QStringLiteral("1000"));
    const ModalBox closed = AnswerModalBox([&] { QTest::mouseClick(issue, Qt::LeftButton); }, "Issue it");
    EXPECT_TRUE(closed.informative_text.endsWith("a closed supply can never be reopened.")) << closed.informative_text.toStdString();
    EXPECT_TRUE(closed.informative_text.contains("put a small file on example.com"));
    EXPECT_EQ(StatusText(page), "Issued GOLD. Save the asset id above; it is what identifies your asset.");
    EXPECT_FALSE(StatusRed(page));
    const QString result_text = Child<QLabel>(page, "resultLabel")->text();
    ASSERT_TRUE(result_text.startsWith("Asset id: ")) << result_text.toStdString();
    EXPECT_TRUE(result_text.endsWith("\nSupply closed: no reissuance token exists."));
    // "Asset id: " is 10 characters long and the id has 64 hex digits, so mid(10, 64) cuts out
    // exactly the id. The same cut serves the later assets.
    const QString gold_id = result_text.mid(10, 64);
    EXPECT_EQ(Child<QLineEdit>(page, "registerAssetEdit")->text(), gold_id);
    EXPECT_FALSE(Child<QLabel>(page, "nextStepsLabel")->isHidden());
    EXPECT_TRUE(Child<QLabel>(page, "nextStepsLabel")->text().contains("GOLD exists. Two steps left"));
    EXPECT_TRUE(Child<QLabel>(page, "nextStepsLabel")->text().contains("https://korvane.org/guides/issue-assets"));
    mine();
    bool listed = false;
    // Kept in a variable because getValues() returns a reference into it; a temporary would be
    // gone before the loop body ran.
    const UniValue issued_list = node.WalletRpc("w1", "listissuances");
    for (const UniValue& entry : issued_list.getValues()) listed |= entry["asset"].getValStr() == gold_id.toStdString();
    EXPECT_TRUE(listed) << node.WalletRpc("w1", "listissuances").write();
    page.refresh();
    ASSERT_EQ(table->rowCount(), 1);
    // A narrow cell: the id cut in the middle to four digits at each end,
    // whole in its tip.
    EXPECT_EQ(table->item(0, 0)->text(), gold_id.left(GUIUtil::ASSET_ID_NARROW_DIGITS) + QChar(0x2026) + gold_id.right(GUIUtil::ASSET_ID_NARROW_DIGITS));
    EXPECT_EQ(table->item(0, 0)->toolTip(), gold_id);
    EXPECT_EQ(table->item(0, 3)->text(), "not registered yet");
    // Column 4 reads "no" for this closed, unsupervised asset; the supervised one issued later
    // must read "yes" in the same column.
    EXPECT_EQ(table->item(0, 4)->text(), "no");
    EXPECT_TRUE(Child<QLabel>(page, "emptyIssuancesLabel")->isHidden());
    ScrollTo(page, Child<QLabel>(page, "resultLabel"));
    ASSERT_TRUE(SaveScreenshot(page, "assets_page_next_steps"));

    // The proof file and the contract, through the real file dialogs.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Deliberately not the suggested name: the file must land where the user says, while the
    // suggestion is checked separately.
    const QString proof_path = dir.filePath("proof");
    {
        FileDialogTyper answer(proof_path);
        QTest::mouseClick(Child<QPushButton>(page, "saveProofButton"), Qt::LeftButton);
        EXPECT_EQ(answer.Title(), "Save the proof file");
        EXPECT_EQ(answer.Suggested(), "korvane-asset-proof-" + gold_id);
    }
    EXPECT_EQ(StatusText(page), "Saved. Upload it to example.com so it is served at the address above, as plain text.");
    // Read back from disk, since the status line alone would not prove that the id reached the
    // file.
    const QByteArray proof = ReadAll(proof_path);
    EXPECT_FALSE(proof.isEmpty());
    EXPECT_TRUE(proof.contains(gold_id.toUtf8())) << proof.toStdString();
    const QString contract_path = dir.filePath("korvane-asset-contract-" + gold_id + ".json");
    {
        FileDialogTyper answer(contract_path);
        QTest::mouseClick(Child<QPushButton>(page, "saveContractButton"), Qt::LeftButton);
        EXPECT_EQ(answer.Title(), "Save the contract");
        EXPECT_EQ(answer.Suggested(), "korvane-asset-contract-" + gold_id + ".json");
    }
    EXPECT_EQ(StatusText(page), "Contract saved. Keep that .json file: it is the only copy, and registering the asset needs it.");
    UniValue contract;
    ASSERT_TRUE(contract.read(ReadAll(contract_path).toStdString()));
    EXPECT_EQ(contract["name"].get_str(), "Gold");
    EXPECT_EQ(contract["entity"]["domain"].get_str(), "example.com");
    // The saved contract is the one the wallet committed to.
    const UniValue committed_list = node.WalletRpc("w1", "listissuances", Args({gold_id.toStdString()}));
    ASSERT_EQ(committed_list.size(), 1u);
    // The equal hash settles that both are the same contract; the canonical text beside it shows
    // what differs when it is not.
    EXPECT_EQ(GetContractHash(contract), GetContractHash(committed_list[0]["contract"]));
    EXPECT_EQ(CanonicalJSON(contract), CanonicalJSON(committed_list[0]["contract"]));
    // A save that cannot be written says why, and the earlier file stays.
    const QString blocked = dir.filePath("not-a-folder");
    // A plain file stands where the path needs a folder, so the write fails whatever rights the
    // test runs with, which a read-only folder would not ensure.
    WriteBytes(blocked, "x");
    {
        FileDialogTyper answer(blocked + "/proof");
        QTest::mouseClick(Child<QPushButton>(page, "saveProofButton"), Qt::LeftButton);
    }
    EXPECT_TRUE(StatusText(page).startsWith("Could not write " + blocked + "/proof: ")) << StatusText(page).toStdString();
    EXPECT_TRUE(StatusRed(page));
    EXPECT_EQ(ReadAll(proof_path), proof);

    // Registration: a refusal whose words hold markup shows them literally.
    auto* register_button = Child<QPushButton>(page, "registerButton");
    auto* register_edit = Child<QLineEdit>(page, "registerAssetEdit");
    // Typed in upper case on purpose: the registry must receive the id in lower case, and the
    // success message must show it so.
    addresstest::TypeInto(register_edit, gold_id.toUpper());
    // With no registry configured the page says so, and names no place.
    const std::string registry_url = "http://127.0.0.1:" + std::to_string(registry.Port()) + "/";
    // The option is changed while the node runs, so the page has to pick up the registry's address
    // at the time of the press.
    g_args.ForceSetArg("-assetregistryurl", "");
    QTest::mouseClick(register_button, Qt::LeftButton);
    EXPECT_EQ(StatusText(page).toStdString(), "Could not reach the asset registry: no asset registry is configured; set -assetregistryurl to the registry you want to use");
    EXPECT_TRUE(StatusRed(page));
    EXPECT_TRUE(register_button->isEnabled());
    g_args.ForceSetArg("-assetregistryurl", registry_url);
    QTest::mouseClick(register_button, Qt::LeftButton);
    EXPECT_TRUE(StatusRed(page));
    // Checked on the rendered text. Had the registry's markup been taken as markup, the tags would
    // be gone from it and this search would fail.
    EXPECT_TRUE(Shown(Child<QLabel>(page, "statusLabel")).contains("<b>x</b><img src=y>")) << StatusText(page).toStdString();
    EXPECT_TRUE(register_button->isEnabled());
    {
        // The lock ends with this block. Held over the next click, it would keep the responder
        // waiting for the mutex while the page waits for the responder's answer.
        std::lock_guard lock(registry_mutex);
        ASSERT_FALSE(submitted_ids.empty());
        EXPECT_EQ(submitted_ids.back(), gold_id.toStdString());
        registry_mode = "accept";
    }
    // Accepted without vouching: red, the loaded contract kept.
    {
        FileDialogTyper answer(contract_path);
        QTest::mouseClick(Child<QPushButton>(page, "loadContractButton"), Qt::LeftButton);
    }
    QTest::mouseClick(register_button, Qt::LeftButton);
    EXPECT_EQ(StatusText(page), "The registry accepted the submission but does not vouch for the asset yet.");
    EXPECT_TRUE(StatusRed(page));
    // An asset this wallet has no contract for: the hint, while none is loaded.
    {
        std::lock_guard lock(registry_mutex);
        registry_mode = "vouch";
    }
    QTest::mouseClick(register_button, Qt::LeftButton);
    EXPECT_EQ(StatusText(page), "Registered. " + gold_id + " is verified - wallets will show its name within a few minutes.");
    EXPECT_FALSE(StatusRed(page));
    // An id unknown to this wallet. The hint is expected only while no contract is loaded, so the
    // successful registration before it must have dropped the contract loaded earlier.
    addresstest::TypeInto(register_edit, QString(64, QLatin1Char('d')));
    QTest::mouseClick(register_button, Qt::LeftButton);
    EXPECT_TRUE(StatusRed(page));
    EXPECT_TRUE(StatusText(page).endsWith(" If you saved the contract as a .json file at issuance, press \"Load the contract...\" and try again."))
        << StatusText(page).toStdString();
    addresstest::TypeInto(register_edit, QString());
    QTest::mouseClick(register_button, Qt::LeftButton);
    EXPECT_EQ(StatusText(page), "Enter the asset id you want to register.");

    // A reissuable asset, then 250 more of it as typed.
    Child<QCheckBox>(page, "reissuableCheck")->setChecked(true);
    addresstest::TypeInto(name, QStringLiteral("Silver"));
    addresstest::TypeInto(ticker, QStringLiteral("SLV"));
    addresstest::TypeInto(domain, QStringLiteral("example.com"));
    AnswerModalBox([&] { QTest::mouseClick(issue, Qt::LeftButton); }, "Issue it");
    ASSERT_EQ(StatusText(page), "Issued SLV. Save the asset id above; it is what identifies your asset.");
    const QString silver_id = Child<QLabel>(page, "resultLabel")->text().mid(10, 64);
    EXPECT_TRUE(Child<QLabel>(page, "resultLabel")->text().contains("\nReissuance token: "));
    // A block confirms the issuance together with its reissuance token, which the reissue below
    // relies on.
    mine();
    auto* reissue_asset = Child<QLineEdit>(page, "reissueAssetEdit");
    auto* reissue_amount = Child<QLineEdit>(page, "reissueAmountEdit");
    auto* reissue = Child<QPushButton>(page, "reissueButton");
    QTest::mouseClick(reissue, Qt::LeftButton);
    EXPECT_EQ(StatusText(page), "Enter both an asset id and an amount.");
    addresstest::TypeInto(reissue_asset, QStringLiteral("not an asset"));
    // The id is not checked by the form, so the failure comes from the command and is shown behind
    // "Reissue failed: ". A zero amount, tried next, is stopped by the page in its own words.
    addresstest::TypeInto(reissue_amount, QStringLiteral("5"));
    QTest::mouseClick(reissue, Qt::LeftButton);
    EXPECT_TRUE(StatusText(page).startsWith("Reissue failed: ")) << StatusText(page).toStdString();
    addresstest::TypeInto(reissue_asset, silver_id);
    addresstest::TypeInto(reissue_amount, QStringLiteral("0"));
    QTest::mouseClick(reissue, Qt::LeftButton);
    EXPECT_EQ(StatusText(page), "Amount must be a positive number.");
    // A text the field passes but JSON does not take as a number goes as a
    // string: the command's own amount reader answers, never "absent".
    addresstest::TypeInto(reissue_amount, QStringLiteral(".5"));
    QTest::mouseClick(reissue, Qt::LeftButton);
    EXPECT_EQ(StatusText(page), "Reissue failed: Invalid amount");
    const int rows_before = table->rowCount();
    addresstest::TypeInto(reissue_amount, QStringLiteral("250"));
    QTest::mouseClick(reissue, Qt::LeftButton);
    EXPECT_EQ(StatusText(page), "Reissued 250 units of " + silver_id + ".");
    EXPECT_FALSE(StatusRed(page));
    // The test does not call refresh() here: a successful reissue must update the table itself,
    // and it adds a row of its own beside the asset's first issuance.
    EXPECT_EQ(table->rowCount(), rows_before + 1);
    mine();

    // A supervised asset: both keys shown once, eight parameters.
    auto* supervised = Child<QCheckBox>(page, "supervisedCheck");
    supervised->setChecked(true);
    Child<QCheckBox>(page, "pauseCheck")->setChecked(true);
    ScrollTo(page, Child<QLineEdit>(page, "nameEdit"));
    ASSERT_TRUE(SaveScreenshot(page, "assets_page_issue_supervised"));
    addresstest::TypeInto(name, QStringLiteral("Dollar"));
    addresstest::TypeInto(ticker, QStringLiteral("USDK"));
    // One click opens two boxes in turn, the confirmation and then the keys, so both answers are
    // queued before the click. Domain and amount are still those of the previous issuance.
    BoxSequence boxes({"Issue it", "I have written them down"});
    QTest::mouseClick(issue, Qt::LeftButton);
    ASSERT_EQ(boxes.Boxes().size(), 2);
    EXPECT_EQ(boxes.Boxes()[1].title, "Write these two keys down");
    EXPECT_TRUE(boxes.Boxes()[1].informative_text.startsWith("Operational key (freezes and unfreezes):\n"));
    ASSERT_EQ(StatusText(page).toStdString(), "Issued USDK. Save the asset id above; it is what identifies your asset.");
    const QString supervised_text = Child<QLabel>(page, "resultLabel")->text();
    EXPECT_TRUE(supervised_text.contains("\nSupervised. Operational key: "));
    const QString dollar_id = supervised_text.mid(10, 64);
    mine();
    bool supervised_listed = false;
    // Asked of the node and not of the wallet, so it needs the block mined just above to have made
    // the asset part of the chain.
    const UniValue supervised_list = node.Rpc("getsupervisedassets");
    for (const UniValue& entry : supervised_list.getValues()) supervised_listed |= entry["asset"].getValStr() == dollar_id.toStdString();
    EXPECT_TRUE(supervised_listed);
    page.refresh();
    QString dollar_state;
    for (int row = 0; row < table->rowCount(); ++row) {
        // The cell's text is a shortened id, so the row is found by the full id in its tip. No row
        // order is assumed, and a missing row leaves the state empty and fails the check.
        if (table->item(row, 0)->toolTip() == dollar_id) dollar_state = table->item(row, 4)->text();
    }
    EXPECT_EQ(dollar_state, "yes");
    issuances_section->setExpanded(false);
    EXPECT_TRUE(issues_box->title().contains(QStringLiteral("%1 asset(s)").arg(table->rowCount()))) << issues_box->title().toStdString();
    issuances_section->setExpanded(true);
    ScrollTo(page, issues_box);
    ASSERT_TRUE(SaveScreenshot(page, "assets_page_issuances"));

    // The user's fee choice survives a refresh while the wallet holds it.
    ASSERT_GE(fee_combo->count(), 2);
    const int chosen = fee_combo->findData(silver_id, Qt::UserRole);
    // findData gives -1 for an id that is not in the list, and position 0 belongs to the chain's
    // own coin, so a valid choice is at 1 or above.
    ASSERT_GE(chosen, 1);
    fee_combo->setCurrentIndex(chosen);
    QTest::mouseClick(Child<QPushButton>(page, "refreshButton"), Qt::LeftButton);
    // Compared by id and not by position, since a refresh may rebuild the list in another order.
    EXPECT_EQ(fee_combo->currentData(Qt::UserRole).toString(), silver_id);

    // An asset issued by command appears after a new block when the page
    // is shown again.
    const size_t rows_now = static_cast<size_t>(table->rowCount());
    const std::string pegged_key = Params().GetConsensus().pegged_asset.GetHex();
    // The JSON null holds the fourth place so that the fee asset can be given as the fifth
    // argument. The page takes no part in this issuance and can learn of it only from the wallet.
    node.WalletRpc("w1", "issueasset", Args({5, 0, false, UniValue(), pegged_key}));
    mine();
    // Hiding and showing must be enough to bring the table up to date. The wait runs the event
    // loop, as the new row need not be there as soon as show() returns.
    page.hide();
    page.show();
    EXPECT_TRUE(ProcessEventsUntil([&] { return static_cast<size_t>(table->rowCount()) == rows_now + 1; }));
}

