// The key-pool commands (newkeypool, keypoolrefill) and the address
// groupings (listaddressgroupings).
#include <core_io.h>
#include <script/destination_io.h>
#include <rpc/blockchain_commands.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <univalue.h>
#include <wallet/legacy_spkm.h>
#include <wallet/load_bound.h>
#include <wallet/receive.h>
#include <wallet/records.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>
#include <wallet/wallet.h>

#include <memory>
#include <mutex>

namespace wallet {

// Maintains the pool of pre-generated keys and reports which addresses are linked by past use. One
// command throws the pool away and builds a new one, which needs the legacy key manager, while
// another tops the pool up through the wallet itself. Both check that the wallet is unlocked
// before they touch the pool, and both turn a failed refill into an RPC error. The grouping
// command only reads: it joins the address groups with balances and labels under one hold of the
// wallet mutex.
RPCHelpMan newkeypool()
{
    return RPCHelpMan{
        "newkeypool",
        "\nEntirely clears and refills the keypool.\n"
        "WARNING: On non-HD wallets, this will require a new backup immediately, to include the new keys.\n"
        "When restoring a backup of an HD wallet created before the newkeypool command is run, funds received to\n"
        "new addresses may not appear automatically. They have not been lost, but the wallet may not find them.\n"
        "This can be fixed by running the newkeypool command on the backup and then rescanning, so the wallet\n"
        "re-generates the required keys." +
            PASSPHRASE_HELP_TEXT,
        {},
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{FormatCliExample("newkeypool", "") + FormatCurlExample("newkeypool", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const wallet = GetWalletForJSONRPCRequest(request);
            std::lock_guard lock(wallet->m_wallet_mutex);
            // Fetched before the other checks, so a wallet that cannot supply a legacy key manager
            // is turned away here, ahead of the quiet return below. The reference is used under
            // the wallet mutex taken just above.
            LegacyScriptPubKeyMan& spk_man = RequireLegacyKeyManager(*wallet, true);
            // Without private keys there is no pool to renew.
            if (wallet->IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) return UniValue::VNULL;
            // A locked wallet cannot refill: refuse before the pool is erased.
            EnsureWalletIsUnlocked(*wallet);
            if (!spk_man.NewKeyPool()) throw MakeRPCError(-4, "Error refreshing keypool.");
            return UniValue::VNULL;
        },
    };
}

// Tops the pool up to a requested size, or to the wallet's own default when none is given. The
// steps run from cheap to costly: argument checks, unlock check, limit check, and only then key
// generation.
RPCHelpMan keypoolrefill()
{
    return RPCHelpMan{
        "keypoolrefill",
        "\nFills the keypool." + PASSPHRASE_HELP_TEXT,
        {
            {"newsize", RPCArg::Type::NUM, RPCArg::DefaultText{"1000, or as set by -keypool"}, "The new keypool size"},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{FormatCliExample("keypoolrefill", "") + FormatCurlExample("keypoolrefill", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const wallet = GetWalletForJSONRPCRequest(request);
            // Only a legacy wallet is refused here. A descriptor wallet with private keys disabled
            // passes this test and goes on to the checks below.
            if (wallet->IsLegacy() && wallet->IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) {
                throw MakeRPCError(-4, "Error: Private keys are disabled for this wallet");
            }
            std::lock_guard lock(wallet->m_wallet_mutex);
            // Zero is passed on to mean that no size was requested, so leaving the argument out,
            // sending null and sending an explicit 0 all take the same path.
            unsigned int size = 0;
            if (request.m_params.size() > 0 && !request.m_params[0].isNull()) {
                const int requested = request.m_params[0].getInt<int>();
                // Must come before the cast: -1 converted to a 32-bit unsigned int becomes
                // 4294967295, which would ask for billions of keys.
                if (requested < 0) throw MakeRPCError(-8, "Invalid parameter, expected valid size.");
                size = static_cast<unsigned int>(requested);
            }
            EnsureWalletIsUnlocked(*wallet);
            // A refill no limit of the process can hold is refused before
            // any key is derived, with the reason.
            try {
                wallet->CheckKeyPoolTopUp(size);
            } catch (const LoadBoundError& e) {
                throw MakeRPCError(-4, e.what());
            }
            wallet->TopUpKeyPool(size);
            // The outcome is judged by counting the pool afterwards: if 1500 keys were requested
            // and the pool holds 1200, the command fails. A larger pool is fine, since a refill
            // does not shrink it to the requested size.
            if (wallet->GetKeyPoolSize() < size) throw MakeRPCError(-4, "Error refreshing keypool.");
            return UniValue::VNULL;
        },
    };
}

// Returns an array of groups, each an array of address entries, and each entry an array of
// address, amount and sometimes label. Entries are positional, so the order of the pushes below is
// part of the reply's format.
RPCHelpMan listaddressgroupings()
{
    return RPCHelpMan{
        "listaddressgroupings",
        "\nLists groups of addresses which have had their common ownership\n"
        "made public by common use as inputs or as the resulting change\n"
        "in past transactions\n",
        {},
        RPCResult{RPCResult::Type::ARR, "", "",
                  {
                      {RPCResult::Type::ARR, "", "",
                       {
                           {RPCResult::Type::ARR_EXACT, "", "",
                            {
                                {RPCResult::Type::STR, "address", "The address"},
                                {RPCResult::Type::AMOUNT, "amount", "The amount in " + rpc_blockchain::CURRENCY_UNIT},
                                {RPCResult::Type::STR, "label", /*optional=*/true, "The label"},
                            }},
                       }},
                  }},
        RPCExampleText{FormatCliExample("listaddressgroupings", "") + FormatCurlExample("listaddressgroupings", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const wallet = GetWalletForJSONRPCRequest(request);
            // Done before the mutex is taken, so that this command does not hold the wallet during
            // the wait.
            wallet->WaitUntilSyncedWithChain();
            std::lock_guard lock(wallet->m_wallet_mutex);
            // All balances are gathered once up front and then looked up per address, which spares
            // a pass over the wallet's coins for each address in each group.
            const std::map<CTxDestination, CAmount> balances = GetAddressBalances(*wallet);
            UniValue groups(UniValue::VARR);
            for (const std::set<CTxDestination>& grouping : GetAddressGroupings(*wallet)) {
                UniValue group(UniValue::VARR);
                for (const CTxDestination& dest : grouping) {
                    UniValue entry(UniValue::VARR);
                    entry.push_back(EncodeDestination(dest));
                    const auto balance = balances.find(dest);
                    // A group can include addresses that have no balance entry, for instance after
                    // their coins were spent. They are still listed, with an amount of 0, because
                    // the grouping is about ownership and not about funds.
                    entry.push_back(AmountToJson(balance == balances.end() ? 0 : balance->second));
                    // The label is the third element and is added only if the address book has an
                    // entry, so callers must expect two or three elements. An existing entry's
                    // label is pushed even if it is an empty string.
                    if (const CAddressBookData* book = wallet->FindAddressBookEntry(dest)) {
                        entry.push_back(book->GetLabel());
                    }
                    group.push_back(std::move(entry));
                }
                groups.push_back(std::move(group));
            }
            return groups;
        },
    };
}

} // namespace wallet
