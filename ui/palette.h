#pragma once

#include <cstdint>

// The launcher's colours as packed 32-bit values: alpha in the top byte, then blue, green, red
// (the GUI library's IM_COL32 layout).
namespace ui::colour {

inline constexpr std::uint32_t Accent = 0xFFC0D42B;
inline constexpr std::uint32_t AccentDark = 0xFF9AA91F;
inline constexpr std::uint32_t UpdateLeft = 0xFF4EAFF2;
inline constexpr std::uint32_t UpdateRight = 0xFF418ACD;
inline constexpr std::uint32_t Danger = 0xFF5555E0;
inline constexpr std::uint32_t DangerHovered = 0xFF6E6EE8;
inline constexpr std::uint32_t DangerPressed = 0xFF4242B8;
inline constexpr std::uint32_t MutedText = 0xFF9A9A9A;
inline constexpr std::uint32_t LabelOnColour = 0xFF16180A;
inline constexpr std::uint32_t DisabledLeft = 0xFF464646;
inline constexpr std::uint32_t DisabledRight = 0xFF363636;
inline constexpr std::uint32_t DisabledLabel = 0xFF969696;
inline constexpr std::uint32_t FileBarLeft = 0xFFC0D900;
inline constexpr std::uint32_t FileBarRight = 0xFFC0D42B;
inline constexpr std::uint32_t OverallBarLeft = 0xFFFF6E00;
inline constexpr std::uint32_t OverallBarRight = 0xFFFFAE00;
inline constexpr std::uint32_t White = 0xFFFFFFFF;
inline constexpr std::uint32_t WindowBg = 0xFF0B0B0B;

// The frame loop's clear colour, RGBA (11, 11, 11, 255) as floats.
inline constexpr float ClearColour[4] = {11.0f / 255.0f, 11.0f / 255.0f, 11.0f / 255.0f, 1.0f};

}  // namespace ui::colour
