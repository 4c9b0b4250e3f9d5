/*
 * Builds a message pair, asking the process-wide hook anew at each call.
 */
#include <util/translation.h>

#include <stdexcept>

std::function<std::string(const char*)> G_TRANSLATION_FUN;

bilingual_str Translate(const char* text)
{
    if (text == nullptr) throw std::logic_error("basic_string: construction from null is not valid");
    std::string untranslated(text);
    // Read before the moves below, since the no-hook case copies untranslated.
    std::string translated = G_TRANSLATION_FUN ? G_TRANSLATION_FUN(text) : untranslated;
    return bilingual_str{std::move(untranslated), std::move(translated)};
}
