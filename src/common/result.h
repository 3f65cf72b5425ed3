// A value-or-error result: g++ 12 has no std::expected under C++20.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvo {

template <class E>
struct Unexpected {
    E error;
};

// Decaying the type makes the error a value of its own: an lvalue is copied, a temporary moved,
// and a string literal is held as a const char*.
template <class E>
Unexpected<std::decay_t<E>> fail(E&& error) {
    return Unexpected<std::decay_t<E>>{std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    // Open only to what T can be built from, which keeps an Unexpected out unless T accepts it.
    // The index, not the type, picks the alternative, so T and E may be the same.
    template <class U = T, class = std::enable_if_t<std::is_constructible_v<T, U&&>>>
    Result(U&& value) : data_(std::in_place_index<0>, std::forward<U>(value)) {}
    template <class G>
    Result(Unexpected<G> error) : data_(std::in_place_index<1>, std::move(error.error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The assert is gone when NDEBUG is defined; std::get then throws std::bad_variant_access on
    // the wrong alternative.
    T& value() & { assert(ok()); return std::get<0>(data_); }
    const T& value() const& { assert(ok()); return std::get<0>(data_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(data_)); }
    E& error() & { assert(!ok()); return std::get<1>(data_); }
    const E& error() const& { assert(!ok()); return std::get<1>(data_); }
    E&& error() && { assert(!ok()); return std::get<1>(std::move(data_)); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, E> data_;
};

// Without a value there is no variant: the error sits beside a flag, so E must be
// default-constructible, and error() means something only when failed_ is set.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <class G>
    Result(Unexpected<G> error) : error_(std::move(error.error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    E& error() & { assert(failed_); return error_; }
    const E& error() const& { assert(failed_); return error_; }
    E&& error() && { assert(failed_); return std::move(error_); }

private:
    E error_{};
    bool failed_ = false;
};

}  // namespace orvo
