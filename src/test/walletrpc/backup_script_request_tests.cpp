// The script form of a multi-import request: which solving data survives
// the walk through P2SH and P2WSH, the warnings for what is dropped, the
// errors for bad encodings and unspendable nestings; and random requests
// and scripts, which must be read or refused with an RPC or JSON type error.
#include <wallet/rpc/backup.h>

#include <test/primitives/robustness.h>

#include <key.h>
#include <key_io.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using wallet::ImportRequestSets;

namespace {

// These texts are compared in full and in order, so any change of wording in the reader must be
// made here too. MISSING and PROVIDED are opposites: the first is for keys lacking without the
// watchonly flag, the second for a full set of keys given with it.
const std::string MISSING = "Some private keys are missing, outputs will be considered watchonly. If this is intentional, specify the watchonly flag.";
const std::string PROVIDED = "All private keys are provided, outputs will be considered spendable. If this is intentional, do not specify the watchonly flag.";
const std::string IGNORE_REDEEM = "Ignoring redeemscript as this is not a P2SH script.";
const std::string IGNORE_WITNESS = "Ignoring witnessscript as this is not a (P2SH-)P2WSH script.";
const std::string IRRELEVANT = "Ignoring irrelevant private key.";

// All reasons for giving up on solving share this sentence. It is a warning and not an error: the
// output is still imported, without its solving data.
std::string NonSolvable(const std::string& why)
{
    return "Importing as non-solvable: " + why + ". If this is intentional, don't provide any keys, pubkeys, witnessscript, or redeemscript.";
}

std::string Hex(const CScript& script) { return ToHexString(std::span<const uint8_t>(script.data(), script.size())); }
std::string Hex(const CPubKey& pub) { return ToHexString(std::span<const uint8_t>(pub.data(), pub.size())); }

CKey NewKey()
{
    CKey key;
    key.MakeNewKey(true);
    return key;
}

UniValue Strings(const std::vector<std::string>& items)
{
    UniValue array(UniValue::VARR);
    for (const auto& item : items) array.push_back(item);
    return array;
}

// No timestamp is added here or in ScriptRequest; ReadScriptRequest reads these requests without
// one.
UniValue AddressRequest(const CTxDestination& dest)
{
    UniValue spk(UniValue::VOBJ);
    spk.pushKV("address", EncodeDestination(dest));
    UniValue request(UniValue::VOBJ);
    request.pushKV("scriptPubKey", spk);
    return request;
}

// The hex form is needed for scripts that have no address, such as bare multisig and data outputs.
UniValue ScriptRequest(const CScript& script)
{
    UniValue request(UniValue::VOBJ);
    request.pushKV("scriptPubKey", Hex(script));
    return request;
}

// A null value has size zero, so it gives an empty list just as an empty array does. Cases without
// warnings need not care which of the two the reader returns.
std::vector<std::string> Texts(const UniValue& warnings)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < warnings.size(); ++i) out.push_back(warnings[i].get_str());
    return out;
}

// The warning names the key by its id, the 20-byte hash written as 40 hex digits, and not by the
// public key that the request contained.
std::string IgnoringPubKey(const CPubKey& pub)
{
    const CKeyHash id = pub.GetID();
    return "Ignoring public key \"" + ToHexString(std::span<const uint8_t>(id.begin(), id.size())) + "\" as it doesn't appear inside P2PKH or P2WPKH.";
}

/** (code, message) of the RPC error read throws; (0, "") when none. */
std::pair<int, std::string> ErrorOf(const std::function<void()>& read)
{
    // Only the RPC error object is caught; any other exception leaves the function and fails the
    // test. The (0, "") returned when nothing is thrown cannot match an expected error, because
    // the codes in the cases are all negative.
    try {
        read();
    } catch (const UniValue& error) {
        return {error["code"].getInt<int>(), error["message"].get_str()};
    }
    return {0, ""};
}

} // namespace

// A table of requests, each with its warnings in order and the sizes of the sets left after the
// walk. Data that does not fit is dropped with a warning; nothing in this test may throw.
TEST(ScriptRequest, SolvingDataThatFitsIsKeptAndTheRestWarned)
{
    const CKey key = NewKey();
    const CKey other = NewKey();
    const CPubKey pub = key.GetPubKey();
    const CPubKey other_pub = other.GetPubKey();
    const CScript p2pkh = GetScriptForDestination(PKHash(pub));
    const CScript multisig = GetScriptForMultisig(1, {pub, other_pub});

    struct Case {
        std::string name;
        UniValue request;
        std::vector<std::string> warnings;
        // These count what is kept, not what was given. Where has_solving_data is false all three
        // are zero: once a script is found non-solvable, even the matching keys and scripts are
        // thrown away.
        size_t public_keys, private_keys, solving_scripts;
        bool has_solving_data;
    };
    std::vector<Case> cases;
    {
        // The request grows from case to case. Each push_back stores a copy of it as it stands, so
        // members added later do not reach the cases before.
        UniValue r = AddressRequest(PKHash(pub));
        cases.push_back({"no solving data: watched, no warning", r, {}, 0, 0, 0, false});
        r.pushKV("pubkeys", Strings({Hex(pub)}));
        cases.push_back({"p2pkh with its public key", r, {MISSING}, 1, 0, 0, true});
        r.pushKV("watchonly", true);
        cases.push_back({"p2pkh with its public key, watchonly", r, {}, 1, 0, 0, true});
    }
    {
        UniValue r = AddressRequest(PKHash(pub));
        r.pushKV("keys", Strings({EncodeSecret(key)}));
        r.pushKV("watchonly", true);
        // The warning changes nothing in what is imported: the private key is still kept, despite
        // the watchonly flag.
        cases.push_back({"p2pkh with its private key, watchonly", r, {PROVIDED}, 0, 1, 0, true});
    }
    {
        UniValue r = AddressRequest(WitnessV0KeyHash(PKHash(pub)));
        r.pushKV("redeemscript", Hex(p2pkh));
        UniValue with_key = r;
        with_key.pushKV("pubkeys", Strings({Hex(pub)}));
        // The one solving script is the P2WPKH output itself, not the redeem script, which is
        // ignored. P2PKH outputs above count zero here, so storing the output is particular to the
        // witness forms.
        cases.push_back({"p2wpkh with its public key and a redeem script", with_key, {MISSING, IGNORE_REDEEM}, 1, 0, 1, true});
        // Without the key the script is non-solvable, and that single reason takes the place of
        // the notice about the stray redeem script.
        cases.push_back({"p2wpkh without its key", r, {MISSING, NonSolvable("some required keys are missing")}, 0, 0, 0, false});
    }
    {
        // A bare multisig carries its public keys in the script, so it is solvable without any
        // being given. It has no address to stand for it, which is why internal is set.
        UniValue r = ScriptRequest(multisig);
        r.pushKV("internal", true);
        UniValue with_pubs = r;
        with_pubs.pushKV("pubkeys", Strings({Hex(pub), Hex(other_pub)}));
        std::vector<std::string> expected{MISSING};
        // The warnings come in key-id order.
        std::vector<CPubKey> by_id{pub, other_pub};
        // The ids are hashes of random keys, so the order of the two warnings differs between runs
        // and has to be worked out here.
        std::sort(by_id.begin(), by_id.end(), [](const CPubKey& a, const CPubKey& b) { return a.GetID() < b.GetID(); });
        for (const CPubKey& p : by_id) expected.push_back(IgnoringPubKey(p));
        // Both public keys are dropped as superfluous, hence the count of zero, yet
        // has_solving_data stays true. With private keys in the next case both are kept, since
        // those add the power to sign.
        cases.push_back({"bare multisig with its public keys", with_pubs, expected, 0, 0, 0, true});
        UniValue with_keys = r;
        with_keys.pushKV("keys", Strings({EncodeSecret(key), EncodeSecret(other)}));
        cases.push_back({"bare multisig with its private keys", with_keys, {}, 0, 2, 0, true});
    }
    {
        UniValue r = AddressRequest(PKHash(pub));
        r.pushKV("pubkeys", Strings({Hex(pub)}));
        r.pushKV("keys", Strings({EncodeSecret(other)}));
        // The public key solves the script, so the stray private key is merely irrelevant and left
        // out. In the next case there is no public key, a P2PKH script shows just a hash, and the
        // result is non-solvable instead.
        cases.push_back({"p2pkh with an unrelated private key", r, {MISSING, IRRELEVANT}, 1, 0, 0, true});
        UniValue without = AddressRequest(PKHash(pub));
        without.pushKV("keys", Strings({EncodeSecret(other)}));
        cases.push_back({"only an unrelated private key", without, {MISSING, NonSolvable("some required keys are missing")}, 0, 0, 0, false});
        UniValue wrong = AddressRequest(PKHash(pub));
        wrong.pushKV("pubkeys", Strings({Hex(other_pub)}));
        cases.push_back({"p2pkh with another key's public key", wrong, {MISSING, NonSolvable("some required keys are missing")}, 0, 0, 0, false});
        UniValue both = AddressRequest(PKHash(pub));
        both.pushKV("pubkeys", Strings({Hex(pub)}));
        both.pushKV("keys", Strings({EncodeSecret(key)}));
        // The key is counted once, as a private key: having it makes the separate public key entry
        // needless.
        cases.push_back({"the same key as public and private key", both, {}, 0, 1, 0, true});
    }
    {
        const CScript redeem = p2pkh;
        // The address commits to the P2PKH script of the other key while the redeem script pays to
        // this one, so the hashes differ. The walk ends there, before any key is required, and so
        // MISSING does not appear.
        UniValue r = AddressRequest(ScriptHash(GetScriptForDestination(PKHash(other_pub))));
        r.pushKV("redeemscript", Hex(redeem));
        cases.push_back({"p2sh with a redeem script of another hash", r, {NonSolvable("redeemScript does not match the scriptPubKey")}, 0, 0, 0, false});
        UniValue missing = AddressRequest(ScriptHash(redeem));
        missing.pushKV("pubkeys", Strings({Hex(pub)}));
        // No key is needed yet, so no watch-only warning.
        cases.push_back({"p2sh without a redeem script", missing, {NonSolvable("missing redeemscript")}, 0, 0, 0, false});
        UniValue empty = AddressRequest(ScriptHash(redeem));
        empty.pushKV("redeemscript", "");
        cases.push_back({"an empty redeem script is none", empty, {}, 0, 0, 0, false});
    }
    {
        // P2SH-P2WSH over multisig with all keys: both levels are stored.
        const CScript p2wsh = GetScriptForDestination(WitnessV0ScriptHash(multisig));
        UniValue r = AddressRequest(ScriptHash(p2wsh));
        r.pushKV("redeemscript", Hex(p2wsh));
        r.pushKV("witnessscript", Hex(multisig));
        r.pushKV("keys", Strings({EncodeSecret(key), EncodeSecret(other)}));
        cases.push_back({"p2sh-p2wsh multisig with its keys", r, {}, 0, 2, 2, true});
        // Native P2WSH stores the output itself too.
        UniValue native = AddressRequest(WitnessV0ScriptHash(multisig));
        native.pushKV("witnessscript", Hex(multisig));
        native.pushKV("redeemscript", Hex(p2pkh));
        native.pushKV("keys", Strings({EncodeSecret(key), EncodeSecret(other)}));
        cases.push_back({"p2wsh multisig with its keys and a stray redeem script", native, {IGNORE_REDEEM}, 0, 2, 2, true});
        UniValue stray = AddressRequest(PKHash(pub));
        stray.pushKV("witnessscript", Hex(multisig));
        stray.pushKV("keys", Strings({EncodeSecret(key)}));
        // A P2PKH output has no place for a witness script, so that is dropped with a warning,
        // while the private key that fits is kept and the output counts as solvable.
        cases.push_back({"p2pkh with a stray witness script", stray, {IGNORE_WITNESS}, 0, 1, 0, true});
        UniValue mismatch = AddressRequest(WitnessV0ScriptHash(multisig));
        mismatch.pushKV("witnessscript", Hex(p2pkh));
        cases.push_back({"p2wsh with another witness script", mismatch, {NonSolvable("witnessScript does not match the scriptPubKey or redeemScript")}, 0, 0, 0, false});
    }
    {
        // The shape of a taproot output. As hex it is taken and merely reported as unrecognized;
        // the same output given as an address is refused in the next test.
        const CScript taproot = CScript() << OP_1 << std::vector<unsigned char>(32, 0x11);
        UniValue r = ScriptRequest(taproot);
        r.pushKV("keys", Strings({EncodeSecret(key)}));
        cases.push_back({"taproot as hex with a key", r, {NonSolvable("unrecognized script")}, 0, 0, 0, false});
        const CScript data = CScript() << OP_RETURN << std::vector<unsigned char>{1, 2, 3};
        UniValue nulldata = ScriptRequest(data);
        nulldata.pushKV("internal", true);
        nulldata.pushKV("pubkeys", Strings({Hex(pub)}));
        cases.push_back({"a data output with a key", nulldata, {NonSolvable("unspendable script")}, 0, 0, 0, false});
    }

    for (const Case& c : cases) {
        // The reader adds to the sets it is given, so every case needs fresh ones for its counts
        // to hold.
        ImportRequestSets sets;
        UniValue warnings;
        ASSERT_NO_THROW(warnings = wallet::ReadScriptRequest(c.request, sets)) << c.name;
        EXPECT_EQ(Texts(warnings), c.warnings) << c.name;
        EXPECT_EQ(sets.output_scripts.size(), 1u) << c.name << ": the output is watched in every case";
        EXPECT_EQ(sets.public_keys.size(), c.public_keys) << c.name;
        EXPECT_EQ(sets.private_keys.size(), c.private_keys) << c.name;
        EXPECT_EQ(sets.data.solving_scripts.size(), c.solving_scripts) << c.name;
        EXPECT_EQ(sets.has_solving_data, c.has_solving_data) << c.name;
        for (const std::string& text : Texts(warnings)) EXPECT_EQ(text.find(EncodeSecret(key)), std::string::npos);
    }
}

// These requests must throw and not warn. Code -8 marks a request that is put together wrongly,
// and -5 an address, key, script or nesting that cannot be used.
TEST(ScriptRequest, RefusesBadEncodingsAndUnspendableNestings)
{
    const CKey key = NewKey();
    const CPubKey pub = key.GetPubKey();
    const CScript p2pkh = GetScriptForDestination(PKHash(pub));
    const CScript multisig = GetScriptForMultisig(1, {pub});
    const CScript p2sh = GetScriptForDestination(ScriptHash(p2pkh));
    const CScript p2wsh = GetScriptForDestination(WitnessV0ScriptHash(multisig));
    const CScript p2wpkh = GetScriptForDestination(WitnessV0KeyHash(PKHash(pub)));
    const CScript taproot = CScript() << OP_1 << std::vector<unsigned char>(32, 0x11);
    // The destination is extracted from the script so that the same output can be offered in
    // address form, which is the form that is refused.
    CTxDestination taproot_dest;
    ASSERT_TRUE(ExtractDestination(taproot, taproot_dest));

    // The request is taken by value, so base stays as it is for the next case, and calls can be
    // nested to add several members.
    const auto with = [](UniValue request, const std::string& key, const UniValue& value) {
        request.pushKV(key, value);
        return request;
    };
    UniValue number(UniValue::VOBJ);
    number.pushKV("scriptPubKey", 5);
    UniValue no_address(UniValue::VOBJ);
    no_address.pushKV("scriptPubKey", UniValue(UniValue::VOBJ));
    UniValue bad_address(UniValue::VOBJ);
    {
        UniValue spk(UniValue::VOBJ);
        spk.pushKV("address", "xyz");
        bad_address.pushKV("scriptPubKey", spk);
    }
    std::string broken_wif = EncodeSecret(key);
    // The last character is swapped for another that is sure to differ: 'a' becomes 'b', anything
    // else becomes 'a'. Both belong to the Base58 alphabet, so it is the checksum that fails and
    // not the character set.
    broken_wif.back() = broken_wif.back() == 'a' ? 'b' : 'a';
    const UniValue base = AddressRequest(PKHash(pub));
    UniValue odd_hex(UniValue::VOBJ);
    // Three digits cannot make whole bytes, so the text is refused although each digit is valid
    // hex.
    odd_hex.pushKV("scriptPubKey", "abc");

    struct Case {
        std::string name;
        UniValue request;
        int code;
        std::string message;
    };
    // The nested scripts are hashed into their addresses properly, so the hash checks pass and the
    // walk gets as far as the nesting. The key "04" plus 128 digits is 65 bytes, the right length
    // for an uncompressed key, and so fails on the curve; the one with "00" appended is 34 bytes
    // where its prefix calls for 33.
    const std::vector<Case> cases{
        {"a number", number, -8, "scriptPubKey must be string with script or JSON with address string"},
        {"an object without address", no_address, -8, "scriptPubKey must be string with script or JSON with address string"},
        {"a range", with(base, "range", 5), -8, "Range should not be specified for a non-descriptor import"},
        {"an invalid address", bad_address, -5, "Invalid address \"xyz\""},
        {"a taproot address", AddressRequest(taproot_dest), -5, "Bech32m addresses cannot be imported into legacy wallets"},
        {"odd hex", odd_hex, -5, "Invalid scriptPubKey \"abc\""},
        {"a nonstandard script without internal", ScriptRequest(CScript() << OP_2), -8, "Internal must be set to true for nonstandard scriptPubKey imports."},
        {"a bad redeem script", with(base, "redeemscript", "zz"), -5, "Invalid redeem script \"zz\": must be hex string"},
        {"a bad witness script", with(base, "witnessscript", "0"), -5, "Invalid witness script \"0\": must be hex string"},
        {"a public key that is not hex", with(base, "pubkeys", Strings({"xy"})), -5, "Pubkey \"xy\" must be a hex string"},
        {"a public key off the curve", with(base, "pubkeys", Strings({"04" + std::string(128, '1')})), -5, "Pubkey \"04" + std::string(128, '1') + "\" is not a valid public key"},
        {"a public key of the wrong length", with(base, "pubkeys", Strings({Hex(pub) + "00"})), -5, "Pubkey \"" + Hex(pub) + "00\" is not a valid public key"},
        {"a bad private key", with(base, "keys", Strings({broken_wif})), -5, "Invalid private key encoding"},
        {"p2sh in p2sh", with(with(AddressRequest(ScriptHash(p2sh)), "redeemscript", Hex(p2sh)), "pubkeys", Strings({Hex(pub)})), -5, "Trying to nest P2SH inside another P2SH"},
        {"p2sh in p2wsh", with(with(AddressRequest(WitnessV0ScriptHash(p2sh)), "witnessscript", Hex(p2sh)), "redeemscript", Hex(p2pkh)), -5, "Trying to nest P2SH inside a P2WSH"},
        {"p2wsh in p2wsh", with(AddressRequest(WitnessV0ScriptHash(p2wsh)), "witnessscript", Hex(p2wsh)), -5, "Trying to nest P2WSH inside another P2WSH"},
        {"p2wpkh in p2wsh", with(AddressRequest(WitnessV0ScriptHash(p2wpkh)), "witnessscript", Hex(p2wpkh)), -5, "Trying to nest P2WPKH inside P2WSH"},
    };
    for (const Case& c : cases) {
        ImportRequestSets sets;
        EXPECT_EQ(ErrorOf([&] { wallet::ReadScriptRequest(c.request, sets); }), std::make_pair(c.code, c.message)) << c.name;
    }
    // A member of the wrong JSON type throws the JSON library's type error.
    ImportRequestSets sets;
    // ErrorOf would not catch these, as they are not RPC error objects. In a whole importmulti
    // call the same mistake comes back as the request's own error, -1 "Missing required fields".
    EXPECT_THROW(wallet::ReadScriptRequest(with(base, "keys", "notanarray"), sets), std::runtime_error);
    EXPECT_THROW(wallet::ReadScriptRequest(with(base, "watchonly", 1), sets), std::runtime_error);
}

TEST(ScriptRequest, RandomRequestsAreReadOrRefusedCleanly)
{
    const CKey key = NewKey();
    const CPubKey pub = key.GetPubKey();
    const CScript multisig = GetScriptForMultisig(1, {pub});
    // P2SH around P2WSH around multisig, with both scripts and the key supplied. The unchanged
    // request walks through every level, so mutations can break it at any of them.
    UniValue request = AddressRequest(ScriptHash(GetScriptForDestination(WitnessV0ScriptHash(multisig))));
    request.pushKV("redeemscript", Hex(GetScriptForDestination(WitnessV0ScriptHash(multisig))));
    request.pushKV("witnessscript", Hex(multisig));
    request.pushKV("pubkeys", Strings({Hex(pub)}));
    request.pushKV("keys", Strings({EncodeSecret(key)}));
    request.pushKV("watchonly", false);
    const std::string text = request.write();
    robustness::ExerciseWith(std::vector<unsigned char>(text.begin(), text.end()), [](const std::vector<unsigned char>& bytes) {
        UniValue parsed;
        // Text that does not parse, or parses to something other than an object, is skipped; the
        // reader is called with a request object.
        if (!parsed.read(std::string(bytes.begin(), bytes.end())) || !parsed.isObject()) return;
        ImportRequestSets sets;
        try {
            (void)wallet::ReadScriptRequest(parsed, sets);
        } catch (const UniValue& error) {
            ASSERT_TRUE(error.exists("code")) << "only RPC error objects";
        } catch (const std::runtime_error&) {
            // A member of the wrong JSON type.
        }
    });

    // Random scripts with random redeem and witness scripts: a result or a
    // nesting error, never anything else; 16,000-byte scripts included.
    robustness::Rng rng(59);
    // Half of the non-empty scripts get their first byte set to 0x00 or 0xa9, the opcodes that
    // open a version 0 witness program and a P2SH output. Purely random bytes would seldom start
    // that way.
    const auto random_script = [&](size_t max) {
        std::vector<unsigned char> bytes(rng.Below(max));
        for (auto& b : bytes) b = uint8_t(rng.Next());
        if (!bytes.empty() && rng.Below(2) == 0) bytes[0] = uint8_t(rng.Below(2) ? 0x00 : 0xa9);
        return CScript(bytes.begin(), bytes.end());
    };
    for (int i = 0; i < 2000; ++i) {
        wallet::ImportData data;
        // Every hundredth round, 20 of the 2000, draws the redeem script from the large range; the
        // rest stay below 60 bytes.
        data.redeem_script = random_script(i % 100 == 0 ? 16000 : 60);
        data.witness_script = random_script(60);
        try {
            (void)wallet::RecurseImportData(random_script(60), data, wallet::ScriptNesting(rng.Below(3)));
        } catch (const UniValue& error) {
            // The nesting refusals all use -5. Another code fails this check, and an exception of
            // any other type is not caught and fails the test.
            EXPECT_EQ(error["code"].getInt<int>(), -5);
        }
    }
}
