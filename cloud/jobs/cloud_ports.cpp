// The jobs' service calls through Cloud.
#include "cloud/jobs/cloud_ports.h"

#include "cloud/service/cloud.h"

namespace tavik::cloud {
namespace {

// Connects the jobs to Cloud::shared(). Usage reports, usage queries, clearing and history saves
// are each wrapped in a lambda that receives the service, and Cloud::run gets that lambda together
// with the caller's completion. The lambdas copy their arguments, so they do not depend on the
// caller's references staying alive. Reading the account and opening a voice session call Cloud
// directly.
class CloudUsagePort final : public UsageSync::Port {
public:
    std::optional<bind::AccountInfo> account() override { return Cloud::shared().account(); }

    void report(const std::string& requestId, const std::vector<bind::UsageRow>& rows,
                std::function<void(CloudOutcome<bind::UsageReportOutcome>)> done) override {
        Cloud::shared().run<bind::UsageReportOutcome>(
            [requestId, rows](const bind::TavikServiceProtocol& s) -> CloudOutcome<bind::UsageReportOutcome> {
                return s.reportKeyboardUsage(requestId, rows);
            },
            std::move(done));
    }

    void fetch(const std::string& from, const std::string& to,
               std::function<void(CloudOutcome<std::optional<std::vector<bind::UsageRow>>>)> done) override {
        Cloud::shared().run<std::optional<std::vector<bind::UsageRow>>>(
            [from, to](const bind::TavikServiceProtocol& s) -> CloudOutcome<std::optional<std::vector<bind::UsageRow>>> {
                return s.keyboardUsage(from, to);
            },
            std::move(done));
    }

    void clear(std::function<void(CloudOutcome<bool>)> done) override {
        Cloud::shared().run<bool>(
            [](const bind::TavikServiceProtocol& s) -> CloudOutcome<bool> { return s.clearKeyboardUsage(); }, std::move(done));
    }
};

}  // namespace

// One port serves all callers; it is built on the first call, and the language makes that first
// construction thread-safe. The port has no fields, so sharing it carries nothing from one caller
// to another.
std::shared_ptr<UsageSync::Port> defaultUsagePort() {
    static const auto port = std::make_shared<CloudUsagePort>();
    return port;
}

// Cloud::shared() is looked up when a save is made, not when this function is called, so the
// returned call can be stored and copied freely.
HistorySaving::SaveCall defaultSaveCall() {
    return [](const bind::SaveRequest& request, std::function<void(CloudOutcome<bind::SaveResult>)> done) {
        Cloud::shared().run<bind::SaveResult>(
            [request](const bind::TavikServiceProtocol& s) -> CloudOutcome<bind::SaveResult> { return s.save(request); },
            std::move(done));
    };
}

VoiceSegmentUpload::Opener cloudVoiceOpener() {
    return [](const std::string& id, const std::string& mimeType, const std::string& fileExtension,
              const std::vector<std::string>& terms, std::shared_ptr<bind::VoiceSegmentListener> listener) {
        return Cloud::shared().voiceSession(id, mimeType, fileExtension, terms, std::move(listener));
    };
}

}  // namespace tavik::cloud
