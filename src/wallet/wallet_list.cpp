/*
 * Keeps the loaded wallets of a WalletContext and follows a wallet from registration to
 * destruction. Registration tells the load callbacks and appends to the list under wallets_lock;
 * removal takes the wallet out again but destroys nothing. Destruction comes when the last shared
 * reference goes and ReleaseWallet runs, on whichever thread dropped it. UnloadWallet waits for
 * that through a process-wide set of names, so the wallet has to leave the list first, or the
 * list's own reference keeps the wait from ending.
 */
#include <wallet/wallet_list.h>

#include <compat/memory.h>
#include <interfaces/chain.h>
#include <interfaces/handler.h>
#include <interfaces/wallet.h>
#include <univalue.h>
#include <util/check.h>
#include <wallet/wallet.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

namespace wallet {
namespace {

// Names of the wallets whose unload began and whose release has not yet
// happened, one set for the whole process.
std::mutex g_wallet_release_mutex;
std::condition_variable g_wallet_release_cv;
std::set<std::string> g_wallets_releasing;

} // namespace

// A wallet in the returned vector stays alive after it leaves the list, and an unload of it waits
// until the vector is gone.
std::vector<std::shared_ptr<CWallet>> GetWallets(WalletContext& context)
{
    std::lock_guard lock(context.wallets_lock);
    return context.loaded_wallets;
}

std::shared_ptr<CWallet> GetWalletByName(WalletContext& context, const std::string& name)
{
    std::lock_guard lock(context.wallets_lock);
    for (const std::shared_ptr<CWallet>& wallet : context.loaded_wallets) {
        if (wallet->GetName() == name) return wallet;
    }
    return nullptr;
}

std::unique_ptr<interfaces::Handler> HandleLoadWallet(WalletContext& context, LoadWalletFn load_wallet)
{
    std::lock_guard lock(context.wallets_lock);
    // The cleanup uses this iterator much later, so it has to stay valid while other callbacks
    // come and go. It also captures context by reference: the context must outlive the handler.
    auto it = context.load_callbacks.emplace(context.load_callbacks.end(), std::move(load_wallet));
    return interfaces::MakeCleanupHandler([&context, it] {
        std::lock_guard lock(context.wallets_lock);
        context.load_callbacks.erase(it);
    });
}

namespace {

// Both run with wallets_lock held by the caller.
void AnnounceLocked(WalletContext& context, const std::shared_ptr<CWallet>& wallet)
{
    for (const LoadWalletFn& load_wallet : context.load_callbacks) {
        CHECK_NONFATAL(load_wallet);
        load_wallet(interfaces::MakeWallet(context, wallet));
    }
}

bool AddLocked(WalletContext& context, const std::shared_ptr<CWallet>& wallet)
{
    CHECK_NONFATAL(wallet);
    auto& list = context.loaded_wallets;
    // Compares pointers, not names. Returning before the signals are connected keeps a second add
    // from wiring the same wallet twice.
    if (std::find(list.begin(), list.end(), wallet) != list.end()) return false;
    list.push_back(wallet);
    wallet->ConnectScriptPubKeyManNotifiers();
    wallet->NotifyCanGetAddressesChanged();
    return true;
}

} // namespace

void AnnounceLoadedWallet(WalletContext& context, const std::shared_ptr<CWallet>& wallet)
{
    std::lock_guard lock(context.wallets_lock);
    AnnounceLocked(context, wallet);
}

bool AddWallet(WalletContext& context, const std::shared_ptr<CWallet>& wallet)
{
    std::lock_guard lock(context.wallets_lock);
    return AddLocked(context, wallet);
}

bool AnnounceAndAddWallet(WalletContext& context, const std::shared_ptr<CWallet>& wallet)
{
    std::lock_guard lock(context.wallets_lock);
    // Callbacks hear of the wallet even when it is listed already; the result is false then.
    AnnounceLocked(context, wallet);
    return AddLocked(context, wallet);
}

// Uses wallet after its list entry is erased, so the caller must pass a reference of its own, not
// the list's element. That reference also keeps the wallet's release from running here under
// wallets_lock.
bool RemoveWallet(WalletContext& context, const std::shared_ptr<CWallet>& wallet, std::optional<bool> load_on_start,
                  std::vector<bilingual_str>& warnings)
{
    CHECK_NONFATAL(wallet);
    interfaces::Chain& chain = wallet->chain();
    const std::string name = wallet->GetName();

    // No chain event reaches the wallet from here on, listed or not.
    wallet->m_chain_notifications_handler.reset();
    std::lock_guard lock(context.wallets_lock);
    auto& list = context.loaded_wallets;
    const auto it = std::find(list.begin(), list.end(), wallet);
    if (it == list.end()) return false;
    list.erase(it);
    wallet->m_removed = true;
    UpdateLoadOnStartupSetting(chain, name, load_on_start, warnings);
    return true;
}

bool RemoveWallet(WalletContext& context, const std::shared_ptr<CWallet>& wallet, std::optional<bool> load_on_start)
{
    std::vector<bilingual_str> warnings;
    return RemoveWallet(context, wallet, load_on_start, warnings);
}

void UnloadWallet(std::shared_ptr<CWallet>&& wallet)
{
    const std::string name = wallet->GetName();
    {
        // The name goes in before any reference is dropped, because ReleaseWallet may run inside
        // the reset below, on this thread. It takes this mutex too, so the lock must end with this
        // block.
        std::lock_guard lock(g_wallet_release_mutex);
        const bool inserted = g_wallets_releasing.insert(name).second;
        CHECK_NONFATAL(inserted);
    }
    // Holders that listen drop their references now.
    wallet->NotifyUnload();
    wallet.reset();
    std::unique_lock lock(g_wallet_release_mutex);
    // If the reset dropped the last reference, the name is already gone and this returns at once.
    g_wallet_release_cv.wait(lock, [&] { return g_wallets_releasing.count(name) == 0; });
}

void ReleaseWallet(CWallet* wallet)
{
    const std::string name = wallet->GetName();
    wallet->WalletLogPrintf("Releasing wallet\n");
    wallet->Flush();
    delete wallet;
    // What the wallet held goes back to the system: an allocator keeps
    // freed memory for the thread that freed it, and a load on another
    // thread would take the same again.
    compat::ReturnFreedMemory();
    {
        std::lock_guard lock(g_wallet_release_mutex);
        // Erased only after the delete, so the unloader wakes to a wallet fully destroyed. Zero
        // means that the last reference was dropped without UnloadWallet and nobody waits.
        if (g_wallets_releasing.erase(name) == 0) return;
    }
    // Unloaders of different wallets share the condition variable; waking just one could miss the
    // one whose name was erased.
    g_wallet_release_cv.notify_all();
}

void UpdateLoadOnStartupSetting(interfaces::Chain& chain, const std::string& wallet_name, std::optional<bool> load_on_startup,
                                std::vector<bilingual_str>& warnings)
{
    if (!load_on_startup) return;
    if (*load_on_startup) {
        if (!AddLoadOnStartupEntry(chain, wallet_name)) {
            warnings.emplace_back(Untranslated("Wallet load on startup setting could not be updated, so wallet may not be loaded next node startup."));
        }
    } else if (!RemoveLoadOnStartupEntry(chain, wallet_name)) {
        warnings.emplace_back(Untranslated("Wallet load on startup setting could not be updated, so wallet may still be loaded next node startup."));
    }
}

bool AddLoadOnStartupEntry(interfaces::Chain& chain, const std::string& wallet_name)
{
    UniValue setting = chain.getRwSetting("wallet");
    if (!setting.isArray()) setting.setArray();
    for (const UniValue& value : setting.getValues()) {
        if (value.isStr() && value.get_str() == wallet_name) return true;
    }
    setting.push_back(wallet_name);
    return chain.updateRwSetting("wallet", setting);
}

bool RemoveLoadOnStartupEntry(interfaces::Chain& chain, const std::string& wallet_name)
{
    const UniValue setting = chain.getRwSetting("wallet");
    if (!setting.isArray()) return true;
    UniValue kept(UniValue::VARR);
    for (const UniValue& value : setting.getValues()) {
        if (!value.isStr() || value.get_str() != wallet_name) kept.push_back(value);
    }
    // Equal sizes mean that nothing was dropped, so no write is needed. Removing "a" from ["a",
    // "b", "a"] keeps ["b"], 1 entry against 3, and is written.
    if (kept.size() == setting.size()) return true;
    return chain.updateRwSetting("wallet", kept);
}

} // namespace wallet
