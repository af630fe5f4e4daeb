// The main window's page area picks its content here: one builder per page, added by the app's
// assembly (each page's own library offers its builder). A page without a builder shows a bare
// scaffold with its title.
#pragma once

#include "app/window/main_page.h"

#include <array>
#include <functional>
#include <utility>

class QWidget;

namespace tavik::app {

class AppModelInterface;
class HistoryUsageStoreInterface;

// What a page gets when it is built. The references outlive every page widget.
struct PageContext {
    AppModelInterface& model;
    HistoryUsageStoreInterface& usage;
    std::function<void(MainPage)> open;  // switches the main window to another page
};

// Builds a fresh page widget (no parent; the page area takes it). Called on the main thread on
// every switch to the page, so a page gets fresh private state each time.
using PageBuilder = std::function<QWidget*(const PageContext&)>;

class PageTable {
public:
    void add(MainPage page, PageBuilder builder) { builders_[page] = std::move(builder); }
    // None when the page has no builder.
    const PageBuilder* builder(MainPage page) const { return builders_[page] ? &builders_[page] : nullptr; }

private:
    std::array<PageBuilder, MainPage::allCases.size()> builders_;
};

}  // namespace tavik::app
