// updatepsbtpegin: writes the peg-in data of one input of a partially
// signed transaction (value, parent-chain transaction, its merkle proof,
// claim script, parent genesis hash), each item only when given. The items
// are parsed in the parent chain's formats but not validated: the peg-in
// witness is built from them when the input is signed or finalized.
#include <rpc/rawtransaction.h>

#include <chainparams.h>
#include <merkleblock.h>
#include <primitives/chainmode.h>
#include <primitives/rudezu/transaction.h>
#include <primitives/transaction.h>
#include <psbt.h>
#include <rpc/rawtransaction_util.h>
#include <rpc/server.h>
#include <rpc/util.h>
#include <serialize.h>
#include <streams.h>
#include <util/strencodings.h>

#include <stdexcept>
#include <type_traits>
#include <string>
#include <vector>

namespace {

constexpr int RPC_TYPE_ERROR = -3;
constexpr int RPC_INVALID_PARAMETER = -8;
constexpr int RPC_DESERIALIZATION_ERROR = -22;

const UniValue& Param(const UniValue& params, size_t i) { return params.size() > i ? params[i] : NullUniValue; }

/** One transaction of the parent chain's kind; bytes after it are not read. */
template <typename SharedTx>
SharedTx ReadParentTransaction(const std::vector<unsigned char>& bytes)
{
    SharedTx tx;
    try {
        CDataStream stream(bytes, SER_NETWORK, NET_PROTOCOL_VERSION);
        if constexpr (std::is_same_v<SharedTx, Sidechain::Rudezu::SharedTransaction>) {
            Sidechain::Rudezu::MakeParentTransactionRefFromStream(stream, tx);
        } else {
            MakeTransactionRefFromStream(stream, tx);
        }
    } catch (const std::exception&) {
        throw MakeRPCError(RPC_TYPE_ERROR, "The rudezu_tx is malformed");
    }
    return tx;
}

/** A merkle block of the parent chain's kind that uses every byte. The
 *  stream carries the no-witness flag: a dynamic-federation header is read
 *  without its block-signing witness. */
template <typename Proof>
Proof ReadParentProof(const std::vector<unsigned char>& bytes)
{
    Proof proof;
    CDataStream stream(bytes, SER_NETWORK, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS);
    try {
        stream >> proof;
    } catch (const std::exception&) {
        throw MakeRPCError(RPC_TYPE_ERROR, "The txout proof is malformed");
    }
    if (!stream.empty()) throw MakeRPCError(RPC_INVALID_PARAMETER, "Invalid txout proof");
    return proof;
}

UniValue UpdatePsbtPeginHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    if (!g_con_quillonmode) throw std::runtime_error("PSBT operations are disabled when not in quillonmode.\n");
    const UniValue& params = request.m_params;
    CheckArrayParamTypes(params, {UniValue::VSTR, UniValue::VNUM, ExpectedJsonType(), UniValue::VSTR, UniValue::VSTR, UniValue::VSTR, UniValue::VSTR},
                         /*allow_null=*/true);

    PartiallySignedTx psbt;
    std::string error;
    if (!PsbtFromBase64(psbt, Param(params, 0).get_str(), error)) {
        throw MakeRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed " + StreamFailureText(error));
    }
    // Only an existing input is addressed; the container is decoded afresh
    // in every call and returned only on success.
    const int index = Param(params, 1).getInt<int>();
    if (index < 0 || size_t(index) >= psbt.inputs.size()) throw MakeRPCError(RPC_INVALID_PARAMETER, "Input index out of range");
    PSBTInput& input = psbt.inputs[size_t(index)];

    if (!Param(params, 2).isNull()) input.m_peg_in_value = AmountFromJson(Param(params, 2));

    const bool parent_pow = Params().GetConsensus().parent_chain_signblockscript.empty();
    if (!Param(params, 3).isNull()) {
        const std::vector<unsigned char> bytes = ParseHexBytes(Param(params, 3).get_str());
        if (parent_pow) {
            input.m_peg_in_tx = ReadParentTransaction<Sidechain::Rudezu::SharedTransaction>(bytes);
        } else {
            input.m_peg_in_tx = ReadParentTransaction<SharedTransaction>(bytes);
        }
    }
    if (!Param(params, 4).isNull()) {
        const std::vector<unsigned char> bytes = ParseHexBytes(Param(params, 4).get_str());
        if (parent_pow) {
            input.m_peg_in_txout_proof = ReadParentProof<ParentMerkleBlock>(bytes);
        } else {
            input.m_peg_in_txout_proof = ReadParentProof<MerkleBlock>(bytes);
        }
    }
    if (!Param(params, 5).isNull()) {
        const std::vector<unsigned char> script = ParseHexValue(Param(params, 5), "claim_script");
        input.m_peg_in_claim_script = CScript(script.begin(), script.end());
    }
    if (!Param(params, 6).isNull()) input.m_peg_in_genesis_hash = ParseHashValue(Param(params, 6), "genesis_hash");

    return EncodePsbtBase64(psbt);
}

} // namespace

RPCHelpMan updatepsbtpegin()
{
    using Presence = RPCArg::Presence;
    return RPCHelpMan{"updatepsbtpegin",
        "\nFill in Peg-in input data for a particular input in a PSBT. Data is filled if provided.\n",
        {
            {"psbt", RPCArg::Type::STR, Presence::REQUIRED, "The quillon PSBT to update"},
            {"input", RPCArg::Type::NUM, Presence::REQUIRED, "The index of the input to update"},
            {"value", RPCArg::Type::AMOUNT, Presence::OPTIONAL_UNMARKED, "The value of the peg-in"},
            {"rudezu_tx", RPCArg::Type::STR_HEX, Presence::OPTIONAL_UNMARKED,
             "The raw rudezu transaction (in hex) depositing rudezu to the mainchain_address generated by getpeginaddress"},
            {"txout_proof", RPCArg::Type::STR_HEX, Presence::OPTIONAL_UNMARKED,
             "A rawtxoutproof (in hex) generated by the mainchain daemon'sgettxoutproof containing a proof of only rudezu_tx"},
            {"claim_script", RPCArg::Type::STR_HEX, Presence::OPTIONAL_UNMARKED, "The witness program generated by getpeginaddress."},
            {"genesis_hash", RPCArg::Type::STR_HEX, Presence::OPTIONAL_UNMARKED,
             "The hash of the genesis block of the chain the rudezu_tx is in"},
        },
        RPCResult{RPCResult::Type::STR, "", "The resulting raw transaction (base64-encoded string)"},
        RPCExampleText{FormatCliExample("updatepsbtpegin", "psbt 0")},
        &UpdatePsbtPeginHandler};
}
