/*
 * Looks up the problem's notice, then that notice's text, and returns an owned copy.
 */
#include "app/dictation/problem_message.h"

#include "cloud/service/cloud_problem.h"
#include "core/interface/client/problem_notice.h"

namespace tavik::app {

std::string problemMessage(bind::CloudProblem problem) {
    return std::string(bind::problemNoticeText(cloud::CloudProblems::notice(problem)));
}

}  // namespace tavik::app
