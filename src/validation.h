// Validation's entry points that are not checks of their own: the fatal-error
// path as a validation result, and the chain state with its manager.
#ifndef KORVANE_VALIDATION_H
#define KORVANE_VALIDATION_H

#include <consensus/validation.h>
#include <util/translation.h>
#include <validation_chainstate.h>

#include <string>

/** Run the node's fatal-error path (log, warning, user message, shutdown
 *  request) and turn state into an error whose reason is message. Always
 *  false, so a failing write can return it directly. */
bool AbortNode(BlockValidationState& state, const std::string& message, const bilingual_str& user_message = bilingual_str{});

#endif // KORVANE_VALIDATION_H
