/*
 * Signs by hashing the text, making a compact signature and encoding it as Base64, and verifies by
 * working back from the signature to a public key, so the caller supplies an address and no key.
 */
#include <common/signmessage.h>

#include <chainprefixes.h>
#include <key_io.h>
#include <pubkey.h>
#include <util/strencodings.h>

#include <vector>

bool SignTextMessage(const CKey& privkey, const std::string& message, std::string& signature)
{
    std::vector<unsigned char> sig;
    if (!privkey.SignCompact(TextMessageHash(message), sig)) return false;
    signature = EncodeBase64(sig);
    return true;
}

TextVerifyResult VerifyTextMessage(const std::string& address, const std::string& signature,
                                   const std::string& message)
{
    std::string error;
    const AddressData dest = DecodeAddress(address, SelectedChainPrefixes(), /*for_parent=*/false, error);
    if (dest.kind == AddressKind::NONE) return TextVerifyResult::VERIFY_BAD_ADDRESS;
    if (dest.kind != AddressKind::PKHASH) return TextVerifyResult::VERIFY_ADDRESS_HAS_NO_KEY;

    bool invalid = false;
    const std::vector<unsigned char> sig = ParseBase64Bytes(signature.c_str(), &invalid);
    if (invalid) return TextVerifyResult::VERIFY_MALFORMED_SIGNATURE;

    CPubKey pubkey;
    if (!pubkey.RecoverCompact(TextMessageHash(message), sig)) return TextVerifyResult::VERIFY_KEY_NOT_RECOVERED;

    // Only the 20-byte key hashes are compared.
    const CKeyHash id = pubkey.GetID();
    // Recovery from a signature over another text can still yield a key, just not the address's,
    // so such a mismatch surfaces here and not at RecoverCompact.
    if (dest.program != std::vector<unsigned char>(id.begin(), id.end())) return TextVerifyResult::VERIFY_NOT_SIGNED;
    return TextVerifyResult::VERIFY_OK;
}
