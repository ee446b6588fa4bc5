pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Quillory.Views

// The microphone row: a device field that opens the list of inputs, a test button and a refresh
// button. The chosen device is reported through `selectedDeviceIdEdited`; the test measures the
// device the row shows.
//
//   MicrophoneSelectorRow {
//       microphone: services.microphone
//       selectedDeviceId: page.settings.microphoneId
//       onSelectedDeviceIdEdited: (id) => page.write("microphoneId", id)
//   }
//   AudioLevelIndicator { visible: services.microphone.isTesting; level: services.microphone.testAudioLevel }
//
// `microphone` is the pages' MicrophoneViewModel: its devices ([{ id, name, isDefault }]), its
// test state, and the refresh and the test the buttons start.
SettingsRowWithIcon {
    id: row

    property MicrophoneViewModel microphone: null
    property string selectedDeviceId
    readonly property var devices: microphone ? microphone.availableDevices : []
    readonly property bool isTesting: microphone ? microphone.isTesting : false
    readonly property alias isDropdownOpen: selectState.isDropdownOpen
    readonly property alias isHovered: selectState.isHovered

    signal selectedDeviceIdEdited(string deviceId)

    icon: "mic.fill"
    iconColor: SettingsColors.primary
    title: "マイク"

    Row {
        spacing: 8

        SelectBoxState {
            id: selectState

            onPicked: (value) => row.selectedDeviceIdEdited(value)
        }

        SelectBoxField {
            id: field

            objectName: "deviceField"
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 260
            selectState: selectState

            Text {
                objectName: "deviceFieldText"
                width: parent.width
                text: MicrophoneDeviceText.fieldText(row.devices, row.selectedDeviceId)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Appearance.labelColor
                font.family: Fonts.family
                font.pixelSize: 14
            }
        }

        SelectBoxPopup {
            objectName: "devicePopup"
            parent: field
            selectState: selectState
            minimumWidth: 260
            maximumHeight: 300

            model: row.devices

            SelectBoxRow {
                id: deviceRow

                required property var modelData
                required property int index

                objectName: "device_" + index
                isSelected: modelData.id === row.selectedDeviceId
                onClicked: selectState.rowClicked(modelData.id)

                Text {
                    objectName: "deviceLabel"
                    text: MicrophoneDeviceText.rowLabel(deviceRow.modelData)
                    textFormat: Text.PlainText
                    color: Appearance.labelColor
                    font.family: Fonts.family
                    font.pixelSize: 14
                }
            }
        }

        AbstractButton {
            id: testButton

            readonly property color accent: row.isTesting ? Appearance.systemRed : SettingsColors.primary

            objectName: "testButton"
            anchors.verticalCenter: parent.verticalCenter
            focusPolicy: Qt.NoFocus
            leftPadding: 12
            rightPadding: 12
            topPadding: 7
            bottomPadding: 7
            implicitWidth: Math.max(70, implicitContentWidth + leftPadding + rightPadding)
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            onClicked: {
                if (!row.microphone)
                    return
                if (row.microphone.isTesting)
                    row.microphone.stopTest()
                else
                    row.microphone.startTest(row.selectedDeviceId)
            }

            // As wide as the wider of "テスト" and "停止", so that the field beside it stays put
            // when a test starts or stops.
            // Made at once, not deferred: its two labels are named to size it.
            contentItem: Item { // qmllint disable deferred-property-id
                implicitWidth: Math.max(testLabel.implicitWidth, otherLabel.implicitWidth)
                implicitHeight: testLabel.implicitHeight

                Row {
                    id: otherLabel

                    visible: false
                    spacing: testLabel.spacing

                    Icon {
                        name: row.isTesting ? "speaker.wave.2.fill" : "stop.fill"
                        size: 12
                    }
                    Text {
                        text: row.isTesting ? "テスト" : "停止"
                        textFormat: Text.PlainText
                        font.family: Fonts.family
                        font.pixelSize: 13
                    }
                }

                Row {
                    id: testLabel

                    anchors.centerIn: parent
                    spacing: 4

                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: row.isTesting ? "stop.fill" : "speaker.wave.2.fill"
                        size: 12
                        color: testButton.accent
                    }
                    Text {
                        objectName: "testText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.isTesting ? "停止" : "テスト"
                        textFormat: Text.PlainText
                        color: testButton.accent
                        font.family: Fonts.family
                        font.pixelSize: 13
                    }
                }
            }

            background: Rectangle {
                radius: 8
                color: SettingsControlColors.withAlpha(testButton.accent, 0.08)
                border.width: 1
                border.color: SettingsControlColors.withAlpha(testButton.accent, 0.2)
            }
        }

        AbstractButton {
            id: refreshButton

            objectName: "refreshButton"
            anchors.verticalCenter: parent.verticalCenter
            focusPolicy: Qt.NoFocus
            hoverEnabled: true
            padding: 0
            implicitWidth: implicitContentWidth
            implicitHeight: implicitContentHeight
            onClicked: {
                if (row.microphone)
                    row.microphone.refreshDevices()
            }

            ToolTip.visible: hovered
            ToolTip.delay: 800
            ToolTip.text: "マイク一覧を更新"

            contentItem: Icon {
                name: "arrow.clockwise"
                size: 13
                color: Appearance.secondaryLabelColor
            }
        }
    }
}
