// The lines of the overview's "Korvane network" panel as read from the
// node's commands: the anchor line (rich text, node values escaped) from
// getanchorstatus, the staker count from getstakerinfo and the finality line
// (or the checkpoint-conflict warning) from getcheckpointinfo. Each reader
// takes the command's result and never throws: a result of the wrong shape
// gives the line's fallback. Texts translate in the overview page's context.
#ifndef KORVANE_QT_OVERVIEWSTATUS_H
#define KORVANE_QT_OVERVIEWSTATUS_H

#include <univalue.h>

#include <QString>

#include <cstdint>
#include <optional>

struct AnchorLine {
    QString text;
    /** Rich text (a coloured status) or the plain "unavailable" text. */
    bool rich{false};
    /** "parentwatchtouches" when it was a number. */
    std::optional<int64_t> touches;
};

struct FinalityLine {
    bool visible{false};
    QString text;
    QString style;
};

/** The anchor line; "Rudezu anchor: unavailable" for anything but an
 *  object whose read members have their kinds. */
AnchorLine ReadAnchorStatus(const UniValue& result);
/** The number of staker keys; -1 unless an object. */
int ReadStakerCount(const UniValue& result);
/** The finality line; hidden unless an object with a finalized height or
 *  conflicts. */
FinalityLine ReadCheckpointInfo(const UniValue& result);
/** The staking line of a count (-1: unavailable) and a role. */
QString StakingLineText(int count, bool producer, bool own_key);

AnchorLine AnchorUnavailable();

#endif // KORVANE_QT_OVERVIEWSTATUS_H
