// The graphical program's entry and start-up: GuiMain runs the whole life
// of korvane-qt on the main thread (arguments, data directory, config file,
// chain, settings, options model, windows, the node's base start-up, then
// the node's main start-up on the init executor's thread while the event
// loop runs) and returns the exit code: 0 for success, help, version and a
// cancelled data-directory dialog, 1 for every failure. The helpers below
// are its steps that stand on their own.
#ifndef KORVANE_QT_KORVANE_H
#define KORVANE_QT_KORVANE_H

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <string>
#include <vector>

class ArgsManager;
class QTranslator;

/** The whole program; the exit code. */
int GuiMain(int argc, char* argv[]);

/** The six options of the graphical program, under the "UI Options:"
 *  group. */
void RegisterGuiOptions(ArgsManager& args);

/** The language names LoadTranslations tries. */
struct TranslationNames {
    QString full; //!< language and territory, e.g. "de_DE"
    QString base; //!< the part before the last "_", empty without one
};
/** The system locale's name, replaced by the setting when it is not
 *  empty, replaced by the option when it is set. */
TranslationNames ChooseTranslationNames(const QString& system_locale, const QString& setting, const QString* option);
/** A name a catalogue may be looked up by: no path separators, no "..",
 *  not empty and short; anything else is never looked up. */
bool IsCatalogueName(const QString& name);
/** Removes the four translators and installs those whose catalogues load:
 *  Qt's base and full ones from Qt's translations folder, the program's
 *  from ":/translations/". The names loaded go to *loaded when given. */
void LoadTranslations(QTranslator& qtTranslatorBase, QTranslator& qtTranslator, QTranslator& translatorBase,
                      QTranslator& translator, QStringList* loaded = nullptr);

/** False when the program must stop with exit code 1 (the settings file
 *  could not be read and the user chose Abort, or it cannot be written). */
bool VerifySettingsFile();
/** Reads the settings file (the Reset/Abort box on failure); false on
 *  Abort. */
bool ReadSettingsFileOrAsk();
/** Writes the settings file back (the OK box on failure); false when it
 *  cannot be written. Called only while the data-directory lock is held. */
bool WriteSettingsFileOrTell();

/** "- <error>" lines joined by "\n", no trailing newline. */
QString FormatErrorList(const std::vector<std::string>& errors);

/** Qt's messages into the node log as "GUI: <text>": debug messages in
 *  the qt category, the others always. */
void DebugMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg);

/** The node's texts in the "rudezu-core" translation context. */
std::string TranslateCoreText(const char* text);

#endif // KORVANE_QT_KORVANE_H
