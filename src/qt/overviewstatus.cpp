/*
 * Turns the results of node commands into ready-to-show text, colour and visibility, without
 * keeping any state. The object readers check the shape first, then read members inside a try
 * block, so a member of an unexpected kind ends in a fallback value instead of a partly filled
 * line. Absent members are not errors: they get defaults such as -1 or 0. The staking line is
 * composed separately, from a count and two flags that the caller supplies.
 */
#include <qt/overviewstatus.h>

#include <QCoreApplication>

namespace {

// Free functions have no tr() of their own, so the context is named here; it has to match the one
// under which the strings were extracted for translation.
QString Tr(const char* text) { return QCoreApplication::translate("OverviewPage", text); }

} // namespace

AnchorLine AnchorUnavailable()
{
    AnchorLine line;
    line.text = Tr("Rudezu anchor: unavailable");
    return line;
}

AnchorLine ReadAnchorStatus(const UniValue& r)
{
    if (!r.isObject()) return AnchorUnavailable();
    AnchorLine line;
    // Read apart from the text below, so that a later failure there can still keep this value. A
    // number that does not fit int64_t gives the unavailable line without touches.
    if (r.exists("parentwatchtouches") && r["parentwatchtouches"].isNum()) {
        try {
            line.touches = r["parentwatchtouches"].getInt<int64_t>();
        } catch (const std::exception&) {
            AnchorLine failed = AnchorUnavailable();
            return failed;
        }
    }
    try {
        // An absent height is displayed as -1, but a present one that is not an integer throws and
        // drops the whole text to the fallback.
        const int tip = r.exists("tipheight") ? r["tipheight"].getInt<int>() : -1;
        const int anchor = r.exists("anchorheight") ? r["anchorheight"].getInt<int>() : -1;
        const QString status = r.exists("anchorstatus") ? QString::fromStdString(r["anchorstatus"].get_str()) : Tr("unknown");
        QString text = status;
        // Red is the starting colour and only "ok" changes it, so a status this code does not know
        // appears as received, in red.
        QString colour = QStringLiteral("#ff6b6b");
        if (status == QLatin1String("ok")) {
            text = Tr("OK");
            colour = QStringLiteral("#3ecf7a");
        } else if (status == QLatin1String("not_validated")) {
            text = Tr("not following Rudezu - trusting peers");
        }
        // Escaping happens after the status is inserted and before the span is built, so a status
        // containing "<b>" shows those characters instead of changing the markup.
        const QString first = Tr("Rudezu anchor: %1").arg(text).toHtmlEscaped();
        const QString second = Tr("  -  Korvane height %2, anchored to kestrin block %3").arg(tip).arg(anchor).toHtmlEscaped();
        // The three-argument arg() substitutes in one pass, so a "%3" inside the status text is
        // not taken for a placeholder.
        line.text = QStringLiteral("<span style='color:%1;'>%2</span>%3").arg(colour, first, second);
        line.rich = true;
    } catch (const std::exception&) {
        // The fallback line carries no touches, so the value already read is saved before the
        // assignment and put back after it.
        const std::optional<int64_t> touches = line.touches;
        line = AnchorUnavailable();
        line.touches = touches;
    }
    return line;
}

// Size counts the object's members, so an empty object gives 0, which stays distinct from the -1
// of an unusable result.
int ReadStakerCount(const UniValue& r) { return r.isObject() ? int(r.size()) : -1; }

FinalityLine ReadCheckpointInfo(const UniValue& r)
{
    FinalityLine line;
    if (!r.isObject()) return line;
    try {
        // The -1 default keeps the line hidden when no height is given, while height 0 counts as
        // finalized.
        const int finalized = r.exists("finalized_height") ? r["finalized_height"].getInt<int>() : -1;
        const int depth = r.exists("depth") ? r["depth"].getInt<int>() : 0;
        const size_t conflicts = r.exists("conflicts") && r["conflicts"].isArray() ? r["conflicts"].size() : 0;
        // Conflicts are tested first, so the warning replaces the green line even when a finalized
        // height is present.
        if (conflicts > 0) {
            line.visible = true;
            line.text = Tr("WARNING - CHECKPOINT CONFLICT: %1 conflicting checkpoint(s) on Rudezu. A long-range fork may be in progress; "
                           "do not rely on finality.")
                            .arg(conflicts);
            line.style = QStringLiteral("QLabel{padding:6px;border-radius:4px;background:rgba(255,90,90,0.12);color:#ff6b6b;font-weight:bold;}");
        } else if (finalized >= 0) {
            line.visible = true;
            line.text = Tr("Finalized up to Korvane height %1 - a checkpoint is written on Rudezu, buried %2 blocks deep.").arg(finalized).arg(depth);
            line.style = QStringLiteral("color:#3ecf7a;");
        }
    } catch (const std::exception&) {
        line = FinalityLine();
    }
    return line;
}

// The own_key flag matters only for a producer. For example, count 3 with producer false gives
// "Staking: 3 block-signing key(s); this node observes (does not produce)", whatever own_key says.
QString StakingLineText(int count, bool producer, bool own_key)
{
    const QString count_text = count < 0 ? Tr("staker count unavailable") : Tr("%1 block-signing key(s)").arg(count);
    QString role;
    if (!producer) {
        role = Tr("this node observes (does not produce)");
    } else if (own_key) {
        role = Tr("this node produces blocks with this wallet's key");
    } else {
        role = Tr("this node produces blocks (another wallet's key)");
    }
    return Tr("Staking: %1; %2").arg(count_text, role);
}
