// The one sentence the user sees for a failed cloud call: the text of the problem's notice. The
// same problem reads the same in a dictation, a history sheet and a page.
#pragma once

#include "core/interface/client/records.h"

#include <string>

namespace tavik::app {

std::string problemMessage(bind::CloudProblem problem);

}  // namespace tavik::app
