#pragma once
// Focus handles: an identity that an element can track, so that a press in
// the element gives it keyboard focus and the window can say whether it has
// focus. Handles are cheap to copy; all copies name the same focus.
#include <cstdint>

namespace tovani::ui {

class Window;

using FocusId = std::uint64_t;

class FocusHandle {
 public:
  FocusHandle() = default;
  explicit FocusHandle(FocusId id) : id_(id) {}

  FocusId id() const { return id_; }
  bool valid() const { return id_ != 0; }
  // Moves keyboard focus to this handle. The element that tracks it may
  // appear only on the next render: focus waits for it.
  void focus(Window& window) const;
  bool is_focused(const Window& window) const;
  // True when this handle or an element inside the one that tracks it holds
  // the focus.
  bool contains_focused(const Window& window) const;

  friend bool operator==(const FocusHandle&, const FocusHandle&) = default;

 private:
  FocusId id_ = 0;
};

}  // namespace tovani::ui
