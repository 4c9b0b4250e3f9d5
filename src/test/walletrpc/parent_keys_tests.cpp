// The parent-chain signature hash against the published witness-digest
// examples, and the wallet's key lookup on both kinds of wallet.
#include <test/util/wallet/tracking.h>
#include <test/util/wallet/wallet_fixture.h>
#include <test/util/wallet/wallet_test_util.h>

#include <hash.h>
#include <key.h>
#include <script/standard.h>
#include <streams.h>
#include <util/strencodings.h>
#include <wallet/rpc/parent_sighash.h>
#include <wallet/rpc/walletkeys.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// One example line of the data file. Only index is parsed as a number; the hex fields stay text
// until a test decodes them, and the line's preimage column has no member here.
struct DigestCase {
    std::string name, tx_hex;
    size_t index{0};
    std::string script_code_hex, amount_hex, hash_type, sighash_hex;
};

// Splits each line on whitespace and skips blank lines and those starting with '#'. A file that
// cannot be opened gives an empty list and no error, so the callers must notice that they got no
// cases.
std::vector<DigestCase> ReadDigestCases()
{
    std::ifstream file(std::string(KORVANE_TEST_DATA_DIR) + "/script/bip143.txt");
    std::vector<DigestCase> cases;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        DigestCase c;
        std::string preimage;
        // The order of the reads is the column order of the file. The preimage is read into a
        // local only so that the digest after it lands in its own field.
        fields >> c.name >> c.tx_hex >> c.index >> c.script_code_hex >> c.amount_hex >> c.hash_type >> preimage >> c.sighash_hex;
        cases.push_back(c);
    }
    return cases;
}

TEST(ParentSighashTest, ReproducesThePublishedAllDigests)
{
    // Counts the cases that were really hashed. Without it a missing file, or a filter that
    // matches nothing, would leave the loop empty and the test green.
    int checked = 0;
    for (const DigestCase& c : ReadDigestCases()) {
        if (c.hash_type != "01") continue; // the send signs SIGHASH_ALL only
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> tx_bytes = ParseHexBytes(c.tx_hex);
        CDataStream stream(tx_bytes, SER_NETWORK, NET_PROTOCOL_VERSION);
        wallet::ParentMutableTransaction tx;
        stream >> tx;
        // The script code is given with its length prefix.
        CDataStream code_stream(ParseHexBytes(c.script_code_hex), SER_NETWORK, NET_PROTOCOL_VERSION);
        CScript script_code;
        code_stream >> script_code;
        // The amount is eight little-endian bytes, so e803000000000000 would read as 1000.
        CDataStream amount_stream(ParseHexBytes(c.amount_hex), SER_NETWORK, NET_PROTOCOL_VERSION);
        int64_t amount;
        amount_stream >> amount;
        // The printed digest is the hash's bytes in order.
        const uint256 hash = wallet::ParentSegwitV0SignatureHash(tx, c.index, script_code, amount);
        // GetHex would print the bytes reversed and never match, which is why the span is
        // converted directly.
        EXPECT_EQ(ToHexString(std::span<const uint8_t>(hash.begin(), hash.size())), c.sighash_hex);
        ++checked;
    }
    EXPECT_GE(checked, 3); // the native P2WPKH, the nested one, the no-find-and-delete case
}

TEST(ParentSighashTest, NativeKeyHashExampleIsAmongTheCases)
{
    // Pins one case by name and digest together, so a data file that lost or altered this line
    // fails even if enough other cases remain.
    bool seen = false;
    for (const DigestCase& c : ReadDigestCases()) seen |= c.name == "p2wpkh" && c.sighash_hex == "c37af31116d1b27caf68aae9e3ac82f1477929014d5b917657d0eb49478cb670";
    EXPECT_TRUE(seen);
}

TEST(ParentSighashTest, EveryCommittedFieldChangesTheHash)
{
    wallet::ParentMutableTransaction tx;
    // The two inputs differ only in their output index, 3 and 4, so signing input 1 in place of
    // input 0 must change the hash through the outpoint alone.
    tx.vin.emplace_back(uint256::ONE, 3, CScript(), 0xfffffffd);
    tx.vin.emplace_back(uint256::ONE, 4, CScript(), 0xfffffffd);
    tx.vout.emplace_back(1000, CScript() << OP_TRUE);
    const CScript code = CScript() << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, 7) << OP_EQUALVERIFY << OP_CHECKSIG;
    const uint256 base = wallet::ParentSegwitV0SignatureHash(tx, 0, code, 5000);
    EXPECT_NE(base, wallet::ParentSegwitV0SignatureHash(tx, 1, code, 5000));
    EXPECT_NE(base, wallet::ParentSegwitV0SignatureHash(tx, 0, code, 5001));
    EXPECT_NE(base, wallet::ParentSegwitV0SignatureHash(tx, 0, CScript() << OP_TRUE, 5000));
    // Each change starts from a fresh copy of tx; otherwise an earlier difference would hide a
    // field that has no effect.
    auto changed = tx;
    changed.nLockTime = 1;
    EXPECT_NE(base, wallet::ParentSegwitV0SignatureHash(changed, 0, code, 5000));
    changed = tx;
    changed.vout[0].nValue = 999;
    EXPECT_NE(base, wallet::ParentSegwitV0SignatureHash(changed, 0, code, 5000));
    changed = tx;
    // The hash is for input 0, yet the sequence of input 1 must count too.
    changed.vin[1].nSequence = 0;
    EXPECT_NE(base, wallet::ParentSegwitV0SignatureHash(changed, 0, code, 5000));
    // Witnesses and input scripts are not committed to.
    changed = tx;
    changed.vin[0].scriptWitness.stack.push_back({1, 2, 3});
    EXPECT_EQ(base, wallet::ParentSegwitV0SignatureHash(changed, 0, code, 5000));
}

// Returns an invalid key when the wallet has no provider for the script, when the script is not a
// witness v0 key hash, or when the provider lacks the public key. The caller checks IsValid once
// for all of these.
CPubKey PubKeyOf(wallet::CWallet& wallet, const CScript& script)
{
    auto provider = wallet.GetSolvingProvider(script);
    CTxDestination dest;
    if (!provider || !ExtractDestination(script, dest)) return {};
    const auto* keyhash = std::get_if<WitnessV0KeyHash>(&dest);
    CPubKey pubkey;
    if (!keyhash || !provider->GetPubKey(CKeyHash(*keyhash), pubkey)) return {};
    return pubkey;
}

TEST(FindWalletPrivKeyTest, FindsTheKeyOfEitherWalletKind)
{
    wallet_test::TempDir dir("korvane_walletkeys");
    for (const bool descriptors : {true, false}) {
        SCOPED_TRACE(descriptors ? "descriptor" : "legacy");
        // Both wallets live in the same temporary directory, so each needs its own name.
        const std::string name = descriptors ? "d" : "l";
        auto wallet = descriptors ? wallet_test::MakeDescriptorWallet(nullptr, dir.path(), name)
                                  : wallet_test::MakeLegacyWallet(nullptr, dir.path(), name, wallet::DatabaseFormat::BERKELEY);
        ASSERT_TRUE(wallet);
        const CScript script = wallet_test::NewScript(*wallet);
        const CPubKey pubkey = PubKeyOf(*wallet, script);
        ASSERT_TRUE(pubkey.IsValid());
        CKey key;
        ASSERT_TRUE(wallet::FindWalletPrivKey(*wallet, pubkey, key));
        EXPECT_EQ(key.GetPubKey(), pubkey);

        CKey stranger;
        stranger.MakeNewKey(true);
        CKey untouched;
        EXPECT_FALSE(wallet::FindWalletPrivKey(*wallet, stranger.GetPubKey(), untouched));
        EXPECT_FALSE(untouched.IsValid());
        // An empty public key must be answered as not found. The key object can be reused because
        // the failed lookup above left it invalid.
        EXPECT_FALSE(wallet::FindWalletPrivKey(*wallet, CPubKey(), untouched));
    }
}

} // namespace
