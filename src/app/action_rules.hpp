#pragma once
// Whether a user action may run now, one rule per action (publish, withdraw,
// delete, share link, site redeploy). The view that enables the action's
// button and the action itself read the same rule (StudioApp::*_refusal in
// action_rules.cpp), so a button is never pressable for an action that then
// refuses, and an action never runs where its button is dimmed.
#include <optional>
#include <string>
#include <utility>

namespace tovani::app {

// Why an action does not run now.
struct Refusal {
  // Why, in the studio's words: what a press says in the status line (the
  // share link's popover shows it as its hint instead). Empty: nothing to
  // say (nothing to act on, or the action's own job runs).
  std::string message;
  // A hold: the action waits for something outside the studio (the photos
  // of a gallery it puts online). Its button stays pressable, so that the
  // press says what to do; every other refusal dims the button.
  bool hold = false;
  // A hold that a new folder scan may lift (a drive plugged back in): the
  // press also scans again.
  bool rescan = false;

  bool dims_button() const { return !hold; }
};

// The rule's verdict: none when the action may run.
using Verdict = std::optional<Refusal>;

// A refusal that a press answers with `message` (possibly nothing).
inline Verdict refused(std::string message = {}) { return Refusal{std::move(message), false, false}; }

// The action's button takes presses: nothing refuses, or a hold that its
// press explains.
inline bool button_enabled(const Verdict& verdict) { return !verdict || !verdict->dims_button(); }

}  // namespace tovani::app
