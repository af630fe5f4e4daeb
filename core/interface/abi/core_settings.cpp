/*
 * Keeps one process-wide settings object behind a mutex. configure_core builds a complete
 * replacement and swaps it in under the lock, and readers get their own copy, so no one sees a
 * half-written set.
 */
#include "core/interface/abi/core_settings.h"

#include <mutex>
#include <utility>

namespace tavik::core::abi {

namespace {

std::mutex settings_mutex;

// Returns a bare reference, so callers hold settings_mutex for as long as they use it.
TavikServiceSettings& settings_in_force() {
    static TavikServiceSettings settings;
    return settings;
}

}  // namespace

void configure_core(CoreSettings s) {
    TavikServiceSettings next;
    next.international_api_base = std::move(s.international_api_base);
    next.mainland_api_base = std::move(s.mainland_api_base);
    next.international_web_origin = std::move(s.international_web_origin);
    next.google_authorize_endpoint = std::move(s.google_authorize_endpoint);
    next.google_token_endpoint = std::move(s.google_token_endpoint);
    next.google_client_id_ending = std::move(s.google_client_id_ending);
    next.appcast_url = std::move(s.appcast_url);
    next.release_notes_url = std::move(s.release_notes_url);
    next.fourth_provider_name = std::move(s.fourth_provider_name);
    std::lock_guard lock(settings_mutex);
    settings_in_force() = std::move(next);
}

TavikServiceSettings current_service_settings() {
    std::lock_guard lock(settings_mutex);
    // The copy is made before the lock is released.
    return settings_in_force();
}

}  // namespace tavik::core::abi
