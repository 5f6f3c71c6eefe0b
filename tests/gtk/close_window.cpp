// close_window PID: asks every top-level window of process PID to close, as a window manager's
// close button does (a WM_DELETE_WINDOW message), so the program shuts down the way it does
// for a user. Exits 0 when at least one window was asked, 1 otherwise.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Returns the process ID a window states in the pidAtom property, or -1 when the property is
// absent or is not a single 32-bit cardinal.
long windowPid(Display* display, Window window, Atom pidAtom) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && count == 1 && format == 32) {
        // Xlib hands format 32 items back as longs, which are 8 bytes wide on 64-bit Linux, so the
        // data must be read as unsigned long and not as a 32-bit integer.
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    }
    // Data may have been allocated even when the checks above reject it, so freeing does not
    // depend on them.
    if (data != nullptr)
        XFree(data);
    return pid;
}

void askToClose(Display* display, Window window, Atom protocols, Atom deleteWindow) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    // In a WM_PROTOCOLS message the first item names the protocol and the second carries the
    // timestamp.
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window.
    XSendEvent(display, window, False, NoEventMask, &event);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PID\n", argv[0]);
        return 2;
    }
    long pid = std::strtol(argv[1], nullptr, 10);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "close_window: no display\n");
        return 1;
    }
    Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    int asked = 0;
    // Only direct children of the root are examined, so the target's windows must sit there and
    // not inside a window manager's frame.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            // Windows that are not viewable are passed over, since a program can own unmapped
            // helper windows that carry its PID too.
            if (windowPid(display, children[i], pidAtom) != pid ||
                !XGetWindowAttributes(display, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            askToClose(display, children[i], protocols, deleteWindow);
            ++asked;
        }
        XFree(children);
    }
    XFlush(display);
    XCloseDisplay(display);
    std::printf("close_window: asked %d window(s) of %ld\n", asked, pid);
    return asked > 0 ? 0 : 1;
}
