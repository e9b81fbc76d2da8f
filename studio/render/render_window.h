// SPDX-License-Identifier: MIT
// The host's render window: the window a render call hands the module, which answers the
// sub-frame stage's progress report and abort query (host/filter.h names both messages).
#pragma once

#include <functional>

#include "host/filter.h"
#include "platform/win32.h"

namespace studio {

class RenderWindow {
public:
    using Progress = std::function<void(int subframe, int count)>;
    using ShouldStop = std::function<bool()>;

    RenderWindow();
    ~RenderWindow();
    RenderWindow(const RenderWindow&) = delete;
    RenderWindow& operator=(const RenderWindow&) = delete;

    HWND Handle() const { return window_; }
    void OnProgress(Progress progress) { progress_ = std::move(progress); }
    // Asked at every abort query: true sets the module's abort flag.
    void OnAbortQuery(ShouldStop stop) { stop_ = std::move(stop); }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND window_ = nullptr;
    Progress progress_;
    ShouldStop stop_;
};

}  // namespace studio
