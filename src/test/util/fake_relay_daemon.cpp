// korvane-fakerelay: the stand-in KrvDEX relay (test/util/http/fake_relay.h)
// as a program, for the functional tests and contrib/run-regtest.sh.
//
//   korvane-fakerelay [-portfile=<path>]
//
// The relay (book and courier) listens on a free 127.0.0.1 port; a JSON-RPC
// control server on a second loopback port scripts it:
//   setmarkets <array>          the "markets" of /v1/markets
//   setbook <have/want> <array> the offers of one pair's order book
//   bookfault <name>            "" or a scripted fault of the book
//   courierfault <name>         "" or a scripted fault of the courier
//   maker <object>              the maker's script ("mode", "hold", term overrides)
//   release <object>            held terms go, with "leg_txid"/"leg_vout"
//   claimleg <fee> <script>     the maker's claim of the funded sidechain leg (hex)
//   makerinfo                   the maker's keys and hash lock
//   messages                    the lifts and swap messages the maker got
//   bookrequests                the book paths asked for
// The port file gets {"relay": <port>, "control": <port>} on one line once
// both listen. SIGTERM or SIGINT stops it.
#include <test/util/http/fake_relay.h>
#include <test/util/http/loopback_http_server.h>

#include <key.h>
#include <pubkey.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::atomic<bool> g_stop{false};

extern "C" void HandleStopSignal(int) { g_stop = true; }

UniValue Error(int code, const std::string& message)
{
    UniValue e(UniValue::VOBJ);
    e.pushKV("code", code);
    e.pushKV("message", message);
    return e;
}

const UniValue& Param(const UniValue& params, size_t index, UniValue::VType type, const char* what)
{
    if (!params.isArray() || index >= params.size() || params[index].getType() != type) throw Error(-8, what);
    return params[index];
}

void InstallControl(LoopbackHttpServer& control, testrelay::FakeRelay& relay)
{
    control.SetMethod("setmarkets", [&](const UniValue& params) {
        relay.SetMarkets(Param(params, 0, UniValue::VARR, "setmarkets: an array"));
        return UniValue(true);
    });
    control.SetMethod("setbook", [&](const UniValue& params) {
        relay.SetBook(Param(params, 0, UniValue::VSTR, "setbook: a pair").get_str(), Param(params, 1, UniValue::VARR, "setbook: offers"));
        return UniValue(true);
    });
    control.SetMethod("bookfault", [&](const UniValue& params) {
        relay.SetBookFault(Param(params, 0, UniValue::VSTR, "bookfault: a name").get_str());
        return UniValue(true);
    });
    control.SetMethod("courierfault", [&](const UniValue& params) {
        relay.SetCourierFault(Param(params, 0, UniValue::VSTR, "courierfault: a name").get_str());
        return UniValue(true);
    });
    control.SetMethod("maker", [&](const UniValue& params) {
        relay.SetMaker(Param(params, 0, UniValue::VOBJ, "maker: an object"));
        return UniValue(true);
    });
    control.SetMethod("release", [&](const UniValue& params) {
        relay.Release(Param(params, 0, UniValue::VOBJ, "release: an object"));
        return UniValue(true);
    });
    control.SetMethod("claimleg", [&](const UniValue& params) {
        const int64_t fee = Param(params, 0, UniValue::VNUM, "claimleg: a fee in atoms").getInt<int64_t>();
        const std::string hex = relay.ClaimLeg(fee, Param(params, 1, UniValue::VSTR, "claimleg: a script").get_str());
        if (hex.empty()) throw Error(-8, "claimleg: no funded leg to claim");
        return UniValue(hex);
    });
    control.SetMethod("makerinfo", [&](const UniValue&) { return relay.MakerInfo(); });
    control.SetMethod("messages", [&](const UniValue&) { return relay.Messages(); });
    control.SetMethod("bookrequests", [&](const UniValue&) {
        UniValue out(UniValue::VARR);
        for (const std::string& path : relay.BookRequests()) out.push_back(path);
        return out;
    });
}

bool WritePortFile(const std::string& path, uint16_t relay, uint16_t control)
{
    UniValue ports(UniValue::VOBJ);
    ports.pushKV("relay", relay);
    ports.pushKV("control", control);
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << ports.write() << "\n";
        if (!out.good()) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char* argv[])
{
    std::string port_file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        if (name == "-portfile") {
            port_file = value;
        } else {
            std::fprintf(stderr, "Error: unknown option %s\n", arg.c_str());
            return 1;
        }
    }
    ECC_Start();
    const ECCVerifyHandle verify_handle;
    std::signal(SIGINT, HandleStopSignal);
    std::signal(SIGTERM, HandleStopSignal);
    std::signal(SIGPIPE, SIG_IGN);
    int status = 0;
    try {
        testrelay::FakeRelay relay;
        LoopbackHttpServer control;
        InstallControl(control, relay);
        if (!port_file.empty() && !WritePortFile(port_file, relay.Port(), control.Port())) {
            std::fprintf(stderr, "Error: cannot write %s\n", port_file.c_str());
            status = 1;
        } else {
            std::printf("fake relay: relay port %u, control port %u, maker %s\n", unsigned(relay.Port()), unsigned(control.Port()),
                        relay.MakerPubkey().c_str());
            std::fflush(stdout);
            while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        relay.Stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        status = 1;
    }
    ECC_Stop();
    return status;
}
