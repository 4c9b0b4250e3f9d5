// The test hook's looks at the shown window (see qt/testhook.h):
//   guitest "grab" name [window]         the window as the user sees it now
//                                        (QWidget::grab), as a PNG in
//                                        base64 with its name and size;
//   guitest "layoutcheck" [window]       what the user cannot read on it
//                                        (qt/layoutcheck.h), with the
//                                        window's size, its least size,
//                                        the screen's size, and as
//                                        [x, y, width, height] the window's
//                                        frame ("frame") and the screen's
//                                        available area ("area").
// The window is the named top-level window ("window": the main window), else the active modal
// dialog, else the active window, else the last shown dialog, else the
// main window. Both run on the GUI thread and wait for it.
#ifndef KORVANE_QT_TESTHOOK_LAYOUT_H
#define KORVANE_QT_TESTHOOK_LAYOUT_H

#include <univalue.h>

class JSONRPCRequest;

/** "grab": the picture of the window. */
UniValue GrabHookAction(const JSONRPCRequest& request);
/** "layoutcheck": what the user cannot read on the window. */
UniValue LayoutCheckHookAction(const JSONRPCRequest& request);

#endif // KORVANE_QT_TESTHOOK_LAYOUT_H
