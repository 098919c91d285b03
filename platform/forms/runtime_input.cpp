// SPDX-License-Identifier: GPL-2.0-or-later
// The keys and mouse presses that the form as a whole handles (Tab, Default
// and Cancel, access keys, which control a press lands on) before each
// control's kind has its say.
#include <algorithm>

#include "platform/dos/cp437.h"
#include "platform/forms/control_base.h"
#include "platform/forms/forms.h"
#include "platform/screen/platform.h"

namespace korax::forms {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kDoubleClickTime{500};

int keyCodeOf(const KeyInput& key) {
  switch (key.code) {
    case KeyCode::Character:
      return cp437::toUpper(key.character);
    case KeyCode::Enter: return keycodes::Enter;
    case KeyCode::Escape: return keycodes::Escape;
    case KeyCode::Tab: return keycodes::Tab;
    case KeyCode::Backspace: return keycodes::Backspace;
    case KeyCode::Delete: return keycodes::Delete;
    case KeyCode::Insert: return keycodes::Insert;
    case KeyCode::Home: return keycodes::Home;
    case KeyCode::End: return keycodes::End;
    case KeyCode::Up: return keycodes::Up;
    case KeyCode::Down: return keycodes::Down;
    case KeyCode::Left: return keycodes::Left;
    case KeyCode::Right: return keycodes::Right;
    case KeyCode::PageUp: return keycodes::PageUp;
    case KeyCode::PageDown: return keycodes::PageDown;
    default:
      return keycodes::F1 + (static_cast<int>(key.code) - static_cast<int>(KeyCode::F1));
  }
}

// The character code a key types, or 0 for keys that type none.
int keyAsciiOf(const KeyInput& key) {
  switch (key.code) {
    case KeyCode::Character: return key.character;
    case KeyCode::Enter: return 13;
    case KeyCode::Escape: return 27;
    case KeyCode::Backspace: return 8;
    default: return 0;
  }
}

int shiftOf(bool shift, bool ctrl, bool alt) {
  return (shift ? kShiftMask : 0) | (ctrl ? kCtrlMask : 0) | (alt ? kAltMask : 0);
}

}  // namespace

// ---------------------------------------------------------------- keys

void Runtime::handleKey(const KeyInput& key) {
  Form* form = activeForm();
  if (form == nullptr) return;
  if (key.alt && key.code == KeyCode::Character) {
    handleAccessKey(*form, cp437::toUpper(key.character));
    return;
  }

  ControlBase* focused = form->focused() != nullptr ? &base(*form->focused()) : nullptr;
  if (focused != nullptr && focused->captureKey(key)) return;

  EventArgs down;
  down.keyCode = keyCodeOf(key);
  down.shift = shiftOf(key.shift, key.ctrl, key.alt);
  const int key_code = down.keyCode;
  if (focused != nullptr) focused->raise(Event::KeyDown, down);
  else form->raise("", Event::KeyDown, down);
  // A handler that sets the key code to 0 has taken the key for itself.
  if (key_code != 0 && down.keyCode == 0) return;

  KeyInput typed = key;
  if (const int ascii = keyAsciiOf(key); ascii != 0) {
    EventArgs press;
    press.keyAscii = ascii;
    if (focused != nullptr) focused->raise(Event::KeyPress, press);
    else form->raise("", Event::KeyPress, press);
    if (press.keyAscii == 0) return;
    if (press.keyAscii != ascii) typed = KeyInput{KeyCode::Character, static_cast<std::uint8_t>(press.keyAscii)};
  }
  // The handlers may have closed the form or moved the focus.
  if (activeForm() != form || form->focused() != focused) return;
  formKey(*form, focused, typed);
}

// The focused control's kind has the first say; then Tab moves the focus,
// Enter clicks the Default button and Esc the Cancel button; on controls
// that keep no letters for themselves a plain letter works as an access
// key.
void Runtime::formKey(Form& form, ControlBase* focused, const KeyInput& key) {
  if (focused != nullptr && focused->key(key)) return;
  switch (key.code) {
    case KeyCode::Tab:
      form.focusNext(key.shift);
      return;
    case KeyCode::Enter:
      if (ControlBase* button = findButton(form, &Control::isDefault)) button->raise(Event::Click);
      return;
    case KeyCode::Escape:
      if (ControlBase* button = findButton(form, &Control::isCancel)) button->raise(Event::Click);
      return;
    default:
      break;
  }
  const bool plain_letter = key.code == KeyCode::Character && key.character > ' ';
  if (focused != nullptr && plain_letter && !focused->keepsLetters()) handleAccessKey(form, cp437::toUpper(key.character));
}

ControlBase* Runtime::findButton(Form& form, bool (Control::*role)() const) const {
  for (const auto& c : form.controls())
    if (c->kind() == ControlKind::CommandButton && ((*c).*role)() && c->shown() && c->usable()) return c.get();
  return nullptr;
}

bool Runtime::handleAccessKey(Form& form, std::uint8_t letter) {
  if (letter == 0) return false;
  for (const auto& c : form.controls()) {
    if (c->keepsLetters() || !c->shown() || !c->usable()) continue;
    if (accessKeyOf(c->caption()) != letter) continue;
    c->accessKey();
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- mouse

Form* Runtime::formAt(int row, int column) const {
  for (auto it = zOrder_.rbegin(); it != zOrder_.rend(); ++it)
    if (onView(**it) && (*it)->rect().contains(row, column)) return *it;
  return nullptr;
}

ControlBase* Runtime::controlAt(Form& form, int row, int column) const {
  const auto& controls = form.controls();
  for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
    ControlBase& c = **it;
    if (c.shown() && c.visibleRect().contains(row, column)) return &c;
  }
  return nullptr;
}

void Runtime::handleMouse(const MouseInput& mouse) {
  if (holding_ != nullptr) {
    holdingMouse(mouse);
    return;
  }
  if (mouse.action != MouseAction::Press) return;
  press(mouse);
}

// A control that a press holds takes the moves and the release; it lets go
// without acting when it can no longer be used (hidden, disabled, its form
// hidden), or when a new press shows that the release went missing.
void Runtime::holdingMouse(const MouseInput& mouse) {
  ControlBase& held = *holding_;
  const bool usable = onView(held.form()) && held.shown() && held.usable();
  const bool over = usable && held.visibleRect().contains(mouse.row, mouse.column);
  if (usable && mouse.action == MouseAction::Drag) {
    held.hover(over);
    return;
  }
  holding_ = nullptr;
  held.release(over && mouse.action == MouseAction::Release);
  if (mouse.action == MouseAction::Press) handleMouse(mouse);
}

void Runtime::press(const MouseInput& mouse) {
  // An open drop-down list lies on top of everything.
  if (Form* active = activeForm(); active != nullptr && active->focused() != nullptr)
    if (base(*active->focused()).captureMouse(mouse)) return;

  Form* form = formAt(mouse.row, mouse.column);
  if (form == nullptr || !form->enabled()) return;
  if (!modalStack_.empty() && form != modalStack_.back()) return;
  if (form != activeForm()) activate(form);

  const bool left = mouse.button == MouseButton::Left;
  EventArgs args;
  args.button = static_cast<int>(mouse.button);
  args.shift = shiftOf(mouse.shift, mouse.ctrl, mouse.alt);
  ControlBase* control = controlAt(*form, mouse.row, mouse.column);
  if (control == nullptr) {
    lastPressed_ = nullptr;
    args.x = mouse.column - form->left();
    args.y = mouse.row - form->top();
    form->raise("", Event::MouseDown, args);
    if (left) form->raise("", Event::Click, args);
    return;
  }
  if (!control->usable()) return;
  // The focus moves first, so that MouseDown may send it on; a GotFocus or
  // LostFocus handler that sends it elsewhere takes the press back.
  if (left && control->canTakeFocus()) {
    form->moveFocus(control);
    if (form->focused() != control) return;
  }
  const CellRect box = control->rect();
  args.x = mouse.column - box.left;
  args.y = mouse.row - box.top;
  control->raise(Event::MouseDown, args);
  if (!left || !isLoaded(*form) || !control->shown() || !control->usable()) return;

  const milliseconds now = platform_.clock.monotonic();
  const Press at{args.y, args.x, lastPressed_ == control && now - lastPressTime_ < kDoubleClickTime};
  lastPressed_ = control;
  lastPressTime_ = now;
  if (control->press(at)) holding_ = control;
}

}  // namespace korax::forms
