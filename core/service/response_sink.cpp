// Event-stream reading and the response sink.
#include "core/service/response_sink.h"

#include "base/bytes.h"
#include "base/utf8.h"

namespace tavik::core {
namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::optional<StreamEvent> read_block(std::string_view block) {
    std::string name = "message";
    std::vector<std::string_view> data;
    while (true) {
        auto lf = block.find('\n');
        std::string_view line = block.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (starts_with(line, "event:")) {
            name = std::string(base::trim_white_space(line.substr(6)));
        } else if (starts_with(line, "data:")) {
            std::string_view rest = line.substr(5);
            if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            data.push_back(rest);
        }
        if (lf == std::string_view::npos) break;
        block.remove_prefix(lf + 1);
    }
    if (data.empty()) return std::nullopt;
    std::string joined;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i) joined += '\n';
        joined += data[i];
    }
    auto parsed = read_json(joined);
    if (!parsed) return std::nullopt;
    return StreamEvent{std::move(name), std::move(parsed).value()};
}

}  // namespace

std::vector<StreamEvent> take_stream_events(std::string_view body, bool final) {
    std::string repaired = base::repair_utf8(body);
    std::string text;
    text.reserve(repaired.size());
    for (std::size_t i = 0; i < repaired.size(); ++i) {
        if (repaired[i] == '\r' && i + 1 < repaired.size() && repaired[i + 1] == '\n') continue;
        text += repaired[i];
    }
    std::vector<StreamEvent> events;
    std::string_view rest = text;
    while (true) {
        auto sep = rest.find("\n\n");
        if (sep == std::string_view::npos) {
            if (final)
                if (auto e = read_block(rest)) events.push_back(std::move(*e));
            break;
        }
        if (auto e = read_block(rest.substr(0, sep))) events.push_back(std::move(*e));
        rest.remove_prefix(sep + 2);
    }
    return events;
}

std::optional<Json> stream_value(std::string_view body) {
    Json merged = Json::object();
    for (auto& event : take_stream_events(body, true)) {
        if (!event.data.is_object()) continue;
        for (auto& [k, v] : event.data.items()) merged[k] = v;
    }
    if (merged.empty()) return std::nullopt;
    return merged;
}

void ResponseSink::start(std::uint16_t status) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_.clear();
}

bool ResponseSink::push(std::string_view chunk) {
    std::optional<std::string> transcript;
    bool done = false;
    {
        std::lock_guard lock(mutex_);
        body_.append(chunk);
        if (status_ < 200 || status_ > 299) return false;
        auto events = take_stream_events(body_, false);
        if (!transcript_delivered_) {
            for (const auto& e : events) {
                if (e.name != "transcript") continue;
                if (e.data.is_object()) {
                    auto it = e.data.find("text");
                    if (it != e.data.end() && it->is_string()) {
                        transcript = it->get<std::string>();
                        transcript_delivered_ = true;
                    }
                }
                break;  // only the first "transcript" event counts
            }
        }
        for (const auto& e : events)
            if (e.name == "tidy") done = true;
    }
    if (transcript && listener_) listener_->on_transcript(*transcript);
    return done;
}

HttpResponse ResponseSink::take_response() const {
    std::lock_guard lock(mutex_);
    HttpResponse r;
    r.status = status_;
    r.body.assign(body_.begin(), body_.end());
    return r;
}

bool ResponseSink::transcript_delivered() const {
    std::lock_guard lock(mutex_);
    return transcript_delivered_;
}

}  // namespace tavik::core
