// Messages for the user, held in their untranslated and translated forms.
//
// A bilingual_str keeps the English text (written to the log) beside the text
// shown to the user. Translate() fills the translated side through the
// process-wide hook G_TRANSLATION_FUN, which the graphical program installs
// at static initialisation and the console programs leave empty; with no hook
// both sides are the same text, so both can be formatted with one set of
// values. tinyformat::format of a pair formats both sides alike.
#ifndef KORVANE_UTIL_TRANSLATION_H
#define KORVANE_UTIL_TRANSLATION_H

#include <tinyformat.h>

#include <functional>
#include <string>

struct bilingual_str {
    std::string untranslated;
    std::string translated;

    /** Empty when the untranslated text is empty. */
    bool empty() const { return untranslated.empty(); }
    void clear()
    {
        untranslated.clear();
        translated.clear();
    }
    bilingual_str& operator+=(const bilingual_str& rhs)
    {
        untranslated += rhs.untranslated;
        translated += rhs.translated;
        return *this;
    }
    bool operator==(const bilingual_str&) const = default;
};

inline bilingual_str operator+(bilingual_str lhs, const bilingual_str& rhs)
{
    lhs += rhs;
    return lhs;
}

/** The translation hook: English text in, the user's language out. Empty
 *  unless a program installs one before any message is built. */
extern std::function<std::string(const char*)> G_TRANSLATION_FUN;

/** Both sides are copies of text. */
inline bilingual_str Untranslated(std::string text) { return bilingual_str{text, text}; }

/** The untranslated side is text; the translated side is the hook's result,
 *  or text again when no hook is installed. text must not be null (a null
 *  text raises std::logic_error). */
bilingual_str Translate(const char* text);

namespace tinyformat {
/** Format both sides with the same values, untranslated first; a failure on
 *  either side throws format_error and yields no pair. */
template <typename... Args>
bilingual_str format(const bilingual_str& fmt, const Args&... args)
{
    std::string untranslated = format(fmt.untranslated, args...);
    std::string translated = format(fmt.translated, args...);
    return bilingual_str{std::move(untranslated), std::move(translated)};
}
} // namespace tinyformat

#endif // KORVANE_UTIL_TRANSLATION_H
