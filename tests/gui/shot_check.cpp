// SPDX-License-Identifier: MIT
// Reads two screenshots of the setup dialog (binary PPM, as ImageMagick converts them), one
// before and one after "Preview" was pressed, and checks the preview image's rectangle:
// before, the cleared preview is black; after, it holds stars, bright pixels on a dark sky; the
// ring just outside the pane is the dialog's grey, so the rectangle is where the pane really is.
//   gui_shot_check BEFORE.ppm AFTER.ppm X Y WIDTH HEIGHT
// X, Y, WIDTH, HEIGHT: the preview image on the screen, pixels. Exit code 0 when every check
// holds; otherwise each failed check is printed and the exit code is 1.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Shot {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    // The brightest channel of a pixel; 0 outside the shot.
    int Level(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return std::max({p[0], p[1], p[2]});
    }
};

bool ReadPpm(const std::string& path, Shot& shot) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> shot.width >> shot.height >> maxValue;
    if (!in || magic != "P6" || maxValue != 255 || shot.width <= 0 || shot.height <= 0) return false;
    in.get();  // the one whitespace byte before the samples
    shot.rgb.resize(static_cast<size_t>(shot.width) * shot.height * 3);
    in.read(reinterpret_cast<char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size()));
    return static_cast<size_t>(in.gcount()) == shot.rgb.size();
}

struct Census {
    long bright = 0;  // brightest channel 128 or more: a star's core
    long dark = 0;    // 40 or less: night sky
    long total = 0;
};

Census Count(const Shot& shot, int x0, int y0, int w, int h) {
    Census c;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const int level = shot.Level(x, y);
            c.bright += level >= 128;
            c.dark += level <= 40;
            ++c.total;
        }
    return c;
}

// Mean level of the ring of pixels 4 to 6 pixels outside the rectangle, beyond the pane's
// 2-pixel edge around the image.
double RingMean(const Shot& shot, int x0, int y0, int w, int h) {
    long sum = 0, n = 0;
    for (int d = 4; d <= 6; ++d) {
        for (int x = x0 - d; x < x0 + w + d; ++x) {
            sum += shot.Level(x, y0 - d) + shot.Level(x, y0 + h - 1 + d);
            n += 2;
        }
        for (int y = y0 - d; y < y0 + h + d; ++y) {
            sum += shot.Level(x0 - d, y) + shot.Level(x0 + w - 1 + d, y);
            n += 2;
        }
    }
    return n > 0 ? static_cast<double>(sum) / n : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: gui_shot_check BEFORE.ppm AFTER.ppm X Y WIDTH HEIGHT\n");
        return 2;
    }
    Shot before, after;
    if (!ReadPpm(argv[1], before) || !ReadPpm(argv[2], after)) {
        std::fprintf(stderr, "gui_shot_check: cannot read %s or %s as a binary PPM\n", argv[1], argv[2]);
        return 2;
    }
    const int x = std::atoi(argv[3]), y = std::atoi(argv[4]), w = std::atoi(argv[5]), h = std::atoi(argv[6]);
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > after.width || y + h > after.height) {
        std::fprintf(stderr, "gui_shot_check: the rectangle %dx%d+%d+%d is not inside the %dx%d screen\n", w, h, x, y,
                     after.width, after.height);
        return 1;
    }

    const Census was = Count(before, x, y, w, h);
    const Census now = Count(after, x, y, w, h);
    const double ring = RingMean(after, x, y, w, h);
    std::printf("before Preview: %ld bright, %ld dark of %ld pixels\n", was.bright, was.dark, was.total);
    std::printf("after Preview:  %ld bright, %ld dark of %ld pixels; ring outside the pane: mean level %.1f\n",
                now.bright, now.dark, now.total, ring);

    int failures = 0;
    auto check = [&failures](bool ok, const char* what) {
        if (!ok) {
            std::printf("FAILED: %s\n", what);
            ++failures;
        }
    };
    check(was.bright == 0 && was.dark == was.total, "before Preview the pane shows the cleared (black) preview");
    check(now.bright >= 50, "after Preview the pane holds at least 50 bright star pixels");
    check(now.dark * 10 >= now.total * 8, "after Preview at least 80% of the pane is dark sky");
    check(ring >= 150, "the ring around the pane is the dialog's light grey, not sky");
    return failures == 0 ? 0 : 1;
}
