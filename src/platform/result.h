#pragma once

#include <string>
#include <utility>
#include <variant>

namespace ombrevo {

// A value or one error text, with the surface of std::expected<T, std::string>.
// Commands and the helpers under them return this instead of throwing.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  static Result failure(std::string error) { return Result(Failure{std::move(error)}); }

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(state_).text; }

 private:
  struct Failure {
    std::string text;
  };
  explicit Result(Failure f) : state_(std::in_place_index<1>, std::move(f)) {}
  std::variant<T, Failure> state_;
};

// Result of an operation that yields nothing but may fail.
struct Done {};
using Status = Result<Done>;

inline Status ok() { return Done{}; }

// Builds a failure of any Result type from an error text:
//   return Error("Could not write app state: " + why);
struct Error {
  std::string text;
  explicit Error(std::string t) : text(std::move(t)) {}
  template <typename T>
  operator Result<T>() && {
    return Result<T>::failure(std::move(text));
  }
};

}  // namespace ombrevo
