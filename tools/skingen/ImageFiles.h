// Image files of the skin generator: PNG (truecolour, with or without alpha) and 24-bit BMP,
// written with the generator's own zlib stream (fixed-Huffman deflate), CRC-32 and Adler-32.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "SkinCanvas.h"

namespace skingen {

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t Adler32(const uint8_t* data, size_t size);
// A zlib stream (RFC 1950) holding one fixed-Huffman deflate block (RFC 1951).
std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& data);

// PNG bytes of the canvas: colour type 6 (RGBA) when alpha, else colour type 2 (RGB).
std::vector<uint8_t> EncodePng(const Canvas& canvas, bool alpha);
// A bottom-up 24-bit BI_RGB bitmap file; the canvas's alpha is ignored.
std::vector<uint8_t> EncodeBmp(const Canvas& canvas);

// Writes bytes to a file, creating its folders; throws std::runtime_error on failure.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace skingen
