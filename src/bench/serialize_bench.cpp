// Serialization hot paths: large blocks both ways, transaction ids, merkle
// roots, size counting and buffered file reading.
#include <consensus/merkle.h>
#include <crypto/sha256.h>
#include <hash.h>
#include <primitives/block.h>
#include <streams.h>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// The node selects the SHA-256 transforms at start-up; so do these benchmarks.
const std::string g_sha256_implementation = SHA256DetectImplementation();

// Times the serialization and hashing of block data on fixed, synthetic input. Several benchmarks
// share one block, which LargeBlock builds through MakeLargeBlock on first use and then hands out
// by const reference, so they can run in any order or alone. Each benchmark prepares its source
// data before the timed loop. Those that move bulk data multiply the bytes of one pass by the
// iteration count to report throughput.
CBlock MakeLargeBlock(size_t ntx)
{
    CBlock block;
    block.nVersion = 0x20000000;
    block.proof = CProof(CScript() << OP_TRUE, CScript() << OP_TRUE);
    for (size_t i = 0; i < ntx; ++i) {
        CMutableTransaction mtx;
        for (int j = 0; j < 2; ++j) {
            uint256 prev;
            // Two bytes of i and one of j keep the spent outputs distinct for up to 65,536
            // transactions: i = 300, j = 1 gives 0x2c, 0x01, 0x01.
            prev.data()[0] = uint8_t(i);
            prev.data()[1] = uint8_t(i >> 8);
            prev.data()[2] = uint8_t(j);
            mtx.vin.emplace_back(prev, uint32_t(j), CScript() << std::vector<unsigned char>(72, 0x30) << std::vector<unsigned char>(33, 0x02));
        }
        for (int j = 0; j < 2; ++j) {
            CAsset asset;
            asset.begin()[0] = 1;
            CTxOut out(CBlindableAsset(asset), CBlindableValue(CAmount(1000 + j)), CScript() << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, 0x11) << OP_EQUALVERIFY << OP_CHECKSIG);
            mtx.vout.push_back(out);
        }
        // One witness entry per input; this count must follow the number of inputs added above.
        mtx.witness.vtxinwit.resize(2);
        for (auto& w : mtx.witness.vtxinwit) w.scriptWitness.stack = {std::vector<unsigned char>(72, 0x30), std::vector<unsigned char>(33, 0x02)};
        block.vtx.push_back(MakeTransactionRef(std::move(mtx)));
    }
    block.hashMerkleRoot = BlockMerkleRoot(block);
    return block;
}

const CBlock& LargeBlock()
{
    static const CBlock block = MakeLargeBlock(2500);
    return block;
}

void SerializeDeserializeLargeBlock(benchmark::State& state)
{
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << LargeBlock();
    const std::vector<std::byte> bytes(ss.begin(), ss.end());
    for (auto _ : state) {
        // Reading consumes a stream, so each pass starts a new one over the same bytes; setting it
        // up and destroying the block are timed too.
        CDataStream in(std::span<const std::byte>(bytes), SER_NETWORK, NET_PROTOCOL_VERSION);
        CBlock block;
        in >> block;
        benchmark::DoNotOptimize(block.vtx.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(SerializeDeserializeLargeBlock)->Unit(benchmark::kMillisecond);

void SerializeSerializeLargeBlock(benchmark::State& state)
{
    const CBlock& block = LargeBlock();
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    for (auto _ : state) {
        // Without this the stream would grow by a block per pass, and the size read after the loop
        // would no longer be that of one block.
        ss.clear();
        ss << block;
        benchmark::DoNotOptimize(ss.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ss.size()));
}
BENCHMARK(SerializeSerializeLargeBlock)->Unit(benchmark::kMillisecond);

void SerializeTransactionGetHash(benchmark::State& state)
{
    const CMutableTransaction mtx(*LargeBlock().vtx[1]);
    for (auto _ : state) benchmark::DoNotOptimize(mtx.GetHash());
}
BENCHMARK(SerializeTransactionGetHash);

void SerializeComputeMerkleRoot4000(benchmark::State& state)
{
    std::vector<uint256> leaves(4000);
    for (size_t i = 0; i < leaves.size(); ++i) {
        // Distinct leaves, so that no equal pair is taken for a mutated tree. 4000 halves evenly
        // five times to 125, so odd levels are covered as well.
        leaves[i].data()[0] = uint8_t(i);
        leaves[i].data()[1] = uint8_t(i >> 8);
    }
    for (auto _ : state) {
        bool mutated;
        benchmark::DoNotOptimize(ComputeMerkleRoot(leaves, &mutated));
    }
}
BENCHMARK(SerializeComputeMerkleRoot4000);

void SerializeSizeCountLargeBlock(benchmark::State& state)
{
    const CBlock& block = LargeBlock();
    for (auto _ : state) benchmark::DoNotOptimize(GetSerializeSize(block, NET_PROTOCOL_VERSION));
}
BENCHMARK(SerializeSizeCountLargeBlock);

void SerializeBufferedFileRead(benchmark::State& state)
{
    std::FILE* f = std::tmpfile();
    const std::vector<unsigned char> chunk(1 << 20, 0x5a);
    for (int i = 0; i < 16; ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fflush(f);
    for (auto _ : state) {
        std::rewind(f);
        // The reader takes over f and would close it when destroyed; release_handle at the end of
        // the pass prevents that, so the next rewind and the final fclose still have an open file.
        CBufferedFile bf(f, 8000000, 4000008, SER_STORAGE, 0);
        std::array<std::byte, 100> field;
        uint64_t total = 0;
        // Stops before a read that would cross the end of the 16 MiB file: 167,772 reads take
        // 16,777,200 bytes and leave 16 unread.
        while (total + field.size() <= 16u << 20) {
            bf.read(field);
            total += field.size();
        }
        benchmark::DoNotOptimize(total);
        (void)bf.release_handle();
    }
    std::fclose(f);
    state.SetBytesProcessed(int64_t(state.iterations()) * (int64_t(16) << 20));
}
BENCHMARK(SerializeBufferedFileRead)->Unit(benchmark::kMillisecond);

} // namespace
