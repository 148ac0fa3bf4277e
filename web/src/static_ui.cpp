#include "corvane/web/static_ui.hpp"

#include <memory>

#include "corvane/mutex.hpp"

namespace corvane::web {

namespace {

// Read on every request, written once at start-up: the provider is held by a
// shared pointer so that a request in flight keeps the one it took.
Mutex provider_mu;
std::shared_ptr<const StaticUiProvider> provider GUARDED_BY(provider_mu);

}  // namespace

void set_static_ui_provider(StaticUiProvider p) {
    auto next = p ? std::make_shared<const StaticUiProvider>(std::move(p)) : nullptr;
    MutexLock lock(provider_mu);
    provider = std::move(next);
}

std::optional<HttpResponse> serve_static_ui(const HttpRequest& request) {
    std::shared_ptr<const StaticUiProvider> p;
    {
        MutexLock lock(provider_mu);
        p = provider;
    }
    if (!p) return std::nullopt;
    return (*p)(request);
}

}  // namespace corvane::web
