// Shared pieces of the signing tests: real keys, spent outputs over explicit
// and committed amounts, a transaction spending them, and an independent
// verification of one input with the script engine.
#ifndef KORVANE_TEST_SIGNING_SIGNING_FIXTURE_H
#define KORVANE_TEST_SIGNING_SIGNING_FIXTURE_H

#include <primitives/asset.h>
#include <primitives/coin.h>
#include <primitives/transaction.h>
#include <script/interpreter.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <streams.h>
#include <test/script/test_keys.h>

#include <map>
#include <string>
#include <vector>

inline const uint256 kTestGenesis = uint256(std::vector<unsigned char>(32, 0x5a));

inline CBlindableValue ExplicitValue(CAmount amount)
{
    CBlindableValue v;
    v.SetToAmount(amount);
    return v;
}

/** A value commitment's form: 0x08 or 0x09 and 32 bytes. */
inline CBlindableValue CommittedValue(unsigned char seed)
{
    CBlindableValue v;
    v.vchCommitment.assign(33, seed);
    v.vchCommitment[0] = 0x09;
    return v;
}

inline CBlindableAsset ExplicitAsset(unsigned char seed = 0x11)
{
    CBlindableAsset a;
    a.SetToAsset(CAsset(uint256(std::vector<unsigned char>(32, seed))));
    return a;
}

inline CTxOut Output(const CScript& script, const CBlindableValue& value) { return CTxOut(ExplicitAsset(), value, script); }

/** Adds the private key and its public key to a flat provider. */
inline void AddKey(FlatSigningProvider& provider, const CKey& key)
{
    const CPubKey pub = key.GetPubKey();
    provider.keys[pub.GetID()] = key;
    provider.pubkeys[pub.GetID()] = pub;
}

/** One input per spent output (outpoint (i+1)*, 0), one explicit output. */
inline CMutableTransaction SpendingTransaction(size_t inputs, size_t outputs = 1)
{
    CMutableTransaction tx;
    for (size_t i = 0; i < inputs; ++i) {
        tx.vin.emplace_back(COutPoint(uint256(static_cast<uint8_t>(i + 1)), 0), CScript(), 0xFFFFFFFE);
    }
    for (size_t o = 0; o < outputs; ++o) tx.vout.push_back(Output(GetScriptForRawPubKey(TestPubKey(50)), ExplicitValue(1000)));
    return tx;
}

inline std::map<COutPoint, Coin> CoinsFor(const CMutableTransaction& tx, const std::vector<CTxOut>& spent)
{
    std::map<COutPoint, Coin> coins;
    for (size_t i = 0; i < spent.size(); ++i) {
        if (!spent[i].IsNull()) coins.emplace(tx.vin[i].prevout, Coin(spent[i], 1, false));
    }
    return coins;
}

/** The transaction as a peer reads it from its wire form. */
inline CTransaction ThroughWire(const CMutableTransaction& mtx)
{
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << mtx;
    CMutableTransaction back;
    ss >> back;
    return CTransaction(back);
}

/** Verifies input i of the transaction read back from its wire form, with
 *  its own precomputed data over all spent outputs. */
inline bool VerifyInput(const CMutableTransaction& mtx, size_t i, const std::vector<CTxOut>& spent, ScriptError* serror = nullptr,
                        const uint256& genesis = kTestGenesis, uint32_t flags = SIGNING_STANDARD_VERIFY_FLAGS)
{
    const CTransaction tx = ThroughWire(mtx);
    PrecomputedSighashData txdata(genesis);
    std::vector<CTxOut> outputs = spent;
    txdata.Init(tx, std::move(outputs), true);
    const TransactionSignatureChecker checker(&tx, static_cast<uint32_t>(i), spent[i].nValue, txdata, MissingDataBehavior::FAIL);
    const CWitnessStack* witness = i < tx.witness.vtxinwit.size() ? &tx.witness.vtxinwit[i].scriptWitness : nullptr;
    return VerifyScript(tx.vin[i].scriptSig, spent[i].scriptPubKey, witness, flags, checker, serror);
}

#endif // KORVANE_TEST_SIGNING_SIGNING_FIXTURE_H
