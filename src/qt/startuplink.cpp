/*
 * Answers the option with constants, keeping no state and touching no system setting.
 */
#include <qt/startuplink.h>

namespace GUIUtil {

bool GetStartOnSystemStartup()
{
    return false;
}

bool SetStartOnSystemStartup(bool auto_start)
{
    return !auto_start;
}

} // namespace GUIUtil
