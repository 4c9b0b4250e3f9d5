// Golomb-coded sets and block filters: BIP-158's published vectors read
// with the parent-chain block types and matched byte for byte; random sets
// with duplicate and colliding values against a plain bit-string model of
// the encoding; decoding faults and their texts; matching; the items of a
// block; the type names.
#include <blockfilter.h>
#include <crypto/siphash.h>
#include <hash.h>
#include <primitives/rudezu/block.h>
#include <script/script.h>
#include <streams.h>
#include <undo.h>
#include <univalue.h>
#include <util/strencodings.h>

#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

#include <fstream>
#include <ios>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A missing or unparsable file is recorded as a failure, but the function still returns. Callers
// must therefore check the size before they index into the result.
UniValue ReadVectors()
{
    std::ifstream file(std::string(KORVANE_TEST_DATA_DIR) + "/index/bip158_testnet-19.json");
    std::stringstream text;
    text << file.rdbuf();
    UniValue vectors;
    EXPECT_TRUE(vectors.read(text.str()));
    return vectors;
}

/** The encoding written out from BIP-158's text as a string of '0'/'1':
 *  per sorted value the delta's quotient in unary (ones, then a zero) and
 *  its remainder in P bits, most significant first; zero-padded to bytes. */
Bytes ModelEncoding(std::vector<uint64_t> values, uint8_t P)
{
    // Sorting keeps every unsigned delta from wrapping below zero and lets callers pass values in
    // any order.
    std::sort(values.begin(), values.end());
    std::string bits;
    uint64_t last = 0;
    for (uint64_t v : values) {
        // With P = 2 and values 3 and 9 the deltas are 3 and 6. The first gives "0" and "11", the
        // second "10" and "10", together "0111010". One padding zero makes 0x74, so the whole
        // encoding is 02 74.
        const uint64_t delta = v - last;
        last = v;
        bits.append(size_t(delta >> P), '1');
        bits.push_back('0');
        // The counter is signed so that the loop can end at -1; an unsigned one would never drop
        // below zero.
        for (int b = P - 1; b >= 0; --b) bits.push_back(((delta >> b) & 1) ? '1' : '0');
    }
    while (bits.size() % 8) bits.push_back('0');
    Bytes out;
    // The compact size of N.
    const uint64_t n = values.size();
    // Counts below 253 take one byte; larger ones take the marker 253 and two bytes, low byte
    // first, so 600 becomes fd 58 02. This model holds for counts up to 65535 only.
    if (n < 253) {
        out.push_back(uint8_t(n));
    } else {
        out.push_back(253);
        out.push_back(uint8_t(n));
        out.push_back(uint8_t(n >> 8));
    }
    // The padding above guarantees whole groups of eight. With no values there are no bits, and
    // the result is the count byte 0x00 alone.
    for (size_t i = 0; i < bits.size(); i += 8) out.push_back(uint8_t(std::stoi(bits.substr(i, 8), nullptr, 2)));
    return out;
}

// Maps an item's SipHash into [0, n * M) by taking the high 64 bits of a 128-bit product. A hash
// of 2^63 with n * M = 10 gives 5. The range depends on n, so n must be the size of the whole set,
// not of a part of it.
uint64_t ModelRange(const GolombCodedSet::Params& p, uint64_t n, const Bytes& item)
{
    const uint64_t h = CSipHasher(p.m_k0, p.m_k1).WriteBytes(item.data(), item.size()).Finalize();
    // The cast has to come before the multiplication; a 64-bit product would lose the high half
    // that is wanted here.
    return uint64_t((static_cast<unsigned __int128>(h) * (n * p.m_M)) >> 64);
}

// Returns an empty string when nothing is thrown, so comparing with a non-empty text also proves
// that something was thrown.
std::string ThrownText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

FilterItemSet RandomItems(robustness::Rng& rng, size_t n)
{
    FilterItemSet items;
    // Loops on the set's size rather than a counter, because a repeated item is dropped and would
    // leave the set short of n.
    while (items.size() < n) {
        // The added 1 keeps items from being empty, as filters hold no empty scripts.
        Bytes item(1 + size_t(rng.Below(40)));
        for (auto& b : item) b = uint8_t(rng.Next());
        items.insert(item);
    }
    return items;
}

} // namespace

TEST(BlockFilterTest, PublishedVectorsMatchByteForByte)
{
    const UniValue vectors = ReadVectors();
    // The loop starts at row 1, so at least two rows are needed for anything to be tested.
    ASSERT_GT(vectors.size(), 1u);
    size_t checked = 0;
    for (size_t i = 1; i < vectors.size(); ++i) {
        // Columns as used here: 0 height, 1 block hash, 2 raw block, 3 spent scripts, 4 previous
        // filter header, 5 encoded filter, 6 filter header, 7 notes.
        const UniValue& row = vectors[i];
        const std::string notes = row[7].get_str();
        SCOPED_TRACE("height " + std::to_string(row[0].get_int()) + " " + notes);
        CParentBlock block;
        const Bytes raw = ParseHexBytes(row[2].get_str());
        CDataStream stream(std::span<const uint8_t>(raw), SER_NETWORK, NET_PROTOCOL_VERSION);
        stream >> block;
        const uint256 block_hash = block.header.GetHash();
        // The block hash also keys the filter, so a misread block stops here instead of showing up
        // as a puzzling filter mismatch.
        ASSERT_EQ(block_hash.GetHex(), row[1].get_str());

        // The basic filter's items, from BIP-158's text: output scripts that
        // are neither empty nor OP_RETURN, and the non-empty spent scripts.
        FilterItemSet items;
        for (const auto& tx : block.vtx) {
            for (const auto& out : tx->vout) {
                // The empty test must come first, since an empty script has no element 0 to read.
                if (out.scriptPubKey.empty() || out.scriptPubKey[0] == OP_RETURN) continue;
                items.emplace(out.scriptPubKey.begin(), out.scriptPubKey.end());
            }
        }
        for (const UniValue& script : row[3].getValues()) {
            const Bytes bytes = ParseHexBytes(script.get_str());
            if (!bytes.empty()) items.insert(bytes);
        }
        GolombCodedSet::Params params;
        ASSERT_TRUE(BlockFilter::BuildParams(BlockFilterType::BASIC, block_hash, params));
        const GolombCodedSet set(params, items);
        EXPECT_EQ(ToHexString(set.GetEncodedFilter()), row[5].get_str());

        // Read back from the stored form, hashed and chained.
        const BlockFilter filter(BlockFilterType::BASIC, block_hash, ParseHexBytes(row[5].get_str()));
        EXPECT_EQ(filter.GetFilter().GetN(), items.size());
        // Each row brings its own previous header, so the rows need not be consecutive blocks.
        const uint256 prev_header = uint256S(row[4].get_str());
        EXPECT_EQ(filter.ComputeHeader(prev_header).GetHex(), row[6].get_str());
        for (const auto& item : items) EXPECT_TRUE(filter.GetFilter().Match(item));
        ++checked;
    }
    // Pins the number of rows, so that a shortened vector file cannot pass unnoticed.
    EXPECT_EQ(checked, 10u);
}

TEST(BlockFilterTest, RandomSetsEncodeAsTheBitStringModel)
{
    // A fixed seed makes every run draw the same keys and items, so a failure can be repeated.
    robustness::Rng rng(158);
    const GolombCodedSet::Params params(rng.Next(), rng.Next(), 19, 784931);
    // 252 and 253 sit on either side of the point where the count grows from one byte to three.
    for (size_t n : {0, 1, 2, 7, 252, 253, 600}) {
        SCOPED_TRACE(n);
        const FilterItemSet items = RandomItems(rng, n);
        std::vector<uint64_t> values;
        for (const auto& item : items) values.push_back(ModelRange(params, n, item));
        const GolombCodedSet set(params, items);
        EXPECT_EQ(set.GetEncodedFilter(), ModelEncoding(values, params.m_P));
        // Round trip through the stored form.
        const GolombCodedSet decoded(params, set.GetEncodedFilter());
        EXPECT_EQ(decoded.GetN(), n);
        EXPECT_EQ(decoded.GetEncodedFilter(), set.GetEncodedFilter());
        for (const auto& item : items) EXPECT_TRUE(decoded.Match(item));
        // 253 is 0x00fd, so the marker fd is followed by fd and 00.
        if (n == 253) { EXPECT_EQ(ToHexString(Bytes(set.GetEncodedFilter().begin(), set.GetEncodedFilter().begin() + 3)), "fdfd00"); }
    }
}

TEST(BlockFilterTest, CollidingAndDuplicateValuesAreAllEncoded)
{
    // With M = 1 and two items the range is [0, 2): among a few dozen items
    // two land on one value, whose delta is 0.
    robustness::Rng rng(7);
    // P is 2 and M is 1, so forty items map into [0, 40) and a shared value is nearly certain; the
    // assertion below makes sure of it.
    const GolombCodedSet::Params params(1, 2, 2, 1);
    const FilterItemSet items = RandomItems(rng, 40);
    std::vector<uint64_t> values;
    for (const auto& item : items) values.push_back(ModelRange(params, items.size(), item));
    // Brings equal values next to each other, which is what adjacent_find looks for.
    std::sort(values.begin(), values.end());
    ASSERT_NE(std::adjacent_find(values.begin(), values.end()), values.end()) << "no two items share a value";
    const GolombCodedSet set(params, items);
    EXPECT_EQ(set.GetEncodedFilter(), ModelEncoding(values, params.m_P));
    // N counts items, not distinct values: items that collide are each written, the later one with
    // delta 0.
    EXPECT_EQ(GolombCodedSet(params, set.GetEncodedFilter()).GetN(), 40u);
    // The same script twice is one item.
    FilterItemSet twice{Bytes{0x51}, Bytes{0x51}};
    EXPECT_EQ(GolombCodedSet(params, twice).GetN(), 1u);
}

TEST(BlockFilterTest, MatchAnyAgreesWithMatch)
{
    robustness::Rng rng(31);
    const GolombCodedSet::Params params(rng.Next(), rng.Next(), 19, 784931);
    const FilterItemSet items = RandomItems(rng, 300);
    const GolombCodedSet set(params, items);
    for (int round = 0; round < 200; ++round) {
        FilterItemSet queries = RandomItems(rng, size_t(rng.Below(5)));
        // Random queries hardly ever hit a filter with M = 784931, so without a planted member
        // nearly every round would expect false.
        if (rng.Below(2)) queries.insert(*std::next(items.begin(), long(rng.Below(items.size()))));
        bool any = false;
        // The expectation is built from Match itself, not from membership, so a false positive
        // counts the same on both sides.
        for (const auto& q : queries) any = any || set.Match(q);
        EXPECT_EQ(set.MatchAny(queries), any);
    }
    const GolombCodedSet empty(params, FilterItemSet{});
    // An empty set is stored as its count alone, a single zero byte.
    EXPECT_EQ(empty.GetEncodedFilter(), Bytes{0x00});
    for (const auto& item : items) EXPECT_FALSE(empty.Match(item));
    EXPECT_FALSE(empty.MatchAny(items));
    EXPECT_FALSE(set.MatchAny(FilterItemSet{}));
}

TEST(BlockFilterTest, DamagedEncodingsFailWithTheirTexts)
{
    const GolombCodedSet::Params params(0, 0, 19, 784931);
    robustness::Rng rng(5);
    const Bytes good = GolombCodedSet(params, RandomItems(rng, 10)).GetEncodedFilter();
    struct Case {
        const char* name;
        Bytes bytes;
        std::string text;
    };
    Bytes longer = good;
    longer.push_back(0x00);
    // The bytes after fe are little-endian: 01 00 00 02 is 33554433, one above 2^25. The bytes fd
    // 05 00 encode 5, which fits in one byte, so the long form is refused.
    const Case cases[] = {
        {"one byte appended", longer, "encoded_filter contains excess data"},
        {"last byte dropped", Bytes(good.begin(), good.end() - 1), "SpanReader::read(): end of data"},
        {"empty bytes", Bytes{}, "SpanReader::read(): end of data"},
        {"N above 2^25", Bytes{0xfe, 0x01, 0x00, 0x00, 0x02}, "ReadCompactSize(): size too large"},
        {"non-minimal N", Bytes{0xfd, 0x05, 0x00}, "non-canonical ReadCompactSize()"},
        {"empty set with a trailing byte", Bytes{0x00, 0x00}, "encoded_filter contains excess data"},
    };
    for (const Case& c : cases) {
        // Searching backwards from position 0 is a prefix test. If nothing is thrown the text is
        // empty, no prefix is found, and the case fails.
        SCOPED_TRACE(c.name);
        // The stream failure's text leads its message.
        EXPECT_EQ(ThrownText([&] { GolombCodedSet(params, c.bytes); }).rfind(c.text, 0), 0u) << c.text;
    }
    // Non-zero padding after the last value is accepted.
    Bytes padded = GolombCodedSet(GolombCodedSet::Params(0, 0, 3, 1), FilterItemSet{Bytes{1}}).GetEncodedFilter();
    // One item with M = 1 has range [0, 1), so its value is 0. With P = 3 it takes four bits, "0"
    // and "000", which leaves four bits of padding; the lowest bit set here touches padding only.
    padded.back() |= 0x01;
    EXPECT_NO_THROW(GolombCodedSet(GolombCodedSet::Params(0, 0, 3, 1), padded));
    // A remainder wider than 64 bits is refused after the ones are counted.
    EXPECT_THROW(GolombCodedSet(GolombCodedSet::Params(0, 0, 65, 1), Bytes{0x01, 0x00}), std::out_of_range);
}

TEST(BlockFilterTest, SetDecoderAndStoredFiltersSurviveDamagedBytes)
{
    const GolombCodedSet::Params params(3, 4, 19, 784931);
    robustness::Rng rng(11);
    const Bytes sample = GolombCodedSet(params, RandomItems(rng, 30)).GetEncodedFilter();
    // Bytes that still decode are queried as well, so that the matching code also walks damaged
    // sets.
    robustness::ExerciseWith(sample, [&](const Bytes& bytes) {
        const GolombCodedSet set(params, bytes);
        (void)set.Match(Bytes{1, 2, 3});
    });
    // The same bytes go through the stored-filter constructor, which is handed a block hash and
    // not ready-made parameters.
    robustness::ExerciseWith(sample, [&](const Bytes& bytes) {
        const BlockFilter filter(BlockFilterType::BASIC, uint256::ONE, bytes);
        (void)filter.GetHash();
    });
}

TEST(BlockFilterTest, BlockItemsSkipEmptyAndUnspendableScripts)
{
    // The block grows in two steps: first a coinbase whose outputs are all skipped, then a
    // transaction that pays and spends real scripts. The same block and undo objects are reused,
    // so the order of the steps matters.
    CBlock block;
    CMutableTransaction coinbase;
    coinbase.vin.emplace_back(COutPoint());
    coinbase.vout.emplace_back(CBlindableAsset(), CBlindableValue(1), CScript());                       // fee-like: empty
    coinbase.vout.emplace_back(CBlindableAsset(), CBlindableValue(1), CScript() << OP_RETURN << 0x42); // peg-out-like
    block.vtx.push_back(MakeTransactionRef(coinbase));
    CBlockUndo undo;
    {
        // Nothing but empty and OP_RETURN scripts, and a peg-in placeholder.
        CTxUndo tx_undo;
        tx_undo.vprevout.emplace_back();
        undo.vtxundo.push_back(tx_undo);
        const BlockFilter filter(BlockFilterType::BASIC, block, undo);
        EXPECT_EQ(filter.GetEncodedFilter(), Bytes{0x00});
        // The filter's hash covers the encoded bytes, so even an empty filter hashes its one zero
        // byte.
        EXPECT_EQ(filter.GetHash(), Hash256(Bytes{0x00}));
    }
    // The same script paid and spent in one block is one item; a spent
    // OP_RETURN script (no such test on the spent side) counts.
    CMutableTransaction spend;
    spend.vin.emplace_back(COutPoint(uint256::ONE, 0));
    spend.vout.emplace_back(CBlindableAsset(), CBlindableValue(1), CScript() << OP_TRUE);
    spend.vout.emplace_back(CBlindableAsset(), CBlindableValue(1), CScript() << OP_TRUE);
    block.vtx.push_back(MakeTransactionRef(spend));
    CTxUndo tx_undo;
    tx_undo.vprevout.emplace_back(CTxOut(CBlindableAsset(), CBlindableValue(1), CScript() << OP_TRUE), 1, false);
    tx_undo.vprevout.emplace_back(CTxOut(CBlindableAsset(), CBlindableValue(1), CScript() << OP_RETURN), 1, false);
    undo.vtxundo.push_back(tx_undo);
    const FilterItemSet items = BasicFilterItems(block, undo);
    // Two outputs and one spent coin share OP_TRUE, which makes one item; the spent OP_RETURN
    // script is the second.
    EXPECT_EQ(items.size(), 2u);
    const BlockFilter filter(BlockFilterType::BASIC, block, undo);
    EXPECT_EQ(filter.GetFilter().GetN(), 2u);
    EXPECT_EQ(filter.GetBlockHash(), block.GetHash());
    EXPECT_TRUE(filter.GetFilter().Match(Bytes{OP_TRUE}));
    // The header of a first block is the hash of its filter hash and 32 zero bytes.
    const uint256 filter_hash = filter.GetHash();
    Bytes preimage(filter_hash.begin(), filter_hash.end());
    // Growing from 32 to 64 bytes appends the 32 zeros that stand for the missing previous header.
    preimage.resize(64, 0);
    EXPECT_EQ(filter.ComputeHeader(uint256()), Hash256(preimage));

    // Both the building and the reading constructor have to refuse a type without parameters.
    EXPECT_EQ(ThrownText([&] { BlockFilter(BlockFilterType::INVALID, block, undo); }), "unknown filter_type");
    EXPECT_EQ(ThrownText([&] { BlockFilter(BlockFilterType::INVALID, uint256(), Bytes{0}); }), "unknown filter_type");
}

TEST(BlockFilterTest, TypeNames)
{
    BlockFilterType type = BlockFilterType::INVALID;
    EXPECT_TRUE(BlockFilterTypeFromName("basic", type));
    EXPECT_EQ(type, BlockFilterType::BASIC);
    // Names must match exactly: a capital letter, a trailing space, an empty name and the word
    // "invalid" are all unknown.
    for (const char* name : {"Basic", "basic ", "", "invalid"}) {
        BlockFilterType untouched = BlockFilterType::INVALID;
        EXPECT_FALSE(BlockFilterTypeFromName(name, untouched)) << name;
        EXPECT_EQ(untouched, BlockFilterType::INVALID);
    }
    EXPECT_EQ(BlockFilterTypeName(BlockFilterType::BASIC), "basic");
    EXPECT_EQ(BlockFilterTypeName(BlockFilterType::INVALID), "");
    // A value outside the named types gives an empty name instead of an error.
    EXPECT_EQ(BlockFilterTypeName(BlockFilterType(1)), "");
    EXPECT_EQ(ListBlockFilterTypes(), "basic");
    EXPECT_EQ(AllBlockFilterTypes(), std::set<BlockFilterType>{BlockFilterType::BASIC});
    // Each call returns a reference to the same set, not a fresh one.
    EXPECT_EQ(&AllBlockFilterTypes(), &AllBlockFilterTypes());
    const BlockFilter none;
    EXPECT_EQ(none.GetFilterType(), BlockFilterType::INVALID);
    // A default filter still holds a valid encoding, that of the empty set, although its type is
    // INVALID.
    EXPECT_EQ(none.GetEncodedFilter(), Bytes{0x00});
}
