/*
 * Builds one HTML string from top to bottom: describe() asks the wallet once for the transaction,
 * its status, order form and block count, then appends line after line. Which amount lines appear
 * depends on ownership: an immature block reward, a pure receipt, a transaction with some foreign
 * input and a spend from the wallet's own inputs take separate branches. The helpers in the
 * anonymous namespace supply per-asset arithmetic that saturates at the limits of CAmount, and the
 * markup around labels. No state is kept between calls.
 */
#include <qt/transactiondesc.h>

#include <chainparams.h>
#include <common/args.h>
#include <confidential_validation.h>
#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <policy/policy.h>
#include <pos/policy_asset.h>
#include <primitives/chainmode.h>
#include <primitives/coin.h>
#include <qt/assetamounts.h>
#include <qt/chaintexts.h>
#include <qt/guiutil.h>
#include <qt/referencevalues.h>
#include <qt/rudezuunits.h>
#include <qt/transactionrecord.h>
#include <script/destination_io.h>
#include <script/standard.h>

#include <algorithm>
#include <limits>

namespace {
// The numeric order none < watch-only < spendable matters: describe() takes std::min over inputs
// or outputs to find the weakest ownership among them. FILTER_ALL is both bits together, 2 | 1 =
// 3.
constexpr unsigned int OWNED_NONE = 0;
constexpr unsigned int OWNED_SPENDABLE = 2;
constexpr unsigned int WATCH_ONLY_BIT = 1;
constexpr unsigned int FILTER_ALL = 3;
//! The log category mask with only the two unconditional bits set.
constexpr uint32_t NO_DEBUG_CATEGORIES = 0x18000000;

// The value goes in as markup, unescaped, because some callers pass text that already holds tags.
// A caller with plain text must escape it first. The same holds for Block().
QString Labelled(const QString& label, const QString& value) { return QStringLiteral("<b>") + label + QStringLiteral(":</b> ") + value + QStringLiteral("<br>"); }
QString Head(const QString& label) { return QStringLiteral("<b>") + label + QStringLiteral(":</b> "); }
QString Block(const QString& label, const QString& value)
{
    return QStringLiteral("<br><b>") + label + QStringLiteral(":</b><br>") + value + QStringLiteral("<br>");
}

// An empty map counts as all zero, so a transaction that touches no asset and one whose entries
// are all 0 are treated alike.
bool AllZero(const AssetAmountMap& map)
{
    return std::all_of(map.begin(), map.end(), [](const auto& entry) { return entry.second == 0; });
}

// The smallest CAmount has no positive counterpart and negating it would be signed overflow, so it
// becomes the largest value instead, one short of the true result.
CAmount Negated(CAmount amount) { return amount == std::numeric_limits<CAmount>::min() ? std::numeric_limits<CAmount>::max() : -amount; }

AssetAmountMap Negated(const AssetAmountMap& map)
{
    AssetAmountMap out;
    for (const auto& [asset, amount] : map) out[asset] = Negated(amount);
    return out;
}

// Computes a - b per asset. An asset found only in b starts from zero, so {X: 5} less {X: 2, Y: 3}
// gives {X: 3, Y: -3}. Entries that come out as 0 stay in the map; formatAmounts() leaves them out
// later.
AssetAmountMap Difference(const AssetAmountMap& a, const AssetAmountMap& b)
{
    AssetAmountMap out = a;
    for (const auto& [asset, amount] : b) {
        CAmount& entry = out[asset];
        const CAmount negated = Negated(amount);
        // The limit is moved to the other side of the comparison so that the test itself cannot
        // overflow. With entry at max - 1 and negated at 5, entry exceeds max - 5 and the sum is
        // held at max.
        if (negated > 0 && entry > std::numeric_limits<CAmount>::max() - negated) {
            entry = std::numeric_limits<CAmount>::max();
        } else if (negated < 0 && entry < std::numeric_limits<CAmount>::min() - negated) {
            entry = std::numeric_limits<CAmount>::min();
        } else {
            entry += negated;
        }
    }
    return out;
}

// The result is already escaped and ready for Labelled(); escaping it again would show the
// entities as text.
QString SingleAmount(const CAsset& asset, CAmount amount, int unit)
{
    return GUIUtil::EscapeHtml(GUIUtil::FormatAssetAmount(asset, amount, unit, RudezuUnits::Standard, true));
}

// Returns the raw label, which callers must escape. An address without an entry and an entry with
// an empty name both give an empty string, and callers then print no label.
QString BookLabel(interfaces::Wallet& wallet, const CTxDestination& dest)
{
    std::string name;
    if (!wallet.getAddress(dest, &name, nullptr, nullptr)) return QString();
    return QString::fromStdString(name);
}

// Looks up without inserting, and makes a missing note equal to an empty one, so callers need just
// one empty() test.
std::string Note(const std::map<std::string, std::string>& notes, const std::string& key)
{
    const auto it = notes.find(key);
    return it == notes.end() ? std::string() : it->second;
}

size_t Find(const std::string& bytes, const std::string& needle, size_t from = 0) { return bytes.find(needle, from); }

// The number of blocks quoted in the block-reward explanation. The configured value applies when
// both settings are positive and num_blocks + 1 has reached the configured height. With maturity
// 20 and height 1000, num_blocks 999 gives 21, while 998 gives 101. The sum is done in 64 bits so
// that a large num_blocks cannot overflow.
int MaturityNumber(int num_blocks)
{
    const int64_t maturity = g_args.GetIntArg("-con_coinbase_maturity", 0);
    const int64_t maturity_height = g_args.GetIntArg("-con_coinbase_maturity_height", 0);
    if (maturity > 0 && maturity_height > 0 && int64_t(num_blocks) + 1 >= maturity_height) return int(maturity + 1);
    return 101;
}
} // namespace

QString TransactionDesc::formatAmounts(const AssetAmountMap& amounts, int unit, bool plusSign)
{
    QStringList pieces;
    for (const auto& [asset, amount] : amounts) {
        if (amount == 0) continue;
        QString piece = GUIUtil::FormatAssetAmount(asset, amount, unit, RudezuUnits::Standard, true);
        // The sign is added before escaping, so the piece is escaped once as a whole.
        if (plusSign && amount > 0) piece.prepend(QLatin1Char('+'));
        pieces << GUIUtil::EscapeHtml(piece);
    }
    if (pieces.isEmpty()) return QStringLiteral("0");
    return pieces.join(QStringLiteral(", "));
}

// Works by byte search: one of two signature-type markers must be present, then the second
// occurrence of the common-name identifier is taken. In an X.509 certificate the issuer's name
// comes before the subject's, which is why the first occurrence is passed over. The output
// argument is written only on success.
bool TransactionDesc::merchantFromPaymentRequest(const std::string& request, QString& merchant)
{
    // The second byte of each marker is the length of the text after it: 0x0b is 11 for
    // "x509+sha256" and 0x09 is 9 for "x509+sha1". Changing a text means changing its length byte
    // too.
    const std::string sha256_marker = std::string("\x12\x0b", 2) + "x509+sha256";
    const std::string sha1_marker = std::string("\x12\x09", 2) + "x509+sha1";
    if (Find(request, sha256_marker) == std::string::npos && Find(request, sha1_marker) == std::string::npos) return false;
    const std::string common_name("\x06\x03\x55\x04\x03", 5);
    const size_t first = Find(request, common_name);
    if (first == std::string::npos) return false;
    // The search resumes after the five bytes of the first match, so the same occurrence is not
    // found twice.
    const size_t second = Find(request, common_name, first + 5);
    if (second == std::string::npos) return false;
    // The type byte, the length byte and the name must all lie within the
    // request; a name that would run past its end is no name.
    const size_t type_at = second + common_name.size();
    if (type_at + 1 >= request.size()) return false;
    const unsigned char type = static_cast<unsigned char>(request[type_at]);
    if (type != 0x0C && type != 0x13) return false;
    // The cast to unsigned char comes first because plain char may be signed; a byte above 127
    // would otherwise widen to a huge size_t.
    const size_t length = static_cast<unsigned char>(request[type_at + 1]);
    const size_t name_at = type_at + 2;
    // The subtraction cannot wrap: the check on type_at + 1 ensures that name_at is at most
    // request.size(). When they are equal, only a zero length passes and the name is empty.
    if (length > request.size() - name_at) return false;
    merchant = QString::fromUtf8(request.data() + name_at, int(length));
    return true;
}

// Tests run from the most specific state down, and the first match wins: conflict, abandoned,
// refused, plain unconfirmed, then the confirmation counts. The result may hold <br> tags, so
// callers must not escape it.
QString TransactionDesc::statusText(const interfaces::WalletTxStatus& status, bool inMempool)
{
    const int depth = status.depth_in_main_chain;
    // A negative depth carries the confirmations of the conflicting transaction: -3 reads as 3
    // confirmations. Widening to 64 bits before the negation keeps the smallest int from
    // overflowing.
    if (depth < 0) return tr("conflicted with a transaction with %1 confirmations").arg(-qint64(depth));
    if (depth == 0) {
        const QString pool = inMempool ? tr("in memory pool") : tr("not in memory pool");
        // Abandonment is tested before the refusal reason, so an abandoned payment that was also
        // refused does not get the text offering to abandon it.
        if (status.is_abandoned) return tr("0/unconfirmed, %1").arg(pool) + QStringLiteral(", ") + tr("abandoned");
        if (!status.refusal_reason.empty()) {
            const QString reason = QString::fromStdString(status.refusal_reason);
            // The node's reason is outside text: escaped, while the line
            // breaks composed here stay markup.
            QString text = tr("rejected by the network: %1").arg(GUIUtil::EscapeHtml(GUIUtil::RejectReasonText(reason)));
            // The sentences about returned funds depend on inputs_released; without it the text
            // ends after the reason, as the balance does not yet have them back.
            if (status.inputs_released) {
                text += QStringLiteral("<br>") + tr("The funds this payment was using are back in your balance, so nothing is missing from your totals.");
                if (GUIUtil::IsFreezeOrPauseReason(reason)) {
                    text += QLatin1Char(' ') + tr("What paid the fee you can spend again. The supervised asset cannot be moved by anyone, wherever it is held, until the issuer lifts this.");
                }
                text += QLatin1Char(' ') + tr("The payment itself is still here and will be sent if the network stops refusing it — abandon it below if you no longer want that.");
            }
            return text;
        }
        return tr("0/unconfirmed, %1").arg(pool);
    }
    // Five confirmations still read "5/unconfirmed"; six are the first to read "6 confirmations".
    if (depth <= 5) return tr("%1/unconfirmed").arg(depth);
    return tr("%1 confirmations").arg(depth);
}

QString TransactionDesc::describe(interfaces::Node& node, interfaces::Wallet& wallet, TransactionRecord* rec, int unit)
{
    interfaces::WalletTxStatus status;
    interfaces::WalletOrderForm order_form;
    bool in_mempool = false;
    int num_blocks = 0;
    // This one call fills all four locals as well as the summary, so the status, pool flag and
    // block count used below come from the same query. It must run before anything else reads
    // them.
    const interfaces::WalletTxSummary wtx = wallet.getWalletTxDetails(rec->hash, status, order_form, in_mempool, num_blocks);

    QString strHTML;
    strHTML.reserve(4000);
    strHTML += QStringLiteral("<html><font face='verdana, arial, helvetica, sans-serif'>");
    if (!wtx.tx) {
        // The wallet no longer holds the transaction: nothing can be read
        // of it but its id.
        strHTML += Labelled(tr("Transaction ID"), rec->txidText());
        strHTML += QStringLiteral("</font></html>");
        return strHTML;
    }
    const CTransaction& tx = *wtx.tx;
    const std::map<std::string, std::string>& notes = wtx.value_map;

    // Credit less debit per asset, before any split into branches: 10 debited and 7 credited gives
    // -3. It feeds both the pure-receipt line and the "Net amount" line.
    const AssetAmountMap net = Difference(wtx.credit, wtx.debit);
    // True when nothing of the wallet's was spent and something was received. It selects the
    // sender and recipient lines here and the single "Credit" line further down.
    const bool only_credit = AllZero(wtx.debit) && !AllZero(wtx.credit);

    strHTML += Labelled(tr("Status"), statusText(status, in_mempool));
    strHTML += Labelled(tr("Date"), wtx.time ? GUIUtil::FormatDateTime(wtx.time) : QString());

    if (wtx.is_coinbase) {
        strHTML += Labelled(tr("Source"), tr("Block reward"));
    } else if (!Note(notes, "from").empty()) {
        strHTML += Labelled(tr("From"), GUIUtil::EscapeHtml(Note(notes, "from")));
    } else if (only_credit) {
        const CTxDestination dest = DecodeDestination(rec->address);
        if (IsValidDestination(dest)) {
            std::string name;
            wallet::OwnershipClass mine{};
            const bool found = wallet.getAddress(dest, &name, &mine, nullptr);
            strHTML += Labelled(tr("From"), tr("unknown"));
            strHTML += Head(tr("To")) + GUIUtil::EscapeHtml(rec->address);
            if (found) {
                const QString owned = static_cast<unsigned int>(mine) == OWNED_SPENDABLE ? tr("own address") : tr("watch-only");
                if (name.empty()) {
                    strHTML += QStringLiteral(" (") + owned + QStringLiteral(")");
                } else {
                    strHTML += QStringLiteral(" (") + owned + QStringLiteral(", ") + tr("label") + QStringLiteral(": ") + GUIUtil::EscapeHtml(name) + QStringLiteral(")");
                }
            }
            strHTML += QStringLiteral("<br>");
        }
    }

    // When this note exists the recipient is printed here, and the per-output loop below leaves
    // out its own "To" lines so that the recipient is not shown twice.
    const std::string to_note = Note(notes, "to");
    if (!to_note.empty()) {
        strHTML += Head(tr("To"));
        const QString label = BookLabel(wallet, DecodeDestination(to_note));
        if (!label.isEmpty()) strHTML += GUIUtil::EscapeHtml(label) + QLatin1Char(' ');
        strHTML += GUIUtil::EscapeHtml(to_note) + QStringLiteral("<br>");
    }

    // A reward whose summary credit is still zero would show no amount, so its outputs are summed
    // here directly, with both ownership bits in the filter. The sum is shown only while the block
    // is in the main chain.
    if (wtx.is_coinbase && AllZero(wtx.credit)) {
        AssetAmountMap unmatured;
        for (size_t i = 0; i < tx.vout.size(); ++i) unmatured += wallet.getCredit(tx, i, FILTER_ALL);
        strHTML += Head(tr("Credit"));
        if (status.is_in_main_chain) {
            strHTML += formatAmounts(unmatured, unit, false) + QStringLiteral(" (") +
                       tr("matures in %n more block(s)", "", status.blocks_to_maturity) + QStringLiteral(")");
        } else {
            strHTML += QStringLiteral("(") + tr("not accepted") + QStringLiteral(")");
        }
        strHTML += QStringLiteral("<br>");
    } else if (only_credit) {
        strHTML += Labelled(tr("Credit"), formatAmounts(net, unit, false));
    } else {
        // Starts at the strongest class and keeps the minimum, so inputs of 2, 2 and 1 give 1, and
        // a single foreign input gives 0. An index past the end of the ownership list counts as
        // not owned.
        unsigned int all_from_me = OWNED_SPENDABLE;
        for (size_t i = 0; i < tx.vin.size(); ++i) {
            all_from_me = std::min(all_from_me, i < wtx.txin_is_mine.size() ? static_cast<unsigned int>(wtx.txin_is_mine[i]) : OWNED_NONE);
        }
        unsigned int all_to_me = OWNED_SPENDABLE;
        for (size_t i = 0; i < tx.vout.size(); ++i) {
            // A fee output belongs to no wallet; counting it would pull the minimum to none and
            // hide the totals of a payment to oneself.
            if (tx.vout[i].IsFee()) continue;
            all_to_me = std::min(all_to_me, i < wtx.txout_is_mine.size() ? static_cast<unsigned int>(wtx.txout_is_mine[i]) : OWNED_NONE);
        }
        // At least one input is foreign, so the outputs cannot be read as this wallet's payments.
        // Each owned input and each owned output gets its own line instead.
        if (all_from_me == OWNED_NONE) {
            for (size_t i = 0; i < tx.vin.size(); ++i) {
                if (i < wtx.txin_is_mine.size() && wtx.txin_is_mine[i] != OWNED_NONE) {
                    strHTML += Labelled(tr("Debit"), formatAmounts(Negated(wallet.getDebit(tx.vin[i], FILTER_ALL)), unit, false));
                }
            }
            for (size_t i = 0; i < tx.vout.size(); ++i) {
                if (i < wtx.txout_is_mine.size() && wtx.txout_is_mine[i] != OWNED_NONE) {
                    strHTML += Labelled(tr("Credit"), formatAmounts(wallet.getCredit(tx, i, FILTER_ALL), unit, false));
                }
            }
        } else {
            if (all_from_me & WATCH_ONLY_BIT) strHTML += Labelled(tr("From"), tr("watch-only"));
            for (size_t i = 0; i < tx.vout.size(); ++i) {
                const CTxOut& out = tx.vout[i];
                const unsigned int to_self = i < wtx.txout_is_mine.size() ? static_cast<unsigned int>(wtx.txout_is_mine[i]) : OWNED_NONE;
                const bool change = i < wtx.txout_is_change.size() && wtx.txout_is_change[i];
                // Change is hidden only when every input is spendable by this wallet. If an input
                // is merely watched, the change output is listed like the others.
                if (change && all_from_me == OWNED_SPENDABLE) continue;
                if (out.IsFee()) continue;
                const CAmount amount = i < wtx.txout_amounts.size() ? wtx.txout_amounts[i] : -1;
                // An amount the wallet could not unblind is not known: no line.
                if (amount == -1) continue;
                const CAsset asset = i < wtx.txout_assets.size() ? wtx.txout_assets[i] : CAsset();
                if (to_note.empty()) {
                    CTxDestination dest;
                    if (ExtractDestination(out.scriptPubKey, dest)) {
                        strHTML += Head(tr("To"));
                        const QString label = BookLabel(wallet, dest);
                        if (!label.isEmpty()) strHTML += GUIUtil::EscapeHtml(label) + QLatin1Char(' ');
                        strHTML += GUIUtil::EscapeHtml(EncodeDestination(dest));
                        if (to_self == OWNED_SPENDABLE) {
                            strHTML += QStringLiteral(" (own address)");
                        } else if (to_self & WATCH_ONLY_BIT) {
                            strHTML += QStringLiteral(" (watch-only)");
                        }
                        strHTML += QStringLiteral("<br>");
                    }
                }
                // The payment is shown as a negative debit, and an output that returns to the
                // wallet also gets the matching credit: 5 sent to an own address gives -5 and 5.
                strHTML += Labelled(tr("Debit"), SingleAmount(asset, Negated(amount), unit));
                if (to_self != OWNED_NONE) strHTML += Labelled(tr("Credit"), SingleAmount(asset, amount, unit));
            }
            // Reached with a non-zero minimum only if no output besides the fee is foreign, that
            // is, a payment to oneself. Change is taken out of the totals: credit 10 with change 4
            // gives -6 and 6.
            if (all_to_me != OWNED_NONE) {
                const AssetAmountMap value = Difference(wtx.credit, wtx.change);
                strHTML += Labelled(tr("Total debit"), formatAmounts(Negated(value), unit, false));
                strHTML += Labelled(tr("Total credit"), formatAmounts(value, unit, false));
            }
            // The policy asset stands unless a fee output names another one. The loop does not
            // stop early, so with several fee outputs the last one decides.
            CAsset fee_asset = g_policy_asset;
            for (const CTxOut& out : tx.vout) {
                if (out.IsFee()) fee_asset = out.nAsset.GetAsset();
            }
            // Without fee outputs the fee is what the wallet's inputs brought
            // less what the outputs took.
            const CAmount fee = FeePaidByTransaction(tx, wtx, fee_asset);
            if (fee > 0) {
                // The fee is displayed as a negative amount, while the reference value beside it
                // is computed from the positive one. Negating is within range because fee is above
                // zero here.
                const QString amount_text = fee_asset != g_policy_asset ? SingleAmount(fee_asset, -fee, unit)
                                                                        : RudezuUnits::formatHtmlWithUnit(unit, -fee, false, RudezuUnits::Standard);
                const QString reference = GUIUtil::FormatReferenceValue(fee_asset, fee, QString());
                strHTML += Head(tr("Transaction fee")) + amount_text;
                if (!reference.isEmpty()) strHTML += QStringLiteral(" <span style='color:#888'>") + GUIUtil::EscapeHtml(reference) + QStringLiteral("</span>");
                strHTML += QStringLiteral("<br>");
            }
        }
    }

    strHTML += Labelled(tr("Net amount"), formatAmounts(net, unit, true));

    if (!Note(notes, "message").empty()) strHTML += Block(tr("Message"), GUIUtil::EscapeHtml(Note(notes, "message"), true));
    if (!Note(notes, "comment").empty()) strHTML += Block(tr("Comment"), GUIUtil::EscapeHtml(Note(notes, "comment"), true));

    strHTML += Labelled(tr("Transaction ID"), rec->txidText());
    strHTML += Head(tr("Transaction total size")) + QString::number(tx.GetTotalSize()) + QStringLiteral(" bytes<br>");
    // Passing zero for the signature-operation cost and its weight leaves a size that depends on
    // the transaction's weight alone.
    strHTML += Head(tr("Transaction virtual size")) + QString::number(GetVirtualTransactionSize(tx, 0, 0)) + QStringLiteral(" bytes<br>");
    strHTML += Labelled(tr("Output index"), QString::number(rec->outputIndex()));

    // These entries are separate from the notes above: the key here is "Message", there "message",
    // so a transaction with both gets two blocks.
    for (const auto& [key, value] : order_form) {
        if (key == "Message") {
            strHTML += Block(tr("Message"), GUIUtil::EscapeHtml(value, true));
        } else if (key == "PaymentRequest") {
            QString merchant;
            // A request whose name cannot be read adds no line. The suffix tells the user that the
            // name is only what the request claims.
            if (merchantFromPaymentRequest(value, merchant)) {
                strHTML += Labelled(tr("Merchant"), GUIUtil::EscapeHtml(merchant + tr(" (Certificate was not verified)")));
            }
        }
    }

    if (wtx.is_coinbase) {
        strHTML += QStringLiteral("<br>") +
                   tr("A block reward must mature %1 blocks before it can be spent. When your node produced this block it was broadcast to the network to be added to the chain. If it fails to get into the chain its state will change to \"not accepted\" and it won't be spendable. This may occasionally happen if another node produces a block within a few seconds of yours.")
                       .arg(MaturityNumber(num_blocks)) +
                   QStringLiteral("<br>");
    }

    // Both conditions are needed: some log category beyond the two unconditional bits, and the
    // ordinary layout.
    if (node.getLogCategories() != NO_DEBUG_CATEGORIES && !g_con_quillonmode) {
        strHTML += QStringLiteral("<hr><br>") + tr("Debug information") + QStringLiteral("<br><br>");
        for (const CTxIn& txin : tx.vin) {
            if (wallet.txinIsMine(txin) == OWNED_NONE) continue;
            const AssetAmountMap debit = wallet.getDebit(txin, FILTER_ALL);
            // Only the policy asset is shown in these debug lines. An input or output without an
            // entry for it is printed as 0, even if it holds another asset.
            const auto it = debit.find(g_policy_asset);
            strHTML += Labelled(tr("Debit"), RudezuUnits::formatHtmlWithUnit(unit, Negated(it == debit.end() ? 0 : it->second), false, RudezuUnits::Standard));
        }
        for (size_t i = 0; i < tx.vout.size(); ++i) {
            if (wallet.txoutIsMine(tx.vout[i]) == OWNED_NONE) continue;
            const AssetAmountMap credit = wallet.getCredit(tx, i, FILTER_ALL);
            const auto it = credit.find(g_policy_asset);
            strHTML += Labelled(tr("Credit"), RudezuUnits::formatHtmlWithUnit(unit, it == credit.end() ? 0 : it->second, false, RudezuUnits::Standard));
        }
        strHTML += QStringLiteral("<br><b>") + tr("Transaction") + QStringLiteral(":</b><br>") + GUIUtil::EscapeHtml(tx.ToString(), true);
        strHTML += QStringLiteral("<br><b>") + tr("Inputs") + QStringLiteral(":</b>") + QStringLiteral("<ul>");
        for (const CTxIn& txin : tx.vin) {
            Coin prev;
            // Inputs whose previous output the node cannot return as unspent are passed over, so
            // this list can be shorter than the transaction's inputs, or empty.
            if (!node.getUnspentOutput(txin.prevout, prev)) continue;
            strHTML += QStringLiteral("<li>");
            CTxDestination dest;
            if (ExtractDestination(prev.out.scriptPubKey, dest)) {
                const QString label = BookLabel(wallet, dest);
                if (!label.isEmpty()) strHTML += GUIUtil::EscapeHtml(label) + QLatin1Char(' ');
                strHTML += QString::fromStdString(EncodeDestination(dest));
            }
            // A confidential value has no readable amount, so GetAmount() is called only for an
            // explicit one and -1 is passed on otherwise.
            const CAmount value = prev.out.nValue.IsExplicit() ? prev.out.nValue.GetAmount() : -1;
            strHTML += QLatin1Char(' ') + tr("Amount") + QLatin1Char('=') + RudezuUnits::formatHtmlWithUnit(unit, value, false, RudezuUnits::Standard);
            const unsigned int mine = wallet.txoutIsMine(prev.out);
            // The two bits are tested separately, so ownership and watching are reported
            // independently of each other.
            strHTML += QStringLiteral(" IsMine=") + ((mine & OWNED_SPENDABLE) ? tr("true") : tr("false")) + QStringLiteral("</li>");
            strHTML += QStringLiteral(" IsWatchOnly=") + ((mine & WATCH_ONLY_BIT) ? tr("true") : tr("false")) + QStringLiteral("</li>");
        }
        strHTML += QStringLiteral("</ul>");
    }

    strHTML += QStringLiteral("</font></html>");
    return strHTML;
}
