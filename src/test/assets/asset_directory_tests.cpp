// The asset directory: options with their refusals, the pegged asset and
// its "rudezu" alias, conflicts, registry merges that never replace a label,
// precision sources, and label-or-id parsing.
#include <assets/asset_directory.h>

#include <chainparams.h>

#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>
#include <string>

namespace {

std::string Hex(char c) { return std::string(64, c); }
CAsset Asset(char c)
{
    CAsset a;
    a.SetHex(Hex(c));
    return a;
}

std::string ErrorOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(AssetDirectory, OptionsLoadWithTheirRefusals)
{
    AssetDirectory dir;
    const CAsset pegged = Asset('9');
    dir.LoadFromOptions({Hex('1') + ":gold", Hex('2') + ":silver"}, "KRV", pegged);
    EXPECT_EQ(dir.GetAssetByLabel("gold"), Asset('1'));
    EXPECT_EQ(dir.GetLabel(Asset('2')), "silver");
    EXPECT_EQ(dir.GetAssetByLabel("KRV"), pegged);
    EXPECT_EQ(dir.GetAssetByLabel("rudezu"), pegged); // the alias
    EXPECT_EQ(dir.GetLabel(pegged), "KRV");
    EXPECT_EQ(dir.GetLabelledAssets(), (std::vector<CAsset>{pegged, Asset('1'), pegged, Asset('2')})); // KRV, gold, rudezu, silver

    const struct {
        std::vector<std::string> values;
        std::string error;
    } cases[] = {
        {{Hex('3')}, "-assetdir parameters malformed, expecting asset:label"},
        {{Hex('3') + ":a:b"}, "-assetdir parameters malformed, expecting asset:label"},
        {{Hex('3').substr(1) + ":x"}, "The asset must be hex string of length 64"},
        {{std::string(63, '3') + "g:x"}, "The asset must be hex string of length 64"},
        {{Hex('3') + ":rudezu"}, "'rudezu' label is protected"},
        {{Hex('3') + ":"}, "'' label is protected"},
        {{Hex('3') + ":*"}, "'*' label is protected"},
        {{Hex('0') + ":zero"}, "label 'zero' cannot be assigned to the null asset"},
        {{Hex('1') + ":other"}, "duplicated asset '" + Hex('1') + "'"},
        {{Hex('4') + ":gold"}, "duplicated label 'gold'"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { dir.LoadFromOptions(c.values, "KRV", CAsset()); }), c.error);

    // A failure keeps what came before it.
    AssetDirectory partial;
    EXPECT_NE(ErrorOf([&] { partial.LoadFromOptions({Hex('5') + ":five", "bad"}, "rudezu", Asset('9')); }), "");
    EXPECT_TRUE(partial.HasLabel("five"));
    EXPECT_FALSE(partial.HasLabel("rudezu"));

    // The pegged asset named "rudezu" itself needs no alias.
    AssetDirectory plain;
    plain.LoadFromOptions({}, "rudezu", pegged);
    EXPECT_EQ(plain.GetLabelledAssets().size(), 1u);
}

TEST(AssetDirectory, RegistryMergesNeverReplaceLabels)
{
    AssetDirectory dir;
    dir.LoadFromOptions({Hex('1') + ":gold"}, "KRV", Asset('9'));
    const size_t added = dir.MergeRegistryEntries({
        {Hex('1'), "GLD", 2},       // labelled already: listed and precision only
        {Hex('2'), "silver", 30},   // new: label and precision 8 (30 is unusable)
        {Hex('3'), "gold", 4},      // label taken: unlabelled record
        {Hex('4'), "rudezu", 1},    // protected: skipped
        {Hex('0'), "null", 1},      // null asset: skipped
        {"xyz", "bad", 1},          // not an id: skipped
        {Hex('5'), "", 1},          // empty label is protected: skipped
    });
    EXPECT_EQ(added, 1u);
    EXPECT_EQ(dir.GetMetadata(Asset('1')), (AssetMetadata{"gold", 2, 1, 1}));
    EXPECT_EQ(dir.GetMetadata(Asset('2')), (AssetMetadata{"silver", 8, 1, 1}));
    EXPECT_EQ(dir.GetMetadata(Asset('3')), (AssetMetadata{"", 4, 1, 1}));
    EXPECT_EQ(dir.GetMetadata(Asset('4')), AssetMetadata());
    EXPECT_EQ(dir.GetMetadata(Asset('5')), AssetMetadata());
    EXPECT_EQ(dir.GetLabelOrHex(Asset('3')), Hex('3'));

    // A later merge can label a record that has none, once its label is free.
    EXPECT_EQ(dir.MergeRegistryEntries({{Hex('3'), "bronze", 4}}), 1u);
    EXPECT_EQ(dir.GetAssetByLabel("bronze"), Asset('3'));

    // The wallet's precision outranks the registry's.
    dir.SetPrecision(Asset('2'), 3);
    dir.MergeRegistryEntries({{Hex('2'), "silver", 6}});
    EXPECT_EQ(dir.GetPrecision(Asset('2')), 3);
    dir.SetPrecision(Asset('6'), 25);
    EXPECT_EQ(dir.GetMetadata(Asset('6')), (AssetMetadata{"", 8, 2, 0}));
}

TEST(AssetDirectory, RegistryLabelsThatReadAsIdsAreRefused)
{
    AssetDirectory dir;
    dir.LoadFromOptions({}, "KRV", Asset('9'));
    std::string upper = Hex('a');
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    const size_t added = dir.MergeRegistryEntries({
        {Hex('2'), Hex('1'), 8},         // would shadow asset 1's id
        {Hex('3'), upper, 8},            // upper-case digits read as the same id
        {Hex('4'), Hex('1').substr(1), 8}, // 63 digits: an ordinary label
    });
    EXPECT_EQ(added, 1u);
    EXPECT_FALSE(dir.HasLabel(Hex('1')));
    EXPECT_FALSE(dir.HasLabel(upper));
    EXPECT_EQ(dir.GetMetadata(Asset('2')), AssetMetadata());
    EXPECT_EQ(dir.GetMetadata(Asset('3')), AssetMetadata());
    EXPECT_EQ(dir.GetAssetByLabel(Hex('1').substr(1)), Asset('4'));
}

TEST(AssetDirectory, AliasesAndLookups)
{
    AssetDirectory dir;
    dir.Add(Asset('1'), AssetMetadata{"gold", 8, 0, 0});
    dir.AddLabelAlias("au", Asset('1'));
    dir.AddLabelAlias("au", Asset('2')); // taken: unchanged
    dir.AddLabelAlias("", Asset('2'));
    dir.AddLabelAlias("x", CAsset());
    EXPECT_EQ(dir.GetAssetByLabel("au"), Asset('1'));
    EXPECT_FALSE(dir.HasLabel(""));
    EXPECT_FALSE(dir.HasLabel("x"));
    EXPECT_EQ(dir.GetLabel(Asset('1')), "gold");
    EXPECT_TRUE(dir.GetAssetByLabel("none").IsNull());
    EXPECT_EQ(dir.GetPrecision(Asset('7')), 8);
    EXPECT_FALSE(dir.IsRegistryListed(Asset('7')));
    dir.Clear();
    EXPECT_FALSE(dir.HasLabel("gold"));
}

TEST(AssetDirectory, LabelOrIdParsing)
{
    SelectParams("regtest");
    ClearAssetDirectory();
    LoadAssetDirectoryFromOptions({Hex('a') + ":gold"}, "rudezu");
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    EXPECT_EQ(ParseAssetLabelOrId("gold"), Asset('a'));
    EXPECT_EQ(ParseAssetLabelOrId("rudezu"), pegged);
    EXPECT_EQ(ParseAssetLabelOrId(std::string(64, 'B')), Asset('b'));
    EXPECT_TRUE(ParseAssetLabelOrId(std::string(63, 'b')).IsNull());
    EXPECT_TRUE(ParseAssetLabelOrId("silver").IsNull());
    EXPECT_EQ(MergeRegistryEntries({{Hex('c'), "copper", 2}}), 1u);
    EXPECT_EQ(ParseAssetLabelOrId("copper"), Asset('c'));
    ClearAssetDirectory();
}

} // namespace
