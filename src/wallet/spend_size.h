// Sizes of signed inputs and transactions before signing: a copy is signed
// with dummy signatures of real size (71-byte ECDSA, or 72 bytes where the
// signer is unknown or asks for the maximum; 64-byte Schnorr) and measured.
// Inputs whose signed weight the caller fixed are padded to it instead. The
// virtual size is discounted for confidential outputs when the chain creates
// discounted confidential transactions.
#ifndef KORVANE_WALLET_SPEND_SIZE_H
#define KORVANE_WALLET_SPEND_SIZE_H

#include <primitives/transaction.h>
#include <script/signingprovider.h>

#include <cstdint>
#include <vector>

struct SignatureData;

namespace wallet {

class CCoinControl;
class CWallet;
class CWalletTx;

/** Virtual size and weight after dummy signing; both -1 when the
 *  transaction cannot be signed. */
struct SignedTxSize {
    int64_t vsize{-1};
    int64_t weight{-1};
};

/** Dummy-signs input n for spent with provider (the maximum creator with
 *  use_max_sig); false when the script cannot be satisfied. */
bool SignInputWithDummySignature(const SigningProvider& provider, CMutableTransaction& tx, unsigned int n, const CTxOut& spent,
                                 bool use_max_sig);

/** Dummy-signs every input (spent[i] is input i's previous output), or pads
 *  it to the coin control's weight for its outpoint; false when any input
 *  could not be signed or padded. */
bool SignWithDummySignatures(const CWallet& wallet, CMutableTransaction& tx, const std::vector<CTxOut>& spent,
                             const CCoinControl* coin_control);

/** Pushes zero-filled witness items onto input n (empty script sig and
 *  witness required) so that its weight becomes target_weight exactly;
 *  false, unchanged, when it already weighs more. */
bool PadInputWitnessToWeight(CMutableTransaction& tx, unsigned int n, int64_t target_weight);

/** 3 x input n without witness + input n with witness + its script-witness
 *  stack serialized. */
int64_t GetTransactionInputWeight(const CTransaction& tx, unsigned int n);

/** The signed size from the given spent outputs (one per input). */
SignedTxSize EstimateSignedTxSize(const CTransaction& tx, const CWallet& wallet, const std::vector<CTxOut>& spent,
                                  const CCoinControl* coin_control = nullptr);
/** The spent outputs from the wallet, else the coin control's external
 *  outputs; {-1, -1} when one is found in neither. */
SignedTxSize EstimateSignedTxSize(const CTransaction& tx, const CWallet& wallet, const CCoinControl* coin_control = nullptr);

/** Virtual bytes of one signed input spending spent; -1 without a provider
 *  or when it cannot be signed. */
int EstimateSignedInputSize(const CTxOut& spent, const SigningProvider* provider, bool use_max_sig);
/** The virtual size EstimateSignedInputSize measures for an input carrying
 *  sigdata's satisfaction. */
int SignedInputSize(const SignatureData& sigdata);
int EstimateSignedInputSize(const CTxOut& spent, const CWallet& wallet, bool use_max_sig);
int EstimateSignedInputSize(const CWallet& wallet, const CWalletTx& wtx, unsigned int n, bool use_max_sig);

/** Whether the wallet's solving provider for script solves it
 *  (CanSolveScript); false when the wallet has none. */
bool WalletCanSolveScript(const CWallet& wallet, const CScript& script);

} // namespace wallet

#endif // KORVANE_WALLET_SPEND_SIZE_H
