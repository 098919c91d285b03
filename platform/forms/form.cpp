// SPDX-License-Identifier: GPL-2.0-or-later
// A form: its controls made from the layout, its handlers and its focus.
#include <algorithm>
#include <stdexcept>

#include "platform/forms/control_base.h"

namespace korax::forms {

namespace {

// Builds a form's controls from its layout rows, then manages its visibility, event handlers and
// focus. Events go through raise, which finds the handler by folded control name and event and
// passes it to the host to run. Focus changes end in moveFocus, with tabOrder supplying the
// candidates. Handlers run in the middle of show, unload and moveFocus, so state read before such
// a call may have changed after it.
int borderStyleOf(Option options) {
  if ((options & DoubleBorder) != 0) return 2;
  return (options & SingleBorder) != 0 ? 1 : 0;
}

// How many frames lie around a layout row.
int depthOf(const FormLayout& layout, const ControlLayout& row) {
  int levels = 0;
  // Climbs from row to container: a top-level row gives 0, a control in a frame inside another
  // frame gives 2.
  for (const ControlLayout* at = &row; !at->container.empty(); ++levels) {
    const std::string wanted = foldName(at->container);
    const auto holder = std::find_if(layout.controls.begin(), layout.controls.end(),
                                     [&](const ControlLayout& other) { return foldName(other.name) == wanted; });
    // A chain without a loop has fewer levels than there are controls, so a higher count means
    // containers that name each other; without this test the climb would not end.
    if (holder == layout.controls.end() || levels > static_cast<int>(layout.controls.size()))
      throw std::invalid_argument("no container " + at->container + " on form " + layout.name);
    at = &*holder;
  }
  return levels;
}

}  // namespace

Form::Form(Runtime& runtime, FormHost& host, const FormLayout& layout)
    : runtime_(runtime),
      host_(host),
      name_(layout.name),
      top_(layout.top),
      left_(layout.left),
      height_(layout.height),
      width_(layout.width),
      caption_(layout.caption),
      backColor_(layout.backColor),
      foreColor_(layout.foreColor),
      enabled_((layout.options & Disabled) == 0),
      borderStyle_(borderStyleOf(layout.options)) {
  // Containers come before what they hold, so that each control finds its
  // frame made and drawing in this order puts children on top.
  std::vector<const ControlLayout*> rows;
  for (const ControlLayout& row : layout.controls) rows.push_back(&row);
  // Stable, so rows of equal depth keep their layout order, which is also their drawing order.
  std::stable_sort(rows.begin(), rows.end(), [&](const ControlLayout* a, const ControlLayout* b) {
    return depthOf(layout, *a) < depthOf(layout, *b);
  });
  for (const ControlLayout* row : rows) {
    // Searches only the controls made so far, and with index -1, so a container needs that index
    // to be found.
    Control* container = row->container.empty() ? nullptr : &control(row->container);
    controls_.push_back(makeControl(*this, *row, container));
  }
}

Form::~Form() = default;

Control& Form::control(std::string_view name, int index) {
  const std::string wanted = foldName(name);
  for (auto& c : controls_)
    if (c->index() == index && foldName(c->name()) == wanted) return *c;
  throw std::out_of_range("no control " + std::string(name) + " on form " + name_);
}

void Form::show(bool modal) {
  const bool was_visible = visible_;
  visible_ = true;
  host_.formShown(*this);
  // A focus that is still usable survives hiding and showing again; otherwise the first control in
  // tab order gets it, or none.
  if (focused_ == nullptr || !base(*focused_).canTakeFocus()) {
    const auto order = tabOrder();
    moveFocus(order.empty() ? nullptr : order.front());
  }
  // Showing a form that is already visible raises no Paint.
  if (!was_visible) {
    EventArgs args;
    raise("", Event::Paint, args);
  }
  if (modal) host_.runModal(*this);
}

void Form::hide() {
  visible_ = false;
  for (auto& c : controls_) c->dismiss();
}

void Form::unload() {
  if (unloaded_) return;
  EventArgs args;
  raise("", Event::Unload, args);
  // A handler that sets cancel leaves the form loaded and as visible as it was.
  if (args.cancel) return;
  unloaded_ = true;
  hide();
  host_.formUnloaded(*this);
}

void Form::on(std::string_view control_name, Event event, Handler handler) {
  const std::string wanted = foldName(control_name);
  const bool own = wanted.empty() || wanted == foldName(name_);
  if (!own && std::none_of(controls_.begin(), controls_.end(), [&](const auto& c) { return foldName(c->name()) == wanted; }))
    throw std::invalid_argument("handler for " + std::string(control_name) + ": no such control on form " + name_);
  // Replaces an earlier handler of the same event. The key holds no index, so the elements of a
  // control array share one handler.
  handlers_[{own ? std::string() : wanted, event}] = std::move(handler);
}

std::pair<std::string, Event> Form::handlerKey(std::string_view control_name, Event event) const {
  std::string wanted = foldName(control_name);
  if (wanted == foldName(name_)) wanted.clear();
  return {std::move(wanted), event};
}

bool Form::handles(std::string_view control_name, Event event) const {
  return handlers_.count(handlerKey(control_name, event)) != 0;
}

void Form::raise(std::string_view control_name, Event event, EventArgs& args) {
  const auto key = handlerKey(control_name, event);
  const std::string& wanted = key.first;
  const auto handler = handlers_.find(key);
  if (handler == handlers_.end()) return;
  // Copied, so that a handler may replace its own entry while it runs.
  const Handler run = handler->second;
  // The host gets the control name as the caller wrote it, not folded.
  host_.runHandler(*this, wanted.empty() ? wanted : std::string(control_name), event, run, args);
}

std::vector<ControlBase*> Form::tabOrder() const {
  std::vector<ControlBase*> order;
  for (auto& c : controls_)
    if (c->tabStop() && c->canTakeFocus()) order.push_back(c.get());
  std::stable_sort(order.begin(), order.end(),
                   [](const ControlBase* a, const ControlBase* b) { return a->tabIndex() < b->tabIndex(); });
  return order;
}

void Form::moveFocus(Control* to) {
  Control* from = focused_;
  if (from == to) return;
  if (from != nullptr) base(*from).focusLeaves();
  focused_ = to;
  if (to != nullptr) base(*to).focusArrives();
  if (from != nullptr) base(*from).raise(Event::LostFocus);
  // A LostFocus handler may have moved the focus elsewhere; this control then gets no GotFocus.
  if (to != nullptr && focused_ == to) base(*to).raise(Event::GotFocus);
}

void Form::focusNext(bool backwards) {
  const auto order = tabOrder();
  if (order.empty()) return;
  const auto at = std::find(order.begin(), order.end(), focused_);
  const auto count = static_cast<std::ptrdiff_t>(order.size());
  // With three controls and the focus on none of them, forwards gives (-1 + 1) % 3 = 0, the first,
  // and backwards (0 + 2) % 3 = 2, the last. Adding count - 1 keeps the remainder from going
  // negative.
  std::ptrdiff_t position = at == order.end() ? (backwards ? 0 : -1) : at - order.begin();
  position = (position + (backwards ? count - 1 : 1)) % count;
  moveFocus(order[static_cast<std::size_t>(position)]);
}

void Form::focusAfter(const Control& control) {
  const auto order = tabOrder();
  if (order.empty()) return;
  const auto next = std::find_if(order.begin(), order.end(),
                                 [&](const ControlBase* c) { return c->tabIndex() > control.tabIndex(); });
  moveFocus(next != order.end() ? *next : order.front());
}

void Form::refocusIfGone() {
  if (focused_ == nullptr || base(*focused_).canTakeFocus()) return;
  focusAfter(*focused_);
  // With an empty tab order focusAfter moves nothing, so the focus is cleared here.
  if (focused_ != nullptr && !base(*focused_).canTakeFocus()) moveFocus(nullptr);
}

}  // namespace korax::forms
