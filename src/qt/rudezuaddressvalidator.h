// Validators of address fields. The entry validator is an address line
// edit's typing validator: it drops spaces and zero-width spaces from typed
// or pasted text and refuses any character that no address holds (anything
// but ASCII letters and digits, and the upper-case "I" and "O"). The check
// validator accepts only a text that decodes to a destination of the
// selected chain.
#ifndef KORVANE_QT_RUDEZUADDRESSVALIDATOR_H
#define KORVANE_QT_RUDEZUADDRESSVALIDATOR_H

#include <QValidator>

class RudezuAddressEntryValidator : public QValidator
{
    Q_OBJECT

public:
    explicit RudezuAddressEntryValidator(QObject* parent = nullptr);
    /** Empty: Intermediate; otherwise cleans the text in place, then
     *  Acceptable or Invalid. */
    State validate(QString& input, int& pos) const override;
};

class RudezuAddressCheckValidator : public QValidator
{
    Q_OBJECT

public:
    explicit RudezuAddressCheckValidator(QObject* parent = nullptr);
    /** Acceptable for a valid destination of the selected chain, else Invalid. */
    State validate(QString& input, int& pos) const override;
};

#endif // KORVANE_QT_RUDEZUADDRESSVALIDATOR_H
