#pragma once

#include <string>

// Code points of the icon glyphs merged into every font (Font Awesome 6 names).
namespace ui::icon {

inline constexpr char32_t Play = 0xF04B;
inline constexpr char32_t RotateRight = 0xF2F9;
inline constexpr char32_t CloudArrowDown = 0xF0ED;
inline constexpr char32_t Gear = 0xF013;
inline constexpr char32_t Language = 0xF1AB;
inline constexpr char32_t PowerOff = 0xF011;
inline constexpr char32_t Bolt = 0xF0E7;
inline constexpr char32_t RightFromBracket = 0xF2F5;
inline constexpr char32_t WindowRestore = 0xF2D2;
inline constexpr char32_t FolderOpen = 0xF07C;
inline constexpr char32_t Rotate = 0xF2F1;
inline constexpr char32_t Wrench = 0xF0AD;
inline constexpr char32_t TrashCan = 0xF2ED;
inline constexpr char32_t CircleCheck = 0xF058;
inline constexpr char32_t TriangleExclamation = 0xF071;
inline constexpr char32_t ChevronUp = 0xF077;
inline constexpr char32_t ChevronDown = 0xF078;
inline constexpr char32_t ChevronLeft = 0xF053;
inline constexpr char32_t ChevronRight = 0xF054;
inline constexpr char32_t WindowMinimize = 0xF2D1;
inline constexpr char32_t Xmark = 0xF00D;
inline constexpr char32_t Globe = 0xF0AC;
inline constexpr char32_t Book = 0xF02D;
inline constexpr char32_t Discord = 0xF392;
inline constexpr char32_t Facebook = 0xF09A;
inline constexpr char32_t Twitter = 0xF099;
inline constexpr char32_t Twitch = 0xF1E8;
inline constexpr char32_t Youtube = 0xF167;

// Every icon the interface draws. The font atlas (fixed-size in this GUI library version) holds
// only these icon glyphs, so a new icon must be added here as well.
// clang-format off
inline constexpr char32_t All[] = {
    Play, RotateRight, CloudArrowDown, Gear, Language, PowerOff, Bolt, RightFromBracket,
    WindowRestore, FolderOpen, Rotate, Wrench, TrashCan, CircleCheck, TriangleExclamation,
    ChevronUp, ChevronDown, ChevronLeft, ChevronRight, WindowMinimize, Xmark, Globe, Book,
    Discord, Facebook, Twitter, Twitch, Youtube,
};
// clang-format on

// The UTF-8 bytes of one code point (empty for a surrogate or a value past U+10FFFF).
std::string utf8(char32_t codePoint);

}  // namespace ui::icon
