#include "os/accessibility/fake_accessibility.h"

#include "base/unicode.h"

#include <algorithm>

namespace tavik::os::accessibility {

namespace {

class FakeElement final : public ElementRef {
public:
    explicit FakeElement(pid_t pid) : pid(pid) {}
    pid_t pid;
};

std::u32string slice(const std::u32string& text, TextRange range) {
    auto at = static_cast<std::size_t>(std::max<std::int64_t>(0, range.location));
    if (at > text.size()) return {};
    return text.substr(at, static_cast<std::size_t>(std::max<std::int64_t>(0, range.length)));
}

}  // namespace

bool FakeAccessibility::trusted() {
    calls_.emplace_back("trusted");
    return trusted_;
}

bool FakeAccessibility::enableAccessibility() {
    calls_.emplace_back("enableAccessibility");
    ++enableCalls_;
    enabled_ = true;
    return true;
}

std::optional<Element> FakeAccessibility::focusedElement(pid_t pid) {
    calls_.push_back("focusedElement " + std::to_string(pid));
    auto it = fields_.find(pid);
    if (it == fields_.end() || (it->second.hidden && !enabled_)) return std::nullopt;
    return std::make_shared<FakeElement>(pid);
}

FakeAccessibility::Entry* FakeAccessibility::entry(const Element& element) {
    auto* fake = dynamic_cast<const FakeElement*>(element.get());
    if (!fake) return nullptr;
    auto it = fields_.find(fake->pid);
    return it == fields_.end() ? nullptr : &it->second;
}

bool FakeAccessibility::isSecure(const Element& element) {
    calls_.emplace_back("isSecure");
    auto* e = entry(element);
    return e && e->field.secure;
}

bool FakeAccessibility::isEditable(const Element& element) {
    calls_.emplace_back("isEditable");
    auto* e = entry(element);
    return e && e->field.editable;
}

std::optional<TextRange> FakeAccessibility::selectedRange(const Element& element) {
    calls_.emplace_back("selectedRange");
    auto* e = entry(element);
    if (!e) return std::nullopt;
    return e->field.selection;
}

std::optional<std::string> FakeAccessibility::text(const Element& element, TextRange range) {
    calls_.emplace_back("text");
    auto* e = entry(element);
    if (!e || e->field.unreadable || e->field.secure) return std::nullopt;
    return base::encode_utf8(slice(base::decode_lossy(e->field.text), range));
}

bool FakeAccessibility::replace(const Element& element, std::optional<TextRange> range, const std::string& text) {
    calls_.emplace_back("replace");
    auto* e = entry(element);
    if (!e || e->field.write == Field::Write::fails) return false;
    if (e->field.write == Field::Write::ignored) return true;
    std::u32string all = base::decode_lossy(e->field.text);
    TextRange r = range.value_or(e->field.selection.value_or(TextRange{static_cast<std::int64_t>(all.size()), 0}));
    auto at = std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(0, r.location)), all.size());
    all.erase(at, static_cast<std::size_t>(std::max<std::int64_t>(0, r.length)));
    std::u32string written = base::decode_lossy(text);
    if (e->field.write == Field::Write::partial)
        written.resize(std::min<std::size_t>(written.size(), static_cast<std::size_t>(std::max<std::int64_t>(0, e->field.keeps))));
    all.insert(at, written);
    e->field.text = base::encode_utf8(all);
    if (e->field.selection) {
        std::int64_t caret = static_cast<std::int64_t>(at);
        if (e->field.caretAfterWrite == Field::CaretAfterWrite::end) caret = static_cast<std::int64_t>(all.size());
        if (e->field.caretAfterWrite == Field::CaretAfterWrite::after) caret += static_cast<std::int64_t>(written.size());
        e->field.selection = TextRange{caret, 0};
    }
    return true;
}

std::int64_t FakeAccessibility::length(const Element&, const std::string& text) {
    return static_cast<std::int64_t>(base::decode_lossy(text).size());
}

std::optional<std::int64_t> FakeAccessibility::characterCount(const Element& element) {
    calls_.emplace_back("characterCount");
    auto* e = entry(element);
    if (!e || e->field.unreadable) return std::nullopt;
    return static_cast<std::int64_t>(base::decode_lossy(e->field.text).size());
}

bool FakeAccessibility::setCaret(const Element& element, std::int64_t offset) {
    calls_.push_back("setCaret " + std::to_string(offset));
    auto* e = entry(element);
    if (!e) return false;
    e->field.caret = offset;
    if (e->field.selection) e->field.selection = TextRange{offset, 0};
    return true;
}

bool FakeAccessibility::reduceMotion() {
    return reduceMotion_;
}

void FakeAccessibility::setFocused(pid_t pid, Field field, bool hiddenUntilEnabled) {
    fields_[pid] = Entry{std::move(field), hiddenUntilEnabled};
}

void FakeAccessibility::clearFocused(pid_t pid) {
    fields_.erase(pid);
}

const FakeAccessibility::Field* FakeAccessibility::field(pid_t pid) const {
    auto it = fields_.find(pid);
    return it == fields_.end() ? nullptr : &it->second.field;
}

}  // namespace tavik::os::accessibility
