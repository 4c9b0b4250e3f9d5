// signmessage: a compact recoverable signature over the message hash, with
// the key behind one of the wallet's legacy key-hash addresses.
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <univalue.h>
#include <util/message.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>
#include <wallet/wallet.h>

#include <memory>
#include <mutex>
#include <variant>

namespace wallet {

// Turns an address and a text into a signature by narrowing the address step by step: it must
// decode, it must be a plain key hash, and the wallet must then manage to sign for that hash. Each
// step that fails throws its own RPC error, so a returned string means signing succeeded. The
// wallet mutex is taken first and held to the end, which puts the unlock check and the signing
// under one hold.
RPCHelpMan signmessage()
{
    // The command takes only a legacy key-hash address, so its examples
    // show one.
    const std::string address = HelpExampleLegacyAddress();
    return RPCHelpMan{
        "signmessage",
        "\nSign a message with the private key of an address" + PASSPHRASE_HELP_TEXT,
        {
            {"address", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The address to use for the private key."},
            {"message", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The message to create a signature of."},
        },
        RPCResult{RPCResult::Type::STR, "signature", "The signature of the message encoded in base 64"},
        RPCExampleText{"\nUnlock the wallet for 30 seconds\n" + FormatCliExample("walletpassphrase", "\"mypassphrase\" 30") +
                       "\nCreate the signature\n" + FormatCliExample("signmessage", "\"" + address + "\" \"my message\"") +
                       "\nVerify the signature\n" +
                       FormatCliExample("verifymessage", "\"" + address + "\" \"signature\" \"my message\"") +
                       "\nAs a JSON-RPC call\n" + FormatCurlExample("signmessage", "\"" + address + "\", \"my message\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const wallet = GetWalletForJSONRPCRequest(request);
            std::lock_guard lock(wallet->m_wallet_mutex);
            EnsureWalletIsUnlocked(*wallet);
            const std::string& address = request.m_params[0].get_str();
            const std::string& message = request.m_params[1].get_str();
            const CTxDestination dest = DecodeDestination(address);
            // Undecodable text is refused here with -5, which keeps it apart from the -3 below for
            // an address that is valid but of the wrong kind.
            if (!IsValidDestination(dest)) throw MakeRPCError(-5, "Invalid address");
            // The destination is a variant, and get_if gives null for any alternative but PKHash.
            // A script-hash or witness address therefore decodes well and still ends in -3.
            const PKHash* pkhash = std::get_if<PKHash>(&dest);
            if (pkhash == nullptr) throw MakeRPCError(-3, "Address does not refer to key");
            std::string signature;
            const SigningOutcome outcome = wallet->SignMessage(message, *pkhash, signature);
            // A failure of the signing itself shares code -5 with a bad address. Whatever else is
            // not SIGNING_OK gets -4 with the outcome's own text, so the signature string is
            // returned only after success.
            if (outcome == SigningOutcome::SIGN_FAILED) throw MakeRPCError(-5, "Sign failed");
            if (outcome != SigningOutcome::SIGNING_OK) throw MakeRPCError(-4, SigningOutcomeText(outcome));
            return signature;
        },
    };
}

} // namespace wallet
