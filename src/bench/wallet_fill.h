// Filling an in-memory wallet for a benchmark: the descriptor set-up every
// wallet benchmark starts from, receive addresses, and transactions
// loaded as confirmed in the node's blocks.
#ifndef KORVANE_BENCH_WALLET_FILL_H
#define KORVANE_BENCH_WALLET_FILL_H

#include <outputtype.h>
#include <primitives/transaction.h>
#include <random.h>
#include <script/standard.h>
#include <uint256.h>
#include <util/translation.h>
#include <wallet/records.h>
#include <wallet/wallet.h>
#include <wallet/walletutil.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace walletbench {

/** A descriptor wallet with a fresh master blinding key. The caller holds
 *  the wallet's m_wallet_mutex. */
inline void SetUpDescriptorWallet(wallet::CWallet& wallet)
{
    if (!wallet.LoadWalletFlags(wallet::WALLET_FLAG_DESCRIPTORS)) std::abort();
    wallet.SetupDescriptorScriptPubKeyMans();
    if (!wallet.SetMasterBlindingKey(GetRandHash())) std::abort();
}

/** n new bech32 receive destinations of the wallet; label(i), where given
 *  and not empty, goes into the address book for the i-th. The caller holds
 *  m_wallet_mutex. */
inline std::vector<CTxDestination> NewReceiveDestinations(wallet::CWallet& wallet, size_t n,
                                                          const std::function<std::string(size_t)>& label = {})
{
    wallet::ScriptPubKeyMan* spkm = wallet.GetScriptPubKeyMan(OutputType::BECH32, false);
    if (spkm == nullptr) std::abort();
    std::vector<CTxDestination> dests;
    dests.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        CTxDestination dest;
        bilingual_str error;
        if (!spkm->GetNewDestination(OutputType::BECH32, dest, error)) std::abort();
        if (label) {
            const std::string text = label(i);
            if (!text.empty() && !wallet.SetAddressBook(dest, text, "receive")) std::abort();
        }
        dests.push_back(std::move(dest));
    }
    return dests;
}

/** The same as their scripts. */
inline std::vector<CScript> NewReceiveScripts(wallet::CWallet& wallet, size_t n,
                                              const std::function<std::string(size_t)>& label = {})
{
    std::vector<CScript> scripts;
    scripts.reserve(n);
    for (const CTxDestination& dest : NewReceiveDestinations(wallet, n, label)) scripts.push_back(GetScriptForDestination(dest));
    return scripts;
}

/** tx into the wallet as confirmed in block (at height), received at
 *  time, next in the wallet's order. The caller holds m_wallet_mutex. */
inline void LoadConfirmed(wallet::CWallet& wallet, const SharedTransaction& tx, const uint256& block, int height, unsigned time)
{
    const bool loaded = wallet.LoadToWallet(tx->GetHash(), [&](wallet::CWalletTx& wtx, bool) {
        wtx.tx = tx;
        wtx.m_state = wallet::TxStateConfirmed(block, height, 1);
        wtx.nTimeReceived = time;
        wtx.nOrderPos = wallet.IncOrderPosNext();
        return true;
    });
    if (!loaded) std::abort();
}

} // namespace walletbench

#endif // KORVANE_BENCH_WALLET_FILL_H
