// The steps of the graphical program's start-up that stand on their own:
// option registration, translations, the settings-file check, the error
// list and the Qt log handler.
#include <qt/korvane.h>

#include <common/args.h>
#include <logging.h>
#include <noui.h>
#include <qt/application.h>
#include <qt/guiassert.h>
#include <tinyformat.h>
#include <util/translation.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <QTranslator>

namespace {
// These are the start-up steps that need no main window. They touch the command line and saved
// settings through g_args and QSettings, and report trouble through message boxes or the log. The
// language step turns option, saved setting and system locale into two catalogue names, checks
// them, then fills four translators owned by the caller. The settings-file steps share one box
// helper and answer with a bool: true to go on, false to stop. Options have to be registered and
// parsed before the steps that read g_args.
const QString PACKAGE_NAME = QStringLiteral("Korvane Raze");
}

// Describes the options without reading them. The defaults are formatted into the help text from
// C++ values: a bool under %u prints as a digit, so the first entry reads "default: 0" and the
// splash entry "default: 1".
void RegisterGuiOptions(ArgsManager& args)
{
    using C = ArgCategory;
    args.AddArg("-choosedatadir", tinyformat::format("Choose data directory on startup (default: %u)", false), ArgsManager::ANY_VALUE, C::GUI);
    args.AddArg("-lang=<lang>", "Set language, for example \"de_DE\" (default: system locale)", ArgsManager::ANY_VALUE, C::GUI);
    args.AddArg("-min", "Start minimized", ArgsManager::ANY_VALUE, C::GUI);
    args.AddArg("-resetguisettings", "Reset all settings changed in the GUI", ArgsManager::ANY_VALUE, C::GUI);
    args.AddArg("-splash", tinyformat::format("Show splash screen on startup (default: %u)", true), ArgsManager::ANY_VALUE, C::GUI);
    args.AddArg("-uiplatform", tinyformat::format("Select platform to customize UI for (one of windows, macosx, other; default: %s)", DEFAULT_UIPLATFORM),
                ArgsManager::ANY_VALUE | ArgsManager::DEBUG_ONLY, C::GUI);
}

// Later assignments win: system locale, then a non-empty setting, then the option. A non-null
// option wins even when it is an empty string, which leaves both names empty. The base is what
// stands before the last underscore: "de_DE" gives "de", while plain "de" has no underscore and
// gives an empty base.
TranslationNames ChooseTranslationNames(const QString& system_locale, const QString& setting, const QString* option)
{
    TranslationNames names;
    names.full = system_locale;
    if (!setting.isEmpty()) names.full = setting;
    if (option) names.full = *option;
    const int cut = names.full.lastIndexOf(QLatin1Char('_'));
    names.base = cut < 0 ? QString() : names.full.left(cut);
    return names;
}

// Letters and digits are Unicode ones, not just ASCII. Dots, slashes, backslashes and spaces are
// refused, so a name that passes cannot change directory. A name of 64 characters passes, one of
// 65 does not.
bool IsCatalogueName(const QString& name)
{
    if (name.isEmpty() || name.size() > 64) return false;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('@'))) return false;
    }
    return true;
}

// Can be called again to change language: the four translators are taken out before they are
// refilled. Qt asks the translator installed last first, so the full name goes in after the base
// name and "de_DE" overrides "de", which fills the gaps.
void LoadTranslations(QTranslator& qtTranslatorBase, QTranslator& qtTranslator, QTranslator& translatorBase,
                      QTranslator& translator, QStringList* loaded)
{
    QApplication::removeTranslator(&qtTranslatorBase);
    QApplication::removeTranslator(&qtTranslator);
    QApplication::removeTranslator(&translatorBase);
    QApplication::removeTranslator(&translator);

    QSettings settings;
    const QString setting = settings.value("language", "").toString();
    QString option_value;
    const bool option_set = g_args.IsArgSet("-lang");
    // The option is read apart from the test for its presence, so that an empty value given on the
    // command line still overrides the saved setting.
    if (option_set) option_value = QString::fromStdString(g_args.GetArg("-lang", ""));
    const TranslationNames names = ChooseTranslationNames(QLocale::system().name(), setting, option_set ? &option_value : nullptr);

    // A name is only ever a catalogue's name: "../x" or a 10 kB word never
    // reaches the file system.
    const QString qt_dir = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    auto load = [&](QTranslator& t, const QString& name, const QString& dir) {
        // A catalogue that is refused or fails to load is skipped without an error, and its
        // translator stays uninstalled. The length limit applies here to the name with its prefix.
        if (!IsCatalogueName(name) || !t.load(name, dir)) return;
        QApplication::installTranslator(&t);
        if (loaded) loaded->append(dir + QLatin1Char('/') + name);
    };
    // The bare name is tested before the prefix is added: an empty base would otherwise become
    // "qt_", which passes the check inside the lambda.
    if (IsCatalogueName(names.base)) load(qtTranslatorBase, "qt_" + names.base, qt_dir);
    if (IsCatalogueName(names.full)) load(qtTranslator, "qt_" + names.full, qt_dir);
    load(translatorBase, names.base, QStringLiteral(":/translations"));
    load(translator, names.full, QStringLiteral(":/translations"));
}

// Two errors "a" and "b" give "- a" and "- b" on two lines with no newline at the end; an empty
// vector gives an empty string.
QString FormatErrorList(const std::vector<std::string>& errors)
{
    QStringList lines;
    for (const std::string& error : errors) lines.append(QStringLiteral("- ") + QString::fromStdString(error));
    return lines.join(QStringLiteral("\n"));
}

namespace {

//! The log line and the box of a settings-file failure; the box's answer.
QMessageBox::StandardButton SettingsFileBox(const char* message, const std::vector<std::string>& errors, bool can_reset)
{
    const QString list = FormatErrorList(errors);
    const bilingual_str line = Untranslated(tinyformat::format("%s:\n%s\n", message, list.toStdString()));
    if (can_reset) {
        ShowInitError(line);
    } else {
        // The write comes after the lock, when the main window answers the
        // node's message signal with a box of its own: the log and console
        // line go there directly, and the user sees this one box.
        noui_ThreadSafeMessageBox(line, "", STYLE_ERROR);
    }
    QMessageBox box;
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle(PACKAGE_NAME);
    // The message doubles as the translation key, so the full stop is added after the lookup and
    // is not part of the key.
    box.setText(QCoreApplication::translate("rudezu-core", message) + QStringLiteral("."));
    if (can_reset) {
        box.setInformativeText(QObject::tr("Do you want to reset settings to default values, or to abort without making changes?"));
        box.setStandardButtons(QMessageBox::Reset | QMessageBox::Abort);
        box.setDefaultButton(QMessageBox::Reset);
    } else {
        box.setInformativeText(QObject::tr("A fatal error occurred. Check that settings file is writable, or try running with -nosettings."));
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
    }
    box.setDetailedText(list);
    // Error texts can hold paths and other characters that Qt might take for rich text; plain text
    // shows them as they are.
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

// Returns true when no settings path is configured, since there is nothing to read. After Reset it
// also returns true, without having written a file.
bool ReadSettingsFileOrAsk()
{
    if (!g_args.GetSettingsPath()) return true;
    std::vector<std::string> errors;
    if (!g_args.ReadSettingsFile(&errors)) {
        const QMessageBox::StandardButton answer = SettingsFileBox("Settings file could not be read", errors, /*can_reset=*/true);
        if (answer == QMessageBox::Abort) return false;
        // Escape and closing the box count as Abort as well: only Reset
        // goes on, and the rewrite waits for the data-directory lock.
        if (answer != QMessageBox::Reset) return false;
    }
    return true;
}

// The counterpart for writing offers no choice: the box has a single Ok button, its answer is
// ignored, and a failed write returns false.
bool WriteSettingsFileOrTell()
{
    if (!g_args.GetSettingsPath()) return true;
    std::vector<std::string> errors;
    if (!g_args.WriteSettingsFile(&errors)) {
        SettingsFileBox("Settings file could not be written", errors, /*can_reset=*/false);
        return false;
    }
    return true;
}

bool VerifySettingsFile()
{
    return ReadSettingsFileOrAsk();
}

// Debug messages depend on the QT log category; warnings and worse are logged whatever the
// categories, under the rate-limited one. The text goes in as an argument of "%s", so percent
// signs in a Qt message are not read as format specifiers.
void DebugMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    Q_UNUSED(context);
    if (type == QtDebugMsg) {
        if (GetLogger().WillLogCategory(BCLog::QT)) {
            LogPrintf_(__func__, __FILE__, __LINE__, BCLog::QT, BCLog::Level::None, "GUI: %s\n", msg.toStdString());
        }
    } else {
        LogPrintf_(__func__, __FILE__, __LINE__, BCLog::UNCOND_RATE_LIMITED, BCLog::Level::None, "GUI: %s\n", msg.toStdString());
    }
}

// Uses the same translation context as the settings-file box. Qt hands back the source text when
// no installed catalogue has an entry, so the result is usable before translations are loaded.
std::string TranslateCoreText(const char* text)
{
    return QCoreApplication::translate("rudezu-core", text).toStdString();
}
