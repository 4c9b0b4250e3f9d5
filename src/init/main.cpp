// The ordered start-up: the one call that turns a parsed configuration into
// a running node. Steps run strictly in order on the calling thread; the
// first that fails reports its error and ends start-up with false, after
// which the caller interrupts and shuts the node down.
#include <init.h>
#include <init/background.h>
#include <init/settings.h>
#include <init/startup_state.h>

#include <addrdb.h>
#include <addrman.h>
#include <anchor_flags.h>
#include <anchor_escape.h>
#include <anchor_reconcile.h>
#include <anchor_watch.h>
#include <assetregistry.h>
#include <assets/asset_startup.h>
#include <banman.h>
#include <chain.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <checkqueue.h>
#include <clientversion.h>
#include <common/args.h>
#include <common/init.h>
#include <hash.h>
#include <index/blockfilterindex.h>
#include <index/coinstatsindex.h>
#include <index/txindex.h>
#include <interfaces/chain.h>
#include <interfaces/node.h>
#include <logging.h>
#include <mainchainrpc.h>
#include <mapport.h>
#include <net.h>
#include <torcontrol.h>
#include <net_local.h>
#include <net_permissions.h>
#include <net_processing.h>
#include <netbase.h>
#include <netproxy.h>
#include <node/context.h>
#include <node/pos_control.h>
#include <pak.h>
#include <pegin_witness.h>
#include <policy/fees.h>
#include <pos/configured.h>
#include <pos/upkeep/registry_rebuild.h>
#include <validation_verify.h>
#include <zmq/zmqrpc.h>
#include <pos/stake_records.h>
#include <pos/stake_registry.h>
#include <primitives/chainmode.h>
#include <random.h>
#include <referenceprices.h>
#include <rpc/register.h>
#include <rpc/server.h>
#include <scheduler.h>
#include <script/sigcache.h>
#include <shutdown.h>
#include <simplicity/quillon/engine.h>
#include <supervision_rules.h>
#include <tinyformat.h>
#include <txmempool.h>
#include <util/asmap.h>
#include <util/fs_helpers.h>
#include <util/strencodings.h>
#include <util/system.h>
#include <util/thread.h>
#include <util/time.h>
#include <util/translation.h>
#include <util/ui_signals.h>
#include <validation.h>
#include <validation_chainstate.h>
#include <validation_finality.h>
#include <validation_scripts.h>
#include <validation_supervision_load.h>
#include <validation_supervision_pool.h>
#include <validationinterface.h>
#include <zmq/zmqnotificationinterface.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <string>
#include <vector>
#include <walletinitinterface.h>

// Starts the node in three stages that share the node context: StartServices builds the long-lived
// objects and threads, LoadChainState opens and verifies the chain, and AppInitMain adds indexes,
// wallets, the block import, the network and the chain-specific tasks. Each stage uses what the
// earlier ones left in the context and in g_start_settings, and false from one ends the run. This
// single shared object is how the calling thread learns that a genesis block has arrived, which it
// waits for before going to the network.
GenesisWait& GetGenesisWait()
{
    static GenesisWait wait;
    return wait;
}

// Connects the validation code to the rule engines and checks it calls through hooks.
// StartServices runs this before it starts the script-check workers and long before blocks are
// loaded, so no check finds a hook unset.
void InstallValidationHooks()
{
    InstallQuillonSimplicityEngine();
    InstallSupervisionRules();
    g_stake_record_hooks.is_stake_record_script = &IsPosRecordScript;
    SetParentBlockConfirmation(&IsConfirmedRudezuBlock);
    SetAnchorWatchActions(ValidationAnchorWatchActions());
}

namespace {

bool InitError(const bilingual_str& message) { return ShowInitError(message); }

//! A path in a message: in double quotes, '&' escaping an embedded quote.
std::string QuotedPath(const fs::path& path)
{
    std::string out = "\"";
    for (char c : PathToUtf8String(path)) {
        // The escape character is escaped too, which keeps the result unambiguous: a&b is shown as
        // "a&&b".
        if (c == '"' || c == '&') out += '&';
        out += c;
    }
    return out + "\"";
}

//! The characters a user-agent comment may carry.
bool IsSafeUserAgentComment(const std::string& text)
{
    static const std::string safe = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;-_/:?@()";
    // Passes when no character falls outside the set, so an empty comment is accepted.
    return text.find_first_not_of(safe) == std::string::npos;
}

constexpr int CLIENT_VERSION_FOR_USER_AGENT = 250207;
constexpr size_t MAX_SUBVERSION_LENGTH = 256;

//! The test chain's two seed peers, added as manual connections.
const std::vector<std::string>& TestChainSeedPeers()
{
    static const std::vector<std::string> seeds{"198.51.100.17:18444", "203.0.113.42:18444"};
    return seeds;
}

// The default port applies when the text names none. Host names resolve only while
// g_name_lookup_enabled is on, so callers must run after -dns has been read into it. A name that
// resolves to an invalid address counts as a failure.
bool ResolveOption(const std::string& text, uint16_t default_port, CService& out)
{
    return ResolveService(text, out, default_port, g_name_lookup_enabled.load()) && out.IsValid();
}

//! The node services' part of the start-up (the first phase).
bool StartServices(node::NodeContext& node, ArgsManager& args)
{
    const CChainParameters& chainparams = Params();
    NodeStartSettings& s = g_start_settings;

    // Upload target.
    {
        const std::string text = args.GetArg("-maxuploadtarget", "0M");
        // A number without a unit is read in units of M, and the default "0M" gives 0 bytes.
        const auto bytes = ParseByteSize(text, ByteSizeUnit::M);
        if (!bytes) return InitError(tinyformat::format(Translate("Unable to parse -maxuploadtarget: '%s'"), text));
        s.upload_target_bytes = *bytes;
    }
    // These two calls report their own errors, so a plain false is enough here. Log lines that
    // describe the configuration come after logging has started.
    if (!WritePidFile(args)) return false;
    if (!StartLogging(args)) return false;
    LogPrintf("Using at most %i automatic connections (%i file descriptors available)\n", s.max_connections_limit, s.file_descriptor_budget);
    if (args.IsArgSet("-datadir") && !PathFromUtf8String(args.GetArg("-datadir", "")).is_absolute()) {
        LogPrintf("Warning: relative datadir option '%s' specified, which will be interpreted relative to the current working directory '%s'. This is fragile, because if rudezu is started in the future from a different location, it will be unable to locate the current data files. There could also be data loss if rudezu is started while in a temporary directory.\n",
                  args.GetArg("-datadir", ""), PathToUtf8String(fs::current_path()));
    }
    // Verification caches, then the rule hooks the checks call.
    {
        std::string error;
        // Stops at the first cache that cannot be set up, with its reason in error. The caches
        // have to exist before script-check workers begin to use them.
        if (!InitSignatureCache(error) || !InitScriptExecutionCache(error) || !InitRangeproofCache(error) ||
            !InitSurjectionproofCache(error)) {
            return InitError(Untranslated(error));
        }
    }
    InstallValidationHooks();
    // Script-check threads.
    {
        // -par=0, the default, hands the decision to the core count. With no additional workers
        // the flag is left alone and no pool is started.
        const int workers = ScriptCheckThreadsFromPar(args.GetIntArg("-par", 0), GetNumCores());
        LogPrintf("Script verification uses %d additional threads\n", workers);
        if (workers > 0) {
            g_use_script_check_threads = true;
            g_script_check_queue.StartWorkerThreads(workers);
        }
    }
    // The two schedulers, each on its own service thread.
    CHECK_NONFATAL(!node.scheduler);
    // Each owner in the context is checked to be empty before it is filled, here and below. A
    // second start-up on the same context therefore throws instead of silently replacing an object
    // that is in use.
    CHECK_NONFATAL(!node.reverification_scheduler);
    node.scheduler = std::make_unique<CScheduler>();
    node.reverification_scheduler = std::make_unique<CScheduler>();
    // The thread holds a bare pointer to the scheduler that the context owns. The service thread
    // must therefore be stopped and joined before that scheduler is destroyed.
    node.scheduler->serviceThread = std::thread(&TraceThread, "scheduler", [scheduler = node.scheduler.get()] { scheduler->serviceQueue(); });
    node.reverification_scheduler->serviceThread =
        std::thread(&TraceThread, "reverify", [scheduler = node.reverification_scheduler.get()] { scheduler->serviceQueue(); });
    node.scheduler->scheduleEvery([] { RandAddPeriodic(); }, std::chrono::milliseconds{60000});
    // Signals are attached before the peer manager and the ZeroMQ interface are registered further
    // down, so their callbacks have a queue to run on from the beginning.
    MainSignalsInstance().AttachScheduler(*node.scheduler);
    StartAssetRegistry(*node.scheduler);
    StartReferencePrices(*node.scheduler);
    // The wallet loader joins the chain clients (none with -disablewallet).
    g_wallet_init.Construct(node);
    g_ui_signals.CallInitWalletSignal();
    // Command tables, whatever -server says (the in-process console uses
    // them too).
    RegisterAllCoreRPCCommands(g_rpc_table);
    // Assigns through the returned reference, so later tip changes reach waiting RPC calls.
    // AppInitMain calls the same notifier once by hand before warm-up ends.
    RpcBlockChangeNotifier() = &NotifyRpcBlockChange;
    // Chain clients (wallets) register their commands; the wallet's never
    // join the core list above.
    for (const auto& client : node.chain_clients) client->registerRpcs();
    RegisterZmqStatusCommand(g_rpc_table);
    {
        std::string error, warning;
        // A problem in error ends the start-up, while one in warning is printed both to the log
        // and to standard error, and start-up goes on.
        if (!InitFeeAssetAndRates(args, error, warning)) return InitError(Untranslated(error));
        if (!warning.empty()) {
            LogPrintf("Warning: %s\n", warning);
            std::fprintf(stderr, "Warning: %s\n", warning.c_str());
        }
    }
    // Servers.
    if (args.GetBoolArg("-server", false)) {
        // Connected before the servers start, so a client that calls during the long load is told
        // the current step. The warm-up state lasts until EndRPCWarmup in AppInitMain.
        g_ui_signals.ConnectInitMessage([](const std::string& message) { UpdateRPCWarmupStatus(message); });
        if (!StartNodeServers(node)) return InitError(Translate("Unable to start HTTP server. See debug log for details."));
    }
    // Chain clients verify their databases.
    for (const auto& client : node.chain_clients) {
        // Verification happens before the chain is loaded, so a damaged wallet stops the start-up
        // early; the wallets themselves are loaded much later, in AppInitMain.
        if (!client->verify()) return false;
    }
    g_listen_enabled = args.GetBoolArg("-listen", true);
    g_discover_enabled = args.GetBoolArg("-discover", true);
    const bool blocks_only = args.GetBoolArg("-blocksonly", false);
    // Address bucketing.
    std::vector<bool> asmap;
    if (args.IsArgSet("-asmap")) {
        fs::path path = PathFromUtf8String(args.GetArg("-asmap", ""));
        // An -asmap option without a value selects the default file name, and the next call then
        // makes a relative path absolute.
        if (path.empty()) path = "ip_asn.map";
        path = AbsPathForConfigVal(args, path);
        std::error_code ec;
        if (!fs::exists(path, ec)) return InitError(tinyformat::format(Translate("Could not find asmap file %s"), QuotedPath(path)));
        asmap = DecodeAsmap(path);
        // An empty map is how decoding reports failure, so it must not be confused with the empty
        // map used when the option is not set.
        if (asmap.empty()) return InitError(tinyformat::format(Translate("Could not parse asmap file %s"), QuotedPath(path)));
        LogPrintf("Using asmap version %s for IP bucketing\n", SerializeHash(asmap).ToString());
    } else {
        LogPrintf("Using /16 prefix for IP bucketing\n");
    }
    // Address manager, ban manager, connection manager.
    CHECK_NONFATAL(!node.addrman);
    g_ui_signals.CallInitMessageSignal(Translate("Loading P2P addresses…").translated);
    // A value here is an error message; an empty result means node.addrman has been filled. The
    // address map has to be decoded first because it is an input to this load.
    if (auto error = LoadAddrman(asmap, args, node.addrman)) return InitError(*error);
    CHECK_NONFATAL(!node.banman);
    node.banman = std::make_unique<BanMan>(args.GetDataDir(true) / "banlist", /*notify_ui=*/true,
                                           args.GetIntArg("-bantime", DEFAULT_MISBEHAVING_BANTIME));
    CHECK_NONFATAL(!node.connman);
    // Gets two fresh random 64-bit seeds on each start and keeps working with the address manager
    // by reference, so that object has to be built first and destroyed later.
    node.connman = std::make_unique<CConnman>(GetRand(std::numeric_limits<uint64_t>::max()), GetRand(std::numeric_limits<uint64_t>::max()),
                                              *node.addrman, args.GetBoolArg("-networkactive", true));
    // Fee estimator and mempool.
    CHECK_NONFATAL(!node.fee_estimator);
    // In blocks-only mode there is no estimator, and the mempool below receives a null pointer in
    // its place.
    if (!blocks_only) node.fee_estimator = std::make_unique<CBlockPolicyEstimator>(FeeEstimatesFilePath());
    CHECK_NONFATAL(!node.mempool);
    // Defaults to 1 on chains with consistency checks on and to 0 elsewhere. The clamp to 0
    // through 1,000,000 also makes the later conversion to 32 bits exact.
    const int64_t check_ratio = std::clamp<int64_t>(args.GetIntArg("-checkmempool", chainparams.DefaultConsistencyChecks() ? 1 : 0), 0, 1000000);
    node.mempool = std::make_unique<CTxMemPool>(node.fee_estimator.get(), int32_t(check_ratio));
    node.mempool->SetIncrementalRelayFee(s.incremental_relay_fee);
    // Passes each removal on to the validation signals with its reason and sequence number, so
    // subscribers learn of it without the mempool knowing them.
    node.mempool->SetRemovalNotifier([](const SharedTransaction& tx, MemPoolRemovalReason reason, uint64_t sequence) {
        MainSignalsInstance().TransactionRemovedFromMempool(tx, reason, sequence);
    });
    // Chainstate manager, with the block manager's prune and trim modes.
    CHECK_NONFATAL(!node.chainman);
    node.chainman = std::make_unique<ChainstateManager>(args.GetBlocksDirPath());
    // Prune and trim modes are set on the new block manager before LoadChainState opens any data
    // through it.
    node.chainman->m_blockman.fPruneMode = s.prune_mode;
    node.chainman->m_blockman.nPruneTarget = s.prune_target_bytes;
    if (s.trim_headers) {
        // The stored count is 64 bits wide and may be saturated, so it is pinned to the largest
        // int instead of being cut to its low bits.
        node.chainman->m_blockman.ConfigureHeaderTrimming(int(std::min<int64_t>(s.full_header_keep_count, std::numeric_limits<int>::max())));
    }
    g_trim_headers = s.trim_headers;
    g_header_download_buffer = int(std::min<int64_t>(s.header_download_window, std::numeric_limits<int>::max()));
    // Peer manager.
    CHECK_NONFATAL(!node.peerman);
    // Built after the objects it is handed. It works on the ones the context owns, which therefore
    // have to outlive it.
    node.peerman = PeerManager::make(chainparams, *node.connman, *node.addrman, node.banman.get(), *node.chainman, *node.mempool, blocks_only);
    RegisterValidationInterface(node.peerman.get());
    // Lets code that has only the context announce a transaction. The closure keeps a bare pointer
    // to the peer manager and must not be called once that object is gone.
    node.relay_transaction = [peerman = node.peerman.get()](const uint256& txid, const uint256& wtxid) {
        peerman->AnnounceTransaction(txid, wtxid, /*force=*/true);
    };
    // User agent.
    {
        std::vector<std::string> comments;
        for (const std::string& comment : args.GetArgs("-uacomment")) {
            if (!IsSafeUserAgentComment(comment)) {
                return InitError(tinyformat::format(Translate("User Agent comment (%s) contains unsafe characters."), comment));
            }
            comments.push_back(comment);
        }
        const std::string sub_version = FormatUserAgent(CLIENT_DISPLAY_NAME, CLIENT_VERSION_FOR_USER_AGENT, comments);
        // The limit is inclusive: a string of 256 characters passes and one of 257 is refused. The
        // length is measured after all comments have been merged in.
        if (sub_version.size() > MAX_SUBVERSION_LENGTH) {
            return InitError(tinyformat::format(Translate("Total length of network version string (%i) exceeds maximum length (%i). Reduce the number or size of uacomments."),
                                                sub_version.size(), MAX_SUBVERSION_LENGTH));
        }
        // What getnetworkinfo reports and what the version message carries.
        g_sub_version = sub_version;
        g_user_agent = sub_version;
    }
    // Network restriction.
    if (args.IsArgSet("-onlynet")) {
        std::set<NetworkKind> named;
        for (const std::string& name : args.GetArgs("-onlynet")) {
            const NetworkKind net = ParseNetwork(name);
            if (net == NETWORK_UNROUTABLE) return InitError(tinyformat::format(Translate("Unknown network specified in -onlynet: '%s'"), name));
            named.insert(net);
        }
        // Works by exclusion: each network that was not named is marked unreachable, and the named
        // ones keep their state. With -onlynet=ipv4 the onion network is switched off here, which
        // the proxy step below relies on.
        for (int n = 0; n < NET_MAX; ++n) {
            if (!named.count(NetworkKind(n))) SetNetworkReachable(NetworkKind(n), false);
        }
    }
    // CJDNS needs its own option even when -onlynet names it, since this line runs after the loop
    // above.
    if (!args.IsArgSet("-cjdnsreachable")) SetNetworkReachable(NETWORK_CJDNS, false);
    // Name lookups and proxies.
    g_name_lookup_enabled = args.GetBoolArg("-dns", true);
    const bool randomize = args.GetBoolArg("-proxyrandomize", true);
    // Holds the decision for onion addresses while two options are read: -proxy may fill it, then
    // -onion may replace or clear it. It is applied once, after both.
    std::optional<ProxySettings> onion_proxy;
    {
        const std::string proxy_text = args.GetArg("-proxy", "");
        // An empty value and "0" both mean that no general proxy is used.
        if (!proxy_text.empty() && proxy_text != "0") {
            CService proxy;
            if (!ResolveOption(proxy_text, 9050, proxy)) {
                return InitError(tinyformat::format(Translate("Invalid -proxy address or hostname: '%s'"), proxy_text));
            }
            const ProxySettings settings(proxy, randomize);
            SetNetworkProxy(NETWORK_IPV4, settings);
            SetNetworkProxy(NETWORK_IPV6, settings);
            SetNetworkProxy(NETWORK_CJDNS, settings);
            SetHostnameProxy(settings);
            // The general proxy also serves onion addresses unless -onion says otherwise below.
            onion_proxy = settings;
        }
        const std::string onion_text = args.GetArg("-onion", "");
        // "0" forbids onion use even when -proxy is set. An empty value changes nothing, so the
        // choice made from -proxy stands.
        if (onion_text == "0") {
            onion_proxy.reset();
        } else if (!onion_text.empty()) {
            CService onion;
            if (!ResolveOption(onion_text, 9050, onion)) {
                return InitError(tinyformat::format(Translate("Invalid -onion address or hostname: '%s'"), onion_text));
            }
            onion_proxy = ProxySettings(onion, randomize);
        }
        // Without a proxy the onion network is normally just marked unreachable. The error is for
        // the case where -onlynet was given and onion is still reachable, which after the loop
        // above means that the user named it.
        if (onion_proxy) {
            SetNetworkProxy(NETWORK_ONION, *onion_proxy);
        } else if (args.IsArgSet("-onlynet") && IsNetworkReachable(NETWORK_ONION)) {
            return InitError(Translate("Outbound connections restricted to Tor (-onlynet=onion) but the proxy for reaching the Tor network is not provided (no -proxy= and no -onion= given) or it is explicitly forbidden (-onion=0)"));
        } else {
            SetNetworkReachable(NETWORK_ONION, false);
        }
    }
    // External addresses.
    for (const std::string& text : args.GetArgs("-externalip")) {
        CService addr;
        // An address without a port takes the one from -port, or the chain's default if that is
        // not set either.
        if (!ResolveOption(text, uint16_t(args.GetIntArg("-port", chainparams.GetDefaultPort())), addr)) {
            return InitError(tinyformat::format(Translate("Cannot resolve -%s address: '%s'"), "externalip", text));
        }
        AddLocal(addr, SCORE_MANUAL);
    }
    // ZeroMQ.
    g_zmq_interface = CZMQNotificationInterface::BuildFromOptions(args, [chainman = node.chainman.get()](CBlock& block, const CBlockIndex& index) {
        // The ZeroMQ interface reads full blocks through this bare pointer, so the chainstate
        // manager has to outlive it.
        return chainman->m_blockman.ReadBlockFromDisk(block, index);
    });
    // The pointer is tested because the interface may not have been created; only an existing one
    // is registered for validation events.
    if (g_zmq_interface) RegisterValidationInterface(g_zmq_interface.get());
    return true;
}

//! The chain-state load loop; false on a reported error or a shutdown.
bool LoadChainState(node::NodeContext& node, ArgsManager& args, CacheBudget& budget)
{
    const CChainParameters& chainparams = Params();
    ChainstateManager& chainman = *node.chainman;
    // From here on fReindex carries the loop's decision: each attempt reads it as its reset flag,
    // and a rebuild the user agrees to sets it for the next attempt.
    chainman.m_blockman.fReindex = args.GetBoolArg("-reindex", false);
    const bool reindex_chainstate = args.GetBoolArg("-reindex-chainstate", false);
    // The budget belongs to the caller, because AppInitMain needs the index shares after this
    // function has returned.
    budget = SplitCacheBudget(args, g_start_settings.filter_types.size());
    const int64_t mempool_bytes = SaturatingMultiply(args.GetIntArg("-maxmempool", 300), 1'000'000);
    const double mib = 1024.0 * 1024.0;
    LogPrintf("Cache configuration:\n");
    LogPrintf("* Using %.1f MiB for block index database\n", budget.block_index_db / mib);
    if (args.GetBoolArg("-txindex", false)) LogPrintf("* Using %.1f MiB for transaction index database\n", budget.tx_index_db / mib);
    for (BlockFilterType type : g_start_settings.filter_types) {
        LogPrintf("* Using %.1f MiB for %s block filter index database\n", budget.filter_index_db / mib, BlockFilterTypeName(type));
    }
    LogPrintf("* Using %.1f MiB for chain state database\n", budget.coin_db / mib);
    LogPrintf("* Using %.1f MiB for in-memory UTXO set (plus up to %.1f MiB of unused mempool space)\n", budget.coin_cache / mib,
              mempool_bytes / mib);
    LogPrintf("RUZU 203 is%s active\n", chainparams.GetAcceptUnlimitedIssuances() ? "" : " not");
    if (g_con_pos) RegisterGenesisStakes(StakeRegistry::Instance(), chainparams.GenesisBlock());

    bool loaded = false;
    // Normally one turn is enough. A second one follows only when the first failed and the user
    // accepted a rebuild.
    while (!loaded && !ShutdownRequested()) {
        const bool reset = chainman.m_blockman.fReindex;
        g_ui_signals.CallInitMessageSignal(Translate("Loading block index…").translated);
        const int64_t start_ms = GetTimeMillis();
        bilingual_str error;
        ChainStateOpenOptions options;
        options.reset = reset;
        options.prune = g_start_settings.prune_mode;
        options.reindex_chainstate = reindex_chainstate;
        options.block_index_cache = budget.block_index_db;
        options.coin_db_cache = budget.coin_db;
        options.coin_cache = budget.coin_cache;
        options.shutdown_probe = ShutdownRequested;
        options.read_error_callback = CoinReadErrorNotice;
        std::optional<ChainStateOpenError> open_error;
        // An exception leaves open_error empty, just as success does. This flag keeps the
        // verification below from running after an exception.
        bool threw = false;
        try {
            open_error = OpenChainState(chainman, node.mempool.get(), chainparams.GetConsensus(), options);
        } catch (const std::exception& e) {
            LogPrintf("%s\n", e.what());
            error = Translate("Error opening block database");
            threw = true;
        }
        if (open_error) {
            // Cases that set error lead to the rebuild question below. The wrong genesis returns
            // at once, since rebuilding the wrong directory would not help, and a shutdown leaves
            // error empty so nothing is asked.
            switch (*open_error) {
            case ChainStateOpenError::BlockIndexLoadFailed: error = Translate("Error loading block database"); break;
            case ChainStateOpenError::WrongGenesis:
                return InitError(Translate("Incorrect or no genesis block found. Wrong datadir for network?"));
            case ChainStateOpenError::PrunedNeedsReindex:
                error = Translate("You need to rebuild the database using -reindex to go back to unpruned mode.  This will redownload the entire blockchain");
                break;
            case ChainStateOpenError::GenesisWriteFailed:
            case ChainStateOpenError::TipLoadFailed: error = Translate("Error initializing block database"); break;
            case ChainStateOpenError::CoinDbUpgradeFailed: error = Translate("Error upgrading chainstate database"); break;
            case ChainStateOpenError::ReplayFailed:
                error = Translate("Unable to replay blocks. You will need to rebuild the database using -reindex-chainstate.");
                break;
            case ChainStateOpenError::OpenFailed: error = Translate("Error opening block database"); break;
            case ChainStateOpenError::WitnessRevalidationNeeded:
                error = tinyformat::format(Translate("Witness data for blocks after height %d requires validation. Please restart with -reindex."),
                                           chainparams.GetConsensus().segwit_height);
                break;
            case ChainStateOpenError::ShutdownProbed: break;
            }
        } else if (!threw) {
            g_ui_signals.CallInitMessageSignal(Translate("Verifying blocks…").translated);
            // The option is 64 bits wide, so it is clamped before it is narrowed to int.
            const int check_blocks = int(std::clamp<int64_t>(args.GetIntArg("-checkblocks", DEFAULT_CHECKBLOCKS), INT32_MIN, INT32_MAX));
            // Only a notice: check_blocks itself is passed on unchanged.
            if (chainman.m_blockman.fHavePruned && check_blocks > 288) {
                LogPrintf("Prune: pruned datadir may not have more than %d blocks; only checking available blocks\n", 288);
            }
            const int check_level = int(std::clamp<int64_t>(args.GetIntArg("-checklevel", DEFAULT_CHECKLEVEL), INT32_MIN, INT32_MAX));
            try {
                const auto check = CheckOpenedChainState(chainman, reset, reindex_chainstate, chainparams.GetConsensus(), check_blocks,
                                                         check_level, [] { return GetTimeSeconds(); });
                // An empty optional equals neither of the two enum values, so a passed check ends
                // up in the last branch, the one place that sets loaded.
                if (check == ChainStateCheckError::BlockFromFuture) {
                    error = Translate("The block database contains a block which appears to be from the future. This may be due to your computer's date and time being set incorrectly. Only rebuild the block database if you are sure that your computer's date and time are correct");
                } else if (check == ChainStateCheckError::CoinDbCorrupted) {
                    error = Translate("Corrupted block database detected");
                } else {
                    LogPrintf(" block index %15dms\n", GetTimeMillis() - start_ms);
                    loaded = true;
                }
            } catch (const std::exception& e) {
                LogPrintf("%s\n", e.what());
                error = Translate("Error opening block database");
            }
        }
        if (!loaded && !error.empty() && !ShutdownRequested()) {
            // This attempt was already a rebuild, so offering another would repeat the same
            // failure; the error is final.
            if (reset) return InitError(error);
            // The first text is the question for a user at a window, and the second is the message
            // for a run where nobody can answer.
            const bool rebuild = g_ui_signals.CallQuestionSignal(
                error + Untranslated(".\n\n") + Translate("Do you want to rebuild the block database now?"),
                error.untranslated + ".\nPlease restart with -reindex or -reindex-chainstate to recover.", "",
                STYLE_ICON_ERROR | STYLE_BUTTON_OK | STYLE_BUTTON_ABORT | STYLE_MODAL);
            if (!rebuild) {
                LogPrintf("Aborted block database rebuild. Exiting.\n");
                return false;
            }
            chainman.m_blockman.fReindex = true;
            // A shutdown requested while the question was open is withdrawn, since the loop
            // condition would otherwise end the load instead of starting the rebuild.
            AbortShutdown();
        }
    }
    // Tested even after a successful load, so a request that came in at the end still stops the
    // start-up here.
    if (ShutdownRequested()) {
        LogPrintf("Shutdown requested. Exiting.\n");
        return false;
    }
    return true;
}

} // namespace

// Returns true once all parts are running, and false after a failure or a shutdown request. On
// false, the threads and objects created so far stay in the context, where the caller finds them
// to stop them. The tip information is optional; a null pointer skips it.
bool AppInitMain(node::NodeContext& node, interfaces::BlockAndHeaderTipInfo* tip_info)
{
    CHECK_NONFATAL(node.args);
    ArgsManager& args = *node.args;
    const CChainParameters& chainparams = Params();
    NodeStartSettings& s = g_start_settings;

    if (!StartServices(node, args)) return false;

    CacheBudget budget;
    if (!LoadChainState(node, args, budget)) return false;
    ChainstateManager& chainman = *node.chainman;
    // The block import connects blocks before the supervision registry is
    // rebuilt below: rebuild it from the loaded coins now, so no spend the
    // registry forbids is accepted meanwhile.
    {
        std::string error;
        if (!LoadSupervisionRegistry(chainman, error)) return InitError(Untranslated(error));
    }

    // Indexes.
    if (args.GetBoolArg("-txindex", false)) {
        // The index needs the loaded chain to start from. It is also told whether blocks are being
        // reindexed, so that it can follow the rebuild.
        g_txindex = std::make_unique<TxIndex>(size_t(budget.tx_index_db), false, chainman.m_blockman.fReindex);
        if (!g_txindex->Start(chainman.GetActiveChainstate())) return false;
    }
    for (BlockFilterType type : s.filter_types) {
        InitBlockFilterIndex(type, size_t(budget.filter_index_db), false, chainman.m_blockman.fReindex);
        // The index is kept in a registry rather than in the context, so it is looked up again
        // after its creation, and a missing entry counts as failure.
        BlockFilterIndex* index = FindBlockFilterIndex(type);
        if (!index || !index->Start(chainman.GetActiveChainstate())) return false;
    }
    if (args.GetBoolArg("-coinstatsindex", false)) {
        g_coin_stats_index = std::make_unique<CoinStatsIndex>(0, false, chainman.m_blockman.fReindex);
        if (!g_coin_stats_index->Start(chainman.GetActiveChainstate())) return false;
    }
    // Wallets load here.
    for (const auto& client : node.chain_clients) {
        // Runs after the chain, the mempool and the supervision registry are in place, but before
        // the import thread begins to connect blocks.
        if (!client->load()) return false;
    }
    // Prune mode.
    if (s.prune_mode) {
        LogPrintf("Unsetting NODE_NETWORK on prune mode\n");
        // Pruned nodes cannot serve the whole history. The constant is widened before the
        // inversion so that the other 64-bit service flags survive, and this has to happen before
        // the bits are copied into the connection options.
        s.service_bits &= ~uint64_t(NODE_NETWORK);
        // During a reindex the block files are still being read, so nothing is pruned at this
        // point.
        if (!chainman.m_blockman.fReindex) {
            ChainLock lock(g_chain_lock);
            for (CChainState* chainstate : chainman.GetAllChainstates()) {
                g_ui_signals.CallInitMessageSignal(Translate("Pruning blockstore…").translated);
                chainstate->PruneAndFlush();
            }
        }
    }
    // Disk space.
    for (const fs::path& dir : {args.GetDataDir(true), args.GetBlocksDirPath()}) {
        // The block directory may lie on another disk, so it is checked separately from the data
        // directory.
        if (!CheckDiskSpace(dir)) return InitError(tinyformat::format(Translate("Error: Disk space is low for %s"), QuotedPath(dir)));
    }
    // Genesis wait preparation, -blocknotify, the block import.
    GenesisWait& genesis = GetGenesisWait();
    // Disconnects by itself if the function is left early; on the normal path it is disconnected
    // right after the wait.
    boost::signals2::scoped_connection genesis_connection;
    {
        ChainLock lock(g_chain_lock);
        // The tip test and the subscription share one hold of the chain lock, so a genesis block
        // cannot be connected between them and go unnoticed. With a tip already present, the wait
        // below ends immediately.
        if (chainman.ActiveTip() != nullptr) {
            std::lock_guard wait_lock(genesis.mutex);
            genesis.arrived = true;
        } else {
            genesis_connection = g_ui_signals.ConnectNotifyBlockTip(
                [](SynchronizationState, const CBlockIndex* tip) { NotifyGenesisBlockArrived(tip); });
        }
    }
    ConnectBlockNotify(args.GetArg("-blocknotify", ""));
    {
        std::vector<fs::path> files;
        for (const std::string& file : args.GetArgs("-loadblock")) files.push_back(PathFromUtf8String(file));
        // Assigning to a std::thread that is still joinable terminates the program, so this is
        // checked first. The same check guards the anchor threads below.
        CHECK_NONFATAL(!chainman.m_load_block.joinable());
        chainman.m_load_block = StartImportThread(chainman, args, std::move(files));
    }
    {
        // The wait wakes at least twice a second to look at the shutdown request, so it ends even
        // if nothing signals the condition variable.
        std::unique_lock lock(genesis.mutex);
        while (!genesis.arrived && !ShutdownRequested()) genesis.cv.wait_for(lock, std::chrono::milliseconds{500});
    }
    genesis_connection.disconnect();
    if (ShutdownRequested()) return false;
    // Tip information.
    int height;
    {
        ChainLock lock(g_chain_lock);
        LogPrintf("block tree size = %u\n", chainman.m_blockman.m_block_index.size());
        height = chainman.ActiveHeight();
        if (tip_info) {
            const CBlockIndex* tip = chainman.ActiveTip();
            tip_info->block_height = height;
            // With no tip the genesis block's time from the chain parameters is reported.
            tip_info->block_time = tip ? tip->GetBlockTime() : chainparams.GenesisBlock().GetBlockTime();
            tip_info->verification_progress = EstimateSyncProgress(tip, chainparams.GetConsensus().pow_target_spacing);
            // The best header is reported separately from the block tip, because headers can be
            // known before their blocks.
            if (const CBlockIndex* header = chainman.m_blockman.pindexBestHeader) {
                tip_info->header_height = header->nHeight;
                tip_info->header_time = header->GetBlockTime();
            }
        }
    }
    LogPrintf("nBestHeight = %d\n", height);
    if (node.peerman) node.peerman->SetTipHeight(height);
    StartPortMapping(args.GetBoolArg("-upnp", false), args.GetBoolArg("-natpmp", false));

    // Connection options.
    CConnman::Options options;
    // Taken after the prune step and the option checks have finished changing the service bits.
    options.m_local_services = NodeServices(s.service_bits);
    options.m_max_connections = s.max_connections_limit;
    // Outbound slots are carved out of the total, full relay first. A limit of 125 gives 8 and 2,
    // a limit of 9 gives 8 and 1, and a limit of 5 gives 5 and 0, so neither number goes below
    // zero.
    options.m_max_full_relay_out = std::min(8, options.m_max_connections);
    options.m_max_block_relay_out = std::min(2, options.m_max_connections - options.m_max_full_relay_out);
    options.m_max_manual = 8;
    options.m_max_feelers = 1;
    options.m_ui = &g_ui_signals;
    options.m_ban_manager = node.banman.get();
    options.m_msgproc = node.peerman.get();
    // Buffer options count in thousands of bytes: the default of 1000 becomes 1,000,000.
    // Saturating first and clamping second keeps a huge value at the 32-bit maximum rather than
    // wrapping to a small one.
    options.m_send_buffer_limit = uint32_t(std::clamp<int64_t>(SaturatingMultiply(args.GetIntArg("-maxsendbuffer", 1000), 1000), 0, UINT32_MAX));
    options.m_recv_flood_limit = uint32_t(std::clamp<int64_t>(SaturatingMultiply(args.GetIntArg("-maxreceivebuffer", 5000), 1000), 0, UINT32_MAX));
    options.m_manual_nodes = args.GetArgs("-addnode");
    if (chainparams.NetworkIDString() == CBaseChainParams::TESTNET) {
        for (const std::string& seed : TestChainSeedPeers()) {
            // Compares the exact text, so a seed the user already listed with -addnode is not
            // added twice.
            if (std::find(options.m_manual_nodes.begin(), options.m_manual_nodes.end(), seed) != options.m_manual_nodes.end()) continue;
            options.m_manual_nodes.push_back(seed);
            LogPrintf("AppInitMain: chain=test -> adding seed peer %s\n", seed);
        }
    }
    options.m_upload_target = s.upload_target_bytes;
    options.m_connect_grace = s.peer_connect_timeout_s;
    const uint16_t port = uint16_t(args.GetIntArg("-port", chainparams.GetDefaultPort()));
    for (const std::string& bind : args.GetArgs("-bind")) {
        // Splits at the last "=". Without one the value is a plain address; with one, the part
        // after it must be "onion", and anything else is reported as an unresolvable address.
        const size_t eq = bind.rfind('=');
        CService addr;
        if (eq == std::string::npos) {
            // The last argument switches name lookups off: a bind address has to be numeric,
            // whatever -dns says.
            if (!ResolveService(bind, addr, port, false) || !addr.IsValid()) {
                return InitError(tinyformat::format(Translate("Cannot resolve -%s address: '%s'"), "bind", bind));
            }
            options.m_binds.push_back(addr);
            // The port is only advised against, so the bind stays in the list.
            if (IsDiscouragedPort(addr.GetPort())) ShowInitWarning(BadListenPortWarning("-bind", addr.GetPort()));
        } else if (bind.substr(eq + 1) == "onion" &&
                   ResolveService(bind.substr(0, eq), addr, BaseParams().OnionServiceTargetPort(), false) && addr.IsValid()) {
            options.m_onion_binds.push_back(addr);
        } else {
            return InitError(tinyformat::format(Translate("Cannot resolve -%s address: '%s'"), "bind", bind));
        }
    }
    for (const std::string& text : args.GetArgs("-whitebind")) {
        WhitebindEntry entry;
        bilingual_str error;
        if (!WhitebindEntry::TryParse(text, entry, error)) return InitError(error);
        options.m_white_binds.push_back(entry);
    }
    // Listening on all interfaces is the fallback when neither bind option was given.
    options.m_bind_on_any = args.GetArgs("-bind").empty() && args.GetArgs("-whitebind").empty();
    // Covers the port taken from -port; explicit bind addresses were examined in the loop above.
    if (options.m_bind_on_any && args.IsArgSet("-port") && IsDiscouragedPort(port)) {
        ShowInitWarning(BadListenPortWarning("-port", port));
    }
    if (args.GetBoolArg("-listenonion", true)) {
        if (options.m_onion_binds.size() > 1) {
            ShowInitWarning(tinyformat::format(Translate("More than one onion bind address is provided. Using %s for the automatically created Tor onion service."),
                                               options.m_onion_binds.front().ToString()));
        }
        // The automatic onion service points at the first onion bind, or at a local default when
        // there is none.
        StartTorControl(options.m_onion_binds.empty() ? LocalOnionTarget() : options.m_onion_binds.front());
        if (options.m_bind_on_any) Discover();
    }
    for (const std::string& text : args.GetArgs("-whitelist")) {
        WhitelistEntry entry;
        bilingual_str error;
        if (!WhitelistEntry::TryParse(text, entry, error)) return InitError(error);
        options.m_whitelist.push_back(entry);
    }
    options.m_seed_nodes = args.GetArgs("-seednode");
    options.m_auto_outbound = !args.IsArgSet("-connect");
    {
        const std::vector<std::string> connect = args.GetArgs("-connect");
        // A single "0" leaves the list empty. Together with the line above, which turns automatic
        // outbound connections off whenever -connect is set, -connect=0 means no automatic peers
        // at all.
        if (!(connect.size() == 1 && connect[0] == "0")) options.m_connect_only = connect;
    }
    {
        const std::string sam = args.GetArg("-i2psam", "");
        if (!sam.empty()) {
            CService addr;
            if (!ResolveOption(sam, 7656, addr)) return InitError(tinyformat::format(Translate("Invalid -i2psam address or hostname: '%s'"), sam));
            SetNetworkProxy(NETWORK_I2P, ProxySettings(addr, false));
        } else {
            // I2P is reached through the configured SAM proxy alone, so without one the network is
            // marked unreachable.
            SetNetworkReachable(NETWORK_I2P, false);
        }
        options.m_i2p_accept = args.GetBoolArg("-i2pacceptincoming", true);
    }
    // Peers can connect from here on, so the options must be complete by now. The scheduler passed
    // in has been running since StartServices.
    if (!node.connman->Start(node.scheduler.get(), options)) return false;

    // The chain-specific steps.
    // Peg-out keys.
    if (chainparams.GetEnforcePak() && !chainparams.GetConsensus().initial_extension_space.empty() &&
        PAKListFromExtensionSpace(chainparams.GetConsensus().initial_extension_space).IsReject()) {
        return InitError(Untranslated("PAK is being enforced but initial extension space has invalid entries."));
    }
    // Supervision registry against the chain the import connected.
    {
        std::string error;
        if (!LoadSupervisionRegistry(chainman, error)) return InitError(Untranslated(error));
        // Transactions may have entered the pool under the registry as it stood before the import.
        // Those that no longer fit the reloaded one are removed, on chains where the supervision
        // height is above zero.
        if (node.mempool && chainparams.GetConsensus().supervised_assets_height > 0) {
            ChainLock lock(g_chain_lock);
            RemoveStaleSupervisionFromMempool(chainman.GetActiveChainstate());
        }
    }
    // End of the RPC warm-up.
    {
        ChainLock lock(g_chain_lock);
        // Gives RPC callers that wait for blocks a first tip before warm-up ends. The function
        // object may be empty, hence the test.
        if (const auto& notify = RpcBlockChangeNotifier()) notify(chainman.ActiveTip());
    }
    EndRPCWarmup();
    const bool server = args.GetBoolArg("-server", false);
    // Peg-in check.
    if (args.GetBoolArg("-validatepegin", args.GetBoolArg("-con_has_parent_chain", false))) {
        g_ui_signals.CallInitMessageSignal(Translate("Connecting to Rudezu Raze...").translated);
        if (!MainchainRPCCheck()) {
            const bilingual_str text = Untranslated("Korvane could not reach the Rudezu node it uses to verify peg-ins.\n\nThings to try, in order:\n1. Open Rudezu Raze and wait until it has finished starting up, then restart Korvane.\n2. If Rudezu Raze is already running, make sure its RPC server is enabled (server=1 in rudezu.conf).\n3. Check the mainchainrpc* connection settings in your Korvane configuration.\n\nTo run without a Rudezu node, set validatepegin=0 in your configuration. Technical details are in debug.log.");
            InitError(text);
            // With -server the failure ends the start-up. Otherwise the message has been shown and
            // the run goes on.
            if (server) return false;
            args.SoftSetArg("-validatepegin", "0");
        }
    }
    // Stake registry.
    if (g_con_pos) {
        {
            ChainLock lock(g_chain_lock);
            CChainState& active = chainman.GetActiveChainstate();
            // The rebuild below reads the coin database and not the cache above it, so the cache
            // is written out first. One hold of the chain lock spans both steps, so no block can
            // slip in between them.
            active.ForceFlushStateToDisk();
            if (!RebuildStakeRegistry(active.CoinsDB(), chainparams.GenesisBlock(), chainparams.GetConsensus())) {
                return InitError(Translate("Failed to rebuild the stake registry from the UTXO set"));
            }
        }
        const StakeRegistry& registry = StakeRegistry::Instance();
        LogPrintf("PoS: stake registry loaded: %u staker(s), total weight %llu\n", unsigned(registry.GetAllStakers().size()),
                  (unsigned long long)registry.TotalEligibleStake());
    }
    // Anchor validation and the proof-of-stake tuning values.
    g_validate_anchor = args.GetBoolArg("-validateanchor", true);
    // Values outside the range are pulled to its nearest end instead of being refused; the
    // settings below are treated alike. A gap of 9000 becomes 7200.
    g_pos_escape_stall_mtp_gap = std::clamp<int64_t>(args.GetIntArg("-posescapestallmtpgap", DEFAULT_POS_ESCAPE_STALL_MTP_GAP), 0, 7200);
    g_reconcile_options.enabled = args.GetBoolArg("-posreconcile", true);
    const int64_t hold_ms = std::clamp<int64_t>(args.GetIntArg("-posfinalityholdms", DEFAULT_POS_FINALITY_HOLD_MS), 0, MAX_POS_FINALITY_HOLD_MS);
    const int64_t delay_ms = std::clamp<int64_t>(args.GetIntArg("-posfinalitydelayms", DEFAULT_POS_FINALITY_DELAY_MS), 0, MAX_POS_FINALITY_DELAY_MS);
    // Writes the clamped values back into the options, so later readers of these two see the same
    // numbers as this function.
    args.ForceSetArg("-posfinalityholdms", std::to_string(hold_ms));
    args.ForceSetArg("-posfinalitydelayms", std::to_string(delay_ms));
    g_reconcile_options.patience = std::clamp<int64_t>(args.GetIntArg("-posreconcilepatience", DEFAULT_POS_RECONCILE_PATIENCE), 60, 86400);
    g_reconcile_options.min_depth = std::clamp<int64_t>(args.GetIntArg("-posreconcilemindepth", DEFAULT_POS_RECONCILE_MIN_DEPTH), 1, 1000);
    // Block producer (a producer started meanwhile at run time keeps its
    // keys; the configured ones join it).
    if (g_con_pos) {
        // The services struct borrows pointers to objects the context owns. They are filled in
        // before the producer starts from the options, and whatever stops the node has to stop the
        // producer before destroying them.
        node::PosProducerServices& producer = node.pos_producer;
        producer.chainman = node.chainman.get();
        producer.mempool = node.mempool.get();
        producer.connman = node.connman.get();
        producer.args = &args;
        std::string error;
        if (!node::StartPosProducerFromArgs(producer, error)) return InitError(Translate(error.c_str()));
    }
    // Anchor check.
    if (g_con_rudezu_anchor && g_validate_anchor) {
        g_ui_signals.CallInitMessageSignal(Translate("Connecting to Rudezu Raze...").translated);
        if (MainchainRPCCheck()) {
            CHECK_NONFATAL(!node.anchor_watch_thread.joinable());
            // An interval of 0 or less is raised to 1 second, so the watcher cannot spin without
            // pause.
            node.anchor_watch_thread = StartAnchorWatchThread(chainman, std::max<int64_t>(args.GetIntArg("-anchorpollinterval", 5), 1));
        } else {
            // Asks whether to run without the parent daemon. A refusal ends the start-up.
            const bool waive = g_ui_signals.CallQuestionSignal(
                Translate("Korvane could not reach Rudezu Raze.\n\nKorvane can start anyway, but it will not be following the Rudezu chain itself. It will take that part on trust from the other Korvane nodes it connects to, in particular:\n\n  •  whether Rudezu has reorganised, and so whether the chain this node holds is still the right one;\n  •  whether blocks produced without a full committee were entitled to be, since the evidence for that lives on Rudezu.\n\nFor a wallet on your own computer that is a reasonable trade. Do not do it on a node that produces blocks, or that other people connect to: it would serve them a chain it can no longer tell is wrong.\n\nKorvane will keep saying so in the status bar, and will warn you if it ever accepts a block it could not check. The checks come back when you restart with Rudezu Raze running.\n\n") +
                    Untranslated("https://korvane.net/doc/anchoring"),
                "Korvane could not reach the Rudezu node it anchors its blocks to.\n\nThings to try, in order:\n1. Open Rudezu Raze and wait until it has finished starting up, then restart Korvane.\n2. If Rudezu Raze is already running, make sure its RPC server is enabled (server=1 in rudezu.conf).\n3. Check the mainchainrpc* connection settings in your Korvane configuration.\n\nA node can run without the Rudezu connection by setting validateanchor=0, which delegates to its peers everything that depends on watching Rudezu: whether a Rudezu reorganisation has invalidated this chain, and whether sub-quorum blocks were entitled to be produced. Never set it on a node that produces blocks, or that others sync from. Technical details are in debug.log.",
                "Rudezu Raze unreachable", STYLE_ICON_WARNING | STYLE_MODAL | STYLE_PARENT_WAIVER);
            if (!waive) {
                LogPrintf("Startup aborted: the Rudezu node is unreachable and anchor validation was not waived.\n");
                return false;
            }
            LogPrintf("WARNING: starting without the Rudezu connection at the user's request; anchor validation is off for this session\n");
            args.SoftSetArg("-validateanchor", "0");
            // Consent switches anchor validation off for this session and records that it came
            // from the prompt. The watcher is not started on this path; the retry thread takes its
            // place and probes for the daemon's return.
            g_validate_anchor = false;
            g_anchor_unvalidated_by_prompt = true;
            CHECK_NONFATAL(!node.anchor_retry_thread.joinable());
            node.anchor_retry_thread = StartAnchorRetryThread();
        }
    }
    // The periodic best-chain activation, on the second scheduler.
    node.reverification_scheduler->scheduleEvery([&chainman] { PeriodicBestChainActivation(chainman); }, std::chrono::milliseconds{30000});
    g_ui_signals.CallInitMessageSignal(Translate("Done loading").translated);
    // Chain clients start their periodic tasks.
    for (const auto& client : node.chain_clients) client->start(*node.scheduler);
    // A delay of zero leaves this refresh out altogether; the clamped value from above is what
    // counts.
    if (g_con_pos && delay_ms > 0) SchedulePosFinalityRefresh(*node.scheduler, chainman);
    // The task holds a bare pointer to the ban manager, so the scheduler has to stop before that
    // object is destroyed.
    node.scheduler->scheduleEvery([banman = node.banman.get()] { banman->DumpBanlist(); }, std::chrono::milliseconds{DUMP_BANS_INTERVAL_MS});
    if (node.peerman) node.peerman->StartScheduledTasks(*node.scheduler);
    // Comes last, so the user's command runs only after every step before it has succeeded.
    StartupNotify(args);
    return true;
}
