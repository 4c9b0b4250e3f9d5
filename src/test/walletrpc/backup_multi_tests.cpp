// importmulti on legacy wallets through the wallet table: a batch of script,
// address and descriptor requests with keys, labels and blinding keys and
// the one rescan that finds their payments; each request's own error beside
// the others' success; the refusals of the whole call, which import nothing.
#include <test/walletrpc/legacy_wallet_rpc.h>

#include <test/primitives/robustness.h>

#include <key.h>
#include <key_io.h>
#include <script/descriptor.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <support/allocators/secure.h>
#include <util/strencodings.h>
#include <wallet/rescan.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace walletrpc_test;
using wallet_test::Params;

namespace {

// A parse failure is recorded with EXPECT and the test goes on, since gtest's ASSERT macros return
// without a value and cannot be used in a function that returns one. The text is printed with the
// failure, which shows a splicing mistake in a hand-built request.
UniValue Json(const std::string& text)
{
    UniValue value;
    EXPECT_TRUE(value.read(text)) << text;
    return value;
}

// The keys are compressed, which P2WPKH needs, and new on every run. Expected texts that depend on
// a key, such as its script in hex, therefore have to be computed in the test.
CKey NewKey()
{
    CKey key;
    key.MakeNewKey(true);
    return key;
}

// Gives the raw 32 key bytes as 64 hex digits, the form "blinding_privkey" takes. The "keys"
// member takes the encoding of EncodeSecret instead, so the two are not interchangeable.
std::string KeyHex(const CKey& key) { return ToHexString(std::span<const uint8_t>(key.begin(), key.size())); }
std::string PubHex(const CPubKey& pub) { return ToHexString(std::span<const uint8_t>(pub.data(), pub.size())); }

/** {"scriptPubKey":{"address":...},"timestamp":...} plus extra members. */
std::string AddressEntry(const CTxDestination& dest, const std::string& timestamp = "\"now\"", const std::string& extra = "")
{
    // The timestamp is spliced in as raw JSON, so a string must bring its own quotes ("\"now\"")
    // while a number comes bare ("0"). The comma before extra is added only when there is
    // something to follow it, because a trailing comma would break the object.
    return "{\"scriptPubKey\":{\"address\":\"" + EncodeDestination(dest) + "\"},\"timestamp\":" + timestamp +
           (extra.empty() ? "" : "," + extra) + "}";
}

// Import drives the RPC by wallet name and Owns looks into the wallet object directly, so a test
// can compare what the call answered with what the wallet really holds.
class ImportMulti : public LegacyWalletRpc
{
protected:
    // With options empty the second parameter is left out altogether, which the call accepts. That
    // is not the same as passing null, which is refused, as WholeCallRefusalsImportNothing shows.
    RpcOutcome Import(const std::string& requests, const std::string& options = "", const std::string& wallet = "legacy")
    {
        UniValue params(UniValue::VARR);
        params.push_back(Json(requests));
        if (!options.empty()) params.push_back(Json(options));
        return On(wallet, "importmulti", params);
    }
    // Watch-only scripts count as owned too, because anything but ISMINE_NO is true; a test that
    // cares about spending compares with ISMINE_SPENDABLE itself. The function takes the wallet
    // mutex, and the tests here call it without holding that lock.
    bool Owns(const CScript& script, wallet::CWallet* wallet = nullptr)
    {
        // The parameter hides the namespace of the same name, yet wallet::CWallet still resolves:
        // a name before :: is looked up among namespaces, types and templates only.
        wallet::CWallet& w = wallet ? *wallet : *m_legacy;
        std::lock_guard lock(w.m_wallet_mutex);
        return w.IsMine(script) != wallet::ISMINE_NO;
    }
};

// Three request forms go into one call: an address with its key, a witness address with key and
// blinding key, and a descriptor. The first two must end up spendable and the third watch-only,
// because its descriptor holds just a public key.
TEST_F(ImportMulti, ImportsKeysScriptsAndBlindingKeysAndRescansOnce)
{
    const CKey plain = NewKey();
    const CKey blinded = NewKey();
    const CKey blinding = NewKey();
    const CKey described = NewKey();
    const CScript plain_script = GetScriptForDestination(PKHash(plain.GetPubKey()));
    const CScript blinded_script = GetScriptForDestination(WitnessV0KeyHash(PKHash(blinded.GetPubKey())));
    // The payment is made and mined before the wallet knows either key, so it can turn up in the
    // wallet later only through the rescan that the import starts. The first output passes an
    // empty blinding key, the second the public half of the key imported below.
    const auto tx = m_node->Pay({{plain_script, 70'000, CPubKey()}, {blinded_script, 80'000, blinding.GetPubKey()}});
    ASSERT_TRUE(tx) << m_node->LastRefusal();
    m_node->Mine(wallet_test::ForeignScript());
    CatchUp(*m_legacy);

    const std::string descriptor = "pkh(" + PubHex(described.GetPubKey()) + ")";
    // The timestamps are 0, 0 and "now". One rescan serves the whole batch and must start from the
    // lowest of them; starting from the last request's "now" could miss the payment.
    const RpcOutcome outcome = Import(
        "[" + AddressEntry(PKHash(plain.GetPubKey()), "0", "\"keys\":[\"" + EncodeSecret(plain) + "\"],\"label\":\"multi\"") + "," +
        AddressEntry(WitnessV0KeyHash(PKHash(blinded.GetPubKey())), "0",
                     "\"keys\":[\"" + EncodeSecret(blinded) + "\"],\"blinding_privkey\":\"" + KeyHex(blinding) + "\"") +
        ",{\"desc\":\"" + descriptor + "#" + DescriptorChecksumOf(descriptor) + "\",\"timestamp\":\"now\",\"watchonly\":true}]");
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    // Comparing the whole text also proves that no result carries a "warnings" member. The
    // descriptor request sets watchonly for that reason: it gives no private key and would
    // otherwise draw a warning.
    EXPECT_EQ(outcome.result.write(), "[{\"success\":true},{\"success\":true},{\"success\":true}]");

    // Taken after Import has returned and held to the end of the test, so the address book entry
    // is read through its pointer while the wallet is still locked.
    std::lock_guard lock(m_legacy->m_wallet_mutex);
    EXPECT_NE(m_legacy->GetWalletTx(tx->GetHash()), nullptr) << "the rescan from the lowest time found the payment";
    EXPECT_EQ(m_legacy->IsMine(plain_script), wallet::ISMINE_SPENDABLE);
    EXPECT_EQ(m_legacy->IsMine(blinded_script), wallet::ISMINE_SPENDABLE);
    EXPECT_EQ(m_legacy->IsMine(GetScriptForDestination(PKHash(described.GetPubKey()))), wallet::ISMINE_WATCH_ONLY);
    EXPECT_EQ(m_legacy->GetBlindingKey(&blinded_script), blinding) << "the blinding key is kept for the script";
    const wallet::CAddressBookData* entry = m_legacy->FindAddressBookEntry(PKHash(plain.GetPubKey()));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetLabel(), "multi");
    EXPECT_EQ(entry->purpose, "receive");
}

// Thirteen bad requests and one good one share a call. The call itself must succeed, with each
// failure reported in the result at the same index as its request.
TEST_F(ImportMulti, EachRequestFailsWithItsOwnError)
{
    const CKey key = NewKey();
    const CKey other = NewKey();
    const CTxDestination dest = PKHash(key.GetPubKey());
    const std::string keys = "\"keys\":[\"" + EncodeSecret(key) + "\"]";
    // The wallet holds this one's key already.
    const CKey held = NewKey();
    // A call of its own, made first, so that the key is in the wallet before the batch asks for
    // the same address again and is refused.
    ASSERT_TRUE(Import("[" + AddressEntry(PKHash(held.GetPubKey()), "\"now\"", "\"keys\":[\"" + EncodeSecret(held) + "\"]") + "]").ok());
    const CScript held_script = GetScriptForDestination(PKHash(held.GetPubKey()));

    // A witness script over 520 bytes: a 1-of-16 multisig.
    std::vector<CPubKey> sixteen;
    // Sixteen is the smallest count that passes the limit. A compressed key takes 34 bytes with
    // its push, and the two counts and the final opcode add 3: 16 * 34 + 3 = 547, while fifteen
    // keys give 15 * 34 + 3 = 513.
    for (int i = 0; i < 16; ++i) sixteen.push_back(NewKey().GetPubKey());
    const CScript long_witness = GetScriptForMultisig(1, sixteen);
    ASSERT_GT(long_witness.size(), 520u);
    const std::string long_witness_request =
        AddressEntry(WitnessV0ScriptHash(long_witness), "\"now\"",
                     "\"witnessscript\":\"" + ToHexString(std::span<const uint8_t>(long_witness.data(), long_witness.size())) + "\"");

    struct Case {
        std::string name;
        std::string request;
        int code;
        std::string message;
    };
    // Order matters, since results are matched to cases by index. A null still counts as a given
    // member: "label":null beside internal gives the -8 conflict, not the -1 type error it gives
    // alone, and "desc":null makes both forms present. The blinding keys fail on either side of
    // the right length, with 63 and 65 digits, and then at exactly 64 with one digit that is not
    // hex.
    const std::vector<Case> cases{
        {"a witness script over 520 bytes", long_witness_request, -4, "Error adding script to wallet"},
        {"internal with a label", AddressEntry(dest, "\"now\"", "\"internal\":true,\"label\":null"), -8, "Internal addresses should not have a label"},
        {"a null label", AddressEntry(dest, "\"now\"", "\"label\":null"), -1, "Missing required fields"},
        {"a label of another type", AddressEntry(dest, "\"now\"", "\"label\":5"), -1, "Missing required fields"},
        {"keys that are not an array", AddressEntry(dest, "\"now\"", "\"keys\":\"x\""), -1, "Missing required fields"},
        {"keypool on a wallet with keys", AddressEntry(dest, "\"now\"", "\"keypool\":true"), -8, "Keys can only be imported to the keypool when private keys are disabled"},
        {"both forms", AddressEntry(dest, "\"now\"", "\"desc\":null"), -8, "Both a descriptor and a scriptPubKey should not be provided."},
        {"neither form", "{\"timestamp\":\"now\"}", -8, "Either a descriptor or scriptPubKey must be provided."},
        {"a short blinding key", AddressEntry(dest, "\"now\"", "\"blinding_privkey\":\"" + std::string(63, 'a') + "\""), -5, "Invalid blinding privkey"},
        {"a long blinding key", AddressEntry(dest, "\"now\"", "\"blinding_privkey\":\"" + std::string(65, 'a') + "\""), -5, "Invalid blinding privkey"},
        {"a blinding key that is not hex", AddressEntry(dest, "\"now\"", "\"blinding_privkey\":\"" + std::string(63, 'a') + "g\""), -5, "Invalid blinding privkey"},
        {"a script whose key is held", AddressEntry(PKHash(held.GetPubKey()), "\"now\""), -4,
         "The wallet already contains the private key for this address or script (\"" +
             ToHexString(std::span<const uint8_t>(held_script.data(), held_script.size())) + "\")"},
        {"a reader error", AddressEntry(dest, "\"now\"", "\"range\":3"), -8, "Range should not be specified for a non-descriptor import"},
    };
    // Every case adds its own trailing comma, so the batch is valid JSON only once the good
    // request and the closing bracket follow.
    std::string batch = "[";
    for (const Case& c : cases) batch += c.request + ",";
    // A good request amid the bad ones, and an empty blinding key, which is none.
    batch += AddressEntry(dest, "\"now\"", keys + ",\"blinding_privkey\":\"\"") + "]";
    const RpcOutcome outcome = Import(batch);
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    // This has to stop the test on a mismatch, because the loop and the check after it index into
    // the result up to cases.size().
    ASSERT_EQ(outcome.result.size(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        const UniValue& result = outcome.result[i];
        EXPECT_FALSE(result["success"].get_bool()) << cases[i].name;
        EXPECT_EQ(result["error"]["code"].getInt<int>(), cases[i].code) << cases[i].name;
        EXPECT_EQ(result["error"]["message"].get_str(), cases[i].message) << cases[i].name;
        EXPECT_EQ(result.write().find(EncodeSecret(key)), std::string::npos);
    }
    EXPECT_EQ(outcome.result[cases.size()].write(), "{\"success\":true}");
    EXPECT_TRUE(Owns(GetScriptForDestination(dest)));
    // This key was generated but not given to any request. The check shows that Owns can answer
    // false here, which gives the line above its weight.
    EXPECT_FALSE(Owns(GetScriptForDestination(PKHash(other.GetPubKey()))));
}

// A wallet with private keys disabled must refuse both private and blinding keys, yet take a
// public key into its key pool, the very member a wallet with keys refuses in the test above.
TEST_F(ImportMulti, WalletsWithoutPrivateKeysTakePublicKeysIntoTheKeyPool)
{
    auto watch = wallet_test::MakeLegacyWallet(&m_node->Chain(), m_wallet_dir, "watch", wallet::DatabaseFormat::SQLITE, /*hd=*/false);
    ASSERT_TRUE(watch);
    {
        std::lock_guard lock(watch->m_wallet_mutex);
        // The flag is set before AddWallet makes the wallet available to the RPC by name, so no
        // call can see it as a wallet that takes private keys.
        watch->SetWalletFlag(wallet::WALLET_FLAG_DISABLE_PRIVATE_KEYS);
    }
    ASSERT_TRUE(wallet::AddWallet(m_context, watch));

    const CKey key = NewKey();
    const CTxDestination dest = PKHash(key.GetPubKey());
    // All three requests name the same address, so the last one also shows that two refusals do
    // not spoil a later good request. The blinding key has the right length and is valid hex, so
    // its refusal comes from the wallet flag and not from the parser.
    RpcOutcome outcome = Import("[" +
                                AddressEntry(dest, "\"now\"", "\"keys\":[\"" + EncodeSecret(key) + "\"]") + "," +
                                AddressEntry(dest, "\"now\"", "\"blinding_privkey\":\"" + std::string(64, '1') + "\"") + "," +
                                AddressEntry(dest, "\"now\"", "\"pubkeys\":[\"" + PubHex(key.GetPubKey()) + "\"],\"keypool\":true,\"watchonly\":true") + "]",
                                "", "watch");
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    EXPECT_EQ(outcome.result[0]["error"]["message"].get_str(), "Cannot import private keys to a wallet with private keys disabled");
    EXPECT_EQ(outcome.result[0]["error"]["code"].getInt<int>(), -4);
    EXPECT_FALSE(outcome.result[0].exists("warnings")) << "all of its keys were given: no reader warning";
    EXPECT_EQ(outcome.result[1]["error"]["message"].get_str(), "Cannot import blinding keys to a wallet with private keys disabled");
    EXPECT_EQ(outcome.result[2].write(), "{\"success\":true}");
    std::lock_guard lock(watch->m_wallet_mutex);
    // Exactly one key: the public key of the third request. The refused requests added nothing to
    // the pool.
    EXPECT_EQ(watch->GetKeyPoolSize(), 1u);
    EXPECT_EQ(watch->IsMine(GetScriptForDestination(dest)), wallet::ISMINE_WATCH_ONLY);
}

// The same good request is sent along with one fault after another. Owns(script) must stay false
// through the refusals and turn true with the first call that is accepted.
TEST_F(ImportMulti, WholeCallRefusalsImportNothing)
{
    const CKey key = NewKey();
    const CTxDestination dest = PKHash(key.GetPubKey());
    const CScript script = GetScriptForDestination(dest);
    const std::string good = AddressEntry(dest, "\"now\"", "\"keys\":[\"" + EncodeSecret(key) + "\"]");

    ASSERT_TRUE(AddDescriptor("desc"));
    EXPECT_EQ(Import("[" + good + "]", "", "desc").message(), "This type of wallet does not support this command");

    UniValue params(UniValue::VARR);
    params.push_back(Json("{}"));
    EXPECT_EQ(On("legacy", "importmulti", params).message(), "Expected type array, got object");
    // The array is built anew because the old one still holds the object from the check before.
    // Here the requests are fine and an explicit null stands in the place of the options.
    params = UniValue(UniValue::VARR);
    params.push_back(Json("[]"));
    params.push_back(UniValue());
    EXPECT_EQ(On("legacy", "importmulti", params).message(), "Expected type object, got null");
    EXPECT_NE(Import("[" + good + "]", "{\"rescan\":\"yes\"}").code(), 0);

    // The good request comes first on purpose. Handled strictly one by one, it would be imported
    // before the bad timestamp is met, so Owns staying false proves that the timestamps are read
    // ahead of the imports.
    const RpcOutcome late_timestamp = Import("[" + good + "," + AddressEntry(PKHash(NewKey().GetPubKey()), "\"later\"") + "]");
    EXPECT_EQ(late_timestamp.code(), -3);
    EXPECT_EQ(late_timestamp.message(), "Expected number or \"now\" timestamp value for key. got type string");
    EXPECT_FALSE(Owns(script)) << "a bad timestamp anywhere stops the batch before any import";

    {
        // The braces bound the lifetime of this reservation. Both calls inside run while the
        // rescan slot is taken: the first needs it and fails, the second turns rescanning off and
        // goes through.
        wallet::RescanReservation other(*m_legacy);
        ASSERT_TRUE(other.reserve());
        const RpcOutcome busy = Import("[" + good + "]");
        EXPECT_EQ(busy.code(), -4);
        EXPECT_EQ(busy.message(), "Wallet is currently rescanning. Abort existing rescan or wait.");
        EXPECT_FALSE(Owns(script));
        const RpcOutcome without = Import("[" + good + "]", "{\"rescan\":false}");
        EXPECT_EQ(without.result.write(), "[{\"success\":true}]") << "no rescan, no slot: " << without.message();
    }
    // True because of the call with "rescan":false; the checks before it found the script still
    // unknown.
    EXPECT_TRUE(Owns(script));
    EXPECT_EQ(Import("[]").result.write(), "[]");

    // Kept for last, because encrypting leaves the wallet locked and every successful import above
    // needs it unlocked.
    ASSERT_TRUE(m_legacy->EncryptWallet(SecureString("multi passphrase")));
    // The request has just an address and no private key, and is still refused with -13: the lock
    // is checked for the call as a whole, not for what a request contains.
    const RpcOutcome locked = Import("[" + AddressEntry(PKHash(NewKey().GetPubKey())) + "]");
    EXPECT_EQ(locked.code(), -13);
    EXPECT_EQ(locked.message(), "Error: Please enter the wallet passphrase with walletpassphrase first.");
}

TEST_F(ImportMulti, RandomBatchesAnswerOrFailCleanly)
{
    const CKey key = NewKey();
    const CScript p2wsh_inner = GetScriptForMultisig(1, {key.GetPubKey()});
    // The two requests cover different paths: an address object with key, label and blinding key,
    // and a script in hex with internal and a public key. Mutations of this text thus reach both
    // forms of "scriptPubKey".
    const std::string sample =
        "[" + AddressEntry(PKHash(key.GetPubKey()), "0", "\"keys\":[\"" + EncodeSecret(key) + "\"],\"label\":\"l\",\"blinding_privkey\":\"" +
                               std::string(64, '2') + "\"") +
        ",{\"scriptPubKey\":\"" + ToHexString(std::span<const uint8_t>(p2wsh_inner.data(), p2wsh_inner.size())) +
        "\",\"timestamp\":\"now\",\"internal\":true,\"pubkeys\":[\"" + PubHex(key.GetPubKey()) + "\"]}]";
    const std::string options = "{\"rescan\":false}";
    robustness::ExerciseWith(
        std::vector<unsigned char>(sample.begin(), sample.end()),
        [&](const std::vector<unsigned char>& bytes) {
            UniValue requests;
            // Bytes that are not JSON are skipped, since the RPC takes parsed values.
            if (!requests.read(std::string(bytes.begin(), bytes.end()))) return;
            UniValue params(UniValue::VARR);
            params.push_back(requests);
            params.push_back(Json(options));
            const RpcOutcome outcome = On("legacy", "importmulti", params);
            // Refusing the whole call is a fair answer to a mutated batch. Once the call is
            // accepted, there must be one result per request. Success may be true or false,
            // because the same wallet serves all rounds and may already hold the key from an
            // earlier one.
            if (!outcome.ok()) return;
            ASSERT_TRUE(outcome.result.isArray());
            ASSERT_EQ(outcome.result.size(), requests.size());
            for (const UniValue& result : outcome.result.getValues()) {
                ASSERT_TRUE(result["success"].isBool());
                ASSERT_EQ(result.write().find(EncodeSecret(key)), std::string::npos) << "no key in a result";
            }
        },
        /*mutations=*/150);
}

} // namespace
