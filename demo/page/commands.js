// The terminal's commands. Each entry: what to type, one line of help, and what it does.

import { inShell, invoke } from "./bridge.js";
import { checkForUpdate, runUpdate } from "./update.js";

const NOTIFICATION_TITLE = "Zenak Terminal";

export const COMMANDS = [
  {
    name: "help",
    usage: "help",
    summary: "list the commands",
    run: ({ term }) => {
      term.println("\x1b[1mCommands\x1b[0m");
      for (const command of COMMANDS) {
        term.println(`  \x1b[36m${command.usage.padEnd(16)}\x1b[0m ${command.summary}`);
      }
      term.println("");
      term.println("The buttons on the right type the same commands.");
    },
  },
  {
    name: "version",
    usage: "version",
    summary: "show the running shell's version",
    run: ({ term, state }) => {
      term.println(`Zenak Terminal \x1b[1;32m${state.running ?? "unknown"}\x1b[0m`);
      term.println(`  \x1b[90mlearned from ${state.learnedFrom}\x1b[0m`);
      if (state.offer) {
        term.println(`  update ${state.offer.version} is available: type \x1b[36mupdate\x1b[0m`);
      }
    },
  },
  {
    name: "notify",
    usage: "notify <text>",
    summary: "post a desktop notification",
    run: ({ term, panel, args }) => {
      if (!args) {
        throw "usage: notify <text>";
      }
      // The standard Web API: inside the shell, Notification is the shell's own and reaches
      // the desktop's notification server.
      new Notification(NOTIFICATION_TITLE, { body: args });
      term.println(`Notification sent: \x1b[1m${args}\x1b[0m (permission: ${Notification.permission})`);
      panel.log(`notification: ${args}`);
    },
  },
  {
    name: "check",
    usage: "check",
    summary: "ask the update feed for a newer version",
    run: async ({ term, panel, state }) => {
      state.offer = await checkForUpdate(term, panel, state);
    },
  },
  {
    name: "update",
    usage: "update",
    summary: "check, download with progress, install and restart",
    run: ({ term, panel, state }) => runUpdate(term, panel, state),
  },
  {
    name: "restart",
    usage: "restart",
    summary: "restart the shell",
    run: async ({ term }) => {
      term.println("Restarting…");
      await invoke("plugin:process|restart");
    },
  },
  {
    name: "clear",
    usage: "clear",
    summary: "clear the screen",
    run: ({ term }) => term.term.clear(),
  },
];

const NEEDS_SHELL = new Set(["notify", "check", "update", "restart"]);

export async function runCommandLine(line, context) {
  const [name, ...rest] = line.split(/\s+/);
  const command = COMMANDS.find((entry) => entry.name === name);
  if (!command) {
    context.term.println(`${name}: command not found (type \x1b[36mhelp\x1b[0m)`);
    return;
  }
  if (NEEDS_SHELL.has(name) && !inShell()) {
    throw `${name}: needs the Zenak Terminal desktop shell`;
  }
  await command.run({ ...context, args: rest.join(" ") });
}
