import QtQuick
import Quillory.Views

// Everything the user sees of the floating pill: the capsule at the bottom centre, the
// demonstration caption above it while a dictation runs in demo mode, and the streaming-text card
// above that. All it shows comes from the view model; clicks go back to it.
Item {
    id: root

    required property FloatingPillViewModel viewModel
    readonly property size minimizedSize: UISize.pillMinimized
    readonly property size expandedSize: UISize.pillExpanded

    readonly property string pillState: viewModel.stateName
    readonly property bool isExpanded: viewModel.isHovering || pillState !== "idle"
    readonly property bool shouldShowDemoLabel: viewModel.demoMode
                                                && (pillState === "recording" || pillState === "processing")
    readonly property bool shouldShowStreamingText: viewModel.isShowingStreamingText
                                                    && viewModel.streamingText.length > 0
    readonly property color pillBackgroundColor: PillMetrics.pillBackgroundColor(pillState, isExpanded)
    readonly property alias dotIndex: stepper.dotIndex
    readonly property alias dotStepper: stepper

    // Where the interactive parts are, in the view's coordinates (for the window's input shape).
    readonly property rect pillAreaRect: Qt.rect(stack.x + pillArea.x, stack.y + pillArea.y,
                                                 pillArea.width, pillArea.height)
    readonly property rect capsuleRect: Qt.rect(stack.x + pillArea.x + capsule.x,
                                                stack.y + pillArea.y + capsule.y,
                                                capsule.width, capsule.height)
    readonly property rect cardRect: card.visible ? Qt.rect(stack.x + card.x, stack.y + card.y,
                                                            card.width, card.height)
                                                  : Qt.rect(0, 0, 0, 0)
    readonly property rect captionRect: caption.visible ? Qt.rect(stack.x + caption.x, stack.y + caption.y,
                                                                  caption.width, caption.height)
                                                        : Qt.rect(0, 0, 0, 0)

    // A right click on the pill (the window controller shows its menu).
    signal contextMenuRequested()
    // The pill's background was dragged: the window follows the pointer.
    signal moveRequested()

    width: UISize.pillWithStreamingTextAndDemo.width
    height: UISize.pillWithStreamingTextAndDemo.height

    function startAnimations() {
        if (pillState !== "recording") {
            viewModel.audioLevel = 0
            viewModel.audioLevelHistory = [0, 0, 0, 0, 0, 0, 0, 0]
        }
        if (stepper.busy)
            stepper.start()
    }

    LoadingDotStepper {
        id: stepper
        busy: root.pillState === "processing" || root.pillState === "loading"
    }

    Connections {
        target: root.viewModel
        function onStateChanged() { root.startAnimations() }
    }

    Component.onCompleted: startAnimations()

    Column {
        id: stack

        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8

        // The streaming-text card.
        Item {
            id: card

            objectName: "streamingCard"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: opacity > 0
            opacity: root.shouldShowStreamingText ? 1 : 0
            width: Math.min(cardRow.implicitWidth + 28, UISize.pillWithStreamingText.width - 8)
            height: cardRow.implicitHeight + 24
            transform: Translate {
                y: root.shouldShowStreamingText ? 0 : card.height
                Behavior on y {
                    NumberAnimation {
                        duration: root.shouldShowStreamingText ? 300 : 0
                        easing.type: Easing.OutBack
                        easing.overshoot: 0.6
                    }
                }
            }

            Behavior on opacity {
                NumberAnimation {
                    duration: root.shouldShowStreamingText ? 300 : 200
                    easing.type: root.shouldShowStreamingText ? Easing.OutBack : Easing.OutQuad
                    easing.overshoot: 0.6
                }
            }

            SoftShadow {
                objectName: "cardShadow"
                casterRect: Qt.rect(0, 6, card.width, card.height)
                cornerRadius: 16
                blurRadius: 12
                opacity: 0.5
            }
            Rectangle {
                anchors.fill: parent
                radius: 16
                color: SettingsColors.pillBackground
            }
            Canvas {
                id: cardBorder
                anchors.fill: parent
                onWidthChanged: requestPaint()
                onHeightChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    const g = ctx.createLinearGradient(0, 0, width, height)
                    g.addColorStop(0, SettingsColors.pillOutlineStart)
                    g.addColorStop(1, SettingsColors.pillOutlineEnd)
                    ctx.strokeStyle = g
                    ctx.lineWidth = 1.5
                    const inset = 0.75
                    const r = 16 - inset
                    const w = width - 2 * inset
                    const h = height - 2 * inset
                    ctx.beginPath()
                    ctx.moveTo(inset + r, inset)
                    ctx.arcTo(inset + w, inset, inset + w, inset + h, r)
                    ctx.arcTo(inset + w, inset + h, inset, inset + h, r)
                    ctx.arcTo(inset, inset + h, inset, inset, r)
                    ctx.arcTo(inset, inset, inset + w, inset, r)
                    ctx.closePath()
                    ctx.stroke()
                }
            }

            Row {
                id: cardRow

                x: 14
                y: 12
                spacing: 10

                Icon {
                    name: "waveform.circle.fill"
                    size: 18
                    color: SettingsColors.brandBlue
                    topPadding: 4
                    font.weight: Font.Medium
                }

                DarkThemedScrollView {
                    id: scrollBox

                    objectName: "streamingScroll"
                    text: root.viewModel.streamingText
                    maxHeight: UISize.streamingTextMaxHeight
                    width: Math.min(UISize.streamingTextMaxWidth,
                                    Math.max(streamingLabel.implicitWidth + 8, 40))
                    height: implicitHeight

                    Text {
                        id: streamingLabel

                        objectName: "streamingText"
                        width: scrollBox.width - 8
                        text: root.viewModel.streamingText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignLeft
                        color: "white"
                        font.family: Fonts.family
                        font.pixelSize: 16
                        lineHeightMode: Text.FixedHeight
                        lineHeight: fontInfo.pixelSize * 1.45 + 6
                    }
                }
            }
        }

        // The demonstration caption.
        Item {
            id: caption

            objectName: "demoCaption"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: opacity > 0
            opacity: root.shouldShowDemoLabel ? 1 : 0
            scale: root.shouldShowDemoLabel ? 1 : 0.8
            width: captionRow.implicitWidth + 24
            height: captionRow.implicitHeight + 12

            Behavior on opacity {
                SequentialAnimation {
                    PauseAnimation { duration: root.shouldShowDemoLabel ? 50 : 0 }
                    NumberAnimation {
                        duration: root.shouldShowDemoLabel ? 300 : 150
                        easing.type: root.shouldShowDemoLabel ? Easing.OutBack : Easing.OutQuad
                        easing.overshoot: 0.6
                    }
                }
            }
            Behavior on scale {
                SequentialAnimation {
                    PauseAnimation { duration: 50 }
                    NumberAnimation { duration: 300; easing.type: Easing.OutBack; easing.overshoot: 0.6 }
                }
            }

            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: SettingsColors.pillCaptionBackground
            }

            Row {
                id: captionRow

                anchors.centerIn: parent
                spacing: 6

                BrandCircle {
                    diameter: 16
                    glyphSize: 8
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Quilloryでのディクテーション"
                    textFormat: Text.PlainText
                    color: "white"
                    font.family: Fonts.family
                    font.pixelSize: 12
                    font.weight: Font.Medium
                }
            }
        }

        // The pill: its click and hover area is always 100 × 24.
        Item {
            id: pillArea

            objectName: "pillArea"
            anchors.horizontalCenter: parent.horizontalCenter
            width: root.expandedSize.width
            height: root.expandedSize.height

            // Only the small capsule casts a shadow; it fades as the capsule grows.
            SoftShadow {
                objectName: "pillShadow"
                casterRect: Qt.rect(capsule.x, capsule.y + 2, capsule.width, capsule.height)
                cornerRadius: root.minimizedSize.height / 2
                blurRadius: 4
                opacity: root.isExpanded ? 0 : 0.4

                Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
            }

            Rectangle {
                id: capsule

                objectName: "capsule"
                anchors.centerIn: parent
                width: root.isExpanded ? root.expandedSize.width : root.minimizedSize.width
                height: root.isExpanded ? root.expandedSize.height : root.minimizedSize.height
                radius: height / 2
                color: root.pillBackgroundColor

                Behavior on width { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
                Behavior on height { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
                Behavior on color { ColorAnimation { duration: 150 } }
            }

            MouseArea {
                id: pillMouse

                property point pressPoint
                property bool moving: false

                objectName: "pillMouse"
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onEntered: root.viewModel.hoverChanged(true)
                onExited: root.viewModel.hoverChanged(false)
                onPressed: mouse => {
                    pressPoint = Qt.point(mouse.x, mouse.y)
                    moving = false
                }
                onPositionChanged: mouse => {
                    if (!pressed || moving || !(mouse.buttons & Qt.LeftButton))
                        return
                    if (Math.abs(mouse.x - pressPoint.x) + Math.abs(mouse.y - pressPoint.y) > 3) {
                        moving = true
                        root.moveRequested()
                    }
                }
                onClicked: mouse => {
                    if (mouse.button === Qt.RightButton)
                        root.contextMenuRequested()
                    else if (!moving)
                        root.viewModel.handleTap()
                }
            }

            Row {
                id: content

                objectName: "pillContent"
                anchors.centerIn: capsule
                visible: root.isExpanded
                spacing: 8
                leftPadding: 2
                rightPadding: 2

                PillButton {
                    id: cancelButton
                    objectName: "cancelButton"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.pillState === "recording" || root.pillState === "processing"
                    onClicked: root.viewModel.cancelRecording()

                    Icon {
                        anchors.centerIn: parent
                        name: "xmark"
                        size: 7
                        color: SettingsColors.onDarkSecondary
                        font.weight: Font.Bold
                    }
                }

                PillContentLoader {
                    anchors.verticalCenter: parent.verticalCenter
                    viewModel: root.viewModel
                    dotIndex: root.dotIndex
                    sourceComponent: {
                        switch (root.pillState) {
                        case "recording": return recordingContent
                        case "processing": return processingContent
                        case "loading": return loadingContent
                        case "blocked": return blockedContent
                        default: return idleContent
                        }
                    }
                }
            }
        }
    }

    Component {
        id: idleContent

        Row {
            objectName: "idleContent"
            spacing: 4

            BrandCircle {
                diameter: 14
                glyphSize: 7
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Quillory"
                textFormat: Text.PlainText
                color: "white"
                font.family: Fonts.family
                font.pixelSize: 10
                font.weight: Font.DemiBold
            }
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "mic.fill"
                size: 10
                color: SettingsColors.onDarkSecondary
            }
        }
    }

    Component {
        id: recordingContent

        Row {
            id: recording

            readonly property PillContentLoader host: parent as PillContentLoader

            objectName: "recordingContent"
            spacing: 4

            Item {
                anchors.verticalCenter: parent.verticalCenter
                width: 6
                height: 6
                Rectangle {
                    anchors.centerIn: parent
                    width: 10; height: 10; radius: 5
                    color: Appearance.systemRed
                    opacity: 0.25
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 3
                    color: Appearance.systemRed
                }
            }
            Item {
                anchors.verticalCenter: parent.verticalCenter
                width: 36
                height: 14
                DynamicSoundWaveView {
                    objectName: "levelBars"
                    anchors.centerIn: parent
                    audioLevels: recording.host ? recording.host.viewModel.audioLevelHistory : []
                }
            }
            PillButton {
                objectName: "stopButton"
                anchors.verticalCenter: parent.verticalCenter
                onClicked: recording.host.viewModel.stopRecording()

                Rectangle {
                    anchors.centerIn: parent
                    width: 6
                    height: 6
                    radius: 1.5
                    color: Appearance.systemRed
                }
            }
        }
    }

    Component {
        id: processingContent

        Row {
            id: processing

            readonly property PillContentLoader host: parent as PillContentLoader

            objectName: "processingContent"
            spacing: 4

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 6
                height: 6
                radius: 3
                color: SettingsColors.brandBlue
            }
            Item {
                anchors.verticalCenter: parent.verticalCenter
                width: 50
                height: 14
                LoadingDotsView {
                    objectName: "loadingDots"
                    anchors.centerIn: parent
                    currentIndex: processing.host ? processing.host.dotIndex : 0
                    dotCount: 8
                }
            }
        }
    }

    Component {
        id: loadingContent

        Row {
            id: loading

            readonly property PillContentLoader host: parent as PillContentLoader

            objectName: "loadingContent"
            spacing: 4

            Icon {
                objectName: "loadingSymbol"
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow.triangle.2.circlepath"
                size: 10
                color: SettingsColors.brandBlue
                font.weight: Font.Medium
                rotation: loading.host ? loading.host.dotIndex * 90 : 0
                Behavior on rotation { NumberAnimation { duration: 300; easing.type: Easing.Linear } }
            }
            Text {
                objectName: "loadingLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: loading.host ? PillMetrics.shortStatus(loading.host.viewModel.loadingStatus) : ""
                textFormat: Text.PlainText
                color: SettingsColors.onDarkText
                font.family: Fonts.family
                font.pixelSize: 9
                font.weight: Font.Medium
                maximumLineCount: 1
            }
        }
    }

    Component {
        id: blockedContent

        Row {
            id: blockedRow

            readonly property PillContentLoader host: parent as PillContentLoader

            objectName: "blockedContent"
            spacing: 4

            Icon {
                id: warning
                anchors.verticalCenter: parent.verticalCenter
                name: "exclamationmark.triangle.fill"
                size: 10
                color: Appearance.systemOrange
                font.weight: Font.Medium
            }
            Text {
                objectName: "blockedReason"
                anchors.verticalCenter: parent.verticalCenter
                // One line inside the 100-point pill (its 2-point paddings, the symbol and the gap).
                width: Math.min(implicitWidth, UISize.pillExpanded.width - 4 - warning.width - blockedRow.spacing)
                text: blockedRow.host ? blockedRow.host.viewModel.blockedReason : ""
                textFormat: Text.PlainText
                color: SettingsColors.onDarkText
                font.family: Fonts.family
                font.pixelSize: 9
                font.weight: Font.Medium
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
    }
}
