// A 1920 x 1080 screen captured, reduced to 256 colours and written as a palette PNG, against
// ImageMagick's `convert -colors 256` on the same pixels, written as a palette PNG too (PNG8:), its own
// start included, as a program that called it would pay it. Two screens: a desktop of flat areas and gradients, and a photograph-like
// one of smooth colours with noise. Goal: faster than ImageMagick.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "crash/report/OctreeQuantizer.h"
#include "crash/report/PalettePng.h"
#include "crash/report/Screenshot.h"
#include "tests/support/VirtualDisplay.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Matches the virtual display's size set in main; the window and the X image use it too.
constexpr int kWidth = 1920, kHeight = 1080;

// The background is a gradient: red runs 40 to 99 and green 70 to 159 down the screen, and blue
// 120 to 219 across. At y = 540, red is 40 + 540 * 60 / 1080 = 70.
std::vector<std::uint32_t> Desktop() {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      std::uint32_t colour = static_cast<std::uint32_t>(40 + y * 60 / kHeight) << 16 |
                             static_cast<std::uint32_t>(70 + y * 90 / kHeight) << 8 | (120 + x * 100 / kWidth);
      // Windows: light panels with a title bar, a grid of rows, text-like dark strokes.
      for (int w = 0; w < 3; ++w) {
        // Three 700 by 560 windows, each 520 right of and 180 below the last. They overlap, and
        // the last window containing a pixel sets its colour.
        const int left = 150 + w * 520, top = 120 + w * 180, right = left + 700, bottom = top + 560;
        if (x < left || x >= right || y < top || y >= bottom) continue;
        // The first 28 rows form a title bar; below it, row bands alternate every 22 pixels.
        colour = y < top + 28 ? 0x2F5FA0 : ((y - top) / 22 % 2 ? 0xF4F4F4 : 0xFFFFFF);
        // Strokes fill 60 of every 97 columns in rows 8 to 14 of each 22-row band. Positions where
        // (x * 7 + y) % 5 is zero, one in five, are left out to break the strokes up.
        if (y >= top + 28 && (x - left) % 97 < 60 && (y - top) % 22 > 7 && (y - top) % 22 < 15 && (x * 7 + y) % 5)
          colour = 0x202020;
      }
      pixels[static_cast<std::size_t>(y) * kWidth + x] = colour;
    }
  return pixels;
}

// The fixed seed makes the same picture on every run. Noise of 0 to 23 is added to each gradient,
// twice over on blue, and each channel wraps modulo 256.
std::vector<std::uint32_t> Photograph() {
  std::mt19937 random(11);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int noise = static_cast<int>(random() % 24);
      const int r = (x * 255 / kWidth + noise) % 256, g = (y * 255 / kHeight + noise) % 256,
                b = ((x + y) * 255 / (kWidth + kHeight) + 2 * noise) % 256;
      // Packed as 0xRRGGBB, the same layout Desktop uses.
      pixels[static_cast<std::size_t>(y) * kWidth + x] = static_cast<std::uint32_t>(r) << 16 | g << 8 | b;
    }
  return pixels;
}

// A window over the whole screen showing the picture.
class TScreen {
 public:
  // The XImage borrows data_ as its pixel buffer, and data is set to nullptr before XDestroyImage
  // so Xlib does not free the vector's memory. override_redirect keeps a window manager from
  // moving or decorating the window. Each XSync waits until the server has acted, so the picture
  // is on screen before any capture.
  explicit TScreen(const std::vector<std::uint32_t> &pixels) {
    display_ = XOpenDisplay(nullptr);
    const int screen = DefaultScreen(display_);
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, kWidth, kHeight, 0, 0, 0);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(display_, window_, CWOverrideRedirect, &attributes);
    XMapWindow(display_, window_);
    XSync(display_, False);
    data_ = pixels;
    XImage *image = XCreateImage(display_, DefaultVisual(display_, screen), 24, ZPixmap, 0,
                                 reinterpret_cast<char *>(data_.data()), kWidth, kHeight, 32, kWidth * 4);
    GC gc = XCreateGC(display_, window_, 0, nullptr);
    XPutImage(display_, window_, gc, image, 0, 0, 0, 0, kWidth, kHeight);
    XSync(display_, False);
    XFreeGC(display_, gc);
    image->data = nullptr;
    XDestroyImage(image);
  }
  ~TScreen() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }

 private:
  Display *display_;
  Window window_;
  std::vector<std::uint32_t> data_;
};

// The process id is appended so that concurrent runs use different files.
std::string Temp(const std::string &name) {
  return std::filesystem::temp_directory_path() / (name + std::to_string(getpid()));
}

// The window stays up across iterations. Each iteration captures, reduces to 256 colours, writes
// the PNG and reads back its size.
void Ours(benchmark::State &state, const std::vector<std::uint32_t> &picture) {
  TScreen screen(picture);
  const std::string file = Temp("screenshot_bench.png");
  std::size_t bytes = 0;
  for (auto _ : state) {
    TScreenshot shot;
    if (!shot.Capture(0)) state.SkipWithError("no display");
    const TPalettePicture reduced = ReduceTo256Colours(shot.Pixels().rgb.data(), shot.Pixels().width, shot.Pixels().height);
    WritePalettePng(file, reduced);
    bytes = std::filesystem::file_size(file);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
  std::filesystem::remove(file);
}

void ImageMagick(benchmark::State &state, const std::vector<std::uint32_t> &picture) {
  TScreen screen(picture);
  // The same pixels, as ImageMagick reads them.
  TScreenshot shot;
  if (!shot.Capture(0)) {
    state.SkipWithError("no display");
    return;
  }
  const std::string ppm = Temp("screenshot_bench.ppm"), png = Temp("screenshot_bench_im.png");
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << shot.Pixels().width << " " << shot.Pixels().height << "\n255\n";
    out.write(reinterpret_cast<const char *>(shot.Pixels().rgb.data()), static_cast<std::streamsize>(shot.Pixels().rgb.size()));
  }
  // Each iteration runs convert through the shell, so its start-up is timed. Its error output is
  // discarded.
  const std::string command = "convert " + ppm + " -colors 256 PNG8:" + png + " 2>/dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("convert failed (is imagemagick installed?)");
  // The size is recorded only if convert produced the file.
  if (std::filesystem::exists(png)) state.counters["png_bytes"] = static_cast<double>(std::filesystem::file_size(png));
  std::filesystem::remove(ppm);
  std::filesystem::remove(png);
}

// Each call generates its picture before the benchmark body runs, so generation is outside the
// timed loop.
void BM_OursDesktop(benchmark::State &state) { Ours(state, Desktop()); }
void BM_ImageMagickDesktop(benchmark::State &state) { ImageMagick(state, Desktop()); }
void BM_OursPhotograph(benchmark::State &state) { Ours(state, Photograph()); }
void BM_ImageMagickPhotograph(benchmark::State &state) { ImageMagick(state, Photograph()); }

// Five iterations each, timed in real time, since convert runs in another process.
BENCHMARK(BM_OursDesktop)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ImageMagickDesktop)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_OursPhotograph)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ImageMagickPhotograph)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  // The virtual display is started before the benchmarks run. An empty name means it did not
  // start, and the program exits with 1.
  testsupport::VirtualDisplay display("1920x1080x24");
  if (display.Name().empty()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
