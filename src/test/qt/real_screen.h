// Windows on a real screen (an X display under Xvfb) in tests. There a size
// or place the program asks for is answered by the window system later, and
// the answer to an older request can arrive after a newer one was made,
// giving the window the older size until the newer answer comes. A test
// that measures a window, or takes its picture, first lets every answer
// owed come in. On the offscreen platform both helpers only run the events.
#ifndef KORVANE_TEST_QT_REAL_SCREEN_H
#define KORVANE_TEST_QT_REAL_SCREEN_H

class QWidget;

/** Runs the queued events and every answer the window system owes for the
 *  requests made so far: what a test measures next is what the user sees. */
void SettleScreen();
/** Shows the window and returns once it is on the screen and settled;
 *  false when it never came to be shown. */
[[nodiscard]] bool ShowExposed(QWidget& window);

#endif // KORVANE_TEST_QT_REAL_SCREEN_H
