// A value built once, by whoever needs it first, and read without locking
// ever after. The cell keeps the builder's Result: a builder that failed is not
// run again, and every later reader gets the same error.
#pragma once

#include <memory>
#include <mutex>

#include "corvane/base/result.hpp"

namespace corvane {

template <class T>
class OnceCell {
public:
    OnceCell() = default;
    OnceCell(const OnceCell&) = delete;
    OnceCell& operator=(const OnceCell&) = delete;

    // Concurrent first callers wait while one of them runs `build`; once it
    // has finished, std::call_once is a single acquire load.
    template <class Build>
    const Result<T>& get_or_init(Build&& build) const {
        std::call_once(flag_, [&] { value_ = std::make_unique<const Result<T>>(build()); });
        return *value_;
    }

private:
    mutable std::once_flag flag_;
    mutable std::unique_ptr<const Result<T>> value_;
};

}  // namespace corvane
