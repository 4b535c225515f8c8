// The status line: one message that clears itself 2.6 seconds after it was
// set, unless a newer message replaced it meanwhile.
#include <chrono>
#include <utility>

#include "app/message_text.hpp"
#include "app/studio_app.hpp"

namespace tovani::app {

namespace {
constexpr ui::Duration kStatusLifetime = std::chrono::seconds(2) + std::chrono::nanoseconds(600'000'000);
}  // namespace

void StudioApp::set_status(std::string_view text, Cx& cx) { set_status_owned(std::string(text), cx); }

void StudioApp::set_status_owned(std::string text, Cx& cx) {
  const std::uint64_t seq = ++next_status_seq;
  status = StatusToast{std::move(text), seq, std::nullopt};
  cx.notify();
  // Each message gets its own timer; the sequence number lets a timer tell
  // whether its message is still the one shown.
  cx.after(kStatusLifetime, [seq](StudioApp& me, Cx& inner) { me.on_status_timer(seq, inner); });
}

void StudioApp::open_link(const std::string& url, Cx& cx) {
  if (cx.app().open_url(url)) return;
  set_status_owned(fill_text("未能打开浏览器，请手动访问 {}", {url}), cx);
}

void StudioApp::on_status_timer(std::uint64_t seq, Cx& cx) {
  if (!status || status->seq != seq) return;
  status.reset();
  cx.notify();
}

}  // namespace tovani::app
