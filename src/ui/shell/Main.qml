import QtQuick
import QtQuick.Controls
// Qualified, so that it cannot shadow the application's style (which builds on Material).
import QtQuick.Controls.Material as M
import RukkaBooks

// The application frame: the loading view, the login screen or the home shell, by the session.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    // Placed and shown by `placement` once built: a desktop size the first time, then where it was left.
    width: 1280
    height: 800
    minimumWidth: 400
    minimumHeight: 320
    visible: false
    title: "Rukka Books"

    M.Material.theme: M.Material.Light
    M.Material.primary: RukkaTheme.primary
    M.Material.accent: RukkaTheme.primary
    M.Material.background: RukkaTheme.pageBackground
    M.Material.foreground: RukkaTheme.text

    readonly property string page: App.shellPage

    function showToast(message) { toast.show(message) }
    // A notice with "Undo" for a delete: `target[method](argument)` puts back what went.
    function showUndo(message, target, method, argument) { toast.showUndo(message, target, method, argument) }
    // Ctrl+Z typed in a text box: the undo notice showing takes it before the box's own undo.
    function undoNotice() {
        if (!toast.visible || !toast.undoable)
            return false
        toast.undo()
        return true
    }

    // Pages change in 360 ms: the new one fades in while rising from 3% of the height below its place.
    StackView {
        id: switcher
        objectName: "shellSwitcher"
        anchors.fill: parent
        initialItem: loadingPage

        replaceEnter: Transition {
            ParallelAnimation {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: RukkaTheme.shellSwitchMs; easing.type: Easing.OutCubic }
                NumberAnimation { property: "y"; from: switcher.height * 0.03; to: 0; duration: RukkaTheme.shellSwitchMs; easing.type: Easing.OutCubic }
            }
        }
        replaceExit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: RukkaTheme.shellSwitchMs; easing.type: Easing.InCubic }
        }
    }

    WindowPlacement {
        id: placement
        window: window
        container: App
    }

    property string shownKey: "loading"
    onPageChanged: showPage()
    Component.onCompleted: {
        showPage()
        placement.restoreAndShow()
    }

    function isLogin(key) { return key === "login" || key.startsWith("err-") }

    function showPage() {
        const key = window.page
        if (key === window.shownKey)
            return
        // The login screen stays through its own verification (it shows the loader while busy) and its
        // failure, so the code step, the typed phone and business name and the error all remain.
        if (isLogin(window.shownKey) && (key === "loading" || isLogin(key)))
            return
        window.shownKey = key
        let component = loadingPage
        if (isLogin(key))
            component = loginPage
        else if (key === "home")
            component = homePage
        switcher.replace(null, component)
    }

    Component {
        id: loadingPage
        BrandLoader { objectName: "loadingPage" }
    }
    Component {
        id: loginPage
        LoginScreen { container: App }
    }
    Component {
        id: homePage
        HomeShell { container: App }
    }

    Toast { id: toast }
}
