#pragma once
// Entities: state objects owned by the application and reached through
// handles. A strong handle keeps the state alive; a weak handle does not and
// must be upgraded, which fails once the state is gone. State is read and
// changed on the main thread only, through App::update and Context.
#include <cstdint>
#include <memory>
#include <optional>

namespace tovani::ui {

class App;
template <class T>
class Context;

using EntityId = std::uint64_t;

struct EntityRegistry;

struct EntityCellBase {
  EntityId id = 0;
  App* app = nullptr;
  std::weak_ptr<EntityRegistry> registry;
  bool updating = false;
  virtual ~EntityCellBase();
};

template <class T>
struct EntityCell final : EntityCellBase {
  std::weak_ptr<EntityCell<T>> self;
  std::optional<T> value;
  ~EntityCell() override { value.reset(); }
};

template <class T>
class WeakEntity;

template <class T>
class Entity {
 public:
  Entity() = default;
  explicit Entity(std::shared_ptr<EntityCell<T>> cell) : cell_(std::move(cell)) {}

  EntityId id() const { return cell_ ? cell_->id : 0; }
  explicit operator bool() const { return cell_ != nullptr; }
  WeakEntity<T> downgrade() const { return WeakEntity<T>(cell_); }
  const T& read(const App&) const { return *cell_->value; }
  // f(T&, Context<T>&); effects run after the outermost update.
  template <class F>
  decltype(auto) update(App& app, F&& f) const;

  const std::shared_ptr<EntityCell<T>>& cell() const { return cell_; }
  friend bool operator==(const Entity& a, const Entity& b) { return a.cell_ == b.cell_; }

 private:
  std::shared_ptr<EntityCell<T>> cell_;
};

template <class T>
class WeakEntity {
 public:
  WeakEntity() = default;
  explicit WeakEntity(const std::shared_ptr<EntityCell<T>>& cell) : cell_(cell), id_(cell ? cell->id : 0) {}

  EntityId id() const { return id_; }
  std::optional<Entity<T>> upgrade() const {
    if (auto strong = cell_.lock(); strong && strong->value) return Entity<T>(std::move(strong));
    return std::nullopt;
  }
  // Runs f(T&, Context<T>&) when the entity still exists; false when it is
  // gone (the update is dropped).
  template <class F>
  bool update(App& app, F&& f) const;

 private:
  std::weak_ptr<EntityCell<T>> cell_;
  EntityId id_ = 0;
};

}  // namespace tovani::ui
