// Dock and restoration behaviour of the macOS application.
//
// Qt owns NSApplication's delegate. When a delegate is already set as Qt's platform
// plugin starts, Qt keeps it and forwards to it every delegate question that it
// does not answer itself, and asks it first about reopening. So the host sets its
// own delegate before the library creates the QApplication, and Qt stays in
// charge of everything else.
//
// Reopen (a click on the Dock icon) while no window is visible must bring the
// main window back. Ordering the NSWindows to the front behind Qt's back would not
// do: a window started with "--oculta" has no NSWindow yet, and Qt would still
// take a window it ordered out for hidden. The library shows its own window
// (corvana::reabrir), and the application is then activated.

#include "delegado_mac.h"

#include "app.h"

#import <AppKit/AppKit.h>

@interface AppDelegate : NSObject <NSApplicationDelegate>
@end

@implementation AppDelegate

// The program lives in the menu bar: closing its window never ends it.
- (BOOL)applicationShouldTerminateAfterLastWindowClosed:(NSApplication *)sender
{
    (void)sender;
    return NO;
}

- (BOOL)applicationShouldHandleReopen:(NSApplication *)sender hasVisibleWindows:(BOOL)visibles
{
    if (visibles)
        return YES;
    corvana::reabrir();
    [sender activateIgnoringOtherApps:YES];
    return YES;
}

- (BOOL)applicationSupportsSecureRestorableState:(NSApplication *)sender
{
    (void)sender;
    return YES;
}

@end

namespace corvana::host {

void instalarDelegado()
{
    // NSApplication holds its delegate weakly: this reference keeps it alive.
    static AppDelegate *delegado = [[AppDelegate alloc] init];
    [NSApplication sharedApplication].delegate = delegado;
}

} // namespace corvana::host
