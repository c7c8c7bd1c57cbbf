// curgen: draws the program's own mouse cursors and writes them as Windows cursor files.
//
//   curgen <output folder>
//
// writes "ImageHandleUp.cur" (an open hand) and "ImageHandleDown.cur" (the hand closed, grabbing)
// into the folder. Each is one 32 x 32 monochrome image: a BITMAPINFOHEADER of doubled height,
// the two-colour table (black, white), the colour bits and then the mask bits, rows bottom-up,
// one bit per pixel. A transparent pixel has mask 1 and colour 0; the outline is black (mask 0,
// colour 0), the inside white (mask 0, colour 1). The hot spot is the middle of the palm.
//
// Built and run on the build machine (std only), like the form compiler and the skin generator.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int Size = 32;

struct Cursor {
    const char* FileName;
    int HotX, HotY;
    // '.' transparent, '#' black, 'o' white; rows shorter than Size are transparent to the right.
    std::vector<const char*> Art;
};

// An open hand, fingers spread, as for taking hold of an image.
const Cursor HandUp{
    "ImageHandleUp.cur", 8, 8,
    {
        ".......##.......",
        "...##.#oo###....",
        "..#oo##oo#oo#...",
        "..#oo##oo#oo#.#.",
        "...#oo#oo#oo##o#",
        "...#oo#oo#oo#oo#",
        ".##.#ooooooo#oo#",
        "#oo##oooooooooo#",
        "#ooo#ooooooooo#.",
        ".#oooooooooooo#.",
        "..#ooooooooooo#.",
        "..#oooooooooo#..",
        "...#ooooooooo#..",
        "....#oooooooo#..",
        ".....#oooooo#...",
        ".....#oooooo#...",
        ".....########...",
    }};

// The same hand closed: the image is held.
const Cursor HandDown{
    "ImageHandleDown.cur", 8, 8,
    {
        "................",
        "................",
        "................",
        "....##.##.##....",
        "...#oo#oo#oo##..",
        "...#ooooooooo#o#",
        ".##.#oooooooooo#",
        "#oo#ooooooooooo#",
        ".#ooooooooooooo#",
        "..#oooooooooooo#",
        "..#ooooooooooo#.",
        "...#oooooooooo#.",
        "....#ooooooooo#.",
        ".....#oooooo#...",
        ".....#oooooo#...",
        ".....########...",
    }};

void Put16(std::string& out, unsigned v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

char PixelAt(const Cursor& c, int x, int y)
{
    if (y >= static_cast<int>(c.Art.size()))
        return '.';
    const std::string row = c.Art[static_cast<size_t>(y)];
    return x < static_cast<int>(row.size()) ? row[static_cast<size_t>(x)] : '.';
}

// The cursor file's bytes.
std::string CursorFile(const Cursor& c)
{
    constexpr int rowBytes = Size / 8;
    constexpr int planeBytes = rowBytes * Size;
    std::vector<std::uint8_t> colour(planeBytes, 0), mask(planeBytes, 0);
    for (int y = 0; y < Size; ++y) {
        const int row = Size - 1 - y;   // bottom-up
        for (int x = 0; x < Size; ++x) {
            const char p = PixelAt(c, x, y);
            const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
            const size_t at = static_cast<size_t>(row * rowBytes + x / 8);
            if (p == '.')
                mask[at] |= bit;
            else if (p == 'o')
                colour[at] |= bit;
        }
    }
    const std::uint32_t imageBytes = 40 + 8 + 2 * planeBytes;
    std::string out;
    // The directory: reserved, type 2 (cursor), one image.
    Put16(out, 0);
    Put16(out, 2);
    Put16(out, 1);
    // Its entry: size, two colours, the hot spot, the image's length and place.
    out += static_cast<char>(Size);
    out += static_cast<char>(Size);
    out += static_cast<char>(2);
    out += static_cast<char>(0);
    Put16(out, static_cast<unsigned>(c.HotX));
    Put16(out, static_cast<unsigned>(c.HotY));
    Put32(out, imageBytes);
    Put32(out, 6 + 16);
    // The image: header (height counts both planes), colour table, colour bits, mask bits.
    Put32(out, 40);
    Put32(out, Size);
    Put32(out, 2 * Size);
    Put16(out, 1);
    Put16(out, 1);
    Put32(out, 0);
    Put32(out, 2 * planeBytes);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0x00000000);
    Put32(out, 0x00FFFFFF);
    out.append(colour.begin(), colour.end());
    out.append(mask.begin(), mask.end());
    return out;
}

bool Check(const Cursor& c)
{
    if (c.Art.size() > static_cast<size_t>(Size))
        return false;
    for (const char* row : c.Art)
        for (const char* p = row; *p; ++p)
            if ((*p != '.' && *p != '#' && *p != 'o') || p - row >= Size)
                return false;
    return PixelAt(c, c.HotX, c.HotY) != '.';
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: curgen <output folder>\n";
        return 2;
    }
    for (const Cursor* c : {&HandUp, &HandDown}) {
        if (!Check(*c)) {
            std::cerr << "curgen: the picture of " << c->FileName << " is malformed\n";
            return 1;
        }
        const std::string name = std::string(argv[1]) + "/" + c->FileName;
        const std::string bytes = CursorFile(*c);
        std::ofstream f(name, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!f) {
            std::cerr << "curgen: cannot write " << name << "\n";
            return 1;
        }
    }
    return 0;
}
