import { useState } from 'react';
import type { WorkspaceOperations } from '../domain/workspace-operations';
import type { Scenario } from '../scenarios/scenario-catalog';

type Options = {
  clientId: string | null;
  selectedScenarioId: number;
  onDeleteScenarioProgress: WorkspaceOperations['onDeleteScenarioProgress'];
  /** Runs when the selected scenario's saved video was deleted. */
  onSelectedDeleted: () => void;
};

/** The delete-saved-video confirmation: which scenario awaits it, and its two answers. */
export function useSavedVideoDeletion(options: Options) {
  const [pendingVideoDeletion, setPendingVideoDeletion] = useState<Scenario | null>(null);

  const confirmDeleteSavedVideo = async () => {
    const scenario = pendingVideoDeletion;
    const { clientId } = options;
    if (!clientId || !scenario) return;
    try {
      await options.onDeleteScenarioProgress(clientId, scenario.id);
    } catch {
      // The confirmation stays open and the card as it was; "Cancel" still closes it.
      return;
    }
    if (scenario.id === options.selectedScenarioId) options.onSelectedDeleted();
    setPendingVideoDeletion(null);
  };

  return {
    pendingVideoDeletion,
    request: setPendingVideoDeletion,
    confirm: () => void confirmDeleteSavedVideo(),
    cancel: () => setPendingVideoDeletion(null),
  };
}
