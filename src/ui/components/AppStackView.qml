import QtQuick
import QtQuick.Controls

// The navigator every page is opened on. Pages fade in while sliding from 6% of the width on the right:
// 280 ms on an ease-out cubic curve forward, 180 ms on an ease-in cubic curve back.
StackView {
    id: stack

    // Opens `page` (a Component or URL) and calls `onResult(result)` when it is popped. A page ends with a
    // result by setting its `pageResult` property (if it has one) before being popped.
    function pushSmooth(page, properties, onResult) {
        const item = stack.push(page, properties || {})
        if (item && onResult)
            item.StackView.removed.connect(function () { onResult(item.pageResult) })
        return item
    }

    pushEnter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: RukkaTheme.pageInMs; easing.type: Easing.OutCubic }
            NumberAnimation { property: "x"; from: stack.width * 0.06; to: 0; duration: RukkaTheme.pageInMs; easing.type: Easing.OutCubic }
        }
    }
    pushExit: Transition {
        PauseAnimation { duration: RukkaTheme.pageInMs }
    }
    popEnter: Transition {
        PauseAnimation { duration: 0 }
    }
    popExit: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: RukkaTheme.pageOutMs; easing.type: Easing.InCubic }
            NumberAnimation { property: "x"; from: 0; to: stack.width * 0.06; duration: RukkaTheme.pageOutMs; easing.type: Easing.InCubic }
        }
    }
    replaceEnter: pushEnter
    replaceExit: pushExit
}
