// Runs before the rest of the core bundle when the configuration asks for it.
Object.freeze(Object.prototype)
