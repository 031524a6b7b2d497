import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import RukkaBooks

// The application frame: the loading view, the login screen or the home shell, by the session.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    width: 420
    height: 760
    visible: true
    title: "Rukka Books"

    Material.theme: Material.Light
    Material.primary: RukkaTheme.primary
    Material.accent: RukkaTheme.primary
    Material.background: RukkaTheme.pageBackground
    Material.foreground: RukkaTheme.text

    readonly property string page: app ? app.shellPage : "loading"

    function showToast(message) { toast.show(message) }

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

    property string shownKey: "loading"
    onPageChanged: showPage()
    Component.onCompleted: showPage()

    function showPage() {
        const key = window.page
        if (key === window.shownKey)
            return
        window.shownKey = key
        let component = loadingPage
        if (key === "login" || key.startsWith("err-"))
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
        LoginScreen { container: app }
    }
    Component {
        id: homePage
        HomeShell { container: app }
    }

    Toast { id: toast }
}
