import { useEffect, useRef, useState } from 'react';
import { emptyAppState, type AssetPaths, type DesktopAppState } from '../host-access/app-state';
import { isHostAvailable } from '../host-access/host-bridge';
import {
  ensurePatientMediaDirectory,
  getDeviceUuid,
  loadAppState,
  loadAssetPaths,
} from '../host-access/host-commands';
import { WorkspaceStore } from './workspace-store';

export const ASSET_LOAD_WARNING =
  'The desktop app could not resolve its bundled videos and thumbnails on this machine.';

/** What start-up loads besides the workspace state. */
export type LoadedWorkspace = {
  deviceUuid: string | null;
  assetPaths: AssetPaths | null;
  assetLoadWarning: string | null;
};

export type Workspace = {
  /** The committed workspace state, shown as it is. */
  workspace: DesktopAppState;
  /** None until the three start-up requests have answered. */
  loaded: LoadedWorkspace | null;
  store: WorkspaceStore;
};

/**
 * The workspace controller's state: loads state, media folders and device identifier at once,
 * keeps the committed state, and ensures the open client's media folder whenever it changes.
 */
export function useWorkspace(): Workspace {
  const [workspace, setWorkspace] = useState<DesktopAppState>(emptyAppState);
  const [store] = useState(() => new WorkspaceStore(setWorkspace));
  const [loaded, setLoaded] = useState<LoadedWorkspace | null>(null);
  const startedRef = useRef(false);

  useEffect(() => {
    // Start-up runs once per page, also when a development re-mount runs effects twice.
    if (startedRef.current) return;
    startedRef.current = true;
    void Promise.all([loadAppState(), loadAssetPaths(), getDeviceUuid()]).then(
      ([state, assetPaths, deviceUuid]) => {
        setWorkspace(store.adoptLoadedState(state));
        setLoaded({
          deviceUuid,
          assetPaths,
          assetLoadWarning: assetPaths === null && isHostAvailable() ? ASSET_LOAD_WARNING : null,
        });
      },
    );
  }, [store]);

  const activePatientId = workspace.activePatientId;
  useEffect(() => {
    if (activePatientId !== null) void ensurePatientMediaDirectory(activePatientId);
  }, [activePatientId]);

  return { workspace, loaded, store };
}
