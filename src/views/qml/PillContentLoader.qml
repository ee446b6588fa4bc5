import QtQuick
import Quillory.Views

// The loader of the pill's content for its state (FloatingPillView). The contents are components
// of their own, which do not reach the view's ids (Qt 6.4's Loader does not make components bound
// to them): they read what they show from this loader, their parent while loaded.
Loader {
    property FloatingPillViewModel viewModel: null
    property int dotIndex: 0
}
