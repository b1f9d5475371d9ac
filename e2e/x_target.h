/* The window a helper acts on: its id from the command line, and the display
 * it lives on. Answers 0, or the exit status to end with after the message. */
#ifndef BREVANTILE_X_TARGET_H
#define BREVANTILE_X_TARGET_H
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

static int open_target(int argc, char** argv, Display** display, Window* window) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s WINDOW_ID\n", argv[0]);
        return 2;
    }
    char* end = NULL;
    *window = (Window)strtoul(argv[1], &end, 0);
    if (end == argv[1] || *end != '\0') {
        fprintf(stderr, "not a window id: %s\n", argv[1]);
        return 2;
    }
    *display = XOpenDisplay(NULL);
    if (*display == NULL) {
        fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    return 0;
}
#endif
