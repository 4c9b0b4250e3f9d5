// importdescriptors and listdescriptors, called through the command table
// with a "/wallet/<name>" path and the wallet context in the request, on a
// descriptor wallet over SQLite on an in-process confidential node.
#include <test/util/rpc/rpc_test_setup.h>
#include <test/util/wallet/tracking.h>
#include <test/util/wallet/wallet_node.h>

#include <key.h>
#include <key_io.h>
#include <script/descriptor.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <wallet/context.h>
#include <wallet/rescan.h>
#include <wallet/rpc/wallet.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>

#include <core_io.h>
#include <merkleblock.h>
#include <streams.h>
#include <test/primitives/robustness.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

// Drives wallet RPC commands end to end: a fixture registers the chosen command rows and loads a
// wallet into a context, and each test sends JSON requests and checks the result, the error code
// and often the message text. DescriptorCommands holds that setup for a descriptor wallet;
// PrunedFunds adds a mined payment that the wallet does not hold yet, and SingleImports adds a
// second, legacy wallet to the same context. Rescan tests mine a payment first, mark the wallet as
// caught up to the tip, and then expect the import itself to find the payment. Commands run
// without the wallet mutex held here; the tests take it for direct looks into a wallet.
std::string WithChecksum(const std::string& descriptor) { return descriptor + "#" + DescriptorChecksumOf(descriptor); }

// The key follows from the fill byte alone, so two calls with the same fill give the private and
// the public text of one root. A test can import the private form of fill 3 and later look for the
// public form of fill 3 in a listing.
std::string ExtendedKeyText(uint8_t fill, bool neuter)
{
    CExtendedKey root;
    const std::vector<std::byte> seed(32, std::byte{fill});
    root.SetSeed(seed);
    return neuter ? EncodeExtPubKey(root.Neuter()) : EncodeExtKey(root);
}

// Base fixture. The context and the registered rows live as long as one test, and requests reach
// the wallet through a pointer to m_context, so the context has to stay filled until TearDown has
// unloaded the wallets.
class DescriptorCommands : public wallet_test::WalletNodeTest
{
protected:
    std::unique_ptr<RpcTestSetup> m_rpc;
    wallet::WalletContext m_context;
    // The rows that SetUp appended to the global command table, kept so that TearDown takes out
    // exactly these and the next test can append them again.
    std::vector<const CRPCCommand*> m_rows;

    // The RPC setup is made before the node and wallet of the base class, and TearDown releases it
    // after them. The wallet directory must exist and be set before a restore, which creates its
    // wallets below it.
    void SetUp() override
    {
        m_rpc = std::make_unique<RpcTestSetup>();
        wallet_test::WalletNodeTest::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so the failure has to be
        // asked for here before m_dir, m_node and m_wallet are used.
        if (HasFatalFailure()) return;
        fs::create_directories(m_dir->path() / "wallets");
        m_rpc->SetArg("-walletdir", PathToUtf8String(m_dir->path() / "wallets"));
        m_context.chain = &m_node->Chain();
        m_context.args = &g_args;
        ASSERT_TRUE(wallet::AddWallet(m_context, m_wallet));
        for (const CRPCCommand& row : wallet::GetWalletCommandTable()) {
            if (row.m_name == "importdescriptors" || row.m_name == "listdescriptors" || row.m_name == "backupwallet" ||
                row.m_name == "restorewallet" || row.m_name == "getwalletpakinfo" || row.m_name == "importprunedfunds" ||
                row.m_name == "removeprunedfunds" || row.m_name == "importprivkey" || row.m_name == "dumpprivkey" ||
                row.m_name == "importaddress" || row.m_name == "importpubkey" || row.m_name == "importwallet") {
                // The table receives the address of the row, not a copy, and the same address is
                // needed for the removal. The loop variable must therefore stay a reference; a
                // copy would leave a dangling pointer behind after each pass.
                g_rpc_table.appendCommand(row.m_name, &row);
                m_rows.push_back(&row);
            }
        }
        // The condition above lists twelve names. A command that is renamed or dropped shows up
        // here at once, rather than as an unknown method in some later test.
        ASSERT_EQ(m_rows.size(), 12u);
    }
    // Undoes SetUp in reverse: the commands go first, then the loaded wallets, then the node below
    // them, and the RPC setup last.
    void TearDown() override
    {
        for (const CRPCCommand* row : m_rows) g_rpc_table.removeCommand(row->m_name, row);
        std::vector<std::shared_ptr<wallet::CWallet>> loaded;
        {
            // The list is copied under its lock and walked after the lock is released, so removing
            // a wallet neither runs under this lock nor disturbs the vector being iterated. The
            // list may hold more than the fixture's wallet, for example one that a test restored.
            std::lock_guard lock(m_context.wallets_lock);
            loaded = m_context.loaded_wallets;
        }
        for (const auto& w : loaded) wallet::RemoveWallet(m_context, w, std::nullopt);
        wallet_test::WalletNodeTest::TearDown();
        m_rpc.reset();
    }

    // An empty wallet_name selects the fixture's own descriptor wallet. The name goes into the
    // path as it is, without URL encoding, so names used here should need none.
    RpcOutcome Call(const std::string& method, const UniValue& params, const std::string& wallet_name = "")
    {
        JSONRPCRequest request;
        request.m_method = method;
        request.m_params = params;
        request.m_uri = "/wallet/" + (wallet_name.empty() ? m_wallet->GetName() : wallet_name);
        request.m_context = &m_context;
        return ExecuteRequest(g_rpc_table, request);
    }
    // The parsed text becomes the first and sole parameter, so a batch needs its own brackets:
    // "[{...}]" arrives as params [[{...}]]. Text that is not JSON fails the expectation here, but
    // the call is still made.
    RpcOutcome Import(const std::string& entries_json)
    {
        UniValue entries;
        EXPECT_TRUE(entries.read(entries_json)) << entries_json;
        UniValue params(UniValue::VARR);
        params.push_back(entries);
        return Call("importdescriptors", params);
    }
    // A failed call is recorded without stopping the test, since a function that returns a value
    // cannot use a fatal assertion. The caller then works on whatever result the failed call
    // carried.
    UniValue List(bool show_private)
    {
        UniValue params(UniValue::VARR);
        params.push_back(show_private);
        const RpcOutcome outcome = Call("listdescriptors", params);
        EXPECT_TRUE(outcome.ok()) << outcome.message();
        return outcome.result;
    }
    // Builds one request object; extra holds further JSON members without a leading comma.
    // Entry("d", "\"range\":5") gives {"desc":"d","timestamp":"now","range":5}. Nothing is
    // escaped, so the descriptor must not contain quotes or backslashes.
    static std::string Entry(const std::string& descriptor, const std::string& extra = "")
    {
        return "{\"desc\":\"" + descriptor + "\",\"timestamp\":\"now\"" + (extra.empty() ? "" : "," + extra) + "}";
    }
};

// All the cases travel in one request. The command as a whole succeeds and returns one result per
// entry in the order of the request, which is why results and cases can be matched by index and
// why one bad entry does not hide the others.
TEST_F(DescriptorCommands, EachEntryFailsWithItsOwnError)
{
    const std::string xprv = ExtendedKeyText(1, false);
    const std::string ranged = WithChecksum("wpkh(" + xprv + "/0/*)");
    CKey key;
    key.MakeNewKey(true);
    const std::string single = WithChecksum("wpkh(" + EncodeSecret(key) + ")");
    const std::string public_only = WithChecksum("wpkh(" + ExtendedKeyText(2, true) + "/0/*)");
    const std::string combo = WithChecksum("combo(" + xprv + "/1/*)");
    struct Case {
        std::string entry;
        int code;
        // Compared as a prefix, so a case may give just the start of a longer message, as "Missing
        // checksum" may.
        std::string message;
    };
    // Each entry is meant to break one rule. With "range":100 the last index is 100, so next_index
    // 101 is the first one refused, while the range test below accepts 100 with the range [0,100].
    // The range [0,1000000] counts both ends and so covers 1,000,001 indexes.
    const std::vector<Case> cases = {
        {R"({"timestamp":"now"})", -8, "Descriptor not found."},
        {Entry("wpkh(" + EncodeSecret(key) + ")"), -5, "Missing checksum"},
        {Entry(single, "\"range\":0"), -8, "Range should not be specified for an un-ranged descriptor"},
        {Entry(ranged, "\"range\":100,\"next_index\":101"), -8, "next_index is out of range"},
        {Entry(ranged, "\"range\":[0,1000000]"), -8, "Range is too large"},
        {Entry(single, "\"active\":true"), -8, "Active descriptors must be ranged"},
        {Entry(ranged, "\"range\":5,\"label\":\"x\""), -8, "Ranged descriptors should not have a label"},
        {Entry(single, "\"internal\":true,\"label\":\"x\""), -8, "Internal addresses should not have a label"},
        {Entry(combo, "\"range\":5,\"active\":true"), -4, "Combo descriptors cannot be set to active"},
        {Entry(public_only, "\"range\":5"), -4, "Cannot import descriptor without private keys to a wallet with private keys enabled"},
    };
    std::string entries = "[";
    for (size_t i = 0; i < cases.size(); ++i) entries += (i ? "," : "") + cases[i].entry;
    entries += "]";
    const RpcOutcome outcome = Import(entries);
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    ASSERT_EQ(outcome.result.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const UniValue& result = outcome.result[i];
        EXPECT_FALSE(result["success"].get_bool()) << cases[i].entry;
        EXPECT_EQ(result["error"]["code"].getInt<int>(), cases[i].code) << cases[i].entry;
        EXPECT_EQ(result["error"]["message"].get_str().substr(0, cases[i].message.size()), cases[i].message) << cases[i].entry;
        // No answer repeats a private key.
        EXPECT_EQ(result.write().find(EncodeSecret(key)), std::string::npos);
        // The entries built on xprv carry it in their descriptor, so an error that quoted the
        // descriptor back would be caught here.
        EXPECT_EQ(result.write().find(xprv), std::string::npos);
    }
    // Keys before the timestamp: a bad one ends the whole command.
    EXPECT_EQ(Import("[" + Entry(single) + R"(,{"desc":"x"}])").code(), -3);
    // An object in place of the array is a type error of the whole call, so there is no result
    // list to look into, just the code.
    EXPECT_EQ(Import(R"({"desc":"x"})").code(), -3) << "requests must be an array";
}

// Follows one active descriptor through import, listing and a second import, and checks the index
// arithmetic of the key pool on the way.
TEST_F(DescriptorCommands, ImportedRangesAreListedWithTheKeyPoolTopUp)
{
    const std::string xprv = ExtendedKeyText(3, false);
    const std::string ranged = WithChecksum("wpkh(" + xprv + "/0/*)");
    // The end of a range is inclusive, so next_index 100 is still allowed with [0,100]. Being
    // active, the descriptor is then topped up beyond the range that was asked for, as the listing
    // below shows.
    RpcOutcome outcome = Import("[" + Entry(ranged, "\"range\":[0,100],\"next_index\":100,\"active\":true") + "]");
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    ASSERT_TRUE(outcome.result[0]["success"].get_bool()) << outcome.result.write();
    EXPECT_FALSE(outcome.result[0].exists("warnings"));

    // Without a range: the default key-pool range, with a warning, and an
    // entry failing after a warning carries both.
    const std::string other = WithChecksum("pkh(" + xprv + "/1/*)");
    // The default range has 1000 indexes, 0 to 999, so 1000 is the first value outside it. This
    // makes the entry fail after the warning about the missing range has already been recorded.
    outcome = Import("[" + Entry(other, "\"next_index\":1000") + "]");
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.result[0]["error"]["message"].get_str(), "next_index is out of range");
    EXPECT_EQ(outcome.result[0]["warnings"][0].get_str(), "Range not given, using default keypool range");

    const UniValue listed = List(false);
    EXPECT_EQ(listed["wallet_name"].get_str(), m_wallet->GetName());
    bool found = false;
    for (size_t i = 0; i < listed["descriptors"].size(); ++i) {
        const UniValue& item = listed["descriptors"][i];
        // The imported key's private text, or any extended private key's
        // prefix at a key position, would mean a secret in a public listing.
        const std::string text = item.write();
        // Checked for each listed descriptor, before the filter below, so the wallet's other
        // descriptors are covered as well as the imported one.
        EXPECT_EQ(text.find(xprv), std::string::npos) << "public listing shows a private key";
        EXPECT_EQ(text.find("(" + xprv.substr(0, 4)), std::string::npos) << "public listing shows a private key";
        // The import was given the private text, but a public listing shows the key in its public
        // form, so the entry is found by the public text of the same root. Other descriptors are
        // skipped, and found guards against a loop that matched nothing.
        if (item["desc"].get_str().find(ExtendedKeyText(3, true)) == std::string::npos) continue;
        found = true;
        EXPECT_TRUE(item["active"].get_bool());
        EXPECT_FALSE(item["internal"].get_bool());
        // The pool keeps 1000 unused indexes from the next one on: 100 + 1000 = 1100 is the
        // exclusive end, so the inclusive end is 1099, although the import asked for 100.
        EXPECT_EQ(item["range"].write(), "[0,1099]") << "next index 100 plus the default pool of 1000";
        EXPECT_EQ(item["next"].getInt<int>(), 100);
    }
    EXPECT_TRUE(found);

    // A narrower re-import is refused with the stored range.
    outcome = Import("[" + Entry(ranged, "\"range\":[0,10]") + "]");
    // The range [0,10] would drop indexes 11 to 1099. The message names the topped-up range, not
    // the [0,100] of the import.
    EXPECT_EQ(outcome.result[0]["error"]["message"].get_str(), "new range must include current range = [0,1099]");

    const UniValue with_keys = List(true);
    // Counterpart of the public check: with the flag set, the private text comes back exactly as
    // it was imported.
    EXPECT_NE(with_keys.write().find(xprv), std::string::npos);
}

// The payment is mined before the wallet knows the key, so a transaction that appears in the
// wallet must come from the rescan that the import starts.
TEST_F(DescriptorCommands, RescanFindsPaymentsAndHonoursTheSlot)
{
    CKey key;
    key.MakeNewKey(true);
    const CScript script = GetScriptForDestination(WitnessV0KeyHash(PKHash(key.GetPubKey())));
    const auto tx = m_node->Pay({{script, 70'000, CPubKey()}});
    ASSERT_TRUE(tx) << m_node->LastRefusal();
    m_node->Mine(wallet_test::ForeignScript());
    CatchUp();
    // Timestamp 0 asks for a scan from the start of the chain. Entry() would write "now", which
    // does not ask for the older block with the payment, so the JSON is written out here.
    const std::string entry = "[{\"desc\":\"" + WithChecksum("wpkh(" + EncodeSecret(key) + ")") + "\",\"timestamp\":0}]";

    {
        // Holds the wallet's single rescan slot for this scope. The reservation has to be released
        // at the closing brace, or the import after it would be refused in the same way.
        wallet::RescanReservation other(*m_wallet);
        ASSERT_TRUE(other.reserve());
        const RpcOutcome refused = Import(entry);
        EXPECT_EQ(refused.code(), -4);
        EXPECT_EQ(refused.message(), "Wallet is currently rescanning. Abort existing rescan or wait.");
    }
    // An abort left from an earlier scan does not stop this import.
    m_wallet->m_abort_rescan = true;
    const RpcOutcome outcome = Import(entry);
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    EXPECT_TRUE(outcome.result[0]["success"].get_bool()) << outcome.result.write();
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    // With the abort flag still in force the scan would end early and this lookup would give null;
    // success in the result alone would not prove that the block was read.
    EXPECT_NE(m_wallet->GetWalletTx(tx->GetHash()), nullptr);
}

// Takes one backup file through its whole life: written, restored under a free name, and refused
// under a name already in use. Each step depends on the files that the step before left on disk.
TEST_F(DescriptorCommands, BackupRestoresUnderANewName)
{
    const fs::path backup = m_dir->path() / "backup.dat";
    const auto strings = [](std::vector<std::string> values) {
        UniValue params(UniValue::VARR);
        for (auto& v : values) params.push_back(v);
        return params;
    };
    RpcOutcome outcome = Call("backupwallet", strings({PathToUtf8String(backup)}));
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    EXPECT_TRUE(outcome.result.isNull());
    ASSERT_TRUE(fs::exists(backup));
    // The parent directory does not exist, and the command is expected to fail rather than create
    // it.
    outcome = Call("backupwallet", strings({PathToUtf8String(m_dir->path() / "missing" / "b.dat")}));
    EXPECT_EQ(outcome.code(), -4);
    EXPECT_EQ(outcome.message(), "Error: Wallet backup failed!");

    outcome = Call("restorewallet", strings({"restored", PathToUtf8String(m_dir->path() / "absent.dat")}));
    EXPECT_EQ(outcome.code(), -8);
    EXPECT_EQ(outcome.message(), "Backup file does not exist");
    // A restore that fails for want of its source must not leave an empty directory behind, since
    // that would block the name for the restore that follows.
    EXPECT_FALSE(fs::exists(m_dir->path() / "wallets" / "restored"));

    outcome = Call("restorewallet", strings({"restored", PathToUtf8String(backup)}));
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    EXPECT_EQ(outcome.result.write(), R"({"name":"restored","warning":""})");
    {
        std::lock_guard lock(m_context.wallets_lock);
        // The fixture's own wallet and the restored one: the restore also loads the wallet into
        // the context, and TearDown unloads both.
        EXPECT_EQ(m_context.loaded_wallets.size(), 2u);
    }

    // The same call as before now meets its own earlier result. The existing database is refused
    // rather than overwritten, and the message gives the full path below the wallet directory.
    outcome = Call("restorewallet", strings({"restored", PathToUtf8String(backup)}));
    EXPECT_EQ(outcome.code(), -36);
    EXPECT_EQ(outcome.message(), "Failed to create database path '" + PathToUtf8String(m_dir->path() / "wallets" / "restored") +
                                     "'. Database already exists.");
}

// Covers the two failures around the copy, a target that cannot be created and a source that
// cannot be copied, and checks after each one that the wallet directory holds no remains.
TEST_F(DescriptorCommands, ARestoreWhosePlaceCannotBeMadeOrWhoseCopyFailsSaysSoInItsCode)
{
    const fs::path wallets = m_dir->path() / "wallets";
    const fs::path backup = m_dir->path() / "backup.dat";
    const auto strings = [](std::vector<std::string> values) {
        UniValue params(UniValue::VARR);
        for (auto& v : values) params.push_back(v);
        return params;
    };
    ASSERT_TRUE(Call("backupwallet", strings({PathToUtf8String(backup)})).ok());
    // Looks at the direct children of the wallet directory. rfind(prefix, 0) gives 0 exactly when
    // the name starts with the prefix, so an unfinished working directory is recognised whatever
    // follows in its name.
    const auto left_nothing = [&](const std::string& what) {
        for (const auto& entry : fs::directory_iterator(wallets)) {
            const std::string name = PathToUtf8String(entry.path().filename());
            EXPECT_NE(name.rfind(".unfinished-wallet-", 0), 0u) << what << " left " << name;
            EXPECT_NE(name, "restored") << what;
        }
    };

    // A place whose directory cannot be made (a file stands where its
    // parent would be) is refused as an existing database, the reason after.
    std::ofstream(wallets / "blocked") << "not a directory";
    RpcOutcome outcome = Call("restorewallet", strings({"blocked/restored", PathToUtf8String(backup)}));
    EXPECT_EQ(outcome.code(), -36) << outcome.message();
    // Ends in a space because a reason from the file system follows. That wording differs between
    // platforms, so the test compares the fixed part and then merely asks for more text after it.
    const std::string words = "Failed to create database path '" + PathToUtf8String(wallets / "blocked" / "restored") + "'. Database already exists. ";
    EXPECT_EQ(outcome.message().rfind(words, 0), 0u) << outcome.message();
    EXPECT_GT(outcome.message().size(), words.size()) << "no reason follows";
    left_nothing("the refused place");

    // A copy that fails in the file system (the backup is a directory) is
    // the file system's error.
    fs::create_directories(m_dir->path() / "backup_dir");
    // The path exists, so the check for a missing backup, which answers -8, lets it through, and
    // the failure comes from the copy itself with code -1.
    outcome = Call("restorewallet", strings({"restored", PathToUtf8String(m_dir->path() / "backup_dir")}));
    EXPECT_EQ(outcome.code(), -1) << outcome.message();
    EXPECT_EQ(outcome.message().rfind("Failed to restore the backup '", 0), 0u) << outcome.message();
    left_nothing("the failed copy");

    // The name is free again.
    outcome = Call("restorewallet", strings({"restored", PathToUtf8String(backup)}));
    EXPECT_TRUE(outcome.ok()) << outcome.message();
}

// The PAK fields are set directly on the wallet under its mutex, so the command is tested on known
// state and needs no peg-out setup call. Each lock scope closes before the next command runs.
TEST_F(DescriptorCommands, PakInfoShowsTheEntryAndTheNextAddresses)
{
    const UniValue none(UniValue::VARR);
    RpcOutcome outcome = Call("getwalletpakinfo", none);
    EXPECT_EQ(outcome.code(), -1);
    EXPECT_EQ(outcome.message(), "This wallet has not been initialized for PAK-enforced peg-outs.");

    CExtendedKey root;
    const std::vector<std::byte> seed(32, std::byte{9});
    root.SetSeed(seed);
    CKey online;
    // False asks for an uncompressed key of 65 bytes, which the length check on the entry relies
    // on.
    online.MakeNewKey(false);
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->m_offline_counter = 0;
        m_wallet->m_offline_xpub = root.Neuter();
        m_wallet->m_offline_desc = "pkh(" + EncodeExtPubKey(root.Neuter()) + "/0/*)";
        m_wallet->m_online_key = online.GetPubKey();
    }
    outcome = Call("getwalletpakinfo", none);
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    const UniValue first = outcome.result;
    EXPECT_EQ(first["bip32_counter"].get_str(), "0");
    const std::string entry = first["pakentry"].get_str();
    // The parts are "pak=" (4), a compressed key of 33 bytes in hex (66), one separator and the
    // uncompressed online key of 65 bytes in hex (130), 201 characters in all. The online key
    // therefore starts at 4 + 66 + 1 = 71, the offset used below.
    ASSERT_EQ(entry.size(), 4u + 66 + 1 + 130) << "an uncompressed online key stays uncompressed";
    EXPECT_EQ(entry.substr(0, 4), "pak=");
    EXPECT_EQ(entry.substr(71), first["marlith_pak"].get_str());
    ASSERT_EQ(first["address_lookahead"].size(), 3u);
    EXPECT_NE(first["address_lookahead"][0].get_str(), first["address_lookahead"][1].get_str());

    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->m_offline_counter = 1;
    }
    const UniValue second = Call("getwalletpakinfo", none).result;
    EXPECT_EQ(second["bip32_counter"].get_str(), "1");
    // The lookahead starts at the counter, so moving it from 0 to 1 shifts the window by one: the
    // old second address is now first and the old third is second.
    EXPECT_EQ(second["address_lookahead"][0].get_str(), first["address_lookahead"][1].get_str());
    EXPECT_EQ(second["address_lookahead"][1].get_str(), first["address_lookahead"][2].get_str());

    // A stored descriptor that no longer parses is reported, not expanded.
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->m_offline_desc = "pkh(not a key)";
    }
    outcome = Call("getwalletpakinfo", none);
    EXPECT_EQ(outcome.code(), -4);
    EXPECT_EQ(outcome.message(), "Could not generate lookahead addresses with descriptor. This is a bug.");
}

// Adds a confirmed payment to the wallet that the wallet has not recorded, together with the block
// that proves it. This is the starting state that an import of pruned funds needs.
class PrunedFunds : public DescriptorCommands
{
protected:
    // Empty until SetUp has paid. Tx() dereferences it without a check, so it may be called just
    // after a SetUp that went through.
    std::optional<CTransaction> m_tx_holder;
    CBlock m_block;
    const CTransaction& Tx() const { return *m_tx_holder; }

    void SetUp() override
    {
        DescriptorCommands::SetUp();
        if (HasFatalFailure()) return;
        const auto tx = m_node->Pay({{wallet_test::NewScript(*m_wallet), 80'000, CPubKey()}});
        ASSERT_TRUE(tx) << m_node->LastRefusal();
        m_tx_holder.emplace(*tx);
        const uint256 hash = m_node->Mine(wallet_test::ForeignScript()).at(0);
        // Reads the whole block back into m_block, since building a proof needs all of its
        // transactions and not just the hash.
        ASSERT_TRUE(m_node->Chain().findBlock(hash, interfaces::FoundBlock().data(m_block)));
        CatchUp();
    }
    // The txids are the ones the proof marks as matched; the other hashes in it merely lead up to
    // the Merkle root. The bytes are copied out because unread points into the local stream, which
    // ends with this function.
    static std::vector<unsigned char> ProofBytes(const CBlock& block, const std::set<uint256>& txids)
    {
        // As gettxoutproof writes it.
        CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS);
        stream << MerkleBlock(block, txids);
        const auto unread = stream.unread();
        return std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(unread.data()),
                                          reinterpret_cast<const unsigned char*>(unread.data()) + unread.size());
    }
    RpcOutcome ImportPruned(const std::string& tx_hex, const std::vector<unsigned char>& proof)
    {
        UniValue params(UniValue::VARR);
        params.push_back(tx_hex);
        params.push_back(ToHexString(std::span<const uint8_t>(proof.data(), proof.size())));
        return Call("importprunedfunds", params);
    }
    std::string TxHex() const
    {
        CDataStream stream(SER_NETWORK, 70016);
        stream << Tx();
        const auto unread = stream.unread();
        return ToHexString(std::span<const std::byte>(unread.data(), unread.size()));
    }
    // Takes the wallet mutex itself, so it is called outside the scopes in which a test already
    // holds it.
    bool Holds(const uint256& txid)
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return m_wallet->GetWalletTx(txid) != nullptr;
    }
};

// Starts by making sure the wallet lacks the payment, because catching up moved its height without
// adding the transaction. Import, removal and a second import are then checked in turn.
TEST_F(PrunedFunds, ImportsAProvenPaymentAndRemovesIt)
{
    ASSERT_FALSE(Holds(Tx().GetHash()));
    std::vector<unsigned char> proof = ProofBytes(m_block, {Tx().GetHash()});
    proof.push_back(0x42); // bytes after the flags are ignored
    // The second round imports what is already there and must succeed just like the first, so the
    // command can be repeated.
    for (int round = 0; round < 2; ++round) {
        const RpcOutcome outcome = ImportPruned(TxHex(), proof);
        ASSERT_TRUE(outcome.ok()) << outcome.message();
        EXPECT_TRUE(outcome.result.isNull());
    }
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        const wallet::CWalletTx* wtx = m_wallet->GetWalletTx(Tx().GetHash());
        ASSERT_NE(wtx, nullptr);
        const auto* confirmed = wtx->state<wallet::TxStateConfirmed>();
        ASSERT_NE(confirmed, nullptr);
        EXPECT_EQ(confirmed->confirmed_block_hash, m_block.GetHash());
        // The payment's block is the last one mined, so its height equals the node's height here.
        // Mining another block before this point would break the comparison.
        EXPECT_EQ(confirmed->confirmed_block_height, m_node->Height());
    }

    UniValue params(UniValue::VARR);
    params.push_back(Tx().GetHash().GetHex());
    ASSERT_TRUE(Call("removeprunedfunds", params).ok());
    EXPECT_FALSE(Holds(Tx().GetHash()));
    const RpcOutcome again = Call("removeprunedfunds", params);
    EXPECT_EQ(again.code(), -8);
    EXPECT_EQ(again.message(), "Transaction does not exist in wallet.");
    UniValue short_id(UniValue::VARR);
    // Dropping one digit leaves 63 characters, too short for a transaction id, and this gives the
    // same code as an unknown id.
    short_id.push_back(Tx().GetHash().GetHex().substr(1));
    EXPECT_EQ(Call("removeprunedfunds", short_id).code(), -8);
    EXPECT_TRUE(ImportPruned(TxHex(), proof).ok()) << "a removed transaction can come back";
}

// Works from one good proof and changes single parts of it, then puts the wallet into states in
// which even a well-formed proof is refused. The states come last because they change the chain
// and the wallet for good.
TEST_F(PrunedFunds, RefusesBadProofsAndUnprocessedWallets)
{
    const std::vector<unsigned char> good = ProofBytes(m_block, {Tx().GetHash()});
    const std::vector<unsigned char> coinbase_only = ProofBytes(m_block, {m_block.vtx[0]->GetHash()});
    // Cuts off the flag byte, its length byte and the last byte of the final hash, so reading ends
    // in the middle of a hash.
    std::vector<unsigned char> truncated(good.begin(), good.end() - 3);
    // Header (80+ bytes), then a count of 16,667 transactions.
    std::vector<unsigned char> too_many = good;
    // Counts back from the end: 4 bytes of transaction count, 1 of hash count, 32 per hash, 1 of
    // flag length and 1 of flags. With two transactions that is 4 + 1 + 64 + 1 + 1 = 71 bytes. It
    // holds while the proof carries one hash per transaction, as it does for a two-transaction
    // block, so a larger block would need another calculation.
    const size_t header_size = good.size() - 4 - 1 - 32 * m_block.vtx.size() - 1 - 1;
    std::vector<unsigned char> zero_count = good;
    // The count is stored with its lowest byte first, so 0x411b is written as 1b 41 00 00.
    too_many[header_size] = 0x1b; // 16667 = 0x411b
    too_many[header_size + 1] = 0x41;
    too_many[header_size + 2] = 0;
    too_many[header_size + 3] = 0;
    zero_count[header_size] = zero_count[header_size + 1] = zero_count[header_size + 2] = zero_count[header_size + 3] = 0;
    // A hash count of 2^32-1 behind no hashes.
    std::vector<unsigned char> huge(good.begin(), good.begin() + long(header_size) + 4);
    // 0xfe announces a length in the next four bytes, here 4,294,967,295. No hashes follow, so the
    // read has to end in an error.
    for (unsigned char b : {0xfe, 0xff, 0xff, 0xff, 0xff}) huge.push_back(b);

    struct Case {
        const char* what;
        std::vector<unsigned char> proof;
        int code;
        std::string message;
    };
    // An empty message means that just the code is compared. Code -1 stands for bytes that cannot
    // be read as a proof, -5 for a proof that reads well but does not hold or does not cover the
    // transaction. The last case is a valid proof of the coinbase, given with another transaction.
    const std::vector<Case> cases = {
        {"truncated", truncated, -1, ""},
        {"huge hash count", huge, -1, ""},
        {"16,667 transactions", too_many, -5, "Something wrong with merkleblock"},
        {"no transactions", zero_count, -5, "Something wrong with merkleblock"},
        {"other transaction", coinbase_only, -5, "Transaction given doesn't exist in proof"},
    };
    for (const auto& c : cases) {
        const RpcOutcome outcome = ImportPruned(TxHex(), c.proof);
        EXPECT_EQ(outcome.code(), c.code) << c.what << ": " << outcome.message();
        if (!c.message.empty()) {
            EXPECT_EQ(outcome.message(), c.message) << c.what;
        }
    }
    UniValue not_hex(UniValue::VARR);
    not_hex.push_back(TxHex());
    not_hex.push_back("zz");
    EXPECT_EQ(Call("importprunedfunds", not_hex).code(), -8);

    // A block above the wallet's last processed one is not in its chain.
    const uint256 later = m_node->Mine(wallet_test::ForeignScript()).at(0);
    CBlock later_block;
    ASSERT_TRUE(m_node->Chain().findBlock(later, interfaces::FoundBlock().data(later_block)));
    // CatchUp is left out on purpose, so the wallet stays one block behind the node. The proof
    // does not cover the given transaction either, yet the answer is about the block, which shows
    // that the chain is checked before the match.
    EXPECT_EQ(ImportPruned(TxHex(), ProofBytes(later_block, {later_block.vtx[0]->GetHash()})).message(), "Block not found in chain");

    // A wallet that has processed no block is refused before any record.
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->SetLastBlockProcessed(-1, uint256());
    }
    // The proof is the good one, so the wallet's missing height is the one thing that can cause
    // the refusal.
    const RpcOutcome unprocessed = ImportPruned(TxHex(), good);
    EXPECT_EQ(unprocessed.code(), -4);
    EXPECT_EQ(unprocessed.message(), "Wallet has not processed any block yet");
    EXPECT_FALSE(Holds(Tx().GetHash()));
}

// Feeds byte strings derived from a valid proof through the full command. The point is that each
// ends in one of the expected answers and not in a crash or an unexpected code.
TEST_F(PrunedFunds, RandomProofsFailCleanly)
{
    const std::string tx_hex = TxHex();
    robustness::ExerciseWith(ProofBytes(m_block, {Tx().GetHash()}), [&](const std::vector<unsigned char>& bytes) {
        const RpcOutcome outcome = ImportPruned(tx_hex, bytes);
        // No bytes at all is no hexadecimal string.
        const int allowed_hex = bytes.empty() ? -8 : 0;
        // Success is allowed too, because a changed input can still be a valid proof; extra bytes
        // at the end, for instance, are ignored. Otherwise -1 means unreadable bytes and -5 a
        // proof that was read and refused.
        ASSERT_TRUE(outcome.ok() || outcome.code() == -1 || outcome.code() == -5 || outcome.code() == allowed_hex)
            << outcome.code() << " " << outcome.message();
    }, 200);
}

// Puts a legacy wallet next to the descriptor wallet, so that single-key commands can be tried on
// both kinds. The request path decides which one answers.
class SingleImports : public DescriptorCommands
{
protected:
    std::shared_ptr<wallet::CWallet> m_legacy;

    void SetUp() override
    {
        DescriptorCommands::SetUp();
        if (HasFatalFailure()) return;
        m_legacy = wallet_test::MakeLegacyWallet(&m_node->Chain(), m_dir->path(), "legacy", wallet::DatabaseFormat::SQLITE);
        ASSERT_TRUE(m_legacy);
        ASSERT_TRUE(wallet::AddWallet(m_context, m_legacy));
    }
    void TearDown() override
    {
        // The fixture's own reference goes first. It would otherwise keep the wallet alive past
        // the base TearDown, although the wallet was made with a pointer to that node's chain.
        m_legacy.reset();
        DescriptorCommands::TearDown();
    }
    RpcOutcome Legacy(const std::string& method, const std::vector<UniValue>& args)
    {
        UniValue params(UniValue::VARR);
        for (const auto& a : args) params.push_back(a);
        return Call(method, params, "legacy");
    }
    // Moves the wallet's last processed block to the tip without showing it any block. A payment
    // mined before this call stays unknown to the wallet until a rescan finds it.
    void CatchUpLegacy()
    {
        std::lock_guard lock(m_legacy->m_wallet_mutex);
        m_legacy->SetLastBlockProcessed(m_node->Height(), m_node->TipHash());
    }
};

// Imports a key, reads it back through each of its addresses, and then goes through the refusals,
// checking that no message repeats a key.
TEST_F(SingleImports, PrivateKeyRoundTripsAndRescanFindsItsPayment)
{
    CKey key;
    key.MakeNewKey(true);
    const std::string wif = EncodeSecret(key);
    const CTxDestination pkh = PKHash(key.GetPubKey());
    const auto tx = m_node->Pay({{GetScriptForDestination(pkh), 60'000, CPubKey()}});
    ASSERT_TRUE(tx) << m_node->LastRefusal();
    m_node->Mine(wallet_test::ForeignScript());
    CatchUpLegacy();

    // The rescan argument is left out and the payment is still found, so scanning is the default.
    // The cases further down pass false to keep the scan out of the way.
    RpcOutcome outcome = Legacy("importprivkey", {UniValue(wif), UniValue("mine")});
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    {
        std::lock_guard lock(m_legacy->m_wallet_mutex);
        EXPECT_NE(m_legacy->GetWalletTx(tx->GetHash()), nullptr) << "the rescan found the payment";
    }
    // One key has several address forms, and the import has to make it reachable through each of
    // them, not just the one that was paid.
    for (const CTxDestination& dest : GetAllDestinationsForKey(key.GetPubKey())) {
        outcome = Legacy("dumpprivkey", {UniValue(EncodeDestination(dest))});
        ASSERT_TRUE(outcome.ok()) << outcome.message();
        EXPECT_EQ(outcome.result.get_str(), wif);
    }

    CKey other;
    other.MakeNewKey(true);
    const std::string unknown = EncodeDestination(PKHash(other.GetPubKey()));
    struct Case {
        std::string method;
        std::vector<UniValue> args;
        int code;
        std::string message;
    };
    std::string broken = wif;
    // Swaps one character for a different one, whichever was there, so the text keeps its length
    // but its checksum no longer matches.
    broken[5] = broken[5] == 'x' ? 'y' : 'x';
    // In the public key case, "04" and 64 digits make 33 bytes, but the prefix 04 belongs to a key
    // of 65 bytes, so it is valid hex and still no key. "abc" has an odd number of digits, so it
    // is neither an address nor a script in hex.
    const std::vector<Case> cases = {
        {"importprivkey", {UniValue(broken), UniValue(""), UniValue(false)}, -5, "Invalid private key encoding"},
        {"dumpprivkey", {UniValue(unknown)}, -4, "Private key for address " + unknown + " is not known"},
        {"dumpprivkey", {UniValue("nonsense")}, -5, "Invalid Rudezu address"},
        {"importaddress", {UniValue(unknown), UniValue(""), UniValue(false), UniValue(true)}, -5, "Cannot use the p2sh flag with an address - use a script instead"},
        {"importaddress", {UniValue("abc"), UniValue(""), UniValue(false)}, -5, "Invalid Rudezu address or script"},
        {"importaddress", {UniValue(""), UniValue(""), UniValue(false)}, -5, "Invalid Rudezu address or script"},
        {"importpubkey", {UniValue("04" + std::string(64, '1')), UniValue(""), UniValue(false)}, -5, "Pubkey is not a valid public key"},
        {"importpubkey", {UniValue("xyz"), UniValue(""), UniValue(false)}, -5, "Pubkey must be a hex string"},
    };
    for (const auto& c : cases) {
        outcome = Legacy(c.method, c.args);
        EXPECT_EQ(outcome.code(), c.code) << c.method << " " << outcome.message();
        EXPECT_EQ(outcome.message(), c.message) << c.method;
        EXPECT_EQ(outcome.message().find(wif), std::string::npos);
        // The mistyped key is looked for as well, since it differs from the real one by a single
        // character and would give nearly all of it away.
        EXPECT_EQ(outcome.message().find(broken), std::string::npos);
    }
    // The descriptor wallet has no legacy manager.
    UniValue params(UniValue::VARR);
    params.push_back(wif);
    EXPECT_EQ(Call("importprivkey", params).message(), "This type of wallet does not support this command");
    params.push_back("");
    params.push_back(false);
    // The same params array has grown to three values by now, so the call is turned away for its
    // argument count before the kind of wallet matters.
    EXPECT_EQ(Call("dumpprivkey", params).code(), -1) << "dumpprivkey takes one argument";
}

TEST_F(SingleImports, WatchOnlyImportsAndTheRescanSlot)
{
    // A script of 521 bytes is watched though not stored as a known script.
    const std::string long_script = "4d0902" + std::string(521 * 2, 'a');
    // In the script, 4d is a push with a two-byte length and 0902 is 0x0209 = 521 with the low
    // byte first, followed by 521 bytes of aa. That is one byte over the 520-byte limit for a
    // script element. The last argument also asks for the P2SH form.
    RpcOutcome outcome = Legacy("importaddress", {UniValue(long_script), UniValue("long"), UniValue(false), UniValue(true)});
    EXPECT_TRUE(outcome.ok()) << outcome.message();

    CKey key;
    key.MakeNewKey(false);
    const CPubKey pub = key.GetPubKey();
    const std::string pub_hex = ToHexString(std::span<const uint8_t>(pub.data(), pub.size()));
    {
        // The slot is held across both calls. The first wants a rescan and is refused; the second
        // passes false, needs no slot and goes through.
        wallet::RescanReservation other(*m_legacy);
        ASSERT_TRUE(other.reserve());
        outcome = Legacy("importpubkey", {UniValue(pub_hex), UniValue("watch")});
        EXPECT_EQ(outcome.message(), "Wallet is currently rescanning. Abort existing rescan or wait.");
        outcome = Legacy("importpubkey", {UniValue(pub_hex), UniValue("watch"), UniValue(false)});
        EXPECT_TRUE(outcome.ok()) << "an import without rescan runs while the slot is held: " << outcome.message();
    }
    std::lock_guard lock(m_legacy->m_wallet_mutex);
    // The key is known without its private part, so the test asks for anything other than "no"
    // instead of a particular kind of ownership.
    EXPECT_TRUE(m_legacy->IsMine(GetScriptForDestination(PKHash(pub))) != wallet::ISMINE_NO);
}

// Writes a small dump by hand, with awkward lines among the useful one, and checks the key, its
// payment and its label after the import.
TEST_F(SingleImports, ImportWalletReadsADumpAndRescans)
{
    CKey key;
    key.MakeNewKey(true);
    const std::string wif = EncodeSecret(key);
    const auto tx = m_node->Pay({{GetScriptForDestination(PKHash(key.GetPubKey())), 40'000, CPubKey()}});
    ASSERT_TRUE(tx) << m_node->LastRefusal();
    m_node->Mine(wallet_test::ForeignScript());
    CatchUpLegacy();

    const fs::path dump = m_dir->path() / "dump.txt";
    {
        // Binary mode keeps the line ends as written, so the file mixes CRLF and plain LF on each
        // platform and the reader has to cope with both.
        std::ofstream out(dump, std::ios::binary);
        // The key's time is one second after the epoch, so the rescan starts early enough to reach
        // the payment. In the label %20 stands for a space and %25 for a percent sign, which gives
        // "my label 5%". The two lines that are no key records must be passed over without failing
        // the import.
        out << "# Wallet dump created by Korvane Raze\r\n\r\n"
            << wif << " 1970-01-01T00:00:01Z label=my%20label%205%25 # addr=x\r\n"
            << "not a line\n%\n"
            << "# End of dump\n";
    }
    const RpcOutcome missing = Legacy("importwallet", {UniValue(PathToUtf8String(m_dir->path() / "absent.txt"))});
    EXPECT_EQ(missing.code(), -8);
    EXPECT_EQ(missing.message(), "Cannot open wallet dump file");

    RpcOutcome outcome = Legacy("importwallet", {UniValue(PathToUtf8String(dump))});
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    EXPECT_EQ(Legacy("dumpprivkey", {UniValue(EncodeDestination(PKHash(key.GetPubKey())))}).result.get_str(), wif);
    std::lock_guard lock(m_legacy->m_wallet_mutex);
    EXPECT_NE(m_legacy->GetWalletTx(tx->GetHash()), nullptr) << "the rescan from the key's time found the payment";
    const wallet::CAddressBookData* entry = m_legacy->FindAddressBookEntry(PKHash(key.GetPubKey()));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetLabel(), "my label 5%");
}

// The dump holds no keys, so its content gives no reason to refuse; the answer comes from the
// wallet's state alone.
TEST_F(SingleImports, ImportWalletRefusesAWalletWithoutAProcessedBlock)
{
    const fs::path dump = m_dir->path() / "dump.txt";
    {
        std::ofstream out(dump);
        out << "# End of dump\n";
    }
    {
        std::lock_guard lock(m_legacy->m_wallet_mutex);
        m_legacy->SetLastBlockProcessed(-1, uint256());
    }
    const RpcOutcome outcome = Legacy("importwallet", {UniValue(PathToUtf8String(dump))});
    EXPECT_EQ(outcome.code(), -4);
    EXPECT_EQ(outcome.message(), "Wallet has not processed any block yet");
    // A reservation taken by the refused command and not given back would make this one fail, and
    // later rescans of the wallet with it.
    wallet::RescanReservation after(*m_legacy);
    EXPECT_TRUE(after.reserve()) << "the slot is free again";
}

} // namespace
