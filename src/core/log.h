#pragma once

#include <QString>

namespace corvana {

// The user's application-support folder of the program: on Linux the XDG data
// folder followed by "/Corvana Ruviroda", on macOS
// "$HOME/Library/Application Support/Corvana Ruviroda". No trailing separator.
QString carpetaDatos();

// Appends one timestamped line to "log.txt" in carpetaDatos(). Control characters in
// the text (CR, LF, the rest of C0, DEL) are written as visible escapes ("\n", "\r",
// "\t", "\x1b"), so one call is always one line. Never fails towards the caller: every
// failure loses the line silently.
void logApp(const QString &texto);

} // namespace corvana
