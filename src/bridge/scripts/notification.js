// The page's Notification API, answered by the notification command group. Strict mode makes
// a frozen options object a TypeError at the title assignment, before anything is sent.
'use strict'

const invoke = window.__SHELL_INTERNALS__.invoke

let permission = 'default'
let settingPermission = false

function setPermission(value) {
  settingPermission = true
  try {
    Notification.permission = value
  } finally {
    settingPermission = false
  }
}

// Callable with or without new; with new the result is an empty object. The notify call is
// not awaited: its answer carries nothing, and a refusal stays unhandled.
function Notification(title, options) {
  const notificationOptions = options || {}
  notificationOptions.title = title
  Object.freeze(notificationOptions)
  invoke('plugin:notification|notify', { options: notificationOptions })
}

// A callback argument is not supported; the answer is mirrored and handed back unchanged.
Notification.requestPermission = function requestPermission() {
  return invoke('plugin:notification|request_permission').then(function (answer) {
    setPermission(answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer)
    return answer
  })
}

Object.defineProperty(Notification, 'permission', {
  enumerable: true,
  configurable: false,
  get: function () {
    return permission
  },
  set: function (value) {
    if (!settingPermission) {
      throw new Error('Readonly property')
    }
    permission = value
  }
})

Object.defineProperty(window, 'Notification', {
  value: Notification,
  writable: false,
  enumerable: false,
  configurable: false
})

// Each page asks once at start; until the answer arrives the page reads "default".
invoke('plugin:notification|is_permission_granted').then(function (granted) {
  setPermission(granted === true ? 'granted' : granted === false ? 'denied' : 'default')
})
