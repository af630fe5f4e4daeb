/*
 * Runs one sign-in round in an embedded view: each address the view asks about is split into
 * scheme, host and path, and these decide whether it loads, is dropped or ends the round. A stored
 * finish callback means a round is running; the first end takes it, so a round reports one
 * outcome. The address's host is folded to lower case before it is compared, while its path keeps
 * its case.
 */
#include "app/shell/web_login_session.h"

#include "cloud/service/service_config.h"
#include "platform/trace/trace_log.h"

#include <utility>

namespace tavik::app {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isSchemeChar(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

UrlParts splitUrl(std::string_view url) {
    UrlParts parts;
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return parts;
    for (std::size_t i = 0; i < colon; ++i)
        if (!isSchemeChar(url[i], i == 0)) return parts;
    parts.scheme = lower(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    // Cut first, so that a slash or @ inside the query cannot be taken for part of the host or
    // path.
    const auto end = rest.find_first_of("?#");
    if (end != std::string_view::npos) rest = rest.substr(0, end);
    if (rest.substr(0, 2) != "//") {
        parts.path = std::string(rest);
        return parts;
    }
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    parts.path = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        // The colons inside a bracketed IPv6 address are not a port separator.
        const auto close = authority.find(']');
        authority = authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1);
    } else if (const auto port = authority.find(':'); port != std::string_view::npos) {
        authority = authority.substr(0, port);
    }
    parts.host = lower(authority);
    return parts;
}

WebLoginHosts WebLoginHosts::from(const cloud::ServiceAddresses& addresses) {
    return WebLoginHosts{lower(addresses.redirectHost), std::string(cloud::CloudConfig::redirectPath),
                         lower(addresses.googleAccountHost), cloud::CloudConfig::webAllowDomainList(addresses),
                         lower(addresses.challengeHost)};
}

void WebLoginSession::present(const std::string& url, std::function<void(WebLoginOutcome)> finish) {
    // A round still running is closed and told it was cancelled before its callback is replaced.
    end(WebLoginOutcome::cancelled());
    finish_ = std::move(finish);
    view_.open(
        url, [this](const std::string& target, bool mainFrame) { return navigate(target, mainFrame); },
        [this] { end(WebLoginOutcome::cancelled()); });
}

void WebLoginSession::end(WebLoginOutcome outcome) {
    if (!finish_) return;
    // Taken out before the view closes, so a closed notice arriving from that call finds no round
    // and returns.
    auto finish = std::exchange(finish_, {});
    view_.close();
    finish(std::move(outcome));
}

WebLoginSession::Decision WebLoginSession::decide(std::string_view url, bool mainFrame) const {
    const UrlParts parts = splitUrl(url);
    if (!mainFrame && (parts.scheme == "about" || parts.scheme == "data" || parts.scheme == "blob"))
        return Decision::allow;
    if (parts.scheme != "https") return Decision::block;
    const std::string& host = parts.host;
    if (host.empty()) return Decision::block;
    // Tested before the allowed domains, so the redirect ends the round even when its host is also
    // on that list.
    if (!hosts_.redirectHost.empty() && host == hosts_.redirectHost && parts.path == hosts_.redirectPath)
        return Decision::callback;
    if (!hosts_.googleAccountHost.empty() && host == hosts_.googleAccountHost) return Decision::google;
    for (const auto& domain : hosts_.allowDomains) {
        if (domain.empty()) continue;
        if (host == domain) return Decision::allow;
        // The suffix must follow a dot: for example.com, login.example.com passes and
        // badexample.com does not.
        if (host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
            host[host.size() - domain.size() - 1] == '.')
            return Decision::allow;
    }
    // The challenge host may load only inside a frame, never as the page itself.
    if (!mainFrame && !hosts_.challengeHost.empty() && host == hosts_.challengeHost) return Decision::allow;
    return Decision::block;
}

bool WebLoginSession::navigate(const std::string& url, bool mainFrame) {
    switch (decide(url, mainFrame)) {
    case Decision::allow:
        return true;
    case Decision::callback:
        end(WebLoginOutcome::callback(url));
        return false;
    case Decision::google:
        platform::TraceLog::note("Mac 内嵌登录页点了 Google，改走原生 Google 登录");
        end(WebLoginOutcome::google());
        return false;
    case Decision::block: {
        // Only the host, or failing that the scheme, is traced; path and query stay out of the
        // log.
        const UrlParts parts = splitUrl(url);
        const std::string& what = !parts.host.empty() ? parts.host : !parts.scheme.empty() ? parts.scheme : "?";
        platform::TraceLog::note("Mac 内嵌登录页拦下一跳：" + std::string(what));
        return false;
    }
    }
    return false;
}

}  // namespace tavik::app
