// Dynamic-federation epochs: the four-fifths vote at an epoch boundary, the
// entry in force with the legacy settings before the deployment and the
// Quillon genesis exception, the full and compact forms a header carries,
// a zero epoch length, and random chains of proposals.
#include <test/chainrules/block_tree.h>

#include <chain.h>
#include <consensus/params.h>
#include <crypto/ripemd160.h>
#include <crypto/sha256.h>
#include <dynafed.h>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace {

ConsensusParamEntry FullEntry(unsigned char tag)
{
    return ConsensusParamEntry(CScript() << OP_0 << std::vector<unsigned char>(32, tag), 100 + tag, CScript() << OP_TRUE,
                               CScript() << std::vector<unsigned char>{tag}, {{tag, tag}});
}

std::vector<unsigned char> Sha256Of(const CScript& s)
{
    std::vector<unsigned char> out(32);
    CSHA256().Write(s.data(), s.size()).Finalize(out.data());
    return out;
}

class DynafedTest : public ::testing::Test
{
protected:
    Consensus::Params params;
    BlockTree tree;

    DynafedTest()
    {
        params.dynamic_epoch_length = 10;
        params.fedpeg_script = CScript() << OP_TRUE << OP_TRUE;
        params.max_block_signature_size = 777;
        params.initial_extension_space = {{1, 2, 3}};
    }

    /** A block on prev carrying current and proposed entries (a null pair when both are null). */
    CBlockIndex* Add(CBlockIndex* prev, const ConsensusParamEntry& current, const ConsensusParamEntry& proposed,
                     const CScript& challenge = CScript() << OP_TRUE)
    {
        CBlockIndex* entry = tree.Add(prev, {prev ? prev->nTime + 60 : 1'600'000'000u});
        entry->m_dynafed_params = DynamicFederationParams(current, proposed);
        entry->proof = CProof(challenge, CScript());
        return entry;
    }

    /** Blocks of one epoch on prev: proposals[i] for the i-th block. */
    CBlockIndex* AddEpoch(CBlockIndex* prev, const ConsensusParamEntry& current, const std::vector<ConsensusParamEntry>& proposals)
    {
        for (const auto& proposed : proposals) prev = Add(prev, current, proposed);
        return prev;
    }
};

} // namespace

TEST_F(DynafedTest, FourFifthsOfTheEpochWin)
{
    const ConsensusParamEntry current = FullEntry(1);
    const ConsensusParamEntry winner = FullEntry(2);
    const ConsensusParamEntry other = FullEntry(3);
    CBlockIndex* genesis = Add(nullptr, current, ConsensusParamEntry());
    CBlockIndex* first = AddEpoch(genesis, current, std::vector<ConsensusParamEntry>(9)); // heights 1 … 9

    const struct {
        int votes;
        bool wins;
    } cases[] = {{8, true}, {7, false}, {9, true}, {10, true}};
    for (const auto& c : cases) {
        std::vector<ConsensusParamEntry> proposals(10, other);
        for (int i = 0; i < c.votes; ++i) proposals[9 - i] = winner;
        if (c.votes == 7) proposals[0] = ConsensusParamEntry(); // three others: no one reaches 8
        CBlockIndex* last = AddEpoch(first, current, proposals);
        ConsensusParamEntry won;
        ConsensusParamEntry ignored;
        // The epoch after `first` closes at height 19, so block 20 starts one.
        EXPECT_EQ(NextBlockIsParameterTransition(last, params, won), c.wins) << c.votes;
        EXPECT_EQ(won, c.wins ? winner : ConsensusParamEntry()) << c.votes;
        EXPECT_EQ(ComputeNextBlockFullCurrentParameters(last, params), c.wins ? winner : current) << c.votes;
        // Inside the epoch there is no transition whatever the votes.
        EXPECT_FALSE(NextBlockIsParameterTransition(last->pprev, params, ignored));
    }

    // Ten null proposals never win.
    CBlockIndex* nulls = AddEpoch(first, current, std::vector<ConsensusParamEntry>(10));
    ConsensusParamEntry won = winner;
    EXPECT_FALSE(NextBlockIsParameterTransition(nulls, params, won));
    EXPECT_TRUE(won.IsNull());
}

TEST_F(DynafedTest, AnEpochOfOneFollowsTheNewestProposal)
{
    params.dynamic_epoch_length = 1;
    const ConsensusParamEntry current = FullEntry(1);
    CBlockIndex* genesis = Add(nullptr, current, ConsensusParamEntry());
    CBlockIndex* proposing = Add(genesis, current, FullEntry(4));
    ConsensusParamEntry won;
    EXPECT_TRUE(NextBlockIsParameterTransition(proposing, params, won));
    EXPECT_EQ(won, FullEntry(4));
    EXPECT_FALSE(NextBlockIsParameterTransition(genesis, params, won));
}

TEST_F(DynafedTest, LegacyEntryBeforeTheDeployment)
{
    // No block carries parameters: the entry in force stands for the legacy
    // settings, signed by the epoch-start block's own challenge.
    const CScript challenge = CScript() << OP_TRUE << OP_0;
    CBlockIndex* genesis = Add(nullptr, ConsensusParamEntry(), ConsensusParamEntry(), challenge);
    CBlockIndex* prev = genesis;
    for (int i = 0; i < 4; ++i) prev = Add(prev, ConsensusParamEntry(), ConsensusParamEntry());

    const CScript wsh_fedpeg = CScript() << OP_0 << Sha256Of(params.fedpeg_script);
    std::vector<unsigned char> hash160(20);
    const auto sha = Sha256Of(wsh_fedpeg);
    CRIPEMD160().Write(sha.data(), sha.size()).Finalize(hash160.data());

    for (bool p2wsh : {false, true}) {
        params.start_p2wsh_script = p2wsh;
        const ConsensusParamEntry full = ComputeNextBlockFullCurrentParameters(prev, params);
        EXPECT_EQ(full.m_type, ConsensusParamEntry::FULL_PARAMS);
        EXPECT_EQ(full.m_signblockscript, CScript() << OP_0 << Sha256Of(challenge));
        EXPECT_EQ(full.m_max_block_witness, 777u);
        EXPECT_EQ(full.m_fedpeg_program, p2wsh ? wsh_fedpeg : CScript() << OP_HASH160 << hash160 << OP_EQUAL);
        EXPECT_EQ(full.m_fedpegscript, params.fedpeg_script);
        EXPECT_EQ(full.m_extension_space, params.initial_extension_space);
        EXPECT_TRUE(full.m_extra_root.IsNull());
        // The previous header has no parameters: the full form is carried.
        EXPECT_EQ(ComputeNextBlockCurrentParameters(prev, params), full);
    }
}

TEST_F(DynafedTest, EpochStartAndTheQuillonGenesis)
{
    // The genesis carries no parameters; block 1 carries the chain's first entry.
    const ConsensusParamEntry first_entry = FullEntry(6);
    CBlockIndex* genesis = Add(nullptr, ConsensusParamEntry(), ConsensusParamEntry());
    CBlockIndex* prev = AddEpoch(genesis, first_entry, std::vector<ConsensusParamEntry>(9)); // heights 1 … 9

    // Block 10 starts an epoch without a winner: the epoch in force began at 0.
    EXPECT_EQ(ComputeNextBlockFullCurrentParameters(prev, params).m_signblockscript,
              CScript() << OP_0 << Sha256Of(genesis->get_proof().challenge));

    params.genesis_style = "quillon";
    params.deployments[Consensus::DEPLOYMENT_DYNA_FED].start_time = Consensus::VersionBitsDeployment::ALWAYS_ACTIVE;
    EXPECT_EQ(ComputeNextBlockFullCurrentParameters(prev, params), first_entry);
    // The exception needs all three: the style, the deployment and a next height above 1.
    EXPECT_NE(ComputeNextBlockFullCurrentParameters(genesis, params), first_entry);
    params.genesis_style = "quillonx";
    EXPECT_NE(ComputeNextBlockFullCurrentParameters(prev, params), first_entry);
}

TEST_F(DynafedTest, FullAtEpochStartsCompactInside)
{
    const ConsensusParamEntry current = FullEntry(1);
    // Heights 0 … 4 before the deployment, then blocks carrying `current`.
    CBlockIndex* prev = Add(nullptr, ConsensusParamEntry(), ConsensusParamEntry());
    for (int i = 0; i < 4; ++i) prev = Add(prev, ConsensusParamEntry(), ConsensusParamEntry());
    // Block 5, the first after activation, has a parameterless parent: full form.
    const ConsensusParamEntry at_five = ComputeNextBlockCurrentParameters(prev, params);
    EXPECT_EQ(at_five.m_type, ConsensusParamEntry::FULL_PARAMS);
    prev = Add(prev, at_five, ConsensusParamEntry());

    // One block later: the compact form of the same entry.
    const ConsensusParamEntry at_six = ComputeNextBlockCurrentParameters(prev, params);
    EXPECT_EQ(at_six.m_type, ConsensusParamEntry::COMPACT_PARAMS);
    EXPECT_EQ(at_six.m_signblockscript, at_five.m_signblockscript);
    EXPECT_EQ(at_six.m_max_block_witness, at_five.m_max_block_witness);
    EXPECT_EQ(at_six.m_extra_root, at_five.CalculateExtraRoot());
    EXPECT_TRUE(at_six.m_fedpegscript.empty());
    EXPECT_TRUE(at_six.m_extension_space.empty());
    EXPECT_EQ(at_six.CalculateRoot(), at_five.CalculateRoot());

    // Heights 6 … 9, then block 10 starts an epoch: full again, even without a vote.
    for (int i = 0; i < 4; ++i) prev = Add(prev, at_six, ConsensusParamEntry());
    ASSERT_EQ(prev->nHeight, 9);
    EXPECT_EQ(ComputeNextBlockCurrentParameters(prev, params).m_type, ConsensusParamEntry::FULL_PARAMS);
}

TEST_F(DynafedTest, ZeroEpochLengthHasNoEpochs)
{
    // Regression: an epoch length of 0 was a division by zero.
    params.dynamic_epoch_length = 0;
    const ConsensusParamEntry current = FullEntry(1);
    CBlockIndex* genesis = Add(nullptr, current, FullEntry(2));
    CBlockIndex* prev = AddEpoch(genesis, current, std::vector<ConsensusParamEntry>(20, FullEntry(2)));
    ConsensusParamEntry won;
    EXPECT_FALSE(NextBlockIsParameterTransition(prev, params, won));
    EXPECT_EQ(ComputeNextBlockFullCurrentParameters(prev, params), current);
    EXPECT_EQ(ComputeNextBlockCurrentParameters(prev, params).m_type, ConsensusParamEntry::COMPACT_PARAMS);
}

TEST_F(DynafedTest, RandomChainsOfProposals)
{
    std::mt19937 rng(13);
    const std::vector<ConsensusParamEntry> pool = {ConsensusParamEntry(), FullEntry(1), FullEntry(2), FullEntry(3)};
    for (int round = 0; round < 30; ++round) {
        tree = BlockTree();
        params.dynamic_epoch_length = 1 + rng() % 12;
        params.genesis_style = rng() % 2 ? "quillon" : "rudezu";
        params.deployments[Consensus::DEPLOYMENT_DYNA_FED].start_time =
            rng() % 2 ? Consensus::VersionBitsDeployment::ALWAYS_ACTIVE : 0;
        const int activation = int(rng() % 30);
        // A skewed pool so that votes sometimes reach four fifths.
        const size_t favourite = 1 + rng() % 3;
        CBlockIndex* prev = nullptr;
        std::vector<CBlockIndex*> chain;
        for (int h = 0; h < 80; ++h) {
            const bool active = h >= activation;
            const ConsensusParamEntry proposed = active ? (rng() % 4 ? pool[favourite] : pool[rng() % pool.size()]) : ConsensusParamEntry();
            const ConsensusParamEntry current = active ? (prev ? ComputeNextBlockCurrentParameters(prev, params) : FullEntry(9))
                                                       : ConsensusParamEntry();
            prev = Add(prev, current, proposed);
            chain.push_back(prev);
        }
        for (const CBlockIndex* p : chain) {
            ConsensusParamEntry won;
            const bool transition = NextBlockIsParameterTransition(p, params, won);
            const uint32_t length = params.dynamic_epoch_length;
            ASSERT_EQ(transition && (uint32_t(p->nHeight) + 1) % length != 0, false);
            if (transition) {
                // The winner was proposed by at least four fifths of the closing epoch.
                uint64_t votes = 0;
                const CBlockIndex* walk = p;
                for (uint32_t i = 0; i < length; ++i, walk = walk->pprev) votes += walk->dynafed_params().m_proposed == won;
                ASSERT_GE(votes, uint64_t(length) * 4 / 5);
                ASSERT_FALSE(won.IsNull());
            } else {
                ASSERT_TRUE(won.IsNull());
            }
            const ConsensusParamEntry next = ComputeNextBlockCurrentParameters(p, params);
            ASSERT_NE(next.m_type, ConsensusParamEntry::NULL_PARAMS);
        }
    }
}
