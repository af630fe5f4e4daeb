// The scroll collector and the collect status.
#include "platform/relay/scroll_collector.h"

#include "base/unicode.h"
#include "base/whitespace.h"
#include "platform/relay/group_mailbox.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

namespace tavik::platform {

namespace {

// Characters of more than one scalar get ids past the last scalar value, so a key holds one
// element per character and compares as a plain string.
char32_t characterId(std::string_view cluster) {
    auto scalars = base::decode_lossy(cluster);
    if (scalars.size() == 1) return scalars[0];
    // The table is shared by the whole process because keys stored in entries are compared with
    // keys made much later. Ids follow the order of first sight, so a key has no meaning outside
    // this process and must not be stored.
    static std::mutex mutex;
    static std::unordered_map<std::string, char32_t> ids;
    std::lock_guard lock(mutex);
    // The size is read before the insertion: the first cluster gets 0x110000, the next 0x110001.
    // For a known cluster the new value is dropped and the old id stays.
    auto [it, added] = ids.try_emplace(std::string(cluster), static_cast<char32_t>(0x110000 + ids.size()));
    return it->second;
}

// An empty `shorter` fits everything, so callers first demand at least two characters, and they
// check that the lengths really differ.
bool beginsOrEnds(const ScrollCollector::Key& longer, const ScrollCollector::Key& shorter) {
    return longer.starts_with(shorter) || longer.ends_with(shorter);
}

}  // namespace

// Whitespace goes first, so the same message wrapped or spaced differently on two screens gives
// the same key: "ab c" and "a bc" are equal here.
ScrollCollector::Key ScrollCollector::collectKey(std::string_view text) {
    const std::string stripped = strippingWhitespace(text);
    Key key;
    for (auto cluster : base::grapheme_clusters(stripped)) key.push_back(characterId(cluster));
    return key;
}

ScrollCollector::Entry ScrollCollector::Entry::message(std::string text, std::optional<Side> side,
                                                       std::optional<std::string> author) {
    Entry e;
    // Key and length are taken before the text is moved away. The length counts inner spaces and
    // the key does not, so the two can differ.
    e.key = collectKey(text);
    e.length = static_cast<std::int64_t>(base::grapheme_count(text));
    e.text = std::move(text);
    e.side = side;
    e.author = std::move(author);
    return e;
}

// A gap keeps length 0 and an empty key. It uses none of the character budget, and code that walks
// the entries tests isGap before it looks at the key.
ScrollCollector::Entry ScrollCollector::Entry::gap() {
    Entry e;
    e.isGap = true;
    return e;
}

std::int64_t ScrollCollector::messageCount() const {
    return std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.isGap; });
}

// Levenshtein distance kept in two rows instead of a full table, given up as soon as the result
// must exceed `bound`. None means "more than bound", not an error.
std::optional<std::size_t> ScrollCollector::editDistance(const Key& a, const Key& b, std::size_t bound) {
    const std::size_t n = a.size(), m = b.size();
    // Each missing character costs at least one edit, so the difference in length is a lower
    // bound. The ternary avoids wrapping below zero in unsigned arithmetic.
    if ((n > m ? n - m : m - n) > bound) return std::nullopt;
    std::vector<std::size_t> previous(m + 1), row(m + 1);
    for (std::size_t j = 0; j <= m; ++j) previous[j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        row[0] = i;
        std::size_t smallest = row[0];
        for (std::size_t j = 1; j <= m; ++j) {
            // In order: drop a character of `a`, insert one of `b`, or step diagonally, which is
            // free when the two characters agree.
            row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            smallest = std::min(smallest, row[j]);
        }
        // The smallest value of a row cannot fall in later rows, so once it passes the bound the
        // final distance will too.
        if (smallest > bound) return std::nullopt;
        std::swap(previous, row);
    }
    // After the swap the finished row is in `previous`. With an empty `a` the loop does not run
    // and this is still the starting row, which gives m.
    if (previous[m] > bound) return std::nullopt;
    return previous[m];
}

// The result describes `a` as seen from `b`: `longer` means that `a` holds the fuller text. The
// order of the tests matters, as a long text with a few differing characters is `near` before a
// cut is considered.
ScrollCollector::Comparison ScrollCollector::compareKeys(const Key& a, const Key& b, bool edge) {
    if (a == b) return Comparison::equal;
    const std::size_t shorter = std::min(a.size(), b.size());
    const std::size_t longer = std::max(a.size(), b.size());
    // Eight per cent of the longer key, rounded down, but at least one: 10 characters allow 1
    // edit, 30 allow 2.
    const std::size_t tolerance = std::max<std::size_t>(1, static_cast<std::size_t>(0.08 * static_cast<double>(longer)));
    // Keys under ten characters are never `near`, since one changed character in a short reply
    // usually makes it another message.
    if (shorter >= 10 && longer - shorter <= tolerance && editDistance(a, b, tolerance)) return Comparison::near;
    // Only a message at an edge may be cut off by the screen, so elsewhere a shared beginning or
    // end is still a conflict. One shared character would prove too little.
    if (edge && shorter >= 2) {
        if (a.size() > b.size() && beginsOrEnds(a, b)) return Comparison::longer;
        if (b.size() > a.size() && beginsOrEnds(b, a)) return Comparison::shorter;
    }
    return Comparison::conflict;
}

// Lays pending[j] over entries[offset + j], counts agreements and conflicts, and gives none when
// the evidence is too thin. A negative offset means that the screen starts above the transcript.
std::optional<ScrollCollector::Score> ScrollCollector::scoreOffset(const std::vector<Entry>& pending,
                                                                   std::int64_t offset) const {
    const auto count = static_cast<std::int64_t>(entries.size());
    const auto last = static_cast<std::int64_t>(pending.size()) - 1;
    Score score;
    const Key* remembered = nullptr;
    for (std::int64_t j = 0; j <= last; ++j) {
        const std::int64_t i = offset + j;
        // Positions outside the transcript or on a gap have nothing to compare with, so they count
        // neither for nor against the offset.
        if (i < 0 || i >= count || entries[i].isGap) continue;
        const Entry& entry = entries[i];
        const Entry& message = pending[j];
        // True at either end of the screen or the transcript and beside a gap, because a gap also
        // marks where one screen ended and another began.
        const bool edge = j == 0 || j == last || i == 0 || i == count - 1 || (i > 0 && entries[i - 1].isGap) ||
                          (i + 1 < count && entries[i + 1].isGap);
        // Two known but different sides conflict even when the texts are equal. If either side is
        // unknown, the text decides alone.
        if (message.side && entry.side && message.side != entry.side) {
            ++score.conflicts;
            continue;
        }
        const auto shorter = static_cast<std::int64_t>(std::min(message.key.size(), entry.key.size()));
        switch (compareKeys(message.key, entry.key, edge)) {
            case Comparison::equal:
                ++score.exact;
                score.matched += static_cast<std::int64_t>(message.key.size());
                remembered = &message.key;
                break;
            case Comparison::near:
                ++score.partial;
                score.matched += shorter;
                break;
            case Comparison::longer:
            case Comparison::shorter:
                ++score.partial;
                // A cut text earns half its characters, being weaker evidence than a whole one.
                score.matched += shorter / 2;
                break;
            case Comparison::conflict: ++score.conflicts; break;
        }
    }
    // One exact match is enough to go on, but partial matches must come at least in pairs.
    if (score.exact == 0 && score.partial < 2) return std::nullopt;
    // Integer division: up to 3 exact matches allow no conflict, 4 allow one, 8 allow two.
    if (score.exact / 4 < score.conflicts) return std::nullopt;
    if (score.matched < 8) return std::nullopt;
    // A lone partial match was turned away above, so the single match here is an exact one and
    // `remembered` points to its key.
    if (score.exact + score.partial == 1) {
        // One shared message aligns two screens only when it is long and unmistakable.
        if (!remembered || remembered->size() < 8) return std::nullopt;
        // The key must occur once on each side; a repeated message would fit in several places and
        // could join the screens wrongly.
        const auto inEntries = std::count_if(entries.begin(), entries.end(),
                                             [&](const Entry& e) { return !e.isGap && e.key == *remembered; });
        const auto inPending =
            std::count_if(pending.begin(), pending.end(), [&](const Entry& e) { return e.key == *remembered; });
        if (inEntries != 1 || inPending != 1) return std::nullopt;
    }
    return score;
}

// Collects plausible offsets from shared keys, scores each with scoreOffset and keeps the best. An
// offset is entry index minus pending index. `pending` must not be empty, since its first and last
// elements are read; add() sees to that.
std::optional<std::int64_t> ScrollCollector::matchOffset(const std::vector<Entry>& pending) const {
    const auto count = static_cast<std::int64_t>(entries.size());
    const auto pendingCount = static_cast<std::int64_t>(pending.size());
    std::set<std::int64_t> candidates;

    std::unordered_map<Key, std::vector<std::int64_t>> byKey;
    for (std::int64_t i = 0; i < count; ++i)
        if (!entries[i].isGap) byKey[entries[i].key].push_back(i);
    // Every pair of equal keys proposes an offset: entry 7 equal to pending 2 gives 5. A `near`
    // pair proposes none and counts only in the scoring.
    for (std::int64_t j = 0; j < pendingCount; ++j)
        if (auto it = byKey.find(pending[j].key); it != byKey.end())
            for (auto i : it->second) candidates.insert(i - j);

    // The first and last message of the new screen may be cut off while the transcript holds them
    // whole. With a single message both indexes are 0, and the set drops the repeats.
    for (std::int64_t e : {std::int64_t{0}, pendingCount - 1}) {
        const Key& key = pending[e].key;
        if (key.size() < 2) continue;
        for (std::int64_t i = 0; i < count; ++i)
            if (!entries[i].isGap && entries[i].key.size() > key.size() && beginsOrEnds(entries[i].key, key))
                candidates.insert(i - e);
    }

    // The opposite case: the stored text at an end of the transcript or beside a gap may be the
    // cut one, and the new screen shows it whole.
    std::set<std::int64_t> edges{0, count - 1};
    for (std::int64_t i = 0; i < count; ++i)
        if (entries[i].isGap) {
            if (i + 1 < count) edges.insert(i + 1);
            if (i > 0) edges.insert(i - 1);
        }
    for (auto edge : edges) {
        if (edge < 0 || edge >= count || entries[edge].isGap || entries[edge].key.size() < 2) continue;
        const Key& key = entries[edge].key;
        for (std::int64_t j = 0; j < pendingCount; ++j)
            if (pending[j].key.size() > key.size() && beginsOrEnds(pending[j].key, key)) candidates.insert(edge - j);
    }

    std::optional<std::int64_t> best;
    std::int64_t bestValue = 0;
    bool tie = false;
    for (auto offset : candidates) {
        auto score = scoreOffset(pending, offset);
        if (!score) continue;
        // Three exact matches and a partial one with 40 matched characters and no conflict make
        // 3340. One conflict would cancel three exact matches.
        const auto value = score->value();
        if (!best || value > bestValue) {
            // A better offset clears a tie between lower ones; only a tie for the highest value
            // makes the result ambiguous.
            best = offset;
            bestValue = value;
            tie = false;
        } else if (value == bestValue) {
            tie = true;
        }
    }
    if (tie) return std::nullopt;  // ambiguous: treated as no overlap
    return best;
}

// Takes messages from the one next to the transcript outwards, so a full budget cuts off the far
// end and leaves no hole beside the existing entries.
std::int64_t ScrollCollector::admit(const std::vector<Entry>& messages, bool above) {
    std::vector<Entry> admitted;
    for (std::size_t k = 0; k < messages.size(); ++k) {
        const Entry& m = messages[above ? messages.size() - 1 - k : k];
        // The limit itself may be reached: with 7990 of 8000 used, 10 characters fit and 11 do
        // not. The first message that does not fit ends the loop, even if a shorter one follows.
        if (characters + m.length > limit) {
            isFull = true;
            break;
        }
        characters += m.length;
        admitted.push_back(m);
    }
    if (above) {
        // Messages going above were collected from the bottom up and must return to screen order
        // before they are inserted.
        std::reverse(admitted.begin(), admitted.end());
        entries.insert(entries.begin(), admitted.begin(), admitted.end());
    } else {
        entries.insert(entries.end(), admitted.begin(), admitted.end());
    }
    return static_cast<std::int64_t>(admitted.size());
}

// Updates the overlapping entries first and admits new messages afterwards; inserting above would
// shift the indexes that `offset` refers to.
ScrollCollector::Outcome ScrollCollector::join(const std::vector<Entry>& pending, std::int64_t offset) {
    const auto count = static_cast<std::int64_t>(entries.size());
    const auto pendingCount = static_cast<std::int64_t>(pending.size());
    for (std::int64_t j = 0; j < pendingCount; ++j) {
        const std::int64_t i = offset + j;
        if (i < 0 || i >= count || entries[i].isGap) continue;
        Entry& entry = entries[i];
        const Entry& message = pending[j];
        // Every position is compared as an edge here, since matchOffset has already settled the
        // alignment. Only a fuller text replaces the stored one; a `near` text leaves it alone.
        if (compareKeys(message.key, entry.key, true) != Comparison::longer) continue;
        // The new screen shows the fuller text; the budget does not limit a replacement.
        characters += message.length - entry.length;
        // Text, key and length must change together, or later matches and the running total would
        // go by the old message.
        entry.text = message.text;
        entry.key = message.key;
        entry.length = message.length;
        if (!entry.side) entry.side = message.side;
        if (!entry.author) entry.author = message.author;
    }
    const std::int64_t above = offset < 0 ? -offset : 0;
    // The index in `pending` where the transcript ends: with 10 entries, offset 7 and 5 messages
    // it is 3, so messages 3 and 4 are new below.
    const std::int64_t end = count - offset;
    std::int64_t added = 0;
    if (offset < 0) {
        direction = Direction::up;
        added += admit(std::vector<Entry>(pending.begin(), pending.begin() + std::min(above, pendingCount)), true);
    }
    if (end < pendingCount) {
        direction = Direction::down;
        added += admit(std::vector<Entry>(pending.begin() + std::max(above, end), pending.end()), false);
    }
    // Concerns the number of messages only; a text may still have been replaced above.
    if (offset >= 0 && end >= pendingCount) return {Outcome::Kind::unchanged, 0};
    if (added == 0) return {Outcome::Kind::full, 0};
    return {Outcome::Kind::joined, added};
}

ScrollCollector::Outcome ScrollCollector::add(const std::vector<SegmentSnapshot>& screen) {
    std::vector<Entry> pending;
    for (const auto& s : screen) {
        const std::string_view text = base::trim_whitespace(s.text);
        if (text.empty()) continue;
        pending.push_back(Entry::message(std::string(text), s.side, s.author));
    }
    if (pending.empty()) return {Outcome::Kind::unchanged, 0};
    // Once full, later screens are not even matched, so the stored texts no longer change either.
    if (isFull) return {Outcome::Kind::full, 0};
    if (entries.empty()) {
        return admit(pending, false) == 0 ? Outcome{Outcome::Kind::full, 0} : Outcome{Outcome::Kind::started, 0};
    }
    if (auto offset = matchOffset(pending)) return join(pending, *offset);

    // Gaps are not counted, so the difference after admitting is exactly the number of new
    // messages.
    const std::int64_t before = messageCount();
    const bool down = direction == Direction::down;
    // Without overlap the last known direction decides the side; until a join sets it, that is up.
    // The gap goes in before the messages so that it ends up between them and the old entries.
    if (down)
        entries.push_back(Entry::gap());
    else
        entries.insert(entries.begin(), Entry::gap());
    if (admit(pending, !down) > 0) return {Outcome::Kind::gap, messageCount() - before};
    // Nothing fitted, so the gap is taken out again; otherwise the transcript would end in a gap
    // with nothing beyond it.
    if (down)
        entries.pop_back();
    else
        entries.erase(entries.begin());
    return {Outcome::Kind::full, 0};
}

// Numbers the messages from the top on each call, so an id shifts when messages were added above
// in the meantime.
std::vector<SegmentSnapshot> ScrollCollector::snapshots(std::string_view collectId) const {
    std::vector<SegmentSnapshot> out;
    bool gapSincePrevious = false;
    for (const auto& e : entries) {
        if (e.isGap) {
            // A gap before the first message is not passed on, as there is no earlier message that
            // it could separate.
            gapSincePrevious = !out.empty();
            continue;
        }
        SegmentSnapshot s;
        s.segmentId = std::string(collectId) + "-" + std::to_string(out.size());
        s.captureId = std::string(collectId);
        s.text = e.text;
        s.author = e.author;
        s.side = e.side;
        if (gapSincePrevious) s.missingBefore = true;
        gapSincePrevious = false;
        out.push_back(std::move(s));
    }
    return out;
}

CollectStatus CollectStatus::make(std::string collectId, State state, std::int64_t count, std::int64_t characters,
                                  std::optional<StopReason> reason, double startedAt) {
    CollectStatus s;
    s.collectId = std::move(collectId);
    s.accountId = GroupMailbox::currentAccount();
    s.sessionId = GroupMailbox::currentSession();
    s.state = state;
    s.count = count;
    s.characters = characters;
    s.reason = reason;
    s.startedAt = startedAt;
    s.updatedAt = GroupMailbox::now();
    return s;
}

void CollectStatus::write(const CollectStatus& status) { GroupMailbox::writeJSON(status, fileName); }

std::optional<CollectStatus> CollectStatus::current() {
    // The file can outlive its writer, so a status counts only while the broadcast is alive; the
    // account and session checks below turn away one left by another login.
    if (!GroupMailbox::broadcastAlive()) return std::nullopt;
    auto status = GroupMailbox::readJSON<CollectStatus>(fileName);
    if (!status || status->state == State::idle) return std::nullopt;
    if (status->accountId != GroupMailbox::currentAccount() || status->sessionId != GroupMailbox::currentSession())
        return std::nullopt;
    return status;
}

std::string_view CollectStatus::rawValue(State state) {
    switch (state) {
        case State::collecting: return "collecting";
        case State::stopped: return "stopped";
        case State::idle: return "idle";
    }
    return {};
}

std::string_view CollectStatus::rawValue(StopReason reason) {
    switch (reason) {
        case StopReason::user: return "user";
        case StopReason::still: return "still";
        case StopReason::timeLimit: return "timeLimit";
        case StopReason::full: return "full";
    }
    return {};
}

base::OrderedJson CollectStatus::toJson() const {
    base::OrderedJson o = base::OrderedJson::object();
    o["collectId"] = collectId;
    o["accountId"] = accountId;
    o["sessionId"] = sessionId;
    o["state"] = rawValue(state);
    o["count"] = count;
    o["characters"] = characters;
    if (reason) o["reason"] = rawValue(*reason);
    o["startedAt"] = startedAt;
    o["updatedAt"] = updatedAt;
    return o;
}

base::Result<CollectStatus, base::JsonError> CollectStatus::fromJson(const base::Json& json) {
    using base::JsonError;
    auto r = TAVIK_TRY(base::JsonObjectReader::of(json));
    CollectStatus s;
    s.collectId = TAVIK_TRY(r.get_string("collectId"));
    s.accountId = TAVIK_TRY(r.get_string("accountId"));
    s.sessionId = TAVIK_TRY(r.get_string("sessionId"));
    const auto state = TAVIK_TRY(r.get_string("state"));
    bool known = false;
    // Goes through rawValue so that the spellings stand in one place. A new State must be added to
    // this list, or files that carry it will be rejected.
    for (auto v : {State::collecting, State::stopped, State::idle})
        if (rawValue(v) == state) s.state = v, known = true;
    if (!known) return base::failure(JsonError{JsonError::Kind::wrong_type, JsonError::npos, r.path_of("state"), "a state", "string"});
    s.count = TAVIK_TRY(r.get_int64("count"));
    s.characters = TAVIK_TRY(r.get_int64("characters"));
    if (auto raw = TAVIK_TRY(r.nullable_string("reason"))) {
        for (auto v : {StopReason::user, StopReason::still, StopReason::timeLimit, StopReason::full})
            if (rawValue(v) == *raw) s.reason = v;
        // `reason` starts out empty and so shows by itself whether a name matched; `state` has a
        // default and needs the separate flag.
        if (!s.reason) return base::failure(JsonError{JsonError::Kind::wrong_type, JsonError::npos, r.path_of("reason"), "a reason", "string"});
    }
    s.startedAt = TAVIK_TRY(r.get_double("startedAt"));
    s.updatedAt = TAVIK_TRY(r.get_double("updatedAt"));
    return s;
}

}  // namespace tavik::platform
