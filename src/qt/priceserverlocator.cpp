/*
 * Finds the price-server script by searching outward from a starting folder, finds a Python
 * interpreter, opens the config file and reports the Qt set-up. A script search tries the folder
 * kept in the settings, then the starting folder and its ancestors, then the subfolders of those
 * folders, and ends at the first hit. LookIn tests one folder and records a failure, GuardedFrom
 * decides whether a found path may be used, and AncestorsOf repeats the upward walk so that the
 * second pass can skip folders already tried. BrowseForPriceServerScript writes the setting that
 * the next search reads first.
 */
#include <qt/priceserverlocator.h>

#include <qt/guiutil_window.h>

#include <common/args.h>
#include <compat/file_owner.h>
#include <compat/private_file.h>
#include <fs.h>
#include <logging.h>
#include <tinyformat.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QJsonValue>
#include <QPluginLoader>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QSysInfo>
#include <QUrl>

#include <cerrno>
#include <cstdio>

namespace GUIUtil {
namespace {

const QString PRICE_SERVER_DIR_SETTING = QStringLiteral("strPriceServerDir");
// Counts the starting folder itself, so the climb reaches at most six parents.
constexpr int WALK_LEVELS = 7;
// A folder with more subfolders than this is passed over whole in the second pass, not cut to the
// first 200; one with exactly 200 is still searched.
constexpr int MAX_SUBDIRECTORIES = 200;

/** Whether dir and every folder below it on the way to file, and file
 *  itself, are guarded places. file lies below dir. */
bool GuardedFrom(const QString& dir, const QString& file)
{
    const QString root = QDir(dir).absolutePath();
    QString place = QFileInfo(file).absoluteFilePath();
    // Climbs from the file towards root and tests each place on the way: for dir /a and file
    // /a/price-server/x it tests the file, then /a/price-server, then /a. One failure refuses the
    // file.
    while (true) {
        if (!compat::IsGuardedPlace(QStringToPath(place))) return false;
        // Comes after the guard test, so root itself has been tested too before the answer is
        // true.
        if (place == root) return true;
        const QString parent = QFileInfo(place).absolutePath();
        // The file system's topmost folder is its own parent; without this test the loop would not
        // end there.
        if (parent == place || !place.startsWith(root)) return false; // not below dir
        place = parent;
    }
}

/** One folder: its two script places in turn; the folder goes into the
 *  list when neither holds a script that may be trusted. */
QString LookIn(const QDir& dir, const QString& script_name, QStringList* searched)
{
    for (const QString& place : {QStringLiteral("price-server/"), QStringLiteral("contrib/price-server/")}) {
        const QString candidate = dir.filePath(place + script_name);
        // A candidate that exists but is not guarded is treated like a missing one, so the second
        // place still gets its turn.
        if (QFileInfo::exists(candidate) && GuardedFrom(dir.absolutePath(), candidate)) return QFileInfo(candidate).absoluteFilePath();
    }
    if (searched != nullptr) searched->append(dir.absolutePath());
    return {};
}

/** start_dir and its ancestors as the search walks up: at most
 *  WALK_LEVELS folders, absolute paths. */
QStringList AncestorsOf(const QString& start_dir)
{
    // Must climb with the same limit and the same stop as the first pass of the search; otherwise
    // the second pass would skip a folder that was not tried, or try one twice.
    QStringList walked;
    QDir dir(start_dir);
    for (int level = 0; level < WALK_LEVELS; ++level) {
        walked << dir.absolutePath();
        if (!dir.cdUp()) break;
    }
    return walked;
}

bool RefusedPlace(const QString& path)
{
    // Matches the text anywhere in the path. On Windows the python aliases kept there may open the
    // store instead of running an interpreter.
    return path.contains(QLatin1String("WindowsApps"), Qt::CaseInsensitive);
}

/** An existing executable file, outside the store's shortcut folders. */
bool UsableInterpreter(const QFileInfo& info)
{
    return info.exists() && info.isFile() && info.isExecutable() && !RefusedPlace(info.absoluteFilePath());
}

} // namespace

QString LocatePriceServerScriptFrom(const QString& start_dir, const QString& script_name, QStringList* searched)
{
    // The user's own choice, as chosen.
    const QString chosen = QSettings().value(PRICE_SERVER_DIR_SETTING).toString();
    // A stored folder that no longer holds the script is no error: the search goes on below, and
    // that folder is not added to searched.
    if (!chosen.isEmpty()) {
        const QFileInfo picked(QDir(chosen).filePath(script_name));
        if (picked.exists()) return picked.absoluteFilePath();
    }

    QDir dir(start_dir);
    for (int level = 0; level < WALK_LEVELS; ++level) {
        const QString found = LookIn(dir, script_name, searched);
        if (!found.isEmpty()) return found;
        // Fails at the topmost folder, so a shallow start_dir ends the climb before WALK_LEVELS is
        // used up.
        if (!dir.cdUp()) break;
    }

    // One level down. The folder on the way up from the program (a child
    // of each ancestor) was looked in above and is not looked in again.
    const QStringList walked = AncestorsOf(start_dir);
    // The first pass left dir at the last folder it reached, so the climb starts again. For
    // /opt/app/bin this pass looks in the children of bin, then in those of /opt/app except bin,
    // and so on upwards.
    dir = QDir(start_dir);
    for (int level = 0; level < WALK_LEVELS; ++level) {
        // With NoSort, the sibling that wins when several hold the script depends on the order in
        // which the file system lists them.
        const QStringList subdirectories = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
        if (subdirectories.size() <= MAX_SUBDIRECTORIES) {
            for (const QString& name : subdirectories) {
                const QDir below(dir.filePath(name));
                if (walked.contains(below.absolutePath())) continue;
                const QString found = LookIn(below, script_name, searched);
                if (!found.isEmpty()) return found;
            }
        }
        if (!dir.cdUp()) break;
    }
    return {};
}

PriceServerSearchSplit SplitPriceServerSearch(const QStringList& searched, const QString& start_dir)
{
    // start_dir must be the one the search used. From /a/b, the searched folders /a/b, /a and /a/c
    // split into /a/b and /a as named, and /a/c as below.
    const QStringList walked = AncestorsOf(start_dir);
    PriceServerSearchSplit split;
    for (const QString& folder : searched) {
        if (walked.contains(folder) && !split.named.contains(folder)) {
            split.named << folder;
        } else {
            split.below << folder;
        }
    }
    return split;
}

QString LocatePriceServerScript(const QString& script_name, QStringList* searched)
{
    return LocatePriceServerScriptFrom(QCoreApplication::applicationDirPath(), script_name, searched);
}

QString BrowseForPriceServerScript(QWidget* parent)
{
    const QString chosen = QFileDialog::getOpenFileName(parent, QObject::tr("Locate price_server.py"), QDir::homePath(),
                                                        QObject::tr("Price server script (price_server.py);;All files (*)"));
    if (chosen.isEmpty()) return {};
    const QFileInfo info(chosen);
    // Only the folder is stored, and a later search joins it with its own script_name; this call
    // returns the very file picked.
    QSettings().setValue(PRICE_SERVER_DIR_SETTING, info.absolutePath());
    return info.absoluteFilePath();
}

QString FindPythonInterpreterFrom(const QString& dir, const QString& app_dir)
{
    for (const QString& base : {dir, app_dir}) {
        const QString candidate = base + QStringLiteral("/python/python.exe");
        const QFileInfo info(candidate);
        if (UsableInterpreter(info) && GuardedFrom(base, candidate)) return info.absoluteFilePath();
    }
    for (const QString& name : {QStringLiteral("python"), QStringLiteral("python3")}) {
        const QString found = QStandardPaths::findExecutable(name);
        // A refused "python" does not end the search; "python3" is still tried.
        if (!found.isEmpty() && UsableInterpreter(QFileInfo(found))) return found;
    }
    return {};
}

QString FindPythonInterpreter(const QString& dir)
{
    return FindPythonInterpreterFrom(dir, QCoreApplication::applicationDirPath());
}

bool OpenConfigFile()
{
    const fs::path path = GetConfigFile(g_args, g_args.GetArg("-conf", "quillon.conf"));
    // Created readable by the user alone; an existing file is left as it is.
    const int created = compat::CreatePrivateFile(path);
    // EEXIST means the file was already there, which is fine here. Creating it first matters,
    // because the append open below would otherwise create it with default permissions.
    if (created != 0 && created != EEXIST) return false;
    // Append mode keeps existing content. The file is closed again at once: the open only proves
    // that it can be written before the editor is asked for.
    FILE* file = OpenFileUtf8(path, "a");
    if (file == nullptr) return false;
    std::fclose(file);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(PathToQString(path)));
}

std::vector<std::string> QtInfoLines()
{
    std::vector<std::string> lines;
    // Debian links Qt and its plug-ins as shared libraries.
#ifdef QT_STATIC
    const char* linkage = "static";
#else
    const char* linkage = "dynamic";
#endif
    lines.push_back(tinyformat::format("Qt %s (%s), plugin=%s (%s)\n", qVersion(), linkage,
                                QGuiApplication::platformName().toStdString(), linkage));
    const QVector<QStaticPlugin> plugins = QPluginLoader::staticPlugins();
    if (plugins.isEmpty()) {
        lines.push_back("No static plugins.\n");
    } else {
        lines.push_back("Static plugins:\n");
        for (const QStaticPlugin& plugin : plugins) {
            const QJsonObject meta = plugin.metaData();
            lines.push_back(tinyformat::format(" %s, version %d\n", meta.value(QStringLiteral("className")).toString().toStdString(),
                                        meta.value(QStringLiteral("version")).toInt()));
        }
    }
    const QStyle* style = QApplication::style();
    lines.push_back(tinyformat::format("Style: %s / %s\n", style ? style->objectName().toStdString() : std::string(),
                                style ? style->metaObject()->className() : ""));
    lines.push_back(tinyformat::format("System: %s, %s\n", QSysInfo::prettyProductName().toStdString(), QSysInfo::buildAbi().toStdString()));
    for (const QScreen* screen : QGuiApplication::screens()) {
        lines.push_back(tinyformat::format("Screen: %s %dx%d, pixel ratio=%.1f\n", screen->name().toStdString(), screen->size().width(),
                                    screen->size().height(), screen->devicePixelRatio()));
    }
    return lines;
}

void LogQtInfo()
{
    for (const std::string& line : QtInfoLines()) LogPrintf("%s", line);
}

} // namespace GUIUtil
