// A 2-in/2-out transaction of the pegged asset before blinding, with the
// input blinding data BlindTransaction needs: two inputs of 50,000, outputs
// of 60,000 and 39,000 to fresh pay-to-pubkey keys, and a 1,000 fee output.
#ifndef KORVANE_BENCH_CONFIDENTIAL_TX_H
#define KORVANE_BENCH_CONFIDENTIAL_TX_H

#include <chainparams.h>
#include <key.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <random.h>

#include <vector>

struct Unblinded2x2 {
    CMutableTransaction tx;
    std::vector<uint256> in_vbf, in_abf;
    std::vector<CAsset> in_assets;
    std::vector<CAmount> in_amounts;
    std::vector<CPubKey> out_keys; //!< the two recipients' blinding keys
};

inline CScript PayToPubkeyScript(const CPubKey& pub)
{
    CScript script;
    script << std::vector<unsigned char>(pub.begin(), pub.end()) << OP_CHECKSIG;
    return script;
}

inline Unblinded2x2 MakeUnblinded2x2()
{
    const CAsset asset = Params().GetConsensus().pegged_asset;
    Unblinded2x2 out;
    for (int i = 0; i < 2; ++i) {
        CTxIn in;
        in.prevout = COutPoint(GetRandHash(), uint32_t(i));
        out.tx.vin.push_back(in);
        out.in_vbf.push_back(GetRandHash());
        out.in_abf.push_back(GetRandHash());
        out.in_assets.push_back(asset);
        out.in_amounts.push_back(50000);
    }
    for (const CAmount amount : {60000, 39000}) {
        CTxOut txout;
        txout.nValue.SetToAmount(amount);
        txout.nAsset.SetToAsset(asset);
        CKey recipient;
        recipient.MakeNewKey(true);
        txout.scriptPubKey = PayToPubkeyScript(recipient.GetPubKey());
        out.tx.vout.push_back(txout);
        out.out_keys.push_back(recipient.GetPubKey());
    }
    CTxOut fee;
    fee.nValue.SetToAmount(1000);
    fee.nAsset.SetToAsset(asset);
    out.tx.vout.push_back(fee);
    return out;
}

#endif // KORVANE_BENCH_CONFIDENTIAL_TX_H
