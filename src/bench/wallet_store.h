// The SQLite wallet stores of the wallet open and load benchmarks: opened
// without the verification step, made new or found, and a descriptor wallet
// created in a new one. Failures stop the program: a benchmark without its
// fixture measures nothing.
#ifndef KORVANE_BENCH_WALLET_STORE_H
#define KORVANE_BENCH_WALLET_STORE_H

#include <fs.h>
#include <util/translation.h>
#include <wallet/context.h>
#include <wallet/db.h>
#include <wallet/wallet.h>
#include <wallet/walletutil.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace walletbench {

/** The SQLite store at path: a new one (create) or the existing one. */
inline std::unique_ptr<wallet::WalletDatabase> OpenSqliteStore(const fs::path& path, bool create)
{
    wallet::DatabaseOptions options;
    options.required_format = wallet::DatabaseFormat::SQLITE;
    options.must_create = create;
    options.must_exist = !create;
    options.verify = false;
    wallet::DatabaseStatus status;
    bilingual_str error;
    auto db = wallet::MakeDatabase(path, options, status, error);
    if (!db) {
        std::fprintf(stderr, "%s\n", error.untranslated.c_str());
        std::abort();
    }
    return db;
}

/** A descriptor wallet "bench" in a new store at path. */
inline std::shared_ptr<wallet::CWallet> CreateDescriptorWallet(wallet::WalletContext& context, const fs::path& path)
{
    bilingual_str error;
    std::vector<bilingual_str> warnings;
    std::shared_ptr<wallet::CWallet> wallet =
        wallet::CWallet::Create(context, "bench", OpenSqliteStore(path, true), wallet::WALLET_FLAG_DESCRIPTORS, error, warnings);
    if (!wallet) {
        std::fprintf(stderr, "%s\n", error.untranslated.c_str());
        std::abort();
    }
    return wallet;
}

} // namespace walletbench

#endif // KORVANE_BENCH_WALLET_STORE_H
