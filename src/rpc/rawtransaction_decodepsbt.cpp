// decodepsbt: every field a partially signed transaction carries, as JSON:
// the global section, one object per input and per output, and the fees its
// fee outputs pay per asset. Reads no chain state; refuses to run outside
// quillon mode before it looks at its argument.
#include <rpc/rawtransaction.h>

#include <base58.h>
#include <blindpsbt.h>
#include <chainparams.h>
#include <confidential_validation.h>
#include <core_io.h>
#include <merkleblock.h>
#include <primitives/chainmode.h>
#include <psbt.h>
#include <rpc/rawtransaction_util.h>
#include <rpc/server.h>
#include <rpc/util.h>
#include <serialize.h>
#include <streams.h>
#include <util/bip32.h>
#include <util/strencodings.h>

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace {

// Sent when the argument does not decode into a container, the one failure this file reports with
// a code of its own.
constexpr int RPC_DESERIALIZATION_ERROR = -22;

// Writes bytes in storage order. For a 256-bit value this differs from GetHex, which reverses
// them: a value whose first byte is 01 and whose others are 00 gives "0100...00" here and
// "00...01" there. Below, transaction ids, asset ids and the genesis hash go through GetHex, while
// scripts, proofs, commitments, scalars and preimage hashes go through this one. Swapping the two
// changes what clients read without any error.
std::string Hex(std::span<const unsigned char> bytes) { return ToHexString(bytes); }

// Uses the key's own length, so a compressed key gives 66 digits and an uncompressed one 130. An
// invalid key has length zero and would give an empty string, which is why the output fields test
// IsValid first.
std::string PubKeyHex(const CPubKey& key) { return Hex(std::span<const unsigned char>(key.data(), key.size())); }

// Writes obj into a fresh stream and returns all of it as hex. The version also carries
// serialization flags, so the caller decides through it whether a transaction's witness is
// included.
template <typename T>
std::string SerializedHex(const T& obj, int version)
{
    CDataStream stream(SER_NETWORK, version);
    stream << obj;
    return ToHexString(stream.unread());
}

// Gives an array, not an object keyed by identifier, because several entries may share an
// identifier and differ in subtype or key. The identifier is written as hex since its bytes need
// not be printable text. An empty set gives an empty array; the input and output sections avoid
// that by testing first, whereas the global section shows it.
UniValue ProprietaryToJson(const std::set<PSBTProprietary>& entries)
{
    UniValue list(UniValue::VARR);
    for (const PSBTProprietary& entry : entries) {
        UniValue item(UniValue::VOBJ);
        item.pushKV("identifier", Hex(entry.identifier));
        item.pushKV("subtype", entry.subtype);
        item.pushKV("key", Hex(entry.key));
        item.pushKV("value", Hex(entry.value));
        list.push_back(std::move(item));
    }
    return list;
}

// Keeps the records the decoder did not recognize, so that a reader sees them and nothing is
// dropped silently. Map keys are unique and hex encoding is one to one, so no two records end up
// under the same JSON key.
UniValue UnknownToJson(const std::map<std::vector<unsigned char>, std::vector<unsigned char>>& unknown)
{
    UniValue object(UniValue::VOBJ);
    for (const auto& [key, value] : unknown) object.pushKV(Hex(key), Hex(value));
    return object;
}

// Lists one item per public key, in the map's key order and not in the order the records had in
// the container. The fingerprint is printed as stored and is not checked against the key.
UniValue KeyPathsToJson(const std::map<CPubKey, KeyOrigin>& paths)
{
    UniValue list(UniValue::VARR);
    for (const auto& [key, origin] : paths) {
        UniValue item(UniValue::VOBJ);
        item.pushKV("pubkey", PubKeyHex(key));
        item.pushKV("master_fingerprint", Hex(origin.fingerprint));
        item.pushKV("path", WriteHDKeypath(origin.path));
        list.push_back(std::move(item));
    }
    return list;
}

// Describes a script as an object of its own. An address is asked for with scripts that stand in
// an output, namely the spent output's and the described output's. Redeem and witness scripts pass
// false, because they are what an output's hash refers to and are not paid to directly in that
// form.
UniValue ScriptObject(const CScript& script, bool with_address)
{
    UniValue object(UniValue::VOBJ);
    ScriptPubKeyToJson(script, object, /*include_hex=*/true, with_address);
    return object;
}

// Keeps the stack's order and its empty items, which appear as "". Both matter: script execution
// takes witness items by position, so leaving out an empty one would show a different witness.
UniValue StackToJson(const std::vector<std::vector<unsigned char>>& stack)
{
    UniValue list(UniValue::VARR);
    for (const auto& item : stack) list.push_back(Hex(item));
    return list;
}

// Adds one object mapping hash to preimage, or no key at all when the map is empty. It is a
// template because the hash type differs in length between the four kinds. The hashes are in
// storage order, the order in which a script compares them.
template <typename HashT>
void PushPreimages(UniValue& out, const char* key, const std::map<HashT, std::vector<unsigned char>>& preimages)
{
    if (preimages.empty()) return;
    UniValue object(UniValue::VOBJ);
    for (const auto& [hash, preimage] : preimages) object.pushKV(Hex(std::span<const unsigned char>(hash.begin(), hash.size())), Hex(preimage));
    out.pushKV(key, std::move(object));
}

// Wording for inputs. A mismatch is an error here: the spent output exists already, so proofs
// beside an unblinded one have nothing to prove. The empty text for OK is not shown, as the caller
// adds a status only for other results.
const char* InputStatusText(ProofCheckStatus status)
{
    switch (status) {
    case ProofCheckStatus::OK: return "";
    case ProofCheckStatus::BLINDING_MISMATCH: return "ERROR: Proofs provided for unblinded input";
    case ProofCheckStatus::MISSING_VALUE_PROOF: return "WARNING: has confidential and explicit values but no proof connecting them";
    case ProofCheckStatus::MISSING_ASSET_PROOF: return "WARNING: has confidential and explicit assets but no proof connecting them";
    case ProofCheckStatus::INVALID_VALUE_PROOF: return "ERROR: has invalid value proof, the value may be a lie!";
    case ProofCheckStatus::INVALID_ASSET_PROOF: return "ERROR: has invalid asset proof, the asset may be a lie!";
    }
    return "";
}

// For an output the mismatch means work still to be done, not an error, so that one text is
// replaced. The other texts are shared with the inputs, and a change to them above changes both
// sections.
const char* OutputStatusText(ProofCheckStatus status)
{
    if (status == ProofCheckStatus::BLINDING_MISMATCH) return "needs blinding";
    return InputStatusText(status);
}

// Builds the object of one input, leaving out each field that is not set. How "set" is tested
// depends on the type: optionals by holding a value, hashes and commitments by IsNull, scripts and
// proofs by being non-empty. A new field needs the test that fits its type, since testing an
// optional number for non-zero would hide a legitimate 0.
UniValue InputToJson(const PSBTInput& input, uint32_t psbt_version)
{
    UniValue in(UniValue::VOBJ);
    if (!input.witness_utxo.IsNull()) {
        const CTxOut& txout = input.witness_utxo;
        UniValue utxo(UniValue::VOBJ);
        // Value and asset are tested separately because each can be explicit or committed on its
        // own. The key name tells which form follows, so an output with an open asset and a hidden
        // value shows "asset" beside "amountcommitment".
        if (txout.nValue.IsExplicit()) {
            utxo.pushKV("amount", AmountToJson(txout.nValue.GetAmount()));
        } else {
            utxo.pushKV("amountcommitment", Hex(txout.nValue.vchCommitment));
        }
        if (txout.nAsset.IsExplicit()) {
            utxo.pushKV("asset", txout.nAsset.GetAsset().GetHex());
        } else {
            utxo.pushKV("assetcommitment", Hex(txout.nAsset.vchCommitment));
        }
        utxo.pushKV("scriptPubKey", ScriptObject(txout.scriptPubKey, /*with_address=*/true));
        in.pushKV("witness_utxo", std::move(utxo));
    }
    if (input.non_witness_utxo) {
        UniValue tx(UniValue::VOBJ);
        TransactionToJson(*input.non_witness_utxo, uint256(), tx, /*include_hex=*/false);
        in.pushKV("non_witness_utxo", std::move(tx));
    }
    if (!input.partial_sigs.empty()) {
        UniValue sigs(UniValue::VOBJ);
        // The map is indexed by a key id, but the signature is printed under the full public key
        // kept in the entry, which is what a verifier needs.
        for (const auto& [id, entry] : input.partial_sigs) sigs.pushKV(PubKeyHex(entry.first), Hex(entry.second));
        in.pushKV("partial_signatures", std::move(sigs));
    }
    if (input.sighash_type) in.pushKV("sighash", SighashTypeToName(static_cast<unsigned char>(*input.sighash_type & 0xff)));
    if (!input.redeem_script.empty()) in.pushKV("redeem_script", ScriptObject(input.redeem_script, false));
    if (!input.witness_script.empty()) in.pushKV("witness_script", ScriptObject(input.witness_script, false));
    if (!input.hd_keypaths.empty()) in.pushKV("bip32_derivs", KeyPathsToJson(input.hd_keypaths));
    if (!input.final_script_sig.empty()) {
        UniValue sig(UniValue::VOBJ);
        // With sighash decoding on, an element that looks like a signature is shown with its
        // sighash type spelled out; the hex below keeps the exact bytes.
        sig.pushKV("asm", ScriptToAsmString(input.final_script_sig, /*attempt_sighash_decode=*/true));
        sig.pushKV("hex", Hex(input.final_script_sig));
        in.pushKV("final_scriptSig", std::move(sig));
    }
    if (!input.final_script_witness.stack.empty()) in.pushKV("final_scriptwitness", StackToJson(input.final_script_witness.stack));
    // In version 2 each input carries its own outpoint, sequence and lock times. The older form
    // holds such data in the unsigned transaction, which the handler prints under "tx", so they
    // are not looked for here.
    if (psbt_version == 2) {
        if (!input.prev_txid.IsNull()) in.pushKV("previous_txid", input.prev_txid.GetHex());
        // Tests the optional and not the number: index 0 is a common outpoint and must be printed.
        if (input.prev_out) in.pushKV("previous_vout", uint64_t(*input.prev_out));
        if (input.sequence) in.pushKV("sequence", uint64_t(*input.sequence));
        if (input.time_locktime) in.pushKV("time_locktime", uint64_t(*input.time_locktime));
        if (input.height_locktime) in.pushKV("height_locktime", uint64_t(*input.height_locktime));
    }
    // An issuance amount may be present openly, as a commitment, or as both with a proof joining
    // them, so the forms are printed side by side and none excludes another. The same holds for
    // the inflation keys below, which appear under the name "reissuance amount".
    if (input.m_issuance_value) in.pushKV("issuance_value", AmountToJson(*input.m_issuance_value));
    if (!input.m_issuance_value_commitment.IsNull()) in.pushKV("issuance_value_commitment", Hex(input.m_issuance_value_commitment.vchCommitment));
    if (!input.m_issuance_value_rangeproof.empty()) in.pushKV("issuance_value_rangeproof", Hex(input.m_issuance_value_rangeproof));
    if (!input.m_blind_issuance_value_proof.empty()) in.pushKV("blind_issuance_value_proof", Hex(input.m_blind_issuance_value_proof));
    if (input.m_issuance_inflation_keys) in.pushKV("issuance_reissuance_amount", AmountToJson(*input.m_issuance_inflation_keys));
    if (!input.m_issuance_inflation_keys_commitment.IsNull()) {
        in.pushKV("issuance_reissuance_amount_commitment", Hex(input.m_issuance_inflation_keys_commitment.vchCommitment));
    }
    if (!input.m_issuance_inflation_keys_rangeproof.empty()) {
        in.pushKV("issuance_reissuance_amount_rangeproof", Hex(input.m_issuance_inflation_keys_rangeproof));
    }
    if (!input.m_blind_issuance_inflation_keys_proof.empty()) {
        in.pushKV("blind_reissuance_amount_proof", Hex(input.m_blind_issuance_inflation_keys_proof));
    }
    if (!input.m_issuance_blinding_nonce.IsNull()) in.pushKV("issuance_blinding_nonce", input.m_issuance_blinding_nonce.GetHex());
    if (!input.m_issuance_asset_entropy.IsNull()) in.pushKV("issuance_asset_entropy", input.m_issuance_asset_entropy.GetHex());

    // A peg-in transaction and proof are shown only in the kind the parent
    // chain uses: parent-chain objects under proof of work, this chain's
    // objects under signed blocks.
    const bool parent_pow = Params().GetConsensus().parent_chain_signblockscript.empty();
    // The flag is combined with the protocol version and makes the peg-in transaction serialize
    // without its witness. The proofs below use the plain version.
    const int no_witness = NET_PROTOCOL_VERSION | VERSION_NO_WITNESS;
    if (parent_pow) {
        // Two things can be absent: get_if gives null when the variant holds another kind, and the
        // shared pointer it finds may itself be empty. Both are tested before the double
        // dereference. A transaction of the other chain's kind is therefore skipped without an
        // error.
        if (const auto* tx = std::get_if<Sidechain::Rudezu::SharedTransaction>(&input.m_peg_in_tx); tx && *tx) {
            in.pushKV("pegin_rudezu_tx", SerializedHex(**tx, no_witness));
        }
        // The proof is held in the variant by value, so the kind is the one thing to test.
        if (const auto* proof = std::get_if<ParentMerkleBlock>(&input.m_peg_in_txout_proof)) {
            in.pushKV("pegin_txout_proof", SerializedHex(*proof, NET_PROTOCOL_VERSION));
        }
    } else {
        // The same two keys as in the branch above, so a client finds the data in one place
        // whichever kind of parent chain is configured; only the serialized format differs.
        if (const auto* tx = std::get_if<SharedTransaction>(&input.m_peg_in_tx); tx && *tx) {
            in.pushKV("pegin_rudezu_tx", SerializedHex(**tx, no_witness));
        }
        if (const auto* proof = std::get_if<MerkleBlock>(&input.m_peg_in_txout_proof)) {
            in.pushKV("pegin_txout_proof", SerializedHex(*proof, NET_PROTOCOL_VERSION));
        }
    }
    if (!input.m_peg_in_claim_script.empty()) in.pushKV("pegin_claim_script", Hex(input.m_peg_in_claim_script));
    if (!input.m_peg_in_genesis_hash.IsNull()) in.pushKV("pegin_genesis_hash", input.m_peg_in_genesis_hash.GetHex());
    if (input.m_peg_in_value) in.pushKV("pegin_value", AmountToJson(*input.m_peg_in_value));
    if (!input.m_peg_in_witness.stack.empty()) in.pushKV("pegin_witness", StackToJson(input.m_peg_in_witness.stack));

    if (!input.m_utxo_rangeproof.empty()) in.pushKV("utxo_rangeproof", Hex(input.m_utxo_rangeproof));
    if (input.m_explicit_value) in.pushKV("explicit_value", AmountToJson(*input.m_explicit_value));
    if (!input.m_value_proof.empty()) in.pushKV("value_proof", Hex(input.m_value_proof));
    if (!input.m_explicit_asset.IsNull()) in.pushKV("explicit_asset", input.m_explicit_asset.GetHex());
    if (!input.m_asset_proof.empty()) in.pushKV("asset_proof", Hex(input.m_asset_proof));
    // Three states reach the client: true, false, and no key when the container does not say.
    // Testing the value in place of the optional would merge the last two.
    if (input.m_blinded_issuance) in.pushKV("blinded_issuance", *input.m_blinded_issuance);

    // Checks the explicit value and asset against the commitments by their proofs. The outcome is
    // a remark in the result and does not stop the decoding: the fields above are printed as
    // found, and a missing "status" means the check returned OK.
    const ProofCheckStatus status = CheckInputBlindProofs(input);
    if (status != ProofCheckStatus::OK) in.pushKV("status", InputStatusText(status));

    PushPreimages(in, "ripemd160_preimages", input.ripemd160_preimages);
    PushPreimages(in, "sha256_preimages", input.sha256_preimages);
    PushPreimages(in, "hash160_preimages", input.hash160_preimages);
    PushPreimages(in, "hash256_preimages", input.hash256_preimages);
    if (!input.m_proprietary.empty()) in.pushKV("proprietary", ProprietaryToJson(input.m_proprietary));
    if (!input.unknown.empty()) in.pushKV("unknown", UnknownToJson(input.unknown));
    return in;
}

// The counterpart of InputToJson for one output, with the same rule that unset fields are left out
// and the same three ways of testing for them.
UniValue OutputToJson(const PSBTOutput& output, uint32_t psbt_version)
{
    UniValue out(UniValue::VOBJ);
    if (!output.redeem_script.empty()) out.pushKV("redeem_script", ScriptObject(output.redeem_script, false));
    if (!output.witness_script.empty()) out.pushKV("witness_script", ScriptObject(output.witness_script, false));
    if (!output.hd_keypaths.empty()) out.pushKV("bip32_derivs", KeyPathsToJson(output.hd_keypaths));
    // In version 2 the amount and script belong to the output record; the older form has them in
    // the unsigned transaction shown under "tx".
    if (psbt_version == 2) {
        if (output.amount) out.pushKV("amount", AmountToJson(*output.amount));
        // Tests whether a script was given, not whether it has bytes. A fee output has an empty
        // script, and that has to be visible here, unlike an empty redeem or witness script, which
        // just means none was supplied.
        if (output.script) out.pushKV("script", ScriptObject(*output.script, /*with_address=*/true));
    }
    if (!output.m_value_commitment.IsNull()) out.pushKV("value_commitment", Hex(output.m_value_commitment.vchCommitment));
    if (!output.m_asset_commitment.IsNull()) out.pushKV("asset_commitment", Hex(output.m_asset_commitment.vchCommitment));
    if (!output.m_asset.IsNull()) out.pushKV("asset", output.m_asset.GetHex());
    if (!output.m_value_rangeproof.empty()) out.pushKV("rangeproof", Hex(output.m_value_rangeproof));
    if (!output.m_asset_surjection_proof.empty()) out.pushKV("surjection_proof", Hex(output.m_asset_surjection_proof));
    if (output.m_ecdh_pubkey.IsValid()) out.pushKV("ecdh_pubkey", PubKeyHex(output.m_ecdh_pubkey));
    if (output.m_blinding_pubkey.IsValid()) out.pushKV("blinding_pubkey", PubKeyHex(output.m_blinding_pubkey));
    // An index of 0 names the first input and is printed, since the test is on the optional.
    if (output.m_blinder_index) out.pushKV("blinder_index", uint64_t(*output.m_blinder_index));
    if (!output.m_blind_value_proof.empty()) out.pushKV("blind_value_proof", Hex(output.m_blind_value_proof));
    if (!output.m_blind_asset_proof.empty()) out.pushKV("blind_asset_proof", Hex(output.m_blind_asset_proof));
    // As with inputs, no status means the check returned OK; an output that still waits for its
    // blinder reads "needs blinding".
    const ProofCheckStatus status = CheckOutputBlindProofs(output);
    if (status != ProofCheckStatus::OK) out.pushKV("status", OutputStatusText(status));
    if (!output.m_proprietary.empty()) out.pushKV("proprietary", ProprietaryToJson(output.m_proprietary));
    if (!output.unknown.empty()) out.pushKV("unknown", UnknownToJson(output.unknown));
    return out;
}

/** The explicit fee outputs' totals per asset of the described
 *  transaction. Only its outputs count, so they alone are built into a
 *  transaction: the inputs a container describes may hold outpoints no
 *  transaction can serialize. A version-2 container whose inputs demand both
 *  lock-time kinds describes no transaction; its fees are then read from the
 *  output records, as that transaction would carry them. */
AssetAmountMap PsbtFees(const PartiallySignedTx& psbt)
{
    CMutableTransaction outputs_only;
    // An empty optional means that no transaction could be put together, for example when one
    // input demands a lock time by height and another one by time. Only the outputs are taken
    // over, so the inputs never reach the CTransaction made below.
    if (const std::optional<CMutableTransaction> mtx = psbt.BuildUnsignedTransaction(/*prefer_explicit=*/false)) {
        outputs_only.vout = mtx->vout;
    } else {
        for (const PSBTOutput& output : psbt.outputs) outputs_only.vout.push_back(output.GetTxOut());
    }
    // Amounts in the same asset are added up: fee outputs of 300 and 200 units in one asset give a
    // single entry of 500, while a fee in a second asset gets an entry of its own.
    return GetFeeMap(CTransaction(outputs_only));
}

// Decodes the container once and then prints it from the global section down to the outputs.
// Unlike the input and output objects, the global section shows its xpubs, proprietary, fees and
// unknown entries even when they are empty. Nothing is written back to the container.
UniValue DecodePsbtHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    if (!g_con_quillonmode) throw std::runtime_error("PSBT operations are disabled when not in quillonmode.\n");
    CheckArrayParamTypes(request.m_params, {UniValue::VSTR}, /*allow_null=*/false);
    PartiallySignedTx psbt;
    std::string error;
    if (!PsbtFromBase64(psbt, request.m_params[0].get_str(), error)) {
        throw MakeRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed " + StreamFailureText(error));
    }
    // Read once and handed to each input and output, so that all sections agree on which version's
    // fields to show.
    const uint32_t version = psbt.GetVersion();
    UniValue result(UniValue::VOBJ);
    if (psbt.unsigned_tx) {
        UniValue tx(UniValue::VOBJ);
        TransactionToJson(CTransaction(*psbt.unsigned_tx), uint256(), tx, /*include_hex=*/false);
        result.pushKV("tx", std::move(tx));
    }
    UniValue xpubs(UniValue::VARR);
    // One origin can own several extended keys, so the nested map is flattened: an origin with two
    // keys gives two items that repeat the same fingerprint and path.
    for (const auto& [origin, keys] : psbt.xpubs) {
        for (const CExtendedPubKey& xpub : keys) {
            // The buffer must have exactly the encoded length, because sizeof(code) bytes go into
            // the Base58 text. The version prefix is already among them, so EncodeBase58Check has
            // only the checksum to add and no chain parameter is consulted here.
            unsigned char code[BIP32_EXTKEY_WITH_VERSION_SIZE];
            xpub.EncodeWithVersion(code);
            UniValue item(UniValue::VOBJ);
            item.pushKV("xpub", EncodeBase58Check(std::span<const unsigned char>(code, sizeof(code))));
            item.pushKV("master_fingerprint", Hex(origin.fingerprint));
            item.pushKV("path", WriteHDKeypath(origin.path));
            xpubs.push_back(std::move(item));
        }
    }
    result.pushKV("global_xpubs", std::move(xpubs));
    if (version == 2) {
        if (psbt.tx_version) result.pushKV("tx_version", int64_t(*psbt.tx_version));
        if (psbt.fallback_locktime) result.pushKV("fallback_locktime", uint64_t(*psbt.fallback_locktime));
        // The counts are taken from the decoded records themselves, so they agree with the lengths
        // of the arrays printed below.
        result.pushKV("input_count", uint64_t(psbt.inputs.size()));
        result.pushKV("output_count", uint64_t(psbt.outputs.size()));
        // One byte holds three independent flags. A value of 0x05, for example, has bits 0x01 and
        // 0x04 set and gives inputs true, outputs false and sighash single true. When the
        // container has no such byte, none of the three keys appears, which is different from all
        // three being false.
        if (psbt.tx_modifiable) {
            result.pushKV("inputs_modifiable", (*psbt.tx_modifiable & 0x01) != 0);
            result.pushKV("outputs_modifiable", (*psbt.tx_modifiable & 0x02) != 0);
            result.pushKV("has_sighash_single", (*psbt.tx_modifiable & 0x04) != 0);
        }
    }
    result.pushKV("psbt_version", uint64_t(version));
    if (!psbt.scalar_offsets.empty()) {
        UniValue scalars(UniValue::VARR);
        // Printed through the byte-order-preserving form, not through GetHex, so the digits match
        // the container's bytes.
        for (const uint256& scalar : psbt.scalar_offsets) scalars.push_back(Hex(std::span<const unsigned char>(scalar.begin(), scalar.size())));
        result.pushKV("scalar_offsets", std::move(scalars));
    }
    result.pushKV("proprietary", ProprietaryToJson(psbt.proprietary));
    result.pushKV("fees", AmountMapToJson(PsbtFees(psbt)));
    result.pushKV("unknown", UnknownToJson(psbt.unknown));
    UniValue inputs(UniValue::VARR);
    // Container order is kept, so position i in the array is input i of the described transaction;
    // the outputs below follow the same rule.
    for (const PSBTInput& input : psbt.inputs) inputs.push_back(InputToJson(input, version));
    result.pushKV("inputs", std::move(inputs));
    UniValue outputs(UniValue::VARR);
    for (const PSBTOutput& output : psbt.outputs) outputs.push_back(OutputToJson(output, version));
    result.pushKV("outputs", std::move(outputs));
    return result;
}

} // namespace

// Describes the command and binds it to the handler. Pieces of the result description that occur
// more than once are built first as locals and then placed in the large lists, so an edit to one
// of them shows up everywhere it is used.
RPCHelpMan decodepsbt()
{
    using T = RPCResult::Type;
    // Made a std::string so that the descriptions below can append it to a literal with the plus
    // operator.
    const std::string unit(REFERENCE_FEE_UNIT);
    // Shared by the redeem and witness scripts of inputs and outputs. It lists no address, in line
    // with those scripts being passed to ScriptObject with the address switched off.
    const std::vector<RPCResult> script_entries{
        {T::STR, "asm", "The asm"},
        {T::STR_HEX, "hex", "The hex"},
        {T::STR, "type", "The type, eg 'pubkeyhash'"},
    };
    // Marked optional because inputs and outputs leave the key out when they have no such entries;
    // the global section needs a variant of its own, made further down.
    const RPCResult proprietary{T::OBJ, "proprietary", /*optional=*/true, "The global proprietary map",
        {
            {T::OBJ, "", "",
             {
                 {T::STR_HEX, "identifier", "The hex string for the proprietary identifier"},
                 {T::NUM, "subtype", "The number for the subtype"},
                 {T::STR_HEX, "key", "The hex for the key"},
                 {T::STR_HEX, "value", "The hex for the value"},
             }},
        }};
    // One description serves the four preimage maps of an input, which differ only in the hash
    // function that links key and value.
    const std::vector<RPCResult> preimage{{T::STR, "hash", "The hash and preimage that corresponds to it."}};
    const RPCResult input_entry{T::OBJ, "", "",
        {
            {T::OBJ, "non_witness_utxo", /*optional=*/true, "Decoded network transaction for non-witness UTXOs",
             {{T::ELLIPSIS, "", ""}}},
            {T::OBJ, "witness_utxo", /*optional=*/true, "Transaction output for witness UTXOs",
             {
                 {T::NUM, "amount", "The value in " + unit},
                 {T::OBJ, "scriptPubKey", "",
                  {
                      {T::STR, "asm", "The asm"},
                      {T::STR, "desc", "Inferred descriptor for the output"},
                      {T::STR_HEX, "hex", "The hex"},
                      {T::STR, "type", "The type, eg 'pubkeyhash'"},
                      {T::STR, "address", /*optional=*/true, "The Rudezu address (only if a well-defined address exists)"},
                  }},
             }},
            {T::OBJ_USER_KEYS, "partial_signatures", /*optional=*/true, "",
             {{T::STR, "pubkey", "The public key and signature that corresponds to it."}}},
            {T::STR, "sighash", /*optional=*/true, "The sighash type to be used"},
            {T::OBJ, "redeem_script", /*optional=*/true, "", script_entries},
            {T::OBJ, "witness_script", /*optional=*/true, "", script_entries},
            {T::ARR, "bip32_derivs", /*optional=*/true, "",
             {
                 {T::OBJ, "", "",
                  {
                      {T::STR, "pubkey", "The public key with the derivation path as the value."},
                      {T::STR, "master_fingerprint", "The fingerprint of the master key"},
                      {T::STR, "path", "The path"},
                  }},
             }},
            {T::OBJ, "final_scriptSig", /*optional=*/true, "",
             {
                 {T::STR, "asm", "The asm"},
                 {T::STR, "hex", "The hex"},
             }},
            {T::ARR, "final_scriptwitness", /*optional=*/true, "", {{T::STR_HEX, "", "hex-encoded witness data (if any)"}}},
            {T::STR_HEX, "previous_txid", "TXID of the transaction containing the output being spent by this input."},
            {T::NUM, "previous_vout", "Index of the output being spent"},
            {T::NUM, "sequence", "Sequence number for this inputs"},
            {T::NUM, "time_locktime", "Required time-based locktime for this input"},
            {T::NUM, "height_locktime", "Required height-based locktime for this input"},
            {T::NUM, "issuance_value", "The explicit value of the issuance in this input in " + unit},
            {T::STR_HEX, "issuance_value_commitment", "The commitment of the value of the issuance in this input."},
            {T::STR_HEX, "issuance_value_rangeproof", "The rangeproof for the value commitment of the issuance in this input."},
            {T::STR_HEX, "blind_issuance_value_proof", "Explicit value rangeproof that proves the issuance value commitment matches the value"},
            {T::NUM, "issuance_reissuance_amount", "The explicit amount available for the reissuance output."},
            {T::STR_HEX, "issuance_reissuance_amount_commitment", "The commitment of the reissuance amount."},
            {T::STR_HEX, "issuance_reissuance_amount_rangeproof", "The rangeproof for the amount commitment of the reissuance amount."},
            {T::STR_HEX, "blind_reissuance_amount_proof", "Explicit value rangeproof that proves the reissuance value commitment matches the reissuance value"},
            {T::STR_HEX, "issuance_blinding_nonce", "The blinding nonce for the issuance in this input."},
            {T::STR_HEX, "issuance_asset_entropy", "The asset entropy for the issuance in this input."},
            {T::STR_HEX, "pegin_rudezu_tx", "The tx providing the peg-in in the format of the getrawtransaction RPC"},
            {T::STR_HEX, "pegin_claim_script", "The claim script for the peg-in input"},
            {T::STR_HEX, "pegin_txout_proof", "The tx providing the peg-in input"},
            {T::STR_HEX, "pegin_genesis_hash", "The hash of the genesis block for this peg-in"},
            {T::NUM, "pegin_value", "The value of this peg-in."},
            {T::ARR, "pegin_witness", "", {{T::STR_HEX, "", "hex-encoded witness data (if any)"}}},
            {T::STR_HEX, "utxo_rangeproof", "The rangeproof for the UTXO"},
            {T::NUM, "explicit_value", /*optional=*/true, "The explicit value for this input"},
            {T::STR_HEX, "value_proof", /*optional=*/true, "The explicit value proof for this input"},
            {T::STR_HEX, "explicit_asset", /*optional=*/true, "The explicit asset for this input"},
            {T::STR_HEX, "asset_proof", /*optional=*/true, "The explicit asset proof for this input"},
            {T::BOOL, "blinded_issuance", /*optional=*/true, "Whether the issuance should be blinded prior to signing"},
            {T::OBJ_USER_KEYS, "ripemd160_preimages", /*optional=*/true, "", preimage},
            {T::OBJ_USER_KEYS, "sha256_preimages", /*optional=*/true, "", preimage},
            {T::OBJ_USER_KEYS, "hash160_preimages", /*optional=*/true, "", preimage},
            {T::OBJ_USER_KEYS, "hash256_preimages", /*optional=*/true, "", preimage},
            {T::OBJ_USER_KEYS, "unknown", /*optional=*/true, "The unknown input fields",
             {{T::STR_HEX, "key", "(key-value pair) An unknown key-value pair"}}},
            proprietary,
        }};
    // The description of one element of "outputs", kept apart from the input's because the two
    // share only the script, derivation path, proprietary and unknown parts.
    const RPCResult output_entry{T::OBJ, "", "",
        {
            {T::OBJ, "redeem_script", /*optional=*/true, "", script_entries},
            {T::OBJ, "witness_script", /*optional=*/true, "", script_entries},
            {T::ARR, "bip32_derivs", /*optional=*/true, "",
             {
                 {T::OBJ, "", "",
                  {
                      {T::STR, "pubkey", "The public key this path corresponds to"},
                      {T::STR, "master_fingerprint", "The fingerprint of the master key"},
                      {T::STR, "path", "The path"},
                  }},
             }},
            {T::NUM, "amount", "The amount (nValue) for this output"},
            {T::OBJ, "script", "The output script (scriptPubKey) for this output",
             {{T::ELLIPSIS, "", "The layout is the same as the output of scriptPubKeys in decoderawtransaction."}}},
            {T::STR_HEX, "value_commitment", "The blinded value of the output"},
            {T::STR_HEX, "asset_commiment", "The blinded asset id of the output"},
            {T::STR_HEX, "asset", "The explicit asset for the output"},
            {T::STR_HEX, "rangeproof", "The rangeproof for the output"},
            {T::STR_HEX, "surjection_proof", "The surjection proof for the output"},
            {T::STR_HEX, "ecdh_pubkey", "The ecdh pubkey for the output"},
            {T::STR_HEX, "blinding_pubkey", "The blinding pubkey for the output"},
            {T::STR_HEX, "blind_value_proof", "Explicit value rangeproof that proves the value commitment matches the value"},
            {T::STR_HEX, "blind_asset_proof", "Assert surjection proof that proves the assert commitment matches the asset"},
            {T::STR, "status", "information about how the output has been blinded, if available"},
            {T::OBJ_USER_KEYS, "unknown", /*optional=*/true, "The unknown global fields",
             {{T::STR_HEX, "key", "(key-value pair) An unknown key-value pair"}}},
            proprietary,
        }};
    // A copy, because the original is const and has to stay optional for inputs and outputs. The
    // handler pushes the global entry without testing for emptiness, so here it is described as
    // present in each reply.
    RPCResult global_proprietary = proprietary;
    global_proprietary.m_optional = false;
    return RPCHelpMan{"decodepsbt",
        "\nReturn a JSON object representing the serialized, base64-encoded partially signed Rudezu transaction.\n\n"
        "Note that for Quillon, PSBTs (or PSET) follow the Partially Signed Quillon Transaction specification.\n",
        {
            {"psbt", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The PSBT base64 string"},
        },
        RPCResult{T::OBJ, "", "",
            {
                {T::OBJ, "tx", "The decoded network-serialized unsigned transaction.",
                 {{T::ELLIPSIS, "", "The layout is the same as the output of decoderawtransaction."}}},
                {T::ARR, "global_xpubs", "",
                 {
                     {T::OBJ, "", "",
                      {
                          {T::STR, "xpub", "The extended public key this path corresponds to"},
                          {T::STR_HEX, "master_fingerprint", "The fingerprint of the master key"},
                          {T::STR, "path", "The path"},
                      }},
                 }},
                {T::NUM, "tx_version", "The version number of the unsigned transaction. Not to be confused with PSBT version"},
                {T::NUM, "fallback_locktime", "The locktime to fallback to if no inputs specify a required locktime."},
                {T::NUM, "input_count", "The number of inputs in this psbt"},
                {T::NUM, "output_count", "The number of outputs in this psbt."},
                {T::NUM, "inputs_modifiable", "Whether inputs can be modified"},
                {T::NUM, "outputs_modifiable", "Whether outputs can be modified"},
                {T::ARR, "sighash_single_indexes", "The indexes which have SIGHASH_SINGLE signatures",
                 {{T::NUM, "", "Index of an input with a SIGHASH_SINGLE signature"}}},
                {T::NUM, "psbt_version", "The PSBT version number. Not to be confused with the unsigned transaction version"},
                {T::OBJ_USER_KEYS, "scalar_offsets", "The PSET scalar elements", {{T::STR_HEX, "scalar", "A scalar offset stored in the PSET"}}},
                global_proprietary,
                {T::OBJ_USER_KEYS, "unknown", "The unknown global fields", {{T::STR_HEX, "key", "(key-value pair) An unknown key-value pair"}}},
                {T::ARR, "inputs", "", {input_entry}},
                {T::ARR, "outputs", "", {output_entry}},
                {T::AMOUNT, "fee", /*optional=*/true, "The transaction fee paid if all UTXOs slots in the PSBT have been filled."},
            }},
        RPCExampleText{FormatCliExample("decodepsbt", "\"psbt\"")},
        &DecodePsbtHandler};
}
