/*
 * Reads the terminal's current mode and changes only its echo bit, so the other settings stay as
 * they were.
 */
#include <compat/stdin.h>

#include <termios.h>
#include <unistd.h>

void SetStdinEcho(bool enable)
{
    termios mode{};
    if (tcgetattr(STDIN_FILENO, &mode) != 0) return;
    if (enable) {
        mode.c_lflag |= ECHO;
    } else {
        mode.c_lflag &= ~tcflag_t(ECHO);
    }
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

bool StdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }
