// The COM holder of the Windows build: one counted reference, released once;
// and the status of a COM call.
#pragma once

#include <winerror.h>

#include <cstdint>

#include "platform/os_error.h"

namespace orvo::platform {

// A COM call's HRESULT as a status: FAILED results fail, success codes
// (S_FALSE, DXGI_STATUS_OCCLUDED) are successes.
//     if (const Status status = check(device->CreateBuffer(...)); !status) ...
inline Status check(HRESULT h) { return Status::from_hresult(static_cast<std::uint32_t>(h)); }

template <class T>
class Com {
public:
    Com() = default;
    explicit Com(T* p) : p_(p) {}
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    Com(Com&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Com& operator=(Com&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    ~Com() { reset(); }
    void reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T** put() {
        reset();
        return &p_;
    }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

}  // namespace orvo::platform
