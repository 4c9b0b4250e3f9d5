// Two small value types of the wallet that its users name without needing
// the wallet itself: how the wallet relates to a script, and what happened
// to a transaction or an address-book entry (as its notifications say).
#ifndef KORVANE_WALLET_TYPES_H
#define KORVANE_WALLET_TYPES_H

namespace wallet {

/** How a manager relates to an output script; also used as filter flags. */
enum OwnershipClass : unsigned int {
    ISMINE_NO = 0,
    ISMINE_WATCH_ONLY = 1,
    ISMINE_SPENDABLE = 2,
};

/** What happened to a transaction or an address-book entry. */
enum ChangeType : int { CT_NEW = 0, CT_UPDATED = 1, CT_DELETED = 2 };

} // namespace wallet

#endif // KORVANE_WALLET_TYPES_H
