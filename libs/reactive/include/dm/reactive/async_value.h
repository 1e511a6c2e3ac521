#pragma once

// The state of an asynchronous provider: loading, data or error. A rebuild keeps the value
// it had (isLoading() and hasValue() both hold), and so does a failed rebuild (hasError() and
// hasValue() both hold), so screens can keep showing the last good data.

#include <QList>
#include <concepts>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace dm::reactive {

template <class T>
class AsyncValue;

namespace detail {

// Whether `==` on T really compiles. std::equality_comparable alone is not enough: the
// standard containers declare == for any element type, so vector<NoEq> "looks" comparable
// until the comparison is instantiated.
template <class T>
struct IsComparable : std::bool_constant<std::equality_comparable<T>> {};
template <class T, class A>
struct IsComparable<std::vector<T, A>> : IsComparable<T> {};
template <class T>
struct IsComparable<QList<T>> : IsComparable<T> {};
template <class T>
struct IsComparable<std::optional<T>> : IsComparable<T> {};
template <class A, class B>
struct IsComparable<std::pair<A, B>> : std::conjunction<IsComparable<A>, IsComparable<B>> {};
template <class K, class V, class C, class A>
struct IsComparable<std::map<K, V, C, A>> : std::conjunction<IsComparable<K>, IsComparable<V>> {};
template <class T>
struct IsComparable<AsyncValue<T>> : IsComparable<T> {};

template <class T>
inline constexpr bool isComparable = IsComparable<T>::value;

}  // namespace detail

template <class T>
class AsyncValue {
 public:
  using ValueType = T;

  // A default AsyncValue is loading without a value.
  AsyncValue() = default;

  static AsyncValue loading() { return AsyncValue(); }
  static AsyncValue data(T value) {
    AsyncValue a;
    a.loading_ = false;
    a.value_.emplace(std::move(value));
    return a;
  }
  static AsyncValue error(std::exception_ptr e) {
    AsyncValue a;
    a.loading_ = false;
    a.error_ = std::move(e);
    return a;
  }
  template <class E>
  requires std::derived_from<E, std::exception>
  static AsyncValue error(E e) { return error(std::make_exception_ptr(std::move(e))); }

  // Loading again, keeping the value (not the error) of this one.
  AsyncValue asLoading() const {
    AsyncValue a;
    a.value_ = value_;
    return a;
  }
  // Failed, keeping the value of this one.
  AsyncValue withError(std::exception_ptr e) const {
    AsyncValue a;
    a.loading_ = false;
    a.value_ = value_;
    a.error_ = std::move(e);
    return a;
  }

  bool isLoading() const { return loading_; }
  // Loading while a previous value is still shown.
  bool isRefreshing() const { return loading_ && value_.has_value(); }
  bool hasValue() const { return value_.has_value(); }
  bool hasError() const { return error_ != nullptr; }

  // The value (current, or the previous one while reloading or after a failed reload).
  // Without a value: rethrows the error, or throws std::logic_error while loading.
  // On a temporary (what read() and watch() give) the value is handed out by value: a reference
  // into the temporary would dangle once the full expression ends (`for (auto& x :
  // c.read(p).value())`, `const auto& v = ref.watch(p).value();`).
  const T& value() const& { return checkedValue(); }
  T value() && {
    (void)checkedValue();
    return std::move(*value_);
  }
  T value() const&& { return checkedValue(); }
  // Null while there is no value. Not on a temporary: the pointer would outlive what it points
  // into. Keep the AsyncValue first (`const auto s = c.read(p); if (auto* v = s.valueOrNull())`).
  const T* valueOrNull() const& { return value_ ? &*value_ : nullptr; }
  const T* valueOrNull() const&& = delete;
  T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }
  std::exception_ptr error() const { return error_; }

  // The error's what() text, empty without an error.
  std::string errorMessage() const {
    if (!error_) return {};
    try {
      std::rethrow_exception(error_);
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return "unknown error";
    }
  }

  // Picks a branch: loading() only while there is no value yet; error(e) when the last build
  // failed; otherwise data(value) - also while a rebuild runs, so a refresh does not flash.
  template <class D, class E, class L>
  auto when(D&& onData, E&& onError, L&& onLoading) const {
    if (error_) return onError(error_);
    if (value_) return onData(*value_);
    return onLoading();
  }

  friend bool operator==(const AsyncValue& a, const AsyncValue& b) requires detail::isComparable<T> {
    return a.loading_ == b.loading_ && a.error_ == b.error_ && a.value_ == b.value_;
  }

 private:
  const T& checkedValue() const {
    if (value_) return *value_;
    if (error_) std::rethrow_exception(error_);
    throw std::logic_error("async value is still loading");
  }

  bool loading_ = true;
  std::optional<T> value_;
  std::exception_ptr error_;
};

}  // namespace dm::reactive
