// A proof-of-stake custom chain the in-process node produces on alone, for
// the staking page's tests: one configured staker whose key the node holds
// (-posproducer with its -posproducerkey), a committee of one (the node
// signs its blocks by itself), one-second slots, no parent-chain anchor,
// and free genesis coins anyone may spend (a bare OP_TRUE output) that
// fund the test's wallets. The node makes its blocks on its own clock:
// tests wait for the states they check, never for a time. A wallet takes
// the staker's key to own the blocks, and a payment from the genesis coin
// to an address of it leaves a fee for the block that confirms it.
#ifndef KORVANE_TEST_QT_STAKING_RECENT_CHAIN_H
#define KORVANE_TEST_QT_STAKING_RECENT_CHAIN_H

#include <bls/bls.h>
#include <chainparams.h>
#include <consensus/amount.h>
#include <core_io.h>
#include <key.h>
#include <key_io.h>
#include <pos_producer_keys.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <test/qt/rpc_args.h>
#include <test/qt/wallet_node.h>
#include <test/util/chain_tool.h>
#include <util/strencodings.h>

#include <univalue.h>

#include <stdexcept>
#include <string>
#include <vector>

struct ProducingChain {
    CKey key;
    /** The staker's public key as the registry writes it. */
    std::string pubkey_hex;
    /** The node's options: the chain, its staker and the producer key. */
    std::vector<std::string> options;
};

/** A staker of the chain's definition: "-staker=<key>:<weight>:<bls key>:
 *  <proof of possession>". Needs the signing context. */
inline std::string StakerOption(const CKey& key, int64_t weight)
{
    const CPubKey pubkey = key.GetPubKey();
    const SecureByteVector secret = DeriveCommitteeBlsSecret(key);
    const std::vector<unsigned char> bls_pubkey = BlsPublicKeyFromSecret(secret);
    const std::vector<unsigned char> bls_pop = BlsProvePossession(secret);
    if (bls_pubkey.empty() || bls_pop.empty()) throw std::runtime_error("cannot derive a committee key");
    return "-staker=" + ToHexString(std::span<const unsigned char>(pubkey.begin(), pubkey.size())) + ":" + std::to_string(weight) + ":" +
           ToHexString(bls_pubkey) + ":" + ToHexString(bls_pop);
}

/** A fresh staker key registered in the chain's definition with weight
 *  (base units), beside stakers of other_weights whose keys no node holds;
 *  extra options are appended. Call before the node starts: it runs the
 *  signing context for its keys and stops it again, as the node's own
 *  start-up starts it. */
inline ProducingChain MakeProducingChain(const std::string& name, int64_t weight, std::vector<std::string> extra = {},
                                         const std::vector<int64_t>& other_weights = {})
{
    ProducingChain chain;
    ECC_Start();
    chain.key.MakeNewKey(/*fCompressed=*/true);
    const CPubKey pubkey = chain.key.GetPubKey();
    chain.pubkey_hex = ToHexString(std::span<const unsigned char>(pubkey.begin(), pubkey.size()));
    chain.options = {"-chain=" + name, "-con_pos=1", "-posvrf=1", "-posbls=1", "-pospubliccommittee=1", "-poscommitteesize=1",
                     "-initialfreecoins=2100000000000000", "-posslotinterval=1", "-validateanchor=0", StakerOption(chain.key, weight),
                     "-posproducer=1", "-posproducerkey=" + EncodeSecret(chain.key), "-fallbackfee=0.0002"};
    for (const int64_t other : other_weights) {
        CKey key;
        key.MakeNewKey(/*fCompressed=*/true);
        chain.options.push_back(StakerOption(key, other));
    }
    ECC_Stop();
    chain.options.insert(chain.options.end(), extra.begin(), extra.end());
    return chain;
}

/** Pays value of the genesis block's free coin to script, leaving fee to
 *  the block's producer; the rest returns to an OP_TRUE coin. Answers the
 *  transaction's id once the node took it into its pool. */
inline std::string PayFromGenesis(WalletRegtestNode& node, const CScript& script, CAmount value, CAmount fee)
{
    const CBlock& genesis = Params().GenesisBlock();
    const CAsset asset = Params().GetConsensus().pegged_asset;
    for (const auto& tx : genesis.vtx) {
        for (size_t i = 0; i < tx->vout.size(); ++i) {
            const CTxOut& out = tx->vout[i];
            if (out.scriptPubKey != chaintool::OpTrueScript() || !out.nValue.IsExplicit()) continue;
            const CAmount amount = out.nValue.GetAmount();
            CMutableTransaction mtx;
            mtx.vin.emplace_back(COutPoint(tx->GetHash(), static_cast<uint32_t>(i)), CScript(), CTxIn::SEQUENCE_FINAL);
            mtx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(value), script);
            mtx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(amount - value - fee), chaintool::WitnessOpTrueScript());
            chaintool::AddFeeOutput(mtx, fee);
            UniValue params(UniValue::VARR);
            params.push_back(TransactionToHex(CTransaction(mtx)));
            params.push_back(0);
            return node.Rpc("sendrawtransaction", params).get_str();
        }
    }
    throw std::runtime_error("the genesis block holds no free coin");
}

/** Imports key into wallet as the pkh and wpkh descriptors of its secret,
 *  from time 0; answers importdescriptors (one result per descriptor). */
inline UniValue ImportStakerKey(WalletRegtestNode& node, const std::string& wallet, const CKey& key)
{
    const std::string wif = EncodeSecret(key);
    UniValue requests(UniValue::VARR);
    for (const char* form : {"pkh", "wpkh"}) {
        const std::string plain = std::string(form) + "(" + wif + ")";
        UniValue request(UniValue::VOBJ);
        request.pushKV("desc", plain + "#" + find_value(node.Rpc("getdescriptorinfo", Args({plain})), "checksum").get_str());
        request.pushKV("timestamp", 0);
        requests.push_back(request);
    }
    return node.WalletRpc(wallet, "importdescriptors", Args({requests}));
}

/** The output script of one of wallet's addresses. */
inline CScript AddressScript(WalletRegtestNode& node, const std::string& wallet, const std::string& address)
{
    const std::vector<unsigned char> bytes = ParseHexBytes(find_value(node.WalletRpc(wallet, "getaddressinfo", Args({address})), "scriptPubKey").get_str());
    return CScript(bytes.begin(), bytes.end());
}

#endif // KORVANE_TEST_QT_STAKING_RECENT_CHAIN_H
