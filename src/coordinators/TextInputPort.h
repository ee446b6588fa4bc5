#pragma once

#include "common/QuilloryError.h"

#include <QObject>
#include <QString>

namespace quillory {

// What the recording coordinator uses of text delivery into the focused application.
// The signals are emitted on the main thread.
class TextInputPort : public QObject {
    Q_OBJECT
public:
    enum class InputMethod { Clipboard, KeyboardEvents };

    using QObject::QObject;

    // Why a delivery kept (part of) its text back, as the reason of the QuilloryError::inputFailed
    // it reports: another program kept the keyboard, a shortcut of ours stayed held, the user
    // kept a modifier down, a modifier pressed (or the layout switched) just as a key went out,
    // the focus left the window the text was meant for, a key could not be made at all, the user
    // typed meanwhile, the window did not read what it was sent, or the delivery was stopped. The
    // text stays in the history, and on the clipboard with that method.
    static QString keyboardHeldReason() {
        return QStringLiteral("キーボードが他のアプリケーションに占有されています");
    }
    static QString shortcutHeldReason() {
        return QStringLiteral("ショートカットのキーが押されたままです");
    }
    static QString modifierHeldReason() { return QStringLiteral("修飾キーが押されたままです"); }
    static QString disturbedReason() {
        return QStringLiteral("入力中に修飾キー、キーボード配列またはロックが変わりました");
    }
    static QString focusMovedReason() {
        return QStringLiteral("入力先のウィンドウからフォーカスが移りました");
    }
    static QString keysMissingReason() { return QStringLiteral("送信できないキーがありました"); }
    // The delivery was stopped before all of it went out (stopDelivery()).
    static QString stoppedReason() { return QStringLiteral("入力を途中で中止しました"); }
    static QString userTypedReason() {
        return QStringLiteral("入力中にキーボードからキーが押されました");
    }
    static QString targetBehindReason() {
        return QStringLiteral("入力先のウィンドウが送ったキーを読み取りません");
    }

    [[nodiscard]] virtual InputMethod inputMethod() const = 0;
    [[nodiscard]] virtual bool isStreaming() const = 0;
    [[nodiscard]] virtual bool isLLMStreaming() const = 0;
    virtual void resetStreamingState() = 0;
    virtual void startInlineStreaming() = 0;
    virtual void updateStreamingText(const QString& text) = 0;
    virtual void cancelInlineStreaming() = 0;
    virtual void finishInlineStreaming(const QString& text) = 0;
    virtual void startLLMStreaming(const QString& baseText) = 0;
    virtual void updateLLMStreamingText(const QString& text) = 0;
    virtual void finishLLMStreaming(const QString& text) = 0;
    virtual void cancelLLMStreaming() = 0;
    virtual void inputText(const QString& text) = 0;
    // Stops every delivery handed over so far, wherever it stands: waiting for the keyboard,
    // between two keys, or before its paste. Each still reports, once: failed with
    // stoppedReason() when some of it was kept back, completed when all of it had gone out
    // already. No key of it follows its report. What is handed over afterwards is delivered as
    // usual, after the stopped deliveries have ended.
    virtual void stopDelivery() = 0;

signals:
    void inputCompleted();
    void inputFailed(const QuilloryError& error);
    // Keys went out for the delivery under way (typing a long text takes a while).
    void inputProgressed();
};

} // namespace quillory
