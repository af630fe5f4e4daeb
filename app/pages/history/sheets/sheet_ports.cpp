/*
 * Supplies request ids and the service calls the sheet models can use as ports. Each call hands
 * the cloud a closure that runs the request, and its outcome comes back only through `done`.
 */
#include "app/pages/history/sheets/sheet_ports.h"

#include "base/uuid.h"

namespace tavik::app::sheets {

// Yields a string in either case, so start() needs no error path.
std::string newRequestId() {
    // Only a failing getrandom leaves no random id; the nil UUID still has the service's form.
    if (auto id = base::random_uuid(base::UuidCase::upper)) return *id;
    return base::uuid_text(base::UuidBytes{}, base::UuidCase::upper);
}

void cloudRetidy(cloud::Cloud& cloud, bind::RetidyRequest request,
                 std::function<void(cloud::CloudOutcome<std::optional<bind::RetidyResult>>)> done) {
    // The closure owns the request, since it may run after this function has returned.
    cloud.run<std::optional<bind::RetidyResult>>(
        [request = std::move(request)](const bind::TavikServiceProtocol& service) { return service.retidy(request); },
        std::move(done));
}

void cloudFeedback(cloud::Cloud& cloud, bind::FeedbackRequest request, std::function<void(cloud::CloudOutcome<bool>)> done) {
    // The outcome keeps a failed call apart from an answer of false.
    cloud.run<bool>(
        [request = std::move(request)](const bind::TavikServiceProtocol& service) { return service.feedback(request); },
        std::move(done));
}

}  // namespace tavik::app::sheets
