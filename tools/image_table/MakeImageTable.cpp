// Writes the C++ source of the embedded image table: seventeen images in
// the encodings the renderer reads ("RAW " and PNG), laid out as
// u32 count, count x {u32 size, u32 offset from the table start}, then the
// image bytes; and the 105-entry glyph table (x, y, width, height bytes)
// of the debug font for characters 32 to 136, matching image 15.
//   qfimagetable <font file> <output .cpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "FontBake.h"

namespace {

constexpr int kShape = 64;
constexpr double kPi = 3.14159265358979323846;

using Bytes = std::vector<uint8_t>;

void Put32(Bytes &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// "RAW " image: tag, width, height, format word 0 (32-bit), RGBA rows top first.
Bytes RawImage(int w, int h, const std::vector<uint8_t> &alpha, bool whiteRgb = true) {
  Bytes b = {'R', 'A', 'W', ' '};
  Put32(b, static_cast<uint32_t>(w));
  Put32(b, static_cast<uint32_t>(h));
  Put32(b, 0);
  for (int i = 0; i < w * h; ++i) {
    const uint8_t c = whiteRgb ? 255 : alpha[i];
    b.push_back(c);
    b.push_back(c);
    b.push_back(c);
    b.push_back(alpha[i]);
  }
  return b;
}

uint8_t ToByte(double a) {
  a = std::min(1.0, std::max(0.0, a));
  return static_cast<uint8_t>(std::lround(a * 255.0));
}

double Clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }
double Smooth(double e0, double e1, double x) {
  const double t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

// Deterministic value noise for the cloudy shapes.
double Hash(int x, int y, int seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               static_cast<uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return (h & 0xFFFFFF) / static_cast<double>(0xFFFFFF);
}
double ValueNoise(double x, double y, int seed) {
  const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
  const double fx = x - xi, fy = y - yi;
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const double a = Hash(xi, yi, seed), b = Hash(xi + 1, yi, seed), c = Hash(xi, yi + 1, seed),
               d = Hash(xi + 1, yi + 1, seed);
  return (a * (1 - sx) + b * sx) * (1 - sy) + (c * (1 - sx) + d * sx) * sy;
}
double Fractal(double x, double y, int seed) {
  double sum = 0, amp = 0.5, f = 1.0 / 16.0;
  for (int o = 0; o < 4; ++o) {
    sum += amp * ValueNoise(x * f, y * f, seed + o);
    amp *= 0.5;
    f *= 2;
  }
  return sum / 0.9375;
}

// Distance from p to the segment a-b.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double vx = bx - ax, vy = by - ay;
  const double t = Clamp01(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy));
  const double dx = px - (ax + t * vx), dy = py - (ay + t * vy);
  return std::sqrt(dx * dx + dy * dy);
}

// Inside test of a polygon (even-odd).
bool InsidePolygon(const std::vector<std::pair<double, double>> &poly, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const double xi = poly[i].first, yi = poly[i].second, xj = poly[j].first, yj = poly[j].second;
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

// Alpha of a shape at a texel's centre, supersampled 4 x 4 where the edge is hard.
template <typename F> std::vector<uint8_t> Shape(F alphaAt, int samples = 1) {
  std::vector<uint8_t> out(kShape * kShape);
  for (int y = 0; y < kShape; ++y)
    for (int x = 0; x < kShape; ++x) {
      double sum = 0;
      for (int sy = 0; sy < samples; ++sy)
        for (int sx = 0; sx < samples; ++sx) sum += alphaAt(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples);
      out[y * kShape + x] = ToByte(sum / (samples * samples));
    }
  return out;
}

double Radius(double x, double y) {
  const double dx = x - 32.0, dy = y - 32.0;
  return std::sqrt(dx * dx + dy * dy);
}

std::vector<std::vector<uint8_t>> ParticleShapes() {
  std::vector<std::vector<uint8_t>> s;
  // pixel: a 5 x 5 spot, opaque centre.
  s.push_back(Shape([](double x, double y) {
    const int dx = std::abs(static_cast<int>(x) - 32), dy = std::abs(static_cast<int>(y) - 32);
    if (dx > 2 || dy > 2) return 0.0;
    if (dx == 0 && dy == 0) return 1.0;
    if (dx + dy == 1) return 0.46;
    return 0.18 / (dx + dy);
  }));
  // disk: radius 27, soft edge of 2 pixels.
  s.push_back(Shape([](double x, double y) { return 1.0 - Smooth(26.0, 28.0, Radius(x, y)); }));
  // square: 3 .. 60 on both axes.
  s.push_back(Shape([](double x, double y) { return (x >= 3 && x < 61 && y >= 3 && y < 61) ? 1.0 : 0.0; }));
  // line: a bar x 4..59, y 27..37, opaque in rows 29..34, the ends fading over 4 pixels.
  s.push_back(Shape([](double x, double y) {
    if (x < 4 || x >= 60 || y < 27 || y >= 38) return 0.0;
    double a = (y >= 29 && y < 35) ? 1.0 : 0.5;
    a *= std::min(Clamp01((x - 4) / 4.0), Clamp01((60 - x) / 4.0));
    return a;
  }));
  // star: five points, about 50 across, point up, alpha 0.7.
  {
    std::vector<std::pair<double, double>> star;
    for (int i = 0; i < 10; ++i) {
      const double r = (i % 2 == 0) ? 25.0 : 10.0;
      const double a = -kPi / 2 + i * kPi / 5;
      star.push_back({32 + r * std::cos(a), 33 + r * std::sin(a)});
    }
    s.push_back(Shape([star](double x, double y) { return InsidePolygon(star, x, y) ? 0.7 : 0.0; }, 4));
  }
  // circle: an outline about 5 wide at radius 26.
  s.push_back(Shape([](double x, double y) {
    const double d = std::fabs(Radius(x, y) - 26.0);
    return 0.8 * (1.0 - Smooth(1.5, 3.0, d));
  }));
  // ring: bright at radius 25..26, fading inwards to 0 at radius 9.
  s.push_back(Shape([](double x, double y) {
    const double r = Radius(x, y);
    if (r > 27.0) return 0.0;
    if (r >= 25.0) return 0.87 * (1.0 - Smooth(26.0, 27.0, r));
    return 0.87 * Clamp01((r - 9.0) / 16.0);
  }));
  // sphere: 0.93 at the centre falling to 0 at radius 30.
  s.push_back(Shape([](double x, double y) {
    const double t = Clamp01(Radius(x, y) / 30.0);
    return 0.93 * (1.0 - t * t);
  }));
  // flare: opaque core of radius 6, a glow down to about 0.04 at the border.
  s.push_back(Shape([](double x, double y) {
    const double r = Radius(x, y);
    if (r <= 6.0) return 1.0;
    return std::max(0.0, std::exp(-(r - 6.0) / 8.4));
  }));
  // spark: thin rays of different lengths from a bright centre.
  s.push_back(Shape(
      [](double x, double y) {
        const double dx = x - 32, dy = y - 32, r = std::sqrt(dx * dx + dy * dy);
        double a = std::max(0.0, 1.0 - r / 5.0);
        for (int k = 0; k < 12; ++k) {
          const double ang = k * kPi / 6 + 0.13 * (k % 3);
          const double len = 14.0 + 16.0 * Hash(k, 7, 3);
          const double ex = 32 + len * std::cos(ang), ey = 32 + len * std::sin(ang);
          const double d = SegmentDistance(x, y, 32, 32, ex, ey);
          const double along = Clamp01(1.0 - r / len);
          a = std::max(a, (1.0 - Smooth(0.3, 1.2, d)) * along);
        }
        return a;
      },
      2));
  // explosion: an irregular cloudy blob, alpha 0.2 .. 1, filling most of the image.
  s.push_back(Shape([](double x, double y) {
    const double n = Fractal(x, y, 11);
    const double edge = 22.0 + 10.0 * n;
    const double r = Radius(x, y);
    if (r > edge) return 0.0;
    return std::max(0.2, Clamp01(0.2 + 0.8 * n * (1.0 - 0.5 * r / edge) * 1.4)) * (1.0 - Smooth(edge - 2, edge, r));
  }));
  // cloud: faint irregular texture over the whole image, alpha up to 0.4.
  s.push_back(Shape([](double x, double y) {
    const double n = Fractal(x * 1.3, y * 1.3, 23);
    const double fadeX = std::min(Clamp01(x / 6.0), Clamp01((64 - x) / 6.0));
    const double fadeY = std::min(Clamp01(y / 6.0), Clamp01((64 - y) / 6.0));
    return 0.4 * n * fadeX * fadeY;
  }));
  // smoke: a soft circular blob, 0.8 at the centre, 0 at the border.
  s.push_back(Shape([](double x, double y) {
    const double t = Clamp01(Radius(x, y) / 31.0);
    return 0.8 * (1.0 - Smooth(0.0, 1.0, t));
  }));
  // snow: an opaque six-pointed snowflake about 52 across.
  s.push_back(Shape(
      [](double x, double y) {
        double best = 1e9;
        for (int k = 0; k < 6; ++k) {
          const double ang = k * kPi / 3 - kPi / 2, ca = std::cos(ang), sa = std::sin(ang);
          best = std::min(best, SegmentDistance(x, y, 32, 32, 32 + 26 * ca, 32 + 26 * sa));
          // two side branches on every arm
          for (double at : {12.0, 19.0}) {
            const double bx = 32 + at * ca, by = 32 + at * sa, bl = at == 12.0 ? 7.0 : 5.0;
            for (int side : {-1, 1}) {
              const double b = ang + side * kPi / 3;
              best = std::min(best, SegmentDistance(x, y, bx, by, bx + bl * std::cos(b), by + bl * std::sin(b)));
            }
          }
        }
        return 1.0 - Smooth(1.2, 2.2, best);
      },
      2));
  return s;
}

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto *out = static_cast<Bytes *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void PngFlush(png_structp) {}

bool EncodePng(int w, int h, const std::vector<uint8_t> &rgba, Bytes *out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, PngWrite, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>(&rgba[static_cast<size_t>(y) * w * 4]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

void WriteArray(FILE *f, const char *decl, const Bytes &b) {
  std::fprintf(f, "%s = {\n", decl);
  for (size_t i = 0; i < b.size(); ++i) {
    std::fprintf(f, "%u,", b[i]);
    if (i % 32 == 31) std::fputc('\n', f);
  }
  std::fprintf(f, "};\n");
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qfimagetable <font file> <output .cpp>\n");
    return 2;
  }
  // The debug font: characters 32 .. 136, a cell of the pen's advance and
  // the line's height each, on a 256 x 128 sheet.
  qffontbake::BakeOptions o;
  o.pixelSize = 12;
  o.atlasWidth = 256;
  o.atlasHeight = 128;
  o.padding = 1;
  o.rgba = true;
  o.shape = qffontbake::BoxShape::AdvanceCell;
  o.boxForMissing = true;
  qffontbake::BakedAtlas sheet;
  if (!qffontbake::Bake(argv[1], qffontbake::CodeRange(32, 136), o, &sheet)) {
    std::fprintf(stderr, "qfimagetable: %s\n", sheet.error.c_str());
    return 1;
  }
  Bytes glyphTable;
  for (const qffontbake::BakedGlyph &g : sheet.glyphs) {
    if (g.x > 255 || g.y > 255 || g.width > 255 || g.height > 255) {
      std::fprintf(stderr, "qfimagetable: glyph %u does not fit the table's bytes\n", g.code);
      return 1;
    }
    glyphTable.push_back(static_cast<uint8_t>(g.x));
    glyphTable.push_back(static_cast<uint8_t>(g.y));
    glyphTable.push_back(static_cast<uint8_t>(g.width));
    glyphTable.push_back(static_cast<uint8_t>(g.height));
  }

  std::vector<Bytes> images;
  // Image 0 is not used: an opaque white square.
  images.push_back(RawImage(kShape, kShape, std::vector<uint8_t>(kShape * kShape, 255)));
  for (const std::vector<uint8_t> &alpha : ParticleShapes()) images.push_back(RawImage(kShape, kShape, alpha));
  {
    Bytes raw = {'R', 'A', 'W', ' '};
    Put32(raw, static_cast<uint32_t>(sheet.width));
    Put32(raw, static_cast<uint32_t>(sheet.height));
    Put32(raw, 0);
    raw.insert(raw.end(), sheet.texels.begin(), sheet.texels.end());
    images.push_back(raw);
  }
  {
    // Image 16 is not used either: a soft disk, PNG-encoded.
    std::vector<uint8_t> rgba(kShape * kShape * 4);
    const std::vector<uint8_t> disk = ParticleShapes()[1];
    for (int i = 0; i < kShape * kShape; ++i) {
      rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = 255;
      rgba[i * 4 + 3] = disk[i];
    }
    Bytes png;
    if (!EncodePng(kShape, kShape, rgba, &png)) {
      std::fprintf(stderr, "qfimagetable: PNG encoding failed\n");
      return 1;
    }
    images.push_back(png);
  }

  Bytes table;
  Put32(table, static_cast<uint32_t>(images.size()));
  uint32_t offset = 4 + 8 * static_cast<uint32_t>(images.size());
  for (const Bytes &img : images) {
    Put32(table, static_cast<uint32_t>(img.size()));
    Put32(table, offset);
    offset += static_cast<uint32_t>((img.size() + 3) & ~size_t{3});
  }
  for (const Bytes &img : images) {
    table.insert(table.end(), img.begin(), img.end());
    while (table.size() % 4 != 0) table.push_back(0);
  }

  const std::string tmp = std::string(argv[2]) + ".tmp";
  FILE *f = std::fopen(tmp.c_str(), "w");
  if (f == nullptr) {
    std::fprintf(stderr, "qfimagetable: cannot write %s\n", tmp.c_str());
    return 1;
  }
  std::fprintf(f, "// Made by qfimagetable in the build; do not edit.\n#include <cstdint>\n\n");
  WriteArray(
      f, "extern const uint8_t g_EmbeddedImageTableBytes[];\nalignas(8) const uint8_t g_EmbeddedImageTableBytes[]",
      table);
  std::fprintf(
      f, "extern const uint32_t g_EmbeddedImageTableLength;\nconst uint32_t g_EmbeddedImageTableLength = %zuu;\n",
      table.size());
  WriteArray(f, "extern const uint8_t g_DebugFontGlyphTable[420];\nconst uint8_t g_DebugFontGlyphTable[420]",
             glyphTable);
  const bool ok = std::fclose(f) == 0;
  if (!ok || std::rename(tmp.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "qfimagetable: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
