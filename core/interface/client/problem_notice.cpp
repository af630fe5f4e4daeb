/*
 * Turns a notice into its fixed sentence with a single switch over string literals, so the
 * returned view stays valid for the whole run. Editing a sentence here also changes the key the
 * application looks up.
 */
#include "core/interface/client/problem_notice.h"

namespace tavik::bind {

std::string_view problemNoticeText(ProblemNotice notice) {
    switch (notice) {
    case ProblemNotice::offline: return "当前无网络";
    case ProblemNotice::signInNeeded: return "登录 Tavik 后可用";
    case ProblemNotice::signInExpired: return "登录已失效";
    case ProblemNotice::signedOutElsewhere: return "这个账号已在其他设备登录，这台已退出";
    case ProblemNotice::aiProcessingOff: return "AI 处理已关闭";
    case ProblemNotice::rateLimited: return "操作太快了";
    case ProblemNotice::ageNeeded: return "需先完成年龄确认";
    case ProblemNotice::tooLong: return "这段太长，超出单次上限";
    case ProblemNotice::clipTooLong: return "单段最长 5 分钟";
    case ProblemNotice::saveFolderForbidden: return "「输入法存档」文件夹现在不能写入";
    case ProblemNotice::routeRejected: return "这个账号不能经大陆线路使用";
    // The return after the switch repeats this sentence, so the two must be changed together.
    case ProblemNotice::noResponse: return "暂时没有响应";
    case ProblemNotice::notCompleted: return "这次没有完成";
    case ProblemNotice::memberRestricted: return "会员 AI 已被限制，请联系 Tavik 支持";
    }
    // A value outside the cases (never produced by a reader) gets the text of an unknown problem.
    return "暂时没有响应";
}

}  // namespace tavik::bind
