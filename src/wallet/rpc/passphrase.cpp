/*
 * Copies a JSON string into a SecureString, looking for a NUL first so that a refused passphrase
 * is never copied into the result.
 */
#include <wallet/rpc/passphrase.h>

#include <rpc/request.h>
#include <univalue.h>

namespace wallet {

SecureString PassphraseFromJson(const UniValue& value)
{
    const std::string& text = value.get_str();
    if (text.find('\0') != std::string::npos) {
        throw MakeRPCError(-8, "passphrase cannot contain a NUL character");
    }
    SecureString passphrase;
    passphrase.reserve(100);
    passphrase.assign(text.data(), text.size());
    return passphrase;
}

} // namespace wallet
