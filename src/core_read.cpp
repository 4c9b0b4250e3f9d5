/*
 * Turns text and bytes from clients into hashes, scripts, transactions and blocks. Transactions
 * are read into scratch objects under up to two serializations, and the sanity of their scripts
 * decides between the readings. Headers and blocks have a single reading, which goes straight into
 * the caller's object. Script text is split into words, each tried in turn as a number, raw hex, a
 * quoted string and an opcode name.
 */
#include <core_io.h>

#include <primitives/block.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <serialize.h>
#include <streams.h>
#include <util/strencodings.h>

#include <map>
#include <stdexcept>

namespace {

// Maps each opcode name both with and without its "OP_" prefix. The table is built on the first
// call and not changed afterwards, so later calls share it.
const std::map<std::string, ScriptOpcode>& OpcodeNames()
{
    static const std::map<std::string, ScriptOpcode> names = [] {
        std::map<std::string, ScriptOpcode> out;
        for (unsigned int op = OP_NOP; op <= HIGHEST_OPCODE; ++op) {
            if (op < OP_NOP && op != OP_RESERVED) continue;
            const std::string name = GetOpName(ScriptOpcode(op));
            // Values without a name share this text; kept in, it would become a word that scripts
            // could use.
            if (name == "OP_UNKNOWN") continue;
            out[name] = ScriptOpcode(op);
            if (name.rfind("OP_", 0) == 0) out[name.substr(3)] = ScriptOpcode(op);
        }
        // OP_RESERVED lies below OP_NOP, where the loop starts, so it is added separately.
        const std::string reserved = GetOpName(OP_RESERVED);
        out[reserved] = OP_RESERVED;
        if (reserved.rfind("OP_", 0) == 0) out[reserved.substr(3)] = OP_RESERVED;
        return out;
    }();
    return names;
}

const std::map<std::string, int>& SighashTypes()
{
    static const std::map<std::string, int> types{
        {"DEFAULT", 0x00}, {"ALL", 0x01}, {"ALL|ANYONECANPAY", 0x81}, {"ALL|RANGEPROOF", 0x41},
        {"ALL|ANYONECANPAY|RANGEPROOF", 0xc1}, {"NONE", 0x02}, {"NONE|ANYONECANPAY", 0x82},
        {"NONE|RANGEPROOF", 0x42}, {"NONE|ANYONECANPAY|RANGEPROOF", 0xc2}, {"SINGLE", 0x03},
        {"SINGLE|ANYONECANPAY", 0x83}, {"SINGLE|RANGEPROOF", 0x43}, {"SINGLE|ANYONECANPAY|RANGEPROOF", 0xc3},
    };
    return types;
}

/** A length prefix, then the bytes; the form follows the length alone. */
void AppendPush(CScript& script, const std::vector<unsigned char>& data)
{
    const size_t n = data.size();
    std::vector<unsigned char> prefix;
    // The value never selects a short opcode: the single byte 0x05 becomes 01 05, not OP_5.
    if (n <= 75) {
        prefix = {static_cast<unsigned char>(n)};
    } else if (n <= 0xff) {
        prefix = {static_cast<unsigned char>(OP_PUSHDATA1), static_cast<unsigned char>(n)};
    } else if (n <= 0xffff) {
        // Lengths are written low byte first: 300 bytes (0x012c) get the prefix OP_PUSHDATA2,
        // 0x2c, 0x01.
        prefix = {static_cast<unsigned char>(OP_PUSHDATA2), static_cast<unsigned char>(n & 0xff),
                  static_cast<unsigned char>(n >> 8)};
    } else {
        prefix = {static_cast<unsigned char>(OP_PUSHDATA4), static_cast<unsigned char>(n & 0xff),
                  static_cast<unsigned char>((n >> 8) & 0xff), static_cast<unsigned char>((n >> 16) & 0xff),
                  static_cast<unsigned char>(n >> 24)};
    }
    script.insert(script.end(), prefix.begin(), prefix.end());
    script.insert(script.end(), data.begin(), data.end());
}

bool IsDecimalWord(const std::string& word)
{
    const size_t start = !word.empty() && word[0] == '-' ? 1 : 0;
    // An empty word or a lone minus sign has no digits and is not a number.
    if (start == word.size()) return false;
    for (size_t i = start; i < word.size(); ++i) {
        if (!IsDecimalDigit(word[i])) return false;
    }
    return true;
}

bool ScriptLooksSane(const CScript& script) { return script.HasValidOps() && script.size() <= MAX_SCRIPT_SIZE; }

// Succeeds only when the bytes are used up exactly; leftovers and read errors both give false. A
// failed read may leave out partly filled, so callers pass a scratch object.
template <typename T>
bool ReadWhole(const std::vector<unsigned char>& bytes, int version, T& out)
{
    try {
        CDataStream stream(std::span<const uint8_t>(bytes), SER_NETWORK, version);
        stream >> out;
        return stream.empty();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool ParseHashText(const std::string& text, uint256& out)
{
    // Both tests run before out is written, which is what keeps it untouched on bad text.
    if (text.size() != 64 || !IsHex(text)) return false;
    out.SetHex(text);
    return true;
}

std::vector<unsigned char> HexValueToBytes(const UniValue& value, const std::string& field)
{
    const std::string text = value.isStr() ? value.get_str() : "";
    if (!IsHex(text)) throw std::runtime_error(field + " must be hexadecimal string (not '" + text + "')");
    return ParseHexBytes(text);
}

int ParseSighashType(const UniValue& value)
{
    if (value.isNull()) return 0;
    const std::string& name = value.get_str();
    // The match is exact, including case and the order of the parts: "ALL|RANGEPROOF|ANYONECANPAY"
    // is refused.
    auto it = SighashTypes().find(name);
    if (it == SighashTypes().end()) throw std::runtime_error(name + " is not a valid sighash parameter.");
    return it->second;
}

CScript ParseScriptText(const std::string& text)
{
    CScript result;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t begin = text.find_first_not_of(" \t\n", pos);
        if (begin == std::string::npos) break;
        size_t end = text.find_first_of(" \t\n", begin);
        if (end == std::string::npos) end = text.size();
        // Words are cut at blanks before quotes are looked at, so 'a b' becomes two words that
        // match nothing and the parse fails.
        const std::string word = text.substr(begin, end - begin);
        pos = end;

        if (IsDecimalWord(word)) {
            const auto value = StrictDecimal<int64_t>(word);
            if (!value || *value > 0xFFFFFFFFLL || *value < -0xFFFFFFFFLL) {
                throw std::runtime_error(
                    "script parse error: decimal numeric value only allowed in the range -0xFFFFFFFF...0xFFFFFFFF");
            }
            const int64_t n = *value;
            if (n == 0) {
                result << OP_0;
            } else if (n == -1 || (n >= 1 && n <= 16)) {
                // The small-number opcodes sit at a fixed offset: 5 gives 0x55 (OP_5) and -1 gives
                // 0x4f (OP_1NEGATE).
                result << ScriptOpcode(n + 0x50);
            } else {
                AppendPush(result, CScriptInteger::Serialize(n));
            }
        } else if (word.size() > 2 && word.compare(0, 2, "0x") == 0 && IsHex(word.substr(2))) {
            const auto raw = ParseHexBytes(word.substr(2));
            // Raw bytes go in without a length prefix, so the text must supply its own: "0x02
            // 0xabcd" makes a push of two bytes. The result need not be a readable script.
            result.insert(result.end(), raw.begin(), raw.end());
        } else if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'') {
            // Two quotes with nothing between them give an empty push, the single byte 0x00.
            AppendPush(result, std::vector<unsigned char>(word.begin() + 1, word.end() - 1));
        } else if (auto it = OpcodeNames().find(word); it != OpcodeNames().end()) {
            result << it->second;
        } else {
            throw std::runtime_error("script parse error: unknown opcode");
        }
    }
    return result;
}

bool TransactionScriptsLookSane(const CMutableTransaction& tx)
{
    // A coinbase input script holds free-form data and need not parse as opcodes, so it is not
    // tested.
    const bool coinbase = tx.vin.size() == 1 && tx.vin[0].prevout.IsNull();
    if (!coinbase) {
        for (const CTxIn& in : tx.vin) {
            if (!ScriptLooksSane(in.scriptSig)) return false;
        }
    }
    for (const CTxOut& out : tx.vout) {
        if (!ScriptLooksSane(out.scriptPubKey)) return false;
    }
    return true;
}

bool DecodeTransactionBytes(CMutableTransaction& tx, const std::vector<unsigned char>& bytes, bool try_no_witness,
                            bool try_witness)
{
    // Both readings fill local objects, and tx is assigned only once one of them has been chosen.
    CMutableTransaction extended, legacy;
    const bool extended_ok = try_witness && ReadWhole(bytes, NET_PROTOCOL_VERSION, extended);
    // A sane witness reading ends the search. An odd-looking one is also taken when the caller
    // allows no other reading.
    if (extended_ok && (TransactionScriptsLookSane(extended) || !try_no_witness)) {
        tx = std::move(extended);
        return true;
    }
    const bool legacy_ok = try_no_witness && ReadWhole(bytes, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS, legacy);
    if (legacy_ok) {
        // If the witness reading succeeded as well, its scripts looked wrong, so the legacy
        // reading wins when its own scripts are sane and loses otherwise. When it is the sole
        // reading that worked, it is taken whatever its scripts look like.
        tx = TransactionScriptsLookSane(legacy) || !extended_ok ? std::move(legacy) : std::move(extended);
        return true;
    }
    // The legacy reading was allowed but failed, so the witness reading stands despite its odd
    // scripts.
    if (extended_ok) {
        tx = std::move(extended);
        return true;
    }
    return false;
}

bool DecodeHexTransaction(CMutableTransaction& tx, const std::string& hex, bool try_no_witness, bool try_witness)
{
    if (!IsHex(hex)) return false;
    return DecodeTransactionBytes(tx, ParseHexBytes(hex), try_no_witness, try_witness);
}

namespace {
/** A header or block read from hex; bytes after it are ignored. */
template <typename T>
bool DecodeHexPrefix(T& out, const std::string& hex)
{
    if (!IsHex(hex)) return false;
    const auto bytes = ParseHexBytes(hex);
    try {
        CDataStream stream(std::span<const uint8_t>(bytes), SER_NETWORK, NET_PROTOCOL_VERSION);
        // This reads directly into out, which may be partly overwritten on failure; callers must
        // not use it after a false result.
        stream >> out;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}
} // namespace

bool DecodeHexBlockHeader(CBlockHeader& header, const std::string& hex) { return DecodeHexPrefix(header, hex); }

bool DecodeHexBlock(CBlock& block, const std::string& hex) { return DecodeHexPrefix(block, hex); }
