// The chrome every history sheet shares: a window-modal dialog over the main window, 540 wide,
// a bold title, a column of content that scrolls past 460, and a row of buttons at the trailing
// edge, on the surface colour. CopyBlockView is the titled, selectable text with its "复制".
#pragma once

#include "app/pages/history/sheets/copy_block.h"

#include <QDialog>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tavik::app {

class SheetFrame : public QDialog {
public:
    static constexpr int kWidth = 540;
    static constexpr int kMargin = 24;
    static constexpr int kMaxScrollHeight = 460;

    SheetFrame(const QString& title, QWidget* parent = nullptr);

    // The content column (14 apart) and the button row (10 apart, after a stretch).
    QVBoxLayout* content() const { return content_; }
    QHBoxLayout* buttons() const { return buttons_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QLabel* titleLabel() const { return title_; }
    // Removes every content widget and button (a sheet rebuilding for its next step).
    void clearContent();
    void clearButtons();
    // Sizes the scroll area to its content, at most 460; call after the content changed.
    void fitContent();
    // Runs once when the sheet closed, however it closed.
    void onClosed(std::function<void()> closed);

protected:
    void done(int result) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
    std::function<void()> closed_;
};

class CopyBlockView : public QWidget {
public:
    // nullptr: the process's Qt clipboard.
    CopyBlockView(CopyBlock block, os::pasteboard::Pasteboard* pasteboard = nullptr, QWidget* parent = nullptr);
    QLabel* textLabel() const { return text_; }
    void copy();

private:
    CopyBlock block_;
    os::pasteboard::Pasteboard* pasteboard_;
    QLabel* text_ = nullptr;
};

// The process's clipboard as the sheets use it.
os::pasteboard::Pasteboard& sheetPasteboard();

}  // namespace tavik::app
