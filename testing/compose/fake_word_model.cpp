/*
 * Keeps a language model and a text converter wholly in memory, answered from tables. A word's id
 * is its index in one vector that is sorted at construction and never reordered afterwards, so ids
 * stay valid for the model's life. follow() turns texts into ids and fills follower lists
 * ascending by id; bigram() relies on that order for its binary search and falls back to backoff
 * plus unigram cost for an unlisted pair. The converter logs each call before looking anything up,
 * so calls for unknown configurations are recorded too.
 */
#include "testing/compose/fake_word_model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tavik::testing {

FakeWordModel::FakeWordModel(std::vector<Word> words) {
    std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.text < b.text; });
    // Pushed after the sort, so these two hold ids 0 and 1 whatever words are given.
    words_.push_back(Word{"", 0, 0});
    words_.push_back(Word{"\x01", 0, 0});
    for (auto& w : words) words_.push_back(std::move(w));
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = core::kFirstWordId; i < words_.size(); ++i) ids.push_back(i);
    // Cheapest words come first. Equal costs stay in id order, which makes the cut to 48
    // repeatable.
    std::stable_sort(ids.begin(), ids.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return words_[a].unigram < words_[b].unigram; });
    if (ids.size() > 48) ids.resize(48);
    top_ = std::move(ids);
}

std::uint32_t FakeWordModel::id(std::string_view text) const {
    auto found = core::find_word(*this, text);
    if (!found) {
        std::fprintf(stderr, "FakeWordModel: no word %.*s\n", static_cast<int>(text.size()), text.data());
        std::abort();
    }
    return *found;
}

void FakeWordModel::follow(std::string_view prev, std::string_view next, std::uint16_t cost) {
    follow_id(id(prev), id(next), cost);
}

void FakeWordModel::follow_id(std::uint32_t prev, std::uint32_t next, std::uint16_t cost) {
    auto& list = followers_[prev];
    // Inserting at the lower bound keeps the list sorted and free of duplicates: adding ids 7, 3
    // and 7 again leaves 3, 7, with the last cost given for 7.
    auto at = std::lower_bound(list.begin(), list.end(), next, [](const Follower& f, std::uint32_t v) { return f.id < v; });
    if (at != list.end() && at->id == next)
        at->cost = cost;
    else
        list.insert(at, Follower{next, cost});
}

std::vector<core::WordModel::Follower> FakeWordModel::followers(std::uint32_t id) const {
    auto it = followers_.find(id);
    return it == followers_.end() ? std::vector<Follower>() : it->second;
}

float FakeWordModel::bigram(std::uint32_t prev, std::uint32_t next) const {
    if (auto it = followers_.find(prev); it != followers_.end()) {
        auto at = std::lower_bound(it->second.begin(), it->second.end(), next,
                                   [](const Follower& f, std::uint32_t v) { return f.id < v; });
        // Costs are in thousandths and negated, so a listed cost of 2500 scores -2.5, with no
        // backoff added.
        if (at != it->second.end() && at->id == next) return -static_cast<float>(at->cost) / 1000.0f;
    }
    // Two scores added, as the shadow model does, so both round alike.
    return -static_cast<float>(words_.at(prev).backoff) / 1000.0f - static_cast<float>(words_.at(next).unigram) / 1000.0f;
}

void ScriptedConverter::set(std::string config, std::string text, std::string converted) {
    exact_[std::move(config)][std::move(text)] = std::move(converted);
}

void ScriptedConverter::map_lines(std::string config, std::map<std::string, std::string> map) {
    lines_[std::move(config)] = std::move(map);
}

bool ScriptedConverter::has(std::string_view config) const {
    return exact_.find(config) != exact_.end() || lines_.find(config) != lines_.end();
}

std::string ScriptedConverter::convert(std::string_view config, std::string_view text) const {
    calls_.emplace_back(std::string(config), std::string(text));
    // A configuration with an exact table never reaches its line table, even when this text is not
    // found.
    if (auto it = exact_.find(config); it != exact_.end()) {
        auto hit = it->second.find(std::string(text));
        return hit == it->second.end() ? std::string() : hit->second;
    }
    auto it = lines_.find(config);
    if (it == lines_.end()) return {};
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        // A final newline yields one more, empty line: with a mapped to x, "a\n" becomes "x\n"
        // unless the empty line is mapped as well.
        const std::string line(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        auto hit = it->second.find(line);
        out += hit == it->second.end() ? line : hit->second;
        if (end == std::string_view::npos) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

}  // namespace tavik::testing
