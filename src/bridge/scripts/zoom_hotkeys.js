// Keyboard and wheel zoom for this document: Command (Control elsewhere) with "-", "=", "+"
// or "0", and Control with the wheel.
;(function () {
  'use strict'
  const osName = __TEMPLATE_os_name__
  const minZoom = 0.2
  const maxZoom = 10
  const step = 0.2
  let zoomLevel = 1

  function setZoom(level) {
    zoomLevel = Math.min(Math.max(level, minZoom), maxZoom)
    window.__SHELL_INTERNALS__.invoke('plugin:webview|set_webview_zoom', { value: zoomLevel })
  }

  window.addEventListener('keydown', function (event) {
    const modifier = osName === 'macos' ? event.metaKey : event.ctrlKey
    if (!modifier) {
      return
    }
    if (event.key === '-') {
      setZoom(zoomLevel - step)
    } else if (event.key === '=' || event.key === '+') {
      setZoom(zoomLevel + step)
    } else if (event.key === '0') {
      setZoom(1)
    }
  })

  window.addEventListener(
    'mousewheel',
    function (event) {
      if (event.ctrlKey) {
        event.preventDefault()
        setZoom(event.deltaY < 0 ? zoomLevel + step : zoomLevel - step)
      }
    },
    { passive: false }
  )
})()
