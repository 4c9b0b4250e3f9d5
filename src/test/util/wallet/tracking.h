// Wallets that follow a chain for the tracking tests and the rescan
// benchmarks: a legacy wallet on either store (HD, with a master blinding
// key) or one holding the generated chain's keys, registration with the
// chain's notifications, and waiting for a state. Free of the test
// framework so that the benchmarks use it too.
#ifndef KORVANE_TEST_UTIL_WALLET_TRACKING_H
#define KORVANE_TEST_UTIL_WALLET_TRACKING_H

#include <chainparams.h>
#include <common/args.h>
#include <interfaces/chain.h>
#include <interfaces/handler.h>
#include <random.h>
#include <test/util/chain/generated_chain.h>
#include <fs.h>
#include <wallet/db.h>
#include <wallet/legacy_spkm.h>
#include <wallet/records.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace wallet_test {

/** A new legacy wallet at dir / name on format (created): HD key pool of
 *  -keypool keys, a master blinding key; on chain when given, its last
 *  processed block the tip. Null when the store cannot be made. */
inline std::shared_ptr<wallet::CWallet> MakeLegacyWallet(interfaces::Chain* chain, const fs::path& dir, const std::string& name,
                                                         wallet::DatabaseFormat format, bool hd = true)
{
    wallet::DatabaseOptions options;
    options.required_format = format;
    options.must_create = true;
    wallet::DatabaseStatus status;
    bilingual_str error;
    auto db = wallet::MakeDatabase(dir / name, options, status, error);
    if (!db) return nullptr;
    std::shared_ptr<wallet::CWallet> wallet(new wallet::CWallet(chain, name, g_args, std::move(db)), wallet::ReleaseWallet);
    std::lock_guard lock(wallet->m_wallet_mutex);
    wallet->RaiseWalletVersion(wallet::FEATURE_NEWEST);
    wallet->SetupLegacyScriptPubKeyMan();
    wallet::LegacyScriptPubKeyMan* legacy = wallet->GetLegacyScriptPubKeyMan();
    if (!legacy || (hd && !legacy->SetupGeneration(true))) return nullptr;
    if (!wallet->SetMasterBlindingKey(GetRandHash())) return nullptr;
    if (chain) {
        const int height = chain->getHeight().value_or(-1);
        if (height >= 0) wallet->SetLastBlockProcessed(height, chain->getBlockHash(height));
    }
    return wallet;
}

/** Gives a legacy wallet the keys every output of the generated chain pays. */
inline bool ImportGeneratedKeys(wallet::CWallet& wallet, const GeneratedChain& chain)
{
    std::map<CKeyHash, CKey> keys;
    for (const CKey& key : chain.keys) keys.emplace(key.GetPubKey().GetID(), key);
    std::lock_guard lock(wallet.m_wallet_mutex);
    return wallet.ImportPrivKeys(keys, 1);
}

/** Registers the wallet for the chain's notifications until it is dropped
 *  (the handler is kept in the wallet). */
inline void ListenToChain(const std::shared_ptr<wallet::CWallet>& wallet)
{
    wallet->m_chain_notifications_handler = wallet->chain().handleNotifications(wallet);
}

/** Waits until done() holds; false when it still does not after a minute
 *  (a generous bound for a loaded machine: it only ends a broken test). */
inline bool WaitUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace wallet_test

#endif // KORVANE_TEST_UTIL_WALLET_TRACKING_H
