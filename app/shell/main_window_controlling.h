// What the shell and the pages need of the main window's controller: the page it shows and a way
// to bring it up. The window's own controller implements it; app/testing's FakeMainWindow stands
// in for it. Main thread only.
#pragma once

#include "app/window/main_page.h"
#include "os/observe/published.h"

#include <optional>

namespace tavik::app {

class MainWindowControlling {
public:
    MainWindowControlling() = default;
    virtual ~MainWindowControlling() = default;
    MainWindowControlling(const MainWindowControlling&) = delete;
    MainWindowControlling& operator=(const MainWindowControlling&) = delete;

    // The page the window shows; settable at any time, also before the window exists. Setting it
    // opens nothing.
    os::observe::Published<MainPage>& page() { return page_; }
    const os::observe::Published<MainPage>& page() const { return page_; }

    // Switches to `page` when given (none keeps the page), creates the window on first use and
    // brings it to the front.
    virtual void show(std::optional<MainPage> page) = 0;

protected:
    os::observe::Published<MainPage> page_{MainPage::home};
};

}  // namespace tavik::app
