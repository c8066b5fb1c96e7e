#pragma once

namespace corvana::host {

// Makes the host's application delegate the delegate of the shared NSApplication.
// Must run before the Qt application object exists: Qt then installs its own
// delegate and hands every question it does not answer itself on to this one.
void instalarDelegado();

} // namespace corvana::host
