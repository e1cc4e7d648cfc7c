'use strict'

const listenersObject = __TEMPLATE_listeners_object__

function unregisterListener(event, eventId) {
  const store = window[listenersObject]
  const listeners = store && store[event]
  const listener = listeners && listeners[eventId]
  if (listener) {
    window.__SHELL_INTERNALS__.unregisterCallback(listener.handlerId)
  }
}

Object.defineProperty(window, '__SHELL_EVENT_PLUGIN_INTERNALS__', {
  value: { unregisterListener: unregisterListener }
})
