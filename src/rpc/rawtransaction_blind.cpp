// rawblindrawtransaction: blinds the keyed outputs of an unsigned raw
// transaction from the caller's knowledge of the outputs its inputs spend
// (value blinder, amount, asset, asset blinder per input), without a
// wallet. Peg-in inputs bring their own asset and amount in their peg-in
// witness, checked against the federation scripts of the next block.
//
// The blinding runs on a copy: a transaction comes back only when every
// keyed output carries both commitments, a range proof and a surjection
// proof. Blinding factors are secrets of the caller and never reach a log.
#include <rpc/rawtransaction.h>

#include <blind.h>
#include <chain.h>
#include <chainparams.h>
#include <core_io.h>
#include <fedpegscript.h>
#include <logging.h>
#include <node/context.h>
#include <pegin_witness.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <serialize.h>
#include <streams.h>
#include <util/strencodings.h>
#include <validation_chainstate.h>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int RPC_INVALID_PARAMETER = -8;
constexpr int RPC_DESERIALIZATION_ERROR = -22;

[[noreturn]] void Refuse(const std::string& message) { throw MakeRPCError(RPC_INVALID_PARAMETER, message); }

const UniValue& Param(const UniValue& params, size_t i) { return params.size() > i ? params[i] : NullUniValue; }

/** A 256-bit value written as 64 hex digits in display order. */
bool Is256BitHex(const std::string& text) { return text.size() == 64 && IsHex(text); }

/** What the caller and the peg-in witnesses say about the spent outputs:
 *  one entry per input in each list. */
struct InputBlindingData {
    std::vector<uint256> value_blinders;
    std::vector<uint256> asset_blinders;
    std::vector<CAsset> assets;
    std::vector<CAmount> amounts;
    size_t blinded_inputs{0}; //!< non-peg-in inputs with a non-zero value blinder
};

/** The federation scripts under which the next block accepts peg-ins. */
FedpegScriptList NextBlockFedpegScripts(ChainstateManager& chainman)
{
    const CBlockIndex* tip;
    {
        ChainLock lock(g_chain_lock);
        tip = chainman.ActiveTip();
    }
    // Before the chain has a tip nothing can prove a peg-in.
    if (!tip) return {};
    return GetValidFedpegScripts(tip, Params().GetConsensus(), /*next_block=*/true);
}

InputBlindingData ReadInputBlindingData(const CMutableTransaction& mtx, const UniValue& value_blinders, const UniValue& amounts,
                                        const UniValue& assets, const UniValue& asset_blinders, ChainstateManager& chainman)
{
    InputBlindingData data;
    std::optional<FedpegScriptList> fedpegscripts;
    for (size_t i = 0; i < mtx.vin.size(); ++i) {
        if (mtx.vin[i].m_is_pegin) {
            if (mtx.witness.vtxinwit.size() != mtx.vin.size()) Refuse("Transaction contains invalid peg-in input: ");
            if (!fedpegscripts) fedpegscripts = NextBlockFedpegScripts(chainman);
            const CWitnessStack& pegin_witness = mtx.witness.vtxinwit[i].m_pegin_witness;
            std::string reason;
            if (!IsValidPeginWitness(pegin_witness, *fedpegscripts, mtx.vin[i].prevout, reason, /*ask_parent=*/false)) {
                Refuse("Transaction contains invalid peg-in input: " + reason);
            }
            CTxOut claimed;
            try {
                claimed = ClaimedOutputFromPeginWitness(pegin_witness);
            } catch (const std::exception&) {
                // A witness that passed the check has an 8-byte value item.
                Refuse("Transaction contains invalid peg-in input: Could not deserialize value.");
            }
            if (!claimed.nValue.IsExplicit() || !claimed.nAsset.IsExplicit()) {
                Refuse("Transaction contains invalid peg-in input: ");
            }
            data.value_blinders.emplace_back();
            data.asset_blinders.emplace_back();
            data.assets.push_back(claimed.nAsset.GetAsset());
            data.amounts.push_back(claimed.nValue.GetAmount());
            continue;
        }
        const UniValue& value_blinder = value_blinders[i];
        const UniValue& asset_blinder = asset_blinders[i];
        const UniValue& asset = assets[i];
        if (!value_blinder.isStr()) Refuse("input blinds must be an array of hex strings");
        if (!asset_blinder.isStr()) Refuse("input asset blinds must be an array of hex strings");
        if (!asset.isStr()) Refuse("input asset ids must be an array of hex strings");
        if (!Is256BitHex(value_blinder.get_str())) Refuse("input blinds must be an array of 32-byte hex-encoded strings");
        if (!Is256BitHex(asset_blinder.get_str())) Refuse("input asset blinds must be an array of 32-byte hex-encoded strings");
        if (!Is256BitHex(asset.get_str())) Refuse("input asset ids must be an array of 32-byte hex-encoded strings");
        data.value_blinders.push_back(uint256S(value_blinder.get_str()));
        data.asset_blinders.push_back(uint256S(asset_blinder.get_str()));
        data.assets.emplace_back(uint256S(asset.get_str()));
        data.amounts.push_back(AmountFromJson(amounts[i]));
        if (!data.value_blinders.back().IsNull()) ++data.blinded_inputs;
    }
    return data;
}

/** Every keyed output carries both commitments and both proofs. */
bool KeyedOutputsBlinded(const CMutableTransaction& tx, const std::vector<CPubKey>& keys)
{
    for (size_t j = 0; j < keys.size(); ++j) {
        if (!keys[j].IsValid()) continue;
        if (j >= tx.vout.size() || j >= tx.witness.vtxoutwit.size()) return false;
        const COutputWitness& proofs = tx.witness.vtxoutwit[j];
        if (!tx.vout[j].nValue.IsCommitment() || !tx.vout[j].nAsset.IsCommitment() || proofs.vchRangeproof.empty() ||
            proofs.vchSurjectionproof.empty()) {
            return false;
        }
    }
    return true;
}

UniValue RawBlindRawTransactionHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
    ChainstateManager& chainman = GetChainmanFromContext(node);
    const UniValue& params = request.m_params;

    const std::vector<unsigned char> bytes = ParseHexValue(Param(params, 0), "argument 1");
    CMutableTransaction mtx;
    try {
        // Bytes after the transaction are not part of it.
        CDataStream stream(bytes, SER_NETWORK, NET_PROTOCOL_VERSION);
        stream >> mtx;
    } catch (const std::exception&) {
        throw MakeRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed");
    }

    const UniValue& value_blinders = Param(params, 1).get_array();
    const UniValue& amounts = Param(params, 2).get_array();
    const UniValue& assets = Param(params, 3).get_array();
    const UniValue& asset_blinders = Param(params, 4).get_array();
    const bool ignore_blind_fail = Param(params, 6).isNull() ? true : Param(params, 6).get_bool();
    // The total blinder (argument 6) has no meaning yet and is never read.

    const size_t n_inputs = mtx.vin.size();
    if (value_blinders.size() != n_inputs) {
        Refuse("Invalid parameter: one (potentially empty) input blind for each input must be provided");
    }
    if (amounts.size() != n_inputs) Refuse("Invalid parameter: one (potentially empty) input amount for each input must be provided");
    if (assets.size() != n_inputs) Refuse("Invalid parameter: one (potentially empty) input asset id for each input must be provided");
    if (asset_blinders.size() != n_inputs) {
        Refuse("Invalid parameter: one (potentially empty) input asset blind for each input must be provided");
    }

    const InputBlindingData inputs = ReadInputBlindingData(mtx, value_blinders, amounts, assets, asset_blinders, chainman);

    std::vector<uint256> output_value_blinders;
    std::vector<uint256> output_asset_blinders;
    std::vector<CPubKey> output_keys;
    CollectBlindingPubkeys(CTransaction(mtx), output_value_blinders, output_asset_blinders, output_keys);
    size_t keyed_outputs = 0;
    size_t last_keyed = 0;
    for (size_t j = 0; j < output_keys.size(); ++j) {
        if (!output_keys[j].IsValid()) continue;
        ++keyed_outputs;
        last_keyed = j;
    }

    static const std::string one_more_output{"Unable to blind transaction: Add another output to blind in order to complete the blinding."};
    if (keyed_outputs == 0) {
        if (inputs.blinded_inputs > 0) Refuse(one_more_output);
        return TransactionToHex(CTransaction(mtx));
    }
    if (keyed_outputs == 1 && inputs.blinded_inputs == 0) {
        if (!ignore_blind_fail) Refuse(one_more_output);
        // One value alone cannot be hidden: its blinder would be fixed by
        // the balance. The key is dropped and the output stays explicit.
        LogPrintf("rawblindrawtransaction: output %u left explicit, nothing else to balance its blinding\n", last_keyed);
        mtx.vout[last_keyed].nNonce.SetNull();
        return TransactionToHex(CTransaction(mtx));
    }

    // On a copy: a failed attempt may have changed part of it.
    CMutableTransaction blinded = mtx;
    const std::vector<CKey> no_issuance_keys;
    const int result = BlindTransaction(inputs.value_blinders, inputs.asset_blinders, inputs.assets, inputs.amounts,
                                        output_value_blinders, output_asset_blinders, output_keys, no_issuance_keys,
                                        no_issuance_keys, blinded);
    if (result < 0 || size_t(result) != keyed_outputs || !KeyedOutputsBlinded(blinded, output_keys)) {
        Refuse("Unable to blind transaction: Are you sure each asset type to blind is represented in the inputs?");
    }
    return TransactionToHex(CTransaction(blinded));
}

} // namespace

RPCHelpMan rawblindrawtransaction()
{
    using Presence = RPCArg::Presence;
    return RPCHelpMan{"rawblindrawtransaction",
        "\nConvert one or more outputs of a raw transaction into confidential ones.\n"
        "Returns the hex-encoded raw transaction.\n"
        "The input raw transaction cannot have already-blinded outputs.\n"
        "The output keys used can be specified by using a confidential address in createrawtransaction.\n"
        "If an additional blinded output is required to make a balanced blinding, a 0-value unspendable output will be added. Since "
        "there is no access to the wallet the blinding pubkey from the last output with blinding key will be repeated.\n"
        "You can not blind issuances with this call.\n",
        {
            {"hexstring", RPCArg::Type::STR_HEX, Presence::REQUIRED, "A hex-encoded raw transaction."},
            {"inputamountblinders", RPCArg::Type::ARR, Presence::REQUIRED, "An array with one entry per transaction input.",
             {
                 {"inputamountblinder", RPCArg::Type::STR_HEX, Presence::REQUIRED,
                  "A hex-encoded blinding factor, one for each input." + std::string(27, ' ') +
                      "Blinding factors can be found in the \"blinder\" output of listunspent."},
             }},
            {"inputamounts", RPCArg::Type::ARR, Presence::REQUIRED, "An array with one entry per transaction input.",
             {
                 {"inputamount", RPCArg::Type::AMOUNT, Presence::REQUIRED, "An amount for each input."},
             }},
            {"inputassets", RPCArg::Type::ARR, Presence::REQUIRED, "An array with one entry per transaction input.",
             {
                 {"inputasset", RPCArg::Type::STR_HEX, Presence::REQUIRED, "A hex-encoded asset id, one for each input."},
             }},
            {"inputassetblinders", RPCArg::Type::ARR, Presence::REQUIRED, "An array with one entry per transaction input.",
             {
                 {"inputassetblinder", RPCArg::Type::STR_HEX, Presence::REQUIRED, "A hex-encoded asset blinding factor, one for each input."},
             }},
            {"totalblinder", RPCArg::Type::STR, Presence::OPTIONAL, "Ignored for now."},
            {"ignoreblindfail", RPCArg::Type::BOOL, RPCArg::DefaultValue{true},
             "Return a transaction even when a blinding attempt fails due to number of blinded inputs/outputs."},
        },
        RPCResult{RPCResult::Type::STR, "transaction", "hex string of the transaction"},
        RPCExampleText{""},
        &RawBlindRawTransactionHandler};
}
