/*
 * Renders amounts, scripts and whole transactions as text and JSON. TransactionToJson drives most
 * of it: it writes sizes, inputs, outputs and fees in a fixed key order, handing amounts to
 * AmountToJson and output scripts to ScriptPubKeyToJson, which writes the script and, for a
 * peg-out, the parent-chain script inside it. Blinded amounts appear as commitments, with the
 * range read from the proof header where there is one. The chain mode and chain parameters decide
 * whether the asset, fee and discount keys appear.
 */
#include <core_io.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <issuance.h>
#include <primitives/chainmode.h>
#include <primitives/coin.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/descriptor.h>
#include <script/destination_io.h>
#include <script/interpreter.h>
#include <script/script.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <serialize.h>
#include <streams.h>
#include <supervision.h>
#include <tinyformat.h>
#include <undo.h>
#include <util/check.h>
#include <util/overflow.h>
#include <util/strencodings.h>

#include <secp256k1.h>
#include <secp256k1_rangeproof.h>

#include <cassert>
#include <limits>
#include <map>

namespace {

// Bytes missing here, such as 0x00 or those with the range-proof bit 0x40, have no display name,
// and a signature ending in one is printed as plain hex.
const std::map<unsigned char, std::string> SIGHASH_NAMES{
    {0x01, "ALL"}, {0x81, "ALL|ANYONECANPAY"}, {0x02, "NONE"},
    {0x82, "NONE|ANYONECANPAY"}, {0x03, "SINGLE"}, {0x83, "SINGLE|ANYONECANPAY"},
};

/** Reads range-proof headers only. */
class BlindContext
{
public:
    BlindContext() : m_ctx{secp256k1_context_create(SECP256K1_CONTEXT_NONE)} { assert(m_ctx != nullptr); }
    ~BlindContext() { secp256k1_context_destroy(m_ctx); }
    const secp256k1_context* get() const { return m_ctx; }

private:
    secp256k1_context* m_ctx;
};
// The one instance, created at start-up and destroyed at exit. It is only read after construction,
// so concurrent calls can share it.
const BlindContext g_blind_context;

std::string Hex(const std::vector<unsigned char>& bytes) { return ToHexString(bytes); }

// Size of a length prefix: 252 fits in one byte, while 253 needs a marker byte and two more.
uint64_t CompactSizeBytes(uint64_t n) { return n < 253 ? 1 : n <= 0xffff ? 3 : n <= 0xffffffff ? 5 : 9; }

template <size_t N, uint8_t A, uint8_t B>
bool IsCommitmentBytes(const std::vector<unsigned char>& v)
{
    // The size is tested first, so the first byte is never read from an empty vector.
    return v.size() == N && (v[0] == A || v[0] == B);
}

void AddBlindableAmount(UniValue& out, const std::string& explicit_key, const std::string& commitment_key,
                        const CBlindableValue& value)
{
    // A value that is neither explicit nor a commitment adds no key at all.
    if (value.IsExplicit()) {
        out.pushKV(explicit_key, AmountToJson(value.GetAmount()));
    } else if (value.IsCommitment()) {
        out.pushKV(commitment_key, Hex(value.vchCommitment));
    }
}

} // namespace

UniValue AmountToJson(CAmount amount)
{
    const bool negative = amount < 0;
    // Division truncates toward zero, so a negative amount gives two parts that are zero or
    // negative. They are negated after the split because negating the smallest 64-bit amount
    // itself would overflow. For -150000000 the parts are -1 and -50000000, printed as
    // "-1.50000000".
    int64_t quotient = amount / 100000000;
    int64_t remainder = amount % 100000000;
    if (negative) {
        quotient = -quotient;
        remainder = -remainder;
    }
    // "[-]<quotient>.<8 digits>", written by hand: listings format an amount
    // per entry, and a formatting stream costs more than the rest of it.
    char text[32];
    // The digits are produced lowest first, so the buffer is filled from its end. The longest text
    // takes 21 characters: a sign, 11 digits, the point and 8 digits.
    char* end = text + sizeof(text);
    char* p = end;
    for (int i = 0; i < 8; ++i, remainder /= 10) *--p = char('0' + remainder % 10);
    *--p = '.';
    // The body runs at least once, so amounts below one coin keep a leading zero: 5 gives
    // "0.00000005".
    do {
        *--p = char('0' + quotient % 10);
        quotient /= 10;
    } while (quotient > 0);
    if (negative) *--p = '-';
    // The text is stored as a JSON number as it stands, keeping all eight decimals.
    return UniValue(UniValue::VNUM, std::string(p, end));
}

std::string SighashTypeToName(unsigned char hash_type)
{
    auto it = SIGHASH_NAMES.find(hash_type);
    return it == SIGHASH_NAMES.end() ? "" : it->second;
}

std::string ScriptToAsmString(const CScript& script, bool attempt_sighash_decode)
{
    std::string out;
    // Pushes in a script that cannot be spent are plain data, so the signature decoding below is
    // skipped for them even if one happens to look like a signature.
    const bool unspendable = (!script.empty() && script[0] == OP_RETURN) || script.size() > MAX_SCRIPT_SIZE ||
                             (script.empty() && g_con_quillonmode);
    ScriptOpcode opcode;
    std::vector<unsigned char> data;
    CScript::const_iterator pc = script.begin();
    while (pc < script.end()) {
        if (!out.empty()) out += " ";
        // A failed read ends the listing, but the opcodes already decoded stay in the text before
        // the marker.
        if (!script.GetOp(pc, opcode, data)) {
            out += "[error]";
            return out;
        }
        // Opcodes up to OP_PUSHDATA4, OP_0 included, are pushes and go on to be printed by their
        // data.
        if (opcode > OP_PUSHDATA4) {
            out += GetOpName(opcode);
            continue;
        }
        // Short pushes are shown as signed numbers, so the bytes themselves are not visible in
        // this form.
        if (data.size() <= 4) {
            out += tinyformat::format("%d", CScriptInteger(data, false).GetInt32());
            continue;
        }
        if (attempt_sighash_decode && !unspendable) {
            ScriptError error;
            std::string name;
            // The last byte of a signature is its hash type. When the form is valid and the type
            // has a name, that byte is cut from the hex and shown as the name, so a final 0x01
            // becomes "[ALL]". Otherwise the whole push is printed as hex below.
            if (CheckSignatureForm(data, SCRIPT_VERIFY_STRICT_ENCODING, &error) &&
                !(name = SighashTypeToName(data.back())).empty()) {
                out += Hex(std::vector<unsigned char>(data.begin(), data.end() - 1)) + "[" + name + "]";
                continue;
            }
        }
        out += Hex(data);
    }
    return out;
}

std::string ScriptToShortString(const CScript& script)
{
    std::string out;
    CScript::const_iterator pc = script.begin();
    ScriptOpcode opcode;
    std::vector<unsigned char> data;
    while (pc < script.end()) {
        // Marks where this operation begins, so that its raw bytes can be printed after GetOp has
        // moved pc past it.
        const CScript::const_iterator start = pc;
        if (!script.GetOp(pc, opcode, data)) {
            // The unreadable rest is kept as one raw hex word instead of being dropped, and
            // nothing can follow it.
            out += tinyformat::format("0x%x ", Hex(std::vector<unsigned char>(start, script.end())));
            break;
        }
        if (opcode == OP_0) {
            out += "0 ";
            continue;
        }
        if (opcode == OP_1NEGATE || (opcode >= OP_1 && opcode <= OP_16)) {
            // Subtracting 80 (0x50) recovers the number: OP_1NEGATE (0x4f) gives -1 and OP_16
            // (0x60) gives 16.
            out += tinyformat::format("%i ", int(opcode) - 80);
            continue;
        }
        if (opcode >= OP_NOP && opcode <= OP_NOP10) {
            const std::string name = GetOpName(opcode);
            // An opcode whose name lacks the prefix falls through and is printed as raw hex.
            if (name.rfind("OP_", 0) == 0) {
                out += name.substr(3) + " ";
                continue;
            }
        }
        if (!data.empty()) {
            // pc now stands just after the data, so stepping back by its size finds where it
            // starts. The bytes before that are the opcode and any length bytes: a 300-byte push
            // prints 0x4d2c01, then the data.
            const CScript::const_iterator data_start = pc - long(data.size());
            out += tinyformat::format("0x%x 0x%x ", Hex(std::vector<unsigned char>(start, data_start)), Hex(data));
        } else {
            // Opcodes without a printable name land here, as do pushes of no bytes written in a
            // longer form, such as OP_PUSHDATA1 with length zero.
            out += tinyformat::format("0x%x ", Hex(std::vector<unsigned char>(start, pc)));
        }
    }
    // Each item was written with a blank after it; the last one is removed.
    if (!out.empty()) out.pop_back();
    return out;
}

void ScriptToJson(const CScript& script, UniValue& out, bool include_hex, bool include_address, bool pegout_prefix)
{
    const std::string prefix = pegout_prefix ? "pegout_" : "";
    out.pushKV(prefix + "asm", ScriptToAsmString(script));
    if (include_address) {
        out.pushKV(prefix + "desc", InferDescriptorFromScript(script, g_empty_signing_provider)->ToString());
    }
    if (include_hex) out.pushKV(prefix + "hex", Hex(std::vector<unsigned char>(script.begin(), script.end())));
    std::vector<std::vector<unsigned char>> solutions;
    const TxoutType type = Solver(script, solutions);
    CTxDestination dest;
    // A bare public-key script gets no address even when a destination can be extracted, since
    // that address would stand for a different script.
    if (include_address && ExtractDestination(script, dest) && type != TxoutType::PUBKEY) {
        // A peg-out's inner script pays on the parent chain, so its address uses that chain's
        // encoding.
        out.pushKV(prefix + "address", pegout_prefix ? EncodeParentDestination(dest) : EncodeDestination(dest));
    }
    out.pushKV(prefix + "type", GetTxnOutputType(type));
}

void ScriptPubKeyToJson(const CScript& script, UniValue& out, bool include_hex, bool include_address)
{
    ScriptToJson(script, out, include_hex, include_address, false);
    uint256 genesis_hash;
    CScript parent_script;
    // The call also fills in the parent chain's genesis hash and the script to pay there. Both
    // scripts are written into the same object, and without the prefix the second set of keys
    // would collide with the first.
    if (script.IsPegoutScript(genesis_hash, parent_script)) {
        out.pushKV("pegout_chain", genesis_hash.GetHex());
        ScriptToJson(parent_script, out, include_hex, include_address, true);
    }
}

UniValue WitnessStackToJson(const std::vector<std::vector<unsigned char>>& stack)
{
    UniValue out(UniValue::VARR);
    for (const auto& item : stack) out.push_back(Hex(item));
    return out;
}

int64_t DiscountedTransactionWeight(const CTransaction& tx)
{
    // Bytes outside the witness are in both sizes and count four times; witness bytes count once.
    int64_t weight = 3 * int64_t(GetSerializeSize(tx, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS)) +
                     int64_t(GetSerializeSize(tx, NET_PROTOCOL_VERSION));
    for (size_t i = 0; i < tx.vout.size(); ++i) {
        if (i < tx.witness.vtxoutwit.size()) {
            const auto& w = tx.witness.vtxoutwit[i];
            const int64_t witness_size = int64_t(CompactSizeBytes(w.vchSurjectionproof.size()) + w.vchSurjectionproof.size() +
                                                 CompactSizeBytes(w.vchRangeproof.size()) + w.vchRangeproof.size());
            assert(witness_size >= 2);
            // Two empty proofs still take one length byte each, so all but two bytes are taken
            // off, as if the output had no proofs. Proofs of 67 and 4174 bytes occupy 1 + 67 + 3 +
            // 4174 = 4245 bytes, and 4243 come off.
            weight -= witness_size - 2;
        }
        // Commitments lie outside the witness, where a byte weighs four: the amount's discount
        // equals 24 such bytes and the nonce's 32. Explicit or empty fields do not match the test
        // and get no discount.
        if (IsCommitmentBytes<33, 0x08, 0x09>(tx.vout[i].nValue.vchCommitment)) weight -= 96;
        if (IsCommitmentBytes<33, 0x02, 0x03>(tx.vout[i].nNonce.vchCommitment)) weight -= 128;
    }
    assert(weight > 0);
    return weight;
}

std::string TransactionToHex(const CTransaction& tx, int serialize_flags)
{
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION | serialize_flags);
    stream << tx;
    return ToHexString(std::span<const std::byte>(stream.data(), stream.size()));
}

void TransactionToJson(const CTransaction& tx, const uint256& block_hash, UniValue& entry, bool include_hex,
                       int serialize_flags, const CTxUndo* undo, TransactionJsonDetail detail)
{
    entry.pushKV("txid", tx.GetHash().GetHex());
    entry.pushKV("hash", tx.GetFullHash().GetHex());
    if (g_con_quillonmode) {
        entry.pushKV("wtxid", tx.GetFullHash().GetHex());
        entry.pushKV("withash", tx.GetWitnessRootHash().GetHex());
    }
    const int64_t size_with = int64_t(GetSerializeSize(tx, NET_PROTOCOL_VERSION));
    const int64_t size_without = int64_t(GetSerializeSize(tx, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS));
    // With 200 bytes without the witness and 300 with it, the weight is 900 and the virtual size
    // 225.
    const int64_t weight = 3 * size_without + size_with;
    entry.pushKV("version", uint32_t(tx.nVersion));
    entry.pushKV("size", int32_t(size_with));
    // Adding 3 rounds the division up, so a weight of 561 gives 141 where 560 gives 140.
    entry.pushKV("vsize", (weight + 3) / 4);
    entry.pushKV("weight", weight);
    if (Params().GetAcceptDiscountCT()) {
        const int64_t discount_weight = DiscountedTransactionWeight(tx);
        const int64_t discount_vsize = (discount_weight + 3) / 4;
        assert(discount_vsize > 0);
        entry.pushKV("discountvsize", discount_vsize);
        entry.pushKV("discountweight", discount_weight);
    }
    entry.pushKV("locktime", uint32_t(tx.nLockTime));

    UniValue vin(UniValue::VARR);
    const bool coinbase = tx.IsCoinBase();
    for (size_t i = 0; i < tx.vin.size(); ++i) {
        const CTxIn& txin = tx.vin[i];
        UniValue in(UniValue::VOBJ);
        if (coinbase) {
            // A coinbase spends no output, so its script bytes replace the outpoint and script
            // keys.
            in.pushKV("coinbase", Hex(std::vector<unsigned char>(txin.scriptSig.begin(), txin.scriptSig.end())));
        } else {
            in.pushKV("txid", txin.prevout.hash.GetHex());
            in.pushKV("vout", uint32_t(txin.prevout.n));
            UniValue script_sig(UniValue::VOBJ);
            script_sig.pushKV("asm", ScriptToAsmString(txin.scriptSig, true));
            script_sig.pushKV("hex", Hex(std::vector<unsigned char>(txin.scriptSig.begin(), txin.scriptSig.end())));
            in.pushKV("scriptSig", std::move(script_sig));
            in.pushKV("is_pegin", txin.m_is_pegin);
        }
        // Undo entries are matched to inputs by position. An input beyond the end of the undo data
        // is listed without its prevout.
        if (undo && detail == TransactionJsonDetail::SHOW_DETAILS_AND_PREVOUT && i < undo->vprevout.size()) {
            const Coin& spent = undo->vprevout[i];
            UniValue prevout(UniValue::VOBJ);
            prevout.pushKV("generated", bool(spent.fCoinBase));
            prevout.pushKV("height", uint32_t(spent.nHeight));
            if (spent.out.nValue.IsExplicit()) {
                prevout.pushKV("value", AmountToJson(spent.out.nValue.GetAmount()));
            } else {
                prevout.pushKV("value", "<confidential>");
            }
            UniValue script(UniValue::VOBJ);
            ScriptPubKeyToJson(spent.out.scriptPubKey, script, true, true);
            prevout.pushKV("scriptPubKey", std::move(script));
            in.pushKV("prevout", std::move(prevout));
        }
        in.pushKV("sequence", uint32_t(txin.nSequence));
        // The witness list may be shorter than the input list, so the index is checked before use;
        // empty stacks add no key.
        if (i < tx.witness.vtxinwit.size()) {
            const CInputWitness& w = tx.witness.vtxinwit[i];
            if (!w.scriptWitness.stack.empty()) in.pushKV("txinwitness", WitnessStackToJson(w.scriptWitness.stack));
            if (!w.m_pegin_witness.stack.empty()) in.pushKV("pegin_witness", WitnessStackToJson(w.m_pegin_witness.stack));
        }
        if (!txin.assetIssuance.IsNull()) {
            const CAssetIssuance& issuance = txin.assetIssuance;
            UniValue iss(UniValue::VOBJ);
            iss.pushKV("assetBlindingNonce", issuance.assetBlindingNonce.GetHex());
            // A non-null blinding nonce marks a reissuance. Its entropy field then already holds
            // the asset's final entropy, while in a new issuance that field is just one
            // ingredient, combined with the spent outpoint.
            const bool reissuance = !issuance.assetBlindingNonce.IsNull();
            uint256 entropy;
            if (reissuance) {
                entropy = issuance.assetEntropy;
            } else if (g_supervised_assets_height > 0) {
                // A new issuance the same transaction declares supervised
                // creates the supervised asset, not the plain one.
                entropy = GetSupervisedIssuanceEntropy(tx, i);
            } else {
                GenerateAssetEntropy(entropy, txin.prevout, issuance.assetEntropy);
            }
            iss.pushKV("assetEntropy", entropy.GetHex());
            iss.pushKV("isreissuance", reissuance);
            // The token's id depends on whether the issued amount was blinded. A reissuance does
            // not tell that about the original issuance, so no token is listed for it.
            if (!reissuance) {
                CAsset token;
                CalculateReissuanceToken(token, entropy, issuance.nAmount.IsCommitment());
                iss.pushKV("token", token.id.GetHex());
            }
            CAsset asset;
            CalculateAsset(asset, entropy);
            iss.pushKV("asset", asset.id.GetHex());
            AddBlindableAmount(iss, "assetamount", "assetamountcommitment", issuance.nAmount);
            iss.pushKV("denomination", int(issuance.denomination));
            AddBlindableAmount(iss, "tokenamount", "tokenamountcommitment", issuance.nInflationKeys);
            in.pushKV("issuance", std::move(iss));
        }
        vin.push_back(std::move(in));
    }
    entry.pushKV("vin", std::move(vin));

    UniValue vout(UniValue::VARR);
    std::map<CAsset, CAmount> fees;
    for (size_t i = 0; i < tx.vout.size(); ++i) {
        const CTxOut& txout = tx.vout[i];
        UniValue out(UniValue::VOBJ);
        if (txout.nValue.IsExplicit()) {
            out.pushKV("value", AmountToJson(txout.nValue.GetAmount()));
        } else {
            // Null when the transaction has no witness entry for this output; the uses below test
            // for that.
            const COutputWitness* w = i < tx.witness.vtxoutwit.size() ? &tx.witness.vtxoutwit[i] : nullptr;
            if (w && !w->vchRangeproof.empty()) {
                int exponent = 0, mantissa = 0;
                uint64_t min_value = 0, max_value = 0;
                // This decodes the range stated in the proof's header and does not verify the
                // proof. If the header cannot be read, the range keys are left out and the
                // commitment is still listed.
                if (secp256k1_rangeproof_info(g_blind_context.get(), &exponent, &mantissa, &min_value, &max_value,
                                              w->vchRangeproof.data(), w->vchRangeproof.size())) {
                    // Exponent -1 marks a proof that states its exact value, so the minimum is the
                    // amount itself.
                    if (exponent == -1) {
                        out.pushKV("value", AmountToJson(CAmount(min_value)));
                    } else {
                        out.pushKV("value-minimum", AmountToJson(CAmount(min_value)));
                        out.pushKV("value-maximum", AmountToJson(CAmount(max_value)));
                    }
                    out.pushKV("ct-exponent", exponent);
                    out.pushKV("ct-bits", mantissa);
                }
            }
            if (w && !w->vchSurjectionproof.empty()) out.pushKV("surjectionproof", Hex(w->vchSurjectionproof));
            out.pushKV("valuecommitment", Hex(txout.nValue.vchCommitment));
        }
        if (g_con_quillonmode) {
            if (txout.nAsset.IsExplicit()) {
                out.pushKV("asset", txout.nAsset.GetAsset().id.GetHex());
            } else {
                out.pushKV("assetcommitment", Hex(txout.nAsset.vchCommitment));
            }
            const auto& nonce = txout.nNonce.vchCommitment;
            out.pushKV("commitmentnonce", Hex(nonce));
            // The length must fit the prefix byte before the bytes are handed to CPubKey: 33 for a
            // compressed key, 65 for the others. An empty nonce is reported as not valid, without
            // an error.
            const bool pubkey_shape = (nonce.size() == 33 && (nonce[0] == 0x02 || nonce[0] == 0x03)) ||
                                      (nonce.size() == 65 && (nonce[0] == 0x04 || nonce[0] == 0x06 || nonce[0] == 0x07));
            out.pushKV("commitmentnonce_fully_valid", pubkey_shape && CPubKey(std::span<const unsigned char>(nonce)).IsFullyValid());
        }
        out.pushKV("n", uint32_t(i));
        UniValue script(UniValue::VOBJ);
        ScriptPubKeyToJson(txout.scriptPubKey, script, true, true);
        out.pushKV("scriptPubKey", std::move(script));
        vout.push_back(std::move(out));
        // An output with an empty script and both its amount and asset explicit is a fee. Several
        // fees in one asset are summed, starting from the zero the map inserts.
        if (txout.scriptPubKey.empty() && txout.nValue.IsExplicit() && txout.nAsset.IsExplicit()) {
            CAmount& total = fees[txout.nAsset.GetAsset()];
            total = SaturatingAdd(total, txout.nValue.GetAmount());
        }
    }
    entry.pushKV("vout", std::move(vout));
    if (g_con_quillonmode) {
        UniValue fee(UniValue::VOBJ);
        // The map keeps the assets sorted, so the order of the fee keys does not depend on the
        // order of the outputs.
        for (const auto& [asset, amount] : fees) fee.pushKV(asset.id.GetHex(), AmountToJson(amount));
        entry.pushKV("fee", std::move(fee));
    }
    // A null hash means the caller named no block, and the key is omitted.
    if (!block_hash.IsNull()) entry.pushKV("blockhash", block_hash.GetHex());
    // The flags affect just this hex text; the sizes and witness keys above describe the full
    // transaction regardless.
    if (include_hex) entry.pushKV("hex", TransactionToHex(tx, serialize_flags));
}
