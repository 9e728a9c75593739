// Helper of the end-to-end tests: watches the screen for a while and keeps
// every picture that differs from the one before.
//   screen_watch DIR MILLISECONDS   writes DIR/NNNN.ppm, one per distinct picture, and
//                                   prints each one's time
//   screen_watch count FILE.ppm X Y W H RMIN RMAX GMIN GMAX BMIN BMAX
//                                   how many pixels of the rectangle lie in those ranges
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// main has checked for 13 arguments, so argv[3] to argv[12] exist: four for the rectangle, six for
// the colour ranges. Only a maximum of 255 is accepted, which means one byte per sample.
int count(char** argv) {
    std::FILE* f = std::fopen(argv[2], "rb");
    if (!f) return 1;
    int w = 0, h = 0, max = 0;
    if (std::fscanf(f, "P6 %d %d %d", &w, &h, &max) != 3 || max != 255) return 1;
    // One whitespace byte separates the header from the pixels. Letting fscanf skip blanks here
    // would also eat leading pixel bytes such as 10 or 32.
    std::fgetc(f);
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
    if (std::fread(rgb.data(), 1, rgb.size(), f) != rgb.size()) return 1;
    std::fclose(f);
    int v[10];
    for (int i = 0; i < 10; ++i) v[i] = std::atoi(argv[3 + i]);
    long n = 0;
    // The rectangle is clipped to the picture: X = -5 with W = 10 counts columns 0 to 4, and one
    // wholly outside gives 0.
    for (int y = std::max(v[1], 0); y < std::min(v[1] + v[3], h); ++y) {
        for (int x = std::max(v[0], 0); x < std::min(v[0] + v[2], w); ++x) {
            const unsigned char* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            // Both ends of a range count, so an equal MIN and MAX pick one exact value.
            if (p[0] >= v[4] && p[0] <= v[5] && p[1] >= v[6] && p[1] <= v[7] && p[2] >= v[8] && p[2] <= v[9]) ++n;
        }
    }
    std::printf("%ld\n", n);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 13 && std::string(argv[1]) == "count") return count(argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: screen_watch DIR MILLISECONDS\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "screen_watch: no display\n");
        return 1;
    }
    Window root = DefaultRootWindow(display);
    XWindowAttributes attrs;
    XGetWindowAttributes(display, root, &attrs);
    const int w = attrs.width, h = attrs.height;
    const auto start = std::chrono::steady_clock::now();
    // The steady clock does not jump when the system time is set, so the length of the watch does
    // not depend on it.
    const auto until = start + std::chrono::milliseconds(std::atol(argv[2]));
    // last starts empty and so differs from the first grab, which is therefore kept.
    std::vector<unsigned char> last, rgb(static_cast<size_t>(w) * h * 3);
    int kept = 0, grabs = 0;
    // Flushed at once because stdout into a pipe is buffered, and a caller waiting for this line
    // would otherwise not see it yet.
    std::printf("ready\n");
    std::fflush(stdout);
    while (std::chrono::steady_clock::now() < until) {
        XImage* image = XGetImage(display, root, 0, 0, w, h, AllPlanes, ZPixmap);
        if (!image) break;
        ++grabs;
        // In this layout a pixel's bytes are blue, green, red, unused, so they can be read
        // straight from the row without an XGetPixel call for each of the w * h pixels.
        const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                            image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
        for (int y = 0; y < h; ++y) {
            const unsigned char* row = reinterpret_cast<const unsigned char*>(image->data) +
                                       static_cast<size_t>(y) * static_cast<size_t>(image->bytes_per_line);
            for (int x = 0; x < w; ++x) {
                unsigned long p = direct ? (static_cast<unsigned long>(row[x * 4 + 2]) << 16) |
                                               (static_cast<unsigned long>(row[x * 4 + 1]) << 8) | row[x * 4]
                                         : XGetPixel(image, x, y);
                unsigned char* out = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                out[0] = static_cast<unsigned char>((p >> 16) & 0xFF);
                out[1] = static_cast<unsigned char>((p >> 8) & 0xFF);
                out[2] = static_cast<unsigned char>(p & 0xFF);
            }
        }
        XDestroyImage(image);
        // Compared with the last kept picture, not with all earlier ones: A, B, B, A writes three
        // files.
        if (rgb == last) continue;
        last = rgb;
        char name[64];
        // The slash joins the name to the directory, and name + 1 drops it for printing. Numbering
        // starts at 0000.
        std::snprintf(name, sizeof name, "/%04d.ppm", kept++);
        std::FILE* f = std::fopen((std::string(argv[1]) + name).c_str(), "wb");
        if (!f) return 1;
        std::fprintf(f, "P6\n%d %d\n255\n", w, h);
        std::fwrite(rgb.data(), 1, rgb.size(), f);
        std::fclose(f);
        // Measured from start and after the file is written, so it includes the conversion and the
        // write.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::printf("%s %lld ms\n", name + 1, static_cast<long long>(ms.count()));
    }
    XCloseDisplay(display);
    std::printf("%d of %d\n", kept, grabs);
    return 0;
}
