// SPDX-License-Identifier: GPL-2.0-or-later
// What the controls draw with: cells written inside a clip rectangle, the
// box lines and glyphs of the look, and the desktop settings that colour it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/forms/control_base.h"
#include "platform/screen/frame.h"

namespace korax::forms {

// Code page 437 characters of the look.
namespace glyph {
inline constexpr std::uint8_t LightShade = 0xB0, MediumShade = 0xB1, FullBlock = 0xDB;
inline constexpr std::uint8_t Bullet = 0x07, ArrowUp = 0x1E, ArrowDown = 0x1F, DropDownArrow = 0x19;
inline constexpr std::uint8_t PointerRight = 0x10, PointerLeft = 0x11;
}  // namespace glyph

// The six characters of a box: corners top-left, top-right, bottom-left,
// bottom-right, then the horizontal and the vertical line.
struct BoxLines {
  std::uint8_t topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};
inline constexpr BoxLines kSingleLines{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
inline constexpr BoxLines kDoubleLines{0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
inline const BoxLines& boxLines(int border_style) { return border_style == 2 ? kDoubleLines : kSingleLines; }

inline std::uint8_t colour(int value) { return static_cast<std::uint8_t>(value & 15); }

// The column where text of `text_width` starts in `width` columns from
// `left`: alignment 0 left, 1 right, 2 centred.
int alignedColumn(int left, int width, int text_width, int alignment);

// Writes cells into the frame, but only inside its clip rectangle.
class Painter {
 public:
  Painter(Frame& frame, CellRect clip);

  void put(int row, int column, std::uint8_t character, int foreground, int background);
  void recolour(int row, int column, int foreground, int background);
  void fill(const CellRect& area, int foreground, int background);
  // Writes text from a column, at most `width` characters.
  void text(int row, int column, std::string_view text, int width, int foreground, int background);
  // A box line around `area`; the top and left edges in one colour, the
  // bottom and right edges in another (the same for a flat look).
  void box(const CellRect& area, const BoxLines& lines, int top_left_colour, int bottom_right_colour, int background);

 protected:
  Frame& frame_;

 private:
  CellRect clip_;
};

// The painter a control draws with: clipped to the part of it that shows
// (or, for what it shows over every form, to the screen), with the desktop
// settings and the focus of its form.
class ControlPainter : public Painter {
 public:
  ControlPainter(Frame& frame, const Runtime& runtime, CellRect clip);

  int setting(int entry) const;
  // Whether `form` is the active form, and whether `control` has the focus
  // of the active form.
  bool active(const Form& form) const;
  bool focused(const Control& control) const;
  // The text colour: dimmed for a control whose input is switched off.
  // Labels and frames take no input and keep their own colours, so that a
  // disabled notice form still shows as designed.
  int textColour(const Control& control, int normal) const;
  // A caption with its access-key letter highlighted.
  void caption(int row, int column, const ShownCaption& shown, int width, int foreground, int background,
               bool usable);
  // The control's border line, if it has one, in its own colours.
  void border(const Control& control);
  // Shows the terminal cursor at a cell.
  void cursorAt(int row, int column);
  int screenColumns() const { return frame_.columns; }

 private:
  const Runtime& runtime_;
};

}  // namespace korax::forms
