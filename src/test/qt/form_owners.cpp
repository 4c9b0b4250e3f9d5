/*
 * Builds the forms on their owners through one shared helper and turns slot calls into strings in
 * the owner's list, which tests compare as text. Slots are bound by name during setupUi, so a
 * slot's name has to match the object name and signal in its form. The translator acts from its
 * construction to its destruction and therefore has to exist before an owner whose texts it should
 * mark. The input helpers send their events straight to the widget they are given.
 */
#include <test/qt/form_owners.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>

#include <utility>

namespace {
// A template because the owners share no base with a ui member: the form's type differs from owner
// to owner.
template <typename Owner>
void Prepare(Owner& owner, const QString& preset_name)
{
    // Has to come before setupUi, so that the form meets an object that already has a name; an
    // empty preset leaves the object unnamed.
    if (!preset_name.isEmpty()) owner.setObjectName(preset_name);
    owner.ui.setupUi(&owner);
}
// Call("on_tabWidget_currentChanged", "2") gives "on_tabWidget_currentChanged(2)"; the argument is
// neither quoted nor escaped.
QString Call(const char* slot, const QString& argument) { return QString::fromLatin1(slot) + QLatin1Char('(') + argument + QLatin1Char(')'); }
} // namespace

ConsoleOwner::ConsoleOwner(const QString& preset_name) { Prepare(*this, preset_name); }
void ConsoleOwner::on_lineEdit_returnPressed() { calls << QStringLiteral("on_lineEdit_returnPressed"); }
void ConsoleOwner::on_tabWidget_currentChanged(int index) { calls << Call("on_tabWidget_currentChanged", QString::number(index)); }
void ConsoleOwner::on_openDebugLogfileButton_clicked() { calls << QStringLiteral("on_openDebugLogfileButton_clicked"); }
void ConsoleOwner::on_sldGraphRange_valueChanged(int value) { calls << Call("on_sldGraphRange_valueChanged", QString::number(value)); }

OptionsOwner::OptionsOwner(const QString& preset_name) { Prepare(*this, preset_name); }
void OptionsOwner::on_resetButton_clicked() { calls << QStringLiteral("on_resetButton_clicked"); }
void OptionsOwner::on_openRudezuConfButton_clicked() { calls << QStringLiteral("on_openRudezuConfButton_clicked"); }
void OptionsOwner::on_okButton_clicked() { calls << QStringLiteral("on_okButton_clicked"); }
void OptionsOwner::on_cancelButton_clicked() { calls << QStringLiteral("on_cancelButton_clicked"); }
void OptionsOwner::on_showTrayIcon_stateChanged(int state) { calls << Call("on_showTrayIcon_stateChanged", QString::number(state)); }

IntroOwner::IntroOwner(const QString& preset_name) { Prepare(*this, preset_name); }
void IntroOwner::on_dataDirectory_textChanged(const QString& text) { calls << Call("on_dataDirectory_textChanged", text); }
void IntroOwner::on_ellipsisButton_clicked() { calls << QStringLiteral("on_ellipsisButton_clicked"); }
void IntroOwner::on_dataDirDefault_clicked() { calls << QStringLiteral("on_dataDirDefault_clicked"); }
void IntroOwner::on_dataDirCustom_clicked() { calls << QStringLiteral("on_dataDirCustom_clicked"); }

OverlayOwner::OverlayOwner(QWidget* parent, const QString& preset_name) : QWidget(parent) { Prepare(*this, preset_name); }

HelpOwner::HelpOwner(const QString& preset_name) { Prepare(*this, preset_name); }
void HelpOwner::accept()
{
    // Logged before the base call, which hides the dialog and emits its signals, so entries that
    // those cause come after this one.
    calls << QStringLiteral("accept");
    QDialog::accept();
}
void HelpOwner::on_okButton_accepted() { calls << QStringLiteral("on_okButton_accepted"); }

PassphraseOwner::PassphraseOwner(const QString& preset_name) { Prepare(*this, preset_name); }

TransactionDescOwner::TransactionDescOwner(const QString& preset_name) { Prepare(*this, preset_name); }

MarkingTranslator::MarkingTranslator(QString context, QHash<QString, QString> overrides)
    : m_context(std::move(context)), m_overrides(std::move(overrides))
{
    // Qt asks the translator installed last first, so this one goes ahead of those installed
    // earlier.
    QCoreApplication::installTranslator(this);
}

MarkingTranslator::~MarkingTranslator()
{
    QCoreApplication::removeTranslator(this);
}

QString MarkingTranslator::translate(const char* context, const char* source, const char* disambiguation, int n) const
{
    // A null string makes Qt go on to the next translator and in the end to the source text.
    if (context == nullptr || source == nullptr || QString::fromUtf8(context) != m_context) return {};
    const QString text = QString::fromUtf8(source);
    const auto found = m_overrides.constFind(text);
    // With the override "Esc" to "F2", "Esc" gives "F2" while "Hide" gives "[Hide]".
    return found != m_overrides.constEnd() ? *found : Marked(text);
}

bool ShowActive(QWidget& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    // False if the window has not become active within QTest's default time.
    return QTest::qWaitForWindowActive(&window);
}

void Drag(QWidget* widget, QPoint from, QPoint to)
{
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
    // QTest's own move carries no button state in Qt 5: the move is sent as
    // the window system would, with the left button held.
    constexpr int steps = 8;
    for (int i = 1; i <= steps; ++i) {
        // Multiplied before divided, so the last step lands exactly on the end point: from x 0 to
        // 80 the moves go to 10, 20 and so on up to 80.
        const QPoint at = from + (to - from) * i / steps;
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
}

void PasteInto(QWidget* widget, const QString& text)
{
    QApplication::clipboard()->setText(text);
    QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier);
}

void TypeText(QWidget* widget, const QString& text)
{
    // Split by code point, because walking the QString itself would send the two halves of a
    // surrogate pair as separate keys.
    const QVector<uint> points = text.toUcs4();
    for (const uint point : points) {
        // The key code is unknown on purpose: the widget takes the character from the event's
        // text.
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString::fromUcs4(&point, 1), Qt::NoModifier);
    }
}

std::string Log(const QStringList& calls)
{
    return calls.join(QStringLiteral(", ")).toStdString();
}
