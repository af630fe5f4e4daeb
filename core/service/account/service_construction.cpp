// Service creation.
#include "core/service/account/service_construction.h"

#include "core/service/style/style_operations.h"

namespace tavik::core {

ServiceCore tavik_service_new(ServiceConfig config, std::shared_ptr<HttpTransport> transport,
                              std::shared_ptr<SessionStore> store, ServiceSettings settings) {
    ServiceCore core;
    core.config = std::move(config);
    core.settings = std::move(settings);
    core.transport = std::move(transport);
    core.store = std::move(store);
    // The hook keeps its own copy of the configuration, so the context may be copied or moved.
    core.remove_style_state = [style_core = ServiceCore{core.config, core.settings, nullptr, nullptr, nullptr}] {
        remove_style_state(style_core);
    };
    return core;
}

}  // namespace tavik::core
