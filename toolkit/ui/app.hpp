#pragma once
// The application context: entities and their events, effects, executors,
// platform services and windows. Everything here runs on the main thread
// except where a function says it is safe from any thread.
//
// Effects (events, notifications, focus changes, blur callbacks) are queued
// and run after the outermost update returns, one at a time, so an update
// never re-enters the entity being updated.
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/any_view.hpp"
#include "ui/dispatcher.hpp"
#include "ui/entity.hpp"
#include "ui/focus.hpp"
#include "ui/platform.hpp"
#include "ui/subscription.hpp"

namespace tovani::ui {

class Window;
class TextSystem;
class ImageCache;
class Keymap;
template <class T>
class Context;

// Subscriptions and observers, shared with entity cells so that a cell that
// outlives the application does not reach a dead App.
struct EntityRegistry {
  struct Listener {
    std::uint64_t id = 0;
    std::type_index type = typeid(void);
    std::function<void(const void*)> fn;
    bool alive = true;
  };
  std::unordered_map<EntityId, std::vector<std::shared_ptr<Listener>>> events;
  std::unordered_map<EntityId, std::vector<std::shared_ptr<Listener>>> observers;
  std::uint64_t next_listener = 1;

  void release(EntityId id);
  static void remove(std::unordered_map<EntityId, std::vector<std::shared_ptr<Listener>>>& map, EntityId id,
                     std::uint64_t listener);
};

[[noreturn]] void abort_reentrant_update(EntityId id);

class App {
 public:
  App(Platform& platform, Dispatcher& dispatcher);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Platform& platform() { return *platform_; }
  Dispatcher& dispatcher() { return *dispatcher_; }
  const Clock& clock() const { return dispatcher_->clock(); }
  TextSystem& text_system() { return *text_system_; }
  ImageCache& image_cache() { return *image_cache_; }
  Keymap& keymap() { return *keymap_; }

  // ---- entities
  // build(Context<T>&) returns the initial state.
  template <class T, class Build>
  Entity<T> new_entity(Build&& build);

  // Runs f(App&) as one update; effects queued inside run after the
  // outermost update returns.
  template <class F>
  decltype(auto) update(F&& f) {
    ++depth_;
    struct Guard {
      App& app;
      ~Guard() {
        if (--app.depth_ == 0) app.flush_effects();
      }
    } guard{*this};
    return f(*this);
  }
  void defer(Job effect) { effects_.push_back(std::move(effect)); }

  void notify(EntityId id);
  void emit_raw(EntityId emitter, std::type_index type, std::shared_ptr<const void> event);
  Subscription subscribe_raw(EntityId emitter, std::type_index type, std::function<void(const void*)> fn);
  Subscription observe_raw(EntityId observed, std::function<void()> fn);

  // ---- executors
  // Runs job(App&) on the main thread later. Safe from any thread; dropped
  // when the application is gone.
  void post(std::function<void(App&)> job);
  // Runs work() on the background pool, then done(result, App&) on the main
  // thread. Detached: nothing awaits or cancels it.
  // The result type is deduced from `work` unless given.
  template <class R = void, class Work, class Done>
  void spawn_background(Work work, Done done);
  // Runs job(App&) on the main thread after `delay`.
  void timer(Duration delay, std::function<void(App&)> job);

  // ---- windows
  Rect centered_bounds(Size size) const;
  std::expected<Window*, std::string> open_window(const WindowOptions& options,
                                                  std::function<AnyView(Window&, App&)> build_root);
  const std::vector<std::unique_ptr<Window>>& windows() const { return windows_; }
  void close_window(Window* window);
  void refresh_windows();
  FocusHandle focus_handle() { return FocusHandle(next_focus_id_++); }

  // ---- platform services
  void activate(bool ignoring_other_apps) { platform_->activate(ignoring_other_apps); }
  void write_to_clipboard(const std::string& text) { platform_->write_clipboard_text(text); }
  std::optional<std::string> read_from_clipboard() { return platform_->read_clipboard_text(); }
  bool open_url(const std::string& url) { return platform_->open_url(url); }
  // Opens the folder picker; done(paths or none when cancelled, App&) runs
  // on the main thread. One picker at a time: while one is open, another
  // ask opens nothing and is dropped (its `done` never runs).
  void prompt_for_paths(const PathPrompt& prompt,
                        std::function<void(std::optional<std::vector<std::filesystem::path>>, App&)> done);
  bool prompt_open() const { return prompt_open_; }

  std::weak_ptr<App*> liveness() const { return alive_; }

 private:
  void flush_effects();

  Platform* platform_;
  Dispatcher* dispatcher_;
  std::unique_ptr<TextSystem> text_system_;
  std::unique_ptr<ImageCache> image_cache_;
  std::unique_ptr<Keymap> keymap_;
  std::shared_ptr<EntityRegistry> registry_ = std::make_shared<EntityRegistry>();
  std::shared_ptr<App*> alive_;
  std::deque<Job> effects_;
  int depth_ = 0;
  bool flushing_ = false;
  EntityId next_entity_id_ = 1;
  FocusId next_focus_id_ = 1;
  std::vector<std::unique_ptr<Window>> windows_;
  bool prompt_open_ = false;
};

// The context handed to an entity's update: access to the application plus
// what concerns this entity (notify, emit, subscriptions, tasks).
template <class T>
class Context {
 public:
  Context(App& app, EntityCell<T>& cell) : app_(app), cell_(cell) {}

  App& app() const { return app_; }
  EntityId entity_id() const { return cell_.id; }
  Entity<T> entity() const { return Entity<T>(cell_.self.lock()); }
  WeakEntity<T> weak_entity() const { return WeakEntity<T>(cell_.self.lock()); }

  // Asks every window to render again (coalesced to one frame) and runs
  // the observers of this entity.
  void notify() { app_.notify(cell_.id); }

  template <class E>
  void emit(E event) {
    app_.emit_raw(cell_.id, typeid(E), std::make_shared<const E>(std::move(event)));
  }

  // f(T& self, const Entity<U>& emitter, const E& event, Context<T>&). Ends
  // when the subscription is dropped; skipped once this entity is gone.
  template <class E, class U, class F>
  Subscription subscribe(const Entity<U>& emitter, F f) {
    App* app = &app_;
    WeakEntity<T> self = weak_entity();
    WeakEntity<U> weak_emitter = emitter.downgrade();
    return app_.subscribe_raw(emitter.id(), typeid(E), [app, self, weak_emitter, f = std::move(f)](const void* ev) {
      auto source = weak_emitter.upgrade();
      if (!source) return;
      self.update(*app, [&](T& me, Context<T>& cx) { f(me, *source, *static_cast<const E*>(ev), cx); });
    });
  }

  // f(T& self, const Entity<U>& observed, Context<T>&) after every notify
  // of `observed`.
  template <class U, class F>
  Subscription observe(const Entity<U>& observed, F f) {
    App* app = &app_;
    WeakEntity<T> self = weak_entity();
    WeakEntity<U> weak_observed = observed.downgrade();
    return app_.observe_raw(observed.id(), [app, self, weak_observed, f = std::move(f)] {
      auto source = weak_observed.upgrade();
      if (!source) return;
      self.update(*app, [&](T& me, Context<T>& cx) { f(me, *source, cx); });
    });
  }

  // work() on the background pool; then done(T&, R, Context<T>&) on the main
  // thread through a weak handle: dropped when this entity is gone.
  template <class R = void, class Work, class Done>
  void spawn_background(Work work, Done done) {
    using Result = std::conditional_t<std::is_void_v<R>, std::invoke_result_t<Work&>, R>;
    WeakEntity<T> self = weak_entity();
    app_.template spawn_background<Result>(std::move(work), [self, done = std::move(done)](Result result, App& app) mutable {
      self.update(app, [&](T& me, Context<T>& cx) { done(me, std::move(result), cx); });
    });
  }

  // f(T&, Context<T>&) on the main thread after `delay`, unless the entity
  // is gone by then.
  template <class F>
  void after(Duration delay, F f) {
    WeakEntity<T> self = weak_entity();
    app_.timer(delay, [self, f = std::move(f)](App& app) mutable { self.update(app, f); });
  }

  // f(T&, Context<T>&) once the current update is over.
  template <class F>
  void defer(F f) {
    App* app = &app_;
    WeakEntity<T> self = weak_entity();
    app_.defer([app, self, f = std::move(f)]() mutable { self.update(*app, f); });
  }

  // Wraps f(T&, const Event&, Window&, Context<T>&) into an element handler
  // that updates this entity through a weak handle.
  template <class F>
  auto listener(F f) const {
    WeakEntity<T> self = weak_entity();
    return [self, f = std::move(f)](const auto& event, Window& window, App& app) {
      self.update(app, [&](T& me, Context<T>& cx) { f(me, event, window, cx); });
    };
  }

  FocusHandle focus_handle() { return app_.focus_handle(); }
  template <class U, class Build>
  Entity<U> new_entity(Build&& build) {
    return app_.template new_entity<U>(std::forward<Build>(build));
  }

 private:
  App& app_;
  EntityCell<T>& cell_;
};

// ------------------------------------------------------------- templates

template <class T, class Build>
Entity<T> App::new_entity(Build&& build) {
  auto cell = std::make_shared<EntityCell<T>>();
  cell->id = next_entity_id_++;
  cell->app = this;
  cell->registry = registry_;
  cell->self = cell;
  update([&](App& app) {
    cell->updating = true;
    Context<T> cx(app, *cell);
    cell->value.emplace(build(cx));
    cell->updating = false;
  });
  return Entity<T>(cell);
}

template <class R, class Work, class Done>
void App::spawn_background(Work work, Done done) {
  using Result = std::conditional_t<std::is_void_v<R>, std::invoke_result_t<Work&>, R>;
  static_assert(!std::is_void_v<Result>, "background work returns its result");
  std::weak_ptr<App*> alive = alive_;
  Dispatcher* dispatcher = dispatcher_;
  dispatcher_->dispatch_background(
      [alive, dispatcher, work = std::move(work), done = std::move(done)]() mutable {
        auto result = std::make_shared<Result>(work());
        dispatcher->dispatch_main([alive, result, done = std::move(done)]() mutable {
          auto app = alive.lock();
          if (!app) return;
          (*app)->update([&](App& a) { done(std::move(*result), a); });
        });
      });
}

template <class T>
template <class F>
decltype(auto) Entity<T>::update(App& app, F&& f) const {
  EntityCell<T>& cell = *cell_;
  return app.update([&](App& a) -> decltype(auto) {
    if (cell.updating) abort_reentrant_update(cell.id);
    cell.updating = true;
    struct Reset {
      EntityCell<T>& c;
      ~Reset() { c.updating = false; }
    } reset{cell};
    Context<T> cx(a, cell);
    return f(*cell.value, cx);
  });
}

template <class T>
template <class F>
bool WeakEntity<T>::update(App& app, F&& f) const {
  auto strong = upgrade();
  if (!strong) return false;
  strong->update(app, std::forward<F>(f));
  return true;
}

// The element that renders `entity` (T::render(Window&, Context<T>&)) in
// place, each frame.
template <class T>
AnyView any_view(const Entity<T>& entity) {
  return AnyView(
      entity.id(),
      [entity](Window& window, App& app) {
        return entity.update(app, [&](T& me, Context<T>& cx) { return AnyElement(me.render(window, cx)); });
      },
      entity.cell());
}

AnyElement view(AnyView v);

template <class T>
AnyElement view(const Entity<T>& entity) {
  return view(any_view(entity));
}

}  // namespace tovani::ui
