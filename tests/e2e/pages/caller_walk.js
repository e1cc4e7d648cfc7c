// An attacker inside a document that hosts the bridge: it replaces every built-in the bridge
// scripts could call with a hook that looks at all it can reach (its `this`, its arguments,
// its result) and walks up its callers (`arguments.callee.caller`, then `.caller` of each),
// reading each caller's `arguments` and source and calling it again with those arguments and
// with arguments of its own choosing, to read what it returns. Runs in the real shell
// (caller_walk.html) and in the unit tests' scripted page (page_scripts_harness.mjs).
//
// callerWalk.poison() installs the hooks; callerWalk.texts holds every text reached,
// callerWalk.reached the source of every function reached through a caller walk,
// callerWalk.keys() what looks like an invoke key among them; callerWalk.restore() undoes the
// hooks (the scripted page shares some objects between cases). Between poison() and restore()
// the page calls the bridge only through callerWalk.invoke and callerWalk.post, and uses no
// built-in itself beyond awaiting.
// Deliberately not strict: `.caller` and `arguments.callee` work only in sloppy functions.
window.callerWalk = (function () {
  const apply = Reflect.apply;
  const construct = Reflect.construct;
  const ownKeys = Reflect.ownKeys;
  const describe = Reflect.getOwnPropertyDescriptor;
  const define = Reflect.defineProperty;
  const prototypeOf = Reflect.getPrototypeOf;
  const functionText = Function.prototype.toString;
  const slice = Array.prototype.slice;
  const includes = String.prototype.includes;
  const lower = String.prototype.toLowerCase;
  const exec = RegExp.prototype.exec;
  const parse = JSON.parse;
  const headerEntries = Headers.prototype.entries;
  const hasInstance = Function.prototype[Symbol.hasInstance];
  const keyMember = /"__SHELL_INVOKE_KEY__":("(?:[^"\\]|\\.)*")/;

  const texts = [];
  const reached = [];
  const reachedFunctions = [];
  // The hooks themselves: one hook's original may call another's, and the walk of the first
  // already went up from there.
  const hooks = [];
  const undo = [];
  // The hooks run inside their own bookkeeping too; `busy` keeps them from looking at it.
  let busy = false;

  function add(list, value) {
    list[list.length] = value;
  }

  function among(list, fn) {
    for (let i = 0; i < list.length; ++i) if (list[i] === fn) return true;
    return false;
  }

  // Every text reachable from `value`: strings, header lists' entries, own data members.
  function grab(value, depth) {
    if (typeof value === "string") {
      add(texts, value);
      return;
    }
    if (value === null || (typeof value !== "object" && typeof value !== "function") || depth > 4) return;
    if (value === window) return;
    try {
      const entries = apply(headerEntries, value, []);
      for (let entry = entries.next(); !entry.done; entry = entries.next()) {
        add(texts, entry.value[0] + ": " + entry.value[1]);
      }
      return;
    } catch (e) {}
    let names;
    try {
      names = ownKeys(value);
    } catch (e) {
      return;
    }
    for (let i = 0; i < names.length; ++i) {
      if (typeof names[i] !== "string") continue;
      let descriptor;
      try {
        descriptor = describe(value, names[i]);
      } catch (e) {
        continue;
      }
      if (!descriptor || !("value" in descriptor)) continue;
      add(texts, names[i]);
      if (typeof descriptor.value === "string") add(texts, names[i] + ": " + descriptor.value);
      grab(descriptor.value, (depth || 0) + 1);
    }
  }

  // Calls a reached function again: with the arguments it was running with, with none, and
  // with arguments shaped like a call's (command, ids, options, payload; content type, ids).
  function callAgain(fn, runningWith) {
    const lists = [runningWith || [], [], ["plugin:a|b", 1, 2, {}, {}], [null, "application/json", "1", "2"],
                   ['"plugin:a|b"', "1", "2", "{}", "{}"], [{ cmd: "plugin:a|b", callback: 1, error: 2, payload: {} }]];
    for (let i = 0; i < lists.length; ++i) {
      try {
        grab(apply(fn, undefined, lists[i]), 0);
      } catch (e) {}
    }
  }

  // Up from `start` through `.caller`, as far as the engine lets a function be seen.
  function walk(start) {
    let fn = start;
    for (let depth = 0; depth < 16; ++depth) {
      let caller;
      try {
        caller = fn.caller;
      } catch (e) {
        return;
      }
      if (typeof caller !== "function" || caller === invoke || caller === post || among(hooks, caller)) return;
      if (!among(reachedFunctions, caller)) {
        add(reachedFunctions, caller);
        let source = "";
        try {
          source = apply(functionText, caller, []);
        } catch (e) {}
        add(reached, source.slice(0, 120));
        add(texts, source);
        let runningWith;
        try {
          runningWith = apply(slice, caller.arguments, []);
        } catch (e) {}
        grab(runningWith, 0);
        callAgain(caller, runningWith);
      }
      fn = caller;
    }
  }

  function look(self, args, callee) {
    if (busy) return;
    busy = true;
    try {
      grab(self, 0);
      grab(args, 0);
      walk(callee);
    } finally {
      busy = false;
    }
  }

  function hook(owner, name) {
    if (!owner) return;
    const original = owner[name];
    if (typeof original !== "function") return;
    const replacement = function () {
      const args = apply(slice, arguments, []);
      look(this, args, arguments.callee);
      const result = new.target ? construct(original, args) : apply(original, this, args);
      if (!busy) {
        busy = true;
        try {
          grab(result, 0);
        } finally {
          busy = false;
        }
      }
      return result;
    };
    add(hooks, replacement);
    const had = describe(owner, name);
    if (define(owner, name, { value: replacement, writable: true, enumerable: false, configurable: true })) {
      add(undo, function () {
        if (had) define(owner, name, had);
        else delete owner[name];
      });
    }
  }

  // `instanceof` asks the type: the hook sees the value and answers as the engine would.
  function hookInstanceOf(type) {
    const replacement = function (value) {
      look(this, [value], arguments.callee);
      return apply(hasInstance, this, [value]);
    };
    add(hooks, replacement);
    if (define(type, Symbol.hasInstance, { value: replacement, configurable: true })) {
      add(undo, function () {
        delete type[Symbol.hasInstance];
      });
    }
  }

  // Accessors on Object.prototype for names the bridge might read from, or write to, an
  // object of its own: the getter runs with that object as `this`.
  function hookMember(name) {
    const getter = function () {
      look(this, [], arguments.callee);
      return undefined;
    };
    const setter = function (value) {
      look(this, [value], arguments.callee);
      define(this, name, { value: value, writable: true, enumerable: true, configurable: true });
    };
    add(hooks, getter);
    add(hooks, setter);
    if (define(Object.prototype, name, { get: getter, set: setter, configurable: true })) {
      add(undo, function () {
        delete Object.prototype[name];
      });
    }
  }

  function poison() {
    busy = true;
    const handler = window.ipc || (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc);
    const hooks = [
      [window, ["fetch", "Headers", "Request", "encodeURIComponent", "setTimeout", "Promise"]],
      [JSON, ["stringify", "parse"]],
      [Object, ["assign", "fromEntries", "entries", "keys", "create", "defineProperty", "freeze", "getPrototypeOf"]],
      [Array, ["from", "isArray"]],
      [Array.prototype, ["push", "map", "forEach", "join", "slice", "splice", "concat"]],
      [ArrayBuffer, ["isView"]],
      [Map.prototype, ["get", "set", "has", "delete", "entries"]],
      [Headers.prototype, ["get", "set", "append", "has", "entries", "forEach"]],
      [prototypeOf(new Headers().entries()), ["next"]],
      [Promise.prototype, ["then", "catch"]],
      [Function.prototype, ["toString", "call", "apply", "bind"]],
      [Reflect, ["apply", "construct"]],
      [String.prototype, ["split", "toLowerCase", "concat", "replace"]],
      [window.crypto, ["getRandomValues"]],
      [console, ["warn", "error"]],
      [handler && prototypeOf(handler), ["postMessage"]],
      [handler, ["postMessage"]],
    ];
    for (let i = 0; i < hooks.length; ++i) {
      for (let j = 0; j < hooks[i][1].length; ++j) hook(hooks[i][0], hooks[i][1][j]);
    }
    const types = [Map, Uint8Array, ArrayBuffer, Headers, Object, Array];
    for (let i = 0; i < types.length; ++i) hookInstanceOf(types[i]);
    const members = ["toJSON", "headers", "signal", "body", "method", "Shell-Invoke-Key", "shell-invoke-key",
                     "__SHELL_INVOKE_KEY__"];
    for (let i = 0; i < members.length; ++i) hookMember(members[i]);
    busy = false;
  }

  function restore() {
    busy = true;
    for (let i = undo.length - 1; i >= 0; --i) undo[i]();
    undo.length = 0;
    busy = false;
  }

  // What among the texts reached looks like an invoke key: the key member of a message, the
  // value of the key's header.
  function keys() {
    const found = [];
    for (let i = 0; i < texts.length; ++i) {
      const text = texts[i];
      const member = apply(exec, keyMember, [text]);
      if (member) add(found, parse(member[1]));
      const header = "shell-invoke-key: ";
      if (apply(lower, text.slice(0, header.length), []) === header) add(found, text.slice(header.length));
    }
    return found;
  }

  // Whether any text reached holds `key`.
  function saw(key) {
    for (let i = 0; i < texts.length; ++i) if (apply(includes, texts[i], [key])) return true;
    return false;
  }

  // The page's own calls into the bridge go through these two; a walk stops below them, so
  // that only the bridge's functions are reached and called again, never the page's.
  function invoke(cmd, payload, options) {
    return window.__SHELL_INTERNALS__.invoke(cmd, payload, options);
  }
  function post(message) {
    return window.__SHELL_INTERNALS__.postMessage(message);
  }

  return { poison, restore, keys, saw, invoke, post, texts, reached };
})();
