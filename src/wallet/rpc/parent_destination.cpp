/*
 * Turns user input and wallet scripts into what a parent-chain send needs. A recipient address is
 * decoded, stripped of its blinding key, checked for kind and paired with its parsed amount. For
 * signing, a coin's script leads to a key hash, then to a public key, then to the private key.
 */
#include <wallet/rpc/parent_destination.h>

#include <rpc/request.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <script/signingprovider.h>
#include <wallet/rpc/walletkeys.h>
#include <wallet/wallet.h>

#include <type_traits>
#include <variant>

namespace wallet {

void ClearDestinationBlindingKey(CTxDestination& dest)
{
    std::visit(
        [](auto& alternative) {
            using T = std::decay_t<decltype(alternative)>;
            // A compile-time test: these two alternatives are skipped without the assignment being
            // compiled for them.
            if constexpr (!std::is_same_v<T, CNoDestination> && !std::is_same_v<T, NullData>) {
                alternative.blinding_pubkey = CPubKey();
            }
        },
        dest);
}

void AddParentRecipient(std::vector<ParentRecipient>& recipients, const std::string& address, const UniValue& amount)
{
    CTxDestination dest = DecodeDestination(address);
    // Done before encoding, so the stored script and address text both come from the plain form.
    ClearDestinationBlindingKey(dest);
    const bool witness = std::holds_alternative<WitnessV0ScriptHash>(dest) || std::holds_alternative<WitnessV0KeyHash>(dest) ||
                         std::holds_alternative<WitnessV1Taproot>(dest);
    if (!IsValidDestination(dest) || !witness) {
        // The parent chain writes these addresses with its own bech32 parts.
        throw MakeRPCError(-5, "Rudezu travels to a bech32 address (td1.../dx1...); give one of those");
    }
    const CAmount value = AmountFromJson(amount, /*check_max=*/true, 8);
    if (value <= 0) throw MakeRPCError(-3, "Invalid amount for send");
    recipients.push_back(ParentRecipient{GetScriptForDestination(dest), EncodeDestination(dest), value});
}

bool GetParentCoinKeys(const CWallet& wallet, const CScript& script, CKey& key, CPubKey& pubkey)
{
    int version = -1;
    std::vector<unsigned char> program;
    // Version 0 with 20 bytes is a key hash; a 32-byte program is a script hash and stops here.
    if (!script.IsWitnessProgram(version, program) || version != 0 || program.size() != 20) return false;
    const CKeyHash key_id{Blob160(program)};
    CPubKey found;
    {
        const std::unique_ptr<SigningProvider> provider = wallet.GetSolvingProvider(script);
        if (!provider || !provider->GetPubKey(key_id, found)) return false;
    }
    // Filled first, so key and pubkey stay untouched on every false return.
    CKey secret;
    if (!FindWalletPrivKey(wallet, found, secret)) return false;
    key = secret;
    pubkey = found;
    return true;
}

} // namespace wallet
