#include <rpc/rawtransaction.h>

#include <core_io.h>
#include <node/context.h>
#include <node/transaction.h>
#include <policy/policy.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <util/moneystr.h>

#include <string>

namespace {

constexpr int RPC_DESERIALIZATION_ERROR = -22;
constexpr int RPC_VERIFY_ERROR = -25;

UniValue SendRawTransactionHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    CheckArrayParamTypes(request.m_params, {UniValue::VSTR, ExpectedJsonType{}});

    CMutableTransaction mtx;
    if (!DecodeHexTransaction(mtx, request.m_params[0].get_str(), /*try_no_witness=*/false, /*try_witness=*/true)) {
        throw MakeRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed. Make sure the tx has at least one input.");
    }
    const SharedTransaction tx = MakeTransactionRef(std::move(mtx));

    const UniValue& rate_param = request.m_params.size() > 1 ? request.m_params[1] : NullUniValue;
    const CFeeRate max_rate = rate_param.isNull() ? DEFAULT_MAX_RAW_TX_FEE_RATE : CFeeRate(AmountFromJson(rate_param, true, 8));

    // A nonce beside an explicit amount is a blinding step that never ran:
    // broadcasting it would publish the amount the sender meant to hide.
    for (const CTxOut& out : tx->vout) {
        if (!out.nNonce.IsNull() && out.nValue.IsExplicit()) {
            throw MakeRPCError(RPC_VERIFY_ERROR, "Transaction output has nonce, but is not blinded. Did you forget to call blindrawtransaction, or rawblindrawtransaction?");
        }
    }

    const int64_t vsize = GetVirtualTransactionSize(*tx, 0, 0);
    const CAmount max_fee = max_rate.GetFee(static_cast<uint32_t>(vsize));

    node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
    std::string err_string;
    const TransactionError err = node::BroadcastTransaction(node, tx, err_string, max_fee, /*relay=*/true, /*wait_callback=*/true);
    if (err != TransactionError::OK) throw TransactionErrorToRPCError(err, err_string);
    return tx->GetHash().GetHex();
}

} // namespace

RPCHelpMan sendrawtransaction()
{
    return RPCHelpMan{"sendrawtransaction",
        "\nSubmit a raw transaction (serialized, hex-encoded) to local node and network.\n"
        "\nThe transaction will be sent unconditionally to all peers, so using sendrawtransaction\n"
        "for manual rebroadcast may degrade privacy by leaking the transaction's origin, as\n"
        "nodes will normally not rebroadcast non-wallet transactions already in their mempool.\n"
        "\nA specific exception, RPC_TRANSACTION_ALREADY_IN_CHAIN, may throw if the transaction cannot be added to the mempool.\n"
        "\nRelated RPCs: createrawtransaction, signrawtransactionwithkey\n",
        {
            {"hexstring", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The hex string of the raw transaction"},
            {"maxfeerate", RPCArg::Type::AMOUNT, RPCArg::DefaultValue{UniValue(FormatMoney(DEFAULT_MAX_RAW_TX_FEE_RATE.GetFeePerK()))},
             "Reject transactions whose fee rate is higher than the specified value, expressed in " + std::string(REFERENCE_FEE_UNIT) +
                 "/kvB.\nSet to 0 to accept any fee rate.\n"},
        },
        RPCResult{RPCResult::Type::STR_HEX, "", "The transaction hash in hex"},
        RPCExampleText{
            "\nCreate a transaction\n" +
            FormatCliExample("createrawtransaction", "\"[{\\\"txid\\\" : \\\"mytxid\\\",\\\"vout\\\":0}]\" \"{\\\"myaddress\\\":0.01}\"") +
            "Sign the transaction, and get back the hex\n" + FormatCliExample("signrawtransactionwithwallet", "\"myhex\"") +
            "\nSend the transaction (signed hex)\n" + FormatCliExample("sendrawtransaction", "\"signedhex\"") +
            "\nAs a JSON-RPC call\n" + FormatCurlExample("sendrawtransaction", "\"signedhex\"")},
        &SendRawTransactionHandler};
}

void RegisterRawTransactionCommands(RPCCommandTable& table)
{
    static const CRPCCommand commands[] = {
        {"rawtransactions", &sendrawtransaction},
    };
    for (const CRPCCommand& command : commands) table.appendCommand(command.m_name, &command);
}
