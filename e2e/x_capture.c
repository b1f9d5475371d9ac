/* Writes what a window shows as a binary PPM on standard output. Windows the
 * driver does not control (page viewers) have no screenshot of their own.
 * Reads 24-bit TrueColor, the visual the suite's Xvfb runs.
 *   brevantile-x-capture WINDOW_ID */
#include "x_target.h"
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    Display* display = NULL;
    Window window = 0;
    const int refused = open_target(argc, argv, &display, &window);
    if (refused != 0) return refused;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        fprintf(stderr, "no such window: %s\n", argv[1]);
        return 1;
    }
    XImage* image = XGetImage(display, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height, AllPlanes, ZPixmap);
    if (image == NULL) {
        fprintf(stderr, "cannot read the window's pixels (is it mapped?)\n");
        return 1;
    }
    printf("P6\n%d %d\n255\n", attributes.width, attributes.height);
    for (int y = 0; y < attributes.height; y++) {
        for (int x = 0; x < attributes.width; x++) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const unsigned char rgb[3] = {
                (unsigned char)((pixel & image->red_mask) >> 16),
                (unsigned char)((pixel & image->green_mask) >> 8),
                (unsigned char)(pixel & image->blue_mask),
            };
            fwrite(rgb, 1, 3, stdout);
        }
    }
    XDestroyImage(image);
    XCloseDisplay(display);
    return 0;
}
