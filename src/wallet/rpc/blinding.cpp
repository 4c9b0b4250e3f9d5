// Raw transaction blinding: unblindrawtransaction opens what the wallet's
// keys open; blindrawtransaction blinds a raw transaction's marked outputs
// and issuances against the wallet's inputs (or caller-given commitments).
#include <wallet/rpc/blinding.h>

#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <blind.h>
#include <chainparams.h>
#include <core_io.h>
#include <fedpegscript.h>
#include <issuance.h>
#include <pegin_witness.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <serialize.h>
#include <streams.h>
#include <util/strencodings.h>
#include <wallet/transaction.h>
#include <wallet/wallet.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wallet {
namespace {

// A value has three states: null, explicit or commitment. Being not explicit is therefore not
// enough to call it blinded, and callers handle null separately.
bool IsBlindedValue(const CBlindableValue& value) { return value.IsCommitment(); }

/** Opens one issuance value with the input's issuance key; the key to
 *  blind it with again, or an invalid key. */
CKey OpenIssuanceValue(const CWallet& wallet, const CScript& blinding_script, const CAsset& asset, CBlindableValue& value,
                       std::vector<unsigned char>& range_proof)
{
    // An explicit amount has nothing to open, so the key is returned at once and the amount
    // becomes something to blind. A null amount falls to the next line and gets an invalid key,
    // which later counts as nothing to blind.
    if (value.IsExplicit()) return wallet.GetBlindingKey(&blinding_script);
    if (!IsBlindedValue(value)) return CKey();
    const CKey key = wallet.GetBlindingKey(&blinding_script);
    CAmount amount;
    uint256 blinder, asset_blinder;
    CAsset opened_asset;
    // A result of zero means the key did not open the commitment. The value and its range proof
    // are then left as they came, and the invalid key keeps this amount out of the blinding count.
    if (UnblindConfidentialPair(key, value, CBlindableAsset(asset), CConfidentialNonce(), CScript(), range_proof, amount, blinder,
                                opened_asset, asset_blinder) == 0) {
        return CKey();
    }
    // The proof belongs to the commitment that the next line replaces with a plain amount, so it
    // has to go along with it.
    range_proof.clear();
    value.SetToAmount(amount);
    return key;
}

// Used when exactly one output is to be blinded and no input is. The blinding factors of inputs
// and outputs must balance, and a single output has no partner to offset its own.
const char* const SINGLE_OUTPUT_TEXT =
    "Unable to blind transaction: a confidential output cannot be blinded on its own when no input is blinded. Add another output "
    "to blind (a confidential change output, for example), spend a confidential input, or pass ignoreblindfail=true to return "
    "this output explicit.";
// Used when only issuance amounts are to be blinded. It applies whether or not an input is
// blinded, because an issuance is not accepted as the balancing side.
const char* const LONE_ISSUANCE_TEXT =
    "Unable to blind transaction: a blinded issuance needs a confidential output in the same transaction to balance it, and this "
    "transaction has none. Give it one: a confidential asset_address or token_address in rawissueasset, or a confidential "
    "changeAddress in fundrawtransaction.";

} // namespace

// Builds a script that serves only to look up a blinding key. It depends on nothing but the
// outpoint, so the same input leads to the same key when blinding and when opening later. For
// output index 1 the script is OP_RETURN, a push of the 32 hash bytes and OP_1, 35 bytes in all.
// Changing this layout would change the keys and leave earlier issuances unopenable.
CScript IssuanceBlindingScript(const COutPoint& prevout)
{
    return CScript() << OP_RETURN << std::vector<unsigned char>(prevout.hash.begin(), prevout.hash.end()) << int64_t(prevout.n);
}

// Rewrites the transaction in place, turning what the wallet can open into explicit values, and
// records which key each one should be blinded with. The vectors are appended to, so they must
// arrive empty. Afterwards the three output vectors have one entry per output and the two key
// vectors one entry per input, with invalid keys as placeholders. Both callers hold the wallet
// lock.
void CollectBlindingTargets(const CWallet& wallet, CMutableTransaction& tx, std::vector<uint256>& output_value_blinders,
                            std::vector<uint256>& output_asset_blinders, std::vector<CPubKey>& output_pubkeys,
                            std::vector<CKey>& issuance_keys, std::vector<CKey>& token_keys)
{
    // Witness lists may be shorter than the inputs and outputs, or empty. They are sized first
    // because both loops index them by position.
    tx.witness.vtxinwit.resize(tx.vin.size());
    tx.witness.vtxoutwit.resize(tx.vout.size());
    for (size_t i = 0; i < tx.vout.size(); ++i) {
        CTxOut& out = tx.vout[i];
        if (out.nValue.IsExplicit()) {
            // On an explicit output the nonce field can carry a public key, and that is how an
            // output is marked for blinding. A nonce that is not a fully valid key yields an empty
            // key, so the output stays explicit.
            const CPubKey key(out.nNonce.vchCommitment);
            output_pubkeys.push_back(key.IsFullyValid() ? key : CPubKey());
        } else if (IsBlindedValue(out.nValue)) {
            const CKey key = wallet.GetBlindingKey(&out.scriptPubKey);
            CAmount amount;
            uint256 blinder, asset_blinder;
            CAsset asset;
            // Zero means the wallet cannot open this output. It then stays a commitment with its
            // proofs intact and is not counted as something to blind.
            if (UnblindConfidentialPair(key, out.nValue, out.nAsset, out.nNonce, out.scriptPubKey, tx.witness.vtxoutwit[i].vchRangeproof,
                                        amount, blinder, asset, asset_blinder) != 0) {
                // The output is rebuilt from the opened asset and amount without handing over the
                // old nonce. The key to blind it with again is kept in output_pubkeys instead, and
                // the two proofs are cleared because they belonged to the old commitments.
                out = CTxOut(CBlindableAsset(asset), CBlindableValue(amount), out.scriptPubKey);
                tx.witness.vtxoutwit[i].vchSurjectionproof.clear();
                tx.witness.vtxoutwit[i].vchRangeproof.clear();
                output_pubkeys.push_back(key.GetPubKey());
            } else {
                output_pubkeys.push_back(CPubKey());
            }
        } else {
            output_pubkeys.push_back(CPubKey());
        }
        // These run whichever branch was taken, which keeps the blinder vectors in step with
        // output_pubkeys.
        output_value_blinders.emplace_back();
        output_asset_blinders.emplace_back();
    }
    for (size_t i = 0; i < tx.vin.size(); ++i) {
        CAssetIssuance& issuance = tx.vin[i].assetIssuance;
        // An input without an issuance still adds two invalid keys. Skipping them would shift the
        // keys of later inputs onto the wrong input.
        if (issuance.IsNull()) {
            issuance_keys.emplace_back();
            token_keys.emplace_back();
            continue;
        }
        CAsset asset;
        // A null blinding nonce marks a first issuance, whose entropy is derived from the spent
        // outpoint and the assetEntropy field. On a reissuance that field already holds the
        // entropy, so deriving it again would give a different asset.
        if (issuance.assetBlindingNonce.IsNull()) {
            uint256 entropy;
            GenerateAssetEntropy(entropy, tx.vin[i].prevout, issuance.assetEntropy);
            CalculateAsset(asset, entropy);
        } else {
            CalculateAsset(asset, issuance.assetEntropy);
        }
        // The script comes from the spent outpoint, not from an output, since an issuance has no
        // address of its own to tie a key to.
        const CScript blinding_script = IssuanceBlindingScript(tx.vin[i].prevout);
        CInputWitness& witness = tx.witness.vtxinwit[i];
        issuance_keys.push_back(OpenIssuanceValue(wallet, blinding_script, asset, issuance.nAmount, witness.vchIssuanceAmountRangeproof));
        token_keys.push_back(OpenIssuanceValue(wallet, blinding_script, asset, issuance.nInflationKeys, witness.vchInflationKeysRangeproof));
    }
}

// Runs the collecting step only for its effect on the transaction: whatever the wallet can open
// becomes explicit, and the rest is returned unchanged without an error.
RPCHelpMan unblindrawtransaction()
{
    return RPCHelpMan{
        "unblindrawtransaction",
        "\nRecovers unblinded transaction outputs from blinded outputs and issuance inputs when possible using wallet's known "
        "blinding keys, and strips related witness data.\n",
        {
            {"hex", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The hex string of the raw transaction."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "", {{RPCResult::Type::STR_HEX, "hex", "unblinded raw transaction"}}},
        RPCExampleText{FormatCliExample("unblindrawtransaction", "\"blindedtransactionhex\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            const CWallet& wallet = *pwallet;
            CheckArrayParamTypes(request.m_params, {UniValue::VSTR});
            CMutableTransaction tx;
            // Only the form with witness data is tried, because the range proofs needed to open a
            // commitment are in the witness.
            if (!DecodeHexTransaction(tx, request.m_params[0].get_str(), /*try_no_witness=*/false, /*try_witness=*/true)) {
                throw MakeRPCError(-22, "TX decode failed");
            }
            {
                // The lock covers just the key lookups. The transaction is local to this call, so
                // it can be serialized after the lock is released.
                std::lock_guard lock(wallet.m_wallet_mutex);
                // These lists are required by the shared function but are discarded here, as
                // nothing is blinded again.
                std::vector<uint256> value_blinders, asset_blinders;
                std::vector<CPubKey> pubkeys;
                std::vector<CKey> issuance_keys, token_keys;
                CollectBlindingTargets(wallet, tx, value_blinders, asset_blinders, pubkeys, issuance_keys, token_keys);
            }
            UniValue result(UniValue::VOBJ);
            result.pushKV("hex", TransactionToHex(CTransaction(tx), 0));
            return result;
        }};
}

// Works in stages: decode the arguments, collect blinders, assets and amounts for each input, open
// and list the targets, decide whether the set can be balanced, then blind. The decision relies on
// three counts, namely blinded inputs, outputs to blind and issuance amounts to blind.
RPCHelpMan blindrawtransaction()
{
    return RPCHelpMan{
        "blindrawtransaction",
        "\nConvert one or more outputs of a raw transaction into confidential ones using only wallet inputs.\n"
        "Returns the hex-encoded raw transaction.\n"
        "The output keys used can be specified by using a confidential address in createrawtransaction.\n"
        "This call may add an additional 0-value unspendable output in order to balance the blinders.\n"
        "Confidentiality that was asked for is never dropped by default: with no blinded input, a lone output\n"
        "(or issuance) to blind cannot be balanced, so the call fails and says so, unless ignoreblindfail=true\n"
        "is passed, in which case that output, or the amount of an issuance without reissuance tokens, is returned explicit.\n"
        "A blinded issuance is balanced only by a confidential output in the same transaction: on a wallet that does\n"
        "not blind by default (explicit funding change) give it one (a confidential asset_address or token_address in\n"
        "rawissueasset, or a confidential changeAddress in fundrawtransaction), else the call fails and says so.\n"
        "An issuance asked to be blinded (blind_issuances, true by default) is returned explicit only when\n"
        "ignoreblindfail=true is passed and it has no reissuance tokens.\n"
        "To keep issuances explicit, pass blind_issuances=false.\n",
        {
            {"hexstring", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "A hex-encoded raw transaction."},
            {"ignoreblindfail", RPCArg::Type::BOOL, RPCArg::DefaultText{"not set: fail"},
             "Return a transaction even when a blinding attempt fails due to number of blinded inputs/outputs, with what could "
             "not be blinded left explicit. Only when passed as true."},
            {"asset_commitments",
             RPCArg::Type::ARR,
             RPCArg::Presence::OPTIONAL,
             "An array of input asset generators. If provided, this list must be empty, or match the final input commitment "
             "list, including ordering, to make a valid surjection proof. This list does not include generators for issuances, "
             "as these assets are inherently unblinded.",
             {
                 {"assetcommitment", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED,
                  "A hex-encoded asset commitment, one for each input.                        Null commitments must be \"\"."},
             }},
            {"blind_issuances", RPCArg::Type::BOOL, RPCArg::DefaultValue{true},
             "Blind the issuances found in the raw transaction or not. All issuances will be blinded if true."},
            {"totalblinder", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED, "Ignored for now."},
        },
        RPCResult{RPCResult::Type::STR_HEX, "transaction", "serialized transaction"},
        RPCExampleText{""},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            if (!pwallet) return UniValue::VNULL;
            const CWallet& wallet = *pwallet;
            const UniValue& params = request.m_params;

            // Hex parsing stays outside the try block, so malformed hex keeps its own error and is
            // not reported as a failed transaction decode.
            const std::vector<unsigned char> bytes = ParseHexValue(params[0], "argument 1");
            CMutableTransaction tx;
            try {
                CDataStream stream(bytes, SER_NETWORK, 70016);
                stream >> tx;
            } catch (const std::exception&) {
                throw MakeRPCError(-22, "TX decode failed");
            }
            bool ignore_blind_fail = false;
            std::vector<std::vector<unsigned char>> generators;
            if (params.size() > 1) {
                ignore_blind_fail = !params[1].isNull() && params[1].get_bool();
                if (params.size() > 2) {
                    const UniValue& commitments = params[2].get_array();
                    // An empty list is accepted and acts as if none was given. For three inputs, a
                    // list of two is refused, while three or more entries pass this check.
                    if (!commitments.empty() && commitments.size() < tx.vin.size()) {
                        throw MakeRPCError(-8, "Asset commitment array must have at least as many entries as transaction inputs.");
                    }
                    for (const UniValue& entry : commitments.getValues()) {
                        if (!entry.isStr() || entry.get_str().size() != 66 || !IsHex(entry.get_str())) {
                            throw MakeRPCError(-8, "Asset commitments must be a hex encoded string of length 66.");
                        }
                        generators.push_back(ParseHexBytes(entry.get_str()));
                    }
                }
            }
            // Blinding issuances is the default: a missing or null fourth argument gives true, and
            // only an explicit false turns it off.
            const bool blind_issuances = params.size() <= 3 || params[3].isNull() || params[3].get_bool();

            std::lock_guard lock(wallet.m_wallet_mutex);
            // The scripts are requested for the next block, the earliest one that could include
            // this transaction. They are fetched once and reused for each peg-in input.
            const FedpegScriptList fedpegscripts =
                GetValidFedpegScripts(wallet.chain().getActiveTip(), Params().GetConsensus(), /*next_block=*/true);

            // These four vectors run parallel to the inputs. Each pass of the loop either throws
            // or adds exactly one entry to each, and a new branch must do the same.
            std::vector<uint256> input_value_blinders, input_asset_blinders;
            std::vector<CAsset> input_assets;
            std::vector<CAmount> input_amounts;
            int blinded_inputs = 0;
            for (size_t i = 0; i < tx.vin.size(); ++i) {
                const CTxIn& in = tx.vin[i];
                // Peg-ins are handled before the wallet lookup because what they claim is
                // described by their own witness, not by a transaction the wallet holds.
                if (in.m_is_pegin) {
                    // The witness list is not resized until the targets are collected further
                    // down, so its length has to be checked before it is indexed here.
                    if (tx.witness.vtxinwit.size() != tx.vin.size()) {
                        throw MakeRPCError(-8, "Transaction contains invalid peg-in input: ");
                    }
                    std::string err;
                    const CWitnessStack& pegin = tx.witness.vtxinwit[i].m_pegin_witness;
                    // With ask_parent false the witness is checked without consulting the parent
                    // chain's node.
                    if (!IsValidPeginWitness(pegin, fedpegscripts, in.prevout, err, /*ask_parent=*/false)) {
                        throw MakeRPCError(-8, "Transaction contains invalid peg-in input: " + err);
                    }
                    const CTxOut claimed = ClaimedOutputFromPeginWitness(pegin);
                    // The claimed asset and amount are read as explicit values, so the blinders
                    // are null and the input does not count as blinded.
                    input_value_blinders.emplace_back();
                    input_asset_blinders.emplace_back();
                    input_assets.push_back(claimed.nAsset.GetAsset());
                    input_amounts.push_back(claimed.nValue.GetAmount());
                    continue;
                }
                const CWalletTx* wtx = wallet.GetWalletTx(in.prevout.hash);
                // The index is checked first, since the outpoint comes from the caller and the
                // lines below use it to index vout. An output of a known transaction that is not
                // the wallet's own falls through to the case for foreign inputs.
                if (wtx && in.prevout.n < wtx->tx->vout.size() && wallet.IsMine(in.prevout) != ISMINE_NO) {
                    input_value_blinders.push_back(wtx->GetOutputAmountBlindingFactor(wallet, in.prevout.n));
                    input_asset_blinders.push_back(wtx->GetOutputAssetBlindingFactor(wallet, in.prevout.n));
                    input_assets.push_back(wtx->GetOutputAsset(wallet, in.prevout.n));
                    input_amounts.push_back(wtx->GetOutputValueOut(wallet, in.prevout.n));
                    // Only a committed amount counts. An explicit wallet output brings no blinding
                    // factor that the outputs would have to offset.
                    if (IsBlindedValue(wtx->tx->vout[in.prevout.n].nValue)) ++blinded_inputs;
                    continue;
                }
                // Nothing is known about the asset of a foreign input, so the caller has to supply
                // the generators. A non-empty list was already checked to have at least one entry
                // per input.
                if (generators.empty()) {
                    throw MakeRPCError(-8, "Invalid parameter: transaction spends from non-wallet output and no assetcommitment list was "
                                           "given.");
                }
                // Null blinders, an empty asset and the amount -1 hold this input's place; -1
                // cannot be mistaken for a real amount. The input is not added to blinded_inputs,
                // even if it is in fact confidential.
                input_value_blinders.emplace_back();
                input_asset_blinders.emplace_back();
                input_assets.emplace_back();
                input_amounts.push_back(-1);
            }

            std::vector<uint256> output_value_blinders, output_asset_blinders;
            std::vector<CPubKey> output_pubkeys;
            std::vector<CKey> issuance_keys, token_keys;
            // This has to come before the counting, because outputs that arrive already blinded
            // are opened here and become targets again.
            CollectBlindingTargets(wallet, tx, output_value_blinders, output_asset_blinders, output_pubkeys, issuance_keys, token_keys);
            // Clearing happens after the collecting step, so issuance amounts the wallet could
            // open are by now explicit, and without keys they stay that way.
            if (!blind_issuances) {
                issuance_keys.clear();
                token_keys.clear();
            }
            int targets = 0;
            // The index means something only when targets is above zero, and it is read only when
            // targets is exactly one.
            size_t last_target = 0;
            for (size_t i = 0; i < output_pubkeys.size(); ++i) {
                if (output_pubkeys[i].IsValid()) {
                    ++targets;
                    last_target = i;
                }
            }
            int issuance_targets = 0;
            // An issuance's amount and its reissuance tokens count separately. Two marked outputs
            // plus one issuance with both give 2 + 2 = 4 things to blind.
            for (const CKey& key : issuance_keys) issuance_targets += key.IsValid() ? 1 : 0;
            for (const CKey& key : token_keys) issuance_targets += key.IsValid() ? 1 : 0;
            int to_blind = targets + issuance_targets;

            if (blinded_inputs == 0 && to_blind == 0) return TransactionToHex(CTransaction(tx), 0);
            // Blinded inputs bring blinding factors that some blinded output must absorb. If
            // everything else is explicit, one is added: a blinded input with two explicit outputs
            // ends up with a third output of amount 0.
            if (blinded_inputs > 0 && to_blind == 0) {
                // The balancing output takes the last output's asset: only an
                // explicit one can be named, else nothing is appended.
                if (tx.vout.empty() || !tx.vout.back().nAsset.IsExplicit()) {
                    throw MakeRPCError(-8, "Unable to blind transaction: the last output's asset is not explicit, so no balancing output "
                                           "can be added.");
                }
                // A bare OP_RETURN can never be spent, and as the amount is zero no value is lost.
                const CScript burn = CScript() << OP_RETURN;
                tx.vout.emplace_back(CBlindableAsset(tx.vout.back().nAsset.GetAsset()), CBlindableValue(0), burn);
                // The witness entry, key and two blinders must grow together with vout, or the new
                // output would have no matching entries when blinding starts.
                tx.witness.vtxoutwit.emplace_back();
                // The key comes from the wallet itself, so the wallet is able to open the added
                // output later.
                output_pubkeys.push_back(wallet.GetBlindingPubKey(burn));
                output_value_blinders.emplace_back();
                output_asset_blinders.emplace_back();
                to_blind = 1;
            } else if (blinded_inputs == 0 && to_blind == 1) {
                if (ignore_blind_fail) {
                    // The nonce still holds the blinding key, so it is cleared to return the
                    // output as a plain explicit one without the mark. When the one item is an
                    // issuance amount, there is no output to change.
                    if (targets == 1) tx.vout[last_target].nNonce.SetNull();
                    return TransactionToHex(CTransaction(tx), 0);
                }
                if (targets == 0) throw MakeRPCError(-8, LONE_ISSUANCE_TEXT);
                throw MakeRPCError(-8, SINGLE_OUTPUT_TEXT);
            } else if (targets == 0 && issuance_targets > 0) {
                throw MakeRPCError(-8, LONE_ISSUANCE_TEXT);
            }

            // The key and blinder vectors must still match the inputs and outputs by position; the
            // issuance key vectors are empty when issuances stay explicit. A null generator
            // pointer tells the call that the caller gave no commitment list.
            const int blinded = BlindTransaction(input_value_blinders, input_asset_blinders, input_assets, input_amounts,
                                                 output_value_blinders, output_asset_blinders, output_pubkeys, issuance_keys, token_keys,
                                                 tx, generators.empty() ? nullptr : &generators);
            // A partial result is refused: if three items were to be blinded and only two were,
            // the call fails instead of returning a transaction with an amount left exposed.
            if (blinded != to_blind) {
                throw MakeRPCError(-8, "Unable to blind transaction: Are you sure each asset type to blind is represented in the inputs?");
            }
            return TransactionToHex(CTransaction(tx), 0);
        }};
}

} // namespace wallet
