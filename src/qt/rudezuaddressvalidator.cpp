/*
 * Judges address text at two strengths. While the user types, the text is first stripped in place
 * and then judged by its characters alone, so a half-typed address still passes. Whether it
 * decodes to a destination is a separate question, which the check validator puts to
 * IsValidDestinationString without changing the text.
 */
#include <qt/rudezuaddressvalidator.h>

#include <script/destination_io.h>

namespace {

constexpr char16_t ZERO_WIDTH_SPACE = 0x200B;
constexpr char16_t ZERO_WIDTH_NO_BREAK_SPACE = 0xFEFF;

bool IsRemovedSpace(QChar ch)
{
    // The two zero-width characters are compared by value because isSpace does not count them as
    // spaces.
    return ch.isSpace() || ch.unicode() == ZERO_WIDTH_SPACE || ch.unicode() == ZERO_WIDTH_NO_BREAK_SPACE;
}

bool IsAddressCharacter(QChar ch)
{
    const char16_t c = ch.unicode();
    // "I" and "O" look like "1" and "0" and no address alphabet holds them.
    if (c == u'I' || c == u'O') return false;
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

} // namespace

RudezuAddressEntryValidator::RudezuAddressEntryValidator(QObject* parent) : QValidator(parent) {}

QValidator::State RudezuAddressEntryValidator::validate(QString& input, int& pos) const
{
    if (input.isEmpty()) return QValidator::Intermediate;

    // The index stays put after a removal because the next character has moved into its place;
    // stepping on would miss the second of two adjacent spaces.
    for (int idx = 0; idx < input.size();) {
        if (IsRemovedSpace(input.at(idx))) {
            input.remove(idx, 1);
        } else {
            ++idx;
        }
    }
    // The cursor never points past the cleaned text.
    if (pos > input.size()) pos = input.size();

    for (const QChar ch : input) {
        if (!IsAddressCharacter(ch)) return QValidator::Invalid;
    }
    return QValidator::Acceptable;
}

RudezuAddressCheckValidator::RudezuAddressCheckValidator(QObject* parent) : QValidator(parent) {}

QValidator::State RudezuAddressCheckValidator::validate(QString& input, int&) const
{
    const QByteArray utf8 = input.toUtf8();
    return IsValidDestinationString(std::string(utf8.constData(), static_cast<size_t>(utf8.size()))) ? QValidator::Acceptable
                                                                                                       : QValidator::Invalid;
}
