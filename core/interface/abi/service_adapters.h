// Adapters between the described service entries and the core's C++ API where the two differ:
// the service's constructor and the address functions take the process's settings, and a voice
// session made through the boundary holds its service for as long as the session lives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/interface/abi/core_items.h"
#include "core/interface/abi/core_settings.h"
#include "core/interface/records.h"
#include "core/service/account/route_detection.h"
#include "core/service/account/runtime_switches.h"
#include "core/service/object/tavik_service.h"
#include "core/voice/voice_session.h"

namespace tavik::core::abi {

inline std::shared_ptr<TavikService> tavikservice_new(ServiceConfig config, std::shared_ptr<HttpTransport> transport,
                                                      std::shared_ptr<SessionStore> store) {
    return TavikService::create(std::move(config), std::move(transport), std::move(store), current_service_settings());
}

inline std::string route_api_base(Route route) {
    return ::tavik::core::route_api_base(account_settings_of(current_service_settings()), route);
}

inline MacUpdateFeed mac_update_feed() {
    return ::tavik::core::mac_update_feed(account_settings_of(current_service_settings()));
}

// Methods whose entry calls an adapter instead of the receiver's own method.
template <class Item>
inline constexpr bool adapted_method = false;
template <>
inline constexpr bool adapted_method<item::tavikservice_voice_session> = true;

// The session the application holds keeps the reference to the service that the making call
// took: one shared owner holds both, and the handle points at the session inside it. Upload
// threads hold the session alone (and through it the request context), never the service.
inline std::shared_ptr<VoiceSession> method(item::tavikservice_voice_session, std::shared_ptr<TavikService> service,
                                            const std::string& session_id, const std::string& mime_type,
                                            const std::string& file_extension, const std::vector<std::string>& terms,
                                            std::shared_ptr<VoiceSegmentListener> listener) {
    struct Held {
        std::shared_ptr<TavikService> service;
        std::shared_ptr<VoiceSession> session;
    };
    auto session = service->voice_session(session_id, mime_type, file_extension, terms, std::move(listener));
    auto held = std::make_shared<Held>(Held{std::move(service), std::move(session)});
    VoiceSession* raw = held->session.get();
    return std::shared_ptr<VoiceSession>(std::move(held), raw);
}

}  // namespace tavik::core::abi
