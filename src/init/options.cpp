// The node's option table: every option either node program understands,
// registered once before the command line is parsed, with its help text
// (defaults formatted in from the values the readers use), flags and help
// category. Per-chain defaults come from reference chains built for the
// duration of the call: the default chain (test), main, test, signet and
// regtest.
#include <init.h>

#include <blockfilter.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <common/args.h>
#include <common/init.h>
#include <net_permissions.h>
#include <netbase.h>
#include <policy/feerate.h>
#include <policy/policy.h>
#include <tinyformat.h>
#include <util/moneystr.h>
#include <util/string.h>
#include <util/strencodings.h>
#include <util/system.h>
#include <validation_verify.h>
#include <zmq/zmqabstractnotifier.h>

#include <memory>
#include <string>
#include <vector>
#include <walletinitinterface.h>

namespace {

// Builds the help text and flags of the server's options and hands them to the ArgsManager passed
// in. RegisterServerOptions first builds a ReferenceChain for each network, then reads ports,
// hashes and address prefixes from them, partly through the small helpers, and formats these into
// the texts. Registration only describes options: a number in a text does not set the option's
// value. Names without help text collect in local lists and are registered last. Wallet, logging
// and chain selection options come from their own functions, called in between.
constexpr const char* FEE_UNIT = "ZOR";
//! The fee defaults the help texts show: the node's relay and block floors.
constexpr CAmount HELP_FEE_DEFAULT = 100;

//! The check levels of -checkblocks, as -checklevel's help lists them.
const std::vector<std::string>& CheckLevelTexts()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The entries are joined in this order into one sentence. The last one is a note on the
    // levels and not a level itself, so six entries describe the five levels 0 to 4, and a new
    // level belongs before the note.
    static const std::vector<std::string> texts{
        "level 0 reads the blocks from disk",
        "level 1 verifies block validity",
        "level 2 verifies undo data",
        "level 3 checks disconnection of tip blocks",
        "level 4 tries to reconnect the blocks",
        "each level includes the checks of the previous levels",
    };
    return texts;
}

//! One chain's base and full parameters, built from an empty option set.
struct ReferenceChain {
    // Source of the RPC, parent RPC and onion target ports in the help texts.
    std::unique_ptr<CBaseChainParams> base;
    // Source of the consensus values, the peer-to-peer port, the policy flags, the checkpoints and
    // the address prefixes. The two owning pointers make the struct movable but not copyable, so
    // pass it by reference.
    std::unique_ptr<const CChainParameters> full;
};

// Both halves are built for the same chain name, base first, since a braced list evaluates its
// initialisers in order. The string is handed on unchecked, so pass one of the CBaseChainParams
// names. The caller owns the result.
ReferenceChain MakeReferenceChain(const std::string& chain)
{
    // Holds no options, so an override given by the user, such as -pubkeyprefix, cannot leak into
    // the defaults shown. Being static, it is made once, serves each call and outlives the chains
    // built from it.
    static ArgsManager empty_args;
    return {CreateBaseChainParams(chain), CreateChainParameters(empty_args, chain)};
}

// Takes the key of the last entry, which relies on the container being ordered by height. With
// checkpoints at 1000 and 5000 it returns 5000.
int LastCheckpointHeight(const CChainParameters& params)
{
    const auto& checkpoints = params.Checkpoints();
    // Reading rbegin()->first of an empty container would be undefined, so a chain without
    // checkpoints reports 0, and the -checkpoints text then says "until block 0".
    return checkpoints.empty() ? 0 : checkpoints.rbegin()->first;
}

// Gives the first byte of a base58 prefix in decimal, the form that the -pubkeyprefix,
// -scriptprefix and -secretprefix texts announce: a byte of 0x6f comes out as "111". Later bytes
// are ignored, so the four-byte extended key prefixes are not sent through here.
std::string PrefixByte(const CChainParameters& params, CChainParameters::Base58Type type)
{
    const auto& prefix = params.Base58Prefix(type);
    // prefix[0] needs at least one element. An empty prefix gives "0", the same text as a real
    // prefix byte of zero. std::to_string is needed because appending the byte itself to a string
    // would add a character and not its number.
    return prefix.empty() ? "0" : std::to_string(prefix[0]);
}

} // namespace

// Each AddArg call files a name, a help text, flags and a category. The part of the name from the
// '=' on is only shown in help, so "-datadir=<dir>" registers -datadir. ArgsManager asserts when a
// name is inserted twice into a category, so call this once per manager, and do not add a name
// here that one of the called helpers already registers.
void RegisterServerOptions(ArgsManager& args)
{
    // The plain flag, present on each option registered here with a text. The next three are
    // joined to it with | and adjust how an option is listed, scoped or logged.
    constexpr unsigned A = ArgsManager::ANY_VALUE;
    // Leaves the option out of the ordinary -help listing; -help-debug brings it in. Parsing is
    // the same either way, so this flag hides an option from readers and does not disable it.
    constexpr unsigned D = ArgsManager::DEBUG_ONLY;
    // Ties a setting to its network: a value in the top part of the configuration file, outside a
    // network section, is not applied to networks other than main. It belongs on options where one
    // shared value would clash between chains, such as ports, bind addresses and peers.
    constexpr unsigned N = ArgsManager::NETWORK_ONLY;
    // Masks the value when the arguments are written to the log. An option that carries a
    // password, a key or a user name needs it, as -rpcpassword and -posproducerkey do.
    constexpr unsigned S = ArgsManager::SENSITIVE;
    using C = ArgCategory;
    using tinyformat::format;

    // Help, debug help, logging.
    AddHelpOptions(args);
    // Carries no D itself, so the ordinary -help still lists it and tells the user how to reach
    // the options that do.
    args.AddArg("-help-debug", "Print help message with debugging options and exit", A, C::DEBUG_TEST);
    AddLoggingArgs(args);

    // The reference chains. Their construction writes the chain-wide
    // values; chain selection writes them again afterwards.
    const ReferenceChain def = MakeReferenceChain(CBaseChainParams::DEFAULT);
    const ReferenceChain main = MakeReferenceChain(CBaseChainParams::MAIN);
    const ReferenceChain test = MakeReferenceChain(CBaseChainParams::TESTNET);
    const ReferenceChain signet = MakeReferenceChain(CBaseChainParams::SIGNET);
    // The last chain built, so where the constructions write the same chain-wide value, regtest's
    // stays in place until chain selection runs, and code between the two must not depend on it.
    // The chains live to the end of this function. The texts below copy what they need into
    // strings, so no text refers to a chain afterwards.
    const ReferenceChain regtest = MakeReferenceChain(CBaseChainParams::REGTEST);
    (void)main;

    // Names the parser accepts but help leaves out. The list grows further down with -sysperms,
    // -daemon and -daemonwait and is registered at the end, so an addition must come before that
    // call. Without an entry, one of these on the command line would be refused as an unknown
    // option.
    std::vector<std::string> hidden{"-dbcrashratio", "-forcecompactdb",
                                    // The graphical program's own options, accepted here too.
                                    "-choosedatadir", "-lang=<lang>", "-min", "-resetguisettings", "-splash", "-uiplatform"};

    // General options.
    args.AddArg("-version", "Print version and exit", A, C::OPTIONS);
    // The %s is meant for the user and survives because the text goes straight to AddArg. Inside
    // format it would be read as a conversion without an argument, so adding a formatted default
    // here would mean writing %%s. The same holds for -blocknotify.
    args.AddArg("-alertnotify=<cmd>", "Execute command when an alert is raised (%s in cmd is replaced by message)", A, C::OPTIONS);
    // The three conversions take the hashes in the order the text names them: default chain, test,
    // signet. GetHex prints all 64 digits, leading zeros included. The values come from the
    // reference chains, so they do not depend on the chain being started.
    args.AddArg("-assumevalid=<hex>", format("If this block is in the chain assume that it and its ancestors are valid and potentially skip their script verification (0 to verify all, default: %s, testnet: %s, signet: %s)",
                                             def.full->GetConsensus().default_assume_valid.GetHex(), test.full->GetConsensus().default_assume_valid.GetHex(),
                                             signet.full->GetConsensus().default_assume_valid.GetHex()), A, C::OPTIONS);
    args.AddArg("-blocksdir=<dir>", "Specify directory to hold blocks subdirectory for *.dat files (default: <datadir>)", A, C::OPTIONS);
    // The category argument, not the place in this function, decides the help section: this option
    // stands among the general ones but is listed with the debugging ones.
    args.AddArg("-fastprune", "Use smaller block files and lower minimum prune height for testing purposes", A | D, C::DEBUG_TEST);
    args.AddArg("-blocknotify=<cmd>", "Execute command when the best block changes (%s in cmd is replaced by block hash)", A, C::OPTIONS);
    // The 100 is written by hand and only displayed. To change what the node does, change the code
    // that reads the option, and then this number so that help stays true. The same goes for the
    // other plain numbers below.
    args.AddArg("-blockreconstructionextratxn=<n>", format("Extra transactions to keep in memory for compact block reconstructions (default: %u)", 100), A, C::OPTIONS);
    args.AddArg("-blocksonly", format("Whether to reject transactions from network peers. Automatic broadcast and rebroadcast of any transactions from inbound peers is disabled, unless the peer has the 'forcerelay' permission. RPC transactions are not affected. (default: %u)", 0), A, C::OPTIONS);
    args.AddArg("-coinstatsindex", format("Maintain coinstats index used by the gettxoutsetinfo RPC (default: %u)", 0), A, C::OPTIONS);
    args.AddArg("-conf=<file>", format("Specify path to read-only configuration file. Relative paths will be prefixed by datadir location. (default: %s)", "quillon.conf"), A, C::OPTIONS);
    args.AddArg("-datadir=<dir>", "Specify data directory", A, C::OPTIONS);
    // 16777216 is 16 * 1024 * 1024, so 16 MiB. This option counts bytes, while -dbcache on the
    // next line counts MiB.
    args.AddArg("-dbbatchsize", format("Maximum database write batch size in bytes (default: %u)", 16777216), A | D, C::OPTIONS);
    // The arguments are minimum, maximum and default, in that order. Counted in MiB, the maximum
    // of 16384 is 16 GiB.
    args.AddArg("-dbcache=<n>", format("Maximum database cache size <n> MiB (%d to %d, default: %d). In addition, unused mempool memory is shared for this cache (see -maxmempool).", 4, 16384, 450), A, C::OPTIONS);
    args.AddArg("-includeconf=<file>", "Specify additional configuration file, relative to the -datadir path (only useable from configuration file, not command line)", A, C::OPTIONS);
    args.AddArg("-loadblock=<file>", "Imports blocks from external file on startup", A, C::OPTIONS);
    args.AddArg("-maxmempool=<n>", format("Keep the transaction memory pool below <n> megabytes (default: %u)", 300), A, C::OPTIONS);
    args.AddArg("-maxorphantx=<n>", format("Keep at most <n> unconnectable transactions in memory (default: %u)", 100), A, C::OPTIONS);
    // 336 hours is 14 * 24, so two weeks.
    args.AddArg("-mempoolexpiry=<n>", format("Do not keep transactions in the mempool longer than <n> hours (default: %u)", 336), A, C::OPTIONS);
    // Quotes the same three chains as -assumevalid, but carries D, so ordinary help omits it. The
    // value is a total of work and not a block hash, though GetHex prints both in the same form.
    args.AddArg("-minimumchainwork=<hex>", format("Minimum work assumed to exist on a valid chain in hex (default: %s, testnet: %s, signet: %s)",
                                                  def.full->GetConsensus().minimum_chain_work.GetHex(), test.full->GetConsensus().minimum_chain_work.GetHex(),
                                                  signet.full->GetConsensus().minimum_chain_work.GetHex()), A | D, C::OPTIONS);
    // The lower bound is read from the machine at registration: with 8 cores the text says "-8 to
    // 15". tinyformat prints by the argument's type and not by the conversion letter, so the
    // negative int keeps its sign under %u.
    args.AddArg("-par=<n>", format("Set the number of script verification threads (%u to %d, 0 = auto, <0 = leave that many cores free, default: %d)", -GetNumCores(), 15, 0), A, C::OPTIONS);
    args.AddArg("-persistmempool", format("Whether to save the mempool on shutdown and load on restart (default: %u)", 1), A, C::OPTIONS);
    args.AddArg("-pid=<file>", format("Specify pid file. Relative paths will be prefixed by a net-specific datadir location. (default: %s)", KORVANED_PID_FILENAME), A, C::OPTIONS);
    // The text defines 0, 1 and 550 upwards. So 1 is a mode and not a size of 1 MiB, and the
    // values 2 to 549 belong to none of the ranges. Only the 550 is passed as an argument; 0 and 1
    // are part of the literal.
    args.AddArg("-prune=<n>", format("Reduce storage requirements by enabling pruning (deleting) of old blocks. This allows the pruneblockchain RPC to be called to delete specific blocks, and enables automatic pruning of old blocks if a target size in MiB is provided. This mode is incompatible with -txindex and -coinstatsindex. Warning: Reverting this setting requires re-downloading the entire blockchain. (default: 0 = disable pruning blocks, 1 = allow manual pruning via RPC, >=%u = automatically prune block files to stay under the specified target size in MiB)", 550), A, C::OPTIONS);
    args.AddArg("-reindex", "Rebuild chain state and block index from the blk*.dat files on disk", A, C::OPTIONS);
    args.AddArg("-reindex-chainstate", "Rebuild chain state from the currently indexed blocks. When in pruning mode or if blocks on disk might be corrupted, use full -reindex instead.", A, C::OPTIONS);
    // The first %s is the file users edit, the second the one the node writes. Both are strings,
    // so swapping them would still build and print a misleading text. The name quillon.conf is
    // also typed into the -conf text; change the two together.
    args.AddArg("-settings=<file>", format("Specify path to dynamic settings data file. Can be disabled with -nosettings. File is written at runtime and not meant to be edited by users (use %s instead for custom settings). Relative paths will be prefixed by datadir location. (default: %s)", "quillon.conf", "settings.json"), A, C::OPTIONS);
    args.AddArg("-startupnotify=<cmd>", "Execute command on startup.", A, C::OPTIONS);
    hidden.emplace_back("-sysperms");
    args.AddArg("-txindex", format("Maintain a full transaction index, used by the getrawtransaction rpc call (default: %u)", 0), A, C::OPTIONS);
    args.AddArg("-trim_headers", "Trim old headers in memory (by default older than 2 epochs), removing blocksigning and dynafed-related fields. Saves memory, but blocks us from serving blocks or headers to peers, and removes trimmed fields from some JSON RPC outputs. (default: 0)", A, C::OPTIONS);
    std::vector<std::string> filter_names;
    // The names come from the function that lists the known types, so a new filter type appears in
    // the help without an edit here.
    for (BlockFilterType type : AllBlockFilterTypes()) filter_names.push_back(BlockFilterTypeName(type));
    // The closing sentence is appended after format has run, so it is not scanned for conversions.
    // With a single type named basic, the formatted part ends in "values: basic).".
    args.AddArg("-blockfilterindex=<type>", format("Maintain an index of compact filters by block (default: %s, values: %s).", "0", Join(filter_names, ", ")) +
                                                " If <type> is not supplied or if <type> = 1, indexes for all known types are enabled.", A, C::OPTIONS);

    // Connection options.
    const auto onion_target = [](const ReferenceChain& chain) {
        return format("127.0.0.1:%u=onion", chain.base->OnionServiceTargetPort());
    };
    // The 8 is the limit for manually added peers and appears again in the -maxconnections text,
    // so the two must agree. It is counted on top of the 125 there: at the defaults the two limits
    // together allow 133 connections.
    args.AddArg("-addnode=<ip>", format("Add a node to connect to and attempt to keep the connection open (see the addnode RPC help for more info). This option can be specified multiple times to add multiple nodes; connections are limited to %u at a time and are counted separately from the -maxconnections limit.", 8), A | N, C::CONNECTION);
    args.AddArg("-asmap=<file>", format("Specify asn mapping used for bucketing of the peers (default: %s). Relative paths will be prefixed by the net-specific datadir location.", "ip_asn.map"), A, C::CONNECTION);
    args.AddArg("-bantime=<n>", format("Default duration (in seconds) of manually configured bans (default: %u)", 86400), A, C::CONNECTION);
    // Joins the onion targets of four chains into one text. The N flag matters for this option,
    // because nodes of two networks on one host cannot both listen on the same address and port.
    args.AddArg("-bind=<addr>[:<port>][=onion]", "Bind to given address and always listen on it (default: 0.0.0.0). Use [host]:port notation for IPv6. Append =onion to tag any incoming connections to that address and port as incoming Tor connections (default: " +
                                                     onion_target(def) + ", testnet: " + onion_target(test) + ", signet: " + onion_target(signet) + ", regtest: " + onion_target(regtest) + ")", A | N, C::CONNECTION);
    args.AddArg("-cjdnsreachable", "If set, then this host is configured for CJDNS (connecting to fc00::/8 addresses would lead us to the CJDNS network, see doc/cjdns.md) (default: 0)", A, C::CONNECTION);
    args.AddArg("-connect=<ip>", "Connect only to the specified node; -noconnect disables automatic connections (the rules for this peer are the same as for -addnode). This option can be specified multiple times to connect to multiple nodes.", A | N, C::CONNECTION);
    args.AddArg("-discover", "Discover own IP addresses (default: 1 when listening and no -externalip or -proxy)", A, C::CONNECTION);
    args.AddArg("-dns", format("Allow DNS lookups for -addnode, -seednode and -connect (default: %u)", 1), A, C::CONNECTION);
    args.AddArg("-dnsseed", format("Query for peer addresses via DNS lookup, if low on addresses (default: %u unless -connect used)", 1), A, C::CONNECTION);
    args.AddArg("-externalip=<ip>", "Specify your own public address", A, C::CONNECTION);
    args.AddArg("-fixedseeds", format("Allow fixed seeds if DNS seeds don't provide peers (default: %u)", 1), A, C::CONNECTION);
    args.AddArg("-forcednsseed", format("Always query for peer addresses via DNS lookup (default: %u)", 0), A, C::CONNECTION);
    args.AddArg("-listen", "Accept connections from outside (default: 1 if no -proxy or -connect)", A, C::CONNECTION);
    args.AddArg("-listenonion", format("Automatically create Tor onion service (default: %d)", 1), A, C::CONNECTION);
    args.AddArg("-maxconnections=<n>", format("Maintain at most <n> connections to peers (default: %u). This limit does not apply to connections manually added via -addnode or the addnode RPC, which have a separate limit of %u.", 125, 8), A, C::CONNECTION);
    // The unit is 1000 bytes and not 1024, so the default of 5000 allows 5,000,000 bytes for each
    // connection. With 125 peers that adds up to as much as 625,000,000 bytes, which is worth
    // working out before raising either number.
    args.AddArg("-maxreceivebuffer=<n>", format("Maximum per-connection receive buffer, <n>*1000 bytes (default: %u)", 5000), A, C::CONNECTION);
    args.AddArg("-maxsendbuffer=<n>", format("Maximum per-connection send buffer, <n>*1000 bytes (default: %u)", 1000), A, C::CONNECTION);
    // 4200 seconds is 70 minutes.
    args.AddArg("-maxtimeadjustment", format("Maximum allowed median peer time offset adjustment. Local perspective of time may be influenced by outbound peers forward or backward by this amount (default: %u seconds).", 4200), A, C::CONNECTION);
    // The default is passed as the string "0M" because the value may carry a unit. By the rule in
    // the text, 500m is 500,000,000 bytes, while 500M is 500 * 1024 * 1024 = 524,288,000.
    args.AddArg("-maxuploadtarget=<n>", format("Tries to keep outbound traffic under the given target per 24h. Limit does not apply to peers with 'download' permission or blocks created within past week. 0 = no limit (default: %s). Optional suffix units [k|K|m|M|g|G|t|T] (default: M). Lowercase is 1000 base while uppercase is 1024 base", "0M"), A, C::CONNECTION);
    args.AddArg("-onion=<ip:port>", "Use separate SOCKS5 proxy to reach peers via Tor onion services, set -noonion to disable (default: -proxy)", A, C::CONNECTION);
    args.AddArg("-i2psam=<ip:port>", "I2P SAM proxy to reach I2P peers and accept I2P connections (default: none)", A, C::CONNECTION);
    args.AddArg("-i2pacceptincoming", format("If set and -i2psam is also set then incoming I2P connections are accepted via the SAM proxy. If this is not set but -i2psam is set then only outgoing connections will be made to the I2P network. Ignored if -i2psam is not set. Listening for incoming I2P connections is done through the SAM proxy, not by binding to a local address and port (default: %u)", 1), A, C::CONNECTION);
    // ListNetworkNames supplies the accepted names, so the text follows that function when a
    // network is added.
    args.AddArg("-onlynet=<net>", "Make automatic outbound connections only to network <net> (" + Join(ListNetworkNames(), ", ") + "). Inbound and manual connections are not affected by this option. It can be specified multiple times to allow multiple networks.", A, C::CONNECTION);
    args.AddArg("-peerbloomfilters", format("Support filtering of blocks and transaction with bloom filters (default: %u)", 0), A, C::CONNECTION);
    args.AddArg("-peerblockfilters", format("Serve compact block filters to peers per BIP 157 (default: %u)", 0), A, C::CONNECTION);
    args.AddArg("-permitbaremultisig", format("Relay non-P2SH multisig (default: %u)", 1), A, C::CONNECTION);
    // These ports come from the full chain parameters, whereas the RPC ports further down come
    // from the base parameters. The four arguments must keep the order the text names: default,
    // test, signet, regtest.
    args.AddArg("-port=<port>", format("Listen for connections on <port>. Nodes not using the default ports (default: %u, testnet: %u, signet: %u, regtest: %u) are unlikely to get incoming connections. Not relevant for I2P (see doc/i2p.md).",
                                       def.full->GetDefaultPort(), test.full->GetDefaultPort(), signet.full->GetDefaultPort(), regtest.full->GetDefaultPort()), A | N, C::CONNECTION);
    args.AddArg("-proxy=<ip:port>", "Connect through SOCKS5 proxy, set -noproxy to disable (default: disabled)", A, C::CONNECTION);
    args.AddArg("-proxyrandomize", format("Randomize credentials for every proxy connection. This enables Tor stream isolation (default: %u)", 1), A, C::CONNECTION);
    // -seednode is registered with the chain selection options.
    args.AddArg("-networkactive", "Enable all P2P network activity (default: 1). Can be changed by the setnetworkactive RPC command", A, C::CONNECTION);
    args.AddArg("-timeout=<n>", format("Specify socket connection timeout in milliseconds. If an initial attempt to connect is unsuccessful after this amount of time, drop it (minimum: 1, default: %d)", 5000), A, C::CONNECTION);
    // Counted in seconds, unlike -timeout just above, whose 5000 means five seconds. They cover
    // different phases: that one limits the attempt to connect, this one the wait once the
    // connection stands.
    args.AddArg("-peertimeout=<n>", format("Specify a p2p connection timeout delay in seconds. After connecting to a peer, wait this amount of time before considering disconnection based on inactivity (minimum: 1, default: %d)", 60), A | D, C::CONNECTION);
    args.AddArg("-torcontrol=<ip>:<port>", format("Tor control port to use if onion listening enabled (default: %s)", "127.0.0.1:9051"), A, C::CONNECTION);
    args.AddArg("-torpassword=<pass>", "Tor control port password (default: empty)", A | S, C::CONNECTION);
    args.AddArg("-upnp", format("Use UPnP to map the listening port (default: %u)", 0), A, C::CONNECTION);
    args.AddArg("-natpmp", format("Use NAT-PMP to map the listening port (default: %s)", "0"), A, C::CONNECTION);
    // PERMISSION_DOCS supplies the list, so a permission documented there appears by itself. The
    // default permissions after it are typed here and need an edit when they change. The
    // -whitelist text refers back to this one, so keep the list here.
    args.AddArg("-whitebind=<[permissions@]addr>", "Bind to the given address and add permission flags to the peers connecting to it. Use [host]:port notation for IPv6. Allowed permissions: " +
                                                       Join(PERMISSION_DOCS, ", ") + ". Specify multiple permissions separated by commas (default: download,noban,mempool,relay). Can be specified multiple times.", A, C::CONNECTION);
    args.AddArg("-whitelist=<[permissions@]IP address or network>", "Add permission flags to the peers connecting from the given IP address (e.g. 1.2.3.4) or CIDR-notated network (e.g. 1.2.3.0/24). Uses the same permissions as -whitebind. Can be specified multiple times.", A, C::CONNECTION);

    // The wallet's options.
    g_wallet_init.AddWalletOptions(args);

    // ZeroMQ.
    const int hwm = CZMQAbstractNotifier::DEFAULT_ZMQ_SNDHWM;
    args.AddArg("-zmqpubhashblock=<address>", "Enable publish hash block in <address>", A, C::ZMQ);
    args.AddArg("-zmqpubhashtx=<address>", "Enable publish hash transaction in <address>", A, C::ZMQ);
    args.AddArg("-zmqpubrawblock=<address>", "Enable publish raw block in <address>", A, C::ZMQ);
    args.AddArg("-zmqpubrawtx=<address>", "Enable publish raw transaction in <address>", A, C::ZMQ);
    args.AddArg("-zmqpubsequence=<address>", "Enable publish hash block and tx sequence in <address>", A, C::ZMQ);
    // The five high water mark options show one shared hwm, read from CZMQAbstractNotifier, so
    // their texts cannot drift apart. Each belongs to the publisher with the same stem:
    // -zmqpubhashblockhwm goes with -zmqpubhashblock.
    args.AddArg("-zmqpubhashblockhwm=<n>", format("Set publish hash block outbound message high water mark (default: %d)", hwm), A, C::ZMQ);
    args.AddArg("-zmqpubhashtxhwm=<n>", format("Set publish hash transaction outbound message high water mark (default: %d)", hwm), A, C::ZMQ);
    args.AddArg("-zmqpubrawblockhwm=<n>", format("Set publish raw block outbound message high water mark (default: %d)", hwm), A, C::ZMQ);
    args.AddArg("-zmqpubrawtxhwm=<n>", format("Set publish raw transaction outbound message high water mark (default: %d)", hwm), A, C::ZMQ);
    args.AddArg("-zmqpubsequencehwm=<n>", format("Set publish hash sequence message high water mark (default: %d)", hwm), A, C::ZMQ);

    // Debugging and testing.
    args.AddArg("-checkblocks=<n>", format("How many blocks to check at startup (default: %u, 0 = all)", DEFAULT_CHECKBLOCKS), A | D, C::DEBUG_TEST);
    // The joined level texts fill the %s and DEFAULT_CHECKLEVEL the %u. The "0-4" is typed, so it
    // has to be changed together with CheckLevelTexts when a level is added.
    args.AddArg("-checklevel=<n>", format("How thorough the block verification of -checkblocks is: %s (0-4, default: %u)", Join(CheckLevelTexts(), ", "), DEFAULT_CHECKLEVEL), A | D, C::DEBUG_TEST);
    // The chain's flag is a yes or no, which %u shows as 1 or 0. With %s tinyformat would print
    // "true" or "false", out of step with the numbers the option takes.
    args.AddArg("-checkblockindex", format("Do a consistency check for the block tree, chainstate, and other validation data structures occasionally. (default: %u, regtest: %u)",
                                           def.full->DefaultConsistencyChecks(), regtest.full->DefaultConsistencyChecks()), A | D, C::DEBUG_TEST);
    args.AddArg("-checkaddrman=<n>", format("Run addrman consistency checks every <n> operations. Use 0 to disable. (default: %u)", 0), A | D, C::DEBUG_TEST);
    // Shows the same chain flag as -checkblockindex, but here the number is an interval: 1 means a
    // check at every transaction, and 0 means none.
    args.AddArg("-checkmempool=<n>", format("Run mempool consistency checks every <n> transactions. Use 0 to disable. (default: %u, regtest: %u)",
                                            def.full->DefaultConsistencyChecks(), regtest.full->DefaultConsistencyChecks()), A | D, C::DEBUG_TEST);
    // The height belongs to the default chain, whichever chain is run. It is an int under %s,
    // which works because tinyformat formats by type.
    args.AddArg("-checkpoints", format("Enable rejection of any forks from the known historical chain until block %s (default: %u)", LastCheckpointHeight(*def.full), 1), A | D, C::DEBUG_TEST);
    args.AddArg("-deprecatedrpc=<method>", "Allows deprecated RPC method(s) to be used", A | D, C::DEBUG_TEST);
    args.AddArg("-stopafterblockimport", format("Stop running after importing blocks from disk (default: %u)", 0), A | D, C::DEBUG_TEST);
    args.AddArg("-stopatheight", format("Stop running after reaching the given height in the main chain (default: %u)", 0), A | D, C::DEBUG_TEST);
    args.AddArg("-limitancestorcount=<n>", format("Do not accept transactions if number of in-mempool ancestors is <n> or more (default: %u)", 25), A | D, C::DEBUG_TEST);
    args.AddArg("-limitancestorsize=<n>", format("Do not accept transactions whose size with all in-mempool ancestors exceeds <n> kilobytes (default: %u)", 101), A | D, C::DEBUG_TEST);
    // Looks the other way from the ancestor limits. A transaction with a single unconfirmed parent
    // can still be refused, when that parent or another ancestor already has as many descendants
    // as allowed.
    args.AddArg("-limitdescendantcount=<n>", format("Do not accept transactions if any ancestor would have <n> or more in-mempool descendants (default: %u)", 25), A | D, C::DEBUG_TEST);
    args.AddArg("-limitdescendantsize=<n>", format("Do not accept transactions if any ancestor would have more than <n> kilobytes of in-mempool descendants (default: %u).", 101), A | D, C::DEBUG_TEST);
    args.AddArg("-addrmantest", "Allows to test address relay on localhost", A | D, C::DEBUG_TEST);
    args.AddArg("-capturemessages", "Capture all P2P messages to disk", A | D, C::DEBUG_TEST);
    // The std::string in the middle is what makes the + work: two string literals cannot be added
    // to each other.
    args.AddArg("-mocktime=<n>", "Replace actual time with " + std::string("UNIX epoch time") + " (default: 0)", A | D, C::DEBUG_TEST);
    args.AddArg("-maxsigcachesize=<n>", format("Limit sum of signature cache and script execution cache sizes to <n> MiB (default: %u)", 32), A | D, C::DEBUG_TEST);
    args.AddArg("-maxtipage=<n>", format("Maximum tip age in seconds to consider node in initial block download (default: %u)", 86400), A | D, C::DEBUG_TEST);
    // The unit is joined into the format string before format reads it, giving "fee rate in
    // ZOR/kvB", so FEE_UNIT must not contain a percent sign. The fee options below pass it as an
    // argument, where that would not matter.
    args.AddArg("-printpriority", format("Log transaction fee rate in " + std::string(FEE_UNIT) + "/kvB when mining blocks (default: %u)", 0), A | D, C::DEBUG_TEST);
    args.AddArg("-uacomment=<cmt>", "Append comment to the user agent string", A, C::DEBUG_TEST);

    // Chain selection and the chain-definition overrides.
    SetupChainParamsBaseOptions(args);

    // Relay, block creation and RPC server.
    const std::string fee_default = FormatMoney(HELP_FEE_DEFAULT);
    // Shows the negation of test's RequireStandard. A test chain that insists on standard
    // transactions shows 0, and the bracket then reads "testnet/regtest only; default: 0"; a test
    // chain that does not insist shows 1.
    args.AddArg("-acceptnonstdtxn", format("Relay and mine \"non-standard\" transactions (%sdefault: %u)", "testnet/regtest only; ", !test.full->RequireStandard()), A | D, C::NODE_RELAY);
    // fee_default is HELP_FEE_DEFAULT, 100 base units, formatted as money once above. Four texts
    // share it: this one, -dustrelayfee, -minrelaytxfee and -blockmintxfee. If one of these
    // defaults moves away from the others, its text needs a constant of its own.
    args.AddArg("-incrementalrelayfee=<amt>", format("Fee rate (in %s/kvB) used to define cost of relay, used for mempool limiting and BIP 125 replacement. (default: %s)", FEE_UNIT, fee_default), A | D, C::NODE_RELAY);
    args.AddArg("-dustrelayfee=<amt>", format("Fee rate (in %s/kvB) used to define dust, the value of an output such that it will cost more than its value in fees at this fee rate to spend it. (default: %s)", FEE_UNIT, fee_default), A | D, C::NODE_RELAY);
    args.AddArg("-bytespersigop", format("Equivalent bytes per sigop in transactions for relay and mining (default: %u)", 20), A, C::NODE_RELAY);
    args.AddArg("-datacarrier", format("Relay and mine data carrier transactions (default: %u)", 1), A, C::NODE_RELAY);
    args.AddArg("-datacarriersize", format("Maximum size of data in data carrier transactions we relay and mine (default: %u)", 83), A, C::NODE_RELAY);
    args.AddArg("-minrelaytxfee=<amt>", format("Fees (in %s/kvB) smaller than this are considered zero fee for relaying, mining and transaction creation (default: %s)", FEE_UNIT, fee_default), A, C::NODE_RELAY);
    args.AddArg("-whitelistforcerelay", format("Add 'forcerelay' permission to whitelisted inbound peers with default permissions. This will relay transactions even if the transactions were already in the mempool. (default: %d)", 0), A, C::NODE_RELAY);
    args.AddArg("-whitelistrelay", format("Add 'relay' permission to whitelisted inbound peers with default permissions. This will accept relayed transactions even when not relaying transactions (default: %d)", 1), A, C::NODE_RELAY);
    args.AddArg("-anyonecanspendaremine", "Treat OP_TRUE outputs as funds for the wallet. Default true for custom chains.", A | D, C::DEBUG_TEST);

    // 3996000 is 4,000 weight units below BIP141's limit of 4,000,000.
    args.AddArg("-blockmaxweight=<n>", format("Set maximum BIP141 block weight (default: %d)", 3996000), A, C::BLOCK_CREATION);
    args.AddArg("-blockmintxfee=<amt>", format("Set lowest fee rate (in %s/kvB) for transactions to be included in block creation. (default: %s)", FEE_UNIT, fee_default), A, C::BLOCK_CREATION);
    args.AddArg("-blockversion=<n>", "Override block version to test forking scenarios", A | D, C::BLOCK_CREATION);

    args.AddArg("-rest", format("Accept public REST requests (default: %u)", 0), A, C::RPC);
    args.AddArg("-rpcallowip=<ip>", "Allow JSON-RPC connections from specified source. Valid for <ip> are a single IP (e.g. 1.2.3.4), a network/netmask (e.g. 1.2.3.4/255.255.255.0) or a network/CIDR (e.g. 1.2.3.4/24). This option can be specified multiple times", A, C::RPC);
    // Marked S although it holds a hash and no plain password, so the user name, salt and hash
    // stay out of the log as well.
    args.AddArg("-rpcauth=<userpw>", "Username and HMAC-SHA-256 hashed password for JSON-RPC connections. The field <userpw> comes in the format: <USERNAME>:<SALT>$<HASH>. A canonical python script is included in share/rpcauth. The client then connects normally using the rpcuser=<USERNAME>/rpcpassword=<PASSWORD> pair of arguments. This option can be specified multiple times", A | S, C::RPC);
    // The one option in this function with both N and S: the address belongs to one network, and
    // its value is masked in the log as the credentials are.
    args.AddArg("-rpcbind=<addr>[:port]", "Bind to given address to listen for JSON-RPC connections. Do not expose the RPC server to untrusted networks such as the public internet! This option is ignored unless -rpcallowip is also passed. Port is optional and overrides -rpcport. Use [host]:port notation for IPv6. This option can be specified multiple times (default: 127.0.0.1 and ::1 i.e., localhost)", A | N | S, C::RPC);
    args.AddArg("-rpccookiefile=<loc>", "Location of the auth cookie. Relative paths will be prefixed by a net-specific datadir location. (default: data dir)", A, C::RPC);
    args.AddArg("-rpcpassword=<pw>", "Password for JSON-RPC connections", A | S, C::RPC);
    // Read from base and not from full. RPC ports are part of the base parameters, so a client
    // that only has to reach the server can find them without a full chain definition.
    args.AddArg("-rpcport=<port>", format("Listen for JSON-RPC connections on <port> (default: %u, testnet: %u, signet: %u, regtest: %u)",
                                          def.base->RPCPort(), test.base->RPCPort(), signet.base->RPCPort(), regtest.base->RPCPort()), A | N, C::RPC);
    args.AddArg("-rpcserialversion", format("Sets the serialization of raw transaction or block hex returned in non-verbose mode, non-segwit(0) or segwit(1) (default: %d)", 1), A, C::RPC);
    args.AddArg("-rpcservertimeout=<n>", format("Timeout during HTTP requests (default: %d)", 30), A | D, C::RPC);
    args.AddArg("-rpcthreads=<n>", format("Set the number of threads to service RPC calls (default: %d)", 4), A, C::RPC);
    args.AddArg("-rpcuser=<user>", "Username for JSON-RPC connections", A | S, C::RPC);
    // Several entries for one user narrow each other. With user1:getblock,stop and user1:getblock,
    // only getblock is left to user1.
    args.AddArg("-rpcwhitelist=<whitelist>", "Set a whitelist to filter incoming RPC calls for a specific user. The field <whitelist> comes in the format: <USERNAME>:<rpc 1>,<rpc 2>,...,<rpc n>. If multiple whitelists are set for a given user, they are set-intersected. See -rpcwhitelistdefault documentation for information on default whitelist behavior.", A, C::RPC);
    // Unset and 1 differ when no -rpcwhitelist is given: unset then leaves users unrestricted,
    // while 1 gives each user an empty list and so no calls at all.
    args.AddArg("-rpcwhitelistdefault", "Sets default behavior for rpc whitelisting. Unless rpcwhitelistdefault is set to 0, if any -rpcwhitelist is set, the rpc server acts as if all rpc users are subject to empty-unless-otherwise-specified whitelists. If rpcwhitelistdefault is set to 1 and no -rpcwhitelist is set, rpc server acts as if all rpc users are subject to empty whitelists.", A, C::RPC);
    // Goes together with -rpcthreads: at the defaults 4 requests can be served at once while up to
    // 16 more wait in the queue.
    args.AddArg("-rpcworkqueue=<n>", format("Set the depth of the work queue to service RPC calls (default: %d)", 16), A | D, C::RPC);
    args.AddArg("-server", "Accept command line and JSON-RPC commands", A, C::RPC);

    // Chain and product options.
    const CChainParameters& dp = *def.full;
    args.AddArg("-allowplaceholdergenesis", "KORVANE: allow starting -chain=korvane on the published PLACEHOLDER genesis (its founder key is public; controls all KRV). For dry runs only; a real launch must regenerate the genesis with a secret key. (default: 0)", A, C::CHAINPARAMS);
    // dp is the default reference chain, so this and the prefix texts after it show that chain's
    // values even when the user selects another one. dp is a reference into def, which must stay
    // alive while it is used.
    args.AddArg("-pubkeyprefix", format("The byte prefix, in decimal, of the chain's base58 pubkey address. (default: %s)", PrefixByte(dp, CChainParameters::PUBKEY_ADDRESS)), A, C::CHAINPARAMS);
    args.AddArg("-scriptprefix", format("The byte prefix, in decimal, of the chain's base58 script address. (default: %s)", PrefixByte(dp, CChainParameters::SCRIPT_ADDRESS)), A, C::CHAINPARAMS);
    args.AddArg("-secretprefix", format("The byte prefix, in decimal, of the chain's base58 secret key encoding. (default: %s)", PrefixByte(dp, CChainParameters::SECRET_KEY)), A, C::CHAINPARAMS);
    // Extended key prefixes are shown whole and in hex, two digits for each byte: 01 02 03 04
    // prints as "01020304". PrefixByte would keep only the first byte.
    args.AddArg("-extpubkeyprefix", format("The 4-byte prefix, in hex, of the chain's base58 extended public key encoding. (default: %s)", ToHexString(dp.Base58Prefix(CChainParameters::EXT_PUBLIC_KEY))), A, C::CHAINPARAMS);
    args.AddArg("-extprvkeyprefix", format("The 4-byte prefix, in hex, of the chain's base58 extended private key encoding. (default: %s)", ToHexString(dp.Base58Prefix(CChainParameters::EXT_SECRET_KEY))), A, C::CHAINPARAMS);
    args.AddArg("-bech32_hrp", format("The human-readable part of the chain's bech32 encoding. (default: %s)", dp.Bech32HRP()), A, C::CHAINPARAMS);
    args.AddArg("-blech32_hrp", format("The human-readable part of the chain's blech32 encoding. Used in confidential addresses.(default: %s)", dp.Blech32HRP()), A, C::CHAINPARAMS);

    args.AddArg("-assetdir", "Entries of pet names of assets, in this format:asset=<hex>:<label>. There can be any number of entries.", A, C::QUILLON);
    args.AddArg("-assetregistryurl=<url>", "Korvane Asset Registry index URL (http only). When set, the node periodically fetches asset labels and merges the registry-verified ones into the asset directory (used by RPC output and the GUI). These labels are ADVISORY only: the index is fetched over plain HTTP with no TLS and no signature, so they are not cryptographically authenticated to the node and must not be trusted for value decisions. Operator -assetdir entries always take precedence.", A, C::QUILLON);
    // By the text, 0 does not turn the feature off: the first fetch still runs, and leaving
    // -assetregistryurl unset is what prevents it. The -referencepricespoll option follows the
    // same rule with its own URL.
    args.AddArg("-assetregistrypoll=<n>", "Seconds between Asset Registry refreshes (0 disables periodic refresh; only the initial fetch runs). (default: 300)", A, C::QUILLON);
    args.AddArg("-assetregistrytimeout=<n>", "Timeout in seconds for an Asset Registry fetch. (default: 15)", A, C::QUILLON);
    args.AddArg("-referencepricesurl=<url>", "Korvane reference-price feed URL (http only). When set, the node periodically fetches per-asset USD prices used by the GUI to value displayed amounts in a user-chosen reference currency (display only; never affects consensus or fees).", A, C::QUILLON);
    args.AddArg("-referencepricespoll=<n>", "Seconds between reference-price refreshes (0 disables periodic refresh; only the initial fetch runs). (default: 120)", A, C::QUILLON);
    args.AddArg("-referencepricestimeout=<n>", "Timeout in seconds for a reference-price fetch. (default: 15)", A, C::QUILLON);
    args.AddArg("-defaultpeggedassetname", "Default name of the pegged asset. (default: KRV on the Korvane network, tKRV on its testnet, rudezu on the chains inherited from Quillon)", A, C::QUILLON);
    // The default varies by chain, so the text spells out the cases and does not quote a value
    // from the default reference chain.
    args.AddArg("-blindedaddresses", "Give blind addresses by default via getnewaddress and getrawchangeaddress. (default: chain-dependent: 1 on Marlith/Quillon chains, 0 on Korvane chains where confidential transactions are opt-in; always 0 outside quillon mode)", A, C::QUILLON);
    args.AddArg("-blindedprefix", "The byte prefix, in decimal, of blinded addresses. (default: 4)", A, C::QUILLON);
    // The hidden list is still open here; these two names are accepted by the parser without
    // appearing in help.
    hidden.emplace_back("-daemon");
    hidden.emplace_back("-daemonwait");
    // Settings for custom chains, kept apart from hidden and registered in the same way, without
    // help text. Each name must match letter for letter the one its reader asks for. A name that
    // is read but not registered could not be given on the command line, because the parser
    // refuses names it does not know.
    const std::vector<std::string> custom_chain_names{
        "-con_fpowallowmindifficultyblocks", "-con_fpownoretargeting", "-con_nsubsidyhalvinginterval", "-con_bip16exception",
        "-con_bip34height", "-con_bip65height", "-con_bip66height", "-con_npowtargettimespan", "-con_npowtargetspacing",
        "-con_nrulechangeactivationthreshold", "-con_nminerconfirmationwindow", "-con_powlimit", "-con_bip34hash",
        "-con_nminimumchainwork", "-con_defaultassumevalid", "-npruneafterheight", "-fdefaultconsistencychecks",
        "-fmineblocksondemand", "-fallback_fee_enabled", "-pchmessagestart", "-con_splitpayoutheight", "-con_coinbase_maturity",
        "-con_coinbase_maturity_height", "-con_utxo_recovery_height", "-con_utxo_recovery_retire", "-con_utxo_recovery_create"};
    // OP_TRUE outputs need no signature, so anyone can spend them. -anyonecanspendaremine is the
    // counterpart that lets the wallet treat such outputs as its own funds.
    args.AddArg("-initialfreecoins", format("The amount of OP_TRUE coins created in the genesis block. Primarily for testing. (default: %d)", 0), A | D, C::DEBUG_TEST);

    args.AddArg("-validatepegin", "Validate peg-in claims. An RPC connection will be attempted to the trusted mainchain daemon using the `mainchain*` settings below. All functionaries must run this enabled. (default: 1 if chain has federated peg)", A, C::QUILLON);
    args.AddArg("-mainchainrpchost=<host>", "The address which the daemon will try to connect to the trusted mainchain daemon to validate peg-ins, if enabled. (default: 127.0.0.1)", A, C::QUILLON);
    // The port shown is the default chain's parent RPC port, read from its base parameters, while
    // the host in the line above is typed into the text.
    args.AddArg("-mainchainrpcport=<n>", format("The port which the daemon will try to connect to the trusted mainchain daemon to validate peg-ins, if enabled. (default: %u)", def.base->ParentRPCPort()), A, C::QUILLON);
    // Without a user name and password the connection relies on the cookie file named two lines
    // below, hence the default given here. The user name and password carry S; the cookie option
    // holds a path and not the credential, so it does not.
    args.AddArg("-mainchainrpcuser=<user>", "The rpc username that the daemon will use to connect to the trusted mainchain daemon to validate peg-ins, if enabled. (default: cookie auth)", A | S, C::QUILLON);
    args.AddArg("-mainchainrpcpassword=<pwd>", "The rpc password which the daemon will use to connect to the trusted mainchain daemon to validate peg-ins, if enabled. (default: cookie auth)", A | S, C::QUILLON);
    args.AddArg("-mainchainrpccookiefile=<file>", "The radudaz cookie auth path which the daemon will use to connect to the trusted mainchain daemon to validate peg-ins. (default: `<datadir>/regtest/.cookie`)", A, C::QUILLON);
    // The upper bound comes first and the default second, giving "from 1 to 900" and "default:
    // 10". 900 seconds is 15 minutes. Since anchor checks wait with the chain state lock held, as
    // the text says, a large value can keep other users of that lock waiting just as long.
    args.AddArg("-mainchainrpctimeout=<n>", format("Timeout in seconds during mainchain RPC requests, from 1 to %d. Anchor checks wait for it while holding the chain state lock. (default: %d)", 900, 10), A, C::QUILLON);
    args.AddArg("-krvoburl=<url>", "KORVANE: the KrvDEX order-book relay this wallet reads the market from when converting staking rewards (see setrewardautoconvert). A plain http:// URL, because the node links no TLS library; what crosses the wire is a signed public order book, and nothing here is trusted with funds. Unset by default, and never contacted unless a wallet has conversion switched on.", A, C::QUILLON);
    args.AddArg("-krvobtimeout=<n>", "KORVANE: timeout in seconds for KrvDEX relay requests (default: 30)", A, C::QUILLON);
    args.AddArg("-peginconfirmationdepth=<n>", format("Pegin claims must be this deep to be considered valid. (default: %d)", 8), A, C::QUILLON);

    // The parent chain's prefixes are typed numbers and strings, not read from dp as this chain's
    // own prefixes are above. Selecting another default chain therefore leaves these texts as they
    // are.
    args.AddArg("-parentpubkeyprefix", format("The byte prefix, in decimal, of the parent chain's base58 pubkey address. (default: %d)", 111), A, C::CHAINPARAMS);
    args.AddArg("-parentscriptprefix", format("The byte prefix, in decimal, of the parent chain's base58 script address. (default: %d)", 196), A, C::CHAINPARAMS);
    args.AddArg("-parent_bech32_hrp", format("The human-readable part of the parent chain's bech32 encoding. (default: %s)", "dx"), A, C::CHAINPARAMS);
    args.AddArg("-parent_blech32_hrp", format("The human-readable part of the parent chain's blech32 encoding. (default: %s)", "dx"), A, C::CHAINPARAMS);
    args.AddArg("-con_parent_pegged_asset=<hex>", "Asset ID (hex) for pegged asset for when parent chain has CA. (default: 0x00)", A, C::CHAINPARAMS);
    // The fee asset shown is the pegged asset of the default chain, so this text follows a change
    // to that field. The subsidy asset on the next line is read from a separate field and can
    // differ.
    args.AddArg("-feeasset=<hex>", format("Asset ID (hex) for mempool/relay fees (default: %s)", dp.GetConsensus().pegged_asset.GetHex()), A, C::CHAINPARAMS);
    args.AddArg("-subsidyasset=<hex>", format("Asset ID (hex) for the block subsidy (default: %s)", dp.GetConsensus().subsidy_asset.GetHex()), A, C::CHAINPARAMS);
    args.AddArg("-initialreissuancetokens=<n>", "The amount of reissuance tokens created in the genesis block. (default: 0)", A, C::CHAINPARAMS);
    // 52 bits cover amounts below 2^52 = 4,503,599,627,370,496 base units when the exponent is 0.
    // A larger amount needs more bits than the default.
    args.AddArg("-ct_bits", format("The default number of hiding bits in a rangeproof. Will be exceeded to cover amounts exceeding the maximum hiding value. (default: %d)", 52), A, C::CHAINPARAMS);
    args.AddArg("-ct_exponent", format("The hiding exponent. (default: %s)", 0), A, C::CHAINPARAMS);

    args.AddArg("-con_any_asset_fees", "Enable transaction fees to be paid with any asset (default: on for chains running in quillon mode, which are the chains that have more than one asset; off otherwise)", A, C::QUILLON);
    args.AddArg("-initialexchangeratesjsonfile=<file>", format("Specify path to read-only configuration file with asset valuations. Only used when con_any_asset_fees is enabled. Relative paths will be prefixed by datadir location. (default: %s)", "exchangerates.json"), A, C::QUILLON);
    args.AddArg("-con_rudezu_anchor", "Require every block header to anchor to a Rudezu (parent chain) block at a monotonically non-decreasing height. Requires a mainchain daemon connection (see -mainchainrpc* options) for full validation and block production. (default: false)", A, C::QUILLON);
    // Two other texts lean on this switch: -posescapestallmtpgap is skipped when it is 0, and
    // -posreconcile requires it. When one of the four listed duties changes, read all three texts
    // again. No D is set, so the warning appears in ordinary help.
    args.AddArg("-validateanchor", "KORVANE: watch the mainchain daemon and enforce every Rudezu-dependent rule. This is a MASTER SWITCH, not a single check: setting it to 0 turns off FOUR things at once - (1) anchor validation of incoming blocks (rule R3), (2) the reorg-following watcher, so this node can no longer notice that Rudezu orphaned an anchor and will NOT roll its own chain back, (3) the escaping-stall parent-chain time gap, and (4) the PoS finality reconciliation monitor. A node with 0 delegates all of this to its peers and cannot detect on its own that it is building on, or serving, an orphaned-anchor chain - so it keeps relaying that chain to everyone who syncs from it. Set 0 only for a follower with no Rudezu node available, or to validate an already-anchored chain offline; never on a node that produces blocks or that others sync from. Note that block production is NOT disabled by 0: a producer with a reachable Rudezu node keeps choosing anchors normally while silently ignoring every reorg. Only used when con_rudezu_anchor is enabled. (default: true)", A, C::QUILLON);
    // Confirmations count the block itself. With the parent tip at height 1000, a value of 1
    // allows an anchor at 1000, and a value of 3 allows one at 998 at the highest.
    args.AddArg("-anchorminconf=<n>", format("Number of mainchain confirmations a Rudezu block needs before new blocks anchor to it. 1 anchors to the mainchain tip. Only used when con_rudezu_anchor is enabled. (default: %d)", 1), A, C::QUILLON);
    // Suppose two live parent branches split after height 1000. Both blocks at 1001 are contested,
    // so a producer following this rule keeps its anchor at 1000, which both branches share. The
    // default is passed as the string "true".
    args.AddArg("-anchoravoidcontested", format("KORVANE: when producing a block, do not advance its Rudezu anchor onto a parent-chain height a competing branch is currently contesting; anchor to the last uncontested (commonly-agreed) block instead, so the new block needs no reorg when the parent fork resolves. Producer-side policy only; never affects which blocks are accepted, and only backs the anchor off while a parent fork is actually live. Only used when con_rudezu_anchor is enabled. (default: %s)", "true"), A, C::QUILLON);
    // With the active parent tip at 1000 and the default of 2, a rival branch whose tip is at 998
    // still counts as a contest, and one at 997 is ignored.
    args.AddArg("-anchorcontestwindow=<n>", format("KORVANE: with -anchoravoidcontested, treat a competing parent-chain branch as a live contest only when its tip is within <n> blocks of the active tip (branches further behind are losing the race and ignored, so old resolved forks never lower the anchor). Only used when con_rudezu_anchor is enabled. (default: %d)", 2), A, C::QUILLON);
    // Depth is counted in parent-chain blocks and not in blocks of this chain, so the time to
    // finality follows the parent's pace. Here 0 switches checkpoint processing off, unlike the 0
    // of -posfinalitydelayms, which means final at once.
    args.AddArg("-poscheckpointdepth=<n>", format("KORVANE: parent-chain confirmations a VIRAREZ checkpoint commitment needs before the checkpointed block (if on this node's active chain) is treated as finalized, rejecting forks below it. 0 disables checkpoint processing. Only used with con_pos + con_rudezu_anchor. (default: %d)", 2016), A, C::QUILLON);
    args.AddArg("-poscheckpointscan=<n>", format("KORVANE: how many parent-chain blocks to scan backwards for checkpoints on the first pass. (default: %d)", 100), A, C::QUILLON);
    // One value pins one block, with the height and the hash separated by a colon, so several pins
    // need the option several times.
    args.AddArg("-poscheckpoint=<height:blockhash>", "KORVANE: an operator-configured static checkpoint pinning the block at <height> to <blockhash> (a long-range-attack backstop for fresh sync: a block presented at this height must carry this hash, else it and any branch on it are rejected). May be specified multiple times. Only on custom chains with con_pos set; refused on main and test, whose long-range defense is the parent-chain checkpoints.", A, C::QUILLON);
    args.AddArg("-posproducer", "KORVANE: run the autonomous Proof-of-Stake block producer, electing this node's staking keys each round and producing blocks with no external coordinator. Requires at least one -posproducerkey. Only used when con_pos is set. (default: 0)", A, C::QUILLON);
    // Marked S because the value is the private key itself. It can be repeated, so one host can
    // hold a leader's key and the committee's keys together. -posproducer needs at least one of
    // them.
    args.AddArg("-posproducerkey=<wif>", "KORVANE: a staking private key (WIF) the autonomous producer (-posproducer) signs blocks with. May be specified multiple times (a leader plus, for a single-host committee, its committee keys). Keep this value secret.", A | S, C::QUILLON);
    // This option and the next two carry D, so ordinary help omits them, yet the parser takes them
    // on any run. That is why each text carries its own warning.
    args.AddArg("-posbyzantineequivocate", "KORVANE TEST ONLY: make the autonomous producer act as a Byzantine leader — when elected it equivocates (proposes two different blocks to disjoint halves of the committee) and contributes no signature shares. Used to test that the committee's round-robin routes around a faulty leader. Never set this on a real node.", A | D, C::QUILLON);
    args.AddArg("-posbyzantineinvalid", "KORVANE TEST ONLY: make the autonomous producer propose a consensus-invalid block when elected, to test that lazy validation excludes the leader and the committee routes to the next valid one. Never set this on a real node.", A | D, C::QUILLON);
    args.AddArg("-posdebugroundskewms", "KORVANE TEST ONLY: add this many milliseconds of clock skew to the autonomous producer's gossip round scheduler, to measure how much inter-node synchrony loss the round anchor tolerates before rounds desync. Never set this on a real node.", A | D, C::QUILLON);
    // The wait is an upper bound, and the text names two events that end it sooner. A longer wait
    // gives a certified block more time to return, at the price of a longer pause at that height
    // when it does not.
    args.AddArg("-posanchorrecoverywait=<n>", "KORVANE: seconds the autonomous producer refuses to treat a height as vacant while a quorum-certified block at that height awaits anchor-reorg recovery (committee-equivocation prevention: it neither proposes nor countersigns a rival there). The hold ends early when the block is restored or its anchor is confirmed off the parent chain's best chain; 0 disables the guard. (default: 30)", A, C::QUILLON);
    // 600 seconds is ten minutes, measured between the median times of two parent blocks and not
    // on the local clock. If the parent block's anchor has a median time of 10,000, the stall
    // block's anchor needs 10,600 or later.
    args.AddArg("-posescapestallmtpgap=<n>", format("KORVANE: seconds of parent-chain (Rudezu) median-time-past that must separate a sub-quorum (escaping-stall) block's anchor from its parent's anchor, in addition to the consensus anchor-height gap. Real-time stall evidence: during a parent-chain block-storm heights advance in seconds, so the height gap alone can be met with the chain fully alive (the 2026-07-17 finality partition). 0 disables. Skipped with -validateanchor=0. (default: %d)", 600), A, C::QUILLON);
    args.AddArg("-posfinalitydelayms=<n>", format("KORVANE: finality observation window in milliseconds. A quorum-certified block becomes immediately final only after it has been on the active chain this long without a competing quorum-certified block at the same height; if one appears (provable equivocation by committee members), every node converges on the same block via the deterministic fork-choice comparator. Local fork-choice timing, not a consensus rule. 0 = final on connection. (default: %d)", 3000), A, C::QUILLON);
    // At the defaults this is ten times the window of -posfinalitydelayms, 30 seconds against 3.
    // That window watches for a rival to appear; this one bounds the wait once a rival's
    // certificate is verified but its block has not arrived.
    args.AddArg("-posfinalityholdms=<n>", format("KORVANE: longest this node keeps a height undecided after verifying a competing quorum certificate for it whose block it has not yet received and judged. Local fork-choice timing, not a consensus rule. (default: %d)", 30000), A, C::QUILLON);
    args.AddArg("-posreconcile", "KORVANE: enable the finality reconciliation monitor. When this node's finalized branch has received no quorum-certified block for -posreconcilepatience seconds while a rival branch carries quorum certificates strictly above the local finalized height with anchors settled on the parent best chain, release the local finalized point and adopt the network's branch (heals a finality partition; the local blocks are not invalidated, they become inactive history). Requires -validateanchor. (default: true)", A, C::QUILLON);
    // The steady clock moves only forward, so a correction of the system time neither shortens nor
    // stretches these ten minutes.
    args.AddArg("-posreconcilepatience=<n>", format("KORVANE: seconds without a quorum-certified extension of the local chain before the local finalized branch counts as abandoned by the committee (the reconciliation monitor's patience; local steady-clock, not consensus). (default: %d)", 600), A, C::QUILLON);
    // With the local finalized height at 500 and the default of 3, the rival's certified block
    // must be at height 503 or above. A higher number demands more evidence before the local
    // branch is given up, and so delays the healing of a split.
    args.AddArg("-posreconcilemindepth=<n>", format("KORVANE: the rival branch's quorum-certified block must be at least this many heights above the local finalized height before reconciliation may release it. (default: %d)", 3), A, C::QUILLON);
    // By the formula, a committee of 20 gets 500 + 25 * 20 = 1000 ms. The formula is typed into
    // the text, so it must be edited here when its constants change. As 0 selects the formula, a
    // window of zero length cannot be asked for.
    args.AddArg("-poswindowms=<n>", "KORVANE: gossip proposal-collection window in milliseconds, overriding the per-member formula (500 + 25/member). A LOCAL liveness timing, not a consensus rule: an operator on weak hardware or a slow link can lengthen it freely; a node tuned differently from its peers only risks contributing its own shares late. 0 = formula. (default: 0)", A, C::QUILLON);
    // For the same committee of 20 the formula gives 700 + 35 * 20 = 1400 ms, 400 ms more than the
    // collection window. Overriding only one of the two changes that margin: a window of 2000 ms
    // would be longer than this round.
    args.AddArg("-posroundms=<n>", "KORVANE: gossip round length in milliseconds (how long one leader gets to be certified before the committee moves to the next), overriding the per-member formula (700 + 35/member). A LOCAL liveness timing, like -poswindowms. 0 = formula. (default: 0)", A, C::QUILLON);
    // At the default a new parent block or reorganization can go unnoticed for about 5 seconds.
    args.AddArg("-anchorpollinterval=<n>", format("Seconds between polls of the mainchain daemon for new blocks and reorganizations. Only used when con_rudezu_anchor is enabled. (default: %d)", 5), A, C::QUILLON);

    args.AddArg("-acceptdiscountct", "Accept discounted fees for Confidential Transactions (default: 1 in redoredarevuza and zizovova1, 0 otherwise)", A, C::CHAINPARAMS);
    // Mentions a side effect on the option above: creating discounted transactions implies
    // accepting them. Registration does not link the two, so keep both texts in step with the code
    // that applies the rule.
    args.AddArg("-creatediscountct", "Create Confidential Transactions with discounted fees (default: 0). Setting this to 1 will also set 'acceptdiscountct' to 1.", A, C::CHAINPARAMS);

    // The hidden names.
    args.AddHiddenArgs(hidden);
    // The lists come last because hidden receives names until well into this function. Names
    // pushed to it after its registration would stay unknown to the parser. Neither list gives its
    // names a help text.
    args.AddHiddenArgs(custom_chain_names);
}
