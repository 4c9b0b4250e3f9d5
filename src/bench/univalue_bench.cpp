// UniValue: reading and writing a large document shaped like an RPC reply
// (an array of block-like objects with nested transaction arrays).
#include <univalue.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Builds one deterministic document of nested arrays and objects, then times parsing its text and
// serializing it, once compactly and once indented. Each benchmark makes the document, or its
// text, before the timed loop, so construction costs stay out of the figures. Throughput is
// derived from the bytes read or written, so the indented run also counts its whitespace.
UniValue MakeDocument(int blocks)
{
    UniValue doc(UniValue::VARR);
    for (int b = 0; b < blocks; ++b) {
        UniValue block(UniValue::VOBJ);
        // Cycles through the letters a to f, so the string stays 64 valid hex digits: b = 7 gives
        // 7 % 6 = 1, all 'b'.
        block.pushKV("hash", std::string(64, 'a' + b % 6));
        block.pushKV("height", b);
        block.pushKV("time", 1700000000 + b * 60);
        block.pushKV("difficulty", 4.656542373906925e-10);
        UniValue txs(UniValue::VARR);
        for (int t = 0; t < 50; ++t) {
            UniValue tx(UniValue::VOBJ);
            tx.pushKV("txid", std::string(64, '0' + t % 10));
            UniValue value;
            // Sets the number from its text, so the trailing zero is kept rather than passing
            // through a double.
            value.setNumStr("12.34567890");
            tx.pushKV("value", value);
            tx.pushKV("confidential", t % 2 == 0);
            // The newline, quotes and tab must be escaped when written and unescaped when read;
            // the last two bytes are one UTF-8 character.
            tx.pushKV("memo", "line\n\"quoted\"\t\xc3\xa9");
            txs.push_back(std::move(tx));
        }
        block.pushKV("tx", std::move(txs));
        doc.push_back(std::move(block));
    }
    return doc;
}

void UniValueRead(benchmark::State& state)
{
    const std::string text = MakeDocument(200).write();
    for (auto _ : state) {
        UniValue v;
        bool ok = v.read(text);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void UniValueWriteCompact(benchmark::State& state)
{
    const UniValue doc = MakeDocument(200);
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out = doc.write();
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void UniValueWriteIndented(benchmark::State& state)
{
    const UniValue doc = MakeDocument(200);
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out = doc.write(4);
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

} // namespace

BENCHMARK(UniValueRead);
BENCHMARK(UniValueWriteCompact);
BENCHMARK(UniValueWriteIndented);
