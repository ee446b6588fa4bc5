import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// The multi-line editor of the instruction text in 13-point monospaced type, 180 to 240 high
// inside a rounded frame, with the example lines as a placeholder while it is empty. `text` is
// shown; what the user types is reported through `textEdited`.
Rectangle {
    id: editor

    property string text
    // The page's limit: the editor takes some multiple of it and then refuses more.
    property int characterLimit: 2000

    signal textEdited(string text)

    readonly property alias textArea: area

    implicitHeight: Math.max(180, Math.min(240, area.implicitHeight)) + 16
    height: implicitHeight
    radius: 8
    color: Appearance.controlBackgroundColor
    border.width: 1
    border.color: Appearance.separatorColor

    // Scrolls only when the text is taller than the editor: otherwise the mouse wheel goes on to
    // the page around it.
    Flickable {
        id: scroll

        objectName: "editorScroll"
        anchors.fill: parent
        anchors.margins: 8
        clip: true
        contentWidth: width
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height

        ScrollBar.vertical: ScrollBar {
            policy: scroll.contentHeight > scroll.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        }

        TextArea.flickable: TextArea {
            id: area

            objectName: "editorArea"
            text: editor.text
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            // The text starts where the placeholder's first line does.
            padding: 8
            color: Appearance.labelColor
            selectionColor: SettingsColors.primary
            selectedTextColor: "white"
            font.family: Fonts.monospaceFamily
            font.pixelSize: 13
            background: null
            onTextChanged: {
                if (text !== editor.text)
                    editor.textEdited(text)
            }
        }
    }

    TextInputLimit {
        target: area
        characterLimit: editor.characterLimit
    }

    // Takes no clicks, so a click on it lands in the editor.
    Column {
        objectName: "placeholder"
        x: 16
        y: 16
        visible: editor.text.length === 0
        opacity: 0.6

        Repeater {
            model: ["例：", "- 「えーと」「あの」などのフィラーを削除する", "- 句読点を適切に入れる"]

            Text {
                required property string modelData

                text: modelData
                textFormat: Text.PlainText
                color: Appearance.secondaryLabelColor
                font.family: Fonts.monospaceFamily
                font.pixelSize: 13
            }
        }
    }
}
