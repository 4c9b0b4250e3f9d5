// The committee message payloads on a proof-of-stake chain with real
// blocks, real staker keys and real BLS shares: what each writer puts on the
// wire, what each reader takes back, which malformed or hostile payloads the
// readers refuse without reserving memory for them, and the duplicate-filter
// keys computed from the layouts.
#include <pos_producer.h>
#include <pos_producer_payloads.h>

#include <bls/bls.h>
#include <consensus/merkle.h>
#include <pos/next_height_seed.h>
#include <serialize.h>
#include <vrf.h>

#include <test/production/gossip_access.h>
#include <test/production/pos_node_fixture.h> // the curve contexts, started once per program
#include <test/primitives/robustness.h>
#include <test/util/chain/generated_pos_chain.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
constexpr int VERSION = NET_PROTOCOL_VERSION;

class PayloadTest : public ::testing::Test
{
protected:
    std::unique_ptr<PosTestChain> m_chain;

    void SetUp() override
    {
        PosChainOptions options;
        options.stakers = 4;
        options.committee_size = 4;
        options.height = 2;
        m_chain = std::make_unique<PosTestChain>(options);
    }
    void TearDown() override { m_chain.reset(); }

    /** A certified block on the tip, with a few spends of earlier coinbases. */
    CBlock Block() const
    {
        PosBlockFaults faults;
        CBlock block = m_chain->BuildBlock(faults);
        // Two more transactions so that the compact form carries txids.
        for (int i = 0; i < 2; ++i) {
            CMutableTransaction tx;
            tx.vin.emplace_back(COutPoint(m_chain->Blocks()[1].vtx[0]->GetHash(), uint32_t(i)));
            tx.vout.push_back(m_chain->Blocks()[1].vtx[0]->vout[0]);
            block.vtx.push_back(MakeTransactionRef(std::move(tx)));
        }
        block.hashMerkleRoot = BlockMerkleRoot(block);
        m_chain->Sign(block, m_chain->Tip(), m_chain->ElectedLeader(m_chain->Tip()));
        return block;
    }

    /** Staker i's real share of block_hash at the next height. */
    PosShare Share(size_t i, const uint256& block_hash) const { return MakeStakerShare(*m_chain, i, block_hash); }
};

/** The compact form of a block: header, coinbase, the other txids in order. */
CompactProposal Compact(const CBlock& block)
{
    CompactProposal compact;
    compact.header = block;
    compact.coinbase = block.vtx.at(0);
    for (size_t i = 1; i < block.vtx.size(); ++i) compact.txids.push_back(block.vtx[i]->GetHash());
    return compact;
}

Bytes CompactSize(uint64_t n)
{
    Bytes out;
    ByteVectorWriter writer(SER_NETWORK, VERSION, out, 0);
    WriteCompactSize(writer, n);
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(PayloadTest, EveryPayloadReadsBackAsWritten)
{
    const CBlock block = Block();
    const CompactProposal compact = Compact(block);
    ASSERT_EQ(compact.txids.size(), 2u);
    const PosShare share = Share(0, block.GetHash());

    const auto proposal = ReadProposalPayload(WriteProposalPayload(block, VERSION), VERSION);
    ASSERT_TRUE(proposal);
    EXPECT_EQ(proposal->GetHash(), block.GetHash());
    EXPECT_EQ(proposal->proof.solution, block.proof.solution);
    ASSERT_EQ(proposal->vtx.size(), block.vtx.size());
    for (size_t i = 0; i < block.vtx.size(); ++i) EXPECT_EQ(proposal->vtx[i]->GetFullHash(), block.vtx[i]->GetFullHash());

    const auto back = ReadCompactProposalPayload(WriteCompactProposalPayload(compact, VERSION), VERSION);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->header.GetHash(), block.GetHash());
    EXPECT_EQ(back->coinbase->GetFullHash(), block.vtx[0]->GetFullHash());
    EXPECT_EQ(back->txids, (std::vector<uint256>{block.vtx[1]->GetHash(), block.vtx[2]->GetHash()}));

    const auto hash = ReadHashPayload(WriteHashPayload(block.GetHash()));
    ASSERT_TRUE(hash);
    EXPECT_EQ(*hash, block.GetHash());
    // The hash travels as its stored bytes, not its reversed text.
    const uint256 block_hash = block.GetHash();
    EXPECT_EQ(WriteHashPayload(block_hash), Bytes(block_hash.begin(), block_hash.end()));

    const Bytes share_bytes = WriteSharePayload(share, VERSION);
    EXPECT_EQ(share_bytes.size(), 391u) << "32 + 34 + 82 + 49 + 97 + 97";
    const auto share_back = ReadSharePayload(share_bytes, VERSION);
    ASSERT_TRUE(share_back);
    EXPECT_EQ(*share_back, share);

    const auto cert = ReadCertificatePayload(WriteCertificatePayload(block, VERSION), VERSION);
    ASSERT_TRUE(cert);
    EXPECT_EQ(cert->GetHash(), block.GetHash());
    EXPECT_EQ(cert->proof.solution, block.proof.solution);
}

TEST_F(PayloadTest, CompactProposalOfACoinbaseOnlyBlockCarriesNoTxids)
{
    const CBlock block = m_chain->BuildBlock();
    ASSERT_EQ(block.vtx.size(), 1u);
    const Bytes bytes = WriteCompactProposalPayload(Compact(block), VERSION);
    EXPECT_EQ(bytes.back(), 0x00) << "n = 0 closes the payload";
    const auto back = ReadCompactProposalPayload(bytes, VERSION);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->txids.empty());
}

TEST_F(PayloadTest, ShareMemberKeyForms)
{
    const uint256 hash = Block().GetHash();
    const PosShare good = Share(0, hash);
    const Bytes key33(good.member_key.begin(), good.member_key.end());
    const Bytes tail = Concat({CompactSize(good.vrf_proof.size()), good.vrf_proof, CompactSize(good.bls_pubkey.size()),
                               good.bls_pubkey, CompactSize(good.bls_pop.size()), good.bls_pop,
                               CompactSize(good.bls_sig.size()), good.bls_sig});
    const Bytes head(hash.begin(), hash.end());
    Bytes key65 = key33;
    key65[0] = 0x04;
    key65.resize(65, 0x11);
    Bytes key33_with_long_header = key33;
    key33_with_long_header[0] = 0x04;

    struct Case {
        std::string name;
        Bytes key_field; // compact size and bytes as sent
        bool key_valid;
    };
    const std::vector<Case> cases{
        {"compressed key", Concat({CompactSize(33), key33}), true},
        {"65-byte key with a 0x04 header", Concat({CompactSize(65), key65}), true},
        {"zero-length key", CompactSize(0), false},
        {"70-byte key is skipped", Concat({CompactSize(70), Bytes(70, 0x02)}), false},
        {"33 bytes with a 65-byte header", Concat({CompactSize(33), key33_with_long_header}), false},
    };
    for (const Case& c : cases) {
        const auto share = ReadSharePayload(Concat({head, c.key_field, tail}), VERSION);
        ASSERT_TRUE(share) << c.name << ": the record reads; the share handler judges the key";
        EXPECT_EQ(share->member_key.IsValid(), c.key_valid) << c.name;
        EXPECT_EQ(share->vrf_proof, good.vrf_proof) << c.name << ": the fields after the key stay aligned";
        EXPECT_EQ(share->bls_sig, good.bls_sig) << c.name;
    }

    // A key whose first byte names no key type is written with length 0.
    PosShare odd = good;
    Bytes raw = key33;
    raw[0] = 0x05;
    odd.member_key = CPubKey(raw);
    const Bytes odd_bytes = WriteSharePayload(odd, VERSION);
    EXPECT_EQ(odd_bytes.size(), 391u - 33u);
    EXPECT_EQ(odd_bytes[32], 0x00);
}

TEST_F(PayloadTest, ShareProofSizesAreCarriedAsSent)
{
    // The reader does not judge sizes (the share handler refuses them), but
    // it must keep every later field in place whatever the earlier ones hold.
    const PosShare good = Share(1, Block().GetHash());
    for (const size_t size : {size_t{0}, size_t{47}, size_t{97}, size_t{100000}}) {
        PosShare odd = good;
        odd.bls_pubkey.assign(size, 0xab);
        odd.bls_pop.assign(size == 47 ? 97 : 95, 0xcd);
        const auto back = ReadSharePayload(WriteSharePayload(odd, VERSION), VERSION);
        ASSERT_TRUE(back) << size;
        EXPECT_EQ(*back, odd) << size;
    }
}

TEST_F(PayloadTest, ReadersRefuseHostileCounts)
{
    const CBlock block = Block();
    const Bytes header_bytes = WriteCertificatePayload(block, VERSION);
    const Bytes coinbase_bytes = [&] {
        Bytes out;
        ByteVectorWriter writer(SER_NETWORK, VERSION, out, 0, *block.vtx[0]);
        return out;
    }();
    const Bytes one_txid(32, 0x42);

    struct Case {
        std::string name;
        std::function<bool()> read; // true when the payload was accepted
    };
    const std::vector<Case> cases{
        {"compact proposal announcing 2^32 txids behind 32 bytes",
         [&] { return ReadCompactProposalPayload(Concat({header_bytes, coinbase_bytes, CompactSize(uint64_t{1} << 32), one_txid}), VERSION).has_value(); }},
        {"compact proposal announcing 2^63 txids",
         [&] { return ReadCompactProposalPayload(Concat({header_bytes, coinbase_bytes, CompactSize(uint64_t{1} << 63)}), VERSION).has_value(); }},
        {"compact proposal one txid short",
         [&] { return ReadCompactProposalPayload(Concat({header_bytes, coinbase_bytes, CompactSize(2), one_txid}), VERSION).has_value(); }},
        {"proposal announcing 2^32 transactions",
         [&] { return ReadProposalPayload(Concat({header_bytes, CompactSize(uint64_t{1} << 32), coinbase_bytes}), VERSION).has_value(); }},
        {"share announcing a 2^32-byte proof",
         [&] {
             const Bytes share = WriteSharePayload(Share(0, block.GetHash()), VERSION);
             Bytes cut(share.begin(), share.begin() + 66); // hash and key
             return ReadSharePayload(Concat({cut, CompactSize(uint64_t{1} << 32), Bytes(81, 1)}), VERSION).has_value();
         }},
        {"a certificate whose solution announces 2^32 bytes",
         [&] {
             CBlockHeader header = block;
             header.proof.solution = CScript();
             Bytes bytes = WriteCertificatePayload(header, VERSION);
             // The empty solution is the last field: its length byte closes the payload.
             EXPECT_EQ(bytes.back(), 0x00);
             bytes.pop_back();
             return ReadCertificatePayload(Concat({bytes, CompactSize(uint64_t{1} << 32), Bytes(100, 1)}), VERSION).has_value();
         }},
        {"a hash payload of 31 bytes", [&] { return ReadHashPayload(Bytes(31, 1)).has_value(); }},
        {"a hash payload of 33 bytes", [&] { return ReadHashPayload(Bytes(33, 1)).has_value(); }},
        {"a certificate with a byte after it", [&] { return ReadCertificatePayload(Concat({header_bytes, Bytes{0}}), VERSION).has_value(); }},
        {"a compact proposal without its coinbase", [&] { return ReadCompactProposalPayload(header_bytes, VERSION).has_value(); }},
    };
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(c.read()) << c.name;
        // A reader that reserved for the announced count would take visibly
        // long (and gigabytes) here; one that does not is immediate.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.name;
    }
}

TEST_F(PayloadTest, CertificateWithManyMembersIsCarriedForTheHandlerToJudge)
{
    // 1001 member entries, and one member repeated: the reader carries the
    // certificate as it is; counting and judging members is the handler's.
    const CBlock block = Block();
    std::vector<unsigned char> leader_sig;
    CScript::const_iterator pc = block.proof.solution.begin();
    ScriptOpcode op;
    ASSERT_TRUE(block.proof.solution.GetOp(pc, op, leader_sig));
    CBlockHeader header = block;
    header.proof.solution = CScript() << leader_sig << Bytes(96, 0x5a);
    const Bytes member = Concat({Bytes(m_chain->Stakers()[0].pubkey.begin(), m_chain->Stakers()[0].pubkey.end()),
                                 Bytes(81, 1), Bytes(48, 2), Bytes(96, 3)});
    for (int i = 0; i < 1001; ++i) header.proof.solution << member;
    const auto back = ReadCertificatePayload(WriteCertificatePayload(header, VERSION), VERSION);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->proof.solution, header.proof.solution);
    EXPECT_EQ(back->GetHash(), block.GetHash());
}

TEST_F(PayloadTest, CompactProposalTxidsGrowPastOneStep)
{
    // More txids than one growth step: all are read, in order.
    CompactProposal compact = Compact(m_chain->BuildBlock());
    const size_t n = COMPACT_PROPOSAL_TXID_STEP + 7;
    compact.txids.resize(n);
    for (size_t i = 0; i < n; ++i) compact.txids[i] = uint256S(std::to_string(i + 1));
    const auto back = ReadCompactProposalPayload(WriteCompactProposalPayload(compact, VERSION), VERSION);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->txids, compact.txids);
}

TEST_F(PayloadTest, GossipKeysFollowTheBytesThatMatter)
{
    const CBlock block = Block();
    // A proposal carries only the leader signature; its certified block the
    // whole certificate. Same block hash and merkle root, different keys.
    CBlockHeader proposal = block;
    std::vector<unsigned char> leader_sig;
    CScript::const_iterator pc = block.proof.solution.begin();
    ScriptOpcode op;
    ASSERT_TRUE(block.proof.solution.GetOp(pc, op, leader_sig));
    proposal.proof.solution = CScript() << leader_sig;
    EXPECT_EQ(proposal.GetHash(), block.GetHash());
    EXPECT_EQ(proposal.hashMerkleRoot, block.hashMerkleRoot);
    EXPECT_NE(HeaderGossipKey(proposal), HeaderGossipKey(block));
    EXPECT_EQ(HeaderGossipKey(proposal), HeaderGossipKey(CBlockHeader(proposal)));

    const PosShare share = Share(2, block.GetHash());
    PosShare other = share;
    other.bls_sig.back() ^= 1;
    EXPECT_NE(ShareGossipKey(share), ShareGossipKey(other));
    EXPECT_EQ(ShareGossipKey(share), ShareGossipKey(*ReadSharePayload(WriteSharePayload(share, VERSION), VERSION)));
}

// ---- Fuzz-style: random, truncated and mutated bytes ----

/** Runs a reader over the variants of sample: it must never throw, and what it
 *  accepts must write and read back to the same record. */
template <typename T>
void ExerciseReader(const Bytes& sample, const std::function<std::optional<T>(const Bytes&)>& read,
                    const std::function<Bytes(const T&)>& write)
{
    ASSERT_TRUE(read(sample).has_value());
    robustness::ExerciseWith(sample, [&](const Bytes& bytes) {
        std::optional<T> value;
        ASSERT_NO_THROW(value = read(bytes));
        if (!value) return;
        const std::optional<T> again = read(write(*value));
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(write(*again), write(*value));
    }, /*mutations=*/600);
}

TEST_F(PayloadTest, ReadersSurviveRandomAndTruncatedBytes)
{
    const CBlock block = Block();
    const PosShare share = Share(3, block.GetHash());

    ExerciseReader<CBlock>(
        WriteProposalPayload(block, VERSION), [](const Bytes& b) { return ReadProposalPayload(b, VERSION); },
        [](const CBlock& v) { return WriteProposalPayload(v, VERSION); });
    ExerciseReader<CompactProposal>(
        WriteCompactProposalPayload(Compact(block), VERSION),
        [](const Bytes& b) { return ReadCompactProposalPayload(b, VERSION); },
        [](const CompactProposal& v) { return WriteCompactProposalPayload(v, VERSION); });
    ExerciseReader<uint256>(
        WriteHashPayload(block.GetHash()), [](const Bytes& b) { return ReadHashPayload(b); },
        [](const uint256& v) { return WriteHashPayload(v); });
    ExerciseReader<PosShare>(
        WriteSharePayload(share, VERSION), [](const Bytes& b) { return ReadSharePayload(b, VERSION); },
        [](const PosShare& v) { return WriteSharePayload(v, VERSION); });
    ExerciseReader<CBlockHeader>(
        WriteCertificatePayload(block, VERSION), [](const Bytes& b) { return ReadCertificatePayload(b, VERSION); },
        [](const CBlockHeader& v) { return WriteCertificatePayload(v, VERSION); });
}

} // namespace
