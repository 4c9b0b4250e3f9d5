#include <wallet/spend_size.h>

#include <chainparams.h>
#include <consensus/tx_check.h>
#include <policy/discount.h>
#include <policy/policy.h>
#include <script/sign.h>
#include <serialize.h>
#include <wallet/coincontrol.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/transaction.h>
#include <wallet/wallet.h>

#include <cassert>
#include <memory>

namespace wallet {

namespace {

/** Placeholders with a 33-byte R (72-byte ECDSA signatures): the largest a
 *  signer may produce, for inputs whose signer is not the wallet. */
const DummySignatureCreator DUMMY_MAXIMUM_SIGNATURE_CREATOR(33, 32);

/** Bytes of the compact-size prefix of a length. */
int64_t CompactSizeLength(uint64_t n)
{
    if (n < 253) return 1;
    if (n <= 0xffff) return 3;
    if (n <= 0xffffffff) return 5;
    return 9;
}

} // namespace

bool SignInputWithDummySignature(const SigningProvider& provider, CMutableTransaction& tx, unsigned int n, const CTxOut& spent,
                                 bool use_max_sig)
{
    const BaseSignatureCreator& creator = use_max_sig ? static_cast<const BaseSignatureCreator&>(DUMMY_MAXIMUM_SIGNATURE_CREATOR)
                                                      : static_cast<const BaseSignatureCreator&>(g_dummy_creator);
    SignatureData sigdata;
    if (!ProduceScriptSignature(provider, creator, spent.scriptPubKey, sigdata, 0)) return false;
    ApplySignatureDataToInput(tx, n, sigdata);
    return true;
}

bool SignWithDummySignatures(const CWallet& wallet, CMutableTransaction& tx, const std::vector<CTxOut>& spent,
                             const CCoinControl* coin_control)
{
    if (spent.size() != tx.vin.size()) return false;
    for (unsigned int i = 0; i < spent.size(); ++i) {
        const COutPoint& prevout = tx.vin[i].prevout;
        if (coin_control && coin_control->m_input_weights.count(prevout)) {
            // The caller fixed this input's signed weight.
            if (!PadInputWitnessToWeight(tx, i, coin_control->InputWeightOf(prevout))) return false;
            continue;
        }
        const bool use_max_sig = coin_control && (coin_control->m_allow_watch_only || coin_control->m_external_outputs.count(prevout));
        const std::unique_ptr<SigningProvider> provider = wallet.GetSolvingProvider(spent[i].scriptPubKey);
        if (provider && SignInputWithDummySignature(*provider, tx, i, spent[i], use_max_sig)) continue;
        if (!coin_control || !SignInputWithDummySignature(coin_control->m_external_provider, tx, i, spent[i], use_max_sig)) return false;
    }
    return true;
}

int64_t GetTransactionInputWeight(const CTransaction& tx, unsigned int n)
{
    assert(tx.witness.vtxinwit.size() > n);
    assert(tx.witness.vtxinwit[n].vchIssuanceAmountRangeproof.empty());
    assert(tx.witness.vtxinwit[n].vchInflationKeysRangeproof.empty());
    const int64_t stripped = int64_t(GetSerializeSize(tx.vin[n], NET_PROTOCOL_VERSION | VERSION_NO_WITNESS));
    const int64_t full = int64_t(GetSerializeSize(tx.vin[n], NET_PROTOCOL_VERSION));
    const int64_t stack = int64_t(GetSerializeSize(tx.witness.vtxinwit[n].scriptWitness.stack, NET_PROTOCOL_VERSION));
    return stripped * (WITNESS_SCALE_FACTOR - 1) + full + stack;
}

bool PadInputWitnessToWeight(CMutableTransaction& tx, unsigned int n, int64_t target_weight)
{
    assert(tx.vin[n].scriptSig.empty());
    if (tx.witness.vtxinwit.size() < tx.vin.size()) tx.witness.vtxinwit.resize(tx.vin.size());
    assert(tx.witness.vtxinwit[n].scriptWitness.IsNull());

    const int64_t weight = GetTransactionInputWeight(CTransaction(tx), n);
    if (weight > target_weight) return false;
    if (weight == target_weight) return true;

    // Each item adds its length prefix and its bytes; the item count of a
    // stack of one or two items stays one byte. Just above a prefix-length
    // threshold one item cannot hit the weight exactly, so two are pushed.
    const int64_t add = target_weight - weight;
    std::vector<std::vector<unsigned char>>& stack = tx.witness.vtxinwit[n].scriptWitness.stack;
    if ((add >= 253 && add <= 262) || (add >= 65536 && add <= 65545)) {
        const int64_t third = add / 3;
        const int64_t prefix = add <= 758 ? 1 : 3;
        stack.emplace_back(static_cast<size_t>(third - prefix), 0);
        stack.emplace_back(static_cast<size_t>((add - third) - prefix), 0);
    } else {
        stack.emplace_back(static_cast<size_t>(add - CompactSizeLength(static_cast<uint64_t>(add))), 0);
    }
    assert(GetTransactionInputWeight(CTransaction(tx), n) == target_weight);
    return true;
}

SignedTxSize EstimateSignedTxSize(const CTransaction& tx, const CWallet& wallet, const std::vector<CTxOut>& spent,
                                  const CCoinControl* coin_control)
{
    CMutableTransaction signed_tx(tx);
    if (!SignWithDummySignatures(wallet, signed_tx, spent, coin_control)) return {};
    const CTransaction measured(signed_tx);
    SignedTxSize size;
    size.weight = GetTransactionWeight(measured);
    size.vsize = Params().GetCreateDiscountCT() ? DiscountedVirtualSize(measured, 0, 0) : GetVirtualTransactionSize(measured, 0, 0);
    return size;
}

SignedTxSize EstimateSignedTxSize(const CTransaction& tx, const CWallet& wallet, const CCoinControl* coin_control)
{
    std::vector<CTxOut> spent;
    spent.reserve(tx.vin.size());
    for (const CTxIn& input : tx.vin) {
        if (const CWalletTx* wtx = wallet.GetWalletTx(input.prevout.hash)) {
            assert(input.prevout.n < wtx->tx->vout.size());
            spent.push_back(wtx->tx->vout[input.prevout.n]);
            continue;
        }
        if (!coin_control) return {};
        const std::optional<CTxOut> external = coin_control->FindExternalOutput(input.prevout);
        if (!external) return {};
        spent.push_back(*external);
    }
    return EstimateSignedTxSize(tx, wallet, spent, coin_control);
}

int SignedInputSize(const SignatureData& sigdata)
{
    CMutableTransaction tx;
    tx.vin.emplace_back(CTxIn(COutPoint(), CScript(), CTxIn::SEQUENCE_FINAL));
    ApplySignatureDataToInput(tx, 0, sigdata);
    return static_cast<int>(GetVirtualInputSize(CTransaction(tx), 0, 0, 0));
}

int EstimateSignedInputSize(const CTxOut& spent, const SigningProvider* provider, bool use_max_sig)
{
    if (!provider) return -1;
    CMutableTransaction tx;
    tx.vin.emplace_back(CTxIn(COutPoint(), CScript(), CTxIn::SEQUENCE_FINAL));
    if (!SignInputWithDummySignature(*provider, tx, 0, spent, use_max_sig)) return -1;
    return static_cast<int>(GetVirtualInputSize(CTransaction(tx), 0, 0, 0));
}

int EstimateSignedInputSize(const CTxOut& spent, const CWallet& wallet, bool use_max_sig)
{
    if (wallet.ScriptIndexCoversManagers()) {
        // The provider the wallet would hand out is the first holder's, and
        // the holder keeps the size of each of its scripts once estimated.
        int32_t index = -1;
        const DescriptorScriptPubKeyMan* spk_man = wallet.m_script_owners.First(spent.scriptPubKey, &index);
        return spk_man ? spk_man->SignedInputSizeAt(index, spent, use_max_sig) : -1;
    }
    const std::unique_ptr<SigningProvider> provider = wallet.GetSolvingProvider(spent.scriptPubKey);
    return EstimateSignedInputSize(spent, provider.get(), use_max_sig);
}

bool WalletCanSolveScript(const CWallet& wallet, const CScript& script)
{
    if (wallet.ScriptIndexCoversManagers()) {
        int32_t index = -1;
        const DescriptorScriptPubKeyMan* spk_man = wallet.m_script_owners.First(script, &index);
        return spk_man && spk_man->CanSolveAt(index, script);
    }
    const std::unique_ptr<SigningProvider> provider = wallet.GetSolvingProvider(script);
    return provider && CanSolveScript(*provider, script);
}

int EstimateSignedInputSize(const CWallet& wallet, const CWalletTx& wtx, unsigned int n, bool use_max_sig)
{
    return EstimateSignedInputSize(wtx.tx->vout.at(n), wallet, use_max_sig);
}

} // namespace wallet
