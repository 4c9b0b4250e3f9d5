// The wallet model's ways to speed up or change an unconfirmed transaction:
// fee bump, replacement by a new payment, and a child that pays for its
// parent; each a preview that only drafts and an action that asks, unlocks
// and hands the new transaction to the wallet.
#include <qt/walletmodel.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <interfaces/node.h>
#include <policy/policy.h>
#include <pos/policy_asset.h>
#include <primitives/chainmode.h>
#include <psbt.h>
#include <qt/assetamounts.h>
#include <qt/chaintexts.h>
#include <qt/guiutil.h>
#include <qt/guiutil_window.h>
#include <qt/optionsmodel.h>
#include <qt/sendconfirmationdialog.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <serialize.h>
#include <streams.h>
#include <util/strencodings.h>
#include <wallet/blind_plan.h>
#include <wallet/coincontrol.h>
#include <wallet/spend_request.h>

#include <QMessageBox>

#include <optional>

namespace {

/** The fee asset set on the options only when any-asset fees are on and the
 *  choice names an asset other than the reference. */
void ApplyFeeAssetOverride(wallet::CCoinControl& coin_control, const CAsset& requested, const CAsset& reference)
{
    // Left unset, the fee asset stays the reference, which differs by caller: a bump passes the
    // asset the old transaction paid in, a replacement or child passes the policy asset. With
    // reference A, a request for A or for no asset changes nothing, while a request for B sets B.
    if (g_con_any_asset_fees && !requested.IsNull() && requested != reference) coin_control.m_fee_asset = requested;
}

// Falls back to the policy asset when the wallet does not hold the transaction, so callers always
// get an asset to compare with.
CAsset OldFeeAsset(interfaces::Wallet& wallet, const uint256& txid)
{
    const SharedTransaction tx = wallet.getTx(txid);
    return tx ? FeeAssetOfTransaction(*tx, g_policy_asset) : g_policy_asset;
}

// Only the first error is shown. An empty list gives an empty string rather than touching front(),
// so a caller wanting a text of its own tests the list first, as previewFeeIncrease does.
QString FirstError(const std::vector<bilingual_str>& errors)
{
    return errors.empty() ? QString() : QString::fromStdString(errors.front().translated);
}

void Critical(const QString& title, const QString& text)
{
    QMessageBox::critical(nullptr, title, text);
}

// Does not check the decoded address, so callers run validateAddress first. The blinding key comes
// from the address itself, and subtract_fee takes the fee out of amount instead of adding it on
// top.
wallet::WalletRecipient MakeRecipient(const QString& address, CAmount amount, const CAsset& asset, bool subtract_fee)
{
    const CTxDestination dest = DecodeDestination(address.toStdString());
    wallet::WalletRecipient recipient;
    recipient.script = GetScriptForDestination(dest);
    recipient.amount = amount;
    recipient.asset = asset;
    recipient.blinding_pubkey = GetDestinationBlindingKey(dest);
    recipient.subtract_fee = subtract_fee;
    return recipient;
}

// Preselects each input of the old transaction, so the new one conflicts with it and the two
// cannot both confirm. Without a shared input this would be a second payment, not a replacement.
wallet::CCoinControl ReplacementCoinControl(const CTransaction& old_tx, const CAsset& fee_asset, const CFeeRate& rate)
{
    wallet::CCoinControl coin_control;
    for (const CTxIn& in : old_tx.vin) coin_control.SelectOutpoint(in.prevout);
    // The old inputs may not cover the new amount plus a higher fee, or may not hold the fee
    // asset, so the wallet may add more.
    coin_control.m_allow_other_inputs = true;
    coin_control.m_signal_rbf = true;
    coin_control.m_feerate = rate;
    coin_control.m_override_fee_rate = true;
    // Added inputs must be confirmed. This keeps the old transaction's own change out of the
    // selection, an output that would vanish with the replacement, and fits the replacement rule
    // against new unconfirmed inputs.
    coin_control.m_min_depth = 1;
    ApplyFeeAssetOverride(coin_control, fee_asset, g_policy_asset);
    return coin_control;
}

// Preselects the one parent output to spend and lets the wallet add inputs, for instance when the
// fee is paid in an asset that output does not hold. No minimum depth is set here, since the
// parent is unconfirmed by nature.
wallet::CCoinControl ChildCoinControl(const uint256& txid, uint32_t index, const CAsset& fee_asset, const CFeeRate& rate)
{
    wallet::CCoinControl coin_control;
    coin_control.SelectOutpoint(COutPoint(txid, index));
    coin_control.m_allow_other_inputs = true;
    // An output of an unconfirmed transaction received from someone else counts as unsafe, and a
    // child has to be able to spend exactly such an output.
    coin_control.m_include_unsafe_inputs = true;
    coin_control.m_signal_rbf = true;
    coin_control.m_feerate = rate;
    coin_control.m_override_fee_rate = true;
    ApplyFeeAssetOverride(coin_control, fee_asset, g_policy_asset);
    return coin_control;
}

/** Blinding details only where the chain blinds: a record given on an
 *  explicit chain makes the wallet's creation fail. */
wallet::BlindDetails* BlindingFor(wallet::BlindDetails& blind)
{
    return g_con_quillonmode ? &blind : nullptr;
}

// The macro only marks the text for translation in the WalletModel context; the lookup happens
// where a member passes it to tr(), so the context must stay the class name.
const char* const NO_KEYS_TEXT = QT_TRANSLATE_NOOP("WalletModel", "This wallet holds no private keys, so it cannot sign the new transaction.");

/** The virtual size a draft will have once signed: a draft the wallet
 *  could not sign (locked, or without keys) is sized as the wallet sizes a
 *  transaction before signing, by dummy signatures of real size. */
int64_t SignedVirtualSize(interfaces::Wallet& wallet, const CTransaction& tx, bool signed_already)
{
    // The zero sigop arguments leave the size to the transaction's weight alone.
    const int64_t as_is = GetVirtualTransactionSize(tx, 0, 0);
    if (signed_already) return as_is;
    const int64_t estimate = wallet.estimateSignedVirtualSize(tx);
    // An estimate of zero or less counts as no estimate, and the unsigned size is given instead.
    // With an unsigned size of 110, an estimate of 141 gives 141 and an estimate of -1 gives 110.
    return estimate > 0 ? estimate : as_is;
}

/** The virtual size of a draft paying recipient under coin_control, signed
 *  when the wallet can sign now (blinded on a blinding chain), otherwise
 *  drafted unsigned and sized for its signatures; false with the wallet's
 *  text in error when no draft could be made. */
bool DraftVirtualSize(interfaces::Wallet& wallet, const wallet::WalletRecipient& recipient, const wallet::CCoinControl& coin_control,
                      int64_t& virtual_size, QString& error)
{
    wallet::BlindDetails blind;
    int change_pos = -1;
    CAmount fee = 0;
    bilingual_str create_error;
    // A preview never asks for the passphrase: a locked wallet gets an unsigned draft instead. The
    // same flag goes to SignedVirtualSize below, so the signatures are neither left out nor
    // estimated on top of real ones.
    const bool sign = !wallet.privateKeysDisabled() && !wallet.isLocked();
    // The draft is measured and then dropped, never committed. The change position and fee are
    // filled in only because the call needs somewhere to put them.
    const SharedTransaction tx =
        wallet.createTransaction({recipient}, coin_control, sign, change_pos, fee, g_con_quillonmode ? &blind : nullptr, create_error);
    if (!tx) {
        error = QString::fromStdString(create_error.translated);
        return false;
    }
    virtual_size = SignedVirtualSize(wallet, *tx, sign);
    return true;
}


} // namespace

// Looks at the transaction alone, not at keys: a wallet without private keys can get true here
// while speedUpRefusal still gives a reason.
bool WalletModel::canSpeedUp(const uint256& txid) { return childRefusal(txid).isEmpty(); }

QString WalletModel::speedUpRefusal(const uint256& txid)
{
    // A wallet without keys could only commit an unsigned child.
    return m_wallet->privateKeysDisabled() ? tr(NO_KEYS_TEXT) : childRefusal(txid);
}

// The first reason that applies is the one returned, so the order of the checks decides which text
// the user sees. An empty string is the success result.
QString WalletModel::childRefusal(const uint256& txid)
{
    interfaces::WalletTxStatus status;
    interfaces::WalletOrderForm order_form;
    bool in_mempool = false;
    int num_blocks = 0;
    const interfaces::WalletTxSummary record = m_wallet->getWalletTxDetails(txid, status, order_form, in_mempool, num_blocks);
    if (!record.tx) return tr("This wallet does not hold the transaction.");
    // Tested before depth and pool: an abandoned transaction has depth 0 and is not in the pool,
    // so it would otherwise get the pool text and the user would not learn that its coins are
    // free.
    if (status.is_abandoned) return tr("This transaction has been abandoned; the coins it was spending are already free to spend again.");
    // Not only confirmed transactions end here: a negative depth means that a conflicting
    // transaction was confirmed.
    if (status.depth_in_main_chain != 0) return tr("This transaction is no longer unconfirmed.");
    if (!in_mempool) {
        return tr("This node's pool does not hold the transaction (never taken in, or dropped), so a child spending it could not be "
                  "relayed either.");
    }
    // The outputs the child-pays dialog offers: the wallet's own, unspent,
    // of an amount and an asset the wallet knows.
    bool any_own = false;
    // The wallet's per-output lists run parallel to vout. Bounding by both sizes keeps the index
    // valid should one be shorter.
    for (size_t i = 0; i < record.txout_is_mine.size() && i < record.tx->vout.size(); ++i) {
        if (!record.txout_is_mine[i]) continue;
        if (i >= record.txout_amounts.size() || record.txout_amounts[i] < 1 || !AssetOfWalletOutput(record, i)) continue;
        any_own = true;
        // One spendable output is enough and ends the search. If output 0 is foreign, 1 is ours
        // but spent and 2 is ours and unspent, 0 is skipped, 1 only sets any_own, and 2 returns
        // the empty string.
        for (const interfaces::WalletTxOut& out : m_wallet->getCoins({COutPoint(txid, static_cast<uint32_t>(i))})) {
            if (!out.is_spent) return QString();
        }
    }
    return any_own ? tr("Every output of it this wallet holds is spent already (by a child, perhaps), so no new child can spend one.")
                   : tr("None of its outputs belongs to this wallet, so this wallet has nothing a child could spend.");
}

// Neither signs, unlocks nor commits, so it can run on a locked wallet. virtual_size is written
// only on success, and error only on failure.
bool WalletModel::previewFeeIncrease(const uint256& txid, const CAsset& fee_asset, const CFeeRate& fee_rate, int64_t& virtual_size,
                                     CAmount& new_fee, QString& error)
{
    wallet::CCoinControl coin_control;
    coin_control.m_signal_rbf = true;
    // The reference is what the old transaction paid in, not the policy asset. If it paid in X and
    // the user picks the policy asset, that is a real change and must be set; compared with the
    // policy asset it would be ignored.
    ApplyFeeAssetOverride(coin_control, fee_asset, OldFeeAsset(*m_wallet, txid));
    coin_control.m_feerate = fee_rate;
    std::vector<bilingual_str> errors;
    CAmount old_fee = 0;
    CMutableTransaction mtx;
    if (!m_wallet->createBumpTransaction(txid, coin_control, errors, old_fee, new_fee, mtx)) {
        error = errors.empty() ? tr("the wallet refused it") : FirstError(errors);
        return false;
    }
    // The draft is not signed yet: sized for its signatures, as the wallet
    // sized its fee.
    virtual_size = SignedVirtualSize(*m_wallet, CTransaction(mtx), false);
    return true;
}

// Runs in a fixed order: draft, ask, unlock, then export or sign and commit. Drafting first lets
// the dialog show the real fees, and the very draft the user agreed to is the one signed. The PSBT
// path returns true without setting new_txid, since nothing was committed.
bool WalletModel::increaseFee(const uint256& txid, const FeeChoice& choice, uint256& new_txid)
{
    wallet::CCoinControl coin_control;
    coin_control.m_signal_rbf = true;
    const CAsset old_fee_asset = OldFeeAsset(*m_wallet, txid);
    ApplyFeeAssetOverride(coin_control, choice.fee_asset, old_fee_asset);
    // Mirrors what the override decided, so the dialog names the asset the new fee is really paid
    // in.
    const CAsset new_fee_asset = coin_control.m_fee_asset.value_or(old_fee_asset);
    coin_control.m_feerate = choice.fee_rate;

    std::vector<bilingual_str> errors;
    CAmount old_fee = 0;
    CAmount new_fee = 0;
    CMutableTransaction mtx;
    if (!m_wallet->createBumpTransaction(txid, coin_control, errors, old_fee, new_fee, mtx)) {
        Critical(tr("Increase fee error"), tr("Increasing transaction fee failed") + "<br />(" + FirstError(errors) + ")");
        return false;
    }

    // Asset names come from outside (the registry): escaped in the HTML.
    const int unit = m_options_model ? m_options_model->displayUnit() : 0;
    auto amount = [unit](const CAsset& asset, CAmount value) {
        return GUIUtil::EscapeHtml(GUIUtil::FormatAssetAmount(asset, value, unit, RudezuUnits::Standard, true));
    };
    QString question = tr("Do you want to increase the fee?") + "<br />" + "<table style=\"text-align: left;\">";
    question += "<tr><td>" + tr("Current fee:") + "</td><td>" + amount(old_fee_asset, old_fee) + "</td></tr>";
    // A difference makes sense only within one asset: fees of 1000 and 1500 in the same asset show
    // an increase of 500. Across assets only the current and new fees are shown.
    if (new_fee_asset == old_fee_asset) {
        question += "<tr><td>" + tr("Increase:") + "</td><td>" + amount(new_fee_asset, new_fee - old_fee) + "</td></tr>";
    }
    question += "<tr><td>" + tr("New fee:") + "</td><td>" + amount(new_fee_asset, new_fee) + "</td></tr></table>";
    if (m_options_model && m_options_model->coinControlFeatures()) {
        question += "<br><br>" + tr("Warning: This may pay the additional fee by reducing change outputs or adding inputs, when necessary. It may add a new change output if one does not already exist. These changes may potentially leak privacy.");
    }
    const bool can_sign = !m_wallet->privateKeysDisabled();
    auto* dialog = new SendConfirmationDialog(tr("Confirm fee increase"), question, "", "", 3, can_sign,
                                              m_options_model && m_options_model->psbtControlsEnabled(), nullptr);
    // With this attribute the dialog is gone once exec() returns, so only the copied answer may be
    // used afterwards.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const int answer = dialog->exec();
    // Any other answer, closing the dialog included, ends here, before the user could be asked for
    // a passphrase.
    if (answer != QMessageBox::Yes && answer != QMessageBox::Save) return false;

    // Must stay a named local: its destructor relocks a wallet that was unlocked for this call, so
    // the wallet has to stay open until signing and commit are done. A temporary would relock at
    // the end of its own statement.
    const UnlockScope scope = requestUnlock();
    if (!scope.isValid()) return false;

    if (answer == QMessageBox::Save) {
        PartiallySignedTx psbtx(mtx, 0);
        bool complete = false;
        const TransactionError err = m_wallet->fillPSBT(/*sighash_type=*/1, /*sign=*/false, /*bip32derivs=*/true, nullptr, psbtx, complete);
        // Signing was not asked for, so a draft reported as complete is treated as a failure, just
        // like an error code.
        if (err != TransactionError::OK || complete) {
            Critical(tr("Increase fee error"), tr("Can't draft transaction."));
            return false;
        }
        // The PSBT is serialized to bytes and then base64-encoded, the text form in which other
        // wallets accept one.
        CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
        stream << psbtx;
        GUIUtil::SetClipboard(QString::fromStdString(EncodeBase64(stream.str())));
        Q_EMIT message(tr("PSBT copied"), "Copied to clipboard", 0);
        return true;
    }
    // The choice to send leads nowhere without keys; such a wallet can only go through the PSBT
    // path above.
    if (!can_sign) return false;
    // Signs mtx in place, so it must come before the commit, which moves mtx away and leaves it
    // unusable.
    if (!m_wallet->signBumpTransaction(mtx)) {
        Critical(tr("Increase fee error"), tr("Can't sign transaction."));
        return false;
    }
    // The list was already used for drafting; emptying it makes sure the message below shows the
    // commit's own first error.
    errors.clear();
    if (!m_wallet->commitBumpTransaction(txid, std::move(mtx), errors, new_txid)) {
        Critical(tr("Increase fee error"), tr("Could not commit transaction") + "<br />(" + FirstError(errors) + ")");
        return false;
    }
    return true;
}

// Opens no dialogs: each refusal is a short fragment in error for the caller to place. It checks
// only that the wallet has the original; whether that is abandoned or confirmed is checked in
// replaceTransaction.
bool WalletModel::previewReplacement(const uint256& txid, const QString& address, const CAsset& asset, CAmount amount,
                                     const CAsset& fee_asset, const CFeeRate& fee_rate, int64_t& virtual_size, QString& error)
{
    // The original is needed in full, because its inputs become the replacement's preselected
    // inputs.
    const SharedTransaction old_tx = m_wallet->getTx(txid);
    if (!old_tx) {
        error = tr("the original is gone");
        return false;
    }
    if (!validateAddress(address)) {
        error = tr("invalid address");
        return false;
    }
    if (amount <= 0) {
        error = tr("invalid amount");
        return false;
    }
    const wallet::CCoinControl coin_control = ReplacementCoinControl(*old_tx, fee_asset, fee_rate);
    // The fee is not subtracted, so the recipient is drafted with the whole amount, as
    // replaceTransaction will create it.
    return DraftVirtualSize(*m_wallet, MakeRecipient(address, amount, asset, false), coin_control, virtual_size, error);
}

// Checks everything again instead of relying on an earlier preview, since the original may have
// confirmed or been abandoned in the meantime. All checks come before the unlock, so a request
// that cannot succeed never asks for a passphrase.
bool WalletModel::replaceTransaction(const uint256& txid, const ReplacementRequest& request, uint256& new_txid)
{
    interfaces::WalletTxStatus status;
    interfaces::WalletOrderForm order_form;
    bool in_mempool = false;
    int num_blocks = 0;
    const interfaces::WalletTxSummary record = m_wallet->getWalletTxDetails(txid, status, order_form, in_mempool, num_blocks);
    const SharedTransaction old_tx = m_wallet->getTx(txid);
    const QString title = tr("Replace transaction");
    // Needs its own test: an abandoned transaction has depth 0 and would pass the depth check
    // below.
    if (record.tx && status.is_abandoned) {
        Critical(title, tr("This transaction has been abandoned; the coins it was spending are already free to spend again."));
        return false;
    }
    if (!old_tx || !record.tx || status.depth_in_main_chain != 0) {
        Critical(title, tr("This transaction is no longer unconfirmed."));
        return false;
    }
    if (!validateAddress(request.address)) {
        Critical(title, tr("Invalid address."));
        return false;
    }
    if (request.amount < 1) {
        Critical(title, tr("Invalid amount."));
        return false;
    }
    // Without keys the new transaction could only be stored unsigned, and its
    // inputs would count as spent by a transaction nobody can relay.
    if (m_wallet->privateKeysDisabled()) {
        Critical(title, tr(NO_KEYS_TEXT));
        return false;
    }
    const wallet::CCoinControl coin_control = ReplacementCoinControl(*old_tx, request.fee_asset, request.fee_rate);
    const UnlockScope scope = requestUnlock();
    if (!scope.isValid()) return false;
    // Creation fills this record on a blinding chain, and the commit below must get the same one,
    // as it describes the outputs of this very transaction.
    wallet::BlindDetails blind;
    int change_pos = -1;
    CAmount fee = 0;
    bilingual_str error;
    const SharedTransaction tx = m_wallet->createTransaction({MakeRecipient(request.address, request.amount, request.asset, false)},
                                                             coin_control, true, change_pos, fee, BlindingFor(blind), error);
    if (!tx) {
        Critical(title, tr("Could not create the replacement") + "<br />(" + QString::fromStdString(error.translated) + ")");
        return false;
    }
    // The commit returns nothing and reports failure by throwing, so the exception is turned into
    // a message and a false result here.
    try {
        // The old txid is stored with the new transaction, so the wallet's record shows what it
        // replaces.
        m_wallet->commitTransaction(tx, {{"replaces_txid", txid.GetHex()}}, {}, BlindingFor(blind));
    } catch (const std::runtime_error& e) {
        Critical(title, tr("Could not create the replacement") + "<br />(" + QString::fromStdString(e.what()) + ")");
        return false;
    }
    new_txid = tx->GetHash();
    // A refusal by the pool is only shown and the result stays true: the wallet has already stored
    // the transaction, and the caller needs new_txid to find it.
    const QString refused = poolRefusal(new_txid);
    if (!refused.isEmpty()) Critical(title, refused);
    return true;
}

bool WalletModel::previewChildTransaction(const uint256& txid, uint32_t output_index, const QString& address, CAmount amount,
                                          const CAsset& fee_asset, const CFeeRate& fee_rate, int64_t& virtual_size, QString& error)
{
    interfaces::WalletTxStatus status;
    interfaces::WalletOrderForm order_form;
    bool in_mempool = false;
    int num_blocks = 0;
    const interfaces::WalletTxSummary record = m_wallet->getWalletTxDetails(txid, status, order_form, in_mempool, num_blocks);
    // Guards the index before the output's asset is looked up; a missing record and an index out
    // of range give the same text.
    if (!record.tx || output_index >= record.txout_assets.size()) {
        error = tr("the transaction is gone");
        return false;
    }
    if (!validateAddress(address)) {
        error = tr("invalid address");
        return false;
    }
    if (amount < 1) {
        error = tr("invalid amount");
        return false;
    }
    const CAsset output_asset = AssetOfWalletOutput(record, output_index).value_or(CAsset());
    const wallet::CCoinControl coin_control = ChildCoinControl(txid, output_index, fee_asset, fee_rate);
    // The fee comes out of the amount when it is paid in the output's own asset. Sending all 50000
    // of such an output with a fee of 300 pays 49700 and needs no other input. With a fee in
    // another asset the full 50000 is paid and inputs of that asset are added.
    return DraftVirtualSize(*m_wallet, MakeRecipient(address, amount, output_asset, fee_asset == output_asset), coin_control,
                            virtual_size, error);
}

// Follows the same path as replaceTransaction, but the parent must still be in the pool, and the
// asset sent is that of the chosen output, not one the request names.
bool WalletModel::speedUpTransaction(const uint256& txid, const SpeedUpRequest& request, uint256& new_txid)
{
    interfaces::WalletTxStatus status;
    interfaces::WalletOrderForm order_form;
    bool in_mempool = false;
    int num_blocks = 0;
    const interfaces::WalletTxSummary record = m_wallet->getWalletTxDetails(txid, status, order_form, in_mempool, num_blocks);
    const QString title = tr("Speed up");
    if (!record.tx || status.depth_in_main_chain != 0 || !in_mempool) {
        Critical(title, tr("This transaction is no longer unconfirmed."));
        return false;
    }
    if (request.output_index >= record.txout_assets.size()) return false;
    if (request.amount < 1) {
        Critical(title, tr("Invalid amount."));
        return false;
    }
    if (!validateAddress(request.address)) {
        Critical(title, tr("Invalid address."));
        return false;
    }
    if (m_wallet->privateKeysDisabled()) {
        Critical(title, tr(NO_KEYS_TEXT));
        return false;
    }
    // An asset the wallet does not know becomes the null asset here.
    const CAsset output_asset = AssetOfWalletOutput(record, request.output_index).value_or(CAsset());
    const wallet::CCoinControl coin_control = ChildCoinControl(txid, request.output_index, request.fee_asset, request.fee_rate);
    // Held to the end of the method, so the wallet stays unlocked through creation and signing.
    const UnlockScope scope = requestUnlock();
    if (!scope.isValid()) return false;
    wallet::BlindDetails blind;
    int change_pos = -1;
    CAmount fee = 0;
    bilingual_str error;
    // Uses the same recipient and coin control rules as previewChildTransaction, so that the
    // previewed size matches; change both together.
    const SharedTransaction tx = m_wallet->createTransaction(
        {MakeRecipient(request.address, request.amount, output_asset, request.fee_asset == output_asset)}, coin_control, true,
        change_pos, fee, BlindingFor(blind), error);
    if (!tx) {
        Critical(title, tr("Could not create the child transaction") + "<br />(" + QString::fromStdString(error.translated) + ")");
        return false;
    }
    try {
        // No replacement note is attached: the child spends the parent and leaves it valid.
        m_wallet->commitTransaction(tx, {}, {}, BlindingFor(blind));
    } catch (const std::runtime_error& e) {
        Critical(title, tr("Could not create the child transaction") + "<br />(" + QString::fromStdString(e.what()) + ")");
        return false;
    }
    // Set only after the commit succeeded, so a false result leaves the caller's new_txid
    // untouched.
    new_txid = tx->GetHash();
    const QString refused = poolRefusal(new_txid);
    if (!refused.isEmpty()) Critical(title, refused);
    return true;
}
