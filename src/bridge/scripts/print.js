// Printing goes through the shell, subject to the access check like any other command.
'use strict'

Object.defineProperty(window, 'print', {
  value: function () {
    return window.__SHELL_INTERNALS__.invoke('plugin:webview|print')
  }
})
