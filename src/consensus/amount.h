// Amounts in base units and the money limit.
//
// MAX_MONEY is process-wide and not a constant: it starts at 21,000,000
// coins and the selected chain's parameters assign their own limit once,
// before any amount is tested. Readers read it at each use; nothing writes it
// after chain selection, so no lock guards it.
#ifndef KORVANE_CONSENSUS_AMOUNT_H
#define KORVANE_CONSENSUS_AMOUNT_H

#include <cstdint>

/** An amount in base units (signed 64-bit). */
using CAmount = int64_t;

/** One whole coin in base units. */
static constexpr CAmount COIN = 100000000;

/** The largest amount any single value, total or map entry may reach. */
inline CAmount MAX_MONEY = 2100000000000000;

/** True when 0 <= value <= MAX_MONEY. */
inline bool MoneyRange(const CAmount& value) { return value >= 0 && value <= MAX_MONEY; }

#endif // KORVANE_CONSENSUS_AMOUNT_H
