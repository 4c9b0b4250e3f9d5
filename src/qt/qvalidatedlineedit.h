// A line edit that remembers whether its text is valid and shows an invalid
// text on the red background "#FF8080". It counts as valid while the user
// types and is judged when the user leaves it, when the owner sets the text
// or enables it, or on request. Besides the line edit's own typing
// validator it may hold a full-check validator (not owned) that must accept
// the whole text.
#ifndef KORVANE_QT_QVALIDATEDLINEEDIT_H
#define KORVANE_QT_QVALIDATEDLINEEDIT_H

#include <QLineEdit>

class QValidator;

class QValidatedLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit QValidatedLineEdit(QWidget* parent = nullptr);
    /** Shows the field valid, then clears it. */
    void clear();
    /** Stores the full-check validator (may be null) and judges the text. */
    void setCheckValidator(const QValidator* validator);
    /** True when the full-check validator accepts the text; otherwise the
     *  state last shown. */
    bool isValid();

Q_SIGNALS:
    /** After every judgement, also when the state did not change. */
    void validationDidChange(QValidatedLineEdit* validatedLineEdit);

public Q_SLOTS:
    void setText(const QString& text);
    void setValid(bool valid);
    /** A disabled field is shown valid; an enabled one is judged again. */
    void setEnabled(bool enabled);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private Q_SLOTS:
    void markValid();
    void checkValidity();

private:
    bool m_valid{true};
    const QValidator* m_check_validator{nullptr};
};

#endif // KORVANE_QT_QVALIDATEDLINEEDIT_H
