#include <rpc/rawtransaction_util.h>

#include <chainparams_globals.h>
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

[[noreturn]] void Refuse(const std::string& message) { throw MakeRPCError(RPC_INVALID_PARAMETER, message); }

/** The first member named key, or null: a repeated input key is read
 *  from its first occurrence. */
const UniValue& FirstMember(const UniValue& object, const std::string& key) { return object[key]; }

CTxIn InputFromJson(const UniValue& item, uint32_t locktime, bool replaceable, bool allow_issuance)
{
    const UniValue& input = item.get_obj();
    const uint256 txid = ParseHashField(input, "txid");

    const UniValue& vout_value = FirstMember(input, "vout");
    if (!vout_value.isNum()) Refuse("Invalid parameter, missing vout key");
    const int vout = vout_value.getInt<int>();
    if (vout < 0) Refuse("Invalid parameter, vout cannot be negative");

    uint32_t sequence = replaceable ? REPLACEABLE_NSEQ_MAX
                                    : (locktime ? CTxIn::SEQUENCE_FINAL - 1 : CTxIn::SEQUENCE_FINAL);
    const UniValue& sequence_value = FirstMember(input, "sequence");
    if (sequence_value.isNum()) {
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

/** The blinding key's bytes as a nonce: only the lengths its first byte
 *  announces (33 for 02/03, 65 for 04/06/07). */
void SetNonceFromKey(CTxOut& out, const CPubKey& key)
{
    if (!key.IsValid() || key.size() == 0) return;
    const unsigned char head = key[0];
    size_t length = 0;
    if (head == 0x02 || head == 0x03) length = 33;
    if (head == 0x04 || head == 0x06 || head == 0x07) length = 65;
    if (length == 0 || key.size() < length) return;
    out.nNonce.vchCommitment.assign(key.begin(), key.begin() + length);
}

std::string ExplicitAssetHex(const CAsset& asset)
{
    std::vector<unsigned char> bytes{0x01};
    bytes.insert(bytes.end(), asset.begin(), asset.end());
    return ToHexString(bytes);
}

} // namespace

CMutableTransaction BuildTransactionFromJson(const UniValue& inputs_in, const UniValue& outputs_in, const UniValue& locktime,
                                             bool replaceable, const CBlockIndex* tip, PsbtOutputMap* psbt_outputs,
                                             bool allow_pegin, bool allow_issuance)
{
    (void)tip;
    if (outputs_in.isNull()) Refuse("Invalid parameter, output argument must be non-null");
    const UniValue empty(UniValue::VARR);
    const UniValue& inputs = inputs_in.isNull() ? empty : inputs_in.get_array();
    const UniValue& outputs = outputs_in.get_array();

    CMutableTransaction mtx;
    if (!locktime.isNull()) {
        const int64_t lock = locktime.getInt<int64_t>();
        if (lock < 0 || lock > int64_t{0xffffffff}) Refuse("Invalid parameter, locktime out of range");
        mtx.nLockTime = static_cast<uint32_t>(lock);
    }

    mtx.vin.reserve(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        const UniValue& item = inputs[i];
        mtx.vin.push_back(InputFromJson(item, mtx.nLockTime, replaceable, allow_issuance));
        const bool has_tx = !item["pegin_rudezu_tx"].isNull();
        const bool has_proof = !item["pegin_txout_proof"].isNull();
        const bool has_script = !item["pegin_claim_script"].isNull();
        if (!has_tx && !has_proof && !has_script) continue;
        if (!allow_pegin) Refuse("pegin_ arguments provided but this command does not support peg-ins");
        if (!(has_tx && has_proof && has_script)) Refuse("Some but not all pegin_ arguments provided");
        const UniValue& claim = item["pegin_claim_script"];
        if (!claim.isStr() || !IsHex(claim.get_str())) Refuse("Given claim_script is not hex.");
        // Peg-in construction from a parent transaction and its proof is
        // not part of this node yet: refuse rather than build an input
        // that spends nothing.
        Refuse("Peg-in inputs are not supported by this node");
    }

    bool has_data = false;
    std::set<std::pair<CTxDestination, CAsset>> used;
    std::optional<CTxOut> fee_output;
    std::vector<PSBTOutput> records;
    mtx.vout.reserve(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        const UniValue& object = outputs[i].get_obj();
        CTxOut out(CBlindableAsset(g_policy_asset), CBlindableValue(0), CScript());
        PSBTOutput record(2);
        CTxDestination destination = CNoDestination();
        std::string address;
        bool is_fee = false;
        const std::vector<std::string>& keys = object.getKeys();
        const std::vector<UniValue>& values = object.getValues();
        for (size_t k = 0; k < keys.size() && !is_fee; ++k) {
            const std::string& key = keys[k];
            const UniValue& value = values[k];
            if (key == "data") {
                if (has_data) Refuse("Invalid parameter, duplicate key: data");
                const std::vector<unsigned char> bytes = ParseHexValue(UniValue(value.getValStr()), "Data");
                out.nValue.SetToAmount(0);
                out.scriptPubKey = CScript() << OP_RETURN << bytes;
                has_data = true;
            } else if (key == "vdata") {
                out.scriptPubKey = CScript() << OP_RETURN;
                for (const UniValue& element : value.get_array().getValues()) {
                    out.scriptPubKey << ParseHexValue(UniValue(element.get_str()), "Data");
                }
                out.nValue.SetToAmount(0);
            } else if (key == "burn") {
                out.nValue.SetToAmount(AmountFromJson(value));
                out.scriptPubKey = CScript() << OP_RETURN;
            } else if (key == "asset") {
                out.nAsset.SetToAsset(CAsset(ParseHashField(object, "asset")));
            } else if (key == "blinder_index") {
                record.m_blinder_index = value.getInt<int>();
            } else if (key == "fee") {
                out.nValue.SetToAmount(AmountFromJson(value));
                if (g_con_any_asset_fees && object.exists("fee_asset")) {
                    out.nAsset.SetToAsset(CAsset(ParseHashField(object, "fee_asset")));
                }
                out.scriptPubKey.clear();
                is_fee = true;
            } else {
                destination = DecodeDestination(key);
                if (!IsValidDestination(destination)) {
                    throw MakeRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Rudezu address: " + key);
                }
                address = key;
                out.scriptPubKey = GetScriptForDestination(destination);
                out.nValue.SetToAmount(AmountFromJson(value));
                record.m_blinding_pubkey = CPubKey();
                if (IsBlindedDestination(destination)) {
                    record.m_blinding_pubkey = GetDestinationBlindingKey(destination);
                    if (!psbt_outputs) SetNonceFromKey(out, record.m_blinding_pubkey);
                }
            }
        }
        // Only outputs to an address are unique per asset: data, burn and
        // fee outputs share no destination, and counting them under one
        // would refuse a data output beside its own fee.
        if (!address.empty() && !used.emplace(destination, out.nAsset.GetAsset()).second) {
            Refuse("Invalid parameter, duplicated address and asset: " + address + " " + ExplicitAssetHex(out.nAsset.GetAsset()));
        }
        if (is_fee) {
            fee_output = std::move(out);
        } else {
            mtx.vout.push_back(std::move(out));
            records.push_back(std::move(record));
        }
    }
    if (fee_output && fee_output->nValue.GetAmount() > 0) {
        mtx.vout.push_back(std::move(*fee_output));
        records.emplace_back(2);
    }

    if (psbt_outputs) {
        for (size_t i = 0; i < mtx.vout.size(); ++i) psbt_outputs->emplace(mtx.vout[i], records[i]);
    }

    if (replaceable && !mtx.vin.empty()) {
        bool signals = false;
        for (const CTxIn& in : mtx.vin) signals |= in.nSequence <= REPLACEABLE_NSEQ_MAX;
        if (!signals) Refuse("Invalid parameter combination: Sequence number(s) contradict replaceable option");
    }
    return mtx;
}
