// A terminal view with a one-line editor: xterm.js draws, this class keeps the input line,
// the history, and runs one command at a time.

const PROMPT = "\x1b[1;32mzenak\x1b[0m@\x1b[36mlocalhost\x1b[0m:\x1b[1;34m~\x1b[0m$ ";

const THEME = {
  background: "#0a0e14",
  foreground: "#d7dee8",
  cursor: "#4cc38a",
  selectionBackground: "#264f78",
  black: "#1c2431",
  red: "#f07178",
  green: "#4cc38a",
  yellow: "#e5b454",
  blue: "#59c2ff",
  magenta: "#d2a6ff",
  cyan: "#95e6cb",
  white: "#d7dee8",
  brightBlack: "#5c6773",
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export class LineTerminal {
  // onCommand(text) runs one submitted line and may return a promise; input typed while it runs
  // is ignored, as a shell that is busy with a foreground job would not read it either.
  constructor(element, onCommand) {
    this.onCommand = onCommand;
    this.line = "";
    this.history = [];
    this.historyIndex = 0;
    this.running = null;
    this.progressShown = false;

    this.term = new window.Terminal({
      fontFamily: '"DejaVu Sans Mono", "Liberation Mono", monospace',
      fontSize: 14,
      lineHeight: 1.15,
      cursorBlink: true,
      convertEol: true,
      scrollback: 5000,
      theme: THEME,
    });
    this.fit = new window.FitAddon.FitAddon();
    this.term.loadAddon(this.fit);
    this.term.open(element);
    this.fit.fit();
    window.addEventListener("resize", () => this.fit.fit());
    this.term.onData((data) => this.input(data));
  }

  focus() {
    this.term.focus();
  }

  print(text) {
    this.endProgress();
    this.term.write(text);
  }

  println(text = "") {
    this.print(text + "\r\n");
  }

  // Rewrites the current line in place: for progress that advances many times a second.
  progress(text) {
    this.term.write("\r\x1b[2K" + text);
    this.progressShown = true;
  }

  endProgress() {
    if (this.progressShown) {
      this.progressShown = false;
      this.term.write("\r\n");
    }
  }

  prompt() {
    this.term.write(PROMPT);
  }

  // Keyboard input as xterm.js reports it: one key, an escape sequence, or pasted text.
  input(data) {
    if (this.running) {
      return;
    }
    switch (data) {
      case "\x1b[A": return this.recall(-1);
      case "\x1b[B": return this.recall(+1);
      case "\x03": // Ctrl+C abandons the line
        this.term.write("^C\r\n");
        this.line = "";
        return this.prompt();
      case "\x0c": // Ctrl+L
        this.term.clear();
        return;
    }
    if (data.startsWith("\x1b")) {
      return; // other cursor and function keys are not edited here
    }
    for (const ch of data) {
      if (ch === "\r" || ch === "\n") {
        this.submit();
        return; // the rest of a multi-line paste is dropped
      }
      if (ch === "\x7f" || ch === "\b") {
        if (this.line.length > 0) {
          this.line = [...this.line].slice(0, -1).join("");
          this.term.write("\b \b");
        }
      } else if (ch >= " ") {
        this.line += ch;
        this.term.write(ch);
      }
    }
  }

  recall(step) {
    if (this.history.length === 0) {
      return;
    }
    this.historyIndex = Math.min(this.history.length, Math.max(0, this.historyIndex + step));
    const recalled = this.history[this.historyIndex] ?? "";
    this.term.write("\r\x1b[2K");
    this.prompt();
    this.term.write(recalled);
    this.line = recalled;
  }

  submit() {
    const text = this.line.trim();
    this.line = "";
    this.term.write("\r\n");
    if (text && this.history[this.history.length - 1] !== text) {
      this.history.push(text);
    }
    this.historyIndex = this.history.length;
    this.running = Promise.resolve()
      .then(() => (text ? this.onCommand(text) : undefined))
      .catch((error) => this.println(`\x1b[31m${error}\x1b[0m`))
      .finally(() => {
        this.running = null;
        this.endProgress();
        this.prompt();
      });
  }

  // Types a command as a user would, key by key through the same input path, and resolves when
  // the command has finished.
  async type(command, delayMs = 45) {
    while (this.running) {
      await this.running;
    }
    if (this.line) {
      this.input("\x03");
    }
    for (const ch of command) {
      this.input(ch);
      await sleep(delayMs);
    }
    this.input("\r");
    if (this.running) {
      await this.running;
    }
  }
}
