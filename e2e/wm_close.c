/* Asks a top-level window to close the way a window manager does: a
 * WM_DELETE_WINDOW message. Xvfb runs no window manager, and xdotool can only
 * destroy a window, which skips the program's own close handling.
 *   brevantile-wm-close WINDOW_ID */
#include "x_target.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    Display* display = NULL;
    Window window = 0;
    const int refused = open_target(argc, argv, &display, &window);
    if (refused != 0) return refused;
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    if (!sent) {
        fprintf(stderr, "the message could not be sent\n");
        return 1;
    }
    return 0;
}
