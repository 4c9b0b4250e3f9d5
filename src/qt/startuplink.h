// Starting the graphical program when the user logs in. Only Windows has
// it (a shell link in the user's start-up folder, per chain); this build
// has no such mechanism: the option reads as off, switching it off
// succeeds, and switching it on fails.
#ifndef KORVANE_QT_STARTUPLINK_H
#define KORVANE_QT_STARTUPLINK_H

namespace GUIUtil {

/** False: nothing starts the program at login here. */
bool GetStartOnSystemStartup();
/** True for false (nothing to remove), false for true (nothing can be made). */
bool SetStartOnSystemStartup(bool auto_start);

} // namespace GUIUtil

#endif // KORVANE_QT_STARTUPLINK_H
