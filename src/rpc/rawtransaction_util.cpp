/*
 * Turns JSON descriptions of inputs and outputs into a transaction, attaches peg-in proofs, and
 * reports signing results as JSON. BuildTransactionFromJson works on a local transaction: locktime
 * first, then inputs, with any peg-in added through CreatePegInInputInner, then outputs. Signing
 * is a separate path: ParsePrevTxs fills a coin map and keystore, and SignTransactionToJson checks
 * peg-ins, signs, and hands one shared map of input errors to SigningResultToJson. Bad input is
 * refused by throwing, so a container passed in by the caller keeps whatever was written to it
 * before the throw.
 */
#include <rpc/rawtransaction_util.h>

#include <chain.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <consensus/amount.h>
#include <core_io.h>
#include <block_proof.h>
#include <fedpegscript.h>
#include <merkleblock.h>
#include <primitives/rudezu/transaction.h>
#include <serialize.h>
#include <streams.h>
#include <pegin_witness.h>
#include <primitives/chainmode.h>
#include <primitives/coin.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <util/translation.h>
#include <pos/policy_asset.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <util/rbf.h>
#include <util/strencodings.h>

#include <optional>
#include <set>
#include <string>
#include <utility>

namespace {

constexpr int RPC_INVALID_PARAMETER = -8;
constexpr int RPC_INVALID_ADDRESS_OR_KEY = -5;
constexpr int RPC_TYPE_ERROR_PEGIN = -3;

// Being noreturn, it ends the calling function at the failed check; the lines after a Refuse may
// rely on the refused condition being false.
[[noreturn]] void Refuse(const std::string& message) { throw MakeRPCError(RPC_INVALID_PARAMETER, message); }

/** The first member named key, or null: a repeated input key is read
 *  from its first occurrence. */
const UniValue& FirstMember(const UniValue& object, const std::string& key) { return object[key]; }

// Builds one plain or issuing input. The pegin_ members are not looked at here;
// BuildTransactionFromJson reads them afterwards from the same JSON item.
CTxIn InputFromJson(const UniValue& item, uint32_t locktime, bool replaceable, bool allow_issuance)
{
    const UniValue& input = item.get_obj();
    const uint256 txid = ParseHashField(input, "txid");

    const UniValue& vout_value = FirstMember(input, "vout");
    if (!vout_value.isNum()) Refuse("Invalid parameter, missing vout key");
    // The value has to fit a signed int, so an index above 2147483647 is refused by getInt itself;
    // once negatives are refused too, the cast to uint32_t below cannot change the value.
    const int vout = vout_value.getInt<int>();
    if (vout < 0) Refuse("Invalid parameter, vout cannot be negative");

    // A locktime is ignored by consensus when every input has the final sequence, so a nonzero
    // locktime lowers the default by one. For example, locktime 500 without replaceable gives
    // 0xfffffffe, and locktime 0 gives 0xffffffff.
    uint32_t sequence = replaceable ? REPLACEABLE_NSEQ_MAX
                                    : (locktime ? CTxIn::SEQUENCE_FINAL - 1 : CTxIn::SEQUENCE_FINAL);
    const UniValue& sequence_value = FirstMember(input, "sequence");
    if (sequence_value.isNum()) {
        // Read as 64 bits so that both -1 and 4294967296 arrive intact and fail the range check,
        // instead of wrapping into a valid 32-bit number.
        const int64_t given = sequence_value.getInt<int64_t>();
        if (given < 0 || given > int64_t{CTxIn::SEQUENCE_FINAL}) Refuse("Invalid parameter, sequence number is out of range");
        sequence = static_cast<uint32_t>(given);
    }

    CTxIn in(COutPoint(txid, static_cast<uint32_t>(vout)), CScript(), sequence);

    const UniValue& nonce = FirstMember(input, "asset_blinding_nonce");
    const UniValue& entropy = FirstMember(input, "asset_entropy");
    const UniValue& amount = FirstMember(input, "issuance_amount");
    const UniValue& tokens = FirstMember(input, "issuance_tokens");
    const UniValue& blind = FirstMember(input, "blind_reissuance");
    // The issuance fields are filled only inside this branch. Token amount, nonce and entropy are
    // each optional here and keep their default when absent.
    if (!amount.isNull() && allow_issuance) {
        if (!amount.isNum()) Refuse("issuance_amount is not a number");
        in.assetIssuance.nAmount.SetToAmount(AmountFromJson(amount));
        if (!tokens.isNull()) {
            if (!tokens.isNum()) Refuse("issuance_tokens is not a number");
            in.assetIssuance.nInflationKeys.SetToAmount(AmountFromJson(tokens));
        }
        if (!nonce.isNull()) in.assetIssuance.assetBlindingNonce = ParseHashValue(nonce, "asset_blinding_nonce");
        if (!entropy.isNull()) in.assetIssuance.assetEntropy = ParseHashValue(entropy, "asset_entropy");
    } else if (!nonce.isNull() || !entropy.isNull() || !tokens.isNull() || !blind.isNull()) {
        Refuse("auxiliary issuance arguments provided without issuance amount");
    }
    return in;
}

// Puts the byte 0x01 before the asset's bytes in their stored order, so the text always starts
// with "01". It serves the duplicate-output message.
std::string ExplicitAssetHex(const CAsset& asset)
{
    std::vector<unsigned char> bytes{0x01};
    bytes.insert(bytes.end(), asset.begin(), asset.end());
    return ToHexString(bytes);
}

} // namespace

// BuildTransactionFromJson calls this only when it has no partially-signed output map to carry the
// blinding key.
void SetNonceFromKey(CTxOut& out, const CPubKey& key)
{
    if (!key.IsValid() || key.size() == 0) return;
    const unsigned char head = key[0];
    size_t length = 0;
    if (head == 0x02 || head == 0x03) length = 33;
    if (head == 0x04 || head == 0x06 || head == 0x07) length = 65;
    // A length of 0 means the first byte announced no known key form. The size test keeps the copy
    // below inside the key: a head of 0x02 copies exactly 33 bytes.
    if (length == 0 || key.size() < length) return;
    out.nNonce.vchCommitment.assign(key.begin(), key.begin() + length);
}

namespace {

/** The federation scripts valid for the block after tip; none before the
 *  chain has a tip, so nothing can prove a peg-in then. */
FedpegScriptList FedpegScriptsAfter(const CBlockIndex* tip)
{
    if (!tip) return {};
    return GetValidFedpegScripts(tip, Params().GetConsensus(), /*next_block=*/true);
}

/** Reads one parent transaction of either format. */
void ReadParentTx(CDataStream& stream, Sidechain::Rudezu::SharedTransaction& tx) { Sidechain::Rudezu::MakeParentTransactionRefFromStream(stream, tx); }
// The type of tx selects the overload, which lets PegInFrom make the same call for both parent
// formats.
void ReadParentTx(CDataStream& stream, SharedTransaction& tx) { MakeTransactionRefFromStream(stream, tx); }

// Does the work of CreatePegInInputInner for one pair of transaction and proof types. It decodes
// both byte strings, ties the transaction to the proof's merkle root, finds the claimed output and
// only then writes to mtx. The header itself is not judged here: its hash and target, or the whole
// header, go back to the caller, who must check them before relying on the peg-in.
template <typename SharedTx, typename Proof>
PeginProofHeader PegInFrom(CMutableTransaction& mtx, uint32_t i, const std::vector<CScript>& claim_scripts,
                           const std::vector<unsigned char>& tx_bytes, const std::vector<unsigned char>& proof_bytes, const CBlockIndex* tip)
{
    // Input i is overwritten further down, so existing signing data there would be lost. An index
    // past the end of either vector is fine, because both are grown later.
    if ((i < mtx.vin.size() && !mtx.vin[i].scriptSig.empty()) ||
        (i < mtx.witness.vtxinwit.size() && !mtx.witness.vtxinwit[i].IsNull())) {
        Refuse("Attempting to add a peg-in to an input that already has a scriptSig or witness");
    }
    SharedTx parent_tx;
    try {
        CDataStream stream(tx_bytes, SER_NETWORK, NET_PROTOCOL_VERSION);
        ReadParentTx(stream, parent_tx);
    } catch (const std::exception&) {
        throw MakeRPCError(RPC_TYPE_ERROR_PEGIN, "The included rudezuTx is malformed. Are you sure that is the whole string?");
    }
    Proof proof;
    CDataStream proof_stream(proof_bytes, SER_NETWORK, NET_PROTOCOL_VERSION);
    try {
        proof_stream >> proof;
    } catch (const std::exception&) {
        throw MakeRPCError(RPC_TYPE_ERROR_PEGIN, "The included txoutproof is malformed. Are you sure that is the whole string?");
    }
    // Bytes left over after the proof are refused, so the string must hold one proof and nothing
    // more.
    if (!proof_stream.empty()) Refuse("Invalid tx out proof");
    std::vector<uint256> matched;
    std::vector<uint32_t> positions;
    // Recomputing the root from the partial merkle tree shows that the matched ids belong to this
    // header; it says nothing about whether the header is valid.
    if (proof.txn.ExtractMatchedTxids(matched, positions) != proof.header.hashMerkleRoot) Refuse("Invalid tx out proof");
    // Exactly one matched id, equal to the parent transaction's hash, links the two separately
    // supplied byte strings. A proof that also matches a second transaction is refused.
    if (matched.size() != 1 || matched[0] != parent_tx->GetHash()) Refuse("The txoutproof must contain rudezuTx and only rudezuTx");

    const Consensus::Params& consensus = Params().GetConsensus();
    const FedpegScriptList fedpegscripts = FedpegScriptsAfter(tip);
    CScript witness_script;
    uint32_t n = 0;
    for (const CScript& claim : claim_scripts) {
        // An index inside vout is a hit and any other value is a miss: with two outputs, 1 is a
        // hit and 2 is not. The first claim script that hits wins, and n keeps its output index
        // for the amount and outpoint below.
        n = FindPeginOutputIndex(*parent_tx, claim, fedpegscripts);
        if (n < parent_tx->vout.size()) {
            witness_script = claim;
            break;
        }
    }
    // An empty witness_script marks that no claim matched. The message depends on how many
    // candidates the caller gave: a single one is reported as the given claim_script, otherwise
    // the text speaks of the address.
    if (witness_script.empty()) {
        if (claim_scripts.size() == 1) Refuse("Given claim_script does not match the given Rudezu transaction.");
        Refuse("Failed to find output in rudezuTx to the mainchain_address from getpeginaddress");
    }
    int version = 0;
    std::vector<unsigned char> program;
    if (!witness_script.IsWitnessProgram(version, program) || version != 0) Refuse("Given or recovered script is not a v0 witness program.");

    CAmount value = 0;
    bool explicit_value;
    // The branch is chosen at compile time because the two overloads differ in parameters: a
    // parent in this chain's own format also needs the consensus parameters.
    if constexpr (std::is_same_v<SharedTx, SharedTransaction>) {
        explicit_value = GetAmountFromParentChainPegin(value, *parent_tx, n, consensus);
    } else {
        explicit_value = GetAmountFromParentChainPegin(value, *parent_tx, n);
    }
    if (!explicit_value) Refuse("Amounts to pegin must be explicit and asset must be " + consensus.parent_pegged_asset.GetHex());

    // First write to mtx. The vectors grow only when i lies past their end, so existing inputs and
    // witnesses keep their positions.
    if (mtx.vin.size() <= i) mtx.vin.resize(i + 1);
    // Replaces the whole input, including an outpoint or sequence set earlier. The peg-in flag
    // must therefore be set after this assignment.
    mtx.vin[i] = CTxIn(COutPoint(parent_tx->GetHash(), n), CScript(), CTxIn::SEQUENCE_FINAL);
    mtx.vin[i].m_is_pegin = true;
    if (mtx.witness.vtxinwit.size() <= i) mtx.witness.vtxinwit.resize(i + 1);
    CWitnessStack& witness = mtx.witness.vtxinwit[i].m_pegin_witness;
    witness = CreatePeginWitness(value, consensus.pegged_asset, Params().ParentGenesisBlockHash(), witness_script, parent_tx, proof);

    std::string err;
    // Checks the finished witness against the same script list that was used to find the output.
    // mtx has already been changed by now, so a caller that catches this refusal must not go on
    // using it.
    if (!IsValidPeginWitness(witness, fedpegscripts, mtx.vin[i].prevout, err, /*ask_parent=*/false)) {
        Refuse("Constructed peg-in witness is invalid: " + err);
    }
    PeginProofHeader header;
    // Only the fields for this kind of parent are filled; the others keep their defaults. The
    // caller has to choose its header check by the same rule.
    if constexpr (std::is_same_v<Proof, MerkleBlock>) {
        header.signed_header = proof.header;
    } else {
        header.hash = proof.header.GetHash();
        header.bits = proof.header.nBits;
    }
    return header;
}

} // namespace

PeginProofHeader CreatePegInInputInner(CMutableTransaction& mtx, uint32_t i, const std::vector<CScript>& claim_scripts,
                                       const std::vector<unsigned char>& tx_bytes, const std::vector<unsigned char>& proof_bytes,
                                       const CBlockIndex* tip)
{
    // An empty parent block-signing script means the parent chain uses proof of work.
    // BuildTransactionFromJson tests the same condition to pick the header check, so the two must
    // stay in step.
    if (Params().GetConsensus().parent_chain_signblockscript.empty()) {
        return PegInFrom<Sidechain::Rudezu::SharedTransaction, ParentMerkleBlock>(mtx, i, claim_scripts, tx_bytes, proof_bytes, tip);
    }
    return PegInFrom<SharedTransaction, MerkleBlock>(mtx, i, claim_scripts, tx_bytes, proof_bytes, tip);
}

// Every step adds to a local transaction that is returned only at the end, so a throw leaves the
// caller with no half-built result. psbt_outputs is likewise filled only after all outputs have
// been read.
CMutableTransaction BuildTransactionFromJson(const UniValue& inputs_in, const UniValue& outputs_in, const UniValue& locktime,
                                             bool replaceable, const CBlockIndex* tip, PsbtOutputMap* psbt_outputs,
                                             bool allow_pegin, bool allow_issuance)
{
    if (outputs_in.isNull()) Refuse("Invalid parameter, output argument must be non-null");
    const UniValue empty(UniValue::VARR);
    // Null inputs count as an empty list. The reference may point at the local named empty, which
    // therefore has to live as long as inputs does.
    const UniValue& inputs = inputs_in.isNull() ? empty : inputs_in.get_array();
    const UniValue& outputs = outputs_in.get_array();

    CMutableTransaction mtx;
    // Must come before the inputs, whose default sequence depends on whether the locktime is zero.
    if (!locktime.isNull()) {
        const int64_t lock = locktime.getInt<int64_t>();
        if (lock < 0 || lock > int64_t{0xffffffff}) Refuse("Invalid parameter, locktime out of range");
        mtx.nLockTime = static_cast<uint32_t>(lock);
    }

    mtx.vin.reserve(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        const UniValue& item = inputs[i];
        // Pushed before the peg-in step so that input i already sits at index i, where
        // CreatePegInInputInner expects it.
        mtx.vin.push_back(InputFromJson(item, mtx.nLockTime, replaceable, allow_issuance));
        const bool has_tx = !item["pegin_rudezu_tx"].isNull();
        const bool has_proof = !item["pegin_txout_proof"].isNull();
        const bool has_script = !item["pegin_claim_script"].isNull();
        // The three peg-in members go together: none makes a plain input, all three make a peg-in,
        // and one or two are refused below.
        if (!has_tx && !has_proof && !has_script) continue;
        if (!allow_pegin) Refuse("pegin_ arguments provided but this command does not support peg-ins");
        if (!(has_tx && has_proof && has_script)) Refuse("Some but not all pegin_ arguments provided");
        const UniValue& claim = item["pegin_claim_script"];
        if (!claim.isStr() || !IsHex(claim.get_str())) Refuse("Given claim_script is not hex.");
        const std::vector<unsigned char> claim_bytes = ParseHexBytes(claim.get_str());
        const std::vector<CScript> claim_scripts{CScript(claim_bytes.begin(), claim_bytes.end())};
        const std::vector<unsigned char> proof_bytes = ParseHexBytes(item["pegin_txout_proof"].get_str());
        const std::vector<unsigned char> tx_bytes = ParseHexBytes(item["pegin_rudezu_tx"].get_str());
        const PeginProofHeader header = CreatePegInInputInner(mtx, uint32_t(i), claim_scripts, tx_bytes, proof_bytes, tip);
        const Consensus::Params& consensus = Params().GetConsensus();
        // Completes the proof: the merkle check tied the transaction to the header, and this ties
        // the header to the parent chain's proof of work or block signatures.
        const bool proven = consensus.parent_chain_signblockscript.empty()
                                ? CheckParentProofOfWork(header.hash, header.bits, consensus)
                                : CheckProofSignedParent(header.signed_header, consensus);
        if (!proven) Refuse("Invalid tx out proof");
    }

    // Lives across all output objects, so a second data member is refused even when it names a
    // different asset.
    bool has_data = false;
    std::set<std::pair<CTxDestination, CAsset>> used;
    std::optional<CTxOut> fee_output;
    // Runs parallel to mtx.vout: each push to one needs a push to the other, or the records would
    // be paired with the wrong outputs at the end.
    std::vector<PSBTOutput> records;
    mtx.vout.reserve(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        const UniValue& object = outputs[i].get_obj();
        // Starting values for an object that does not set them: the policy asset, amount zero and
        // an empty script.
        CTxOut out(CBlindableAsset(g_policy_asset), CBlindableValue(0), CScript());
        PSBTOutput record(2);
        CTxDestination destination = CNoDestination();
        std::string address;
        bool is_fee = false;
        const std::vector<std::string>& keys = object.getKeys();
        const std::vector<UniValue>& values = object.getValues();
        // Members apply in the order given, and fee ends the loop. An asset member thus affects a
        // fee output only if it stands before fee.
        for (size_t k = 0; k < keys.size() && !is_fee; ++k) {
            const std::string& key = keys[k];
            const UniValue& value = values[k];
            if (key == "data") {
                if (has_data) Refuse("Invalid parameter, duplicate key: data");
                // getValStr gives the text of a number as well as of a string, so 1234 and "1234"
                // both become the bytes 12 34, and the script is 6a 02 12 34.
                const std::vector<unsigned char> bytes = ParseHexValue(UniValue(value.getValStr()), "Data");
                out.nValue.SetToAmount(0);
                out.scriptPubKey = CScript() << OP_RETURN << bytes;
                has_data = true;
            } else if (key == "vdata") {
                out.scriptPubKey = CScript() << OP_RETURN;
                // Each element becomes its own push after OP_RETURN: ["ab", "cdef"] gives 6a 01 ab
                // 02 cd ef. Unlike data, an element must be a JSON string, since get_str throws
                // otherwise.
                for (const UniValue& element : value.get_array().getValues()) {
                    out.scriptPubKey << ParseHexValue(UniValue(element.get_str()), "Data");
                }
                out.nValue.SetToAmount(0);
            } else if (key == "burn") {
                out.nValue.SetToAmount(AmountFromJson(value));
                out.scriptPubKey = CScript() << OP_RETURN;
            } else if (key == "asset") {
                // May follow the address in the same object, which is why the uniqueness test
                // waits until all members are read.
                out.nAsset.SetToAsset(CAsset(ParseHashField(object, "asset")));
            } else if (key == "blinder_index") {
                record.m_blinder_index = value.getInt<int>();
            } else if (key == "fee") {
                out.nValue.SetToAmount(AmountFromJson(value));
                if (g_con_any_asset_fees && object.exists("fee_asset")) {
                    out.nAsset.SetToAsset(CAsset(ParseHashField(object, "fee_asset")));
                }
                // A fee output is the one with an empty script, so a script set by an earlier
                // member has to go.
                out.scriptPubKey.clear();
                is_fee = true;
            } else {
                // Any key not recognised above is taken as an address, so a misspelt member name
                // ends in the invalid address error.
                destination = DecodeDestination(key);
                if (!IsValidDestination(destination)) {
                    throw MakeRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Rudezu address: " + key);
                }
                address = key;
                out.scriptPubKey = GetScriptForDestination(destination);
                out.nValue.SetToAmount(AmountFromJson(value));
                // Clears a key left by an earlier address in the same object before the new
                // address may set its own.
                record.m_blinding_pubkey = CPubKey();
                if (IsBlindedDestination(destination)) {
                    record.m_blinding_pubkey = GetDestinationBlindingKey(destination);
                    // With an output map the key travels in the record instead, and the nonce is
                    // left alone.
                    if (!psbt_outputs) SetNonceFromKey(out, record.m_blinding_pubkey);
                }
            }
        }
        // Every output takes part, those to no address (data, vdata, burn,
        // fee, an empty object) under the one destination "none": a second
        // such output in the same asset is refused, never merged or dropped
        // (two fee outputs would otherwise leave only the last amount).
        if (!used.emplace(destination, out.nAsset.GetAsset()).second) {
            Refuse("Invalid parameter, duplicated address and asset: " + address + " " + ExplicitAssetHex(out.nAsset.GetAsset()));
        }
        // Held back rather than pushed, so the fee can be placed after all other outputs wherever
        // it stood in the JSON.
        if (is_fee) {
            fee_output = std::move(out);
        } else {
            mtx.vout.push_back(std::move(out));
            records.push_back(std::move(record));
        }
    }
    if (fee_output && fee_output->nValue.GetAmount() > 0) {
        mtx.vout.push_back(std::move(*fee_output));
        // Gives the fee output its own record, keeping records as long as mtx.vout for the loop
        // below.
        records.emplace_back(2);
    }

    if (psbt_outputs) {
        for (size_t i = 0; i < mtx.vout.size(); ++i) psbt_outputs->emplace(mtx.vout[i], records[i]);
    }

    // An explicit sequence can undo the replaceable default, so the finished inputs are tested.
    // One signalling input is enough: a lone input with sequence 4294967295 is refused, but adding
    // a second with the default passes. With no inputs there is nothing to contradict.
    if (replaceable && !mtx.vin.empty()) {
        bool signals = false;
        for (const CTxIn& in : mtx.vin) signals |= in.nSequence <= REPLACEABLE_NSEQ_MAX;
        if (!signals) Refuse("Invalid parameter combination: Sequence number(s) contradict replaceable option");
    }
    return mtx;
}

namespace {

constexpr int RPC_DESERIALIZATION_ERROR = -22;
// Has the same value as RPC_TYPE_ERROR_PEGIN, so a client cannot tell the two apart by code alone.
constexpr int RPC_TYPE_ERROR = -3;

// A null witness means the transaction has no witness entry for this input; the result then still
// has a "witness" member, as an empty array.
UniValue InputErrorToJson(const CTxIn& in, const CInputWitness* witness, const std::string& message)
{
    UniValue entry(UniValue::VOBJ);
    entry.pushKV("txid", in.prevout.hash.GetHex());
    entry.pushKV("vout", uint64_t{in.prevout.n});
    UniValue stack(UniValue::VARR);
    if (witness) {
        for (const auto& item : witness->scriptWitness.stack) stack.push_back(ToHexString(item));
    }
    entry.pushKV("witness", std::move(stack));
    entry.pushKV("scriptSig", ToHexString(std::vector<unsigned char>(in.scriptSig.begin(), in.scriptSig.end())));
    entry.pushKV("sequence", uint64_t{in.nSequence});
    entry.pushKV("error", message);
    return entry;
}

} // namespace

// Entries are handled one at a time and written as they go. If a later entry is refused, the coins
// and scripts of earlier ones stay in coins and keystore.
void ParsePrevTxs(const UniValue& prevtxs, FillableSigningProvider* keystore, std::map<COutPoint, Coin>& coins)
{
    if (prevtxs.isNull()) return;
    for (const UniValue& item : prevtxs.get_array().getValues()) {
        if (!item.isObject()) {
            throw MakeRPCError(RPC_DESERIALIZATION_ERROR, "expected object with {\"txid'\",\"vout\",\"scriptPubKey\"}");
        }
        CheckObjectKeyTypes(item, {{"txid", UniValue::VSTR}, {"vout", UniValue::VNUM}, {"scriptPubKey", UniValue::VSTR}});
        const uint256 txid = ParseHashField(item, "txid");
        const int vout = item["vout"].getInt<int>();
        if (vout < 0) throw MakeRPCError(RPC_DESERIALIZATION_ERROR, "vout cannot be negative");
        const COutPoint outpoint(txid, static_cast<uint32_t>(vout));
        const std::vector<unsigned char> script_bytes = ParseHexField(item, "scriptPubKey");
        const CScript script(script_bytes.begin(), script_bytes.end());

        const auto known = coins.find(outpoint);
        // Only an unspent coin can contradict the entry. A missing or spent one is simply
        // replaced.
        if (known != coins.end() && !known->second.IsSpent() && known->second.out.scriptPubKey != script) {
            throw MakeRPCError(RPC_DESERIALIZATION_ERROR, "Previous output scriptPubKey mismatch:\n" +
                                                              ScriptToAsmString(known->second.out.scriptPubKey) + "\nvs:\n" +
                                                              ScriptToAsmString(script));
        }

        CTxOut out;
        out.scriptPubKey = script;
        out.nValue.SetToAmount(MAX_MONEY);
        // An explicit amount takes precedence: amountcommitment is not looked at when both are
        // present.
        if (item.exists("amount")) {
            out.nValue.SetToAmount(AmountFromJson(item["amount"]));
        } else if (item.exists("amountcommitment")) {
            // Taken as given: a commitment of the wrong size or prefix fails
            // as a script check of the input, never here.
            out.nValue.vchCommitment = ParseHexField(item, "amountcommitment");
            // Without quillon mode a signature commits to the explicit
            // amount only: a committed one cannot be signed for.
            if (!g_con_quillonmode && !out.nValue.IsExplicit()) {
                Refuse("amountcommitment must be an explicit amount when not in quillonmode; give amount");
            }
        }
        // Stored before the script checks below. A second entry for the same outpoint is then
        // compared with the script stored here.
        coins[outpoint] = Coin(std::move(out), 1, false);

        // Only these two script kinds hide another script behind a hash; for the rest there is
        // nothing more to supply.
        if (!keystore || !(script.IsPayToScriptHash() || script.IsPayToWitnessScriptHash())) continue;
        CheckObjectKeyTypes(item, {{"redeemScript", UniValue::VSTR}, {"witnessScript", UniValue::VSTR}}, /*allow_null=*/true);
        const UniValue& redeem = item["redeemScript"];
        const UniValue& witness = item["witnessScript"];
        if (redeem.isNull() && witness.isNull()) throw MakeRPCError(RPC_INVALID_PARAMETER, "Missing redeemScript/witnessScript");
        // The witness script is preferred because it is the innermost one. A redeemScript given
        // alone takes its place as the inner script.
        const std::vector<unsigned char> inner_bytes =
            witness.isNull() ? ParseHexValue(redeem, "redeemScript") : ParseHexValue(witness, "witnessScript");
        const CScript inner(inner_bytes.begin(), inner_bytes.end());
        (void)keystore->AddCScript(inner);
        // For a P2WSH output nested in P2SH the signer needs both layers: this script, found by
        // the P2SH hash, and the inner one, found by the witness program. Both are added before
        // the match with scriptPubKey is tested.
        const CScript wrapped = GetScriptForDestination(WitnessV0ScriptHash(inner));
        (void)keystore->AddCScript(wrapped);
        // Identical strings skip this test and count as one script given under both names.
        // Different ones must be layers of each other, with redeemScript equal to the P2WSH script
        // of witnessScript.
        if (!redeem.isNull() && !witness.isNull() && redeem.get_str() != witness.get_str()) {
            const std::vector<unsigned char> redeem_bytes = ParseHexValue(redeem, "redeemScript");
            if (CScript(redeem_bytes.begin(), redeem_bytes.end()) != wrapped) {
                throw MakeRPCError(RPC_INVALID_PARAMETER, "redeemScript does not correspond to witnessScript");
            }
        }
        // Accepts three shapes: P2SH of the inner script, P2SH around its P2WSH form, or the P2WSH
        // form itself.
        const bool matches = script.IsPayToScriptHash()
                                 ? (script == GetScriptForDestination(ScriptHash(inner)) || script == GetScriptForDestination(ScriptHash(wrapped)))
                                 : script == wrapped;
        if (!matches) throw MakeRPCError(RPC_INVALID_PARAMETER, "redeemScript/witnessScript does not match scriptPubKey");
    }
}

// Checks each peg-in twice, first without and then with asking about the parent chain, to separate
// a bad proof from one that is merely too recent. Only the first kind goes into input_errors; the
// second is reported through the return value.
bool ValidateTransactionPeginInputs(const CMutableTransaction& mtx, const CBlockIndex* tip, std::map<int, bilingual_str>& input_errors)
{
    bool immature = false;
    bool have_scripts = false;
    FedpegScriptList fedpegscripts;
    for (size_t i = 0; i < mtx.vin.size(); ++i) {
        if (!mtx.vin[i].m_is_pegin) continue;
        // The script list is fetched at the first peg-in and reused, so a transaction without
        // peg-ins never causes the lookup.
        if (!have_scripts) {
            fedpegscripts = FedpegScriptsAfter(tip);
            have_scripts = true;
        }
        std::string err;
        // The size test must come first, since it stops the second operand from indexing past a
        // short witness vector.
        if (i >= mtx.witness.vtxinwit.size() ||
            !IsValidPeginWitness(mtx.witness.vtxinwit[i].m_pegin_witness, fedpegscripts, mtx.vin[i].prevout, err, /*ask_parent=*/false)) {
            input_errors[int(i)] = Untranslated("Peg-in input has invalid proof.");
            continue;
        }
        bool too_shallow = false;
        if (!IsValidPeginWitness(mtx.witness.vtxinwit[i].m_pegin_witness, fedpegscripts, mtx.vin[i].prevout, err, /*ask_parent=*/true, &too_shallow)) {
            // The proof already passed without the parent query, so lack of depth is the one
            // accepted reason to fail now. Any other reason throws as an internal error.
            CHECK_NONFATAL(too_shallow);
            immature = true;
        }
    }
    return immature;
}

void SignTransactionToJson(CMutableTransaction& mtx, const SigningProvider& provider, const std::map<COutPoint, Coin>& coins,
                           const UniValue& sighash, UniValue& result, const CBlockIndex* tip)
{
    // Parsed first, so an unknown sighash name is refused before mtx is signed.
    const int hash_type = ParseSighashType(sighash);
    std::map<int, bilingual_str> input_errors;
    const bool immature = ValidateTransactionPeginInputs(mtx, tip, input_errors);
    // Receives the map that already holds the peg-in errors, so both kinds are reported together
    // per input.
    const bool complete = SignTransactionInputs(mtx, provider, coins, hash_type, Params().GetConsensus().hashGenesisBlock, input_errors);
    SigningResultToJson(mtx, complete, coins, input_errors, immature, result);
}

void SigningResultToJson(const CMutableTransaction& mtx, bool complete, const std::map<COutPoint, Coin>& coins,
                         const std::map<int, bilingual_str>& input_errors, bool immature_pegin, UniValue& result)
{
    UniValue errors(UniValue::VARR);
    // The map is ordered by index, so the new entries appear in input order.
    for (const auto& [index, error] : input_errors) {
        if (index < 0 || size_t(index) >= mtx.vin.size()) continue;
        const CTxIn& in = mtx.vin[size_t(index)];
        // Recognised by its exact text, so the signing step's wording and this string must change
        // together. The throw comes before result is touched.
        if (error.untranslated == "Missing amount") {
            const auto coin = coins.find(in.prevout);
            const std::string text = coin != coins.end() ? coin->second.out.ToString() : CTxOut().ToString();
            throw MakeRPCError(RPC_TYPE_ERROR, "Missing amount for " + text);
        }
        const CInputWitness* witness = size_t(index) < mtx.witness.vtxinwit.size() ? &mtx.witness.vtxinwit[size_t(index)] : nullptr;
        errors.push_back(InputErrorToJson(in, witness, error.untranslated));
    }
    result.pushKV("hex", TransactionToHex(CTransaction(mtx), 0));
    result.pushKV("complete", complete);
    if (!errors.empty()) {
        // Earlier entries are copied behind the new ones: an old [A] and a new [B] give [B, A].
        // Without new errors the old list stays as it is.
        if (result.exists("errors")) {
            for (const UniValue& old : result["errors"].getValues()) errors.push_back(old);
        }
        result.pushKV("errors", std::move(errors));
    }
    if (immature_pegin) result.pushKV("warning", "Possibly immature peg-in input(s) detected, signed anyways.");
}

std::string StreamFailureText(const std::exception& failure) { return StreamFailureText(std::string(failure.what())); }

std::string StreamFailureText(std::string text)
{
    static const std::string suffix = ": iostream error";
    // The size test guards the unsigned subtraction, which would wrap for a text shorter than the
    // suffix. Only one suffix at the very end is cut: "end of data: iostream error" becomes "end
    // of data".
    if (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
        text.resize(text.size() - suffix.size());
    }
    return text;
}
