// The "Withdraw stake" card: the staked-coin view (summary, tool tips,
// button states, the "Unbonding:" row), the block-count handler's re-read,
// and the four actions Withdraw, Max, Claim and Speed up.
#include <qt/stakingpage.h>
#include <qt/stakingpage_recent.h>
#include <qt/stakingpage_unbond.h>

#include <interfaces/node.h>
#include <qt/callfailure.h>
#include <qt/rudezuunits.h>
#include <qt/walletmodel.h>
#include <rpc/util.h>

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

using namespace std::literals;

namespace {

// JSON answers of the wallet's commands go in, the Tally and Read functions reduce them to small
// structs in base units, and the text functions turn those structs into sentences; the StakingPage
// methods make the calls and set the widgets. updateStakedCoins runs updateUnbonding first,
// because the flag, depth and unit that one stores in members become the UnbondingRules of the
// card's texts. Withdraw and Max read the staked coins afresh and hand the same answer to
// updateStakedCoins, so the card and the action work from equal figures. The actions that send
// something ask for confirmation before their command runs and refresh the page after it succeeds.
constexpr int64_t COIN_UNITS = 100'000'000;
// A null with static lifetime, so that a lookup can return a reference to it, and a caller can
// keep its address, when a member is absent.
const UniValue NO_VALUE;

// The test comes before the addition because signed overflow is undefined in C++. With a at the
// maximum less 5 and b at 10, a exceeds the maximum less 10 and the result is the maximum.
int64_t AddCapped(int64_t a, int64_t b)
{
    if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
    return a + b;
}

/** An amount member in base units; false when it does not read. */
bool ReadAmount(const UniValue& v, int64_t& out)
{
    if (!v.isNum() && !v.isStr()) return false;
    // AmountFromJson reports bad input by throwing; turning that into false lets a caller skip one
    // entry and go on with the others. On failure out keeps the value it had.
    try {
        out = AmountFromJson(v);
        return true;
    } catch (...) {
        return false;
    }
}


bool ReadInt32(const UniValue& v, int32_t& out)
{
    int64_t wide = 0;
    // The range is checked on the 64-bit value, since a narrowing cast would silently change a
    // number that does not fit. On failure out is left untouched.
    if (!staking::ReadInt64(v, wide) || wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max()) return false;
    out = static_cast<int32_t>(wide);
    return true;
}

// Negative amounts print as zero: cast to unsigned, -1 would otherwise show as
// 18446744073709551615 base units.
QString Plain(int64_t amount) { return formatAmountPlain(amount > 0 ? static_cast<uint64_t>(amount) : 0); }

QString BlocksWord(bool parent_blocks) { return parent_blocks ? StakingPage::tr("Rudezu blocks") : StakingPage::tr("blocks"); }

// Takes the same flag as BlocksWord, so a text must pass one flag to both or its block count and
// its time estimate would disagree.
QString Duration(int64_t blocks, bool parent_blocks) { return staking::BlockDurationText(blocks, parent_blocks); }

} // namespace

namespace staking {

// One pass puts each readable output into exactly one of three sums, by the first test that fits.
// Outputs of 5 being withdrawn, 3 withdrawable and 2 with neither flag give pending 5,
// withdrawable 3, unbonding 2.
StakeTally TallyStakedCoins(const UniValue& outputs)
{
    StakeTally tally;
    if (!outputs.isArray()) return tally;
    // Points into the caller's array, or at NO_VALUE, so the status is converted to a QString once
    // after the loop and not for each new minimum.
    const UniValue* earliest_status = nullptr;
    for (const UniValue& output : outputs.getValues()) {
        if (!output.isObject()) continue;
        // Members are looked up only as the output's kind needs them (a
        // locked output's height and status, no one else's), names
        // compared by length first; the first of a name counts.
        const std::vector<std::string>& keys = output.getKeys();
        const std::vector<UniValue>& values = output.getValues();
        auto member = [&](std::string_view name) -> const UniValue& {
            for (size_t i = 0; i < keys.size(); ++i) {
                if (std::string_view(keys[i]) == name) return values[i];
            }
            return NO_VALUE;
        };
        int64_t amount = 0;
        // An output whose amount does not read is dropped before its flags are looked at, so it
        // cannot supply the earliest status either.
        if (!ReadAmount(member("amount"sv), amount)) continue;
        // Tested before "withdrawable": an output carrying both flags is already on its way and
        // must not be offered for withdrawal again.
        if (member("withdrawing"sv).isTrue()) {
            tally.pending = AddCapped(tally.pending, amount);
            continue;
        }
        if (member("withdrawable"sv).isTrue()) {
            tally.withdrawable = AddCapped(tally.withdrawable, amount);
            continue;
        }
        tally.unbonding = AddCapped(tally.unbonding, amount);
        int64_t height = std::numeric_limits<int64_t>::max();
        // A height that does not read counts as the largest possible, so the output sorts behind
        // those with a real height, yet its status is still used if no other locked output exists.
        if (!staking::ReadInt64(member("spendable_height"sv), height)) height = std::numeric_limits<int64_t>::max();
        // The flag lets the first locked output in whatever its height. Heights 900, 850, 850 pick
        // the second output: the strict comparison keeps the earlier of two equals.
        if (!tally.has_earliest || height < tally.earliest_height) {
            tally.has_earliest = true;
            tally.earliest_height = height;
            earliest_status = &member("status"sv);
        }
    }
    // getValStr does not throw on a missing status as get_str would; the text is then empty.
    if (earliest_status) tally.earliest_status = QString::fromStdString(earliest_status->getValStr());
    return tally;
}

// Applies the same precedence as TallyStakedCoins and so arrives at its withdrawable sum. A change
// to the rule in one place has to be made in the other, or Max would fill in an amount that
// onUnstake refuses.
int64_t WithdrawableNow(const UniValue& outputs)
{
    int64_t sum = 0;
    if (!outputs.isArray()) return 0;
    for (const UniValue& output : outputs.getValues()) {
        if (!output.isObject()) continue;
        if (output["withdrawing"].isTrue() || !output["withdrawable"].isTrue()) continue;
        int64_t amount = 0;
        if (ReadAmount(output["amount"], amount)) sum = AddCapped(sum, amount);
    }
    return sum;
}

// Every output with a readable amount adds to the total and then either to claimable, to
// not_started, or to neither when it is still waiting. UnbondingRowText relies on this split to
// get the waiting amount by subtraction.
UnbondingState ReadUnbonding(const UniValue& result)
{
    UnbondingState state;
    if (!result.isObject()) return state;
    state.active = result["active"].isTrue();
    if (!ReadInt32(result["unbond_depth"], state.depth)) state.depth = 0;
    // Anything other than "block", a missing unit included, counts as parent chain blocks, which
    // is also the default of the struct.
    state.parent_blocks = result["unit"].getValStr() != "block";
    const UniValue& outputs = result["outputs"];
    if (!outputs.isArray()) return state;
    for (const UniValue& output : outputs.getValues()) {
        if (!output.isObject()) continue;
        int64_t amount = 0;
        if (!ReadAmount(output["amount"], amount)) continue;
        state.total = AddCapped(state.total, amount);
        int64_t remaining = 0;
        // Tested first, so that a "remaining" on a claimable output cannot become the smallest
        // wait shown for the others.
        if (output["claimable"].isTrue()) {
            state.claimable = AddCapped(state.claimable, amount);
        } else if (staking::ReadInt64(output["remaining"], remaining)) {
            // The flag marks whether a wait has been seen; without it the initial 0 would win over
            // every positive wait. Waits of 40 and then 12 leave 12.
            if (!state.has_remaining || remaining < state.remaining) state.remaining = remaining;
            state.has_remaining = true;
        } else {
            // Neither claimable nor with a readable wait: the amount is reported as one whose wait
            // has yet to begin.
            state.not_started = AddCapped(state.not_started, amount);
        }
    }
    return state;
}

// Builds up to three independent sentences, in the order claimable, waiting, not started, and
// joins those that apply with a space.
QString UnbondingRowText(const UnbondingState& state, const QString& unit)
{
    if (state.total <= 0) return QString();
    QStringList sentences;
    if (state.claimable > 0) sentences << StakingPage::tr("%1 %2 can be claimed now.").arg(Plain(state.claimable), unit);
    // What is left after the two other groups: a total of 10 with 3 claimable and 2 not started
    // leaves 5 waiting.
    const int64_t waiting = state.total - state.claimable - state.not_started;
    if (waiting > 0 && state.has_remaining) {
        // Each arg call fills the lowest markers still open, so the calls must follow the marker
        // order: amount and unit, then the count, then its word and duration. The numbers get
        // their own call because the form with several arguments takes strings.
        sentences << StakingPage::tr("%1 %2 is waiting; the next amount can be claimed in %3 %4 (%5).")
                         .arg(Plain(waiting), unit)
                         .arg(state.remaining)
                         .arg(BlocksWord(state.parent_blocks), Duration(state.remaining, state.parent_blocks));
    }
    if (state.not_started > 0) {
        sentences << StakingPage::tr("%1 %2 starts its wait of %3 %4 (%5) when the withdrawal confirms.")
                         .arg(Plain(state.not_started), unit)
                         .arg(state.depth)
                         .arg(BlocksWord(state.parent_blocks), Duration(state.depth, state.parent_blocks));
    }
    return sentences.join(' ');
}

// The first text explains a disabled button: updateUnbonding enables Claim on the same condition,
// claimable above zero.
QString ClaimToolTip(int64_t claimable, const QString& unit)
{
    if (claimable <= 0) return StakingPage::tr("Nothing has finished its unbonding wait yet.");
    return StakingPage::tr("Move %1 %2 to a fresh address of this wallet, as a normal incoming payment. The network fee is paid out of it.").arg(Plain(claimable), unit);
}

// The first case that fits decides the text, from what can be withdrawn now down to nothing at
// all. A pending withdrawal is therefore mentioned here only when no other staked coins were
// tallied.
QString StakedCoinsSummary(const StakeTally& t, int64_t own_registered, const UnbondingRules& rules, const QString& unit)
{
    QString text;
    if (t.withdrawable > 0 && t.unbonding > 0) {
        text = StakingPage::tr("Withdrawable now: %1 %3. Still unbonding: %2 %3 (%4).").arg(Plain(t.withdrawable), Plain(t.unbonding), unit, t.earliest_status);
    } else if (t.withdrawable > 0) {
        text = StakingPage::tr("Withdrawable now: %1 %2. The unbonding wait for these coins has already been served.").arg(Plain(t.withdrawable), unit);
    } else if (t.unbonding > 0) {
        text = StakingPage::tr("Still unbonding: %1 %2 — %3. Nothing can be withdrawn before then; the stake keeps counting (and earning) the whole time.").arg(Plain(t.unbonding), unit, t.earliest_status);
    } else if (t.pending > 0) {
        text = StakingPage::tr("A withdrawal of %1 %2 has been sent and is waiting to confirm. Until it does, that amount still counts as your stake.").arg(Plain(t.pending), unit);
    } else if (own_registered != 0) {
        // Reached when the tally is empty although the registry figure is not: stake is
        // registered, but there are no coins in the answer to withdraw.
        text = StakingPage::tr("Your %1 %2 of registered stake cannot be withdrawn from this wallet, because it does not have the transaction that created it — that stake was set up elsewhere.").arg(Plain(own_registered), unit);
    } else {
        text = StakingPage::tr("Nothing is staked from this wallet yet.");
    }
    // Added only when there is something to withdraw, since it describes the wait that begins
    // after a withdrawal.
    if (rules.active && t.withdrawable > 0) {
        text += ' ' + StakingPage::tr("A withdrawal then waits %1 %2 (%3) before it can be claimed.").arg(rules.depth).arg(BlocksWord(rules.parent_blocks), Duration(rules.depth, rules.parent_blocks));
    }
    return text;
}

// Explains the Withdraw button in either state. The cases that withdraw nothing keep the order of
// StakedCoinsSummary, so tool tip and summary give the same reason.
QString WithdrawHint(const StakeTally& t, int64_t own_registered, const UnbondingRules& rules, const QString& unit)
{
    if (t.withdrawable <= 0) {
        if (t.unbonding > 0) return StakingPage::tr("Nothing can be withdrawn yet: your %1 %2 is still serving its unbonding wait (%3). It earns all the while.").arg(Plain(t.unbonding), unit, t.earliest_status);
        if (t.pending > 0) return StakingPage::tr("A withdrawal of %1 %2 is already on its way and waiting to confirm.").arg(Plain(t.pending), unit);
        if (own_registered != 0) return StakingPage::tr("This wallet does not have the transaction that created your %1 %2 of registered stake, so it cannot withdraw it.").arg(Plain(own_registered), unit);
        return StakingPage::tr("Nothing is staked from this wallet, so there is nothing to withdraw.");
    }
    if (rules.active) {
        return StakingPage::tr("Withdraw %1 %2: it leaves the stake when the withdrawal confirms and can be claimed %3 %4 later.").arg(Plain(t.withdrawable), unit).arg(rules.depth).arg(BlocksWord(rules.parent_blocks));
    }
    return StakingPage::tr("Withdraw %1 %2 back to this wallet.").arg(Plain(t.withdrawable), unit);
}

// The rules decide on which side of the withdrawal the wait lies: with them active it follows the
// confirmation, otherwise the coins are described as spendable once it confirms.
QString WithdrawAmountToolTip(const UnbondingRules& rules, const QString& unit)
{
    if (rules.active) {
        return StakingPage::tr("What happens when you withdraw: the %1 stops counting as stake (and earning fees) when the withdrawal confirms, and waits %2 %3 (%4) before you can claim it into this wallet with Claim. The network fee is paid out of the withdrawn amount.")
            .arg(unit)
            .arg(rules.depth)
            .arg(BlocksWord(rules.parent_blocks), Duration(rules.depth, rules.parent_blocks));
    }
    return StakingPage::tr("What happens when you withdraw: the %1 comes back to this wallet as a normal incoming payment, spendable as soon as the withdrawal confirms, and your stake (and share of the fees) shrinks by the withdrawn amount. The network fee is paid out of the withdrawn amount.").arg(unit);
}

LentPools ReadLentPools(const UniValue& delegations)
{
    LentPools pools;
    if (!delegations.isArray()) return pools;
    for (const UniValue& entry : delegations.getValues()) {
        if (!entry.isObject() || !entry["delegated"].isTrue()) continue;
        const UniValue& signer = entry["signer"];
        const QString text = signer.isStr() ? QString::fromStdString(signer.get_str()) : QString();
        // A delegated entry without a text signer is kept as an empty name. The list is then still
        // not empty, which is how WithdrawConfirmText knows that stake is lent.
        if (!pools.signers.contains(text)) pools.signers << text;
        const UniValue& policy = entry["policy_in_force"];
        // One split policy is enough; later entries never reset the flag.
        if (policy.isObject() && policy["mode"].isStr() && policy["mode"].get_str() == "split") pools.split = true;
    }
    return pools;
}

// Summed as double, so large weights cannot overflow an integer. Above 2^53 units the sum may be
// rounded, which is acceptable because it only feeds percentages.
double NetworkTotal(const UniValue& registry)
{
    double total = 0;
    if (!registry.isObject()) return 0;
    for (const UniValue& weight : registry.getValues()) {
        int64_t units = 0;
        if (staking::ReadInt64(weight, units)) total += static_cast<double>(units);
    }
    return total;
}

// The limit applies to the fraction, not the percentage: 0.25 gives "25.00", while 0.0005 gives
// "0.050", where two decimals would show too little.
QString SharePercentText(double share)
{
    return QString::number(100.0 * share, 'f', share < 0.001 ? 3 : 2);
}

// Paragraphs are collected first and joined with blank lines, so an optional one leaves no gap
// when it does not apply.
QString WithdrawConfirmText(const WithdrawPlan& plan, const UnbondingRules& rules, const QString& unit)
{
    QStringList paragraphs;
    paragraphs << StakingPage::tr("You are about to withdraw %1 %2 from your stake.").arg(Plain(plan.amount), unit);
    if (rules.active) {
        paragraphs << StakingPage::tr("The %1 does not come back right away. When the withdrawal confirms, it stops counting as stake and moves, minus the network fee, into an unbonding output that only this wallet can spend. It can be claimed into this wallet after %2 %3 (%4): the wait gives the network time to checkpoint the blocks this stake helped sign. The Claim button on this card claims it then.")
                          .arg(unit)
                          .arg(rules.depth)
                          .arg(BlocksWord(rules.parent_blocks), Duration(rules.depth, rules.parent_blocks));
    } else {
        paragraphs << StakingPage::tr("The %1 returns to this wallet at a fresh receiving address, as a normal incoming payment, minus the network fee. It is spendable as soon as the withdrawal confirms: the unbonding wait started when you staked these coins, and it has already been served.").arg(unit);
    }
    // Has no full stop yet, because either the share clause or a plain "." completes it below.
    QString stake = StakingPage::tr("When the withdrawal confirms, your registered stake drops from %1 to %2 %3").arg(Plain(plan.own_stake), Plain(plan.own_stake - plan.amount), unit);
    // Zero means the registry was not read or holds no weight; the share and the sentences about
    // elections or pools are then left out.
    if (plan.network_total > 0) {
        const double now = static_cast<double>(plan.own_stake) / plan.network_total;
        // Withdrawn stake leaves the network total too. Withdrawing 20 of an own 40 in a network
        // of 100 goes from 40/100, 40.00%, to 20/80, 25.00%, and not to 20%.
        const double divisor = plan.network_total - static_cast<double>(plan.amount);
        // Withdrawing all the stake there is makes the divisor zero; the share is then given as 0
        // instead of dividing.
        const double after = divisor > 0 ? static_cast<double>(plan.own_stake - plan.amount) / divisor : 0;
        stake += StakingPage::tr(", and your share of the network stake goes from %1% to about %2%.").arg(SharePercentText(now), SharePercentText(after));
        if (plan.pools.signers.isEmpty()) {
            stake += StakingPage::tr(" You will be elected to produce blocks (and collect their fees) correspondingly less often.");
        } else {
            stake += StakingPage::tr(" This stake is lent to pool %1: the pool loses its weight, and you stop earning from the pool for it.").arg(plan.pools.signers.join(", "));
        }
    } else {
        stake += '.';
    }
    paragraphs << stake;
    if (plan.partial) {
        paragraphs << StakingPage::tr("The rest of your stake keeps staking. If a staked coin has to be split to withdraw this exact amount, the remainder is re-staked automatically and its unbonding clock restarts.");
    }
    // Stands outside the network total test, so this warning appears even when the shares could
    // not be worked out.
    if (plan.pools.split) {
        paragraphs << StakingPage::tr("Collect your pool rewards first. The pool pays its delegators when someone collects, and whatever it owes you and has not paid when this withdrawal confirms is lost: use \"Collect my pool rewards\" on the pool card before withdrawing.");
    }
    return paragraphs.join("\n\n");
}

QString ResultText(const UniValue& result, const char* name)
{
    if (!result.isObject()) return QString();
    const UniValue& v = result[name];
    if (v.isNull()) return QString();
    if (v.isStr() || v.isNum()) return QString::fromStdString(v.getValStr());
    // Booleans, arrays and objects have no plain text of their own and are shown as JSON.
    return QString::fromStdString(v.write());
}

// The wording follows the "unbonding" flag of the answer, not rules.active, so it tells what the
// command did even if the rules read earlier differ.
QString WithdrawResultText(const UniValue& result, const UnbondingRules& rules, const QString& unit)
{
    QString text;
    // An answer that is no object is replaced by null, for which ResultText gives empty texts; the
    // sentence still appears, with gaps.
    const UniValue& r = result.isObject() ? result : NO_VALUE;
    if (r.isObject() && r["unbonding"].isTrue()) {
        // The depth in the answer takes precedence, and the last one read by the page stands in
        // when it is missing or does not fit. The unit still comes from the rules.
        int32_t depth = rules.depth;
        if (!ReadInt32(r["unbond_depth"], depth)) depth = rules.depth;
        text = StakingPage::tr("Withdrew %1 %2 into unbonding (network fee %3 %2). It can be claimed %4 %5 (%6) after the withdrawal confirms.\nTransaction: %7")
                   .arg(ResultText(r, "amount"), unit, ResultText(r, "fee"))
                   .arg(depth)
                   .arg(BlocksWord(rules.parent_blocks), Duration(depth, rules.parent_blocks), ResultText(r, "txid"));
    } else {
        text = StakingPage::tr("Withdrew %1 %2 to %3 (network fee %4 %2).\nTransaction: %5").arg(ResultText(r, "amount"), unit, ResultText(r, "destination"), ResultText(r, "fee"), ResultText(r, "txid"));
    }
    if (r.isObject() && r.exists("restaked")) {
        text += StakingPage::tr("\nRe-staked remainder: %1 %2 (its unbonding clock restarted).").arg(ResultText(r, "restaked"), unit);
    }
    // A share that is no number leaves its sentence out.
    if (r.isObject() && r["share_before"].isNum() && r["share_after"].isNum()) {
        const double before = r["share_before"].get_real();
        const double after = r["share_after"].get_real();
        if (std::isfinite(before) && std::isfinite(after)) {
            text += StakingPage::tr("\nShare of the network stake once it confirms: %1% → %2%.").arg(QString::number(100.0 * before, 'f', 2), QString::number(100.0 * after, 'f', 2));
        }
    }
    return text;
}

QString ClaimResultText(const UniValue& result, const QString& unit)
{
    return StakingPage::tr("Claimed %1 %2 to %3 (network fee %4 %2).\nTransaction: %5").arg(ResultText(result, "amount"), unit, ResultText(result, "destination"), ResultText(result, "fee"), ResultText(result, "txid"));
}

QString BumpResultText(const UniValue& result, const QString& unit)
{
    // The text "unbonding" in place of a destination marks a withdrawal that goes into the wait,
    // which must not be announced as money received.
    const bool unbonding = result.isObject() && result["destination"].isStr() && result["destination"].get_str() == "unbonding";
    if (unbonding) {
        return StakingPage::tr("Withdrawal re-sent with a higher fee: %1 %2 instead of %3 %2.\n%4 %2 now goes into unbonding.\nTransaction: %5").arg(ResultText(result, "fee"), unit, ResultText(result, "old_fee"), ResultText(result, "amount"), ResultText(result, "txid"));
    }
    return StakingPage::tr("Withdrawal re-sent with a higher fee: %1 %2 instead of %3 %2.\nYou now receive %4 %2.\nTransaction: %5").arg(ResultText(result, "fee"), unit, ResultText(result, "old_fee"), ResultText(result, "amount"), ResultText(result, "txid"));
}

} // namespace staking

void StakingPage::updateUnbonding()
{
    if (!m_wallet_model || !m_unbonding_label) return;
    bool ok = false;
    QString error;
    const UniValue result = callRpc("listunbonding", UniValue(UniValue::VARR), ok, error, true);
    // Clearing the flag makes the texts built next leave out the wait. Depth and unit keep their
    // old values, which those texts use only while the flag is set.
    if (!ok || !result.isObject()) {
        m_unbonding_active = false;
        m_unbonding_row->hide();
        m_unbonding_caption->hide();
        return;
    }
    const staking::UnbondingState state = staking::ReadUnbonding(result);
    // Kept in members because updateStakedCoins and onUnstake build their UnbondingRules from them
    // after this call.
    m_unbonding_active = state.active;
    m_unbonding_blocks = state.depth;
    m_unbonding_in_parent_blocks = state.parent_blocks;
    updateIntroText();
    const bool any = state.total > 0;
    m_unbonding_row->setVisible(any);
    m_unbonding_caption->setVisible(any);
    m_claim_button->setEnabled(state.claimable > 0);
    // With nothing unbonding the row is hidden, so its old text and tool tip can stay.
    if (!any) return;
    const QString unit = RudezuUnits::PeggedAssetNameCopy();
    m_unbonding_label->setText(staking::UnbondingRowText(state, unit));
    m_claim_button->setToolTip(staking::ClaimToolTip(state.claimable, unit));
}

// A caller that has just read liststakeutxos passes its answer in; null makes this method fetch
// it.
void StakingPage::updateStakedCoins(const UniValue* staked)
{
    if (!m_wallet_model || !m_unstake_info_label) return;
    // Must come before the rules are built below, or the texts would describe the wait as it was
    // at the previous reading.
    updateUnbonding();
    // Starts as true because no call is made for an answer passed in; only its shape is then
    // checked.
    bool ok = true;
    QString error;
    const UniValue result = staked ? *staked : callRpc("liststakeutxos", UniValue(UniValue::VARR), ok, error, true);
    if (!ok || !result.isArray()) {
        const QString detail = GUIUtil::CallFailureReason(ok, error);
        m_unstake_info_label->setText(tr("Staked coins unavailable: %1").arg(detail));
        m_unstake_button->setEnabled(false);
        m_unstake_buttons_row->setToolTip(tr("Withdrawing is unavailable because the staked coins could not be read: %1").arg(detail));
        return;
    }
    const QString unit = RudezuUnits::PeggedAssetNameCopy();
    const staking::StakeTally tally = staking::TallyStakedCoins(result);
    const staking::UnbondingRules rules{m_unbonding_active, m_unbonding_blocks, m_unbonding_in_parent_blocks};
    m_unstake_info_label->setText(staking::StakedCoinsSummary(tally, m_own_registered_stake, rules, unit));
    m_unstake_amount_edit->setToolTip(staking::WithdrawAmountToolTip(rules, unit));
    m_unstake_button->setEnabled(tally.withdrawable > 0);
    // Shown only while a withdrawal is waiting to confirm, since there is nothing to speed up
    // otherwise.
    m_unstake_bump_button->setVisible(tally.pending > 0);
    const QString hint = staking::WithdrawHint(tally, m_own_registered_stake, rules, unit);
    m_unstake_buttons_row->setToolTip(hint);
    m_unstake_button->setToolTip(hint);
}

void StakingPage::onBlockCount(int count, bool header, SynchronizationState sync_state)
{
    // The staked-coin view follows block tips while the page is on screen;
    // a full refresh is never run by the block clock.
    if (sync_state != SynchronizationState::POST_INIT || header || !isVisible() || count == m_last_block_count) return;
    // Stored only once the checks have passed, so a block that arrives while the page is hidden is
    // not marked as handled.
    m_last_block_count = count;
    updateStakedCoins(nullptr);
}

// Reads the coins, turns away what cannot be withdrawn, settles the amount, shows the consequences
// and sends only after a Yes. Each refusal returns before anything is sent.
void StakingPage::onUnstake()
{
    if (!m_wallet_model) return;
    const QString unit = RudezuUnits::PeggedAssetNameCopy();
    bool ok = false;
    QString error;
    const UniValue staked = callRpc("liststakeutxos", UniValue(UniValue::VARR), ok, error, true);
    if (!ok || !staked.isArray()) {
        setResult(m_unstake_result_label, tr("Could not read the staked coins: %1").arg(GUIUtil::CallFailureReason(ok, error)), true);
        return;
    }
    const staking::StakeTally tally = staking::TallyStakedCoins(staked);
    // Besides redrawing the card, this refreshes the unbonding members from which the rules for
    // the confirmation are built further down.
    updateStakedCoins(&staked);
    if (tally.withdrawable <= 0 && tally.unbonding <= 0) {
        if (tally.pending > 0) {
            setResult(m_unstake_result_label, tr("A withdrawal of %1 %2 is already on its way; wait for it to confirm.").arg(formatAmountPlain(static_cast<uint64_t>(tally.pending)), unit), true);
        } else {
            setResult(m_unstake_result_label, tr("Nothing is staked from this wallet."), true);
        }
        return;
    }
    if (tally.withdrawable <= 0) {
        setResult(m_unstake_result_label, tr("Nothing can be withdrawn yet: %1.").arg(tally.earliest_status), true);
        return;
    }
    const QString typed = m_unstake_amount_edit->text().trimmed();
    // An empty field means everything withdrawable.
    int64_t amount = tally.withdrawable;
    bool partial = false;
    if (!typed.isEmpty()) {
        bool parsed = false;
        // The C locale makes the dot the decimal point whatever language the interface runs in.
        const double value = QLocale::c().toDouble(typed, &parsed);
        // Written as a negation so that NaN, for which every comparison is false, is refused as
        // well.
        if (!parsed || !(value > 0)) {
            setResult(m_unstake_result_label, tr("Enter a positive %1 amount, or leave the field empty to withdraw everything available.").arg(unit), true);
            return;
        }
        // Rounded because the product can land just below the whole number of units, and
        // truncation would then lose one. An input of 1.5 gives 150000000.
        const double units = std::round(value * static_cast<double>(COIN_UNITS));
        // Compared as double before the cast, because converting a value outside the range of
        // int64_t is undefined. With 3 coins available, 4 gives 400000000 against 300000000 and is
        // refused.
        if (!(units <= static_cast<double>(tally.withdrawable))) {
            const QString rest = tally.unbonding == 0 ? QStringLiteral(".") : tr(" — the rest is still unbonding.");
            setResult(m_unstake_result_label, tr("Only %1 %2 can be withdrawn right now%3").arg(formatAmountPlain(static_cast<uint64_t>(tally.withdrawable)), unit, rest), true);
            return;
        }
        amount = static_cast<int64_t>(units);
        // Typing the full amount counts as withdrawing everything. Of 3 coins, "3" is a full
        // withdrawal and "1.5" a partial one; the text Max fills in is meant to take the first
        // path.
        partial = amount < tally.withdrawable;
    }
    staking::WithdrawPlan plan;
    plan.amount = amount;
    // Pending withdrawals are left out, so the drop in the confirmation starts from the stake not
    // yet on its way.
    plan.own_stake = AddCapped(tally.withdrawable, tally.unbonding);
    plan.partial = partial;
    const UniValue delegations = callRpc("listdelegations", UniValue(UniValue::VARR), ok, error, true);
    // This call and the next only enrich the confirmation. If one fails, the plan keeps its
    // defaults, the related sentences disappear and the withdrawal can go on.
    if (ok) plan.pools = staking::ReadLentPools(delegations);
    const UniValue registry = callRpc("getstakerinfo", UniValue(UniValue::VARR), ok, error, false);
    if (ok) plan.network_total = staking::NetworkTotal(registry);
    const staking::UnbondingRules rules{m_unbonding_active, m_unbonding_blocks, m_unbonding_in_parent_blocks};
    if (confirm(tr("Withdraw stake?"), staking::WithdrawConfirmText(plan, rules, unit)) != QMessageBox::Yes) return;

    UniValue params(UniValue::VARR);
    // A full withdrawal sends no parameters. A partial one puts null in the first position to
    // reach the second, and passes the typed text on instead of the value computed from a double.
    if (partial) {
        params.push_back(UniValue());
        params.push_back(staking::AmountParam(typed));
    }
    // Off while the command runs, so that a second click cannot start another withdrawal; it comes
    // back on for success and failure alike.
    m_unstake_button->setEnabled(false);
    const UniValue result = callRpc("withdrawstake", params, ok, error, true);
    m_unstake_button->setEnabled(true);
    if (!ok) {
        setResult(m_unstake_result_label, tr("The withdrawal failed: %1").arg(error), true);
        return;
    }
    m_unstake_result_label->setStyleSheet("");
    m_unstake_result_label->setText(staking::WithdrawResultText(result, rules, unit));
    // Emptied so that the next click does not repeat this partial amount.
    m_unstake_amount_edit->clear();
    setStatus(tr("Withdrawal sent. Your stake updates when the transaction confirms."), false);
    refresh();
}

// Only fills in the amount field; nothing is sent until Withdraw is pressed, which reads the coins
// again and checks the amount against them.
void StakingPage::onUnstakeMax()
{
    if (!m_wallet_model || !m_unstake_amount_edit) return;
    const QString unit = RudezuUnits::PeggedAssetNameCopy();
    bool ok = false;
    QString error;
    const UniValue staked = callRpc("liststakeutxos", UniValue(UniValue::VARR), ok, error, true);
    if (!ok || !staked.isArray()) {
        setResult(m_unstake_result_label, tr("Could not read the staked coins: %1").arg(GUIUtil::CallFailureReason(ok, error)), true);
        return;
    }
    const int64_t sum = staking::WithdrawableNow(staked);
    updateStakedCoins(&staked);
    if (sum > 0) {
        const QString amount = formatAmountPlain(static_cast<uint64_t>(sum));
        m_unstake_amount_edit->setText(amount);
        setResult(m_unstake_result_label, tr("Ready to withdraw %1 %2 — everything currently available. The network fee is taken out of this amount.").arg(amount, unit), false);
        return;
    }
    setResult(m_unstake_result_label, tr("There is nothing to withdraw right now."), true);
}

void StakingPage::onClaimUnbonded()
{
    if (!m_wallet_model) return;
    if (confirm(tr("Claim unbonded stake?"), tr("Every unbonding amount whose wait is over moves to a fresh address of this wallet, as a normal incoming payment, minus the network fee.")) != QMessageBox::Yes) return;
    m_claim_button->setEnabled(false);
    bool ok = false;
    QString error;
    const UniValue result = callRpc("claimunbonded", UniValue(UniValue::VARR), ok, error, true);
    if (!ok) {
        // Turned back on here only for a failure. After a success it stays off until
        // updateUnbonding sets it from a new reading, so the same amounts are not claimed twice.
        m_claim_button->setEnabled(true);
        setResult(m_unstake_result_label, tr("Could not claim: %1").arg(error), true);
        return;
    }
    setResult(m_unstake_result_label, staking::ClaimResultText(result, RudezuUnits::PeggedAssetNameCopy()), false);
    setStatus(tr("Unbonded stake claimed. It is spendable once the transaction confirms."), false);
    refresh();
}

void StakingPage::onUnstakeBump()
{
    if (!m_wallet_model) return;
    if (confirm(tr("Speed up the withdrawal?"), tr("The withdrawal waiting to confirm will be re-sent with a higher network fee, so it is picked up sooner.\n\nIt goes to the same place for the same amount, less the extra fee. The original is replaced, not repeated — only one of the two can ever confirm.")) != QMessageBox::Yes) return;
    m_unstake_bump_button->setEnabled(false);
    bool ok = false;
    QString error;
    const UniValue result = callRpc("bumpwithdrawstakefee", UniValue(UniValue::VARR), ok, error, true);
    // Turned back on in both cases, because updateStakedCoins changes whether this button is
    // visible but not whether it is enabled.
    m_unstake_bump_button->setEnabled(true);
    if (!ok) {
        setResult(m_unstake_result_label, tr("Could not speed up the withdrawal: %1").arg(error), true);
        return;
    }
    // Drops any style left on the label by an earlier result before the new text is set.
    m_unstake_result_label->setStyleSheet("");
    m_unstake_result_label->setText(staking::BumpResultText(result, RudezuUnits::PeggedAssetNameCopy()));
    setStatus(tr("Withdrawal re-sent with a higher fee."), false);
    refresh();
}
