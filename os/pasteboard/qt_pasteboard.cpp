/*
 * Puts a dictation on the X11 clipboard or PRIMARY through Qt and tells the caller when its text
 * is first requested. A write builds a data object carrying the handler, remembers it, and hands
 * it to QClipboard, which owns it from then on. The remembered pointer later answers whether the
 * selection still holds that write. A restore forgets the pointer and installs plain data instead.
 * Both selections run through the same helpers and differ in the mode passed and the pointer kept.
 */
#include "os/pasteboard/qt_pasteboard.h"

#include "os/dispatch/executor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

namespace tavik::os::pasteboard {

// A QPointer turns null by itself when its object is deleted, so a write that Qt has replaced and
// freed reads as no longer ours instead of leaving a dangling pointer.
struct QtPasteboard::State {
    // What the last writeText and writePrimary installed; Qt deletes them when replaced.
    QPointer<QMimeData> ours;
    QPointer<QMimeData> oursPrimary;
};

namespace {

// Our text on the clipboard. Qt asks it for data when a reader requests a target, so the first
// request for text is the sign that the paste reached its target.
class DictationMimeData final : public QMimeData {
public:
    explicit DictationMimeData(std::function<void()> served) : served_(std::move(served)) {}

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        // The prefix test also accepts names with a parameter, such as "text/plain;charset=utf-8".
        // The exchange below empties served_, so later requests get the data without posting the
        // handler again.
        if (served_ && mimeType.startsWith(QLatin1String("text/plain"))) {
            // Not from inside Qt's selection handling: the handler may change the clipboard.
            dispatch::main_executor().post(std::exchange(served_, nullptr));
        }
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    // Mutable because Qt declares retrieveData const, yet the first request has to use the handler
    // up.
    mutable std::function<void()> served_;
};

Contents saveFrom(QClipboard::Mode mode) {
    Contents saved;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode);
    if (!data) return saved;
    for (const QString& format : data->formats()) {
        std::string name = format.toStdString();
        // Checked before the data is fetched, so the owner is not asked to produce a format that
        // would be thrown away.
        if (!savedFormat(name)) continue;
        QByteArray bytes = data->data(format);
        // Qt answers an empty array when the owner did not deliver: such a format is left out.
        if (bytes.isEmpty()) continue;
        saved.formats.emplace_back(std::move(name), bytes.toStdString());
    }
    return saved;
}

// The returned object has no owner yet; the caller must pass it to setMimeData, which takes it
// over.
QMimeData* dictation(const std::string& text, std::function<void()> served) {
    auto* data = new DictationMimeData(std::move(served));
    data->setText(QString::fromStdString(text));
    data->setData(QString::fromLatin1(kTransientType.data(), static_cast<int>(kTransientType.size())), QByteArray());
    data->setData(QString::fromLatin1(kPasswordManagerHint.data(), static_cast<int>(kPasswordManagerHint.size())),
                  QByteArrayLiteral("secret"));
    return data;
}

bool holds(QClipboard::Mode mode, const QPointer<QMimeData>& ours) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const bool owns = mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
    // Owning the selection is not enough: another copy made inside this process would also leave
    // Qt as the owner. Comparing the objects tells that copy from our own write.
    return ours && owns && clipboard->mimeData(mode) == ours.data();
}

void restoreTo(QClipboard::Mode mode, const Contents& contents) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (contents.empty()) {
        clipboard->clear(mode);
        return;
    }
    auto* data = new QMimeData();
    for (const auto& [format, bytes] : contents.formats) {
        data->setData(QString::fromStdString(format), QByteArray::fromStdString(bytes));
    }
    clipboard->setMimeData(data, mode);
}

}  // namespace

QtPasteboard::QtPasteboard() : state_(std::make_shared<State>()) {}

QtPasteboard::~QtPasteboard() = default;

Contents QtPasteboard::save() { return saveFrom(QClipboard::Clipboard); }

void QtPasteboard::writeText(const std::string& text, std::function<void()> served) {
    auto* data = dictation(text, std::move(served));
    state_->ours = data;
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

bool QtPasteboard::unchanged() { return holds(QClipboard::Clipboard, state_->ours); }

void QtPasteboard::restore(const Contents& contents) {
    // Forgotten first, so unchanged() is false from here on even though this process owns the
    // clipboard again with the restored data.
    state_->ours = nullptr;
    restoreTo(QClipboard::Clipboard, contents);
}

Contents QtPasteboard::savePrimary() { return saveFrom(QClipboard::Selection); }

void QtPasteboard::writePrimary(const std::string& text, std::function<void()> served) {
    auto* data = dictation(text, std::move(served));
    state_->oursPrimary = data;
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Selection);
}

bool QtPasteboard::primaryUnchanged() { return holds(QClipboard::Selection, state_->oursPrimary); }

void QtPasteboard::restorePrimary(const Contents& contents) {
    state_->oursPrimary = nullptr;
    restoreTo(QClipboard::Selection, contents);
}

}  // namespace tavik::os::pasteboard
