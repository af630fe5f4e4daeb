// Short constructors and tests for ServiceError and TransportError, so the service code reads as
// the cases it means, plus the core's debug rendering of an error used inside detail texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/interface/records.h"
#include "core/service/json_read.h"

namespace tavik::core::errors {

inline ServiceError offline() { return ServiceError{ServiceError::Offline{}}; }
inline ServiceError not_signed_in() { return ServiceError{ServiceError::NotSignedIn{}}; }
inline ServiceError session_expired() { return ServiceError{ServiceError::SessionExpired{}}; }
inline ServiceError consent_required(ConsentScope scope) { return ServiceError{ServiceError::ConsentRequired{scope}}; }
inline ServiceError age_required() { return ServiceError{ServiceError::AgeRequired{}}; }
inline ServiceError input_too_long() { return ServiceError{ServiceError::InputTooLong{}}; }
inline ServiceError save_folder_forbidden() { return ServiceError{ServiceError::SaveFolderForbidden{}}; }
inline ServiceError route_rejected() { return ServiceError{ServiceError::RouteRejected{}}; }
inline ServiceError unavailable(bool retryable, std::string detail) {
    return ServiceError{ServiceError::Unavailable{retryable, std::move(detail)}};
}
inline ServiceError rejected(std::string detail) { return ServiceError{ServiceError::Rejected{std::move(detail)}}; }
inline ServiceError rate_limited(std::uint32_t seconds) { return ServiceError{ServiceError::RateLimited{seconds}}; }
inline ServiceError device_signed_out() { return ServiceError{ServiceError::DeviceSignedOut{}}; }
inline ServiceError clip_too_long(std::uint32_t max_seconds) { return ServiceError{ServiceError::ClipTooLong{max_seconds}}; }
inline ServiceError member_restricted() { return ServiceError{ServiceError::MemberRestricted{}}; }

template <class Case>
bool is(const ServiceError& e) { return std::holds_alternative<Case>(e.value); }

inline std::optional<ConsentScope> consent_scope_of(const ServiceError& e) {
    if (auto c = std::get_if<ServiceError::ConsentRequired>(&e.value)) return c->scope;
    return std::nullopt;
}

inline bool transport_offline(const TransportError& e) { return std::holds_alternative<TransportError::Offline>(e.value); }
// The case's message alone, no prefix.
inline const std::string& transport_message(const TransportError& e) {
    return std::visit([](const auto& c) -> const std::string& { return c.message; }, e.value);
}

// The core's debug rendering used inside detail texts: `Rejected { detail: "x" }`, `Offline`,
// `ConsentRequired { scope: KeyboardAssist }`.
inline std::string debug_text(const ServiceError& e) { return core::debug_text(e); }

}  // namespace tavik::core::errors
