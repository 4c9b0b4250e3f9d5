// The wallet's start-up hook.
#include <wallet/init.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <common/args.h>
#include <interfaces/chain.h>
#include <interfaces/init.h>
#include <interfaces/wallet.h>
#include <logging.h>
#include <node/context.h>
#include <outputtype.h>
#include <wallet/scriptpubkeyman.h>
#include <policy/feerate.h>
#include <tinyformat.h>
#include <util/check.h>
#include <util/moneystr.h>
#include <util/translation.h>
#include <util/ui_signals.h>
#include <wallet/bdb.h>
#include <wallet/load_bound.h>
#include <wallet/load.h>
#include <wallet/rescan.h>
#include <wallet/rewardconv/scheduler.h>
#include <wallet/rpc/rewardconvert.h>
#include <wallet/rpc/wallet.h>

#include <string>

namespace wallet {
namespace {

//! The unit the fee options' help texts name.
constexpr const char* FEE_UNIT_NAME = "ZOR";

} // namespace

// Each option goes into args with its help text, its flags and its help category. Nothing is read
// or checked here; values are looked at later, for example by ParameterInteraction and Construct.
// A default named in a help text is only text, so one written as a literal has to be changed
// together with the code that applies it.
void WalletInit::AddWalletOptions(ArgsManager& args) const
{
    constexpr unsigned A = ArgsManager::ANY_VALUE;
    // DEBUG_ONLY keeps an option out of the ordinary help output; the option itself is still
    // accepted.
    constexpr unsigned D = ArgsManager::DEBUG_ONLY;
    // NETWORK_ONLY is for options whose configuration file value should come from the section of
    // the running network, so that a test node does not pick up the main network's wallets.
    constexpr unsigned N = ArgsManager::NETWORK_ONLY;
    using C = ArgCategory;
    using tinyformat::format;
    const std::string unit = FEE_UNIT_NAME;

    args.AddArg("-addresstype", format("What type of addresses to use (\"legacy\", \"p2sh-segwit\", \"bech32\", or \"bech32m\", default: \"%s\")", FormatOutputType(OutputType::BECH32)), A, C::WALLET);
    args.AddArg("-avoidpartialspends", format("Group outputs by address, selecting many (possibly all) or none, instead of selecting on a per-output basis. Privacy is improved as addresses are mostly swept with fewer transactions and outputs are aggregated in clean change addresses. It may result in higher fees due to less optimal coin selection caused by this added limitation and possibly a larger-than-necessary number of inputs being used. Always enabled for wallets with \"avoid_reuse\" enabled, otherwise default: %u.", 0), A, C::WALLET);
    args.AddArg("-changetype", "What type of change to use (\"legacy\", \"p2sh-segwit\", \"bech32\", or \"bech32m\"). Default is \"legacy\" when -addresstype=legacy, else it is an implementation detail.", A, C::WALLET);
    // The default is given in base units and FormatMoney turns it into a decimal amount. 10000 per
    // kvB, that is per 1000 virtual bytes, comes to 10 base units per virtual byte.
    args.AddArg("-consolidatefeerate=<amt>", format("The maximum feerate (in %s/kvB) at which transaction building may use more inputs than strictly necessary so that the wallet's UTXO pool can be reduced (default: %s).", unit, FormatMoney(10000)), A, C::WALLET);
    args.AddArg("-disablewallet", "Do not load the wallet and disable wallet RPC calls", A, C::WALLET);
    args.AddArg("-discardfee=<amt>", format("The fee rate (in %s/kvB) that indicates your tolerance for discarding change by adding it to the fee (default: %s). Note: An output is discarded if it is dust at this rate, but we will always discard up to the dust relay fee and a discard fee above that is limited by the fee estimate for the longest target", unit, FormatMoney(10000)), A, C::WALLET);
    args.AddArg("-fallbackfee=<amt>", format("A fee rate (in %s/kvB) that will be used when fee estimation has insufficient data. 0 to entirely disable the fallbackfee feature. (default: %s)", unit, FormatMoney(2000)), A, C::WALLET);
    args.AddArg("-keypool=<n>", format("Set key pool size to <n> (default: %u). Warning: Smaller sizes may increase the risk of losing funds when restoring from an old backup, if none of the addresses in the original keypool have been used.", DEFAULT_KEYPOOL_SIZE), A, C::WALLET);
    args.AddArg("-maxapsfee=<n>", format("Spend up to this amount in additional (absolute) fees (in %s) if it allows the use of partial spend avoidance (default: %s)", unit, FormatMoney(0)), A, C::WALLET);
    // Listed under DEBUG_TEST but without the D flag, unlike the debugging options further down,
    // which carry both D and a debugging category.
    args.AddArg("-maxtxfee=<amt>", format("Maximum total fees (in %s) to use in a single wallet transaction; setting this too low may abort large transactions (default: %s)", unit, FormatMoney(10000000)), A, C::DEBUG_TEST);
    args.AddArg("-mintxfee=<amt>", format("Fee rates (in %s/kvB) smaller than this are considered zero fee for transaction creation (default: %s)", unit, FormatMoney(100)), A, C::WALLET);
    // A rate of 0 charged over 1000 bytes is a fee of 0, so the help shows a zero amount as the
    // default.
    args.AddArg("-paytxfee=<amt>", format("Fee rate (in %s/kvB) to add to transactions you send (default: %s)", unit, FormatMoney(CFeeRate{0}.GetFee(1000))), A, C::WALLET);
    args.AddArg("-spendzeroconfchange", format("Spend unconfirmed change when sending transactions (default: %u)", 1), A, C::WALLET);
    args.AddArg("-txconfirmtarget=<n>", format("If paytxfee is not set, include enough fee so transactions begin confirmation on average within n blocks (default: %u)", 6), A, C::WALLET);
    args.AddArg("-wallet=<path>", "Specify wallet path to load at startup. Can be used multiple times to load multiple wallets. Path is to a directory containing wallet data and log files. If the path is not absolute, it is interpreted relative to <walletdir>. This only loads existing wallets and does not create new ones. For backwards compatibility this also accepts names of existing top-level data files in <walletdir>.", A | N, C::WALLET);
    args.AddArg("-walletbroadcast", format("Make the wallet broadcast transactions (default: %u)", 1), A, C::WALLET);
    args.AddArg("-walletdir=<dir>", "Specify directory to hold wallets (default: <datadir>/wallets if it exists, otherwise <datadir>)", A | N, C::WALLET);
    args.AddArg(LOADED_KEYS_ARG, LoadedKeysHelp(), A, C::WALLET);
    // Registered as written: the placeholders stay in the help.
    args.AddArg("-walletnotify=<cmd>", "Execute command when a wallet transaction changes. %s in cmd is replaced by TxID, %w is replaced by wallet name, %b is replaced by the hash of the block including the transaction (set to 'unconfirmed' if the transaction is not included) and %h is replaced by the block height (-1 if not included). %w is not currently implemented on windows. On systems where %w is supported, it should NOT be quoted because this would break shell escaping used to invoke the command.", A, C::WALLET);
    args.AddArg("-walletrbf", format("Send transactions with full-RBF opt-in enabled (RPC only, default: %u)", 1), A, C::WALLET);

    args.AddArg("-dblogsize=<n>", format("Flush wallet database activity from memory to disk log every <n> megabytes (default: %u)", 100), A | D, C::WALLET_DEBUG_TEST);
    args.AddArg("-flushwallet", format("Run a thread to flush wallet periodically (default: %u)", 1), A | D, C::WALLET_DEBUG_TEST);
    args.AddArg("-privdb", format("Sets the DB_PRIVATE flag in the wallet db environment (default: %u)", 1), A | D, C::WALLET_DEBUG_TEST);
    args.AddArg("-unsafesqlitesync", "Set SQLite synchronous=OFF to disable waiting for the database to sync to disk. This is unsafe and can cause data loss and corruption. This option is only used by tests to improve their performance (default: false)", A | D, C::WALLET_DEBUG_TEST);
    // Registering the option does not switch the hold on. ParameterInteraction refuses it on the
    // named networks and sets the hold elsewhere.
    args.AddArg("-testholdrescan", "TEST ONLY: every rescan holds after its first block until abortrescan stops it (or the node shuts down), so that a test can stop a scan it knows to be running. Refused on the named networks. Never set this on a real node. (default: 0)", A | D, C::WALLET_DEBUG_TEST);
    args.AddArg("-walletrejectlongchains", format("Wallet will not create transactions that violate mempool chain limits (default: %u)", 0), A | D, C::WALLET_DEBUG_TEST);

    // Removed, but still accepted so that its rule can name it.
    args.AddHiddenArgs({"-zapwallettxes"});
}

// Checks settings that conflict with each other and adjusts one of them, working on the global
// g_args. The first failed check ends the method with the result of ShowInitError, so later checks
// are not reached and the rescan hold stays untouched.
bool WalletInit::ParameterInteraction() const
{
    // Comes before the -disablewallet test, so a library mismatch is reported even when no wallet
    // is going to be loaded.
    if (!BerkeleyDatabaseSanityCheck()) {
        return ShowInitError(Untranslated("A version conflict was detected between the run-time BerkeleyDB library and the one used during compilation."));
    }
    // With the wallet disabled the remaining rules do not matter: -disablewallet together with
    // -zapwallettxes passes. Each -wallet value is logged so that the user can see it had no
    // effect.
    if (g_args.GetBoolArg("-disablewallet", false)) {
        for (const std::string& wallet : g_args.GetArgs("-wallet")) {
            LogPrintf("%s: parameter interaction: -disablewallet -> ignoring -wallet=%s\n", "ParameterInteraction", wallet);
        }
        return true;
    }
    // SoftSetBoolArg changes only an option that has no value yet and tells whether it did. With
    // -blocksonly=1 -walletbroadcast=1 the user's choice stands and nothing is logged; with
    // -blocksonly=1 alone broadcasting is turned off.
    if (g_args.GetBoolArg("-blocksonly", false) && g_args.SoftSetBoolArg("-walletbroadcast", false)) {
        LogPrintf("%s: parameter interaction: -blocksonly=1 -> setting -walletbroadcast=0\n", "ParameterInteraction");
    }
    // Asks whether the option is present, not whether it is true, so -zapwallettxes=0 is refused
    // as well.
    if (g_args.IsArgSet("-zapwallettxes")) {
        return ShowInitError(Untranslated("-zapwallettxes has been removed. If you are attempting to remove a stuck transaction from your wallet, please use abandontransaction instead."));
    }
    if (g_args.GetBoolArg("-sysperms", false)) {
        return ShowInitError(Untranslated("-sysperms is not allowed in combination with enabled wallet functionality"));
    }
    if (g_args.GetBoolArg("-testholdrescan", false)) {
        const std::string& network = Params().NetworkIDString();
        // Pointers are listed so that the names are compared without copying the strings. A new
        // public network has to be added to this list, because a name that matches none of the
        // entries counts as a test chain and gets the hold.
        for (const std::string* named : {&CBaseChainParams::MAIN, &CBaseChainParams::KORVANE, &CBaseChainParams::TESTNET,
                                         &CBaseChainParams::SIGNET, &CBaseChainParams::ZIZOVOVA1,
                                         &CBaseChainParams::RERAREVI1VIDE, &CBaseChainParams::REDOREDAREVUZA}) {
            if (network == *named) {
                return ShowInitError(Untranslated("-testholdrescan is for test chains only (regtest or a custom chain)"));
            }
        }
        // Reached only after the loop has found no match. This method never clears the hold again.
        SetRescanHoldForTesting(true);
    }
    return true;
}

// Makes the wallet loader and hands it to the node. Unlike ParameterInteraction it reads the
// arguments from the node context. Each early return leaves node.wallet_loader and
// node.chain_clients as they were, so code using the node must cope with having no loader.
void WalletInit::Construct(node::NodeContext& node) const
{
    // Checked before the dereference on the next line; a context without arguments raises an
    // exception instead of reading through a null pointer.
    CHECK_NONFATAL(node.args);
    ArgsManager& args = *node.args;
    if (args.GetBoolArg("-disablewallet", false)) {
        LogPrintf("Wallet disabled!\n");
        return;
    }
    // An init object without a wallet loader leaves the chain clients as
    // they are: no empty handle ever joins them.
    if (!node.init_interface || !node.chain_interface) return;
    // Set before the loader is requested, so the factories are in place while makeWalletLoader
    // runs. They stay set if no loader comes back.
    SetRewardCommandFactories(RewardCommandFactories());
    std::unique_ptr<interfaces::WalletLoader> loader = node.init_interface->makeWalletLoader(*node.chain_interface);
    if (!loader) return;
    // Registered only once a loader exists, so a node without one gets no start and stop functions
    // for the scheduler.
    SetWalletBackgroundService(StartRewardConversionScheduler, StopRewardConversionScheduler);
    // node.wallet_loader only borrows the object, while chain_clients owns it. The raw pointer
    // must be taken before the move, since loader is null afterwards, and it is valid only as long
    // as the entry in chain_clients lives.
    node.wallet_loader = loader.get();
    node.chain_clients.emplace_back(std::move(loader));
}

} // namespace wallet

// Binding the temporary to a const reference at namespace scope extends its life to that of the
// reference, so the object lasts until the program's static objects are destroyed.
const WalletInitInterface& g_wallet_init = wallet::WalletInit();
