// The node's message styles (icon, button, modal, parent-chain question and
// secure bits) for the window's sources. Their own include of the node's
// header would be taken for a form's generated header by the automatic uic
// step, whose pattern is any "ui_*.h"; this header has no source of its own
// and so is not scanned.
#ifndef KORVANE_QT_MESSAGESTYLES_H
#define KORVANE_QT_MESSAGESTYLES_H

#include <util/ui_signals.h>

#endif // KORVANE_QT_MESSAGESTYLES_H
