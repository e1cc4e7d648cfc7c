// Elements marked with data-shell-drag-region move the window, and a double click on them
// toggles maximisation, unless the click lands on something clickable.
'use strict'

const osName = __TEMPLATE_os_name__
const dragRegionAttribute = 'data-shell-drag-region'
const clickableTags = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'])
const clickableRoles = new Set(['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'])

function isClickable(element) {
  if (clickableTags.has(element.tagName)) {
    return true
  }
  if (element.hasAttribute('contenteditable') && element.getAttribute('contenteditable') !== 'false') {
    return true
  }
  if (element.hasAttribute('tabindex') && element.getAttribute('tabindex') !== '-1') {
    return true
  }
  const role = element.getAttribute('role')
  return role !== null && clickableRoles.has(role)
}

function isDragRegion(event) {
  for (const node of event.composedPath()) {
    if (!(node instanceof HTMLElement)) {
      continue
    }
    const value = node.getAttribute(dragRegionAttribute)
    if (value === null) {
      if (isClickable(node)) {
        return false
      }
      continue
    }
    if (value === 'false') {
      return false
    }
    if (value === 'deep') {
      return true
    }
    if (value === '' || value === 'true') {
      return node === event.target
    }
  }
  return false
}

function windowCommand(name) {
  window.__SHELL_INTERNALS__.invoke('plugin:window|' + name)
}

// Where the last double click on a drag region went down (macOS).
let downX = 0
let downY = 0

document.addEventListener('mousedown', function (event) {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2) || !isDragRegion(event)) {
    return
  }
  if (osName === 'macos' && event.detail === 2) {
    downX = event.clientX
    downY = event.clientY
    return
  }
  event.preventDefault()
  event.stopImmediatePropagation()
  windowCommand(event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging')
})

// macOS maximises on release, and only when the pointer has not moved.
if (osName === 'macos') {
  document.addEventListener('mouseup', function (event) {
    if (
      event.button === 0 &&
      event.detail === 2 &&
      event.clientX === downX &&
      event.clientY === downY &&
      isDragRegion(event)
    ) {
      windowCommand('internal_toggle_maximize')
    }
  })
}
