// Peg-in readers and checks fed random, truncated and mutated input: they
// answer, refuse or throw the stream failure; nothing else escapes.
#include <test/pegs/peg_fixture.h>
#include <test/primitives/robustness.h>

#include <streams.h>

using namespace pegtest;

namespace {

// Feeds altered witness items, whole witness stacks and federation scripts to the peg-in code. The
// witness tests start from a deposit mined on the fixture's chain and serialize a good claim,
// which the harness then changes before handing it to the check and the readers. The federation
// script test needs no chain fixture and goes straight to contract calculation.
class PeginRobustnessTest : public PegChainTest
{
};

TEST_F(PeginRobustnessTest, MutatedWitnessItemsNeverEscapeTheCheck)
{
    // Confirms any depth, so the unmodified claim passes with depth checking on. The fixture's
    // TearDown removes the callback.
    SetParentBlockConfirmation([](const uint256&, int, uint32_t) { return true; });
    const ParentDeposit deposit = MakeParentDeposit(1, true, 6);
    const CWitnessStack witness = WitnessFor(deposit);
    const COutPoint prevout = PrevoutFor(deposit);
    const FedpegScriptList pairs = GenesisPairs(true);
    std::string err;
    ASSERT_TRUE(IsValidPeginWitness(witness, pairs, prevout, err, true)) << err;
    for (size_t item = 0; item < witness.stack.size(); ++item) {
        robustness::ExerciseWith(witness.stack[item], [&](const std::vector<unsigned char>& bytes) {
            // Starting from a fresh copy keeps the other items good, so changes do not pile up
            // between inputs.
            CWitnessStack changed = witness;
            changed.stack[item] = bytes;
            std::string reason;
            bool too_shallow = false;
            // The no-throw promise covers validation alone; the two readers called afterwards may
            // throw out of the lambda.
            EXPECT_NO_THROW((void)IsValidPeginWitness(changed, pairs, prevout, reason, true, &too_shallow));
            CAmount value;
            CAsset asset;
            uint256 genesis;
            CScript claim;
            PeginParentTransaction tx;
            PeginTransactionProof proof;
            (void)ClaimedOutputFromPeginWitness(changed);
            (void)SplitPeginWitness(changed, value, asset, genesis, claim, tx, proof);
        }, 300);
    }
}

TEST_F(PeginRobustnessTest, RandomWitnessStacks)
{
    const ParentDeposit deposit = MakeParentDeposit(0, false);
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    // The stack alone is serialized, so altered bytes can change the number of items and their
    // lengths as well as their contents.
    ss << WitnessFor(deposit).stack;
    const auto* p = reinterpret_cast<const unsigned char*>(ss.data());
    robustness::ExerciseWith(std::vector<unsigned char>(p, p + ss.size()), [&](const std::vector<unsigned char>& bytes) {
        CDataStream in(std::span<const uint8_t>(bytes), SER_NETWORK, NET_PROTOCOL_VERSION);
        CWitnessStack witness;
        in >> witness.stack;
        std::string reason;
        EXPECT_NO_THROW((void)IsValidPeginWitness(witness, GenesisPairs(false), PrevoutFor(deposit), reason, true));
        (void)ClaimedOutputFromPeginWitness(witness);
    }, 1000);
}

TEST(ContractRobustness, RandomFederationScripts)
{
    const CScript fed = FederationScript();
    robustness::ExerciseWith(std::vector<unsigned char>(fed.begin(), fed.end()), [](const std::vector<unsigned char>& bytes) {
        const CScript script(bytes.begin(), bytes.end());
        (void)IsTimelockedFederationScript(script);
        const std::optional<CScript> contract = CalculateContract(script, ClaimScript());
        // A script may yield no contract; where one exists, tweaking must not have made it longer.
        if (contract) { EXPECT_LE(contract->size(), script.size()); }
    }, 2000);
}

} // namespace
