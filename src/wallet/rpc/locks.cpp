// lockunspent, listlockunspent: the outputs automatic coin selection must
// not pick. A request is validated whole before any lock changes, so a bad
// entry anywhere leaves the set and the database as they were.
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <rpc/util.h>
#include <wallet/wallet.h>
#include <wallet/walletdb.h>

#include <memory>
#include <mutex>
#include <vector>

namespace wallet {

namespace {

// Lets a user reserve particular outputs, release them again and list the ones reserved. The lock
// command works in two passes under one hold of the wallet mutex: the first turns the JSON entries
// into checked outpoints, the second applies the lock or unlock to each of them. A database batch
// is opened only when the change must reach the disk, and a null batch pointer keeps a lock in
// memory. This sample argument is shared by the help of both commands and carries its own shell
// quoting, so it can be pasted into a command line as it stands.
const std::string EXAMPLE_OUTPUTS =
    "\"[{\\\"txid\\\":\\\"a08e6907dbbd3d809776dbfc5d82e371b764ed838b5655e72f463568df1aadf0\\\",\\\"vout\\\":1}]\"";

// Builds the walk-through that both commands show: find an output, lock it, list the locks, unlock
// it. The calling help text appends its own JSON-RPC example after it.
std::string LockExamples()
{
    return "\nList the unspent transactions\n" + FormatCliExample("listunspent", "") + "\nLock an unspent transaction\n" +
           FormatCliExample("lockunspent", "false " + EXAMPLE_OUTPUTS) + "\nList the locked transactions\n" +
           FormatCliExample("listlockunspent", "") + "\nUnlock the transaction again\n" +
           FormatCliExample("lockunspent", "true " + EXAMPLE_OUTPUTS);
}

} // namespace

// Locks or unlocks the listed outputs, or unlocks everything when no list is given. Bad input is
// reported with code -8 and a failure to apply the change with -4, so callers can tell the two
// apart.
RPCHelpMan lockunspent()
{
    return RPCHelpMan{
        "lockunspent",
        "\nUpdates list of temporarily unspendable outputs.\n"
        "Temporarily lock (unlock=false) or unlock (unlock=true) specified transaction outputs.\n"
        "If no transaction outputs are specified when unlocking then all current locked transaction outputs are unlocked.\n"
        "A locked transaction output will not be chosen by automatic coin selection, when spending rudezus.\n"
        "Manually selected coins are automatically unlocked.\n"
        "Locks are stored in memory only, unless persistent=true, in which case they will be written to the\n"
        "wallet database and loaded on node start. Unwritten (persistent=false) locks are always cleared\n"
        "(by virtue of process exit) when a node stops or fails. Unlocking will clear both persistent and not.\n"
        "Also see the listunspent call\n",
        {
            {"unlock", RPCArg::Type::BOOL, RPCArg::Presence::REQUIRED,
             "Whether to unlock (true) or lock (false) the specified transactions"},
            {"transactions", RPCArg::Type::ARR, RPCArg::DefaultValue{UniValue(UniValue::VARR)},
             "The transaction outputs and within each, the txid (string) vout (numeric).",
             {
                 {"", RPCArg::Type::OBJ, RPCArg::Presence::OPTIONAL_UNMARKED, "",
                  {
                      {"txid", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The transaction id"},
                      {"vout", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "The output number"},
                  }},
             }},
            {"persistent", RPCArg::Type::BOOL, RPCArg::DefaultValue{false},
             "Whether to write/erase this lock in the wallet database, or keep the change in memory only. Ignored for "
             "unlocking."},
        },
        RPCResult{RPCResult::Type::BOOL, "", "Whether the command was successful or not"},
        RPCExampleText{LockExamples() + "\nLock the transaction persistently in the wallet database\n" +
                       FormatCliExample("lockunspent", "false " + EXAMPLE_OUTPUTS + " true") + "\nAs a JSON-RPC call\n" +
                       FormatCurlExample("lockunspent",
                                         "false, "
                                         "\"[{\\\"txid\\\":\\\"a08e6907dbbd3d809776dbfc5d82e371b764ed838b5655e72f463568df1aadf0\\\","
                                         "\\\"vout\\\":1}]\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
            // Waiting first lets the spent check below take recent blocks into account. It
            // precedes the lock so that the wallet is not held meanwhile.
            wallet->WaitUntilSyncedWithChain();
            std::lock_guard lock(wallet->m_wallet_mutex);

            CheckValueType(request.m_params[0], UniValue::VBOOL);
            const bool unlock = request.m_params[0].get_bool();
            // Reading past the end of a UniValue array yields null, so an omitted third argument
            // and an explicit null both mean a memory-only lock.
            const bool persistent = request.m_params[2].isNull() ? false : request.m_params[2].get_bool();

            // With no list, unlocking releases every locked output, while locking has nothing to
            // act on and returns true without a change. An empty array is not null: it passes on
            // to the loops below, which then do nothing.
            if (request.m_params[1].isNull()) {
                if (unlock && !wallet->UnlockAllCoins()) throw MakeRPCError(-4, "Unlocking coins failed");
                return true;
            }
            CheckValueType(request.m_params[1], UniValue::VARR);
            const UniValue& entries = request.m_params[1].get_array();

            // Every entry is checked before anything changes.
            std::vector<COutPoint> outputs;
            outputs.reserve(entries.size());
            for (size_t i = 0; i < entries.size(); ++i) {
                const UniValue& entry = entries[i].get_obj();
                // Both fields are checked for presence and type before they are read, so the reads
                // below can rely on a string and a number.
                CheckObjectKeyTypes(entry, {{"txid", UniValue::VSTR}, {"vout", UniValue::VNUM}});
                const uint256 txid = ParseHashField(entry, "txid");
                const int vout = entry["vout"].getInt<int>();
                // Rejected before the casts to unsigned types below, where a negative number would
                // turn into a large index and be reported as out of bounds instead.
                if (vout < 0) throw MakeRPCError(-8, "Invalid parameter, vout cannot be negative");
                const auto found = wallet->mapWallet.find(txid);
                // Only outputs of transactions the wallet knows can be locked, since the bounds
                // check needs the transaction itself.
                if (found == wallet->mapWallet.end()) throw MakeRPCError(-8, "Invalid parameter, unknown transaction");
                // Valid indexes run from 0 to the number of outputs less one: for a transaction
                // with two outputs, 0 and 1 pass and 2 is refused.
                if (size_t(vout) >= found->second.tx->vout.size()) {
                    throw MakeRPCError(-8, "Invalid parameter, vout index out of bounds");
                }
                const COutPoint outpoint(txid, uint32_t(vout));
                // Applies to unlocking as well as locking, so naming a spent output fails the
                // request in either direction.
                if (wallet->IsSpent(outpoint)) throw MakeRPCError(-8, "Invalid parameter, expected unspent output");
                const bool is_locked = wallet->IsLockedCoin(txid, uint32_t(vout));
                if (unlock && !is_locked) throw MakeRPCError(-8, "Invalid parameter, expected locked output");
                // A persistent request is exempt from this check, so an output locked in memory
                // can be locked again with persistent=true to have the lock written to the
                // database. Repeating a memory-only lock would change nothing and is refused.
                if (!unlock && !persistent && is_locked) throw MakeRPCError(-8, "Invalid parameter, output already locked");
                outputs.push_back(outpoint);
            }

            // Unlocking always erases the record; a memory-only lock never
            // touches the database.
            std::unique_ptr<WalletBatch> batch;
            if (unlock || persistent) batch = std::make_unique<WalletBatch>(wallet->GetDatabase());
            // The mutex has been held since before the first pass, so the lock states checked
            // there are still the ones being changed here. The same batch serves all the outputs.
            for (const COutPoint& outpoint : outputs) {
                if (unlock) {
                    if (!wallet->UnlockCoin(outpoint, batch.get())) throw MakeRPCError(-4, "Unlocking coin failed");
                } else if (!wallet->LockCoin(outpoint, batch.get())) {
                    throw MakeRPCError(-4, "Locking coin failed");
                }
            }
            return true;
        }};
}

// Lists the locked outputs with the same "txid" and "vout" keys that lockunspent reads, so the
// reply can be passed back to it to unlock them. It does not say which locks are persistent.
RPCHelpMan listlockunspent()
{
    return RPCHelpMan{
        "listlockunspent",
        "\nReturns list of temporarily unspendable outputs.\nSee the lockunspent call to lock and unlock transactions for "
        "spending.\n",
        {},
        RPCResult{RPCResult::Type::ARR, "", "",
                  {{RPCResult::Type::OBJ, "", "",
                    {
                        {RPCResult::Type::STR_HEX, "txid", "The transaction id locked"},
                        {RPCResult::Type::NUM, "vout", "The vout value"},
                    }}}},
        RPCExampleText{LockExamples() + "\nAs a JSON-RPC call\n" + FormatCurlExample("listlockunspent", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
            // Unlike lockunspent, this command does not wait for the chain first: it reports the
            // wallet's lock set as it is at this moment.
            std::lock_guard lock(wallet->m_wallet_mutex);
            std::vector<COutPoint> outputs;
            wallet->ListLockedCoins(outputs);
            UniValue out(UniValue::VARR);
            for (const COutPoint& outpoint : outputs) {
                UniValue entry(UniValue::VOBJ);
                entry.pushKV("txid", outpoint.hash.GetHex());
                // The index is an unsigned 32-bit number, and the wider signed type holds its
                // whole range without turning large values negative.
                entry.pushKV("vout", int64_t(outpoint.n));
                out.push_back(std::move(entry));
            }
            return out;
        }};
}

} // namespace wallet
