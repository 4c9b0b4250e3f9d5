// The transaction editor's command language against the work it wraps,
// timed in alternation:
// TxEditorCommands1000: a 1,000-command line (500 in=, 400 outaddr=,
//   100 outdata=, already split at the first '=' as the program frame does)
//   through ApplyEditCommand, against the same parse functions and
//   mutations called directly on the fields; counter "ratio". Each side
//   starts from an empty transaction made untimed.
#include <bench/interleaved.h>
#include <bench/run_limits.h>

#include <benchmark/benchmark.h>

#include <chainparams.h>
#include <core_io.h>
#include <primitives/chainmode.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <random.h>
#include <script/destination_io.h>
#include <script/script.h>
#include <script/standard.h>
#include <tx_edit.h>
#include <uint256.h>
#include <util/moneystr.h>
#include <util/strencodings.h>

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

enum class Word { IN, OUTADDR, OUTDATA };

/** One command: its word and value as the editor gets them, and the value's
 *  colon-separated fields for the direct side. */
struct EditCommand {
    Word kind;
    std::string word;
    std::string value;
    std::vector<std::string> fields;
};

Blob160 RandomHash160()
{
    const uint256 h = GetRandHash();
    return Blob160(std::span<const unsigned char>(h.begin(), 20));
}

/** Addresses of the three kinds a user pastes: key hash, script hash and
 *  version-0 witness key hash. */
std::string RandomAddress(int i)
{
    switch (i % 3) {
    case 0: return EncodeDestination(PKHash(CKeyHash(RandomHash160())));
    case 1: return EncodeDestination(ScriptHash(CScriptID(RandomHash160())));
    default: return EncodeDestination(WitnessV0KeyHash(RandomHash160()));
    }
}

EditCommand MakeCommand(Word kind, const std::string& word, std::vector<std::string> fields)
{
    std::string value;
    for (size_t i = 0; i < fields.size(); ++i) value += (i ? ":" : "") + fields[i];
    return {kind, word, value, std::move(fields)};
}

/** The 1,000 commands, interleaved in blocks of ten (5 in, 4 outaddr, 1
 *  outdata); every second input and every second data output carries its
 *  optional field. */
std::vector<EditCommand> MakeCommandLine()
{
    std::vector<EditCommand> commands;
    for (int block = 0; block < 100; ++block) {
        for (int i = 0; i < 5; ++i) {
            std::vector<std::string> fields{GetRandHash().GetHex(), std::to_string(block * 5 + i)};
            if (i % 2) fields.push_back("4294967293");
            commands.push_back(MakeCommand(Word::IN, "in", std::move(fields)));
        }
        for (int i = 0; i < 4; ++i) {
            commands.push_back(MakeCommand(Word::OUTADDR, "outaddr",
                                           {"0." + std::to_string(1000 + block * 4 + i), RandomAddress(block * 4 + i)}));
        }
        const std::string data = GetRandHash().GetHex() + "00112233";
        if (block % 2) {
            commands.push_back(MakeCommand(Word::OUTDATA, "outdata", {"0.00000546", data}));
        } else {
            commands.push_back(MakeCommand(Word::OUTDATA, "outdata", {data}));
        }
    }
    return commands;
}

void AppendExplicitOutput(CMutableTransaction& tx, const CAsset& asset, CAmount value, const CScript& script)
{
    CBlindableAsset explicit_asset;
    explicit_asset.SetToAsset(asset);
    tx.vout.emplace_back(explicit_asset, CBlindableValue(value), script);
}

/** The direct side: the parse functions, checks and mutations of the three
 *  words on the fields in hand. False when a field does not parse. */
bool ApplyDirect(CMutableTransaction& tx, const EditCommand& command, const CAsset& asset)
{
    const std::vector<std::string>& f = command.fields;
    switch (command.kind) {
    case Word::IN: {
        uint256 txid;
        int64_t vout = 0;
        uint32_t sequence = CTxIn::SEQUENCE_FINAL;
        if (!ParseHashText(f[0], txid) || !ParseDecimalInt64(f[1], &vout)) return false;
        if (f.size() == 3 && !ParseDecimalUInt32(f[2], &sequence)) return false;
        tx.vin.emplace_back(COutPoint(txid, uint32_t(vout)), CScript(), sequence);
        return true;
    }
    case Word::OUTADDR: {
        const std::optional<CAmount> amount = ParseMoneyAmount(f[0]);
        const CTxDestination destination = DecodeDestination(f[1]);
        if (!amount || !IsValidDestination(destination)) return false;
        AppendExplicitOutput(tx, asset, *amount, GetScriptForDestination(destination));
        return true;
    }
    case Word::OUTDATA: {
        CAmount amount = 0;
        if (f.size() == 2) {
            const std::optional<CAmount> parsed = ParseMoneyAmount(f[0]);
            if (!parsed) return false;
            amount = *parsed;
        }
        const std::string& data = f.back();
        if (!IsHex(data)) return false;
        CScript script;
        script << OP_RETURN << ParseHexBytes(data);
        AppendExplicitOutput(tx, asset, amount, script);
        return true;
    }
    }
    return false;
}

void TxEditorCommands1000(benchmark::State& state)
{
    const bool quillon = g_con_quillonmode;
    SelectParams("regtest");
    g_con_quillonmode = true; // the editor's default serialization
    const std::vector<EditCommand> commands = MakeCommandLine();
    const CAsset asset = Params().GetConsensus().pegged_asset;

    CMutableTransaction edited, direct;
    bool ok = true;
    try {
        const bench_pair::CPairTimes times = bench_pair::InterleavedPrepared(
            state, [&] { edited = CMutableTransaction(); },
            [&] {
                for (const EditCommand& c : commands) ApplyEditCommand(edited, c.word, c.value);
                benchmark::DoNotOptimize(edited.vout.data());
            },
            [&] { direct = CMutableTransaction(); },
            [&] {
                for (const EditCommand& c : commands) ok &= ApplyDirect(direct, c, asset);
                benchmark::DoNotOptimize(direct.vout.data());
            });
        if (!ok) {
            state.SkipWithError("a field did not parse on the direct side");
        } else if (CTransaction(edited).GetHash() != CTransaction(direct).GetHash() || edited.vin.size() != 500 ||
                   edited.vout.size() != 500) {
            state.SkipWithError("the two sides built different transactions");
        }
        state.counters["editor_us"] = times.first_us;
        state.counters["direct_us"] = times.second_us;
        state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
    g_con_quillonmode = quillon;
}

} // namespace

BENCHMARK(TxEditorCommands1000)->Unit(benchmark::kMicrosecond)->MinTime(BenchMinTime(1.0));
