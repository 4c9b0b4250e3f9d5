// The staking commands on a descriptor wallet (SQLite) and a legacy wallet
// (Berkeley DB), each a real file in a temporary directory, following an
// in-process confidential node: staking outputs paid by the node's faucet
// in transactions that also pay the wallet, confirmed in mined blocks, and
// the wallet's own staking spends accepted by the node's mempool. The
// proof-of-stake switch is on only while a command runs, so the node's
// blocks are those of the confidential chain.
#include <test/primitives/robustness.h>
#include <test/util/pos_settings_snapshot.h>
#include <test/util/rpc/rpc_test_setup.h>
#include <test/util/wallet/node_fixture.h>
#include <test/util/wallet/tracking.h>
#include <test/util/wallet/wallet_fixture.h>
#include <test/util/wallet/wallet_test_util.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <key.h>
#include <pos/pot_claims.h>
#include <pos/stake_records.h>
#include <pos/staking_script.h>
#include <primitives/chainmode.h>
#include <rpc/pos_util.h>
#include <rpc/server.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <policy/policy.h>
#include <txmempool.h>
#include <util/strencodings.h>
#include <validation_scripts.h>
#include <wallet/context.h>
#include <wallet/rpc/parent_destination.h>
#include <wallet/rpc/staking.h>
#include <wallet/rpc/wallet.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

namespace {

using wallet::DatabaseFormat;

template <typename... T>
UniValue Args(T&&... args)
{
    UniValue params(UniValue::VARR);
    (params.push_back(UniValue(std::forward<T>(args))), ...);
    return params;
}

class StakingRpcTest : public ::testing::TestWithParam<DatabaseFormat>
{
protected:
    std::unique_ptr<PosSettingsSnapshot> m_settings;
    std::unique_ptr<RpcTestSetup> m_setup;
    std::unique_ptr<wallet_test::TempDir> m_dir;
    std::unique_ptr<wallet_test::InProcessNode> m_node;
    wallet::WalletContext m_context;
    RPCCommandTable m_table;
    std::shared_ptr<wallet::CWallet> m_wallet;
    CAsset m_pegged;
    StakeRecordHooks m_hooks;

    /** Two-step unbonding from the first block (the chain's default). */
    virtual bool TwoStep() const { return false; }

    void SetUp() override
    {
        m_settings = std::make_unique<PosSettingsSnapshot>();
        // The confidential chain's blocks carry no proof of stake, so its
        // node judges staking spends under the first-generation rules: the
        // wallet signs them so too.
        m_hooks = g_stake_record_hooks;
        g_stake_record_hooks = StakeRecordHooks{};
        if (!TwoStep()) g_args.ForceSetArg("-posunbondheight", "0");
        g_args.ForceSetArg("-posunbonddepth", "3");
        m_setup = std::make_unique<RpcTestSetup>();
        m_dir = std::make_unique<wallet_test::TempDir>("korvane_staking");
        m_node = std::make_unique<wallet_test::InProcessNode>(wallet_test::NodeChain::CONFIDENTIAL);
        ASSERT_TRUE(m_node->Ok());
        g_con_pos = false;
        g_pos_unbonding = 2;
        g_pos_records_v2_height = 0;
        g_pos_min_stake = 0;
        m_pegged = Params().GetConsensus().pegged_asset;
        ASSERT_EQ(m_node->Mine(wallet_test::ForeignScript()).size(), 1u);
        m_context.chain = &m_node->Chain();
        m_context.args = &g_args;
        for (const CRPCCommand& command : wallet::GetWalletCommandTable()) m_table.appendCommand(command.m_name, &command);
        m_wallet = GetParam() == DatabaseFormat::SQLITE
                       ? wallet_test::MakeDescriptorWalletOn(&m_node->Chain(), m_dir->path(), "w", true)
                       : wallet_test::MakeLegacyWallet(&m_node->Chain(), m_dir->path(), "w", DatabaseFormat::BERKELEY);
        ASSERT_TRUE(m_wallet);
        {
            std::lock_guard lock(m_wallet->m_wallet_mutex);
            m_wallet->m_broadcast_transactions = true;
        }
        wallet_test::ListenToChain(m_wallet);
        ASSERT_TRUE(wallet::AddWallet(m_context, m_wallet));
    }
    void TearDown() override
    {
        for (const auto& wallet : wallet::GetWallets(m_context)) wallet::RemoveWallet(m_context, wallet, std::nullopt);
        if (m_wallet) m_wallet->m_chain_notifications_handler.reset();
        m_wallet.reset();
        m_node.reset();
        m_dir.reset();
        m_setup.reset();
        g_args.LockSettings([](util::Settings& settings) { 
            settings.forced_values.erase("posunbondheight");
            settings.forced_values.erase("posunbonddepth");
        });
        g_stake_record_hooks = m_hooks;
        m_settings.reset();
    }

    /** The command on the wallet's path with proof of stake switched as pos. */
    RpcOutcome Call(const std::string& method, const UniValue& params, bool pos = true)
    {
        JSONRPCRequest request;
        request.m_method = method;
        request.m_params = params;
        request.m_mode = JSONRPCRequest::Execute;
        request.m_uri = "/wallet/w";
        request.m_context = &m_context;
        g_con_pos = pos;
        RpcOutcome outcome = ExecuteRequest(m_table, request);
        g_con_pos = false;
        return outcome;
    }

    /** A fresh key of the wallet (its witness key-hash address). */
    CPubKey NewKey()
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        CTxDestination dest;
        bilingual_str error;
        EXPECT_TRUE(m_wallet->GetNewDestination(OutputType::BECH32, "", dest, error)) << error.untranslated;
        const auto* hash = std::get_if<WitnessV0KeyHash>(&dest);
        EXPECT_TRUE(hash);
        if (!hash) return {};
        const auto provider = m_wallet->GetSolvingProvider(GetScriptForDestination(dest));
        CPubKey key;
        EXPECT_TRUE(provider && provider->GetPubKey(CKeyHash(static_cast<const Blob160&>(*hash)), key));
        return key;
    }

    /** Pays script (and a coin of the wallet, so that it keeps the
     *  transaction) from the faucet; confirmed when mine. */
    CTransaction Fund(const CScript& script, CAmount amount, bool mine = true)
    {
        const auto tx = m_node->Pay({{script, amount, CPubKey()}, {wallet_test::NewScript(*m_wallet), COIN, CPubKey()}});
        EXPECT_TRUE(tx) << m_node->LastRefusal();
        if (mine) Mine();
        return tx ? *tx : CTransaction(CMutableTransaction());
    }
    void Mine(int n = 1, const CScript& coinbase = wallet_test::ForeignScript())
    {
        m_node->Mine(coinbase, n);
        EXPECT_TRUE(wallet_test::WaitUntil([&] { return m_wallet->GetLastBlockHeight() == m_node->Height(); }));
    }
    UniValue Stakes()
    {
        const RpcOutcome out = Call("liststakeutxos", Args());
        EXPECT_TRUE(out.ok()) << out.message();
        return out.result;
    }
};

TEST_P(StakingRpcTest, EveryCommandNeedsProofOfStakeFirst)
{
    for (const std::string method : {"registerstake", "liststakeutxos", "startstaking", "withdrawstake", "bumpwithdrawstakefee",
                                     "claimunbonded", "listunbonding", "delegatestake", "undelegatestake", "listdelegations",
                                     "announcepayout", "claimpoolrewards", "liststakingrewards"}) {
        // Required arguments are given, so that the handler runs.
        const bool two = method == "registerstake";
        const bool one = method == "delegatestake" || method == "announcepayout";
        const RpcOutcome out = Call(method, two ? Args("02", 1) : one ? Args("x") : Args(), false);
        EXPECT_EQ(out.code(), -1) << method;
        EXPECT_EQ(out.message(), POS_NOT_ENABLED_TEXT) << method;
    }
    // Before the wallet lookup: a path naming no wallet still gets the gate.
    JSONRPCRequest request;
    request.m_method = "liststakeutxos";
    request.m_params = Args();
    request.m_mode = JSONRPCRequest::Execute;
    request.m_uri = "/wallet/nosuchwallet";
    request.m_context = &m_context;
    EXPECT_EQ(ExecuteRequest(m_table, request).message(), POS_NOT_ENABLED_TEXT);
}

TEST_P(StakingRpcTest, ListsStakeThroughItsLifeAndWithdrawsPartly)
{
    const CPubKey staker = NewKey();
    EXPECT_EQ(Stakes().size(), 0u);
    const CScript script = MakeStakingScript(staker, 2);
    const CTransaction funding = Fund(script, 100 * COIN, false);
    {
        const UniValue rows = Stakes();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_FALSE(rows[0]["confirmed"].get_bool());
        EXPECT_TRUE(rows[0]["funded_height"].isNull());
        EXPECT_EQ(rows[0]["status"].get_str(), "waiting for the stake registration to confirm; the unbonding delay starts from that block");
    }
    Mine();
    const int funded = m_node->Height();
    {
        const UniValue rows = Stakes();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["txid"].get_str(), funding.GetHash().GetHex());
        EXPECT_EQ(rows[0]["pubkey"].get_str(), PubKeyHex(staker));
        EXPECT_EQ(rows[0]["funded_height"].getInt<int>(), funded);
        EXPECT_EQ(rows[0]["spendable_height"].getInt<int>(), funded + 2);
        EXPECT_FALSE(rows[0]["withdrawable"].get_bool());
        EXPECT_EQ(rows[0]["status"].get_str().rfind("unbonding until block " + std::to_string(funded + 2) + " (around ", 0), 0u);
        EXPECT_TRUE(rows[0]["marlith_locktime"].isNull());
    }
    // Not withdrawable yet: the soonest output is named.
    const RpcOutcome early = Call("withdrawstake", Args());
    EXPECT_EQ(early.code(), -4);
    EXPECT_EQ(early.message().rfind("none of the 100.00 KRV this wallet has staked is withdrawable yet; the soonest is unbonding until block", 0), 0u)
        << early.message();

    Mine();
    EXPECT_TRUE(Stakes()[0]["withdrawable"].get_bool());
    EXPECT_EQ(Stakes()[0]["status"].get_str(), "withdrawable now");

    const RpcOutcome too_much = Call("withdrawstake", Args(UniValue(), 101));
    EXPECT_EQ(too_much.message(), "only 100.00 KRV is withdrawable");

    // This wallet's weight is its staker keys' registered weight.
    CKey stranger;
    stranger.MakeNewKey(true);
    GetStakeRegistry().AddStake(staker, 100 * COIN, {}, 1);
    GetStakeRegistry().AddStake(stranger.GetPubKey(), 300 * COIN, {}, 1);
    const RpcOutcome partial = Call("withdrawstake", Args(PubKeyHex(staker), 40));
    ASSERT_TRUE(partial.ok()) << partial.message();
    const UniValue& r = partial.result;
    EXPECT_EQ(r["unstaked"].getValStr(), "40.00000000");
    EXPECT_EQ(r["restaked"].getValStr(), "60.00000000");
    EXPECT_TRUE(r["unbonding"].isNull());
    EXPECT_EQ(r["stake_before"].getInt<int64_t>(), 100 * COIN);
    EXPECT_EQ(r["stake_after"].getInt<int64_t>(), 60 * COIN);
    EXPECT_EQ(r["network_stake_before"].getInt<int64_t>(), 400 * COIN);
    EXPECT_DOUBLE_EQ(r["share_before"].get_real(), 0.25);
    ASSERT_EQ(r["withdrawn_outputs"].size(), 1u);
    EXPECT_GT(AmountFromJson(r["fee"]), 0);
    EXPECT_EQ(AmountFromJson(r["amount"]) + AmountFromJson(r["fee"]), 40 * COIN);
    // The spend is the wallet's at once: the old output withdrawing, the
    // re-staked remainder listed unconfirmed.
    {
        const UniValue rows = Stakes();
        ASSERT_EQ(rows.size(), 2u);
        int withdrawing = 0, unconfirmed = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            withdrawing += rows[i]["withdrawing"].get_bool();
            unconfirmed += !rows[i]["confirmed"].get_bool();
        }
        EXPECT_EQ(withdrawing, 1);
        EXPECT_EQ(unconfirmed, 1);
    }
    const RpcOutcome again = Call("withdrawstake", Args());
    EXPECT_EQ(again.code(), -4);
    Mine();
    {
        const UniValue rows = Stakes();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["amount"].getValStr(), "60.00000000");
        EXPECT_EQ(rows[0]["txid"].get_str(), r["txid"].get_str());
    }
}

TEST_P(StakingRpcTest, WithdrawalToAnOutsideAddressIsTrackedUntilItConfirms)
{
    const CPubKey staker = NewKey();
    Fund(MakeStakingScript(staker, 2), 10 * COIN);
    Mine(2);
    CKey outside;
    outside.MakeNewKey(true);
    const std::string address = EncodeDestination(WitnessV0KeyHash(PKHash(outside.GetPubKey())));
    const RpcOutcome out = Call("withdrawstake", Args(UniValue(), UniValue(), address));
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out.result["destination"].get_str(), address);
    {
        const UniValue rows = Stakes();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_TRUE(rows[0]["withdrawing"].get_bool());
        EXPECT_EQ(rows[0]["status"].get_str(), "a withdrawal of this stake is waiting to confirm");
    }
    const RpcOutcome pending = Call("withdrawstake", Args());
    EXPECT_EQ(pending.message(), "a withdrawal of 10.00 KRV has already been sent and is waiting to confirm; there is nothing left to withdraw");
    Mine();
    EXPECT_EQ(Stakes().size(), 0u);
    EXPECT_EQ(Call("withdrawstake", Args()).message(), "this wallet has no staking outputs (see registerstake)");
}

TEST_P(StakingRpcTest, ArgumentErrors)
{
    struct Case {
        const char* method;
        UniValue params;
        int code;
        std::string message;
    };
    CKey key;
    key.MakeNewKey(true);
    const std::string stranger = PubKeyHex(key.GetPubKey());
    const std::vector<Case> cases{
        {"liststakeutxos", Args("0x"), -8, "pubkey must be hexadecimal string (not '0x')"},
        {"liststakeutxos", Args(std::string(64, 'a')), -5, "Invalid public key"},
        {"liststakeutxos", Args("02" + std::string(64, '0')), -5, "Invalid public key"},
        {"listdelegations", Args(std::string(66, '1')), -5, "Invalid controller public key"},
        {"withdrawstake", Args(stranger), -4, "this wallet has no staking outputs for key " + stranger},
        {"withdrawstake", Args(UniValue(), 0), -8, "amount must be positive"},
        {"startstaking", Args(UniValue(UniValue::VARR)), -8, "pubkeys must name at least one staker key"},
        {"startstaking", Args(), -4, "This wallet has no registered stake to produce with (see registerstake)"},
    };
    for (const Case& c : cases) {
        const RpcOutcome out = Call(c.method, c.params);
        EXPECT_EQ(out.code(), c.code) << c.method << " " << c.params.write();
        EXPECT_EQ(out.message(), c.message) << c.method << " " << c.params.write();
    }
    UniValue keys(UniValue::VARR);
    keys.push_back(stranger);
    const RpcOutcome foreign = Call("startstaking", Args(keys));
    EXPECT_EQ(foreign.message(), "This wallet does not hold the private key for staker " + stranger);
}

TEST_P(StakingRpcTest, UnbondingAndDelegationListingsOfAnEmptyWallet)
{
    const RpcOutcome unbonding = Call("listunbonding", Args());
    ASSERT_TRUE(unbonding.ok()) << unbonding.message();
    const UniValue& u = unbonding.result;
    const std::vector<std::string> keys{"active", "activation_height", "unbond_depth", "unit", "current", "total", "claimable", "outputs"};
    EXPECT_EQ(u.getKeys(), keys);
    EXPECT_FALSE(u["active"].get_bool());
    EXPECT_EQ(u["unit"].get_str(), "block");
    EXPECT_EQ(u["current"].getInt<int>(), m_node->Height() + 1);
    EXPECT_EQ(u["outputs"].size(), 0u);

    const CPubKey staker = NewKey();
    Fund(MakeStakingScript(staker, 2), 5 * COIN);
    const RpcOutcome delegations = Call("listdelegations", Args());
    ASSERT_TRUE(delegations.ok()) << delegations.message();
    ASSERT_EQ(delegations.result.size(), 1u);
    const UniValue& d = delegations.result[0];
    EXPECT_EQ(d["controller"].get_str(), PubKeyHex(staker));
    EXPECT_EQ(d["signer"].get_str(), PubKeyHex(staker));
    EXPECT_FALSE(d["delegated"].get_bool());
    EXPECT_TRUE(d["pool_share"].isNull()) << "no weight in the registry";
    EXPECT_EQ(d["alerts"].size(), 0u);
    EXPECT_EQ(Call("listdelegations", Args(PubKeyHex(NewKey()))).result.size(), 0u);
}

TEST_P(StakingRpcTest, RegisterStakeLocksAndTheMinimum)
{
    Fund(wallet_test::NewScript(*m_wallet), 500 * COIN);
    const std::string staker = PubKeyHex(NewKey());
    struct Case {
        UniValue params;
        int code;
        std::string message;
    };
    g_pos_min_stake = 10 * COIN;
    const std::vector<Case> refused{
        {Args("0x", 10), -8, "pubkey must be hexadecimal string (not '0x')"},
        {Args(std::string(64, 'a'), 10), -5, "Invalid public key"},
        {Args("04" + std::string(128, '1'), 10), -5, "Invalid public key"},
        {Args(staker, 10, 5, 512), -8, "Specify at most one of csv_blocks or csv_seconds"},
        {Args(staker, 10, UniValue(), 0), -8, "csv_seconds out of range"},
        {Args(staker, 10, UniValue(), 33553921), -8, "csv_seconds out of range"},
        {Args(staker, 10, 0), -8, "csv_blocks must be between 1 and 65535"},
        {Args(staker, 10, 65536), -8, "csv_blocks must be between 1 and 65535"},
        {Args(staker, 10, 1), -8, "the unbonding lock (30 s) is below the chain's minimum (60 s); it would not count as stake"},
        {Args(staker, 10, UniValue(), UniValue(), std::string(96, 'a')), -8, "blspubkey and pop must be given together"},
        {Args(staker, 10, UniValue(), UniValue(), std::string(94, 'a'), std::string(192, 'b')), -8,
         "blspubkey must be 48 bytes and pop 96 bytes (see getblsregistration)"},
        {Args(staker, 10, UniValue(), UniValue(), UniValue(), UniValue(), 0), -8,
         "marlith_locktime must be between 1 and 4294967295 (a unix time, or a block height below 500000000)"},
        {Args(staker, 10, UniValue(), UniValue(), UniValue(), UniValue(), int64_t{4294967296}), -8,
         "marlith_locktime must be between 1 and 4294967295 (a unix time, or a block height below 500000000)"},
        {Args(staker, "9.99999999"), -8, "amount is below the chain's minimum stake of 10 KRV; it would not count as stake"},
    };
    for (const Case& c : refused) {
        const RpcOutcome out = Call("registerstake", c.params);
        EXPECT_EQ(out.code(), c.code) << c.params.write();
        EXPECT_EQ(out.message(), c.message) << c.params.write();
    }
    // Seconds round up to whole 512-second units.
    for (const auto& [seconds, csv] : std::vector<std::pair<int64_t, uint64_t>>{{1, 0x400001}, {512, 0x400001}, {513, 0x400002}}) {
        const RpcOutcome out = Call("registerstake", Args(staker, 10, UniValue(), seconds));
        ASSERT_TRUE(out.ok()) << out.message();
        EXPECT_EQ(out.result["csv"].getInt<uint64_t>(), csv);
        EXPECT_EQ(out.result["unbonding_seconds"].getInt<int64_t>(), int64_t(csv & 0xffff) * 512);
        EXPECT_TRUE(out.result["committee_ready"].get_bool());
        EXPECT_TRUE(out.result["blspubkey"].isNull());
    }
    const RpcOutcome vested = Call("registerstake", Args(staker, 10, 3, UniValue(), UniValue(), UniValue(), 1000));
    ASSERT_TRUE(vested.ok()) << vested.message();
    const std::vector<std::string> keys{"txid", "script", "csv", "unbonding_seconds", "marlith_locktime", "committee_ready"};
    EXPECT_EQ(vested.result.getKeys(), keys);
    Mine();
    const UniValue rows = Stakes();
    ASSERT_EQ(rows.size(), 4u);
    int vesting = 0;
    for (size_t i = 0; i < rows.size(); ++i) vesting += rows[i]["marlith_locktime"].isNull() ? 0 : rows[i]["marlith_locktime"].getInt<int>();
    EXPECT_EQ(vesting, 1000);
}

INSTANTIATE_TEST_SUITE_P(BothWalletKinds, StakingRpcTest, ::testing::Values(DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY),
                         [](const auto& info) { return std::string(wallet_test::FormatName(info.param)); });

// A refused registerstake, delegatestake or startstaking leaves the wallet's
// key managers as they were: a descriptor wallet takes the staker key's
// P2PKH payout script on only in a call that succeeds.
TEST_P(StakingRpcTest, RefusedStakingCallsLeaveTheDescriptorsAlone)
{
    Fund(wallet_test::NewScript(*m_wallet), 5 * COIN);
    const auto managers = [&] {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return m_wallet->GetAllScriptPubKeyMans().size();
    };
    const auto owns_payout = [&](const CPubKey& key) {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return (m_wallet->IsMine(GetScriptForDestination(PKHash(key))) & wallet::ISMINE_SPENDABLE) != 0;
    };
    CKey stranger;
    stranger.MakeNewKey(true);
    struct Case {
        const char* method;
        CPubKey key; // the wallet's key the call names
        UniValue params;
        int code;
    };
    const CPubKey for_stake = NewKey(), for_record = NewKey(), for_producer = NewKey();
    UniValue producers(UniValue::VARR);
    producers.push_back(PubKeyHex(for_producer));
    producers.push_back(PubKeyHex(stranger.GetPubKey()));
    const std::vector<Case> cases{
        // More than the wallet holds: the send fails.
        {"registerstake", for_stake, Args(PubKeyHex(for_stake), 1000), -6},
        // One base unit is below the record's dust floor.
        {"delegatestake", for_record, Args(PubKeyHex(stranger.GetPubKey()), "0.00000001", PubKeyHex(for_record)), -8},
        // The second key is not the wallet's.
        {"startstaking", for_producer, Args(producers), -4},
    };
    for (const Case& c : cases) {
        const size_t before = managers();
        const RpcOutcome out = Call(c.method, c.params);
        EXPECT_EQ(out.code(), c.code) << c.method << ": " << out.message();
        EXPECT_EQ(managers(), before) << c.method;
        // (A legacy wallet owns every script form of its keys anyway.)
        if (GetParam() == DatabaseFormat::SQLITE) {
            EXPECT_FALSE(owns_payout(c.key)) << c.method;
        }
    }
}

// A stake whose unbonding wait is over but whose vesting lock (a height
// above the tip) has not passed is not withdrawn: the spend would be one the
// node refuses.
TEST_P(StakingRpcTest, AVestingLockedStakeIsNotWithdrawnOnceUnbonded)
{
    Fund(wallet_test::NewScript(*m_wallet), 50 * COIN);
    const CPubKey staker = NewKey();
    const int vested = m_node->Height() + 100;
    const RpcOutcome registered = Call("registerstake", Args(PubKeyHex(staker), 10, 3, UniValue(), UniValue(), UniValue(), vested));
    ASSERT_TRUE(registered.ok()) << registered.message();
    Mine(4);
    const UniValue rows = Stakes();
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_LE(rows[0]["spendable_height"].getInt<int>(), m_node->Height() + 1) << "the unbonding wait is over";
    const RpcOutcome out = Call("withdrawstake", Args());
    EXPECT_EQ(out.code(), -4);
    EXPECT_EQ(out.message().rfind("none of the 10.00 KRV this wallet has staked is withdrawable yet; the soonest is vesting-locked until block " +
                                      std::to_string(vested) + " (around ",
                                  0),
              0u)
        << out.message();
    EXPECT_EQ(m_node->Mempool().size(), 0u);
}

// A delegation record whose controller key the wallet only watches (or
// does not hold at all) is someone else's: it is not listed.
TEST_P(StakingRpcTest, AWatchedControllersDelegationIsNotListed)
{
    CKey controller_key, signer_key;
    controller_key.MakeNewKey(true);
    signer_key.MakeNewKey(true);
    const CPubKey controller = controller_key.GetPubKey();
    if (GetParam() == DatabaseFormat::BERKELEY) {
        const RpcOutcome watched = Call("importpubkey", Args(PubKeyHex(controller), "", false));
        ASSERT_TRUE(watched.ok()) << watched.message();
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        ASSERT_NE(m_wallet->IsMine(GetScriptForDestination(WitnessV0KeyHash(PKHash(controller)))) & wallet::ISMINE_WATCH_ONLY, 0);
    }
    const CTransaction funding = Fund(MakeDelegationScript(controller, signer_key.GetPubKey()), COIN);
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        ASSERT_TRUE(m_wallet->GetWalletTx(funding.GetHash())) << "the wallet holds the record's transaction";
    }
    for (const UniValue& params : {Args(), Args(PubKeyHex(controller))}) {
        const RpcOutcome out = Call("listdelegations", params);
        ASSERT_TRUE(out.ok()) << out.message();
        EXPECT_EQ(out.result.size(), 0u) << out.result.write();
    }
}

// The coins that pay a staking spend's fee sign with the default hash type:
// a taproot coin's signature is the 64 bytes its size estimate counted, so
// the spend pays at least the rate it was sized for.
TEST_P(StakingRpcTest, ATaprootFeeCoinSignsInTheSizeItWasCountedAt)
{
    if (GetParam() != DatabaseFormat::SQLITE) GTEST_SKIP() << "a legacy wallet makes no taproot coins";
    const CPubKey staker = NewKey();
    CScript taproot;
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        CTxDestination dest;
        bilingual_str error;
        ASSERT_TRUE(m_wallet->GetNewDestination(OutputType::BECH32M, "", dest, error)) << error.untranslated;
        wallet::ClearDestinationBlindingKey(dest);
        taproot = GetScriptForDestination(dest);
    }
    // The taproot coin is the wallet's only transparent coin besides the stake.
    ASSERT_TRUE(m_node->Pay({{MakeStakingScript(staker, 2), 10 * COIN, CPubKey()}, {taproot, COIN, CPubKey()}})) << m_node->LastRefusal();
    Mine(3);
    const RpcOutcome out = Call("withdrawstake", Args(UniValue(), UniValue(), UniValue(), m_pegged.GetHex()));
    ASSERT_TRUE(out.ok()) << out.message();
    const auto sent = m_node->Mempool().GetTxInfo(uint256S(out.result["txid"].get_str()));
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->vin.size(), 2u) << "the stake, then the fee coin";
    ASSERT_GE(sent->witness.vtxinwit.size(), 2u);
    const auto& stack = sent->witness.vtxinwit[1].scriptWitness.stack;
    ASSERT_EQ(stack.size(), 1u) << "a key-path spend";
    EXPECT_EQ(stack[0].size(), 64u) << "no hash-type byte";
    const CAmount fee = AmountFromJson(out.result["fee"]);
    EXPECT_GE(fee, m_wallet->chain().relayMinFee().GetFee(static_cast<uint32_t>(GetVirtualTransactionSize(*sent, 0, 0))));
}

TEST_P(StakingRpcTest, DelegationFundsRepointsAndReclaims)
{
    Fund(wallet_test::NewScript(*m_wallet), 50 * COIN);
    CKey first_key, second_key;
    first_key.MakeNewKey(true);
    second_key.MakeNewKey(true);
    const std::string first = PubKeyHex(first_key.GetPubKey());
    const std::string second = PubKeyHex(second_key.GetPubKey());
    EXPECT_EQ(Call("delegatestake", Args(first)).code(), -4) << "nothing staked, no amount";
    EXPECT_EQ(Call("undelegatestake", Args()).message(), "this wallet is not delegating any stake (see delegatestake)");

    const RpcOutcome funded = Call("delegatestake", Args(first, 3));
    ASSERT_TRUE(funded.ok()) << funded.message();
    const UniValue& f = funded.result;
    const std::vector<std::string> keys{"txid", "authorization_txid", "staked", "record_amount", "controller", "signer", "delegated_weight", "note"};
    EXPECT_EQ(f.getKeys(), keys);
    EXPECT_EQ(f["staked"].getValStr(), "3.00000000");
    EXPECT_EQ(f["delegated_weight"].getInt<int64_t>(), 3 * COIN);
    const std::string controller = f["controller"].get_str();
    {
        const RpcOutcome again = Call("undelegatestake", Args(controller));
        EXPECT_EQ(again.message(), "the delegation is still waiting to confirm; it is not in force yet, and can be reclaimed once it is");
    }
    Mine();
    {
        const UniValue rows = Call("listdelegations", Args(controller)).result;
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_TRUE(rows[0]["record"].isObject());
        EXPECT_TRUE(rows[0]["record"]["confirmed"].get_bool());
        EXPECT_EQ(AmountFromJson(rows[0]["record"]["amount"]), AmountFromJson(f["record_amount"]));
    }
    EXPECT_EQ(Call("delegatestake", Args(first, UniValue(), controller)).message(),
              "controller " + controller + " already delegates to signer " + first);
    EXPECT_EQ(Call("delegatestake", Args(second, 1, controller)).code(), -8) << "no amount when re-pointing";

    const RpcOutcome moved = Call("delegatestake", Args(second, UniValue(), controller));
    ASSERT_TRUE(moved.ok()) << moved.message();
    EXPECT_EQ(moved.result["previous_signer"].get_str(), first);
    EXPECT_EQ(AmountFromJson(moved.result["record_amount"]) + AmountFromJson(moved.result["fee"]), AmountFromJson(f["record_amount"]));
    EXPECT_EQ(Call("delegatestake", Args(first, UniValue(), controller)).message(),
              "a change to this delegation has already been sent and is waiting to confirm; wait for it before re-pointing " + controller +
                  " again");
    EXPECT_EQ(Call("undelegatestake", Args()).message(), "a change to this wallet's delegations has already been sent and is waiting to confirm");
    Mine();

    // A refused broadcast leaves the records as they were, not "changing".
    CAmount saved_cap = 0;
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        saved_cap = m_wallet->m_default_max_tx_fee;
        m_wallet->m_default_max_tx_fee = 1;
    }
    const RpcOutcome refused = Call("undelegatestake", Args());
    EXPECT_EQ(refused.code(), -4);
    EXPECT_EQ(refused.message().rfind("failed to broadcast the delegation change: ", 0), 0u) << refused.message();
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->m_default_max_tx_fee = saved_cap;
    }
    EXPECT_FALSE(Call("listdelegations", Args(controller)).result[0]["record"]["changing"].get_bool());

    CKey outside_key;
    outside_key.MakeNewKey(true);
    const std::string outside = EncodeDestination(WitnessV0KeyHash(PKHash(outside_key.GetPubKey())));
    const RpcOutcome reclaimed = Call("undelegatestake", Args(controller, outside));
    ASSERT_TRUE(reclaimed.ok()) << reclaimed.message();
    EXPECT_EQ(reclaimed.result["destination"].get_str(), outside);
    ASSERT_EQ(reclaimed.result["reclaimed"].size(), 1u);
    EXPECT_EQ(reclaimed.result["reclaimed"][0]["signer"].get_str(), second);
    EXPECT_EQ(AmountFromJson(reclaimed.result["amount"]) + AmountFromJson(reclaimed.result["fee"]), AmountFromJson(moved.result["record_amount"]));
    Mine();
    EXPECT_TRUE(Call("listdelegations", Args(controller)).result[0]["record"].isNull());
}

TEST_P(StakingRpcTest, RewardsOfBothPayoutFormsAndTheirTotals)
{
    const CPubKey staker = NewKey();
    Fund(MakeStakingScript(staker, 2), 5 * COIN);
    // Pool claims pay a delegator's witness key hash: listed as split.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(m_node->Pay({{DelegatorPayoutScript(staker), (i + 1) * 10'000, CPubKey()}})) << m_node->LastRefusal();
    }
    // A coinbase to an address that is no staker key: direct.
    Mine(2, wallet_test::NewScript(*m_wallet));
    const RpcOutcome all = Call("liststakingrewards", Args());
    ASSERT_TRUE(all.ok()) << all.message();
    const UniValue& rewards = all.result["rewards"];
    ASSERT_EQ(rewards.size(), 5u);
    int split = 0, direct = 0;
    for (size_t i = 0; i < rewards.size(); ++i) {
        if (rewards[i]["source"].get_str() == "split") {
            ++split;
            EXPECT_EQ(rewards[i]["controller"].get_str(), PubKeyHex(staker));
            EXPECT_TRUE(rewards[i]["mature"].get_bool());
        } else {
            ++direct;
            EXPECT_EQ(rewards[i]["source"].get_str(), "direct");
            EXPECT_TRUE(rewards[i]["controller"].isNull());
        }
        if (i > 0) {
            EXPECT_GE(rewards[i - 1]["height"].getInt<int>(), rewards[i]["height"].getInt<int>()) << "newest first";
        }
    }
    EXPECT_EQ(split, 3);
    EXPECT_EQ(direct, 2);

    const RpcOutcome two = Call("liststakingrewards", Args(false, UniValue(), 2));
    ASSERT_TRUE(two.ok()) << two.message();
    EXPECT_EQ(two.result["rewards"].size(), 2u);
    ASSERT_EQ(two.result["totals"].size(), 1u);
    EXPECT_EQ(two.result["totals"][0]["outputs"].getInt<int>(), 5);
    EXPECT_EQ(two.result["totals"], all.result["totals"]);

    EXPECT_EQ(Call("liststakingrewards", Args(false, UniValue(), -1)).message(), "count cannot be negative");
    const RpcOutcome unknown = Call("liststakingrewards", Args(false, "NOSUCHLABEL"));
    EXPECT_EQ(unknown.code(), -11);
    EXPECT_EQ(unknown.message(), "Unknown label and invalid asset hex: NOSUCHLABEL");
}

// A block led by a staker key (or a lottery draw landing on a controller)
// pays the key's P2PKH script. A descriptor wallet makes its keys for one
// script form only; registering a stake, or delegating with a key, makes the
// wallet own the P2PKH form as well, so the payout is the wallet's coin and
// listed as a reward on that key.
TEST_P(StakingRpcTest, BlockPayoutsToStakerAndControllerKeysReachTheWallet)
{
    Fund(wallet_test::NewScript(*m_wallet), 50 * COIN);
    const auto owns = [&](const CScript& script) {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return (m_wallet->IsMine(script) & wallet::ISMINE_SPENDABLE) != 0;
    };
    const auto managers = [&] {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return m_wallet->GetAllScriptPubKeyMans().size();
    };
    const CPubKey staker = NewKey();
    const CScript staker_payout = GetScriptForDestination(PKHash(staker));
    const size_t before = managers();
    const RpcOutcome registered = Call("registerstake", Args(PubKeyHex(staker), 10));
    ASSERT_TRUE(registered.ok()) << registered.message();
    CKey signer;
    signer.MakeNewKey(true);
    const RpcOutcome delegated = Call("delegatestake", Args(PubKeyHex(signer.GetPubKey()), 3));
    ASSERT_TRUE(delegated.ok()) << delegated.message();
    const CPubKey controller(ParseHexBytes(delegated.result["controller"].get_str()));
    const CScript controller_payout = GetScriptForDestination(PKHash(controller));
    Mine();
    for (const CScript& payout : {staker_payout, controller_payout}) {
        EXPECT_TRUE(owns(payout)) << ScriptHex(payout);
        Mine(1, payout);
    }
    // A second registration with the same key adds nothing more.
    ASSERT_TRUE(Call("registerstake", Args(PubKeyHex(staker), 10)).ok());
    Mine();

    const RpcOutcome listed = Call("liststakingrewards", Args());
    ASSERT_TRUE(listed.ok()) << listed.message();
    std::map<std::string, std::string> paid;
    for (const UniValue& row : listed.result["rewards"].getValues()) {
        if (row["controller"].isNull()) continue;
        EXPECT_TRUE(row["source"].get_str() == "solo" || row["source"].get_str() == "lottery") << row.write();
        paid[row["controller"].get_str()] = row["address"].get_str();
    }
    const std::map<std::string, std::string> expected{{PubKeyHex(staker), EncodeDestination(PKHash(staker))},
                                                      {PubKeyHex(controller), EncodeDestination(PKHash(controller))}};
    EXPECT_EQ(paid, expected);
    EXPECT_EQ(managers(), before + (GetParam() == DatabaseFormat::SQLITE ? 2 : 0)) << "one pkh() for each key of a descriptor wallet";
}

TEST_P(StakingRpcTest, FeeBumpReplacesThePendingWithdrawal)
{
    EXPECT_EQ(Call("bumpwithdrawstakefee", Args()).message(), "there is no pending stake withdrawal to re-send");
    const CPubKey staker = NewKey();
    Fund(MakeStakingScript(staker, 2), 10 * COIN);
    Mine(2);
    const RpcOutcome first = Call("withdrawstake", Args(UniValue(), 4));
    ASSERT_TRUE(first.ok()) << first.message();
    SyncWithValidationInterfaceQueue();

    const RpcOutcome low = Call("bumpwithdrawstakefee", Args("0.001"));
    EXPECT_EQ(low.code(), -8);
    EXPECT_EQ(low.message().rfind("fee_rate is too low to replace the pending withdrawal: it would pay ", 0), 0u) << low.message();

    const RpcOutcome bumped = Call("bumpwithdrawstakefee", Args());
    ASSERT_TRUE(bumped.ok()) << bumped.message();
    const UniValue& b = bumped.result;
    EXPECT_EQ(b["replaced_txid"].get_str(), first.result["txid"].get_str());
    EXPECT_GT(AmountFromJson(b["fee"]), AmountFromJson(b["old_fee"]));
    EXPECT_EQ(AmountFromJson(b["amount"]) + AmountFromJson(b["fee"]), 4 * COIN);
    EXPECT_EQ(b["destination"].get_str(), first.result["destination"].get_str());
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        const wallet::CWalletTx* wtx = m_wallet->GetWalletTx(uint256S(b["txid"].get_str()));
        ASSERT_TRUE(wtx);
        EXPECT_EQ(wtx->mapValue.at("replaces_txid"), first.result["txid"].get_str());
    }
    Mine();
    const UniValue rows = Stakes();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["txid"].get_str(), b["txid"].get_str()) << "the re-staked remainder of the replacement";
}

TEST(ReplacementMinimumFee, ScalesTheOldFeeAndSaturates)
{
    const CFeeRate incremental(5000);
    // Old fee 1000 over 200 vB: 300 vB must pay more than 1500, and at
    // least 1000 + 1500.
    EXPECT_EQ(wallet::ReplacementMinimumFee(300, 1000, incremental, 200, std::nullopt), 2500);
    EXPECT_EQ(wallet::ReplacementMinimumFee(300, 100000, incremental, 100, std::nullopt), 300001);
    // No old size: the old value is not scaled.
    EXPECT_EQ(wallet::ReplacementMinimumFee(100, 7, CFeeRate(0), 0, std::nullopt), 701);
    const CAmount huge = std::numeric_limits<CAmount>::max() - 1;
    EXPECT_EQ(wallet::ReplacementMinimumFee(1000, huge, incremental, 1, std::nullopt), std::numeric_limits<CAmount>::max());
    EXPECT_EQ(wallet::ReplacementMinimumFee(std::numeric_limits<int64_t>::max(), huge, incremental, 0, std::nullopt),
              std::numeric_limits<CAmount>::max());
}

TEST_P(StakingRpcTest, AnnouncePayoutChecksAndFundsTheRecord)
{
    Fund(wallet_test::NewScript(*m_wallet), 20 * COIN);
    const CPubKey signer = NewKey();
    const std::string hex = PubKeyHex(signer);
    g_pos_payout_notice = 5;
    const int tip = m_node->Height();
    struct Case {
        UniValue params;
        int code;
        std::string message;
    };
    const std::string direct_only = "applies to direct mode only; a lottery pays whichever delegator the draw picks";
    const std::vector<Case> refused{
        {Args("Direct", hex), -8, "mode must be \"direct\", \"lottery\" or \"split\""},
        {Args("lottery"), -4, "this wallet has no staking outputs, so it has no signer key to announce for; pass `signer`"},
        {Args("lottery", hex, 0), -8, "activation must be between 1 and 4294967295"},
        {Args("lottery", hex, int64_t{4294967296}), -8, "activation must be between 1 and 4294967295"},
        {Args("lottery", hex, tip + 5), -8,
         "activation " + std::to_string(tip + 5) + " is inside the notice period: this chain requires 5 blocks between the block that announces a "
         "policy and the block it binds at, so the earliest this announcement could use is " + std::to_string(tip + 6) +
         ". The notice is what gives delegators time to audit the change and leave."},
        {Args("lottery", hex, UniValue(), UniValue(), -1), -8, "commission_bp must be between 0 and 10000"},
        {Args("split", hex, UniValue(), UniValue(), 10001), -8, "commission_bp must be between 0 and 10000"},
        {Args("direct", hex, UniValue(), UniValue(), 0), -8, "commission_bp applies to lottery mode only"},
        {Args("direct", hex, UniValue(), UniValue(), UniValue(), UniValue(), ""), -8, "payout_script must be 1..110 bytes"},
        {Args("direct", hex, UniValue(), UniValue(), UniValue(), UniValue(), std::string(222, 'a')), -8, "payout_script must be 1..110 bytes"},
        {Args("lottery", hex, UniValue(), "x", UniValue(), UniValue(), "51"), -8, "payout_script " + direct_only},
        {Args("lottery", hex, UniValue(), "x"), -8, "address " + direct_only},
    };
    for (const Case& c : refused) {
        const RpcOutcome out = Call("announcepayout", c.params);
        EXPECT_EQ(out.code(), c.code) << c.params.write();
        EXPECT_EQ(out.message(), c.message) << c.params.write();
    }
    g_split_payout_height = tip + 2;
    EXPECT_EQ(Call("announcepayout", Args("split", hex)).code(), -8) << "split not active at tip + 2";
    g_split_payout_height = tip + 1;

    const RpcOutcome earliest = Call("announcepayout", Args("split", hex, tip + 6, UniValue(), 250));
    ASSERT_TRUE(earliest.ok()) << earliest.message();
    const std::vector<std::string> keys{"txid", "authorization_txid", "signer", "mode", "activation", "notice_blocks",
                                        "earliest_activation", "commission_bp", "script", "note"};
    EXPECT_EQ(earliest.result.getKeys(), keys);
    EXPECT_EQ(earliest.result["commission_bp"].getInt<int>(), 250);

    const RpcOutcome direct = Call("announcepayout", Args("direct", hex, UniValue(), UniValue(), UniValue(), UniValue(), std::string(220, 'a')));
    ASSERT_TRUE(direct.ok()) << direct.message();
    EXPECT_EQ(direct.result["activation"].getInt<int>(), tip + 5 + 11);
    EXPECT_TRUE(direct.result["address"].isNull()) << "110 bytes of OP_1NEGATE... have no address form";
    EXPECT_EQ(direct.result["payout_script"].get_str(), std::string(220, 'a'));
}

TEST_P(StakingRpcTest, FeeCoinsAreSizedAsTheWholeSpendWouldBe)
{
    // More coins than a one-byte input count holds, so that its growth is
    // counted too.
    std::vector<wallet_test::InProcessNode::Payment> payments;
    for (int i = 0; i < 260; ++i) payments.push_back({wallet_test::NewScript(*m_wallet), 1000 + i, CPubKey()});
    ASSERT_TRUE(m_node->Pay(payments)) << m_node->LastRefusal();
    Mine();
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    CMutableTransaction spend;
    spend.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(5 * COIN), wallet_test::ForeignScript());
    std::vector<wallet::FeeCoin> used;
    int checked = 0;
    const wallet::MinFeeFn record = [&](int64_t size) {
        std::vector<CTxOut> outputs;
        for (const auto& coin : used) outputs.push_back(coin.txout);
        EXPECT_EQ(size, wallet::EstimateStakingSpendVsize(*m_wallet, spend, 0, outputs)) << "after " << used.size() << " coins";
        ++checked;
        return 100 * COIN;
    };
    try {
        wallet::PayFeeFromTransparentCoins(*m_wallet, spend, 0, m_pegged, CFeeRate(1000), record, {}, used);
        ADD_FAILURE() << "the coins cannot pay";
    } catch (const UniValue& error) {
        EXPECT_EQ(error["code"].getInt<int>(), -6);
        EXPECT_EQ(error["message"].get_str().rfind("this wallet does not hold enough ", 0), 0u) << error.write();
    }
    EXPECT_GE(checked, 260);
}

TEST_P(StakingRpcTest, ListingsOverMutatedRecordScripts)
{
    const CPubKey staker = NewKey();
    CKey other;
    other.MakeNewKey(true);
    std::vector<CScript> scripts;
    const auto collect = [&](const CScript& sample) {
        robustness::ExerciseWith(std::vector<unsigned char>(sample.begin(), sample.end()),
                                 [&](const std::vector<unsigned char>& bytes) { scripts.emplace_back(bytes.begin(), bytes.end()); }, 150);
    };
    collect(MakeStakingScript(staker, 2, std::vector<unsigned char>(48, 7), std::vector<unsigned char>(96, 9), 1000));
    collect(MakeUnbondingScript(staker));
    collect(MakeDelegationScript(staker, other.GetPubKey()));
    const CScript mine = wallet_test::NewScript(*m_wallet);
    const uint256 tip = m_node->TipHash();
    const int height = m_node->Height();
    for (size_t i = 0; i < scripts.size(); ++i) {
        CMutableTransaction mtx;
        mtx.vin.emplace_back(COutPoint(GetRandHash(), 0));
        // Confidential-looking and explicit values alike.
        CTxOut out(CBlindableAsset(m_pegged), CBlindableValue(int64_t(i % 3) * COIN), scripts[i]);
        if (i % 7 == 0) out.nValue.vchCommitment.assign(33, 0x08);
        mtx.vout.push_back(out);
        mtx.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(1000), mine);
        const wallet::TxState state = i % 2 ? wallet::TxState(wallet::TxStateConfirmed(tip, height, int(i))) : wallet::TxState(wallet::TxStateInactive{});
        wallet_test::LoadTx(*m_wallet, CTransaction(mtx), state);
    }
    for (const std::string method : {"liststakeutxos", "listunbonding", "listdelegations", "liststakingrewards"}) {
        const RpcOutcome out = Call(method, Args());
        EXPECT_TRUE(out.ok()) << method << ": " << out.message();
    }
}

TEST_P(StakingRpcTest, RandomArgumentsFailCleanly)
{
    const std::vector<std::string> methods{"liststakeutxos", "listunbonding", "listdelegations", "startstaking", "withdrawstake",
                                           "registerstake", "bumpwithdrawstakefee", "claimunbonded", "delegatestake", "undelegatestake",
                                           "announcepayout", "claimpoolrewards", "liststakingrewards"};
    robustness::Rng rng(0x5374616b65ULL);
    const std::string key = PubKeyHex(NewKey());
    const auto random_value = [&]() -> UniValue {
        switch (rng.Below(9)) {
        case 0: return UniValue();
        case 1: return UniValue(int64_t(rng.Next()));
        case 2: return UniValue(-int64_t(rng.Below(1000)));
        case 3: return UniValue(rng.Below(2) == 1);
        case 4: return UniValue(key.substr(0, rng.Below(key.size() + 1)));
        case 5: {
            std::string hex;
            for (size_t i = rng.Below(140); i > 0; --i) hex += "0123456789abcdefxyz"[rng.Below(19)];
            return UniValue(hex);
        }
        case 6: return UniValue(UniValue::VARR);
        case 7: return UniValue(UniValue::VOBJ);
        default: return UniValue("direct");
        }
    };
    for (int trial = 0; trial < 400; ++trial) {
        const std::string& method = methods[rng.Below(methods.size())];
        UniValue params(UniValue::VARR);
        for (size_t i = rng.Below(8); i > 0; --i) params.push_back(random_value());
        const RpcOutcome out = Call(method, params);
        if (!out.ok()) {
            EXPECT_TRUE(out.error["code"].isNum()) << method << " " << params.write();
            EXPECT_FALSE(out.message().empty()) << method << " " << params.write();
        }
    }
}

TEST_P(StakingRpcTest, CutAndPaddedTextArgumentsFailCleanly)
{
    // Every hex and address argument of the staking commands, taken from a
    // well-formed call and cut at each length, padded with bytes past its
    // end or with one character changed: each reader answers or refuses
    // with a code and a text, and a refusal spends nothing.
    Fund(wallet_test::NewScript(*m_wallet), 20 * COIN);
    const std::string key = PubKeyHex(NewKey());
    CKey other;
    other.MakeNewKey(true);
    const std::string controller = PubKeyHex(other.GetPubKey());
    const std::string address = EncodeDestination(WitnessV0KeyHash(PKHash(other.GetPubKey())));
    const std::string bls(96, 'a');
    const std::string pop(192, 'b');
    const std::string payout = "0014" + std::string(40, 'c');
    struct Case {
        const char* method;
        UniValue params;
        size_t cut;           // the position of the argument to cut
        bool listed = false;  // the argument is the one member of an array
    };
    const std::vector<Case> cases{
        {"registerstake", Args(key, 1), 0},
        {"registerstake", Args(key, 1, UniValue(), UniValue(), bls, pop), 4},
        {"registerstake", Args(key, 1, UniValue(), UniValue(), bls, pop), 5},
        {"liststakeutxos", Args(key), 0},
        {"withdrawstake", Args(key, 1, address), 0},
        {"withdrawstake", Args(key, 1, address), 2},
        {"withdrawstake", Args(key, 1, address, "othercoin"), 3},
        {"claimunbonded", Args(address), 0},
        {"delegatestake", Args(key, 1, controller), 0},
        {"delegatestake", Args(key, 1, controller), 2},
        {"undelegatestake", Args(controller, address), 0},
        {"undelegatestake", Args(controller, address), 1},
        {"listdelegations", Args(controller), 0},
        {"announcepayout", Args("split", key, UniValue(), address), 1},
        {"announcepayout", Args("split", key, UniValue(), address), 3},
        {"announcepayout", Args("direct", key, UniValue(), UniValue(), 100, UniValue(), payout), 6},
        {"claimpoolrewards", Args(key, controller), 0},
        {"claimpoolrewards", Args(key, controller), 1},
        {"startstaking", Args(key), 0, true},
        {"liststakingrewards", Args(false, "othercoin"), 1},
    };
    robustness::Rng rng(0x637574ULL);
    size_t refused = 0;
    for (const Case& c : cases) {
        const std::string whole = c.params[c.cut].get_str();
        std::vector<std::string> variants;
        for (size_t len = 0; len < whole.size(); ++len) variants.push_back(whole.substr(0, len));
        for (const char* tail : {"0", "00", "ff", "zz", "0000000000000000000000000000000000000000000000000000000000000000"}) {
            variants.push_back(whole + tail);
        }
        for (int i = 0; i < 20; ++i) {
            std::string changed = whole;
            changed[rng.Below(changed.size())] = "0123456789abcdefgxyzQ "[rng.Below(22)];
            variants.push_back(changed);
        }
        for (const std::string& variant : variants) {
            UniValue params(UniValue::VARR);
            for (size_t i = 0; i < c.params.size(); ++i) {
                if (i != c.cut) {
                    params.push_back(c.params[i]);
                } else if (c.listed) {
                    UniValue list(UniValue::VARR);
                    list.push_back(variant);
                    params.push_back(list);
                } else {
                    params.push_back(variant);
                }
            }
            const RpcOutcome out = Call(c.method, params);
            if (out.ok()) continue;
            ++refused;
            EXPECT_TRUE(out.error["code"].isNum()) << c.method << " " << params.write();
            EXPECT_NE(out.code(), -1) << c.method << " " << params.write() << ": " << out.message();
            EXPECT_FALSE(out.message().empty()) << c.method << " " << params.write();
        }
    }
    EXPECT_GT(refused, 1000u);
    // A refused spend leaves no transaction behind: whatever the wallet
    // holds unconfirmed is in the mempool (well-formed variants may have
    // been sent and accepted).
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    for (const auto& [txid, wtx] : m_wallet->mapWallet) {
        if (wtx.isAbandoned()) continue;
        EXPECT_TRUE(m_node->Mempool().exists(GenTxid::Txid(txid)) || !wtx.isUnconfirmed()) << "a stray transaction " << txid.GetHex();
    }
}

TEST(StakingCommandHelp, ArgumentsAndBuiltTexts)
{
    struct Case {
        RPCHelpMan (*factory)();
        std::vector<std::string> fragments;
    };
    const std::vector<Case> cases{
        {wallet::registerstake, {"registerstake \"pubkey\" amount ( csv_blocks csv_seconds \"blspubkey\" \"pop\" marlith_locktime )",
                                 "1. pubkey              (string, required) The staker public key (hex)."}},
        {wallet::startstaking, {"startstaking ( [\"pubkey\",...] )", "> korvane-cli startstaking \n", "> korvane-cli startstaking '[\"02abc...\"]'"}},
        {wallet::bumpwithdrawstakefee,
         {"Fee rate in rfa/vB for the replacement, converted into the fee asset at this node's exchange rate (default: the smallest increase the network will accept)."}},
        {wallet::liststakingrewards, {"1. include_spent    (boolean, optional, default=false)", "3. count            (numeric, optional, default=0)"}},
        {wallet::listunbonding, {"> korvane-cli listunbonding \n"}},
        {wallet::delegatestake, {"1. signer        (string, required)"}},
        {wallet::announcepayout, {"1. mode             (string, required) \"direct\", \"lottery\" or \"split\"."}},
    };
    for (const Case& c : cases) {
        const std::string help = c.factory().ToString();
        for (const std::string& fragment : c.fragments) EXPECT_NE(help.find(fragment), std::string::npos) << fragment << "\n---\n" << help;
    }
}

TEST_P(StakingRpcTest, PoolClaimRefusals)
{
    EXPECT_EQ(Call("claimpoolrewards", Args()).message(), "this wallet's stake is not delegated to a pool; pass the pool's signer key explicitly");
    CKey pool;
    pool.MakeNewKey(true);
    const std::string hex = PubKeyHex(pool.GetPubKey());
    EXPECT_EQ(Call("claimpoolrewards", Args(hex)).message(),
              "pool " + hex + " has no pot to claim: either it is not a split pool, or everything accrued has already been distributed");
    EXPECT_EQ(Call("claimpoolrewards", Args("02" + std::string(64, 'f'))).code(), -5);
    // Young coinbase pots of the first generation: the maturity message.
    g_pos_records_v2_height = 0;
    GetStakeRegistry().AddPot(pool.GetPubKey(), COutPoint(GetRandHash(), 0), uint256(m_pegged), 50 * COIN, m_node->Height(), true, std::nullopt);
    EXPECT_EQ(Call("claimpoolrewards", Args(hex)).message(),
              "pool " + hex + " has 1 pot output(s), all still inside coinbase maturity (100 blocks); claim once they mature");
}

TEST_P(StakingRpcTest, FirstGenerationClaimPaysDelegatorsTheirWitnessKeyHash)
{
    g_pos_records_v2_height = 0;
    CKey pool_key;
    pool_key.MakeNewKey(true);
    const CPubKey pool = pool_key.GetPubKey();
    // Two delegators of the pool, one of them this wallet's key.
    const CPubKey mine = NewKey();
    CKey other_key;
    other_key.MakeNewKey(true);
    const CPubKey other = other_key.GetPubKey();
    StakeRegistry& registry = GetStakeRegistry();
    for (const auto& [key, weight] : std::vector<std::pair<CPubKey, int64_t>>{{mine, 3 * COIN}, {other, COIN}}) {
        registry.AddStake(key, weight, {}, 1);
        registry.SetDelegation(key, pool, 1);
    }
    // Two pot outputs of the pool on chain, known to the registry.
    const auto tx = m_node->Pay({{MakePotScript(pool), 10 * COIN, CPubKey()}, {MakePotScript(pool), 6 * COIN, CPubKey()}});
    ASSERT_TRUE(tx) << m_node->LastRefusal();
    Mine();
    for (uint32_t n = 0; n < 2; ++n) {
        registry.AddPot(pool, COutPoint(tx->GetHash(), n), uint256(m_pegged), tx->vout[n].nValue.GetAmount(), m_node->Height(), false,
                        std::nullopt);
    }
    const RpcOutcome claim = Call("claimpoolrewards", Args(PubKeyHex(pool)));
    ASSERT_TRUE(claim.ok()) << claim.message();
    const UniValue& c = claim.result;
    const std::vector<std::string> keys{"txid", "pot_outputs", "paid_to_you", "distributed", "repotted", "fee", "margin", "delegators_paid"};
    EXPECT_EQ(c.getKeys(), keys) << c.write();
    ASSERT_TRUE(c["distributed"].exists(m_pegged.GetHex())) << c.write();
    EXPECT_EQ(c["pot_outputs"].getInt<int>(), 2);
    EXPECT_EQ(c["delegators_paid"].getInt<int>(), 2);
    // Each share is the pot less 1%, by weight: 3/4 and 1/4 of 15.84 KRV.
    EXPECT_EQ(AmountFromJson(c["distributed"][m_pegged.GetHex()]), 1584000000);
    // Paid to you counts the wallet's staker keys, and this key holds no
    // staking output.
    EXPECT_EQ(c["paid_to_you"].size(), 0u);
    EXPECT_EQ(AmountFromJson(c["margin"]) + AmountFromJson(c["fee"]), 1584000000 / 99);
    const auto sent = m_node->Mempool().GetTxInfo(uint256S(c["txid"].get_str()));
    ASSERT_TRUE(sent);
    int to_witness = 0;
    for (const CTxOut& out : sent->vout) to_witness += out.scriptPubKey == DelegatorPayoutScript(mine) || out.scriptPubKey == DelegatorPayoutScript(other);
    EXPECT_EQ(to_witness, 2);
}

/** The chain's two-step unbonding, in force from the first block. */
// Shares that divide a pot or round exactly leave it no more than the 1/99
// the claim may give up (or, first generation, one unit less): the claim
// still pays every delegator and the fee, and the claimer's margin gives way.
TEST_P(StakingRpcTest, ExactlyDividedPotsAndRoundsAreStillClaimed)
{
    struct Case {
        const char* name;
        int records_v2_height;
        CAmount pot;
        std::vector<int64_t> weights;
        /** Fee and margin together, less the dust threshold when a re-potted
         *  output keeps it. */
        CAmount taken;
        bool keeps_dust;
    };
    // First generation: 10 KRV + 99 less 1% is 99 * 10000001, all of it one
    // delegator's; 10000000 is left. A round of 10 KRV shared 3:1 leaves its
    // allowance, 10000000, of which the re-potted rest keeps the dust
    // threshold.
    const std::vector<Case> cases{
        {"first generation", 0, 10 * COIN + 99, {COIN}, 10'000'000, false},
        {"round", 1, 10 * COIN, {3 * COIN, COIN}, 10'000'000, true},
    };
    g_pos_split_epoch = 2;
    for (const Case& c : cases) {
        g_pos_records_v2_height = c.records_v2_height;
        CKey pool_key;
        pool_key.MakeNewKey(true);
        const CPubKey pool = pool_key.GetPubKey();
        StakeRegistry& registry = GetStakeRegistry();
        std::vector<CPubKey> delegators;
        for (const int64_t weight : c.weights) {
            CKey key;
            key.MakeNewKey(true);
            delegators.push_back(key.GetPubKey());
            registry.AddStake(delegators.back(), weight, {}, 1);
            registry.SetDelegation(delegators.back(), pool, 1);
        }
        Mine(2);
        const auto tx = m_node->Pay({{MakePotScript(pool), c.pot, CPubKey()}});
        ASSERT_TRUE(tx) << m_node->LastRefusal();
        Mine();
        registry.AddPot(pool, COutPoint(tx->GetHash(), 0), uint256(m_pegged), c.pot, m_node->Height(), false, std::nullopt);
        const RpcOutcome claim = Call("claimpoolrewards", Args(PubKeyHex(pool)));
        ASSERT_TRUE(claim.ok()) << c.name << ": " << claim.message();
        const CAmount dust = GetDustThreshold(CTxOut(CBlindableAsset(m_pegged), CBlindableValue(1), MakePotScript(pool)),
                                              m_wallet->chain().relayDustFee());
        EXPECT_EQ(AmountFromJson(claim.result["fee"]) + AmountFromJson(claim.result["margin"]), c.taken - (c.keeps_dust ? dust : 0))
            << c.name;
        const auto sent = m_node->Mempool().GetTxInfo(uint256S(claim.result["txid"].get_str()));
        ASSERT_TRUE(sent) << c.name;
        for (const CTxOut& out : sent->vout) {
            if (!out.scriptPubKey.empty()) {
                EXPECT_GE(out.nValue.GetAmount(), dust) << c.name << ": no dust output";
            }
        }
        EXPECT_GT(AmountFromJson(claim.result["margin"]), 0) << c.name;
        const CAmount net = c.pot - c.pot / 100;
        EXPECT_EQ(AmountFromJson(claim.result["distributed"][m_pegged.GetHex()]), net) << c.name << ": shared exactly";
        EXPECT_EQ(claim.result["delegators_paid"].getInt<int>(), int(c.weights.size())) << c.name;
        Mine();
    }
}

class TwoStepStakingTest : public StakingRpcTest
{
protected:
    bool TwoStep() const override { return true; }
};

TEST_P(TwoStepStakingTest, WithdrawalWaitsInAnUnbondingOutputUntilClaimed)
{
    const CPubKey staker = NewKey();
    Fund(MakeStakingScript(staker, 2), 100 * COIN);
    Mine(2);
    EXPECT_EQ(Call("claimunbonded", Args()).message(), "this wallet has no unbonding outputs (see withdrawstake)");
    EXPECT_EQ(Call("withdrawstake", Args(UniValue(), UniValue(), EncodeDestination(WitnessV0KeyHash(PKHash(NewKey()))))).code(), -8);

    const RpcOutcome out = Call("withdrawstake", Args(UniValue(), 30));
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out.result["destination"].get_str(), "unbonding");
    EXPECT_TRUE(out.result["unbonding"].get_bool());
    EXPECT_EQ(out.result["unbond_depth"].getInt<int>(), 3);
    EXPECT_EQ(out.result["restaked"].getValStr(), "70.00000000");
    // The fee stays within 1% of the spent stake.
    EXPECT_LE(AmountFromJson(out.result["fee"]), 100 * COIN / 100);

    const auto unbonding = [&] {
        const RpcOutcome list = Call("listunbonding", Args());
        EXPECT_TRUE(list.ok()) << list.message();
        return list.result;
    };
    {
        const UniValue u = unbonding();
        EXPECT_TRUE(u["active"].get_bool());
        ASSERT_EQ(u["outputs"].size(), 1u);
        const UniValue& o = u["outputs"][0];
        EXPECT_EQ(o["confirmations"].getInt<int>(), 0);
        EXPECT_TRUE(o["unlock_at"].isNull());
        EXPECT_FALSE(o["claimable"].get_bool());
        EXPECT_EQ(AmountFromJson(u["total"]), 30 * COIN - AmountFromJson(out.result["fee"]));
        EXPECT_EQ(u["claimable"].getValStr(), "0.00000000");
    }
    EXPECT_EQ(Call("claimunbonded", Args()).message(), "1 unbonding output(s) not claimable yet (waiting to confirm)");
    Mine();
    const int confirmed = m_node->Height();
    {
        const UniValue o = unbonding()["outputs"][0];
        EXPECT_EQ(o["unlock_at"].getInt<int>(), confirmed + 3);
        EXPECT_EQ(o["remaining"].getInt<int>(), 2);
    }
    EXPECT_EQ(Call("claimunbonded", Args()).message(),
              "1 unbonding output(s) not claimable yet; the soonest unlocks at block height " + std::to_string(confirmed + 3) + " (now " +
                  std::to_string(confirmed + 1) + ")");
    Mine();
    EXPECT_FALSE(unbonding()["outputs"][0]["claimable"].get_bool()) << "one block short";
    Mine();
    EXPECT_TRUE(unbonding()["outputs"][0]["claimable"].get_bool());

    // A claimable unbonding output whose value is confidential is left out
    // of the claim; the explicit one is claimed.
    {
        CMutableTransaction mtx;
        mtx.vin.emplace_back(COutPoint(GetRandHash(), 0));
        CTxOut hidden(CBlindableAsset(m_pegged), CBlindableValue(COIN), MakeUnbondingScript(staker));
        hidden.nValue.vchCommitment.assign(33, 0x08);
        mtx.vout.push_back(hidden);
        wallet_test::LoadTx(*m_wallet, CTransaction(mtx), wallet::TxStateConfirmed(m_node->Chain().getBlockHash(confirmed), confirmed, 5));
        const UniValue u = unbonding();
        ASSERT_EQ(u["outputs"].size(), 2u);
        EXPECT_EQ(AmountFromJson(u["claimable"]), AmountFromJson(u["total"])) << "the hidden value counts as 0";
    }
    // An outside address: the claim is the wallet's at once all the same.
    CKey outside_key;
    outside_key.MakeNewKey(true);
    const std::string outside = EncodeDestination(WitnessV0KeyHash(PKHash(outside_key.GetPubKey())));
    const RpcOutcome claim = Call("claimunbonded", Args(outside));
    ASSERT_TRUE(claim.ok()) << claim.message();
    EXPECT_EQ(claim.result["claimed_outputs"].getInt<int>(), 1);
    EXPECT_EQ(claim.result["destination"].get_str(), outside);
    // The confidential one stays: listed as waited out but not claimable,
    // and the claim says why it leaves it.
    const auto confidential_left = [&] {
        const UniValue u = unbonding();
        ASSERT_EQ(u["outputs"].size(), 1u) << "the confidential one stays";
        const UniValue& o = u["outputs"][0];
        EXPECT_EQ(o["amount"].getValStr(), "0.00000000");
        EXPECT_EQ(o["remaining"].getInt<int>(), 0);
        EXPECT_FALSE(o["claimable"].get_bool()) << "claimunbonded would not spend it";
        const RpcOutcome refused = Call("claimunbonded", Args());
        EXPECT_EQ(refused.code(), -4);
        EXPECT_EQ(refused.message(), "1 unbonding output(s) have finished their wait but hold a confidential amount, which claimunbonded "
                                     "cannot claim: it spends explicit amounts only");
    };
    confidential_left();
    Mine();
    confidential_left();
}

INSTANTIATE_TEST_SUITE_P(BothWalletKinds, TwoStepStakingTest, ::testing::Values(DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY),
                         [](const auto& info) { return std::string(wallet_test::FormatName(info.param)); });

} // namespace
