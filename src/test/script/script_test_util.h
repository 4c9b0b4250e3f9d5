// Shared helpers of the script-engine tests: a small script assembler for
// the case tables, the names of flags and errors, a fixed spending
// transaction with its checker, and taproot outputs with one leaf.
#ifndef KORVANE_TEST_SCRIPT_SCRIPT_TEST_UTIL_H
#define KORVANE_TEST_SCRIPT_SCRIPT_TEST_UTIL_H

#include <crypto/sha256.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/interpreter.h>
#include <script/script.h>
#include <script/script_error.h>
#include <script/sighash.h>
#include <script/taproot_hash.h>
#include <util/strencodings.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace script_test {

using Bytes = std::vector<unsigned char>;

// Turns the compact text of test tables into scripts, witness items, flags and error codes, and
// builds taproot outputs and a transaction to spend them with. The text parsers rest on the hex
// and repeat helpers and throw on unknown names or bad hex, so a typing mistake in a table stops
// the test. Name tables are built on first use and then shared. For a script-path spend, make the
// leaf first, wrap its program in an output script, and give that script to the spending
// transaction, whose checker goes to the verifier.
inline Bytes Hex(const std::string& hex)
{
    // Empty text is let through explicitly and yields no bytes, because `IsHex` rejects an empty
    // string.
    if (!hex.empty() && !IsHex(hex)) throw std::runtime_error("bad hex: " + hex);
    return ParseHexBytes(hex);
}

// A count of 0 gives an empty result.
inline Bytes Repeat(const Bytes& b, size_t n)
{
    Bytes out;
    for (size_t i = 0; i < n; ++i) out.insert(out.end(), b.begin(), b.end());
    return out;
}

inline Bytes Sha256(const Bytes& b)
{
    Bytes out(32);
    // `Finalize` writes 32 bytes through the pointer, so `out` must already have that size.
    CSHA256().Write(b.data(), b.size()).Finalize(out.data());
    return out;
}

/** The opcode whose printed name (with or without "OP_") is name. */
inline bool OpcodeByName(const std::string& name, ScriptOpcode& op)
{
    static const std::map<std::string, ScriptOpcode> names = [] {
        std::map<std::string, ScriptOpcode> m;
        // The scan starts at OP_NOP; opcodes below it are pushes and constants, and those needed
        // by name are added by hand further down.
        for (unsigned v = OP_NOP; v <= 0xff; ++v) {
            const std::string n = GetOpName(static_cast<ScriptOpcode>(v));
            // Values without a name of their own all print as OP_UNKNOWN and would overwrite one
            // another in the map.
            if (n.rfind("OP_", 0) != 0 || n == "OP_UNKNOWN") continue;
            m[n] = static_cast<ScriptOpcode>(v);
            m[n.substr(3)] = static_cast<ScriptOpcode>(v);
        }
        // OP_2 to OP_16 are not listed, so tables write them as plain numbers, which `PushInt64`
        // turns into the same opcodes.
        for (auto [n, v] : {std::pair{"OP_PUSHDATA1", OP_PUSHDATA1}, {"OP_PUSHDATA2", OP_PUSHDATA2}, {"OP_PUSHDATA4", OP_PUSHDATA4},
                            {"OP_RESERVED", OP_RESERVED}, {"OP_1NEGATE", OP_1NEGATE}, {"OP_0", OP_0}, {"OP_FALSE", OP_0}, {"OP_TRUE", OP_1}}) {
            m[n] = v;
            m[std::string(n).substr(3)] = v;
        }
        return m;
    }();
    const auto it = names.find(name);
    // On failure `op` is left untouched.
    if (it == names.end()) return false;
    op = it->second;
    return true;
}

/** Assembles a script from space-separated tokens:
 *   NAME or OP_NAME   an opcode            17, -1      PushInt64
 *   [hex]             a data push          [hex*K]     push of hex repeated K times
 *   0xhex             raw bytes            'text'      push of the text
 *  A token other than a push may end in *N to repeat it N times. */
inline CScript Assemble(const std::string& text)
{
    CScript s;
    std::istringstream in(text);
    std::string tok;
    while (in >> tok) {
        // Bracketed tokens are handled first, since a star inside the brackets repeats bytes and
        // must not be taken for a token repeat.
        if (tok.front() == '[') {
            size_t copies = 1;
            // For `[ab*3]*2` this sets `copies` to 2 and leaves `[ab*3]`. The body `ab*3` then
            // gives 3 repeats, so the bytes ab ab ab are pushed twice.
            if (const auto close = tok.find("]*"); close != std::string::npos) {
                copies = std::stoul(tok.substr(close + 2));
                tok = tok.substr(0, close + 1);
            }
            std::string body = tok.substr(1, tok.size() - 2);
            size_t reps = 1;
            if (const auto star = body.find('*'); star != std::string::npos) {
                reps = std::stoul(body.substr(star + 1));
                body = body.substr(0, star);
            }
            for (size_t c = 0; c < copies; ++c) s << Repeat(Hex(body), reps);
            continue;
        }
        // Tokens are split at whitespace, so quoted text cannot contain a space.
        if (tok.front() == '\'') {
            const std::string str = tok.substr(1, tok.size() - 2);
            s << Bytes(str.begin(), str.end());
            continue;
        }
        size_t reps = 1;
        if (const auto star = tok.find('*'); star != std::string::npos) {
            reps = std::stoul(tok.substr(star + 1));
            tok = tok.substr(0, star);
        }
        for (size_t r = 0; r < reps; ++r) {
            ScriptOpcode op;
            // Raw bytes are appended without a push opcode, which lets a table spell out truncated
            // or otherwise malformed scripts.
            if (tok.rfind("0x", 0) == 0) {
                const Bytes raw = Hex(tok.substr(2));
                s.insert(s.end(), raw.begin(), raw.end());
            } else if (OpcodeByName(tok, op)) {
                s << op;
            } else {
                // What is neither raw hex nor an opcode must be a number. A misspelt opcode that
                // does not begin with a number makes `std::stoll` throw.
                s.PushInt64(std::stoll(tok));
            }
        }
    }
    return s;
}

/** Witness items: space-separated hex, "" for an empty item, "-" for none;
 *  hex*K repeats the bytes within one item, item@N makes N copies. */
inline std::vector<Bytes> ParseItems(const std::string& text)
{
    std::vector<Bytes> items;
    std::istringstream in(text);
    std::string tok;
    while (in >> tok) {
        if (tok == "-") continue;
        size_t copies = 1;
        // The copy count is cut off before the star is looked for. `ab*4@2` gives `copies` 2 and
        // `reps` 4, hence two items of four bytes each.
        if (const auto at = tok.find('@'); at != std::string::npos) {
            copies = std::stoul(tok.substr(at + 1));
            tok = tok.substr(0, at);
        }
        size_t reps = 1;
        if (const auto star = tok.find('*'); star != std::string::npos) {
            reps = std::stoul(tok.substr(star + 1));
            tok = tok.substr(0, star);
        }
        // An empty item has to be written as two quote characters, because splitting at whitespace
        // never yields an empty token.
        const Bytes item = tok == "\"\"" ? Bytes{} : Repeat(Hex(tok), reps);
        for (size_t c = 0; c < copies; ++c) items.push_back(item);
    }
    return items;
}

// Names are separated by commas without spaces and carry no SCRIPT_VERIFY_ prefix. Empty text
// gives 0.
inline uint32_t ParseFlags(const std::string& text)
{
    static const std::map<std::string, uint32_t> names = {
        {"P2SH", SCRIPT_VERIFY_P2SH},
        {"STRICT_ENCODING", SCRIPT_VERIFY_STRICT_ENCODING},
        {"DER_SIGNATURES", SCRIPT_VERIFY_DER_SIGNATURES},
        {"LOW_S_SIGNATURES", SCRIPT_VERIFY_LOW_S_SIGNATURES},
        {"ZERO_MULTISIG_DUMMY", SCRIPT_VERIFY_ZERO_MULTISIG_DUMMY},
        {"PUSH_ONLY_SCRIPTSIG", SCRIPT_VERIFY_PUSH_ONLY_SCRIPTSIG},
        {"MINIMAL_PUSHES", SCRIPT_VERIFY_MINIMAL_PUSHES},
        {"DISCOURAGE_NOPS", SCRIPT_VERIFY_DISCOURAGE_NOPS},
        {"CLEAN_STACK", SCRIPT_VERIFY_CLEAN_STACK},
        {"ENABLE_CHECKLOCKTIMEVERIFY", SCRIPT_VERIFY_ENABLE_CHECKLOCKTIMEVERIFY},
        {"ENABLE_CHECKSEQUENCEVERIFY", SCRIPT_VERIFY_ENABLE_CHECKSEQUENCEVERIFY},
        {"WITNESS", SCRIPT_VERIFY_WITNESS},
        {"DISCOURAGE_UNKNOWN_WITNESS_VERSION", SCRIPT_VERIFY_DISCOURAGE_UNKNOWN_WITNESS_VERSION},
        {"MINIMAL_IF_ARGUMENT", SCRIPT_VERIFY_MINIMAL_IF_ARGUMENT},
        {"EMPTY_FAILED_SIGNATURES", SCRIPT_VERIFY_EMPTY_FAILED_SIGNATURES},
        {"COMPRESSED_WITNESS_KEYS", SCRIPT_VERIFY_COMPRESSED_WITNESS_KEYS},
        {"FIXED_SCRIPT_CODE", SCRIPT_VERIFY_FIXED_SCRIPT_CODE},
        {"TAPROOT_RULES", SCRIPT_VERIFY_TAPROOT_RULES},
        {"DISCOURAGE_UNKNOWN_LEAF_VERSION", SCRIPT_VERIFY_DISCOURAGE_UNKNOWN_LEAF_VERSION},
        {"DISCOURAGE_SUCCESS_OPCODES", SCRIPT_VERIFY_DISCOURAGE_SUCCESS_OPCODES},
        {"DISCOURAGE_UNKNOWN_KEY_TYPE", SCRIPT_VERIFY_DISCOURAGE_UNKNOWN_KEY_TYPE},
        {"NO_HASHTYPE_BYTE", SCRIPT_VERIFY_NO_HASHTYPE_BYTE},
        {"RANGEPROOF_HASHTYPE", SCRIPT_VERIFY_RANGEPROOF_HASHTYPE},
        {"SIMPLICITY_LEAVES", SCRIPT_VERIFY_SIMPLICITY_LEAVES},
        {"SIMPLICITY_WEIGHT_X4", SCRIPT_VERIFY_SIMPLICITY_WEIGHT_X4},
        {"BARE_WITNESS_V0", SCRIPT_VERIFY_BARE_WITNESS_V0},
        {"SIMPLICITY_ANNEX_PADDING", SCRIPT_VERIFY_SIMPLICITY_ANNEX_PADDING},
    };
    uint32_t flags = 0;
    // NONE is valid only by itself; inside a list it is an unknown name and throws.
    if (text == "NONE") return 0;
    std::istringstream in(text);
    std::string name;
    while (std::getline(in, name, ',')) {
        const auto it = names.find(name);
        if (it == names.end()) throw std::runtime_error("unknown flag " + name);
        flags |= it->second;
    }
    return flags;
}

// One row of the error table, with the code kept as a plain number.
struct ErrorText {
    uint32_t code;
    std::string name;
    std::string text;
};

/** The rows of script_error_texts.txt: every code 0-89 with its name and message. */
inline const std::vector<ErrorText>& ErrorTable()
{
    static const std::vector<ErrorText> table = [] {
        std::vector<ErrorText> rows;
        // If the file cannot be opened the table stays empty: looking up a name then throws, and
        // looking up a code gives only its number.
        std::ifstream in(std::string(KORVANE_TEST_DATA_DIR) + "/script/script_error_texts.txt");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            // Fields are separated by tabs. With tabs at positions 1 and 3, the code is character
            // 0, the name is the single character at 2, and the message starts at 4.
            const auto t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
            rows.push_back({static_cast<uint32_t>(std::stoul(line.substr(0, t1))), line.substr(t1 + 1, t2 - t1 - 1), line.substr(t2 + 1)});
        }
        return rows;
    }();
    return table;
}

/** "NO_ERROR" or "SCRIPT_ERR_NO_ERROR" to its code. */
inline ScriptError ErrorByName(const std::string& name)
{
    for (const auto& row : ErrorTable()) {
        if (row.name == name || row.name == "SCRIPT_ERR_" + name) return static_cast<ScriptError>(row.code);
    }
    throw std::runtime_error("unknown error name " + name);
}

// Meant for failure messages, so an unknown code gives a readable text instead of an exception.
inline std::string ErrorName(ScriptError code)
{
    for (const auto& row : ErrorTable()) {
        if (row.code == code) return row.name;
    }
    return "code " + std::to_string(code);
}

/** A fixed internal key: the generator's x coordinate. */
inline Bytes InternalKey() { return Hex("79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"); }

/** A taproot output committing to one leaf under internal, with the path
 *  nodes given; the control block proves it. */
struct TapLeafSpend {
    // The tweaked output key, x coordinate only, as it goes into the output script.
    Bytes program;
    // Leaf version with the parity bit, then the internal key, then the path nodes.
    Bytes control;
};

inline TapLeafSpend MakeTapLeaf(const Bytes& internal, uint8_t leaf_version, const CScript& leaf, const std::vector<Bytes>& nodes = {})
{
    TapLeafSpend spend;
    // The parity bit is not known yet. The block is assembled without it because the root is
    // computed from the path nodes stored here.
    spend.control.push_back(leaf_version);
    spend.control.insert(spend.control.end(), internal.begin(), internal.end());
    for (const auto& n : nodes) spend.control.insert(spend.control.end(), n.begin(), n.end());
    const uint256 root = TapMerkleRoot(spend.control, TapLeafHash(leaf_version, leaf));
    // The tweak commits to the internal key and the root together, so changing the leaf or a node
    // gives another output key.
    const auto tweaked = CSchnorrPubKey(internal).CreateTapTweak(&root);
    if (!tweaked) throw std::runtime_error("tweak failed");
    spend.program.assign(tweaked->first.begin(), tweaked->first.end());
    // The low bit records whether the output key's y coordinate is odd, so `leaf_version` must be
    // even: 0xc0 becomes 0xc1 for an odd key.
    spend.control[0] = leaf_version | (tweaked->second ? 1 : 0);
    return spend;
}

// The length is not checked, which lets tests build programs that are not 32 bytes long.
inline CScript WitnessV1(const Bytes& program)
{
    CScript s;
    s << OP_1 << program;
    return s;
}

/** One transaction spending one output, with its precomputed digest data;
 *  the checker reads it. */
struct SpendingTx {
    CMutableTransaction mtx;
    // Built from `mtx` once that is complete. Checkers receive this raw pointer, so the SpendingTx
    // must outlive them.
    std::unique_ptr<CTransaction> tx;
    PrecomputedSighashData txdata;
    CBlindableValue amount;

    // The spent output carries `value` and `spent_script`; the single new output pays 1000 less,
    // for example 99000 from the default 100000.
    SpendingTx(const CScript& spent_script, CAmount value = 100000, const CWitnessStack& witness = {})
        : amount(value)
    {
        mtx.nVersion = 2;
        mtx.nLockTime = 0;
        uint256 prev;
        prev.data()[0] = 0x11;
        // This sequence is one below final, so lock time checks stay active, while its top bit
        // switches relative lock time off.
        mtx.vin.emplace_back(prev, 0, CScript(), 0xfffffffe);
        uint256 asset_id;
        asset_id.data()[0] = 0x22;
        mtx.vout.emplace_back(CBlindableAsset(CAsset(asset_id)), CBlindableValue(value - 1000), CScript() << OP_TRUE);
        // Witness entries are matched to inputs by position, so there must be one for the single
        // input.
        mtx.witness.vtxinwit.resize(1);
        mtx.witness.vtxinwit[0].scriptWitness = witness;
        // The transaction is made from `mtx` as it stands, so the witness has to be in place
        // before this point.
        tx = std::make_unique<CTransaction>(mtx);
        std::vector<CTxOut> spent{CTxOut(CBlindableAsset(CAsset(asset_id)), amount, spent_script)};
        uint256 genesis;
        genesis.data()[0] = 0x33;
        // The digest data needs the finished transaction and one spent output per input, in input
        // order.
        txdata.Init(*tx, std::move(spent), genesis);
    }

    // The checker is bound to input 0 and its amount. `mdb` selects what happens when digest data
    // is missing.
    TransactionSignatureChecker Checker(MissingDataBehavior mdb = MissingDataBehavior::FAIL) const
    {
        return TransactionSignatureChecker(tx.get(), 0, amount, txdata, mdb);
    }
    /** A checker with no precomputed data, told to fail when it needs it. */
    TransactionSignatureChecker CheckerWithoutData() const { return TransactionSignatureChecker(tx.get(), 0, amount, MissingDataBehavior::FAIL); }
};

} // namespace script_test

#endif // KORVANE_TEST_SCRIPT_SCRIPT_TEST_UTIL_H
