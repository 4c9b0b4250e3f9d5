/*
 * Looks up a private key by asking the wallet's key managers one after another, each in the way
 * its concrete type needs, and stops at the first valid answer.
 */
#include <wallet/rpc/walletkeys.h>

#include <wallet/descriptor_spkm.h>
#include <wallet/legacy_spkm.h>
#include <wallet/scriptpubkeyman.h>
#include <wallet/wallet.h>

namespace wallet {

bool FindWalletPrivKey(const CWallet& wallet, const CPubKey& pubkey, CKey& key)
{
    if (!pubkey.IsValid()) return false;
    const CKeyHash key_id = pubkey.GetID();
    for (ScriptPubKeyMan* manager : wallet.GetAllScriptPubKeyMans()) {
        // Each manager fills a fresh local, so the caller's key is written only on success.
        CKey found;
        bool held = false;
        if (const auto* legacy = dynamic_cast<const LegacyScriptPubKeyMan*>(manager)) {
            // A manager of neither type leaves held false and is passed over.
            held = legacy->GetKey(key_id, found);
        } else if (const auto* descriptor = dynamic_cast<const DescriptorScriptPubKeyMan*>(manager)) {
            held = descriptor->GetPrivKey(pubkey, found);
        }
        // Any manager holding the key yields the same secret, so the first
        // one found answers.
        if (held && found.IsValid()) {
            key = found;
            return true;
        }
    }
    return false;
}

} // namespace wallet
