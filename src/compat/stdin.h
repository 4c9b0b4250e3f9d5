// The terminal on standard input, for programs that read a secret from it:
// echo off while the secret is typed, and whether a person is typing at all.
// Only the calling thread's own reads are affected; no state is kept.
#ifndef KORVANE_COMPAT_STDIN_H
#define KORVANE_COMPAT_STDIN_H

/** Turn the terminal's echo of standard input on or off; nothing happens
 *  (and nothing is reported) when standard input is no terminal. */
void SetStdinEcho(bool enable);

/** Whether standard input is an interactive terminal. */
bool StdinIsTerminal();

/** Whether standard input comes from a file or pipe: input is then ready
 *  without a prompt. */
inline bool StdinIsRedirected() { return !StdinIsTerminal(); }

/** Echo off for the guard's lifetime, so that a failed read restores it. */
struct NoStdinEcho {
    NoStdinEcho() { SetStdinEcho(false); }
    ~NoStdinEcho() { SetStdinEcho(true); }
    NoStdinEcho(const NoStdinEcho&) = delete;
    NoStdinEcho& operator=(const NoStdinEcho&) = delete;
};

#endif // KORVANE_COMPAT_STDIN_H
