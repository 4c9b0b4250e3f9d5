// Test and benchmark helper: real key-hash witness spends. Funds outputs of
// real keys into a coins cache and signs transactions that spend them, with
// the signature hashes bound to a chosen genesis hash as block connection
// binds them.
#ifndef KORVANE_TEST_VALIDATION_P2WPKH_SPENDS_H
#define KORVANE_TEST_VALIDATION_P2WPKH_SPENDS_H

#include <coins.h>
#include <key.h>
#include <primitives/coin.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/script.h>
#include <script/sighash.h>
#include <uint256.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace p2wpkh_spends {

/** The key with a secret derived from i (never zero). */
inline CKey KeyOf(uint32_t i)
{
    unsigned char secret[32] = {};
    secret[0] = 0x5c;
    std::memcpy(secret + 28, &i, 4);
    secret[31] |= 1;
    CKey key;
    key.Set(secret, secret + 32, true);
    if (!key.IsValid()) throw std::runtime_error("invalid test key");
    return key;
}

inline std::vector<unsigned char> KeyHashOf(const CPubKey& pub)
{
    const CKeyHash id = pub.GetID();
    return std::vector<unsigned char>(id.begin(), id.end());
}

inline CScript P2WPKH(const CPubKey& pub) { return CScript() << OP_0 << KeyHashOf(pub); }

inline CTxOut Output(const CAsset& asset, CAmount value, CScript script)
{
    return CTxOut(CBlindableAsset(asset), CBlindableValue(value), std::move(script));
}

/** A funded input: where it is, what it pays and the key that may spend it. */
struct Funded {
    COutPoint outpoint;
    CTxOut out;
    CKey key;
};

/** Adds one output of key per index, at outpoints of a made-up funding
 *  transaction tagged by tag, to coins. */
inline std::vector<Funded> Fund(CCoinsViewCache& coins, const CAsset& asset, const std::vector<uint32_t>& key_indices,
                                unsigned char tag, CAmount value = 100'000)
{
    std::vector<Funded> funded;
    uint256 txid;
    txid.data()[0] = tag;
    txid.data()[31] = 0xf0;
    for (uint32_t n = 0; n < key_indices.size(); ++n) {
        Funded f{COutPoint(txid, n), Output(asset, value, CScript()), KeyOf(key_indices[n])};
        f.out.scriptPubKey = P2WPKH(f.key.GetPubKey());
        coins.InsertCoin(f.outpoint, Coin(f.out, 1, false), false);
        funded.push_back(std::move(f));
    }
    return funded;
}

/** Signs input i of mtx (spending f) with f's key, under flags, bound to
 *  genesis_hash; sets its witness to signature and key. */
inline void SignInput(CMutableTransaction& mtx, size_t i, const std::vector<Funded>& spent, const uint256& genesis_hash,
                      uint32_t flags)
{
    std::vector<CTxOut> outs;
    for (const Funded& f : spent) outs.push_back(f.out);
    PrecomputedSighashData txdata;
    txdata.Init(mtx, std::move(outs), genesis_hash);
    const CPubKey pub = spent[i].key.GetPubKey();
    CScript code;
    code << OP_DUP << OP_HASH160 << KeyHashOf(pub) << OP_EQUALVERIFY << OP_CHECKSIG;
    const uint256 hash = SignatureHash(code, mtx, unsigned(i), SIGHASH_ALL, spent[i].out.nValue, SigVersion::WITNESS_V0, flags, &txdata);
    std::vector<unsigned char> sig;
    if (!spent[i].key.Sign(hash, sig)) throw std::runtime_error("signing failed");
    sig.push_back(SIGHASH_ALL);
    if (mtx.witness.vtxinwit.size() < mtx.vin.size()) mtx.witness.vtxinwit.resize(mtx.vin.size());
    mtx.witness.vtxinwit[i].scriptWitness.stack = {sig, std::vector<unsigned char>(pub.begin(), pub.end())};
}

/** A transaction spending every funded input into one output of pay, each
 *  input signed. */
inline CMutableTransaction SignedSpend(const std::vector<Funded>& spent, const CTxOut& pay, const uint256& genesis_hash, uint32_t flags)
{
    CMutableTransaction mtx;
    for (const Funded& f : spent) mtx.vin.emplace_back(f.outpoint);
    mtx.vout.push_back(pay);
    for (size_t i = 0; i < spent.size(); ++i) SignInput(mtx, i, spent, genesis_hash, flags);
    return mtx;
}

} // namespace p2wpkh_spends

#endif // KORVANE_TEST_VALIDATION_P2WPKH_SPENDS_H
