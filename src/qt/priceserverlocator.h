// Finding the price-server script and a Python interpreter to run it, the
// user's own choice of the script's folder ("strPriceServerDir"), opening
// the node's config file in the desktop's editor, and the Qt environment
// written to the log at start-up. GUI thread.
//
// The search looks beside the program and in its ancestors (directly and
// one level down, where the folders on the way up are not looked in
// again), so it may reach shared folders such as the root's
// world-writable temporary folder. A script found by searching, and an
// interpreter found beside the script or the program, is taken only when
// it and every folder from the searched folder down to it belong to the
// user or root and are writable neither by others nor by a group other
// than the user's own: anything else could have been planted by another
// local user. A refused place counts as searched without success. The
// folder the user picked by hand is taken as chosen.
#ifndef KORVANE_QT_PRICESERVERLOCATOR_H
#define KORVANE_QT_PRICESERVERLOCATOR_H

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QWidget;

namespace GUIUtil {

/** The script's absolute path: in the folder the user picked, else found
 *  from the program's folder; empty when not found. Every folder searched
 *  without success is appended to searched, once, in search order. */
QString LocatePriceServerScript(const QString& script_name, QStringList* searched = nullptr);
/** The search from start_dir instead of the program's folder. */
QString LocatePriceServerScriptFrom(const QString& start_dir, const QString& script_name, QStringList* searched = nullptr);

/** The folders a search went through, as a message names them: named
 *  holds those that are start_dir or one of its ancestors (where the
 *  script ships: beside the program, or in a source tree's contrib/), in
 *  search order; below holds every other folder searched. */
struct PriceServerSearchSplit {
    QStringList named;
    QStringList below;
};
PriceServerSearchSplit SplitPriceServerSearch(const QStringList& searched, const QString& start_dir);

/** Asks the user for the script; remembers its folder. Empty when
 *  cancelled (the setting then stays). */
QString BrowseForPriceServerScript(QWidget* parent);

/** An interpreter: dir/python/python.exe, the program's
 *  folder/python/python.exe, then "python" and "python3" on the search
 *  path; each an executable file whose path holds no "WindowsApps" (any
 *  case). Empty when none is found. */
QString FindPythonInterpreter(const QString& dir);
/** The same with app_dir for the program's folder. */
QString FindPythonInterpreterFrom(const QString& dir, const QString& app_dir);

/** Opens the node's config file with the desktop's editor, first creating
 *  it empty and readable by the user alone when missing (it may come to
 *  hold RPC credentials or a producer key); an existing file keeps its mode
 *  and content. False when it cannot be created or opened. */
bool OpenConfigFile();

/** The lines LogQtInfo writes, each ending in "\n". */
std::vector<std::string> QtInfoLines();
/** Writes the Qt version and linkage, platform plug-in, static plug-ins,
 *  style, system and one line per screen to the log. */
void LogQtInfo();

} // namespace GUIUtil

#endif // KORVANE_QT_PRICESERVERLOCATOR_H
