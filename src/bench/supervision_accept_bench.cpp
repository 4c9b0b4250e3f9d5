// AcceptUnderSupervision: acceptance of a fresh pre-signed plain key-hash
// witness spend into a pool over a real chain state with supervision in
// force and a registry of 1,000 supervised assets and 1,000 frozen targets,
// against the same acceptance with an empty registry, timed in alternation.
// The spends touch no supervised asset, so the counter "ratio" (supervised
// over empty) is what the registry's presence costs every transaction.
//
// The supervised side runs the rules installed for the node over the
// process registry; the empty side runs the same rules over a registry of
// its own that holds nothing. Swapping the installed rules is one pointer
// store, so neither side pays for the switch.
#include <bench/accept_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>

#include <chainparams_globals.h>
#include <consensus/tx_inputs.h>
#include <supervision.h>
#include <supervision_registry.h>
#include <supervision_rules.h>

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int SUPERVISED_ASSETS = 1000;
constexpr int FROZEN_TARGETS = 1000;
constexpr int POOL_ENTRIES = 1000;
constexpr int ROUNDS = 1000;

uint256 Filled(uint32_t i, uint8_t tag)
{
    uint256 out;
    for (int b = 0; b < 4; ++b) out.begin()[b] = uint8_t(i >> (8 * b));
    out.begin()[30] = tag;
    out.begin()[31] = 0x5b;
    return out;
}

/** The input-check rules over a given registry, answering as the node's
 *  installed rules do over theirs. */
class RulesOver final : public SupervisionInputRules
{
public:
    explicit RulesOver(const SupervisionRegistry& registry) : m_registry(registry) {}
    bool RegistryEmpty() const override { return m_registry.IsEmpty(); }
    bool IsSupervised(const CAsset& asset) const override { return m_registry.IsSupervised(asset); }
    bool AnyFreeze() const override { return m_registry.AnyFreeze(); }
    bool IsFrozen(const CAsset& asset, const CScript& spent_script) const override
    {
        return m_registry.IsFrozen(asset, FreezeTargetHash(spent_script));
    }
    bool CheckUnfreeze(const CTxIn& in, const Coin& coin, std::string& error) const override
    {
        return CheckSupervisionRecordSpend(in, coin.out, m_registry, error);
    }
    bool IsSingleOwnerSpend(const CTransaction& tx, size_t input, const CScript& spent_script) const override
    {
        return IsSingleKeySpend(tx, input, spent_script);
    }
    const SupervisionPolicy* FindDeclaration(const CTransaction& tx, bool& several) const override
    {
        auto [declaration, multiple] = FindSupervisionDeclaration(tx);
        several = multiple;
        m_found = std::move(declaration);
        return m_found ? &m_found->policy : nullptr;
    }
    bool CheckDeclaration(const CTransaction& tx, const SupervisionPolicy& policy, std::string& error) const override
    {
        auto [declaration, multiple] = FindSupervisionDeclaration(tx);
        if (!declaration || multiple || !(declaration->policy == policy)) return false;
        uint256 entropy;
        return CheckSupervisedIssuance(tx, *declaration, entropy, error);
    }
    bool CheckRecords(const CTransaction& tx, std::string& error) const override
    {
        return CheckSupervisionRecords(tx, m_registry, error);
    }

private:
    const SupervisionRegistry& m_registry;
    mutable std::optional<SupervisionDeclaration> m_found;
};

/** 1,000 supervised assets, each with one frozen target. */
void FillRegistry(SupervisionRegistry& registry)
{
    registry.Clear();
    for (int i = 0; i < SUPERVISED_ASSETS; ++i) {
        SupervisionDeclaration d;
        d.asset = CAsset(Filled(uint32_t(i), 0xa1));
        d.policy.feature_bits = SUPERVISION_FEATURE_PAUSE;
        d.policy.operational_key = CSchnorrPubKey(std::span<const unsigned char>(Filled(uint32_t(i), 0x01).begin(), 32));
        d.policy.recovery_key = CSchnorrPubKey(std::span<const unsigned char>(Filled(uint32_t(i), 0x02).begin(), 32));
        registry.AddSupervisedAsset(d);
    }
    for (int i = 0; i < FROZEN_TARGETS; ++i) {
        registry.AddFreeze(CAsset(Filled(uint32_t(i % SUPERVISED_ASSETS), 0xa1)), Filled(uint32_t(i), 0x7f));
    }
}

} // namespace

static void AcceptUnderSupervision(benchmark::State& state)
{
    const int saved_height = g_supervised_assets_height;
    const SupervisionInputRules* const saved_rules = g_supervision_input_rules;
    bool ok = true;
    {
        bench_accept::AcceptChain chain("supervised_accept");
        // Supervision in force from the first block on.
        g_supervised_assets_height = 1;
        InstallSupervisionRules();
        const SupervisionInputRules* const installed = g_supervision_input_rules;
        FillRegistry(GetSupervisionRegistry());
        const SupervisionRegistry nothing_supervised;
        const RulesOver empty_rules(nothing_supervised);

        const Consensus::Params& consensus = Params().GetConsensus();
        const uint256 genesis = consensus.hashGenesisBlock;
        const std::vector<CTransaction> fill = bench_accept::MakeSpends(chain.Coins(), genesis, consensus.pegged_asset, POOL_ENTRIES, 1, 1);
        const std::vector<CTransaction> supervised =
            bench_accept::MakeSpends(chain.Coins(), genesis, consensus.pegged_asset, ROUNDS, 100'000, 2);
        const std::vector<CTransaction> plain = bench_accept::MakeSpends(chain.Coins(), genesis, consensus.pegged_asset, ROUNDS, 200'000, 3);
        for (const CTransaction& tx : fill) ok &= chain.Accept(tx);
        if (chain.Pool().size() != size_t(POOL_ENTRIES)) ok = false;

        size_t next_supervised = 0;
        size_t next_plain = 0;
        const auto with_registry = [&] {
            g_supervision_input_rules = installed;
            ok &= chain.Accept(supervised[next_supervised++ % supervised.size()]);
        };
        const auto with_empty_registry = [&] {
            g_supervision_input_rules = &empty_rules;
            ok &= chain.Accept(plain[next_plain++ % plain.size()]);
        };
        const bench_pair::CPairTimes times = bench_pair::Interleaved(state, with_registry, with_empty_registry);
        if (!ok) state.SkipWithError("a valid spend was refused");
        state.counters["supervised_us"] = times.first_us;
        state.counters["empty_us"] = times.second_us;
        state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
        g_supervision_input_rules = installed;
        GetSupervisionRegistry().Clear();
    }
    g_supervised_assets_height = saved_height;
    g_supervision_input_rules = saved_rules;
}
BENCHMARK(AcceptUnderSupervision)->UseRealTime()->Iterations(BenchIterations(ROUNDS));
