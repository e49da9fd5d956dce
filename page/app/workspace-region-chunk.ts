import { useEffect, useState, type ComponentType } from 'react';
import type { WorkspaceRegionProps } from './workspace-region';

type Region = ComponentType<WorkspaceRegionProps>;

// The workspace is a chunk of its own: client management, the first screen, does without it.
let loaded: Region | null = null;
let loading: Promise<Region> | null = null;

/** Loads the workspace's chunk once; a failed load is tried again at the next call. */
export function loadWorkspaceRegion(): Promise<Region> {
  loading ??= import('./workspace-region').then(
    (module) => (loaded = module.WorkspaceRegion),
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

/**
 * The workspace's component once its chunk is there: at once when it already is, else
 * fetched in idle time after the first screen, or right away when `needed` (a client opened
 * before that).
 */
export function useWorkspaceRegion(needed: boolean): Region | null {
  const [region, setRegion] = useState<Region | null>(() => loaded);
  useEffect(() => {
    if (region) return;
    let live = true;
    const take = () =>
      loadWorkspaceRegion().then(
        (component) => {
          if (live) setRegion(() => component);
        },
        // Unreachable from the executable's own files; the next need tries again.
        () => undefined,
      );
    if (needed || typeof requestIdleCallback !== 'function') {
      void take();
      return () => {
        live = false;
      };
    }
    const idle = requestIdleCallback(() => void take());
    return () => {
      live = false;
      cancelIdleCallback(idle);
    };
  }, [region, needed]);
  return region;
}
