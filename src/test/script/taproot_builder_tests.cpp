// Taproot trees: which depth sequences form a tree, the root and control
// blocks of built trees (each control block proves its leaf against the
// output key), merging spend data, and rebuilding trees from spend data,
// including bad, truncated and hostile spend data.
#include <script/interpreter.h>
#include <script/standard.h>
#include <script/taproot_hash.h>
#include <test/script/test_keys.h>

#include <random.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Leaves = std::vector<std::tuple<int, CScript, int>>;

std::span<const unsigned char> Span(const uint256& h) { return {h.begin(), 32}; }
std::span<const unsigned char> Span(const CScript& s) { return {s.data(), s.size()}; }

/** A distinct small script per leaf. */
CScript LeafScript(size_t i)
{
    CScript s;
    s << static_cast<int64_t>(i + 100) << OP_DROP << OP_TRUE;
    return s;
}

Leaves LeavesAt(const std::vector<int>& depths, int leaf_version = TAPROOT_LEAF_TAPSCRIPT)
{
    Leaves leaves;
    for (size_t i = 0; i < depths.size(); ++i) leaves.emplace_back(depths[i], LeafScript(i), leaf_version);
    return leaves;
}

TaprootBuilder Build(const Leaves& leaves, const CSchnorrPubKey& internal)
{
    TaprootBuilder b;
    for (const auto& [depth, script, version] : leaves) b.Add(depth, Span(script), version);
    EXPECT_TRUE(b.IsComplete());
    b.Finalize(internal);
    return b;
}

/** Depths of a path of the given length hanging off to the left: leaves at
 *  depth n, n, n-1, ..., 1. */
std::vector<int> Path(int n)
{
    std::vector<int> d{n};
    for (int i = n; i >= 1; --i) d.push_back(i);
    return d;
}

Leaves Sorted(Leaves l)
{
    std::sort(l.begin(), l.end());
    return l;
}

TEST(TaprootBuilderTest, ValidDepths)
{
    const std::vector<std::pair<std::vector<int>, bool>> cases = {
        {{}, true},          {{0}, true},        {{0, 0}, false},         {{1}, false},      {{1, 1}, true},
        {{1, 2, 2}, true},   {{2, 2, 1}, true},  {{2, 1}, false},         {{1, 0}, false},   {{129}, false},
        {{-1}, false},       {{1, 1, 1}, false}, {{2, 2, 2, 2}, true},    {{3, 3, 2, 1}, true}, {Path(128), true},
        {Path(129), false},
    };
    for (const auto& [depths, valid] : cases) {
        EXPECT_EQ(TaprootBuilder::ValidDepths(depths), valid) << ::testing::PrintToString(depths);
        if (std::all_of(depths.begin(), depths.end(), [](int d) { return d >= 0 && d <= 128; })) {
            // The builder agrees with the depth check.
            TaprootBuilder b;
            for (size_t i = 0; i < depths.size(); ++i) b.Add(depths[i], Span(LeafScript(i)), TAPROOT_LEAF_TAPSCRIPT);
            EXPECT_EQ(b.IsComplete(), valid) << ::testing::PrintToString(depths);
        }
    }
}

TEST(TaprootBuilderTest, OutOfOrderInsertionInvalidates)
{
    for (const std::vector<int>& depths : std::vector<std::vector<int>>{{2, 1}, {1, 0}, {0, 0}}) {
        TaprootBuilder b;
        b.Add(depths[0], Span(LeafScript(0)), TAPROOT_LEAF_TAPSCRIPT);
        EXPECT_TRUE(b.IsValid());
        b.Add(depths[1], Span(LeafScript(1)), TAPROOT_LEAF_TAPSCRIPT);
        EXPECT_FALSE(b.IsValid());
        // It stays invalid, even for a depth that would otherwise be refused.
        b.Add(500, Span(LeafScript(2)), TAPROOT_LEAF_TAPSCRIPT).AddOmitted(-3, uint256::ONE);
        EXPECT_FALSE(b.IsValid());
        EXPECT_FALSE(b.IsComplete());
    }
}

TEST(TaprootBuilderDeathTest, CallerContracts)
{
    // Leaf versions with bit 0 set are refused even by an invalid builder.
    EXPECT_DEATH(TaprootBuilder().Add(0, Span(LeafScript(0)), 0xc5), "TAPROOT_LEAF_MASK");
    EXPECT_DEATH(TaprootBuilder().Add(129, Span(LeafScript(0)), TAPROOT_LEAF_TAPSCRIPT), "TAPROOT_CONTROL_MAX_NODE_COUNT");
    EXPECT_DEATH(TaprootBuilder().Add(1, Span(LeafScript(0)), TAPROOT_LEAF_TAPSCRIPT).Finalize(TestXOnly(0)), "IsComplete");
    EXPECT_DEATH(TaprootBuilder().Add(1, Span(LeafScript(0)), TAPROOT_LEAF_TAPSCRIPT).GetSpendData(), "IsComplete");
}

TEST(TaprootBuilderTest, SmallTrees)
{
    const CSchnorrPubKey internal = TestXOnly(0);

    // No leaves: a key-only output, tweaked without a root.
    TaprootBuilder empty;
    ASSERT_TRUE(empty.IsComplete());
    empty.Finalize(internal);
    EXPECT_EQ(CSchnorrPubKey(empty.GetOutput()), internal.CreateTapTweak(nullptr)->first);
    const TaprootSpendData none = empty.GetSpendData();
    EXPECT_EQ(none.internal_key, internal);
    EXPECT_TRUE(none.merkle_root.IsNull());
    EXPECT_TRUE(none.scripts.empty());

    // One leaf at depth 0: the root is its leaf hash, its control block bare.
    const CScript a = LeafScript(0), b = LeafScript(1);
    const uint256 ha = TapLeafHash(TAPROOT_LEAF_TAPSCRIPT, Span(a)), hb = TapLeafHash(TAPROOT_LEAF_TAPSCRIPT, Span(b));
    TaprootSpendData one = Build({{0, a, TAPROOT_LEAF_TAPSCRIPT}}, internal).GetSpendData();
    EXPECT_EQ(one.merkle_root, ha);
    ASSERT_EQ(one.scripts.size(), 1u);
    EXPECT_EQ(one.scripts.begin()->second.begin()->size(), 33u);

    // Two leaves at depth 1: each control block ends with the other's hash.
    const TaprootBuilder two = Build({{1, a, TAPROOT_LEAF_TAPSCRIPT}, {1, b, TAPROOT_LEAF_TAPSCRIPT}}, internal);
    const TaprootSpendData spd = two.GetSpendData();
    EXPECT_EQ(spd.merkle_root, TapBranchHash(Span(ha), Span(hb)));
    EXPECT_EQ(spd.merkle_root, TapBranchHash(Span(hb), Span(ha)));
    for (const auto& [leaf, other] : {std::pair{a, hb}, std::pair{b, ha}}) {
        const auto& controls = spd.scripts.at({leaf, TAPROOT_LEAF_TAPSCRIPT});
        ASSERT_EQ(controls.size(), 1u);
        const auto& c = *controls.begin();
        ASSERT_EQ(c.size(), 65u);
        EXPECT_TRUE(std::equal(c.begin() + 33, c.end(), other.begin()));
        EXPECT_EQ(c[0] & TAPROOT_LEAF_MASK, TAPROOT_LEAF_TAPSCRIPT);
        EXPECT_TRUE(std::equal(c.begin() + 1, c.begin() + 33, internal.begin()));
    }

    // An omitted subtree and an untracked leaf count in the root but get no
    // control block.
    TaprootBuilder partial;
    partial.Add(1, Span(a), TAPROOT_LEAF_TAPSCRIPT).AddOmitted(2, hb).Add(2, Span(b), TAPROOT_LEAF_TAPSCRIPT, false);
    ASSERT_TRUE(partial.IsComplete());
    partial.Finalize(internal);
    const TaprootSpendData pspd = partial.GetSpendData();
    EXPECT_EQ(pspd.merkle_root, TapBranchHash(Span(ha), Span(TapBranchHash(Span(hb), Span(hb)))));
    ASSERT_EQ(pspd.scripts.size(), 1u);
    EXPECT_EQ(pspd.scripts.begin()->first.first, a);
}

/** Every leaf's control block proves it against the output key, and a flip
 *  of the parity bit, of an internal-key byte or of a path byte breaks it. */
void CheckProofs(const Leaves& leaves, const CSchnorrPubKey& internal)
{
    const TaprootBuilder b = Build(leaves, internal);
    const WitnessV1Taproot output = b.GetOutput();
    const std::span<const unsigned char> program(output.begin(), 32);
    const TaprootSpendData spd = b.GetSpendData();
    size_t proven = 0;
    for (const auto& [depth, script, version] : leaves) {
        const auto it = spd.scripts.find({script, version});
        ASSERT_NE(it, spd.scripts.end());
        ASSERT_EQ(it->second.size(), 1u);
        const std::vector<unsigned char>& control = *it->second.begin();
        ASSERT_EQ(control.size(), TAPROOT_CONTROL_BASE_SIZE + TAPROOT_CONTROL_NODE_SIZE * size_t(depth));
        const uint256 leaf_hash = TapLeafHash(static_cast<uint8_t>(version), Span(script));
        ASSERT_TRUE(CheckTapCommitment(control, program, leaf_hash)) << "depth " << depth;

        std::vector<size_t> flips{0, 1 + size_t(depth) % 32};
        if (depth > 0) flips.push_back(TAPROOT_CONTROL_BASE_SIZE + (size_t(depth) * 37) % (control.size() - TAPROOT_CONTROL_BASE_SIZE));
        for (size_t pos : flips) {
            auto bad = control;
            bad[pos] ^= 1;
            EXPECT_FALSE(CheckTapCommitment(bad, program, leaf_hash)) << "depth " << depth << " byte " << pos;
        }
        // The same block does not prove a different script.
        CScript other = script;
        other.back() ^= 1;
        EXPECT_FALSE(CheckTapCommitment(control, program, TapLeafHash(static_cast<uint8_t>(version), Span(other))));
        ++proven;
    }
    EXPECT_EQ(proven, leaves.size());
}

TEST(TaprootBuilderTest, ControlBlocksProveEveryLeaf)
{
    const std::vector<std::vector<int>> shapes = {
        {0}, {1, 1}, {1, 2, 2}, {2, 2, 1}, {2, 2, 2, 2}, {3, 3, 2, 2, 3, 3}, {1, 3, 3, 2}, Path(10), Path(128),
    };
    unsigned int key = 0;
    for (const auto& shape : shapes) {
        ASSERT_TRUE(TaprootBuilder::ValidDepths(shape));
        CheckProofs(LeavesAt(shape), TestXOnly(key++));
    }
    // Leaf versions other than tapscript's, mixed in one tree.
    Leaves mixed = LeavesAt({2, 2, 1});
    std::get<2>(mixed[1]) = TAPROOT_LEAF_SIMPLICITY;
    std::get<2>(mixed[2]) = 0x00;
    CheckProofs(mixed, TestXOnly(key++));
}

TEST(TaprootBuilderTest, InferRebuildsTheTree)
{
    const std::vector<std::vector<int>> shapes = {{0}, {1, 1}, {1, 2, 2}, {2, 2, 1}, {3, 3, 2, 2, 3, 3}, {1, 3, 3, 2}, Path(128)};
    unsigned int key = 20;
    for (const auto& shape : shapes) {
        const Leaves leaves = LeavesAt(shape);
        const TaprootBuilder b = Build(leaves, TestXOnly(key++));
        const auto inferred = InferTaprootTree(b.GetSpendData(), b.GetOutput());
        ASSERT_TRUE(inferred.has_value()) << ::testing::PrintToString(shape);
        // Siblings may come back in either order; the leaves, their depths
        // and the output they commit to do not change.
        EXPECT_EQ(Sorted(*inferred), Sorted(leaves));
        std::vector<int> depths;
        for (const auto& l : *inferred) depths.push_back(std::get<0>(l));
        ASSERT_TRUE(TaprootBuilder::ValidDepths(depths));
        EXPECT_EQ(Build(*inferred, TestXOnly(key - 1)).GetOutput(), b.GetOutput());
    }
}

TEST(TaprootBuilderTest, InferRefusesAndSkips)
{
    const CSchnorrPubKey internal = TestXOnly(40);
    const Leaves leaves = LeavesAt({1, 2, 2});
    const TaprootBuilder b = Build(leaves, internal);
    const TaprootSpendData spd = b.GetSpendData();

    // A key and root that do not give the output key.
    EXPECT_FALSE(InferTaprootTree(spd, TestXOnly(41)).has_value());
    // A key-only output gives the empty list.
    TaprootSpendData key_only;
    key_only.internal_key = internal;
    EXPECT_EQ(InferTaprootTree(key_only, internal.CreateTapTweak(nullptr)->first), Leaves{});
    // An internal key that is no curve point.
    TaprootSpendData off_curve = spd;
    off_curve.internal_key = CSchnorrPubKey(std::vector<unsigned char>(32, 0xff));
    EXPECT_FALSE(InferTaprootTree(off_curve, b.GetOutput()).has_value());

    // A leaf nobody describes leaves the tree incomplete.
    TaprootSpendData missing = spd;
    missing.scripts.erase(missing.scripts.begin());
    EXPECT_FALSE(InferTaprootTree(missing, b.GetOutput()).has_value());

    // Entries that cannot belong to the tree are skipped.
    TaprootSpendData noisy = spd;
    const auto& some_control = *spd.scripts.begin()->second.begin();
    noisy.scripts[{LeafScript(0), TAPROOT_LEAF_TAPSCRIPT + 1}].insert(some_control); // odd version
    noisy.scripts[{LeafScript(0), 256}].insert(some_control);                         // beyond a byte
    noisy.scripts[{LeafScript(9), TAPROOT_LEAF_TAPSCRIPT}].insert(some_control);      // proves another root
    auto wrong_version = some_control;
    wrong_version[0] ^= 0x02;
    noisy.scripts[spd.scripts.begin()->first].insert(wrong_version);
    auto short_block = some_control;
    short_block.pop_back();
    noisy.scripts[spd.scripts.begin()->first].insert(short_block);
    const auto inferred = InferTaprootTree(noisy, b.GetOutput());
    ASSERT_TRUE(inferred.has_value());
    EXPECT_EQ(Sorted(*inferred), Sorted(leaves));
}

TEST(TaprootBuilderTest, InferMatchesEitherParity)
{
    // Find internal keys of both output parities; the parity bit of the
    // control block is masked off when matching the leaf version.
    bool seen[2] = {false, false};
    for (unsigned int k = 60; k < 100 && !(seen[0] && seen[1]); ++k) {
        const Leaves leaves = LeavesAt({1, 1});
        const TaprootBuilder b = Build(leaves, TestXOnly(k));
        const TaprootSpendData spd = b.GetSpendData();
        const int parity = spd.scripts.begin()->second.begin()->front() & 1;
        seen[parity] = true;
        const auto inferred = InferTaprootTree(spd, b.GetOutput());
        ASSERT_TRUE(inferred.has_value());
        EXPECT_EQ(Sorted(*inferred), Sorted(leaves));
    }
    EXPECT_TRUE(seen[0] && seen[1]);
}

TEST(TaprootBuilderTest, InferListsIdenticalSubtreesTwice)
{
    const CScript a = LeafScript(0), c = LeafScript(1);
    const Leaves leaves = {{2, a, TAPROOT_LEAF_TAPSCRIPT}, {2, c, TAPROOT_LEAF_TAPSCRIPT}, {2, a, TAPROOT_LEAF_TAPSCRIPT}, {2, c, TAPROOT_LEAF_TAPSCRIPT}};
    const TaprootBuilder b = Build(leaves, TestXOnly(70));
    const TaprootSpendData spd = b.GetSpendData();
    ASSERT_EQ(spd.scripts.size(), 2u); // both copies share their control blocks
    const auto inferred = InferTaprootTree(spd, b.GetOutput());
    ASSERT_TRUE(inferred.has_value());
    EXPECT_EQ(Sorted(*inferred), Sorted(leaves));
}

/** Spend data of a tree that nests duplicated subtrees k times: U(0) is a
 *  leaf, D(j) = [U(j-1), S(j)] with a leaf S(j), U(j) = [D(j), D(j)], the root
 *  is U(k). Only k + 1 control blocks describe its 2^(k+1) + 2^k - 2 leaves;
 *  leaf 0 sits at depth 2k. */
std::pair<TaprootSpendData, CSchnorrPubKey> NestedDuplicates(size_t k)
{
    const auto leaf_hash = [](size_t i) { return TapLeafHash(TAPROOT_LEAF_TAPSCRIPT, Span(LeafScript(i))); };
    std::vector<uint256> u{leaf_hash(0)}, d{uint256()};
    for (size_t j = 1; j <= k; ++j) {
        d.push_back(TapBranchHash(Span(u[j - 1]), Span(leaf_hash(j))));
        u.push_back(TapBranchHash(Span(d[j]), Span(d[j])));
    }
    TaprootSpendData spd;
    spd.internal_key = TestXOnly(80);
    spd.merkle_root = u[k];
    const auto tweaked = spd.internal_key.CreateTapTweak(&spd.merkle_root);
    const unsigned char first = TAPROOT_LEAF_TAPSCRIPT | (tweaked->second ? 1 : 0);
    const auto append = [](std::vector<unsigned char>& c, const uint256& h) { c.insert(c.end(), h.begin(), h.end()); };
    for (size_t leaf = 0; leaf <= k; ++leaf) {
        std::vector<unsigned char> control{first};
        control.insert(control.end(), spd.internal_key.begin(), spd.internal_key.end());
        if (leaf == 0) {
            for (size_t j = 1; j <= k; ++j) {
                append(control, leaf_hash(j));
                append(control, d[j]);
            }
        } else {
            append(control, u[leaf - 1]);
            append(control, d[leaf]);
            for (size_t j = leaf + 1; j <= k; ++j) {
                append(control, leaf_hash(j));
                append(control, d[j]);
            }
        }
        spd.scripts[{LeafScript(leaf), TAPROOT_LEAF_TAPSCRIPT}].insert(control);
    }
    return {spd, tweaked->first};
}

TEST(TaprootBuilderTest, InferBoundsNestedDuplicates)
{
    // Small nestings are listed in full: 4, 10, 22 leaves.
    size_t expect = 1;
    for (size_t k = 1; k <= 3; ++k) {
        expect = 2 * (expect + 1);
        const auto [spd, output] = NestedDuplicates(k);
        const auto inferred = InferTaprootTree(spd, output);
        ASSERT_TRUE(inferred.has_value()) << k;
        EXPECT_EQ(inferred->size(), expect);
        std::vector<int> depths;
        for (const auto& l : *inferred) depths.push_back(std::get<0>(l));
        EXPECT_TRUE(TaprootBuilder::ValidDepths(depths));
        EXPECT_EQ(std::count(depths.begin(), depths.end(), int(2 * k)), int(2u << k)); // leaf 0 and S(1)
    }
    // 14 nestings (49150 leaves) are still listed; 15 (98302) exceed what an
    // inferred tree may hold.
    EXPECT_EQ(InferTaprootTree(NestedDuplicates(14).first, NestedDuplicates(14).second)->size(), 49150u);
    EXPECT_FALSE(InferTaprootTree(NestedDuplicates(15).first, NestedDuplicates(15).second).has_value());
    // 64 nestings in 128 levels would list about 2^65 leaves from 65 control
    // blocks: the answer is nothing, and it comes at once.
    const auto [huge, huge_key] = NestedDuplicates(TAPROOT_CONTROL_MAX_NODE_COUNT / 2);
    EXPECT_FALSE(InferTaprootTree(huge, huge_key).has_value());
}

TEST(TaprootBuilderTest, MergeFillsGapsAndUnions)
{
    const TaprootBuilder a = Build(LeavesAt({1, 1}), TestXOnly(90));
    const TaprootBuilder b = Build(LeavesAt({1, 2, 2}), TestXOnly(91));
    const TaprootSpendData sa = a.GetSpendData(), sb = b.GetSpendData();

    TaprootSpendData merged = sa;
    merged.Merge(sb);
    EXPECT_EQ(merged.internal_key, sa.internal_key); // own non-zero values win
    EXPECT_EQ(merged.merkle_root, sa.merkle_root);
    // Leaves 0 and 1 of both trees share scripts: two control blocks each.
    EXPECT_EQ(merged.scripts.size(), 3u);
    EXPECT_EQ(merged.scripts.at({LeafScript(0), TAPROOT_LEAF_TAPSCRIPT}).size(), 2u);
    // Shorter control blocks first.
    const auto& set = merged.scripts.at({LeafScript(1), TAPROOT_LEAF_TAPSCRIPT});
    EXPECT_LE(set.begin()->size(), std::prev(set.end())->size());

    TaprootSpendData blank;
    blank.Merge(sb);
    EXPECT_EQ(blank.internal_key, sb.internal_key);
    EXPECT_EQ(blank.merkle_root, sb.merkle_root);
    EXPECT_EQ(blank.scripts, sb.scripts);
}

TEST(TaprootBuilderTest, InferOnRandomSpendDataNeverCrashes)
{
    FastRandomContext rng(true);
    const std::vector<std::vector<int>> shapes = {{1, 1}, {1, 2, 2}, {2, 2, 2, 2}, Path(6)};
    for (int iter = 0; iter < 1500; ++iter) {
        const auto& shape = shapes[rng.randrange(shapes.size())];
        const TaprootBuilder b = Build(LeavesAt(shape), TestXOnly(100 + rng.randrange(4)));
        TaprootSpendData spd = b.GetSpendData();
        // Mutate: truncate, extend, flip, drop or add control blocks and
        // entries; the key and root stay, so the tweak check passes.
        TaprootSpendData bad = spd;
        bad.scripts.clear();
        for (const auto& [k, set] : spd.scripts) {
            if (rng.randrange(8) == 0) continue;
            auto key = k;
            if (rng.randrange(10) == 0) key.second = static_cast<int>(rng.randbits(9)) - 64;
            for (auto control : set) {
                switch (rng.randrange(6)) {
                case 0: control.resize(rng.randrange(control.size() + 1)); break;
                case 1: {
                    const auto extra = rng.randbytes(rng.randrange(70));
                    control.insert(control.end(), extra.begin(), extra.end());
                    break;
                }
                case 2: control[rng.randrange(control.size())] ^= static_cast<unsigned char>(1 + rng.randrange(255)); break;
                default: break;
                }
                bad.scripts[key].insert(control);
            }
        }
        if (!bad.scripts.empty() && rng.randrange(4) == 0) {
            auto random_block = rng.randbytes(33 + 32 * rng.randrange(5));
            const auto& any = *bad.scripts.begin();
            bad.scripts[any.first].insert(random_block);
        }
        const auto out = InferTaprootTree(bad, b.GetOutput());
        if (out) {
            std::vector<int> depths;
            for (const auto& l : *out) depths.push_back(std::get<0>(l));
            EXPECT_TRUE(TaprootBuilder::ValidDepths(depths));
        }
        // Fully random data: random key bytes and blocks.
        TaprootSpendData noise;
        noise.internal_key = CSchnorrPubKey(rng.randbytes(32));
        if (rng.randbits(1)) noise.merkle_root = rng.rand256();
        noise.scripts[{CScript(), 0xc4}].insert(rng.randbytes(rng.randrange(200)));
        (void)InferTaprootTree(noise, CSchnorrPubKey(rng.randbytes(32)));
    }
}

} // namespace
