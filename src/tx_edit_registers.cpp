// The editor's JSON registers (set=, load=) and the sign= command, which
// signs with the keys of register "privatekeys" for the spent outputs that
// register "prevtxs" describes. No chain data is used: amounts are only
// known when "prevtxs" gives them.
#include <tx_edit.h>

#include <coins.h>
#include <core_io.h>
#include <key.h>
#include <key_io.h>
#include <primitives/coin.h>
#include <primitives/transaction.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <tinyformat.h>
#include <fs.h>
#include <util/strencodings.h>

#include <cstdio>
#include <stdexcept>

std::map<std::string, UniValue> g_register_table;

namespace {

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

constexpr size_t READ_BLOCK_SIZE{4096};

/** Splits NAME:REST at the first colon; false when there is none or it is
 *  the first or last character. */
bool SplitRegisterValue(const std::string& value, std::string& name, std::string& rest)
{
    const size_t colon = value.find(':');
    if (colon == std::string::npos || colon == 0 || colon == value.size() - 1) return false;
    name = value.substr(0, colon);
    rest = value.substr(colon + 1);
    return true;
}

/** The sighash names sign= accepts, compared exactly; empty means ALL. */
bool ParseSighashName(const std::string& text, int& hash_type)
{
    static const std::pair<const char*, int> NAMES[] = {
        {"DEFAULT", 0}, {"ALL", 1}, {"NONE", 2}, {"SINGLE", 3},
        {"ALL|ANYONECANPAY", 129}, {"NONE|ANYONECANPAY", 130}, {"SINGLE|ANYONECANPAY", 131},
    };
    if (text.empty()) {
        hash_type = 1;
        return true;
    }
    for (const auto& [name, value] : NAMES) {
        if (text == name) {
            hash_type = value;
            return true;
        }
    }
    return false;
}

/** The entries of an array or the values of an object; nothing for other
 *  kinds of value. */
std::vector<UniValue> RegisterEntries(const UniValue& value)
{
    if (!value.isArray() && !value.isObject()) return {};
    return value.getValues();
}

CAmount ReadPrevoutAmount(const UniValue& entry)
{
    const UniValue& amount = find_value(entry, "amount");
    if (amount.isNull()) return MAX_MONEY;
    if (!amount.isNum() && !amount.isStr()) Fail("Amount is not a number or string");
    int64_t value = 0;
    if (!ParseScaledDecimal(amount.getValStr(), 8, &value)) Fail("Invalid amount");
    if (value < 0 || value > MAX_MONEY) Fail("Amount out of range");
    return value;
}

} // namespace

void SetRegisterFromJson(const std::string& name, const std::string& json)
{
    UniValue value;
    if (!value.read(json)) Fail("Cannot parse JSON for key " + name);
    g_register_table[name] = std::move(value);
}

void SetRegisterCommand(const std::string& value)
{
    std::string name, json;
    if (!SplitRegisterValue(value, name, json)) Fail("Register input requires NAME:VALUE");
    SetRegisterFromJson(name, json);
}

void LoadRegisterCommand(const std::string& value)
{
    std::string name, filename;
    if (!SplitRegisterValue(value, name, filename)) Fail("Register load requires NAME:FILENAME");
    FILE* file = OpenFileUtf8(PathFromUtf8String(filename), "r");
    if (file == nullptr) Fail("Cannot open file " + filename);
    std::string content;
    char buffer[READ_BLOCK_SIZE];
    while (!std::feof(file) && !std::ferror(file)) {
        const size_t got = std::fread(buffer, 1, sizeof(buffer), file);
        if (got == 0) break;
        content.append(buffer, got);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) Fail("Error reading file " + filename);
    SetRegisterFromJson(name, content);
}

void SignTransactionCommand(CMutableTransaction& tx, const std::string& flags)
{
    int hash_type = 1;
    if (!ParseSighashName(flags, hash_type)) Fail("unknown sighash flag/sign option");

    CMutableTransaction work = tx;
    CCoinsView empty_base;
    CCoinsViewCache view(&empty_base);
    FillableSigningProvider keystore;

    const auto keys_it = g_register_table.find("privatekeys");
    if (keys_it == g_register_table.end()) Fail("privatekeys register variable must be set.");
    for (const UniValue& entry : RegisterEntries(keys_it->second)) {
        if (!entry.isStr()) Fail("privatekey not a std::string");
        const CKey key = DecodeSecret(entry.get_str());
        if (!key.IsValid()) Fail("privatekey not valid");
        keystore.AddKeyPubKey(key, key.GetPubKey());
    }

    const auto prevtxs_it = g_register_table.find("prevtxs");
    if (prevtxs_it == g_register_table.end()) Fail("prevtxs register variable must be set.");
    for (const UniValue& entry : RegisterEntries(prevtxs_it->second)) {
        if (!entry.isObject()) Fail("expected prevtxs internal object");
        const UniValue& txid_value = find_value(entry, "txid");
        const UniValue& vout_value = find_value(entry, "vout");
        const UniValue& script_value = find_value(entry, "scriptPubKey");
        if (!txid_value.isStr() || !vout_value.isNum() || !script_value.isStr()) {
            Fail("prevtxs internal object typecheck fail");
        }
        uint256 txid;
        if (!ParseHashText(txid_value.get_str(), txid)) {
            Fail("txid must be hexadecimal string (not '" + txid_value.get_str() + "')");
        }
        const int vout = vout_value.getInt<int>();
        if (vout < 0) Fail("vout cannot be negative");
        const std::vector<unsigned char> script_bytes = HexValueToBytes(script_value, "scriptPubKey");
        const CScript script(script_bytes.begin(), script_bytes.end());
        const COutPoint outpoint(txid, uint32_t(vout));

        const Coin& held = view.GetCoinOrEmpty(outpoint);
        if (!held.IsSpent() && held.out.scriptPubKey != script) {
            Fail("Previous output scriptPubKey mismatch:\n" + ScriptToAsmString(held.out.scriptPubKey) + "\nvs:\n" +
                 ScriptToAsmString(script));
        }
        const CAmount amount = ReadPrevoutAmount(entry);
        CTxOut out;
        out.scriptPubKey = script;
        out.nValue.SetToAmount(amount);
        view.InsertCoin(outpoint, Coin(std::move(out), 1, false), /*possible_overwrite=*/true);

        if (script.IsPayToScriptHash() || script.IsPayToWitnessScriptHash()) {
            const UniValue& redeem_value = find_value(entry, "redeemScript");
            if (!redeem_value.isNull()) {
                const std::vector<unsigned char> redeem = HexValueToBytes(redeem_value, "redeemScript");
                keystore.AddCScript(CScript(redeem.begin(), redeem.end()));
            }
        }
    }

    const bool single = (hash_type & ~0x80) == 3;
    for (size_t i = 0; i < work.vin.size(); ++i) {
        const Coin& coin = view.GetCoinOrEmpty(work.vin[i].prevout);
        if (coin.IsSpent()) continue;
        const CTxOut& spent = coin.out;
        SignatureData sigdata = SignatureDataFromTransaction(work, uint32_t(i), spent);
        if (!single || i < work.vout.size()) {
            // An input that cannot be fully signed is no error: what could be
            // signed is kept.
            (void)ProduceScriptSignature(keystore, MutableTransactionSignatureCreator(work, uint32_t(i), spent.nValue, hash_type),
                                         spent.scriptPubKey, sigdata);
        }
        if (spent.nValue.IsExplicit() && spent.nValue.GetAmount() == MAX_MONEY && !sigdata.script_witness.stack.empty()) {
            Fail(tinyformat::format("Missing amount for CTxOut with scriptPubKey=%s", ToHexString(std::span<const uint8_t>(spent.scriptPubKey.data(), spent.scriptPubKey.size()))));
        }
        ApplySignatureDataToInput(work, uint32_t(i), sigdata);
    }
    tx = std::move(work);
}
