/*
 * Turns a Canvas into the bytes of a PNG or a 24-bit BMP in memory, and writes such bytes to disk.
 * For a PNG the pixels become raw rows, FilterRows puts a filter byte before each row,
 * ZlibCompress wraps the output of Deflate in a header and an Adler-32 sum, and Chunk frames the
 * result with its length and CRC. The BMP path compresses nothing: it reorders and pads the same
 * RGBA bytes.
 */
#include "ImageFiles.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace skingen {

namespace {

// Deflate writes bits from the least significant end of each byte.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      // The first bit written lands in bit 0: Bits(1, 1) followed by Bits(1, 2) leaves 0x03 in the
      // low three bits.
      if (value >> i & 1) current_ |= uint8_t(1u << used_);
      if (++used_ == 8) Flush();
    }
  }
  // Huffman codes go most significant bit first.
  void Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bits(code >> i & 1, 1);
  }
  // Pads the last partial byte with zero bits. Without this call up to seven final bits would be
  // lost.
  void Finish() {
    if (used_) Flush();
  }

 private:
  void Flush() {
    out_.push_back(current_);
    current_ = 0;
    used_ = 0;
  }
  std::vector<uint8_t>& out_;
  uint8_t current_ = 0;
  int used_ = 0;
};

// The fixed literal/length code of RFC 1951, section 3.2.6.
void LiteralOrLength(BitWriter& w, int symbol) {
  // The four ranges have codes of 8, 9, 7 and 8 bits. Literal 65 becomes 0x30 + 65 = 0x71 in 8
  // bits; symbol 256 becomes seven zero bits.
  if (symbol < 144)
    w.Code(0x30 + symbol, 8);
  else if (symbol < 256)
    w.Code(0x190 + symbol - 144, 9);
  else if (symbol < 280)
    w.Code(symbol - 256, 7);
  else
    w.Code(0xC0 + symbol - 280, 8);
}

constexpr std::array<int, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistBase = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                           33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                           1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Needs a length of 3 to 258 and a distance of 1 to 32768; below the smallest base the searches
// would run off the front of the tables.
void Match(BitWriter& w, int length, int distance) {
  // Searching from the top finds the largest base that fits, so 258 gets its own entry without
  // extra bits. Length 20 finds base 19 at index 12: symbol 269, then the remainder 1 in two extra
  // bits.
  int li = 28;
  while (kLengthBase[li] > length) --li;
  LiteralOrLength(w, 257 + li);
  w.Bits(length - kLengthBase[li], kLengthExtra[li]);
  int di = 29;
  while (kDistBase[di] > distance) --di;
  // The distance code goes out most significant bit first, its extra bits least significant first.
  // Distance 10 gives code 6 (base 9) and the remainder 1 in two bits.
  w.Code(di, 5);
  w.Bits(distance - kDistBase[di], kDistExtra[di]);
}

// One final fixed-Huffman block; greedy LZ77 over a 32 KiB window with hash chains.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
  constexpr int kWindow = 32768, kMaxLength = 258, kMaxChain = 128, kHashSize = 1 << 15;
  std::vector<uint8_t> out;
  BitWriter w(out);
  w.Bits(1, 1);  // final block
  w.Bits(1, 2);  // fixed Huffman codes
  // head holds the latest position for each hash, prev the position before it with the same hash;
  // -1 ends a chain.
  std::vector<int> head(kHashSize, -1), prev(kWindow, -1);
  const int n = int(data.size());
  // Reads three bytes, so callers first check that i + 3 <= n.
  auto hash = [&](int i) { return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & (kHashSize - 1); };
  auto insert = [&](int i) {
    if (i + 3 > n) return;
    int h = hash(i);
    prev[i % kWindow] = head[h];
    head[h] = i;
  };
  int i = 0;
  while (i < n) {
    int bestLength = 0, bestDistance = 0;
    if (i + 3 <= n) {
      int candidate = head[hash(i)];
      // A prev slot is reused only 32768 positions later, so links followed inside the window are
      // still valid. The chain limit bounds the time spent on repetitive data.
      for (int chain = 0; candidate >= 0 && i - candidate <= kWindow && chain < kMaxChain; ++chain) {
        int length = 0, limit = std::min(kMaxLength, n - i);
        while (length < limit && data[candidate + length] == data[i + length]) ++length;
        // Strictly greater keeps the nearest of equally long matches, as chains run from new to
        // old. The compared bytes may run past i: a run of one value matches at distance 1.
        if (length > bestLength) {
          bestLength = length;
          bestDistance = i - candidate;
          if (length == limit) break;
        }
        candidate = prev[candidate % kWindow];
      }
    }
    if (bestLength >= 3) {
      Match(w, bestLength, bestDistance);
      // Positions inside the match are entered too, so later matches can start there.
      for (int k = 0; k < bestLength; ++k) insert(i + k);
      i += bestLength;
    } else {
      LiteralOrLength(w, data[i]);
      insert(i);
      ++i;
    }
  }
  LiteralOrLength(w, 256);  // end of block
  w.Finish();
  return out;
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {  // big-endian, as PNG and zlib want
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void PutLE(std::vector<uint8_t>& out, uint32_t v, int bytes) {  // little-endian, as BMP wants
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& body) {
  Put32(png, uint32_t(body.size()));
  // The CRC covers the type and the body but not the length, hence the start after it.
  size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), body.begin(), body.end());
  Put32(png, Crc32(png.data() + start, png.size() - start));
}

// Picks the neighbour closest to a + b - c. Ties must go to a, then b, then c, because a PNG
// decoder repeats the same choice. With 10, 20, 10 the estimate is 20, so b wins.
int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Each row gets the filter whose output has the smallest sum of absolute values.
std::vector<uint8_t> FilterRows(const std::vector<uint8_t>& raw, int rowBytes, int rows, int bpp) {
  std::vector<uint8_t> out;
  // The zero row stands in for the row above the first one.
  std::vector<uint8_t> zero(rowBytes, 0), best, trial(rowBytes);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = raw.data() + size_t(y) * rowBytes;
    const uint8_t* up = y ? row - rowBytes : zero.data();
    long bestScore = -1;
    int bestFilter = 0;
    for (int f = 0; f < 5; ++f) {
      long score = 0;
      for (int x = 0; x < rowBytes; ++x) {
        int a = x >= bpp ? row[x - bpp] : 0, b = up[x], c = x >= bpp ? up[x - bpp] : 0;
        int predictor = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : Paeth(a, b, c);
        // The difference wraps modulo 256, and the score reads it as signed: 250 counts as 6.
        // Predictors use the unfiltered bytes, which a decoder has restored by then.
        trial[x] = uint8_t(row[x] - predictor);
        score += trial[x] < 128 ? trial[x] : 256 - trial[x];
      }
      if (bestScore < 0 || score < bestScore) {
        bestScore = score;
        bestFilter = f;
        best = trial;
      }
    }
    out.push_back(uint8_t(bestFilter));
    out.insert(out.end(), best.begin(), best.end());
  }
  return out;
}

}  // namespace

// Passing an earlier result as crc continues the sum over further bytes, since the complement on
// entry undoes the one on return; 0 starts afresh.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

uint32_t Adler32(const uint8_t* data, size_t size) {
  uint32_t a = 1, b = 0;
  for (size_t i = 0; i < size; ++i) {
    // Reducing at each step keeps both sums below 65521, so nothing overflows. Empty data gives 1.
    a = (a + data[i]) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& data) {
  // The two header bytes read as one big-endian number must divide by 31: 0x7801 = 30721 = 31 *
  // 991.
  std::vector<uint8_t> out = {0x78, 0x01};  // deflate, 32 KiB window, no dictionary; check bits fit
  std::vector<uint8_t> body = Deflate(data);
  out.insert(out.end(), body.begin(), body.end());
  Put32(out, Adler32(data.data(), data.size()));
  return out;
}

std::vector<uint8_t> EncodePng(const Canvas& canvas, bool alpha) {
  const int w = canvas.Width(), h = canvas.Height(), bpp = alpha ? 4 : 3;
  std::vector<uint8_t> rgba = canvas.Rgba8(), raw;
  raw.reserve(size_t(w) * h * bpp);
  // Copies the first bpp bytes of each RGBA pixel, so without alpha the fourth is dropped.
  for (size_t p = 0; p < rgba.size(); p += 4) raw.insert(raw.end(), rgba.begin() + p, rgba.begin() + p + bpp);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Put32(ihdr, w);
  Put32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, uint8_t(alpha ? 6 : 2), 0, 0, 0});  // depth, colour type, methods
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", ZlibCompress(FilterRows(raw, w * bpp, h, bpp)));
  Chunk(png, "IEND", {});
  return png;
}

std::vector<uint8_t> EncodeBmp(const Canvas& canvas) {
  const int w = canvas.Width(), h = canvas.Height();
  // BMP rows fill whole groups of four bytes: a width of 5 needs 15 and takes 16.
  const int rowBytes = (w * 3 + 3) / 4 * 4;
  const uint32_t imageSize = uint32_t(rowBytes) * h;
  std::vector<uint8_t> bmp = {'B', 'M'};
  PutLE(bmp, 14 + 40 + imageSize, 4);
  PutLE(bmp, 0, 4);        // reserved
  PutLE(bmp, 14 + 40, 4);  // offset of the pixels
  PutLE(bmp, 40, 4);       // BITMAPINFOHEADER
  PutLE(bmp, w, 4);
  PutLE(bmp, h, 4);  // positive: rows bottom-up
  PutLE(bmp, 1, 2);
  PutLE(bmp, 24, 2);
  PutLE(bmp, 0, 4);  // BI_RGB
  PutLE(bmp, imageSize, 4);
  PutLE(bmp, 3780, 4);  // 96 dots per inch
  PutLE(bmp, 3780, 4);
  PutLE(bmp, 0, 4);
  PutLE(bmp, 0, 4);
  std::vector<uint8_t> rgba = canvas.Rgba8();
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
      // BMP stores blue, green, red.
      bmp.insert(bmp.end(), {p[2], p[1], p[0]});
    }
    for (int pad = w * 3; pad < rowBytes; ++pad) bmp.push_back(0);
  }
  return bmp;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::path p(path);
  // A bare file name has no parent folder to create.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace skingen
