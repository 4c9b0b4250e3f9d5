/*
 * Builds the staking page and keeps it in step with the node and the wallet through RPC calls. The
 * constructor creates the groups in page order; refresh then reads the stake registry once and
 * hands it to the banner, the table and the summary. Free functions in the staking namespace turn
 * RPC answers into numbers and sentences without touching a widget. Button slots check their
 * input, call the wallet, write the outcome beside the button and on the status line, and where
 * state changed refresh again. On a chain without proof of stake setNoStaking switches the page's
 * controls off.
 */
#include <qt/stakingpage.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <common/args.h>
#include <interfaces/node.h>
#include <key.h>
#include <key_io.h>
#include <pos/policy_asset.h>
#include <qt/callfailure.h>
#include <qt/clientmodel.h>
#include <qt/collapsiblesection.h>
#include <qt/rudezuunits.h>
#include <qt/stakingwidgets.h>
#include <qt/walletmodel.h>
#include <rpc/util.h>
#include <util/strencodings.h>
#include <util/time.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QTableWidget>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <set>

const char* const STAKING_POOL_BOARD_URL = "https://korvane.org/pools";

namespace {

//! What a label shows until its first figures arrive.
constexpr QChar ELLIPSIS{0x2026};

// Base units in one coin: an entered 1.5 is 150,000,000 units. RPC amounts and entered text are in
// coins, while registry weights and the chain minimum are in base units.
constexpr int64_t COIN_UNITS = 100'000'000;
// In base units, so 0.0001 of a coin. The Max button of the stake group leaves it in the wallet
// for the network fee; an amount typed by hand is not reduced by it.
constexpr int64_t STAKE_FEE_RESERVE = 10'000;
const char* const ERROR_STYLE = "color:#ff6b6b;";
const char* const BANNER_AMBER = "QLabel{padding:8px;border-radius:4px;background:#fff3cd;color:#856404;}";
const char* const BANNER_GREEN = "QLabel{padding:8px;border-radius:4px;background:#e6f4ea;color:#1e7e34;}";

/** A weight in base units as the registry and the delegation list write
 *  it (a whole number); a member that is no number, a fraction, out of
 *  64-bit range or negative reads as 0. */
int64_t WeightUnits(const UniValue& v)
{
    if (!v.isNum()) return 0;
    try {
        const int64_t units = v.getInt<int64_t>();
        return units > 0 ? units : 0;
    } catch (...) {
        return 0;
    }
}

// Adds without overflowing: a sum beyond the 64-bit range stays at the maximum. The test subtracts
// b from the limit instead of adding, because the addition itself would be the overflow. With a at
// the maximum less 3 and b at 5 the result is the maximum. The callers pass weights from
// WeightUnits, which are zero or more.
int64_t AddCapped(int64_t a, int64_t b)
{
    if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
    return a + b;
}

/** Amount fields: C-locale decimals, no group separators, 0..max, at most
 *  the given decimals. */
QDoubleValidator* AmountValidator(QObject* parent, double max, int decimals)
{
    auto* validator = new QDoubleValidator(0, max, decimals, parent);
    // Refuses exponent forms such as 1e5, which the default notation would let through.
    validator->setNotation(QDoubleValidator::StandardNotation);
    QLocale c_locale = QLocale::c();
    c_locale.setNumberOptions(QLocale::RejectGroupSeparator);
    // Ties the field to the decimal point whatever the user's locale, matching the C-locale
    // parsing the handlers do. A validator lets unfinished input stand in the field, an empty text
    // for one, so the handlers still check what they read.
    validator->setLocale(c_locale);
    return validator;
}

// Starts with no rows and is read-only: cells are filled from node and wallet answers, and editing
// them would have no effect on the chain.
QTableWidget* MakeTable(QWidget* parent, const QStringList& headers)
{
    auto* table = new QTableWidget(0, headers.size(), parent);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return table;
}

// Takes one flag per column, from the left: true lets the column share the spare width, false fits
// it to its contents. {true, false, false} gives the first column what the other two leave. Pass
// no more flags than the table has columns, since each one addresses a section by its position.
void SizeColumns(QTableWidget* table, std::initializer_list<bool> stretch)
{
    int i = 0;
    for (bool s : stretch) table->horizontalHeader()->setSectionResizeMode(i++, s ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
}

// Used for results and status texts, which may hold a transaction id, a key or an error the user
// wants to copy.
QLabel* SelectableLabel(QWidget* parent, const QString& text = QString())
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel* WrappedLabel(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// Puts widgets side by side as one form field. Adding them to the layout makes the row their
// parent, whatever parent they were created with. With stretch the spare width goes to the right
// of them, which suits buttons; without it a line edit widens to fill the row.
QWidget* RowWidget(QWidget* parent, std::initializer_list<QWidget*> widgets, bool stretch)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : widgets) layout->addWidget(w);
    if (stretch) layout->addStretch();
    return row;
}

/** A titled group of the page, named for the tests, added to the page's
 *  column. */
QGroupBox* AddGroup(QVBoxLayout* page, const QString& text, const char* object_name)
{
    // The page layout sits on the scroll area's content widget, so this is the parent that makes
    // the group scroll with the rest.
    auto* box = new QGroupBox(text, page->parentWidget());
    box->setObjectName(object_name);
    page->addWidget(box);
    return box;
}

int64_t NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

} // namespace

// Prints base units as coins without trailing zeros: 150,000,000 becomes "1.50000000" and then
// "1.5"; 100,000,000 loses its zeros and then the bare point, giving "1". The zeros of a whole
// number such as 50000 stay, because the chopping stops at the point. The result uses a decimal
// point and no grouping, so it can be put back into an amount field.
QString formatAmountPlain(uint64_t amount)
{
    QString text = QString::number(static_cast<double>(amount) / 1e8, 'f', 8);
    if (text.contains('.')) {
        while (text.endsWith('0')) text.chop(1);
        if (text.endsWith('.')) text.chop(1);
    }
    return text;
}

void pushString(UniValue& array, const std::string& text) { array.push_back(UniValue(text)); }

namespace staking {

// Makes the table's rows of public key and printed weight, in the registry's own order. An answer
// that is no object gives no rows. A key whose weight cannot be read still gets its row, with 0,
// so the row count matches the number of keys.
std::vector<std::pair<QString, QString>> RegistryRows(const UniValue& registry)
{
    std::vector<std::pair<QString, QString>> rows;
    if (!registry.isObject()) return rows;
    const std::vector<std::string>& keys = registry.getKeys();
    const std::vector<UniValue>& values = registry.getValues();
    rows.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        rows.emplace_back(QString::fromStdString(keys[i]), formatAmountPlain(static_cast<uint64_t>(WeightUnits(values[i]))));
    }
    return rows;
}

// Counts the configured private keys that hold enough registered stake to produce. Each is
// decoded, turned into its public key in hex and looked up in the registry, whose members are
// named by that hex. Keys that do not decode, are not registered or weigh too little are passed
// over. renderBanner takes a result above zero as production being on.
int EligibleProducerKeys(const std::vector<std::string>& wif_keys, const UniValue& registry, int64_t min_stake)
{
    if (!registry.isObject()) return 0;
    // With a minimum of zero or less the bar is one base unit, so a key registered with weight 0
    // does not count as eligible.
    const int64_t floor = min_stake > 0 ? min_stake : 1;
    std::set<std::string> counted;
    for (const std::string& wif : wif_keys) {
        const CKey key = DecodeSecret(wif);
        if (!key.IsValid()) continue;
        const CPubKey pub = key.GetPubKey();
        const std::string hex = ToHexString(std::span<const uint8_t>(pub.data(), pub.size()));
        // The same key may be configured twice; the set of counted hex strings makes it count
        // once.
        if (counted.count(hex)) continue;
        const UniValue& weight = find_value(registry, hex);
        if (!weight.isNum()) continue;
        if (WeightUnits(weight) >= floor) counted.insert(hex);
    }
    return static_cast<int>(counted.size());
}

// Finds the staking asset's amount in a balance answer of either form: an object with one member
// per asset, or a single amount. In an object the member may be named by the asset's label or by
// its hex id, and the first match in order is taken. A missing, unreadable or out-of-range amount
// gives 0, which onStakeMax then reports as too small to stake.
int64_t PeggedBalance(const UniValue& balance, const std::string& policy_hex)
{
    const UniValue* value = nullptr;
    if (balance.isObject()) {
        const std::vector<std::string>& keys = balance.getKeys();
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == "rudezu" || (!policy_hex.empty() && keys[i] == policy_hex)) {
                value = &balance.getValues()[i];
                break;
            }
        }
    } else if (balance.isStr() || balance.isNum()) {
        value = &balance;
    }
    if (!value) return 0;
    try {
        return AmountFromJson(*value);
    } catch (...) {
        return 0;
    }
}

// Passes the entered amount on as written, with no trip through a floating-point value that could
// change its last digits. Text that is a JSON number, like 50000 or 0.1, goes as a number. Other
// text, like .5, which JSON does not accept as a number, goes as a string and is left for the
// called method to judge.
UniValue AmountParam(const QString& trimmed)
{
    UniValue number;
    const std::string text = trimmed.toStdString();
    if (number.read(text) && number.isNum()) return number;
    return UniValue(text);
}

// Sums the wallet's stakes and, among them, the part lent out. Entries of 100, 40 lent to A and 60
// lent to A give weights 200, lent 100 and one pool, because a signer is listed once. An entry
// without a boolean "delegated" counts as not lent; a lent one without a readable signer is kept
// under an empty name, so it still adds to the pool count.
DelegationTally TallyDelegations(const UniValue& list)
{
    DelegationTally tally;
    if (!list.isArray()) return tally;
    for (const UniValue& entry : list.getValues()) {
        if (!entry.isObject()) continue;
        const int64_t w = WeightUnits(find_value(entry, "weight"));
        tally.weights = AddCapped(tally.weights, w);
        const UniValue& delegated = find_value(entry, "delegated");
        if (delegated.isBool() && delegated.get_bool()) {
            tally.lent = AddCapped(tally.lent, w);
            const UniValue& signer = find_value(entry, "signer");
            const QString text = signer.isStr() ? QString::fromStdString(signer.get_str()) : QString();
            if (!tally.pools.contains(text)) tally.pools << text;
        }
    }
    return tally;
}

// A fraction, not a percentage: 25 of 200 gives 0.125. A network without stake gives 0 rather than
// a division by zero.
double StakeShare(int64_t own_total, int64_t total)
{
    if (total == 0) return 0;
    return static_cast<double>(static_cast<uint64_t>(own_total)) / static_cast<double>(static_cast<uint64_t>(total));
}

// Chooses one of four sentences: no stake, all of it signing here, part of it lent, or all of it
// lent. With 100 staked and 30 lent the third reads 70 signing on this node and 30 lent. Testing
// lent against the total first also keeps the difference positive before it is cast to unsigned.
// The pool count selects the singular or plural form.
QString RegisteredStakeText(int64_t own_total, int64_t lent, int pools, const QString& unit)
{
    if (own_total == 0) return StakingPage::tr("none yet — stake below to start producing");
    const QString own = formatAmountPlain(static_cast<uint64_t>(own_total));
    if (lent == 0) return StakingPage::tr("%1 %2").arg(own, unit);
    if (lent < own_total) {
        return StakingPage::tr("%1 %2: %3 signing on this node, %4 lent to %n pool(s)", "", pools)
            .arg(own, unit, formatAmountPlain(static_cast<uint64_t>(own_total - lent)), formatAmountPlain(static_cast<uint64_t>(lent)));
    }
    return StakingPage::tr("%1 %2, lent to %n pool(s): the pool signs blocks with it", "", pools).arg(own, unit);
}

QString NetworkShareText(double share, int64_t total, int keys, int delegations, const QString& unit)
{
    if (total == 0) return StakingPage::tr("nothing is staked on the network yet");
    // Small shares get a third decimal so they do not shrink to zero on screen: 0.0004 prints as
    // 0.040, while 0.125 prints as 12.50.
    const QString percent = QString::number(100.0 * share, 'f', share < 0.001 ? 3 : 2);
    return StakingPage::tr("%1% of %2 %3 staked on the network (%4 block-signing key(s), %5 delegation(s))")
        .arg(percent, formatAmountPlain(static_cast<uint64_t>(total)), unit)
        .arg(keys)
        .arg(delegations);
}

// Turns the node's answer on the next block's draw into a sentence, ruling out cases in turn: the
// call failed, the node does not produce, no key of ours takes part, our offer is due now, or it
// is due in some seconds. The time is a parameter, so the caller decides which clock is used, and
// it must be in seconds like the proposal time.
QString DrawText(bool ok, const UniValue& slot, const QString& error, int64_t now)
{
    if (!ok || !slot.isObject()) return StakingPage::tr("unavailable: %1").arg(GUIUtil::CallFailureReason(ok, error));
    const UniValue& producing = find_value(slot, "producing");
    if (!producing.isBool() || !producing.get_bool()) return StakingPage::tr("not producing — no draw is made for this node");
    // Reads an optional whole number. The flag ends up true only when the member is a number that
    // fits 64 bits; it is set before the conversion and taken back if that throws, so a caller can
    // tell a real value from the fallback.
    auto integer = [&](const char* name, int64_t fallback, bool& present) {
        present = false;
        const UniValue& v = find_value(slot, name);
        if (!v.isNum()) return fallback;
        try {
            present = true;
            return v.getInt<int64_t>();
        } catch (...) {
            present = false;
            return fallback;
        }
    };
    bool present = false;
    const int64_t best = integer("best_slot", -1, present);
    // A missing slot and a negative one both mean that no key of this node is in the draw. Slot 0
    // is a real draw, the lowest one, so the test must not treat it as absent.
    if (!present || best < 0) return StakingPage::tr("no eligible stake — your keys are not in this block's draw");
    const int64_t height = integer("height", 0, present);
    const int64_t propose_at = integer("best_propose_at", 0, present);
    const int64_t wait = propose_at - now;
    // With a proposal time of 1000 and a clock at 994 the text says 6 seconds; at 1000 or later
    // the wait is below 1 and the offer counts as made now.
    if (wait < 1) return StakingPage::tr("slot %1 — you offer block %2 now; it stands if no lower draw offers too").arg(best).arg(height);
    return StakingPage::tr("slot %1 — you offer block %2 in about %3 s; it stands if no lower draw offers too").arg(best).arg(height).arg(wait);
}

// Strips the commission from a preset's data: "split:500" gives "split". A script of one's own is
// a form of direct payment, so "custom" gives "direct"; code that must tell the two apart has to
// compare the data itself, as onPayoutPresetChanged does.
QString PayoutMode(const QString& data)
{
    if (data == QLatin1String("custom")) return QStringLiteral("direct");
    return data.section(':', 0, 0);
}

// Gives the commission in basis points, hundredths of a percent. A fixed preset carries it in its
// data, so "split:500" is 500, or 5%. A preset ending in ":ask" takes it from the typed
// percentage, so 2.5 becomes 250. Data without a number, such as "custom", gives 0. The result -1
// marks a typed value that cannot be used and must be checked before the number is sent anywhere.
int64_t PayoutCommissionBp(const QString& data, const QString& typed)
{
    if (data.endsWith(QLatin1String(":ask"))) {
        const QString text = typed.trimmed();
        if (text.isEmpty()) return -1;
        bool ok = false;
        const double percent = QLocale::c().toDouble(text, &ok);
        // Written as a negated comparison so that a value that is not a number fails too; a plain
        // test for below zero would let it pass.
        if (!ok || !(percent >= 0) || percent > 100) return -1;
        // Rounded because decimal fractions are inexact in binary: 2.55 times 100 comes out just
        // under 255, and cutting it off would charge 254.
        return std::llround(percent * 100);
    }
    const QStringList parts = data.split(':');
    if (parts.size() != 2 || parts[1] == QLatin1String("ask")) return 0;
    bool ok = false;
    const qlonglong value = parts[1].toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace staking

// The order of the build calls is the order of the groups on screen, since each appends to the
// same column. The status line comes last because it closes the column with a stretch, and
// connectActions needs the widgets of the groups before it.
StakingPage::StakingPage(const PlatformStyle* platform_style, QWidget* parent)
    : QWidget(parent), m_platform_style(platform_style), m_bridge("StakingPage", nullptr)
{
    setObjectName(QStringLiteral("stakingPage"));
    QVBoxLayout* page = buildScrollFrame();
    buildHeader(page);
    buildMineGroup(page);
    buildProductionGroup(page);
    buildStakeGroup(page);
    buildUnstakeGroup(page);
    buildPoolGroup(page);
    buildOperatorGroup(page);
    buildRewardsGroup(page);
    buildRegistryGroup(page);
    buildWatchOnlyGroup(page);
    buildBlocksGroup(page);
    buildStatusLine(page);
    updateIntroText();
    connectActions();
}

QVBoxLayout* StakingPage::buildScrollFrame()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Lets the content take the viewport's width, so the wrapped labels reflow with the window
    // instead of forcing a sideways scroll.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    // The builders find the widget to create their children on through this layout's parentWidget,
    // so it must be installed on the content widget and not be a free-standing layout.
    return new QVBoxLayout(content);
}

void StakingPage::buildHeader(QVBoxLayout* page)
{
    QWidget* content = page->parentWidget();
    auto* title = new QLabel(tr("Staking"), content);
    QFont title_font = title->font();
    title_font.setPointSizeF(title_font.pointSizeF() * 1.4);
    title_font.setWeight(75);
    title->setFont(title_font);
    page->addWidget(title);
    m_intro_label = WrappedLabel(content, QString());
    m_intro_label->setObjectName("stakingIntro");
    page->addWidget(m_intro_label);
    m_production_banner = WrappedLabel(content, QString());
    m_production_banner->setObjectName("productionBanner");
    m_production_banner->setTextFormat(Qt::PlainText);
    page->addWidget(m_production_banner);
    m_enable_production_button = new QPushButton(tr("Start producing blocks"), content);
    m_enable_production_button->setObjectName("enableProductionButton");
    m_enable_production_button->setToolTip(tr("Turns block production on right now for the staking keys this wallet controls - no config editing, no restart. From then on the node produces a block whenever the committee elects it, collecting the fees, and resumes by itself after a restart."));
    // Hidden until renderBanner finds production off and a registered key that belongs to this
    // wallet; there is nothing to start before that.
    m_enable_production_button->hide();
    {
        auto* row = new QHBoxLayout();
        row->addWidget(m_enable_production_button);
        row->addStretch();
        page->addLayout(row);
    }
}

void StakingPage::buildMineGroup(QVBoxLayout* page)
{
    QGroupBox* mine = AddGroup(page, tr("Your stake"), "groupMine");
    auto* layout = new QVBoxLayout(mine);
    auto* form = new QFormLayout();
    m_registered_stake_label = new QLabel(ELLIPSIS, mine);
    m_registered_stake_label->setObjectName("registeredStake");
    m_network_share_label = new QLabel(ELLIPSIS, mine);
    m_network_share_label->setObjectName("networkShare");
    m_network_share_label->setWordWrap(true);
    form->addRow(tr("Registered stake:"), m_registered_stake_label);
    form->addRow(tr("Share of network stake:"), m_network_share_label);
    layout->addLayout(form);
    m_share_bar = new StakeShareBar(mine);
    m_share_bar->setObjectName("shareBar");
    m_share_bar->setToolTip(tr("Your slice of all the stake registered on the network. Over time this is roughly the share of blocks — and of the fees — you can expect to collect."));
    layout->addWidget(m_share_bar);
    auto* draw_form = new QFormLayout();
    m_draw_label = WrappedLabel(mine, ELLIPSIS);
    m_draw_label->setObjectName("drawLabel");
    const int64_t chain_spacing = Params().GetConsensus().pos_block_spacing;
    // The tooltip needs a positive cadence: where the chain parameters give none, the slot
    // interval stands in, and both numbers in the text are then the same.
    const int64_t spacing = chain_spacing > 0 ? chain_spacing : g_pos_slot_interval;
    m_draw_label->setToolTip(tr("From the previous block and its Rudezu anchor every staker derives the same seed, then draws from it with their own secret key — so your draw is yours alone to know, and nobody can tell in advance who comes next. "
                                "The chain makes a block every %1 s, and no block may follow the previous one sooner. "
                                "Draw 0 may offer a block at once, and each further draw %2 s later, so every draw that lands inside the %1 s cadence offers at the same moment. "
                                "The committee gathers the offers for a few seconds, and everyone then signs the one whose draw came out lowest: a low draw only gets you into that gathering. "
                                "You learn that you led when your block comes back signed by the committee.")
                                 .arg(spacing)
                                 .arg(g_pos_slot_interval));
    draw_form->addRow(tr("Your draw for the next block:"), m_draw_label);
    layout->addLayout(draw_form);
    CollapsibleSection::create(mine, "staking/mine", true);
}

void StakingPage::buildProductionGroup(QVBoxLayout* page)
{
    QGroupBox* production = AddGroup(page, tr("Block production"), "groupProduction");
    auto* layout = new QVBoxLayout(production);
    m_production_summary_label = WrappedLabel(production, ELLIPSIS);
    m_production_summary_label->setObjectName("productionSummary");
    layout->addWidget(m_production_summary_label);
    m_block_stripe = new BlockStripe(production);
    m_block_stripe->setObjectName("blockStripe");
    m_block_stripe->setToolTip(tr("One tick per recent block, oldest on the left. The highlighted ones are yours."));
    layout->addWidget(m_block_stripe);
    m_fees_label = WrappedLabel(production, ELLIPSIS);
    m_fees_label->setObjectName("feesLabel");
    m_fees_label->setToolTip(tr("Korvane pays no block subsidy: a producer earns exactly the fees of the blocks it produces, in whichever assets those fees were paid."));
    layout->addWidget(m_fees_label);
    m_last_block_label = new QLabel(ELLIPSIS, production);
    m_last_block_label->setObjectName("lastBlock");
    layout->addWidget(m_last_block_label);
    m_production_section = CollapsibleSection::create(production, "staking/production", false);
}

// Builds the form for staking from this wallet. The amount field and its Max button share a row,
// and the result label can be selected because onStake writes a transaction id and a public key
// into it.
void StakingPage::buildStakeGroup(QVBoxLayout* page)
{
    const QString unit = RudezuUnits::PeggedAssetNameCopy();
    QGroupBox* stake = AddGroup(page, tr("Stake %1").arg(unit), "groupStake");
    auto* form = new QFormLayout(stake);
    m_stake_amount_edit = new QLineEdit(stake);
    m_stake_amount_edit->setObjectName("stakeAmount");
    m_stake_amount_edit->setPlaceholderText(tr("amount of %1 (at or above the chain minimum, e.g. 50000)").arg(unit));
    m_stake_amount_edit->setToolTip(tr("What happens when you stake: this amount moves into a staking output that stays yours. It counts as soon as the transaction confirms, block production then turns on automatically, and every block you produce pays you its fees. Withdrawing later only costs the wait of the unbonding period."));
    // Limits the field to eight decimals, the smallest base unit. The chain's minimum stake is not
    // enforced while typing; onStake checks it and names it in the error.
    m_stake_amount_edit->setValidator(AmountValidator(m_stake_amount_edit, 1e15, 8));
    m_stake_max_button = new QPushButton(tr("Max"), stake);
    m_stake_max_button->setObjectName("stakeMax");
    m_stake_max_button->setToolTip(tr("Stake as much as possible: your whole %1 balance, less a small amount left over to pay the transaction's network fee.").arg(unit));
    form->addRow(tr("Amount:"), RowWidget(stake, {m_stake_amount_edit, m_stake_max_button}, false));
    m_stake_button = new QPushButton(tr("Stake"), stake);
    m_stake_button->setObjectName("stakeButton");
    form->addRow(QString(), m_stake_button);
    m_stake_result_label = SelectableLabel(stake);
    m_stake_result_label->setObjectName("stakeResult");
    form->addRow(tr("Result:"), m_stake_result_label);
    CollapsibleSection::create(stake, "staking/stake", false);
}

void StakingPage::buildUnstakeGroup(QVBoxLayout* page)
{
    const QString unit = RudezuUnits::PeggedAssetNameCopy();
    QGroupBox* unstake = AddGroup(page, tr("Withdraw stake"), "groupUnstake");
    auto* form = new QFormLayout(unstake);
    m_unstake_info_label = WrappedLabel(unstake, ELLIPSIS);
    m_unstake_info_label->setObjectName("unstakeInfo");
    m_unstake_info_label->setToolTip(tr("The unbonding wait counts from the moment you staked, not from when you click Withdraw: a stake older than the unbonding period can be withdrawn right away, a younger one tells you here when it unlocks."));
    form->addRow(QString(), m_unstake_info_label);
    m_unstake_amount_edit = new QLineEdit(unstake);
    m_unstake_amount_edit->setObjectName("unstakeAmount");
    m_unstake_amount_edit->setPlaceholderText(tr("amount of %1 (leave empty to withdraw everything available)").arg(unit));
    m_unstake_amount_edit->setToolTip(tr("What happens when you withdraw: the %1 comes back to this wallet as a normal incoming payment, spendable as soon as the withdrawal confirms, and your stake (and share of the fees) shrinks by the withdrawn amount. The network fee is paid out of the withdrawn amount.").arg(unit));
    m_unstake_amount_edit->setValidator(AmountValidator(m_unstake_amount_edit, 1e15, 8));
    m_unstake_max_button = new QPushButton(tr("Max"), unstake);
    m_unstake_max_button->setObjectName("unstakeMax");
    m_unstake_max_button->setToolTip(tr("Withdraw everything that is withdrawable right now."));
    form->addRow(tr("Amount:"), RowWidget(unstake, {m_unstake_amount_edit, m_unstake_max_button}, false));
    m_unstake_button = new QPushButton(tr("Withdraw"), unstake);
    m_unstake_button->setObjectName("unstakeButton");
    m_unstake_bump_button = new QPushButton(tr("Speed up (higher fee)"), unstake);
    m_unstake_bump_button->setObjectName("unstakeBump");
    m_unstake_bump_button->setToolTip(tr("Re-send the withdrawal that is waiting to confirm, paying a higher network fee so it is picked up sooner. It goes to the same place for the same amount, less the extra fee."));
    // Offered for a withdrawal that waits to confirm, and none is known while the page is being
    // built.
    m_unstake_bump_button->hide();
    m_unstake_buttons_row = RowWidget(unstake, {m_unstake_button, m_unstake_bump_button}, true);
    form->addRow(QString(), m_unstake_buttons_row);
    m_unbonding_caption = new QLabel(tr("Unbonding:"), unstake);
    m_unbonding_row = new QWidget(unstake);
    {
        auto* row = new QHBoxLayout(m_unbonding_row);
        row->setContentsMargins(0, 0, 0, 0);
        m_unbonding_label = SelectableLabel(m_unbonding_row);
        m_unbonding_label->setObjectName("unbondingLabel");
        row->addWidget(m_unbonding_label, 1);
        m_claim_button = new QPushButton(tr("Claim"), m_unbonding_row);
        m_claim_button->setObjectName("claimButton");
        m_claim_button->setToolTip(tr("Move every unbonding amount whose wait is over to a fresh address of this wallet, as a normal incoming payment. The network fee is paid out of it."));
        // Aligned to the top because the label beside it wraps: with several lines of text the
        // button stays level with the first.
        row->addWidget(m_claim_button, 0, Qt::AlignTop);
    }
    form->addRow(m_unbonding_caption, m_unbonding_row);
    // The caption is a widget of its own, so it and the row are to be shown and hidden together;
    // hiding the row alone would leave a bare "Unbonding:" in the form.
    m_unbonding_caption->hide();
    m_unbonding_row->hide();
    m_unstake_result_label = SelectableLabel(unstake);
    m_unstake_result_label->setObjectName("unstakeResult");
    form->addRow(tr("Result:"), m_unstake_result_label);
    CollapsibleSection::create(unstake, "staking/unstake", false);
}

void StakingPage::buildPoolGroup(QVBoxLayout* page)
{
    const QString unit = RudezuUnits::PeggedAssetNameCopy();
    QGroupBox* pool = AddGroup(page, tr("Staking pool"), "groupPool");
    auto* layout = new QVBoxLayout(pool);
    m_pool_warning_label = SelectableLabel(pool);
    m_pool_warning_label->setObjectName("poolWarning");
    m_pool_warning_label->hide();
    layout->addWidget(m_pool_warning_label);
    m_pool_status_label = SelectableLabel(pool, ELLIPSIS);
    m_pool_status_label->setObjectName("poolStatus");
    layout->addWidget(m_pool_status_label);
    layout->addWidget(WrappedLabel(pool, tr("A pool produces blocks on your behalf, so a holding too small to stake on its own, or a wallet you would rather keep closed, still earns. There is no minimum to delegate: a pool counts the total stake behind it. Your coins never move and the pool can never spend them: it is only lent the right to sign with your weight, and you can take that back at any moment without asking.\n\n"
                                             "Pools are listed, with what each has committed to paying and how reliably it produces, on the public pool board at %1. Paste the signer key of the pool you choose.")
                                              .arg(QString::fromLatin1(STAKING_POOL_BOARD_URL))));
    auto* form = new QFormLayout();
    m_pool_key_edit = new QLineEdit(pool);
    m_pool_key_edit->setObjectName("poolKey");
    m_pool_key_edit->setPlaceholderText(tr("pool signer public key (66 hex characters)"));
    m_pool_key_edit->setToolTip(tr("Pools publish this key. The public pool board lists every pool with what it has committed to paying and how reliably it produces."));
    form->addRow(tr("Pool:"), m_pool_key_edit);
    m_delegate_amount_edit = new QLineEdit(pool);
    m_delegate_amount_edit->setObjectName("delegateAmount");
    m_delegate_amount_edit->setPlaceholderText(tr("amount of %1 to stake and lend (leave empty to lend what you already stake)").arg(unit));
    m_delegate_amount_edit->setToolTip(tr("There is no minimum here. What counts for a pool is the total stake behind it, not what each delegator brings: that is what pools are for. Staking on your own is the path with a minimum."));
    m_delegate_amount_edit->setValidator(AmountValidator(m_delegate_amount_edit, 1e15, 8));
    form->addRow(tr("Amount:"), m_delegate_amount_edit);
    m_delegate_button = new QPushButton(tr("Delegate to this pool"), pool);
    m_delegate_button->setObjectName("delegateButton");
    m_undelegate_button = new QPushButton(tr("Take my stake back"), pool);
    m_undelegate_button->setObjectName("undelegateButton");
    m_undelegate_button->setToolTip(tr("Stop delegating: your stake's weight counts for you again from the next confirmation. This does not unstake — your coins were never moved, and are not moved now."));
    m_collect_button = new QPushButton(tr("Collect my pool rewards"), pool);
    m_collect_button->setObjectName("collectButton");
    // Starts disabled, as nothing is known yet about rewards waiting in a pool.
    m_collect_button->setEnabled(false);
    m_collect_button->setToolTip(tr("Your pool keeps what you earn in a shared pot until someone asks for it to be paid out. This pays your share straight into this wallet, together with the other delegators of your group, at no cost to you: the pool pays the small network fee.\n\n"
                                    "Other people can ask for a payout too. That only gets your share to you sooner: a share can only ever be paid to its owner."));
    // Collecting goes on a line of its own: the three side by side are
    // wider than the page on a small screen.
    form->addRow(QString(), RowWidget(pool, {m_delegate_button, m_undelegate_button}, true));
    form->addRow(QString(), RowWidget(pool, {m_collect_button}, true));
    m_pool_result_label = SelectableLabel(pool);
    m_pool_result_label->setObjectName("poolResult");
    form->addRow(tr("Result:"), m_pool_result_label);
    layout->addLayout(form);
    m_pool_section = CollapsibleSection::create(pool, "staking/pool", false);
}

void StakingPage::buildOperatorGroup(QVBoxLayout* page)
{
    QGroupBox* op = AddGroup(page, tr("Run a staking pool"), "groupOperator");
    auto* layout = new QVBoxLayout(op);
    m_operator_status_label = SelectableLabel(op, ELLIPSIS);
    m_operator_status_label->setObjectName("operatorStatus");
    layout->addWidget(m_operator_status_label);
    layout->addWidget(WrappedLabel(op, tr("Other stakers can lend you their weight, which makes you produce blocks more often without ever giving you their coins. What they trust you for is the reward, so commit to how you will share it. A producer that has committed to nothing keeps everything: honest, but it gives nobody a reason to join.")));
    m_operator_policy_label = SelectableLabel(op);
    m_operator_policy_label->setObjectName("operatorPolicy");
    layout->addWidget(m_operator_policy_label);
    auto* form = new QFormLayout();
    m_payout_signer_caption = new QLabel(tr("Signer:"), op);
    m_payout_signer_combo = new QComboBox(op);
    m_payout_signer_combo->setObjectName("payoutSigner");
    m_payout_signer_combo->setToolTip(tr("A payout policy binds ONE block-producing key. This wallet stakes with more than one, so choose which."));
    form->addRow(m_payout_signer_caption, m_payout_signer_combo);
    // Caption and box go as a pair. The choice matters to a wallet that stakes with more than one
    // key, because a policy binds a single one.
    m_payout_signer_caption->hide();
    m_payout_signer_combo->hide();
    m_payout_combo = new QComboBox(op);
    m_payout_combo->setObjectName("payoutPreset");
    // The data string beside each text is what the code works with: a mode, a colon, then the
    // commission in basis points or "ask" for a typed one. PayoutMode and PayoutCommissionBp split
    // it, while onPayoutPresetChanged also compares "direct:0" and "custom" as whole strings. A
    // new or altered preset has to fit all three; the visible text can change freely.
    m_payout_combo->addItem(tr("Share everything: every delegator gets its exact proportional share"), QStringLiteral("split:0"));
    m_payout_combo->addItem(tr("Share, keeping 5%"), QStringLiteral("split:500"));
    m_payout_combo->addItem(tr("Share, keeping a commission I choose"), QStringLiteral("split:ask"));
    m_payout_combo->addItem(tr("Lottery: each block pays one delegator, drawn by stake weight"), QStringLiteral("lottery:ask"));
    m_payout_combo->addItem(tr("Pay one address I commit to, every block"), QStringLiteral("direct:0"));
    m_payout_combo->addItem(tr("Custom: commit a script of my own"), QStringLiteral("custom"));
    // Preselects the second entry, sharing with 500 basis points kept, by position. Inserting a
    // preset above it would silently change the default.
    m_payout_combo->setCurrentIndex(1);
    // The long preset texts elide rather than widen the page.
    m_payout_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_payout_combo->setMinimumContentsLength(24);
    form->addRow(tr("Payout:"), m_payout_combo);
    m_payout_hint_label = new QLabel(op);
    m_payout_hint_label->setObjectName("payoutHint");
    m_payout_hint_label->setWordWrap(true);
    m_payout_hint_label->setStyleSheet("QLabel{color:#666;}");
    form->addRow(QString(), m_payout_hint_label);
    m_commission_caption = new QLabel(tr("Commission:"), op);
    m_commission_edit = new QLineEdit(op);
    m_commission_edit->setObjectName("commission");
    m_commission_edit->setPlaceholderText(tr("percent you keep, e.g. 5 (0 is allowed)"));
    m_commission_edit->setToolTip(tr("The share of blocks you keep. At 0 you still earn on your own stake, as one participant among your delegators."));
    // Two decimals of a percentage are whole basis points, so what the field accepts converts
    // without loss: 2.55 is 255.
    m_commission_edit->setValidator(AmountValidator(m_commission_edit, 100, 2));
    form->addRow(m_commission_caption, m_commission_edit);
    m_payto_caption = new QLabel(tr("Pay to:"), op);
    m_payto_edit = new QLineEdit(op);
    m_payto_edit->setObjectName("payTo");
    m_payto_edit->setPlaceholderText(tr("address every block must pay (leave empty for a fresh one of yours)"));
    form->addRow(m_payto_caption, m_payto_edit);
    m_payout_script_caption = new QLabel(tr("Payout script:"), op);
    m_payout_script_edit = new QLineEdit(op);
    m_payout_script_edit->setObjectName("payoutScript");
    m_payout_script_edit->setPlaceholderText(tr("scriptPubKey in hex, up to 110 bytes"));
    m_payout_script_edit->setToolTip(tr("The exact bytes every coinbase must pay. Consensus compares the output against these bytes and asks nothing else of them, so anything expressible as a script works: a multisig, a covenant, a contract that splits the reward. It is equally on you that the script can be spent at all: a script nobody can satisfy burns every reward the key earns, and the chain enforces that just as faithfully."));
    form->addRow(m_payout_script_caption, m_payout_script_edit);
    m_payout_height_caption = new QLabel(tr("Binds at height:"), op);
    m_payout_height_edit = new QLineEdit(op);
    m_payout_height_edit->setObjectName("payoutHeight");
    m_payout_height_edit->setPlaceholderText(tr("block height (leave empty for the earliest allowed)"));
    m_payout_height_edit->setToolTip(tr("The height the policy binds from. It cannot be inside the chain's notice period, which is what gives your delegators time to read the change and leave."));
    m_payout_height_edit->setValidator(new QIntValidator(1, 2000000000, m_payout_height_edit));
    form->addRow(m_payout_height_caption, m_payout_height_edit);
    m_announce_button = new QPushButton(tr("Announce this policy"), op);
    m_announce_button->setObjectName("announceButton");
    form->addRow(QString(), m_announce_button);
    m_operator_result_label = SelectableLabel(op);
    m_operator_result_label->setObjectName("operatorResult");
    form->addRow(tr("Result:"), m_operator_result_label);
    layout->addLayout(form);
    CollapsibleSection::create(op, "staking/operator", false);
}

// Builds the rewards table, the settings for automatic conversion and the list of swaps under way.
// The settings and the swap list each sit in a widget of their own so that they can be shown or
// hidden as a block, and both start hidden.
void StakingPage::buildRewardsGroup(QVBoxLayout* page)
{
    QGroupBox* rewards = AddGroup(page, tr("Staking rewards"), "groupRewards");
    rewards->setToolTip(tr("What staking has paid you, in whatever assets the fees were paid in. Korvane has no block subsidy: a block earns its own transaction fees and nothing else, so rewards arrive in the assets the payers chose."));
    auto* layout = new QVBoxLayout(rewards);
    layout->addWidget(WrappedLabel(rewards, tr("Block rewards are spendable 100 blocks after they are earned; a pool payout is spendable at once.")));
    m_rewards_table = MakeTable(rewards, {tr("Asset"), tr("Spendable"), tr("Maturing")});
    m_rewards_table->setObjectName("rewardsTable");
    SizeColumns(m_rewards_table, {true, false, false});
    layout->addWidget(m_rewards_table);
    m_convert_check = new QCheckBox(tr("Convert my staking rewards automatically"), rewards);
    m_convert_check->setObjectName("convertCheck");
    m_convert_check->setToolTip(tr("Sell each reward for one asset of your choosing on KrvDEX, as the rewards arrive and whenever there is a market for the pair."));
    layout->addWidget(m_convert_check);
    auto* warning = WrappedLabel(rewards, tr("<b>Once this is on, the wallet sells without asking again.</b> It never converts more than staking has paid you, never touches your stake, and never converts what it cannot get a fair price for — but the selling itself is unattended, which is the point of it."));
    // Set explicitly because the sentence carries bold tags that must be rendered, not shown.
    warning->setTextFormat(Qt::RichText);
    layout->addWidget(warning);
    m_convert_form = new QWidget(rewards);
    m_convert_form->setObjectName("convertForm");
    {
        auto* form = new QFormLayout(m_convert_form);
        m_convert_target_combo = new QComboBox(m_convert_form);
        m_convert_target_combo->setObjectName("convertTarget");
        m_convert_target_combo->setToolTip(tr("Rudezu is the parent chain's own coin, delivered to this wallet's Rudezu address. Any other choice is a Korvane asset, delivered here."));
        form->addRow(tr("Convert into"), m_convert_target_combo);
        m_convert_min_edit = new QLineEdit(m_convert_form);
        m_convert_min_edit->setObjectName("convertMin");
        m_convert_min_edit->setPlaceholderText(QStringLiteral("0.0001"));
        m_convert_min_edit->setToolTip(tr("Smaller batches wait for the next reward rather than paying a swap's costs to convert dust."));
        form->addRow(tr("Only once worth at least"), m_convert_min_edit);
        m_convert_max_slippage_combo = new QComboBox(m_convert_form);
        m_convert_max_slippage_combo->setObjectName("convertSlippage");
        // The number stored with each choice is the limit in basis points: 50 is 0.5% and 500 is
        // 5%. The text is translated, so read the data and not the label.
        m_convert_max_slippage_combo->addItem(tr("0.5% off the reference price"), 50);
        m_convert_max_slippage_combo->addItem(tr("1%"), 100);
        m_convert_max_slippage_combo->addItem(tr("2%"), 200);
        m_convert_max_slippage_combo->addItem(tr("5%"), 500);
        form->addRow(tr("Refuse a price worse than"), m_convert_max_slippage_combo);
        m_convert_save_button = new QPushButton(tr("Save"), m_convert_form);
        m_convert_save_button->setObjectName("convertSave");
        form->addRow(QString(), m_convert_save_button);
    }
    m_convert_form->hide();
    layout->addWidget(m_convert_form);
    m_convert_status_label = WrappedLabel(rewards, QString());
    m_convert_status_label->setObjectName("convertStatus");
    layout->addWidget(m_convert_status_label);
    m_swaps_box = new QWidget(rewards);
    m_swaps_box->setObjectName("swapsBox");
    {
        auto* swaps = new QVBoxLayout(m_swaps_box);
        swaps->setContentsMargins(0, 8, 0, 0);
        m_swaps_label = WrappedLabel(m_swaps_box, QString());
        swaps->addWidget(m_swaps_label);
        m_swaps_table = MakeTable(m_swaps_box, {tr("Selling"), tr("For"), tr("Stage"), tr("If nothing happens")});
        m_swaps_table->setObjectName("swapsTable");
        SizeColumns(m_swaps_table, {false, false, false, true});
        swaps->addWidget(m_swaps_table);
        m_resume_swaps_button = new QPushButton(tr("Carry these on now"), m_swaps_box);
        m_resume_swaps_button->setObjectName("resumeSwaps");
        m_resume_swaps_button->setToolTip(tr("The wallet does this by itself every couple of minutes. This is for when you would rather not wait."));
        auto* row = new QHBoxLayout();
        row->addStretch();
        row->addWidget(m_resume_swaps_button);
        swaps->addLayout(row);
    }
    m_swaps_box->hide();
    layout->addWidget(m_swaps_box);
    CollapsibleSection::create(rewards, "staking/rewards", false);
}

void StakingPage::buildRegistryGroup(QVBoxLayout* page)
{
    const QString unit = RudezuUnits::PeggedAssetNameCopy();
    QGroupBox* registry = AddGroup(page, tr("Stake registry"), "groupRegistry");
    registry->setToolTip(tr("Everyone staking on the network right now, and with how much weight. Your share of the total weight is, on average, the share of blocks (and fees) you produce."));
    auto* layout = new QVBoxLayout(registry);
    m_registry_label = new QLabel(registry);
    m_registry_label->setObjectName("registryLabel");
    layout->addWidget(m_registry_label);
    m_registry_table = MakeTable(registry, {tr("Staker public key"), tr("Weight (%1)").arg(unit)});
    m_registry_table->setObjectName("registryTable");
    SizeColumns(m_registry_table, {true, false});
    layout->addWidget(m_registry_table);
    m_refresh_button = new QPushButton(tr("Refresh"), registry);
    m_refresh_button->setObjectName("refreshButton");
    auto* row = new QHBoxLayout();
    row->addStretch();
    row->addWidget(m_refresh_button);
    layout->addLayout(row);
    // This section is kept in a member because refresh writes the key count into its summary.
    m_registry_section = CollapsibleSection::create(registry, "staking/registry", false);
}

void StakingPage::buildWatchOnlyGroup(QVBoxLayout* page)
{
    QGroupBox* watch = AddGroup(page, tr("Watch-only key"), "groupWatchOnly");
    auto* layout = new QVBoxLayout(watch);
    layout->addWidget(WrappedLabel(watch, tr("Master public key of this wallet. Import it into any watch-only wallet to follow your funds and the fees you collect from your phone or another computer. It cannot spend anything.")));
    m_watch_key_edit = new QLineEdit(watch);
    m_watch_key_edit->setObjectName("watchKey");
    // Filled by updateWatchOnlyKey. An empty text doubles as the sign that no key has been read:
    // that method asks the wallet again while it is empty, and the copy button does nothing. Do
    // not put an explanation into the text itself; it belongs in the placeholder or the note
    // below.
    m_watch_key_edit->setReadOnly(true);
    m_watch_key_edit->setPlaceholderText(tr("not available for this wallet type"));
    m_copy_button = new QPushButton(tr("Copy"), watch);
    m_copy_button->setObjectName("copyWatchKey");
    auto* row = new QHBoxLayout();
    row->addWidget(m_watch_key_edit);
    row->addWidget(m_copy_button);
    layout->addLayout(row);
    m_watch_key_note_label = WrappedLabel(watch, QString());
    m_watch_key_note_label->setObjectName("watchKeyNote");
    m_watch_key_note_label->hide();
    layout->addWidget(m_watch_key_note_label);
    CollapsibleSection::create(watch, "staking/watchonly", false);
}

void StakingPage::buildBlocksGroup(QVBoxLayout* page)
{
    QGroupBox* blocks = AddGroup(page, tr("Blocks produced by this node"), "groupBlocks");
    auto* layout = new QVBoxLayout(blocks);
    m_blocks_label = WrappedLabel(blocks, ELLIPSIS);
    m_blocks_label->setObjectName("blocksLabel");
    layout->addWidget(m_blocks_label);
    m_blocks_table = MakeTable(blocks, {tr("Height"), tr("Time"), tr("Wait"), tr("Transactions"), tr("Fees collected")});
    m_blocks_table->setObjectName("blocksTable");
    SizeColumns(m_blocks_table, {false, false, false, false, true});
    m_blocks_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Column 2 is "Wait"; its header item exists because MakeTable has already set the labels.
    // Keep the index in step if columns are moved.
    m_blocks_table->horizontalHeaderItem(2)->setToolTip(tr("How long after the previous block this one landed. A short wait means your draw came up early for that block."));
    layout->addWidget(m_blocks_table);
    m_blocks_section = CollapsibleSection::create(blocks, "staking/blocks", false);
}

// Adds the line that repeats the latest outcome from any group, then the stretch that holds the
// groups at the top when the window is taller than they are. The bridge receives the label too, so
// it can report there; that has to wait until the label exists.
void StakingPage::buildStatusLine(QVBoxLayout* page)
{
    m_status_label = WrappedLabel(page->parentWidget(), QString());
    m_status_label->setObjectName("stakingStatus");
    page->addWidget(m_status_label);
    page->addStretch();
    m_bridge.setStatusLabel(m_status_label);
}

void StakingPage::connectActions()
{
    connect(m_enable_production_button, &QPushButton::clicked, this, &StakingPage::onEnableProduction);
    connect(m_convert_check, &QCheckBox::toggled, this, &StakingPage::onRewardConvertToggled);
    connect(m_convert_save_button, &QPushButton::clicked, this, &StakingPage::onRewardConvertSave);
    connect(m_resume_swaps_button, &QPushButton::clicked, this, &StakingPage::onResumeSwaps);
    connect(m_copy_button, &QPushButton::clicked, this, &StakingPage::onCopyWatchKey);
    connect(m_stake_button, &QPushButton::clicked, this, &StakingPage::onStake);
    connect(m_stake_max_button, &QPushButton::clicked, this, &StakingPage::onStakeMax);
    connect(m_unstake_button, &QPushButton::clicked, this, &StakingPage::onUnstake);
    connect(m_unstake_max_button, &QPushButton::clicked, this, &StakingPage::onUnstakeMax);
    connect(m_unstake_bump_button, &QPushButton::clicked, this, &StakingPage::onUnstakeBump);
    connect(m_claim_button, &QPushButton::clicked, this, &StakingPage::onClaimUnbonded);
    connect(m_refresh_button, &QPushButton::clicked, this, &StakingPage::onRefreshClicked);
    connect(m_delegate_button, &QPushButton::clicked, this, &StakingPage::onDelegate);
    connect(m_undelegate_button, &QPushButton::clicked, this, &StakingPage::onUndelegate);
    connect(m_collect_button, &QPushButton::clicked, this, &StakingPage::onCollectPoolRewards);
    connect(m_announce_button, &QPushButton::clicked, this, &StakingPage::onAnnouncePayout);
    // The signal is picked by its int form. The index is dropped because the handler reads the
    // data of the current entry from the box itself.
    connect(m_payout_combo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) { onPayoutPresetChanged(); });
}

StakingPage::~StakingPage() = default;

void StakingPage::onCopyWatchKey()
{
    if (m_watch_key_edit->text().isEmpty()) return;
    QGuiApplication::clipboard()->setText(m_watch_key_edit->text());
    m_copy_button->setText(tr("Copied"));
    // Tied to the page, so the timer is cancelled if the page goes within the 1.5 seconds.
    QTimer::singleShot(1500, this, [this] { m_copy_button->setText(tr("Copy")); });
}

// Points both the page and the RPC bridge at the wallet, follows the block count if the model has
// a client, and fills the page at once. Null detaches: the pointers are cleared, the figures on
// screen stay as they are, and callRpc answers with an error from then on.
void StakingPage::setWalletModel(WalletModel* wallet_model)
{
    m_wallet_model = wallet_model;
    m_bridge.setWalletModel(wallet_model);
    if (!wallet_model) return;
    if (ClientModel* client = wallet_model->clientModel()) {
        // The page is the context object, so the connection ends with it and the lambda cannot run
        // on a destroyed page.
        connect(client, &ClientModel::numBlocksChanged, this, [this](int count, const QDateTime&, double, bool header, SynchronizationState sync_state) {
            onBlockCount(count, header, sync_state);
        });
    }
    refresh();
}

std::string StakingPage::walletUri() const { return m_bridge.walletUri(); }

// The page's single way to the node: the last argument selects the wallet's endpoint or the node's
// own. The flag is cleared first, so a return without a wallet already reads as a failure, with a
// message ready for display. Callers reuse one flag and one error string over several calls, so
// each result has to be examined before the next call.
UniValue StakingPage::callRpc(const std::string& method, const UniValue& params, bool& ok, QString& error, bool wallet)
{
    ok = false;
    if (!m_wallet_model) {
        error = tr("No wallet loaded.");
        return UniValue();
    }
    return wallet ? m_bridge.callRpc(method, params, ok, error) : m_bridge.callNodeRpc(method, params, ok, error);
}

void StakingPage::setStatus(const QString& text, bool error)
{
    m_status_label->setStyleSheet(error ? ERROR_STYLE : "color:#3ecf7a;");
    m_status_label->setText(text);
}

// Reports an outcome twice: beside the button that was pressed and on the page's status line, so
// it can still be read when the group is collapsed or scrolled away. With a null label it goes to
// the status line alone.
void StakingPage::setResult(QLabel* label, const QString& text, bool error)
{
    if (label) {
        label->setStyleSheet(error ? ERROR_STYLE : "");
        label->setText(text);
    }
    setStatus(text, error);
}

QString StakingPage::formatBlockDuration(int64_t blocks) const { return staking::BlockDurationText(blocks, m_unbonding_in_parent_blocks); }

// Turns a block count into a rough time, at 600 seconds for a parent-chain block and 60 for one of
// this chain. A unit is used from two upwards: 1008 parent blocks are 7 days, 144 are one day and
// so read as 24 hours, and 30 blocks of this chain read as 30 minutes. The floor of one minute
// keeps short waits from reading as zero.
QString staking::BlockDurationText(int64_t blocks, bool parent_blocks)
{
    const double seconds_per_block = parent_blocks ? 600 : 60;
    const double days = static_cast<double>(blocks) * seconds_per_block / 86400.0;
    if (days >= 2) return StakingPage::tr("about %1 days").arg(std::llround(days));
    const double hours = days * 24;
    if (hours >= 2) return StakingPage::tr("about %1 hours").arg(std::llround(hours));
    return StakingPage::tr("about %1 minutes").arg(std::llround(std::max(hours * 60, 1.0)));
}

void StakingPage::updateIntroText()
{
    // On a chain without staking the label holds setNoStaking's own notice, which this text must
    // not replace. setNoStaking clears the flag before calling here for the same reason.
    if (!m_intro_label || m_no_staking) return;
    const QString unit = RudezuUnits::PeggedAssetNameCopy();
    QString unbonding;
    // The sentence on withdrawing appears once the unbonding period is known and active; until
    // then it is an empty insert. It begins with a space because it follows a full stop in the
    // template.
    if (m_unbonding_active && m_unbonding_blocks > 0) {
        unbonding = tr(" When you withdraw it, the %1 comes back to this wallet after %2 %3 (%4): the unbonding period.")
                        .arg(unit)
                        .arg(m_unbonding_blocks)
                        .arg(m_unbonding_in_parent_blocks ? tr("Rudezu blocks") : tr("blocks"))
                        .arg(formatBlockDuration(m_unbonding_blocks));
    }
    m_intro_label->setText(tr("Stake %1 to become a block producer, or lend it to a pool. Your stake stays yours and earns for as long as it is staked.%2 The more you stake, the more often the committee elects you to produce a block and collect its fees.")
                               .arg(unit, unbonding));
}

// Sets the banner from the node's arguments and the registry. Off means production is not switched
// on or has no key configured. On needs at least one configured key registered at the minimum or
// above; anything between is Waiting. The start button can appear in the Off state alone, since in
// the other two production is already running.
void StakingPage::renderBanner(bool registry_usable, const UniValue& registry)
{
    enum class State { Off, Waiting, On } state = State::Off;
    int eligible = 0;
    const std::vector<std::string> keys = g_args.GetArgs("-posproducerkey");
    if (g_args.GetBoolArg("-posproducer", false) && !keys.empty()) {
        // Without the registry an eligible stake cannot be shown, so the banner does not claim
        // one.
        if (!registry_usable) {
            state = State::Waiting;
        } else {
            eligible = staking::EligibleProducerKeys(keys, registry, g_pos_min_stake);
            state = eligible > 0 ? State::On : State::Waiting;
        }
    }
    m_production_banner->setTextFormat(Qt::PlainText);
    switch (state) {
    case State::Off:
        m_production_banner->setText(tr("Block production: off. Stake below and it turns on automatically, or, if you already have a stake, click \"Start producing blocks\". No config editing or restart needed."));
        m_production_banner->setStyleSheet(BANNER_AMBER);
        // The costly step of this method: ownedStakerKeys fetches the registry again and makes up
        // to three calls for each key in it. Keep it within this case. Without a wallet it returns
        // no keys, and the button stays hidden.
        m_enable_production_button->setVisible(!ownedStakerKeys().isEmpty());
        break;
    case State::Waiting:
        m_production_banner->setText(tr("Block production: ON, waiting for your stake to count. Your producer key(s) are not yet registered at or above the chain minimum, or the stake has not confirmed yet. Stake below; you'll start producing as soon as it confirms."));
        m_production_banner->setStyleSheet(BANNER_AMBER);
        m_enable_production_button->hide();
        break;
    case State::On:
        m_production_banner->setText(tr("Block production: ON. %1 key(s) hold an eligible stake. You produce automatically whenever the committee elects one of them. This resumes by itself after a restart.").arg(eligible));
        m_production_banner->setStyleSheet(BANNER_GREEN);
        m_enable_production_button->hide();
        break;
    }
}

// Switches the page between its normal state and the one for a chain without proof of stake.
// refresh calls it with the node's answer each time, so both directions tolerate repetition.
// Coming back restores the enabled state each control had before, not simply enabled: a button
// that was off for a reason of its own remains off.
void StakingPage::setNoStaking(bool no_staking)
{
    if (!no_staking) {
        // The usual case on a staking chain: nothing was switched off, so nothing is touched.
        if (!m_no_staking) return;
        m_no_staking = false;
        for (const auto& [widget, enabled] : m_actions_before_no_staking) {
            if (widget) widget->setEnabled(enabled);
        }
        m_actions_before_no_staking.clear();
        updateIntroText();
        return;
    }
    // Every button, field, box and tick of the page is an action on the
    // chain's staking; Refresh asks the node again. The states from before
    // are kept from the first answer on; a later refresh turns off again
    // what the views it ran may have turned on.
    const bool first = !m_no_staking;
    m_no_staking = true;
    if (first) m_actions_before_no_staking.clear();
    QList<QWidget*> actions;
    // The abstract button type covers push buttons and check boxes alike, including those the
    // group builders did not store in a member.
    for (QWidget* w : findChildren<QAbstractButton*>()) actions << w;
    for (QWidget* w : findChildren<QLineEdit*>()) actions << w;
    for (QWidget* w : findChildren<QComboBox*>()) actions << w;
    for (QWidget* w : actions) {
        // Refresh stays usable, as it is how the user asks the node again and gets out of this
        // state.
        if (w == m_refresh_button) continue;
        if (first) m_actions_before_no_staking.emplace_back(w, w->isEnabled());
        w->setEnabled(false);
    }
    m_enable_production_button->hide();
    m_intro_label->setText(tr("This chain does not run proof of stake: nothing can be staked, lent to a pool or produced here."));
    m_production_banner->setText(tr("Block production: not available on this chain."));
    m_production_banner->setStyleSheet(BANNER_AMBER);
    const QString none = QString(QChar(0x2014));
    for (QLabel* value : {m_registered_stake_label, m_network_share_label, m_draw_label, m_production_summary_label, m_fees_label, m_last_block_label}) {
        value->setText(none);
    }
    m_registry_label->setText(tr("This chain does not run proof of stake: it has no stake registry."));
}

// Reads the registry once and passes it along, so the banner, the table and the summary agree with
// one another. The steps run from general to specific: rewards, the check for a chain without
// staking, the banner, then the parts that need a wallet and a readable registry. Each early
// return leaves the later parts showing what they showed before.
void StakingPage::refresh()
{
    ++m_refresh_count;
    // The rewards view refreshes first, with or without a model.
    updateRewards();
    bool ok = false;
    QString error;
    UniValue registry;
    if (m_wallet_model) registry = callRpc("getstakerinfo", UniValue(UniValue::VARR), ok, error, false);
    // The node's own answer on a chain without proof of stake.
    const bool no_staking = m_wallet_model && !ok && error.contains(QLatin1String("Proof-of-Stake (con_pos) is not enabled on this chain"));
    setNoStaking(no_staking);
    if (no_staking) return;
    const bool usable = ok && registry.isObject();
    // Drawn before the returns below, so it is up to date even without a wallet or a registry.
    renderBanner(usable, registry);
    if (!m_wallet_model) return;
    if (!usable) {
        m_registry_label->setText(tr("Stake registry unavailable: %1").arg(GUIUtil::CallFailureReason(ok, error)));
        return;
    }
    const auto rows = staking::RegistryRows(registry);
    // The rows are dropped and built again, so keys that left the registry disappear and the order
    // follows the new answer.
    m_registry_table->setRowCount(0);
    for (const auto& [key, weight] : rows) {
        const int row = m_registry_table->rowCount();
        m_registry_table->insertRow(row);
        m_registry_table->setItem(row, 0, new QTableWidgetItem(key));
        m_registry_table->setItem(row, 1, new QTableWidgetItem(weight));
    }
    const int n = static_cast<int>(rows.size());
    m_registry_label->setText(tr("%1 block-signing key(s), each with its own stake and the stake lent to it — updated at %2.")
                                  .arg(n)
                                  .arg(QTime::currentTime().toString("HH:mm:ss")));
    if (m_registry_section) m_registry_section->setSummary(tr("%n block-signing key(s)", "", n));
    updateStakeSummary(registry);
    updateRecentBlocks();
    updateWatchOnlyKey();
    updateStakedCoins();
    updateDelegationStatus();
    updateOperatorStatus();
    // Recorded only after a complete refresh. A run that returned early leaves the old marks, so
    // scheduleRefresh does not take a failed attempt for fresh data.
    m_last_refresh_height = m_wallet_model->node().getNumBlocks();
    m_last_refresh_ms = NowMs();
}

// Queues a refresh unless the page is fresh enough. Without force it is skipped when the last
// complete one was at most 1999 ms ago and the chain height has not moved: shown again after 1500
// ms at the same height nothing happens, after 2000 ms or with a new block it runs. A negative
// stored height skips that check.
void StakingPage::scheduleRefresh(bool force)
{
    if (!force && m_wallet_model && m_last_refresh_height >= 0) {
        const int height = m_wallet_model->node().getNumBlocks();
        if (NowMs() - m_last_refresh_ms <= 1999 && height == m_last_refresh_height) return;
    }
    if (m_refresh_pending) return;
    // Requests made before the queued run begins collapse into one. The flag is cleared just
    // before refresh, so a request made during it can queue another.
    m_refresh_pending = true;
    QPointer<StakingPage> self(this);
    // Runs from the event loop, after the event being handled has finished, so showEvent can
    // return without waiting for the RPC calls.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->m_refresh_pending = false;
        self->refresh();
    });
}

void StakingPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    scheduleRefresh(false);
}

void StakingPage::onRefreshClicked()
{
    m_refresh_button->setEnabled(false);
    m_refresh_button->setText(tr("Refreshing…"));
    m_registry_label->setText(tr("Refreshing the stake registry…"));
    // An explicit refresh asks about the ownership of each key anew, which picks up keys the
    // wallet gained or lost since they were cached.
    m_key_ownership_cache.clear();
    // The short delay gives the event loop a chance to paint the disabled button and the
    // "Refreshing" texts before refresh starts its calls. The button is restored after it returns.
    QTimer::singleShot(100, this, [this] {
        refresh();
        m_refresh_button->setText(tr("Refresh"));
        m_refresh_button->setEnabled(true);
    });
}

// Asks before an action and answers Yes only for a press of Yes. Cancel is the default button, and
// closing the box or pressing Escape gives Cancel too, so a stray key does not confirm anything.
QMessageBox::StandardButton StakingPage::confirm(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::Cancel, window(),
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setDefaultButton(QMessageBox::Cancel);
    QPointer<QMessageBox> weak(&box);
    QWidget* top = window();
    // Deferred until exec has opened the box, because its frame size is not settled before. The
    // weak pointer covers the case that the box is gone by then.
    QTimer::singleShot(0, &box, [weak, top] {
        if (!weak) return;
        if (top && top->isVisible()) {
            QRect frame = weak->frameGeometry();
            frame.moveCenter(top->frameGeometry().center());
            QScreen* screen = weak->screen() ? weak->screen() : QGuiApplication::primaryScreen();
            if (screen) {
                const QRect area = screen->availableGeometry();
                // Keeps the box on the screen in one direction. With an area from 0 to 1920 and a
                // width of 400, a left edge at 1700 is pulled back to 1520. A box larger than the
                // area is pinned to the near edge; that test also guarantees the ordered bounds
                // std::clamp requires.
                auto clamp = [](int pos, int near, int far, int extent) {
                    if (extent > far - near) return near;
                    return std::clamp(pos, near, far - extent);
                };
                // The far edge is computed from position plus width because QRect's own right and
                // bottom lie one pixel short of it.
                frame.moveLeft(clamp(frame.left(), area.left(), area.left() + area.width(), frame.width()));
                frame.moveTop(clamp(frame.top(), area.top(), area.top() + area.height(), frame.height()));
            }
            weak->move(frame.topLeft());
        }
        weak->raise();
        weak->activateWindow();
    });
    const int pressed = box.exec();
    if (pressed != QMessageBox::Yes) return QMessageBox::Cancel;
    return QMessageBox::Yes;
}

// Lists the registered staking keys this wallet controls. Each key becomes a descriptor, the node
// completes the descriptor and derives its address, and the wallet says whether the address is its
// own. A key that fails at any step is left out and the loop goes on. That is one call plus up to
// three per key, so 31 for ten keys; the ownership cache of updateStakeSummary is not consulted.
QStringList StakingPage::ownedStakerKeys()
{
    QStringList keys;
    if (!m_wallet_model) return keys;
    bool ok = false;
    QString error;
    const UniValue registry = callRpc("getstakerinfo", UniValue(UniValue::VARR), ok, error, false);
    if (!ok || !registry.isObject()) return keys;
    for (const std::string& key : registry.getKeys()) {
        UniValue params(UniValue::VARR);
        pushString(params, "wpkh(" + key + ")");
        const UniValue info = callRpc("getdescriptorinfo", params, ok, error, false);
        if (!ok || !info.isObject() || !find_value(info, "descriptor").isStr()) continue;
        UniValue derive(UniValue::VARR);
        pushString(derive, find_value(info, "descriptor").get_str());
        const UniValue addresses = callRpc("deriveaddresses", derive, ok, error, false);
        if (!ok || !addresses.isArray() || addresses.empty() || !addresses[0].isStr()) continue;
        UniValue address(UniValue::VARR);
        pushString(address, addresses[0].get_str());
        // This question goes to the wallet's endpoint; the earlier ones are answered by the node
        // without wallet data.
        const UniValue owned = callRpc("getaddressinfo", address, ok, error, true);
        if (!ok || !owned.isObject()) continue;
        const UniValue& mine = find_value(owned, "ismine");
        if (mine.isBool() && mine.get_bool()) keys << QString::fromStdString(key);
    }
    return keys;
}

// Asks the wallet to start producing with the given keys, or with no argument when the list is
// empty. True means the answer said that production is on. On false, a text in error is what the
// failed call reported, and an empty one means the call went through without a usable "producing"
// answer; onStake words its advice by that difference. The count is written only with a true
// result, so callers set it beforehand.
bool StakingPage::startProduction(const QStringList& keys, QString& error, int* key_count)
{
    error.clear();
    UniValue params(UniValue::VARR);
    if (!keys.isEmpty()) {
        UniValue list(UniValue::VARR);
        for (const QString& key : keys) pushString(list, key.toStdString());
        params.push_back(list);
    }
    bool ok = false;
    const UniValue result = callRpc("startstaking", params, ok, error, true);
    if (!ok) return false;
    if (!result.isObject() || !find_value(result, "producing").isBool()) {
        // Leaves no stale text behind, as callers read an empty error as "answered, but not
        // started".
        error.clear();
        return false;
    }
    const bool producing = find_value(result, "producing").get_bool();
    if (producing && key_count && find_value(result, "keys").isNum()) {
        try {
            *key_count = find_value(result, "keys").getInt<int>();
        } catch (...) {
            // A count outside 32 bits leaves the caller's value.
        }
    }
    return producing;
}

void StakingPage::onEnableProduction()
{
    if (!m_wallet_model) return;
    // Blocks a second click while the calls run; both ways out of the method enable the button
    // again.
    m_enable_production_button->setEnabled(false);
    const QStringList keys = ownedStakerKeys();
    if (keys.isEmpty()) {
        setStatus(tr("No staking keys controlled by this wallet were found. Stake first, then try again."), true);
        m_enable_production_button->setEnabled(true);
        return;
    }
    int count = 0;
    QString error;
    if (startProduction(keys, error, &count)) {
        setStatus(tr("Block production is on for %1 key(s). It resumes automatically after a restart.").arg(count), false);
    } else {
        setStatus(tr("Could not start block production: %1").arg(error), true);
    }
    m_enable_production_button->setEnabled(true);
    // Redraws the banner from the node's current arguments, which hides the button once production
    // shows as on.
    refresh();
}

void StakingPage::updateWatchOnlyKey()
{
    // A key found once is kept, so later refreshes make no call here.
    if (!m_watch_key_edit || !m_watch_key_edit->text().isEmpty()) return;
    bool ok = false;
    QString error;
    // No arguments: the public descriptors only; nothing secret is asked.
    const UniValue result = callRpc("listdescriptors", UniValue(UniValue::VARR), ok, error, true);
    if (ok && result.isObject() && find_value(result, "descriptors").isArray()) {
        for (const UniValue& entry : find_value(result, "descriptors").getValues()) {
            if (!entry.isObject()) continue;
            const UniValue& internal = find_value(entry, "internal");
            // Internal descriptors are the ones for change. The first other one with text is
            // taken, since that is the one whose addresses are handed out to receive payments.
            if (internal.isBool() && internal.get_bool()) continue;
            const UniValue& desc = find_value(entry, "desc");
            if (!desc.isStr()) continue;
            m_watch_key_edit->setText(QString::fromStdString(desc.get_str()));
            // The text is longer than the field; this shows its beginning instead of its end.
            m_watch_key_edit->setCursorPosition(0);
            m_watch_key_note_label->hide();
            return;
        }
    }
    // Reached when the call failed or gave no fitting descriptor. The field's text stays empty, so
    // the next refresh tries again, and a success then hides the note.
    m_watch_key_edit->setPlaceholderText(tr("not available for this wallet"));
    m_watch_key_note_label->setText(tr("This wallet is a legacy (non-descriptor) wallet, which has no single master public key to hand out. To follow it watch-only, create a new wallet with \"Descriptor wallet\" ticked and move your stake to it, or export individual addresses instead. (If the wallet is simply locked, unlock it and press Refresh.)"));
    m_watch_key_note_label->show();
}

// Adds up the network's stake and this wallet's part of it, then fills the stake, share and draw
// labels. It rebuilds the set of own keys and the own registered total from scratch on each run.
// The wallet's delegation list, the count of delegations and the draw come from calls of their
// own, each of which may fail without holding up the others.
void StakingPage::updateStakeSummary(const UniValue& registry)
{
    const QString unit = RudezuUnits::PeggedAssetNameCopy();
    m_own_staker_keys.clear();
    int64_t total = 0;
    int64_t own = 0;
    if (registry.isObject()) {
        const std::vector<std::string>& keys = registry.getKeys();
        const std::vector<UniValue>& values = registry.getValues();
        for (size_t i = 0; i < keys.size(); ++i) {
            const std::string& key = keys[i];
            const int64_t weight = WeightUnits(values[i]);
            // Added before ownership is known, so a key whose checks fail below still counts
            // towards the network total.
            total = AddCapped(total, weight);
            bool owned = false;
            // Spares the three calls per key on later refreshes. Both answers are remembered, yes
            // and no, and they hold until the map is cleared, as onRefreshClicked does.
            const auto cached = m_key_ownership_cache.find(key);
            if (cached != m_key_ownership_cache.end()) {
                owned = cached->second;
            } else {
                // Three questions per key; only an answered one is cached.
                bool ok = false;
                QString error;
                UniValue params(UniValue::VARR);
                pushString(params, "wpkh(" + key + ")");
                const UniValue info = callRpc("getdescriptorinfo", params, ok, error, false);
                // Skips the key for this run and caches nothing, so the next refresh asks again. A
                // failed call must not be remembered as "not ours".
                if (!ok || !info.isObject() || !find_value(info, "descriptor").isStr()) continue;
                UniValue derive(UniValue::VARR);
                pushString(derive, find_value(info, "descriptor").get_str());
                const UniValue addresses = callRpc("deriveaddresses", derive, ok, error, false);
                if (!ok || !addresses.isArray() || addresses.empty() || !addresses[0].isStr()) continue;
                UniValue address(UniValue::VARR);
                pushString(address, addresses[0].get_str());
                const UniValue answer = callRpc("getaddressinfo", address, ok, error, true);
                if (!ok) continue;
                const UniValue& mine = answer.isObject() ? find_value(answer, "ismine") : NullUniValue;
                owned = mine.isBool() && mine.get_bool();
                m_key_ownership_cache[key] = owned;
            }
            if (owned) {
                m_own_staker_keys.insert(key);
                own = AddCapped(own, weight);
            }
        }
    }
    m_own_registered_stake = own;

    bool ok = false;
    QString error;
    const UniValue delegations = callRpc("listdelegations", UniValue(UniValue::VARR), ok, error, true);
    staking::DelegationTally tally;
    int64_t own_total = own;
    if (ok) {
        tally = staking::TallyDelegations(delegations);
        // The larger of two views of the wallet's stake. The registry puts lent weight under the
        // pool's key, so the sum over own keys misses it: with 100 under own keys and a list of
        // 100 plus 40 lent, the total is 140. If the list is smaller or cannot be read, the
        // registry's sum stands.
        if (static_cast<uint64_t>(tally.weights) > static_cast<uint64_t>(own)) own_total = tally.weights;
    }
    const double share = staking::StakeShare(own_total, total);
    m_registered_stake_label->setText(staking::RegisteredStakeText(own_total, tally.lent, tally.pools.size(), unit));

    const UniValue info = callRpc("getdelegationinfo", UniValue(UniValue::VARR), ok, error, false);
    // The answer has one entry per delegation, so its size is the count; a failed call shows 0.
    const int delegation_count = ok && info.isObject() ? static_cast<int>(info.size()) : 0;
    const int key_count = registry.isObject() ? static_cast<int>(registry.size()) : 0;
    m_network_share_label->setText(staking::NetworkShareText(share, total, key_count, delegation_count, unit));
    m_share_bar->setShare(share);

    const UniValue slot = callRpc("getposslot", UniValue(UniValue::VARR), ok, error, false);
    m_draw_label->setText(staking::DrawText(ok, slot, error, GetTimeSecondsMockable()));
}

// Stakes an amount in one go: check the text, take a new address, read its public key, register
// the stake on that key, then try to start production with it. The checks that need no call come
// first. Up to the registration a failure ends the method with nothing staked; after it the stake
// stands, so a production that does not start is told as advice and not as an error.
void StakingPage::onStake()
{
    if (!m_wallet_model) return;
    const QString unit = RudezuUnits::PeggedAssetNameCopy();
    const QString typed = m_stake_amount_edit->text().trimmed();
    if (typed.isEmpty()) {
        setResult(m_stake_result_label, tr("Enter an amount of %1 to stake.").arg(unit), true);
        return;
    }
    bool parsed = false;
    const double value = QLocale::c().toDouble(typed, &parsed);
    // The negated comparison also turns away a value that is not a number.
    if (!parsed || !(value > 0)) {
        setResult(m_stake_result_label, tr("Enter a positive %1 amount.").arg(unit), true);
        return;
    }
    // Rounded to whole base units for the comparison with the chain's minimum: 0.1 becomes
    // 10,000,000. This value serves the check alone; the amount sent further down is the typed
    // text.
    const double units = std::round(value * static_cast<double>(COIN_UNITS));
    if (g_pos_min_stake != 0 && units < static_cast<double>(g_pos_min_stake)) {
        // The minimum in the chain's own amount form: 0.5 stays 0.5.
        setResult(m_stake_result_label, tr("Minimum stake on this network is %1 %2 - a smaller stake would never count.").arg(formatAmountPlain(static_cast<uint64_t>(g_pos_min_stake)), unit), true);
        return;
    }
    bool ok = false;
    QString error;
    // Each stake gets a fresh address and so a key of its own, which the registration and
    // startProduction below both refer to.
    const UniValue address = callRpc("getnewaddress", UniValue(UniValue::VARR), ok, error, true);
    if (!ok || !address.isStr()) {
        setResult(m_stake_result_label, tr("Could not create a staking address: %1").arg(GUIUtil::CallFailureReason(ok, error)), true);
        return;
    }
    UniValue info_params(UniValue::VARR);
    pushString(info_params, address.get_str());
    const UniValue info = callRpc("getaddressinfo", info_params, ok, error, true);
    if (!ok || !info.isObject() || !find_value(info, "pubkey").isStr()) {
        setResult(m_stake_result_label, tr("Could not read the staking key: %1").arg(GUIUtil::CallFailureReason(ok, error)), true);
        return;
    }
    const std::string pubkey = find_value(info, "pubkey").get_str();
    UniValue stake_params(UniValue::VARR);
    pushString(stake_params, pubkey);
    // Sends what the user typed rather than the parsed double, so the registered amount has the
    // digits that were entered.
    stake_params.push_back(staking::AmountParam(typed));
    const UniValue result = callRpc("registerstake", stake_params, ok, error, true);
    if (!ok) {
        setResult(m_stake_result_label, tr("Staking failed: %1").arg(error), true);
        return;
    }
    QString txid;
    int64_t unbonding_seconds = 0;
    bool committee_ready = true;
    // A named null value that the references below can bind to when the answer is no object. The
    // members are all optional: without "committee_ready" no warning appears, and without
    // "unbonding_seconds" the lock is not mentioned.
    const UniValue empty;
    const UniValue& r_txid = result.isObject() ? find_value(result, "txid") : empty;
    const UniValue& r_unbonding = result.isObject() ? find_value(result, "unbonding_seconds") : empty;
    const UniValue& r_ready = result.isObject() ? find_value(result, "committee_ready") : empty;
    const UniValue& r_note = result.isObject() ? find_value(result, "note") : empty;
    if (r_txid.isStr()) txid = QString::fromStdString(r_txid.get_str());
    if (r_unbonding.isNum()) {
        try {
            unbonding_seconds = r_unbonding.getInt<int64_t>();
        } catch (...) {
            unbonding_seconds = 0;
        }
    }
    if (r_ready.isBool()) committee_ready = r_ready.get_bool();
    QString text = tr("Staked %1 %4.\nRegistration txid: %2\nStaking public key: %3").arg(typed, txid, QString::fromStdString(pubkey), unit);
    if (!committee_ready) {
        const QString note = r_note.isStr() ? QString::fromStdString(r_note.get_str()) : tr("see registerstake");
        text += tr("\nNo committee key could be registered for this stake (%1); it can lead rounds but the committee cannot certify its blocks.").arg(note);
    }
    if (unbonding_seconds > 0) {
        // Seconds shown in days with one decimal: 1,209,600 reads as 14.0.
        text += tr("\nUnbonding lock: ~%1 day(s) before you could withdraw; the stake earns all the while.").arg(QString::number(static_cast<double>(unbonding_seconds) / 86400.0, 'f', 1));
    }
    QString production_error;
    const bool producing = startProduction(QStringList{QString::fromStdString(pubkey)}, production_error);
    // Three endings: production is on; the call failed and its reason is quoted; or it was
    // answered without starting, which gives an empty error and other advice.
    if (producing) {
        text += tr("\n\nBlock production is now ON for this key, automatically, no restart. You'll start producing as soon as the stake confirms and the committee elects you, and it resumes by itself after a restart.");
    } else if (!production_error.isEmpty()) {
        text += tr("\n\nYour stake is registered, but block production couldn't be turned on automatically (%1). Click \"Start producing blocks\" to retry.").arg(production_error);
    } else {
        text += tr("\n\nYour stake is registered. This wallet can't export the staking key automatically, so click \"Start producing blocks\" once the stake confirms to begin producing.");
    }
    // Written directly instead of through setResult, because here the label takes the long report
    // and the status line a one-sentence version.
    m_stake_result_label->setStyleSheet("");
    m_stake_result_label->setText(text);
    setStatus(producing ? tr("Staked. Block production is on. The stake counts once the transaction confirms.") : tr("Stake registered. It will count once the transaction confirms."), false);
    refresh();
}

// Fills the amount field with the spendable maximum and stakes nothing itself. A balance of
// 150,000,000 units less the reserve of 10,000 gives 149,990,000, shown as 1.4999. The balance has
// to exceed the reserve: at exactly 10,000 nothing would be left to stake, and the message says
// so.
void StakingPage::onStakeMax()
{
    if (!m_wallet_model) return;
    const QString unit = RudezuUnits::PeggedAssetNameCopy();
    bool ok = false;
    QString error;
    const UniValue balance = callRpc("getbalance", UniValue(UniValue::VARR), ok, error, true);
    if (!ok) {
        setResult(m_stake_result_label, tr("Could not read your balance: %1").arg(error), true);
        return;
    }
    const int64_t b = staking::PeggedBalance(balance, g_policy_asset.GetHex());
    if (b > STAKE_FEE_RESERVE) {
        const QString amount = formatAmountPlain(static_cast<uint64_t>(b - STAKE_FEE_RESERVE));
        m_stake_amount_edit->setText(amount);
        setResult(m_stake_result_label, tr("Ready to stake %1 %2 — your whole balance except %3 %2, kept aside to pay the transaction's network fee.").arg(amount, unit, formatAmountPlain(STAKE_FEE_RESERVE)), false);
        return;
    }
    // A negative balance is shown as 0, since the formatter takes an unsigned amount and a plain
    // cast would print a huge one.
    setResult(m_stake_result_label, tr("Your balance (%1 %2) is not enough to stake and still pay the transaction fee.").arg(formatAmountPlain(b > 0 ? static_cast<uint64_t>(b) : 0), unit), true);
}

QString StakingPage::payoutMode() const
{
    if (!m_payout_combo) return QStringLiteral("split");
    return staking::PayoutMode(m_payout_combo->currentData().toString());
}

// Returns -1 when a typed commission is missing or out of range. That can only happen with a
// preset that asks for one, so a caller handling such a preset must test for it first.
int64_t StakingPage::payoutCommissionBp() const
{
    return staking::PayoutCommissionBp(m_payout_combo ? m_payout_combo->currentData().toString() : QString(), m_commission_edit->text());
}

// Shows the fields the chosen preset needs and explains the preset below the box. A typed
// commission, a payment address and a script with its height belong to different presets, so at
// most one of these sets is visible. Captions are toggled with their fields, as they are separate
// widgets in the form. Hidden fields keep their text, so whoever reads them must go by the preset
// and not by what a field contains.
void StakingPage::onPayoutPresetChanged()
{
    const QString data = m_payout_combo->currentData().toString();
    const bool ask = data.endsWith(QLatin1String(":ask"));
    const bool direct = data == QLatin1String("direct:0");
    const bool custom = data == QLatin1String("custom");
    m_commission_caption->setVisible(ask);
    m_commission_edit->setVisible(ask);
    m_payto_caption->setVisible(direct);
    m_payto_edit->setVisible(direct);
    m_payout_script_caption->setVisible(custom);
    m_payout_script_edit->setVisible(custom);
    m_payout_height_caption->setVisible(custom);
    m_payout_height_edit->setVisible(custom);
    QString hint;
    if (custom) {
        hint = tr("Commit an arbitrary scriptPubKey: every block you produce must pay it, byte for byte. This is for arrangements an address cannot express: a multisig, a covenant, a contract that splits the reward. The chain checks only that the coinbase pays these bytes, so whether they are spendable, and by whom, is yours to get right.");
    } else if (direct) {
        hint = tr("Every block you produce must pay the address you commit to. The chain stops you redirecting that reward silently, but it does NOT check the address shares anything with your delegators, and they can see that. Choose this when you are paying out by some arrangement of your own.");
    } else if (payoutMode() == QLatin1String("lottery")) {
        hint = tr("Every block you produce pays ONE of your delegators, drawn by stake weight from Rudezu's proof of work so the draw cannot be rigged, and you keep the commission you set below as a share of blocks. Each delegator earns its exact share over time, but in occasional lumps rather than steadily; most pools want the proportional arrangements above instead.");
    } else {
        const QString split = tr("Your rewards pool up on-chain, and anyone may trigger the payout, which sends every delegator its exact proportional share -- the arrangement most delegators expect. You keep %1 as commission. Shares too small to pay simply wait for the next payout instead of being rounded away.");
        const int64_t c = payoutCommissionBp();
        // Tested before the number, because with such a preset it follows the field and is -1
        // while that is empty; the hint then refers to the field instead of quoting a figure.
        if (ask) {
            hint = split.arg(tr("the commission you set below"));
        } else if (c == 0) {
            hint = tr("Your rewards pool up on-chain, and anyone may trigger the payout, which sends every delegator its exact proportional share -- the arrangement most delegators expect. You take nothing beyond what your own stake earns as one participant among them. Shares too small to pay simply wait for the next payout instead of being rounded away.");
        } else {
            // Whole percentages drop their decimals: 500 basis points read as 5, while 250 would
            // read as 2.50.
            const QString percent = c % 100 == 0 ? QString::number(c / 100) : QString::number(static_cast<double>(c) / 100.0, 'f', 2);
            hint = split.arg(tr("%1%").arg(percent));
        }
    }
    m_payout_hint_label->setText(hint);
}
