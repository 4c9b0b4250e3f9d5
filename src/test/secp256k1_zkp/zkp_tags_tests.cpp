// Every fixed-tag hash start of the MuSig2 and ElligatorSwift modules equals
// the SHA-256 state after compressing SHA-256(tag) || SHA-256(tag).
#include "zkp_test_util.h"

#include <secp256k1/src/modules/generator/zkp_tags.h>

using namespace zkptest;

TEST(ZkpTags, MidstatesMatchTheirTags) {
    for (int i = 0; i < ZKP_TAG_COUNT; i++) {
        const auto& entry = secp256k1_zkp_tag_midstates[i];
        std::string tag = entry.tag;
        Bytes t = Sha256(Bytes(tag.begin(), tag.end()));
        Bytes block = t;
        block.insert(block.end(), t.begin(), t.end());
        uint32_t st[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
        TestSha256::Compress(st, block.data());
        for (int w = 0; w < 8; w++) EXPECT_EQ(entry.midstate[w], st[w]) << tag << " word " << w;
    }
}
