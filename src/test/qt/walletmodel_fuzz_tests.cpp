// The wallet model's checks over random input: redistributeAmounts over
// random recipient lists, output plans and change positions (each case
// reads the right output or stops on the invariant check, never reads past
// the outputs); prepareSend over random recipient lists on a real funded
// wallet of the in-process node (the first failing check decides the
// status as the rules order them, and nothing is ever committed); and
// checkBalances over random balance maps (a change is announced exactly
// when some asset's amount differs, zero entries included as amounts, and
// the asset types are the assets held).
#include <qt/clientmodel.h>
#include <qt/preparedtransaction.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <test/qt/gui_wallets.h>
#include <test/qt/regtest_node.h>
#include <test/qt/wallet_node.h>
#include <test/qt/rpc_args.h>

#include <chainparams.h>
#include <random.h>
#include <util/check.h>
#include <wallet/coincontrol.h>

#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

namespace {

// A third of the draws (4 and 5) give an ordinary amount from 1 to 5 COIN. The rest sit on the
// edges: zero, a small negative, the top three values of the type, and its minimum. Two amounts
// from the top three overflow if they are plainly added.
CAmount RandomAmount(FastRandomContext& rng)
{
    switch (rng.randrange(6)) {
    case 0: return 0;
    case 1: return -static_cast<CAmount>(rng.randrange(COIN));
    case 2: return std::numeric_limits<CAmount>::max() - static_cast<CAmount>(rng.randrange(3));
    case 3: return std::numeric_limits<CAmount>::min();
    default: return static_cast<CAmount>(rng.randrange(5 * COIN)) + 1;
    }
}

// The list must not be empty. An asset listed twice is drawn twice as often.
CAsset RandomAsset(FastRandomContext& rng, const std::vector<CAsset>& assets)
{
    return assets[rng.randrange(assets.size())];
}

} // namespace

TEST(WalletModelFuzz, RedistributeAmountsReadsTheRightOutputOrStops)
{
    // The true argument makes the generator deterministic, so a failing round comes back in the
    // next run.
    FastRandomContext rng(true);
    const CAsset asset(uint256::ONE);
    for (int round = 0; round < 3000; ++round) {
        const int recipients = static_cast<int>(rng.randrange(5));
        QList<SendAssetsRecipient> list;
        for (int i = 0; i < recipients; ++i) {
            SendAssetsRecipient r;
            r.amount = RandomAmount(rng);
            r.asset = asset;
            list << r;
        }
        // 0 to 6 outputs against 0 to 4 recipients gives too few, just enough and surplus outputs.
        const int outputs = static_cast<int>(rng.randrange(7));
        CMutableTransaction tx;
        for (int i = 0; i < outputs; ++i) {
            CTxOut out;
            out.nAsset = CBlindableAsset(asset);
            // About half the outputs keep a null value, which must be reported as -1 further down.
            if ((rng.randrange(2) == 0)) out.nValue = CBlindableValue(static_cast<CAmount>(rng.randrange(COIN)));
            tx.vout.push_back(out);
        }
        std::vector<CAmount> plan;
        // An empty plan means the amounts come from the transaction's outputs. That happens in
        // half the rounds, plus those where the planned count is 0.
        if ((rng.randrange(2) == 0)) {
            const int planned = static_cast<int>(rng.randrange(7));
            for (int i = 0; i < planned; ++i) plan.push_back(static_cast<CAmount>(rng.randrange(COIN)));
        }
        // Ranges from -1 (no change output) to 6, so it may also point past the last output, where
        // nothing is skipped.
        const int change_pos = static_cast<int>(rng.randrange(8)) - 1;
        PreparedTransaction prepared(list);
        // One round in eight leaves the transaction unset. Only a plan can then supply amounts to
        // a non-empty list.
        if (rng.randrange(8) != 0) prepared.setTransaction(MakeTransactionRef(tx));
        const bool with_tx = prepared.transaction() != nullptr;
        // Only the invariant's own exception is accepted; another type escapes and fails the test.
        try {
            prepared.redistributeAmounts(plan, change_pos);
        } catch (const NonFatalCheckError&) {
            // Stopped on the invariant: some recipient had no output to read.
            continue;
        }
        // It went through: each recipient read its own output in order.
        const QList<SendAssetsRecipient> result = prepared.recipients();
        ASSERT_EQ(result.size(), recipients);
        // Walks the outputs in recipient order and steps over the change. With change_pos 1 and
        // three recipients, the indexes read are 0, 2 and 3, so four entries are needed.
        int index = 0;
        for (const SendAssetsRecipient& r : result) {
            if (index == change_pos) ++index;
            if (!plan.empty()) {
                // Must be an ASSERT: it ends the test before the next line would index past the
                // plan. The outputs are guarded the same way below.
                ASSERT_LT(index, static_cast<int>(plan.size()));
                EXPECT_EQ(r.amount, plan[index]);
            } else {
                ASSERT_TRUE(with_tx);
                ASSERT_LT(index, outputs);
                const CBlindableValue& value = tx.vout[index].nValue;
                EXPECT_EQ(r.amount, value.IsNull() ? -1 : value.GetAmount());
            }
            ++index;
        }
    }
}

TEST(WalletModelFuzz, PrepareSendChecksAndCheckBalancesOverRandomInput)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    // Registered before the model and the spy exist, so that balances can travel as a signal
    // argument.
    qRegisterMetaType<interfaces::WalletBalances>();
    WalletRegtestNode node;
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    ClientModel client(node.Node(), nullptr);
    WalletController controller(client, nullptr, nullptr);
    ASSERT_TRUE(CreateWallets(node, controller, {"payer", "payee"}));
    WalletModel* model = ControllerModel(controller, "payer");
    ASSERT_TRUE(model);
    // A coinbase needs 100 more blocks before it can be spent, so 101 blocks leave the first one
    // spendable.
    node.Rpc("generatetoaddress", Args({101, node.WalletRpc("payer", "getnewaddress")}));
    // The wallet catches up asynchronously. Without this wait the count compared after the sends
    // could still be growing.
    ASSERT_TRUE(ProcessEventsUntil([&] { return node.WalletRpc("payer", "getwalletinfo")["txcount"].getInt<int>() == 101; }));
    const int tx_count = 101;

    std::vector<QString> addresses;
    for (int i = 0; i < 4; ++i) addresses.push_back(QString::fromStdString(node.WalletRpc("payee", "getnewaddress").get_str()));
    // Two entries are near misses, a good address with its last character cut and one with a
    // character added.
    const std::vector<QString> bad{"", "nonsense", addresses[0].left(addresses[0].size() - 1), addresses[0] + "x", "\xc3\xbc"};
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    // The pegged asset is listed twice so that half the draws pick it. This test issues neither of
    // the other two.
    const std::vector<CAsset> assets{pegged, pegged, CAsset(uint256::ONE), CAsset(uint256S("ab"))};
    FastRandomContext rng(true);
    const wallet::CCoinControl coin_control;
    for (int round = 0; round < 300; ++round) {
        QList<SendAssetsRecipient> list;
        const int n = static_cast<int>(rng.randrange(5));
        for (int i = 0; i < n; ++i) {
            SendAssetsRecipient r;
            // With one address in five bad and about half the amounts not positive, a recipient
            // passes both checks about 0.4 of the time. A list of four passes in roughly one round
            // in forty, hence the many rounds.
            r.address = rng.randrange(5) == 0 ? bad[rng.randrange(bad.size())] : addresses[rng.randrange(addresses.size())];
            r.amount = RandomAmount(rng);
            r.asset = RandomAsset(rng, assets);
            r.subtract_fee = rng.randrange(4) == 0;
            list << r;
        }
        // The checks' order: per recipient, the address, then the amount;
        // then a repeated address.
        std::optional<WalletModel::SendStatus> expected;
        // Collects distinct addresses; fewer of them than recipients means a repeat.
        QSet<QString> seen;
        for (const SendAssetsRecipient& r : list) {
            // Asks the model itself, so this loop tests the order of the checks and not the
            // address rules. A first recipient with amount 0 followed by one with a bad address
            // gives AmountNotPositive, because the first is judged fully before the second.
            if (!model->validateAddress(r.address)) {
                expected = WalletModel::AddressInvalid;
                break;
            }
            if (r.amount <= 0) {
                expected = WalletModel::AmountNotPositive;
                break;
            }
            seen.insert(r.address);
        }
        // Holds only if the loop ran to its end: after a break, the set lacks the remaining
        // recipients and its size says nothing.
        if (!expected && seen.size() < list.size()) expected = WalletModel::AddressRepeated;
        // An empty list runs no check above, yet its result is fixed, so it is set here. This also
        // keeps it out of the branch that demands a transaction and a fee.
        if (list.empty()) expected = WalletModel::Ok;
        PreparedTransaction prepared(list);
        const WalletModel::SendResult result = model->prepareSend(prepared, nullptr, coin_control);
        if (expected) {
            EXPECT_EQ(result.status, *expected) << "round " << round;
        } else {
            // Once the input checks pass, the outcome depends on the wallet's coins, the asset and
            // the fee, so a set of statuses is accepted.
            EXPECT_TRUE(result.status == WalletModel::Ok || result.status == WalletModel::BalanceTooLow ||
                        result.status == WalletModel::BalanceTooLowWithFee || result.status == WalletModel::CreationFailed ||
                        result.status == WalletModel::FeeAboveMaximum)
                << "round " << round << " status " << result.status;
            if (result.status == WalletModel::Ok) {
                ASSERT_TRUE(prepared.transaction());
                EXPECT_GT(prepared.fee(), 0);
            }
        }
    }
    // Preparing never commits.
    EXPECT_EQ(node.WalletRpc("payer", "getwalletinfo")["txcount"].getInt<int>(), tx_count);
    EXPECT_EQ(node.Rpc("getmempoolinfo")["size"].getInt<int>(), 0);

    // checkBalances: announced exactly when the maps differ; the types are
    // the assets with a trusted or unconfirmed amount other than 0.
    QSignalSpy changed(model, &WalletModel::balanceChanged);
    for (int round = 0; round < 2000; ++round) {
        interfaces::WalletBalances b;
        // The two other watch-only maps, unconfirmed and immature, stay empty in b but are still
        // compared below.
        AssetAmountMap* maps[] = {&b.balance, &b.unconfirmed_balance, &b.immature_balance, &b.watch_only_balance};
        for (AssetAmountMap* map : maps) {
            const int entries = static_cast<int>(rng.randrange(3));
            // Assigns rather than adds, so a second draw of the same asset replaces the first.
            // Half the entries are a deliberate zero.
            for (int i = 0; i < entries; ++i) (*map)[RandomAsset(rng, assets)] = (rng.randrange(2) == 0) ? 0 : RandomAmount(rng);
        }
        // A copy taken before the call, since checkBalances may replace the cached balances.
        const interfaces::WalletBalances before = model->getCachedBalances();
        const bool differ = before.balance != b.balance || before.unconfirmed_balance != b.unconfirmed_balance ||
                            before.immature_balance != b.immature_balance || before.watch_only_balance != b.watch_only_balance ||
                            before.unconfirmed_watch_only_balance != b.unconfirmed_watch_only_balance ||
                            before.immature_watch_only_balance != b.immature_watch_only_balance;
        const int signals_before = changed.count();
        model->checkBalances(b);
        EXPECT_EQ(changed.count() - signals_before, differ ? 1 : 0) << "round " << round;
        // The same balances again must add no signal, which shows that the first call stored what
        // it announced.
        model->checkBalances(b);
        EXPECT_EQ(changed.count() - signals_before, differ ? 1 : 0) << "round " << round;
        if (differ) {
            AssetAmountMap sums = b.balance;
            // Saturates because amounts near the type's limits would overflow in a plain sum. An
            // asset missing from the trusted map starts at 0.
            for (const auto& [asset, amount] : b.unconfirmed_balance) sums[asset] = SaturatingAdd(sums[asset], amount);
            std::set<CAsset> held;
            for (const auto& [asset, amount] : sums) {
                // The sum decides, not its parts: 5 trusted and -5 unconfirmed give 0, and the
                // asset is not held. Immature and watch-only amounts play no part.
                if (amount != 0) held.insert(asset);
            }
            EXPECT_EQ(model->assetTypes(), held) << "round " << round;
        }
    }
}
