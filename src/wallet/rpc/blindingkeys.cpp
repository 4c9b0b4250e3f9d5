// Reading out and loading the private blinding keys: of one address, the
// wallet's master key, and of one issuance. An import never rescans; it
// marks the wallet's transaction caches stale so amounts the new key opens
// show at once. Keys appear only in the dump commands' answers.
#include <key.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <univalue.h>
#include <util/strencodings.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>
#include <wallet/transaction.h>
#include <wallet/wallet.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wallet {

namespace {

/** OP_RETURN <prevout txid> <prevout index>: the script whose blinding key
 *  opens the issuance on the input spending prevout. */
CScript IssuanceKeyScript(const COutPoint& prevout)
{
    // The txid goes in as a 32-byte push in its stored byte order, not the reversed order of
    // displayed hex. The index is widened to 64 bits first, so even the largest uint32_t value
    // goes in as a positive number. Keys are filed under the ID of this script, so any change to
    // its bytes makes issuance keys already stored under the old ID impossible to find.
    CScript script;
    script << OP_RETURN << std::vector<unsigned char>(prevout.hash.begin(), prevout.hash.end()) << int64_t{prevout.n};
    return script;
}

// Checks the form itself before ParseHashValue runs, so a wrong type, a non-hex character or a
// length other than 64 digits (32 bytes) all give the same -3 error. isStr must come first,
// because get_str throws its own error on a value that is not a string.
uint256 ReadIssuanceTxid(const UniValue& value)
{
    if (!value.isStr() || !IsHex(value.get_str()) || value.get_str().size() != 64) {
        throw MakeRPCError(-3, "First argument must be a txid string");
    }
    return ParseHashValue(value, "txid");
}

// Reads the input number as a signed 32-bit value and converts it to unsigned. A negative number
// is not refused here: -1 becomes 4294967295, which FindIssuingTx then rejects as an input that
// does not exist.
uint32_t ReadIssuanceInput(const UniValue& value)
{
    if (!value.isNum()) throw MakeRPCError(-3, "vin must be an integer");
    return static_cast<uint32_t>(value.getInt<int32_t>());
}

/** The wallet's transaction txid with an issuance on input vin. */
const CWalletTx& FindIssuingTx(const CWallet& wallet, const uint256& txid, uint32_t vin)
{
    // The search compares each transaction's own hash, so its cost grows with the size of the
    // wallet. The result points into mapWallet and the caller gets a reference to that entry, so
    // the wallet lock must stay held for as long as the reference is used.
    const CWalletTx* found = nullptr;
    for (const auto& [hash, wtx] : wallet.mapWallet) {
        if (wtx.GetHash() == txid) {
            found = &wtx;
            break;
        }
    }
    if (found == nullptr) throw MakeRPCError(-4, "Transaction is unknown to wallet.");
    // This bound has to be tested before the next line indexes vin. A transaction with two inputs
    // accepts 0 and 1 and refuses 2.
    if (vin >= found->tx->vin.size()) throw MakeRPCError(-4, "Transaction is in wallet but vin does not exist");
    if (found->tx->vin[vin].assetIssuance.IsNull()) throw MakeRPCError(-4, "Transaction input has no issuance");
    return *found;
}

// Writes the raw key bytes in storage order, giving 64 digits for a valid key. An invalid key
// gives an empty string instead of an error, so a command that wants an error must test the key
// first, as dumpblindingkey does.
std::string KeyHex(const CKey& key)
{
    return key.IsValid() ? ToHexString(std::span<const unsigned char>(key.begin(), key.end())) : std::string();
}

} // namespace

// Looks the key up by the address's output script, not by its text, so the plain and the
// confidential form of one address lead to the same wallet key. The confidential form gets one
// more check, against the public key it carries.
RPCHelpMan dumpblindingkey()
{
    return RPCHelpMan{
        "dumpblindingkey",
        "\nDumps the private blinding key for a CT address in hex.\n"
        "Note: If the address is not a CT address, looks for blinding key corresponding to this non-CT address.\n",
        {
            {"address", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The CT address"},
        },
        RPCResult{RPCResult::Type::STR, "blindingkey", "the blinding key"},
        RPCExampleText{FormatCliExample("dumpblindingkey", "\"my address\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const wallet = GetWalletForJSONRPCRequest(request);
            std::lock_guard lock(wallet->m_wallet_mutex);
            const CTxDestination dest = DecodeDestination(request.m_params[0].get_str());
            if (!IsValidDestination(dest)) throw MakeRPCError(-5, "Invalid Rudezu address");
            // The script holds no blinding key, which is why the key inside a confidential address
            // has to be compared separately below.
            const CScript script = GetScriptForDestination(dest);
            const CKey key = wallet->GetBlindingKey(&script);
            if (!key.IsValid()) throw MakeRPCError(-4, "Blinding key for address is unknown");
            // A plain address has no blinding key to compare, so it skips this test and gets
            // whatever key the wallet has for the script. A confidential address may have been
            // made with another key; returning the wallet's key for it would hand out one that
            // cannot open outputs blinded to that address.
            if (IsBlindedDestination(dest) && key.GetPubKey() != GetDestinationBlindingKey(dest)) {
                throw MakeRPCError(-5, "CT address blinding key does not match the blinding key in wallet");
            }
            return KeyHex(key);
        },
    };
}

// Takes a key only if its public key equals the one inside the confidential address, which is why
// a plain address is refused. Every check comes before the wallet is changed, so bad input leaves
// no trace.
RPCHelpMan importblindingkey()
{
    return RPCHelpMan{
        "importblindingkey",
        "\nImports a private blinding key in hex for a CT address.",
        {
            {"address", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The CT address"},
            {"hexkey", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The blinding key in hex"},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{FormatCliExample("importblindingkey", "\"my blinded CT address\" <blindinghex>")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const wallet = GetWalletForJSONRPCRequest(request);
            std::lock_guard lock(wallet->m_wallet_mutex);
            const CTxDestination dest = DecodeDestination(request.m_params[0].get_str());
            if (!IsValidDestination(dest)) throw MakeRPCError(-5, "Invalid Rudezu address.");
            if (!IsBlindedDestination(dest)) throw MakeRPCError(-5, "Address is not confidential.");
            const std::string& hex = request.m_params[1].get_str();
            if (!IsHex(hex)) throw MakeRPCError(-5, "Invalid hexadecimal for key");
            const std::vector<unsigned char> bytes = ParseHexBytes(hex);
            // IsHex accepts any even number of digits, so the length needs its own test: 64 digits
            // give the 32 bytes a private key has, while 62 give 31 and are refused.
            if (bytes.size() != 32) throw MakeRPCError(-5, "Invalid hexadecimal key length");
            CKey key;
            // The last argument asks for the compressed public key form, which must agree with the
            // form stored in the address for the comparison below to succeed.
            key.Set(bytes.begin(), bytes.end(), true);
            // Validity is tested first because GetPubKey may not be called on an invalid key. 32
            // bytes can still be no key at all, for instance when they are all zero.
            if (!key.IsValid() || key.GetPubKey() != GetDestinationBlindingKey(dest)) {
                throw MakeRPCError(-5, "Address and key do not match");
            }
            const CScript script = GetScriptForDestination(dest);
            // The key is filed under the script's ID, so it serves the script in both its plain
            // and confidential address forms. The bytes are kept in the order they were typed.
            if (!wallet->AddSpecificBlindingKey(CScriptID(script), uint256(bytes))) {
                throw MakeRPCError(-4, "Failed to import blinding key");
            }
            // Reached only once the key is stored; a failed import throws earlier and leaves the
            // caches as they were.
            wallet->MarkDirty();
            return UniValue::VNULL;
        },
    };
}

RPCHelpMan dumpmasterblindingkey()
{
    return RPCHelpMan{
        "dumpmasterblindingkey",
        "\nDumps the master private blinding key in hex.",
        {},
        RPCResult{RPCResult::Type::STR, "blindingkey", "the master blinding key"},
        RPCExampleText{FormatCliExample("dumpmasterblindingkey", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const wallet = GetWalletForJSONRPCRequest(request);
            std::lock_guard lock(wallet->m_wallet_mutex);
            // A null value means that no master key has been set, so it is reported as an error
            // and not printed as 64 zeros.
            if (wallet->blinding_derivation_key.IsNull()) throw MakeRPCError(-4, "Master blinding key is uninitialized.");
            // Prints the bytes in storage order. GetHex would print them reversed, and
            // importmasterblindingkey, which reads the digits front to back, would then load a
            // different key.
            return ToHexString(std::span<const unsigned char>(wallet->blinding_derivation_key.begin(), wallet->blinding_derivation_key.end()));
        },
    };
}

// A master key belongs to no single address, so there is no public key to match it with as
// importblindingkey does. The form of the hex is tested here and the rest is left to
// SetMasterBlindingKey.
RPCHelpMan importmasterblindingkey()
{
    return RPCHelpMan{
        "importmasterblindingkey",
        "\nImports a master private blinding key in hex for the wallet.\n"
        "Note: wallets can only have one master blinding key at a time. Funds could be permanently lost if user doesn't know "
        "what they are doing. Recommended use is only for wallet recovery using this in conjunction with `sethdseed`.",
        {
            {"hexkey", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The blinding key in hex"},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{FormatCliExample("importmasterblindingkey", "<hexkey>")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const wallet = GetWalletForJSONRPCRequest(request);
            std::lock_guard lock(wallet->m_wallet_mutex);
            const std::string& hex = request.m_params[0].get_str();
            if (!IsHex(hex)) throw MakeRPCError(-5, "Invalid hexadecimal for key");
            const std::vector<unsigned char> bytes = ParseHexBytes(hex);
            if (bytes.size() != 32) throw MakeRPCError(-5, "Invalid hexadecimal key length");
            if (!wallet->SetMasterBlindingKey(uint256(bytes))) throw MakeRPCError(-4, "Failed to import master blinding key");
            wallet->MarkDirty();
            return UniValue::VNULL;
        },
    };
}

// Finds the issuing input, confirms that the wallet can open its amount, and then returns the key
// filed under the script built from that input's prevout.
RPCHelpMan dumpissuanceblindingkey()
{
    return RPCHelpMan{
        "dumpissuanceblindingkey",
        "\nDumps the private blinding key for an asset issuance in wallet.",
        {
            {"txid", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The transaction id of the issuance"},
            {"vin", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "The input number of the issuance in the transaction."},
        },
        RPCResult{RPCResult::Type::STR, "blindingkey", "the issuance blinding key"},
        RPCExampleText{FormatCliExample("dumpissuanceblindingkey", "\"<txid>\", 0")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const wallet = GetWalletForJSONRPCRequest(request);
            std::lock_guard lock(wallet->m_wallet_mutex);
            const uint256 txid = ReadIssuanceTxid(request.m_params[0]);
            const uint32_t vin = ReadIssuanceInput(request.m_params[1]);
            const CWalletTx& wtx = FindIssuingTx(*wallet, txid, vin);
            // A result of -1 means the amount could not be opened. Testing this first gives the
            // caller a clear error before any key is looked up.
            if (wtx.GetIssuanceAmount(*wallet, vin, false) == -1) {
                throw MakeRPCError(-4, "Unable to unblind issuance with wallet blinding key.");
            }
            // The script names the output being spent, not the issuing transaction. If input 1 of
            // the issuing transaction spends output 3 of transaction T, the script holds T and 3,
            // not the issuing txid and 1.
            const CScript script = IssuanceKeyScript(wtx.tx->vin[vin].prevout);
            return KeyHex(wallet->GetBlindingKey(&script));
        },
    };
}

// The transaction must already be in the wallet, because the caller names the issuing transaction
// and input while the key is filed by that input's prevout, which has to be read from the
// transaction.
RPCHelpMan importissuanceblindingkey()
{
    return RPCHelpMan{
        "importissuanceblindingkey",
        "\nImports a private blinding key in hex for an asset issuance.",
        {
            {"txid", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The transaction id of the issuance"},
            {"vin", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "The input number of the issuance in the transaction."},
            {"blindingkey", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The blinding key in hex"},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{FormatCliExample("importissuanceblindingkey",
                                        "\"" + std::string(64, 'a') + "\" 0 \"" + std::string(64, 'b') + "\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const wallet = GetWalletForJSONRPCRequest(request);
            std::lock_guard lock(wallet->m_wallet_mutex);
            const uint256 txid = ReadIssuanceTxid(request.m_params[0]);
            const uint32_t vin = ReadIssuanceInput(request.m_params[1]);
            const UniValue& key_value = request.m_params[2];
            if (!key_value.isStr() || !IsHex(key_value.get_str()) || key_value.get_str().size() != 64) {
                throw MakeRPCError(-3, "blinding key must be a hex string of length 64");
            }
            const std::vector<unsigned char> bytes = ParseHexBytes(key_value.get_str());
            const CWalletTx& wtx = FindIssuingTx(*wallet, txid, vin);
            const CScript script = IssuanceKeyScript(wtx.tx->vin[vin].prevout);
            // This is the same script ID that dumpissuanceblindingkey looks up, so both commands
            // must go on building it through IssuanceKeyScript.
            if (!wallet->AddSpecificBlindingKey(CScriptID(script), uint256(bytes))) {
                throw MakeRPCError(-4, "Failed to import blinding key");
            }
            wallet->MarkDirty();
            return UniValue::VNULL;
        },
    };
}

} // namespace wallet
