#pragma once

#include <QPlainTextEdit>

class IconButton;

// The edit screen's command field: a plain multi-line text area with the AI generator's sparkle
// button in its top right corner. The text keeps clear of the button, so the end of a long first
// line is never hidden under it.
class CommandArea : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit CommandArea(QWidget* parent = nullptr);

    IconButton* aiButton() const { return aiButton_; }

    // Replaces the whole text as one step of the field's undo history, so Ctrl+Z brings back what
    // was there (setPlainText would clear that history).
    void replaceText(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeButton();

    IconButton* aiButton_ = nullptr;
};
