#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace quillory::test {

// Every key press that reaches the widget it filters, with the text it typed and the modifiers it
// carried. `onPress` is called after each with how many there are so far.
class KeyPressRecorder : public QObject {
public:
    struct Press {
        QString text;
        Qt::KeyboardModifiers modifiers;
    };
    std::vector<Press> presses;
    std::function<void(int count)> onPress;

    // Presses that typed something (not a modifier key itself) with any of `modifiers` down.
    int typedWith(Qt::KeyboardModifiers modifiers) const {
        int count = 0;
        for (const Press& press : presses)
            count += !press.text.isEmpty() && (press.modifiers & modifiers) ? 1 : 0;
        return count;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            presses.push_back({key->text(), key->modifiers()});
            if (onPress)
                onPress(static_cast<int>(presses.size()));
        }
        return false;
    }
};

} // namespace quillory::test
