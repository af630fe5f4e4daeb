// Text fields: the search field (with its clear button) and the plain input field.
#pragma once

#include "app/kit/appearance.h"

#include <QWidget>

#include <functional>

class QLineEdit;

namespace tavik::app::kit {

class PlainIconButton;

class SearchField : public QWidget {
    Q_OBJECT

public:
    SearchField(const QString& prompt, double width, QWidget* parent = nullptr);
    QString text() const;
    void setText(const QString& text);
    QLineEdit* lineEdit() const { return edit_; }
    QWidget* clearButton() const;
    // Called with the new text on every change, typed or cleared.
    std::function<void(const QString&)> onTextChanged;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* edit_;
    PlainIconButton* clear_;
};

class InputField : public QWidget {
    Q_OBJECT

public:
    InputField(const QString& prompt, std::function<void(const QString&)> onSubmit, QWidget* parent = nullptr);
    QString text() const;
    void setText(const QString& text);
    QLineEdit* lineEdit() const { return edit_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* edit_;
    std::function<void(const QString&)> onSubmit_;
};

}  // namespace tavik::app::kit
