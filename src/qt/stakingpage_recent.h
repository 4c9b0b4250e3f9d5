// The reader behind the staking page's recent-blocks views: what a
// getposrecentblocks answer says of the blocks this wallet's keys
// produced. A plain function, JSON in, texts and values out; the page
// (StakingPage::updateRecentBlocks) only puts them on screen.
#ifndef KORVANE_QT_STAKINGPAGE_RECENT_H
#define KORVANE_QT_STAKINGPAGE_RECENT_H

#include <primitives/asset.h>
#include <consensus/amount.h>

#include <univalue.h>

#include <QString>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace staking {

/** One own block as the blocks table shows it. */
struct RecentBlockRow {
    QString height;
    QString time;
    QString wait;
    QString txs;
    /** Each fee with its asset's short name; fees_tip names each whole. */
    QString fees;
    QString fees_tip;
};

struct RecentBlocks {
    /** The answer was an object with a "blocks" array. */
    bool usable{false};
    /** One flag per block, oldest first: produced by an own key. */
    std::vector<bool> stripe;
    /** The own blocks, newest first. */
    std::vector<RecentBlockRow> rows;
    /** Height and Unix time of the newest own block; height -1: none. */
    int64_t newest_height{-1};
    int64_t newest_time{0};
    /** Fees of the own blocks per asset; sums saturate. */
    std::map<CAsset, CAmount> fees;
    int64_t scanned{0};
    int64_t from_height{0};
    int64_t to_height{0};
};

/** Reads a getposrecentblocks answer: a block is own when its "producer"
 *  (a string) is in own_keys; entries that are no objects count as blocks
 *  of others; a fee under a name that is neither a known label nor an
 *  asset id, or whose amount does not read, is left out of the block's
 *  texts and the sums; an integer member that does not read shows empty
 *  (and "scanned" reads 0). */
RecentBlocks ReadRecentBlocks(const UniValue& answer, const std::set<std::string>& own_keys);

/** Local date and time of Unix seconds, "yyyy-MM-dd HH:mm". */
QString BlockTimeText(int64_t unix_seconds);

/** A whole JSON number in 64 bits; false for any other value (the staking
 *  page's readers share it). */
bool ReadInt64(const UniValue& v, int64_t& out);

} // namespace staking

#endif // KORVANE_QT_STAKINGPAGE_RECENT_H
