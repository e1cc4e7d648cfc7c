// Delivers an event from the shell to the listeners the page registered for it.
;(function () {
  'use strict'
  const listenersObject = __TEMPLATE_listeners_object__

  Object.defineProperty(window, __TEMPLATE_listeners_function__, {
    value: function (eventData, ids) {
      const store = window[listenersObject]
      const listeners = (store && store[eventData.event]) || []
      for (const id of ids) {
        const listener = listeners[id]
        if (listener) {
          eventData.id = id
          window.__SHELL_INTERNALS__.runCallback(listener.handlerId, eventData)
        }
      }
    }
  })
})()
