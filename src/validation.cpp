/*
 * Runs the fatal-error path, then stores the same message in state.
 */
#include <validation.h>

#include <shutdown.h>

bool AbortNode(BlockValidationState& state, const std::string& message, const bilingual_str& user_message)
{
    AbortNode(message, user_message);
    return state.Error(message);
}
