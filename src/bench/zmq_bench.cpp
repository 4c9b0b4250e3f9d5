// ZeroMQ publication: NotifyTransaction of a confidential 2-in/2-out
// transaction on a raw transaction notifier (serialization and the
// three-frame message) against a bare three-frame send of the same bytes on
// another socket; both sockets have a connected subscriber. The pair runs
// interleaved and reports first/second as "ratio".
#include <bench/confidential_tx.h>
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <blind.h>
#include <chainparams.h>
#include <key.h>
#include <primitives/chainmode.h>
#include <random.h>
#include <serialize.h>
#include <streams.h>
#include <zmq/zmqpublishnotifier.h>

#include <zmq.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

CTransaction ConfidentialTransaction2x2()
{
    Unblinded2x2 u = MakeUnblinded2x2();
    std::vector<uint256> out_vbf, out_abf;
    const std::vector<CKey> no_keys;
    // A refusal may leave the transaction partly changed: the benchmark then
    // gets a transaction without proofs and reports the failure.
    if (BlindTransaction(u.in_vbf, u.in_abf, u.in_assets, u.in_amounts, out_vbf, out_abf, u.out_keys, no_keys, no_keys, u.tx) < 0) {
        return CTransaction(CMutableTransaction{});
    }
    return CTransaction(u.tx);
}

void ZmqRawTxPublish(benchmark::State& state)
{
    EnsureEcc();
    const bool quillon = g_con_quillonmode;
    g_con_quillonmode = true;
    static const bool selected = [] {
        SelectParams("blindtest");
        return true;
    }();
    (void)selected;
    const CTransaction tx = ConfidentialTransaction2x2();
    if (!tx.HasWitness()) state.SkipWithError("the transaction carries no proofs");

    void* context = zmq_ctx_new();
    const std::string notifier_endpoint = "inproc://bench-rawtx";
    const std::string bare_endpoint = "inproc://bench-bare";
    CZMQPublishRawTransactionNotifier notifier;
    notifier.SetType("pubrawtx");
    notifier.SetAddress(notifier_endpoint);
    if (!notifier.Initialize(context)) state.SkipWithError("bind failed");
    void* bare = zmq_socket(context, ZMQ_PUB);
    const int hwm = 1000;
    zmq_setsockopt(bare, ZMQ_SNDHWM, &hwm, sizeof(hwm));
    zmq_bind(bare, bare_endpoint.c_str());
    void* sub_a = zmq_socket(context, ZMQ_SUB);
    void* sub_b = zmq_socket(context, ZMQ_SUB);
    zmq_setsockopt(sub_a, ZMQ_SUBSCRIBE, "", 0);
    zmq_setsockopt(sub_b, ZMQ_SUBSCRIBE, "", 0);
    zmq_connect(sub_a, notifier_endpoint.c_str());
    zmq_connect(sub_b, bare_endpoint.c_str());

    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << tx;
    const std::vector<unsigned char> body(reinterpret_cast<const unsigned char*>(ss.data()),
                                          reinterpret_cast<const unsigned char*>(ss.data()) + ss.size());
    uint32_t counter = 0;
    auto times = bench_pair::Interleaved(
        state, [&] { benchmark::DoNotOptimize(notifier.NotifyTransaction(tx)); },
        [&] {
            zmq_send(bare, "rawtx", 5, ZMQ_SNDMORE);
            zmq_send(bare, body.data(), body.size(), ZMQ_SNDMORE);
            unsigned char le[4] = {uint8_t(counter), uint8_t(counter >> 8), uint8_t(counter >> 16), uint8_t(counter >> 24)};
            zmq_send(bare, le, 4, 0);
            ++counter;
        });
    state.counters["ratio"] = times.first_us / times.second_us;
    state.counters["body_bytes"] = double(body.size());

    notifier.Shutdown();
    const int linger = 0;
    for (void* s : {bare, sub_a, sub_b}) {
        zmq_setsockopt(s, ZMQ_LINGER, &linger, sizeof(linger));
        zmq_close(s);
    }
    zmq_ctx_term(context);
    g_con_quillonmode = quillon;
}
BENCHMARK(ZmqRawTxPublish)->Unit(benchmark::kMicrosecond)->MinTime(BenchMinTime(1.0));

} // namespace
