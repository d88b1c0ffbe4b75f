/*
 * Turns square straight-alpha RGBA into an HICON. It writes the pixels as BGRA into a 32-bit
 * top-down DIB section, pairs that with a one-bit mask bitmap and hands both to
 * CreateIconIndirect. The icon gets its own copies of the two bitmaps, so they are deleted here on
 * every path.
 */
#include "platform/win_icon.hpp"

#include <vector>

namespace kronvel {

HICON make_hicon(std::span<const std::uint8_t> rgba, int size) {
  // Size 16 needs exactly 1024 bytes.
  if (size <= 0 || rgba.size() != std::size_t(size) * size * 4) return nullptr;
  // Icons take straight-alpha BGRA, bottom-up unless the height is negative.
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = size;
  // A negative height makes row 0 the top row, matching the RGBA order.
  header.bV5Height = -size;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  HDC dc = GetDC(nullptr);
  void* bits = nullptr;
  HBITMAP color = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                   &bits, nullptr, 0);
  ReleaseDC(nullptr, dc);
  if (color == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    // Swaps red and blue: RGBA bytes 0..3 go to BGRA.
    out[i] = rgba[i + 2];
    out[i + 1] = rgba[i + 1];
    out[i + 2] = rgba[i];
    out[i + 3] = rgba[i + 3];
  }
  HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  info.hbmColor = color;
  // A failed mask leaves the icon null.
  HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
  if (mask != nullptr) DeleteObject(mask);
  DeleteObject(color);
  return icon;
}

}  // namespace kronvel
