// The unspent-output set commands that walk the whole set: the descriptor
// scan with its status, abort and reservation, and the snapshot dump, whose
// file equals the storage layer's own snapshot of the same view and loads
// back into the generator's coin set. Also the waiting commands.
#include <test/rpc/blockchain_rpc_fixture.h>

#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <key_io.h>
#include <node/utxo_snapshot.h>
#include <rpc/blockchain.h>
#include <script/standard.h>
#include <streams.h>
#include <test/util/temp_dir.h>
#include <test/util/wait_for_state.h>
#include <util/readwritefile.h>
#include <util/strencodings.h>
#include <validation_accept.h>
#include <validation_snapshot.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

namespace {

// Adds two helpers to the generated chain: one reads files back for byte comparison, the other
// enlarges the coin set so that a scan lasts long enough to be interrupted. Added coins are
// unknown to the generator, so a test that calls AddCoins cannot compare totals with CoinsAt.
class CoinsSetTest : public GeneratedChainRpcTest
{
protected:
    // Binary mode keeps the bytes unchanged on every platform. A file that cannot be opened reads
    // as empty.
    std::vector<unsigned char> ReadAll(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    }
    /** n extra OP_TRUE coins in the coin set, at the tip's height. */
    void AddCoins(int n)
    {
        ChainLock lock(g_chain_lock);
        for (int i = 0; i < n; ++i) {
            uint256 txid;
            // The two low bytes hold the counter, so the ids stay distinct up to 65536 coins: 300
            // is stored as 0x2c, 0x01.
            txid.data()[0] = uint8_t(i);
            txid.data()[1] = uint8_t(i >> 8);
            txid.data()[2] = 0xab;
            m_chainstate->CoinsTip().InsertCoin(COutPoint(txid, 0), Coin(Output(1000), m_main_height, false), false);
        }
        // Commands that walk the set read the database, so coins left in the cache would be
        // missed.
        m_chainstate->ForceFlushStateToDisk();
    }
};

} // namespace

// Scans for one script and compares the result coin by coin with the generator's set, then checks
// that finished and refused calls leave no scan reserved.
TEST_F(CoinsSetTest, ScanFindsTheCoinsOfAScript)
{
    const auto coins = m_gen->CoinsAt(m_main_height);
    // The script of the tip's coinbase output, and every coin paying it.
    const CScript script = m_gen->blocks[size_t(m_main_height)].vtx[0]->vout[0].scriptPubKey;
    // Filled in the container's order and compared by index below, so the scan has to report its
    // matches in that same order.
    std::vector<COutPoint> want;
    CAmount total = 0;
    for (const auto& [outpoint, coin] : coins) {
        if (coin.out.scriptPubKey == script) {
            want.push_back(outpoint);
            total += coin.out.nValue.GetAmount();
        }
    }
    ASSERT_FALSE(want.empty());
    const std::string raw = "raw(" + ToHexString(std::span<const uint8_t>(script.data(), script.size())) + ")";
    // The descriptor is given twice, yet each coin must appear once and be added to the total
    // once.
    const UniValue result = CallOk("scantxoutset", JsonParams("start", JsonParams(raw, raw)));
    EXPECT_EQ(result.getKeys(), (std::vector<std::string>{"success", "txouts", "height", "bestblock", "unspents", "total_amount"}));
    EXPECT_TRUE(result["success"].get_bool());
    // This counts the coins examined, the whole set, and not the coins that matched.
    EXPECT_EQ(result["txouts"].getInt<int64_t>(), int64_t(coins.size()));
    EXPECT_EQ(result["height"].getInt<int>(), m_main_height);
    EXPECT_EQ(result["bestblock"].get_str(), Hash(m_main_height));
    ASSERT_EQ(result["unspents"].size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const UniValue& u = result["unspents"][i];
        EXPECT_EQ(u.getKeys(), (std::vector<std::string>{"txid", "vout", "scriptPubKey", "desc", "amount", "height"}));
        EXPECT_EQ(u["txid"].get_str(), want[i].hash.GetHex());
        EXPECT_EQ(u["vout"].getInt<int64_t>(), int64_t(want[i].n));
        // The description is worked out from the coin's script, so it comes back in address form
        // although the request used the raw form.
        EXPECT_EQ(u["desc"].get_str().substr(0, 5), "addr(");
    }
    EXPECT_EQ(AmountFromJson(result["total_amount"], false), total);

    // Idle state: status null, abort false, the reservation free again.
    EXPECT_TRUE(CallOk("scantxoutset", JsonParams("status")).isNull());
    EXPECT_FALSE(CallOk("scantxoutset", JsonParams("abort")).get_bool());
    EXPECT_EQ(g_scan_progress.load(), 0);
    ExpectRpcError(Call("scantxoutset", JsonParams("Start")), -8, "Invalid command");
    ExpectRpcError(Call("scantxoutset", JsonParams("start")), -1, "scanobjects argument is required for the start action");
    // The inner list is the array of scan objects, so the number 5 is itself an object of the
    // wrong type. Two lines below, a bare string stands where the array belongs and fails earlier,
    // on its type.
    ExpectRpcError(Call("scantxoutset", JsonParams("start", JsonParams(5))), -8, "Scan object needs to be either a string or an object");
    ExpectRpcError(Call("scantxoutset", JsonParams("start", JsonParams(UniValue(UniValue::VOBJ)))), -8, "Descriptor needs to be provided in scan object");
    ExpectRpcError(Call("scantxoutset", JsonParams("start", "raw(00)")), -3, "Expected type array, got string");
    // The refused calls must neither move the progress nor keep the reservation, or the next scan
    // would be turned away.
    EXPECT_EQ(g_scan_progress.load(), 0);
    EXPECT_TRUE(CallOk("scantxoutset", JsonParams("status")).isNull());
}

TEST_F(CoinsSetTest, ScanRangesAreCappedAcrossObjects)
{
    // A ranged descriptor: each object may ask for up to a million
    // positions, all of them together no more.
    CExtendedKey master;
    // A fixed seed gives the same keys, and so the same descriptor, on every run.
    master.SetSeed(std::vector<std::byte>(32, std::byte{7}));
    const std::string desc = "wpkh(" + EncodeExtPubKey(master.Neuter()) + "/*)";
    UniValue big(UniValue::VOBJ);
    big.pushKV("desc", desc);
    // Both ends count, so one object asks for 600001 positions, which is within the limit. Two of
    // them ask for 1200002 and are refused, although each would pass alone.
    big.pushKV("range", JsonParams(0, 600000));
    ExpectRpcError(Call("scantxoutset", JsonParams("start", JsonParams(big, big))), -8, "Range is too large");
    // The refusal came from inside a started action, so this shows that its reservation was given
    // back.
    EXPECT_TRUE(CallOk("scantxoutset", JsonParams("status")).isNull());
    UniValue small(UniValue::VOBJ);
    small.pushKV("desc", desc);
    small.pushKV("range", 3);
    // One object carries a small range and the other is a plain string that falls back on the
    // default range. No coin pays these keys, so success with an empty list is the right answer.
    const UniValue result = CallOk("scantxoutset", JsonParams("start", JsonParams(small, desc)));
    EXPECT_TRUE(result["success"].get_bool());
    EXPECT_EQ(result["unspents"].size(), 0u);
}

// Parks a running scan at its first interruption check and speaks to it from this thread. The
// order matters: wait until the scan is parked, ask for status, try a second start, abort, and
// release it last.
TEST_F(CoinsSetTest, AbortFromAnotherCallEndsTheScanWithWhatItFound)
{
    // The scan reaches its first check after 8192 coins, so the set must be larger than that for
    // an abort to cut it short.
    AddCoins(20000);
    std::mutex mutex;
    std::condition_variable cv;
    bool reached = false, released = false;
    // Runs on the scanning thread. The first call reports that it has arrived and sleeps until
    // released; later calls return at once, so the hook cannot block twice.
    m_rpc->Setup().Node().rpc_interruption_point = [&] {
        std::unique_lock lock(mutex);
        if (reached) return;
        reached = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
    };
    const CScript op_true = CScript() << OP_TRUE;
    const std::string raw = "raw(" + ToHexString(std::span<const uint8_t>(op_true.data(), op_true.size())) + ")";
    // The launch policy forces a real thread. A deferred call would not start before get(), and
    // the wait below would run out.
    auto scan = std::async(std::launch::async, [&] { return Call("scantxoutset", JsonParams("start", JsonParams(raw))); });
    {
        std::unique_lock lock(mutex);
        // The time limit turns a scan that misses its check into a failure instead of a hang.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return reached; })) << "the scan never reached its first check";
    }
    const UniValue status = CallOk("scantxoutset", JsonParams("status"));
    EXPECT_TRUE(status["progress"].isNum());
    ExpectRpcError(Call("scantxoutset", JsonParams("start", JsonParams(raw))), -8, "Scan already in progress, use action \"abort\" or \"status\"");
    // True means that there was a scan to abort. The request is made while the scan is still
    // parked, so the scan finds it as soon as the hook returns.
    EXPECT_TRUE(CallOk("scantxoutset", JsonParams("abort")).get_bool());
    {
        // Changing the flag under the mutex keeps the wake-up from falling between the sleeper's
        // test of the flag and its sleep.
        std::lock_guard lock(mutex);
        released = true;
    }
    cv.notify_all();
    const RpcOutcome outcome = scan.get();
    ASSERT_TRUE(outcome.ok()) << outcome.error.write();
    EXPECT_FALSE(outcome.result["success"].get_bool());
    // The scan stops at the check where it was parked, so it has counted exactly 8192 coins. It
    // still returns those it matched, more than none but fewer than the 20000 added.
    EXPECT_EQ(outcome.result["txouts"].getInt<int64_t>(), 8192);
    EXPECT_GT(outcome.result["unspents"].size(), 0u);
    EXPECT_LT(outcome.result["unspents"].size(), 20000u);
    EXPECT_TRUE(CallOk("scantxoutset", JsonParams("status")).isNull());
    // The hook refers to local variables of this test, so it is replaced before they go out of
    // scope.
    m_rpc->Setup().Node().rpc_interruption_point = [] {};
}

// Follows one dump from writing to loading: its figures agree with other commands, its bytes with
// the storage layer's snapshot, and its coins with the generator's after a new node has loaded it.
TEST_F(CoinsSetTest, DumpEqualsTheStoredSnapshotAndLoadsBack)
{
    const UniValue result = CallOk("dumptxoutset", JsonParams("utxo.dat"));
    // A relative name is placed in the network's data directory.
    const fs::path path = m_rpc->Setup().NetDataDir() / "utxo.dat";
    EXPECT_EQ(result.getKeys(), (std::vector<std::string>{"coins_written", "base_hash", "base_height", "path", "txoutset_hash", "nchaintx"}));
    EXPECT_EQ(result["path"].get_str(), PathToUtf8String(path));
    EXPECT_EQ(result["base_hash"].get_str(), Hash(m_main_height));
    EXPECT_EQ(result["base_height"].getInt<int>(), m_main_height);
    const auto coins = m_gen->CoinsAt(m_main_height);
    EXPECT_EQ(result["coins_written"].getInt<int64_t>(), int64_t(coins.size()));
    EXPECT_EQ(result["txoutset_hash"].get_str(), CallOk("gettxoutsetinfo")["hash_serialized_2"].get_str());
    // The data is written under a temporary name first, so a finished dump must leave no such file
    // behind.
    EXPECT_FALSE(fs::exists(fs::path(path.native() + ".incomplete")));

    const fs::path reference = m_rpc->Setup().NetDataDir() / "reference.dat";
    ASSERT_TRUE(node::WriteCoinsSnapshot(m_chainstate->CoinsDB(), reference).has_value());
    const std::vector<unsigned char> bytes = ReadAll(path);
    EXPECT_EQ(bytes, ReadAll(reference));

    // The path exists now: refused, and the file is left as it was.
    ExpectRpcError(Call("dumptxoutset", JsonParams("utxo.dat")), -8,
                   PathToUtf8String(path) + " already exists. If you are sure this is what you want, move it out of the way first");
    EXPECT_EQ(ReadAll(path), bytes);
    // A link planted at the temporary name is not followed.
    const fs::path victim = m_rpc->Setup().NetDataDir() / "victim";
    { std::ofstream(victim) << "keep"; }
    fs::create_symlink(victim, m_rpc->Setup().NetDataDir() / "other.dat.incomplete");
    EXPECT_FALSE(Call("dumptxoutset", JsonParams("other.dat")).ok());
    EXPECT_EQ(ReadAll(victim), (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(fs::exists(m_rpc->Setup().NetDataDir() / "other.dat"));

    // A fresh node that knows the headers loads the dump as its chain state.
    const AssumeutxoData expected{uint256S(result["txoutset_hash"].get_str()), unsigned(result["nchaintx"].getInt<int64_t>())};
    const testutil::TempDir kept_dir("korvane_dump");
    const fs::path kept = kept_dir / "dump.dat";
    // The dump lies in the data directory, which is wiped below, so a copy is kept outside it.
    fs::copy_file(path, kept, fs::copy_options::overwrite_existing);
    // What uses the chain goes before the chain itself: the RPC setup is dropped, the mempool
    // pointer cleared and queued callbacks finished, and then the storage is closed. The directory
    // can be removed once nothing holds its files open.
    m_rpc.reset();
    m_chainstate->m_mempool = nullptr;
    SyncWithValidationInterfaceQueue();
    Close();
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    // Resolved paths are cached, so they are forgotten before the new node opens its directory.
    g_args.ClearPathCache();
    Open();
    ConnectGenesis();
    std::vector<CBlockHeader> headers;
    // Starts at 1 because the genesis block has just been connected.
    for (size_t h = 1; h < m_gen->blocks.size(); ++h) headers.push_back(m_gen->blocks[h].GetBlockHeader());
    BlockValidationState state;
    // A snapshot is accepted for a block whose header is known, so the headers have to come before
    // the activation.
    ASSERT_TRUE(ProcessNewBlockHeaders(*m_chainman, headers, state, Params())) << state.ToString();
    // Registers the hash and transaction count expected at this height; activation checks the
    // loaded coins against them.
    SetExpectedSnapshotsForTesting(std::map<int, AssumeutxoData>{{m_main_height, expected}});
    {
        CAutoFile file(OpenFileUtf8(kept, "rb"), SER_STORAGE, DISK_CLIENT_VERSION);
        node::SnapshotMetadata metadata;
        // The metadata comes first in the file. Reading it leaves the stream at the first coin,
        // where activation goes on.
        file >> metadata;
        EXPECT_EQ(metadata.m_coins_count, coins.size());
        EXPECT_TRUE(m_chainman->ActivateSnapshot(file, metadata, false));
    }
    // The override is global, so it is removed before the assertion below can end the test early.
    SetExpectedSnapshotsForTesting(std::nullopt);
    ChainLock lock(g_chain_lock);
    ASSERT_NE(m_chainman->m_snapshot_chainstate, nullptr);
    // The comparison reads the database, so coins still in the snapshot's cache are written out
    // first.
    m_chainman->m_snapshot_chainstate->ForceFlushStateToDisk();
    std::map<std::pair<uint256, uint32_t>, Coin> want;
    for (const auto& [outpoint, coin] : coins) want.emplace(std::make_pair(outpoint.hash, outpoint.n), coin);
    EXPECT_TRUE(DecodedCoins(m_chainman->m_snapshot_chainstate->CoinsDB()) == want);
}

TEST_F(CoinsSetTest, WaitsEndOnTheirConditionTimeoutOrStop)
{
    // A wait lasts only while the RPC server is running, so it is started before any of them.
    StartRPC();
    // Publishes the current tip, which is the block the waiting commands compare with.
    NotifyRpcTip(*m_chainman);
    EXPECT_EQ(GetLatestBlock().height, m_main_height);
    // Already true: at once.
    UniValue r = CallOk("waitforblockheight", JsonParams(m_main_height - 5));
    EXPECT_EQ(r.getKeys(), (std::vector<std::string>{"hash", "height"}));
    EXPECT_EQ(r["height"].getInt<int>(), m_main_height);
    EXPECT_EQ(CallOk("waitforblock", JsonParams(Hash(m_main_height)))["hash"].get_str(), Hash(m_main_height));
    // Negative and huge timeouts: one check, or a deadline that saturates.
    EXPECT_EQ(CallOk("waitfornewblock", JsonParams(-1))["height"].getInt<int>(), m_main_height);
    EXPECT_EQ(CallOk("waitforblockheight", JsonParams(0, std::numeric_limits<int64_t>::max()))["height"].getInt<int>(), m_main_height);
    // Running out of time is not an error: after 50 milliseconds the answer is the latest block,
    // one below the height asked for.
    EXPECT_EQ(CallOk("waitforblockheight", JsonParams(m_main_height + 1, 50))["height"].getInt<int>(), m_main_height);

    // New tips wake the waiters. Two blocks at one height take turns, so
    // every publication is a change for a waiter however late it started.
    auto height_wait = std::async(std::launch::async, [&] { return Call("waitforblockheight", JsonParams(m_main_height + 1)); });
    auto new_wait = std::async(std::launch::async, [&] { return Call("waitfornewblock"); });
    const uint256 hashes[2] = {uint256S(std::string(64, 'e')), uint256S(std::string(64, 'd'))};
    CBlockIndex tips[2];
    for (int i = 0; i < 2; ++i) {
        // The entry keeps a pointer to the hash, so the hashes are declared first and outlive the
        // entries.
        tips[i].phashBlock = &hashes[i];
        tips[i].nHeight = m_main_height + 1;
    }
    int turn = 0;
    EXPECT_TRUE(WaitForState([&]() -> std::string {
        // The waiter for a new block compares with what was latest when it began. If it starts
        // after the first hash was published, the second is new to it, and then the first again.
        PublishLatestBlock(&tips[turn++ % 2]);
        const bool done = height_wait.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready &&
                          new_wait.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready;
        return done ? "" : "the waits to end after new tips";
    }));
    const RpcOutcome by_height = height_wait.get();
    EXPECT_EQ(by_height.result["height"].getInt<int>(), m_main_height + 1);
    EXPECT_EQ(new_wait.get().result["height"].getInt<int>(), m_main_height + 1);

    // A stopping server ends every wait at once with the latest block.
    auto stopped = std::async(std::launch::async, [&] { return Call("waitforblock", JsonParams(std::string(64, '9'))); });
    InterruptRPC();
    EXPECT_TRUE(WaitForState([&]() -> std::string {
        // Interrupting changes the server's state, and the publication wakes the waiter so that it
        // looks again. It is repeated because the wait may not have begun at the first one.
        PublishLatestBlock(nullptr);
        return stopped.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready ? "" : "the wait to end when the server stops";
    }));
    // Publishing null wakes the waiters without replacing the latest block, so the height
    // published earlier is still the answer.
    EXPECT_EQ(stopped.get().result["height"].getInt<int>(), m_main_height + 1);
    StopRPC();
    PublishLatestBlock(nullptr);
    // Arguments are checked before any waiting, so these errors come back even with the server
    // stopped.
    ExpectRpcError(Call("waitforblock", JsonParams("ab")), -8, "blockhash must be of length 64 (not 2, for 'ab')");
    ExpectRpcError(Call("waitforblockheight", JsonParams("ab")), -1, "JSON value is not an integer as expected");
}
