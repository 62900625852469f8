// Waiting for keys under the inactivity and session deadlines.
#ifndef PENTAD_INPUT_H
#define PENTAD_INPUT_H

#include <string>

// The next key (one byte, or 255 and a scan code from the local keyboard);
// ends the program on a deadline or a failed read instead of returning.
std::string WaitKey();

// Forgets what the socket's telnet filter and key decoder hold from the
// connection before. A run serves one caller; the tests, which start many
// sessions in one process on new connections, call it between them.
void ForgetSocketInput();

#endif
