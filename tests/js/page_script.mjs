// Runs a page script the way the shell places a command group's script into a page: wrapped
// in a function scope of its own, in a fresh global whose `window` is the global itself.
import fs from 'node:fs'
import path from 'node:path'
import vm from 'node:vm'

const sourceDir = process.env.ZENAK_SOURCE_DIR ?? path.resolve(import.meta.dirname, '../..')

export function readPageScript(name) {
  return fs.readFileSync(path.join(sourceDir, 'src/bridge/scripts', name), 'utf8')
}

// `globals` become members of the page's window before the script runs.
export function runGroupScript(source, globals) {
  const context = vm.createContext({ console })
  vm.runInContext('globalThis.window = globalThis', context)
  Object.assign(context, globals)
  vm.runInContext('(function () { ' + source + ' })();', context)
  return context
}

// Runs `code` as a classic script of that page and returns its completion value.
export function evaluate(page, code) {
  return vm.runInContext(code, page)
}
