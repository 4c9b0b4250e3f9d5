// The wallet object over real SQLite files and real key managers: its fresh
// state, storage slots and log lines, depth and maturity, the wallet
// directory and feature levels, ownership, locked coins, the managers'
// registry (set-up, activation, lookups, aggregates), change destinations,
// blinding keys of scripts, signing and the small records.
#include <wallet/wallet.h>

#include <chainparams_globals.h>
#include <common/args.h>
#include <key_io.h>
#include <pos/staking_script.h>
#include <primitives/chainmode.h>
#include <random.h>
#include <test/util/log_capture.h>
#include <test/util/wallet/failing_batch.h>
#include <test/util/wallet/wallet_test_util.h>
#include <util/check.h>
#include <util/time.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/input_coin.h>
#include <wallet/legacy_spkm.h>
#include <wallet/walletutil.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace wallet;
using wallet_test::FailingDatabase;

namespace {

/** A wallet on a fresh SQLite file behind the batch wrapper that refuses
 *  the nth write or erase on request. */
class WalletCore : public ::testing::Test
{
protected:
    // Wallets made in a test body are locals, so they are destroyed, and their stores with them,
    // before this fixture member goes.
    wallet_test::TempDir m_dir{"korvane_wcore"};
    // Borrowed, not owned: the wallet holds the database. Every MakeWallet call points this at the
    // newest store, so FailNextWrite and FailNextErase reach only the wallet made last. A test
    // that needs them for one wallet has to use them before it makes another, and not after that
    // wallet is gone.
    FailingDatabase* m_db{nullptr};

    // A small pool keeps set-up quick and gives the counts that later tests rely on, such as 2
    // keys for each of 8 managers, 16 in all.
    void SetUp() override { g_args.ForceSetArg("-keypool", "2"); }

    // Builds a wallet with no chain behind it and no managers; tests add those themselves. By
    // default it is a descriptor wallet, and flags of 0 give a legacy one.
    std::unique_ptr<CWallet> MakeWallet(const std::string& name = "w", uint64_t flags = WALLET_FLAG_DESCRIPTORS)
    {
        // Counts across all tests of the process, so that two wallets with the same name still get
        // separate paths (w0, w1 and so on).
        static int n = 0;
        auto failing = std::make_unique<FailingDatabase>(
            wallet_test::OpenStore(m_dir.path() / ("w" + std::to_string(n++)), DatabaseFormat::SQLITE));
        // Taken before the move below, which leaves the local pointer null.
        m_db = failing.get();
        auto wallet = std::make_unique<CWallet>(nullptr, name, g_args, std::move(failing));
        // Set straight in memory, so this adds nothing to the store's write counter that tests
        // compare against.
        wallet->m_wallet_flags = flags;
        return wallet;
    }

    /** The next write (or erase) of the wallet's store fails. */
    void FailNextWrite() { m_db->plan.fail_write_at = m_db->plan.writes + 1; }
    // The plan counts erases from the start of the store, so the target is one past the present
    // count: after 3 erases it is the 4th. The failure happens once, and a repeated call then
    // succeeds, which the retries in the tests depend on. Writes have their own counter and are
    // not affected.
    void FailNextErase() { m_db->plan.fail_erase_at = m_db->plan.erases + 1; }

    // Gives the public form of a manager's descriptor. For a manager of another kind the cast
    // yields null, the test is marked as failed and the text stays empty, as the check below stops
    // before using the pointer.
    std::string DescriptorText(ScriptPubKeyMan* spk_man)
    {
        auto* desc = dynamic_cast<DescriptorScriptPubKeyMan*>(spk_man);
        EXPECT_NE(desc, nullptr);
        std::string text;
        EXPECT_TRUE(desc && desc->GetDescriptorString(text, /*priv=*/false));
        return text;
    }
};

// Makes a transaction whose inputs have random, non-null previous hashes, so that it does not
// count as a coinbase even with one input. The two counts are independent: TxWithInputs(3, 1) has
// a witness list shorter than its inputs, which the signing test needs.
SharedTransaction TxWithInputs(size_t inputs, size_t witnesses)
{
    CMutableTransaction mtx;
    for (size_t i = 0; i < inputs; ++i) mtx.vin.emplace_back(COutPoint(GetRandHash(), uint32_t(i)));
    mtx.vout.emplace_back(CBlindableAsset(CAsset()), CBlindableValue(1000), CScript() << OP_TRUE);
    mtx.witness.vtxinwit.resize(witnesses);
    return MakeTransactionRef(std::move(mtx));
}

// The single input with a default, null outpoint is what makes this a coinbase. A second input
// would end that, as the maturity test shows.
SharedTransaction Coinbase()
{
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint());
    mtx.vout.emplace_back(CBlindableAsset(CAsset()), CBlindableValue(50), CScript() << OP_TRUE);
    return MakeTransactionRef(std::move(mtx));
}

} // namespace

// ---------------------------------------------------------------- the object

TEST_F(WalletCore, FreshObjectAndDisplayNames)
{
    auto unnamed = MakeWallet("", 0);
    EXPECT_EQ(unnamed->GetDisplayName(), "[default wallet]");
    EXPECT_EQ(MakeWallet("w1")->GetDisplayName(), "[w1]");

    // Height -1 together with a null hash means that no block was processed yet. Depth queries on
    // a confirmed transaction throw in this state.
    EXPECT_EQ(unnamed->m_last_block_processed_height, -1);
    EXPECT_TRUE(unnamed->m_last_block_processed.IsNull());
    EXPECT_EQ(unnamed->GetVersion(), FEATURE_INITIAL);
    EXPECT_EQ(unnamed->m_wallet_flags.load(), 0u);
    EXPECT_FALSE(unnamed->HaveChain());
    // MakeWallet passes a null chain. Asking for it raises a catchable internal error, so code
    // that may run without a chain has to ask HaveChain first.
    EXPECT_THROW(unnamed->chain(), NonFatalCheckError);
    // Rates are per 1000 virtual bytes, so 100 here is 0.1 of the smallest unit per byte, and the
    // fallback of 2000 is 2 per byte.
    EXPECT_EQ(unnamed->m_min_fee.GetFeePerK(), 100);
    EXPECT_EQ(unnamed->m_fallback_fee.GetFeePerK(), 2000);
    EXPECT_EQ(unnamed->m_discard_rate.GetFeePerK(), 10000);
    EXPECT_EQ(unnamed->m_consolidate_feerate.GetFeePerK(), 10000);
    EXPECT_EQ(unnamed->m_pay_tx_fee.GetFeePerK(), 0);
    EXPECT_EQ(unnamed->m_confirm_target, 6u);
    EXPECT_EQ(unnamed->m_default_address_type, OutputType::BECH32);
    EXPECT_FALSE(unnamed->m_default_change_type);
    EXPECT_EQ(unnamed->m_default_max_tx_fee, 10000000);
    EXPECT_EQ(unnamed->m_offline_counter, -1);
    EXPECT_FALSE(unnamed->m_online_key.IsValid());
    EXPECT_TRUE(unnamed->blinding_derivation_key.IsNull());
    EXPECT_FALSE(unnamed->IsLocked());

    // The first mask below shares AVOID_REUSE with these flags and therefore counts as set,
    // although DESCRIPTORS is missing. The second mask shares no bit. A caller that needs several
    // flags at once must test them one by one.
    unnamed->m_wallet_flags = WALLET_FLAG_BLANK_WALLET | WALLET_FLAG_AVOID_REUSE;
    EXPECT_TRUE(unnamed->IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_AVOID_REUSE)); // any bit counts
    EXPECT_FALSE(unnamed->IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_EXTERNAL_SIGNER));
}

TEST_F(WalletCore, StorageSlots)
{
    auto wallet = MakeWallet();
    // Versions up to encryption are never written; higher ones are.
    const int writes = m_db->plan.writes;
    wallet->RaiseWalletVersion(FEATURE_ENCRYPTION);
    EXPECT_EQ(m_db->plan.writes, writes);
    // The first version above the encryption level, so exactly one write is added to the count
    // taken at the start.
    wallet->RaiseWalletVersion(FEATURE_HD);
    EXPECT_EQ(m_db->plan.writes, writes + 1);
    wallet->RaiseWalletVersion(FEATURE_COMPRESSED_KEYS); // never lowered
    EXPECT_EQ(wallet->GetVersion(), FEATURE_HD);
    EXPECT_TRUE(wallet->CanSupportFeature(FEATURE_HD));
    EXPECT_FALSE(wallet->CanSupportFeature(FEATURE_HD_SPLIT));
    {
        // Reads the record back from the store itself, so the check does not rest on the version
        // kept in memory.
        WalletBatch batch(wallet->GetDatabase());
        int stored = 0;
        ASSERT_TRUE(batch.GetBatch().Read(DBKeys::MINVERSION, stored));
        EXPECT_EQ(stored, FEATURE_HD);
    }

    wallet->m_wallet_flags = WALLET_FLAG_BLANK_WALLET | WALLET_FLAG_DESCRIPTORS;
    {
        WalletBatch batch(wallet->GetDatabase());
        wallet->ClearBlankFlag(batch);
        EXPECT_EQ(wallet->m_wallet_flags.load(), uint64_t(WALLET_FLAG_DESCRIPTORS));
        // The blank bit is already clear by now, yet the call below still writes the flags record.
        // That is why the forced failure is met at all.
        FailNextWrite();
        try {
            wallet->ClearBlankFlag(batch);
            // FAIL returns from the test body, so a call that does not throw ends the test here as
            // failed instead of passing unnoticed.
            FAIL();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "UnsetWalletFlagWithDB: writing wallet flags failed");
        }
    }

    // Encrypted and locked until a master key is in memory.
    wallet->master_keys[1] = CMasterKey();
    // One entry in master_keys is enough to count as encrypted, even a default one. The wallet is
    // locked as long as m_master_key is empty.
    EXPECT_TRUE(wallet->HasEncryptionKeys());
    EXPECT_TRUE(wallet->IsLocked());
    // Any 32 bytes unlock as far as IsLocked is concerned. It does not try the key against the
    // stored master key entry.
    wallet->m_master_key.assign(32, 7);
    EXPECT_FALSE(wallet->IsLocked());
    EXPECT_EQ(wallet->MasterKeyInMemory().size(), 32u);
}

TEST_F(WalletCore, LogLinesCarryTheDisplayName)
{
    LogCapture log;
    auto unnamed = MakeWallet("", 0);
    auto named = MakeWallet("w1", 0);
    unnamed->WalletLogPrintf("balance %d of %s\n", 5, "asset");
    named->WalletLogPrintf("keypool %d\n", 6);
    EXPECT_TRUE(log.Has("[default wallet] balance 5 of asset"));
    EXPECT_TRUE(log.Has("[w1] keypool 6"));

    // Wallet and manager lines come from one source location, so one hourly
    // rate-limit budget covers every wallet.
    {
        // With source locations on, each line begins with its file, line and function, which lets
        // the loop below compare where the two messages came from.
        GetLogger().m_log_sourcelocations = true;
        LogCapture located;
        // Registers the legacy manager under the id uint256::ONE, by which it is fetched two lines
        // further down.
        named->SetupLegacyScriptPubKeyMan();
        named->WalletLogPrintf("from the wallet\n");
        named->GetScriptPubKeyMan(uint256::ONE)->WalletLogPrintf("from a manager\n");
        // Switched off before the ASSERT checks below, because those return from the test on
        // failure and would leave the global setting on for later tests.
        GetLogger().m_log_sourcelocations = false;
        std::string wallet_prefix, manager_prefix;
        for (const std::string& line : located.Lines()) {
            // Only the two messages logged above have this text after the wallet's name. Lines
            // written by the manager's set-up are passed over, and what stands before the match is
            // the prefix to compare.
            const size_t at = line.find("[w1] from ");
            if (at == std::string::npos) continue;
            (line.find("from the wallet", at) != std::string::npos ? wallet_prefix : manager_prefix) = line.substr(0, at);
        }
        ASSERT_FALSE(wallet_prefix.empty()) << located.Tail(3);
        ASSERT_FALSE(manager_prefix.empty()) << located.Tail(3);
        // Past the time stamp: "[<file>:<line>] [<function>] ".
        EXPECT_EQ(wallet_prefix.substr(wallet_prefix.find(' ')), manager_prefix.substr(manager_prefix.find(' ')));
        // The shared location is in the managers' header, so the wallet's own log call goes
        // through the same statement as the managers' does.
        EXPECT_NE(wallet_prefix.find("scriptpubkeyman.h:"), std::string::npos) << wallet_prefix;
    }

    // Any wallet name: a line feed in it cannot start a forged log line.
    auto odd = MakeWallet("a\nb", 0);
    odd->WalletLogPrintf("odd name\n");
    // The line feed becomes the four characters \x0a. The b after it is the last letter of the
    // name and not a part of the escape.
    EXPECT_TRUE(log.Has("[a\\x0ab] odd name")) << log.Tail(3);
    // ... and a placeholder in it is never read as one.
    auto percent = MakeWallet("100%s%n", 0);
    percent->WalletLogPrintf("percent %d\n", 3);
    // If the name were pasted into the format, its %s would take the 3 meant for %d. The name has
    // to come out literally and the number has to stay in its own place.
    EXPECT_TRUE(log.Has("[100%s%n] percent 3")) << log.Tail(3);

    // A format that does not match its arguments logs the error, never throws.
    EXPECT_NO_THROW(named->WalletLogPrintf("two %s %s\n", "one"));
    // Without this flag the loop would pass when no error line was logged at all.
    bool found = false;
    for (const std::string& line : log.Lines()) {
        const size_t at = line.find("Error \"");
        if (at == std::string::npos) continue;
        found = true;
        // The reported format begins with an extra %s in front of the caller's text. That is the
        // slot for the display name, so the name travels as an argument and not as part of the
        // format.
        EXPECT_NE(line.find("\" while formatting log message: %s two %s %s"), std::string::npos) << line;
    }
    EXPECT_TRUE(found) << log.Tail(5);
}

TEST_F(WalletCore, DepthAndMaturity)
{
    auto wallet = MakeWallet();
    // Both settings are globals shared with other tests. They are saved before the first change
    // and put back by the guard below.
    const int saved_maturity = g_coinbase_maturity, saved_height = g_coinbase_maturity_height;
    struct Restore {
        int m, h;
        // Runs on every way out of the test, including the early return of a failed ASSERT.
        ~Restore() { g_coinbase_maturity = m, g_coinbase_maturity_height = h; }
    } restore{saved_maturity, saved_height};

    const uint256 block = GetRandHash();
    wallet->SetLastBlockProcessed(200, block);
    struct DepthCase {
        TxState state;
        int depth;
    };
    // With the tip at 200 a confirmed depth is 200 - height + 1: height 200 gives 1 and height 191
    // gives 10. A conflict counts the same way with a minus sign, so height 200 gives -1. The
    // states without a known block in the chain give 0.
    const std::vector<DepthCase> depths{
        {TxStateConfirmed{block, 200, 0}, 1},   {TxStateConfirmed{block, 191, 0}, 10}, {TxStateConflicted{block, 200}, -1},
        {TxStateInMempool{}, 0},                {TxStateInactive{true}, 0},            {TxStateInactive{false}, 0},
        {TxStateUnrecognized{block, 3}, 0},
    };
    for (const DepthCase& c : depths) {
        CWalletTx wtx(TxWithInputs(1, 0), c.state);
        EXPECT_EQ(wallet->GetTxDepthInMainChain(wtx), c.depth) << c.state.index();
        EXPECT_EQ(wallet->GetTxBlocksToMaturity(wtx), 0); // not coinbase-like
    }

    // The default rule: depth 101 and more is mature.
    g_coinbase_maturity = 0;
    g_coinbase_maturity_height = 0;
    struct MaturityCase {
        int tip;
        int block_height;
        int blocks;
    };
    // The blocks still to wait are 101 - depth, but not less than 0. At tip 200, height 200 has
    // depth 1 and waits 100, height 101 has depth 100 and waits 1, and height 100 has depth 101
    // and is mature.
    for (const MaturityCase& c : std::vector<MaturityCase>{{200, 200, 100}, {200, 101, 1}, {200, 100, 0}, {200, 5, 0}}) {
        wallet->SetLastBlockProcessed(c.tip, block);
        CWalletTx cb(Coinbase(), TxStateConfirmed{block, c.block_height, 0});
        EXPECT_EQ(wallet->GetTxBlocksToMaturity(cb), c.blocks) << c.block_height;
        EXPECT_EQ(wallet->IsTxImmatureCoinBase(cb), c.blocks > 0);
    }

    // A configured maturity of 1000 from height 93800 applies once the next
    // block is at that height.
    g_coinbase_maturity = 1000;
    g_coinbase_maturity_height = 93800;
    // At tip 93798 the next block is 93799, below the start height, so the old rule holds and
    // depth 500 is mature. At tip 93799 the next block is 93800 and the new rule applies: 1001 -
    // 500 = 501 blocks to wait. Height 92799 has depth 1001 there and waits no more.
    for (const MaturityCase& c : std::vector<MaturityCase>{{93798, 93798 - 499, 0}, {93799, 93799 - 499, 501}, {93799, 93799 - 1000, 0}}) {
        wallet->SetLastBlockProcessed(c.tip, block);
        CWalletTx cb(Coinbase(), TxStateConfirmed{block, c.block_height, 0});
        EXPECT_EQ(wallet->GetTxBlocksToMaturity(cb), c.blocks) << c.tip;
    }

    // Two inputs, one of them null: never coinbase-like.
    CMutableTransaction two(*Coinbase());
    // This transaction has depth 1 at tip 93799. As a coinbase it would have to wait 1000 blocks,
    // so the 0 below can only come from its not being treated as one.
    two.vin.emplace_back(COutPoint(GetRandHash(), 0));
    CWalletTx not_cb(MakeTransactionRef(two), TxStateConfirmed{block, 93799, 0});
    EXPECT_EQ(wallet->GetTxBlocksToMaturity(not_cb), 0);

    // Asked before any block was processed: an internal error, not a wrong depth.
    auto fresh = MakeWallet();
    CWalletTx confirmed(TxWithInputs(1, 0), TxStateConfirmed{block, 1, 0});
    // The tip height is still -1, from which no depth can be worked out. The call throws rather
    // than return a number that looks valid.
    EXPECT_THROW(fresh->GetTxDepthInMainChain(confirmed), NonFatalCheckError);
}

TEST(WalletUtil, FeatureLevels)
{
    // Pairs of a version and the highest feature level that does not exceed it. One below a level
    // falls to the level before it, as 169899 does to 159900. Everything under the lowest level,
    // 10500, gives 0, and so do 0 and -1.
    const std::vector<std::pair<int, int>> cases{{200000, 169900}, {169900, 169900}, {169899, 159900}, {139900, 139900},
                                                 {139899, 130000}, {10500, 10500},   {10499, 0},        {-1, 0}, {0, 0}};
    for (const auto& [version, level] : cases) EXPECT_EQ(NearestFeatureLevel(version), level) << version;
    // The wallet's version comes first and the wanted feature second. Equal is enough.
    EXPECT_TRUE(IsFeatureSupported(139900, 139900));
    EXPECT_FALSE(IsFeatureSupported(139899, 139900));
}

TEST(WalletUtil, WalletDirectory)
{
    wallet_test::TempDir dir{"korvane_walletdir"};
    const fs::path data = dir.path() / "data";
    fs::create_directories(data / "regtest");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // anyone looks at it.
    std::ofstream(dir.path() / "file").put('x');
    // A given -walletdir counts only when it names an existing directory. A plain file, a missing
    // path and an empty value all give an empty path, and none of them falls back to the default
    // place.
    const std::vector<std::pair<std::string, fs::path>> walletdir_cases{
        {(dir.path() / "file").string(), fs::path()},
        {(dir.path() / "missing").string(), fs::path()},
        {"", fs::path()},
        {data.string(), data},
    };
    for (const auto& [value, expected] : walletdir_cases) {
        // A new object for each row, so that no setting is carried over from the row before.
        ArgsManager args;
        args.ForceSetArg("-datadir", data.string());
        args.ForceSetArg("-walletdir", value);
        EXPECT_EQ(GetWalletDir(args), expected) << value;
    }

    ArgsManager args;
    // No -walletdir this time, so the default place below the network's data directory is looked
    // for.
    args.ForceSetArg("-datadir", data.string());
    const fs::path net_dir = args.GetDataDir(true);
    // A file named "wallets" is not the wallet directory; a directory is.
    std::ofstream(net_dir / "wallets").put('x');
    EXPECT_EQ(GetWalletDir(args), net_dir);
    // The file has to go first, since no directory can be created under a name that a file holds.
    fs::remove(net_dir / "wallets");
    fs::create_directories(net_dir / "wallets");
    EXPECT_EQ(GetWalletDir(args), net_dir / "wallets");
}

// ---------------------------------------------------------------- ownership and locks

TEST_F(WalletCore, OwnershipTakesTheStrongestManager)
{
    auto wallet = MakeWallet();
    {
        // These tests hold the wallet mutex whenever they call SetupDescriptorScriptPubKeyMans.
        // The braces release it before the calls that follow.
        std::lock_guard lock(wallet->m_wallet_mutex);
        wallet->SetupDescriptorScriptPubKeyMans();
    }
    CTxDestination dest;
    bilingual_str error;
    ASSERT_TRUE(wallet->GetNewChangeDestination(OutputType::BECH32, dest, error));
    const CScript script = GetScriptForDestination(dest);
    EXPECT_EQ(wallet->IsMine(script), ISMINE_SPENDABLE);

    // Also watched by a second (legacy) manager: still spendable.
    auto watcher = std::make_unique<LegacyScriptPubKeyMan>(*wallet);
    // The watcher is not registered yet, so the script's watch-only answer can be checked on the
    // manager alone first.
    ASSERT_TRUE(watcher->AddWatchOnly(script));
    EXPECT_EQ(watcher->IsMine(script), ISMINE_WATCH_ONLY);
    // std::move is only a cast here. The pointer is taken inside the assignment, after GetID has
    // been evaluated, so the key is read from a live manager. The entry goes into the registry by
    // id only and makes the manager active for no address type, yet IsMine asks it.
    wallet->m_managers_by_id[watcher->GetID()] = std::move(watcher);
    EXPECT_EQ(wallet->IsMine(script), ISMINE_SPENDABLE);

    // The blinding key of a destination plays no part.
    CTxDestination confidential = dest;
    CKey blinding;
    blinding.MakeNewKey(true);
    // The blinding key is part of the destination but not of the script made from it, and
    // ownership is decided by the script.
    std::get<WitnessV0KeyHash>(confidential).blinding_pubkey = blinding.GetPubKey();
    EXPECT_EQ(wallet->IsMine(confidential), ISMINE_SPENDABLE);
    EXPECT_EQ(wallet->IsMine(CTxOut(CBlindableAsset(CAsset()), CBlindableValue(1), script)), ISMINE_SPENDABLE);

    // A transaction whose only owned output is watch-only is the wallet's.
    const CScript watched = CScript() << OP_2 << OP_DROP << OP_TRUE;
    ASSERT_TRUE(wallet->GetLegacyScriptPubKeyMan() == nullptr); // descriptor wallet
    // GetLegacyScriptPubKeyMan answers null on a descriptor wallet even with such a manager
    // registered, so it is fetched by its id instead.
    dynamic_cast<LegacyScriptPubKeyMan*>(wallet->GetScriptPubKeyMan(uint256::ONE))->AddWatchOnly(watched);
    CMutableTransaction mtx;
    // An output nobody owns comes first, so that the transaction check has to look past the first
    // output to find the watched one.
    mtx.vout.emplace_back(CBlindableAsset(CAsset()), CBlindableValue(1), CScript() << OP_RETURN);
    mtx.vout.emplace_back(CBlindableAsset(CAsset()), CBlindableValue(1), watched);
    EXPECT_TRUE(wallet->IsMine(CTransaction(mtx)));
    mtx.vout.pop_back();
    EXPECT_FALSE(wallet->IsMine(CTransaction(mtx)));

    // A wallet without managers owns nothing.
    EXPECT_EQ(MakeWallet()->IsMine(script), ISMINE_NO);
}

TEST_F(WalletCore, WalletSpendsAndLockedCoins)
{
    auto wallet = MakeWallet();
    const uint256 txid = GetRandHash();
    EXPECT_FALSE(wallet->HasWalletSpend(txid));
    // The entry is keyed by the spent output, here index 5, and holds the hash of the spending
    // transaction. HasWalletSpend is asked with the transaction id alone and finds a spend of any
    // index.
    wallet->m_tx_spends.emplace(COutPoint(txid, 5), GetRandHash());
    EXPECT_TRUE(wallet->HasWalletSpend(txid));

    // Unsigned index order: 1 before 0x80000000.
    wallet->LockCoin(COutPoint(txid, 0x80000000u));
    // Locked in reverse of the expected order, so the listing cannot pass just by keeping the
    // order of the calls. Read as a signed number, 0x80000000 would be negative and come before 1.
    wallet->LockCoin(COutPoint(txid, 1));
    std::vector<COutPoint> listed;
    wallet->ListLockedCoins(listed);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].n, 1u);
    EXPECT_EQ(listed[1].n, 0x80000000u);

    {
        WalletBatch batch(wallet->GetDatabase());
        const int writes = m_db->plan.writes;
        EXPECT_TRUE(wallet->LockCoin(COutPoint(txid, 1), &batch)); // locked already: written again
        EXPECT_EQ(m_db->plan.writes, writes + 1);
        FailNextWrite();
        // The result speaks for the record only. A caller that gets false has a coin that is
        // locked now but whose lock was not stored.
        EXPECT_FALSE(wallet->LockCoin(COutPoint(txid, 2), &batch));
        EXPECT_TRUE(wallet->IsLockedCoin(txid, 2)); // locked in memory anyway

        // Unlocking a coin that was not locked writes nothing.
        const int erases = m_db->plan.erases;
        EXPECT_TRUE(wallet->UnlockCoin(COutPoint(txid, 9), &batch));
        EXPECT_EQ(m_db->plan.erases, erases);
    }

    // Of all the erases that the next call makes, just the first is refused. The call goes on with
    // the others, unlocks every coin in memory and reports false.
    FailNextErase();
    EXPECT_FALSE(wallet->UnlockAllCoins());
    for (const COutPoint& out : listed) EXPECT_FALSE(wallet->IsLockedCoin(out.hash, out.n));
    EXPECT_FALSE(wallet->IsLockedCoin(txid, 2));
    // The locked set is empty by now, so there is nothing to erase, and success does not mean that
    // the leftover record is gone. The count at the end of the test still finds it.
    EXPECT_TRUE(wallet->UnlockAllCoins()); // nothing locked

    // The record of a failed unlock still locks its coin after a reopen;
    // the locks that were erased do not.
    WalletBatch batch(wallet->GetDatabase());
    bool value = false;
    int remaining = 0;
    for (const uint32_t n : {1u, 2u, 0x80000000u}) {
        // Whether the record can be read is all that matters, not the value in it. Index 2 cannot
        // be among those found, as its write was refused above.
        if (batch.GetBatch().Read(std::make_pair(DBKeys::LOCKED_UTXO, COutPoint(txid, n)), value)) ++remaining;
    }
    EXPECT_EQ(remaining, 1);
}

// ---------------------------------------------------------------- managers

TEST_F(WalletCore, EightDescriptorManagersInOrder)
{
    auto wallet = MakeWallet();
    // Started before the set-up, since the order of activation is read from the log lines it
    // writes.
    LogCapture log;
    {
        std::lock_guard lock(wallet->m_wallet_mutex);
        wallet->SetupDescriptorScriptPubKeyMans();
    }
    ASSERT_EQ(wallet->m_managers_by_id.size(), 8u);
    EXPECT_EQ(wallet->GetActiveScriptPubKeyMans().size(), 8u);
    EXPECT_EQ(wallet->GetAllScriptPubKeyMans().size(), 8u);

    // Activation order: receiving legacy .. bech32m, then change.
    std::vector<std::string> order;
    for (const std::string& line : log.Lines()) {
        const size_t at = line.find("Setting spkMan to active: id = ");
        if (at != std::string::npos) order.push_back(line.substr(line.find("type = ", at)));
    }
    // Fatal on a wrong count, because the loop below indexes eight entries.
    ASSERT_EQ(order.size(), 8u) << log.Tail(10);
    for (size_t i = 0; i < 8; ++i) {
        // The 22 characters are the whole of "type = 1, internal = 1". For i = 5 the type is 5 % 4
        // = 1 and the side is 5 / 4 = 1, so the sixth activation is the second type on the change
        // side.
        EXPECT_EQ(order[i].substr(0, 22), "type = " + std::to_string(i % 4) + ", internal = " + std::to_string(i / 4)) << order[i];
    }

    // In the same order as OUTPUT_TYPES, as both are indexed by t below.
    const std::vector<std::string> prefixes{"pkh(", "sh(wpkh(", "wpkh(", "tr("};
    std::string xpub;
    for (const bool internal : {false, true}) {
        for (size_t t = 0; t < 4; ++t) {
            ScriptPubKeyMan* spk_man = wallet->GetScriptPubKeyMan(OUTPUT_TYPES[t], internal);
            ASSERT_NE(spk_man, nullptr);
            const std::string text = DescriptorText(spk_man);
            // rfind from position 0 can match only at the very start, which makes it a test for a
            // prefix.
            EXPECT_EQ(text.rfind(prefixes[t], 0), 0u) << text;
            EXPECT_NE(text.find(internal ? "/1/*" : "/0/*"), std::string::npos) << text;
            // Every descriptor derives from one master key.
            const size_t slash = text.find('/');
            // The key lies between the first slash and the last opening bracket before it. In a
            // text such as "sh(wpkh(K/..." the search goes back from the slash to the inner
            // bracket at index 7, which leaves K.
            const size_t open = text.rfind('(', slash);
            const std::string key = text.substr(open + 1, slash - open - 1);
            if (xpub.empty()) xpub = key;
            EXPECT_EQ(key, xpub);
            // Compared as an optional, so that "no answer" is not mistaken for "not internal".
            EXPECT_EQ(wallet->IsInternalScriptPubKeyMan(spk_man), std::optional<bool>(internal));
        }
    }

    // The active-manager records were written: a reader finds all eight.
    WalletBatch batch(wallet->GetDatabase());
    for (const bool internal : {false, true}) {
        for (const OutputType type : OUTPUT_TYPES) {
            uint256 id;
            // The record's key is the side's name followed by the type as a single byte. The cast
            // matters, since a wider integer would serialise to a different key and find nothing.
            ASSERT_TRUE(batch.GetBatch().Read(
                std::make_pair(internal ? DBKeys::ACTIVEINTERNALSPK : DBKeys::ACTIVEEXTERNALSPK, static_cast<uint8_t>(type)), id));
            EXPECT_EQ(id, wallet->GetScriptPubKeyMan(type, internal)->GetID());
        }
    }
    EXPECT_TRUE(wallet->IsHDEnabled());
    EXPECT_FALSE(wallet->IsLegacy());
    EXPECT_EQ(wallet->GetLegacyScriptPubKeyMan(), nullptr);
    EXPECT_TRUE(wallet->CanGetAddresses(false));
    EXPECT_TRUE(wallet->CanGetAddresses(true));
    EXPECT_EQ(wallet->GetKeyPoolSize(), 16u); // -keypool=2 per manager
    // Only the four receiving managers count here: 4 times 2 keys.
    EXPECT_EQ(wallet->KeypoolCountExternalKeys(), 8u);
    EXPECT_FALSE(wallet->GetOldestKeyPoolTime()); // descriptor managers keep no pool times

    // The managers that can provide a script: its own manager.
    CTxDestination dest;
    bilingual_str error;
    ASSERT_TRUE(wallet->GetNewChangeDestination(OutputType::BECH32M, dest, error));
    const std::set<ScriptPubKeyMan*> providers = wallet->GetScriptPubKeyMans(GetScriptForDestination(dest));
    // An exact set of one, so a manager that wrongly claims a script of another manager would show
    // up too.
    EXPECT_EQ(providers, (std::set<ScriptPubKeyMan*>{wallet->GetScriptPubKeyMan(OutputType::BECH32M, true)}));
    EXPECT_TRUE(wallet->GetScriptPubKeyMans(CScript() << OP_TRUE).empty());
    EXPECT_TRUE(wallet->GetSolvingProvider(GetScriptForDestination(dest)));
    EXPECT_FALSE(wallet->GetSolvingProvider(CScript() << OP_TRUE));

    // A manager found by its descriptor.
    auto* first = dynamic_cast<DescriptorScriptPubKeyMan*>(wallet->GetScriptPubKeyMan(OutputType::BECH32, false));
    WalletDescriptor desc;
    {
        // The descriptor is copied under the manager's own mutex, which is released again before
        // the wallet searches its managers.
        std::lock_guard lock(first->DescMutex());
        desc = first->GetWalletDescriptor();
    }
    EXPECT_EQ(wallet->GetDescriptorScriptPubKeyMan(desc), first);
}

TEST_F(WalletCore, DescriptorSetUpOnEncryptedAndSignerWallets)
{
    auto wallet = MakeWallet();
    wallet->master_keys[1] = CMasterKey();
    // Held to the end of the test, so it covers both set-up calls, the refused one and the one
    // that works.
    std::lock_guard lock(wallet->m_wallet_mutex);
    try {
        wallet->SetupDescriptorScriptPubKeyMans();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "SetupDescriptorScriptPubKeyMans: Wallet is locked, cannot setup new descriptors");
    }
    // The refusal comes before any manager is registered, so the same wallet can be set up again
    // once it is unlocked.
    EXPECT_TRUE(wallet->m_managers_by_id.empty());

    // Unlocked: the new managers hold their keys encrypted only.
    wallet->m_master_key.resize(32);
    GetStrongRandBytes(wallet->m_master_key.data(), 32);
    wallet->SetupDescriptorScriptPubKeyMans();
    ASSERT_EQ(wallet->m_managers_by_id.size(), 8u);
    for (const auto& [id, spk_man] : wallet->m_managers_by_id) {
        auto* desc = dynamic_cast<DescriptorScriptPubKeyMan*>(spk_man.get());
        EXPECT_EQ(desc->PlainKeyCount(), 0u);
        // Each manager holds just one private key, the master key its descriptor derives from. It
        // must appear among the encrypted keys and not among the plain ones.
        EXPECT_EQ(desc->CryptedKeys().size(), 1u);
    }

    // An external-signer wallet cannot be set up in this build.
    auto signer = MakeWallet("s", WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_EXTERNAL_SIGNER);
    // This is the mutex of another wallet object, so taking it while the first is held does not
    // lock the same one twice.
    std::lock_guard signer_lock(signer->m_wallet_mutex);
    EXPECT_THROW(signer->SetupDescriptorScriptPubKeyMans(), std::runtime_error);
    EXPECT_TRUE(signer->m_managers_by_id.empty());
}

TEST_F(WalletCore, LegacyManagerServesThreeTypes)
{
    // With no managers the sums are 0, the oldest pool time has no value and no address can be
    // given.
    auto wallet = MakeWallet("l", 0);
    EXPECT_FALSE(wallet->IsHDEnabled());
    EXPECT_EQ(wallet->GetKeyPoolSize(), 0u);
    EXPECT_FALSE(wallet->CanGetAddresses());
    EXPECT_FALSE(wallet->GetOldestKeyPoolTime());
    EXPECT_FALSE(wallet->IsInternalScriptPubKeyMan(nullptr));

    // Fills six slots with one manager, three address types on both sides. Bech32m is not among
    // the legacy types, so its slots stay empty.
    LegacyScriptPubKeyMan* legacy = wallet->GetOrCreateLegacyScriptPubKeyMan();
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(wallet->m_managers_by_id.size(), 1u);
    for (const bool internal : {false, true}) {
        for (const OutputType type : LegacyOutputTypes()) EXPECT_EQ(wallet->GetScriptPubKeyMan(type, internal), legacy);
        EXPECT_EQ(wallet->GetScriptPubKeyMan(OutputType::BECH32M, internal), nullptr);
    }
    EXPECT_TRUE(wallet->IsLegacy());
    // The six slots point to the same manager, and the result is a set in which it appears once.
    // The pool sums below depend on that, or the keys would be counted several times.
    EXPECT_EQ(wallet->GetActiveScriptPubKeyMans().size(), 1u);
    ASSERT_TRUE(legacy->SetupGeneration(true));
    EXPECT_EQ(wallet->GetKeyPoolSize(), legacy->GetKeyPoolSize()); // counted once
    EXPECT_EQ(wallet->KeypoolCountExternalKeys(), legacy->ExternalPoolCount());
    EXPECT_FALSE(wallet->IsInternalScriptPubKeyMan(legacy)); // no answer for a legacy wallet

    // Set-up once only.
    wallet->SetupLegacyScriptPubKeyMan();
    EXPECT_EQ(wallet->GetOrCreateLegacyScriptPubKeyMan(), legacy);
    auto descriptor_wallet = MakeWallet();
    // On a descriptor wallet this creates nothing and returns null, so a caller has to check the
    // result.
    EXPECT_EQ(descriptor_wallet->GetOrCreateLegacyScriptPubKeyMan(), nullptr);
    EXPECT_TRUE(descriptor_wallet->m_managers_by_id.empty());

    CTxDestination dest;
    bilingual_str error;
    EXPECT_FALSE(wallet->GetNewChangeDestination(OutputType::BECH32M, dest, error));
    EXPECT_EQ(error.untranslated, "Error: No bech32m addresses available.");
    ASSERT_TRUE(wallet->GetNewChangeDestination(OutputType::BECH32, dest, error));
    EXPECT_EQ(wallet->IsMine(dest), ISMINE_SPENDABLE);

    // A reservation dropped unkept hands its key back; asked twice it gives
    // the same address.
    ASSERT_TRUE(legacy->TopUp());
    // Counted after the top-up, so the comparisons below start from a filled pool.
    const size_t pool = legacy->ExternalPoolCount();
    {
        ReserveDestination reservation(wallet.get(), OutputType::BECH32);
        CTxDestination first, again;
        ASSERT_TRUE(reservation.GetReservedDestination(first, /*internal=*/false, error));
        ASSERT_TRUE(reservation.GetReservedDestination(again, /*internal=*/false, error));
        EXPECT_EQ(first, again);
        // One key less and not two: the second request was answered from the key already held by
        // the reservation.
        EXPECT_EQ(legacy->ExternalPoolCount(), pool - 1);
    }
    // The reservation went out of scope without being kept, and its destructor returned the key.
    EXPECT_EQ(legacy->ExternalPoolCount(), pool);

    CPubKey pubkey;
    std::string key_error;
    EXPECT_TRUE(wallet->GetKeyFromLegacyPool(pubkey, key_error));
    EXPECT_TRUE(pubkey.IsValid());
    EXPECT_FALSE(descriptor_wallet->GetKeyFromLegacyPool(pubkey, key_error));

    // A descriptor-flagged wallet whose change side holds a legacy manager.
    descriptor_wallet->m_internal_spk_managers[OutputType::LEGACY] = legacy;
    // The two questions are answered differently. The descriptor flag alone makes the first return
    // null, while a legacy manager in a change slot is enough for IsLegacy to be true.
    EXPECT_EQ(descriptor_wallet->GetLegacyScriptPubKeyMan(), nullptr);
    EXPECT_TRUE(descriptor_wallet->IsLegacy());
    // The slot only borrows a manager that the other wallet owns, so it is emptied before either
    // wallet is destroyed.
    descriptor_wallet->m_internal_spk_managers.clear();
}

TEST_F(WalletCore, ActivationAndDeactivation)
{
    auto wallet = MakeWallet();
    {
        std::lock_guard lock(wallet->m_wallet_mutex);
        wallet->SetupDescriptorScriptPubKeyMans();
    }
    int fired = 0;
    // Connected after the set-up, so the eight activations made there are not in the count.
    wallet->NotifyCanGetAddressesChanged.connect([&] { ++fired; });
    ScriptPubKeyMan* receive = wallet->GetScriptPubKeyMan(OutputType::BECH32, false);
    ScriptPubKeyMan* change = wallet->GetScriptPubKeyMan(OutputType::BECH32, true);
    const uint256 receive_id = receive->GetID();

    // The same manager on the other side for one type leaves its first side.
    wallet->LoadActiveScriptPubKeyMan(receive_id, OutputType::BECH32, true);
    EXPECT_EQ(wallet->GetScriptPubKeyMan(OutputType::BECH32, true), receive);
    EXPECT_EQ(wallet->GetScriptPubKeyMan(OutputType::BECH32, false), nullptr);
    EXPECT_EQ(fired, 1);
    // A different manager on the other side is left alone.
    ScriptPubKeyMan* legacy_change = wallet->GetScriptPubKeyMan(OutputType::LEGACY, true);
    // The former bech32 change manager lost its slot above but is still registered, so it can be
    // made active by id for another type.
    wallet->LoadActiveScriptPubKeyMan(change->GetID(), OutputType::LEGACY, false);
    EXPECT_EQ(wallet->GetScriptPubKeyMan(OutputType::LEGACY, false), change);
    EXPECT_EQ(wallet->GetScriptPubKeyMan(OutputType::LEGACY, true), legacy_change);

    // An id that names no manager: "map::at", nothing changed.
    const auto before = wallet->m_internal_spk_managers;
    // The id is looked up in the registry before any slot is touched. The comparison below
    // confirms that the change side is as it was.
    EXPECT_THROW(wallet->LoadActiveScriptPubKeyMan(GetRandHash(), OutputType::BECH32, true), std::out_of_range);
    EXPECT_EQ(wallet->m_internal_spk_managers, before);

    // Not the active one: nothing erased, the signal still fires.
    fired = 0;
    const int erases = m_db->plan.erases;
    // A random id cannot be the active one for this slot. The call is then harmless to the slot
    // and the store, but listeners are told anyway, so a signal does not prove a change.
    wallet->DeactivateScriptPubKeyMan(GetRandHash(), OutputType::BECH32, true);
    EXPECT_EQ(m_db->plan.erases, erases);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(wallet->GetScriptPubKeyMan(OutputType::BECH32, true), receive);

    // The record is erased before the slot in memory is emptied. When the erase fails, the call
    // throws with the manager still active, so store and memory agree and the second call below
    // can finish the work.
    FailNextErase();
    try {
        wallet->DeactivateScriptPubKeyMan(receive_id, OutputType::BECH32, true);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "DeactivateScriptPubKeyMan: erasing active ScriptPubKeyMan id failed");
    }
    EXPECT_EQ(wallet->GetScriptPubKeyMan(OutputType::BECH32, true), receive);
    wallet->DeactivateScriptPubKeyMan(receive_id, OutputType::BECH32, true);
    EXPECT_EQ(wallet->GetScriptPubKeyMan(OutputType::BECH32, true), nullptr);
    EXPECT_EQ(wallet->GetScriptPubKeyMan(receive_id), receive); // still registered
    {
        WalletBatch batch(wallet->GetDatabase());
        uint256 id;
        // The set-up had written this record, and the deactivation has to remove it, or the
        // manager would be active again after a load.
        EXPECT_FALSE(batch.GetBatch().Read(std::make_pair(DBKeys::ACTIVEINTERNALSPK, static_cast<uint8_t>(OutputType::BECH32)), id));
    }

    // The same order as for deactivation: the record is written first. A refused write throws and
    // leaves the slot empty, and the repeated call fills it.
    FailNextWrite();
    try {
        wallet->AddActiveScriptPubKeyMan(receive_id, OutputType::BECH32, false);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "AddActiveScriptPubKeyMan: writing active ScriptPubKeyMan id failed");
    }
    EXPECT_EQ(wallet->GetScriptPubKeyMan(OutputType::BECH32, false), nullptr);
    wallet->AddActiveScriptPubKeyMan(receive_id, OutputType::BECH32, false);
    EXPECT_EQ(wallet->GetScriptPubKeyMan(OutputType::BECH32, false), receive);

    // A wallet without descriptors refuses active-manager records, unchanged.
    auto legacy = MakeWallet("l", 0);
    // Registers the manager whose id is uint256::ONE, so the refusal below is not caused by an
    // unknown id.
    legacy->SetupLegacyScriptPubKeyMan();
    const auto legacy_before = legacy->m_external_spk_managers;
    EXPECT_NO_THROW(legacy->LoadActiveScriptPubKeyMan(uint256::ONE, OutputType::BECH32M, false));
    EXPECT_EQ(legacy->m_external_spk_managers, legacy_before);

    // Notifiers: firing an active manager's signal fires the wallet's.
    bool watch = false;
    wallet->NotifyWatchonlyChanged.connect([&](bool have) { watch = have; });
    wallet->ConnectScriptPubKeyManNotifiers();
    // Reset to count only what the manager's own signals pass on. Exactly 1 is expected, so a
    // manager connected twice would be noticed.
    fired = 0;
    receive->NotifyWatchonlyChanged(true);
    receive->NotifyCanGetAddressesChanged();
    EXPECT_TRUE(watch);
    EXPECT_EQ(fired, 1);
}

TEST_F(WalletCore, ChangeType)
{
    auto wallet = MakeWallet();
    {
        std::lock_guard lock(wallet->m_wallet_mutex);
        wallet->SetupDescriptorScriptPubKeyMans();
    }
    CKey key;
    key.MakeNewKey(true);
    const CPubKey pub = key.GetPubKey();
    // Only the script differs between the recipients. The amount of 1, the empty asset and the
    // invalid blinding key are fillers.
    const auto recipient = [](const CTxDestination& dest) { return CRecipient{GetScriptForDestination(dest), 1, CAsset(), CPubKey(), false}; };
    const CRecipient to_sh = recipient(ScriptHash(CScriptID(CScript() << OP_TRUE)));
    // A compressed public key has 33 bytes. Skipping the first one, which gives the parity, leaves
    // the 32 bytes that a taproot output key needs.
    const CRecipient to_tr = recipient(WitnessV1Taproot(CSchnorrPubKey(std::span<const unsigned char>(pub.begin() + 1, 32))));
    const CRecipient to_wpkh = recipient(WitnessV0KeyHash(pub.GetID()));
    const CRecipient to_pkh = recipient(PKHash(pub.GetID()));

    // The explicit type wins even though the taproot recipient alone would lead to bech32m.
    EXPECT_EQ(wallet->TransactionChangeType(OutputType::LEGACY, {to_tr}), OutputType::LEGACY);
    EXPECT_EQ(wallet->TransactionChangeType(std::nullopt, {to_sh, to_tr}), OutputType::BECH32M); // taproot first
    // With managers for all four types the strongest recipient decides: taproot, then native
    // segwit, then script hash, and legacy only when nothing else is paid. With no recipients the
    // answer is bech32m.
    EXPECT_EQ(wallet->TransactionChangeType(std::nullopt, {to_sh, to_wpkh}), OutputType::BECH32);
    EXPECT_EQ(wallet->TransactionChangeType(std::nullopt, {to_sh, to_pkh}), OutputType::P2SH_SEGWIT);
    EXPECT_EQ(wallet->TransactionChangeType(std::nullopt, {to_pkh}), OutputType::LEGACY);
    EXPECT_EQ(wallet->TransactionChangeType(std::nullopt, {}), OutputType::BECH32M);

    // Only a p2sh-segwit change manager and a taproot recipient: the default.
    ScriptPubKeyMan* sh = wallet->GetScriptPubKeyMan(OutputType::P2SH_SEGWIT, true);
    // Replaces the whole change side, so that the choice has to deal with missing managers.
    wallet->m_internal_spk_managers = {{OutputType::P2SH_SEGWIT, sh}};
    wallet->m_default_address_type = OutputType::BECH32;
    EXPECT_EQ(wallet->TransactionChangeType(std::nullopt, {to_tr}), OutputType::BECH32);
    wallet->m_default_address_type = OutputType::LEGACY;
    // A legacy default is taken before the recipients are looked at. A script-hash recipient and a
    // matching change manager are both present and still do not lead to p2sh-segwit.
    EXPECT_EQ(wallet->TransactionChangeType(std::nullopt, {to_sh}), OutputType::LEGACY);
    // An explicit type is kept even without a manager for it.
    EXPECT_EQ(wallet->TransactionChangeType(OutputType::BECH32M, {to_sh}), OutputType::BECH32M);
}

TEST_F(WalletCore, BlindingKeysAndConfidentialChange)
{
    auto wallet = MakeWallet();
    {
        std::lock_guard lock(wallet->m_wallet_mutex);
        wallet->SetupDescriptorScriptPubKeyMans();
    }
    const uint256 master = GetRandHash();
    FailNextWrite();
    EXPECT_FALSE(wallet->SetMasterBlindingKey(master));
    // The key is taken into memory only after its record was written, so a failed call leaves the
    // wallet without one.
    EXPECT_TRUE(wallet->blinding_derivation_key.IsNull());
    EXPECT_TRUE(wallet->SetMasterBlindingKey(master));
    EXPECT_EQ(wallet->blinding_derivation_key, master);

    CTxDestination plain, blinded;
    bilingual_str error;
    ASSERT_TRUE(wallet->GetNewChangeDestination(OutputType::BECH32, plain, error, /*add_blinding_key=*/false));
    ASSERT_TRUE(wallet->GetNewChangeDestination(OutputType::BECH32, blinded, error, /*add_blinding_key=*/true));
    const CScript script = GetScriptForDestination(blinded);
    // The key in the address is the one GetBlindingKey gives for the address's script, so the
    // wallet can find it again from the output script alone.
    EXPECT_EQ(std::get<WitnessV0KeyHash>(blinded).blinding_pubkey, wallet->GetBlindingKey(&script).GetPubKey());
    EXPECT_TRUE(std::get<WitnessV0KeyHash>(blinded).blinding_pubkey.IsFullyValid());
    EXPECT_FALSE(std::get<WitnessV0KeyHash>(plain).blinding_pubkey.IsValid());
    CTxDestination stripped = blinded;
    std::get<WitnessV0KeyHash>(stripped).blinding_pubkey = CPubKey();
    // Adding or removing the blinding key leaves the script the same, which is what makes a lookup
    // by script possible.
    EXPECT_EQ(GetScriptForDestination(stripped), script);

    // A key imported for the script takes precedence; the second import wins.
    const CScriptID id(script);
    CKey first, second;
    first.MakeNewKey(true);
    second.MakeNewKey(true);
    ASSERT_TRUE(wallet->AddSpecificBlindingKey(id, uint256(std::vector<unsigned char>(first.begin(), first.end()))));
    ASSERT_TRUE(wallet->AddSpecificBlindingKey(id, uint256(std::vector<unsigned char>(second.begin(), second.end()))));
    EXPECT_EQ(wallet->GetBlindingKey(&script).GetPubKey(), second.GetPubKey());
    FailNextWrite();
    // Unlike SetMasterBlindingKey, this changes memory even when the write fails. After a false
    // result the key is in use now but was not stored.
    EXPECT_FALSE(wallet->AddSpecificBlindingKey(id, uint256(std::vector<unsigned char>(first.begin(), first.end()))));
    EXPECT_EQ(wallet->GetBlindingKey(&script).GetPubKey(), first.GetPubKey()); // kept in memory anyway
    EXPECT_TRUE(wallet->LoadSpecificBlindingKey(id, uint256()));

    // No key for the script at all: an unconfidential change address.
    auto keyless = MakeWallet();
    {
        std::lock_guard lock(keyless->m_wallet_mutex);
        keyless->SetupDescriptorScriptPubKeyMans();
    }
    CTxDestination none;
    // This wallet was never given a master blinding key. Asking for a blinded address still
    // succeeds, so a caller that must have one has to look at the returned key.
    ASSERT_TRUE(keyless->GetNewChangeDestination(OutputType::BECH32, none, error, /*add_blinding_key=*/true));
    EXPECT_FALSE(std::get<WitnessV0KeyHash>(none).blinding_pubkey.IsValid());
}

TEST_F(WalletCore, SigningAndRecords)
{
    auto wallet = MakeWallet();
    {
        std::lock_guard lock(wallet->m_wallet_mutex);
        wallet->SetupDescriptorScriptPubKeyMans();
    }
    // The witness list is made as long as the inputs first.
    CMutableTransaction mtx(*TxWithInputs(3, 1));
    std::map<int, bilingual_str> errors;
    // The map of coins is empty, so no input can be signed and the result is false. The witness
    // list is resized all the same.
    EXPECT_FALSE(wallet->SignTransaction(mtx, {}, 1, errors));
    EXPECT_EQ(mtx.witness.vtxinwit.size(), 3u);
    // A list that is too long is cut back as well, from 5 to the 3 inputs.
    mtx.witness.vtxinwit.resize(5);
    wallet->SignTransaction(mtx, {}, 1, errors);
    EXPECT_EQ(mtx.witness.vtxinwit.size(), 3u);

    CKey foreign;
    foreign.MakeNewKey(true);
    std::string sig;
    // The key was never given to the wallet, so no manager can sign for it.
    EXPECT_EQ(wallet->SignMessage("m", PKHash(foreign.GetPubKey().GetID()), sig), SigningOutcome::SIGNING_NO_PRIVATE_KEY);
    CTxDestination own;
    bilingual_str error;
    ASSERT_TRUE(wallet->GetNewChangeDestination(OutputType::LEGACY, own, error));
    EXPECT_EQ(wallet->SignMessage("m", std::get<PKHash>(own), sig), SigningOutcome::SIGNING_OK);
    EXPECT_FALSE(sig.empty());
    EXPECT_FALSE(wallet->DisplayAddress(own)); // no external-signer manager

    CAddressBookData& entry = wallet->m_address_book[own];
    // Only names that begin with "rr" are receive requests. "r" is too short and "used" is
    // something else, which leaves the values of "rr" and "rr7", in the order of their names.
    entry.destdata = {{"r", "no"}, {"rr", "a"}, {"rr7", "b"}, {"used", "1"}};
    EXPECT_EQ(wallet->GetAddressReceiveRequests(), (std::vector<std::string>{"a", "b"}));

    // Peg-out records: memory changes only when the write succeeded.
    FailNextWrite();
    // The refused write leaves the counter at -1, and the same call made again succeeds. The
    // descriptor and the online key below follow the same pattern.
    EXPECT_FALSE(wallet->SetOfflineCounter(4));
    EXPECT_EQ(wallet->m_offline_counter, -1);
    EXPECT_TRUE(wallet->SetOfflineCounter(4));
    EXPECT_EQ(wallet->m_offline_counter, 4);
    FailNextWrite();
    EXPECT_FALSE(wallet->SetOfflineDescriptor("d"));
    EXPECT_TRUE(wallet->m_offline_desc.empty());
    EXPECT_TRUE(wallet->SetOfflineDescriptor("d"));
    FailNextWrite();
    EXPECT_FALSE(wallet->SetOnlineKey(foreign.GetPubKey()));
    EXPECT_FALSE(wallet->m_online_key.IsValid());
    EXPECT_TRUE(wallet->SetOnlineKey(foreign.GetPubKey()));
    EXPECT_EQ(wallet->m_online_key, foreign.GetPubKey());

    // A marked-key record paying one of the wallet's keys counts only on a
    // proof-of-stake chain.
    CTxDestination wpkh;
    ASSERT_TRUE(wallet->GetNewChangeDestination(OutputType::BECH32, wpkh, error));
    CPubKey own_key;
    // The destination holds only a hash, so the full public key is fetched from the provider that
    // can solve its script. The record script below is made from the key itself.
    ASSERT_TRUE(wallet->GetSolvingProvider(GetScriptForDestination(wpkh))
                    ->GetPubKey(ToKeyID(std::get<WitnessV0KeyHash>(wpkh)), own_key));
    // The record is the second output, with an amount of 0, after the plain one from TxWithInputs.
    // The same transaction without it serves as the negative case below.
    const auto record_tx = [](const CPubKey& key) {
        CMutableTransaction mtx(*TxWithInputs(1, 0));
        mtx.vout.emplace_back(CBlindableAsset(CAsset()), CBlindableValue(0), MakeUnbondingScript(key));
        return CTransaction(mtx);
    };
    // Asked with the wallet's own key before the chain mode is switched, so only the mode can
    // explain the different answer after it.
    EXPECT_FALSE(wallet->HasOwnMarkedKeyRecord(record_tx(own_key)));
    const bool saved_pos = g_con_pos;
    g_con_pos = true;
    EXPECT_TRUE(wallet->HasOwnMarkedKeyRecord(record_tx(own_key)));
    EXPECT_FALSE(wallet->HasOwnMarkedKeyRecord(record_tx(foreign.GetPubKey())));
    EXPECT_FALSE(wallet->HasOwnMarkedKeyRecord(*TxWithInputs(1, 0)));
    // The checks in between are EXPECTs, which do not return from the test, so a failed one does
    // not skip this restore of the global.
    g_con_pos = saved_pos;

    // Imports need a legacy manager.
    EXPECT_FALSE(wallet->ImportScripts({CScript() << OP_TRUE}, 0));
    // Even an empty list is refused: the result tells whether the wallet has a legacy manager to
    // import into, not whether there was something to do.
    EXPECT_FALSE(wallet->ImportPrivKeys({}, 0));
    EXPECT_FALSE(wallet->ImportPubKeys({}, {}, {}, false, false, 0));
}

TEST(WalletValues, NewKeyPoolEntriesAreMadeNow)
{
    // A fixed clock lets the creation time be compared exactly.
    SetMockTime(1700000000);
    const KeyPoolEntry empty;
    EXPECT_EQ(empty.nTime, 1700000000);
    EXPECT_FALSE(empty.vchPubKey.IsValid());
    EXPECT_FALSE(empty.fInternal);
    EXPECT_FALSE(empty.m_pre_split);
    CKey key;
    key.MakeNewKey(true);
    const KeyPoolEntry change(key.GetPubKey(), /*internal=*/true);
    EXPECT_EQ(change.nTime, 1700000000);
    EXPECT_TRUE(change.fInternal);
    EXPECT_FALSE(change.m_pre_split);
    // Gives the tests that follow the real clock again.
    SetMockTime(0);
}

TEST(WalletValues, InputCoinFromAnOutput)
{
    CAsset asset(GetRandHash());
    const CTxOut explicit_out(CBlindableAsset(asset), CBlindableValue(5000), CScript() << OP_TRUE);
    const InputCoin coin(COutPoint(uint256::ONE, 2), explicit_out);
    // The fees start at 0, so nothing is taken off and the effective value is the full 5000.
    EXPECT_EQ(coin.m_effective_value, 5000);
    EXPECT_EQ(coin.m_value, 5000);
    EXPECT_EQ(coin.m_asset, asset);
    EXPECT_TRUE(coin.m_value_blinding_factor.IsNull());
    EXPECT_TRUE(coin.m_asset_blinding_factor.IsNull());
    EXPECT_EQ(coin.m_fee, 0);
    EXPECT_EQ(coin.m_long_term_fee, 0);
    EXPECT_EQ(coin.m_input_bytes, -1);
    EXPECT_EQ(coin.m_outpoint, COutPoint(uint256::ONE, 2));
    EXPECT_EQ(coin.m_txout, explicit_out);

    CTxOut committed = explicit_out;
    // A 33-byte commitment in place of the amount makes the value confidential. The coin cannot
    // read it and reports 0, and its asset stays null although the asset of this output is still
    // explicit. The real figures have to come from unblinding.
    committed.nValue.vchCommitment.assign(33, 0x08);
    const InputCoin blinded(COutPoint(uint256::ONE, 3), committed);
    EXPECT_EQ(blinded.m_effective_value, 0);
    EXPECT_TRUE(blinded.m_asset.IsNull());

    CTxOut mixed = explicit_out;
    mixed.nAsset.vchCommitment.assign(33, 0x0a);
    // An explicit amount with a committed asset is refused with an internal error, since an amount
    // of an unknown asset could not be counted.
    EXPECT_THROW(InputCoin(COutPoint(), mixed), NonFatalCheckError);
}

TEST(WalletValues, DescriptorTextNeedsItsChecksum)
{
    FlatSigningProvider keys;
    std::string error;
    const std::string body = "raw(51)";
    // The last argument says that no checksum is required, so the bare body parses here.
    // ParseDescriptorText is stricter and refuses the same text below.
    auto parsed = ParseDescriptor(body, keys, error, false);
    ASSERT_TRUE(parsed);
    // Printing a descriptor adds the checksum, so this text can be read back by
    // ParseDescriptorText and gives the same text again.
    const std::string with_checksum = parsed->ToString();
    WalletDescriptor desc;
    desc.ParseDescriptorText(with_checksum);
    ASSERT_TRUE(desc.descriptor);
    EXPECT_EQ(desc.descriptor->ToString(), with_checksum);
    try {
        desc.ParseDescriptorText(body);
        FAIL();
    } catch (const std::ios_base::failure& e) {
        // Only the beginning is compared, as the standard library may append its own words to the
        // message of this exception.
        EXPECT_EQ(std::string(e.what()).rfind("Invalid descriptor: ", 0), 0u) << e.what();
    }
}

// The wallet must not be destroyed while something is still connected to NotifyUnload. The process
// ends instead, so the statement runs in a child and the test run itself goes on.
TEST(WalletObjectDeathTest, DestroyedWithAnUnloadSlotConnected)
{
    // In this style the child runs the test program anew up to this statement, instead of just
    // continuing after a fork, which is unreliable when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto wallet = std::make_unique<CWallet>(nullptr, "d", g_args, MakeDummyStore());
            wallet->NotifyUnload.connect([] {});
            wallet.reset();
        },
        "");
}
