// A URL opener that records the addresses it was asked to open (only those that pass the https
// check reach it).
#pragma once

#include "app/shell/url_opener.h"

#include <string>
#include <vector>

namespace tavik::app {

class FakeUrlOpener final : public UrlOpener {
public:
    const std::vector<std::string>& opened() const { return opened_; }
    // What a successful-looking open answers (true unless set).
    void setResult(bool ok) { result_ = ok; }

protected:
    bool openChecked(const std::string& url) override {
        opened_.push_back(url);
        return result_;
    }

private:
    std::vector<std::string> opened_;
    bool result_ = true;
};

}  // namespace tavik::app
