/*
 * Derives issuance ids by chaining hash nodes: an outpoint and a contract hash give the entropy,
 * and the entropy paired with a fixed second leaf gives the asset or one of its two token ids. The
 * genesis builders run that chain themselves, declare the issuance on a single input, add the
 * outputs it pays and pass the transaction to one helper that appends it.
 */
#include <issuance.h>

#include <consensus/merkle.h>
#include <hash.h>
#include <primitives/block.h>
#include <primitives/confidential.h>
#include <streams.h>

namespace {

const uint256& WordOne()
{
    static const uint256 one = uint256S("0x0000000000000000000000000000000000000000000000000000000000000001");
    return one;
}

const uint256& WordTwo()
{
    static const uint256 two = uint256S("0x0000000000000000000000000000000000000000000000000000000000000002");
    return two;
}

// The append must come before the root, which covers the new transaction too. A block hash taken
// earlier no longer holds after this call.
void AppendAndRefreshRoot(CBlock& block, CMutableTransaction&& mtx)
{
    block.vtx.push_back(MakeTransactionRef(std::move(mtx)));
    block.hashMerkleRoot = BlockMerkleRoot(block);
}

} // namespace

void GenerateAssetEntropy(uint256& entropy, const COutPoint& prevout, const uint256& contract_hash)
{
    // The outpoint enters as its 32-byte hash and its index as 4 bytes
    // little-endian, whatever the transaction format.
    unsigned char bytes[36];
    std::copy(prevout.hash.begin(), prevout.hash.end(), bytes);
    // An index of 258 becomes the bytes 02 01 00 00 on any host.
    for (int i = 0; i < 4; ++i) bytes[32 + i] = static_cast<unsigned char>(prevout.n >> (8 * i));
    const uint256 prevout_hash = Hash256(bytes);
    entropy = MerkleHashMidstate(prevout_hash, contract_hash);
}

// The zero leaf keeps the asset id apart from the token ids, whose leaves are 1 and 2.
void CalculateAsset(CAsset& asset, const uint256& entropy)
{
    asset = CAsset(MerkleHashMidstate(entropy, uint256::ZERO));
}

void CalculateReissuanceToken(CAsset& token, const uint256& entropy, bool confidential)
{
    token = CAsset(MerkleHashMidstate(entropy, confidential ? WordTwo() : WordOne()));
}

// One input can count twice: a transaction with one input issuing asset and tokens and another
// issuing only an asset gives 3.
unsigned int CountIssuances(const CTransaction& tx)
{
    unsigned int count = 0;
    for (const CTxIn& in : tx.vin) {
        if (!in.assetIssuance.nAmount.IsNull()) ++count;
        if (!in.assetIssuance.nInflationKeys.IsNull()) ++count;
    }
    return count;
}

void AddGenesisIssuance(CBlock& block, const COutPoint& prevout, const uint256& contract_hash,
                        const std::vector<std::pair<CScript, CAmount>>& destinations)
{
    uint256 entropy;
    GenerateAssetEntropy(entropy, prevout, contract_hash);
    CAsset asset;
    CalculateAsset(asset, entropy);

    // The input must declare exactly what the outputs pay: destinations of 60 and 40 give 100.
    CAmount total = 0;
    for (const auto& [script, amount] : destinations) total += amount;

    CMutableTransaction mtx;
    mtx.nVersion = 1;
    mtx.nLockTime = 0;
    CTxIn in(prevout, CScript(), CTxIn::SEQUENCE_FINAL);
    in.assetIssuance.assetBlindingNonce.SetNull();
    // This field carries the contract hash, not the derived entropy, which follows from it and the
    // prevout.
    in.assetIssuance.assetEntropy = contract_hash;
    in.assetIssuance.nAmount = CBlindableValue(total);
    mtx.vin.push_back(in);
    for (const auto& [script, amount] : destinations) {
        mtx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(amount), script);
    }
    AppendAndRefreshRoot(block, std::move(mtx));
}

void AddGenesisIssuanceWithTokens(CBlock& block, const COutPoint& prevout, const uint256& contract_hash,
                                  int64_t asset_outputs, CAmount asset_amount, int64_t token_outputs,
                                  CAmount token_amount, const CScript& script)
{
    uint256 entropy;
    GenerateAssetEntropy(entropy, prevout, contract_hash);
    CAsset asset;
    CalculateAsset(asset, entropy);
    CAsset token;
    // Must agree with the explicit amounts set below; the confidential flag would name another
    // token.
    CalculateReissuanceToken(token, entropy, /*confidential=*/false);

    CMutableTransaction mtx;
    mtx.nVersion = 1;
    mtx.nLockTime = 0;
    CTxIn in(prevout, CScript(), CTxIn::SEQUENCE_FINAL);
    in.assetIssuance.assetEntropy = contract_hash;
    in.assetIssuance.nAmount = CBlindableValue(asset_outputs * asset_amount);
    in.assetIssuance.nInflationKeys = CBlindableValue(token_outputs * token_amount);
    mtx.vin.push_back(in);
    for (int64_t i = 0; i < asset_outputs; ++i) mtx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(asset_amount), script);
    for (int64_t i = 0; i < token_outputs; ++i) mtx.vout.emplace_back(CBlindableAsset(token), CBlindableValue(token_amount), script);
    AppendAndRefreshRoot(block, std::move(mtx));
}
