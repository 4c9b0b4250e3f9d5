// The wallet's start-up hook: its options as the help lists them, its
// parameter rules with their texts (the test-only rescan hold on test chains
// only), and the loader it adds to the node.
#include <test/init/init_fixture.h>

#include <chainparamsbase.h>
#include <interfaces/init.h>
#include <interfaces/wallet.h>
#include <node/context.h>
#include <node/interfaces.h>
#include <wallet/rescan.h>
#include <walletinitinterface.h>

#include <string>
#include <vector>

namespace {

// Drives g_wallet_init, the wallet's start-up hook, in the order a node would: registered options,
// then ParameterInteraction, then Construct. The help tests cut the text from g_args into sections
// and entries. The rule tests parse one command line per round and read the outcome from the
// return value, the list of init messages and the log. The last test gives Construct a node
// context with LoaderInit as the source of the loader. As g_args is shared by all rounds, a round
// starts by clearing it and registering the options again.
class WalletHookTest : public InitTest
{
protected:
    // Asking for the debug text forces -help-debug into g_args for good, so the plain text has to
    // be taken before it.
    std::string Help(bool debug)
    {
        if (debug) g_args.ForceSetArg("-help-debug", "1");
        return g_args.GetHelpText();
    }
    //! The option names listed under heading, in order.
    static std::vector<std::string> Section(const std::string& help, const std::string& heading)
    {
        std::vector<std::string> names;
        // Both newlines are part of the match, so the heading must fill a line of its own; the
        // same words inside an option's text are not taken for it.
        size_t at = help.find("\n" + heading + "\n");
        if (at == std::string::npos) return names;
        // Skips the heading and the two newlines around it. That leaves at on the newline of the
        // blank line below, which the first option's "\n  -" needs to match.
        at += heading.size() + 2;
        // The next heading is recognised by a colon followed by a blank line. The search starts
        // behind this section's own heading, whose colon would match as well.
        const size_t end = help.find(":\n\n", at);
        // Steps back from that colon to the start of its line, the end of this section. With no
        // further heading the section runs to the end of the text.
        const size_t next_heading = end == std::string::npos ? help.size() : help.rfind("\n", end);
        for (size_t pos = help.find("\n  -", at); pos != std::string::npos && pos < next_heading; pos = help.find("\n  -", pos + 1)) {
            // pos + 3 skips the newline and the two blanks, and the length stops at the end of the
            // line. With pos at 100, "-privdb" starts at 103 and its newline is at 110, giving 110
            // - 100 - 3 = 7 characters.
            names.push_back(help.substr(pos + 3, help.find('\n', pos + 1) - pos - 3));
        }
        return names;
    }
    //! One option's entry as one line (" -name help text", blanks collapsed).
    static std::string Entry(const std::string& help, const std::string& name)
    {
        // The name must be given exactly as listed, with its "=<n>" part, because the newline has
        // to follow it directly. So an option is not confused with a longer one that starts the
        // same way, as "-wallet" and "-walletdir=<dir>" do.
        const size_t at = help.find("\n  " + name + "\n");
        if (at == std::string::npos) return "";
        // The entry ends at the first blank line, so the last option of a category does not pick
        // up the heading that follows.
        const size_t end = help.find("\n\n", at + 1);
        std::string entry;
        // Starting at at + 1 leaves out the leading newline. The two blanks of the indentation
        // then collapse into the single one that the expected texts begin with.
        for (char c : help.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1)) {
            if (c == '\n') c = ' ';
            if (c == ' ' && !entry.empty() && entry.back() == ' ') continue;
            entry += c;
        }
        return entry;
    }
};

TEST_F(WalletHookTest, HelpListsTheWalletOptionsInOrder)
{
    const std::string plain = Help(false);
    // Comparing the whole list catches a missing option, an extra one and a changed order alike.
    EXPECT_EQ(Section(plain, "Wallet options:"),
              (std::vector<std::string>{"-addresstype", "-avoidpartialspends", "-changetype", "-consolidatefeerate=<amt>", "-disablewallet",
                                        "-discardfee=<amt>", "-fallbackfee=<amt>", "-keypool=<n>", "-maxapsfee=<n>", "-mintxfee=<amt>",
                                        "-paytxfee=<amt>", "-spendzeroconfchange", "-txconfirmtarget=<n>", "-wallet=<path>",
                                        "-walletbroadcast", "-walletdir=<dir>", "-walletloadkeys=<n>", "-walletnotify=<cmd>", "-walletrbf"}));
    EXPECT_EQ(plain.find("Wallet debugging/testing options:"), std::string::npos);
    EXPECT_NE(Entry(plain, "-maxtxfee=<amt>"), "");
    // Shows that -maxtxfee stands below the debugging heading and not among the wallet options. It
    // relies on the check before it: for a missing option find returns npos, which is greater than
    // any position and would pass here.
    EXPECT_GT(plain.find("\n  -maxtxfee=<amt>\n"), plain.find("Debugging/Testing options:"));

    const std::string debug = Help(true);
    EXPECT_EQ(Section(debug, "Wallet debugging/testing options:"),
              (std::vector<std::string>{"-dblogsize=<n>", "-flushwallet", "-privdb", "-testholdrescan", "-unsafesqlitesync",
                                        "-walletrejectlongchains"}));
    for (const std::string& help : {plain, debug}) EXPECT_EQ(help.find("zapwallettxes"), std::string::npos);
    // Hidden but still registered, so a command line that carries it parses and
    // ParameterInteraction can answer with its own text.
    EXPECT_TRUE(g_args.GetArgFlags("-zapwallettxes").has_value());
}

TEST_F(WalletHookTest, HelpTextsCarryTheirFormattedDefaults)
{
    // The debug text is needed because some of the cases, such as -dblogsize=<n> and -privdb, are
    // listed only there.
    const std::string help = Help(true);
    // Each pair holds the name as the help lists it and the full entry in the form Entry returns:
    // one leading blank, then single blanks throughout.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"-addresstype", " -addresstype What type of addresses to use (\"legacy\", \"p2sh-segwit\", \"bech32\", or \"bech32m\", default: \"bech32\")"},
        {"-consolidatefeerate=<amt>", " -consolidatefeerate=<amt> The maximum feerate (in ZOR/kvB) at which transaction building may use more inputs than strictly necessary so that the wallet's UTXO pool can be reduced (default: 0.0001)."},
        {"-fallbackfee=<amt>", " -fallbackfee=<amt> A fee rate (in ZOR/kvB) that will be used when fee estimation has insufficient data. 0 to entirely disable the fallbackfee feature. (default: 0.00002)"},
        {"-keypool=<n>", " -keypool=<n> Set key pool size to <n> (default: 1000). Warning: Smaller sizes may increase the risk of losing funds when restoring from an old backup, if none of the addresses in the original keypool have been used."},
        {"-maxapsfee=<n>", " -maxapsfee=<n> Spend up to this amount in additional (absolute) fees (in ZOR) if it allows the use of partial spend avoidance (default: 0.00)"},
        {"-maxtxfee=<amt>", " -maxtxfee=<amt> Maximum total fees (in ZOR) to use in a single wallet transaction; setting this too low may abort large transactions (default: 0.10)"},
        {"-mintxfee=<amt>", " -mintxfee=<amt> Fee rates (in ZOR/kvB) smaller than this are considered zero fee for transaction creation (default: 0.000001)"},
        {"-paytxfee=<amt>", " -paytxfee=<amt> Fee rate (in ZOR/kvB) to add to transactions you send (default: 0.00)"},
        {"-spendzeroconfchange", " -spendzeroconfchange Spend unconfirmed change when sending transactions (default: 1)"},
        {"-txconfirmtarget=<n>", " -txconfirmtarget=<n> If paytxfee is not set, include enough fee so transactions begin confirmation on average within n blocks (default: 6)"},
        {"-walletrbf", " -walletrbf Send transactions with full-RBF opt-in enabled (RPC only, default: 1)"},
        {"-walletrejectlongchains", " -walletrejectlongchains Wallet will not create transactions that violate mempool chain limits (default: 0)"},
        {"-avoidpartialspends", " -avoidpartialspends Group outputs by address, selecting many (possibly all) or none, instead of selecting on a per-output basis. Privacy is improved as addresses are mostly swept with fewer transactions and outputs are aggregated in clean change addresses. It may result in higher fees due to less optimal coin selection caused by this added limitation and possibly a larger-than-necessary number of inputs being used. Always enabled for wallets with \"avoid_reuse\" enabled, otherwise default: 0."},
        {"-changetype", " -changetype What type of change to use (\"legacy\", \"p2sh-segwit\", \"bech32\", or \"bech32m\"). Default is \"legacy\" when -addresstype=legacy, else it is an implementation detail."},
        {"-disablewallet", " -disablewallet Do not load the wallet and disable wallet RPC calls"},
        {"-discardfee=<amt>", " -discardfee=<amt> The fee rate (in ZOR/kvB) that indicates your tolerance for discarding change by adding it to the fee (default: 0.0001). Note: An output is discarded if it is dust at this rate, but we will always discard up to the dust relay fee and a discard fee above that is limited by the fee estimate for the longest target"},
        {"-wallet=<path>", " -wallet=<path> Specify wallet path to load at startup. Can be used multiple times to load multiple wallets. Path is to a directory containing wallet data and log files. If the path is not absolute, it is interpreted relative to <walletdir>. This only loads existing wallets and does not create new ones. For backwards compatibility this also accepts names of existing top-level data files in <walletdir>."},
        {"-walletbroadcast", " -walletbroadcast Make the wallet broadcast transactions (default: 1)"},
        {"-walletdir=<dir>", " -walletdir=<dir> Specify directory to hold wallets (default: <datadir>/wallets if it exists, otherwise <datadir>)"},
        {"-walletnotify=<cmd>", " -walletnotify=<cmd> Execute command when a wallet transaction changes. %s in cmd is replaced by TxID, %w is replaced by wallet name, %b is replaced by the hash of the block including the transaction (set to 'unconfirmed' if the transaction is not included) and %h is replaced by the block height (-1 if not included). %w is not currently implemented on windows. On systems where %w is supported, it should NOT be quoted because this would break shell escaping used to invoke the command."},
        {"-dblogsize=<n>", " -dblogsize=<n> Flush wallet database activity from memory to disk log every <n> megabytes (default: 100)"},
        {"-flushwallet", " -flushwallet Run a thread to flush wallet periodically (default: 1)"},
        {"-privdb", " -privdb Sets the DB_PRIVATE flag in the wallet db environment (default: 1)"},
        {"-unsafesqlitesync", " -unsafesqlitesync Set SQLite synchronous=OFF to disable waiting for the database to sync to disk. This is unsafe and can cause data loss and corruption. This option is only used by tests to improve their performance (default: false)"},
    };
    for (const auto& [name, entry] : cases) EXPECT_EQ(Entry(help, name), entry) << name;
    // Registered unformatted: every placeholder survives.
    const std::string notify = Entry(help, "-walletnotify=<cmd>");
    // The words after each placeholder tell the uses of %w apart, as it occurs more than once in
    // the text.
    for (const char* placeholder : {"%s in cmd", "%w is replaced", "%b is replaced", "%h is replaced", "%w is not"}) {
        EXPECT_NE(notify.find(placeholder), std::string::npos) << placeholder;
    }
}

TEST_F(WalletHookTest, ParameterRulesStopStartUpWithTheirTexts)
{
    struct Case {
        std::vector<std::string> options;
        bool ok;
        std::string message; // the init error, when not ok
        // Log lines that must appear in this order; an empty list checks nothing about the log.
        std::vector<std::string> logged;
    };
    const std::string zap = "-zapwallettxes has been removed. If you are attempting to remove a stuck transaction from your wallet, please use abandontransaction instead.";
    const std::string sysperms = "-sysperms is not allowed in combination with enabled wallet functionality";
    // The first case shows that a disabled wallet skips the other rules: -zapwallettxes and
    // -sysperms=1 each stop start-up in later cases but pass here, and every -wallet value gets
    // its own line in the order given. For -zapwallettxes being present is enough, so =0 is
    // refused like =1. For -sysperms the value counts, and =0 passes.
    const std::vector<Case> cases{
        {{"-disablewallet=1", "-wallet=a", "-wallet=b c", "-wallet=/abs", "-zapwallettxes", "-sysperms=1"}, true, "",
         {"ParameterInteraction: parameter interaction: -disablewallet -> ignoring -wallet=a\n",
          "ParameterInteraction: parameter interaction: -disablewallet -> ignoring -wallet=b c\n",
          "ParameterInteraction: parameter interaction: -disablewallet -> ignoring -wallet=/abs\n"}},
        {{"-zapwallettxes=0"}, false, zap, {}},
        {{"-zapwallettxes=1"}, false, zap, {}},
        {{"-sysperms=1"}, false, sysperms, {}},
        {{"-sysperms=0"}, true, "", {}},
        {{"-blocksonly=1"}, true, "", {"ParameterInteraction: parameter interaction: -blocksonly=1 -> setting -walletbroadcast=0\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front());
        // Nothing of the previous case may remain. The options are registered again before Parse
        // has to recognise them.
        g_args.ClearArgs();
        RegisterServerOptions(g_args);
        // Starts the log afresh, so a line written in an earlier round cannot satisfy this one.
        m_log.Restart();
        Parse(c.options);
        // Messages of earlier rounds stay in the list, so the test compares sizes: no new message
        // on success, exactly one on refusal.
        const size_t before = Messages().size();
        EXPECT_EQ(g_wallet_init.ParameterInteraction(), c.ok);
        if (c.ok) {
            EXPECT_EQ(Messages().size(), before);
        } else {
            // Must hold before the text is compared; without a new message LastMessage would not
            // belong to this case.
            ASSERT_EQ(Messages().size(), before + 1);
            EXPECT_EQ(LastMessage(), c.message);
        }
        const std::string log = m_log.Text();
        size_t pos = 0;
        for (const std::string& line : c.logged) {
            const size_t at = log.find(line, pos);
            EXPECT_NE(at, std::string::npos) << line;
            // The next search starts behind this hit, which enforces the order. After a miss pos
            // stays where it was, so the remaining lines are still looked for and reported on
            // their own.
            pos = at == std::string::npos ? pos : at + line.size();
        }
    }
}

// The test-only rescan hold is refused on the named networks and taken on
// regtest.
TEST_F(WalletHookTest, TheRescanHoldIsForTestChainsOnly)
{
    // The option is the same in each round and only the chain differs, so the chain alone decides
    // the outcome.
    for (const auto& [chain, ok] : std::vector<std::pair<std::string, bool>>{
             {CBaseChainParams::MAIN, false}, {CBaseChainParams::TESTNET, false}, {CBaseChainParams::REGTEST, true}}) {
        SCOPED_TRACE(chain);
        g_args.ClearArgs();
        RegisterServerOptions(g_args);
        Parse({"-chain=" + chain, "-testholdrescan=1"});
        const size_t before = Messages().size();
        EXPECT_EQ(g_wallet_init.ParameterInteraction(), ok);
        if (!ok) {
            ASSERT_EQ(Messages().size(), before + 1);
            EXPECT_EQ(LastMessage(), "-testholdrescan is for test chains only (regtest or a custom chain)");
        }
    }
    // Keeps the round accepted on regtest from leaving the hold on for later tests in this
    // process.
    wallet::SetRescanHoldForTesting(false);
}

TEST_F(WalletHookTest, BlocksOnlyLeavesAGivenWalletBroadcastAlone)
{
    Parse({"-blocksonly=1", "-walletbroadcast=1"});
    EXPECT_TRUE(g_wallet_init.ParameterInteraction());
    // The fallback is the opposite of the expected value, so the check fails if the setting has
    // been lost instead of passing on the default.
    EXPECT_TRUE(g_args.GetBoolArg("-walletbroadcast", false));
    EXPECT_EQ(m_log.Text().find("-walletbroadcast=0"), std::string::npos);

    // The counterpart: with no -walletbroadcast given, -blocksonly must turn it off.
    g_args.ClearArgs();
    RegisterServerOptions(g_args);
    Parse({"-blocksonly=1"});
    EXPECT_TRUE(g_wallet_init.ParameterInteraction());
    // Again the fallback is the opposite: false can only come from a value that
    // ParameterInteraction set.
    EXPECT_FALSE(g_args.GetBoolArg("-walletbroadcast", true));
}

//! An init object whose loader is the real one over the node's chain.
class LoaderInit : public interfaces::Init
{
public:
    // When false, the object returns no loader, as an init object without a wallet would.
    bool make{true};
    std::unique_ptr<interfaces::WalletLoader> makeWalletLoader(interfaces::Chain& chain) override
    {
        return make ? interfaces::MakeWalletLoader(chain, g_args) : nullptr;
    }
};

TEST_F(WalletHookTest, ConstructAddsTheLoaderUnlessDisabled)
{
    struct Case {
        std::vector<std::string> options;
        bool make;
        size_t clients;
    };
    // Three rounds: by default one client is added; with -disablewallet none, although a loader
    // could be made; and when makeWalletLoader returns null, none again, so no null entry ends up
    // among the clients.
    for (const Case& c : std::vector<Case>{{{}, true, 1}, {{"-disablewallet=1"}, true, 0}, {{}, false, 0}}) {
        SCOPED_TRACE(c.clients);
        g_args.ClearArgs();
        RegisterServerOptions(g_args);
        m_log.Restart();
        Parse(c.options);
        // Declared before node and therefore destroyed after it, so the pointer in
        // node.init_interface stays valid for as long as node exists.
        LoaderInit init;
        init.make = c.make;
        node::NodeContext node;
        node.args = &g_args;
        node.init_interface = &init;
        // Has to be set before Construct, because a loader is made over a reference to the chain
        // interface.
        node.chain_interface = node::CreateChainInterface(node);
        g_wallet_init.Construct(node);
        // Stops the test on a wrong count, so that front() below is not called on an empty list.
        ASSERT_EQ(node.chain_clients.size(), c.clients);
        // wallet_loader is a plain pointer to the object that chain_clients owns, not a second
        // loader, and it stays null when no client was added.
        EXPECT_EQ(node.wallet_loader, c.clients ? node.chain_clients.front().get() : nullptr);
        // Only the -disablewallet round has options, so a non-empty list stands for "disabled"
        // here. The round without a loader must not log this line.
        EXPECT_EQ(m_log.Text().find("Wallet disabled!\n") != std::string::npos, !c.options.empty());
        // The loader was built over node's chain interface, so it is destroyed while that still
        // exists. wallet_loader would then point at a destroyed object and is reset.
        node.chain_clients.clear();
        node.wallet_loader = nullptr;
    }
    EXPECT_TRUE(g_wallet_init.HasWalletSupport());
}

} // namespace
