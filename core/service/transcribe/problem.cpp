/*
 * Turns a service error into what the user reads, in three steps: error to CloudProblem, problem
 * to ProblemNotice, notice to display text. Separately, a name table converts problems to stable
 * strings and back. The functions are pure lookups over constant data, so they can be called in
 * any order.
 */
#include "core/service/transcribe/problem.h"

#include <array>
#include <utility>

namespace tavik::core {
namespace {

using P = CloudProblem;

// Serves both lookup directions, so each name must stay unique. A new problem needs a row and a
// larger size: too many rows do not compile, but too few leave a zeroed entry with an empty name,
// which a lookup of "" would then match.
constexpr std::array<std::pair<P, std::string_view>, 16> kNames{{
    {P::Offline, "offline"},
    {P::NotSignedIn, "notSignedIn"},
    {P::SessionExpired, "sessionExpired"},
    {P::ConsentAssist, "consentAssist"},
    {P::ConsentSpeech, "consentSpeech"},
    {P::Age, "age"},
    {P::TooLong, "tooLong"},
    {P::SaveFolderForbidden, "saveFolderForbidden"},
    {P::RouteRejected, "routeRejected"},
    {P::SignInRefused, "signInRefused"},
    {P::Unavailable, "unavailable"},
    {P::Rejected, "rejected"},
    {P::RateLimited, "rateLimited"},
    {P::DeviceSignedOut, "deviceSignedOut"},
    {P::ClipTooLong, "clipTooLong"},
    {P::MemberRestricted, "memberRestricted"},
}};

// Merges several lambdas into one callable for std::visit; the using line puts their call
// operators into a single overload set.
template <class... Fs>
struct Overload : Fs... {
    using Fs::operator()...;
};
// Lets Overload{...} deduce its lambda types, which an aggregate needs before C++20.
template <class... Fs>
Overload(Fs...) -> Overload<Fs...>;

}  // namespace

// Mostly one to one, with two exceptions that look inside the error. A non-retryable Unavailable
// becomes Rejected, so the user sees "这次没有完成" instead of "暂时没有响应".
CloudProblem cloud_problem_of(const ServiceError& error) {
    using E = ServiceError;
    // There is no catch-all lambda, so an error alternative without a handler stops the build
    // instead of being mapped silently.
    return std::visit(Overload{
                          [](const E::Offline&) { return P::Offline; },
                          [](const E::NotSignedIn&) { return P::NotSignedIn; },
                          [](const E::SessionExpired&) { return P::SessionExpired; },
                          [](const E::ConsentRequired& c) {
                              // Every scope other than KeyboardAssist counts as speech consent.
                              return c.scope == ConsentScope::KeyboardAssist ? P::ConsentAssist : P::ConsentSpeech;
                          },
                          [](const E::AgeRequired&) { return P::Age; },
                          [](const E::InputTooLong&) { return P::TooLong; },
                          [](const E::SaveFolderForbidden&) { return P::SaveFolderForbidden; },
                          [](const E::RouteRejected&) { return P::RouteRejected; },
                          [](const E::Unavailable& u) { return u.retryable ? P::Unavailable : P::Rejected; },
                          [](const E::Rejected&) { return P::Rejected; },
                          [](const E::SignInRefused&) { return P::SignInRefused; },
                          [](const E::RateLimited&) { return P::RateLimited; },
                          [](const E::DeviceSignedOut&) { return P::DeviceSignedOut; },
                          [](const E::ClipTooLong&) { return P::ClipTooLong; },
                          [](const E::MemberRestricted&) { return P::MemberRestricted; },
                      },
                      error.value);
}

// Several problems may share a notice: both consent problems give AiProcessingOff, and
// SignInRefused and Rejected both give NotCompleted. A notice therefore cannot be turned back into
// its problem.
ProblemNotice cloud_problem_notice(CloudProblem problem) {
    using N = ProblemNotice;
    switch (problem) {
        case P::Offline: return N::Offline;
        case P::NotSignedIn: return N::SignInNeeded;
        case P::SessionExpired: return N::SignInExpired;
        case P::ConsentAssist:
        case P::ConsentSpeech: return N::AiProcessingOff;
        case P::Age: return N::AgeNeeded;
        case P::TooLong: return N::TooLong;
        case P::SaveFolderForbidden: return N::SaveFolderForbidden;
        case P::RouteRejected: return N::RouteRejected;
        case P::SignInRefused: return N::NotCompleted;
        case P::Unavailable: return N::NoResponse;
        case P::Rejected: return N::NotCompleted;
        case P::RateLimited: return N::RateLimited;
        case P::DeviceSignedOut: return N::SignedOutElsewhere;
        case P::ClipTooLong: return N::ClipTooLong;
        case P::MemberRestricted: return N::MemberRestricted;
    }
    // Reached only by a value outside the listed cases. Leaving out a default lets the compiler
    // warn about an enumerator that has no case.
    return N::NoResponse;
}

// The view points at a string literal, so it stays valid for the whole run. A problem absent from
// the table is named "unavailable".
std::string_view cloud_problem_name(CloudProblem problem) {
    for (const auto& [p, name] : kNames)
        if (p == problem) return name;
    return "unavailable";
}

// The match is exact and case-sensitive. An unknown name gives nullopt, not Unavailable, so the
// caller can tell the two apart.
std::optional<CloudProblem> cloud_problem_from_name(std::string_view name) {
    for (const auto& [p, n] : kNames)
        if (n == name) return p;
    return std::nullopt;
}

std::string_view problem_notice_text(ProblemNotice notice) {
    using N = ProblemNotice;
    switch (notice) {
        case N::Offline: return "当前无网络";
        case N::SignInNeeded: return "登录 Tavik 后可用";
        case N::SignInExpired: return "登录已失效";
        case N::SignedOutElsewhere: return "这个账号已在其他设备登录，这台已退出";
        case N::AiProcessingOff: return "AI 处理已关闭";
        case N::RateLimited: return "操作太快了";
        case N::AgeNeeded: return "需先完成年龄确认";
        case N::TooLong: return "这段太长，超出单次上限";
        case N::ClipTooLong: return "单段最长 5 分钟";
        case N::SaveFolderForbidden: return "「输入法存档」文件夹现在不能写入";
        case N::RouteRejected: return "这个账号不能经大陆线路使用";
        case N::NoResponse: return "暂时没有响应";
        case N::NotCompleted: return "这次没有完成";
        case N::MemberRestricted: return "会员 AI 已被限制，请联系 Tavik 支持";
    }
    // Repeats the NoResponse text, in line with the fallback of cloud_problem_notice.
    return "暂时没有响应";
}

}  // namespace tavik::core
