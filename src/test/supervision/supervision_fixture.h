// Shared pieces of the supervision tests: real BIP340 keys, supervised
// issuances and records signed with them, explicit outputs of every script
// kind a freeze must tell apart, and the input checks run with the
// supervision rules installed over the process registry, at a chosen
// activation height, in the confidential chain layout.
#ifndef KORVANE_TEST_SUPERVISION_SUPERVISION_FIXTURE_H
#define KORVANE_TEST_SUPERVISION_SUPERVISION_FIXTURE_H

#include <chainparams.h>
#include <chainparams_globals.h>
#include <coins.h>
#include <crypto/ripemd160.h>
#include <crypto/sha256.h>
#include <consensus/tx_inputs.h>
#include <hash.h>
#include <issuance.h>
#include <key.h>
#include <logging.h>
#include <pubkey.h>
#include <supervision.h>
#include <supervision_registry.h>
#include <supervision_rules.h>
#include <supervision_submit.h>
#include <test/primitives/mode_guard.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace supervision_test {

/** The signing and verification contexts, started once per process. */
inline void EnsureEcc()
{
    static const std::unique_ptr<ECCVerifyHandle> handle = [] {
        ECC_Start();
        return std::make_unique<ECCVerifyHandle>();
    }();
    (void)handle;
}

/** A key from a fixed secret, so every run signs the same way. */
inline CKey KeyOf(uint32_t seed)
{
    unsigned char secret[32] = {0};
    secret[0] = 0x5a;
    for (int i = 0; i < 4; ++i) secret[28 + i] = uint8_t(seed >> (24 - 8 * i));
    CKey key;
    key.Set(std::begin(secret), std::end(secret), true);
    if (!key.IsValid()) throw std::runtime_error("bad test key");
    return key;
}

inline CSchnorrPubKey XOnly(const CKey& key)
{
    const CPubKey pub = key.GetPubKey();
    return CSchnorrPubKey(std::span<const unsigned char>(pub.begin() + 1, 32));
}

inline uint256 Bytes32(const CSchnorrPubKey& key) { return uint256(std::vector<unsigned char>(key.begin(), key.end())); }

inline std::vector<unsigned char> Sign(const CKey& key, const uint256& hash)
{
    std::vector<unsigned char> sig(64);
    if (!key.SignSchnorr(hash, sig, nullptr, uint256::ONE)) throw std::runtime_error("signing failed");
    return sig;
}

inline CTxOut Out(const CAsset& asset, CAmount value, const CScript& script)
{
    CTxOut out;
    out.nAsset.SetToAsset(asset);
    out.nValue.SetToAmount(value);
    out.scriptPubKey = script;
    return out;
}

/** A 33-byte value or asset commitment's shape, enough for the rules that
 *  refuse blinded amounts before any proof is read. */
inline std::vector<unsigned char> FakeCommitment(unsigned char prefix)
{
    std::vector<unsigned char> out(33, 0x42);
    out[0] = prefix;
    return out;
}

template <typename T> std::vector<unsigned char> Vec(const T& bytes) { return std::vector<unsigned char>(bytes.begin(), bytes.end()); }

inline std::vector<unsigned char> Hash160Of(const CScript& script)
{
    unsigned char sha[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(script.data(), script.size()).Finalize(sha);
    std::vector<unsigned char> out(20);
    CRIPEMD160().Write(sha, sizeof(sha)).Finalize(out.data());
    return out;
}

// Scripts of the kinds a freeze tells apart.
inline CScript WitnessKeyHash(const CKey& key) { return CScript() << OP_0 << Vec(key.GetPubKey().GetID()); }
inline CScript KeyHash(const CKey& key)
{
    return CScript() << OP_DUP << OP_HASH160 << Vec(key.GetPubKey().GetID()) << OP_EQUALVERIFY << OP_CHECKSIG;
}
inline CScript BareKey(const CKey& key) { return CScript() << Vec(key.GetPubKey()) << OP_CHECKSIG; }
inline CScript Taproot(const CKey& key) { return CScript() << OP_1 << Vec(XOnly(key)); }
inline CScript TwoOfThree(const CKey& a, const CKey& b, const CKey& c)
{
    return CScript() << OP_2 << Vec(a.GetPubKey()) << Vec(b.GetPubKey()) << Vec(c.GetPubKey()) << OP_3
                     << OP_CHECKMULTISIG;
}
inline CScript WrappedKeyHashRedeem(const CKey& key) { return WitnessKeyHash(key); }
inline CScript ScriptHashOf(const CScript& redeem)
{
    return CScript() << OP_HASH160 << Hash160Of(redeem) << OP_EQUAL;
}
inline CScript WitnessScriptHashOf(const CScript& witness_script)
{
    uint256 h;
    CSHA256().Write(witness_script.data(), witness_script.size()).Finalize(h.begin());
    return CScript() << OP_0 << Vec(h);
}

/** An asset's two supervising keys and the policy over them. */
struct Supervisor {
    CKey operational, recovery;
    uint16_t bits{SUPERVISION_FEATURE_PAUSE};
    SupervisionPolicy Policy() const { return SupervisionPolicy{1, bits, XOnly(operational), XOnly(recovery)}; }
};

/** A supervised issuance spending funding (a coin of fee_asset worth
 *  funding_value): amount of the new asset to owner, one token, the
 *  declaration, the change and a fee of 1. */
struct Issuance {
    CMutableTransaction mtx;
    CAsset asset, token;
    uint256 entropy;
};

inline Issuance MakeIssuance(const COutPoint& funding, CAmount funding_value, const CAsset& fee_asset, const SupervisionPolicy& policy,
                             const CScript& owner, CAmount amount = 1000, const uint256& contract = uint256::ONE)
{
    Issuance is;
    CTxIn in(funding);
    in.assetIssuance.assetEntropy = contract;
    in.assetIssuance.nAmount.SetToAmount(amount);
    in.assetIssuance.nInflationKeys.SetToAmount(1);
    is.mtx.vin.push_back(in);
    is.entropy = ComputeSupervisedAssetEntropy(funding, contract, policy);
    CalculateAsset(is.asset, is.entropy);
    CalculateReissuanceToken(is.token, is.entropy, false);
    is.mtx.vout.push_back(Out(is.asset, amount, owner));
    is.mtx.vout.push_back(Out(is.token, 1, owner));
    is.mtx.vout.push_back(Out(is.asset, 0, MakeSupervisionPolicyScript(is.asset, policy)));
    is.mtx.vout.push_back(Out(fee_asset, funding_value - 1, owner));
    is.mtx.vout.push_back(Out(fee_asset, 1, CScript()));
    return is;
}

/** A record signed by key for a transaction whose first input is first_input. */
inline SupervisionRecord SignedRecord(uint8_t kind, const CAsset& asset, const uint256& target, const uint256& replaced, const CKey& key,
                                      const COutPoint& first_input)
{
    SupervisionRecord r;
    r.kind = kind;
    r.asset = asset;
    r.target = target;
    if (kind != SUPERVISION_FREEZE) r.replaced_key = replaced;
    r.signature = Sign(key, SupervisionRecordHash(r, first_input));
    return r;
}

inline CTxOut RecordOutput(const SupervisionRecord& record) { return Out(record.asset, 0, MakeSupervisionRecordScript(record)); }

/** A transaction spending a fee-asset coin into change and a fee of 1,
 *  carrying the given records (signed over that coin). */
inline CMutableTransaction MakeRecordTx(const COutPoint& funding, CAmount funding_value, const CAsset& fee_asset,
                                        const std::vector<SupervisionRecord>& records, const CScript& change)
{
    CMutableTransaction mtx;
    mtx.vin.emplace_back(funding);
    for (const auto& r : records) mtx.vout.push_back(RecordOutput(r));
    mtx.vout.push_back(Out(fee_asset, funding_value - 1, change));
    mtx.vout.push_back(Out(fee_asset, 1, CScript()));
    return mtx;
}

/** The unfreeze scriptSig for spending the freeze record at outpoint. */
inline CScript UnfreezeScriptSig(const CKey& operational, const COutPoint& outpoint, const SupervisionRecord& record)
{
    return CScript() << Sign(operational, SupervisionUnfreezeHash(outpoint, record.asset, record.target));
}

/** Confidential layout, regtest, the rules installed, activation at
 *  `activation`, and an empty process registry and queue; all restored. */
class SupervisionEnv
{
    ModeGuard m_mode{true};
    int m_height = g_supervised_assets_height;

public:
    explicit SupervisionEnv(int activation = 1)
    {
        EnsureEcc();
        SelectParams("regtest");
        g_con_quillonmode = true;
        g_supervised_assets_height = activation;
        InstallSupervisionRules();
        GetSupervisionRegistry().Clear();
        GetPrivateSubmissionQueue().Clear();
    }
    ~SupervisionEnv()
    {
        GetSupervisionRegistry().Clear();
        GetPrivateSubmissionQueue().Clear();
        g_supervised_assets_height = m_height;
    }
    SupervisionEnv(const SupervisionEnv&) = delete;
    SupervisionEnv& operator=(const SupervisionEnv&) = delete;
};

/** Runs the input checks; "" when they pass, else "reason: message". */
inline std::string InputCheck(const CTransaction& tx, const CCoinsViewCache& view, int spend_height)
{
    TxValidationState state;
    AssetAmountMap fees;
    std::set<PeginKey> pegins;
    if (Consensus::CheckTxInputs(tx, state, view, spend_height, fees, pegins, nullptr, false, true, {})) return "";
    return state.GetRejectReason() + ": " + state.GetDebugMessage();
}

/** Whether the buffered log holds a line containing text. */
inline bool Logged(const std::string& text)
{
    return TestLog().Has(text);
}

} // namespace supervision_test

#endif // KORVANE_TEST_SUPERVISION_SUPERVISION_FIXTURE_H
