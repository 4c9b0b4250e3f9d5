// Random, truncated and mutated bytes through the record reader, one valid
// sample per record type with its type kept (the key's rest and the value
// each varied), and whole damaged wallet files of both formats loaded: every
// record parses or fails with a text, no exception leaves the reader and no
// load crashes.
#include <test/primitives/robustness.h>
#include <test/wallet/load_fixture.h>
#include <test/wallet/test_storage.h>

#include <hash.h>
#include <script/destination_io.h>
#include <key.h>
#include <key_io.h>
#include <script/descriptor.h>
#include <wallet/legacy_spkm.h>
#include <wallet/walletdb_load.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

// Each Sample is a valid record split into type, key rest and value, so that one part can be
// varied while the others stay intact. The first test joins the parts with Concat and passes them
// through ReadOn to ReadKeyValue, on a wallet that WalletFor sets up for the sample. The second
// test works a level lower: it writes a real store, damages copies of its file and runs the full
// loader on each copy that still opens. Failure is an accepted result in both, as long as it is
// returned in the ordinary way.
struct Sample {
    std::string type;
    Bytes key_rest; // the key's bytes after the type
    Bytes value;
    // Makes WalletFor set the descriptor flag before the record is read.
    bool descriptor_wallet{false};
};

// Used to put a key together: a serialized type carries its own length, so the rest can follow
// directly. "tx" gives the bytes 02 74 78, then the 32 bytes of the hash.
Bytes Concat(const Bytes& a, const Bytes& b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The key is newly generated on each call, so sample bytes built from it differ between test runs.
std::vector<Sample> Samples()
{
    CKey key;
    key.MakeNewKey(true);
    const CPubKey pub = key.GetPubKey();
    const CPrivKey priv = key.GetPrivKey();
    // Covers the public key followed by the private key and is stored beside the private key in
    // the "key" and "walletdescriptorkey" values. The "ckey" value instead carries a hash of the
    // secret alone.
    const uint256 check = Hash256(std::span<const unsigned char>(pub.data(), pub.size()), std::span<const unsigned char>(priv.data(), priv.size()));
    CExtendedKey master;
    master.SetSeed(std::vector<std::byte>(32, std::byte{0x17}));
    const CExtendedPubKey xpub = master.Neuter();
    const std::string address = EncodeDestination(PKHash(pub));
    const CScript script = CScript() << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, 3) << OP_EQUALVERIFY << OP_CHECKSIG;
    const uint256 id(uint8_t{0x44});
    KeyMetadataRecord meta(77);
    meta.hd_seed_id = pub.GetID();
    meta.hdKeypath = "m/0'/1'/4'";
    meta.has_key_origin = true;
    // The same path as hdKeypath in numeric form: a hardened step has the top bit set, so 4'
    // becomes 0x80000004.
    meta.key_origin.path = {0x80000000, 0x80000001, 0x80000004};
    CMasterKey mkey;
    mkey.vchCryptedKey.assign(48, 1);
    mkey.vchSalt.assign(8, 2);
    FlatSigningProvider keys;
    std::string error;
    auto desc = ParseDescriptor("wpkh(" + EncodeExtPubKey(xpub) + "/0/*)", keys, error);
    const WalletDescriptor wdesc(std::shared_ptr<Descriptor>(std::move(desc)), 5, 0, 3, 1);
    CWalletTx wtx(SampleTx(42), TxStateInactive{});
    wtx.nOrderPos = 3;
    wtx.mapValue["comment"] = "hi";
    const std::vector<unsigned char> secret(48, 9);

    // An empty key rest marks a type whose key is the type alone. "walletdescriptorcache" appears
    // twice because its key has two lengths: 36 bytes after the type with one index (32 + 4) and
    // 40 with two (32 + 4 + 4). The "tx" key is the hash of the transaction in its value, so the
    // two must be changed together.
    return {
        {"name", Serialized(address), Serialized(std::string("label"))},
        {"purpose", Serialized(address), Serialized(std::string("receive"))},
        {"tx", Serialized(wtx.tx->GetHash()), Serialized(wtx)},
        {"watchs", Serialized(script), Serialized(uint8_t{'1'})},
        {"key", Serialized(pub), Serialized(std::make_pair(priv, check))},
        {"mkey", Serialized(uint32_t{1}), Serialized(mkey)},
        {"ckey", Serialized(pub), Serialized(std::make_pair(secret, Hash256(secret)))},
        {"keymeta", Serialized(pub), Serialized(meta)},
        {"watchmeta", Serialized(script), Serialized(meta)},
        {"defaultkey", {}, Serialized(pub)},
        {"pool", Serialized(int64_t{5}), Serialized(KeyPoolEntry(pub, true))},
        {"cscript", Serialized(Blob160(std::vector<unsigned char>(20, 1))), Serialized(script)},
        {"orderposnext", {}, Serialized(int64_t{9})},
        {"destdata", Serialized(std::make_pair(address, std::string("used"))), Serialized(std::string("1"))},
        {"hdchain", {}, Serialized(HDChainState())},
        {"onlinekey", {}, Serialized(pub)},
        {"offlinexpub", {}, Serialized(ExtPubKeyOut{xpub})},
        {"offlinecounter", {}, Serialized(int32_t{4})},
        {"offlinedesc", {}, Serialized(std::string("pkh(x)"))},
        {"blindingderivationkey", {}, Serialized(uint256(uint8_t{6}))},
        {"specificblindingkey", Serialized(Blob160(std::vector<unsigned char>(20, 2))), Serialized(uint256(uint8_t{7}))},
        {"activeexternalspk", Serialized(uint8_t(OutputType::BECH32)), Serialized(id), true},
        {"activeinternalspk", Serialized(uint8_t(OutputType::LEGACY)), Serialized(id), true},
        {"walletdescriptor", Serialized(id), Serialized(wdesc), true},
        {"walletdescriptorcache", Serialized(std::make_pair(id, uint32_t{0})), Serialized(ExtPubKeyOut{xpub}), true},
        {"walletdescriptorcache", Serialized(std::make_pair(id, std::make_pair(uint32_t{0}, uint32_t{7}))), Serialized(ExtPubKeyOut{xpub}), true},
        {"walletdescriptorlhcache", Serialized(std::make_pair(id, uint32_t{0})), Serialized(ExtPubKeyOut{xpub}), true},
        {"walletdescriptorkey", Serialized(std::make_pair(id, pub)), Serialized(std::make_pair(priv, check)), true},
        {"walletdescriptorckey", Serialized(std::make_pair(id, pub)), Serialized(secret), true},
        {"lockedutxo", Serialized(std::make_pair(uint256(uint8_t{8}), uint32_t{1})), Serialized(uint8_t{'1'})},
        {"flags", {}, Serialized(uint64_t{1})},
    };
}

class LoadFuzzTest : public ::testing::Test
{
protected:
    TempDir m_dir{"korvane_loadfuzz"};
    void SetUp() override
    {
        GetLogger().m_ratelimit = false;
        // Set before a test makes its wallets, since NewWallet hands g_args to each of them.
        g_args.ForceSetArg("-keypool", "3");
    }
};

/** A fresh wallet of the sample's kind. */
std::unique_ptr<CWallet> WalletFor(const Sample& sample)
{
    auto wallet = NewWallet(MakeInMemoryStore());
    // Released when the function returns; the wallet lives on in the caller's pointer, so the
    // mutex outlives its guard.
    std::lock_guard lock(wallet->m_wallet_mutex);
    if (sample.descriptor_wallet) {
        EXPECT_TRUE(wallet->LoadWalletFlags(WALLET_FLAG_DESCRIPTORS));
    }
    return wallet;
}

// Builds new streams on every call because reading consumes them, which leaves the caller's bytes
// usable for the next variation. The lock is held for one record, not for the whole walk.
bool ReadOn(CWallet& wallet, CWalletScanState& wss, const Bytes& key, const Bytes& value, std::string& type, std::string& error)
{
    CDataStream ks = StreamOf(key);
    CDataStream vs = StreamOf(value);
    std::lock_guard lock(wallet.m_wallet_mutex);
    return ReadKeyValue(&wallet, ks, vs, wss, type, error);
}

} // namespace

TEST_F(LoadFuzzTest, EveryRecordTypeReadsOrFailsCleanly)
{
    for (const Sample& sample : Samples()) {
        SCOPED_TRACE(sample.type);
        const Bytes prefix = Serialized(sample.type);
        {
            auto wallet = WalletFor(sample);
            CWalletScanState wss;
            std::string type, error;
            // The unchanged sample must read first; if it failed already, its variations would say
            // little about the parser. It gets a wallet and scan state of its own, so the
            // variations below start without its effects.
            EXPECT_TRUE(ReadOn(*wallet, wss, Concat(prefix, sample.key_rest), sample.value, type, error)) << error;
            EXPECT_EQ(type, sample.type);
        }
        // The value varied under the valid key, then the key's rest under the
        // valid value; one wallet and scan state each, as in one long walk.
        auto value_wallet = WalletFor(sample);
        CWalletScanState value_wss;
        robustness::ExerciseWith(sample.value, [&](const Bytes& value) {
            std::string type, error;
            // Success is accepted too, as a changed value can still be well formed. On failure the
            // type must still be reported, because its bytes were left intact.
            if (!ReadOn(*value_wallet, value_wss, Concat(prefix, sample.key_rest), value, type, error)) {
                EXPECT_EQ(type, sample.type);
            }
        }, 300);
        auto key_wallet = WalletFor(sample);
        CWalletScanState key_wss;
        robustness::ExerciseWith(sample.key_rest, [&](const Bytes& rest) {
            std::string type, error;
            // A cut or changed key rest lies behind the type, so the type must still come out. For
            // samples with an empty rest, the variations start from no bytes at all.
            if (!ReadOn(*key_wallet, key_wss, Concat(prefix, rest), sample.value, type, error)) {
                EXPECT_EQ(type, sample.type);
            }
        }, 300);
    }
}

TEST_F(LoadFuzzTest, DamagedWalletFilesLoadWithoutCrash)
{
    for (const DatabaseFormat format : {DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY}) {
        SCOPED_TRACE(FormatName(format));
        const fs::path original = m_dir.path() / (std::string("original_") + FormatName(format));
        {
            TestWalletStorage storage(OpenStore(original, format), "writer");
            LegacyScriptPubKeyMan spkm(storage);
            ASSERT_TRUE(spkm.SetupGeneration(true));
            {
                // The inner scope ends the batch before the store is closed below.
                WalletBatch batch(storage.GetDatabase());
                for (int i = 0; i < 40; ++i) {
                    CWalletTx wtx(SampleTx(uint32_t(i)), TxStateInactive{});
                    wtx.nOrderPos = i;
                    ASSERT_TRUE(batch.WriteTx(wtx));
                    ASSERT_TRUE(batch.WriteName("addr" + std::to_string(i), std::string(40, 'n')));
                }
            }
            // Closed before the file is read back, so the sample is not taken from a store still
            // in use.
            storage.GetDatabase().Close();
        }
        std::ifstream in(original / "wallet.dat", std::ios::binary);
        const Bytes sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Also guards the arithmetic below: a smaller file would make the unsigned size - 4096
        // wrap around.
        ASSERT_GT(sample.size(), 4096u);
        // Fixed seeds repeat the same sequence of draws per format, although the file's key
        // material changes between runs.
        robustness::Rng rng(format == DatabaseFormat::SQLITE ? 21 : 22);
        int loaded = 0;
        for (int i = 0; i < 30; ++i) {
            Bytes bytes = sample;
            // Of the 30 copies, 10 are cut and 20 get between 1 and 30 flips. A cut keeps at least
            // 4096 bytes: a 20480-byte file ends up with 4096 to 20479. A flip XORs with 1 to 255,
            // never 0, so it always changes the byte it hits.
            if (i % 3 == 0) {
                bytes.resize(4096 + size_t(rng.Below(bytes.size() - 4096)));
            } else {
                // Flips past the file header, which only the store's own
                // checks would see.
                for (int k = 0; k < 1 + int(rng.Below(30)); ++k) bytes[100 + size_t(rng.Below(bytes.size() - 100))] ^= uint8_t(1 + rng.Below(255));
            }
            const fs::path path = m_dir.path() / (std::string("damaged_") + FormatName(format) + std::to_string(i));
            fs::create_directories(path);
            {
                // The scope closes the stream, so all bytes are written out before the store is
                // opened.
                std::ofstream out(path / "wallet.dat", std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            }
            DatabaseOptions options;
            // Asks for the damaged store itself, not a new one in its place.
            options.must_exist = true;
            DatabaseStatus status;
            bilingual_str error;
            auto db = MakeDatabase(path, options, status, error);
            // Refusing the file at opening is a valid outcome, but it is not counted as a load.
            if (!db) continue;
            auto wallet = NewWallet(std::move(db));
            // Declared after the wallet and so destroyed before it, while the database it refers
            // to still exists.
            WalletBatch batch(wallet->GetDatabase());
            const WalletLoadStatus result = batch.LoadWallet(wallet.get());
            // The status depends on where the damage fell, so only its upper bound is checked; the
            // main point is that LoadWallet returns.
            EXPECT_LE(int(result), int(WalletLoadStatus::NeedsRescan));
            ++loaded;
        }
        // Without this the test would pass even if every copy were refused at opening and the
        // loader never ran.
        EXPECT_GT(loaded, 0);
    }
}
