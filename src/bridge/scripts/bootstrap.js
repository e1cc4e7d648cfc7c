// Runs before any other script of the page: marks the document as hosted by the shell and
// creates the bridge global, unless the window already has one.
;(function () {
  'use strict'
  Object.defineProperty(window, 'isShell', { value: true })
  if (!('__SHELL_INTERNALS__' in window)) {
    Object.defineProperty(window, '__SHELL_INTERNALS__', { value: { plugins: {} } })
  }
})()
