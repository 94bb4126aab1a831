/* Asks a window to close, as a window manager's close button does: a
 * WM_DELETE_WINDOW message. Usage: send_close WINDOW-ID */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <X11/Xlib.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s WINDOW-ID\n", argv[0]);
        return 2;
    }
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 1;
    }
    /* Base 0 accepts the id in decimal or in hex with its 0x prefix: 0x10 and 16 name the same
       window. */
    const Window window = (Window)strtoul(argv[1], NULL, 0);
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    /* With an empty event mask the server delivers the event to the client that created the
       window. */
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    /* XSendEvent only queues the request; closing the display flushes it to the server. */
    XCloseDisplay(display);
    return sent ? 0 : 1;
}
