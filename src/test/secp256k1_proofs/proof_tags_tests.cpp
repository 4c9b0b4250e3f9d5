// Every fixed-tag hash start of the MuSig2 and ElligatorSwift modules equals
// the SHA-256 state after compressing SHA-256(tag) || SHA-256(tag).
#include "proof_test_util.h"

#include <secp256k1/src/modules/generator/proof_tags.h>

using namespace prooftest;

TEST(ProofTags, MidstatesMatchTheirTags) {
    for (int i = 0; i < SECP256K1_PROOF_TAG_COUNT; i++) {
        const auto& entry = secp256k1_proof_tag_midstates[i];
        std::string tag = entry.tag;
        Bytes t = Sha256(Bytes(tag.begin(), tag.end()));
        Bytes block = t;
        block.insert(block.end(), t.begin(), t.end());
        uint32_t st[8];
        TestSha256::MidstateOfBlock(block.data(), st);
        for (int w = 0; w < 8; w++) EXPECT_EQ(entry.midstate[w], st[w]) << tag << " word " << w;
    }
}
