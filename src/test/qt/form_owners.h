// Small owners of the designer forms for the form tests, standing in for
// the windows that own them in the program: each is the widget kind its form
// is made for, may be given an object name before setupUi, calls setupUi on
// itself and logs, in order, every call of the slots that its form binds by
// name ("slot" or "slot(argument)"). Beside them: a translator that marks
// the texts of one context, and the user actions the tests share.
#ifndef KORVANE_TEST_QT_FORM_OWNERS_H
#define KORVANE_TEST_QT_FORM_OWNERS_H

#include <qt/forms/ui_askpassphrasedialog.h>
#include <qt/forms/ui_helpmessagedialog.h>
#include <qt/forms/ui_intro.h>
#include <qt/forms/ui_modaloverlay.h>
#include <qt/forms/ui_optionsdialog.h>
#include <qt/forms/ui_rpcconsole.h>
#include <qt/forms/ui_transactiondescdialog.h>

#include <QDialog>
#include <QHash>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <QWidget>

#include <string>

class ConsoleOwner : public QWidget
{
    Q_OBJECT
public:
    explicit ConsoleOwner(const QString& preset_name = {});
    Ui_RPCConsole ui;
    QStringList calls;
public Q_SLOTS:
    void on_lineEdit_returnPressed();
    void on_tabWidget_currentChanged(int index);
    void on_openDebugLogfileButton_clicked();
    void on_sldGraphRange_valueChanged(int value);
};

class OptionsOwner : public QDialog
{
    Q_OBJECT
public:
    explicit OptionsOwner(const QString& preset_name = {});
    Ui_OptionsDialog ui;
    QStringList calls;
public Q_SLOTS:
    void on_resetButton_clicked();
    void on_openRudezuConfButton_clicked();
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_showTrayIcon_stateChanged(int state);
};

class IntroOwner : public QDialog
{
    Q_OBJECT
public:
    explicit IntroOwner(const QString& preset_name = {});
    Ui_Intro ui;
    QStringList calls;
public Q_SLOTS:
    void on_dataDirectory_textChanged(const QString& text);
    void on_ellipsisButton_clicked();
    void on_dataDirDefault_clicked();
    void on_dataDirCustom_clicked();
};

/** The overlay lies on a parent window, as over the main window. */
class OverlayOwner : public QWidget
{
    Q_OBJECT
public:
    explicit OverlayOwner(QWidget* parent = nullptr, const QString& preset_name = {});
    Ui_ModalOverlay ui;
};

/** Logs accept() as well, to show the order of the two reactions to OK. */
class HelpOwner : public QDialog
{
    Q_OBJECT
public:
    explicit HelpOwner(const QString& preset_name = {});
    Ui_HelpMessageDialog ui;
    QStringList calls;
public Q_SLOTS:
    void accept() override;
    void on_okButton_accepted();
};

class PassphraseOwner : public QDialog
{
    Q_OBJECT
public:
    explicit PassphraseOwner(const QString& preset_name = {});
    Ui_AskPassphraseDialog ui;
};

class TransactionDescOwner : public QDialog
{
    Q_OBJECT
public:
    explicit TransactionDescOwner(const QString& preset_name = {});
    Ui_TransactionDescDialog ui;
};

/** Installed for its lifetime: every text of the one context comes back as
 *  "[text]", or as the override given for it; other contexts are left to
 *  Qt. A text a form sets untranslated, or through another context, thus
 *  shows unmarked. */
class MarkingTranslator : public QTranslator
{
public:
    explicit MarkingTranslator(QString context, QHash<QString, QString> overrides = {});
    ~MarkingTranslator() override;
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override;
    bool isEmpty() const override { return false; }

private:
    QString m_context;
    QHash<QString, QString> m_overrides;
};

inline QString Marked(const QString& text) { return QStringLiteral("[") + text + QStringLiteral("]"); }

/** Shows the window and waits until it is the active window. */
[[nodiscard]] bool ShowActive(QWidget& window);
/** A left-button drag inside the widget, from one point to another. */
void Drag(QWidget* widget, QPoint from, QPoint to);
/** Puts the text on the clipboard and pastes it with Ctrl+V into the
 *  focused widget. */
void PasteInto(QWidget* widget, const QString& text);
/** Types the text key by key, any character (QTest's own typing knows
 *  Latin-1 only); a character outside the basic plane comes as one key. */
void TypeText(QWidget* widget, const QString& text);
/** The log as one line, for test messages. */
std::string Log(const QStringList& calls);

#endif // KORVANE_TEST_QT_FORM_OWNERS_H
