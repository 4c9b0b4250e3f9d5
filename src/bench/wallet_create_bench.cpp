// The cost of creating a spend next to the work it cannot avoid, each a pair
// timed in alternation:
//   CreateBlinded2x2         CreateTransaction with signing of a spend of two
//                            blinded coins to a confidential address and
//                            change (the grouped alternative off,
//                            -maxapsfee=-1), over one BlindTransaction of the
//                            same transaction ("ratio");
//   CreateBlinded2x2Grouped  the same spend with the grouped alternative tried
//                            (-maxapsfee=0, the default) over it off ("ratio");
//   CreateFrom400Grouped     an unsigned explicit payment from a wallet of 400
//                            coins, the grouped alternative tried over it off
//                            ("ratio"): the attempts share one coin listing.
// Creation does not commit, so the wallet is not consumed between runs.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <bench/wallet_fill.h>

#include <blind.h>
#include <chainparams.h>
#include <common/args.h>
#include <key.h>
#include <random.h>
#include <test/util/wallet/node_fixture.h>
#include <wallet/blind_plan.h>
#include <wallet/db.h>
#include <wallet/spend.h>
#include <wallet/wallet.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

using wallet::CWallet;

void Require(bool ok)
{
    if (!ok) std::abort();
}

CScript NewScript(CWallet& wallet)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    CTxDestination dest;
    bilingual_str error;
    Require(wallet.GetScriptPubKeyMan(OutputType::BECH32, false)->GetNewDestination(OutputType::BECH32, dest, error));
    return GetScriptForDestination(dest);
}

/** A node, a payer wallet holding two confirmed blinded coins, and the
 *  confidential recipient of the spend. */
struct SpendSetup {
    wallet_test::InProcessNode node{wallet_test::NodeChain::CONFIDENTIAL};
    std::unique_ptr<CWallet> payer;
    std::unique_ptr<CWallet> payee;
    std::vector<wallet::WalletRecipient> recipients;

    /** count coins of each (blinded unless not), and a payment of amount
     *  (confidential when the coins are blinded). */
    explicit SpendSetup(int count = 2, CAmount each = 5 * COIN, bool blinded = true, CAmount amount = 7 * COIN)
    {
        Require(node.Ok());
        const CScript foreign = CScript() << OP_TRUE << OP_DROP << OP_TRUE;
        Require(node.Mine(foreign).size() == 1);
        payer = MakeWallet(&node.Chain(), "payer");
        payee = MakeWallet(&node.Chain(), "payee");
        std::vector<wallet_test::InProcessNode::Payment> payments;
        for (int i = 0; i < count; ++i) {
            const CScript script = NewScript(*payer);
            payments.push_back({script, each, blinded ? payer->GetBlindingPubKey(script) : CPubKey()});
        }
        const auto tx = node.Pay(payments);
        Require(tx.has_value());
        node.Mine(foreign);
        const SharedTransaction ref = MakeTransactionRef(*tx);
        std::lock_guard lock(payer->m_wallet_mutex);
        payer->SetLastBlockProcessed(node.Height(), node.TipHash());
        Require(payer->LoadToWallet(ref->GetHash(), [&](wallet::CWalletTx& wtx, bool) {
            wtx.tx = ref;
            wtx.m_state = wallet::TxStateConfirmed(node.TipHash(), node.Height(), 1);
            return true;
        }));
        const CScript to = NewScript(*payee);
        recipients.push_back({to, amount, Params().GetConsensus().pegged_asset,
                              blinded ? payee->GetBlindingPubKey(to) : CPubKey(), false});
    }

    static std::unique_ptr<CWallet> MakeWallet(interfaces::Chain* chain, const std::string& name)
    {
        auto wallet = std::make_unique<CWallet>(chain, name, g_args, std::make_unique<wallet::DummyDatabase>());
        std::lock_guard lock(wallet->m_wallet_mutex);
        walletbench::SetUpDescriptorWallet(*wallet);
        return wallet;
    }

    /** One creation; the plan and transaction it made. */
    SharedTransaction Create(bool sign, wallet::BlindDetails& plan)
    {
        SharedTransaction tx;
        CAmount fee{0};
        int position{-1};
        bilingual_str error;
        SmartFeeDetail info;
        plan = wallet::BlindDetails();
        if (!wallet::CreateTransaction(*payer, recipients, tx, fee, position, error, wallet::CCoinControl(), info, sign, &plan, nullptr)) {
            std::fprintf(stderr, "CreateTransaction: %s\n", error.untranslated.c_str());
            std::abort();
        }
        return tx;
    }
};

void CreateBlinded2x2(benchmark::State& state)
{
    EnsureEcc();
    SpendSetup setup;
    setup.payer->m_max_aps_fee = -1;
    wallet::BlindDetails plan;
    const SharedTransaction unsigned_tx = setup.Create(false, plan);
    Require(unsigned_tx->vin.size() == 2);
    CMutableTransaction to_blind;
    const auto times = bench_pair::InterleavedPrepared(
        state, [] {},
        [&] {
            wallet::BlindDetails p;
            benchmark::DoNotOptimize(setup.Create(true, p));
        },
        [&] { to_blind = CMutableTransaction(*unsigned_tx); },
        [&] {
            std::vector<uint256> value_factors, asset_factors;
            const int n = BlindTransaction(plan.i_amount_blinds, plan.i_asset_blinds, plan.i_assets, plan.i_amounts, value_factors,
                                           asset_factors, plan.o_pubkeys, {}, {}, to_blind);
            Require(n > 0);
        });
    state.counters["create_us"] = times.first_us;
    state.counters["blind_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(CreateBlinded2x2)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(30));

void CreateBlinded2x2Grouped(benchmark::State& state)
{
    EnsureEcc();
    SpendSetup setup;
    const auto times = bench_pair::InterleavedPrepared(
        state, [&] { setup.payer->m_max_aps_fee = 0; },
        [&] {
            wallet::BlindDetails p;
            benchmark::DoNotOptimize(setup.Create(true, p));
        },
        [&] { setup.payer->m_max_aps_fee = -1; },
        [&] {
            wallet::BlindDetails p;
            benchmark::DoNotOptimize(setup.Create(true, p));
        });
    state.counters["grouped_us"] = times.first_us;
    state.counters["single_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(CreateBlinded2x2Grouped)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(30));

void CreateFrom400Grouped(benchmark::State& state)
{
    EnsureEcc();
    SpendSetup setup(400, COIN / 20, /*blinded=*/false, COIN);
    const auto times = bench_pair::InterleavedPrepared(
        state, [&] { setup.payer->m_max_aps_fee = 0; },
        [&] {
            wallet::BlindDetails p;
            benchmark::DoNotOptimize(setup.Create(false, p));
        },
        [&] { setup.payer->m_max_aps_fee = -1; },
        [&] {
            wallet::BlindDetails p;
            benchmark::DoNotOptimize(setup.Create(false, p));
        });
    state.counters["grouped_us"] = times.first_us;
    state.counters["single_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(CreateFrom400Grouped)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(20));

} // namespace
