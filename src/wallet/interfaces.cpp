// The wallet loader: the wallet side of the node's start-up and shutdown,
// and what the GUI creates, loads, restores and lists wallets through.
#include <interfaces/wallet.h>

#include <fs.h>
#include <interfaces/handler.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <univalue.h>
#include <util/time.h>
#include <wallet/context.h>
#include <wallet/db.h>
#include <wallet/load.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>
#include <wallet/walletutil.h>

#include <list>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace wallet {
namespace {

// Connects the node and the GUI to the wallets through one shared WalletContext. The node
// registers the RPC commands and then drives verify, load, start, flush and stop, which pass the
// context to the matching wallet functions. Each registered command is a forwarding entry that
// swaps this context into the request before the real handler runs. The GUI's create, load and
// restore calls work on the same context and wrap the resulting wallet in an interface object.
// Destruction unloads the wallets before the commands are taken down.
class WalletLoaderImpl : public interfaces::WalletLoader
{
public:
    // Only addresses are kept, so chain and args must outlive the loader; so must the array behind
    // commands.
    WalletLoaderImpl(interfaces::Chain& chain, ArgsManager& args, std::span<const CRPCCommand> commands)
        : m_commands(commands)
    {
        m_context.chain = &chain;
        m_context.args = &args;
    }

    ~WalletLoaderImpl() override
    {
        // The wallets go first; then the handlers take the forwarding
        // entries out of the node's table before the entries die.
        UnloadWallets(m_context);
        // Cleared by hand because members are destroyed in reverse order of declaration: left
        // alone, m_command_entries would go first, while the handlers still stood for entries in
        // the node's table.
        m_command_handlers.clear();
        m_command_entries.clear();
    }

    void registerRpcs() override
    {
        for (const CRPCCommand& command : m_commands) {
            // A list: an appended entry never moves while the node's table
            // refers to it.
            m_command_entries.emplace_back(
                command.m_category, command.m_name,
                [this, &command](const JSONRPCRequest& request, UniValue& result, bool last_handler) {
                    // The incoming request is const and belongs to the caller, so the context is
                    // replaced in a copy.
                    JSONRPCRequest wallet_request = request;
                    wallet_request.m_context = &m_context;
                    return command.m_actor(wallet_request, result, last_handler);
                },
                command.m_arg_names, command.m_unique_id);
            // Keeping the returned handler keeps the command registered; dropping it ends the
            // registration.
            m_command_handlers.emplace_back(m_context.chain->handleRpc(m_command_entries.back()));
        }
    }
    bool verify() override { return VerifyWallets(m_context); }
    bool load() override { return LoadWallets(m_context); }
    void start(CScheduler& scheduler) override { StartWallets(m_context, scheduler); }
    void flush() override { FlushWallets(m_context); }
    void stop() override { StopWallets(m_context); }
    void setMockTime(int64_t time) override { SetMockTime(time); }

    std::unique_ptr<interfaces::Wallet> createWallet(const std::string& name, const SecureString& passphrase, uint64_t wallet_creation_flags,
                                                     bilingual_str& error, std::vector<bilingual_str>& warnings) override
    {
        // These two flags demand a new database: an existing wallet of that name is not to be
        // opened in its place.
        DatabaseOptions options;
        options.must_exist = false;
        options.must_create = true;
        options.new_wallet_flags = wallet_creation_flags;
        // Held in locked memory and wiped when options goes.
        options.new_wallet_passphrase = passphrase;
        options.verify = true;
        // The status stays inside this call. What the caller learns of a failure comes through
        // error and warnings.
        DatabaseStatus status;
        return interfaces::MakeWallet(m_context, CreateWallet(m_context, name, /*load_on_start=*/true, options, status, error, warnings));
    }
    std::unique_ptr<interfaces::Wallet> loadWallet(const std::string& name, bilingual_str& error, std::vector<bilingual_str>& warnings) override
    {
        // The reverse of createWallet: the database has to be there already and is not to be made.
        DatabaseOptions options;
        options.must_exist = true;
        options.must_create = false;
        options.verify = true;
        DatabaseStatus status;
        return interfaces::MakeWallet(m_context, LoadWallet(m_context, name, /*load_on_start=*/true, options, status, error, warnings));
    }
    std::unique_ptr<interfaces::Wallet> restoreWallet(const fs::path& backup_file, const std::string& wallet_name, bilingual_str& error,
                                                      std::vector<bilingual_str>& warnings) override
    {
        DatabaseStatus status;
        return interfaces::MakeWallet(m_context,
                                      RestoreWallet(m_context, backup_file, wallet_name, /*load_on_start=*/true, status, error, warnings));
    }
    std::vector<std::unique_ptr<interfaces::Wallet>> getWallets() override
    {
        std::vector<std::unique_ptr<interfaces::Wallet>> wallets;
        // Fresh interface objects are made on each call, so two calls return different wrappers
        // for the same wallet.
        for (const std::shared_ptr<CWallet>& wallet : GetWallets(m_context)) wallets.push_back(interfaces::MakeWallet(m_context, wallet));
        return wallets;
    }
    std::unique_ptr<interfaces::Handler> handleLoadWallet(LoadWalletFn fn) override { return HandleLoadWallet(m_context, std::move(fn)); }

    std::string getWalletDir() override { return PathToUtf8String(GetWalletDir(*m_context.args)); }
    std::vector<std::string> listWalletDir() override
    {
        std::vector<std::string> paths;
        for (const fs::path& path : ListDatabases(GetWalletDir(*m_context.args))) paths.push_back(PathToUtf8String(path));
        return paths;
    }
    // Points into this loader, so it must not be used after the loader is gone.
    WalletContext* context() override { return &m_context; }

private:
    // Its address is held by forwarded requests and given out by context(), so the loader has to
    // stay where it was built.
    WalletContext m_context;
    // A view only: the forwarding lambdas refer to the commands in the caller's array.
    std::span<const CRPCCommand> m_commands;
    std::vector<std::unique_ptr<interfaces::Handler>> m_command_handlers;
    std::list<CRPCCommand> m_command_entries;
};

} // namespace
} // namespace wallet

namespace interfaces {

// The concrete class is local to its source file, so callers can reach it only through the
// WalletLoader interface.
std::unique_ptr<WalletLoader> MakeWalletLoader(Chain& chain, ArgsManager& args, std::span<const CRPCCommand> commands)
{
    return std::make_unique<wallet::WalletLoaderImpl>(chain, args, commands);
}

} // namespace interfaces
