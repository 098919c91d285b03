// SPDX-License-Identifier: GPL-2.0-or-later
// The run time: the forms by name, which of them is active, modal showing
// and the single event loop with its timers.  The keys and mouse presses
// are in runtime_input.cpp.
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

// Thrown when the headless script is used up, to leave every event loop.
struct ScriptEnded {};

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
