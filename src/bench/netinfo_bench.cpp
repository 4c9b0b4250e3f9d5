// korvane-cli's -netinfo view against reading the reply it is given, timed
// in alternation:
// NetinfoReply1000: ReadReply at level 4 (the full dashboard) of the batch
//   reply of a node with 1,000 peers, each peer with every member the
//   node's getpeerinfo writes, against parsing that reply's text; counter
//   "ratio". The handler, which keeps its counts, and both sides' results
//   are made again untimed before each run.
#include <bench/interleaved.h>
#include <bench/run_limits.h>

#include <benchmark/benchmark.h>

#include <chainparams.h>
#include <cli_views.h>
#include <rpc/request.h>
#include <univalue.h>
#include <util/time.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// Builds the JSON text a node would return for the batch of peer list and network info, then times
// turning the parsed reply into the dashboard against parsing the text itself. Peer and
// NetworkInfo produce the two results, NetinfoReplyText wraps and serializes them, and the
// benchmark parses that text once up front for the handler's input. Peer values are derived from
// the peer's index, so apart from the clock the reply is the same in every run. Preparation steps
// clear old results and rebuild the handler outside the timed parts.
constexpr int kPeers = 1000;

UniValue PerMessageBytes(int seed)
{
    UniValue counts(UniValue::VOBJ);
    for (const char* type : {"addrv2", "block", "cmpctblock", "feefilter", "getdata", "getheaders", "headers", "inv",
                             "ping", "pong", "sendcmpct", "tx", "verack", "version"}) {
        // Only the first letter of the type enters the value, so "ping" and "pong" get equal
        // counts. Seed 1 with "addrv2" gives 24 + 37 + 97 = 158. The result is at least 24 for the
        // non-negative seeds used here.
        counts.pushKV(type, 24 + (seed * 37 + int(type[0])) % 90'000);
    }
    return counts;
}

/** Peer i of a busy node: mostly inbound, a few outbound of each kind, on
 *  the four networks the dashboard counts, with the members getpeerinfo
 *  writes (ping times once measured, the AS number when mapped). */
UniValue Peer(int i, int64_t now)
{
    // Repeating "ipv4" weights the mix: of 1,000 peers 501 are ipv4, 167 ipv6, 166 onion and 166
    // i2p.
    const char* networks[] = {"ipv4", "ipv4", "ipv4", "ipv6", "onion", "i2p"};
    const std::string network = networks[i % 6];
    std::string type = "inbound";
    // The three tests pick disjoint remainders, so none overrides another. In 1,000 peers they
    // give 80 full-relay, 20 block-relay-only and 4 manual ones (10, 260, 510 and 760); the rest
    // stay inbound.
    if (i % 100 < 8) type = "outbound-full-relay";
    if (i % 100 == 8 || i % 100 == 9) type = "block-relay-only";
    if (i % 250 == 10) type = "manual";
    const bool inbound = type == "inbound";

    UniValue p(UniValue::VOBJ);
    p.pushKV("id", i);
    if (network == "ipv6") {
        // Peer 9 becomes [2001:db8:9::9]:30009. The index is written in decimal, whose digits are
        // also valid in an IPv6 group.
        p.pushKV("addr", "[2001:db8:" + std::to_string(i % 97) + "::" + std::to_string(i) + "]:" + std::to_string(30000 + i));
    } else if (network == "onion") {
        p.pushKV("addr", std::string(56, char('a' + i % 26)) + ".onion:18444");
    } else if (network == "i2p") {
        p.pushKV("addr", std::string(52, char('b' + i % 24)) + ".b32.i2p:0");
    } else {
        p.pushKV("addr", "10." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + ".7:" + std::to_string(30000 + i));
    }
    p.pushKV("addrbind", "127.0.0.1:18444");
    p.pushKV("addrlocal", "203.0.113.9:18444");
    p.pushKV("network", network);
    // Multiples of three fall only on ipv4 and ipv6 entries of the table above, so onion and i2p
    // peers never carry this member.
    if (i % 3 == 0) p.pushKV("mapped_as", 64496 + i % 500);
    p.pushKV("services", "0000000000000409");
    UniValue names(UniValue::VARR);
    for (const char* name : {"NETWORK", "WITNESS", "NETWORK_LIMITED"}) names.push_back(name);
    p.pushKV("servicesnames", names);
    p.pushKV("relaytxes", type != "block-relay-only");
    p.pushKV("lastsend", now - i % 60);
    p.pushKV("lastrecv", now - i % 45);
    // Every fourth peer reports 0 instead of a time; the others lie up to 29 minutes back. The
    // next member does the same for every fifth peer, with up to 89 minutes.
    p.pushKV("last_transaction", i % 4 ? now - 60 * (i % 30) : 0);
    p.pushKV("last_block", i % 5 ? now - 60 * (i % 90) : 0);
    p.pushKV("bytessent", 1'000'000 + 7919 * i);
    p.pushKV("bytesrecv", 2'000'000 + 104729 * i);
    p.pushKV("conntime", now - 60 * (1 + i % 5000));
    p.pushKV("timeoffset", i % 3 - 1);
    // Every twentieth peer leaves both ping members out altogether, so the reader also meets peers
    // where the keys are absent.
    if (i % 20) {
        p.pushKV("pingtime", 0.001 * (5 + i % 400));
        p.pushKV("minping", 0.001 * (3 + i % 350));
    }
    p.pushKV("version", 70016);
    p.pushKV("subver", "/Korvane Raze:25.2." + std::to_string(i % 8) + "/");
    p.pushKV("inbound", inbound);
    p.pushKV("bip152_hb_to", i % 100 < 3);
    p.pushKV("bip152_hb_from", i % 100 == 4);
    p.pushKV("startingheight", 120'000 + i % 50);
    p.pushKV("synced_headers", 120'050);
    p.pushKV("synced_blocks", 120'050);
    UniValue inflight(UniValue::VARR);
    // Every seventh peer has one block in flight, at the height just above its synced 120,050. For
    // the others the array is present but empty.
    if (i % 7 == 0) inflight.push_back(120'051);
    p.pushKV("inflight", inflight);
    p.pushKV("addr_relay_enabled", type != "block-relay-only");
    // The two conditions work in opposite senses: multiples of 11 have processed no addresses,
    // while only multiples of 13 have a rate-limited count, and peer 0 has zero for both.
    p.pushKV("addr_processed", i % 11 ? 10 * i : 0);
    p.pushKV("addr_rate_limited", i % 13 ? 0 : i);
    UniValue permissions(UniValue::VARR);
    if (type == "manual") permissions.push_back("noban");
    p.pushKV("permissions", permissions);
    p.pushKV("minfeefilter", 0.00001000);
    p.pushKV("bytessent_per_msg", PerMessageBytes(i));
    // Seeding with i + 1 makes each received count differ from the sent one, by 37 for peers in
    // this range.
    p.pushKV("bytesrecv_per_msg", PerMessageBytes(i + 1));
    p.pushKV("connection_type", type);
    return p;
}

UniValue NetworkInfo()
{
    UniValue info(UniValue::VOBJ);
    info.pushKV("version", 250207);
    info.pushKV("subversion", "/Korvane Raze:25.2.7/");
    info.pushKV("protocolversion", 70016);
    info.pushKV("localservices", "0000000000000409");
    info.pushKV("localrelay", true);
    info.pushKV("timeoffset", 0);
    info.pushKV("networkactive", true);
    info.pushKV("connections", kPeers);
    info.pushKV("connections_in", kPeers - 100);
    info.pushKV("connections_out", 100);
    UniValue networks(UniValue::VARR);
    for (const char* name : {"ipv4", "ipv6", "onion", "i2p", "cjdns"}) {
        UniValue n(UniValue::VOBJ);
        n.pushKV("name", name);
        n.pushKV("limited", false);
        // The name is turned into a std::string so that != compares text, not pointers. Only cjdns
        // comes out unreachable, and no generated peer uses it.
        n.pushKV("reachable", std::string(name) != "cjdns");
        n.pushKV("proxy", "");
        n.pushKV("proxy_randomize_credentials", false);
        networks.push_back(n);
    }
    info.pushKV("networks", networks);
    info.pushKV("relayfee", 0.00001000);
    info.pushKV("incrementalfee", 0.00001000);
    UniValue local(UniValue::VARR);
    // The first entry is the IPv4 address with score 3, the second the IPv6 address with score 4.
    for (int i = 0; i < 2; ++i) {
        UniValue a(UniValue::VOBJ);
        a.pushKV("address", i ? "2001:db8::9" : "203.0.113.9");
        a.pushKV("port", 18444);
        a.pushKV("score", 3 + i);
        local.push_back(a);
    }
    info.pushKV("localaddresses", local);
    info.pushKV("warnings", "");
    return info;
}

/** The reply body of -netinfo's batch, as the node writes it. */
std::string NetinfoReplyText()
{
    // The clock is read once and passed to every peer, so all ages in the reply are relative to
    // the same moment.
    const int64_t now = GetTimeSeconds();
    UniValue peers(UniValue::VARR);
    for (int i = 0; i < kPeers; ++i) peers.push_back(Peer(i, now));
    UniValue batch(UniValue::VARR);
    // The peer list takes id 0 and the network info id 1, in the same order as their places in the
    // batch.
    batch.push_back(MakeJSONRPCReplyObject(peers, NullUniValue, 0));
    batch.push_back(MakeJSONRPCReplyObject(NetworkInfo(), NullUniValue, 1));
    return batch.write();
}

void NetinfoReply1000(benchmark::State& state)
{
    // The chain selection is process-wide and has to precede the use of the handler.
    SelectParams("regtest");
    const std::string text = NetinfoReplyText();
    UniValue reply;
    // Parsed once, outside the timing, so the handler's side starts from a ready tree and pays
    // nothing for reading text.
    if (!reply.read(text)) {
        state.SkipWithError("the reply text does not parse");
        return;
    }
    // Held in an optional so that emplace can destroy the used handler and construct a new one in
    // place before each run.
    std::optional<NetinfoRequestHandler> handler;
    UniValue dashboard, parsed;
    bool ok = true;
    try {
        const bench_pair::CPairTimes times = bench_pair::InterleavedPrepared(
            state,
            [&] {
                // Dropping the old result here keeps the cost of freeing it out of the timed call.
                // BuildRequest must follow emplace, since a new handler has not yet been given the
                // level "4" that ReadReply works at.
                dashboard = UniValue();
                handler.emplace();
                handler->BuildRequest("", {"4"});
            },
            [&] {
                dashboard = handler->ReadReply(reply);
                benchmark::DoNotOptimize(dashboard);
            },
            [&] { parsed = UniValue(); },
            [&] {
                // The &= makes a failure stick: one bad parse in any run is still seen after the
                // loop.
                ok &= parsed.read(text);
                benchmark::DoNotOptimize(parsed);
            });
        // Every peer is listed: one line each besides the header lines.
        const std::string& shown = dashboard["result"].get_str();
        if (!ok || size_t(std::count(shown.begin(), shown.end(), '\n')) < size_t(kPeers)) {
            state.SkipWithError("the dashboard or the parse is incomplete");
        }
        state.counters["readreply_us"] = times.first_us;
        state.counters["parse_us"] = times.second_us;
        // The guard keeps a zero baseline time from producing an infinite or undefined ratio.
        state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
        state.counters["reply_kib"] = double(text.size()) / 1024;
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

} // namespace

BENCHMARK(NetinfoReply1000)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(1.0));
