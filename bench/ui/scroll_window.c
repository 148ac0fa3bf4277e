/* Turns the mouse wheel over the middle of the screen of $DISPLAY (XTest), as an
 * operator scrolls the window under the pointer: the window benchmark's way to
 * bring the Monitor's scope into view.
 *
 *   corvane-scroll-window <wheel steps down> */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
    int steps = argc > 1 ? atoi(argv[1]) : 8;
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "corvane-scroll-window: cannot open the display\n");
        return 1;
    }
    int screen = DefaultScreen(d);
    XTestFakeMotionEvent(d, screen, DisplayWidth(d, screen) / 2, DisplayHeight(d, screen) / 2, 0);
    XSync(d, False);
    for (int i = 0; i < steps; i++) {
        XTestFakeButtonEvent(d, 5, True, 0);
        XTestFakeButtonEvent(d, 5, False, 0);
        XSync(d, False);
        usleep(50000);
    }
    XCloseDisplay(d);
    return 0;
}
