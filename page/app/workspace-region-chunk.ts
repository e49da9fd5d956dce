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
 * fetched once the first screen has been painted (not in idle time, which a long client list
 * can put off until after the first "Open client"), or right away when `needed`.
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
    if (needed || typeof requestAnimationFrame !== 'function') {
      void take();
      return () => {
        live = false;
      };
    }
    // The task after the next frame's callbacks runs once that frame has been painted.
    let timer = 0;
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => void take());
    });
    return () => {
      live = false;
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [region, needed]);
  return region;
}
