// The interface over one wallet on an in-process confidential node: the
// transaction records (states, coinbase shape, unknown txids), coins by
// outpoint (unknown, conflicted and out-of-range ones give the default),
// abandoning an unknown txid, the try- operations while another thread
// holds the wallet lock, balances, the address book without change
// entries, locked coins, confidential destinations, a payment created,
// committed and bumped through it, and the signal handlers.
#include <test/util/wallet/wallet_node.h>

#include <interfaces/handler.h>
#include <interfaces/wallet.h>
#include <psbt.h>
#include <rpc/util.h>
#include <wallet/blind_plan.h>
#include <wallet/coincontrol.h>
#include <wallet/context.h>
#include <wallet/fees.h>
#include <wallet/spend_request.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <future>
#include <thread>

using namespace wallet;
using namespace wallet_test;

namespace {

// Drives a wallet through interfaces::Wallet and compares the answers with the state of the wallet
// and node beneath it. SetUp wraps the base class's m_wallet, so tests can change that wallet
// directly and then read the effect through m_iface. Known plants a transaction in a chosen state
// without involving the node, while Fund supplies real coins for the tests that spend.
// WhileLockHeld occupies the wallet lock from a second thread. Many tests fill output arguments
// with odd values before a call, to tell an argument that was written from one left alone.
class WalletInterfaceTest : public WalletNodeTest
{
protected:
    WalletContext m_context;
    std::unique_ptr<interfaces::Wallet> m_iface;

    void SetUp() override
    {
        WalletNodeTest::SetUp();
        // The context must name the chain and the arguments before MakeWallet receives it.
        m_context.chain = &m_node->Chain();
        m_context.args = &g_args;
        m_iface = interfaces::MakeWallet(m_context, m_wallet);
        ASSERT_TRUE(m_iface);
    }
    void TearDown() override
    {
        // The interface works on the wallet and the node's chain, so it is dropped before the base
        // class takes them down.
        m_iface.reset();
        WalletNodeTest::TearDown();
    }

    /** A transaction paying the wallet, known to it in state. */
    uint256 Known(const TxState& state, std::vector<COutPoint> inputs = {OutsideOutpoint()})
    {
        const CTransaction tx = MakeTx(inputs, {{NewScript(*m_wallet), 5 * COIN, m_pegged}}, 1000);
        // The state is taken as given: a transaction recorded as in the mempool need not be in the
        // node's pool. The 1234 is the time that the status later reports as received.
        LoadTx(*m_wallet, tx, state, 1234);
        return tx.GetHash();
    }

    /** Runs body while another thread holds the wallet lock. */
    template <typename Body>
    void WhileLockHeld(Body body)
    {
        // held reports that the other thread has the lock, and release lets it go. Waiting for
        // held before running body rules out that body gets to the lock first.
        std::promise<void> held, release;
        // The lock has to be held by another thread, since a try on the owning thread would not
        // show contention. The thread is joined only after body, so body must return normally.
        std::thread holder([&] {
            std::lock_guard lock(m_wallet->m_wallet_mutex);
            held.set_value();
            release.get_future().wait();
        });
        held.get_future().wait();
        body();
        release.set_value();
        holder.join();
    }
};

TEST_F(WalletInterfaceTest, StatusFollowsTheTransactionState)
{
    const int height = m_node->Height();
    // Only states tied to a block have a height; the others report INT_MAX. A conflicted
    // transaction gives the height of the conflicting block, and its negative depth is what sets
    // it apart from a confirmed one.
    const struct {
        const char* name;
        TxState state;
        int block_height;
        bool abandoned;
        bool negative_depth;
    } cases[] = {
        {"confirmed", TxStateConfirmed(m_node->TipHash(), height, 1), height, false, false},
        {"conflicted", TxStateConflicted(m_node->TipHash(), height), height, false, true},
        {"in mempool", TxStateInMempool(), INT_MAX, false, false},
        {"abandoned", TxStateInactive(true), INT_MAX, true, false},
        {"inactive", TxStateInactive(false), INT_MAX, false, false},
    };
    int64_t tip_time = 0;
    ASSERT_TRUE(m_node->Chain().findBlock(m_node->TipHash(), interfaces::FoundBlock().time(tip_time)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint256 txid = Known(c.state);
        interfaces::WalletTxStatus status;
        int num_blocks = -7;
        int64_t block_time = -7;
        ASSERT_TRUE(m_iface->tryGetTxStatus(txid, status, num_blocks, block_time));
        // The block count and time describe the tip and not the transaction, so they are the same
        // for all states.
        EXPECT_EQ(num_blocks, height);
        EXPECT_EQ(block_time, tip_time);
        EXPECT_EQ(status.block_height, c.block_height);
        EXPECT_EQ(status.is_abandoned, c.abandoned);
        EXPECT_EQ(status.depth_in_main_chain < 0, c.negative_depth);
        EXPECT_EQ(status.is_in_main_chain, status.depth_in_main_chain > 0);
        EXPECT_EQ(status.time_received, 1234u);
        EXPECT_FALSE(status.is_coinbase);
        EXPECT_TRUE(status.refusal_reason.empty());

        interfaces::WalletTxStatus details_status;
        // The form starts with an entry so that the empty result below shows it was replaced and
        // not just left alone.
        interfaces::WalletOrderForm order_form{{"x", "y"}};
        bool in_mempool = false;
        int details_blocks = -7;
        const interfaces::WalletTxSummary summary = m_iface->getWalletTxDetails(txid, details_status, order_form, in_mempool, details_blocks);
        EXPECT_EQ(summary.tx->GetHash(), txid);
        EXPECT_TRUE(order_form.empty());
        EXPECT_EQ(in_mempool, std::holds_alternative<TxStateInMempool>(c.state));
        EXPECT_EQ(details_blocks, height);
        EXPECT_EQ(details_status.block_height, c.block_height);
    }
}

TEST_F(WalletInterfaceTest, RefusalReachesTheStatusUntilCleared)
{
    const uint256 txid = Known(TxStateInactive(false));
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        // The refusal is set by hand on the wallet's record; its second field is the one reported
        // as inputs_released. Clearing the record must bring both status fields back to their
        // defaults.
        m_wallet->mapWallet.at(txid).m_refusal = TxRefusal{"bad-txns-inputs-missingorspent", true};
    }
    interfaces::WalletTxStatus status;
    int blocks;
    int64_t time;
    ASSERT_TRUE(m_iface->tryGetTxStatus(txid, status, blocks, time));
    EXPECT_EQ(status.refusal_reason, "bad-txns-inputs-missingorspent");
    EXPECT_TRUE(status.inputs_released);
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->mapWallet.at(txid).m_refusal.reset();
    }
    ASSERT_TRUE(m_iface->tryGetTxStatus(txid, status, blocks, time));
    EXPECT_TRUE(status.refusal_reason.empty());
    EXPECT_FALSE(status.inputs_released);
}

TEST_F(WalletInterfaceTest, SummaryListsEveryInputAndOutput)
{
    const auto coin = Fund(7 * COIN);
    const interfaces::WalletTxSummary s = m_iface->getWalletTx(coin.first.hash);
    ASSERT_TRUE(s.tx);
    const size_t n_in = s.tx->vin.size(), n_out = s.tx->vout.size();
    // These lists run parallel to the inputs, and those below to the outputs. A caller uses one
    // index for all of them, so a single shorter list would be read past its end.
    for (size_t size : {s.txin_is_mine.size(), s.txin_issuance_amounts.size(), s.txin_issuance_assets.size(), s.txin_token_amounts.size(),
                        s.txin_tokens.size()}) {
        EXPECT_EQ(size, n_in);
    }
    for (size_t size : {s.txout_is_mine.size(), s.txout_is_change.size(), s.txout_address.size(), s.txout_address_is_mine.size(),
                        s.txout_amounts.size(), s.txout_assets.size()}) {
        EXPECT_EQ(size, n_out);
    }
    for (size_t i = 0; i < n_in; ++i) {
        // An input without an issuance is marked by -1 and a null asset, which keeps it apart from
        // an amount of 0.
        EXPECT_EQ(s.txin_issuance_amounts[i], -1);
        EXPECT_TRUE(s.txin_issuance_assets[i].IsNull());
        EXPECT_EQ(s.txin_token_amounts[i], -1);
        EXPECT_TRUE(s.txin_tokens[i].IsNull());
    }
    EXPECT_EQ(s.txout_is_mine[0], ISMINE_SPENDABLE);
    EXPECT_EQ(s.txout_address_is_mine[0], ISMINE_SPENDABLE);
    EXPECT_EQ(s.txout_amounts[0], 7 * COIN);
    EXPECT_EQ(s.txout_assets[0], m_pegged);
    EXPECT_EQ(s.credit.at(m_pegged), 7 * COIN);
    EXPECT_FALSE(s.is_coinbase);
    EXPECT_FALSE(s.spends_stake_output);
    // The faucet's fee output has no destination.
    bool fee_output_seen = false;
    for (size_t i = 0; i < n_out; ++i) {
        // An empty script marks a fee output, which pays nobody and so has neither an address nor
        // an owner.
        if (!s.tx->vout[i].scriptPubKey.empty()) continue;
        fee_output_seen = true;
        EXPECT_TRUE(std::holds_alternative<CNoDestination>(s.txout_address[i]));
        EXPECT_EQ(s.txout_address_is_mine[i], ISMINE_NO);
    }
    EXPECT_TRUE(fee_output_seen);

    const auto all = m_iface->getWalletTxs();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].tx->GetHash(), coin.first.hash);
}

TEST_F(WalletInterfaceTest, CoinbaseShapeNeedsExactlyOneNullInput)
{
    // A coinbase has a single input with a null outpoint. The second transaction has such an input
    // next to an ordinary one, so a check of the first input alone would take it for a coinbase.
    const uint256 lone = Known(TxStateInMempool(), {COutPoint()});
    const uint256 pair = Known(TxStateInMempool(), {COutPoint(), OutsideOutpoint()});
    interfaces::WalletTxStatus status;
    int blocks;
    int64_t time;
    EXPECT_TRUE(m_iface->getWalletTx(lone).is_coinbase);
    ASSERT_TRUE(m_iface->tryGetTxStatus(lone, status, blocks, time));
    EXPECT_TRUE(status.is_coinbase);
    EXPECT_FALSE(m_iface->getWalletTx(pair).is_coinbase);
    ASSERT_TRUE(m_iface->tryGetTxStatus(pair, status, blocks, time));
    EXPECT_FALSE(status.is_coinbase);
}

TEST_F(WalletInterfaceTest, UnknownTxidsGiveEmptyAnswers)
{
    const uint256 unknown = GetRandHash();
    EXPECT_EQ(m_iface->getTx(unknown), nullptr);
    const interfaces::WalletTxSummary empty = m_iface->getWalletTx(unknown);
    EXPECT_EQ(empty.tx, nullptr);
    EXPECT_TRUE(empty.txin_is_mine.empty());
    EXPECT_TRUE(empty.txout_amounts.empty());
    EXPECT_TRUE(empty.credit.empty());
    EXPECT_TRUE(empty.value_map.empty());
    EXPECT_EQ(empty.time, 0);
    EXPECT_FALSE(empty.is_coinbase);
    EXPECT_FALSE(empty.spends_stake_output);

    interfaces::WalletTxStatus status;
    // The odd starting values show that a failed lookup writes to none of its outputs; a caller
    // may go on showing what it had before.
    status.block_height = 42;
    int blocks = -7;
    int64_t time = -7;
    EXPECT_FALSE(m_iface->tryGetTxStatus(unknown, status, blocks, time));
    EXPECT_EQ(status.block_height, 42);
    EXPECT_EQ(blocks, -7);
    EXPECT_EQ(time, -7);

    interfaces::WalletOrderForm order_form{{"k", "v"}};
    bool in_mempool = true;
    // The details lookup has no success flag, so the null tx in the summary is the sign of an
    // unknown txid.
    EXPECT_EQ(m_iface->getWalletTxDetails(unknown, status, order_form, in_mempool, blocks).tx, nullptr);
    EXPECT_EQ(order_form.size(), 1u) << "outputs untouched";
    EXPECT_TRUE(in_mempool);

    // The wallet itself treats an unknown txid as a broken invariant.
    EXPECT_FALSE(m_iface->abandonTransaction(unknown));
    EXPECT_FALSE(m_iface->transactionCanBeAbandoned(unknown));
}

TEST_F(WalletInterfaceTest, CoinsByOutpoint)
{
    const auto coin = Fund(3 * COIN);
    const uint256 conflicted = Known(TxStateConflicted(m_node->TipHash(), m_node->Height()));
    // The answers come in the order asked, one per outpoint: a real coin, an index past the
    // outputs, an unknown transaction and a conflicted one. The last three keep their places with
    // default entries, so a caller can match answers to requests by index.
    const auto coins = m_iface->getCoins({coin.first, COutPoint(coin.first.hash, 1000), COutPoint(GetRandHash(), 0), COutPoint(conflicted, 0)});
    ASSERT_EQ(coins.size(), 4u);
    EXPECT_EQ(coins[0].txout, coin.second);
    EXPECT_EQ(coins[0].depth_in_main_chain, 1);
    EXPECT_FALSE(coins[0].is_spent);
    EXPECT_GT(coins[0].time, 0);
    for (size_t i : {1, 2, 3}) {
        SCOPED_TRACE(i);
        // A depth of -1 marks a default entry. Since is_spent is false there as well, it cannot be
        // used to tell that the coin exists.
        EXPECT_EQ(coins[i].depth_in_main_chain, -1);
        EXPECT_EQ(coins[i].time, 0);
        EXPECT_FALSE(coins[i].is_spent);
        EXPECT_TRUE(coins[i].txout.IsNull() || coins[i].txout == CTxOut());
    }

    // The coins are grouped by destination. The conflicted receipt also pays the wallet, but it
    // must not be listed, so exactly one entry remains.
    const auto listed = m_iface->listCoins();
    size_t count = 0;
    for (const auto& [dest, entries] : listed) {
        for (const auto& [outpoint, out] : entries) {
            ++count;
            EXPECT_EQ(outpoint, coin.first);
            EXPECT_EQ(out.txout, coin.second);
            EXPECT_EQ(out.depth_in_main_chain, 1);
        }
    }
    EXPECT_EQ(count, 1u);
}

TEST_F(WalletInterfaceTest, TryOperationsGiveUpWhileTheLockIsHeld)
{
    const auto coin = Fund(2 * COIN);
    WhileLockHeld([&] {
        // With the lock taken, the call must return false at once instead of waiting; a call that
        // waited would never return, because the holder is released only after this body.
        interfaces::WalletTxStatus status;
        status.block_height = 42;
        int blocks = -7;
        int64_t time = -7;
        EXPECT_FALSE(m_iface->tryGetTxStatus(coin.first.hash, status, blocks, time));
        EXPECT_EQ(status.block_height, 42);
        EXPECT_EQ(blocks, -7);
        EXPECT_EQ(time, -7);
        interfaces::WalletBalances balances;
        balances.have_watch_only = true;
        uint256 hash = uint256::ONE;
        EXPECT_FALSE(m_iface->tryGetBalances(balances, hash));
        EXPECT_TRUE(balances.have_watch_only);
        EXPECT_EQ(hash, uint256::ONE);
    });
    // The same request succeeds once the lock is free, so the refusal above was due to the lock
    // and not to the wallet's contents.
    interfaces::WalletBalances balances;
    uint256 hash;
    ASSERT_TRUE(m_iface->tryGetBalances(balances, hash));
    EXPECT_EQ(hash, m_node->TipHash());
    EXPECT_EQ(balances.balance.at(m_pegged), 2 * COIN);
}

TEST_F(WalletInterfaceTest, BalancesWithoutLegacyManagerHaveNoWatchOnlyPart)
{
    Fund(4 * COIN);
    const interfaces::WalletBalances balances = m_iface->getBalances();
    EXPECT_EQ(balances.balance.at(m_pegged), 4 * COIN);
    EXPECT_FALSE(balances.have_watch_only);
    EXPECT_TRUE(balances.watch_only_balance.empty());
    EXPECT_TRUE(balances.unconfirmed_watch_only_balance.empty());
    EXPECT_TRUE(balances.immature_watch_only_balance.empty());
    // The short form must agree with the balance field of the full answer.
    EXPECT_EQ(m_iface->getBalance(), balances.balance);
    EXPECT_FALSE(m_iface->haveWatchOnly());
    EXPECT_EQ(m_iface->getAvailableBalance(CCoinControl()).at(m_pegged), 4 * COIN);
}

TEST_F(WalletInterfaceTest, AddressBookWithoutChangeEntries)
{
    CTxDestination labelled, change;
    ASSERT_TRUE(m_iface->getNewDestination(OutputType::BECH32, "shop", labelled, /*add_blinding_key=*/false));
    // This address also belongs to the wallet, but it was taken from a script and never given a
    // label.
    ASSERT_TRUE(ExtractDestination(NewScript(*m_wallet), change));
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->m_address_book[change]; // made implicitly: counts as change
    }
    const auto addresses = m_iface->getAddresses();
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(addresses[0].dest, labelled);
    EXPECT_EQ(addresses[0].name, "shop");
    EXPECT_EQ(addresses[0].is_mine, ISMINE_SPENDABLE);

    // The preset values show that a lookup which finds only change returns false and leaves the
    // name, owner and purpose as they were.
    std::string name = "untouched", purpose = "untouched";
    OwnershipClass mine = ISMINE_WATCH_ONLY;
    EXPECT_FALSE(m_iface->getAddress(change, &name, &mine, &purpose));
    EXPECT_EQ(name, "untouched");
    EXPECT_EQ(purpose, "untouched");
    EXPECT_EQ(mine, ISMINE_WATCH_ONLY);
    EXPECT_TRUE(m_iface->getAddress(labelled, &name, nullptr, &purpose));
    EXPECT_EQ(name, "shop");
    EXPECT_EQ(purpose, "receive");
    // Each output argument may be null, so a caller can ask just whether the address is known.
    EXPECT_TRUE(m_iface->getAddress(labelled, nullptr, nullptr, nullptr));
    EXPECT_TRUE(m_iface->isSpendable(labelled));
    EXPECT_FALSE(m_iface->isSpendable(CTxDestination(WitnessV0KeyHash())));
}

TEST_F(WalletInterfaceTest, ConfidentialDestinationsCarryABlindingKey)
{
    CTxDestination plain, confidential;
    // The last argument alone decides whether the address carries a blinding key; the type is the
    // same in both calls.
    ASSERT_TRUE(m_iface->getNewDestination(OutputType::BECH32, "", plain, false));
    ASSERT_TRUE(m_iface->getNewDestination(OutputType::BECH32, "", confidential, true));
    EXPECT_FALSE(IsBlindedDestination(plain));
    EXPECT_TRUE(IsBlindedDestination(confidential));
    EXPECT_TRUE(m_iface->taprootEnabled());
    EXPECT_FALSE(m_iface->isLegacy());
    EXPECT_TRUE(m_iface->canGetAddresses());
    EXPECT_FALSE(m_iface->privateKeysDisabled());
    EXPECT_EQ(m_iface->getWalletName(), "w");
    EXPECT_EQ(m_iface->wallet(), m_wallet.get());
}

TEST_F(WalletInterfaceTest, LockedCoins)
{
    // Counts the lock records in the database itself, so a lock kept only in memory is not seen. A
    // key starts with its type as a string, with one length byte in front, which is why the
    // comparison begins at the second byte.
    const auto stored = [&] {
        size_t n = 0;
        const std::string type = "lockedutxo";
        for (const auto& [key, value] : ReadAllRecords(m_wallet->GetDatabase())) {
            if (key.size() > type.size() && std::equal(type.begin(), type.end(), key.begin() + 1)) ++n;
        }
        return n;
    };
    // Neither outpoint belongs to a coin of the wallet; a lock is kept by outpoint alone.
    const COutPoint in_memory(GetRandHash(), 1), written(GetRandHash(), 2);
    EXPECT_TRUE(m_iface->lockCoin(in_memory, /*write_to_db=*/false));
    EXPECT_EQ(stored(), 0u) << "a lock in memory only";
    EXPECT_TRUE(m_iface->lockCoin(written, /*write_to_db=*/true));
    EXPECT_EQ(stored(), 1u);
    EXPECT_TRUE(m_iface->isLockedCoin(in_memory));
    std::vector<COutPoint> locked;
    m_iface->listLockedCoins(locked);
    EXPECT_EQ(locked.size(), 2u);
    EXPECT_TRUE(m_iface->unlockCoin(in_memory));
    // Unlocking takes no database argument, yet it must also remove the stored record, or the lock
    // would be back when the wallet is next loaded.
    EXPECT_TRUE(m_iface->unlockCoin(written));
    EXPECT_FALSE(m_iface->isLockedCoin(written));
    EXPECT_EQ(stored(), 0u);
}

TEST_F(WalletInterfaceTest, CreateCommitAndBumpAPayment)
{
    const auto coin = Fund(10 * COIN);
    CCoinControl cc;
    {
        // Explicit change keeps the payment explicit, so it can be bumped.
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        CTxDestination change;
        bilingual_str error;
        ASSERT_TRUE(m_wallet->GetNewChangeDestination(OutputType::BECH32, change, error, /*add_blinding_key=*/false));
        cc.m_change_destinations[m_pegged] = change;
    }
    std::vector<uint256> changed;
    // The returned handler keeps the subscription alive, so it is held in a variable until the
    // test ends.
    auto handler = m_iface->handleTransactionChanged([&](const uint256& txid, ChangeType) { changed.push_back(txid); });

    int change_pos = -1;
    CAmount fee = 0;
    bilingual_str error;
    const std::vector<WalletRecipient> recipients{{ForeignScript(), 1 * COIN, m_pegged, CPubKey(), false}};
    // The wallet has 10 coins, so a payment of 100 must return null with a text, before the same
    // arguments are used for one that succeeds.
    EXPECT_FALSE(m_iface->createTransaction({{ForeignScript(), 100 * COIN, m_pegged, CPubKey(), false}}, cc, true, change_pos, fee, nullptr,
                                            error));
    EXPECT_EQ(error.untranslated, "Insufficient funds");
    error = {};
    // The position is also an output, so it is set back to -1 in case the failed attempt changed
    // it.
    change_pos = -1;
    const SharedTransaction tx = m_iface->createTransaction(recipients, cc, /*sign=*/true, change_pos, fee, nullptr, error);
    ASSERT_TRUE(tx) << error.untranslated;
    EXPECT_GT(fee, 0);
    EXPECT_EQ(m_iface->getRequiredFee(1000), GetRequiredFee(*m_wallet, 1000));
    // Committing records the transaction with the caller's notes and order form and hands it to
    // the node, which is why the pool and the change signal are checked straight after.
    m_iface->commitTransaction(tx, {{"comment", "rent"}}, {{"Message", "hi"}}, nullptr);
    ASSERT_TRUE(m_node->InMempool(tx->GetHash()));
    EXPECT_NE(std::find(changed.begin(), changed.end(), tx->GetHash()), changed.end());

    interfaces::WalletTxStatus status;
    interfaces::WalletOrderForm order_form;
    bool in_mempool = false;
    int blocks = 0;
    const interfaces::WalletTxSummary summary = m_iface->getWalletTxDetails(tx->GetHash(), status, order_form, in_mempool, blocks);
    EXPECT_TRUE(in_mempool);
    EXPECT_EQ(status.block_height, INT_MAX);
    EXPECT_EQ(order_form, (interfaces::WalletOrderForm{{"Message", "hi"}}));
    EXPECT_EQ(summary.value_map.at("comment"), "rent");
    // The debit is the whole coin that was spent, 10 and not the 1 paid, because the change counts
    // as a credit.
    EXPECT_EQ(summary.debit.at(m_pegged), 10 * COIN);
    // The coin counts as spent as soon as the payment is committed, without waiting for a block.
    EXPECT_TRUE(m_iface->getCoins({coin.first})[0].is_spent);

    ASSERT_TRUE(m_iface->transactionCanBeBumped(tx->GetHash())) << m_iface->getBumpFeeRefusal(tx->GetHash()).untranslated;
    EXPECT_TRUE(m_iface->getBumpFeeRefusal(tx->GetHash()).empty());
    std::vector<bilingual_str> errors;
    CAmount old_fee = 0, new_fee = 0;
    CMutableTransaction mtx;
    // Bumping takes three steps in a fixed order: the replacement is created unsigned, then
    // signed, then committed. The old fee comes back with the new one, so a caller can show both
    // before signing.
    ASSERT_TRUE(m_iface->createBumpTransaction(tx->GetHash(), CCoinControl(), errors, old_fee, new_fee, mtx));
    EXPECT_EQ(old_fee, fee);
    EXPECT_GT(new_fee, old_fee);
    ASSERT_TRUE(m_iface->signBumpTransaction(mtx));
    uint256 bumped;
    // The replacement is moved into the call, so mtx must not be used afterwards; the new txid
    // comes back in bumped.
    ASSERT_TRUE(m_iface->commitBumpTransaction(tx->GetHash(), std::move(mtx), errors, bumped));
    EXPECT_TRUE(m_node->InMempool(bumped));
    EXPECT_FALSE(m_node->InMempool(tx->GetHash()));
    EXPECT_FALSE(m_iface->transactionCanBeBumped(tx->GetHash())) << "already bumped";
}

TEST_F(WalletInterfaceTest, FillPsbtCountsTheInputsItSigned)
{
    const auto coin = Fund(3 * COIN);
    const CAmount fee = 20'000;
    CMutableTransaction mtx;
    mtx.nVersion = 2;
    // A sequence of 0xfffffffd signals that the transaction may be replaced.
    mtx.vin.emplace_back(coin.first, CScript(), 0xfffffffd);
    mtx.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(3 * COIN - fee), ForeignScript());
    // On this chain the fee is an output of its own with an empty script. The two outputs, 3 coins
    // less 20,000 and 20,000, add up to the coin spent.
    mtx.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(fee), CScript());
    for (const bool with_counter : {true, false}) {
        SCOPED_TRACE(with_counter);
        // The PSBT is built anew on each pass, because the first pass leaves its input signed.
        PartiallySignedTx psbt(mtx, 2);
        // The counter starts at 99, so 1 shows it was set to the inputs signed, not added to. On
        // the pass with a null pointer it stays 99 and signing still completes.
        size_t n_signed = 99;
        bool complete = false;
        EXPECT_EQ(m_iface->fillPSBT(1 /* SIGHASH_ALL */, /*sign=*/true, /*bip32derivs=*/true, with_counter ? &n_signed : nullptr, psbt, complete),
                  TransactionError::OK);
        EXPECT_TRUE(complete);
        EXPECT_EQ(n_signed, with_counter ? 1u : 99u);
    }
}

TEST_F(WalletInterfaceTest, HandlersForwardUntilDisconnected)
{
    std::vector<std::pair<uint256, ChangeType>> changes;
    int statuses = 0;
    auto tx_handler = m_iface->handleTransactionChanged([&](const uint256& txid, ChangeType type) { changes.emplace_back(txid, type); });
    auto status_handler = m_iface->handleStatusChanged([&] { ++statuses; });
    // The signals are raised on the wallet directly, so what arrives can only have come through
    // the two handlers.
    m_wallet->NotifyTransactionChanged(uint256::ONE, CT_UPDATED);
    m_wallet->NotifyStatusChanged(m_wallet.get());
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], std::make_pair(uint256::ONE, CT_UPDATED));
    EXPECT_EQ(statuses, 1);
    // The two ways to end a subscription are each used once: an explicit disconnect, and
    // destroying the handler. The counts must then stay at one although both signals are raised
    // again.
    tx_handler->disconnect();
    status_handler.reset();
    m_wallet->NotifyTransactionChanged(uint256::ONE, CT_NEW);
    m_wallet->NotifyStatusChanged(m_wallet.get());
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(statuses, 1);
}

} // namespace
