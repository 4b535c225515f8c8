#pragma once
// Work that must never take a core from work a user is waiting for: it runs
// on a thread of its own at the lowest priority a program may give itself,
// so that where cores are scarce every other thread of the machine runs
// first, and where one is free it runs at full speed.
//
// A thread of its own, because an unprivileged thread can lower its own
// priority but never raise it again: the caller's thread (an executor's,
// shared with other work) keeps its priority.
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace tovani {

// Gives the calling thread the lowest priority (the highest nice value);
// only this thread, not the rest of the process. Failing that (where the
// system refuses), it keeps the priority it had.
void lower_this_thread_to_lowest_priority();

// Runs `work` at the lowest priority and returns its result; the caller
// waits for it. When no thread can be started, `work` runs on the caller's
// thread at the caller's priority.
template <typename Work>
std::invoke_result_t<Work&> run_at_lowest_priority(Work work) {
  std::optional<std::invoke_result_t<Work&>> result;
  try {
    const std::jthread worker([&] {
      lower_this_thread_to_lowest_priority();
      result.emplace(work());
    });
  } catch (const std::system_error&) {
    return work();
  }
  return std::move(*result);
}

}  // namespace tovani
