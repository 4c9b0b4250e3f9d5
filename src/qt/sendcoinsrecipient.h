// A payment recipient without an asset: what a payment request or a payment
// URI names. The send and receive pages extend it with their own fields.
#ifndef KORVANE_QT_SENDCOINSRECIPIENT_H
#define KORVANE_QT_SENDCOINSRECIPIENT_H

#include <consensus/amount.h>

#include <QString>

#include <cstdint>
#include <string>

struct SendCoinsRecipient {
    QString address;
    QString label;
    /** Base units of the pegged asset; 0 means no amount. */
    CAmount amount{0};
    QString message;
    /** Serialized payment-request bytes, carried unchanged. */
    std::string payment_request;
    QString authenticated_merchant;
    /** In memory only: the fee is taken out of this amount. */
    bool subtract_fee_from_amount{false};
    int32_t version{1};
};

#endif // KORVANE_QT_SENDCOINSRECIPIENT_H
