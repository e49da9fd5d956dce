/** The object the host places into the page before page script runs. */
export type HostBridge = {
  invoke: (command: string, args?: Record<string, unknown>) => Promise<unknown>;
  convertFileSrc?: (absolutePath: string) => string;
};

declare global {
  interface Window {
    __OMBREVO_HOST__?: Partial<HostBridge>;
    /** Start-up calls that the document's inline script made before the page script ran. */
    __OMBREVO_EARLY_CALLS__?: Record<string, Promise<unknown> | undefined>;
  }
}

/** The bridge object as the page currently sees it, or undefined without a window or bridge. */
export function currentBridge(): Partial<HostBridge> | undefined {
  if (typeof window === 'undefined') return undefined;
  const bridge = window.__OMBREVO_HOST__;
  return bridge && typeof bridge === 'object' ? bridge : undefined;
}

/** True when a window exists and the bridge offers a command invocation function. */
export function isHostAvailable(): boolean {
  return typeof currentBridge()?.invoke === 'function';
}

/**
 * Hands the command and its arguments to the bridge unchanged and returns its promise unchanged.
 * Rejects when the bridge or its invocation member is missing.
 */
export function invokeHostCommand<T = unknown>(
  command: string,
  args?: Record<string, unknown>,
): Promise<T> {
  const bridge = currentBridge();
  if (!bridge || typeof bridge.invoke !== 'function') {
    return Promise.reject(new Error('The Ombrevo host runtime is unavailable.'));
  }
  return (args === undefined ? bridge.invoke(command) : bridge.invoke(command, args)) as Promise<T>;
}

/**
 * The answer of `command` when the document already asked the host for it at start-up, or the
 * call made now. Each early answer is used once: a later call (a retry) asks the host again.
 */
export function invokeOnceEarly<T = unknown>(command: string): Promise<T> {
  const early = typeof window === 'undefined' ? undefined : window.__OMBREVO_EARLY_CALLS__;
  const answer = early?.[command];
  if (answer && isHostAvailable()) {
    delete early[command];
    return answer as Promise<T>;
  }
  return invokeHostCommand<T>(command);
}
