'use strict'

Object.defineProperty(window.__SHELL_INTERNALS__.plugins, 'path', {
  value: { sep: __TEMPLATE_separator__, delimiter: __TEMPLATE_delimiter__ }
})
