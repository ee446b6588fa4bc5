#pragma once

namespace quillory {

// Receives the pill's clicks and its context menu's commands; the application class
// implements it. The pill's controller holds it weakly and calls it on the main thread.
class FloatingPillWindowDelegate {
public:
    virtual ~FloatingPillWindowDelegate() = default;

    virtual void floatingPillDidStartRecording() = 0;
    virtual void floatingPillDidStopRecording() = 0;
    virtual void floatingPillDidCancelRecording() = 0;
    virtual void floatingPillDidRequestShowHistory() = 0;
    virtual void floatingPillDidRequestPasteLastTranscription() = 0;
    virtual void floatingPillDidRequestSettings() = 0;
    virtual void floatingPillDidRequestQuit() = 0;
};

} // namespace quillory
