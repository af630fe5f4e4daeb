// The sentence the desktop application shows for each ProblemNotice. It is also the notice's
// localization key: the application looks it up in the current locale and falls back to it.
#pragma once

#include "core/interface/client/records.h"

#include <string_view>

namespace tavik::bind {

// Never empty: every notice has a sentence.
std::string_view problemNoticeText(ProblemNotice notice);

}  // namespace tavik::bind
