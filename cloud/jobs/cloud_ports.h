// The service as the background jobs reach it: through Cloud in the application, through fakes
// in the jobs' unit tests.
#pragma once

#include "cloud/jobs/history_saving.h"
#include "cloud/jobs/usage_sync.h"
#include "cloud/jobs/voice_segment_upload.h"
#include "core/interface/client/objects.h"

#include <memory>

namespace tavik::cloud {

// Usage sync's calls on the current service through Cloud::run and Cloud::account.
std::shared_ptr<UsageSync::Port> defaultUsagePort();
// History saving's save through Cloud::run with TavikService::save.
HistorySaving::SaveCall defaultSaveCall();

// The segment upload of a dictation over a voice session (the core's, or a fake in its place).
using VoiceSegmentUpload = BasicVoiceSegmentUpload<bind::VoiceSessionProtocol>;
// Opens the session on Cloud's current service (none without one), on the upload's queue.
VoiceSegmentUpload::Opener cloudVoiceOpener();

}  // namespace tavik::cloud
