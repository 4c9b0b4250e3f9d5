// The command step of the transaction editor: the serialization choice and
// the words that change version, lock time, sequences, inputs and outputs.
// Every output made here is explicit: asset and value in the clear, no nonce.
#include <tx_edit.h>

#include <chainparams.h>
#include <common/args.h>
#include <core_io.h>
#include <key.h>
#include <primitives/chainmode.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/destination_io.h>
#include <script/script.h>
#include <script/standard.h>
#include <tinyformat.h>
#include <util/moneystr.h>
#include <util/strencodings.h>
#include <util/system.h>

#include <stdexcept>
#include <vector>

namespace {

constexpr int64_t MAX_INPUT_VOUT{111111};
// BIP 125 counts any sequence below 0xfffffffe as a signal that the transaction may be replaced;
// this is the highest such value.
constexpr uint32_t OPT_IN_SEQUENCE{0xfffffffd};
// Spending a script-hash output pushes the redeem script as one stack element, and consensus
// limits an element to 520 bytes. An output made from a larger script could not be spent.
constexpr size_t MAX_WRAPPED_SCRIPT_SIZE{520};
constexpr size_t MAX_OUTSCRIPT_SIZE{10000};
constexpr uint32_t MAX_MULTISIG_KEYS{20};

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

/** Every colon separates; empty fields count, and "" is one empty field. */
std::vector<std::string> SplitFields(const std::string& value)
{
    // Ends up with at least one field, so fields[0] may be read without a size check, as
    // AddDataOutput does.
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t colon = value.find(':', start);
        if (colon == std::string::npos) {
            fields.push_back(value.substr(start));
            return fields;
        }
        fields.push_back(value.substr(start, colon - start));
        start = colon + 1;
    }
}

/** The signing context and a verification handle, for the commands that
 *  check or use keys; released when the command ends, failing or not. */
class SigningContextScope
{
public:
    // m_verify is constructed before this body and destroyed after the destructor's body, so the
    // verification handle outlasts the signing context at both ends. Scopes must not be nested;
    // ApplyEditCommand opens at most one per command.
    SigningContextScope() { ECC_Start(); }
    ~SigningContextScope() { ECC_Stop(); }
    SigningContextScope(const SigningContextScope&) = delete;
    SigningContextScope& operator=(const SigningContextScope&) = delete;

private:
    ECCVerifyHandle m_verify;
};

/** "-serialization": QUILLON (default) or RUDEZU, exactly. */
void ApplySerializationChoice()
{
    // The flag is global and set again for each command, before AddAddressOutput reads it to
    // decide whether an asset field is allowed.
    const std::string choice = g_args.GetArg("-serialization", "QUILLON");
    if (choice == "QUILLON") {
        g_con_quillonmode = true;
    } else if (choice == "RUDEZU") {
        g_con_quillonmode = false;
    } else {
        // Unlike the errors raised through Fail, this one prints its message itself and then
        // throws EditRunAborted.
        PrintExceptionContinue(nullptr, "Invalid serialization argument");
        throw EditRunAborted{};
    }
}

CAsset PeggedAsset() { return Params().GetConsensus().pegged_asset; }

void AppendOutput(CMutableTransaction& tx, const CAsset& asset, CAmount value, const CScript& script)
{
    CBlindableAsset explicit_asset;
    explicit_asset.SetToAsset(asset);
    // No witness entry is added, so vtxoutwit may be shorter than vout; DeleteOutput allows for
    // that.
    tx.vout.emplace_back(explicit_asset, CBlindableValue(value), script);
}

/** A whole text as a signed 64-bit decimal index in [0, count). */
bool ParseIndex(const std::string& text, size_t count, int64_t& index)
{
    // With a count of 3 the indexes 0 to 2 pass; with 0 none does, so deleting from an empty list
    // is refused. index may have been written even when the result is false.
    return ParseDecimalInt64(text, &index) && index >= 0 && uint64_t(index) < count;
}

/** A public key in hex whose first byte asks for the length it has, valid
 *  on the curve; "invalid TX output pubkey" otherwise. */
CPubKey ParsePubKeyField(const std::string& text)
{
    const std::vector<unsigned char> bytes = ParseHexBytes(text);
    // Stays 0 for empty input or an unknown first byte, which the test below refuses. 02 and 03
    // mark compressed keys of 33 bytes, 04 an uncompressed and 06 or 07 a hybrid key of 65 bytes.
    size_t wanted = 0;
    if (!bytes.empty()) {
        if (bytes[0] == 0x02 || bytes[0] == 0x03) wanted = 33;
        if (bytes[0] == 0x04 || bytes[0] == 0x06 || bytes[0] == 0x07) wanted = 65;
    }
    if (wanted == 0 || bytes.size() != wanted) Fail("invalid TX output pubkey");
    CPubKey key(bytes);
    // The curve check needs a verification handle, so callers must run inside a
    // SigningContextScope, as outpubkey and outmultisig do.
    if (!key.IsFullyValid()) Fail("invalid TX output pubkey");
    return key;
}

bool IsCompressedKeyBytes(const CPubKey& key) { return key.size() == 33 && (key[0] == 0x02 || key[0] == 0x03); }

struct WrapFlags {
    bool witness{false};
    bool script_hash{false};
};

// Finds the capital letters anywhere in the text: "WS" and "SW" mean the same, "w" sets nothing,
// and other characters are ignored without an error.
WrapFlags ReadFlags(const std::string& text)
{
    WrapFlags flags;
    flags.witness = text.find('W') != std::string::npos;
    flags.script_hash = text.find('S') != std::string::npos;
    return flags;
}

/** The pay-to-script-hash form of script, refusing one too large to redeem. */
CScript WrapInScriptHash(const CScript& script)
{
    if (script.size() > MAX_WRAPPED_SCRIPT_SIZE) {
        Fail(tinyformat::format("redeemScript exceeds size limit: %d > %d", script.size(), MAX_WRAPPED_SCRIPT_SIZE));
    }
    return GetScriptForDestination(ScriptHash(script));
}

void SetVersion(CMutableTransaction& tx, const std::string& value)
{
    int64_t version = 0;
    // The range is checked at 64 bits, before narrowing; 4294967297 cut to 32 bits would otherwise
    // pass as version 1.
    if (!ParseDecimalInt64(value, &version) || version < 1 || version > 2) {
        Fail("Invalid TX version requested: '" + value + "'");
    }
    tx.nVersion = int32_t(version);
}

void SetLockTime(CMutableTransaction& tx, const std::string& value)
{
    int64_t locktime = 0;
    // 4294967295 is the last value accepted; 4294967296 is refused and does not wrap to 0.
    if (!ParseDecimalInt64(value, &locktime) || locktime < 0 || locktime > 0xffffffffLL) {
        Fail("Invalid TX locktime requested: '" + value + "'");
    }
    tx.nLockTime = uint32_t(locktime);
}

void SetReplaceable(CMutableTransaction& tx, const std::string& value)
{
    // -1 stands for all inputs and remains only when the value is empty, since ParseIndex rejects
    // negative numbers.
    int64_t index = -1;
    if (!value.empty() && !ParseIndex(value, tx.vin.size(), index)) {
        Fail("Invalid TX input index '" + value + "'");
    }
    for (size_t i = 0; i < tx.vin.size(); ++i) {
        if (index >= 0 && size_t(index) != i) continue;
        // Only ever lowers a sequence: 0xffffffff and 0xfffffffe become 0xfffffffd. A smaller one
        // signals already and may hold a relative lock time, so it is kept.
        if (tx.vin[i].nSequence > OPT_IN_SEQUENCE) tx.vin[i].nSequence = OPT_IN_SEQUENCE;
    }
}

// A removed input or output takes its witness entry with it, so the witness
// lists stay lined up with the inputs and outputs by position and never grow
// longer than them.
void DeleteInput(CMutableTransaction& tx, const std::string& value)
{
    int64_t index = 0;
    if (!ParseIndex(value, tx.vin.size(), index)) Fail("Invalid TX input index '" + value + "'");
    tx.vin.erase(tx.vin.begin() + index);
    auto& witnesses = tx.witness.vtxinwit;
    // AddInputFromText adds no witness entry, so the list may be shorter than vin, and an index
    // past its end has nothing to erase.
    if (size_t(index) < witnesses.size()) witnesses.erase(witnesses.begin() + index);
}

void DeleteOutput(CMutableTransaction& tx, const std::string& value)
{
    int64_t index = 0;
    if (!ParseIndex(value, tx.vout.size(), index)) Fail("Invalid TX output index '" + value + "'");
    tx.vout.erase(tx.vout.begin() + index);
    auto& witnesses = tx.witness.vtxoutwit;
    if (size_t(index) < witnesses.size()) witnesses.erase(witnesses.begin() + index);
}

void AddMultisigOutput(CMutableTransaction& tx, const std::string& value)
{
    // The fields are amount, required, total, the keys and optional flags. "1:2:3:A:B:C:WS" has
    // seven: with a total of 3 the keys are fields 3 to 5, and as 7 equals 3 + 4 the last one
    // holds flags.
    const std::vector<std::string> fields = SplitFields(value);
    if (fields.size() < 3) Fail("Not enough multisig parameters");
    const CAmount amount = ParseOutputValue(fields[0]);
    const uint32_t required = ParseTrimmedUInt32(fields[1], "invalid multisig required number");
    const uint32_t total = ParseTrimmedUInt32(fields[2], "invalid multisig total number");
    // Widened to 64 bits because 4294967295 + 3 would wrap to 2 in 32 bits and pass. The limit of
    // 20 is then tested before total sizes the key list.
    if (fields.size() < uint64_t(total) + 3) Fail("incorrect number of multisig pubkeys");
    if (required < 1 || required > MAX_MULTISIG_KEYS || total < 1 || total > MAX_MULTISIG_KEYS || total < required) {
        Fail(tinyformat::format("multisig parameter mismatch. Required %d of %dsignatures.", required, total));
    }
    std::vector<CPubKey> keys;
    keys.reserve(total);
    for (uint32_t i = 0; i < total; ++i) keys.push_back(ParsePubKeyField(fields[3 + i]));

    WrapFlags flags;
    if (fields.size() == uint64_t(total) + 4) {
        flags = ReadFlags(fields.back());
    } else if (fields.size() > uint64_t(total) + 4) {
        Fail("Too many parameters");
    }
    CScript script = GetScriptForMultisig(int(required), keys);
    if (flags.witness) {
        // Standard relay policy rejects uncompressed keys in version 0 witness scripts, so
        // spending such an output would not be relayed normally.
        for (const CPubKey& key : keys) {
            if (!IsCompressedKeyBytes(key)) Fail("Uncompressed pubkeys are not useable for SegWit outputs");
        }
        script = GetScriptForDestination(WitnessV0ScriptHash(script));
    }
    // Must follow the witness step: with both flags the hash covers the 34-byte witness program,
    // and the 520-byte limit applies to that and not to the multisig script. With S alone, 15
    // compressed keys fit (3 + 15 * 34 = 513 bytes) and 16 do not (547).
    if (flags.script_hash) script = WrapInScriptHash(script);
    AppendOutput(tx, PeggedAsset(), amount, script);
}

void AddScriptOutput(CMutableTransaction& tx, const std::string& value)
{
    const std::vector<std::string> fields = SplitFields(value);
    if (fields.size() < 2) Fail("TX output missing separator");
    const CAmount amount = ParseOutputValue(fields[0]);
    CScript script = ParseScriptText(fields[1]);
    WrapFlags flags;
    if (fields.size() == 3) flags = ReadFlags(fields[2]);
    // Measures the script as given, before any wrapping. With S alone WrapInScriptHash then
    // applies its tighter limit of 520 bytes as well.
    if (script.size() > MAX_OUTSCRIPT_SIZE) {
        Fail(tinyformat::format("script exceeds size limit: %d > %d", script.size(), MAX_OUTSCRIPT_SIZE));
    }
    if (flags.witness) script = GetScriptForDestination(WitnessV0ScriptHash(script));
    if (flags.script_hash) script = WrapInScriptHash(script);
    AppendOutput(tx, PeggedAsset(), amount, script);
}

void AddDataOutput(CMutableTransaction& tx, const std::string& value)
{
    const std::vector<std::string> fields = SplitFields(value);
    if (fields[0].empty()) Fail("TX output value not specified");
    if (fields.size() > 3) Fail("too many separators");
    CAmount amount = 0;
    // A single field is the data and the amount stays 0; with two or three the amount comes first.
    // "ab12" makes a zero-value output, "0.1:ab12" puts 0.1 on the same data.
    std::string data = fields[0];
    if (fields.size() >= 2) {
        amount = ParseOutputValue(fields[0]);
        data = fields[1];
    }
    if (!IsHex(data)) Fail("invalid TX output data");
    CAsset asset = PeggedAsset();
    if (fields.size() == 3) {
        if (!IsHex(fields[2])) Fail("invalid TX output asset type");
        asset.SetHex(fields[2]);
        if (asset.IsNull()) Fail("invalid TX output asset type");
    }
    const std::vector<unsigned char> bytes = ParseHexBytes(data);
    CScript script;
    // OP_RETURN makes the output unspendable, so any amount given here is lost for good. Streaming
    // the byte vector adds the push opcode that fits its length.
    script << OP_RETURN << bytes;
    AppendOutput(tx, asset, amount, script);
}

} // namespace

CAmount ParseOutputValue(const std::string& text)
{
    const std::optional<CAmount> amount = ParseMoneyAmount(text);
    if (!amount) Fail("invalid TX output value");
    return *amount;
}

uint32_t ParseTrimmedUInt32(const std::string& text, const std::string& message)
{
    uint32_t out = 0;
    // The message quotes the text as given, surrounding spaces included.
    if (!ParseDecimalUInt32(TrimWhitespaceView(text), &out)) Fail(message + " '" + text + "'");
    return out;
}

void AddInputFromText(CMutableTransaction& tx, const std::string& value)
{
    const std::vector<std::string> fields = SplitFields(value);
    if (fields.size() < 2) Fail("TX input missing separator");
    uint256 txid;
    if (!ParseHashText(fields[0], txid)) Fail("invalid TX input txid");
    int64_t vout = 0;
    // Checked at 64 bits before the cast below; 111111 itself still passes.
    if (!ParseDecimalInt64(fields[1], &vout) || vout < 0 || vout > MAX_INPUT_VOUT) {
        Fail("invalid TX input vout '" + fields[1] + "'");
    }
    // Without a third field the input is final: it does not signal replacement, and if all inputs
    // are final nLockTime has no effect.
    uint32_t sequence = CTxIn::SEQUENCE_FINAL;
    if (fields.size() >= 3) sequence = ParseTrimmedUInt32(fields[2], "invalid TX sequence id");
    tx.vin.emplace_back(COutPoint(txid, uint32_t(vout)), CScript(), sequence);
}

void AddAddressOutput(CMutableTransaction& tx, const std::string& value)
{
    const std::vector<std::string> fields = SplitFields(value);
    if (fields.size() < 2 || fields.size() > 3) Fail("TX output missing or too many separators");
    const CAmount amount = ParseOutputValue(fields[0]);
    const CTxDestination destination = DecodeDestination(fields[1]);
    if (!IsValidDestination(destination)) Fail("invalid TX output address");
    // A confidential address's blinding key is not used: the output stays
    // explicit with an empty nonce.
    const CScript script = GetScriptForDestination(destination);
    CAsset asset = PeggedAsset();
    // In RUDEZU mode an asset field is an error and not ignored, and the output carries the pegged
    // asset.
    if (!g_con_quillonmode) {
        if (fields.size() == 3) Fail("TX output asset type invalid for RUDEZU serialization");
    } else if (fields.size() == 3) {
        asset.SetHex(fields[2]);
        if (asset.IsNull()) Fail("invalid TX output asset type");
    }
    AppendOutput(tx, asset, amount, script);
}

void AddPubKeyOutput(CMutableTransaction& tx, const std::string& value)
{
    const std::vector<std::string> fields = SplitFields(value);
    if (fields.size() < 2 || fields.size() > 3) Fail("TX output missing or too many separators");
    const CAmount amount = ParseOutputValue(fields[0]);
    const CPubKey key = ParsePubKeyField(fields[1]);
    CScript script = GetScriptForRawPubKey(key);
    if (fields.size() == 3) {
        const WrapFlags flags = ReadFlags(fields[2]);
        if (flags.witness) {
            if (!IsCompressedKeyBytes(key)) Fail("Uncompressed pubkeys are not useable for SegWit outputs");
            // Built from the key and not from the script above: the result is a witness program
            // with the key's hash, which replaces the plain pay-to-pubkey form.
            script = GetScriptForDestination(WitnessV0KeyHash(PKHash(key)));
        }
        // Needs no size check: the script is 67 bytes at most, a 65-byte key with its push byte
        // and OP_CHECKSIG.
        if (flags.script_hash) script = GetScriptForDestination(ScriptHash(script));
    }
    AppendOutput(tx, PeggedAsset(), amount, script);
}

// Runs one command and reports failure by exception. The editing functions defined here check
// their whole value before they touch tx, so a rejected value leaves the transaction as it was.
void ApplyEditCommand(CMutableTransaction& tx, const std::string& command, const std::string& value)
{
    ApplySerializationChoice();
    if (command == "nversion") {
        SetVersion(tx, value);
    } else if (command == "locktime") {
        SetLockTime(tx, value);
    } else if (command == "replaceable") {
        SetReplaceable(tx, value);
    } else if (command == "delin") {
        DeleteInput(tx, value);
    } else if (command == "in") {
        AddInputFromText(tx, value);
    } else if (command == "delout") {
        DeleteOutput(tx, value);
    } else if (command == "outaddr") {
        AddAddressOutput(tx, value);
    } else if (command == "outpubkey") {
        SigningContextScope context;
        AddPubKeyOutput(tx, value);
    } else if (command == "outmultisig") {
        SigningContextScope context;
        AddMultisigOutput(tx, value);
    } else if (command == "outscript") {
        AddScriptOutput(tx, value);
    } else if (command == "outdata") {
        AddDataOutput(tx, value);
    } else if (command == "sign") {
        SigningContextScope context;
        SignTransactionCommand(tx, value);
    } else if (command == "load") {
        // load and set are given only the value, not tx, so they cannot edit the transaction
        // through this call.
        LoadRegisterCommand(value);
    } else if (command == "set") {
        SetRegisterCommand(value);
    } else {
        Fail("unknown command");
    }
}
