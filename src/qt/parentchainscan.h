// The parent chain's coins at a wallet's addresses as the GUI reads them:
// one found output (ParentChainUtxo), the record a balance scan hands back
// (DrxScanResult), the readers of the three wallet commands' results
// (getdrxbalance, getdrxscanprogress, listdrxtransactions) and the fixed
// texts of a failed scan. The readers are pure: any thread, no throw.
#ifndef KORVANE_QT_PARENTCHAINSCAN_H
#define KORVANE_QT_PARENTCHAINSCAN_H

#include <consensus/amount.h>

#include <univalue.h>

#include <QList>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace GUIUtil {

/** One unspent parent-chain output paid to a wallet address. */
struct ParentChainUtxo {
    QString txid;
    int vout{0};
    /** Decimal text with 8 decimals, as the command printed it. */
    QString amount;
    int height{0};
    int confirmations{0};
    /** Block time, seconds since 1970; 0 when none was given. */
    int64_t time{0};
    QString address;
};

} // namespace GUIUtil

/** A balance scan's outcome, as the page applies it. */
struct DrxScanResult {
    bool ok{false};
    bool stale{false};
    QString error_text;
    /** Units of 1e-8 DRX; -1 when the scan gave no amount. */
    CAmount amount{-1};
    int naddr{0};
    int parent_height{0};
    QList<GUIUtil::ParentChainUtxo> utxos;
};

/** A parent-chain send the wallet recorded. */
struct DrxSend {
    QString txid;
    QString address;
    /** The amount sent, positive. */
    CAmount amount{0};
    int64_t time{0};
    /** -1 when the command gave no count. */
    int confirmations{-1};
};

/** [-]digits[.at most 8 digits], no exponent, within 64 bits; nothing for
 *  anything else. */
std::optional<CAmount> ParseDrxAmount(std::string_view text);
/** The raw text of a JSON value: a string's contents, else its JSON. */
std::string RawValueText(const UniValue& value);

/** The reading of getdrxbalance's result. connection_text is the (already
 *  translated) text shown when the parent daemon cannot be reached. A
 *  member of the wrong kind read after the error check makes the record a
 *  failure with the reading step's text, never a partial success. */
DrxScanResult ReadDrxBalance(const UniValue& result, const QString& connection_text);
/** The record of a call that threw: a JSON error value or an unknown
 *  exception gives "query failed", a standard exception its text. */
DrxScanResult DrxScanFailure(const QString& exception_text);
/** 0..100 while a scan runs and says how far it is; -1 otherwise. */
int ReadDrxScanProgress(const UniValue& result);
/** The recorded sends of listdrxtransactions' result; items that are not
 *  objects or not "send" are skipped. */
QList<DrxSend> ReadDrxSends(const UniValue& result);

Q_DECLARE_METATYPE(GUIUtil::ParentChainUtxo)

#endif // KORVANE_QT_PARENTCHAINSCAN_H
