/*
 * Recomputes a taproot merkle root from a leaf hash and a control block, then checks an output key
 * against it. CheckTapCommitment gets the root from TapMerkleRoot, which folds in one path node
 * per TapBranchHash call. The tagged writers are built once, on first use.
 */
#include <script/taproot_hash.h>

#include <hash.h>
#include <pubkey.h>

#include <algorithm>

namespace {
const HashingWriter& LeafWriter()
{
    static const HashingWriter writer = TaggedHash("TapLeaf/quillon");
    return writer;
}
const HashingWriter& BranchWriter()
{
    static const HashingWriter writer = TaggedHash("TapBranch/quillon");
    return writer;
}
constexpr size_t kControlBase = 33;
constexpr size_t kControlNode = 32;
} // namespace

uint256 TapLeafHash(uint8_t leaf_version, std::span<const unsigned char> script)
{
    // Hash on a copy, since data written to the shared writer would leak into every later leaf
    // hash.
    HashingWriter w = LeafWriter();
    w << leaf_version;
    WriteCompactSize(w, script.size());
    w.write(std::as_bytes(script));
    return w.GetSHA256();
}

uint256 TapBranchHash(std::span<const unsigned char> a, std::span<const unsigned char> b)
{
    HashingWriter w = BranchWriter();
    // Sorting makes the result independent of argument order, so a path needs no left or right
    // flags.
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end())) {
        w.write(std::as_bytes(a));
        w.write(std::as_bytes(b));
    } else {
        w.write(std::as_bytes(b));
        w.write(std::as_bytes(a));
    }
    return w.GetSHA256();
}

uint256 TapMerkleRoot(std::span<const unsigned char> control, const uint256& leaf_hash)
{
    // 97 bytes give (97 - 33) / 32 = 2 nodes; 33 bytes give 0, leaving the leaf hash as root.
    // Below 33 the unsigned subtraction would wrap.
    const size_t path_len = (control.size() - kControlBase) / kControlNode;
    uint256 k = leaf_hash;
    for (size_t i = 0; i < path_len; ++i) {
        const auto node = control.subspan(kControlBase + kControlNode * i, kControlNode);
        k = TapBranchHash(std::span<const unsigned char>(k.begin(), 32), node);
    }
    return k;
}

bool CheckTapCommitment(std::span<const unsigned char> control, std::span<const unsigned char> program, const uint256& leaf_hash)
{
    const CSchnorrPubKey p(control.subspan(1, 32));
    const CSchnorrPubKey q(program);
    const uint256 merkle_root = TapMerkleRoot(control, leaf_hash);
    // Only bit 0 of the first byte is parity, so 0xc1 passes 1.
    return q.CheckTapTweak(p, &merkle_root, control[0] & 1);
}
