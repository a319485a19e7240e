/*
 * Reads the screen's pixels and the cursor picture through Xlib, on the display the session holds.
 * CaptureScreenArea sizes the output to the whole requested area and clips that area to the screen
 * rectangle. It then fetches only the clipped part with XGetImage and converts each pixel to RGB.
 * A plain byte copy serves the 32-bit little-endian 8-8-8 layout; any other layout is read pixel
 * by pixel through its masks. ReadCursorImage checks for XFixes first, then copies the cursor
 * picture.
 */
#include "platform/ScreenCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>

namespace platform {

namespace {

Display *Dpy(X11Session &session) { return static_cast<Display *>(session.Handle()); }

// Counts the mask's trailing zero bits, which is where the channel starts: 0xF800 gives 11. A zero
// mask gives 0.
int ShiftOf(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// A colour channel of any width scaled to 8 bits.
std::uint8_t Channel(unsigned long pixel, unsigned long mask, int shift) {
  // For the 5-bit mask 0xF800, shift is 11 and max is 31, so a red value of 16 becomes 16*255/31 =
  // 131. A zero max returns 0 instead of dividing by it.
  const unsigned long max = mask >> shift;
  if (max == 0) return 0;
  return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

WindowRect ScreenRectangle(X11Session &session) {
  if (!session.IsOpen()) return {};
  Display *display = Dpy(session);
  const int screen = DefaultScreen(display);
  return {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
}

bool CaptureScreenArea(X11Session &session, const WindowRect &area, ScreenPixels &pixels) {
  if (!session.IsOpen() || area.Empty()) return false;
  Display *display = Dpy(session);
  const WindowRect screen = ScreenRectangle(session);
  pixels.width = area.right - area.left;
  pixels.height = area.bottom - area.top;
  // The whole buffer is zeroed first, so rows and columns outside the clip stay black.
  pixels.rgb.assign(static_cast<std::size_t>(pixels.width) * pixels.height * 3, 0);
  const WindowRect clip{std::max(area.left, screen.left), std::max(area.top, screen.top),
                        std::min(area.right, screen.right), std::min(area.bottom, screen.bottom)};
  // When the area lies entirely off the screen, the call still succeeds with an all-black picture.
  if (clip.Empty()) return true;
  XImage *image = XGetImage(display, DefaultRootWindow(display), clip.left, clip.top,
                            static_cast<unsigned>(clip.right - clip.left), static_cast<unsigned>(clip.bottom - clip.top),
                            AllPlanes, ZPixmap);
  if (!image) return false;
  const int rs = ShiftOf(image->red_mask), gs = ShiftOf(image->green_mask), bs = ShiftOf(image->blue_mask);
  // In this layout each pixel sits in memory as blue, green, red, unused, so the loop below copies
  // bytes 2, 1, 0.
  const bool direct32 = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
                        image->blue_mask == 0xFF && image->byte_order == LSBFirst;
  for (int y = 0; y < image->height; ++y) {
    std::uint8_t *target =
        pixels.rgb.data() + (static_cast<std::size_t>(y + clip.top - area.top) * pixels.width + (clip.left - area.left)) * 3;
    if (direct32) {
      const auto *row = reinterpret_cast<const std::uint8_t *>(image->data + static_cast<std::size_t>(y) * image->bytes_per_line);
      for (int x = 0; x < image->width; ++x) {
        target[x * 3] = row[x * 4 + 2];
        target[x * 3 + 1] = row[x * 4 + 1];
        target[x * 3 + 2] = row[x * 4];
      }
    } else {
      for (int x = 0; x < image->width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        target[x * 3] = Channel(pixel, image->red_mask, rs);
        target[x * 3 + 1] = Channel(pixel, image->green_mask, gs);
        target[x * 3 + 2] = Channel(pixel, image->blue_mask, bs);
      }
    }
  }
  XDestroyImage(image);
  return true;
}

bool ReadCursorImage(X11Session &session, CursorImage &cursor) {
  if (!session.IsOpen()) return false;
  Display *display = Dpy(session);
  int eventBase = 0, errorBase = 0;
  if (!XFixesQueryExtension(display, &eventBase, &errorBase)) return false;
  XFixesCursorImage *image = XFixesGetCursorImage(display);
  if (!image) return false;
  cursor.x = image->x;
  cursor.y = image->y;
  cursor.xHot = image->xhot;
  cursor.yHot = image->yhot;
  cursor.width = image->width;
  cursor.height = image->height;
  // Xlib hands the 32-bit pixels as unsigned long.
  cursor.argb.resize(static_cast<std::size_t>(image->width) * image->height);
  // Each unsigned long holds one 32-bit ARGB value; the cast keeps the low 32 bits.
  for (std::size_t i = 0; i < cursor.argb.size(); ++i) cursor.argb[i] = static_cast<std::uint32_t>(image->pixels[i]);
  XFree(image);
  return true;
}

}  // namespace platform
