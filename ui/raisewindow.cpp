/*
 * Opens a short-lived connection of its own to the X display, checks that the window still carries
 * the expected process ID, and only then asks for it to be activated, with a message to the root
 * window. A window number may have been reused since it was noted, so the number alone does not
 * suffice.
 */
#include "raisewindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// A window that has gone since it was noted is no fault worth a word.
static int IgnoreError(Display *, XErrorEvent *)
{
    return 0;
}

static bool OwnedBy(Display *display, Window window, long pid)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    const Atom wmPid = XInternAtom(display, "_NET_WM_PID", False);
    // A window without the property still gives Success, with type None, so the checks below must
    // reject it.
    const bool read = XGetWindowProperty(display, window, wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                         &after, &data) == Success;
    // Thirty-two-bit items come as longs.
    const bool owned = read && data && type == XA_CARDINAL && format == 32 && count == 1 &&
                       *reinterpret_cast<const long *>(data) == pid;
    if (data)
        XFree(data);
    return owned;
}

bool RaiseWindowOf(unsigned long window, long pid)
{
    if (!window || pid <= 0)
        return false;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const XErrorHandler previous = XSetErrorHandler(IgnoreError);
    const bool owned = OwnedBy(display, window, pid);
    if (owned) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;  // the source: an application
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
    }
    // Waits until the server has handled everything sent, so that a late error still meets
    // IgnoreError; Xlib's default handler would end the process.
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return owned;
}
