#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Pieces of the skin layout loader that need no environment: which layout file a screen takes,
// the skin colours and the pane pictures.

// "800.ini" for a screen at most 800 pixels wide, else "1024.ini".
const char* SkinLayoutFileName(int screenWidth);

// Width of the primary screen that chooses the layout file (1024 without a screen). A width set
// with SetSkinScreenWidth takes its place, so that a test can act as another screen; 0 returns
// to the real screen.
int SkinScreenWidth();
void SetSkinScreenWidth(int width);

// 0x00BBGGRR from three skin numbers, each taken modulo 256.
constexpr uint32_t SkinColor(int red, int green, int blue)
{
    return (static_cast<uint32_t>(red) & 0xFFu) | ((static_cast<uint32_t>(green) & 0xFFu) << 8) |
           ((static_cast<uint32_t>(blue) & 0xFFu) << 16);
}

// Loads the JPEG picture at path and draws it whole at (0, 0) into a screen-format image of its
// own size. False, with bitmap untouched, when the file is missing or no JPEG.
bool LoadSkinPicture(const std::string& path, QImage& bitmap);

// Longest word a "%s" field of a skin value takes.
constexpr size_t kSkinWordMax = 127;
// Skin values are read into buffers of this many bytes.
constexpr size_t kSkinValueBuffer = 1024;

// Reads a skin value like sscanf with numbers.size() "%d" fields followed by words.size() "%s"
// fields: blanks are skipped before each field, a number is an optional sign and decimal digits
// (saturated to 32 bits), a word is up to kSkinWordMax non-blank bytes. Scanning stops at the first
// field that does not convert; the fields after it keep their values. Returns the fields converted.
int ScanSkinValue(std::string_view text, std::span<int> numbers, std::span<std::string> words);
