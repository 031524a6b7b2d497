import QtQuick
import QtQuick.Controls
import RukkaBooks

// What every POS page does with its model's signals: notices as toasts, and the preview sheet when one is
// asked for. `host` is the page the sheets open over.
QtObject {
    id: flows
    property Item host
    property QtObject model

    function toast(text) {
        const window = host ? host.Window.window : null
        if (window && window.showToast)
            window.showToast(text)
    }
    function openPreview(preview) {
        if (!host || !host.visible) {
            preview.close()
            return
        }
        const sheet = previewComponent.createObject(host, { preview: preview })
        sheet.finished.connect(function () { sheet.destroy() })
        sheet.open()
    }

    readonly property Component previewComponent: Component { ReceiptPreviewSheet { } }
    readonly property Connections connections: Connections {
        target: flows.model
        ignoreUnknownSignals: true
        function onNotice(text) { flows.toast(text) }
        function onPreviewRequested(preview) { flows.openPreview(preview) }
    }
}
