/*
 * Implements the application context: listener bookkeeping in a shared EntityRegistry, the effect
 * queue, executors and windows. Nested updates raise a depth counter, and queued effects run when
 * the outermost update ends. Deferred notifications and subscriptions reach the registry through
 * weak pointers, and dispatcher jobs check the alive_ token first, so none of them touches a
 * destroyed registry or App.
 */
#include "ui/app.hpp"

#include <cstdio>
#include <cstdlib>

#include "ui/image_cache.hpp"
#include "ui/keymap.hpp"
#include "ui/text_system.hpp"
#include "ui/window.hpp"

namespace tovani::ui {

EntityCellBase::~EntityCellBase() {
  // A cell may outlive the App; when the weak registry no longer locks, cleanup is skipped,
  // otherwise this entity's event and observer lists are dropped.
  if (auto r = registry.lock()) r->release(id);
}

void EntityRegistry::release(EntityId id) {
  events.erase(id);
  observers.erase(id);
}

void EntityRegistry::remove(std::unordered_map<EntityId, std::vector<std::shared_ptr<Listener>>>& map, EntityId id,
                            std::uint64_t listener) {
  auto it = map.find(id);
  if (it == map.end()) return;
  std::erase_if(it->second, [&](const auto& l) {
    // Clearing alive matters because notify and emit_raw iterate over copies, which can still hold
    // this listener after it is erased here.
    if (l->id != listener) return false;
    l->alive = false;
    return true;
  });
  // An emptied list is dropped so the map keeps no empty entries.
  if (it->second.empty()) map.erase(it);
}

void abort_reentrant_update(EntityId id) {
  std::fprintf(stderr, "entity %llu updated while it is being updated\n", static_cast<unsigned long long>(id));
  std::abort();
}

AnyElement view(AnyView v) {
  // Inside a frame the view renders at once, so the tree holds no view
  // placeholders; outside one it waits for layout to reach it.
  if (Window* window = RenderScope::current()) return v.render(*window, window->app());
  auto node = std::make_unique<Node>();
  node->kind = NodeKind::View;
  node->view = std::make_shared<AnyView>(std::move(v));
  return AnyElement(std::move(node));
}

App::App(Platform& platform, Dispatcher& dispatcher)
    : platform_(&platform),
      dispatcher_(&dispatcher),
      text_system_(std::make_unique<TextSystem>()),
      image_cache_(std::make_unique<ImageCache>(dispatcher)),
      keymap_(std::make_unique<Keymap>()),
      alive_(std::make_shared<App*>(this)) {
  // Each ready notice from the image cache refreshes every open window.
  image_cache_->set_on_ready([this] { refresh_windows(); });
}

App::~App() {
  // Resetting the token first means posted jobs, timers, background results and picker callbacks
  // that arrive later find the App gone.
  alive_.reset();
  windows_.clear();
  effects_.clear();
}

void App::flush_effects() {
  if (flushing_) return;
  flushing_ = true;
  while (!effects_.empty()) {
    Job effect = std::move(effects_.front());
    effects_.pop_front();
    // Raising depth_ keeps any update inside the effect from bringing the count to zero, so it
    // does not flush recursively; flushing_ guards direct re-entry.
    ++depth_;
    effect();
    --depth_;
  }
  flushing_ = false;
}

void App::notify(EntityId id) {
  refresh_windows();
  std::weak_ptr<EntityRegistry> weak = registry_;
  defer([weak, id] {
    auto registry = weak.lock();
    if (!registry) return;
    auto it = registry->observers.find(id);
    if (it == registry->observers.end()) return;
    // Iterating a copy lets a listener subscribe or unsubscribe during the loop; the alive flag
    // skips listeners removed meanwhile.
    auto snapshot = it->second;
    for (const auto& l : snapshot) {
      if (l->alive) l->fn(nullptr);
    }
  });
}

void App::emit_raw(EntityId emitter, std::type_index type, std::shared_ptr<const void> event) {
  std::weak_ptr<EntityRegistry> weak = registry_;
  defer([weak, emitter, type, event = std::move(event)] {
    auto registry = weak.lock();
    if (!registry) return;
    auto it = registry->events.find(emitter);
    if (it == registry->events.end()) return;
    auto snapshot = it->second;
    for (const auto& l : snapshot) {
      // Only listeners registered for this event's type run; the captured shared_ptr keeps the
      // event alive until the deferred job finishes.
      if (l->alive && l->type == type) l->fn(event.get());
    }
  });
}

Subscription App::subscribe_raw(EntityId emitter, std::type_index type, std::function<void(const void*)> fn) {
  auto listener = std::make_shared<EntityRegistry::Listener>();
  listener->id = registry_->next_listener++;
  listener->type = type;
  listener->fn = std::move(fn);
  registry_->events[emitter].push_back(listener);
  std::weak_ptr<EntityRegistry> weak = registry_;
  std::uint64_t id = listener->id;
  // Dropping the Subscription removes the listener, and does nothing once the registry is gone.
  return Subscription([weak, emitter, id] {
    if (auto r = weak.lock()) EntityRegistry::remove(r->events, emitter, id);
  });
}

Subscription App::observe_raw(EntityId observed, std::function<void()> fn) {
  auto listener = std::make_shared<EntityRegistry::Listener>();
  listener->id = registry_->next_listener++;
  listener->fn = [fn = std::move(fn)](const void*) { fn(); };
  registry_->observers[observed].push_back(listener);
  std::weak_ptr<EntityRegistry> weak = registry_;
  std::uint64_t id = listener->id;
  return Subscription([weak, observed, id] {
    if (auto r = weak.lock()) EntityRegistry::remove(r->observers, observed, id);
  });
}

void App::post(std::function<void(App&)> job) {
  std::weak_ptr<App*> alive = alive_;
  dispatcher_->dispatch_main([alive, job = std::move(job)] {
    if (auto app = alive.lock()) (*app)->update(job);
  });
}

void App::timer(Duration delay, std::function<void(App&)> job) {
  std::weak_ptr<App*> alive = alive_;
  auto run = [alive, job = std::move(job)] {
    if (auto app = alive.lock()) (*app)->update(job);
  };
  // Off the main thread, a job sent to the main thread starts the delay instead, so the delay
  // counts from when that job runs.
  if (dispatcher_->is_main_thread()) {
    dispatcher_->dispatch_after(delay, std::move(run));
  } else {
    Dispatcher* d = dispatcher_;
    d->dispatch_main([d, delay, run = std::move(run)]() mutable { d->dispatch_after(delay, std::move(run)); });
  }
}

Rect App::centered_bounds(Size size) const {
  // Centers on the primary display: an 800x600 size on a 1920x1080 display at 0,0 gives x 560, y
  // 240.
  Rect display = platform_->primary_display_bounds();
  return {display.x + (display.width - size.width) / 2, display.y + (display.height - size.height) / 2, size.width,
          size.height};
}

std::expected<Window*, std::string> App::open_window(const WindowOptions& options,
                                                     std::function<AnyView(Window&, App&)> build_root) {
  auto platform_window = platform_->open_window(options);
  if (!platform_window) return std::unexpected(platform_window.error());
  // The Window is held by unique_ptr, so the returned pointer stays valid until close_window
  // erases it.
  windows_.push_back(std::make_unique<Window>(*this, std::move(*platform_window)));
  Window* window = windows_.back().get();
  // Building the root inside update flushes its queued effects before the first refresh.
  update([&](App& app) { window->set_root(build_root(*window, app)); });
  window->refresh();
  return window;
}

void App::close_window(Window* window) {
  std::erase_if(windows_, [window](const auto& w) { return w.get() == window; });
}

void App::refresh_windows() {
  for (auto& w : windows_) w->refresh();
}

void App::prompt_for_paths(const PathPrompt& prompt,
                           std::function<void(std::optional<std::vector<std::filesystem::path>>, App&)> done) {
  // A second picker over the first would answer twice for one choice.
  if (prompt_open_) return;
  prompt_open_ = true;
  std::weak_ptr<App*> alive = alive_;
  platform_->prompt_for_paths(prompt, [alive, done = std::move(done)](auto paths) mutable {
    // prompt_open_ is reset only while the App lives, before done runs inside an update.
    if (auto app = alive.lock()) {
      (*app)->prompt_open_ = false;
      (*app)->update([&](App& a) { done(std::move(paths), a); });
    }
  });
}

}  // namespace tovani::ui
