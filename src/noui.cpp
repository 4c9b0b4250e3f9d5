/*
 * Turns UI signals into plain text for the log and standard error, and answers false wherever an
 * answer is expected. There are two sets of three handlers, one for the console and one that only
 * logs. The three global connections hold whichever set is attached, and the switching functions
 * detach it through them before attaching the other.
 */
#include <noui.h>

#include <logging.h>
#include <tinyformat.h>
#include <util/translation.h>
#include <util/ui_signals.h>

#include <boost/signals2/connection.hpp>

#include <iostream>

// The handles of the connected set. Assigning replaces the handle only; the
// switches below disconnect first.
boost::signals2::connection g_noui_message_box_connection;
boost::signals2::connection g_noui_question_connection;
boost::signals2::connection g_noui_init_message_connection;

bool noui_ThreadSafeMessageBox(const bilingual_str& message, const std::string& caption, unsigned int style)
{
    // The secure bit is taken out before the switch, which compares the whole value; an error with
    // the bit still set would match no case and get the caption as its prefix.
    const bool secure = (style & STYLE_SECURE) != 0;
    style &= ~STYLE_SECURE;

    std::string prefix;
    switch (style) {
    case STYLE_ERROR: prefix = "Error: "; break;
    case STYLE_WARNING: prefix = "Warning: "; break;
    case STYLE_INFORMATION: prefix = "Information: "; break;
    default: prefix = caption + ": "; break;
    }

    if (!secure) LogPrintf("%s%s\n", prefix, message.untranslated);
    tinyformat::format(std::cerr, "%s%s\n", prefix, message.untranslated);
    return false;
}

bool noui_ThreadSafeQuestion(const bilingual_str& /* message */, const std::string& non_interactive_message,
                             const std::string& caption, unsigned int style)
{
    // Passing style on unchanged keeps a secure question out of the log as well.
    return noui_ThreadSafeMessageBox(Untranslated(non_interactive_message), caption, style);
}

void noui_InitMessage(const std::string& message) { LogPrintf("init message: %s\n", message); }

bool noui_ThreadSafeMessageBoxRedirect(const bilingual_str& message, const std::string& caption, unsigned int style)
{
    if (!(style & STYLE_SECURE)) LogPrintf("%s: %s\n", caption, message.untranslated);
    return false;
}

bool noui_ThreadSafeQuestionRedirect(const bilingual_str& /* message */, const std::string& non_interactive_message,
                                     const std::string& caption, unsigned int style)
{
    if (!(style & STYLE_SECURE)) LogPrintf("%s: %s\n", caption, non_interactive_message);
    return false;
}

void noui_InitMessageRedirect(const std::string& message) { LogPrintf("init message: %s\n", message); }

namespace {

void DisconnectAll()
{
    // Disconnecting an empty or already disconnected handle does nothing, so this also works
    // before the first connect.
    g_noui_message_box_connection.disconnect();
    g_noui_question_connection.disconnect();
    g_noui_init_message_connection.disconnect();
}

} // namespace

// Does not disconnect first. A second call in a row would leave the earlier slots attached with no
// handle to remove them, and each message would appear twice.
void noui_Connect()
{
    g_noui_message_box_connection = g_ui_signals.ConnectThreadSafeMessageBox(noui_ThreadSafeMessageBox);
    g_noui_question_connection = g_ui_signals.ConnectThreadSafeQuestion(noui_ThreadSafeQuestion);
    g_noui_init_message_connection = g_ui_signals.ConnectInitMessage(noui_InitMessage);
}

void noui_Redirect()
{
    DisconnectAll();
    g_noui_message_box_connection = g_ui_signals.ConnectThreadSafeMessageBox(noui_ThreadSafeMessageBoxRedirect);
    g_noui_question_connection = g_ui_signals.ConnectThreadSafeQuestion(noui_ThreadSafeQuestionRedirect);
    g_noui_init_message_connection = g_ui_signals.ConnectInitMessage(noui_InitMessageRedirect);
}

void noui_Reconnect()
{
    DisconnectAll();
    noui_Connect();
}
