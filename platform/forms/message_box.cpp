// SPDX-License-Identifier: GPL-2.0-or-later
// The message box: a modal form made for the one question, with its
// buttons in a row; the box is gone again when the call returns.
#include "platform/forms/control_base.h"
#include <algorithm>

namespace korax::forms {

// Defines a temporary form, shows it modally and returns what the click handler stored in a local.
// Three buttons appear for a `buttons` value of 3; any other value gives the single OK.
int Runtime::messageBox(std::string_view text, int buttons, std::string_view title) {
  struct Choice {
    const char* caption;
    int answer;
  };
  const std::vector<Choice> choices = buttons == 3
                                          ? std::vector<Choice>{{" &Ja ", answers::Yes}, {" &Nein ", answers::No}, {" Abbrechen ", answers::Cancel}}
                                          : std::vector<Choice>{{" OK ", answers::Ok}};
  constexpr int kButtonGap = 2;
  int buttons_width = 0;
  // The 2 added here must match button_width below. The three captions have 5, 7 and 11
  // characters, the & included, so the buttons take 7 + 9 + 13 columns, and two gaps bring the row
  // to 33.
  for (const Choice& choice : choices) buttons_width += static_cast<int>(std::string_view(choice.caption).size()) + 2;
  buttons_width += kButtonGap * static_cast<int>(choices.size() - 1);
  // The widest of message, button row and title decides, with 24 as the minimum and the screen
  // width as the limit. The message label is one row high, so a long text is not wrapped.
  const int width = std::min(screenWidth(), std::max({static_cast<int>(text.size()) + 4, buttons_width + 4,
                                                      static_cast<int>(title.size()) + 4, 24}));
  const int height = 8;
  const int background = desktopSetting(desktop::MessageBoxBackground) & 15;

  FormLayout layout{"MessageBox",
                    (screenHeight() - height) / 2,
                    (screenWidth() - width) / 2,
                    height,
                    width,
                    std::string(title),
                    background,
                    0};
  layout.controls.push_back({"Title", ControlKind::Label, 0, 0, 1, width, std::string(title), 0, 14, 4, Centred});
  layout.controls.push_back({"Message", ControlKind::Label, 2, 2, 1, width - 4, std::string(text), 1, background, 0});
  int left = (width - buttons_width) / 2;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const int button_width = static_cast<int>(std::string_view(choices[i].caption).size()) + 2;
    Option role = None;
    // A lone OK is both first and last, so Enter and Esc both click it; with three buttons Enter
    // takes the first and Esc the last.
    if (i == 0) role = role | DefaultButton;
    if (i + 1 == choices.size()) role = role | CancelButton;
    ControlLayout button{"Answer", ControlKind::CommandButton, 4, left, 3, button_width, choices[i].caption,
                         static_cast<int>(i) + 2, background, 0, role};
    // All buttons share the name "Answer", so one handler serves them and finds its choice by this
    // index.
    button.extras.index = static_cast<int>(i);
    layout.controls.push_back(button);
    left += button_width + kButtonGap;
  }

  // The last choice stands if the box goes away without a click: Cancel with three buttons, Ok
  // with one.
  int answer = choices.back().answer;
  const std::string previous_key = foldName(layout.name);
  // The definition gets a copy of the layout, so layout.name is still usable after the move into
  // define().
  FormDefinition definition{layout, [&](Form& box) {
                              box.on("Answer", Event::Click, [&answer, &box, &choices](EventArgs& args) {
                                answer = choices[static_cast<std::size_t>(args.index)].answer;
                                box.unload();
                              });
                            }};
  define(std::move(definition));
  // The box's handlers refer to this call's locals: it must not outlive it.
  const auto close = [&] {
    // A click has already unloaded the box, so this covers the other ways out, such as an
    // exception from show().
    if (isLoaded(layout.name)) form(layout.name).unload();
    definitions_.erase(previous_key);
  };
  try {
    form(layout.name).show(true);
  } catch (...) {
    close();
    throw;
  }
  close();
  return answer;
}

}  // namespace korax::forms
