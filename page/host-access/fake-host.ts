// Test double for the host bridge: records every call and answers from per-command handlers,
// or holds the call until the test settles it.

export type HostCall = { command: string; args?: Record<string, unknown> };

type Held = HostCall & { resolve: (value: unknown) => void; reject: (error: unknown) => void };

export class FakeHost {
  readonly calls: HostCall[] = [];
  readonly held: Held[] = [];
  private readonly handlers = new Map<string, (args?: Record<string, unknown>) => unknown>();

  /** Answers `command` at once with the handler's value; a thrown value rejects the call. */
  answer(command: string, handler: (args?: Record<string, unknown>) => unknown): this {
    this.handlers.set(command, handler);
    return this;
  }

  /** Lets `command` wait until the test settles it through `held`. */
  hold(command: string): this {
    this.handlers.delete(command);
    return this;
  }

  install(): this {
    window.__OMBREVO_HOST__ = {
      invoke: (command, args) => {
        const call: HostCall = args === undefined ? { command } : { command, args };
        this.calls.push(call);
        const handler = this.handlers.get(command);
        if (!handler) {
          return new Promise((resolve, reject) => this.held.push({ ...call, resolve, reject }));
        }
        try {
          return Promise.resolve(handler(args));
        } catch (error) {
          return Promise.reject(error);
        }
      },
    };
    return this;
  }

  commands(): string[] {
    return this.calls.map((call) => call.command);
  }

  /** The `state` argument of every `save_app_state` call, in order. */
  savedStates(): unknown[] {
    return this.calls.filter((c) => c.command === 'save_app_state').map((c) => c.args?.state);
  }

  static uninstall(): void {
    delete window.__OMBREVO_HOST__;
  }
}
