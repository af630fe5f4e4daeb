// Event-stream reading and the response sink.
#include "core/service/response_sink.h"

#include "base/bytes.h"
#include "base/utf8.h"

namespace tavik::core {
namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// An event's name and data lines, views into `block`.
struct BlockLines {
    std::string name = "message";
    std::vector<std::string_view> data;
};

BlockLines scan_block(std::string_view block) {
    BlockLines out;
    while (true) {
        auto lf = block.find('\n');
        std::string_view line = block.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (starts_with(line, "event:")) {
            out.name = std::string(base::trim_white_space(line.substr(6)));
        } else if (starts_with(line, "data:")) {
            std::string_view rest = line.substr(5);
            if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            out.data.push_back(rest);
        }
        if (lf == std::string_view::npos) break;
        block.remove_prefix(lf + 1);
    }
    return out;
}

std::optional<StreamEvent> read_lines(BlockLines lines) {
    if (lines.data.empty()) return std::nullopt;
    std::string joined;
    for (std::size_t i = 0; i < lines.data.size(); ++i) {
        if (i) joined += '\n';
        joined += lines.data[i];
    }
    auto parsed = read_json(joined);
    if (!parsed) return std::nullopt;
    return StreamEvent{std::move(lines.name), std::move(parsed).value()};
}

std::optional<StreamEvent> read_block(std::string_view block) { return read_lines(scan_block(block)); }

// The body as text: ill-formed UTF-8 replaced, every CR LF made LF.
std::string stream_text(std::string_view body) {
    std::string repaired = base::repair_utf8(body);
    std::string text;
    text.reserve(repaired.size());
    for (std::size_t i = 0; i < repaired.size(); ++i) {
        if (repaired[i] == '\r' && i + 1 < repaired.size() && repaired[i + 1] == '\n') continue;
        text += repaired[i];
    }
    return text;
}

// Where the event starting at or before `from` ends in the raw body: the position of the first
// LF of its empty line (LF LF, or LF CR LF before CR LF becomes LF) and the position after it.
// None when the body holds no such line yet; `from` then says where to look again.
std::optional<std::pair<std::size_t, std::size_t>> next_event_end(std::string_view body, std::size_t& from) {
    while (true) {
        const std::size_t lf = body.find('\n', from);
        if (lf == std::string_view::npos) {
            from = body.size();
            return std::nullopt;
        }
        from = lf;
        if (lf + 1 >= body.size()) return std::nullopt;
        if (body[lf + 1] == '\n') return std::pair{lf, lf + 2};
        if (body[lf + 1] == '\r') {
            if (lf + 2 >= body.size()) return std::nullopt;
            if (body[lf + 2] == '\n') return std::pair{lf, lf + 3};
        }
        from = lf + 1;
    }
}

}  // namespace

std::vector<StreamEvent> take_stream_events(std::string_view body, bool final) {
    const std::string text = stream_text(body);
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
    event_start_ = search_from_ = 0;
    transcript_seen_ = tidy_seen_ = false;
}

bool ResponseSink::push(std::string_view chunk) {
    std::optional<std::string> transcript;
    bool done = false;
    {
        std::lock_guard lock(mutex_);
        body_.append(chunk);
        if (status_ < 200 || status_ > 299) return false;
        const std::string_view body = body_;
        while (auto end = next_event_end(body, search_from_)) {
            // The event's text up to and with the first LF of its empty line, so that a CR LF
            // there reads as everywhere else; the LF itself ends no line of the event.
            std::string text = stream_text(body.substr(event_start_, end->first + 1 - event_start_));
            text.pop_back();
            event_start_ = search_from_ = end->second;
            // Only a first transcript and a first tidy can change the answer: other events are
            // not worth reading as JSON.
            auto lines = scan_block(text);
            if (lines.name == "tidy" ? tidy_seen_ : (lines.name != "transcript" || transcript_seen_)) continue;
            auto e = read_lines(std::move(lines));
            if (!e) continue;
            if (e->name == "tidy") tidy_seen_ = true;
            if (e->name != "transcript" || transcript_seen_) continue;
            transcript_seen_ = true;  // only the first "transcript" event counts
            if (transcript_delivered_ || !e->data.is_object()) continue;
            auto it = e->data.find("text");
            if (it != e->data.end() && it->is_string()) {
                transcript = it->get<std::string>();
                transcript_delivered_ = true;
            }
        }
        done = tidy_seen_;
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
