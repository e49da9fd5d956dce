import {
  emptyAppState,
  type AssetPaths,
  type DesktopAppState,
  type SavePatientVideoRequest,
} from './app-state';
import { invokeHostCommand, invokeOnceEarly, isHostAvailable } from './host-bridge';
import { readLocalAppState, readOrCreateLocalDeviceUuid, writeLocalAppState } from './local-state';

// Each wrapper decides host or browser mode afresh, so a bridge that appears later is used.

/** The host's workspace state as returned; `emptyAppState` when the command fails. */
export async function loadAppState(): Promise<DesktopAppState> {
  if (!isHostAvailable()) return readLocalAppState();
  try {
    return await invokeHostCommand<DesktopAppState>('load_app_state');
  } catch {
    return emptyAppState;
  }
}

/** What the start-up load gave: the workspace, or nothing that may be shown or saved over. */
export type StartUpLoad = { loaded: true; state: DesktopAppState } | { loaded: false };

// The host's answers for a state file whose content cannot be read as a workspace: the host has
// kept that file aside under a name of its own, so starting from the empty workspace loses
// nothing.
function isUnreadableStateFile(error: unknown): boolean {
  return (
    typeof error === 'string' &&
    (error.startsWith('Could not parse app state: ') ||
      error === 'Could not read app state: stream did not contain valid UTF-8')
  );
}

/**
 * The workspace to start from. Like `loadAppState`, except that in host mode a load that fails
 * for any other reason (the host unreachable, the folder or file not accessible) gives
 * `{ loaded: false }` rather than the empty workspace: the next save would otherwise replace
 * every stored client with it.
 */
export async function loadAppStateAtStartUp(): Promise<StartUpLoad> {
  if (!isHostAvailable()) return { loaded: true, state: readLocalAppState() };
  try {
    return { loaded: true, state: await invokeOnceEarly<DesktopAppState>('load_app_state') };
  } catch (error) {
    if (isUnreadableStateFile(error)) return { loaded: true, state: emptyAppState };
    return { loaded: false };
  }
}

/** Saves the whole state; a failure rejects. */
export async function saveAppState(state: DesktopAppState): Promise<void> {
  if (!isHostAvailable()) {
    writeLocalAppState(state);
    return;
  }
  await invokeHostCommand('save_app_state', { state });
}

/** The device identifier, or null when it cannot be had. */
export async function getDeviceUuid(): Promise<string | null> {
  if (!isHostAvailable()) {
    // Storage disabled by the browser: start-up expects an answer, so give none.
    try {
      return readOrCreateLocalDeviceUuid();
    } catch {
      return null;
    }
  }
  try {
    return await invokeOnceEarly<string>('get_or_create_device_uuid');
  } catch {
    return null;
  }
}

/** The installed media folders, or null in browser mode and on failure. */
export async function loadAssetPaths(): Promise<AssetPaths | null> {
  if (!isHostAvailable()) return null;
  try {
    return await invokeOnceEarly<AssetPaths>('load_asset_paths');
  } catch {
    return null;
  }
}

/** The client's media folder, created when missing; null in browser mode and on failure. */
export async function ensurePatientMediaDirectory(patientId: string): Promise<string | null> {
  if (!isHostAvailable()) return null;
  try {
    return await invokeHostCommand<string>('ensure_patient_media_directory', { patientId });
  } catch {
    return null;
  }
}

/** The absolute path of the written file; null in browser mode and when nothing was written. */
export async function savePatientVideo(request: SavePatientVideoRequest): Promise<string | null> {
  if (!isHostAvailable()) return null;
  try {
    return await invokeHostCommand<string>('save_patient_video', request);
  } catch {
    return null;
  }
}

/**
 * Deletes the named files; empty entries are dropped and nothing is sent when none remain.
 * Does nothing in browser mode. A failure rejects.
 */
export async function deletePatientMediaFiles(
  paths: ReadonlyArray<string | null | undefined>,
): Promise<void> {
  if (!isHostAvailable()) return;
  const remaining = paths.filter((path): path is string => typeof path === 'string' && path !== '');
  if (remaining.length === 0) return;
  await invokeHostCommand('delete_patient_media_files', { paths: remaining });
}

/** One file of a client's media folder: its name, absolute path and size in bytes. */
export type ListedMediaFile = { name: string; path: string; size: number };

const isListedMediaFile = (value: unknown): value is ListedMediaFile => {
  const file = value as Partial<ListedMediaFile> | null;
  return (
    typeof file === 'object' &&
    file !== null &&
    typeof file.name === 'string' &&
    typeof file.path === 'string' &&
    typeof file.size === 'number'
  );
};

/**
 * The plain files of a client's media folder, by name. Empty in browser mode, when the folder
 * does not exist, and when the host cannot list it.
 */
export async function listPatientMediaFiles(patientId: string): Promise<ListedMediaFile[]> {
  if (!isHostAvailable()) return [];
  try {
    const files = await invokeHostCommand<unknown>('list_patient_media_files', { patientId });
    return Array.isArray(files) ? files.filter(isListedMediaFile) : [];
  } catch {
    return [];
  }
}

/**
 * Tells the window whether the page holds media that closing would lose (an answer or a
 * combined video not yet saved), so that it asks before closing. The window answers this call
 * itself. Nothing happens in browser mode; a failure is ignored, and the window then closes as
 * it always did.
 */
export async function setUnsavedMedia(unsaved: boolean): Promise<void> {
  if (!isHostAvailable()) return;
  try {
    await invokeHostCommand('set_unsaved_media', { unsaved });
  } catch {
    // A window without the guard: nothing to tell.
  }
}

/**
 * Deletes the client's whole media folder (takes no record names any more, reports, leftovers),
 * after its named files. Does nothing in browser mode. A failure rejects.
 */
export async function deletePatientMediaDirectory(patientId: string): Promise<void> {
  if (!isHostAvailable()) return;
  await invokeHostCommand('delete_patient_media_directory', { patientId });
}

/** Deletes every saved take of one scenario in the client's media folder. A failure rejects. */
export async function deletePatientLevelMedia(patientId: string, levelId: number): Promise<void> {
  if (!isHostAvailable()) return;
  await invokeHostCommand('delete_patient_level_media', { patientId, levelId });
}

/** Takes a deleted client out of every earlier workspace the host keeps. A failure rejects. */
export async function deletePatientFromBackups(patientId: string): Promise<void> {
  if (!isHostAvailable()) return;
  await invokeHostCommand('delete_patient_from_backups', { patientId });
}
