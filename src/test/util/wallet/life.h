// What the tests of creating, loading and restoring wallets share: a wallet
// directory of the test's own (-walletdir, removed afterwards), a wallet
// context over the process's arguments (a chain only when the test gives
// one), options forced for one test and taken back after it, the by-name
// entry points with their status, error and warnings, and unloading a
// wallet the way the node does.
#ifndef KORVANE_TEST_UTIL_WALLET_LIFE_H
#define KORVANE_TEST_UTIL_WALLET_LIFE_H

#include <common/args.h>
#include <logging.h>
#include <test/util/log_capture.h>
#include <univalue.h>
#include <test/util/wallet/wallet_test_util.h>
#include <wallet/context.h>
#include <wallet/db.h>
#include <wallet/load.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace wallet_test {

/** The outcome of one by-name call. */
struct LifeResult {
    std::shared_ptr<wallet::CWallet> wallet;
    wallet::DatabaseStatus status{wallet::DatabaseStatus::SUCCESS};
    bilingual_str error;
    std::vector<bilingual_str> warnings;

    bool HasWarning(const std::string& text) const
    {
        for (const bilingual_str& w : warnings) {
            if (w.untranslated.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

/** A wallet directory and a context for one test. */
class LifeEnv
{
public:
    explicit LifeEnv(interfaces::Chain* chain = nullptr) : m_dir("korvane_life")
    {
        GetLogger().m_ratelimit = false;
        m_wallet_dir = m_dir.path() / "wallets";
        fs::create_directories(m_wallet_dir);
        Force("-walletdir", PathToUtf8String(m_wallet_dir));
        Force("-keypool", "3");
        m_context.args = &g_args;
        m_context.chain = chain;
    }
    ~LifeEnv()
    {
        UnloadAll();
        g_args.LockSettings([&](util::Settings& settings) {
            for (const std::string& name : m_forced) settings.forced_values.erase(name);
            // The verify step may list the unnamed wallet for its run.
            settings.rw_settings.erase("wallet");
        });
    }
    LifeEnv(const LifeEnv&) = delete;
    LifeEnv& operator=(const LifeEnv&) = delete;

    /** Sets option (with its dash) for this test only. */
    void Force(const std::string& option, const std::string& value)
    {
        g_args.ForceSetArg(option, value);
        m_forced.insert(option.substr(1));
    }
    /** Gives option (with its dash) the values, in order, for this test only. */
    void ForceList(const std::string& option, const std::vector<std::string>& values)
    {
        UniValue list(UniValue::VARR);
        for (const std::string& v : values) list.push_back(v);
        ForceList(option, list);
    }
    /** The same with JSON values of any kind, as a settings file may hold. */
    void ForceList(const std::string& option, const UniValue& list)
    {
        g_args.LockSettings([&](util::Settings& settings) { settings.forced_values[option.substr(1)] = list; });
        m_forced.insert(option.substr(1));
    }
    /** Takes a forced option back. */
    void Unforce(const std::string& option)
    {
        g_args.LockSettings([&](util::Settings& settings) { settings.forced_values.erase(option.substr(1)); });
        m_forced.erase(option.substr(1));
    }

    wallet::WalletContext& Context() { return m_context; }
    const fs::path& WalletDir() const { return m_wallet_dir; }
    const fs::path& Root() const { return m_dir.path(); }

    /** Options for a new descriptor (SQLite) or legacy (Berkeley DB) wallet. */
    static wallet::DatabaseOptions NewWalletOptions(bool descriptors, uint64_t extra_flags = 0)
    {
        wallet::DatabaseOptions options;
        options.must_create = true;
        options.required_format = descriptors ? wallet::DatabaseFormat::SQLITE : wallet::DatabaseFormat::BERKELEY;
        options.new_wallet_flags = extra_flags | (descriptors ? uint64_t(wallet::WALLET_FLAG_DESCRIPTORS) : 0);
        return options;
    }

    LifeResult Create(const std::string& name, wallet::DatabaseOptions options)
    {
        LifeResult r;
        r.wallet = wallet::CreateWallet(m_context, name, std::nullopt, options, r.status, r.error, r.warnings);
        return r;
    }
    LifeResult Load(const std::string& name)
    {
        wallet::DatabaseOptions options;
        options.must_exist = true;
        LifeResult r;
        r.wallet = wallet::LoadWallet(m_context, name, std::nullopt, options, r.status, r.error, r.warnings);
        return r;
    }
    LifeResult Restore(const fs::path& backup, const std::string& name)
    {
        LifeResult r;
        r.wallet = wallet::RestoreWallet(m_context, backup, name, std::nullopt, r.status, r.error, r.warnings);
        return r;
    }

    /** Removes wallet from the context and waits until it is released;
     *  the caller's reference is consumed. */
    void Unload(std::shared_ptr<wallet::CWallet>& wallet)
    {
        if (m_context.chain) {
            wallet::RemoveWallet(m_context, wallet, std::nullopt);
        } else {
            // Removal tells the chain; offline the list entry just goes.
            std::lock_guard lock(m_context.wallets_lock);
            auto& list = m_context.loaded_wallets;
            list.erase(std::remove(list.begin(), list.end(), wallet), list.end());
        }
        wallet::UnloadWallet(std::move(wallet));
        wallet.reset();
    }
    void UnloadAll()
    {
        if (m_context.chain) return wallet::UnloadWallets(m_context);
        std::vector<std::shared_ptr<wallet::CWallet>> wallets = wallet::GetWallets(m_context);
        while (!wallets.empty()) {
            std::shared_ptr<wallet::CWallet> wallet = std::move(wallets.back());
            wallets.pop_back();
            Unload(wallet);
        }
    }

private:
    TempDir m_dir;
    fs::path m_wallet_dir;
    wallet::WalletContext m_context;
    std::set<std::string> m_forced;
};

} // namespace wallet_test

#endif // KORVANE_TEST_UTIL_WALLET_LIFE_H
