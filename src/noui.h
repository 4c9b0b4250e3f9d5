// The headless UI handlers: slots for the UI signal table that report to the
// log and standard error and answer every question no.
//
// noui_Connect connects the console set (the daemon once, at the start of
// its entry; the graphical program beside its window's handlers, whose
// answer then wins). noui_Redirect swaps it for a log-only set and
// noui_Reconnect swaps the console set back; each leaves exactly one set
// connected. The switches take no lock: call them from one thread at a time.
#ifndef KORVANE_NOUI_H
#define KORVANE_NOUI_H

#include <string>

struct bilingual_str;

/** "Warning: ", "Error: ", "Information: " or "<caption>: " and the
 *  untranslated text, to the log (unless STYLE_SECURE) and to standard
 *  error; false. */
bool noui_ThreadSafeMessageBox(const bilingual_str& message, const std::string& caption, unsigned int style);
/** The non-interactive message through noui_ThreadSafeMessageBox; false. */
bool noui_ThreadSafeQuestion(const bilingual_str& message, const std::string& non_interactive_message,
                             const std::string& caption, unsigned int style);
/** "init message: <message>" to the log only. */
void noui_InitMessage(const std::string& message);

/** The log-only set: "<caption>: <text>" (nothing when STYLE_SECURE). */
bool noui_ThreadSafeMessageBoxRedirect(const bilingual_str& message, const std::string& caption, unsigned int style);
bool noui_ThreadSafeQuestionRedirect(const bilingual_str& message, const std::string& non_interactive_message,
                                     const std::string& caption, unsigned int style);
void noui_InitMessageRedirect(const std::string& message);

void noui_Connect();
void noui_Redirect();
void noui_Reconnect();

#endif // KORVANE_NOUI_H
