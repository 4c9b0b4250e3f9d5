// The two parameter passes: the soft settings of the earlier pass with
// their log lines, and every refusal of the later pass with its text.
#include <test/init/init_fixture.h>

#include <init/settings.h>

#include <chainparamsbase.h>
#include <netconnect.h>
#include <policy/policy.h>
#include <util/time.h>
#include <validation_chainstate.h>

#include <limits>

#include <test/primitives/robustness.h>

namespace {

// Resets the process-wide values that the parameter passes write and InitTest doesn't restore.
// Without this, a mock time or relay fee set in one test would still hold in the next.
class InteractionTest : public InitTest
{
protected:
    void TearDown() override
    {
        SetMockTime(0);
        g_start_settings = NodeStartSettings{};
        g_min_relay_fee = CFeeRate(DEFAULT_MIN_RELAY_TX_FEE);
        g_connect_timeout_ms = DEFAULT_CONNECT_TIMEOUT_MS;
        InitTest::TearDown();
    }
    // The default is a text no option takes, so an option that was never set is told apart from
    // one set to "0" or to nothing.
    std::string Value(const std::string& name) { return g_args.GetArg(name, "<unset>"); }
};

TEST_F(InteractionTest, DependentOptionsAreSoftSetAndLogged)
{
    // Lines in logged must appear exactly once, and fragments in silent not at all. The silent
    // ones show which rule did not act, which the final values alone can't.
    struct Case {
        std::vector<std::string> options;
        std::vector<std::pair<std::string, std::string>> expect; // option, value ("<unset>" when untouched)
        std::vector<std::string> logged;
        std::vector<std::string> silent;
    };
    // The first rule to set an option wins, and later rules neither change nor log it. With -proxy
    // alone, the proxy rule sets -listen, -upnp and -discover to 0; the -listen=0 rule then finds
    // those set and logs only what is left, such as -listenonion=0. With -bind and -connect,
    // -listen is already 1 when -connect is looked at, so the -listen=0 rule never runs and -upnp
    // stays unset.
    const std::vector<Case> cases{
        {{"-bind=127.0.0.1", "-connect=127.0.0.2"},
         {{"-listen", "1"}, {"-dnsseed", "0"}, {"-upnp", "<unset>"}},
         {"-bind set -> setting -listen=1", "-connect set -> setting -dnsseed=0"},
         {"-connect set -> setting -listen=0", "-listen=0 ->"}},
        {{"-connect=127.0.0.2"},
         {{"-dnsseed", "0"}, {"-listen", "0"}, {"-upnp", "0"}, {"-natpmp", "0"}, {"-discover", "0"}, {"-listenonion", "0"}, {"-i2pacceptincoming", "0"}},
         {"-connect set -> setting -listen=0", "-listen=0 -> setting -upnp=0", "-listen=0 -> setting -i2pacceptincoming=0"},
         {}},
        {{"-proxy=127.0.0.1:9050"},
         {{"-listen", "0"}, {"-upnp", "0"}, {"-natpmp", "0"}, {"-discover", "0"}, {"-listenonion", "0"}},
         {"-proxy set -> setting -discover=0", "-listen=0 -> setting -listenonion=0"},
         {"-listen=0 -> setting -upnp=0", "-listen=0 -> setting -discover=0"}},
        {{"-proxy=127.0.0.1:9050", "-listen=1"}, {{"-listen", "1"}, {"-upnp", "0"}, {"-listenonion", "<unset>"}}, {"-proxy set -> setting -upnp=0"}, {"-listen=0 ->"}},
        {{"-nolisten"}, {{"-upnp", "0"}, {"-discover", "0"}}, {"-listen=0 -> setting -natpmp=0"}, {"setting -listen="}},
        {{"-noconnect"}, {{"-dnsseed", "0"}, {"-listen", "0"}}, {"-connect set -> setting -listen=0"}, {}},
        {{"-blocksonly=1", "-whitelistforcerelay=1"}, {{"-whitelistrelay", "0"}}, {"-blocksonly=1 -> setting -whitelistrelay=0"}, {"-whitelistforcerelay=1 ->"}},
        {{"-blocksonly=1", "-whitelistrelay=1"}, {{"-whitelistrelay", "1"}}, {}, {"-blocksonly=1 ->"}},
        {{"-externalip=127.0.0.5"}, {{"-discover", "0"}}, {"-externalip set -> setting -discover=0"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front());
        // Values set softly stay in the argument manager, so without a fresh start the previous
        // case would decide the next one.
        g_args.ClearArgs();
        RegisterServerOptions(g_args);
        std::vector<std::string> options = c.options;
        options.push_back("-regtest");
        Parse(options);
        // A new capture for each case, so that the counts below cover this one pass.
        LogCapture log;
        InitParameterInteraction(g_args);
        for (const auto& [name, value] : c.expect) EXPECT_EQ(Value(name), value) << name;
        for (const auto& line : c.logged) EXPECT_EQ(log.Count("InitParameterInteraction: parameter interaction: " + line), 1u) << line << "\n" << log.Text();
        for (const auto& line : c.silent) EXPECT_FALSE(log.Has(line)) << line;
        // A second pass finds everything set and says nothing.
        LogCapture again;
        InitParameterInteraction(g_args);
        EXPECT_FALSE(again.Has("parameter interaction")) << again.Text();
    }
}

TEST_F(InteractionTest, TestChainPresetsApplyOnlyWhereUnset)
{
    // No chain option is given, so this also relies on "test" being the default chain, which the
    // next line asserts.
    Parse({"-anchorpollinterval=60", "-validateanchor=0"});
    ASSERT_EQ(g_args.GetChainName(), "test");
    InitParameterInteraction(g_args);
    EXPECT_EQ(Value("-mainchainrpcport"), "48400");
    EXPECT_EQ(Value("-mainchainrpchost"), "127.0.0.1");
    EXPECT_EQ(Value("-anchorminconf"), "1");
    // The two options given on the command line keep their values, and the log checks below
    // confirm that no preset was announced for them.
    EXPECT_EQ(Value("-anchorpollinterval"), "60");
    // The fallback is true, so a false result can only come from the option itself.
    EXPECT_FALSE(g_args.GetBoolArg("-validateanchor", true));
    EXPECT_EQ(m_log.Count("InitParameterInteraction: chain=test -> setting -mainchainrpcport=48400"), 1u);
    EXPECT_FALSE(m_log.Has("chain=test -> setting -anchorpollinterval"));
    EXPECT_FALSE(m_log.Has("chain=test -> setting -validateanchor"));
    // Only the start of the two URLs is checked, so the host behind them can change without
    // touching this test.
    EXPECT_TRUE(m_log.Has("chain=test -> setting -assetregistryurl=http://"));
    EXPECT_TRUE(m_log.Has("chain=test -> setting -krvoburl=http://"));
    // No credential is ever preset: the local daemon's cookie is used.
    EXPECT_FALSE(g_args.IsArgSet("-mainchainrpcpassword"));
    EXPECT_FALSE(g_args.IsArgSet("-mainchainrpcuser"));
}

TEST_F(InteractionTest, OtherChainsGetNoPresets)
{
    Parse({"-regtest"});
    InitParameterInteraction(g_args);
    EXPECT_FALSE(g_args.IsArgSet("-mainchainrpcport"));
    EXPECT_FALSE(m_log.Has("chain=test"));
}

TEST_F(InteractionTest, EveryRefusalHasItsText)
{
    struct Case {
        std::vector<std::string> options;
        std::string text;
    };
    // Never created, so -blocksdir points at nothing. The path is part of the expected text.
    const std::string missing = PathToUtf8String(m_dir / "no_such_blocks");
    // A row must trip just the check it names. Prune is 600 where an index is tested, so the 550
    // minimum doesn't refuse it first, and the -bind row turns -listenonion off, because -listen=0
    // with -listenonion=1 is a refusal of its own in the next row.
    const std::vector<Case> cases{
        {{"-blockfilterindex=bogus"}, "Unknown -blockfilterindex value bogus."},
        {{"-peerblockfilters=1"}, "Cannot set -peerblockfilters without -blockfilterindex."},
        {{"-prune=600", "-txindex=1"}, "Prune mode is incompatible with -txindex."},
        {{"-prune=600", "-coinstatsindex=1"}, "Prune mode is incompatible with -coinstatsindex."},
        {{"-forcednsseed=1", "-dnsseed=0"}, "Cannot set -forcednsseed to true when setting -dnsseed to false."},
        {{"-bind=127.0.0.1", "-listen=0", "-listenonion=0"}, "Cannot set -bind or -whitebind together with -listen=0"},
        {{"-listen=0", "-listenonion=1"}, "Cannot set -listen=0 together with -listenonion=1"},
        {{"-minimumchainwork=xyz"}, "Invalid non-hex (xyz) minimum chain work value specified"},
        {{"-maxmempool=3"}, "-maxmempool must be at least 5 MB"},
        {{"-maxmempool=-1"}, "-maxmempool must be at least 5 MB"},
        {{"-incrementalrelayfee=abc"}, "Invalid amount for -incrementalrelayfee=<amount>: 'abc'"},
        {{"-prune=-1"}, "Prune cannot be configured with a negative value."},
        {{"-prune=549"}, "Prune configured below the minimum of 550 MiB.  Please use a higher number."},
        {{"-peertimeout=0"}, "peertimeout cannot be configured with a negative value."},
        {{"-minrelaytxfee=1x"}, "Invalid amount for -minrelaytxfee=<amount>: '1x'"},
        {{"-blockmintxfee=-"}, "Invalid amount for -blockmintxfee=<amount>: '-'"},
        {{"-dustrelayfee=0.1.2"}, "Invalid amount for -dustrelayfee=<amount>: '0.1.2'"},
        {{"-rpcserialversion=-1"}, "rpcserialversion must be non-negative."},
        {{"-rpcserialversion=2"}, "Unknown rpcserialversion requested."},
        {{"-mocktime=-5"}, "Mocktime cannot be negative: -5."},
        {{"-proxy="}, "No proxy server specified. Use -proxy=<ip> or -proxy=<ip:port>."},
        {{"-blocksdir=" + missing}, "Specified blocks directory \"" + missing + "\" does not exist."},
        {{"-assetdir=nonsense"}, "Error in -assetdir: "},
        {{"-chain=main", "-acceptnonstdtxn=1"}, "acceptnonstdtxn is not currently supported for main chain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front());
        g_args.ClearArgs();
        RegisterServerOptions(g_args);
        std::vector<std::string> options = c.options;
        // Looks only at the first option, so a row that picks its own chain has to put -chain=
        // first; otherwise -regtest is added to it. A result of 0 from rfind with position 0 means
        // "starts with".
        if (options.front().rfind("-chain=", 0) != 0) options.push_back("-regtest");
        Parse(options);
        const size_t before = Messages().size();
        EXPECT_FALSE(AppInitParameterInteraction(g_args));
        // Messages pile up over the rows, so the count is compared with the one taken before the
        // call. Exactly one more means that the pass stopped at its first error.
        ASSERT_EQ(Messages().size(), before + 1);
        // Compared as a prefix, so a row can leave out a variable ending, as the -assetdir one
        // does.
        EXPECT_EQ(LastMessage().rfind(c.text, 0), 0u) << LastMessage();
        // A refused pass may have filled in part of the settings before it stopped, and the next
        // row must not see them.
        g_start_settings = NodeStartSettings{};
    }
}

TEST_F(InteractionTest, AcceptedValuesBecomeSettings)
{
    // Values at the edge of what is accepted. -maxmempool=0 passes here together with
    // -limitdescendantsize=0, whereas 3 on its own is refused in the table above.
    Parse({"-regtest", "-maxconnections=5000", "-prune=1", "-timeout=0", "-minrelaytxfee=0.00000001", "-incrementalrelayfee=0.00000500",
           "-maxmempool=0", "-limitdescendantsize=0", "-peerbloomfilters=1", "-blockfilterindex=1", "-peerblockfilters=1"});
    ASSERT_TRUE(AppInitParameterInteraction(g_args)) << LastMessage();
    const NodeStartSettings& s = g_start_settings;
    EXPECT_EQ(s.requested_max_connections, 5000);
    EXPECT_EQ(s.max_connections_limit, 1014);
    // A pass that succeeds can still raise a message: the lowered connection limit is a warning,
    // not a refusal.
    EXPECT_EQ(LastMessage(), "Reducing -maxconnections from 5000 to 1014, because of system limitations.");
    EXPECT_TRUE(s.prune_mode);
    // -prune=1 is not taken as a size, or it would be refused like 549. It turns pruning on with
    // the largest possible target.
    EXPECT_EQ(s.prune_target_bytes, std::numeric_limits<uint64_t>::max());
    // A timeout of 0 is not kept but replaced by 5000 ms.
    EXPECT_EQ(g_connect_timeout_ms, 5000);
    // The requested minimum is 0.00000001, one unit, but the incremental fee is 0.00000500, or 500
    // units. The minimum is raised to match it, and the log says so.
    EXPECT_EQ(g_min_relay_fee, CFeeRate(500));
    EXPECT_TRUE(m_log.Has("Increasing minrelaytxfee to"));
    EXPECT_EQ(s.service_bits & (NODE_BLOOM | NODE_COMPACT_FILTERS), uint64_t(NODE_BLOOM | NODE_COMPACT_FILTERS));
    // -blockfilterindex=1 names no type and selects all of them.
    EXPECT_EQ(s.filter_types.size(), AllBlockFilterTypes().size());
}

TEST_F(InteractionTest, LimitsSaturateInsteadOfWrapping)
{
    // 99999999999999999 fits in 64 bits, but not after it is multiplied by a million or by the
    // bytes in a MiB, so the overflow would come in the conversion and not in the parsing.
    Parse({"-regtest", "-maxconnections=-3", "-maxmempool=99999999999999999", "-prune=99999999999999999"});
    const size_t before = Messages().size();
    ASSERT_TRUE(AppInitParameterInteraction(g_args)) << LastMessage();
    EXPECT_EQ(Messages().size(), before); // 0 is not below -3: no warning
    EXPECT_EQ(g_start_settings.max_connections_limit, 0);
    // Every reader multiplies -maxmempool by 10^6: the stored value fits.
    EXPECT_LE(g_args.GetIntArg("-maxmempool", 0), std::numeric_limits<int64_t>::max() / 1'000'000);
    // The largest value that passes is 9223372036854: times a million it is still below the 64-bit
    // limit and divides back to itself. Anything larger would saturate in the product and come
    // back smaller.
    EXPECT_EQ(SaturatingMultiply(g_args.GetIntArg("-maxmempool", 0), 1'000'000) / 1'000'000, g_args.GetIntArg("-maxmempool", 0));
    // An oversized target stops at the signed maximum, which stays distinct from the unsigned
    // maximum that -prune=1 produces.
    EXPECT_EQ(g_start_settings.prune_target_bytes, uint64_t(std::numeric_limits<int64_t>::max()));
    EXPECT_EQ(SaturatingMultiply(std::numeric_limits<int64_t>::max(), 2), std::numeric_limits<int64_t>::max());
    // A negative product becomes 0, so a negative size can't turn into a huge one once it is
    // converted to an unsigned type.
    EXPECT_EQ(SaturatingMultiply(-1, 5), 0);
    EXPECT_EQ(SaturatingMultiply(3, 5), 15);
}

TEST_F(InteractionTest, PlaceholderGenesisIsRefusedUnlessAllowed)
{
    Parse({"-chain=korvane"});
    // The test follows whichever genesis block the chain parameters hold, so replacing the
    // placeholder needs no change here.
    if (Params().GetConsensus().hashGenesisBlock != uint256S("35775fa374dd84b07bea09f89fc2fd930097957aa30f0e9358680aabdf19af5e")) {
        // The chain carries its real genesis: nothing is refused for it.
        (void)AppInitParameterInteraction(g_args);
        for (const std::string& m : Messages()) EXPECT_EQ(m.find("PLACEHOLDER"), std::string::npos) << m;
        return;
    }
    EXPECT_FALSE(AppInitParameterInteraction(g_args));
    EXPECT_EQ(LastMessage().rfind("Refusing to start the Korvane network (-chain=korvane) on the PLACEHOLDER genesis block", 0), 0u);
    // Set on top of the arguments already parsed, so the second pass differs from the first in
    // this option alone.
    g_args.ForceSetArg("-allowplaceholdergenesis", "1");
    // The refusal above contains the word searched for below, so it has to go first. The result of
    // the second pass is ignored, since only the placeholder message matters here.
    m_messages.clear();
    (void)AppInitParameterInteraction(g_args);
    for (const std::string& m : Messages()) EXPECT_EQ(m.find("PLACEHOLDER"), std::string::npos) << m;
}

TEST_F(InteractionTest, AnyNumericTextIsAcceptedOrRefusedCleanly)
{
    // Random texts for the numeric options: every pass ends in true or in
    // exactly one error, never in an overflow (the sanitizer build checks).
    const std::vector<std::string> names{"-maxconnections", "-maxmempool", "-limitdescendantsize", "-prune", "-timeout", "-peertimeout",
                                         "-dbcache", "-rpcserialversion", "-datacarriersize", "-maxtipage", "-maxtimeadjustment",
                                         "-mocktime", "-checkmempool", "-bantime", "-maxsendbuffer", "-maxreceivebuffer"};
    // The fixed seed makes each run try the same texts, so a failing round can be repeated.
    robustness::Rng rng(7);
    // Four kinds of text: any signed 64-bit number, a small negative such as -17, a number too
    // large for 64 bits, and up to seven characters from digits, signs, e, x and the point. The
    // last kind can be empty or malformed, such as "-+3".
    const auto text = [&] {
        switch (rng.Below(4)) {
        case 0: return std::to_string(int64_t(rng.Next()));
        case 1: return std::string("-") + std::to_string(rng.Below(1000));
        case 2: return std::string("99999999999999999999999");
        default: {
            std::string t;
            for (int i = 0, n = int(rng.Below(8)); i < n; ++i) t += "0123456789-+ex."[rng.Below(15)];
            return t;
        }
        }
    };
    for (int round = 0; round < 300; ++round) {
        g_args.ClearArgs();
        RegisterServerOptions(g_args);
        Parse({"-regtest"});
        // Set after Parse(), which must succeed for its own assertion. The same name can be drawn
        // twice, so a round changes between one and four options.
        for (int i = 0; i < 4; ++i) g_args.ForceSetArg(names[rng.Below(names.size())], text());
        const size_t before = Messages().size();
        const bool ok = AppInitParameterInteraction(g_args);
        if (!ok) {
            // At least one and not exactly one, because a warning, such as the one for a lowered
            // connection limit, can come before the error.
            EXPECT_GE(Messages().size(), before + 1);
        }
        // Worked out after refused passes too, so the split has to leave the coin cache a positive
        // share for any -dbcache text.
        const CacheBudget budget = SplitCacheBudget(g_args, 1);
        EXPECT_GT(budget.coin_cache, 0);
        EXPECT_GE(g_start_settings.max_connections_limit, 0);
        EXPECT_LE(g_args.GetIntArg("-maxmempool", 0), std::numeric_limits<int64_t>::max() / 1'000'000);
        // A drawn -mocktime may have moved the clock, and later rounds must not run on it.
        SetMockTime(0);
        g_start_settings = NodeStartSettings{};
    }
}

} // namespace
