// Creation of the service context that every service operation works on. Creation does no I/O
// and checks nothing; directories and files are made when an operation first needs them.
#pragma once

#include <memory>

#include "core/interface/records.h"
#include "core/service/http_transport.h"
#include "core/service/service_core.h"
#include "core/service/session_store.h"

namespace tavik::core {

// TavikService::new: the configuration copied as given (empty strings included), the two
// callback objects kept, the writing-style clean-up wired into sign-out.
ServiceCore tavik_service_new(ServiceConfig config, std::shared_ptr<HttpTransport> transport,
                              std::shared_ptr<SessionStore> store, ServiceSettings settings = {});

}  // namespace tavik::core
