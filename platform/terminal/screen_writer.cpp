// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/screen_writer.h"

#include <algorithm>
#include <utility>

namespace korax {

// Keeps a model of the terminal (picture, cursor, look, character set) and returns the bytes that
// change it, writing nothing itself. For each cell to be drawn, update() joins moveTo(),
// switchLook() and glyph(), which read the model and advance it at once. The model thus runs ahead
// of the terminal: the caller must write the returned bytes whole and in order, or call forget().
ScreenWriter::ScreenWriter(TerminalWords words, Palette palette, std::array<GlyphBytes, 256> glyphs)
    : words_(std::move(words)), palette_(palette), glyphs_(std::move(glyphs)) {}

// An empty optional differs from every value, so the next update() draws all cells and sends look
// and cursor visibility again.
void ScreenWriter::forget() {
  shown_.reset();
  cursor_.reset();
  look_.reset();
  lineDrawing_.reset();
  cursorVisible_.reset();
}

// The shortest way there: the full move, a move within the row, or, where
// the cells on the way are shown already in the look in force, writing them
// again.
std::string ScreenWriter::moveTo(Position target, const Frame& next) {
  if (cursor_ && cursor_->row == target.row && cursor_->column == target.column) return {};
  std::string best = words_.moveTo(target.row, target.column);
  const auto take_if_shorter = [&best](std::string candidate) {
    // Empty means the terminal lacks this move, not that it costs nothing.
    if (!candidate.empty() && candidate.size() < best.size()) best = std::move(candidate);
  };
  if (cursor_ && cursor_->row == target.row && shown_) {
    if (words_.moveToColumn) take_if_shorter(words_.moveToColumn(target.column));
    if (target.column > cursor_->column) {
      if (words_.moveRight) take_if_shorter(words_.moveRight(target.column - cursor_->column));
      std::string rewritten;
      // Stops once the rewrite is as long as the best move, so a partial one is never taken. From
      // column 3 to 5, two one-byte glyphs beat a 4-byte move.
      for (int column = cursor_->column; column < target.column && rewritten.size() < best.size(); ++column) {
        const Cell& cell = next.at(target.row, column);
        const GlyphBytes& bytes = glyphs_[cell.character];
        if (cell != shown_->at(target.row, column) || !look_ ||
            lookOf(palette_, cell.foreground & 15, cell.background & 15) != *look_ || lineDrawing_ != bytes.lineDrawing) {
          rewritten.clear();
          break;
        }
        rewritten += bytes.bytes;
      }
      take_if_shorter(std::move(rewritten));
    }
  }
  cursor_ = target;
  return best;
}

// Attributes can only be switched off all together, colours with them.
std::string ScreenWriter::switchLook(const Look& look) {
  if (look_ && *look_ == look) return {};
  std::optional<Look> from = look_;
  std::string bytes;
  if (!from || (from->bold && !look.bold) || (from->blink && !look.blink) || (from->reverse && !look.reverse)) {
    bytes += words_.plain;
    // Nothing counts as set now, so unchanged colours are sent again too: bold 4 on 1 to 4 on 1
    // gives plain, foreground 4, background 1.
    from.reset();
    // Some terminals end the line drawing with the attributes.
    if (words_.lineDrawingOff.empty() || words_.plain.find(words_.lineDrawingOff) == std::string::npos) {
      // Unknown differs from both true and false, so the next glyph() switches the character set
      // explicitly.
      lineDrawing_.reset();
    } else {
      lineDrawing_ = false;
    }
  }
  if (look.bold && !(from && from->bold)) bytes += words_.bold;
  if (look.blink && !(from && from->blink)) bytes += words_.blink;
  if (look.reverse && !(from && from->reverse)) bytes += words_.reverse;
  if (words_.foreground && (!from || from->foreground != look.foreground)) bytes += words_.foreground(look.foreground);
  if (words_.background && (!from || from->background != look.background)) bytes += words_.background(look.background);
  look_ = look;
  return bytes;
}

std::string ScreenWriter::switchLookOf(const Cell& cell) {
  return switchLook(lookOf(palette_, cell.foreground & 15, cell.background & 15));
}

std::string ScreenWriter::glyph(const GlyphBytes& glyph) {
  std::string bytes;
  if (lineDrawing_ != glyph.lineDrawing) {
    bytes += glyph.lineDrawing ? words_.lineDrawingOn : words_.lineDrawingOff;
    lineDrawing_ = glyph.lineDrawing;
  }
  return bytes + glyph.bytes;
}

std::string ScreenWriter::update(const Frame& next) {
  const bool whole = !shown_ || shown_->rows != next.rows || shown_->columns != next.columns;
  std::string bytes;
  if (whole) {
    // Cleared as a screen starts: light grey on black.
    look_.reset();
    bytes += switchLookOf(Cell{}) + words_.clear;
    cursor_ = Position{0, 0};
  }
  for (int row = 0; row < next.rows; ++row) {
    for (int column = 0; column < next.columns; ++column) {
      if (words_.scrollsAtCorner && row == next.rows - 1 && column == next.columns - 1) continue;
      const Cell& cell = next.at(row, column);
      if (!whole && cell == shown_->at(row, column)) continue;
      bytes += moveTo({row, column}, next);
      // The order matters: moveTo() may rewrite cells in the look still in force, and switchLook()
      // may end the line drawing, which glyph() then turns on again.
      bytes += switchLookOf(cell);
      bytes += glyph(glyphs_[cell.character]);
      // Past the last column the terminal may wait to move on: unknown.
      cursor_ = column + 1 < next.columns ? std::optional<Position>(Position{row, column + 1}) : std::nullopt;
    }
  }
  shown_ = next;  // the cursor's way below reads it
  if (next.cursorVisible) {
    // A cursor outside the frame goes to its edge: column 80 of 80 becomes 79. The frame needs at
    // least one row and column, as std::clamp requires ordered bounds.
    bytes += moveTo({std::clamp(next.cursorRow, 0, next.rows - 1), std::clamp(next.cursorColumn, 0, next.columns - 1)}, next);
    if (cursorVisible_ != true) bytes += words_.showCursor;
  } else if (cursorVisible_ != false) {
    bytes += words_.hideCursor;
  }
  cursorVisible_ = next.cursorVisible;
  return bytes;
}

}  // namespace korax
