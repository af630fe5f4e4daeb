#include "core/engine/ime_engine.h"

namespace tavik::core {

base::Result<std::shared_ptr<ImeEngine>, ImeError> ImeEngine::start(const std::string&, const std::string&,
                                                                    const std::string&) {
    return base::failure(ImeError{ImeError::Failed{"本平台没有编入 librime"}});
}

ImeEngine::~ImeEngine() = default;

std::int64_t ImeEngine::startup_ms() const { return 0; }

std::uint64_t dir_bytes(const std::filesystem::path&) { return 0; }

}  // namespace tavik::core
