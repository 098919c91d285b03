// The run time: the forms by name, which of them is active, modal showing,
// the single event loop with its timers, and the keys and mouse presses
// that the form as a whole handles (Tab, Default and Cancel, access keys,
// which control a press lands on) before each control's kind has its say.
#include <algorithm>

#include "platform/dos/cp437.h"
#include "platform/forms/control_base.h"
#include "platform/forms/forms_render.h"
#include "platform/screen/platform.h"

namespace korax::forms {

namespace {

using std::chrono::milliseconds;

// The desktop settings as the run time starts with them.  The program may
// change every entry; what the entries mean:
//
//  entry  meaning                                   initial value
//   0     colour of access-key letters              15 white
//   1     colour of the focused control's mark      15 white
//   2     colour of disabled text                    8 dark grey
//   3     window shadows (0 off, else on)           -1 on
//   4     text colour of command buttons             4 red
//   5     foreground of selected list rows          15 white
//   6     background of selected list rows          1 blue
//   7     desktop pattern byte (0: the text screen) 176 light shade
//   8     desktop pattern foreground                 7 light grey
//   9     shadow colour                              8 dark grey
//  10     light edge of the 3-D look                15 white
//  11     dark edge of the 3-D look                  0 black
//  12     scroll bar colour                          8 dark grey
//  13     drop-down list foreground                  0 black
//  14     drop-down list background                 15 white
//  15     3-D look (0 off, else on)                 -1 on
//  16     message box background                     7 light grey
//  17     desktop pattern background                 1 blue
constexpr std::array<std::int16_t, kDesktopSettings> kInitialDesktop = {
    15, 15, 8, -1, 4, 15, 1, 176, 7, 8, 15, 0, 8, 0, 15, -1, 7, 1,
};

constexpr milliseconds kDoubleClickTime{500};

// Thrown when the headless script is used up, to leave every event loop.
struct ScriptEnded {};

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

void checkEntry(int entry) {
  if (entry < 0 || entry >= kDesktopSettings) throw DosError(ErrorCode::IllegalFunctionCall, "desktop setting");
}

}  // namespace

Runtime::Runtime(Platform& platform) : platform_(platform), desktop_(kInitialDesktop) {}

Runtime::~Runtime() = default;

// ---------------------------------------------------------------- forms

void Runtime::define(FormDefinition definition) {
  const std::string key = foldName(definition.layout.name);
  definitions_[key] = std::move(definition);
}

Form& Runtime::form(std::string_view name) {
  const std::string key = foldName(name);
  if (auto loaded = loaded_.find(key); loaded != loaded_.end()) return *loaded->second;
  const FormDefinition& definition = definitions_.at(key);
  auto created = std::make_unique<Form>(*this, static_cast<FormHost&>(*this), definition.layout);
  Form& form = *created;
  // A form whose handlers do not attach (a misspelt control name) is not
  // loaded.
  if (definition.attachHandlers) definition.attachHandlers(form);
  loaded_[key] = std::move(created);
  zOrder_.insert(zOrder_.begin(), &form);
  EventArgs args;
  form.raise("", Event::Load, args);
  return form;
}

bool Runtime::isLoaded(std::string_view name) const { return loaded_.count(foldName(name)) != 0; }

bool Runtime::isLoaded(const Form& form) const {
  const auto loaded = loaded_.find(foldName(form.name()));
  return loaded != loaded_.end() && loaded->second.get() == &form;
}

void Runtime::formShown(Form& form) {
  if (formsHidden_ && !onView(form)) shownWhileHidden_.push_back(&form);
  activate(&form);
}

bool Runtime::onView(const Form& form) const {
  if (!form.visible()) return false;
  return !formsHidden_ || std::ranges::find(shownWhileHidden_, &form) != shownWhileHidden_.end();
}

void Runtime::runModal(Form& form) {
  const auto closed = [this, &form] { return !isLoaded(form) || !form.visible(); };
  if (closed()) return;
  modalStack_.push_back(&form);
  try {
    runLoop(closed);
  } catch (...) {
    modalStack_.pop_back();
    throw;
  }
  modalStack_.pop_back();
}

void Runtime::activate(Form* form) {
  const auto at = std::find(zOrder_.begin(), zOrder_.end(), form);
  if (at != zOrder_.end()) zOrder_.erase(at);
  zOrder_.push_back(form);
}

void Runtime::formUnloaded(Form& form) {
  const auto loaded = loaded_.find(foldName(form.name()));
  if (loaded == loaded_.end() || loaded->second.get() != &form) return;
  zOrder_.erase(std::remove(zOrder_.begin(), zOrder_.end(), &form), zOrder_.end());
  std::erase(shownWhileHidden_, &form);
  if (holding_ != nullptr && &holding_->form() == &form) holding_ = nullptr;
  lastPressed_ = nullptr;
  // Kept until no handler runs: the handler that unloads may be one of the
  // form's own.
  retired_.push_back(std::move(loaded->second));
  loaded_.erase(loaded);
}

Form* Runtime::activeForm() const {
  if (!modalStack_.empty()) {
    Form* modal = modalStack_.back();
    return onView(*modal) ? modal : nullptr;
  }
  for (auto it = zOrder_.rbegin(); it != zOrder_.rend(); ++it)
    if (onView(**it) && (*it)->enabled()) return *it;
  return nullptr;
}

// ---------------------------------------------------------------- handlers

void Runtime::runHandler(Form& form, const std::string& control, Event event, const Handler& handler,
                         EventArgs& args) {
  running_.push_back({form.name(), control, event});
  try {
    handler(args);
  } catch (const DosError& error) {
    // A failure that the handler did not catch ends only the handler.
    reportFailure(error);
  } catch (...) {
    running_.pop_back();
    throw;
  }
  running_.pop_back();
}

void Runtime::setFailureObserver(std::function<void(const HandlerFailure&)> observer) {
  failureObserver_ = std::move(observer);
}

void Runtime::reportFailure(const DosError& error) {
  if (!failureObserver_) return;
  HandlerFailure failure{{}, {}, Event::Load, error.code(), error.what()};
  if (!running_.empty()) {
    failure.form = running_.back().form;
    failure.control = running_.back().control;
    failure.event = running_.back().event;
  }
  failureObserver_(failure);
}

// ------------------------------------------------------------ event loop

void Runtime::run(std::string_view start_form) {
  try {
    form(start_form).show();
    runLoop([] { return false; });
  } catch (const ProgramEnd&) {
    finish();
  } catch (const ScriptEnded&) {
    present();
  }
}

bool Runtime::runUntilIdle() {
  if (ended_) return false;
  try {
    runLoop([] { return false; });
  } catch (const ProgramEnd&) {
    finish();
    return false;
  } catch (const ScriptEnded&) {
    present();
  }
  return true;
}

void Runtime::end() { throw ProgramEnd{}; }

void Runtime::finish() {
  ended_ = true;
  platform_.files.closeAll();
  platform_.backend.shutdown(compose());
}

void Runtime::runLoop(const std::function<bool()>& done) {
  while (!done()) step();
}

void Runtime::step() {
  if (running_.empty()) retired_.clear();
  fireTimers();
  present();
  if (platform_.backend.scriptEnded()) throw ScriptEnded{};
  const auto wait = timeToNextTimer();
  const auto input = platform_.backend.waitForInput(wait.value_or(milliseconds(-1)));
  if (input) dispatch(*input);
}

void Runtime::present() { platform_.backend.present(compose()); }

Frame Runtime::compose() const { return Renderer(*this, platform_.screen, zOrder_).compose(); }

void Runtime::doEvents() { present(); }

std::vector<Timer*> Runtime::timers() const {
  std::vector<Timer*> found;
  for (const auto& [key, form] : loaded_)
    for (const auto& c : form->controls())
      if (c->kind() == ControlKind::Timer && static_cast<Timer&>(*c).running()) found.push_back(static_cast<Timer*>(c.get()));
  return found;
}

void Runtime::fireTimers() {
  const milliseconds now = platform_.clock.monotonic();
  for (Timer* timer : timers()) timer->tick(now);
}

std::optional<milliseconds> Runtime::timeToNextTimer() const {
  std::optional<milliseconds> soonest;
  const milliseconds now = platform_.clock.monotonic();
  for (const Timer* timer : timers()) {
    const milliseconds wait = timer->waitFrom(now);
    if (!soonest || wait < *soonest) soonest = wait;
  }
  return soonest;
}

void Runtime::dispatch(const InputEvent& event) {
  switch (event.kind) {
    case InputEvent::Kind::Key: handleKey(event.key); break;
    case InputEvent::Kind::Mouse: handleMouse(event.mouse); break;
    case InputEvent::Kind::Resize: break;
  }
}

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
  if (focused != nullptr) focused->raise(Event::KeyDown, down);
  else form->raise("", Event::KeyDown, down);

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

// ---------------------------------------------------------------- screen

void Runtime::hideAllForms() {
  formsHidden_ = true;
  shownWhileHidden_.clear();
  present();
}

void Runtime::showAllForms() {
  formsHidden_ = false;
  shownWhileHidden_.clear();
  for (Form* form : std::vector<Form*>(zOrder_)) {
    if (!form->visible()) continue;
    EventArgs args;
    form->raise("", Event::Paint, args);
  }
  present();
}

int Runtime::screenHeight() const { return platform_.screen.rows(); }
int Runtime::screenWidth() const { return TextScreen::kColumns; }

std::int16_t Runtime::desktopSetting(int entry) const {
  checkEntry(entry);
  return desktop_[static_cast<std::size_t>(entry)];
}

void Runtime::setDesktopSetting(int entry, std::int16_t value) {
  checkEntry(entry);
  desktop_[static_cast<std::size_t>(entry)] = value;
  present();
}

}  // namespace korax::forms
