#pragma once
// A subscription ends when it is dropped. It is move-only so that exactly one
// owner decides when it ends.
#include <functional>
#include <utility>

namespace tovani::ui {

class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> end) : end_(std::move(end)) {}
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  Subscription(Subscription&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      end_ = std::exchange(other.end_, nullptr);
    }
    return *this;
  }
  ~Subscription() { reset(); }

  // Keeps the subscription for as long as its source lives.
  void detach() { end_ = nullptr; }
  bool active() const { return static_cast<bool>(end_); }

 private:
  void reset() {
    if (end_) std::exchange(end_, nullptr)();
  }
  std::function<void()> end_;
};

}  // namespace tovani::ui
