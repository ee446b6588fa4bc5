#pragma once

#include "common/Scheduler.h"
#include "views/FloatingPillState.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quillory {

// Everything the floating pill draws, and its small timed behaviours: a blocked message that
// gives way to the state it covered, the delayed clearing of the streaming text, and a cool-down
// after a drag during which clicks are ignored. Main thread only.
class FloatingPillViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The pill's model is made by its window controller")
    // The state, as QML reads it: the case name and the payloads.
    Q_PROPERTY(QString stateName READ stateName NOTIFY stateChanged)
    Q_PROPERTY(double loadingProgress READ loadingProgress NOTIFY stateChanged)
    Q_PROPERTY(QString loadingStatus READ loadingStatus NOTIFY stateChanged)
    Q_PROPERTY(QString blockedReason READ blockedReason NOTIFY stateChanged)
    Q_PROPERTY(QString recognizedText READ recognizedText WRITE setRecognizedText NOTIFY
                   recognizedTextChanged)
    Q_PROPERTY(float audioLevel READ audioLevel WRITE setAudioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(bool isHovering READ isHovering WRITE setHovering NOTIFY isHoveringChanged)
    Q_PROPERTY(bool demoMode READ demoMode WRITE setDemoMode NOTIFY demoModeChanged)
    Q_PROPERTY(QList<float> audioLevelHistory READ audioLevelHistory WRITE setAudioLevelHistory
                   NOTIFY audioLevelHistoryChanged)
    Q_PROPERTY(QString streamingText READ streamingText NOTIFY streamingTextChanged)
    Q_PROPERTY(bool isShowingStreamingText READ isShowingStreamingText NOTIFY
                   isShowingStreamingTextChanged)

public:
    static constexpr int levelHistoryLength = 8;
    // How long after endStreamingText the card is cleared, in seconds.
    static constexpr double streamingTextClearDelay = 0.5;

    explicit FloatingPillViewModel(QObject* parent = nullptr);
    ~FloatingPillViewModel() override;

    const FloatingPillState& state() const { return state_; }
    void setState(const FloatingPillState& state);
    QString stateName() const { return state_.name(); }
    double loadingProgress() const { return state_.progress(); }
    QString loadingStatus() const { return state_.status(); }
    QString blockedReason() const { return state_.reason(); }

    const QString& recognizedText() const { return recognizedText_; }
    void setRecognizedText(const QString& text);
    float audioLevel() const { return audioLevel_; }
    void setAudioLevel(float level);
    bool isHovering() const { return isHovering_; }
    void setHovering(bool hovering);
    bool demoMode() const { return demoMode_; }
    void setDemoMode(bool on);
    const QList<float>& audioLevelHistory() const { return audioLevelHistory_; }
    // Keeps the history at eight entries: a longer list keeps its newest eight, a shorter one is
    // preceded by zeros.
    void setAudioLevelHistory(const QList<float>& history);
    static QList<float> flatHistory() { return QList<float>(levelHistoryLength, 0.0f); }
    const QString& streamingText() const { return streamingText_; }
    bool isShowingStreamingText() const { return isShowingStreamingText_; }
    bool isDragCooldown() const { return isDragCooldown_; }

    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE void cancelRecording();
    // A click on the pill: starts from idle, stops a recording, ignored otherwise and during the
    // drag cool-down.
    Q_INVOKABLE void handleTap();
    // The pointer entered or left the pill: sets isHovering, then tells onHoverChanged.
    Q_INVOKABLE void hoverChanged(bool hovering);

    void showBlockedMessage(const QString& reason, double duration);
    void updateAudioLevel(float level);
    void startStreamingText();
    void updateStreamingText(const QString& text);
    void endStreamingText();
    void startDragCooldown(double duration);

    std::function<void()> onStartRecording;
    std::function<void()> onStopRecording;
    std::function<void()> onCancelRecording;
    std::function<void(bool)> onHoverChanged;

signals:
    void stateChanged();
    void recognizedTextChanged();
    void audioLevelChanged();
    void isHoveringChanged();
    void demoModeChanged();
    void audioLevelHistoryChanged();
    void streamingTextChanged();
    void isShowingStreamingTextChanged();

private:
    void setStreamingText(const QString& text);
    void setShowingStreamingText(bool showing);

    FloatingPillState state_;
    QString recognizedText_;
    float audioLevel_ = 0;
    bool isHovering_ = false;
    bool demoMode_ = false;
    QList<float> audioLevelHistory_ = flatHistory();
    QString streamingText_;
    bool isShowingStreamingText_ = false;

    TimerHandle blockedTimer_;
    FloatingPillState stateBeforeBlocked_;
    bool isDragCooldown_ = false;
    TimerHandle dragCooldownTimer_;
};

} // namespace quillory
