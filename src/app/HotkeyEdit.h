#pragma once
// The hotkey-entry control: shows a hotkey word by name ("Ctrl+Shift+F5", "None") and takes the
// next key pressed in it, with its modifiers, as the new word (HotkeyFromKeyPress decides).
#include <QLineEdit>

class HotkeyEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit HotkeyEdit(QWidget* parent = nullptr);

    int word() const { return word_; }
    void setWord(int word);

signals:
    void wordChanged(int word);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    // True when the press was taken (set or cleared the word, or ignored a modifier).
    bool takeKey(QKeyEvent* e);
    int word_ = 0;
};
