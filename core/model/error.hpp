#pragma once
// The library's one error type. Every fallible operation of core/ returns
// Result<T>; the studio shows an error by its display text, unchanged.
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <type_traits>
#include <variant>

namespace tovani {

class CoreError {
 public:
  // Decode or encode failure of the image library; shows its own text.
  struct Image { std::string message; };
  struct EmptySlug {};
  struct InvalidSlug {};
  struct SlugTaken { std::string slug; std::string title; };
  // Names the per-user directory that could not be found ("data_local_dir", "cache_dir").
  struct AppDir { std::string directory; };
  struct UnsupportedPreviewSource { std::filesystem::path path; };
  struct Keychain { std::string message; };
  struct Bundle { std::string message; };
  // `outcome_unknown`: the request went out whole and no answer told what
  // became of it (the platform may have applied it); the text says so.
  struct Cloudflare { std::string message; bool outcome_unknown = false; };
  // An operating-system I/O failure; shows its own text.
  struct Io { std::error_code code; std::string message; };
  // A JSON read or write failure; shows its own text.
  struct Json { std::string message; };

  using Variant = std::variant<Image, EmptySlug, InvalidSlug, SlugTaken, AppDir, UnsupportedPreviewSource,
                               Keychain, Bundle, Cloudflare, Io, Json>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  CoreError(T&& value) : value_(std::forward<T>(value)) {}  // NOLINT: implicit on purpose

  // An I/O error from an error code, e.g. std::error_code(errno, std::system_category()).
  static CoreError io(std::error_code code);
  static CoreError io(std::error_code code, std::string message);
  // The I/O error for the current errno.
  static CoreError io_from_errno();

  const Variant& value() const { return value_; }

  template <class T>
  bool is() const { return std::holds_alternative<T>(value_); }

  template <class T>
  const T* get_if() const { return std::get_if<T>(&value_); }

  // The text shown to the user.
  std::string display() const;

  friend bool operator==(const CoreError& a, const CoreError& b) { return a.display() == b.display() && a.value_.index() == b.value_.index(); }

 private:
  Variant value_;
};

template <class T>
using Result = std::expected<T, CoreError>;

// Shorthand for returning an error: `return fail(CoreError::EmptySlug{});`
inline std::unexpected<CoreError> fail(CoreError error) { return std::unexpected<CoreError>(std::move(error)); }

}  // namespace tovani
