import { useState } from 'react';
import { setAsideKey, type SetAsideTake } from './set-aside-takes';

/** The takes set aside in this session, per client and scenario; lives as long as `MainView`. */
export function useSetAsideTakes(clientIds: readonly string[]) {
  const [takes, setTakes] = useState<ReadonlyMap<string, SetAsideTake>>(new Map());
  const update = (change: (next: Map<string, SetAsideTake>) => void) =>
    setTakes((current) => {
      const next = new Map(current);
      change(next);
      return next;
    });
  // A deleted client's takes go with it.
  const held = [...takes.values()].filter((take) => clientIds.includes(take.clientId));
  return {
    /** Whether any take of an existing client waits: closing the window should ask. */
    holdsAny: held.length > 0,
    find: (clientId: string | null, scenarioId: number) =>
      clientId ? (takes.get(setAsideKey(clientId, scenarioId)) ?? null) : null,
    /** Keeps a take, replacing an older one of the same client and scenario. */
    keep: (take: SetAsideTake | null) => {
      if (take) update((next) => next.set(setAsideKey(take.clientId, take.scenarioId), take));
    },
    remove: (take: SetAsideTake) =>
      update((next) => next.delete(setAsideKey(take.clientId, take.scenarioId))),
  };
}
