// The wallet's part of an address description: public keys, redeem and
// witness scripts and multisig keys from the wallet's solving provider, and
// the confidential form of an address; random destinations are described
// without error.
#include <test/primitives/mode_guard.h>
#include <test/primitives/robustness.h>
#include <test/util/wallet/wallet_fixture.h>
#include <test/util/wallet/wallet_test_util.h>

#include <rpc/util.h>
#include <script/destination_io.h>
#include <script/signingprovider.h>
#include <wallet/describe.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

class DescribeTest : public ::testing::Test
{
protected:
    TempDir m_dir{"korvane_describe"};
    // Declared after the directory: members are destroyed in reverse order, so the wallet goes
    // before the directory its database lies in.
    std::shared_ptr<CWallet> m_wallet = MakeDescriptorWallet(nullptr, m_dir.path());

    // Describes dest with the wallet's solving provider. The wallet lock covers only the lookup;
    // the describer then works on a provider this function owns, which has to live until the visit
    // is done because the describer gets a bare pointer.
    UniValue Wallet(const CTxDestination& dest)
    {
        std::unique_ptr<SigningProvider> provider;
        {
            std::lock_guard lock(m_wallet->m_wallet_mutex);
            provider = m_wallet->GetSolvingProvider(GetScriptForDestination(dest));
        }
        return std::visit(WalletAddressDescriber(provider.get()), dest);
    }
    // Ownership is asked under the wallet lock and passed in as a value; the visit runs after the
    // lock is released.
    UniValue Confidential(const CTxDestination& dest)
    {
        OwnershipClass mine;
        {
            std::lock_guard lock(m_wallet->m_wallet_mutex);
            mine = m_wallet->IsMine(dest);
        }
        return std::visit(ConfidentialAddressDescriber(*m_wallet, mine), dest);
    }
    // Hands out a new script of the wallet on each call, so two calls give different addresses.
    // The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    CTxDestination Own(OutputType type)
    {
        CTxDestination dest;
        EXPECT_TRUE(ExtractDestination(NewScript(*m_wallet, type), dest));
        return dest;
    }
    // Field names as a set, so comparisons ignore their order but fail on an extra or a missing
    // one.
    static std::set<std::string> Keys(const UniValue& obj) { return std::set<std::string>(obj.getKeys().begin(), obj.getKeys().end()); }
};

// A fresh compressed key that no wallet knows, 33 bytes long.
CPubKey NewPubKey()
{
    CKey key;
    key.MakeNewKey(true);
    return key.GetPubKey();
}

std::string Hex(const CPubKey& key) { return ToHexString(std::span<const uint8_t>(key.data(), key.size())); }

} // namespace

TEST_F(DescribeTest, OwnKeysAndScripts)
{
    const UniValue legacy = Wallet(Own(OutputType::LEGACY));
    EXPECT_EQ(Keys(legacy), (std::set<std::string>{"pubkey", "iscompressed"}));
    EXPECT_TRUE(legacy["iscompressed"].get_bool());
    // 33 bytes of a compressed key in hex. The witness key hash below has the key but no
    // "iscompressed" field.
    EXPECT_EQ(legacy["pubkey"].get_str().size(), 66u);

    const UniValue wpkh = Wallet(Own(OutputType::BECH32));
    EXPECT_EQ(Keys(wpkh), std::set<std::string>{"pubkey"});

    // p2sh-segwit: the redeem script is a witness key hash.
    const CTxDestination wrapped = Own(OutputType::P2SH_SEGWIT);
    const UniValue sh = Wallet(wrapped);
    EXPECT_EQ(sh["script"].get_str(), "witness_v0_keyhash");
    // The redeem script is 22 bytes: the version opcode, a push opcode and the 20-byte key hash,
    // so 44 hex digits.
    EXPECT_EQ(sh["hex"].get_str().size(), 44u);
    const UniValue& embedded = sh["embedded"];
    EXPECT_EQ(Keys(embedded),
              (std::set<std::string>{"isscript", "iswitness", "witness_version", "witness_program", "pubkey", "address", "scriptPubKey"}));
    // The key appears twice, in the embedded description and again at the outer level, and both
    // must be the same. Likewise the embedded scriptPubKey is the redeem script given as "hex".
    EXPECT_EQ(sh["pubkey"].get_str(), embedded["pubkey"].get_str());
    EXPECT_EQ(embedded["scriptPubKey"].get_str(), sh["hex"].get_str());
    EXPECT_EQ(Keys(sh), (std::set<std::string>{"script", "hex", "pubkey", "embedded"}));

    EXPECT_EQ(Keys(Wallet(Own(OutputType::BECH32M))), std::set<std::string>{}) << "taproot: nothing";
}

// The describer is tested here on a provider filled by hand; the fixture's wallet plays no part.
TEST_F(DescribeTest, MultisigRedeemScriptsFromAnyProvider)
{
    const std::vector<CPubKey> keys{NewPubKey(), NewPubKey(), NewPubKey()};
    const CScript multisig = GetScriptForMultisig(2, keys);
    FlatSigningProvider provider;
    // The script's hash is the only way the describer can find it, as a script hash address
    // carries nothing else. The entry has to be under that same hash.
    provider.scripts[CScriptID(multisig)] = multisig;
    const WalletAddressDescriber describer(&provider);

    const UniValue sh = std::visit(describer, CTxDestination(ScriptHash(multisig)));
    EXPECT_EQ(sh["script"].get_str(), "multisig");
    EXPECT_EQ(sh["sigsrequired"].getInt<int>(), 2);
    ASSERT_EQ(sh["pubkeys"].size(), 3u);
    // The keys come in the order of the script, not sorted.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(sh["pubkeys"][i].get_str(), Hex(keys[i]));
    // A multisig script is not itself an address, so there is none to embed, unlike the wrapped
    // witness key hash above.
    EXPECT_FALSE(sh.exists("embedded"));

    // A witness script hash finds its script by the RIPEMD-160 of the program.
    const UniValue wsh = std::visit(describer, CTxDestination(WitnessV0ScriptHash(multisig)));
    // One provider entry serves both forms: the witness program is the script's SHA-256, and its
    // RIPEMD-160 equals the hash in CScriptID.
    EXPECT_EQ(wsh["script"].get_str(), "multisig");
    EXPECT_EQ(wsh["pubkeys"].size(), 3u);

    // No provider, or one that does not know the script: nothing.
    EXPECT_EQ(std::visit(WalletAddressDescriber(nullptr), CTxDestination(ScriptHash(multisig))).size(), 0u);
    FlatSigningProvider empty;
    // For a key hash the describer needs the public key from the provider, and without it adds no
    // field.
    EXPECT_EQ(std::visit(WalletAddressDescriber(&empty), CTxDestination(PKHash(keys[0]))).size(), 0u);
}

TEST_F(DescribeTest, ConfidentialForms)
{
    // Set before the first address is made and kept to the end of the test, so that encoding and
    // describing see the same mode.
    const ModeGuard confidential{true};
    // An unconfidential address of the wallet: the address it would hand out.
    const CTxDestination own = Own(OutputType::BECH32);
    const std::string given = EncodeDestination(own);
    const UniValue conf = Confidential(own);
    ASSERT_TRUE(conf.exists("confidential"));
    const std::string text = conf["confidential"].get_str();
    EXPECT_NE(text, given);
    std::string error;
    const CTxDestination decoded = DecodeDestination(text, error);
    EXPECT_TRUE(IsBlindedDestination(decoded));
    // Blinding changes the address but not the script it pays. The key it carries must be the one
    // the wallet gives for that script.
    EXPECT_EQ(GetScriptForDestination(decoded), GetScriptForDestination(own));
    EXPECT_EQ(GetDestinationBlindingKey(decoded), BlindingKeyOf(*m_wallet, GetScriptForDestination(own)));
    EXPECT_EQ(Confidential(decoded)["confidential"].get_str(), text) << "a confidential address repeats itself";

    // A foreign address: itself, and no wallet keys.
    const CTxDestination foreign = WitnessV0KeyHash(PKHash(NewPubKey()));
    // The wallet has no blinding key to offer for a foreign script, so the plain address comes
    // back unchanged.
    EXPECT_EQ(Confidential(foreign)["confidential"].get_str(), EncodeDestination(foreign));
    EXPECT_EQ(Wallet(foreign).size(), 0u);

    // The kinds without a confidential form.
    EXPECT_TRUE(Confidential(CNoDestination()).isObject());
    // Two kinds of nothing are kept apart: no destination and an unknown witness version give an
    // empty object, while null data gives a null value.
    EXPECT_EQ(Confidential(CNoDestination()).size(), 0u);
    EXPECT_EQ(Confidential(WitnessUnknown(2, std::vector<unsigned char>(20, 1))).size(), 0u);
    EXPECT_TRUE(Confidential(NullData{{{1, 2}}}).isNull());
    EXPECT_TRUE(Wallet(NullData{{{1, 2}}}).isNull());
}

TEST_F(DescribeTest, RandomScriptsAreDescribedCleanly)
{
    const ModeGuard confidential{true};
    robustness::Rng rng(0x64657363);
    FlatSigningProvider provider;
    std::vector<CScript> scripts;
    for (int i = 0; i < 400; ++i) {
        CScript script;
        switch (rng.Below(4)) {
        case 0: {
            // Lengths run from 0 to 79, so the empty script occurs too.
            std::vector<unsigned char> bytes(rng.Below(80));
            for (auto& b : bytes) b = uint8_t(rng.Next());
            script = CScript(bytes.begin(), bytes.end());
            break;
        }
        case 1: script = GetScriptForDestination(WitnessV0KeyHash(PKHash(NewPubKey()))); break;
        // The threshold is 1 to 3 of three keys, so it never exceeds their number; only the keys
        // are malformed.
        case 2: {
            // Multisig with keys of any length and first byte.
            script << ScriptOpcode(OP_1 + rng.Below(3));
            for (int k = 0; k < 3; ++k) {
                std::vector<unsigned char> key(rng.Below(2) ? 33 : 65);
                for (auto& b : key) b = uint8_t(rng.Next());
                // First bytes 0 to 7 include the prefixes of compressed keys (2 and 3),
                // uncompressed ones (4) and hybrid ones (6 and 7), beside values no key has.
                // Length and prefix are drawn separately and often disagree.
                key[0] = uint8_t(rng.Below(8));
                script << key;
            }
            script << OP_3 << OP_CHECKMULTISIG;
            break;
        }
        // Several such draws in a row wrap a script hash in another one, so the describer meets
        // nesting deeper than one level. With nothing to wrap yet, OP_TRUE is used.
        default:
            // A script inside a script: the previous one wrapped.
            script = scripts.empty() ? CScript() << OP_TRUE : GetScriptForDestination(ScriptHash(scripts.back()));
        }
        // Every script is registered, so a wrapped one can be looked up and described further
        // instead of ending as unknown.
        provider.scripts[CScriptID(script)] = script;
        scripts.push_back(script);
    }
    const WalletAddressDescriber describer(&provider);
    for (const CScript& script : scripts) {
        // DescribeSubScript adds its fields to an object the caller provides, so it has to be one
        // already. Whatever the script is, at least its type must be reported.
        UniValue obj(UniValue::VOBJ);
        ASSERT_NO_THROW(describer.DescribeSubScript(script, obj));
        EXPECT_TRUE(obj.exists("script"));
        // Both wrappers hash the script and so have a fixed, standard shape; a destination can be
        // extracted even when the script inside is garbage.
        for (const CScript& outer : {GetScriptForDestination(ScriptHash(script)), GetScriptForDestination(WitnessV0ScriptHash(script))}) {
            CTxDestination dest;
            ASSERT_TRUE(ExtractDestination(outer, dest));
            EXPECT_NO_THROW(std::visit(describer, dest));
            EXPECT_NO_THROW(Confidential(dest));
        }
    }
}
