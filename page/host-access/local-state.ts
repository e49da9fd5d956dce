import { defaultSettings, emptyAppState, type DesktopAppState } from './app-state';

export const LOCAL_STATE_KEY = 'ombrevo-desktop-state';
export const LOCAL_DEVICE_UUID_KEY = 'ombrevo-desktop-device-uuid';

/**
 * The workspace state kept in local storage (browser mode). Missing, empty, unparsable or
 * unreadable storage gives `emptyAppState`; stored settings keys override the defaults.
 */
export function readLocalAppState(): DesktopAppState {
  if (typeof window === 'undefined') return emptyAppState;
  let stored: unknown;
  try {
    const text = window.localStorage.getItem(LOCAL_STATE_KEY);
    if (!text) return emptyAppState;
    stored = JSON.parse(text);
  } catch {
    return emptyAppState;
  }
  if (stored === null || typeof stored !== 'object') return emptyAppState;
  const record = stored as Partial<Record<keyof DesktopAppState, unknown>>;
  return {
    patients: (record.patients ?? []) as DesktopAppState['patients'],
    progress: (record.progress ?? []) as DesktopAppState['progress'],
    activePatientId: (record.activePatientId ?? null) as string | null,
    settings: { ...defaultSettings, ...((record.settings ?? {}) as object) },
  };
}

/** Replaces the stored state with `state`. Storage failures are thrown to the caller. */
export function writeLocalAppState(state: DesktopAppState): void {
  if (typeof window === 'undefined') return;
  window.localStorage.setItem(LOCAL_STATE_KEY, JSON.stringify(state));
}

/**
 * The browser profile's device identifier: the stored one, or a new random UUID that is stored.
 * Null without a window. Storage failures are thrown to the caller.
 */
export function readOrCreateLocalDeviceUuid(): string | null {
  if (typeof window === 'undefined') return null;
  const stored = window.localStorage.getItem(LOCAL_DEVICE_UUID_KEY);
  if (stored) return stored;
  const created = window.crypto.randomUUID();
  window.localStorage.setItem(LOCAL_DEVICE_UUID_KEY, created);
  return created;
}
