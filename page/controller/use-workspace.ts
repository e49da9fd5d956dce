import { useCallback, useEffect, useRef, useState } from 'react';
import { emptyAppState, type AssetPaths, type DesktopAppState } from '../host-access/app-state';
import { isHostAvailable } from '../host-access/host-bridge';
import type { TrialStore } from '../domain/trial-store';
import {
  ensurePatientMediaDirectory,
  getDeviceUuid,
  loadAppStateAtStartUp,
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
  /** None until the three start-up requests have answered and the state has loaded. */
  loaded: LoadedWorkspace | null;
  /** True when the last start-up could not load the stored workspace (host mode only). */
  loadFailed: boolean;
  /** Runs start-up again after a failed load. */
  retryLoad: () => void;
  store: WorkspaceStore;
  /** The clients whose deletion is under way: still listed, no longer to be used. */
  deletingPatientIds: ReadonlySet<string>;
};

/**
 * The workspace controller's state: loads state, media folders and device identifier at once,
 * keeps the committed state, and ensures the open client's media folder whenever it changes.
 */
export function useWorkspace(trials: Pick<TrialStore, 'deletePatientTrials'>): Workspace {
  const [workspace, setWorkspace] = useState<DesktopAppState>(emptyAppState);
  const [deletingPatientIds, setDeletingPatientIds] = useState<ReadonlySet<string>>(
    () => new Set(),
  );
  const [store] = useState(() => new WorkspaceStore(setWorkspace, trials, setDeletingPatientIds));
  const [loaded, setLoaded] = useState<LoadedWorkspace | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);
  const startedRef = useRef(false);

  // A load that failed in host mode shows nothing and commits nothing: an empty workspace shown
  // in its place would replace every stored client at the next change.
  const start = useCallback(() => {
    setLoadFailed(false);
    void Promise.all([loadAppStateAtStartUp(), loadAssetPaths(), getDeviceUuid()]).then(
      ([load, assetPaths, deviceUuid]) => {
        if (!load.loaded) {
          setLoadFailed(true);
          return;
        }
        setWorkspace(store.adoptLoadedState(load.state));
        setLoaded({
          deviceUuid,
          assetPaths,
          assetLoadWarning: assetPaths === null && isHostAvailable() ? ASSET_LOAD_WARNING : null,
        });
      },
    );
  }, [store]);

  useEffect(() => {
    // Start-up runs once per page, also when a development re-mount runs effects twice.
    if (startedRef.current) return;
    startedRef.current = true;
    start();
  }, [start]);

  const activePatientId = workspace.activePatientId;
  useEffect(() => {
    if (activePatientId !== null) void ensurePatientMediaDirectory(activePatientId);
  }, [activePatientId]);

  return { workspace, loaded, loadFailed, retryLoad: start, store, deletingPatientIds };
}
