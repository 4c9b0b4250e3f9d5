// dumpwallet on legacy wallets over Berkeley DB and SQLite: the file's
// lines and markers, its owner-only mode, importwallet reading it back into
// another wallet, the refusals before any file is made, and the writer that
// removes a dump it could not write whole; importwallet's refusal of files
// without an end (devices, FIFOs, directories) and of overlong lines.
#include <test/walletrpc/legacy_wallet_rpc.h>

#include <test/util/file_size_limit.h>
#include <test/util/temp_dir.h>

#include <key_io.h>
#include <outputtype.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <support/allocators/secure.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <wallet/legacy_spkm.h>
#include <wallet/rpc/backup.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace walletrpc_test;
using wallet_test::Params;

namespace {

// getline drops the newline, so a file with or without a final one reads the same. A file that
// cannot be opened gives an empty list, so callers check the size before they index.
std::vector<std::string> ReadLines(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Gives 0 when stat fails, so a missing file cannot pass for one of mode 0600. The mask keeps the
// set-id and sticky bits besides the nine permission bits, so comparing with 0600 is exact.
unsigned ModeOf(const fs::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Counts lines, not occurrences: a line that holds the text twice counts once.
size_t CountContaining(const std::vector<std::string>& lines, const std::string& part)
{
    return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// Each TEST_P below runs once per database format, and m_source is a fresh legacy wallet of that
// format.
class DumpWallet : public LegacyWalletRpc, public ::testing::WithParamInterface<wallet::DatabaseFormat>
{
protected:
    void SetUp() override
    {
        LegacyWalletRpc::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the wallet would be added to a fixture that is half built.
        if (HasFatalFailure()) return;
        m_source = AddLegacy("source", GetParam());
        ASSERT_TRUE(m_source);
    }
    void TearDown() override
    {
        // The fixture's own reference goes first, so it does not keep the wallet alive while the
        // base class tears down.
        m_source.reset();
        LegacyWalletRpc::TearDown();
    }
    std::shared_ptr<wallet::CWallet> m_source;

    // Draws a key from the source wallet's pool under a lock of its own, so the tests call it
    // before they open a locked block. It returns a value, which rules out ASSERT: a failed draw
    // marks the test failed and the key comes back as it was left.
    CPubKey PoolKey()
    {
        CPubKey key;
        std::string error;
        std::lock_guard lock(m_source->m_wallet_mutex);
        EXPECT_TRUE(m_source->GetKeyFromLegacyPool(key, error)) << error;
        return key;
    }
    fs::path Path(const std::string& name) const { return m_wallet_dir / name; }
};

TEST_P(DumpWallet, WritesEveryKeyAndScriptAndReadsBackIntoAnotherWallet)
{
    const CPubKey labelled = PoolKey();
    const CPubKey confidential_key = PoolKey();
    CKey blinding;
    blinding.MakeNewKey(true);
    CKey imported;
    imported.MakeNewKey(true);
    // A 1-of-2 script over one pool key and the imported key. It is found again by its hex in the
    // dump and by its script ID in the copy.
    const CScript multisig = GetScriptForMultisig(1, {labelled, imported.GetPubKey()});
    {
        std::lock_guard lock(m_source->m_wallet_mutex);
        ASSERT_TRUE(m_source->SetAddressBook(PKHash(labelled), "my label 5%", "receive"));
        // The time 1'600'000'000 is 2020-09-13T12:26:40Z, which the imported key's line must show.
        ASSERT_TRUE(m_source->ImportPrivKeys({{imported.GetPubKey().GetID(), imported}}, 1'600'000'000));
        // Labels on two destinations of one key: both addresses, the last label.
        ASSERT_TRUE(m_source->SetAddressBook(PKHash(imported.GetPubKey()), "a", "receive"));
        // The percent sign tests the label escaping: "100%" has to appear as "100%25" in the dump.
        ASSERT_TRUE(m_source->SetAddressBook(WitnessV0KeyHash(PKHash(imported.GetPubKey())), "100%", "receive"));
        // 1234 seconds are 20 minutes and 34 seconds, hence 1970-01-01T00:20:34Z on the script's
        // line.
        ASSERT_TRUE(m_source->ImportScripts({multisig}, 1234));
        // A label given to the confidential form of an address.
        ASSERT_TRUE(m_source->SetAddressBook(PKHash(confidential_key, blinding.GetPubKey()), "conf", "receive"));
    }
    // The encoded private key opens its line in the dump, so it serves below as the search text
    // for that line.
    const std::string labelled_wif = OkOn("source", "dumpprivkey", Params(EncodeDestination(PKHash(labelled)))).get_str();

    const fs::path dump = Path("dump.txt");
    const UniValue result = OkOn("source", "dumpwallet", Params(PathToUtf8String(dump)));
    ASSERT_TRUE(result.isObject());
    EXPECT_EQ(result["filename"].get_str(), PathToUtf8String(dump));
    EXPECT_EQ(ModeOf(dump), 0600u);

    const std::vector<std::string> lines = ReadLines(dump);
    ASSERT_GE(lines.size(), 12u);
    // rfind with position 0 can match at the very start and nowhere else, so this is a prefix
    // test. What follows the name is left open.
    EXPECT_EQ(lines[0].rfind("# Wallet dump created by Korvane Raze ", 0), 0u) << lines[0];
    // An exact match needs a clock that stands still; a running one could reach the next second
    // between the dump and this call.
    EXPECT_EQ(lines[1], "# * Created on " + FormatISO8601DateTime(GetTimeSeconds())) << "the mock time";
    EXPECT_EQ(lines[2], "# * Best block at time of backup was " + std::to_string(m_node->Height()) + " (" + m_node->TipHash().ToString() + "),");
    EXPECT_EQ(lines[3].rfind("#   mined on ", 0), 0u);
    EXPECT_EQ(lines[4], "");
    // Compares the prefix of a test network's extended private key, not the key itself.
    EXPECT_EQ(lines[5].rfind("# extended private masterkey: tprv", 0), 0u) << lines[5];
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "# Master private blinding key: " + OkOn("source", "dumpmasterblindingkey").get_str());
    EXPECT_EQ(lines[8], "");
    // As getline drops the last newline, back() is the end marker itself and not an empty string.
    EXPECT_EQ(lines.back(), "# End of dump");
    EXPECT_EQ(lines[lines.size() - 2], "");

    EXPECT_EQ(CountContaining(lines, " hdseed=1 # addr="), 1u);
    unsigned int pool_size = 0;
    {
        std::lock_guard lock(m_source->m_wallet_mutex);
        // Asked of the wallet rather than written as a number, since PoolKey() has already drawn
        // from the pool.
        pool_size = m_source->GetKeyPoolSize();
    }
    EXPECT_EQ(CountContaining(lines, " reserve=1 # addr="), size_t(pool_size));
    // Finds the first line that begins with the text, or gives an empty string, which fails the
    // comparisons below instead of crashing them. For keys, callers add a space so that the match
    // ends where the key does.
    const auto line_of = [&](const std::string& start) {
        for (const auto& line : lines) {
            if (line.rfind(start, 0) == 0) return line;
        }
        return std::string();
    };
    const std::string labelled_line = line_of(labelled_wif + " ");
    // In the label "my label 5%" each space becomes %20 and the percent sign %25, giving
    // my%20label%205%25. The last step of the key path is not compared.
    EXPECT_NE(labelled_line.find(" label=my%20label%205%25 # addr=" + EncodeDestination(PKHash(labelled)) + " hdkeypath=m/0'/0'/"), std::string::npos)
        << labelled_line;
    // Compares the whole line, so it also shows that an imported key carries no hdkeypath. The
    // label is the one set last, "100%", and the two addresses are joined by a comma.
    EXPECT_EQ(line_of(EncodeSecret(imported) + " "),
              EncodeSecret(imported) + " 2020-09-13T12:26:40Z label=100%25 # addr=" + EncodeDestination(PKHash(imported.GetPubKey())) + "," +
                  EncodeDestination(WitnessV0KeyHash(PKHash(imported.GetPubKey()))));
    const std::string confidential_wif = OkOn("source", "dumpprivkey", Params(EncodeDestination(PKHash(confidential_key)))).get_str();
    // The label was set on the confidential address, yet the line must give the plain one. The
    // space after the address rules out a second address joined by a comma.
    EXPECT_NE(line_of(confidential_wif + " ").find(" label=conf # addr=" + EncodeDestination(PKHash(confidential_key)) + " "), std::string::npos)
        << line_of(confidential_wif + " ");
    const std::string script_hex = ToHexString(std::span<const uint8_t>(multisig.data(), multisig.size()));
    // A script's line starts with its hex and has script=1 where a key's line has its label. The
    // match is on the whole line.
    EXPECT_EQ(line_of(script_hex), script_hex + " 1970-01-01T00:20:34Z script=1 # addr=" + EncodeDestination(ScriptHash(multisig)));

    // Another wallet, of the other format, reads it back.
    const wallet::DatabaseFormat other_format =
        GetParam() == wallet::DatabaseFormat::BERKELEY ? wallet::DatabaseFormat::SQLITE : wallet::DatabaseFormat::BERKELEY;
    // Made without HD and in the other format, so the keys asked for below have to come out of the
    // dump.
    const auto copy = AddLegacy("copy", other_format, /*hd=*/false);
    ASSERT_TRUE(copy);
    OkOn("copy", "importwallet", Params(PathToUtf8String(dump)));
    EXPECT_EQ(OkOn("copy", "dumpprivkey", Params(EncodeDestination(PKHash(labelled)))).get_str(), labelled_wif);
    EXPECT_EQ(OkOn("copy", "dumpprivkey", Params(EncodeDestination(PKHash(imported.GetPubKey())))).get_str(), EncodeSecret(imported));
    // Taken after the RPC calls are done, for the direct reads of the address book and the script
    // store.
    std::lock_guard lock(copy->m_wallet_mutex);
    const wallet::CAddressBookData* entry = copy->FindAddressBookEntry(PKHash(labelled));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetLabel(), "my label 5%");
    // The multisig script has a line of its own in the dump, so this shows that script lines are
    // read back as well as key lines.
    EXPECT_TRUE(copy->GetLegacyScriptPubKeyMan()->HaveCScript(CScriptID(multisig)));
}

TEST_P(DumpWallet, RefusesBeforeAnyFileIsMade)
{
    const fs::path existing = Path("existing.txt");
    {
        // The inner block closes the stream, so "keep" is on disk before dumpwallet is pointed at
        // the file.
        std::ofstream out(existing);
        out << "keep";
    }
    const fs::path directory = Path("a_directory");
    fs::create_directories(directory);
    const fs::path link = Path("dangling");
    // The link's target does not exist. An existence test that follows links would report the path
    // as free, and an open through the link would create link_target.
    fs::create_symlink(Path("link_target"), link);
    const std::string exists_tail = " already exists. If you are sure this is what you want, move it out of the way first";

    struct Case {
        std::string name;
        std::string wallet;
        std::string path;
        int code;
        std::string message;
    };
    // The path cases share code -8 and differ in message: a path that is taken is named in full,
    // while a missing parent directory gives the plain open error.
    const std::vector<Case> cases{
        {"a file", "source", PathToUtf8String(existing), -8, PathToUtf8String(existing) + exists_tail},
        {"a directory", "source", PathToUtf8String(directory), -8, PathToUtf8String(directory) + exists_tail},
        {"a dangling link", "source", PathToUtf8String(link), -8, PathToUtf8String(link) + exists_tail},
        {"a relative name, made absolute", "source", ".", -8, PathToUtf8String(fs::absolute(".")) + exists_tail},
        {"a missing directory", "source", PathToUtf8String(Path("missing") / "dump.txt"), -8, "Cannot open wallet dump file"},
    };
    for (const Case& c : cases) {
        const RpcOutcome outcome = On(c.wallet, "dumpwallet", Params(c.path));
        EXPECT_EQ(outcome.code(), c.code) << c.name;
        EXPECT_EQ(outcome.message(), c.message) << c.name;
    }
    EXPECT_EQ(ReadLines(existing), std::vector<std::string>{"keep"});
    EXPECT_FALSE(fs::exists(Path("link_target"))) << "nothing is written through a link";

    // A descriptor wallet is refused for its type, with code -4, although its path is free.
    ASSERT_TRUE(AddDescriptor("desc"));
    RpcOutcome outcome = On("desc", "dumpwallet", Params(PathToUtf8String(Path("d1.txt"))));
    EXPECT_EQ(outcome.code(), -4);
    EXPECT_EQ(outcome.message(), "This type of wallet does not support this command");

    {
        std::lock_guard lock(m_source->m_wallet_mutex);
        // Height -1 with a null hash puts the wallet in the state of one that has processed no
        // block.
        m_source->SetLastBlockProcessed(-1, uint256());
    }
    outcome = On("source", "dumpwallet", Params(PathToUtf8String(Path("d2.txt"))));
    EXPECT_EQ(outcome.code(), -4);
    EXPECT_EQ(outcome.message(), "Wallet has not processed any block yet");
    // Gives the wallet its last block back; otherwise the next refusal would again be about the
    // block and not about the passphrase.
    CatchUp(*m_source);

    // The wallet is locked once it is encrypted, so its private keys cannot be read for a dump.
    ASSERT_TRUE(m_source->EncryptWallet(SecureString("dump passphrase")));
    outcome = On("source", "dumpwallet", Params(PathToUtf8String(Path("d3.txt"))));
    EXPECT_EQ(outcome.code(), -13);
    EXPECT_EQ(outcome.message(), "Error: Please enter the wallet passphrase with walletpassphrase first.");
    // The three paths were free, so a file at one of them would mean it was made before the
    // refusal.
    for (const char* name : {"d1.txt", "d2.txt", "d3.txt"}) EXPECT_FALSE(fs::exists(Path(name))) << name;
}

TEST_P(DumpWallet, ImportRefusesFilesWithoutAnEndAndOverlongLines)
{
    // A key line that is read only when the file as a whole is accepted.
    CKey key;
    key.MakeNewKey(true);
    const std::string key_line = EncodeSecret(key) + " 2020-09-13T12:26:40Z label=x # addr=" + EncodeDestination(PKHash(key.GetPubKey()));
    // Binary mode writes the newlines as given, which keeps the byte counts exact. The stream
    // closes when the lambda returns, so the file is complete before its path is used.
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream out(Path(name), std::ios::binary);
        out << text;
        return PathToUtf8String(Path(name));
    };
    const std::string long_line = write("long.txt", "# a dump\n" + key_line + "\n" + std::string(100 * 1024, 'x') + "\nend\n");
    const std::string at_bound = write("at_bound.txt", "#" + std::string(64 * 1024 - 1, 'x') + "\n" + key_line + "\n");
    const fs::path fifo = Path("fifo");
    // The test opens no write end, so a plain open for reading would wait without end.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path directory = Path("a_directory");
    fs::create_directories(directory);

    struct Case {
        const char* what;
        std::string path;
        std::string message;
    };
    const std::vector<Case> refused{
        {"an endless device", "/dev/zero", "Wallet dump file is not a regular file"},
        {"a FIFO, which would block the open", PathToUtf8String(fifo), "Wallet dump file is not a regular file"},
        {"a directory", PathToUtf8String(directory), "Wallet dump file is not a regular file"},
        {"a missing file", PathToUtf8String(Path("missing.txt")), "Cannot open wallet dump file"},
        {"a line of 100 KiB", long_line, "Line 3 of the wallet dump file is longer than 65536 bytes"},
    };
    for (const Case& c : refused) {
        const RpcOutcome outcome = On("source", "importwallet", Params(c.path));
        EXPECT_EQ(outcome.code(), -8) << c.what;
        EXPECT_EQ(outcome.message(), c.message) << c.what;
    }
    // Nothing of a refused file is imported, and the rescan slot is free
    // again: a line of exactly the bound is read, and its file imports.
    EXPECT_EQ(On("source", "dumpprivkey", Params(EncodeDestination(PKHash(key.GetPubKey())))).code(), -4);
    OkOn("source", "importwallet", Params(at_bound));
    EXPECT_EQ(OkOn("source", "dumpprivkey", Params(EncodeDestination(PKHash(key.GetPubKey())))).get_str(), EncodeSecret(key));
}

TEST_P(DumpWallet, ADefaultTypeLegacyKeysCannotHaveFallsBackToTheKeyHash)
{
    // BECH32M is the Taproot address type, which a legacy wallet's keys cannot have, so the dump
    // has to choose another form for the pool keys.
    m_source->m_default_address_type = OutputType::BECH32M;
    const fs::path dump = Path("dump.txt");
    OkOn("source", "dumpwallet", Params(PathToUtf8String(dump)));
    size_t checked = 0;
    for (const std::string& line : ReadLines(dump)) {
        const size_t at = line.find(" reserve=1 # addr=");
        if (at == std::string::npos) continue;
        // The search text is 18 characters long, so the address starts right behind it. It is then
        // cut at the next space; a list joined by commas would stay whole and fail to decode as a
        // key hash.
        std::string address = line.substr(at + 18);
        address = address.substr(0, address.find(' '));
        EXPECT_TRUE(std::holds_alternative<PKHash>(DecodeDestination(address))) << line.substr(at);
        ++checked;
    }
    // Without this count the loop would pass on a dump that has no pool lines.
    EXPECT_GT(checked, 0u);
}

// The last argument names each run after its format, so a failure shows which database it came
// from.
INSTANTIATE_TEST_SUITE_P(Formats, DumpWallet, ::testing::Values(wallet::DatabaseFormat::BERKELEY, wallet::DatabaseFormat::SQLITE),
                         [](const auto& info) { return info.param == wallet::DatabaseFormat::BERKELEY ? "BerkeleyDB" : "SQLite"; });

TEST(DumpFileWriterTest, IsOwnerOnlyAndRemovesAFileItCouldNotWriteWhole)
{
    const testutil::TempDir dir("korvane_dumpwriter");
    const fs::path path = dir / "dump.txt";

    // The file is owner-only whatever the umask; the child's umask is its own.
    EXPECT_TRUE(testutil::RunWithFileSizeLimit(1 << 20, [&] {
        ::umask(0);
        // With a umask of 0 no bit is taken from the mode asked for at creation, so the 0600 below
        // is the writer's own doing.
        wallet::DumpFileWriter writer;
        // The steps report through the return value, because a gtest failure recorded in the child
        // would not reach this process.
        if (writer.Open(path) != wallet::DumpFileWriter::OpenResult::OK) return false;
        writer.Write("# End of dump\n");
        return writer.Commit().empty() && ModeOf(path) == 0600u;
    }));
    // Read after the writer is gone, so a committed file outlives its writer.
    EXPECT_EQ(ReadLines(path), std::vector<std::string>{"# End of dump"});
    {
        // Its own block, so that this writer is destroyed before the file is looked for: its
        // destructor must not remove a file it did not create.
        wallet::DumpFileWriter again;
        EXPECT_EQ(again.Open(path), wallet::DumpFileWriter::OpenResult::EXISTS);
    }
    EXPECT_TRUE(fs::exists(path)) << "a refused open leaves the file there alone";
    // Open refuses a path that exists, so the path has to be cleared for the next part.
    fs::remove(path);

    // A disk that fills part-way: the error text comes back and no file stays.
    EXPECT_TRUE(testutil::RunWithFileSizeLimit(100, [&] {
        wallet::DumpFileWriter writer;
        if (writer.Open(path) != wallet::DumpFileWriter::OpenResult::OK) return false;
        // 4096 bytes cross the limit of 100. The failure is read from Commit, so it must outlast
        // the second Write.
        writer.Write(std::string(4096, 'k'));
        writer.Write("# End of dump\n");
        // The file is looked for while the writer still lives, so it is Commit that must have
        // removed it and not the destructor.
        return writer.Commit() == "File too large" && !fs::exists(path);
    }));
    EXPECT_FALSE(fs::exists(path));

    // Dropped before it was committed: removed.
    {
        wallet::DumpFileWriter writer;
        ASSERT_EQ(writer.Open(path), wallet::DumpFileWriter::OpenResult::OK);
        // No Commit follows, so the end of this block leaves the removal to the destructor.
        writer.Write("partial");
    }
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
