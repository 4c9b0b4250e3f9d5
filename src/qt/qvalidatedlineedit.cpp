/*
 * Keeps one validity flag and the matching background in step, with setValid() as the single place
 * that changes both. Each text change shows the field valid, and checkValidity() later judges it,
 * first by the typing validator, then by the full-check one. setText(), setEnabled() and clear()
 * hide non-virtual base methods, so calls through a base pointer bypass the handling here.
 */
#include <qt/qvalidatedlineedit.h>

#include <QValidator>

namespace {
// The selector must match the class name; it keeps the colour off child widgets of other classes.
const QString INVALID_STYLE = QStringLiteral("QValidatedLineEdit { background:#FF8080}");
} // namespace

QValidatedLineEdit::QValidatedLineEdit(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &QValidatedLineEdit::markValid);
}

void QValidatedLineEdit::setValid(bool valid)
{
    if (valid == m_valid) return;
    setStyleSheet(valid ? QString() : INVALID_STYLE);
    m_valid = valid;
}

void QValidatedLineEdit::markValid()
{
    // Any change of the text, typed or set, first shows the field valid.
    setValid(true);
}

void QValidatedLineEdit::checkValidity()
{
    if (text().isEmpty()) {
        setValid(true);
    } else if (hasAcceptableInput()) {
        setValid(true);
        if (m_check_validator) {
            // validate() takes its arguments by non-const reference, so it gets a copy and cannot
            // alter the field.
            QString input = text();
            int position = 0;
            setValid(m_check_validator->validate(input, position) == QValidator::Acceptable);
        }
    } else {
        setValid(false);
    }
    Q_EMIT validationDidChange(this);
}

void QValidatedLineEdit::setText(const QString& text)
{
    QLineEdit::setText(text);
    checkValidity();
}

void QValidatedLineEdit::setEnabled(bool enabled)
{
    if (!enabled) {
        setValid(true);
    } else {
        checkValidity();
    }
    QWidget::setEnabled(enabled);
}

void QValidatedLineEdit::clear()
{
    setValid(true);
    QLineEdit::clear();
}

void QValidatedLineEdit::setCheckValidator(const QValidator* validator)
{
    m_check_validator = validator;
    checkValidity();
}

bool QValidatedLineEdit::isValid()
{
    if (m_check_validator) {
        QString input = text();
        int position = 0;
        if (m_check_validator->validate(input, position) == QValidator::Acceptable) return true;
    }
    return m_valid;
}

void QValidatedLineEdit::focusInEvent(QFocusEvent* event)
{
    setValid(true);
    QLineEdit::focusInEvent(event);
}

void QValidatedLineEdit::focusOutEvent(QFocusEvent* event)
{
    checkValidity();
    QLineEdit::focusOutEvent(event);
}
