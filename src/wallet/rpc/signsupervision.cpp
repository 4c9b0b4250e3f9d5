// signsupervisionhash: a BIP340 signature over any 32 bytes (a supervision
// record's or unfreeze's hash) with an x-only key the wallet holds. It does
// not interpret the hash.
#include <rpc/request.h>
#include <rpc/util.h>
#include <univalue.h>
#include <util/strencodings.h>
#include <wallet/rpc/signvalmora.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>
#include <wallet/wallet.h>

#include <array>
#include <memory>
#include <mutex>

namespace wallet {

// Checks two 32-byte hex values, finds the private key behind the x-only one and returns a Schnorr
// signature over the other. The arguments are checked before the wallet is locked, so malformed
// input is reported even when the wallet has no keys unlocked. FindKeyForSchnorrPubKey does the
// key search, and a wallet without the key gets an error that points to signing elsewhere.
RPCHelpMan signsupervisionhash()
{
    return RPCHelpMan{
        "signsupervisionhash",
        "\nSign a supervision message with a key this wallet holds.\n"
        "Takes the sighash from getsupervisionrecordhash or getsupervisionunfreezehash and signs it with BIP340 Schnorr\n"
        "under the named x-only key, which must be one this wallet can spend with. Meant for the issuer whose supervision\n"
        "keys were derived from this wallet at issuance; an issuer whose keys live in a hardware security module or behind\n"
        "a FROST quorum signs the hash there instead and never calls this:\n"
        "no supervision RPC has ever needed a private key, and none takes one.\n",
        {
            {"sighash", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The 32-byte message to sign."},
            {"xonlykey", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED,
             "The x-only public key that must sign it, as getsupervisionrecordhash's signwith field indicates."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "signature", "The 64-byte BIP340 signature."},
                  }},
        RPCExampleText{FormatCliExample("signsupervisionhash", "\"<sighash>\" \"<operationalkey>\"") +
                       FormatCurlExample("signsupervisionhash", "\"<sighash>\", \"<operationalkey>\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const wallet = GetWalletForJSONRPCRequest(request);
            const std::string& hash_hex = request.m_params[0].get_str();
            // 64 hex digits make exactly 32 bytes, which is what lets the copy below fill the
            // uint256 without overrunning it.
            if (!IsHex(hash_hex) || hash_hex.size() != 64) throw MakeRPCError(-8, "sighash must be 32 bytes of hex");
            const std::string& key_hex = request.m_params[1].get_str();
            if (!IsHex(key_hex) || key_hex.size() != 64) {
                throw MakeRPCError(-8, "xonlykey must be 32 bytes of hex (a BIP340 x-only public key)");
            }
            const CSchnorrPubKey key{ParseHexBytes(key_hex)};
            // The right length is not enough: about half of all 32-byte values are not the x
            // coordinate of a point on the curve.
            if (!key.IsFullyValid()) throw MakeRPCError(-8, "xonlykey is not a valid x-only public key");
            const std::vector<unsigned char> hash_bytes = ParseHexBytes(hash_hex);
            uint256 hash;
            // The bytes are copied in the order given, while uint256's usual hex form is reversed.
            // A sighash beginning with 01 puts 0x01 in the first byte; parsing it as a displayed
            // hash would sign a different message.
            std::copy(hash_bytes.begin(), hash_bytes.end(), hash.begin());

            std::lock_guard lock(wallet->m_wallet_mutex);
            // Needed before the search, since an encrypted wallet cannot hand out private keys
            // while locked.
            EnsureWalletIsUnlocked(*wallet);
            CKey private_key;
            if (!FindKeyForSchnorrPubKey(*wallet, key, private_key)) {
                throw MakeRPCError(-4, "this wallet does not hold the private key for that x-only key; sign the sighash wherever the key "
                                       "lives and pass the signature to buildsupervisionrecord");
            }
            std::array<unsigned char, 64> signature;
            // The null merkle root means no taproot tweak, so the signature verifies under the
            // very key the caller named. The auxiliary value is fixed, so the same key and hash
            // give the same signature again.
            if (!private_key.SignSchnorr(hash, signature, nullptr, uint256())) throw MakeRPCError(-4, "signing failed");
            UniValue result(UniValue::VOBJ);
            result.pushKV("signature", ToHexString(signature));
            return result;
        },
    };
}

} // namespace wallet
