// Producer control on a proof-of-stake chain state over real storage:
// run-time enabling with its refusals (nothing changes), key merging, the
// settings file's contents and owner-only mode after every write, secrets
// kept out of results, errors and the log, two threads enabling at once,
// and start-up reading the persisted keys back.
#include <node/pos_control.h>
#include <pos_producer.h>

#include <chainparams.h>
#include <common/args.h>
#include <key_io.h>
#include <logging.h>
#include <primitives/chainmode.h>
#include <univalue.h>
#include <util/readwritefile.h>

#include <test/production/pos_node_fixture.h> // the curve contexts, started once per program
#include <test/production/gossip_fabric.h>
#include <test/util/chain/generated_pos_chain.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using node::EnablePosProducer;
using node::PosControlError;
using node::PosControlResult;
using node::PosProducerServices;

/** A valid key holding no stake, so the producer's steps stay idle. */
CKey Stranger(unsigned char fill, bool compressed = true)
{
    // The secret is the fill byte repeated 32 times, so equal fills give equal keys, and tests use
    // distinct fills for distinct stakers. Fills 0 and 255 lie outside the curve's private key
    // range, so they cannot be used here.
    std::vector<unsigned char> secret(32, fill);
    CKey key;
    key.Set(secret.begin(), secret.end(), compressed);
    return key;
}

// Runs producer control over a node with its own data directory and settings file. Tests pass keys
// through Keys(), which records their WIFs, call the control functions on m_services, then read
// the settings file back. TearDown searches the captured log for each recorded WIF, so a key that
// bypasses Keys() is covered only if the test records it itself.
class ProducerControlTest : public ::testing::Test
{
protected:
    std::unique_ptr<PosTestChain> m_chain;
    std::unique_ptr<ValidationBus> m_bus;
    std::unique_ptr<ProducerNode> m_node;
    std::unique_ptr<ArgsManager> m_args;
    // Holds raw pointers into m_node and m_args, so replacing either of them requires another call
    // to Wire().
    PosProducerServices m_services;
    std::vector<std::string> m_wifs_seen; // every WIF a test handed in

    void SetUp() override
    {
        PosChainOptions options;
        options.stakers = 4;
        options.committee_size = 4;
        options.height = 0;
        m_chain = std::make_unique<PosTestChain>(options);
        m_bus = std::make_unique<ValidationBus>();
        m_node = std::make_unique<ProducerNode>("control");
        ASSERT_TRUE(m_node->Ok());
        m_args = std::make_unique<ArgsManager>();
        // The settings path is resolved under this directory, which is what lets a second
        // ArgsManager given the same directory find the file the first one wrote.
        m_args->ForceSetArg("-datadir", PathToUtf8String(m_node->Dir()));
        Wire();
    }
    void TearDown() override
    {
        // The producer goes first because it works on the node's chainman and mempool, which are
        // destroyed below. Stopping it also comes before the log is read.
        node::StopPosProducer(m_services);
        // Nothing this unit wrote or logged carries a secret.
        const std::vector<std::string> lines = TestLog().Lines();
        for (const std::string& wif : m_wifs_seen) {
            for (const std::string& line : lines) EXPECT_EQ(line.find(wif), std::string::npos) << line;
        }
        // Teardown runs in the reverse order of SetUp: the node goes before the validation bus and
        // the chain that were set up ahead of it.
        m_args.reset();
        m_node.reset();
        m_bus.reset();
        m_chain.reset();
    }

    void Wire()
    {
        m_services.chainman = &m_node->Chainman();
        m_services.mempool = &m_node->Mempool();
        m_services.connman = nullptr;
        m_services.args = m_args.get();
    }

    std::vector<CKey> Keys(std::initializer_list<CKey> keys)
    {
        for (const CKey& key : keys) {
            // An invalid key has no secret to encode, so it is not recorded, but it is still
            // returned for the refusal cases to hand in.
            if (key.IsValid()) m_wifs_seen.push_back(EncodeSecret(key));
        }
        return keys;
    }

    fs::path SettingsPath() const
    {
        fs::path path;
        EXPECT_TRUE(m_args->GetSettingsPath(&path));
        return path;
    }

    /** The persisted entries, checked for the owner-only mode on the way. */
    UniValue PersistedSettings() const
    {
        const fs::path path = SettingsPath();
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        // The mask keeps the nine permission bits and drops the file type. 0600 means read and
        // write for the owner and nothing for group or others, so 0644 would fail here.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "settings.json holds staking keys";
        const auto [ok, text] = ReadWholeFile(path);
        EXPECT_TRUE(ok);
        UniValue value;
        EXPECT_TRUE(value.read(text));
        return value;
    }

    std::vector<std::string> PersistedWifs() const
    {
        const UniValue settings = PersistedSettings();
        std::vector<std::string> out;
        const UniValue& keys = settings["posproducerkey"];
        // File order is kept, so callers can compare the result with an ordered list of keys.
        for (size_t i = 0; i < keys.size(); ++i) out.push_back(keys[i].get_str());
        EXPECT_TRUE(settings["posproducer"].isTrue());
        return out;
    }
};

/** A result rendered as the command would, for searching it for secrets. */
std::string Render(const PosControlResult& r, const std::string& error)
{
    return std::to_string(r.producing) + "," + std::to_string(r.keys) + "," + std::to_string(r.added) + "," +
           std::to_string(r.persisted) + "," + std::to_string(r.started) + "," + error;
}

TEST_F(ProducerControlTest, RefusalsChangeNothing)
{
    const CKey a = Stranger(1);
    const CKey b = Stranger(2);
    struct Case {
        std::string name;
        std::function<void()> before;
        std::vector<CKey> keys;
        std::string error;
        PosControlError code;
    };
    // The order of checks shows in the last case: key a is valid, yet the invalid key after it
    // must leave the whole call without effect.
    const std::vector<Case> cases{
        {"no proof of stake", [] { g_con_pos = false; }, Keys({a}), "Proof-of-Stake (con_pos) is not enabled on this chain",
         PosControlError::NOT_ELIGIBLE},
        {"no key given, none held", [] {}, {}, "Provide at least one staker private key", PosControlError::INVALID_PARAMETER},
        {"a valid key, then an invalid one", [] {}, Keys({a, CKey()}), "Invalid staker private key", PosControlError::INVALID_KEY},
    };
    for (const Case& c : cases) {
        // The first case switches proof of stake off for this one call. The flag is process-wide,
        // so it is switched back right after the call, before the next case runs.
        c.before();
        PosControlResult result;
        std::string error;
        PosControlError code = PosControlError::NONE;
        EXPECT_FALSE(EnablePosProducer(m_services, c.keys, result, error, code)) << c.name;
        g_con_pos = true;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(m_services.pos_producer, nullptr) << c.name;
        EXPECT_FALSE(result.producing || result.started || result.persisted) << c.name;
        // A refused call must not even create the settings file, and the in-memory arguments must
        // stay unset as well.
        EXPECT_FALSE(fs::exists(SettingsPath())) << c.name;
        EXPECT_FALSE(m_args->IsArgSet("-posproducer")) << c.name;
    }

    // With a producer running, an invalid key still adds nothing.
    PosControlResult result;
    std::string error;
    ASSERT_TRUE(EnablePosProducer(m_services, Keys({a}), result, error));
    // Key b is valid and new, so adding keys one by one while checking them would leave two held.
    // The count must stay 1 and the file must still list a alone.
    EXPECT_FALSE(EnablePosProducer(m_services, Keys({b, CKey()}), result, error));
    EXPECT_EQ(error, "Invalid staker private key");
    EXPECT_EQ(m_services.pos_producer->GetKeys().size(), 1u);
    EXPECT_EQ(PersistedWifs(), std::vector<std::string>{EncodeSecret(a)});
}

TEST_F(ProducerControlTest, KeysAreMergedAndPersistedOwnerOnly)
{
    const CKey a = Stranger(1);
    const CKey b = Stranger(2);
    // Same secret as a, but its public key serializes to 65 bytes instead of 33 and its WIF
    // differs, so merging must treat it as another key.
    CKey a_uncompressed = Stranger(1, /*compressed=*/false);
    struct Step {
        std::string name;
        std::vector<CKey> keys;
        int added;
        int total;
        bool started;
        std::vector<CKey> persisted; // in order
    };
    // The steps run in order against one producer, so each total builds on the one before. The
    // first call gets a twice and adds 1; the fourth gets b and a, adds only b and brings the
    // total from 1 to 2; the last brings it to 3. Reordering the rows breaks the expected counts.
    const std::vector<Step> steps{
        {"first call creates and starts", Keys({a, a}), 1, 1, true, {a}},
        {"only known keys", Keys({a}), 0, 1, false, {a}},
        {"no keys while producing re-persists", {}, 0, 1, false, {a}},
        {"new keys follow the earlier ones", Keys({b, a}), 1, 2, false, {a, b}},
        {"the uncompressed form is a new key", Keys({a_uncompressed}), 1, 3, false, {a, b, a_uncompressed}},
    };
    for (const Step& s : steps) {
        // Remove the file each time: every write must create it owner-only.
        std::error_code ec;
        // The error code overload does not throw, and a missing file is fine: none exists before
        // the first step.
        fs::remove(SettingsPath(), ec);
        PosControlResult result;
        // A marker value, so the check below proves that success leaves the caller's error text
        // alone.
        std::string error = "untouched";
        ASSERT_TRUE(EnablePosProducer(m_services, s.keys, result, error)) << s.name << ": " << error;
        EXPECT_EQ(error, "untouched") << s.name;
        EXPECT_TRUE(result.producing) << s.name;
        EXPECT_EQ(result.added, s.added) << s.name;
        EXPECT_EQ(result.keys, s.total) << s.name;
        EXPECT_EQ(result.started, s.started) << s.name;
        EXPECT_TRUE(result.persisted) << s.name;
        std::vector<std::string> wifs;
        for (const CKey& key : s.persisted) wifs.push_back(EncodeSecret(key));
        EXPECT_EQ(PersistedWifs(), wifs) << s.name;
        // The running process's arguments must agree with the file, which PersistedWifs() has just
        // checked for its own producer flag.
        EXPECT_EQ(m_args->GetArg("-posproducer", ""), "1") << s.name;
        for (const std::string& wif : m_wifs_seen) EXPECT_EQ(Render(result, error).find(wif), std::string::npos);
        // The process-wide producer and the one in the services must be the same object, not two
        // producers with the same keys.
        EXPECT_EQ(GetPosProducer().get(), m_services.pos_producer.get()) << s.name;
    }
}

TEST_F(ProducerControlTest, AStaleWorldReadableFileIsReplacedOwnerOnly)
{
    // A settings file left by an older writer with a wide mode must not keep
    // that mode once staking keys are written into it.
    const fs::path path = SettingsPath();
    // Nothing has been written for this node yet, so the directory may not exist and the plain
    // write below would fail.
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(WriteWholeFile(path, "{}\n"));
    ::chmod(path.c_str(), 0644);
    PosControlResult result;
    std::string error;
    ASSERT_TRUE(EnablePosProducer(m_services, Keys({Stranger(3)}), result, error));
    EXPECT_TRUE(result.persisted);
    EXPECT_EQ(PersistedWifs().size(), 1u); // checks the mode too
}

TEST_F(ProducerControlTest, WithoutDynamicSettingsTheProducerStillStarts)
{
    // Forcing the setting to false disables the settings file, so GetSettingsPath() returns false
    // and there is nowhere to persist keys. PersistedSettings() cannot be used in this test.
    m_args->LockSettings([](util::Settings& settings) { settings.forced_values["settings"] = UniValue(false); });
    ASSERT_FALSE(m_args->GetSettingsPath());
    PosControlResult result;
    std::string error;
    ASSERT_TRUE(EnablePosProducer(m_services, Keys({Stranger(4)}), result, error));
    EXPECT_TRUE(result.producing);
    EXPECT_TRUE(result.started);
    // Lack of persistence is reported in the result and is not an error: the call has already
    // returned true.
    EXPECT_FALSE(result.persisted);
}

TEST_F(ProducerControlTest, TwoThreadsEnablingAtOnceShareOneProducer)
{
    for (int round = 0; round < 5; ++round) {
        // Each round starts without a producer, so the two calls compete to create it. The
        // settings file stays from the round before, so the count of 2 at the end also shows that
        // old keys are replaced, not appended to.
        node::StopPosProducer(m_services);
        // Round 0 uses fills 10 and 11, round 4 uses 18 and 19, so no key repeats between rounds.
        const CKey a = Stranger(static_cast<unsigned char>(10 + 2 * round));
        const CKey b = Stranger(static_cast<unsigned char>(11 + 2 * round));
        // Called only to record the WIFs for the log search; the threads pass the keys directly,
        // since Keys() changes a shared vector.
        Keys({a, b});
        PosControlResult ra, rb;
        std::string ea, eb;
        bool oka = false, okb = false;
        std::thread ta([&] { oka = EnablePosProducer(m_services, {a}, ra, ea); });
        std::thread tb([&] { okb = EnablePosProducer(m_services, {b}, rb, eb); });
        ta.join();
        tb.join();
        ASSERT_TRUE(oka && okb) << ea << eb;
        EXPECT_NE(ra.started, rb.started) << "exactly one call creates the producer";
        ASSERT_NE(m_services.pos_producer, nullptr);
        std::vector<CPubKey> held;
        for (const CKey& key : m_services.pos_producer->GetKeys()) held.push_back(key.GetPubKey());
        // Either thread may get in first, so the order of the held keys is not fixed and both
        // lists are sorted before comparing.
        std::sort(held.begin(), held.end());
        std::vector<CPubKey> want{a.GetPubKey(), b.GetPubKey()};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(held, want);
        EXPECT_EQ(PersistedWifs().size(), 2u);
    }
}

TEST_F(ProducerControlTest, StartUpReadsThePersistedKeysBack)
{
    const CKey a = Stranger(20);
    const CKey b = Stranger(21);
    PosControlResult result;
    std::string error;
    ASSERT_TRUE(EnablePosProducer(m_services, Keys({a, b}), result, error));
    node::StopPosProducer(m_services);
    EXPECT_EQ(m_services.pos_producer, nullptr);
    EXPECT_EQ(GetPosProducer(), nullptr);

    // A new start over the same data directory, as after a restart.
    m_args = std::make_unique<ArgsManager>();
    m_args->ForceSetArg("-datadir", PathToUtf8String(m_node->Dir()));
    // The new manager was given just the data directory, so the producer flag and keys used below
    // come from the file.
    ASSERT_TRUE(m_args->ReadSettingsFile());
    // The services still point at the ArgsManager that was just destroyed, so they must be rewired
    // before start-up reads them.
    Wire();
    ASSERT_TRUE(node::StartPosProducerFromArgs(m_services, error)) << error;
    ASSERT_NE(m_services.pos_producer, nullptr);
    const std::vector<CKey> keys = m_services.pos_producer->GetKeys();
    ASSERT_EQ(keys.size(), 2u);
    // Order matters here, unlike in the thread test: keys come back in the order they were first
    // given.
    EXPECT_EQ(keys[0].GetPubKey(), a.GetPubKey());
    EXPECT_EQ(keys[1].GetPubKey(), b.GetPubKey());
    EXPECT_EQ(GetPosProducer().get(), m_services.pos_producer.get());
}

TEST_F(ProducerControlTest, StartUpRefusals)
{
    const std::string secret = EncodeSecret(Stranger(30));
    std::string corrupt = secret;
    // Swapping the last character always yields a different string of valid Base58 characters, so
    // decoding fails on the checksum rather than on the alphabet.
    corrupt.back() = corrupt.back() == 'a' ? 'b' : 'a';
    m_wifs_seen.push_back(secret);
    struct Case {
        std::string name;
        std::vector<std::string> keys;
        // With the flag off, start-up succeeds and ignores the keys, so ok is true although no
        // producer exists.
        bool producer_flag;
        bool ok;
        std::string error;
    };
    const std::vector<Case> cases{
        {"producer off", {secret}, false, true, ""},
        {"no key", {}, true, false, "-posproducer requires at least one -posproducerkey"},
        {"a key that does not decode", {secret, corrupt}, true, false, "Invalid -posproducerkey (expected a WIF private key)"},
    };
    for (const Case& c : cases) {
        // A fresh manager per case keeps the flag and keys of one case from leaking into the next.
        m_args = std::make_unique<ArgsManager>();
        Wire();
        if (c.producer_flag) m_args->ForceSetArg("-posproducer", "1");
        m_args->LockSettings([&](util::Settings& settings) {
            UniValue list(UniValue::VARR);
            for (const std::string& k : c.keys) list.push_back(k);
            settings.forced_values["posproducerkey"] = list;
        });
        std::string error;
        EXPECT_EQ(node::StartPosProducerFromArgs(m_services, error), c.ok) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        // In the last case the first key decodes, yet the bad second one must prevent any producer
        // from starting.
        EXPECT_EQ(m_services.pos_producer, nullptr) << c.name;
        EXPECT_EQ(error.find(secret), std::string::npos);
        // The corrupt text differs from the real secret by one character, so echoing it in the
        // error would reveal nearly the whole key.
        EXPECT_EQ(error.find(corrupt), std::string::npos);
    }
}

} // namespace
